// SPDX-License-Identifier: MIT
// The picture store's decisions, without a GPU: what a slot shows while its
// next design fills and when it swaps, which strip goes up next within a
// budget, which texture is free to be filled again, and that every texture
// made is let go exactly once. The textures are numbers in a stand-in for
// the GPU that checks each call against the ledger's states.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gpu/picture_ledger.h"

namespace orielux {
namespace {

// The GPU side, as numbers: what is alive, and every fill in order.
class FakeWork : public TextureWork {
public:
    explicit FakeWork(const PictureLedger& ledger) : ledger_(ledger) {}

    struct Fill {
        TextureId id;
        int firstRow, rows;
        bool operator==(const Fill&) const = default;
    };

    bool make(TextureId id, const TextureShape& shape) override {
        EXPECT_FALSE(alive.count(id)) << "texture " << id << " made twice";
        if (refusals > 0) {
            if (after > 0) {
                after -= 1;
            } else {
                refusals -= 1;
                return false;
            }
        }
        alive[id] = shape;
        made += 1;
        return true;
    }
    void fill(TextureId id, const RgbaImage& image, int firstRow, int rows) override {
        EXPECT_TRUE(alive.count(id)) << "texture " << id << " filled but not alive";
        // Only a texture taken by a design still filling may be written.
        EXPECT_EQ(ledger_.state(id), TextureState::filling) << "texture " << id;
        EXPECT_EQ(alive[id].width, image.width);
        EXPECT_EQ(alive[id].height, image.height);
        EXPECT_GE(firstRow, 0);
        EXPECT_LE(firstRow + rows, image.height);
        fills.push_back({id, firstRow, rows});
    }
    void release(TextureId id) override { EXPECT_EQ(alive.erase(id), 1u) << "texture " << id << " let go twice"; }

    std::map<TextureId, TextureShape> alive;
    std::vector<Fill> fills;
    int made = 0;
    int refusals = 0;  // makes to refuse ...
    int after = 0;     // ... after letting this many succeed

private:
    const PictureLedger& ledger_;
};

// A design of images sized so that a budgeted call fills the glass in three
// strips (256 x 300: 128 rows of 1 KiB each), the stone in two and each of
// the others in one.
DesignImages design(bool withStone = true) {
    const auto image = [](int width, int height) {
        return std::make_shared<const RgbaImage>(
            RgbaImage{width, height, PageVector<std::uint8_t>(std::size_t(width) * std::size_t(height) * 4)});
    };
    DesignImages images;
    images.glass = image(256, 300);
    images.blaze = image(128, 150);
    images.bloom = image(32, 75);
    images.rays = image(100, 60);
    if (withStone) images.stone = image(256, 150);
    return images;
}

// A budget that is spent after `units` questions (0: at the first).
std::function<bool()> budgetOf(int units) {
    auto left = std::make_shared<int>(units);
    return [left] { return (*left)-- <= 0; };
}

class LedgerTest : public testing::Test {
protected:
    // Calls with a budget spent after each piece of work until slot is in.
    int fillSpread(int slot) {
        int calls = 0;
        while (ledger.installing(slot)) {
            ledger.fill(work, budgetOf(0));
            if (++calls > 100) {
                ADD_FAILURE() << "slot " << slot << " never filled";
                break;
            }
        }
        return calls;
    }
    void TearDown() override {
        ledger.clearAll(work);
        EXPECT_TRUE(work.alive.empty()) << work.alive.size() << " textures never let go";
    }

    PictureLedger ledger;
    FakeWork work{ledger};
};

// >>what a slot shows

TEST_F(LedgerTest, ASlotShowsWhatItShowedUntilEveryImageOfTheNextIsIn) {
    EXPECT_EQ(ledger.storedSlot(0), StoredSlot::empty);
    ASSERT_TRUE(ledger.install(0, design(), work));  // not spread: all in at once
    EXPECT_EQ(ledger.storedSlot(0), StoredSlot::showing);
    const TextureId first[] = {ledger.shown(DesignImage::glass, 0), ledger.shown(DesignImage::stone, 0),
                               ledger.shown(DesignImage::blaze, 0), ledger.shown(DesignImage::bloom, 0),
                               ledger.shown(DesignImage::rays, 0)};
    for (TextureId id : first) {
        ASSERT_NE(id, kNoTexture);
        EXPECT_EQ(ledger.state(id), TextureState::shown);
    }
    EXPECT_EQ(ledger.shown(DesignImage::stone, 1), first[1]) << "one wall for both slots";
    EXPECT_EQ(ledger.shown(DesignImage::glass, 1), kNoTexture);

    ledger.spread(true);
    ASSERT_TRUE(ledger.install(0, design(), work));
    const TextureId nextGlass = work.alive.rbegin()->first;  // made at once, to answer a refusal
    EXPECT_EQ(ledger.state(nextGlass), TextureState::filling);
    int calls = 0;
    while (ledger.installing(0)) {
        EXPECT_EQ(ledger.storedSlot(0), StoredSlot::changing);
        EXPECT_EQ(ledger.shown(DesignImage::glass, 0), first[0]);
        EXPECT_EQ(ledger.shown(DesignImage::stone, 0), first[1]);
        EXPECT_EQ(ledger.shown(DesignImage::rays, 0), first[4]);
        ledger.fill(work, budgetOf(0));
        ASSERT_LT(++calls, 20);
    }
    // The last strip's call swaps every image at once; the old ones are spares.
    EXPECT_EQ(ledger.storedSlot(0), StoredSlot::showing);
    EXPECT_EQ(ledger.shown(DesignImage::glass, 0), nextGlass);
    for (DesignImage kind :
         {DesignImage::glass, DesignImage::stone, DesignImage::blaze, DesignImage::bloom, DesignImage::rays}) {
        SCOPED_TRACE(int(kind));
        const TextureId now = ledger.shown(kind, 0);
        EXPECT_EQ(ledger.state(now), TextureState::shown);
        EXPECT_NE(now, first[int(kind)]);
        EXPECT_EQ(ledger.state(first[int(kind)]), TextureState::spare);
    }
    EXPECT_EQ(ledger.spares().size(), 5u);
}

TEST_F(LedgerTest, ARefusedGlassChangesNothingAndOtherRefusalsStandAsAbsent) {
    ASSERT_TRUE(ledger.install(1, design(), work));
    const TextureId glass = ledger.shown(DesignImage::glass, 1), stone = ledger.shown(DesignImage::stone, 1);

    work.refusals = 1;
    EXPECT_FALSE(ledger.install(1, design(), work));
    EXPECT_FALSE(ledger.installing(1));
    EXPECT_EQ(ledger.shown(DesignImage::glass, 1), glass);
    EXPECT_FALSE(ledger.install(1, DesignImages{}, work)) << "no glass";
    DesignImages empty = design();
    empty.glass = std::make_shared<const RgbaImage>();
    EXPECT_FALSE(ledger.install(1, empty, work)) << "a glass of no size";
    EXPECT_EQ(ledger.storedSlot(1), StoredSlot::showing);

    // After the glass: the stone refused keeps the wall; the blaze refused
    // leaves the slot without one.
    work.refusals = 2;
    work.after = 1;
    ASSERT_TRUE(ledger.install(1, design(), work));
    EXPECT_NE(ledger.shown(DesignImage::glass, 1), glass);
    EXPECT_EQ(ledger.shown(DesignImage::stone, 1), stone);
    EXPECT_EQ(ledger.shown(DesignImage::blaze, 1), kNoTexture);
    EXPECT_NE(ledger.shown(DesignImage::bloom, 1), kNoTexture);
}

// >>designs in turn

TEST_F(LedgerTest, DesignsFillOldestFirstAndANewerOneForASlotReplacesTheOlder) {
    ledger.spread(true);
    // Slot 0 shows a design; the next one fills partly.
    ASSERT_TRUE(ledger.install(0, design(false), work));
    fillSpread(0);
    ASSERT_EQ(ledger.storedSlot(0), StoredSlot::showing);
    const TextureId firstGlass = ledger.shown(DesignImage::glass, 0);
    ASSERT_TRUE(ledger.install(0, design(), work));
    for (int call = 0; call < 4; ++call) ledger.fill(work, budgetOf(0));  // the glass's three strips, the stone made
    const std::size_t before = work.fills.size();
    ledger.fill(work, budgetOf(0));  // the stone's first strip
    ASSERT_EQ(work.fills.size(), before + 1);
    const TextureId olderStone = work.fills.back().id;
    EXPECT_EQ(ledger.state(olderStone), TextureState::filling);

    // The newer design brings no stone: the older's goes on where it was.
    ASSERT_TRUE(ledger.install(0, design(false), work));
    ASSERT_TRUE(ledger.install(1, design(false), work));
    EXPECT_EQ(ledger.storedSlot(0), StoredSlot::changing);
    while (ledger.installing(0)) {
        EXPECT_EQ(ledger.shown(DesignImage::glass, 0), firstGlass) << "what it showed, until the newer is in";
        EXPECT_TRUE(ledger.installing(1));
        EXPECT_EQ(ledger.shown(DesignImage::glass, 1), kNoTexture);
        ledger.fill(work, budgetOf(0));
    }
    EXPECT_EQ(ledger.shown(DesignImage::stone, 0), olderStone);
    int stoneRows = 0;
    for (const FakeWork::Fill& fill : work.fills)
        if (fill.id == olderStone) stoneRows += fill.rows;
    EXPECT_EQ(stoneRows, 150) << "each row of the stone once";
    EXPECT_EQ(ledger.storedSlot(1), StoredSlot::filling);
    fillSpread(1);
    EXPECT_EQ(ledger.storedSlot(1), StoredSlot::showing);

    // Clearing a slot drops what is filling for it.
    ASSERT_TRUE(ledger.install(0, design(), work));
    ledger.clearDesign(0, work);
    EXPECT_EQ(ledger.storedSlot(0), StoredSlot::empty);
    ASSERT_TRUE(ledger.install(1, design(), work));
    ledger.clearAll(work);
    EXPECT_EQ(ledger.storedSlot(1), StoredSlot::empty);
    EXPECT_TRUE(ledger.spares().empty());
    EXPECT_TRUE(work.alive.empty());
}

// A slot that shows nothing keeps the first design filling for it (the
// quick picture) and shows it as soon as it is in; a newer one (the full
// picture) fills behind it and then takes its place, and one newer still
// replaces that.
TEST_F(LedgerTest, ASlotThatShowsNothingShowsItsFirstDesignWhileTheNextFillsBehindIt) {
    ledger.spread(true);
    ASSERT_TRUE(ledger.install(0, design(), work));
    ledger.fill(work, budgetOf(0));  // a strip of the quick picture's glass
    const TextureId quickGlass = work.fills.back().id;
    ASSERT_TRUE(ledger.install(0, design(false), work));
    ASSERT_TRUE(ledger.install(0, design(false), work));  // replaces the one before, not the first
    EXPECT_EQ(ledger.storedSlot(0), StoredSlot::filling);
    int calls = 0;
    while (ledger.shown(DesignImage::glass, 0) == kNoTexture && calls++ < 100) ledger.fill(work, budgetOf(0));
    EXPECT_EQ(ledger.shown(DesignImage::glass, 0), quickGlass);
    EXPECT_EQ(ledger.storedSlot(0), StoredSlot::changing);
    const TextureId stone = ledger.shown(DesignImage::stone, 0);
    EXPECT_NE(stone, kNoTexture);
    fillSpread(0);
    EXPECT_EQ(ledger.storedSlot(0), StoredSlot::showing);
    EXPECT_NE(ledger.shown(DesignImage::glass, 0), quickGlass);
    EXPECT_EQ(ledger.shown(DesignImage::stone, 0), stone) << "the newer brought no stone";
    EXPECT_EQ(work.made, 10)
        << "the quick picture's five textures, then the last design's four; the middle one's glass";
}

// >>the budget

TEST_F(LedgerTest, ABudgetedCallFillsStripsAndMakesFreshStorageOnlyAsItsFirstWork) {
    ledger.spread(true);
    ASSERT_TRUE(ledger.install(0, design(), work));
    const TextureId glass = work.alive.begin()->first;
    using Fill = FakeWork::Fill;
    struct Call {
        const char* name;
        int units;                // questions of the budget answered "not yet"
        std::vector<Fill> fills;  // of the glass and the stone (ids relative to the glass)
        int made;                 // fresh textures made by the call
    };
    // Glass rows 0..299 in strips of 128 (1 KiB rows), then the stone's
    // 150; the next texture made is the stone.
    const TextureId stone = glass + 1;
    const Call kCalls[] = {
        {"one strip", 0, {{glass, 0, 128}}, 0},
        {"the rest of the glass, then no fresh storage after work, however much time is left",
         99,
         {{glass, 128, 128}, {glass, 256, 44}},
         0},
        {"fresh storage as the first work, then the stone's strips", 99, {{stone, 0, 128}, {stone, 128, 22}}, 1},
        {"fresh storage, then out of time", 0, {}, 1},
    };
    for (const Call& c : kCalls) {
        SCOPED_TRACE(c.name);
        const std::size_t before = work.fills.size();
        const int made = work.made;
        ledger.fill(work, budgetOf(c.units));
        EXPECT_EQ(std::vector<Fill>(work.fills.begin() + std::ptrdiff_t(before), work.fills.end()), c.fills);
        EXPECT_EQ(work.made - made, c.made);
    }
    // Without a budget the rest goes up whole, one fill an image.
    const std::size_t before = work.fills.size();
    ledger.fill(work);
    EXPECT_FALSE(ledger.installing(0));
    EXPECT_EQ(work.fills.size() - before, 3u);
    for (std::size_t i = before; i < work.fills.size(); ++i) EXPECT_EQ(work.fills[i].firstRow, 0);
}

TEST_F(LedgerTest, RowsWiderThanAStripGoUpOneAtATime) {
    ledger.spread(true);
    DesignImages wide;
    const int width = int(PictureLedger::kStripBytes / 4) + 1;  // a row of more than 128 KiB
    wide.glass =
        std::make_shared<const RgbaImage>(RgbaImage{width, 3, PageVector<std::uint8_t>(std::size_t(width) * 3 * 4)});
    ASSERT_TRUE(ledger.install(0, wide, work));
    EXPECT_EQ(fillSpread(0), 3);
    for (const FakeWork::Fill& fill : work.fills) EXPECT_EQ(fill.rows, 1);
}

// >>spares

TEST_F(LedgerTest, OnlyTheStoresOwnTexturesOfTheSameShapeAreFilledAgain) {
    struct Case {
        const char* name;
        bool spread;
        bool lent;  // slot 1's glass is the caller's
        bool refilled;
    };
    const Case kCases[] = {
        {"spread, the store's own", true, false, true},
        {"not spread", false, false, false},
        {"spread, lent", true, true, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        PictureLedger book;
        FakeWork gpu{book};
        book.spread(c.spread);
        ASSERT_TRUE(book.install(1, design(false), gpu));
        book.fill(gpu);
        TextureId glass = book.shown(DesignImage::glass, 1);
        if (c.lent) {
            glass = book.newId();
            const TextureShape shape{256, 300, PixelFormat::rgba8Unorm};
            gpu.alive[glass] = shape;  // the caller's, released by the ledger like its own
            book.place(DesignImage::glass, 1, glass, shape, gpu);
            EXPECT_EQ(book.state(glass), TextureState::lent);
        }
        book.clearDesign(1, gpu);
        EXPECT_EQ(book.state(glass) == TextureState::spare, c.refilled);
        EXPECT_EQ(gpu.alive.count(glass) == 1, c.refilled);
        ASSERT_TRUE(book.install(1, design(false), gpu));
        book.fill(gpu);
        EXPECT_EQ(book.shown(DesignImage::glass, 1) == glass, c.refilled);
        if (c.lent) {
            for (const FakeWork::Fill& fill : gpu.fills) EXPECT_NE(fill.id, glass) << "a lent texture was written";
        }

        // A spare of another shape is not taken.
        const TextureId before = book.shown(DesignImage::glass, 1);
        book.clearDesign(1, gpu);
        DesignImages other = design(false);
        other.glass = std::make_shared<const RgbaImage>(
            RgbaImage{300, 256, PageVector<std::uint8_t>(std::size_t(300) * 256 * 4)});
        ASSERT_TRUE(book.install(1, other, gpu));
        book.fill(gpu);
        EXPECT_NE(book.shown(DesignImage::glass, 1), before);
        EXPECT_EQ(book.state(before) == TextureState::spare, c.spread);
        book.clearAll(gpu);
        EXPECT_TRUE(gpu.alive.empty());
    }
}

TEST_F(LedgerTest, SparesAreKeptForTheNextDesignOfTheSlotThatShowsAndNoMoreThanFive) {
    ledger.spread(true);
    ASSERT_TRUE(ledger.install(0, design(), work));
    fillSpread(0);
    // Idle calls while slot 0 alone shows: a spare of each of its four
    // shapes, one a call, then nothing more.
    for (int call = 1; call <= 6; ++call) {
        ledger.fill(work, budgetOf(0));
        EXPECT_EQ(ledger.spares().size(), std::size_t(std::min(call, 4))) << "call " << call;
    }
    for (TextureId id : ledger.spares()) EXPECT_EQ(ledger.state(id), TextureState::spare);
    const int made = work.made;
    ASSERT_TRUE(ledger.install(1, design(false), work));
    fillSpread(1);
    EXPECT_EQ(work.made, made) << "the next design needed no fresh storage";
    EXPECT_TRUE(ledger.spares().empty());

    // Both slots show: no spares are made. Clearing both gives eight, of
    // which the five newest are kept.
    ledger.fill(work, budgetOf(0));
    EXPECT_TRUE(ledger.spares().empty());
    const TextureId firstLetGo = ledger.shown(DesignImage::glass, 0);
    ledger.clearDesign(0, work);
    ledger.clearDesign(1, work);
    EXPECT_EQ(ledger.spares().size(), PictureLedger::kSpares);
    EXPECT_FALSE(ledger.state(firstLetGo)) << "the oldest spare is let go";
    EXPECT_FALSE(work.alive.count(firstLetGo));

    // Nothing shows: the spares stay as they are. One slot shows again: the
    // spares it will not want are let go.
    ledger.fill(work, budgetOf(0));
    EXPECT_EQ(ledger.spares().size(), PictureLedger::kSpares);
    DesignImages glassOnly;
    glassOnly.glass = design().glass;
    ASSERT_TRUE(ledger.install(0, glassOnly, work));
    fillSpread(0);
    ledger.fill(work, budgetOf(0));
    ASSERT_EQ(ledger.spares().size(), 1u);
    EXPECT_EQ(*ledger.shape(ledger.spares()[0]), (TextureShape{256, 300, PixelFormat::rgba8Unorm}));
}

}  // namespace
}  // namespace orielux

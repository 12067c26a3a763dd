// SPDX-License-Identifier: MIT
// The picture store on the GPU: images go up with their rows in order,
// installs fill at once or over calls in their order, a slot keeps what it
// shows until the next design is in, spares are filled again, and what a
// caller lent the store is never written over; light maps follow each
// other and tell how far apart they are. The decisions themselves are
// tested without a GPU in test_picture_ledger.cpp.

#include <memory>
#include <vector>

#include "gpu/picture_store.h"
#include "support/gpu_test.h"

namespace orielux::test {
namespace {

class PictureStoreTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        if (IsSkipped()) return;
        store = std::make_unique<PictureStore>(device);
    }

    // The texture shown as image (slot 0 unless given).
    const Texture* shown(PictureImage image, int slot = 0) const { return store->shown(image, slot); }

    std::unique_ptr<PictureStore> store;
};

TEST_F(PictureStoreTest, ImagesUploadWithTheirRowsInOrder) {
    const RgbaImage image = paintedImage(3, 2, [](int x, int y) {
        return std::array<std::uint8_t, 4>{std::uint8_t(10 * x + 100 * y), 1, 2, 255};
    });
    for (PixelFormat format : {PixelFormat::rgba8Unorm, PixelFormat::rgba8Unorm_srgb}) {
        auto texture = PictureStore::texture(image, *device, format);
        ASSERT_TRUE(texture);
        EXPECT_EQ(texture->width(), 3);
        EXPECT_EQ(texture->height(), 2);
        EXPECT_EQ(texture->format(), format);
        EXPECT_EQ(image.stride(), 12u);
        EXPECT_EQ(texture->readBytes(), std::vector<std::uint8_t>(image.bytes.begin(), image.bytes.end()));
    }
    EXPECT_FALSE(PictureStore::texture(RgbaImage{}, *device, PixelFormat::rgba8Unorm));
    EXPECT_FALSE(PictureStore::texture(image, *device, PixelFormat::rgba16Float));  // bytes are not halves
    failNextGpuCreations(GpuCreation::texture, 1);
    EXPECT_FALSE(PictureStore::texture(image, *device, PixelFormat::rgba8Unorm));
}

// A design's images, each a solid grey of its own, large enough that a
// spread install fills the glass in several strips (128 rows each).
struct GreyDesign {
    explicit GreyDesign(std::uint8_t grey, bool withStone = true) {
        const auto solid = [](int width, int height, std::uint8_t value) {
            return std::make_shared<const RgbaImage>(solidImage(width, height, {value, value, value, 255}));
        };
        images.glass = solid(256, 300, grey);
        images.blaze = solid(128, 150, std::uint8_t(grey + 1));
        images.bloom = solid(32, 75, std::uint8_t(grey + 2));
        images.rays = solid(100, 60, std::uint8_t(grey + 3));
        if (withStone) images.stone = solid(256, 150, std::uint8_t(grey + 4));
    }
    DesignImages images;
};

// The grey a texture was filled with (its first byte), or -1 when absent.
int greyOf(const Texture* texture) { return texture ? int(texture->readBytes()[0]) : -1; }

std::vector<std::uint8_t> bytesOf(const DesignImages::Image& image) {
    return {image->bytes.begin(), image->bytes.end()};
}

TEST_F(PictureStoreTest, AnInstallFillsEverythingAtOnceUnlessSpread) {
    ASSERT_TRUE(store->installDesign(0, GreyDesign(10).images));
    EXPECT_FALSE(store->installing(0));
    EXPECT_EQ(greyOf(shown(PictureImage::glass)), 10);
    EXPECT_EQ(greyOf(shown(PictureImage::blaze)), 11);
    EXPECT_EQ(greyOf(shown(PictureImage::bloom)), 12);
    EXPECT_EQ(greyOf(shown(PictureImage::rays)), 13);
    EXPECT_EQ(greyOf(shown(PictureImage::stone)), 14);
    EXPECT_EQ(shown(PictureImage::glass)->readBytes(), bytesOf(GreyDesign(10).images.glass));

    // Spread: the slot keeps the design it shows until every image of the
    // new one is filled, then takes them all in one call.
    store->spreadUploads(0);  // one strip a call
    const GreyDesign next(50);
    ASSERT_TRUE(store->installDesign(0, next.images));
    int calls = 0;
    while (store->installing(0)) {
        EXPECT_EQ(greyOf(shown(PictureImage::glass)), 10);
        EXPECT_EQ(greyOf(shown(PictureImage::stone)), 14);
        store->continueUploads();
        ASSERT_LT(++calls, 20);
    }
    EXPECT_EQ(calls, 3 + 2 + 1 + 1 + 1 + 4)
        << "glass in three strips, stone in two, the rest in one each; the four later textures' storage a call each";
    EXPECT_EQ(shown(PictureImage::glass)->readBytes(), bytesOf(next.images.glass));
    EXPECT_EQ(shown(PictureImage::stone)->readBytes(), bytesOf(next.images.stone));
    EXPECT_EQ(greyOf(shown(PictureImage::blaze)), 51);
    EXPECT_EQ(greyOf(shown(PictureImage::bloom)), 52);
    EXPECT_EQ(greyOf(shown(PictureImage::rays)), 53);

    // Finishing fills what is left at once, however small the budget, and
    // the spreading goes on afterwards.
    const GreyDesign third(90);
    ASSERT_TRUE(store->installDesign(0, third.images));
    store->continueUploads();
    ASSERT_TRUE(store->installing(0));
    store->finishUploads();
    EXPECT_FALSE(store->installing(0));
    EXPECT_EQ(shown(PictureImage::glass)->readBytes(), bytesOf(third.images.glass));
    EXPECT_EQ(shown(PictureImage::stone)->readBytes(), bytesOf(third.images.stone));
    EXPECT_EQ(greyOf(shown(PictureImage::rays)), 93);
    ASSERT_TRUE(store->installDesign(1, next.images));
    store->continueUploads();
    EXPECT_TRUE(store->installing(1));
}

TEST_F(PictureStoreTest, SpreadInstallsKeepTheirOrderAndTheNewestOfASlot) {
    store->spreadUploads(0);
    const auto fill = [&] {
        for (int calls = 0; store->installing(0) || store->installing(1); ++calls) {
            ASSERT_LT(calls, 100);
            store->continueUploads();
        }
    };

    // A newer design for a slot replaces one still filling; the older one's
    // stone still goes up when the newer brings none.
    ASSERT_TRUE(store->installDesign(1, GreyDesign(20).images));
    store->continueUploads();
    ASSERT_TRUE(store->installDesign(1, GreyDesign(30, false).images));
    fill();
    EXPECT_EQ(greyOf(shown(PictureImage::glass, 1)), 30);
    EXPECT_EQ(greyOf(shown(PictureImage::stone)), 24);

    // Designs for both slots fill one after the other, oldest first.
    ASSERT_TRUE(store->installDesign(0, GreyDesign(40).images));
    ASSERT_TRUE(store->installDesign(1, GreyDesign(60, false).images));
    for (int calls = 0; store->installing(0); ++calls) {
        ASSERT_LT(calls, 100);
        EXPECT_EQ(greyOf(shown(PictureImage::glass, 1)), 30);
        store->continueUploads();
    }
    EXPECT_EQ(greyOf(shown(PictureImage::glass)), 40);
    EXPECT_TRUE(store->installing(1));
    fill();
    EXPECT_EQ(greyOf(shown(PictureImage::glass, 1)), 60);

    // Clearing a slot drops what was still filling for it; so does clearing
    // everything.
    ASSERT_TRUE(store->installDesign(0, GreyDesign(70).images));
    store->clearDesign(0);
    EXPECT_FALSE(store->installing(0));
    EXPECT_FALSE(shown(PictureImage::glass));
    ASSERT_TRUE(store->installDesign(1, GreyDesign(80).images));
    store->clearAll();
    EXPECT_FALSE(store->installing(1));
    store->continueUploads();
    EXPECT_FALSE(shown(PictureImage::glass, 1));

    // A refused glass is answered at once and leaves the slot as it was.
    ASSERT_TRUE(store->installDesign(0, GreyDesign(90).images));
    fill();
    failNextGpuCreations(GpuCreation::texture, 1);
    EXPECT_FALSE(store->installDesign(0, GreyDesign(100).images));
    EXPECT_FALSE(store->installing(0));
    EXPECT_EQ(greyOf(shown(PictureImage::glass)), 90);
}

TEST_F(PictureStoreTest, ASpreadStoreFillsSpareTexturesAgainButNeverOneLentToIt) {
    store->spreadUploads(0);
    const auto fill = [&](int slot, const GreyDesign& design) {
        ASSERT_TRUE(store->installDesign(slot, design.images));
        for (int calls = 0; store->installing(slot); ++calls) {
            ASSERT_LT(calls, 100);
            store->continueUploads();
        }
    };
    fill(0, GreyDesign(10));
    // While slot 0 alone shows, spares of its sizes are made, one a call;
    // the next design then needs no fresh storage.
    for (int i = 0; i < 8; ++i) store->continueUploads();
    const int live = Texture::liveCount();
    fill(1, GreyDesign(20, false));
    EXPECT_EQ(Texture::liveCount(), live);
    EXPECT_EQ(shown(PictureImage::glass, 1)->readBytes(), bytesOf(GreyDesign(20).images.glass));

    // The textures a cleared slot lets go of are filled again.
    const Texture* const oldGlass = shown(PictureImage::glass, 0);
    store->clearDesign(0);
    fill(0, GreyDesign(30, false));
    EXPECT_EQ(shown(PictureImage::glass, 0), oldGlass);
    EXPECT_EQ(shown(PictureImage::glass)->readBytes(), bytesOf(GreyDesign(30).images.glass));
    EXPECT_EQ(greyOf(shown(PictureImage::rays)), 33);
    EXPECT_EQ(Texture::liveCount(), live);

    // A texture lent to the store (the caller's, placed as slot 1's glass)
    // is never written over, though it has the glass's size: the store's
    // own glass it replaced is filled again instead.
    const Texture* const ownGlass = shown(PictureImage::glass, 1);
    const std::shared_ptr<Texture> lent =
        PictureStore::texture(solidImage(256, 300, {20, 20, 20, 255}), *device, PixelFormat::rgba8Unorm);
    ASSERT_TRUE(lent);
    store->placeForTest(PictureImage::glass, 1, lent);
    EXPECT_EQ(store->ledger().storedSlot(1), StoredSlot::showing);
    store->clearDesign(1);
    fill(1, GreyDesign(40, false));
    EXPECT_NE(shown(PictureImage::glass, 1), lent.get());
    EXPECT_EQ(shown(PictureImage::glass, 1), ownGlass);
    EXPECT_EQ(greyOf(lent.get()), 20);
    EXPECT_EQ(greyOf(shown(PictureImage::glass, 1)), 40);
    EXPECT_EQ(Texture::liveCount(), live + 1);
    // Nor later, when the store's own glass is a spare again.
    store->clearDesign(1);
    fill(1, GreyDesign(50, false));
    EXPECT_EQ(greyOf(lent.get()), 20);
    EXPECT_EQ(shown(PictureImage::glass, 1), ownGlass);
    EXPECT_EQ(Texture::liveCount(), live + 1);
}

// The older light map makes way for each new one, and the store tells how
// far apart the two it shows are.
TEST_F(PictureStoreTest, LightMapsFollowEachOtherAndTellTheirStep) {
    auto map = [](std::uint8_t level) { return solidImage(4, 2, {level, std::uint8_t(level / 2), 9, 255}).bytes; };
    struct Step {
        const char* name;
        std::uint8_t level;
        bool first;
        int step;
    };
    const Step kSteps[] = {
        {"the first map is both", 100, true, 0},
        {"a map 7 levels up", 107, false, 7},
        {"one 20 levels down", 87, false, 20},
        {"a first map again", 10, true, 0},
    };
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.name);
        const Texture* newer = shown(PictureImage::light, 1);
        const auto bytes = map(step.level);
        store->newLightMap(bytes, 4, 2, step.first);
        ASSERT_TRUE(shown(PictureImage::light, 1));
        EXPECT_EQ(shown(PictureImage::light, 0), step.first ? shown(PictureImage::light, 1) : newer);
        EXPECT_EQ(shown(PictureImage::light, 1)->readBytes(), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        EXPECT_EQ(store->lightStep(), step.step);
    }
    store->clearAll();
    EXPECT_FALSE(shown(PictureImage::light, 0));
    EXPECT_EQ(store->lightStep(), 0);
}

}  // namespace
}  // namespace orielux::test

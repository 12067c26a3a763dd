// SPDX-License-Identifier: MIT
// Sections:
//   >>counts and draws  what the glazier draws, counted on a recording painter
//   >>mirror lancets    lancets k and 4 - k alike
//   >>pixels            rendered windows, checked at chosen pixels
//   >>timing            the steps' timing lines

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <regex>
#include <vector>

#include "design/tracery.h"
#include "draw/context.h"
#include "glazing/glazier.h"
#include "textures/kit.h"

namespace orielux {
namespace {

// Paints windows, lancets, medallions and single pieces with the glazier, then checks what was
// painted. One group of tests attaches a recording trace to a painter on a small bitmap and
// compares pieces, beads, came groups and joints with fixed counts. Generator states copied before
// and after a step show how many random draws it took, so a step that draws more or fewer fails
// even when the picture looks right. Another group reads pixels from finished renders or from the
// bitmap between passes. Tests that call the passes themselves start with the glass, since the
// later passes work over it.
constexpr double kPi = std::numbers::pi;

// The number of draws that took a generator from `before` to `after`: each
// draw adds the golden increment to the state, so divide by it modulo 2^64.
std::uint64_t drawsBetween(const SplitMix64& before, const SplitMix64& after) {
    std::uint64_t inverse = SplitMix64::kGolden;  // Newton's iteration for the inverse of an odd number
    // An odd number is its own inverse modulo 8, so the starting value is right in its low 3 bits.
    // Each round doubles the correct bits: 6, 12, 24, 48, 96. Five rounds would cover 64 bits, and
    // the sixth changes nothing.
    for (int i = 0; i < 6; ++i) inverse *= 2 - SplitMix64::kGolden * inverse;
    // Unsigned wrap-around is wanted here: the difference is the count times kGolden modulo 2^64,
    // and the inverse cancels kGolden exactly, even when the state has passed 2^64 in between.
    // Swapped arguments would give a huge number rather than a negative one.
    return (after.state - before.state) * inverse;
}

WindowDesign designOf(std::size_t paletteIndex, std::uint64_t seed,
                      std::vector<Shape> shapes = {Shape::barbed, Shape::lozenge, Shape::circle},
                      std::vector<Pattern> patterns = {Pattern::star, Pattern::foil, Pattern::rosette,
                                                       Pattern::wheel}) {
    return {WindowPalette::all()[paletteIndex], std::move(shapes), std::move(patterns), seed};
}

WindowDesign withQuarries(WindowDesign design) {
    design.palette.quarries = true;
    return design;
}

// The reference world on a bitmap of 16:10, y down through the flip.
Affine referenceTransform(double width, double height) {
    // The width alone sets the scale, and the height only shifts the flipped axis, so the whole
    // 1600 by 1000 world fits only a 16:10 bitmap. At 160 by 100 the scale is 0.1: the point (800,
    // 500) lands on (80, 50), and y = 1000 lands on 100 - 100 = 0.
    const double s = width / 1600;
    return {s, 0, 0, -s, 0, height};
}

// A painter on a small bitmap, for counting what it paints and draws.
struct Bench {
    // With ownCords true the painter is built from the design alone and the cords argument is
    // ignored. Passing nullopt together with false is how a test gets a painter that has no cords.
    explicit Bench(const WindowDesign& design, std::optional<GreyImage> cords = std::nullopt, bool ownCords = true,
                   int width = 160, int height = 100)
        : bitmap(*Bitmap::create(width, height)), context(std::make_unique<Context>(bitmap)) {
        context->concat(referenceTransform(width, height));
        painter = ownCords ? std::make_unique<Glazier>(*context, design)
                           : std::make_unique<Glazier>(*context, design, std::move(cords));
    }

    // Members are built in this order and destroyed in reverse: the context is made from the
    // bitmap and the painter from the context, so reordering the fields would hand out something
    // not yet constructed.
    Bitmap bitmap;
    std::unique_ptr<Context> context;
    std::unique_ptr<Glazier> painter;
    Glazier& glazier() { return *painter; }
};

// Keeps copies of what the painter reports, so that a test can look at it after the painting call
// has returned. The two callbacks hold this object's address and setTrace takes the address of the
// trace, so a Recorded must stay where it was built and must not be copied or moved while in use.
struct Recorded {
    struct Piece {
        Path outline;
        RGB colour;
        double lead;
        bool evenOdd;
        bool within;
        bool leadClip;
        bool small;
    };
    std::vector<Piece> pieces;
    std::vector<Point> beads;
    GlazierTrace trace{[this](const PieceRecord& p) {
                           // Only the presence of a region or a clip is kept, as a flag. A test
                           // that needs to know which clip it was has to ask leadOrder.
                           pieces.push_back({p.outline, p.colour, p.lead, p.evenOdd, p.within != nullptr,
                                             p.leadClip != nullptr, p.small});
                       },
                       [this](Point p) { beads.push_back(p); }};
};

bool isBandSegment(const Recorded::Piece& p) {
    // Ten points joined by straight lines.
    const auto& verbs = p.outline.verbs();
    // Eleven verbs are one move, nine lines and one close. The size is tested before front and
    // back are read, so an outline with no verbs never reaches them.
    return p.lead == 2.6 && verbs.size() == 11 && verbs.front() == Path::Verb::move &&
           verbs.back() == Path::Verb::close && std::count(verbs.begin(), verbs.end(), Path::Verb::line) == 9;
}

Point centreOf(Rect r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

// >>counts and draws

TEST(Lancet, HasItsBandPearlsBeadsAndFieldPanes) {
    struct Case {
        const char* name;
        WindowDesign design;
        int panes;
    };
    // The pane counts depend on the kind of field and not on the seed or the lancet: both lattice
    // designs must give 413 in all five lancets, and quarries give 312.
    const Case cases[] = {
        {"lattice, Jewel", designOf(0, 1), 413},
        {"lattice, Ember, another seed", designOf(3, 0xDEADBEEFCAFEull), 413},
        {"quarries", withQuarries(designOf(1, 77)), 312},
    };
    for (const auto& c : cases) {
        for (int k = 0; k < 5; ++k) {
            SCOPED_TRACE(testing::Message() << c.name << ", lancet " << k);
            Bench bench(c.design);
            Recorded recorded;
            bench.glazier().setTrace(&recorded.trace);
            bench.glazier().lancet(k);

            // Borders repeat when there are fewer of them than lancets. With two borders, lancets
            // 0, 2 and 4 take the first, and 1 and 3 take the second.
            const RGB border = c.design.palette.borders[std::size_t(k) % c.design.palette.borders.size()];
            const auto& grounds = c.design.palette.grounds;
            // A quarry window uses its first ground mix in every lancet, while a lattice window
            // goes through the mixes by lancet number.
            const Mix& fieldMix = c.design.palette.quarries ? grounds[0] : grounds[std::size_t(k) % grounds.size()];
            int segments = 0, pearls = 0, panes = 0;
            std::vector<Point> pearlCentres;
            for (const auto& p : recorded.pieces) {
                if (isBandSegment(p)) {
                    ++segments;
                    EXPECT_EQ(p.colour, border);
                }
                const Rect box = p.outline.bounds();
                // A pearl is recognised by its came, its colour and its box, 2 x 5.5 = 11 wide and
                // 2.44 x 5.5 = 13.42 high. Both sides are under the 14 units at which a piece
                // becomes large, which is why pearls must be reported as small.
                if (p.lead == 1.8 && p.colour == Pot::gold && std::fabs(box.width - 11) < 1e-9 &&
                    std::fabs(box.height - 2.44 * 5.5) < 1e-9) {
                    ++pearls;
                    EXPECT_TRUE(p.small);
                    pearlCentres.push_back(centreOf(p.outline.bounds()));
                }
                // A lead clip without an enclosing region singles out the field panes, since the
                // medallion's ring pieces carry both. The field panes are large whatever their
                // size would suggest.
                if (p.leadClip && !p.within) {
                    ++panes;
                    EXPECT_FALSE(p.small);
                    EXPECT_EQ(p.lead, 2.2);
                    EXPECT_TRUE(std::any_of(fieldMix.begin(), fieldMix.end(),
                                            [&](const MixEntry& e) { return e.colour == p.colour; }));
                }
            }
            EXPECT_EQ(segments, 62);
            EXPECT_EQ(pearls, 31);
            EXPECT_EQ(recorded.beads.size(), 288u);
            EXPECT_EQ(panes, c.panes);
            ASSERT_FALSE(pearlCentres.empty());
            // This relies on painting order: the first recorded pearl is the one 13 units in from
            // the lancet's left edge, at y = 1160 - 35.83 = 1124.17.
            EXPECT_NEAR(pearlCentres[0].x, Tracery::lancetLeft(k) + 13, 1e-9);
            EXPECT_NEAR(pearlCentres[0].y, 1160 - 860.0 / 24, 1e-9);
            // The backing glass comes first and its came makes the first group.
            ASSERT_FALSE(recorded.pieces.empty());
            EXPECT_EQ(recorded.pieces[0].lead, 3.2);
            EXPECT_EQ(bench.glazier().leadOrder().front().width, 3.2);
            EXPECT_EQ(bench.glazier().leadOrder().front().clip, nullptr);
            // The field's cames make the second group; its joints lie inside
            // the field, never in its holes, at most one per pane.
            const auto& joints = bench.glazier().joints();
            const LeadKey& field = bench.glazier().leadOrder().at(1);
            ASSERT_NE(field.clip, nullptr);
            EXPECT_EQ(field.width, 2.2);
            EXPECT_GT(joints.size(), 50u);
            EXPECT_LE(joints.size(), std::size_t(c.panes));
            // The clip must be tested by the even-odd rule, because that rule is what makes its
            // inner outlines count as holes. Under the non-zero rule a joint inside a hole could
            // pass.
            for (Point j : joints) EXPECT_TRUE(field.clip->contains(j, FillRule::evenOdd));
        }
    }
}

TEST(Medallion, TakesItsDrawsForEveryShapeAndPattern) {
    struct PatternCase {
        Pattern pattern;
        std::uint64_t draws;
    };
    const PatternCase patterns[] = {
        {Pattern::rosette, 20}, {Pattern::star, 38}, {Pattern::wheel, 52}, {Pattern::foil, 8}};
    for (Shape shape : allShapes) {
        for (const auto& pc : patterns) {
            SCOPED_TRACE(testing::Message() << "shape " << int(shape) << ", pattern " << int(pc.pattern));
            Bench bench(designOf(2, 5));
            const SplitMix64 before = bench.glazier().rng();
            bench.glazier().medallion({800, 500}, 92, shape, pc.pattern, Pot::gold);
            const bool lobes = shape == Shape::quatrefoil || shape == Shape::barbed;
            // A piece takes two draws, so 24 is the twelve ring segments, 4 is the fillet and the
            // ground, and 8 is the four lobe discs of the two lobed shapes. One more draw and the
            // pattern's own follow. A barbed star takes 24 + 4 + 8 + 1 + 38 = 75, and a circle
            // with a foil takes 24 + 4 + 1 + 8 = 37.
            EXPECT_EQ(drawsBetween(before, bench.glazier().rng()), 24 + 4 + (lobes ? 8u : 0u) + 1 + pc.draws);
        }
    }
}

TEST(Medallion, RingAlternatesTheRingColourWithItsAmberTint) {
    Bench bench(designOf(0, 9));
    Recorded recorded;
    bench.glazier().setTrace(&recorded.trace);
    const RGB ring = Pot::gold;
    bench.glazier().medallion({800, 500}, 56, Shape::quatrefoil, Pattern::wheel, ring);
    ASSERT_GE(recorded.pieces.size(), 12u);
    // The tint goes 22 hundredths of the way from the ring colour to amber in each channel: a
    // channel of 0.5 against an amber of 0.9 would become 0.5 + 0.4 x 0.22 = 0.588.
    const RGB tint{ring.r + (Pot::amber.r - ring.r) * 0.22, ring.g + (Pot::amber.g - ring.g) * 0.22,
                   ring.b + (Pot::amber.b - ring.b) * 0.22};
    for (std::size_t k = 0; k < 12; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(recorded.pieces[k].colour, k % 2 == 0 ? ring : tint);
        EXPECT_TRUE(recorded.pieces[k].within);
        EXPECT_TRUE(recorded.pieces[k].leadClip);
        EXPECT_FALSE(recorded.pieces[k].small);
    }
    // Then fillet and ground, and the lobe discs, which at this size are small pieces.
    ASSERT_GE(recorded.pieces.size(), 18u);
    // The indices follow the painting order: 0 to 11 are the ring, 12 and 13 the fillet and the
    // ground, 14 to 17 the four discs. A piece added earlier in the medallion shifts all of these.
    for (std::size_t k = 14; k < 18; ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(recorded.pieces[k].small);
        EXPECT_EQ(recorded.pieces[k].lead, 1.6);
        EXPECT_EQ(recorded.pieces[k].colour, WindowPalette::all()[0].cores[0]);
    }
}

TEST(Render, TextureDrawsComeLastAndTheFinishingPassesDrawNothing) {
    for (std::uint64_t seed : {0ull, 42ull, 0xFFFFFFFFFFFFFFFFull}) {
        SCOPED_TRACE(seed);
        Bench bench(designOf(1, seed));
        Glazier& g = bench.glazier();
        g.glass();
        const SplitMix64 afterGlass = g.rng();
        const SplitMix64 grainAfterGlass = g.grain();
        g.matte({160, 100}, referenceTransform(160, 100), 0.1);
        g.lead();
        EXPECT_EQ(g.rng(), afterGlass);
        g.texture();
        // The count is the same for each seed. Because the matte and the lead left the generator
        // alone, the texture's draws start exactly where the glass stopped, so a draw added to
        // either pass would change the texture of existing designs.
        EXPECT_EQ(drawsBetween(afterGlass, g.rng()), 3600u);
        const SplitMix64 afterTexture = g.rng();
        g.saddleBars();
        EXPECT_EQ(g.rng(), afterTexture);
        EXPECT_EQ(g.grain(), grainAfterGlass);
    }
}

TEST(Render, GrainIsDrawnOnlyForTheCordsAndLeavesTheMainSequenceAlone) {
    const WindowDesign design = designOf(0, 1234);
    Bench withCords(design);
    // Both painters get the same design and differ only in their cords, so a difference in the
    // main generator afterwards could come only from the cords.
    Bench without(design, std::nullopt, false);
    ASSERT_TRUE(withCords.glazier().hasCords());
    ASSERT_FALSE(without.glazier().hasCords());

    Recorded recorded;
    withCords.glazier().setTrace(&recorded.trace);
    withCords.glazier().glass();
    withCords.glazier().texture();
    without.glazier().glass();
    without.glazier().texture();

    EXPECT_EQ(withCords.glazier().rng(), without.glazier().rng());
    // The grain generator starts from the seed combined with a constant of its own, separate from
    // the main sequence. Finding it still in that starting state shows that a painter without
    // cords takes nothing from it.
    EXPECT_EQ(without.glazier().grain(), SplitMix64(design.seed ^ 0xC04D5));
    std::uint64_t large = 0;
    for (const auto& p : recorded.pieces) large += p.small ? 0 : 1;
    // Only large pieces show cords, at three grain draws each. Small pieces are flat and add none,
    // so the total follows from the recorded flags.
    EXPECT_EQ(drawsBetween(SplitMix64(design.seed ^ 0xC04D5), withCords.glazier().grain()), 3 * large);
}

TEST(Piece, SmallPiecesAreFlatAndEveryPieceTakesTwoDraws) {
    struct Case {
        const char* name;
        Rect box;
        bool evenOdd;
        bool within;
        bool small;
    };
    // A piece is small only when both sides are under 14 and it is neither even-odd nor within a
    // region. One side of exactly 14 is enough to make it large, and the two 3 by 3 cases show
    // that either flag overrides the size.
    const Case cases[] = {
        {"13.9 square: small", {100, 100, 13.9, 13.9}, false, false, true},
        {"14 by 10: large", {100, 100, 14, 10}, false, false, false},
        {"10 by 14: large", {100, 100, 10, 14}, false, false, false},
        {"tiny but even-odd", {100, 100, 3, 3}, true, false, false},
        {"tiny but within a region", {100, 100, 3, 3}, false, true, false},
    };
    auto region = std::make_shared<Path>();
    region->addRect({0, 0, 1600, 1000});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench(designOf(0, 3));
        Recorded recorded;
        bench.glazier().setTrace(&recorded.trace);
        Path outline;
        outline.addRect(c.box);
        const SplitMix64 rng = bench.glazier().rng(), grain = bench.glazier().grain();
        bench.glazier().piece(outline, Pot::blue, 0, c.evenOdd, c.within ? region : nullptr);
        ASSERT_EQ(recorded.pieces.size(), 1u);
        EXPECT_EQ(recorded.pieces[0].small, c.small);
        EXPECT_EQ(drawsBetween(rng, bench.glazier().rng()), 2u);
        // The main generator moves by two for any piece, so the size of a piece does not disturb
        // the colours that come after it. Only the separate grain sequence depends on whether the
        // piece is small.
        EXPECT_EQ(drawsBetween(grain, bench.glazier().grain()), c.small ? 0u : 3u);
        EXPECT_TRUE(bench.glazier().leadOrder().empty()) << "a came of width 0 is no came";
    }
}

TEST(Leads, GroupsAreKeyedByClipIdentityAndWidthInOrderOfFirstUse) {
    Bench bench(designOf(0, 3));
    Glazier& g = bench.glazier();
    Path a, b;
    a.addEllipse({10, 10, 30, 30});
    b.addEllipse({500, 500, 30, 30});
    auto clip = std::make_shared<const Path>(a);
    auto twin = std::make_shared<const Path>(a);  // the same geometry, another object

    g.piece(a, Pot::ruby, 2.6);
    g.piece(b, Pot::ruby, 2.6);  // joins the first group
    g.piece(a, Pot::ruby, 2.6, false, nullptr, clip);
    g.piece(b, Pot::ruby, 2.6, false, nullptr, twin);
    g.piece(b, Pot::ruby, 1.8, false, nullptr, clip);
    g.addLead(b, clip, 2.6);  // joins the third group

    // Six calls leave four groups, in order of first use: no clip at 2.6, clip at 2.6, twin at
    // 2.6, and clip at 1.8. The lead added last has the clip and width of order[1], so that group
    // holds two outlines and no fifth group appears. The twin stays apart because clips are
    // compared by address, not by shape.
    const auto& order = g.leadOrder();
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[0].clip, nullptr);
    EXPECT_EQ(order[1].clip, clip);
    EXPECT_EQ(order[2].clip, twin);
    EXPECT_EQ(order[3].clip, clip);
    EXPECT_EQ(order[3].width, 1.8);
    EXPECT_EQ(g.leadGroup(order[0]).path.subpathCount(), 2);
    EXPECT_EQ(g.leadGroup(order[1]).path.subpathCount(), 2);
    EXPECT_EQ(g.leadGroup(order[2]).path.subpathCount(), 1);
    // Zero and minus zero compare equal but have different bits. A hash taken from the raw bits
    // would send two equal widths to different buckets, and one group would become two.
    EXPECT_EQ(LeadKeyHash{}(LeadKey{nullptr, 0.0}), LeadKeyHash{}(LeadKey{nullptr, -0.0}));
}

TEST(Pick, ChoosesByWeightAndFallsBackToTheFirstColour) {
    Bench bench(designOf(0, 3));
    const SplitMix64 before = bench.glazier().rng();
    // With no weight to choose by, the pick returns the first entry without touching the
    // generator, so the sequence after it stays as it was.
    const Mix mix{{Pot::violet, 0}, {Pot::green, 0}};
    EXPECT_EQ(bench.glazier().pick(mix), Pot::violet);
    EXPECT_EQ(bench.glazier().rng(), before);
    // A built-in mix: the entry that one weighted draw chooses.
    const Mix& blue = WindowPalette::blueMix();
    std::vector<double> weights;
    for (const auto& entry : blue) weights.push_back(entry.weight);
    // The expected colour comes from a copy of the generator in the same state, making the same
    // weighted choice. The mix's weights must be passed in the mix's own order, because the result
    // is used as an index into it.
    SplitMix64 copy = before;
    EXPECT_EQ(bench.glazier().pick(blue), blue[copy.weighted(weights).value()].colour);
    EXPECT_EQ(drawsBetween(before, bench.glazier().rng()), 1u);
}

TEST(Lattice, CornersMoveAtMostALittleAndTheSameSeedMovesThemAlike) {
    auto corners = [](std::uint64_t seed) {
        Bench bench(designOf(0, seed));
        Recorded recorded;
        bench.glazier().setTrace(&recorded.trace);
        bench.glazier().lancet(2);
        std::vector<Point> points;
        for (const auto& p : recorded.pieces)
            if (p.leadClip && !p.within)
                for (Point q : p.outline.points()) points.push_back(q);
        return points;
    };
    const auto first = corners(99);
    // Each of the 413 panes is a four-cornered outline, which makes 1652 points. A corner shared
    // by neighbouring panes appears once for each of them.
    ASSERT_EQ(first.size(), 4u * 413);
    const double cs = std::cos(kPi / 4), sn = std::sin(kPi / 4);
    double largest = 0;
    for (Point q : first) {
        // Back into the net's frame, to the nearest vertex, and out again.
        const double x = q.x - Tracery::lancetCentre(2), y = q.y - 600;
        // The net is turned by 45 degrees about the lancet's centre at y = 600, with vertices 30
        // apart. Turning a corner back and rounding finds its vertex: a shift of 1.6 along both
        // axes is about 2.26 long, far below the 15 at which rounding would choose a neighbour.
        // Vertex a = 1, b = 0 lies 21.21 right of the centre and 21.21 further along y.
        const double a = std::round((x * cs + y * sn) / 30), b = std::round((-x * sn + y * cs) / 30);
        const Point v{Tracery::lancetCentre(2) + 30 * a * cs - 30 * b * sn, 600 + 30 * a * sn + 30 * b * cs};
        EXPECT_LE(std::fabs(q.x - v.x), 1.6 + 1e-9);
        EXPECT_LE(std::fabs(q.y - v.y), 1.6 + 1e-9);
        largest = std::max({largest, std::fabs(q.x - v.x), std::fabs(q.y - v.y)});
    }
    // The bounds above would also hold for a lattice that never moved, so this asks that at least
    // one corner really shifts by more than 1.
    EXPECT_GT(largest, 1.0);
    const auto again = corners(99);
    const auto other = corners(100);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), again.begin()));
    EXPECT_FALSE(std::equal(first.begin(), first.end(), other.begin()));
}

// >>mirror lancets

TEST(Lancet, MirrorLancetsShareOutlinePatternsBorderAndFieldMix) {
    const WindowDesign design = designOf(2, 31337);
    auto paint = [&](int k) {
        Bench bench(design);
        Recorded recorded;
        bench.glazier().setTrace(&recorded.trace);
        bench.glazier().lancet(k);
        return recorded.pieces;
    };
    auto inMix = [](RGB colour, const Mix& mix) {
        return std::any_of(mix.begin(), mix.end(), [&](const MixEntry& e) { return e.colour == colour; });
    };
    // Lancet 2 is its own mirror, so the pairs are 0 with 4 and 1 with 3.
    for (int k : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "lancets " << k << " and " << 4 - k);
        const auto left = paint(k), right = paint(4 - k);
        ASSERT_EQ(left.size(), right.size());
        // Partners are compared by a sideways shift, not a reflection: a piece at some distance
        // from the left edge of one lancet is expected at the same distance from the left edge of
        // the other.
        const double dx = Tracery::lancetLeft(4 - k) - Tracery::lancetLeft(k);
        const Mix& mix = design.palette.grounds[std::size_t(k) % design.palette.grounds.size()];
        for (std::size_t n = 0; n < left.size(); ++n) {
            const auto &l = left[n], &r = right[n];
            SCOPED_TRACE(n);
            ASSERT_EQ(l.lead, r.lead);
            ASSERT_EQ(l.evenOdd, r.evenOdd);
            ASSERT_EQ(l.leadClip, r.leadClip);
            // Field panes draw their colours separately in each lancet, so partner panes may
            // differ. What they share is the mix, and both are checked against the mix of the
            // lower-numbered lancet.
            if (l.leadClip && !l.within) {
                EXPECT_TRUE(inMix(l.colour, mix));
                EXPECT_TRUE(inMix(r.colour, mix));
                continue;
            }
            EXPECT_EQ(l.colour, r.colour);
            // Everything but the turns of rosettes and stars lies in the same place.
            const Rect a = l.outline.bounds(), b = r.outline.bounds();
            // A pattern turned by another angle usually has a box of another size. Such pairs are
            // left out of the position check, though their colour and came have already been
            // compared.
            if (std::fabs(a.width - b.width) < 1e-9 && std::fabs(a.height - b.height) < 1e-9) {
                EXPECT_NEAR(a.x + dx, b.x, 1e-6);
                EXPECT_NEAR(a.y, b.y, 1e-6);
            }
        }
    }
}

// >>pixels

struct Rendered {
    RgbaImage image;
    double s;  // pixels per reference unit

    // Maps reference units to a pixel by scaling and cutting off the fraction, with y counted down
    // from the top: in an image 800 wide, (86, 567) is read at column 43, row 283. The caller must
    // keep the point inside the image.
    const std::uint8_t* at(double x, double y) const { return image.pixel(int(x * s), int(y * s)); }
};

Rendered renderAt(const WindowDesign& design, int width, int height) {
    auto image =
        Glazier::render(design, {double(width), double(height)}, referenceTransform(width, height), width / 1600.0);
    // A fatal assertion needs a function that returns void, so a failed render is only noted here
    // and a default image is returned. A caller that reads pixels should first assert the size, as
    // the next test does.
    EXPECT_TRUE(image.has_value());
    return {image ? *image : RgbaImage{}, width / 1600.0};
}

TEST(Render, BarEndsLieOnTheStoneAndTheStoneIsElsewhereClear) {
    const Rendered r = renderAt(designOf(0, 2024), 800, 500);
    ASSERT_EQ(r.image.width, 800);
    ASSERT_EQ(r.image.height, 500);
    // The middle of a saddle bar's end, 4 units left of the first lancet.
    const std::uint8_t* bar = r.at(86, 567);
    // Colour channels are stored as 0 to 255, so 0.055 becomes 14.025, and the tolerance of 1
    // leaves room for rounding either way.
    EXPECT_NEAR(bar[0], 0.055 * 255, 1);
    EXPECT_NEAR(bar[1], 0.05 * 255, 1);
    EXPECT_NEAR(bar[2], 0.046 * 255, 1);
    EXPECT_EQ(bar[3], 255);
    const std::uint8_t* otherEnd = r.at(1510 + 4, 837);
    EXPECT_EQ(otherEnd[3], 255);
    for (Point p : {Point{40, 500}, Point{1560, 300}, Point{362, 700}, Point{800, 5}, Point{300, 112}}) {
        SCOPED_TRACE(testing::Message() << p.x << ", " << p.y);
        EXPECT_EQ(r.at(p.x, p.y)[3], 0);
    }
    // Glass inside a lancet is opaque.
    EXPECT_EQ(r.at(Tracery::lancetCentre(0), 600)[3], 255);
}

TEST(Render, TheSameDesignPaintsTheSameWindowAtTwoSizes) {
    const WindowDesign design = designOf(1, 777, {Shape::circle, Shape::quatrefoil, Shape::lozenge});
    const Rendered small = renderAt(design, 800, 500), large = renderAt(design, 1600, 1000);

    // Points well inside pieces: the middle of the ring segments of the
    // round medallions of the outer lancets.
    std::vector<Point> points;
    for (int k : {0, 4}) {
        const double C = Tracery::lancetCentre(k);
        for (double y : Tracery::rows)
            for (int n = 0; n < 12; ++n) {
                // A ring segment spans 30 degrees, so adding 15 aims at its middle, away from the
                // cames between segments. The radius, 0.925 x 92 = 85.1, lies within the ring's
                // width.
                const double a = n * 2 * kPi / 12 + kPi / 12;
                // Points near the lower edge are dropped, because the averaging square reaches 1.5
                // units beyond its point and must stay inside the 1000 units of the image.
                if (y + 0.925 * 92 * std::sin(a) < 990)
                    points.push_back({C + 0.925 * 92 * std::cos(a), y + 0.925 * 92 * std::sin(a)});
            }
    }
    // Averages over a square of 3 reference units: the same glass, whatever its pixels.
    auto mean = [](const Rendered& r, Point p, int channel) {
        double sum = 0;
        int n = 0;
        // Three units are 3 pixels a side at full size but only 1.5 at half size: around x = 100
        // that is columns 98 to 100 against column 49 alone. Below a scale of 1/3 the square could
        // hold no pixel, and the division by n would give no number.
        for (int y = int((p.y - 1.5) * r.s); y < int((p.y + 1.5) * r.s); ++y)
            for (int x = int((p.x - 1.5) * r.s); x < int((p.x + 1.5) * r.s); ++x, ++n)
                sum += r.image.pixel(x, y)[channel];
        return sum / n;
    };
    ASSERT_GT(points.size(), 50u);
    for (Point p : points)
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_LT(std::fabs(mean(small, p, ch) - mean(large, p, ch)), 8)
                << "at " << p.x << ", " << p.y << " channel " << ch;

    // And a different seed does paint a different window there.
    const Rendered other = renderAt(designOf(1, 778), 800, 500);
    int differing = 0;
    for (Point p : points)
        if (std::fabs(mean(small, p, 0) - mean(other, p, 0)) > 10) ++differing;
    EXPECT_GT(differing, int(points.size()) / 4);
}

TEST(Render, EmptyAndTinyBitmaps) {
    const WindowDesign design = designOf(0, 5);
    EXPECT_FALSE(Glazier::render(design, {0, 0}, referenceTransform(0, 0), 0).has_value());
    EXPECT_FALSE(Glazier::render(design, {0, 100}, referenceTransform(160, 100), 0.1).has_value());
    EXPECT_FALSE(Glazier::render(design, {160, 0}, referenceTransform(160, 100), 0.1).has_value());
    // Sizes reach the renderer as doubles, so they must be refused before they become ints: 1e12
    // does not fit in one, and a NaN compares false with everything, which lets it slip past a
    // plain test for zero or less.
    EXPECT_FALSE(Glazier::render(design, {1e12, 100}, referenceTransform(160, 100), 0.1).has_value());
    EXPECT_FALSE(Glazier::render(design, {std::nan(""), 100}, referenceTransform(160, 100), 0.1).has_value());

    auto one = Glazier::render(design, {1, 1}, referenceTransform(1, 1), 1 / 1600.0);
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(one->width, 1);
    EXPECT_EQ(one->height, 1);
}

TEST(Matte, ABitmapOnePixelWideOrHighHasNone) {
    struct Case {
        int width, height;
    };
    for (const Case c : {Case{1, 40}, Case{64, 1}, Case{1, 1}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        Bench bench(designOf(0, 8), std::nullopt, true, c.width, c.height);
        bench.glazier().glass();
        const RgbaImage before = bench.bitmap.image();
        bench.glazier().matte({double(c.width), double(c.height)}, referenceTransform(c.width, c.height),
                              c.width / 1600.0);
        // The glass is painted first so that there is something the matte could have changed. The
        // images must match in every byte.
        EXPECT_EQ(bench.bitmap.image(), before);
    }
}

TEST(Render, MatteDarkensTheGlassBesideTheCames) {
    // Along a came the matte darkens the glass, and it never lightens it.
    // (Where the glass is partly transparent, along the openings' edges, the
    // multiply adds the mask's own grey; the cames cover those edges later.)
    const WindowDesign design = designOf(0, 11);
    const int w = 800, h = 500;
    Bench bench(design, std::nullopt, true, w, h);
    bench.glazier().glass();
    const RgbaImage before = bench.bitmap.image();
    bench.glazier().matte({double(w), double(h)}, referenceTransform(w, h), w / 1600.0);
    const RgbaImage after = bench.bitmap.image();
    long darker = 0, lighter = 0;
    for (std::size_t i = 0; i < before.bytes.size(); i += 4)
        for (int ch = 0; ch < 3 && before.bytes[i + 3] == 255; ++ch) {
            // A change of one level counts as rounding: from 100, a result of 99 is neither darker
            // nor lighter, while 98 is darker. The bytes are widened to int before the addition,
            // so 255 + 1 does not wrap to 0.
            darker += after.bytes[i + ch] + 1 < before.bytes[i + ch];
            lighter += after.bytes[i + ch] > before.bytes[i + ch] + 1;
        }
    EXPECT_GT(darker, 1000);
    EXPECT_EQ(lighter, 0);
}

// >>timing

TEST(Render, TimingPrintsFiveStepsOnlyWhenAsked) {
    const WindowDesign design = designOf(0, 5);
    struct Case {
        const char* name;
        bool timing;
    };
    constexpr Case kCases[] = {{"without timing", false}, {"with timing", true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        RenderOptions options;
        options.timing = c.timing;
        testing::internal::CaptureStdout();
        Glazier::render(design, {32, 20}, referenceTransform(32, 20), 0.02, options);
        // The capture must be ended in each round before the next one starts, so the output is
        // fetched ahead of the early continue.
        const std::string out = testing::internal::GetCapturedStdout();
        if (!c.timing) {
            EXPECT_EQ(out, "");
            continue;
        }
        const std::regex lines(
            "  cut \\d+\\.\\d\\ds\n  matte \\d+\\.\\d\\ds\n  lead \\d+\\.\\d\\ds\n"
            "  texture \\d+\\.\\d\\ds\n  bars \\d+\\.\\d\\ds\n");
        // The whole output has to match, so a missing step, an extra line or a changed order
        // fails. The seconds themselves may be any number with two decimals.
        EXPECT_TRUE(std::regex_match(out, lines)) << out;
    }
}

}  // namespace
}  // namespace orielux

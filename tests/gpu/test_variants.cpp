// SPDX-License-Identifier: MIT
// Read back from a live scene's frames:
//   >>variants   the program's variants against the whole program: through
//                the day, during a design change and at night with a car
//                passing, every pixel of the picture and every texel of the
//                shafts stays within one level
//   >>levels     the picture at the lower levels of quality, stretched over
//                the drawable, against the full level's

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/frame_quality.h"
#include "gpu/canvas.h"
#include "gpu/shader.h"
#include "scene/scene.h"
#include "support/gpu_test.h"

namespace orielux::test {
namespace {

// >>variants

class VariantTest : public GpuTest {
protected:
    static constexpr int kWidth = 160, kHeight = 100;

    void SetUp() override {
        GpuTest::SetUp();
        if (IsSkipped()) return;
        canvas = Canvas::create(device, PixelFormat::bgra8Unorm);
        ASSERT_TRUE(canvas) << device->lastShaderLog();
        SceneSettings settings;
        settings.executor = &SceneExecutor::atOnce();
        settings.phase = 0;
        scene = OrieluxScene::create({kWidth, kHeight}, 1, 5, canvas->sharedStore(), settings);
        lean = device->makeTexture(PixelFormat::bgra8Unorm, kWidth, kHeight);
        whole = device->makeTexture(PixelFormat::bgra8Unorm, kWidth, kHeight);
        ASSERT_TRUE(lean && whole);
    }

    // The largest difference in levels between two pictures read back as bytes.
    static int largestDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
        int largest = 0;
        for (std::size_t i = 0; i < a.size(); ++i) largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
        return largest;
    }

    // The frame at `now` drawn with its variants and with the whole program
    // (both reading the shafts images the first drew); the shafts traced
    // with the variant and with the whole program. Returns the variants.
    std::pair<unsigned, unsigned> compareAt(double now) {
        scene->tick(now);
        FrameRecord record = scene->nextFrame(now);
        record.trace = true;
        canvas->useWholeProgram(false);
        run([&](CommandBuffer& commandBuffer) { canvas->encode(*lean, record, commandBuffer); });
        const unsigned picture = canvas->lastPictureVariant();
        record.trace = false;
        canvas->useWholeProgram(true);
        run([&](CommandBuffer& commandBuffer) { canvas->encode(*whole, record, commandBuffer); });
        canvas->useWholeProgram(false);
        EXPECT_LE(largestDifference(lean->readBytes(), whole->readBytes()), 1);

        const Uniforms& u = record.uniforms;
        const unsigned rays = raysVariant(u);
        const Texture* glass[2] = {canvas->store().shown(PictureImage::rays, 0),
                                   canvas->store().shown(PictureImage::rays, 1)};
        const Texture* sky = canvas->store().shown(PictureImage::sky);
        if (sky && (glass[0] || glass[1])) {
            std::vector<float> traced[2];
            for (int i = 0; i < 2; ++i) {
                auto target = device->makeTexture(PixelFormat::rgba16Float, record.shaftsSize[0], record.shaftsSize[1]);
                if (!target) {
                    ADD_FAILURE() << "no shafts target";
                    break;
                }
                run([&](CommandBuffer& commandBuffer) {
                    auto pass = commandBuffer.renderPass(*target);
                    ASSERT_TRUE(pass);
                    pass->setPipeline(i == 0 ? canvas->raysPipeline(rays) : canvas->raysPipeline());
                    pass->setUniforms(u);
                    pass->setTexture(0, glass[0] ? *glass[0] : canvas->blank());
                    pass->setTexture(1, glass[1] ? *glass[1] : canvas->blank());
                    pass->setTexture(2, *sky);
                    pass->drawTriangles(3);
                });
                traced[i] = target->readFloats();
            }
            float largest = 0;
            for (std::size_t i = 0; i < traced[0].size() && i < traced[1].size(); ++i)
                largest = std::max(largest, std::fabs(traced[0][i] - traced[1][i]));
            EXPECT_LE(largest, 1.0f / 255);
        }
        return {picture, rays};
    }

    std::shared_ptr<Canvas> canvas;
    std::shared_ptr<OrieluxScene> scene;
    std::shared_ptr<Texture> lean, whole;
};

TEST_F(VariantTest, EveryVariantDrawsTheWholeProgramsPixels) {
    // The day from dawn to the dead of night, once a twelfth of it, then the
    // design change that begins at 405, then the night until a car passes.
    unsigned seenPicture = 0, seenRays = 0;
    auto note = [&](std::pair<unsigned, unsigned> variants) {
        seenPicture |= variants.first;
        seenRays |= variants.second;
    };
    for (double now = 0.5; now < 400; now += 40) {
        SCOPED_TRACE(testing::Message() << "time " << now);
        note(compareAt(now));
    }
    bool changing = false;
    for (double now = 405; now < 418; now += 0.5) {
        scene->tick(now);
        const Uniforms u = scene->frame(now).first;
        if (u.pane.x > 0 && u.pane.y > 0 && u.pane.x + u.pane.y < 2) {
            SCOPED_TRACE(testing::Message() << "change at " << now);
            note(compareAt(now));
            changing = true;
            break;
        }
    }
    EXPECT_TRUE(changing) << "no design change between 405 and 418";
    // Cars pass between 345 and 445 of a cycle.
    bool car = false;
    for (double now = 420; now < 925 && !car; now += now < 445 || now >= 825 ? 1 : 380) {
        scene->tick(now);
        const Uniforms u = scene->frame(now).first;
        if (u.headColour.w > 0 && u.lampColour.w > 0) {
            SCOPED_TRACE(testing::Message() << "car at " << now);
            const auto variants = compareAt(now);
            note(variants);
            EXPECT_FALSE(variants.first & (kNoLamp | kNoHeadlights));
            car = true;
        }
    }
    EXPECT_TRUE(car) << "no car passed the lamp in a night";
    // The walk met variants that leave out each kind of term.
    for (unsigned bit : {kNoSlot1, kNoLamp, kNoHeadlights, kNoMoon, kNoBefore, kFetch})
        EXPECT_TRUE(seenPicture & bit) << "picture switch " << bit;
    for (unsigned bit : {kNoSlot1, kNoLamp, kNoHeadlights}) EXPECT_TRUE(seenRays & bit) << "rays switch " << bit;
}

// Frames in a row as a live view draws them, from dawn to night: each
// frame whose wall is drawn from what the last one's was reads it from the
// walls settled under the two light maps, and the shafts images' cross-fade
// is drawn once a frame; every frame stays within a level of the whole
// program.
TEST_F(VariantTest, FramesInARowDrawTheWholeProgramsPixels) {
    int settled = 0, frames = 0;
    for (double start = 0.5; start < 480; start += 24) {
        SCOPED_TRACE(testing::Message() << "from " << start);
        // The light maps of the last seconds, made a second apart as in a live view.
        for (double before = start - 3; before < start; before += 0.5) scene->tick(before);
        for (int i = 0; i < 36; ++i) {
            const double now = start + i / 30.0;
            scene->tick(now);
            FrameRecord record = scene->nextFrame(now);
            run([&](CommandBuffer& commandBuffer) { canvas->encode(*lean, record, commandBuffer); });
            settled += (canvas->lastPictureVariant() & kSettled) != 0;
            frames += 1;
            record.trace = false;
            canvas->useWholeProgram(true);
            run([&](CommandBuffer& commandBuffer) { canvas->encode(*whole, record, commandBuffer); });
            canvas->useWholeProgram(false);
            EXPECT_LE(largestDifference(lean->readBytes(), whole->readBytes()), 1) << "at " << now;
        }
    }
    EXPECT_GT(settled, frames / 3);
}

// >>levels

// A 320 x 200 point view drawn at one pixel a point, at levels 3, 4 and 5
// (the picture composed at 0.7, 0.5 and 0.35 of the drawable's resolution
// with shafts on a grid of a half or a third of the texels) against level 0.
class LevelTest : public GpuTest {
protected:
    static constexpr int kWidth = 320, kHeight = 200;

    void SetUp() override {
        GpuTest::SetUp();
        if (IsSkipped()) return;
        canvas = Canvas::create(device, PixelFormat::bgra8Unorm);
        ASSERT_TRUE(canvas) << device->lastShaderLog();
        SceneSettings settings;
        settings.executor = &SceneExecutor::atOnce();
        settings.phase = 0;
        scene = OrieluxScene::create({kWidth, kHeight}, 1, 5, canvas->sharedStore(), settings);
        scene->tick(0);  // the clock's origin: the scene's time is the cycle's
        full = device->makeTexture(PixelFormat::bgra8Unorm, kWidth, kHeight);
        lower = device->makeTexture(PixelFormat::bgra8Unorm, kWidth, kHeight);
        ASSERT_TRUE(full && lower);
    }

    // How far one picture is from another at the scale of blocks of pixels
    // (8 x 8 where a picture pixel is at most two of the drawable's, 16 x 16
    // at level 5's 0.35), over the colour channels: what a lower resolution
    // loses moves single pixels along the leading by tens of levels, but
    // hardly the mean of a block, while a piece drawn in the wrong place
    // moves whole blocks.
    struct Difference {
        double mean = 0;   // of the blocks' means, levels (0..255)
        double share = 0;  // of the blocks with every channel's mean within kNear levels
    };
    static constexpr double kNear = 4;
    static Difference difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int kBlock) {
        Difference d;
        int blocks = 0, near = 0;
        for (int top = 0; top + kBlock <= kHeight; top += kBlock) {
            for (int left = 0; left + kBlock <= kWidth; left += kBlock) {
                double largest = 0;
                for (std::size_t c = 0; c < 3; ++c) {
                    double sum = 0;
                    for (int y = top; y < top + kBlock; ++y) {
                        for (int x = left; x < left + kBlock; ++x) {
                            const std::size_t i = (std::size_t(y) * kWidth + std::size_t(x)) * 4 + c;
                            sum += int(a[i]) - int(b[i]);
                        }
                    }
                    const double delta = std::fabs(sum) / (kBlock * kBlock);
                    d.mean += delta;
                    largest = std::max(largest, delta);
                }
                near += largest <= kNear;
                blocks += 1;
            }
        }
        d.mean /= blocks * 3;
        d.share = double(near) / blocks;
        return d;
    }

    // The frame at now drawn at level 0 and at level, each tracing its own
    // newest shafts image and showing it alone; change alters the lower
    // level's record before it is drawn, given the full level's.
    Difference compareAt(double now, int level, const std::function<void(FrameRecord&, const FrameRecord&)>& change) {
        scene->tick(now);
        auto record = [&](int at) {
            FrameRecord frame = scene->nextFrame(now, kQuality[std::size_t(at)], {kWidth, kHeight});
            frame.trace = true;
            frame.latestShare = 1;
            return frame;
        };
        const FrameRecord whole = record(0);
        FrameRecord reduced = record(level);
        if (change) change(reduced, whole);
        run([&](CommandBuffer& commandBuffer) { canvas->encode(*full, whole, commandBuffer); });
        run([&](CommandBuffer& commandBuffer) { canvas->encode(*lower, reduced, commandBuffer); });
        return difference(full->readBytes(), lower->readBytes(),
                          kQuality[std::size_t(level)].resolution < 0.5 ? 16 : 8);
    }

    std::shared_ptr<Canvas> canvas;
    std::shared_ptr<OrieluxScene> scene;
    std::shared_ptr<Texture> full, lower;
};

TEST_F(LevelTest, TheLowerResolutionsStretchedOverTheDrawableAreCloseToTheFullPicture) {
    using Change = std::function<void(FrameRecord&, const FrameRecord&)>;
    struct Case {
        const char* name;
        double now;  // the cycle time: noon (the sun's glare and shafts), dusk, night (the lamp)
        int level;
        Change change;
        bool close;
    };
    // A length left in the drawable's pixels in the smaller picture puts its
    // piece in the wrong place.
    const Change vignetteInDrawablePixels = [](FrameRecord& lower, const FrameRecord& full) {
        lower.uniforms.vignette = full.uniforms.vignette;
    };
    const Change glareInDrawablePixels = [](FrameRecord& lower, const FrameRecord& full) {
        lower.uniforms.clear = full.uniforms.clear;
    };
    const Change hazeInDrawablePixels = [](FrameRecord& lower, const FrameRecord& full) {
        lower.uniforms.haze0 = full.uniforms.haze0;
        lower.uniforms.haze1 = full.uniforms.haze1;
    };
    // In the order of the scene's clock.
    const Case kCases[] = {
        {"noon, level 3", 150, 3, {}, true},
        {"noon, level 4", 150, 4, {}, true},
        {"noon, level 5", 150, 5, {}, true},
        {"noon, level 5, vignette in the drawable's pixels", 150, 5, vignetteInDrawablePixels, false},
        {"noon, level 5, haze in the drawable's pixels", 150, 5, hazeInDrawablePixels, false},
        {"noon, level 4, vignette in the drawable's pixels", 150, 4, vignetteInDrawablePixels, false},
        {"noon, level 4, glare in the drawable's pixels", 150, 4, glareInDrawablePixels, false},
        {"noon, level 4, haze in the drawable's pixels", 150, 4, hazeInDrawablePixels, false},
        {"dusk, level 3", 330, 3, {}, true},
        {"dusk, level 4", 330, 4, {}, true},
        {"night, level 3", 420, 3, {}, true},
        {"night, level 4", 420, 4, {}, true},
        {"night, level 5", 420, 5, {}, true},
        {"night, level 3, vignette in the drawable's pixels", 420, 3, vignetteInDrawablePixels, false},

    };
    // Measured here (llvmpipe): the lower levels 0.75 to 1.9 levels in the
    // blocks' mean with 0.77 to 0.98 of them near; a piece in the wrong
    // place 2.9 to 10.2 with 0.21 to 0.67. (Dust left in the drawable's
    // pixels is below this scale: tests/scene/test_frame_levels.cpp holds
    // the motes.)
    constexpr double kMeanAtMost = 2.5, kShareAtLeast = 0.7;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Difference d = compareAt(c.now, c.level, c.change);
        const bool close = d.mean <= kMeanAtMost && d.share >= kShareAtLeast;
        EXPECT_EQ(close, c.close) << "blocks' mean " << d.mean << " levels, " << d.share << " of them near";
    }
}

}  // namespace
}  // namespace orielux::test

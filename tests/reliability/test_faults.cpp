// SPDX-License-Identifier: MIT
// Faults injected through the seams of the GPU and drawing layers, and
// background results that come back too late. Each one must end in an absent
// result that is skipped (and retried where the picture says so), never a
// crash, a hang or a leak: GL textures are counted here, memory by the
// AddressSanitizer run.
//
// Sections:
//   >>GPU creations refused inside a running scene
//   >>bitmaps refused while a design is painted
//   >>results that come back too late

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "base/queue.h"
#include "draw/context.h"
#include "gpu/canvas.h"
#include "host/offscreen_output.h"
#include "host/picture_registry.h"
#include "host/shared_picture.h"
#include "host/view.h"
#include "scene/scene.h"

namespace orielux {
namespace {

constexpr GpuCreation kAllCreations[] = {GpuCreation::texture,      GpuCreation::buffer,     GpuCreation::function,
                                         GpuCreation::pipeline,     GpuCreation::renderPass, GpuCreation::commandBuffer,
                                         GpuCreation::windowSurface};
static_assert(std::size(kAllCreations) == kGpuCreationKinds, "every kind of creation is cleared");

void clearFaults() {
    for (GpuCreation kind : kAllCreations) failNextGpuCreations(kind, 0);
    failNextBitmaps(0);
}

const char* nameOf(GpuCreation kind) {
    switch (kind) {
    case GpuCreation::texture: return "texture";
    case GpuCreation::buffer: return "buffer";
    case GpuCreation::function: return "shader function";
    case GpuCreation::pipeline: return "pipeline";
    case GpuCreation::renderPass: return "render pass";
    case GpuCreation::commandBuffer: return "command buffer";
    case GpuCreation::windowSurface: return "window surface";
    }
    return "";
}

// Lets go of every texture a scene put into the canvas (all but the blank
// and the haze).
void emptyCanvas(Canvas& canvas) {
    canvas.store().clearAll();
    canvas.forgetImagesForTest();
}

SceneSettings sceneSettings(bool synchronous, double phase) {
    SceneSettings settings;
    settings.executor = synchronous ? &SceneExecutor::atOnce() : &SceneExecutor::workerPools();
    settings.phase = phase;
    return settings;
}

// A scene with its canvas and a drawable, driven frame by frame the way a
// one-viewer picture drives it: tick, then draw.
struct Rig {
    std::shared_ptr<Canvas> canvas;
    std::shared_ptr<OrieluxScene> scene;
    std::shared_ptr<Texture> drawable;
};

class FaultTest : public testing::Test {
protected:
    static constexpr Size kSize{160, 100};

    void SetUp() override {
        clearFaults();
        device_ = Device::headless();
        if (!device_) GTEST_SKIP() << "no EGL display with OpenGL 3.3 core";
        queue_ = device_->makeCommandQueue();
        ASSERT_TRUE(queue_);
    }
    void TearDown() override {
        clearFaults();
        if (device_) {
            preparationQueue().waitIdle();
            airLightQueue().waitIdle();
            mainQueue().drain();
            device_->finish();
            device_->poll();
        }
    }

    // Noon (cycle time 150): sun, shafts and lit dust, so that every piece
    // of the frame is at work.
    Rig makeRig(bool synchronous = true, std::uint64_t seed = 17, double phase = 150) {
        Rig rig;
        rig.canvas = Canvas::create(device_, PixelFormat::bgra8Unorm);
        EXPECT_TRUE(rig.canvas);
        rig.scene = OrieluxScene::create(kSize, 1, seed, rig.canvas->sharedStore(), sceneSettings(synchronous, phase));
        rig.drawable = device_->makeTexture(PixelFormat::bgra8Unorm, int(kSize.width), int(kSize.height));
        EXPECT_TRUE(rig.drawable);
        return rig;
    }

    // A frame without a command buffer is skipped, as a view skips it.
    void frame(Rig& rig, double now) {
        rig.scene->tick(now);
        auto commandBuffer = queue_->commandBuffer();
        if (!commandBuffer) return;
        rig.canvas->encode(*rig.drawable, rig.scene->nextFrame(now), *commandBuffer);
        commandBuffer->commit();
        device_->poll();
    }

    // Frames every 1/8 s (each one ticks and traces) over [from, to).
    void frames(Rig& rig, double from, double to) {
        for (double now = from; now < to; now += 0.125) frame(rig, now);
    }

    int brightest(const Texture& texture) {
        device_->finish();
        const auto bytes = texture.readBytes();
        int most = 0;
        for (std::size_t i = 0; i < bytes.size(); i += 4)
            most = std::max({most, int(bytes[i]), int(bytes[i + 1]), int(bytes[i + 2])});
        return most;
    }

    std::shared_ptr<Device> device_;
    std::shared_ptr<CommandQueue> queue_;
};

// >>GPU creations refused inside a running scene

// Each creation of a kind, one at a time, is refused during the first second
// of a scene: the first design's upload, the light maps, the sky maps, the
// shafts images, the passes, the dust buffers, the command buffers. A
// refused glass leaves the window closed for good (the slot is never ready
// and nothing retries); a refused blaze, bloom, rays or stone stays absent
// for that design and is drawn as blank (no rays: no shafts); anything else
// is made again on a later tick or frame. Nothing is kept alive afterwards.
// One kind a test, so that the kinds run side by side.
class RefusedCreationTest : public FaultTest, public testing::WithParamInterface<GpuCreation> {};

TEST_P(RefusedCreationTest, AnyOneRefusedInARunningSceneIsSurvived) {
    const GpuCreation kind = GetParam();
    // One canvas for every run (compiling the program is the slow part),
    // emptied between runs.
    Rig rig = makeRig();
    const int baseline = Texture::liveCount() - 1;  // without the drawable
    emptyCanvas(*rig.canvas);
    ASSERT_EQ(Texture::liveCount() - 1, baseline);
    int closedRuns = 0;  // runs in which the window stayed closed
    int runs = 0;
    for (int after = 0;; ++after) {
        SCOPED_TRACE(std::string(nameOf(kind)) + " refused after " + std::to_string(after) + " made");
        rig.scene = OrieluxScene::create(kSize, 1, 17, rig.canvas->sharedStore(), sceneSettings(true, 150));
        const int tracings = rig.canvas->tracings();
        failNextGpuCreations(kind, 1, after);
        frames(rig, 0, 1);
        const bool refused = pendingGpuRefusals(kind) == 0;
        failNextGpuCreations(kind, 0);
        frames(rig, 1, 3);
        OrieluxScene& scene = *rig.scene;
        const Uniforms u = scene.frame(3).first;
        if (!canShow(scene.state().slots[0])) {
            // Only the first design's glass can do this.
            EXPECT_EQ(kind, GpuCreation::texture);
            EXPECT_TRUE(isPainting(scene.state().slots[0]));
            EXPECT_EQ(u.curtain, 1);
            EXPECT_FALSE(rig.canvas->store().shown(PictureImage::glass, 0));
            closedRuns += 1;
        } else {
            EXPECT_FALSE(isPainting(scene.state().slots[0]));
            EXPECT_EQ(u.curtain, 0);
            EXPECT_TRUE(rig.canvas->store().shown(PictureImage::glass, 0));
            // Light and sky maps are made afresh on every tick and trace.
            const PictureStore& store = rig.canvas->store();
            EXPECT_TRUE(store.shown(PictureImage::light, 0) && store.shown(PictureImage::light, 1));
            EXPECT_TRUE(store.shown(PictureImage::sky));
            EXPECT_GT(u.beam.x, 0);
            if (store.shown(PictureImage::rays, 0)) {
                EXPECT_GE(rig.canvas->tracings() - tracings, 2);
            }
            EXPECT_GT(brightest(*rig.drawable), 0);
        }
        runs += 1;
        device_->finish();
        rig.scene = nullptr;
        emptyCanvas(*rig.canvas);
        device_->poll();
        EXPECT_EQ(Texture::liveCount() - 1, baseline);
        if (!refused) break;  // every creation of the run has been refused once
    }
    EXPECT_GT(runs, 1);
    // Exactly one texture is the first design's glass.
    EXPECT_EQ(closedRuns, kind == GpuCreation::texture ? 1 : 0);
    std::printf("faults: %d runs, each with one %s refused (%d left the window closed)\n", runs, nameOf(kind),
                closedRuns);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RefusedCreationTest,
                         testing::Values(GpuCreation::texture, GpuCreation::renderPass, GpuCreation::buffer,
                                         GpuCreation::commandBuffer),
                         [](const testing::TestParamInfo<GpuCreation>& info) {
                             std::string name = nameOf(info.param);
                             std::erase(name, ' ');
                             return name;
                         });

// A refused shader function, pipeline, blank texture or command buffer in a
// view's first frames: no picture (or no frame) and nothing counted, and
// the next frame asks again and draws.
TEST_F(FaultTest, AViewRetriesEveryFrameUntilItsPictureCanBeMade) {
    PictureSettings settings;
    settings.seed = 3;
    settings.scene.executor = &SceneExecutor::atOnce();
    struct Case {
        const char* name;
        GpuCreation kind;
        int count;  // refused in a row
        int after;
        bool pictureMade;  // after the first frame
    };
    const Case kCases[] = {
        {"the program's first function", GpuCreation::function, 1, 0, false},
        {"the program's last function", GpuCreation::function, 1, 4, false},
        {"the first function, three frames running", GpuCreation::function, 3, 0, false},
        {"the picture pipeline", GpuCreation::pipeline, 1, 0, false},
        {"the dust pipeline", GpuCreation::pipeline, 1, 1, false},
        {"the shafts pipeline", GpuCreation::pipeline, 1, 2, false},
        {"the blank texture", GpuCreation::texture, 1, 0, false},
        {"the frame's command buffer", GpuCreation::commandBuffer, 1, 0, true},
    };
    double width = 101;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Size size{width++, 61};
        auto pictures = PictureRegistry::create(device_, settings);
        auto view = SaverView::create(std::make_unique<OffscreenOutput>(size, 1), pictures);
        failNextGpuCreations(c.kind, c.count, c.after);
        int frame = 0;
        view->animateOneFrame(0);
        EXPECT_EQ(bool(view->picture()), c.pictureMade);
        EXPECT_EQ(pictures->pictures().count(SharedPicture::key(size, 1)), c.pictureMade ? 1u : 0u);
        EXPECT_EQ(view->framesDrawn(), 0);
        while (pendingGpuRefusals(c.kind) > 0 && frame < 10) view->animateOneFrame(++frame / 30.0);
        EXPECT_EQ(view->framesDrawn(), 0);
        view->animateOneFrame(++frame / 30.0);
        EXPECT_TRUE(view->picture());
        EXPECT_EQ(view->framesDrawn(), 1);
        failNextGpuCreations(c.kind, 0);
    }
}

// Two viewers share a picture through its own texture; while that texture
// cannot be made the targets get nothing, and the next frame tries again.
TEST_F(FaultTest, TheSharedPathWaitsForItsTexture) {
    PictureSettings settings;
    settings.seed = 4;
    settings.scene.executor = &SceneExecutor::atOnce();
    auto pictures = PictureRegistry::create(device_, settings);
    auto a = SaverView::create(std::make_unique<OffscreenOutput>(Size{99, 62}, 1), pictures);
    auto b = SaverView::create(std::make_unique<OffscreenOutput>(Size{99, 62}, 1), pictures);
    a->startAnimation();
    b->startAnimation();
    ASSERT_TRUE(a->picture());
    SharedPicture& picture = *a->picture();
    auto target = device_->makeTexture(PixelFormat::bgra8Unorm, 99, 62);
    ASSERT_TRUE(target);
    const std::vector<std::uint8_t> before(99 * 62 * 4, 77);
    ASSERT_TRUE(target->replace(before, 99 * 4));
    picture.scene().tick(0);  // the first design, painted and installed
    ASSERT_TRUE(canShow(picture.scene().state().slots[0]));
    failNextGpuCreations(GpuCreation::texture, 1);
    {
        auto commandBuffer = picture.commandBuffer();
        picture.draw(0, *target, *commandBuffer);  // no working tick: the first texture asked for is the picture's
        commandBuffer->commit();
    }
    EXPECT_EQ(pendingGpuRefusals(GpuCreation::texture), 0);
    EXPECT_FALSE(picture.copySource());
    device_->finish();
    EXPECT_EQ(target->readBytes(), before);
    {
        auto commandBuffer = picture.commandBuffer();
        picture.draw(3, *target, *commandBuffer);
        commandBuffer->commit();
    }
    EXPECT_TRUE(picture.copySource());
    device_->finish();
    EXPECT_NE(target->readBytes(), before);
}

// >>bitmaps refused while a design is painted

// Each bitmap, grey bitmap or image that the drawing layer makes while the
// first design and its stone wall are painted, one at a time, cannot be
// made. Without the glass there is no picture and the window stays closed;
// without the stone bitmap there is no wall; without any other the piece is
// left out. Whatever it was, the scene goes on and nothing is kept alive.
TEST_F(FaultTest, AnyOneRefusedBitmapWhilePaintingTheFirstDesignIsSurvived) {
    Rig rig = makeRig();
    rig.scene = nullptr;
    const int baseline = Texture::liveCount();
    int closed = 0, withoutStone = 0, runs = 0;
    for (int after = 0;; ++after) {
        SCOPED_TRACE("bitmap refused after " + std::to_string(after) + " made");
        rig.scene = OrieluxScene::create(kSize, 1, 17, rig.canvas->sharedStore(), sceneSettings(true, 150));
        failNextBitmaps(1, after);
        frames(rig, 0, 3);
        const bool refused = pendingBitmapRefusals() == 0;
        failNextBitmaps(0);
        OrieluxScene& scene = *rig.scene;
        if (!canShow(scene.state().slots[0])) {
            EXPECT_TRUE(isPainting(scene.state().slots[0]));
            EXPECT_EQ(scene.frame(3).first.curtain, 1);
            closed += 1;
        } else {
            EXPECT_EQ(scene.frame(3).first.curtain, 0);
            EXPECT_GT(brightest(*rig.drawable), 0);
            if (!rig.canvas->store().shown(PictureImage::stone)) withoutStone += 1;
        }
        runs += 1;
        device_->finish();
        rig.scene = nullptr;
        emptyCanvas(*rig.canvas);
        device_->poll();
        EXPECT_EQ(Texture::liveCount(), baseline);
        if (!refused) break;
    }
    std::printf("faults: %d runs, each with one bitmap refused (%d left the window closed, %d the wall blank)\n", runs,
                closed, withoutStone);
    EXPECT_LE(closed, 1);        // the glass, if the painter paints it in a bitmap of the drawing layer
    EXPECT_EQ(withoutStone, 1);  // the stone wall's bitmap
    EXPECT_GT(runs, 2);
}

// The same in the background, where the drawing layer's allocation throws
// std::bad_alloc instead, one bitmap at a time, during the quick pass or the
// full one: the piece that could not be painted is absent, as a refused
// bitmap's is, and the process goes on.
TEST_F(FaultTest, AnyOneBitmapOutOfMemoryWhilePaintingInTheBackgroundIsSurvived) {
    int runs = 0, closed = 0;
    for (int after = 0;; ++after) {
        SCOPED_TRACE("bad_alloc after " + std::to_string(after) + " bitmaps made");
        Rig rig = makeRig(/*synchronous=*/false);
        failNextBitmaps(1, after, BitmapFault::throwBadAlloc);
        rig.scene->tick(0);
        preparationQueue().waitIdle();
        mainQueue().drain();
        const bool thrown = pendingBitmapRefusals() == 0;
        failNextBitmaps(0);
        if (!canShow(rig.scene->state().slots[0])) closed += 1;
        frames(rig, 0.125, 1);
        runs += 1;
        device_->finish();
        if (!thrown) break;
    }
    std::printf("faults: %d runs, each with one bitmap out of memory (%d left the window closed)\n", runs, closed);
    EXPECT_GT(runs, 2);
}

// In the background the first design is painted twice: a quick pass, then
// the full one, each stored when it arrives. A quick glass that cannot be
// uploaded is simply not shown; a full glass that cannot be uploaded leaves
// the quick picture on show and its painting under way for good (the slot
// stays quickReady), so that no later design is ever prepared.
TEST_F(FaultTest, AFirstDesignPaintedTwiceInTheBackgroundWithOneGlassRefused) {
    struct Case {
        const char* name;
        int after;       // textures made before the refused one
        int glassWidth;  // of the picture on show
        SlotState slot;  // the first design's, for good
    };
    const Case kCases[] = {
        {"quick glass refused", 0, 160, SlotState::ready},
        {"full glass refused", 5, 64, SlotState::quickReady},  // after the quick glass, stone, blaze, bloom and rays
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Rig rig = makeRig(/*synchronous=*/false, 9, 400);
        failNextGpuCreations(GpuCreation::texture, 1, c.after);
        rig.scene->tick(0);
        preparationQueue().waitIdle();
        mainQueue().drain();
        EXPECT_EQ(pendingGpuRefusals(GpuCreation::texture), 0);
        ASSERT_TRUE(canShow(rig.scene->state().slots[0]));
        const Texture* glass = rig.canvas->store().shown(PictureImage::glass, 0);
        ASSERT_TRUE(glass);
        EXPECT_EQ(glass->width(), c.glassWidth);
        EXPECT_EQ(rig.scene->state().slots[0], c.slot);
        // At cycle time 400 the next design is due at once, unless the
        // first one never finished.
        for (double now = 0.1; now < 2; now += 0.1) {
            rig.scene->tick(now);
            preparationQueue().waitIdle();
            airLightQueue().waitIdle();
            mainQueue().drain();
        }
        EXPECT_EQ(bool(rig.scene->state().designs[1]), c.slot == SlotState::ready);
        EXPECT_TRUE(canShow(rig.scene->state().slots[0]));
    }
}

// >>results that come back too late

// A background result holds its scene weakly: once the scene is gone, its
// paintings and air-light samples are dropped when the main queue runs them,
// and a new scene on the same canvas receives nothing of the old one's.
TEST_F(FaultTest, ResultsArrivingAfterTheirSceneIsGoneAreDropped) {
    const int baseline = Texture::liveCount();
    auto canvas = Canvas::create(device_, PixelFormat::bgra8Unorm);
    ASSERT_TRUE(canvas);
    const int withCanvas = Texture::liveCount();

    // A preparation in flight.
    {
        auto scene = OrieluxScene::create(kSize, 1, 1, canvas->sharedStore(), sceneSettings(false, 150));
        scene->tick(0);
        EXPECT_TRUE(isPainting(scene->state().slots[0]));
    }
    preparationQueue().waitIdle();
    mainQueue().drain();
    EXPECT_EQ(mainQueue().pending(), 0u);
    EXPECT_FALSE(canvas->store().shown(PictureImage::glass, 0) || canvas->store().shown(PictureImage::stone));

    // An air-light sample in flight.
    {
        auto scene = OrieluxScene::create(kSize, 1, 2, canvas->sharedStore(), sceneSettings(false, 150));
        scene->tick(0);
        preparationQueue().waitIdle();
        mainQueue().drain();
        ASSERT_TRUE(canShow(scene->state().slots[0]));
        scene->tick(0.1);  // the first two samples, at once
        ASSERT_TRUE(scene->state().air[1]);
        scene->tick(0.2);  // the next one, in the background
        EXPECT_TRUE(scene->state().airBusy);
    }
    airLightQueue().waitIdle();
    mainQueue().drain();

    // The old scene's painting arrives while a new one waits for its own.
    auto old = OrieluxScene::create(kSize, 1, 3, canvas->sharedStore(), sceneSettings(false, 150));
    old->tick(0);
    old.reset();
    auto fresh = OrieluxScene::create(kSize, 1, 4, canvas->sharedStore(), sceneSettings(false, 150));
    preparationQueue().waitIdle();
    mainQueue().drain();
    EXPECT_FALSE(canShow(fresh->state().slots[0]));
    EXPECT_FALSE(canvas->store().shown(PictureImage::glass, 0));
    fresh->tick(10);
    preparationQueue().waitIdle();
    mainQueue().drain();
    EXPECT_TRUE(canShow(fresh->state().slots[0]));
    fresh.reset();

    // What stays is the canvas's own (blank, haze and the last design's
    // textures); without the canvas nothing at all.
    EXPECT_GE(Texture::liveCount(), withCanvas);
    canvas.reset();
    EXPECT_EQ(Texture::liveCount(), baseline);
}

}  // namespace
}  // namespace orielux

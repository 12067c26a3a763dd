// SPDX-License-Identifier: MIT
// The program's variants against the whole program, read back from a live
// scene's frames: through the day, during a design change and at night with
// a car passing, every pixel of the picture and every texel of the shafts
// stays within one level.

#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "gpu/canvas.h"
#include "gpu/shader.h"
#include "scene/scene.h"
#include "support/gpu_test.h"

namespace orielux::test {
namespace {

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
        scene = OrieluxScene::create({kWidth, kHeight}, 1, 5, canvas, settings);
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
        const CanvasTextures& t = canvas->textures();
        if (t.sky && (t.rays[0] || t.rays[1])) {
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
                    pass->setTexture(0, t.rays[0] ? *t.rays[0] : canvas->blank());
                    pass->setTexture(1, t.rays[1] ? *t.rays[1] : canvas->blank());
                    pass->setTexture(2, *t.sky);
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

}  // namespace
}  // namespace orielux::test

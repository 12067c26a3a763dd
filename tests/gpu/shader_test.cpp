#include <cmath>
#include <cstddef>
#include <string>

#include "gpu/canvas.h"
#include "gpu/shader.h"
#include "gpu_test.h"

namespace orielux::test {
namespace {

// >>the uniform block as the driver lays it out -------------------------------

TEST(ShaderRecords, CpuRecordsHaveTheirFixedSizes) {
    EXPECT_EQ(sizeof(Uniforms), 448u);
    EXPECT_EQ(sizeof(MoteInstance), 48u);
}

using ShaderTest = GpuTest;

TEST_F(ShaderTest, UniformBlockOffsetsAskedOfTheDriverMatchTheRecord) {
    struct Member {
        const char* name;
        int offset;        // the block's fixed layout
        std::size_t cpu;   // where Uniforms keeps it
    };
#define MEMBER(field, offset) {#field, offset, offsetof(Uniforms, field)}
    const Member kMembers[] = {
        MEMBER(size, 0),         MEMBER(lightMix, 8),     MEMBER(curtain, 12),    MEMBER(pane, 16),
        MEMBER(blaze, 32),       MEMBER(bloom, 48),       MEMBER(beam, 64),       MEMBER(haze0, 80),
        MEMBER(haze1, 96),       MEMBER(hazeMix, 112),    MEMBER(clear, 128),     MEMBER(vignette, 144),
        MEMBER(rays, 160),       MEMBER(raysMap, 176),    MEMBER(raysMix, 192),   MEMBER(raysCam, 208),
        MEMBER(raysUV, 224),     MEMBER(lampSpot, 240),   MEMBER(lampColour, 256), MEMBER(lampAir, 272),
        MEMBER(headSpot, 288),   MEMBER(headColour, 304), MEMBER(headAir, 320),   MEMBER(shadow, 336),
        MEMBER(shadow2, 352),    MEMBER(stride, 368),     MEMBER(moon, 384),      MEMBER(moonColour, 400),
        MEMBER(rayLum, 416),     MEMBER(night, 432),
    };
#undef MEMBER
    auto canvas = Canvas::create(device, PixelFormat::bgra8Unorm);
    ASSERT_TRUE(canvas) << device->lastShaderLog();
    const struct {
        const char* name;
        const Pipeline* pipeline;
    } kPipelines[] = {{"picture", canvas->basePipeline.get()},
                      {"rays", canvas->raysPipeline.get()},
                      {"dust", canvas->dustPipeline.get()}};
    for (const auto& p : kPipelines) {
        SCOPED_TRACE(p.name);
        const auto layout = p.pipeline->uniformBlockLayout();
        ASSERT_TRUE(layout);
        EXPECT_EQ(layout->size, 448);
        EXPECT_EQ(layout->members.size(), std::size(kMembers));
        for (const Member& m : kMembers) {
            SCOPED_TRACE(m.name);
            EXPECT_EQ(std::size_t(m.offset), m.cpu);
            bool found = false;
            for (const auto& member : layout->members) {
                if (member.name != m.name) continue;
                found = true;
                EXPECT_EQ(member.offset, m.offset);
            }
            EXPECT_TRUE(found);
        }
    }
}

}  // namespace
}  // namespace orielux::test

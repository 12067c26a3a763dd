// SPDX-License-Identifier: MIT
// Prints a digest of what a scene hands the GPU frame after frame: the
// uniform block and the dust motes of 3000 frames, 1/30 s apart, of a
// synchronous scene (no GPU: the textures are a stand-in that takes
// nothing), for a few seeds and starting phases that cross a noon, a dusk,
// a design change and a night with cars. scripts/picture-checksums prints
// it beside the pictures' checksums, so that a change meant to keep the
// pictures can show that it kept the frames too.

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>

#include "scene/scene.h"

namespace {

using namespace orielux;

// Takes whatever the scene stores and keeps nothing.
class NoTextures : public PictureTextures {
public:
    void clearAll() override {}
    bool needsHaze() const override { return false; }
    void installHaze(const RgbaImage&) override {}
    bool installDesign(int, const DesignImages&) override { return true; }
    bool installing(int) const override { return false; }
    bool showing(int) const override { return false; }
    void clearDesign(int) override {}
    void newLightMap(std::span<const std::uint8_t>, int, int, bool) override {}
    void newSkyMap(std::span<const float>, int, int) override {}
};

std::uint64_t fnv(std::uint64_t hash, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    return hash;
}

}  // namespace

int main() {
    struct Case {
        std::uint64_t seed;
        double phase;
    };
    constexpr Case kCases[] = {{7, 140}, {21, 320}, {0x5EED, 398}, {3, 380}};
    for (const Case& c : kCases) {
        SceneSettings settings;
        settings.executor = &SceneExecutor::atOnce();
        settings.phase = c.phase;
        auto scene = OrieluxScene::create({320, 200}, 1, c.seed, std::make_shared<NoTextures>(), settings);
        std::uint64_t hash = 0xcbf29ce484222325ull;
        for (int i = 0; i < 3000; ++i) {
            const double now = i / 30.0;
            scene->tick(now);
            const auto [uniforms, motes] = scene->frame(now);
            hash = fnv(hash, &uniforms, sizeof uniforms);
            hash = fnv(hash, motes.data(), motes.size() * sizeof(MoteInstance));
        }
        std::printf("uniforms seed %" PRIu64 " phase %g: %016" PRIx64 "\n", c.seed, c.phase, hash);
    }
    return 0;
}

// SPDX-License-Identifier: MIT
// `orielux glass`: the design it paints, the file it writes, and its
// failures (one line on stderr, status 1, nothing left at --out).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <stdlib.h>

#include "app/environment.h"
#include "app/glass_command.h"
#include "design/random.h"

namespace orielux {
namespace {

namespace fs = std::filesystem;
using Variables = std::initializer_list<std::pair<const std::string, std::string>>;

TEST(FirstDesign, FollowsTheScenesConstructionDraws) {
    struct Case {
        const char* name;
        Variables environment;
        int sceneDraws;
        std::optional<std::size_t> palette;
        const char* paletteName;  // nullptr: drawn from the seed
    };
    const Case cases[] = {
        {"no phase: phase, night seed, dust seed", {}, 3, std::nullopt, "Jewel"},
        {"a phase from the environment", {{"ORIELUX_PHASE", "400"}}, 2, std::nullopt, "Jewel"},
        {"an unusable phase", {{"ORIELUX_PHASE", " 400"}}, 3, std::nullopt, "Jewel"},
        {"the palette variable", {{"ORIELUX_PALETTE", "2"}}, 3, std::nullopt, "Twilight"},
        {"--palette", {}, 3, 3, "Ember"},
        {"--palette over the variable", {{"ORIELUX_PALETTE", "2"}}, 3, 1, "Garden"},
        {"--palette seed", {{"ORIELUX_PALETTE", "2"}}, 3, std::nullopt, nullptr},
    };
    const std::uint64_t seed = 0xABCDEF12345ull;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnvironment environment(c.environment);
        SplitMix64 rng(seed);
        for (int i = 0; i < c.sceneDraws; ++i) rng.next();
        const WindowDesign expected =
            WindowDesign::random(rng, nullptr, c.paletteName ? std::optional<std::size_t>(0) : std::nullopt);
        Config options;
        options.palette = c.palette;
        options.paletteFromSeed = !c.paletteName;
        const WindowDesign design = firstDesign(seed, readSettings(options));
        EXPECT_EQ(design.palette.name, c.paletteName ? c.paletteName : expected.palette.name);
        EXPECT_EQ(design.shapes, expected.shapes);
        EXPECT_EQ(design.patterns, expected.patterns);
        EXPECT_EQ(design.seed, expected.seed);
    }
}

class GlassCommand : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::path(testing::TempDir()) / "orielux-glass-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    static Config config(double w, double h, std::string out) {
        Config c;
        c.command = Command::glass;
        c.size = ViewSize{w, h};
        c.seed = 7;
        c.out = std::move(out);
        return c;
    }

    static std::pair<int, std::string> run(const Config& c) {
        testing::internal::CaptureStderr();
        const int status = runGlass(readSettings(c));
        return {status, testing::internal::GetCapturedStderr()};
    }

    static std::vector<char> bytes(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

TEST_F(GlassCommand, WritesTheGlassAtTheScaledSize) {
    const fs::path out = dir_ / "glass.png";
    Config c = config(64, 40, out.string());
    c.scale = 1.5;  // 96 x 60
    auto [status, error] = run(c);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(error, "");
    const auto png = bytes(out);
    ASSERT_GT(png.size(), 26u);
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
    auto word = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i) v = v << 8 | std::uint8_t(png[at + i]);
        return v;
    };
    EXPECT_EQ(word(16), 96u);
    EXPECT_EQ(word(20), 60u);
    EXPECT_EQ(png[25], 6) << "RGBA: the stone shows through";
    EXPECT_EQ(entries(), std::vector<std::string>{"glass.png"});

    // The same seed writes the same bytes; another palette others.
    const fs::path again = dir_ / "again.png", other = dir_ / "other.png";
    c.out = again.string();
    EXPECT_EQ(run(c).first, 0);
    EXPECT_EQ(bytes(again), png);
    c.out = other.string();
    c.palette = 2;
    EXPECT_EQ(run(c).first, 0);
    EXPECT_NE(bytes(other), png);
}

TEST_F(GlassCommand, FailuresSayWhyAndLeaveNoFile) {
    fs::create_directory(dir_ / "taken.png");
    struct Case {
        const char* name;
        double w, h;
        std::string out;
        std::string says;
    };
    const Case cases[] = {
        {"missing directory", 16, 10, (dir_ / "no" / "glass.png").string(), "No such file or directory"},
        {"a directory in the way", 16, 10, (dir_ / "taken.png").string(), "directory"},
        {"size 0", 0, 10, (dir_ / "zero.png").string(), "0x10"},
        {"missing --out", 16, 10, "", "--out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [status, error] = run(config(c.w, c.h, c.out));
        EXPECT_EQ(status, 1);
        EXPECT_EQ(error.rfind("orielux: ", 0), 0u) << error;
        EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_EQ(entries(), std::vector<std::string>{"taken.png"});
    }
}

}  // namespace
}  // namespace orielux

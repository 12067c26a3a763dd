// SPDX-License-Identifier: MIT
// `orielux stone`: the seed it paints with, the file it writes, and its
// failures (one line on stderr, status 1, nothing left at --out).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <stdlib.h>
#include <sys/wait.h>

#include "app/environment.h"
#include "app/stone_command.h"
#include "design/random.h"

namespace orielux {
namespace {

namespace fs = std::filesystem;

// The n-th output (from 1) of a generator seeded with `seed`.
std::uint64_t nthOutput(std::uint64_t seed, int n) {
    SplitMix64 rng(seed);
    std::uint64_t value = 0;
    for (int i = 0; i < n; ++i) value = rng.next();
    return value;
}

TEST(FirstStoneSeed, FollowsTheScenesDraws) {
    // Without a phase from the environment: the phase, the night seed, the
    // dust seed, seven draws for the first design, then the stone: the 11th
    // output. With one: the 10th.
    struct Case {
        const char* name;
        const char* phase;
        const char* palette;
        int output;
    };
    constexpr Case kCases[] = {
        {"no phase", nullptr, nullptr, 11},
        {"a phase", "100", nullptr, 10},
        {"a negative phase with an exponent", "-3.5e2", nullptr, 10},
        {"leading space", " 100", nullptr, 11},
        {"letters after the number", "100abc", nullptr, 11},
        {"empty", "", nullptr, 11},
        {"not finite", "inf", nullptr, 11},
        {"a cycle index of -2^63", "-0x1e0p63", nullptr, 11},
        {"a palette changes no draw", nullptr, "2", 11},
    };
    const std::uint64_t seed = 0xC0FFEE;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::optional<ScopedEnvironment> environment;
        if (c.phase)
            environment.emplace(
                std::initializer_list<std::pair<const std::string, std::string>>{{"ORIELUX_PHASE", c.phase}});
        else if (c.palette)
            environment.emplace(
                std::initializer_list<std::pair<const std::string, std::string>>{{"ORIELUX_PALETTE", c.palette}});
        else environment.emplace(std::initializer_list<std::pair<const std::string, std::string>>{});
        EXPECT_EQ(firstStoneSeed(seed, readSettings(Config{})), nthOutput(seed, c.output));
    }
}

class StoneCommand : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::path(testing::TempDir()) / "orielux-stone-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    Config config(double w, double h, std::string out) const {
        Config c;
        c.command = Command::stone;
        c.size = ViewSize{w, h};
        c.seed = 7;
        c.out = std::move(out);
        return c;
    }

    // Runs the command, returning its status and what it printed on stderr.
    static std::pair<int, std::string> run(const Config& c) {
        testing::internal::CaptureStderr();
        const int status = runStone(readSettings(c));
        return {status, testing::internal::GetCapturedStderr()};
    }

    static std::vector<char> bytes(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Width and height from a PNG's header.
    static std::pair<std::uint32_t, std::uint32_t> pngSize(const std::vector<char>& png) {
        auto word = [&](std::size_t at) {
            std::uint32_t v = 0;
            for (std::size_t i = 0; i < 4; ++i) v = v << 8 | std::uint8_t(png[at + i]);
            return v;
        };
        return {word(16), word(20)};
    }

    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
        return names;
    }

    fs::path dir_;
};

TEST_F(StoneCommand, WritesThePictureAtTheScaledSize) {
    const fs::path out = dir_ / "wall.png";
    Config c = config(40, 25, out.string());
    c.scale = 1.5;  // 60 x 37.5 -> 60 x 38
    auto [status, error] = run(c);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(error, "");
    const auto png = bytes(out);
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
    EXPECT_EQ(pngSize(png), (std::pair<std::uint32_t, std::uint32_t>{60, 38}));
    EXPECT_EQ(entries(), std::vector<std::string>{"wall.png"});  // no temporary left

    // The same seed writes the same bytes, another seed others.
    const fs::path again = dir_ / "again.png", other = dir_ / "other.png";
    c.out = again.string();
    EXPECT_EQ(run(c).first, 0);
    EXPECT_EQ(bytes(again), png);
    c.out = other.string();
    c.seed = 8;
    EXPECT_EQ(run(c).first, 0);
    EXPECT_NE(bytes(other), png);
}

TEST_F(StoneCommand, FailuresSayWhyAndLeaveNoFile) {
    fs::create_directory(dir_ / "taken.png");
    struct Case {
        const char* name;
        double w, h;
        std::string out;
        std::string says;
    };
    const Case kCases[] = {
        {"missing directory", 16, 10, (dir_ / "no" / "wall.png").string(), "No such file or directory"},
        {"a directory in the way", 16, 10, (dir_ / "taken.png").string(), "directory"},
        {"size 0", 0, 10, (dir_ / "zero.png").string(), "0x10"},
        {"missing --out", 16, 10, "", "--out"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto [status, error] = run(config(c.w, c.h, c.out));
        EXPECT_EQ(status, 1);
        EXPECT_EQ(error.rfind("orielux: ", 0), 0u) << error;
        EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_EQ(entries(), std::vector<std::string>{"taken.png"});
        EXPECT_TRUE(fs::is_directory(dir_ / "taken.png"));
    }
}

#ifdef ORIELUX_BINARY
TEST_F(StoneCommand, TheProgramRejectsBadArguments) {
    struct Case {
        const char* name;
        std::string args;
    };
    const Case kCases[] = {
        {"size 0", "stone --size 0x10 --out " + (dir_ / "a.png").string()},
        {"size not a number", "stone --size wide --out " + (dir_ / "a.png").string()},
        {"missing --out", "stone --size 16x10"},
        {"unwritable", "stone --size 16x10 -seed 1 --out " + (dir_ / "no" / "a.png").string()},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const fs::path errors = dir_ / "stderr.txt";
        std::string command = ORIELUX_BINARY;
        command.append(" ").append(c.args).append(" 2>").append(errors.string());
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        const auto text = bytes(errors);
        EXPECT_EQ(std::string(text.begin(), text.begin() + 9), "orielux: ");
        fs::remove(errors);
        EXPECT_TRUE(fs::is_empty(dir_));
    }
}
#endif

}  // namespace
}  // namespace orielux

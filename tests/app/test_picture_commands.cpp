// SPDX-License-Identifier: MIT
// orielux still and orielux record through the real program: the same
// arguments give the same bytes, clips are well-formed YUV4MPEG2 streams or
// numbered PNGs, and bad input leaves one line and no file behind.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "light/sun.h"
#include "support/child_process.h"

namespace orielux {
namespace {

using namespace testing_support;

constexpr double kTimeout = 120;  // seconds; a run takes one or two
constexpr int kWidth = 64, kHeight = 40;
const std::vector<std::pair<std::string, std::string>> kQuiet{{"ORIELUX_PHASE", ""}, {"ORIELUX_AIR_ONLY", ""}};

// Runs orielux with these arguments, without the environment settings that
// would change the picture (an empty ORIELUX_PHASE is ignored).
RunResult orielux(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> environment = {}) {
    args.insert(args.begin(), orieluxPath());
    environment.insert(environment.end(), {{"ORIELUX_PALETTE", "1"}});
    RunResult result = runToEnd(args, kTimeout, environment);
    EXPECT_FALSE(result.timedOut);
    return result;
}

const std::string kPngSignature("\x89PNG\r\n\x1a\n", 8);
const std::size_t kFrameBytes = std::size_t(kWidth) * kHeight * 3;  // 4:4:4

TEST(Still, TheSameArgumentsGiveTheSameFile) {
    TemporaryDirectory directory;
    const auto still = [&](const std::string& name, const std::string& seed) {
        const RunResult r =
            orielux({"still", "--at", "150", "--size", "64x40", "-seed", seed, "--out", directory.file(name)});
        EXPECT_EQ(r.exit.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, "");
        return readFile(directory.file(name));
    };
    const std::string first = still("a.png", "11");
    EXPECT_EQ(first.substr(0, 8), kPngSignature);
    EXPECT_EQ(still("b.png", "11"), first);
    EXPECT_NE(still("c.png", "12"), first);  // so the sameness means something
    EXPECT_EQ(listDirectory(directory.path()), (std::vector<std::string>{"a.png", "b.png", "c.png"}));
}

// With --out - the PNG goes to standard output, byte for byte the file the
// same still writes, and nothing else does.
TEST(Still, ToStandardOutputTheSameBytesAsTheFile) {
    TemporaryDirectory directory;
    const std::vector<std::string> args{"still", "--at", "150", "--size", "64x40", "-seed", "11", "--out"};
    auto withOut = [&](const std::string& out) {
        auto all = args;
        all.push_back(out);
        return all;
    };
    const RunResult toFile = orielux(withOut(directory.file("a.png")));
    ASSERT_EQ(toFile.exit.status, 0) << toFile.err;
    for (const auto& environment :
         std::vector<std::vector<std::pair<std::string, std::string>>>{{}, {{"ORIELUX_TIMING", "1"}}}) {
        SCOPED_TRACE(environment.empty() ? "quiet" : "with the painter's step timing");
        const RunResult toStream = orielux(withOut("-"), environment);
        EXPECT_EQ(toStream.exit.status, 0) << toStream.err;
        EXPECT_EQ(toStream.out, readFile(directory.file("a.png")));
        if (environment.empty()) {
            EXPECT_EQ(toStream.err, "");
        }
    }
    EXPECT_EQ(listDirectory(directory.path()), (std::vector<std::string>{"a.png"}));
}

// Splits a YUV4MPEG2 stream into its header line and frames, checking every
// FRAME marker and that the bytes end exactly after the last frame.
struct Y4m {
    std::string header;
    std::vector<std::string> frames;
};
Y4m parseY4m(const std::string& bytes, std::size_t frameBytes) {
    Y4m stream;
    const auto end = bytes.find('\n');
    if (end == std::string::npos) {
        ADD_FAILURE() << "no header line";
        return stream;
    }
    stream.header = bytes.substr(0, end);
    std::size_t at = end + 1;
    while (at < bytes.size()) {
        if (bytes.compare(at, 6, "FRAME\n") != 0) {
            ADD_FAILURE() << "no FRAME marker at byte " << at;
            return stream;
        }
        at += 6;
        if (bytes.size() - at < frameBytes) {
            ADD_FAILURE() << "a frame cut short at byte " << at;
            return stream;
        }
        stream.frames.push_back(bytes.substr(at, frameBytes));
        at += frameBytes;
    }
    return stream;
}

TEST(Record, AY4mFileAndStandardOutputCarryTheSameFrames) {
    TemporaryDirectory directory;
    const std::vector<std::string> clip{"record", "--from", "150",   "--seconds", "0.5", "--fps",
                                        "10",     "--size", "64x40", "-seed",     "11",  "--out"};
    auto args = clip;
    args.push_back(directory.file("clip.y4m"));
    const RunResult toFile = orielux(args);
    ASSERT_EQ(toFile.exit.status, 0) << toFile.err;
    EXPECT_EQ(toFile.out, "");
    EXPECT_EQ(toFile.err, "");  // no progress bar when standard error is no terminal
    const std::string file = readFile(directory.file("clip.y4m"));
    const Y4m stream = parseY4m(file, kFrameBytes);
    EXPECT_EQ(stream.header, "YUV4MPEG2 W64 H40 F10:1 Ip A1:1 C444");
    ASSERT_EQ(stream.frames.size(), 5u);
    EXPECT_EQ(file.size(), stream.header.size() + 1 + 5 * (6 + kFrameBytes));
    EXPECT_NE(stream.frames.front(), stream.frames.back());  // the scene moves
    EXPECT_EQ(listDirectory(directory.path()), std::vector<std::string>{"clip.y4m"});

    // Standard output carries the video and nothing else, even with the
    // glass painter's step timing asked for.
    args = clip;
    args.push_back("-");
    const RunResult toStream = orielux(args, {{"ORIELUX_TIMING", "1"}});
    ASSERT_EQ(toStream.exit.status, 0) << toStream.err;
    EXPECT_TRUE(toStream.out == file) << "standard output differs from the file (" << toStream.out.size() << " bytes)";
}

TEST(Record, ADirectoryReceivesNumberedPngsTheFirstAsTheStillAtTheSameTime) {
    TemporaryDirectory directory;
    const std::string frames = directory.file("frames");
    const RunResult r = orielux({"record", "--from", "150", "--seconds", "0.2", "--fps", "15", "--size", "64x40",
                                 "-seed", "11", "--out", frames + "/"});
    ASSERT_EQ(r.exit.status, 0) << r.err;
    EXPECT_EQ(listDirectory(frames), (std::vector<std::string>{"frame00000.png", "frame00001.png", "frame00002.png"}));
    const RunResult still =
        orielux({"still", "--at", "150", "--size", "64x40", "-seed", "11", "--out", directory.file("still.png")});
    ASSERT_EQ(still.exit.status, 0) << still.err;
    EXPECT_EQ(readFile(frames + "/frame00000.png"), readFile(directory.file("still.png")));
}

// The kind of file is told by its extension in any case of letters.
TEST(PictureCommands, ExtensionsInCapitalsAreTheSameKinds) {
    TemporaryDirectory directory;
    RunResult r = orielux({"still", "--at", "150", "--size", "64x40", "--out", directory.file("NOON.PNG")});
    EXPECT_EQ(r.exit.status, 0) << r.err;
    EXPECT_EQ(readFile(directory.file("NOON.PNG")).substr(0, 8), kPngSignature);
    r = orielux({"record", "--seconds", "0.1", "--size", "64x40", "--out", directory.file("DUSK.Y4M")});
    EXPECT_EQ(r.exit.status, 0) << r.err;
    EXPECT_EQ(readFile(directory.file("DUSK.Y4M")).substr(0, 10), "YUV4MPEG2 ");
    EXPECT_EQ(listDirectory(directory.path()), (std::vector<std::string>{"DUSK.Y4M", "NOON.PNG"}));
}

TEST(Record, StoppedBySigtermItLeavesNoPartialClip) {
    TemporaryDirectory directory;
    ChildOptions options;
    options.setEnvironment = kQuiet;
    ChildProcess record({orieluxPath(), "record", "--from", "150", "--seconds", "600", "--size", "64x40", "--out",
                         directory.file("long.y4m")},
                        options);
    // Wait until the clip is being written under its temporary name.
    const double deadline = monotonicNow() + kTimeout;
    while (listDirectory(directory.path()).empty() && monotonicNow() < deadline && record.running()) usleep(20000);
    ASSERT_EQ(listDirectory(directory.path()).size(), 1u);
    record.signal(SIGTERM);
    auto exit = record.wait(kHangSeconds);
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->signal, SIGTERM);
    EXPECT_TRUE(listDirectory(directory.path()).empty()) << listDirectory(directory.path()).front();
}

// Under the real sun a clip's first frame at the real noon is the cycle's
// at 150, and at the real solar midnight the cycle's at 395 (with the same
// motion clock from --from).
TEST(Record, ARealMomentShowsItsLight) {
    TemporaryDirectory directory;
    const SunPlace place{45, 0};
    const double noon = Sun::noonNear(place, Sun::unixDays(2025, 3, 20) + 43200);
    const double midnight = Sun::events(place, noon).midnightAfter;
    auto date = [](double unixSeconds) {
        const auto t = std::time_t(std::llround(unixSeconds));
        std::tm utc{};
        gmtime_r(&t, &utc);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
        return std::string(text);
    };
    // The first frame's luma plane.
    auto luma = [&](const std::string& from, std::optional<double> real) {
        std::vector<std::string> args{"record",
                                      "--from",
                                      from,
                                      "--seconds",
                                      "0.1",
                                      "--fps",
                                      "10",
                                      "--size",
                                      "64x40",
                                      "-seed",
                                      "3",
                                      "--out",
                                      directory.file("clip.y4m")};
        if (real)
            args.insert(args.end(), {"-clock", "real", "-latitude", "45", "-longitude", "0", "--date", date(*real)});
        const RunResult r = orielux(args, {{"TZ", "UTC"}});
        EXPECT_EQ(r.exit.status, 0) << r.err;
        const std::string clip = readFile(directory.file("clip.y4m"));
        EXPECT_GE(clip.size(), kFrameBytes);
        return clip.substr(clip.size() - kFrameBytes, std::size_t(kWidth) * kHeight);
    };
    auto meanDifference = [](const std::string& a, const std::string& b) {
        EXPECT_EQ(a.size(), b.size());
        double sum = 0;
        for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
            sum += std::abs(int(std::uint8_t(a[i])) - int(std::uint8_t(b[i])));
        return sum / double(a.size());
    };
    const std::string cycleNoon = luma("150", std::nullopt);
    const std::string cycleNight = luma("395", std::nullopt);
    // Within the second the date is given to, and the frame's rounding.
    EXPECT_LT(meanDifference(luma("150", noon), cycleNoon), 1.0);
    EXPECT_LT(meanDifference(luma("395", midnight), cycleNight), 1.0);
    EXPECT_GT(meanDifference(cycleNoon, cycleNight), 10.0);  // so the sameness means something
}

TEST(PictureCommands, BadInputIsOneLineStatusOneAndNoFile) {
    TemporaryDirectory directory;
    struct Case {
        const char* name;
        std::vector<std::string> args;  // "@" stands for the test's directory
        const char* says;               // part of the first line
    };
    const Case kCases[] = {
        {"still of size 0", {"still", "--at", "150", "--size", "0x40", "--out", "@/a.png"}, "0x40"},
        {"clip of size 0", {"record", "--seconds", "1", "--size", "64x0", "--out", "@/a.y4m"}, "64x0"},
        {"still into a missing folder",
         {"still", "--at", "150", "--size", "64x40", "--out", "@/missing/a.png"},
         "@/missing/a.png"},
        {"still into a folder", {"still", "--at", "150", "--size", "64x40", "--out", "@"}, "@"},
        {"still without a time", {"still", "--size", "64x40", "--out", "@/a.png"}, "--at"},
        {"still as JPEG", {"still", "--at", "150", "--size", "64x40", "--out", "@/a.jpg"}, "@/a.jpg"},
        {"clip without a length", {"record", "--size", "64x40", "--out", "@/a.y4m"}, "--seconds"},
        {"clip as PNG", {"record", "--seconds", "0.1", "--size", "64x40", "-out", "@/a.png"}, "-out: "},
        {"clip into a missing folder",
         {"record", "--seconds", "0.1", "--size", "64x40", "--out", "@/missing/a.y4m"},
         "@/missing/a.y4m"},
        {"clip of an unknown kind", {"record", "--seconds", "0.1", "--size", "64x40", "--out", "@/a.mp4"}, ".y4m"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args;
        for (std::string arg : c.args) {
            if (auto at = arg.find('@'); at != std::string::npos) arg.replace(at, 1, directory.path());
            args.push_back(arg);
        }
        std::string says = c.says;
        if (auto at = says.find('@'); at != std::string::npos) says.replace(at, 1, directory.path());
        const RunResult r = orielux(args);
        EXPECT_TRUE(r.exit.exited) << "signal " << r.exit.signal;
        EXPECT_EQ(r.exit.status, 1);
        EXPECT_EQ(r.out, "");
        const std::string line = r.err.substr(0, r.err.find('\n'));
        EXPECT_EQ(line.rfind("orielux: ", 0), 0u) << r.err;
        EXPECT_NE(line.find(says), std::string::npos) << r.err;
        EXPECT_TRUE(listDirectory(directory.path()).empty()) << listDirectory(directory.path()).front();
    }
}

// A still or the glass stopped by a signal while it paints: the file that
// was there stays whole, and nothing else is left (its temporary, made when
// the command starts, goes with the process).
TEST(PictureCommands, StoppedByASignalTheyLeaveTheOldFileAndNoTemporary) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int signal;
    };
    // Large enough that the painting takes a while; the test waits for the
    // temporary before it signals, whatever the machine's speed.
    const std::vector<std::string> still{"still", "--at", "150", "--size", "2400x1500", "-seed", "3"};
    const std::vector<std::string> glass{"glass", "--size", "2400x1500", "-seed", "3"};
    const Case kCases[] = {
        {"still, SIGTERM", still, SIGTERM}, {"still, SIGINT", still, SIGINT}, {"still, SIGHUP", still, SIGHUP},
        {"glass, SIGTERM", glass, SIGTERM}, {"glass, SIGINT", glass, SIGINT}, {"glass, SIGHUP", glass, SIGHUP},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory directory;
        const std::string out = directory.file("out.png");
        { std::ofstream(out) << "the old picture"; }
        std::vector<std::string> args{orieluxPath()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"--out", out});
        ChildOptions options;
        options.setEnvironment = kQuiet;
        ChildProcess command(args, options);
        for (const double deadline = monotonicNow() + kHangSeconds;
             listDirectory(directory.path()).size() < 2 && monotonicNow() < deadline && command.running();)
            usleep(2000);
        ASSERT_EQ(listDirectory(directory.path()).size(), 2u) << "no temporary beside the file";
        command.signal(c.signal);
        auto exit = command.wait(kHangSeconds);
        ASSERT_TRUE(exit);
        EXPECT_EQ(exit->signal, c.signal);
        EXPECT_EQ(listDirectory(directory.path()), std::vector<std::string>{"out.png"});
        EXPECT_EQ(readFile(out), "the old picture");
    }
}

// Where --out leads: a link keeps being a link and its file gets the
// picture; a file keeps its mode; a read-only file is refused and kept.
TEST(PictureCommands, OutFollowsLinksKeepsModesAndRefusesReadOnlyFiles) {
    TemporaryDirectory directory;
    const auto still = [&](const std::string& out) {
        return orielux({"still", "--at", "150", "--size", "64x40", "-seed", "11", "--out", out});
    };
    { std::ofstream(directory.file("target.png")) << "old"; }
    std::filesystem::create_symlink("target.png", directory.file("link.png"));
    RunResult r = still(directory.file("link.png"));
    EXPECT_EQ(r.exit.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(directory.file("link.png")));
    EXPECT_EQ(readFile(directory.file("target.png")).substr(0, 8), kPngSignature);

    { std::ofstream(directory.file("private.png")) << "old"; }
    chmod(directory.file("private.png").c_str(), 0600);
    r = still(directory.file("private.png"));
    EXPECT_EQ(r.exit.status, 0) << r.err;
    struct stat info {};
    stat(directory.file("private.png").c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    { std::ofstream(directory.file("kept.png")) << "old"; }
    chmod(directory.file("kept.png").c_str(), 0444);
    r = still(directory.file("kept.png"));
    EXPECT_EQ(r.exit.status, 1);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("read-only"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(directory.file("kept.png")), "old");
    EXPECT_EQ(listDirectory(directory.path()),
              (std::vector<std::string>{"kept.png", "link.png", "private.png", "target.png"}));
}

}  // namespace
}  // namespace orielux

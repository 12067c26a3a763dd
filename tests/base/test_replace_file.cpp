// SPDX-License-Identifier: MIT
// Replacing a file through a temporary beside it: where the bytes go
// (through links), the mode they keep, what is refused, and what is left
// when a write does not finish.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/replace_file.h"

namespace orielux {
namespace {

namespace fs = std::filesystem;

class ReplaceFileTest : public testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/orielux-replace-XXXXXX";
        ASSERT_TRUE(mkdtemp(name));
        root_ = name;
    }
    void TearDown() override { fs::remove_all(root_); }

    std::string path(const std::string& name) const { return root_ + "/" + name; }
    static void write(const std::string& file, const std::string& text) { std::ofstream(file) << text; }
    static std::string read(const std::string& file) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static mode_t modeOf(const std::string& file) {
        struct stat info {};
        stat(file.c_str(), &info);
        return info.st_mode & 07777;
    }
    // Replaces the file with `text`; the reason when refused or failed.
    static std::optional<std::string> replace(const std::string& file, const std::string& text) {
        std::string reason;
        auto replacement = FileReplacement::open(file, reason);
        if (!replacement) return reason;
        std::fputs(text.c_str(), replacement->file());
        if (!replacement->commit(reason)) return reason;
        return std::nullopt;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(root_)) found.push_back(entry.path().filename());
        std::sort(found.begin(), found.end());
        return found;
    }

    std::string root_;
};

TEST_F(ReplaceFileTest, ANewFileOrAnOldOneReplacedWhole) {
    EXPECT_EQ(replace(path("new.png"), "new"), std::nullopt);
    EXPECT_EQ(read(path("new.png")), "new");
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(modeOf(path("new.png")), 0666 & ~mask);
    EXPECT_EQ(replace(path("new.png"), "newer"), std::nullopt);
    EXPECT_EQ(read(path("new.png")), "newer");
    EXPECT_EQ(names(), std::vector<std::string>{"new.png"});
}

TEST_F(ReplaceFileTest, LinksLeadToTheFileTheyNameAndStayLinks) {
    fs::create_directories(path("pictures"));
    write(path("pictures/target.png"), "old");
    struct Case {
        const char* name;
        std::string link, to;
    };
    const Case kCases[] = {
        {"absolute", path("absolute.png"), path("pictures/target.png")},
        {"relative", path("relative.png"), "pictures/target.png"},
        {"a link to a link", path("twice.png"), "absolute.png"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        fs::create_symlink(c.to, c.link);
        ASSERT_EQ(replace(c.link, c.name), std::nullopt);
        EXPECT_TRUE(fs::is_symlink(c.link));
        EXPECT_EQ(read(path("pictures/target.png")), c.name);
    }
    // A link to a file not there yet makes it.
    fs::create_symlink("pictures/later.png", path("dangling.png"));
    EXPECT_EQ(replace(path("dangling.png"), "made"), std::nullopt);
    EXPECT_EQ(read(path("pictures/later.png")), "made");
    EXPECT_TRUE(fs::is_symlink(path("dangling.png")));
    // A loop of links is refused.
    fs::create_symlink("loop-b", path("loop-a"));
    fs::create_symlink("loop-a", path("loop-b"));
    EXPECT_NE(replace(path("loop-a"), "x"), std::nullopt);
}

TEST_F(ReplaceFileTest, AFileKeepsItsModeAndAReadOnlyOneIsRefused) {
    struct Case {
        const char* name;
        mode_t mode;
        bool replaced;
    };
    constexpr Case kCases[] = {
        {"private", 0600, true},
        {"shared", 0664, true},
        {"executable", 0755, true},
        {"read-only", 0444, false},
        {"read-only to its owner", 0466, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string file = path(c.name);
        write(file, "old");
        ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
        const auto refused = replace(file, "new");
        EXPECT_EQ(!refused, c.replaced) << refused.value_or("");
        EXPECT_EQ(read(file), c.replaced ? "new" : "old");
        EXPECT_EQ(modeOf(file), c.mode);
    }
    fs::create_directories(path("folder"));
    EXPECT_NE(replace(path("folder"), "x"), std::nullopt);
    EXPECT_EQ(names(), (std::vector<std::string>{"executable", "folder", "private", "read-only",
                                                 "read-only to its owner", "shared"}));
}

TEST_F(ReplaceFileTest, AWriteThatDoesNotFinishLeavesTheOldFileAndNoTemporary) {
    write(path("kept.png"), "old");
    {
        std::string reason;
        auto replacement = FileReplacement::open(path("kept.png"), reason);
        ASSERT_TRUE(replacement) << reason;
        EXPECT_EQ(replacement->temporaryPath(), path("kept.png") + ".tmp-" + std::to_string(getpid()));
        std::fputs("half", replacement->file());
        EXPECT_EQ(names().size(), 2u);  // the file and the temporary
    }                                   // never committed
    EXPECT_EQ(read(path("kept.png")), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"kept.png"});
    // A folder that does not exist: nothing to open.
    std::string reason;
    EXPECT_FALSE(FileReplacement::open(path("missing/file.png"), reason));
    EXPECT_NE(reason, "");
}

}  // namespace
}  // namespace orielux

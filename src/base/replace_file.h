// SPDX-License-Identifier: MIT
#pragma once
// Writing a file in the place of another: into a temporary file beside the
// file that finally holds the bytes, renamed over it once complete, so that
// a failed or interrupted write leaves what was there whole.
//
// The bytes go where the path leads: a symbolic link stays a link and the
// file it names gets them. That file keeps its mode (a new one gets 0666
// less the umask). A file the user may not write, or whose mode makes it
// read-only, is refused rather than replaced.
//
// Threads: any; one replacement is used by one thread.

#include <cstdio>
#include <optional>
#include <string>

namespace orielux {

class FileReplacement {
public:
    // Starts replacing `path`: resolves it, checks it may be written and
    // opens the temporary (`<target>.tmp-<pid>`). nullopt, with the reason
    // (one line), when it cannot.
    static std::optional<FileReplacement> open(const std::string& path, std::string& reason);
    // The temporary that open(path) would make, to be known (to a signal
    // handler, say) before it exists; nullopt for a loop of links.
    static std::optional<std::string> temporaryFor(const std::string& path);

    FileReplacement(FileReplacement&& other) noexcept;
    FileReplacement& operator=(FileReplacement&&) = delete;
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;
    // Removes the temporary unless the replacement was committed.
    ~FileReplacement();

    // Where the bytes are written until commit().
    std::FILE* file() const { return file_; }
    const std::string& temporaryPath() const { return temporary_; }
    // The file that the bytes replace: the path with its links followed.
    const std::string& targetPath() const { return target_; }

    // Flushes, closes and renames the temporary over the target; false,
    // with the reason, when any step fails (the temporary is then gone and
    // the target as it was).
    bool commit(std::string& reason);

private:
    FileReplacement() = default;

    std::FILE* file_ = nullptr;
    std::string target_;
    std::string temporary_;
};

// The file a path leads to: the path itself, or where its chain of symbolic
// links ends (a relative link read against its own directory), whether or
// not that file exists yet. nullopt for a chain of more than 40 links.
std::optional<std::string> followLinks(const std::string& path);

}  // namespace orielux

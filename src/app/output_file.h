// SPDX-License-Identifier: MIT
#pragma once
// The files the commands write (a still, a clip, its frames, the glass and
// stone pictures): each through a replacement (base/replace_file.h), whose
// temporary is removed when a stopping signal (SIGINT, SIGTERM, SIGHUP,
// SIGPIPE) ends the process before it is done, so nothing partial is left.
//
// Threads: main thread; one output file at a time.

#include <optional>
#include <string>

#include "base/image.h"
#include "base/replace_file.h"

namespace orielux {

class OutputFile {
public:
    // nullopt, with the reason (one line), when the file cannot be written.
    static std::optional<OutputFile> open(const std::string& path, std::string& reason);
    OutputFile(OutputFile&& other) noexcept = default;
    OutputFile& operator=(OutputFile&&) = delete;
    ~OutputFile();  // a file not committed: its temporary goes

    std::FILE* file() const { return replacement_.file(); }
    // Puts the file in place; false, with the reason, when it cannot.
    bool commit(std::string& reason);

private:
    explicit OutputFile(FileReplacement replacement) : replacement_(std::move(replacement)) {}
    FileReplacement replacement_;
};

// Writes the image as a PNG into the file and puts it in place; false,
// with the reason, when it cannot.
bool writePngInto(OutputFile& out, const RgbaImage& image, std::string& reason);
// The same for a file opened here.
bool writePngFile(const RgbaImage& image, const std::string& path, std::string& reason);

}  // namespace orielux

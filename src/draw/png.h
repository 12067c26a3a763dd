// SPDX-License-Identifier: MIT
#pragma once
// PNG files from CPU images, through cairo's PNG writer.

#include <cstdio>
#include <string>

#include "base/image.h"

namespace orielux {

// Writes the image (premultiplied RGBA, top row first) to `path` as an RGBA
// PNG, replacing any file there. The file is written under a temporary name
// beside `path` and renamed into place, so `path` never holds a partial
// file. On failure returns false, removes what it wrote and, when `reason`
// is given, stores one line saying why (the system's text for the error of
// creating, writing or renaming the file).
bool writePng(const RgbaImage& image, const std::string& path, std::string* reason = nullptr);

// Writes the image as a PNG to an open stream (standard output, say) and
// flushes it; the stream stays open. On failure returns false and, when
// `reason` is given, stores one line saying why.
bool writePng(const RgbaImage& image, std::FILE* file, std::string* reason = nullptr);

}  // namespace orielux

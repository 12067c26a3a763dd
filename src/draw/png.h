// SPDX-License-Identifier: MIT
#pragma once
// PNG files from CPU images, through cairo's PNG writer.

#include <cstdio>
#include <string>

#include "base/image.h"

namespace orielux {

// Writes the image (premultiplied RGBA, top row first) as an RGBA PNG to an
// open stream (a file being written, standard output) and
// flushes it; the stream stays open. On failure returns false and, when
// `reason` is given, stores one line saying why.
bool writePng(const RgbaImage& image, std::FILE* file, std::string* reason = nullptr);

}  // namespace orielux

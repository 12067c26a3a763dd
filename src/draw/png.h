#pragma once
// PNG files from CPU images, through cairo's PNG writer.

#include <string>

#include "base/image.h"

namespace orielux {

// Writes the image (premultiplied RGBA, top row first) to `path` as an RGBA
// PNG, replacing any file there. On failure returns false, removes whatever
// it wrote and, when `reason` is given, stores one line saying why (for
// example the system's text for the error of opening or writing the file).
bool writePng(const RgbaImage& image, const std::string& path, std::string* reason = nullptr);

}  // namespace orielux

// SPDX-License-Identifier: MIT
#pragma once
// A small text label, as screen savers show their frame rate: light text on
// a dark, opaque box. Drawn with cairo's simple text interface in the
// system's monospace face; no layout beyond one line.

#include <optional>
#include <string>

#include "base/image.h"

namespace orielux {

// The text on its box, as an opaque premultiplied RGBA image (top row
// first). heightPx is the height of the text's em in pixels; the box adds a
// margin of a third of it on every side. nullopt for empty text, a height
// that is not a positive number up to 512, or when the bitmap cannot be made.
std::optional<RgbaImage> labelImage(const std::string& text, double heightPx);

}  // namespace orielux

// SPDX-License-Identifier: MIT
#pragma once
// Points, sizes and rectangles in doubles. Units depend on the user: most of
// the system works in reference units of the 1600 x 1000 world, x to the
// right and y downwards.

namespace orielux {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    bool operator==(const Rect&) const = default;
};

}  // namespace orielux

// SPDX-License-Identifier: MIT
#include "draw/label.h"

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace orielux {

// Lays out one line of text twice: first on a 1 x 1 scratch surface to learn its extents, then on
// a surface sized from them, whose pixels are copied out as RGBA bytes. Both passes must select
// the same face and size, or the text would not match the box measured for it. A failed stage
// gives nullopt.
std::optional<RgbaImage> labelImage(const std::string& text, double heightPx) {
    if (text.empty() || !(heightPx > 0) || heightPx > 512) return std::nullopt;

    // Measure on a scratch surface; the font's own extents give a box that
    // does not jump as the digits change.
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* measure = cairo_create(scratch);
    cairo_select_font_face(measure, "monospace", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(measure, heightPx);
    cairo_font_extents_t font;
    cairo_text_extents_t extents;
    cairo_font_extents(measure, &font);
    cairo_text_extents(measure, text.c_str(), &extents);
    // A cairo context keeps its first error, so this one check covers every call on it above; it
    // has to be read before the destroy.
    const bool measured = cairo_status(measure) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(measure);
    cairo_surface_destroy(scratch);
    if (!measured) return std::nullopt;

    // Rounded up to whole pixels: a height of 20 gives a margin of 7, and an advance of 50.4 then
    // makes the width 65.
    const double margin = std::ceil(heightPx / 3);
    const int width = int(std::ceil(extents.x_advance + 2 * margin));
    const int height = int(std::ceil(font.ascent + font.descent + 2 * margin));
    if (width <= 0 || height <= 0) return std::nullopt;

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return std::nullopt;
    }
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.0, 0.0, 0.0);
    cairo_paint(cr);
    cairo_select_font_face(cr, "monospace", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, heightPx);
    cairo_set_source_rgb(cr, 0.9, 0.9, 0.9);
    // Text is placed by its baseline and y runs down here, so adding the ascent puts the top of
    // the font's box one margin below the edge.
    cairo_move_to(cr, margin, margin + font.ascent);
    cairo_show_text(cr, text.c_str());
    const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_flush(surface);

    std::optional<RgbaImage> image;
    if (drawn) {
        image.emplace();
        image->width = width;
        image->height = height;
        image->bytes.resize(image->stride() * std::size_t(height));
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < height; ++y) {
            const unsigned char* row = data + std::size_t(y) * std::size_t(stride);
            for (int x = 0; x < width; ++x) {
                std::uint32_t argb;
                // An ARGB32 pixel is one native-endian word with alpha on top, so the shifts give
                // R, G, B, A on either byte order. It is premultiplied already.
                std::memcpy(&argb, row + 4 * std::size_t(x), 4);
                std::uint8_t* out = image->pixel(x, y);
                out[0] = std::uint8_t(argb >> 16);
                out[1] = std::uint8_t(argb >> 8);
                out[2] = std::uint8_t(argb);
                out[3] = std::uint8_t(argb >> 24);
            }
        }
    }
    cairo_surface_destroy(surface);
    return image;
}

}  // namespace orielux

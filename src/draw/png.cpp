// SPDX-License-Identifier: MIT
#include "draw/png.h"

#include <cairo.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace orielux {
namespace {

// Encodes an image as PNG into a stdio file that is already open. The pixels are checked and
// packed into a cairo surface, which cairo encodes and hands in chunks to writeBytes; Sink carries
// the file and the first write error between them. Failure returns false and, where the caller
// passed a string, sets the reason. The file is flushed but left open for the caller.
struct Sink {
    std::FILE* file = nullptr;
    int error = 0;  // errno of the first failed write
};

cairo_status_t writeBytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* sink = static_cast<Sink*>(closure);
    if (std::fwrite(data, 1, length, sink->file) != length) {
        // A short write may leave errno at 0; EIO stands in, so a nonzero error always marks a
        // failed write.
        if (!sink->error) sink->error = errno ? errno : EIO;
        return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
}

bool fail(std::string* reason, const char* text) {
    if (reason) *reason = text;
    return false;
}

// The image as a cairo surface; null when it is malformed or memory is short
// (reason says which).
cairo_surface_t* surfaceOf(const RgbaImage& image, std::string* reason) {
    // The row loop reads four bytes per pixel unchecked, so the byte count must match the size
    // exactly.
    if (image.width <= 0 || image.height <= 0 || image.bytes.size() != image.stride() * std::size_t(image.height)) {
        fail(reason, "the image is empty or malformed");
        return nullptr;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        // Cairo reports failure through an error surface, not a null pointer, and that is released
        // like any other.
        cairo_surface_destroy(surface);
        fail(reason, "out of memory");
        return nullptr;
    }
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < image.height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * std::size_t(stride));
        const std::uint8_t* src = image.pixel(0, y);
        for (int x = 0; x < image.width; ++x, src += 4)
            row[x] = (std::uint32_t(src[3]) << 24) | (std::uint32_t(src[0]) << 16) | (std::uint32_t(src[1]) << 8) |
                     std::uint32_t(src[2]);
    }
    // Cairo must be told that its pixels were changed directly, or it may use stale contents.
    cairo_surface_mark_dirty(surface);
    return surface;
}

}  // namespace

bool writePng(const RgbaImage& image, std::FILE* file, std::string* reason) {
    cairo_surface_t* surface = surfaceOf(image, reason);
    if (!surface) return false;
    Sink sink;
    sink.file = file;
    errno = 0;
    const cairo_status_t status = cairo_surface_write_to_png_stream(surface, writeBytes, &sink);
    cairo_surface_destroy(surface);
    // Comes before cairo's status, which would only say that writing failed, not why.
    if (sink.error) return fail(reason, std::strerror(sink.error));
    if (status != CAIRO_STATUS_SUCCESS) return fail(reason, cairo_status_to_string(status));
    // Bytes may still sit in the stdio buffer, so a full disk can first show here.
    if (std::fflush(file) != 0) return fail(reason, std::strerror(errno ? errno : EIO));
    return true;
}

}  // namespace orielux

#include "host/fps_label.h"

#include <cmath>
#include <cstdio>

#include "draw/label.h"

namespace orielux {
namespace {

constexpr double kTextPoints = 12;
constexpr double kMarginPoints = 8;  // from the drawable's left and bottom edges

}  // namespace

FpsLabel::FpsLabel(std::shared_ptr<Device> device, double scale) : device_(std::move(device)), scale_(scale) {}

void FpsLabel::update(double wallSeconds, std::int64_t framesDrawn, double gpuMilliseconds) {
    if (countedAt_ < 0) {
        countedAt_ = wallSeconds;
        countedFrames_ = framesDrawn;
        return;
    }
    const double elapsed = wallSeconds - countedAt_;
    if (elapsed < 1) return;
    fps_ = double(framesDrawn - countedFrames_) / elapsed;
    gpuMilliseconds_ = gpuMilliseconds;
    countedAt_ = wallSeconds;
    countedFrames_ = framesDrawn;

    char buffer[64];
    if (gpuMilliseconds_ > 0) std::snprintf(buffer, sizeof buffer, "%.1f fps  %.2f ms GPU", fps_, gpuMilliseconds_);
    else std::snprintf(buffer, sizeof buffer, "%.1f fps", fps_);
    text_ = buffer;
}

void FpsLabel::drawInto(Texture& drawable, CommandBuffer& commandBuffer) {
    if (text_.empty() || !device_) return;
    if (text_ != uploadedText_ || !texture_) {
        texture_.reset();
        uploadedText_ = text_;
        if (auto image = labelImage(text_, std::round(kTextPoints * scale_)))
            texture_ = device_->makeTexture(PixelFormat::bgra8Unorm, image->width, image->height, image->bytes,
                                            image->stride());
    }
    if (!texture_) return;
    const int margin = int(std::round(kMarginPoints * scale_));
    commandBuffer.copy(*texture_, drawable, margin, drawable.height() - margin - texture_->height());
}

}  // namespace orielux

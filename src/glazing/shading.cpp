#include "glazing/shading.h"

#include "design/tracery.h"

namespace orielux {
namespace {

class PlainShading final : public GlassShading {
public:
    PlainShading(Context& context, const std::optional<GreyImage>& cords) : c_(context) {
        if (cords) cords_ = DrawImage::fromGrey(*cords);
    }

    void piece(const PieceShade& shade) override {
        c_.save();
        if (shade.within) c_.clip(*shade.within, FillRule::evenOdd);
        c_.clip(*shade.outline, shade.rule);
        const GradientStop stops[2] = {{0, shade.dark}, {1, shade.light}};
        c_.drawLinearGradient(stops, shade.start, shade.end, true, true);
        if (shade.cords && cords_) {
            c_.save();
            c_.setBlendMode(BlendMode::overlay);
            c_.setAlpha(0.45);
            c_.setInterpolation(Interpolation::medium);
            c_.translate(shade.cords->centre.x, shade.cords->centre.y);
            c_.rotate(shade.cords->angleRad);
            c_.drawImage(*cords_, shade.cords->rect);
            c_.restore();
        }
        c_.restore();
    }

    void noise(const GreyImage& image, Rect rect, double alpha) override {
        auto drawable = DrawImage::fromGrey(image);
        if (!drawable) return;
        c_.save();
        c_.clip(Tracery::openings(), FillRule::nonZero);
        c_.setBlendMode(BlendMode::overlay);
        c_.setAlpha(alpha);
        c_.drawImage(*drawable, rect);
        c_.restore();
    }

    void matte(const GreyImage& mask, Size pixels, const Affine& transform, double alpha) override {
        auto drawable = DrawImage::fromGrey(mask);
        auto inverse = transform.inverted();
        if (!drawable || !inverse) return;
        c_.save();
        c_.clip(Tracery::openings(), FillRule::nonZero);
        c_.concat(*inverse);  // from here on, the bitmap's own pixels
        c_.setBlendMode(BlendMode::multiply);
        c_.setAlpha(alpha);
        c_.drawImage(*drawable, Rect{0, 0, pixels.width, pixels.height});
        c_.restore();
    }

private:
    Context& c_;
    std::optional<DrawImage> cords_;
};

}  // namespace

std::unique_ptr<GlassShading> plainShading(Context& context, const std::optional<GreyImage>& cords) {
    return std::make_unique<PlainShading>(context, cords);
}

}  // namespace orielux

// SPDX-License-Identifier: MIT
#include "glazing/shading.h"

#include "design/tracery.h"
#include "imaging/blur.h"

namespace orielux {
namespace {

class PlainShading final : public GlassShading {
public:
    PlainShading(Context& context, const std::optional<GreyImage>& cords) : c_(context) {
        if (cords) cords_ = DrawImage::fromGrey(*cords);
    }

    void save() override { c_.save(); }
    void restore() override { c_.restore(); }
    void clip(const Path& path, FillRule rule) override { c_.clip(path, rule); }

    void fill(const Path& path, FillRule rule, Colour colour) override {
        c_.setFillColour(colour);
        c_.fill(path, rule);
    }

    void fillRect(Rect rect, Colour colour) override {
        c_.setFillColour(colour);
        c_.fillRect(rect);
    }

    void stroke(const Path& path, const StrokeStyle& style, Colour colour) override {
        c_.setStrokeColour(colour);
        c_.setLineWidth(style.width);
        c_.setLineJoin(style.join);
        c_.setLineCap(style.cap);
        c_.stroke(path);
    }

    void fillEllipse(Rect rect, Colour colour) override {
        c_.setFillColour(colour);
        c_.fillEllipse(rect);
    }

    void strokeEllipse(Rect rect, const StrokeStyle& style, Colour colour) override {
        c_.setStrokeColour(colour);
        c_.setLineWidth(style.width);
        c_.setLineJoin(style.join);
        c_.setLineCap(style.cap);
        c_.strokeEllipse(rect);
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

    void matte(const std::vector<MatteLead>& leads, Size pixels, const Affine& transform, double unit,
               double alpha) override {
        const int mw = int(pixels.width * 0.5);
        const int mh = int(pixels.height * 0.5);
        if (mw < 1 || mh < 1) return;
        auto mask = GreyBitmap::create(mw, mh);
        if (!mask) return;
        {
            Context m(*mask);
            m.setFillColour(Colour::grey(1));
            m.fillRect({0, 0, double(mw), double(mh)});
            // Reference units land on the half-size mask where they land on
            // the glass, halved.
            m.concat(Affine::scaling(0.5, 0.5));
            m.concat(transform);
            m.setStrokeColour(Colour::grey(0));
            m.setLineJoin(LineJoin::round);
            for (const MatteLead& lead : leads) {
                m.save();
                if (lead.clip) m.clip(*lead.clip, FillRule::evenOdd);
                m.setLineWidth(2.2 * lead.width);
                m.stroke(*lead.path);
                m.restore();
            }
        }
        // Edges extended by repetition; six reference units, in mask pixels.
        GreyImage blurred = mask->image();
        gaussianBlur(blurred, unit * 6 * 0.5);

        auto drawable = DrawImage::fromGrey(blurred);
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

void GlassShading::fillEllipse(Rect rect, Colour colour) {
    Path path;
    path.addEllipse(rect);
    fill(path, FillRule::nonZero, colour);
}

void GlassShading::strokeEllipse(Rect rect, const StrokeStyle& style, Colour colour) {
    Path path;
    path.addEllipse(rect);
    stroke(path, style, colour);
}

std::unique_ptr<GlassShading> plainShading(Context& context, const std::optional<GreyImage>& cords) {
    return std::make_unique<PlainShading>(context, cords);
}

}  // namespace orielux

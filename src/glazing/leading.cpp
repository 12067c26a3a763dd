// The finishing passes over the painted glass: the matte (a soft darkening
// along every came), the leading (the cames and their solder joints) and the
// texture (a grain of noise and tiny pale seeds).

#include "design/tracery.h"
#include "glazing/glazier.h"
#include "glazing/shading.h"
#include "imaging/blur.h"
#include "textures/kit.h"

namespace orielux {
namespace {

constexpr Colour kCame{0.05, 0.042, 0.036, 1};
constexpr Colour kCameHighlight{0.36, 0.33, 0.30, 0.42};
constexpr Colour kJointHighlight{0.42, 0.39, 0.35, 0.5};

constexpr std::uint64_t kNoiseSalt = 0x5EED;
constexpr int kNoiseSize = 320;

}  // namespace

void Glazier::matte(Size pixels, const Affine& transform, double unit) {
    const int mw = int(pixels.width * 0.5);
    const int mh = int(pixels.height * 0.5);
    if (mw < 1 || mh < 1) return;
    auto mask = GreyBitmap::create(mw, mh);
    if (!mask) return;
    {
        Context m(*mask);
        m.setFillColour(Colour::grey(1));
        m.fillRect({0, 0, double(mw), double(mh)});
        // Reference units land on the half-size mask where they land on the
        // glass, halved.
        m.concat(Affine::scaling(0.5, 0.5));
        m.concat(transform);
        m.setStrokeColour(Colour::grey(0));
        m.setLineJoin(LineJoin::round);
        for (const LeadKey& key : leadOrder_) {
            const LeadGroup& group = leadGroups_.at(key);
            m.save();
            if (group.clip) m.clip(*group.clip, FillRule::evenOdd);
            m.setLineWidth(2.2 * key.width);
            m.stroke(group.path);
            m.restore();
        }
    }
    // Edges extended by repetition; six reference units, in mask pixels.
    GreyImage blurred = mask->image();
    gaussianBlur(blurred, unit * 6 * 0.5);
    shading_->matte(blurred, pixels, transform, 0.45);
}

void Glazier::lead() {
    c_.setLineJoin(LineJoin::round);
    c_.setLineCap(LineCap::round);
    for (const LeadKey& key : leadOrder_) {
        const LeadGroup& group = leadGroups_.at(key);
        c_.save();
        if (group.clip) c_.clip(*group.clip, FillRule::evenOdd);
        c_.setStrokeColour(kCame);
        c_.setLineWidth(key.width);
        c_.stroke(group.path);
        c_.setStrokeColour(kCameHighlight);
        c_.setLineWidth(0.26 * key.width);
        c_.stroke(group.path);
        c_.restore();
    }
    for (Point p : joints_) {
        c_.setFillColour(kCame);
        c_.fillEllipse({p.x - 2.3, p.y - 2.3, 4.6, 4.6});
        c_.setFillColour(kJointHighlight);
        c_.fillEllipse({p.x - 1.3, p.y - 1.4, 1.3, 1.1});
    }
}

void Glazier::texture() {
    // Grain over the glass and the cames inside the openings.
    if (auto noise = Kit::noise(design_.seed ^ kNoiseSalt, kNoiseSize))
        shading_->noise(*noise, {-20, -20, 1640, 1040}, 0.18);

    // Seeds: tiny pale bubbles, drawn whether or not there is a noise image.
    c_.save();
    c_.clip(Tracery::openings(), FillRule::nonZero);
    for (int n = 0; n < 900; ++n) {
        const double u1 = rng_.unit();
        const double u2 = rng_.unit();
        const double u3 = rng_.unit();
        const double u4 = rng_.unit();
        const Point centre{80 + u1 * 1440, u2 * 1000};
        const double r = 0.3 + u3 * 0.5;
        c_.setFillColour({1, 1, 1, 0.1 + u4 * 0.16});
        c_.fillEllipse({centre.x - r, centre.y - r, 2 * r, 2 * r});
    }
    c_.restore();
}

}  // namespace orielux

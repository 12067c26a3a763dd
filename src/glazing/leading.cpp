// SPDX-License-Identifier: MIT
// The finishing passes over the painted glass: the matte (a soft darkening
// along every came), the leading (the cames and their solder joints) and the
// texture (a grain of noise and tiny pale seeds).

#include "design/tracery.h"
#include "glazing/glazier.h"
#include "glazing/shading.h"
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
    std::vector<MatteLead> leads;
    leads.reserve(leadOrder_.size());
    for (const LeadKey& key : leadOrder_) {
        const LeadGroup& group = leadGroups_.at(key);
        leads.push_back({group.clip.get(), &group.path, key.width});
    }
    d_.matte(leads, pixels, transform, unit, 0.45);
}

void Glazier::lead() {
    // Round joins and caps for every came.
    for (const LeadKey& key : leadOrder_) {
        const LeadGroup& group = leadGroups_.at(key);
        d_.save();
        if (group.clip) d_.clip(*group.clip, FillRule::evenOdd);
        d_.stroke(group.path, {key.width, LineJoin::round, LineCap::round}, kCame);
        d_.stroke(group.path, {0.26 * key.width, LineJoin::round, LineCap::round}, kCameHighlight);
        d_.restore();
    }
    for (Point p : joints_) {
        d_.fillEllipse({p.x - 2.3, p.y - 2.3, 4.6, 4.6}, kCame);
        d_.fillEllipse({p.x - 1.3, p.y - 1.4, 1.3, 1.1}, kJointHighlight);
    }
}

void Glazier::texture() {
    // Grain over the glass and the cames inside the openings.
    if (auto noise = Kit::noise(design_.seed ^ kNoiseSalt, kNoiseSize)) d_.noise(*noise, {-20, -20, 1640, 1040}, 0.18);

    // Seeds: tiny pale bubbles, drawn whether or not there is a noise image.
    d_.save();
    d_.clip(Tracery::openings(), FillRule::nonZero);
    for (int n = 0; n < 900; ++n) {
        const double u1 = rng_.unit();
        const double u2 = rng_.unit();
        const double u3 = rng_.unit();
        const double u4 = rng_.unit();
        const Point centre{80 + u1 * 1440, u2 * 1000};
        const double r = 0.3 + u3 * 0.5;
        d_.fillEllipse({centre.x - r, centre.y - r, 2 * r, 2 * r}, {1, 1, 1, 0.1 + u4 * 0.16});
    }
    d_.restore();
}

}  // namespace orielux

// SPDX-License-Identifier: MIT
#pragma once
// The glass painter: one design turned into one colour image of the whole
// window. Five lancets with their borders, fields, medallions and head
// lights, the quatrefoil lights of the spandrels and the round lights of the
// crowns, the lead cames, a soft darkening of the glass along the leads, a
// glass texture and two rows of iron saddle bars.
//
// Geometry is in reference units (1600 x 1000, x to the right, y down). Every
// seeded choice comes from two generators of the design's seed, `rng` and
// `grain`, drawn in a fixed order that does not depend on the pixel size, so
// a design paints the same window at every size.
//
// A painter belongs to the one thread that paints with it; several renders
// may run at once.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "base/geometry.h"
#include "base/image.h"
#include "design/design.h"
#include "design/palette.h"
#include "design/random.h"
#include "draw/affine.h"
#include "draw/context.h"
#include "draw/path.h"

namespace orielux {

class GlassShading;

// Which shading paints a render: the fast one of our own (the default) or
// the plain one through the drawing context, the reference it is held to.
enum class GlassPainter { fast, plain };

struct RenderOptions {
    GlassPainter painter = GlassPainter::fast;
    // Threads the fast painter paints its bands on, the calling one among
    // them; 0: one per core. The image does not depend on it.
    int threads = 0;
    // Print the time of each painting step to standard output.
    bool timing = false;
};

// The key of a group of cames: its clip, compared by identity (the same path
// object, or both absent), and its width in reference units.
struct LeadKey {
    std::shared_ptr<const Path> clip;
    double width = 0;

    bool operator==(const LeadKey& other) const { return clip == other.clip && width == other.width; }
};

struct LeadKeyHash {
    std::size_t operator()(const LeadKey& key) const;
};

struct LeadGroup {
    std::shared_ptr<const Path> clip;  // the cames show only inside it (even-odd)
    Path path;                         // every outline recorded under the key
};

// One piece as the painter reports it to a trace.
struct PieceRecord {
    const Path& outline;
    RGB colour;
    double lead;  // came width; 0 or less: no came
    bool evenOdd;
    const Path* within;    // the region the piece is painted in, or null
    const Path* leadClip;  // the clip of its came, or null
    bool small;            // filled flat, without gradient or cords
};

// Optional observers of the painting, for tests and tools. Each is called
// as the thing is painted, in painting order.
struct GlazierTrace {
    std::function<void(const PieceRecord&)> piece;
    std::function<void(Point centre)> bead;
};

class Glazier {
public:
    // The brown-black of painted detail on glass.
    static const RGB paint;

    // Paints `design` into a new bitmap of `pixels` (whole numbers) through
    // `transform` (reference units to the bitmap's own space, y up) and
    // returns it: premultiplied sRGB RGBA, top row first, opaque wherever
    // glass, lead or a bar was painted and transparent elsewhere. `unit` is
    // pixels per reference unit, the scale of the matte's blur. nullopt when
    // the bitmap cannot be made (a width or height of 0, say).
    //
    // With ORIELUX_TIMING set (any value), prints the time of its five steps
    // to standard output: "  cut 0.12s", then matte, lead, texture and bars.
    static std::optional<RgbaImage> render(const WindowDesign& design, Size pixels, const Affine& transform,
                                           double unit, const RenderOptions& options = {});

    // A painter of `design` into `context`, whose transform must already map
    // reference units into its bitmap. The cord image is the design's own;
    // the second form takes it from the caller (absent: no cord overlay).
    Glazier(Context& context, const WindowDesign& design);
    Glazier(Context& context, const WindowDesign& design, std::optional<GreyImage> cords);
    // A painter that draws through `shading` (which must outlive it);
    // `withCords`: the shading has (or will have before it paints) the
    // design's cord image, so large pieces get the cord overlay.
    Glazier(GlassShading& shading, const WindowDesign& design, bool withCords);
    ~Glazier();
    Glazier(const Glazier&) = delete;
    Glazier& operator=(const Glazier&) = delete;

    void setTrace(const GlazierTrace* trace) { trace_ = trace; }

    // The steps of a render, in the order render calls them.
    void glass();  // lancets, spandrel and crown lights
    void matte(Size pixels, const Affine& transform, double unit);
    void lead();
    void texture();
    void saddleBars();

    // The parts of the glass.
    void lancet(int k);
    void medallion(Point centre, double r, Shape shape, Pattern pattern, RGB ring);
    void rosette(Point centre, double r, double phaseRad);
    void quarries(int k, const std::shared_ptr<const Path>& field);
    void lattice(int k, const std::shared_ptr<const Path>& field);

    // One piece of glass: shaded, then its came recorded (when lead > 0).
    void piece(const Path& outline, RGB colour, double lead, bool evenOdd = false,
               const std::shared_ptr<const Path>& within = nullptr,
               const std::shared_ptr<const Path>& leadClip = nullptr);
    void addLead(const Path& path, const std::shared_ptr<const Path>& clip, double width);
    RGB pick(const Mix& mix);

    const SplitMix64& rng() const { return rng_; }
    const SplitMix64& grain() const { return grain_; }
    bool hasCords() const { return hasCords_; }
    const std::vector<LeadKey>& leadOrder() const { return leadOrder_; }
    const LeadGroup& leadGroup(const LeadKey& key) const { return leadGroups_.at(key); }
    const std::vector<Point>& joints() const { return joints_; }

private:
    std::unique_ptr<GlassShading> ownShading_;
    GlassShading& d_;  // everything is drawn through it
    SplitMix64 rng_;
    WindowDesign design_;
    std::unordered_map<LeadKey, LeadGroup, LeadKeyHash> leadGroups_;
    std::vector<LeadKey> leadOrder_;
    std::vector<Point> joints_;
    bool hasCords_ = false;
    SplitMix64 grain_;
    const GlazierTrace* trace_ = nullptr;
};

}  // namespace orielux

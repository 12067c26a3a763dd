// SPDX-License-Identifier: MIT
#include "gpu/shader.h"

#include <utility>

// Sections of the program text (GLSL, markers inside it):
//   >>uniforms and records   the uniform block and the mote instance
//   >>internal functions     sky, light and colour helpers shared by the stages
//   >>fullScreen             the vertex stage of the picture and shafts passes
//   >>picture                the picture: stone, glass, light, shafts, haze
//   >>settle                 the wall under one light map, kept for the picture
//   >>fade                   the two shafts images' cross-fade for the picture
//   >>rays                   the shafts traced through the glass
//   >>lampRays               the lamp's shafts alone, kept for rays
//   >>moteVertex             the dust's vertex stage
//   >>moteFragment           the dust's fragment stage

namespace orielux {

namespace {

// Positions: every pass renders into a texture whose texel row 0 is the top
// of the picture, so gl_FragCoord.xy is already the pixel centre measured
// from the top left, y down, and texture coordinate v = 0 is the top row.
//
// Sampling: no texture has mipmaps and both filters are linear, so every
// read names level 0 (textureLod). The result is that of texture(), without
// the implicit derivatives, which a software rasteriser pays for in the
// shafts' sample loops (a fifth of that pass on llvmpipe).
constexpr std::string_view kSource = R"glsl(
// >>uniforms and records

layout(std140) uniform U {
    vec2 size;        //   0
    float lightMix;   //   8
    float curtain;    //  12
    vec4 pane;        //  16
    vec4 blaze;       //  32
    vec4 bloom;       //  48
    vec4 beam;        //  64
    vec4 haze0;       //  80
    vec4 haze1;       //  96
    vec4 hazeMix;     // 112
    vec4 clear;       // 128
    vec4 vignette;    // 144
    vec4 rays;        // 160
    vec4 raysMap;     // 176
    vec4 raysMix;     // 192
    vec4 raysCam;     // 208
    vec4 raysUV;      // 224
    vec4 lampSpot;    // 240
    vec4 lampColour;  // 256
    vec4 lampAir;     // 272
    vec4 headSpot;    // 288
    vec4 headColour;  // 304
    vec4 headAir;     // 320
    vec4 shadow;      // 336
    vec4 shadow2;     // 352
    vec4 stride;      // 368
    vec4 moon;        // 384
    vec4 moonColour;  // 400
    vec4 rayLum;      // 416
    vec4 night;       // 432
} u;                  // 448 bytes

struct Mote {
    vec4 a;  // xy centre px, z half side px, w opacity
    vec4 b;  // rgb colour, w end of the core (fraction of the half side)
    vec4 c;  // x opacity at the core's edge
};

struct Plain {
    vec4 position;
};

struct Sprite {
    vec4 position;
    vec2 local;
    vec4 colour;
    vec2 stops;
};

// >>internal functions

// Shafts over dark glass count for more than plain addition, over bright
// glass for less.
vec3 shaftGain(vec3 beneath) {
    return max(vec3(1.37) - 0.92 * beneath, vec3(0.55));
}

// The brightest channel eases towards 1 and the others keep their share, so
// sunlit glass glows gold or ruby instead of clipping to white.
vec3 rollOff(vec3 c) {
    const float knee = 0.82;
    float m = max(c.r, max(c.g, c.b));
    if (m <= knee) return c;
    float eased = knee + (1.0 - knee) * (1.0 - exp(-(m - knee) / (1.0 - knee)));
    return c * eased / m;
}

// Pixels of the drawable to reference units.
vec2 reference(vec2 p) {
    vec2 pts = p / (u.size * u.raysUV.xy);
    return (pts - u.raysMap.xy) / u.raysMap.z;
}

float hash(vec2 p) {
    p = fract(p * vec2(123.34, 456.21));
    p += dot(p, p + 45.32);
    return fract(p.x * p.y);
}

float valueNoise(vec2 p) {
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 w = f * f * (3.0 - 2.0 * f);
    return mix(mix(hash(i), hash(i + vec2(1.0, 0.0)), w.x),
               mix(hash(i + vec2(0.0, 1.0)), hash(i + vec2(1.0, 1.0)), w.x), w.y);
}

// The soft shadow of one passer-by seen side on; 1 where there is none.
// f: x, top of the head, scale, strength. Figure units, y down from the head.
float person(vec2 w, vec4 f, float stride) {
    if (f.w <= 0.0) return 1.0;
    float s = f.z;
    vec2 q = vec2((w.x - f.x) / s, (w.y - f.y) / s);
    if (q.y < -90.0 || abs(q.x) > 180.0) return 1.0;
    float head = length(q - vec2(0.0, 24.0)) - 21.0;
    float hw = q.y < 70.0 ? 10.0 + 34.0 * smoothstep(0.0, 1.0, (q.y - 44.0) / 26.0)
                          : 44.0 - 8.0 * smoothstep(0.0, 1.0, (q.y - 70.0) / 190.0);
    float body = (q.y >= 42.0 && q.y <= 300.0) ? abs(q.x) - hw : 1000.0;
    float k = clamp((q.y - 290.0) / 150.0, 0.0, 1.0);
    float leg1 = q.y >= 285.0 ? abs(q.x - (-15.0 - stride * k)) - 13.0 : 1000.0;
    float leg2 = q.y >= 285.0 ? abs(q.x - (15.0 + stride * k)) - 13.0 : 1000.0;
    float d = min(min(head, body), min(leg1, leg2)) * s;
    return 1.0 - f.w * (1.0 - smoothstep(0.0, 1.0, (d + 55.0) / 110.0));
}

// Both passers-by, their edges rippled by noise fixed to the glass.
float shadowAt(vec2 w) {
    if (u.shadow.w <= 0.0 && u.shadow2.w <= 0.0) return 1.0;
    vec2 ripple = vec2(valueNoise(w / 46.0), valueNoise(w / 46.0 + 5.3)) - 0.5;
    vec2 bent = w + 60.0 * ripple;
    return person(bent, u.shadow, u.stride.x) * person(bent, u.shadow2, u.stride.y);
}

// How much of a bright light behind the glass shows through: none through
// leads and stone, most through any glass, a little more through pale glass.
float passes(vec4 g) {
    float luma = dot(g.rgb, vec3(0.3, 0.55, 0.15));
    return g.a * smoothstep(0.04, 0.14, luma) * (0.6 + 0.4 * clamp(1.8 * luma, 0.0, 1.0));
}

// A night light's wash on the glass.
vec3 pool(vec2 w, vec4 spot, vec4 colour) {
    vec2 d = w - spot.xy;
    return colour.rgb * spot.w * exp(-dot(d, d) / (2.0 * spot.z * spot.z));
}

// A night light in the air: a bright core and a softer halo, twice, colour.w
// either side of the spot (headlights 2 x 38 apart; the lamp's 0.01 makes
// one source).
vec3 glow(vec2 w, vec4 spot, vec4 colour, vec4 air) {
    vec3 sum = vec3(0.0);
    for (int i = 0; i < 2; ++i) {
        float side = i == 0 ? -1.0 : 1.0;
        vec2 d = w - spot.xy - vec2(side * colour.w, 0.0);
        float d2 = dot(d, d);
        sum += colour.rgb * (air.y * exp(-d2 / (2.0 * air.x * air.x)) + air.w * exp(-d2 / (2.0 * air.z * air.z)));
    }
    return sum * 0.5;
}

// The vignette and the opening fade: a factor on sRGB values.
float shade(vec2 p) {
    float d = length((p - u.vignette.xy) * u.vignette.zw);
    return (1.0 - 0.26 * clamp((d - 0.6) / 0.4, 0.0, 1.0)) * (1.0 - u.curtain);
}

// >>fullScreen

#if defined(ORIELUX_VERTEX) && defined(ORIELUX_ENTRY_fullScreen)

// One triangle over the whole target: (0,0), (2,0), (0,2) scaled to clip space.
Plain fullScreen(int v) {
    vec2 p = vec2(float((v << 1) & 2), float(v & 2));
    Plain o;
    o.position = vec4(2.0 * p - 1.0, 0.0, 1.0);
    return o;
}

void main() {
    gl_Position = fullScreen(gl_VertexID).position;
}

#endif

// >>picture

#if defined(ORIELUX_FRAGMENT) && (defined(ORIELUX_ENTRY_picture) || defined(ORIELUX_ENTRY_settle))

// Linear, clamp to edge. Colours are sRGB-encoded and read without decoding.
// In the settled variant (ORIELUX_SETTLED) light0 and light1 hold instead
// the wall as `settle` drew it under each light map, at the target's size.
uniform sampler2D stone;   // 0
uniform sampler2D glass0;  // 1
uniform sampler2D glass1;  // 2
uniform sampler2D blaze0;  // 3
uniform sampler2D blaze1;  // 4
uniform sampler2D bloom0;  // 5
uniform sampler2D bloom1;  // 6
uniform sampler2D light0;  // 7
uniform sampler2D light1;  // 8
uniform sampler2D shafts;  // 9
uniform sampler2D before;  // 10
uniform sampler2D haze;    // 11

layout(location = 0) out vec4 fragColour;

// The glass read at pixel p; uv is p / u.size. Where it has the target's
// size (ORIELUX_FETCH) uv is a texel centre, and the linear filter returns
// that texel: it is fetched without filtering.
#ifdef ORIELUX_FETCH
#define atPixel(image, p, uv) texelFetch(image, ivec2(p), 0)
#else
#define atPixel(image, p, uv) textureLod(image, uv, 0.0)
#endif

// The light on the glass at pixel p (reference point ref): the light maps',
// mixed, and the night's lights.
vec3 lightAt(vec2 uv, vec2 ref) {
#ifdef ORIELUX_ONE_LIGHT
    vec3 L = textureLod(light0, uv, 0.0).rgb;
#else
    vec3 L = mix(textureLod(light0, uv, 0.0).rgb, textureLod(light1, uv, 0.0).rgb, u.lightMix);
#endif
#ifndef ORIELUX_NO_LAMP
    if (u.lampColour.w > 0.0) L += pool(ref, u.lampSpot, u.lampColour) * shadowAt(ref);
#endif
#ifndef ORIELUX_NO_HEADLIGHTS
    if (u.headColour.w > 0.0) L += pool(ref, u.headSpot, u.headColour);
#endif
#ifndef ORIELUX_NO_MOON
    if (u.moon.w > 0.0) {
        vec2 d = ref - u.moon.xy;
        L += u.moonColour.rgb * u.moon.w * exp(-dot(d, d) / (2.0 * u.moon.z * u.moon.z));
    }
#endif
    return L;
}

// The wall at pixel p under light L: the stone, the bloom, the glass, its
// blaze and the night's blue; alpha: how much of a light behind the glass
// shows through it.
vec4 wall(vec2 p, vec2 uv, vec3 L) {
    vec3 c = textureLod(stone, uv, 0.0).rgb * mix(vec3(1.0), vec3(0.80, 0.88, 1.12), u.night.x);
    float bright = max(L.r, max(L.g, L.b));
    vec3 hue = L / max(bright, 0.001);

    // Bloom: light spilling from the glass onto the stone.
    vec3 b = vec3(0.0);
#ifndef ORIELUX_NO_SLOT0
    if (u.bloom.x > 0.0) b += textureLod(bloom0, uv, 0.0).rgb * u.bloom.x;
#endif
#ifndef ORIELUX_NO_SLOT1
    if (u.bloom.y > 0.0) b += textureLod(bloom1, uv, 0.0).rgb * u.bloom.y;
#endif
    c = min(c + min(b, vec3(1.0)) * hue * pow(bright, 1.1), vec3(1.0));

    // Glass: a multiply over the light, masked by its alpha, over the wall.
    float clearness = 0.0;
#ifndef ORIELUX_NO_SLOT0
    if (u.pane.x > 0.0) {
        vec4 g = atPixel(glass0, p, uv);
        vec3 lit = g.a * (L * g.rgb + L * (1.0 - g.a));
        c = lit * u.pane.x + c * (1.0 - g.a * u.pane.x);
        clearness += passes(g) * u.pane.x;
    }
#endif
#ifndef ORIELUX_NO_SLOT1
    if (u.pane.y > 0.0) {
        vec4 g = atPixel(glass1, p, uv);
        vec3 lit = g.a * (L * g.rgb + L * (1.0 - g.a));
        c = lit * u.pane.y + c * (1.0 - g.a * u.pane.y);
        clearness = mix(clearness, passes(g), u.pane.y);
    }
#endif

    // Blaze: only the sun sets glass ablaze.
    float burn = smoothstep(0.48, 0.90, bright) * (1.0 - 0.85 * u.night.x);
    if (burn > 0.0) {
        vec3 z = vec3(0.0);
#ifndef ORIELUX_NO_SLOT0
        if (u.blaze.x > 0.0) z += textureLod(blaze0, uv, 0.0).rgb * u.blaze.x;
#endif
#ifndef ORIELUX_NO_SLOT1
        if (u.blaze.y > 0.0) z += textureLod(blaze1, uv, 0.0).rgb * u.blaze.y;
#endif
        c += min(z, vec3(1.0)) * hue * burn;
    }

    // Night ambience: nothing sinks to black and all goes blue.
    c += vec3(0.016, 0.028, 0.062) * u.night.x;
    return vec4(c, clearness);
}

#endif

#if defined(ORIELUX_FRAGMENT) && defined(ORIELUX_ENTRY_picture)

vec4 picture(Plain plain) {
    vec2 p = plain.position.xy;
    vec2 uv = p / u.size;
    vec2 ref = reference(p);
#if defined(ORIELUX_SETTLED) && defined(ORIELUX_ONE_LIGHT)
    vec4 lit = texelFetch(light0, ivec2(p), 0);
#elif defined(ORIELUX_SETTLED)
    vec4 lit = mix(texelFetch(light0, ivec2(p), 0), texelFetch(light1, ivec2(p), 0), u.lightMix);
#else
    vec4 lit = wall(p, uv, lightAt(uv, ref));
#endif
    vec3 c = lit.rgb;
    float clearness = lit.a;

    // The moon behind the glass: a soft core mottled by the glass's seeds.
    vec3 moonDisc = vec3(0.0);
#ifndef ORIELUX_NO_MOON
    float r = u.moon.w > 0.0 ? length(ref - u.moon.xy) : 10000.0;
    if (r < 320.0) {
        float core = exp(-r * r / (2.0 * 30.0 * 30.0));
        float halo = exp(-r * r / (2.0 * 85.0 * 85.0));
        float grain = 0.6 * valueNoise(ref / 7.0) + 0.4 * valueNoise(ref / 19.0 + 3.1);
        moonDisc = u.moonColour.rgb * u.moon.w * (1.9 * core + 0.55 * halo) * (0.72 + 0.56 * grain) * clearness;
    }
#endif

    // Shafts, stronger where the drifting haze is thicker and around the sun.
#ifndef ORIELUX_NO_SHAFTS
    vec3 s = vec3(0.0);
    if (u.beam.x > 0.0) {
        s = textureLod(shafts, uv, 0.0).rgb;
#ifndef ORIELUX_NO_BEFORE
        if (u.beam.y > 0.0) s = mix(s, textureLod(before, uv, 0.0).rgb, u.beam.y);
#endif
        s *= u.beam.x;
    }
    if (any(greaterThan(s, vec3(0.0)))) {
        float a0 = textureLod(haze, (p - u.haze0.xy) * u.haze0.zw + 0.5, 0.0).a * u.hazeMix.x;
        float a1 = textureLod(haze, 0.5 - (p - u.haze1.xy) * u.haze1.zw, 0.0).a * u.hazeMix.y;
        float d = length(p - u.clear.xy) / u.clear.z;
        float glare = u.clear.w * (d < 0.35 ? mix(1.0, 0.75, d / 0.35)
                                            : mix(0.75, 0.0, clamp((d - 0.35) / 0.65, 0.0, 1.0)));
        float thick = 1.0 - (1.0 - u.hazeMix.z) * (1.0 - a0) * (1.0 - a1) * (1.0 - glare);
        c = c + min(s, vec3(1.0)) * thick * shaftGain(min(c, vec3(1.0)));
    }
#endif

    return vec4(min(0.65 * rollOff(c) + 0.35 * min(c, vec3(1.0)) + moonDisc, vec3(1.0)) * shade(p), 1.0);
}

void main() {
    Plain plain;
    plain.position = gl_FragCoord;
    fragColour = picture(plain);
}

#endif

// >>settle

#if defined(ORIELUX_FRAGMENT) && defined(ORIELUX_ENTRY_settle)

// The wall under the light map at light0 alone, and whichever of the night's
// lights the variant keeps, into a half-float image of the target's size:
// what the settled variant of `picture` reads instead of drawing it.
void main() {
    vec2 p = gl_FragCoord.xy;
    vec2 uv = p / u.size;
    fragColour = wall(p, uv, lightAt(uv, reference(p)));
}

#endif

// >>fade

#if defined(ORIELUX_FRAGMENT) && defined(ORIELUX_ENTRY_fade)

// Unfiltered: both have the target's size.
uniform sampler2D shafts;  // 0, the newest shafts image
uniform sampler2D before;  // 1, the one before it

layout(location = 0) out vec4 fragColour;

// The cross-fade of the two shafts images, once a frame at their size, so
// that the picture reads one image.
void main() {
    ivec2 t = ivec2(gl_FragCoord.xy);
    fragColour = vec4(mix(texelFetch(shafts, t, 0).rgb, texelFetch(before, t, 0).rgb, u.beam.y), 1.0);
}

#endif

// >>rays

#if defined(ORIELUX_FRAGMENT) && (defined(ORIELUX_ENTRY_rays) || defined(ORIELUX_ENTRY_lampRays))

// Linear, clamp to a transparent border: outside a texture reads 0.
uniform sampler2D glass0;  // 0, sRGB: decoded to linear light
uniform sampler2D glass1;  // 1, sRGB: decoded to linear light
uniform sampler2D sky;     // 2, 162 x 102 half floats
uniform sampler2D lamp;    // 3, ORIELUX_LAMP_KEPT: the lamp's shafts as lampRays drew them

layout(location = 0) out vec4 fragColour;

// What the glass lets through at reference point w.
vec3 transmission(vec2 w) {
    vec2 guv = (u.raysMap.xy + u.raysMap.z * w) * u.raysUV.xy;
    vec3 T = vec3(0.0);
#ifndef ORIELUX_NO_SLOT0
    if (u.raysMix.x > 0.0) T += textureLod(glass0, guv, 0.0).rgb * u.raysMix.x;
#endif
#ifndef ORIELUX_NO_SLOT1
    if (u.raysMix.y > 0.0) T += textureLod(glass1, guv, 0.0).rgb * u.raysMix.y;
#endif
    return T;
}

// Where a shafts texel at pixel position looks from, and how it samples.
struct Ray {
    vec2 r;            // its place on the window, reference units
    float t0;          // the share of the segment left out at the light's end
    float jitter;      // of its samples, fixed to the texel
    float pathLength;  // through the haze
};

Ray rayAt(vec2 position) {
    vec2 pt = position * u.raysMap.w;
    Ray ray;
    ray.r = (pt - u.raysMap.xy) / u.raysMap.z;
    ray.t0 = u.rays.w;
    ray.pathLength = length(vec3(ray.r.x - u.raysCam.y, ray.r.y - u.raysCam.z, u.raysCam.x)) * (1.0 - ray.t0);
    ray.jitter = fract(52.9829189 * fract(dot(position, vec2(0.06711056, 0.00583715))));
    return ray;
}

// The light a night light (n: 0 the lamp, 1 the headlights) scatters along
// the ray, radiating from its own spot.
vec3 nightShafts(int n, Ray ray) {
    vec4 spot = n == 0 ? u.lampSpot : u.headSpot;
    vec4 colour = n == 0 ? u.lampColour : u.headColour;
    vec4 air = n == 0 ? u.lampAir : u.headAir;
    if (colour.w <= 0.0) return vec3(0.0);
    vec3 acc = vec3(0.0);
    for (int k = 0; k < 28; ++k) {
        float x = (float(k) + ray.jitter) / 28.0;
        float tt = ray.t0 + (1.0 - ray.t0) * x * x;
        vec2 w = mix(spot.xy, ray.r, tt);
        vec3 E = glow(w, spot, colour, air);
        if (n == 0) E *= shadowAt(w);
        acc += transmission(w) * E * 2.0 * x;
    }
    return acc * u.rays.z * ray.pathLength / 28.0;
}

#endif

// >>rays

#if defined(ORIELUX_FRAGMENT) && defined(ORIELUX_ENTRY_rays)

// Single scattering in an even haze: each texel sums, along the segment from
// the light's spot to its own place on the window, what the glass lets
// through times the light behind it.
vec4 rays(Plain plain) {
    vec2 position = plain.position.xy;
    Ray ray = rayAt(position);
    vec2 sun = u.rays.xy;
    int steps = int(u.raysMix.w);

    vec3 sum = vec3(0.0);
#ifndef ORIELUX_NO_SUN
    if (u.rayLum.x > 0.0 && steps > 0) {
        for (int k = 0; k < steps; ++k) {
            float x = (float(k) + ray.jitter) / float(steps);
            float tt = ray.t0 + (1.0 - ray.t0) * x * x;
            vec2 w = mix(sun, ray.r, tt);
            vec3 E = textureLod(sky, (w * 0.1 + 0.5) * u.raysUV.zw, 0.0).rgb;
            sum += transmission(w) * E * 2.0 * x;
        }
        sum *= u.rays.z * ray.pathLength / float(steps) * u.rayLum.x;
    }
#endif

    // The lamp, then the headlights; the lamp's read where it was kept.
#if defined(ORIELUX_NO_LAMP) || defined(ORIELUX_LAMP_KEPT)
    const int firstLight = 1;
#else
    const int firstLight = 0;
#endif
#ifdef ORIELUX_NO_HEADLIGHTS
    const int endLight = 1;
#else
    const int endLight = 2;
#endif
#ifdef ORIELUX_LAMP_KEPT
    sum += texelFetch(lamp, ivec2(position), 0).rgb;
#endif
    for (int n = firstLight; n < endLight; ++n) sum += nightShafts(n, ray);

    // Keep most of the glass colour, warm it a little, and give the brightest
    // rays a soft shoulder below 0.92.
    float luma = dot(sum, vec3(0.3, 0.55, 0.15));
    vec3 lin = 0.74 * sum + 0.26 * luma * vec3(1.0, 0.9, 0.72);
    return vec4(0.92 * (1.0 - exp(-lin / 0.92)), 1.0);
}

void main() {
    Plain plain;
    plain.position = gl_FragCoord;
    fragColour = rays(plain);
}

#endif

// >>lampRays

#if defined(ORIELUX_FRAGMENT) && defined(ORIELUX_ENTRY_lampRays)

// The lamp's shafts alone, before the tone, into a half-float image of the
// shafts' size: what rays reads (ORIELUX_LAMP_KEPT) while nothing they are
// made of moves.
void main() {
    fragColour = vec4(nightShafts(0, rayAt(gl_FragCoord.xy)), 1.0);
}

#endif

// >>moteVertex

#if defined(ORIELUX_VERTEX) && defined(ORIELUX_ENTRY_moteVertex)

layout(location = 0) in vec4 moteA;
layout(location = 1) in vec4 moteB;
layout(location = 2) in vec4 moteC;

out vec2 spriteLocal;
flat out vec4 spriteColour;
flat out vec2 spriteStops;

Sprite moteVertex(int vertexId, Mote m) {
    vec2 corner = vec2((vertexId & 1) != 0 ? 1.0 : -1.0, (vertexId & 2) != 0 ? 1.0 : -1.0);
    vec2 p = m.a.xy + corner * m.a.z;
    Sprite s;
    // Clip y = -1 is texel row 0, the top: no flip.
    s.position = vec4(p / u.size * vec2(2.0, 2.0) + vec2(-1.0, -1.0), 0.0, 1.0);
    s.local = corner;
    s.colour = vec4(m.b.rgb, m.a.w);
    s.stops = vec2(m.b.w, m.c.x);
    return s;
}

void main() {
    Sprite s = moteVertex(gl_VertexID, Mote(moteA, moteB, moteC));
    gl_Position = s.position;
    spriteLocal = s.local;
    spriteColour = s.colour;
    spriteStops = s.stops;
}

#endif

// >>moteFragment

#if defined(ORIELUX_FRAGMENT) && defined(ORIELUX_ENTRY_moteFragment)

in vec2 spriteLocal;
flat in vec4 spriteColour;
flat in vec2 spriteStops;

layout(location = 0) out vec4 fragColour;

// A soft disc: full at the centre, the core's opacity at the core's edge,
// nothing at the rim. Alpha 0, so the drawable's alpha stays.
vec4 moteFragment(Sprite s) {
    float d = length(s.local);
    float a = d < s.stops.x ? mix(1.0, s.stops.y, d / s.stops.x)
                            : mix(s.stops.y, 0.0, clamp((d - s.stops.x) / (1.0 - s.stops.x), 0.0, 1.0));
    return vec4(s.colour.rgb * (a * s.colour.a * shade(s.position.xy)), 0.0);
}

void main() {
    Sprite s;
    s.position = gl_FragCoord;
    s.local = spriteLocal;
    s.colour = spriteColour;
    s.stops = spriteStops;
    fragColour = moteFragment(s);
}

#endif
)glsl";

constexpr std::pair<unsigned, const char*> kSwitchNames[] = {
    {kNoSlot0, "ORIELUX_NO_SLOT0"},   {kNoSlot1, "ORIELUX_NO_SLOT1"},
    {kNoLamp, "ORIELUX_NO_LAMP"},     {kNoHeadlights, "ORIELUX_NO_HEADLIGHTS"},
    {kNoMoon, "ORIELUX_NO_MOON"},     {kNoSun, "ORIELUX_NO_SUN"},
    {kNoShafts, "ORIELUX_NO_SHAFTS"}, {kNoBefore, "ORIELUX_NO_BEFORE"},
    {kOneLight, "ORIELUX_ONE_LIGHT"}, {kFetch, "ORIELUX_FETCH"},
    {kSettled, "ORIELUX_SETTLED"},    {kLampKept, "ORIELUX_LAMP_KEPT"},
};

// Not above zero, as the program's tests `w > 0.0` fail (a NaN included).
bool off(float w) { return !(w > 0); }

}  // namespace

unsigned pictureVariant(const Uniforms& u, bool fetch) {
    unsigned bits = 0;
    if (off(u.pane.x) && off(u.blaze.x) && off(u.bloom.x)) bits |= kNoSlot0;
    if (off(u.pane.y) && off(u.blaze.y) && off(u.bloom.y)) bits |= kNoSlot1;
    if (off(u.lampColour.w)) bits |= kNoLamp;
    if (off(u.headColour.w)) bits |= kNoHeadlights;
    if (off(u.moon.w)) bits |= kNoMoon;
    if (off(u.beam.x)) bits |= kNoShafts | kNoBefore;
    if (off(u.beam.y)) bits |= kNoBefore;
    if (u.lightMix == 0 || u.lightMix == 1) bits |= kOneLight;
    if (fetch) bits |= kFetch;
    return bits;
}

unsigned raysVariant(const Uniforms& u) {
    unsigned bits = 0;
    if (off(u.raysMix.x)) bits |= kNoSlot0;
    if (off(u.raysMix.y)) bits |= kNoSlot1;
    if (off(u.lampColour.w)) bits |= kNoLamp;
    if (off(u.headColour.w)) bits |= kNoHeadlights;
    if (off(u.rayLum.x) || int(u.raysMix.w) <= 0) bits |= kNoSun;
    return bits;
}

std::string_view shaderSource() { return kSource; }

std::string stageText(std::string_view source, ShaderStage stage, std::string_view entry, unsigned variant) {
    std::string text = "#version 330 core\n";
    text.append(stage == ShaderStage::vertex ? "#define ORIELUX_VERTEX 1\n" : "#define ORIELUX_FRAGMENT 1\n");
    text.append("#define ORIELUX_ENTRY_").append(entry).append(" 1\n");
    for (const auto& [bit, name] : kSwitchNames)
        if (variant & bit) text.append("#define ").append(name).append(" 1\n");
    text.append("#line 1\n");
    text.append(source);
    return text;
}

const ShaderFunction* ShaderLibrary::function(std::string_view name) const {
    if (name == "fullScreen") return fullScreen.get();
    if (name == "rays") return rays.get();
    if (name == "lampRays") return lampRays.get();
    if (name == "picture") return picture.get();
    if (name == "settle") return settle.get();
    if (name == "fade") return fade.get();
    if (name == "moteVertex") return moteVertex.get();
    if (name == "moteFragment") return moteFragment.get();
    return nullptr;
}

std::optional<ShaderLibrary> makeLibrary(Device& device, std::string_view source) {
    ShaderLibrary library;
    library.fullScreen = device.makeFunction(ShaderStage::vertex, stageText(source, ShaderStage::vertex, "fullScreen"));
    if (!library.fullScreen) return std::nullopt;
    library.rays = device.makeFunction(ShaderStage::fragment, stageText(source, ShaderStage::fragment, "rays"));
    if (!library.rays) return std::nullopt;
    library.lampRays = device.makeFunction(ShaderStage::fragment, stageText(source, ShaderStage::fragment, "lampRays"));
    if (!library.lampRays) return std::nullopt;
    library.picture = device.makeFunction(ShaderStage::fragment, stageText(source, ShaderStage::fragment, "picture"));
    if (!library.picture) return std::nullopt;
    library.settle =
        device.makeFunction(ShaderStage::fragment, stageText(source, ShaderStage::fragment, "settle", kOneLight));
    if (!library.settle) return std::nullopt;
    library.fade = device.makeFunction(ShaderStage::fragment, stageText(source, ShaderStage::fragment, "fade"));
    if (!library.fade) return std::nullopt;
    library.moteVertex = device.makeFunction(ShaderStage::vertex, stageText(source, ShaderStage::vertex, "moteVertex"));
    if (!library.moteVertex) return std::nullopt;
    library.moteFragment =
        device.makeFunction(ShaderStage::fragment, stageText(source, ShaderStage::fragment, "moteFragment"));
    if (!library.moteFragment) return std::nullopt;
    return library;
}

}  // namespace orielux

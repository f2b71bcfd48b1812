// The 3D renderer: fixed-point transform and projection with vertex lighting,
// the depth-sorted list of visible faces, the per-face dispatch over render
// modes, the texture and depth span fillers, and the shadow map of the
// spotlight scene. Flat and Gouraud fillers live in render/fill_basic.h.
//
// A scene draws its objects in four steps: TransformObject per object,
// CollectVisibleFaces over the object array, DrawFace for FaceList entries
// Count-1 down to 0 (farthest first), then its 2D overlays.
#pragma once

#include <cstdint>

#include "core/types.h"

namespace vyr {

// ---------------------------------------------------------------------------
// Fixed-point matrices (20.12)

constexpr std::int32_t FarDepth = 40000;
constexpr std::int32_t MaxLights = 11;   // lights and fog spheres beyond this are ignored

// Each element times 4096, truncated toward zero.
void ToFixedMatrix(FixedMatrix& dst, const Matrix4& m);
// (F[4r]*x + F[4r+1]*y + F[4r+2]*z + F[4r+3]) div 4096 per row r, 32-bit
// wrapping products and sums, division truncating toward zero.
Vec3i ApplyFixed(const FixedMatrix& f, const Vec3i& p);
// One row only (r = 0, 1, 2).
std::int32_t ApplyFixedRow(const FixedMatrix& f, std::int32_t r, const Vec3i& p);

// ---------------------------------------------------------------------------
// Transform, projection and vertex lighting

// Camera-space light positions of the latest TransformObject call (the bump
// scene reads LightCam[0] right after transforming its object).
extern Vec3i LightCam[MaxLights];

// Sprite modes: 666, 667, 1000. Everything else is an ordinary mesh.
void TransformObject(MeshObject& obj, const Camera& camera, const Light* lights,
                     const FogLight* fogLights, std::int32_t lightCount,
                     std::int32_t fogLightCount, float sx, float sy, float sz,
                     float px, float py, float pz, const Quat& q);

// ---------------------------------------------------------------------------
// Visible face list

constexpr std::int32_t MaxVisibleFaces = 10001;

struct FaceRef {
    std::uint16_t ObjectIndex = 0;
    std::uint16_t FaceIndex = 0;
};

struct VisibleFaceList {
    std::int32_t Count = 0;
    std::int32_t Depth[MaxVisibleFaces];
    FaceRef Ref[MaxVisibleFaces];
};

extern VisibleFaceList FaceList;

// Empties, fills and sorts FaceList (ascending depth: draw from the end).
void CollectVisibleFaces(MeshObject* objects, std::int32_t objectCount);
// The quicksort of the list over [lo, hi]; exposed so that tie order can be
// checked on its own.
void SortFaceList(VisibleFaceList& list, std::int32_t lo, std::int32_t hi);

// ---------------------------------------------------------------------------
// Render dispatch

enum RenderModes : std::int32_t {
    ModeDots = 1,
    ModeWire = 2,
    ModeFlat = 3,
    ModeGouraud = 4,
    ModeTextured = 5,
    ModeLitTexture = 6,
    ModeShadedTexture = 7,
    ModeGlass = 8,
    ModeKeyedTexture = 9,
    ModeColourLight = 10,
    ModeDepthTexture = 11,
    ModeBump = 12,
    ModeShadowDepth = 97,
    ModeDepthAddTexture = 98,
    ModeHalfTexture = 99,
    ModeEnvTexture = 100,
    ModeAddTexture = 101,
    ModeBurnTexture = 103,
    ModeAddGouraud = 104,
    ModeParticleAdd = 666,
    ModeParticleBurn = 667,
    ModeHalo = 1000,
};

// One unsigned 16-bit entry per view pixel (row length FrameWidth), for
// modes 11 and 98. Allocated by InitRenderer; whoever uses those modes
// clears it (DepthBufferEntries entries).
constexpr std::int32_t DepthBufferEntries = 640 * 480;
extern std::uint16_t* DepthBuffer;

// Module start-up: the depth buffer and the shadow map. Idempotent.
void InitRenderer();

// Drawing only what stays seen. An opaque face (CoversWhatIsBehind: mode
// 10, or mode 5 without an overlay) sets every pixel of its spans from its
// own attributes alone, so whatever an earlier face drew there is lost. A
// cover map marks the view pixels (bit x & 63 of word x >> 6 of each row)
// that a set of opaque faces draws; a face drawn before all of them need
// not draw the marked pixels.
constexpr std::int32_t CoverWords = 10;     // 640 pixels
constexpr std::int32_t CoverRows = 1024;    // the core's rows
struct CoverMap {
    std::uint64_t Drawn[CoverRows][CoverWords];
};
// The words of a map row that the columns [xl, xr) touch (0 <= xl < xr),
// and the bits of the first and the last of them inside the columns.
struct SpanWords {
    std::int32_t first, last;
    std::uint64_t head, tail;
    // The bits of word w (first <= w <= last) inside the columns.
    std::uint64_t Mask(std::int32_t w) const {
        return (w == first ? head : ~std::uint64_t{0}) & (w == last ? tail : ~std::uint64_t{0});
    }
};
inline SpanWords WordsOf(std::int32_t xl, std::int32_t xr) {
    return {xl >> 6, (xr - 1) >> 6, ~std::uint64_t{0} << (xl & 63), ~std::uint64_t{0} >> (63 - ((xr - 1) & 63))};
}
// Whether every pixel of [xl, xr) is marked in the map row.
inline bool RowDrawn(const std::uint64_t* drawn, std::int32_t xl, std::int32_t xr) {
    const SpanWords s = WordsOf(xl, xr);
    if (s.first == s.last) return (~drawn[s.first] & s.head & s.tail) == 0;
    if ((~drawn[s.first] & s.head) != 0) return false;
    for (std::int32_t w = s.first + 1; w < s.last; ++w)
        if (~drawn[w] != 0) return false;
    return (~drawn[s.last] & s.tail) == 0;
}
bool CoversWhatIsBehind(const MeshObject& obj);
// Unmarks the map's first `rows` rows.
void ClearCoverMap(CoverMap& map, std::int32_t rows);

// Drawing nearest first. A face of mode 5 or 100 drawn without the
// shadow-light pass sets every pixel of its spans from its own attributes
// alone: its environment and fog are added to its texel, not to the pixel
// under it, and a bright fog paints it flat; so does a face of mode 10
// without overlays. Where the faces of a list are such faces, the pixel the
// list leaves is the one its nearest face there sets, so the list can be
// drawn from the near end, each face drawing only the pixels no nearer face
// has drawn: the same frame, ties in depth included (the list's own order
// decides which is nearer).
bool OverwritesWhatIsBehind(const MeshObject& obj);
// Whether DrawFace of the object's faces changes only view pixels of the
// face's spans, each from its own value and the face's attributes (the
// triangle fills and their overlays; not the depth, shadow, dot, wire and
// bump modes).
bool DrawsOnItsOwnPixels(const MeshObject& obj);
// The whole FaceList, the same frame as DrawFace from Count-1 down to 0.
// When every face in it DrawsOnItsOwnPixels (and the view is at most
// CoverWords x 64 wide): the faces that overwrite what is behind them
// nearest first against a cover map, then the others farthest first, each
// leaving the pixels a nearer overwriting face drew as they are (they keep
// their order among themselves and come after every overwriting face
// farther than them). Otherwise farthest first.
// With settled, each thread's map starts as a copy of its rows: the pixels
// it marks are left as they are (for a view whose marked pixels nobody
// reads); every other pixel is the frame's.
void DrawFaceListNearestFirst(Pixel565* target, MeshObject* objects, const CoverMap* settled = nullptr);
// Marks in rows and columns 0 .. 255 of the map the texels of a 256 x 256
// texture that the object's faces do not read when the copying fills draw
// them in the current view (mode 5 from its map coordinates), row by row:
// each texture row stays unmarked from the first to the last column read
// there. Faces CollectVisibleFaces leaves out may count as read.
void MarkTexelsUnread(CoverMap& map, const MeshObject& obj);

// Draws one collected face of obj. Mode 97 ignores target and draws into
// the ShadowMap (FrameWidth = FrameHeight = 256 during the shadow pass).
void DrawFace(Pixel565* target, MeshObject& obj, std::int32_t faceIndex);
// DrawFace as if the object's render mode and bump shifts were these. The
// object is only read, so several drawing threads may draw its faces at once.
void DrawFaceAs(Pixel565* target, const MeshObject& obj, std::int32_t faceIndex, std::int32_t mode,
                std::int32_t bumpShiftU, std::int32_t bumpShiftV);

// ---------------------------------------------------------------------------
// Texture fillers. Vertices in the caller's order; u, v are texels 0..255.
// Coordinates outside that range never read outside the texture: each
// texel coordinate wraps modulo 256 (the texture tiles), which leaves every
// in-range result unchanged.

void FillTexture(Pixel565* target, const Texture& tex,
                 std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                 std::int32_t x2, std::int32_t y2,
                 std::int32_t u0, std::int32_t v0, std::int32_t u1, std::int32_t v1,
                 std::int32_t u2, std::int32_t v2);
void FillHalfTexture(Pixel565* target, const Texture& tex,
                     std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                     std::int32_t x2, std::int32_t y2,
                     std::int32_t u0, std::int32_t v0, std::int32_t u1, std::int32_t v1,
                     std::int32_t u2, std::int32_t v2);
void FillAddTexture(Pixel565* target, const Texture& tex,
                    std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                    std::int32_t x2, std::int32_t y2,
                    std::int32_t u0, std::int32_t v0, std::int32_t u1, std::int32_t v1,
                    std::int32_t u2, std::int32_t v2);
void FillBurnTexture(Pixel565* target, const Texture& tex,
                     std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                     std::int32_t x2, std::int32_t y2,
                     std::int32_t u0, std::int32_t v0, std::int32_t u1, std::int32_t v1,
                     std::int32_t u2, std::int32_t v2);
void FillKeyedTexture(Pixel565* target, const Texture& tex,
                      std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                      std::int32_t x2, std::int32_t y2,
                      std::int32_t u0, std::int32_t v0, std::int32_t u1, std::int32_t v1,
                      std::int32_t u2, std::int32_t v2);
void FillLitTexture(Pixel565* target, const Texture& tex,
                    std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                    std::int32_t x2, std::int32_t y2,
                    std::int32_t u0, std::int32_t v0, std::int32_t u1, std::int32_t v1,
                    std::int32_t u2, std::int32_t v2, std::int32_t level);
void FillShadedTexture(Pixel565* target, const Texture& tex,
                       std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                       std::int32_t x2, std::int32_t y2,
                       std::int32_t u0, std::int32_t v0, std::int32_t u1, std::int32_t v1,
                       std::int32_t u2, std::int32_t v2,
                       std::int32_t s0, std::int32_t s1, std::int32_t s2);
void FillColourLight(Pixel565* target, const Texture& tex,
                     std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                     std::int32_t x2, std::int32_t y2,
                     std::int32_t u0, std::int32_t v0, std::int32_t u1, std::int32_t v1,
                     std::int32_t u2, std::int32_t v2,
                     std::int32_t r0, std::int32_t r1, std::int32_t r2,
                     std::int32_t g0, std::int32_t g1, std::int32_t g2,
                     std::int32_t b0, std::int32_t b1, std::int32_t b2);
// FillColourLight drawing only the pixels of its spans the cover map leaves
// unmarked, and marking every pixel of its spans (faces drawn nearest
// first). Each pixel it draws is the one FillColourLight draws.
void FillColourLightCovering(Pixel565* target, const Texture& tex,
                             std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                             std::int32_t x2, std::int32_t y2,
                             std::int32_t u0, std::int32_t v0, std::int32_t u1, std::int32_t v1,
                             std::int32_t u2, std::int32_t v2,
                             std::int32_t r0, std::int32_t r1, std::int32_t r2,
                             std::int32_t g0, std::int32_t g1, std::int32_t g2,
                             std::int32_t b0, std::int32_t b1, std::int32_t b2, CoverMap& cover);
// A texture face with its overlays in one walk over its spans: FillTexture,
// then (env non-null) FillAddTexture of env at eu, ev, then (fog) an
// additive Gouraud pass of tex.Ramp at levels s0..s2. The passes share the
// face's corners and so its spans, and each pixel gets what the separate
// passes would give it one after another.
void FillTextureLayers(Pixel565* target, const Texture& tex,
                       std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                       std::int32_t x2, std::int32_t y2,
                       std::int32_t u0, std::int32_t v0, std::int32_t u1, std::int32_t v1,
                       std::int32_t u2, std::int32_t v2,
                       const Texture* env, std::int32_t eu0, std::int32_t ev0, std::int32_t eu1,
                       std::int32_t ev1, std::int32_t eu2, std::int32_t ev2,
                       bool fog, std::int32_t s0, std::int32_t s1, std::int32_t s2);
// FillTextureLayers drawing only the pixels of its spans the cover map
// leaves unmarked, and marking every pixel of its spans: for faces drawn
// nearest first. Each pixel it draws is the one FillTextureLayers draws.
void FillTextureLayersCovering(Pixel565* target, const Texture& tex,
                               std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                               std::int32_t x2, std::int32_t y2,
                               std::int32_t u0, std::int32_t v0, std::int32_t u1, std::int32_t v1,
                               std::int32_t u2, std::int32_t v2,
                               const Texture* env, std::int32_t eu0, std::int32_t ev0, std::int32_t eu1,
                               std::int32_t ev1, std::int32_t eu2, std::int32_t ev2,
                               bool fog, std::int32_t s0, std::int32_t s1, std::int32_t s2, CoverMap& cover);
// FillFlat (tex.Ramp[level] over the face) the same way.
void FillFlatCovering(Pixel565* target, const Texture& tex,
                      std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                      std::int32_t x2, std::int32_t y2, std::int32_t level, CoverMap& cover);
// bumpU, bumpV: texel offsets with 12 fraction bits.
void FillBump(Pixel565* target, const Texture& tex,
              std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
              std::int32_t x2, std::int32_t y2,
              std::int32_t u0, std::int32_t v0, std::int32_t u1, std::int32_t v1,
              std::int32_t u2, std::int32_t v2,
              std::int32_t s0, std::int32_t s1, std::int32_t s2,
              std::int32_t bumpU, std::int32_t bumpV);

// ---------------------------------------------------------------------------
// Shadow map and depth fillers

constexpr std::int32_t ShadowMapSize = 256;
// 256 x 256 inverse depths (w shr 16) seen from the light, 0 = no caster.
extern std::uint16_t* ShadowMap;
void InitShadowMap();

// Light-space x, y and w = 2147483647 div (light z + 8); writes the maximum
// depth value into ShadowMap, row length FrameWidth, clipped to the view.
void FillShadowDepth(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                     std::int32_t x2, std::int32_t y2,
                     std::int32_t w0, std::int32_t w1, std::int32_t w2);
// Adds envTex's light pattern where the face is the surface nearest to the
// light. u, v are ShadowMap coordinates; samples outside the 256 x 256 grid
// are clamped to it. Levels above 128 are cut to 128.
void FillShadowLight(Pixel565* target, const Texture& envTex,
                     std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                     std::int32_t x2, std::int32_t y2,
                     std::int32_t w0, std::int32_t w1, std::int32_t w2,
                     std::int32_t u0, std::int32_t v0, std::int32_t u1, std::int32_t v1,
                     std::int32_t u2, std::int32_t v2,
                     std::int32_t s0, std::int32_t s1, std::int32_t s2);
// Depth-tested against DepthBuffer (w = 2147483647 div z).
void FillDepthTexture(Pixel565* target, const Texture& tex,
                      std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                      std::int32_t x2, std::int32_t y2,
                      std::int32_t w0, std::int32_t w1, std::int32_t w2,
                      std::int32_t u0, std::int32_t v0, std::int32_t u1, std::int32_t v1,
                      std::int32_t u2, std::int32_t v2);
void FillDepthAddTexture(Pixel565* target, const Texture& tex,
                         std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                         std::int32_t x2, std::int32_t y2,
                         std::int32_t w0, std::int32_t w1, std::int32_t w2,
                         std::int32_t u0, std::int32_t v0, std::int32_t u1, std::int32_t v1,
                         std::int32_t u2, std::int32_t v2);

// Light-view projection: AuxVertices (ShadowMap column, row clamped to
// 0..255; light depth) and AuxPass. Same pose arguments as TransformObject.
void TransformAuxObject(MeshObject& obj, const Camera& lightCamera, float sx, float sy,
                        float sz, float px, float py, float pz, const Quat& q);
// Fills and sorts FaceList with the shadow casters (AuxPass objects).
void CollectAuxFaces(MeshObject* objects, std::int32_t objectCount);
// The same list in the order the casters were found, unsorted: all the depth
// pass needs, since each map entry keeps the largest depth drawn into it
// whatever the order of the faces.
void GatherAuxFaces(MeshObject* objects, std::int32_t objectCount);
// Reshapes a fan object (BuildFanObject) into the cone of light, reading the
// ShadowMap filled this frame. Shade[0] holds the depth parameter.
void BuildLightCone(MeshObject& cone, const Camera& lightCamera);
// ScreenVertices of an object whose vertices are in world space.
void ProjectWithCamera(MeshObject& obj, const Camera& camera);

} // namespace vyr

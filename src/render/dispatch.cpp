// Per-face dispatch: the render mode picks the main filler and its inputs,
// then up to three overlay passes draw the same face again.
#include <algorithm>
#include <type_traits>
#include <cstring>
#include <vector>

#include "core/workers.h"
#include "fx/pixels.h"
#include "render/fill_basic.h"
#include "render/raster_core.h"
#include "render/render.h"

namespace vyr {

std::uint16_t* DepthBuffer = nullptr;

void InitRenderer() {
    if (DepthBuffer == nullptr) DepthBuffer = new std::uint16_t[DepthBufferEntries]();
    InitShadowMap();
}

namespace {

constexpr std::int32_t MaxInt = 2147483647;

// Modes 4, 6, 7: uniformly dark or bright faces take the cheapest filler.
enum class Level { Dark, Bright, Between };
inline Level LevelRule(std::int32_t sum) {
    if (sum <= 3) return Level::Dark;
    if (sum >= 762) return Level::Bright;
    return Level::Between;
}

// The level rule of a face's fog overlay (Dark: none).
inline Level FogLevel(const MeshObject& obj, const Face& face) {
    if (!obj.FogLit) return Level::Dark;
    const std::int32_t* fs = obj.FogShade;
    return LevelRule(fs[face.A] + fs[face.B] + fs[face.C]);
}

// A face of mode 5 or 100 with its overlays in one walk (fog not bright),
// against the cover map when there is one.
void DrawTextureLayers(Pixel565* target, const MeshObject& obj, const Face& face, std::int32_t mode, Level fog,
                       CoverMap* cover) {
    const std::int32_t a = face.A, b = face.B, c = face.C;
    const ScreenVertex* sv = obj.ScreenVertices;
    const TexCoord* tc = mode == ModeTextured ? obj.MapCoords : obj.EnvCoords;
    const TexCoord* ec = obj.EnvCoords;
    const std::int32_t* fs = obj.FogShade;
    const bool env = obj.EnvMapped != 0, fogPass = fog == Level::Between;
    auto fill = [&](auto filler, auto&... map) {
        filler(target, obj.Tex, sv[a].x, sv[a].y, sv[b].x, sv[b].y, sv[c].x, sv[c].y, tc[a].U, tc[a].V, tc[b].U,
               tc[b].V, tc[c].U, tc[c].V, env ? &obj.EnvTexture : nullptr, env ? ec[a].U : 0, env ? ec[a].V : 0,
               env ? ec[b].U : 0, env ? ec[b].V : 0, env ? ec[c].U : 0, env ? ec[c].V : 0, fogPass,
               fogPass ? fs[a] : 0, fogPass ? fs[b] : 0, fogPass ? fs[c] : 0, map...);
    };
    if (cover == nullptr)
        fill(FillTextureLayers);
    else
        fill(FillTextureLayersCovering, *cover);
}

} // namespace

void DrawFace(Pixel565* target, MeshObject& obj, std::int32_t faceIndex) {
    DrawFaceAs(target, obj, faceIndex, obj.RenderMode, obj.BumpShiftU, obj.BumpShiftV);
}

void DrawFaceAs(Pixel565* target, const MeshObject& obj, std::int32_t faceIndex, std::int32_t mode,
                std::int32_t bumpShiftU, std::int32_t bumpShiftV) {
    const Face& face = obj.Faces[faceIndex];
    const std::int32_t a = face.A, b = face.B, c = face.C;
    const ScreenVertex* sv = obj.ScreenVertices;
    const std::int32_t xa = sv[a].x, ya = sv[a].y;
    const std::int32_t xb = sv[b].x, yb = sv[b].y;
    const std::int32_t xc = sv[c].x, yc = sv[c].y;
    const Texture& tex = obj.Tex;
    const TexCoord* mc = obj.MapCoords;
    const std::int32_t* sh = obj.Shade;
    auto shadeSum = [&]() { return sh[a] + sh[b] + sh[c]; };

    switch (mode) {
    case ModeDots:
        DrawFaceDots(target, tex, xa, ya, xb, yb, xc, yc, shadeSum() / 3);
        break;
    case ModeWire:
        DrawFaceWire(target, xa, ya, xb, yb, xc, yc, (face.Flags >> 2) & 1, (face.Flags >> 1) & 1,
                     face.Flags & 1);
        break;
    case ModeFlat:
        FillFlat(target, tex, xa, ya, xb, yb, xc, yc, shadeSum() / 3);
        break;
    case ModeGlass:
        FillGlass(target, tex, xa, ya, xb, yb, xc, yc, shadeSum() / 3);
        break;
    case ModeGouraud:
    case ModeLitTexture:
    case ModeShadedTexture: {
        const std::int32_t s = shadeSum();
        const Level l = LevelRule(s);
        if (l == Level::Dark) {
            FillFlat(target, tex, xa, ya, xb, yb, xc, yc, 0);
        } else if (l == Level::Bright) {
            FillFlat(target, tex, xa, ya, xb, yb, xc, yc, 255);
        } else if (mode == ModeGouraud) {
            FillGouraud(target, tex, xa, ya, xb, yb, xc, yc, sh[a], sh[b], sh[c]);
        } else if (mode == ModeLitTexture) {
            FillLitTexture(target, tex, xa, ya, xb, yb, xc, yc, mc[a].U, mc[a].V, mc[b].U,
                           mc[b].V, mc[c].U, mc[c].V, s / 3);
        } else {
            FillShadedTexture(target, tex, xa, ya, xb, yb, xc, yc, mc[a].U, mc[a].V, mc[b].U,
                              mc[b].V, mc[c].U, mc[c].V, sh[a], sh[b], sh[c]);
        }
        break;
    }
    case ModeTextured:
    case ModeEnvTexture: {
        // The environment and fog overlays below join the texture's walk over
        // the face's spans unless a pass between them or a bright fog (which
        // covers the face flat) would see the texture alone.
        const Level fog = FogLevel(obj, face);
        if (!obj.AuxPass && fog != Level::Bright) {
            DrawTextureLayers(target, obj, face, mode, fog, nullptr);
            return;
        }
        const TexCoord* tc = mode == ModeTextured ? mc : obj.EnvCoords;
        FillTexture(target, tex, xa, ya, xb, yb, xc, yc, tc[a].U, tc[a].V, tc[b].U, tc[b].V,
                    tc[c].U, tc[c].V);
        break;
    }
    case ModeKeyedTexture:
        FillKeyedTexture(target, tex, xa, ya, xb, yb, xc, yc, mc[a].U, mc[a].V, mc[b].U, mc[b].V,
                         mc[c].U, mc[c].V);
        break;
    case ModeColourLight:
        FillColourLight(target, tex, xa, ya, xb, yb, xc, yc, mc[a].U, mc[a].V, mc[b].U, mc[b].V,
                        mc[c].U, mc[c].V, obj.ShadeRed[a], obj.ShadeRed[b], obj.ShadeRed[c],
                        obj.ShadeGreen[a], obj.ShadeGreen[b], obj.ShadeGreen[c],
                        obj.ShadeBlue[a], obj.ShadeBlue[b], obj.ShadeBlue[c]);
        break;
    case ModeDepthTexture:
        FillDepthTexture(target, tex, xa, ya, xb, yb, xc, yc, MaxInt / sv[a].z, MaxInt / sv[b].z,
                         MaxInt / sv[c].z, mc[a].U, mc[a].V, mc[b].U, mc[b].V, mc[c].U, mc[c].V);
        break;
    case ModeDepthAddTexture:
        FillDepthAddTexture(target, tex, xa, ya, xb, yb, xc, yc, MaxInt / sv[a].z,
                            MaxInt / sv[b].z, MaxInt / sv[c].z, mc[a].U, mc[a].V, mc[b].U,
                            mc[b].V, mc[c].U, mc[c].V);
        break;
    case ModeBump:
        FillBump(target, tex, xa, ya, xb, yb, xc, yc, mc[a].U, mc[a].V, mc[b].U, mc[b].V,
                 mc[c].U, mc[c].V, sh[a], sh[b], sh[c], bumpShiftU, bumpShiftV);
        break;
    case ModeShadowDepth: {
        const Vec3i* av = obj.AuxVertices;
        FillShadowDepth(av[a].x, av[a].y, av[b].x, av[b].y, av[c].x, av[c].y,
                        MaxInt / (av[a].z + 8), MaxInt / (av[b].z + 8), MaxInt / (av[c].z + 8));
        return; // the shadow pass draws no overlays
    }
    case ModeHalfTexture:
        FillHalfTexture(target, tex, xa, ya, xb, yb, xc, yc, mc[a].U, mc[a].V, mc[b].U, mc[b].V,
                        mc[c].U, mc[c].V);
        break;
    case ModeAddTexture:
    case ModeParticleAdd:
    case ModeHalo:
        FillAddTexture(target, tex, xa, ya, xb, yb, xc, yc, mc[a].U, mc[a].V, mc[b].U, mc[b].V,
                       mc[c].U, mc[c].V);
        break;
    case ModeBurnTexture:
    case ModeParticleBurn:
        FillBurnTexture(target, tex, xa, ya, xb, yb, xc, yc, mc[a].U, mc[a].V, mc[b].U, mc[b].V,
                        mc[c].U, mc[c].V);
        break;
    case ModeAddGouraud: {
        const Level l = LevelRule(shadeSum());
        if (l == Level::Bright)
            FillFlat(target, tex, xa, ya, xb, yb, xc, yc, 255);
        else if (l == Level::Between)
            FillAddGouraud(target, tex, xa, ya, xb, yb, xc, yc, sh[a], sh[b], sh[c]);
        break;
    }
    default:
        break; // no main fill; the overlays still run
    }

    if (obj.EnvMapped) {
        const TexCoord* ec = obj.EnvCoords;
        FillAddTexture(target, obj.EnvTexture, xa, ya, xb, yb, xc, yc, ec[a].U, ec[a].V, ec[b].U,
                       ec[b].V, ec[c].U, ec[c].V);
    }

    if (obj.AuxPass) {
        const Vec3i* av = obj.AuxVertices;
        const std::int32_t sumX = av[a].x + av[b].x + av[c].x;
        const std::int32_t sumY = av[a].y + av[b].y + av[c].y;
        if (av[a].z > 0 && av[b].z > 0 && av[c].z > 0 && sumX > 3 && sumX < 762 && sumY > 3 &&
            sumY < 762 && shadeSum() > 3) {
            FillShadowLight(target, obj.EnvTexture, xa, ya, xb, yb, xc, yc, MaxInt / av[a].z,
                            MaxInt / av[b].z, MaxInt / av[c].z, av[a].x, av[a].y, av[b].x,
                            av[b].y, av[c].x, av[c].y, sh[a], sh[b], sh[c]);
        }
    }

    if (obj.FogLit) {
        const std::int32_t* fs = obj.FogShade;
        const Level l = LevelRule(fs[a] + fs[b] + fs[c]);
        if (l == Level::Bright)
            FillFlat(target, tex, xa, ya, xb, yb, xc, yc, 255);
        else if (l == Level::Between)
            FillAddGouraud(target, tex, xa, ya, xb, yb, xc, yc, fs[a], fs[b], fs[c]);
    }
}

bool CoversWhatIsBehind(const MeshObject& obj) {
    // The overlays and the shadow-light pass are drawn on top of the main
    // fill; a face with one is left to DrawFace.
    if (obj.EnvMapped || obj.AuxPass || obj.FogLit) return false;
    return obj.RenderMode == ModeColourLight || obj.RenderMode == ModeTextured;
}

void ClearCoverMap(CoverMap& map, std::int32_t rows) {
    std::memset(map.Drawn, 0, sizeof map.Drawn[0] * static_cast<std::size_t>(rows));
}

bool OverwritesWhatIsBehind(const MeshObject& obj) {
    return !obj.AuxPass && (obj.RenderMode == ModeTextured || obj.RenderMode == ModeEnvTexture);
}

bool DrawsOnItsOwnPixels(const MeshObject& obj) {
    switch (obj.RenderMode) {
    case ModeFlat:
    case ModeGouraud:
    case ModeTextured:
    case ModeLitTexture:
    case ModeShadedTexture:
    case ModeGlass:
    case ModeKeyedTexture:
    case ModeColourLight:
    case ModeHalfTexture:
    case ModeEnvTexture:
    case ModeAddTexture:
    case ModeBurnTexture:
    case ModeAddGouraud:
    case ModeParticleAdd:
    case ModeParticleBurn:
    case ModeHalo:
        return true;
    default:
        return false;
    }
}

namespace {

// The faces of a list drawn nearest first that read what lies under them,
// each kept with the pixels of its box that the map showed drawn when the
// walk from the near end reached it: those are drawn by a nearer face, which
// the list draws after this one, so whatever this one made of them is lost.
// Only this thread's rows are kept.
struct LaterFaces {
    struct Entry {
        std::int32_t k;                     // the face's place in the list
        std::int32_t top, bottom, xl, xr;   // its box: rows [top, bottom), columns [xl, xr)
        std::int64_t bits;                  // into Bits; -1 when none was drawn
    };
    std::vector<Entry> Faces;
    std::vector<std::uint64_t> Bits;
    std::vector<Pixel565> Kept;
};

// The box of a face's spans (empty when top >= bottom). The core's spans of
// a face whose corners lie within 2^17 of the origin stay between its
// corners' columns (no traced x wraps); for others the whole view.
void FaceBox(const MeshObject& o, const Face& f, std::int32_t width, std::int32_t rows, LaterFaces::Entry& e) {
    const ScreenVertex* sv = o.ScreenVertices;
    const ScreenVertex &a = sv[f.A], &b = sv[f.B], &c = sv[f.C];
    auto near = [](std::int32_t v) { return v >= -(1 << 17) && v <= (1 << 17); };
    std::int32_t top = 0, bottom = rows, xl = 0, xr = width;
    if (near(a.x) && near(b.x) && near(c.x) && near(a.y) && near(b.y) && near(c.y)) {
        top = std::max(std::min({a.y, b.y, c.y}), 0);
        bottom = std::min(std::max({a.y, b.y, c.y}), rows);
        xl = std::max(std::min({a.x, b.x, c.x}), 0);
        xr = std::min(std::max({a.x, b.x, c.x}) + 1, width);
    }
    if (xl >= xr) bottom = top;
    e.top = top;
    e.bottom = bottom;
    e.xl = xl;
    e.xr = xr;
}

// Calls at(r, w, mask) for each of this thread's rows of the box and each
// map word it reaches, mask holding the box's columns of that word.
template <typename At>
void ForBoxWords(const LaterFaces::Entry& e, At&& at) {
    const SpanWords s = WordsOf(e.xl, e.xr);
    for (std::int32_t r = FirstOwnedRow(e.top); r < e.bottom; r += RowStride)
        for (std::int32_t w = s.first; w <= s.last; ++w)
            at(r, w, s.Mask(w));
}

} // namespace

void DrawFaceListNearestFirst(Pixel565* target, MeshObject* objects, const CoverMap* settled) {
    const VisibleFaceList& list = FaceList;
    const std::int32_t width = FrameWidth;
    const std::int32_t rows = FrameHeight < kEdgeRows ? FrameHeight : kEdgeRows;
    bool nearestFirst = width > 0 && width <= CoverWords * 64 && rows > 0;
    for (std::int32_t k = 0; nearestFirst && k < list.Count; ++k)
        nearestFirst = DrawsOnItsOwnPixels(objects[list.Ref[k].ObjectIndex]);
    // One map per drawing thread: each marks only the rows it draws.
    static CoverMap maps[kMaxWorkers];
    static LaterFaces laters[kMaxWorkers];
    ForEachWorker([&](std::int32_t part, std::int32_t) {
        if (!nearestFirst) {
            for (std::int32_t k = list.Count - 1; k >= 0; --k)
                DrawFace(target, objects[list.Ref[k].ObjectIndex], list.Ref[k].FaceIndex);
            return;
        }
        CoverMap& map = maps[part];
        LaterFaces& later = laters[part];
        later.Faces.clear();
        later.Bits.clear();
        if (settled != nullptr)
            std::memcpy(map.Drawn, settled->Drawn, sizeof map.Drawn[0] * static_cast<std::size_t>(rows));
        else
            ClearCoverMap(map, rows);
        for (std::int32_t k = 0; k < list.Count; ++k) {
            const MeshObject& o = objects[list.Ref[k].ObjectIndex];
            const Face& f = o.Faces[list.Ref[k].FaceIndex];
            const ScreenVertex* sv = o.ScreenVertices;
            if (o.RenderMode == ModeColourLight && CoversWhatIsBehind(o)) {
                const TexCoord* mc = o.MapCoords;
                const std::int32_t a = f.A, b = f.B, c = f.C;
                FillColourLightCovering(target, o.Tex, sv[a].x, sv[a].y, sv[b].x, sv[b].y, sv[c].x, sv[c].y,
                                        mc[a].U, mc[a].V, mc[b].U, mc[b].V, mc[c].U, mc[c].V, o.ShadeRed[a],
                                        o.ShadeRed[b], o.ShadeRed[c], o.ShadeGreen[a], o.ShadeGreen[b],
                                        o.ShadeGreen[c], o.ShadeBlue[a], o.ShadeBlue[b], o.ShadeBlue[c], map);
                continue;
            }
            if (OverwritesWhatIsBehind(o)) {
                const Level fog = FogLevel(o, f);
                // A bright fog's flat fill is all that stays of such a face.
                if (fog == Level::Bright)
                    FillFlatCovering(target, o.Tex, sv[f.A].x, sv[f.A].y, sv[f.B].x, sv[f.B].y, sv[f.C].x,
                                     sv[f.C].y, 255, map);
                else
                    DrawTextureLayers(target, o, f, o.RenderMode, fog, &map);
                continue;
            }
            // A face that reads the pixels under it waits for every face
            // farther than it; the pixels a nearer face drew are noted now.
            LaterFaces::Entry e{k, 0, 0, 0, 0, -1};
            FaceBox(o, f, width, rows, e);
            if (e.top >= e.bottom) continue;
            const std::size_t at = later.Bits.size();
            bool none = true, all = true;
            ForBoxWords(e, [&](std::int32_t r, std::int32_t w, std::uint64_t mask) {
                const std::uint64_t drawn = map.Drawn[r][w] & mask;
                later.Bits.push_back(drawn);
                none = none && drawn == 0;
                all = all && drawn == mask;
            });
            // Drawn over whole on this thread's rows: nothing of it stays.
            if (all) {
                later.Bits.resize(at);
                continue;
            }
            if (none)
                later.Bits.resize(at);
            else
                e.bits = static_cast<std::int64_t>(at);
            later.Faces.push_back(e);
        }
        // At a pixel, the list drawn farthest first leaves the value its
        // nearest overwriting face there sets (or what the view held), then
        // every other face nearer than that one, farthest first, each from
        // the value the one before left. The overwriting faces above left
        // the first; the others follow here farthest first, and each puts
        // back as they were the pixels a nearer overwriting face drew (those
        // marked when the walk reached it): the same frame.
        for (auto it = later.Faces.rbegin(); it != later.Faces.rend(); ++it) {
            const LaterFaces::Entry& e = *it;
            MeshObject& o = objects[list.Ref[e.k].ObjectIndex];
            if (e.bits < 0) {
                DrawFace(target, o, list.Ref[e.k].FaceIndex);
                continue;
            }
            auto eachDrawn = [&](auto&& pixel) {
                const std::uint64_t* bits = later.Bits.data() + e.bits;
                ForBoxWords(e, [&](std::int32_t r, std::int32_t w, std::uint64_t) {
                    for (std::uint64_t m = *bits++; m != 0; m &= m - 1)
                        pixel(target[r * width + (w << 6) + __builtin_ctzll(m)]);
                });
            };
            later.Kept.clear();
            eachDrawn([&](Pixel565 p) { later.Kept.push_back(p); });
            DrawFace(target, o, list.Ref[e.k].FaceIndex);
            std::size_t n = 0;
            eachDrawn([&](Pixel565& p) { p = later.Kept[n++]; });
        }
    });
}

} // namespace vyr

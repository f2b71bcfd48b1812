// Per-face dispatch: the render mode picks the main filler and its inputs,
// then up to three overlay passes draw the same face again.
#include "fx/pixels.h"
#include "render/fill_basic.h"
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
        const TexCoord* tc = mode == ModeTextured ? mc : obj.EnvCoords;
        // The environment and fog overlays below join the texture's walk over
        // the face's spans unless a pass between them or a bright fog (which
        // covers the face flat) would see the texture alone.
        const Level fog = obj.FogLit ? LevelRule(obj.FogShade[a] + obj.FogShade[b] + obj.FogShade[c])
                                     : Level::Dark;
        if (!obj.AuxPass && fog != Level::Bright) {
            const TexCoord* ec = obj.EnvCoords;
            const std::int32_t* fs = obj.FogShade;
            const bool env = obj.EnvMapped != 0, fogPass = fog == Level::Between;
            FillTextureLayers(target, tex, xa, ya, xb, yb, xc, yc, tc[a].U, tc[a].V, tc[b].U, tc[b].V,
                              tc[c].U, tc[c].V, env ? &obj.EnvTexture : nullptr, env ? ec[a].U : 0,
                              env ? ec[a].V : 0, env ? ec[b].U : 0, env ? ec[b].V : 0, env ? ec[c].U : 0,
                              env ? ec[c].V : 0, fogPass, fogPass ? fs[a] : 0, fogPass ? fs[b] : 0,
                              fogPass ? fs[c] : 0);
            return;
        }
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

} // namespace vyr

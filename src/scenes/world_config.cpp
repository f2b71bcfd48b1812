/*
 * Loads each world of the show from its 3ds file into a fixed-size object array and sets every
 * object up for the renderer. Each Load function first calls LoadWorldWithRoom, which refuses a
 * file that leaves too few free slots. Most loaders then return at once; the fog loader goes on
 * and builds its fog lights from whatever loaded. StandardSetup then gives every loaded object
 * normals and default flags. After that, rules matched by name or by index set textures, render
 * modes and lighting. Last, extra objects are written into the free slots after the loaded ones:
 * halos, one particle object per light, and the shadow world's fan. The results land in shared
 * globals such as the worlds, their emitter arrays, FogLights, FlexBodies and the rest shapes.
 */
#include "scenes/world_config.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/fmath.h"
#include "scenes/assets.h"
#include "world/cloth.h"
#include "world/loader.h"
#include "world/procedural.h"
#include "world/tracks.h"
#include "world/vecmath.h"

namespace vyr {

// Plain substring test, so a key also matches longer names. For example, "Light" matches "Lightem"
// and "1" matches any name holding that digit. Rules in the loaders therefore stack, and the last
// one that matches wins.
bool NameHas(const MeshObject& obj, const char* key) {
    return std::strstr(obj.Name.Text, key) != nullptr;
}

bool LoadWorldWithRoom(World& world, const char* name, std::int32_t capacity, std::int32_t fixed,
                       ParticleEmitter** emitters) {
    world = World{};
    world.Objects = new MeshObject[capacity];
    world.Capacity = capacity;
    LoadWorld(name, world);
    // Summed in 64 bits so a large object count plus the extra slots cannot overflow. Example: 8
    // objects, fixed 1 and 3 lights with emitters need 12 slots, so a capacity of 10 is refused.
    const std::int64_t needed =
        static_cast<std::int64_t>(world.ObjectCount) + fixed + (emitters ? world.LightCount : 0);
    const bool fits = needed <= capacity;
    if (!fits) {
        std::fprintf(stderr,
                     "vyr: world \"%s\" holds %d objects and %d lights: with the %lld objects added at load "
                     "it needs %lld slots but has room for %d; the world is left empty\n",
                     name, world.ObjectCount, world.LightCount,
                     static_cast<long long>(needed - world.ObjectCount), static_cast<long long>(needed),
                     capacity);
        // With all counts at zero, every later loop over objects, cameras or lights does nothing.
        // The emitter array below is then sized to one.
        world.ObjectCount = 0;
        world.CameraCount = 0;
        world.LightCount = 0;
    }
    if (emitters) *emitters = new ParticleEmitter[world.LightCount > 0 ? world.LightCount : 1];
    return fits;
}

namespace {

// Runs only over the objects read from the file, before anything is appended, so appended objects
// keep whatever their builders set. Each loader overrides these defaults afterwards. Only the x
// component of the U bump axis and the y component of the V axis are written.
void StandardSetup(World& w) {
    for (std::int32_t i = 0; i < w.ObjectCount; ++i) {
        MeshObject& o = w.Objects[i];
        ComputeNormals(o);
        o.BoxCull = 1;
        o.NoFarCull = 1;
        o.FogLit = 0;
        o.DoubleSided = 0;
        o.BumpAxisU.x = 4096;
        o.BumpAxisV.y = 4096;
    }
}

// Writes into the first free slot and then advances ObjectCount, so the next append lands after
// it. Room for the slot is guaranteed only by the `fixed` count passed to LoadWorldWithRoom. `n`
// goes straight to BuildHaloObject; callers pass the light count, 1, or a vertex total.
MeshObject& AppendHalo(World& w, std::int32_t divisor, std::int32_t maxSize, std::int32_t n,
                       const Texture& texture) {
    MeshObject& o = w.Objects[w.ObjectCount];
    BuildHaloObject(o, divisor, maxSize, n);
    o.Tex = texture;
    o.NoFarCull = 1;
    ++w.ObjectCount;
    return o;
}

// Filled by position in the loaders, so brace values map in this order: life, size, count,
// lifeSpread, positionSpread, velocitySpread, velocity, acceleration.
struct ParticleParams {
    std::int32_t life, size, count, lifeSpread, positionSpread, velocitySpread;
    Vec3i velocity, acceleration;
};

// Uses the emitter record with the same index as the light, so `emitters` must hold at least
// LightCount records. Like AppendHalo, it takes the first free slot and advances the count.
MeshObject& AppendParticles(World& w, ParticleEmitter* emitters, std::int32_t light, const ParticleParams& p,
                            const Texture& texture) {
    MeshObject& o = w.Objects[w.ObjectCount];
    const Light& l = w.Lights[light];
    Vec3i centre;
    // The light's position is scaled by 4096 into the particle coordinates. For example, a light
    // at X = 2 gives a centre x of 8192.
    SetVec3i(centre, l.X * 4096, l.Y * 4096, l.Z * 4096);
    BuildParticleObject(o, emitters[light], centre, p.velocity, p.acceleration, p.life, p.size, p.count,
                        p.lifeSpread, p.positionSpread, p.velocitySpread, 666);
    o.Tex = texture;
    ++w.ObjectCount;
    return o;
}

// Builds a Vec3i inside an expression, for the ParticleParams initialisers below.
Vec3i V(std::int32_t x, std::int32_t y, std::int32_t z) {
    Vec3i v;
    SetVec3i(v, x, y, z);
    return v;
}

// Stores each vertex of one object as floats, plus indices into a shared table of distinct angles.
// An index past the counted objects leaves a default RestShape. Cosines is allocated the same size
// as Angles but is not filled here.
void RestCopy(const World& w, std::int32_t index, RestShape& rest) {
    rest = RestShape{};
    if (index >= w.ObjectCount) return;
    const MeshObject& o = w.Objects[index];
    const std::int32_t count = o.VertexCount > 0 ? o.VertexCount : 0;
    rest.Count = count;
    // At least one element is allocated, so the arrays are never zero-length even for an object
    // without vertices.
    rest.Points = new RestPoint[count > 0 ? count : 1];
    // Every vertex's three angles by bit pattern, then each one's place
    // among the distinct ones.
    std::vector<std::uint32_t> bits(3 * static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        RestPoint& r = rest.Points[i];
        SetVec3(r.At, static_cast<float>(o.Vertices[i].x), static_cast<float>(o.Vertices[i].y),
                static_cast<float>(o.Vertices[i].z));
        // Two vertices on the same ray from the origin, such as (1,0,0) and (2,0,0), get equal
        // angle triples and so end up sharing table entries.
        const float angles[3] = {Atan2F(r.At.x, r.At.y), Atan2F(r.At.x, r.At.z), Atan2F(r.At.y, r.At.z)};
        std::memcpy(&bits[3 * static_cast<std::size_t>(i)], angles, sizeof angles);
    }
    std::vector<std::uint32_t> distinct = bits;
    // Sorted and made unique by bit pattern, not by numeric value. So 0.0 and -0.0 stay distinct,
    // and Angles comes out in bit-pattern order. Lookup needs only exact equality, which
    // lower_bound finds because every value is present.
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    rest.AngleCount = static_cast<std::int32_t>(distinct.size());
    rest.Angles = new float[distinct.empty() ? 1 : distinct.size()];
    rest.Cosines = new float[distinct.empty() ? 1 : distinct.size()];
    if (!distinct.empty()) std::memcpy(rest.Angles, distinct.data(), distinct.size() * sizeof(float));
    auto place = [&](std::uint32_t b) {
        return static_cast<std::int32_t>(std::lower_bound(distinct.begin(), distinct.end(), b) - distinct.begin());
    };
    for (std::int32_t i = 0; i < count; ++i) {
        RestPoint& r = rest.Points[i];
        r.XY = place(bits[3 * static_cast<std::size_t>(i)]);
        r.XZ = place(bits[3 * static_cast<std::size_t>(i) + 1]);
        r.YZ = place(bits[3 * static_cast<std::size_t>(i) + 2]);
    }
}

} // namespace

void LoadUfoWorld() {
    World& w = UfoWorld;
    if (!LoadWorldWithRoom(w, "3ds\\ufo.3ds", 10, 1, nullptr)) return;
    StandardSetup(w);
    for (std::int32_t i = 0; i < w.ObjectCount; ++i) {
        MeshObject& o = w.Objects[i];
        o.EnvTexture = TexEnvMap;
        o.RenderMode = 5;
        o.Lit = 0;
        // These tests run in turn, so a name holding both "UFO" and "01" ends with TexBump4 and
        // mode 99.
        if (NameHas(o, "UFO")) { o.Tex = TexUfo; o.EnvMapped = 1; }
        if (NameHas(o, "01")) { o.Tex = TexBump4; o.RenderMode = 99; o.EnvMapped = 1; }
        if (NameHas(o, "02")) { o.Tex = TexBump2; o.RenderMode = 99; o.EnvMapped = 1; }
        if (NameHas(o, "03")) { o.Tex = TexUfo; o.RenderMode = 99; o.EnvMapped = 1; }
    }
    // Set only when the file has a camera; the same guard is used by the other loaders.
    if (w.CameraCount > 0) w.Cameras[0].FocalX = w.Cameras[0].FocalY = 400;
    AppendHalo(w, 20, 100, w.LightCount, TexCorona);
}

void LoadHangarWorld() {
    World& w = HangarWorld;
    // Capacity 40 must hold the file's objects, the halo and one particle object per light.
    if (!LoadWorldWithRoom(w, "3ds\\hangar.3ds", 40, 1, &HangarEmitters)) return;
    StandardSetup(w);
    for (std::int32_t i = 0; i < w.ObjectCount; ++i) {
        MeshObject& o = w.Objects[i];
        o.EnvTexture = TexEnvMap;
        o.DoubleSided = 0;
        o.RenderMode = 7;
        o.Tex = TexBump2;
        o.EnvMapped = 0;
        o.Lit = 1;
        if (NameHas(o, "UFO")) { o.RenderMode = 5; o.Tex = TexUfo; o.Lit = 0; o.EnvMapped = 1; }
        if (NameHas(o, "Torus")) { o.Tex = TexBump; o.EnvMapped = 1; }
        if (NameHas(o, "Organica")) { o.RenderMode = 5; o.EnvMapped = 1; o.Lit = 0; o.Tex = TexBump4; }
        if (NameHas(o, "Kugel")) { o.RenderMode = 101; o.Lit = 0; o.DoubleSided = 1; }
    }
    for (std::int32_t i = 0; i < w.LightCount; ++i) w.Lights[i].Intensity = 400;
    AppendHalo(w, 60, 80, w.LightCount, TexCorona);
    const ParticleParams last{200, 600, 200, 80, 56000, 16000, V(0, 0, 0), V(0, 0, -16)};
    const ParticleParams secondToLast{250, 600, 100, 100, 32000, 8000, V(0, 0, 32000), V(0, 0, 0)};
    const ParticleParams other{150, 350, 100, 50, 32000, 16000, V(0, 0, 24000), V(0, 0, -80)};
    for (std::int32_t i = 0; i < w.LightCount; ++i) {
        // The last light gets `last` and the one before it `secondToLast`; every other light gets
        // `other`. With only one light, just `last` is used.
        const ParticleParams& p =
            i == w.LightCount - 1 ? last : (i == w.LightCount - 2 ? secondToLast : other);
        AppendParticles(w, HangarEmitters, i, p, TexFlare2).NoFarCull = 1;
    }
    if (w.CameraCount > 0) {
        w.Cameras[0].Zoom = 1.4f;
        w.Cameras[0].FocalX = w.Cameras[0].FocalY = 1000;
    }
}

void LoadFogWorld() {
    World& w = FogWorld;
    const bool ok = LoadWorldWithRoom(w, "3ds\\fog.3ds", 20, 0, nullptr);
    if (ok) {
        StandardSetup(w);
        for (std::int32_t i = 0; i < w.ObjectCount; ++i) {
            MeshObject& o = w.Objects[i];
            o.EnvTexture = TexEnvMap;
            o.DoubleSided = 0;
            o.FogLit = 1;
            o.Lit = 0;
            if (NameHas(o, "Rohr") || NameHas(o, "Geosph")) {
                o.Tex = TexRohr;
                o.RenderMode = 5;
                o.EnvMapped = 1;
            } else {
                o.Tex = TexEnvMap;
                o.RenderMode = 100;
                o.EnvMapped = 0;
            }
        }
    }
    // Built even when the load was refused. Then LightCount is zero and the array holds one unused
    // entry.
    FogLightCount = w.LightCount;
    FogLights = new FogLight[FogLightCount > 0 ? FogLightCount : 1];
    for (std::int32_t i = 0; i < FogLightCount; ++i) {
        FogLights[i].X = w.Lights[i].X;
        FogLights[i].Y = w.Lights[i].Y;
        FogLights[i].Z = w.Lights[i].Z;
        FogLights[i].Radius = 1000;
        FogLights[i].Divisor = 16;
    }
    if (w.CameraCount > 0) w.Cameras[0].FocalX = w.Cameras[0].FocalY = 600;
}

void LoadPsychoWorld() {
    World& w = PsychoWorld;
    if (!LoadWorldWithRoom(w, "3ds\\psycho.3ds", 20, 1, &PsychoEmitters)) return;
    StandardSetup(w);
    for (std::int32_t i = 0; i < w.ObjectCount; ++i) {
        MeshObject& o = w.Objects[i];
        o.Tex = TexUfo;
        o.EnvTexture = TexEnvMap;
        o.DoubleSided = 0;
        o.RenderMode = 5;
        o.EnvMapped = 1;
        o.Lit = 0;
    }
    AppendHalo(w, 50, 100, w.LightCount, TexCorona);
    const ParticleParams p{200, 250, 200, 50, 8000, 48000, V(0, 0, 0), V(0, 0, 0)};
    for (std::int32_t i = 0; i < w.LightCount; ++i)
        AppendParticles(w, PsychoEmitters, i, p, TexFlare2).NoFarCull = 1;
}

void LoadTwistWorld() {
    World& w = TwistWorld;
    if (!LoadWorldWithRoom(w, "3ds\\twist.3ds", 40, 1, &TwistEmitters)) return;
    StandardSetup(w);
    for (std::int32_t i = 0; i < w.ObjectCount; ++i) {
        MeshObject& o = w.Objects[i];
        o.RenderMode = 5;
        o.Tex = TexTwist;
        o.EnvTexture = TexEnvMap;
        o.DoubleSided = 0;
        o.EnvMapped = 0;
        o.Lit = 0;
    }
    // The rules address objects by their position in the file.
    auto at = [&](std::int32_t i) -> MeshObject* { return i < w.ObjectCount ? &w.Objects[i] : nullptr; };
    if (MeshObject* o = at(2)) o->Tex = TexStars;
    if (MeshObject* o = at(3)) o->Tex = TexStars2;
    if (MeshObject* o = at(4)) o->Tex = TexStars3;
    if (MeshObject* o = at(5)) o->Tex = TexStars5;
    if (MeshObject* o = at(6)) {
        o->RenderMode = 1;
        // Every vertex is given full shade for render mode 1.
        for (std::int32_t v = 0; v < o->VertexCount; ++v) o->Shade[v] = 255;
    }
    if (MeshObject* o = at(7)) { o->RenderMode = 5; o->EnvMapped = 1; }
    // Objects 1 and 0 are set after 2 to 7, with no overlap, so the order of these rules does not
    // change the result.
    if (MeshObject* o = at(1)) { o->Tex = TexLight; o->RenderMode = 101; o->DoubleSided = 1; }
    if (MeshObject* o = at(0)) { o->DoubleSided = 1; o->RenderMode = 5; o->Tex = TexLand4; }
    for (std::int32_t i = 8; i <= 12; ++i)
        if (MeshObject* o = at(i)) { o->RenderMode = 5; o->DoubleSided = 1; o->Tex = TexLand4; }
    for (std::int32_t i = 13; i <= 15; ++i)
        if (MeshObject* o = at(i)) { o->RenderMode = 101; o->Tex = TexStars3; o->DoubleSided = 1; }
    for (std::int32_t i = 16; i <= 20; ++i)
        if (MeshObject* o = at(i)) { o->RenderMode = 100; o->Tex = TexStars3; }
    AppendHalo(w, 1024, 100, w.LightCount, TexCorona);
    for (std::int32_t i = 0; i < w.LightCount; ++i) {
        // Only the first light's particles get the longer life and smaller size.
        const ParticleParams p = i == 0 ? ParticleParams{300, 6000, 120, 50, 160000, 480000, V(0, 0, 240000),
                                                         V(0, 0, -2400)}
                                        : ParticleParams{100, 18000, 120, 20, 160000, 480000, V(0, 0, 240000),
                                                         V(0, 0, -2400)};
        MeshObject& o = AppendParticles(w, TwistEmitters, i, p, TexFlare2);
        // BoxCull is set explicitly on these particle objects; StandardSetup never reached them.
        o.BoxCull = 0;
        o.NoFarCull = 1;
    }
}

void LoadBumpWorld() {
    World& w = BumpWorld;
    if (!LoadWorldWithRoom(w, "3ds\\rbump.3ds", 20, 1, nullptr)) return;
    StandardSetup(w);
    for (std::int32_t i = 0; i < w.ObjectCount; ++i) {
        MeshObject& o = w.Objects[i];
        if (NameHas(o, "Quader")) o.Tex = TexBump;
        else if (NameHas(o, "Outta")) o.Tex = TexM3;
        else if (NameHas(o, "Organica")) o.Tex = TexBump4;
        else o.Tex = TexBump2;
        o.EnvTexture = TexBump;
        o.DoubleSided = 0;
        o.EnvMapped = 0;
        if (NameHas(o, "Outta")) {
            o.RenderMode = 5;
            o.Lit = 0;
        } else {
            o.RenderMode = 12;
            o.Lit = 1;
        }
    }
    if (w.LightCount > 0) w.Lights[0].Intensity = 1000;
    AppendHalo(w, 1, 80, w.LightCount, TexFlare3);
}

void LoadLightWorld() {
    World& w = LightWorld;
    // Reset before loading, so a refused or mirror-less world leaves -1. If several objects hold
    // "Mirror", the last one wins.
    MirrorObjectIndex = -1;
    if (!LoadWorldWithRoom(w, "3ds\\light.3ds", 50, 1, &LightEmitters)) return;
    StandardSetup(w);
    for (std::int32_t i = 0; i < w.ObjectCount; ++i) {
        MeshObject& o = w.Objects[i];
        o.RenderMode = 10;
        o.Tex = TexRohrPcx;
        o.EnvTexture = TexRohrPcx;
        o.Lit = 1;
        o.DoubleSided = 0;
        o.EnvMapped = 0;
        if (NameHas(o, "Mirror")) {
            o.Tex = MirrorTexture;
            o.RenderMode = 5;
            o.Lit = 0;
            o.DoubleSided = 1;
            MirrorObjectIndex = i;
        }
        if (NameHas(o, "Cube")) {
            o.Tex = TexSky;
            o.RenderMode = 5;
            o.Lit = 0;
        }
    }
    for (std::int32_t i = 0; i < w.LightCount; ++i) {
        KeyTrack& path = w.Lights[i].PathTrack;
        // Each light gets 20 keys, 150 apart, at positions drawn from k = (i+1)(j+1). Example:
        // light 0, key 2 has k = 3, time 300 and position (3500, 4000, 4500).
        InitKeyTrack(path, 20);
        for (std::int32_t j = 0; j < 20; ++j) {
            const std::int32_t k = (i + 1) * (j + 1);
            AddKey(path, 150 * j, 0.5f, static_cast<float>((k % 6) * 1000 + 500),
                   static_cast<float>((k % 5) * 1000 + 1000), static_cast<float>((k % 4) * 1000 + 1500));
        }
        // Tangents need every key in place first, so this runs after the loop.
        ComputeTangents(path);
    }
    AppendHalo(w, 50, 50, w.LightCount, TexCorona2);
    for (std::int32_t i = 0; i < w.LightCount; ++i) {
        const ParticleParams p = i < 5 ? ParticleParams{100, 800, 30, 50, 80000, 16000, V(0, 0, 40000),
                                                        V(0, 0, -400)}
                                       : ParticleParams{150, 800, 100, 200, 80000, 16000, V(0, 0, 40000),
                                                        V(0, 0, -400)};
        MeshObject& o = AppendParticles(w, LightEmitters, i, p, TexFlare3);
        o.NoFarCull = 1;
        // Only the first five lights' particle objects keep box culling.
        o.BoxCull = i < 5 ? 1 : 0;
    }
    // Runs after the appends, so kLightPulseObject is checked against the count that now includes
    // halo and particles.
    RestCopy(w, kLightPulseObject, LightRest);
}

void LoadShadowWorld() {
    World& w = ShadowWorld;
    // The halo and, in the slot after it, the light cone.
    if (!LoadWorldWithRoom(w, "3ds\\shadow.3ds", 10, 2, nullptr)) return;
    StandardSetup(w);
    for (std::int32_t i = 0; i < w.ObjectCount; ++i) {
        MeshObject& o = w.Objects[i];
        o.RenderMode = 5;
        o.Tex = TexCheck2;
        o.EnvTexture = TexSpot;
        o.DoubleSided = 0;
        o.EnvMapped = 0;
        o.Lit = 1;
    }
    if (w.ObjectCount > 0) {
        w.Objects[0].RenderMode = 100;
        w.Objects[0].Tex = TexOutta2;
    }
    // A single halo point, whatever the number of lights.
    AppendHalo(w, 1, 90, 1, TexFlare3);
    // ObjectCount is not advanced after the fan, so it sits in the second fixed slot outside the
    // counted objects, and loops over ObjectCount pass it by.
    MeshObject& fan = w.Objects[w.ObjectCount];
    BuildFanObject(fan, 120, 30);
    fan.Tex = TexLight;
    RestCopy(w, kShadowPulseObject, ShadowRest);
    if (w.LightCount > 0) w.Lights[0].Intensity = 5000;
}

void LoadGreetzWorld() {
    World& w = GreetzWorld;
    if (!LoadWorldWithRoom(w, "3ds\\greetz.3ds", 50, 1, &GreetzEmitters)) return;
    StandardSetup(w);
    std::int32_t groupVertices = 0;
    // The halo gets exactly one point per vertex of the "Group" objects; the copy further down
    // uses the same test, so haloPoint stays within range.
    for (std::int32_t i = 0; i < w.ObjectCount; ++i)
        if (NameHas(w.Objects[i], "Group")) groupVertices += w.Objects[i].VertexCount;
    // Built in the first free slot before the loop but counted only after it. This keeps the loop
    // below from applying name rules to the halo.
    MeshObject& halo = w.Objects[w.ObjectCount];
    BuildHaloObject(halo, 1, 15, groupVertices);
    halo.Tex = TexCorona;
    std::int32_t haloPoint = 0;
    for (std::int32_t i = 0; i < w.ObjectCount; ++i) {
        MeshObject& o = w.Objects[i];
        if (NameHas(o, "House")) {
            // Houses alternate between the two textures by odd and even object index.
            o.Tex = (i & 1) ? TexGreetz : TexGreetz2;
            o.RenderMode = 5;
            o.DoubleSided = 0;
        }
        if (NameHas(o, "Light")) { o.Tex = TexLight; o.RenderMode = 101; o.DoubleSided = 1; }
        // A "Lightem" name also matched "Light" just above; this rule runs second and overrides
        // it.
        if (NameHas(o, "Lightem")) { o.Tex = TexStreet; o.RenderMode = 5; o.DoubleSided = 0; }
        if (NameHas(o, "Zylinder")) { o.RenderMode = 101; o.Tex = TexRohr; o.DoubleSided = 1; }
        if (NameHas(o, "Land")) { o.Tex = TexStreet; o.RenderMode = 5; o.DoubleSided = 0; }
        if (NameHas(o, "Rechteck")) { o.Tex = TexStars; o.RenderMode = 5; o.DoubleSided = 0; }
        if (NameHas(o, "Group")) {
            o.Tex = TexGreetz;
            o.RenderMode = 2;
            o.DoubleSided = 1;
            // Group vertices are copied into the halo in object order, so halo points follow the
            // groups' own vertex positions.
            for (std::int32_t v = 0; v < o.VertexCount; ++v) halo.Vertices[haloPoint++] = o.Vertices[v];
        }
        o.EnvTexture = TexEnvMap;
        o.EnvMapped = 0;
        o.Lit = 0;
    }
    ++w.ObjectCount;
    const ParticleParams p{300, 100, 350, 2000, 320000, 2, V(0, 0, 0), V(0, 0, 0)};
    for (std::int32_t i = 0; i < w.LightCount; ++i) AppendParticles(w, GreetzEmitters, i, p, TexFlare).BoxCull = 0;
}

void LoadFlexWorld() {
    World& w = FlexWorld;
    // Reset before loading, so a refused world leaves no cloth bodies.
    FlexBodyCount = 0;
    if (!LoadWorldWithRoom(w, "3ds\\flex.3ds", 20, 0, nullptr)) return;
    StandardSetup(w);
    for (std::int32_t i = 0; i < w.ObjectCount; ++i) {
        MeshObject& o = w.Objects[i];
        o.RenderMode = 5;
        o.Tex = TexPilz;
        o.EnvTexture = TexEnvMap;
        o.DoubleSided = 0;
        o.EnvMapped = 0;
        o.Lit = 0;
        if (NameHas(o, "Quader05")) { o.Tex = TexCube; o.BoxCull = 0; o.EnvMapped = 0; }
        if (NameHas(o, "Zylinder")) o.EnvMapped = 0;
        // Only the first kMaxFlexBodies "Flex" objects become cloth; later ones keep the plain
        // setup.
        if (NameHas(o, "Flex") && FlexBodyCount < kMaxFlexBodies) {
            const std::int32_t k = FlexBodyCount;
            Vec3 gravity;
            SetVec3(gravity, 0.0f, 0.0f, -9.81f);
            BuildClothBody(o, FlexBodies[k], FlexScratch[k], 2000.0f, 0.3f, 0.9f, 200.0f, 0.03f, gravity);
            // Every other loaded object becomes a collider, stored by index only, so objects
            // configured later in the loop are listed too. Objects named "Quader05" or "Zylinder"
            // collide as boxes.
            const std::int32_t colliders = w.ObjectCount - 1;
            FlexBodies[k].Colliders = new Collider[colliders > 0 ? colliders : 1];
            std::int32_t c = 0;
            for (std::int32_t j = 0; j < w.ObjectCount; ++j) {
                if (j == i) continue;
                FlexBodies[k].Colliders[c].ObjectIndex = j;
                FlexBodies[k].Colliders[c].UseBox =
                    (NameHas(w.Objects[j], "Quader05") || NameHas(w.Objects[j], "Zylinder")) ? 1 : 0;
                ++c;
            }
            FlexBodies[k].ColliderCount = colliders;
            FlexBodies[k].OwnObject = i;
            ++FlexBodyCount;
            o.EnvMapped = 1;
            // These digit tests stack, and the last match wins. For example, "Flex15" ends with
            // TexBump2, and a name without these digits keeps TexPilz.
            if (NameHas(o, "1")) o.Tex = TexBump;
            if (NameHas(o, "2")) o.Tex = TexBump2;
            if (NameHas(o, "3")) o.Tex = TexBump4;
            if (NameHas(o, "4")) o.Tex = TexBump;
            if (NameHas(o, "5")) o.Tex = TexBump2;
        }
    }
}

void LoadKalWorld() {
    World& w = KalWorld;
    if (!LoadWorldWithRoom(w, "3ds\\kal.3ds", 20, 1, &KalEmitters)) return;
    StandardSetup(w);
    for (std::int32_t i = 0; i < w.ObjectCount; ++i) {
        MeshObject& o = w.Objects[i];
        // Textures alternate by odd and even object index.
        o.Tex = (i & 1) ? TexOutta2 : TexCheck2;
        o.EnvTexture = TexEnvMap;
        o.DoubleSided = 0;
        o.RenderMode = 5;
        o.EnvMapped = 1;
        o.Lit = 0;
    }
    AppendHalo(w, 200, 50, w.LightCount, TexCorona);
    const ParticleParams p{500, 400, 100, 50, 80000, 160000, V(0, 0, 0), V(0, 0, 0)};
    for (std::int32_t i = 0; i < w.LightCount; ++i) {
        MeshObject& o = AppendParticles(w, KalEmitters, i, p, TexFlare2);
        o.NoFarCull = 1;
        o.BoxCull = 0;
    }
}

} // namespace vyr

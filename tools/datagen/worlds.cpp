// The first worlds of the show: the saucer of the intro, the hangar, the fog
// tube and the psychedelic objects; and the list of every world file.
#include <cmath>

#include "datagen/entry.h"
#include "datagen/mesh_builder.h"

namespace vyr::datagen {

namespace {

constexpr float kPi = 3.14159265358979f;

float Smooth(float a, float b, float x) {
    float t = std::fmin(1.0f, std::fmax(0.0f, (x - a) / (b - a)));
    return t * t * (3 - 2 * t);
}

Mesh Saucer(float scale) {
    Mesh m = MakeLathe({{0, -60}, {150, -55}, {280, -25}, {320, 0}, {260, 25}, {150, 45}, {0, 50}}, 32);
    ScaleMesh(m, {scale, scale, scale});
    return m;
}

// Tube-metal plates on a large room: each face gets its own three corners,
// mapped flat along the two axes its normal turns away from, at a fixed
// number of world units per texel. The mapping shifts each face by whole
// plates (128 x 64 texels, the texture's period) so its corners fit inside
// one texture; a single mapping wrapped round the whole room would stretch
// one texture over it, and faces near the wrap would carry all of it at once.
Mesh Panelled(const Mesh& m, float unitsPerTexel) {
    Mesh out;
    for (const TdsFace& f : m.F) {
        const P3 c[3] = {m.V[f.A], m.V[f.B], m.V[f.C]};
        const P3 n = CrossP(Sub(c[1], c[0]), Sub(c[2], c[0]));
        const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
        float tu[3], tv[3];
        for (int k = 0; k < 3; ++k) {
            const P3 p = c[k];
            if (az >= ax && az >= ay) tu[k] = p.x, tv[k] = p.y;
            else if (ax >= ay) tu[k] = p.y, tv[k] = p.z;
            else tu[k] = p.x, tv[k] = p.z;
            tu[k] /= unitsPerTexel;
            tv[k] /= unitsPerTexel;
        }
        const float su = 128 * std::floor(std::fmin(tu[0], std::fmin(tu[1], tu[2])) / 128);
        const float sv = 64 * std::floor(std::fmin(tv[0], std::fmin(tv[1], tv[2])) / 64);
        std::uint16_t idx[3];
        for (int k = 0; k < 3; ++k)
            idx[k] = AddVertex(out, c[k], std::fmin(1.0f, (tu[k] - su) / 255), std::fmin(1.0f, (tv[k] - sv) / 255));
        AddTri(out, idx[0], idx[1], idx[2], f.Flags);
    }
    return out;
}

// A lumpy organic body: a sphere pushed in and out by a few waves.
Mesh Blob(float radius, int detail, float seed) {
    Mesh m = MakeGeosphere(radius, detail);
    Displace(m, [seed](P3 d) {
        return 1.0f + 0.22f * std::sin(3 * d.x + seed) * std::sin(2 * d.y + 2 * seed) +
               0.14f * std::sin(5 * d.z + 3 * seed) + 0.08f * std::cos(7 * d.x * d.y + seed);
    });
    return m;
}

// A (p, q) torus knot as a tube.
Mesh Knot(float radius, float tube, int p, int q, int steps, int sides) {
    std::vector<P3> path;
    for (int i = 0; i < steps; ++i) {
        float a = 2 * kPi * i / steps;
        float r = radius * (1 + 0.4f * std::cos(q * a));
        path.push_back({r * std::cos(p * a), r * std::sin(p * a), radius * 0.4f * std::sin(q * a)});
    }
    return MakeTube(path, tube, sides, true, false);
}

} // namespace

// Intro: the saucer with its dome, rim ring and pods hovers in front of the
// camera; three running lights circle it and carry its halos.
std::vector<std::uint8_t> MakeUfoWorld() {
    const std::int32_t last = TicksForPositions(12) + 320;
    auto path = [](float t) {
        // Small enough a sway that saucer, ring and halos stay inside the view.
        P3 hover{280 * std::sin(t / 170), 350 * std::sin(t / 230), 110 * std::sin(t / 120)};
        float s = Smooth(0, 360, t);
        return Add(hover, Mul(P3{-2500, 9000, 2200}, 1 - s));
    };
    TdsScene sc;
    sc.LastFrame = last;
    Mesh dome = MakeLathe({{110, 40}, {100, 90}, {75, 130}, {40, 155}, {0, 162}}, 24);
    Mesh ring = MakeTorus(360, 22, 40, 8);
    Mesh pods;
    for (int i = 0; i < 3; ++i) {
        Mesh p = MakeSphere(38, 12, 6);
        Translate(p, {170 * std::cos(2 * kPi * i / 3), 170 * std::sin(2 * kPi * i / 3), -80});
        Append(pods, p);
    }
    const char* names[4] = {"UFO", "Dome01", "Ring02", "Pods03"};
    const Mesh* meshes[4] = {nullptr, &dome, &ring, &pods};
    Mesh body = Saucer(1.0f);
    meshes[0] = &body;
    for (int i = 0; i < 4; ++i) {
        TdsMesh o = PlaceMesh(names[i], *meshes[i], {0, 0, 0});
        o.Position = SampleKeys(last, 20, path);
        // The saucer turns about a slightly tilted axis, which makes it wobble.
        o.Rotation = SpinKeys(last, 20, {0.18f, 0.05f, 1}, i == 2 ? -0.03f : 0.02f);
        sc.Meshes.push_back(o);
    }
    for (int k = 0; k < 3; ++k) {
        sc.Lights.push_back(MovingLight("Blink0" + std::to_string(k + 1), last, 10, [=](float t) {
            float a = t * 0.035f + 2 * kPi * k / 3;
            return Add(path(t), P3{430 * std::cos(a), 430 * std::sin(a), 20 * std::sin(3 * a)});
        }, 1.0f, 0.6f + 0.2f * k, 0.3f));
    }
    sc.Cameras.push_back(MovingCamera(
        "Camera01", last, 20, [](float t) { return P3{150 * std::sin(t / 400), -1750, 250 + 80 * std::sin(t / 300)}; },
        [](float t) { return P3{60 * std::sin(t / 250), 0, 20 * std::cos(t / 200)}; }));
    return WriteTds(sc);
}

// Hangar: a hall with pillars and crates around the parked saucer, a torus,
// an organic sculpture and a glowing ball; four lights with fountains.
std::vector<std::uint8_t> MakeHangarWorld() {
    const std::int32_t last = TicksForPositions(10) + 350;
    TdsScene sc;
    sc.LastFrame = last;

    Mesh hall = MakeTiledBox({7000, 5000, 1800}, 500);
    FlipFaces(hall);
    sc.Meshes.push_back(PlaceMesh("Halle", hall, {0, 0, 900}));

    TdsMesh ufo = PlaceMesh("UFO", Saucer(1.6f), {0, 0, 0});
    ufo.Position = SampleKeys(last, 20, [](float t) { return P3{0, 0, 520 + 60 * std::sin(t / 90)}; });
    ufo.Rotation = SpinKeys(last, 20, {0.1f, 0, 1}, 0.012f);
    sc.Meshes.push_back(ufo);

    Mesh torus = MakeTorus(420, 120, 32, 12);
    RotateX(torus, kPi / 2);
    TdsMesh tor = PlaceMesh("Torus", torus, {0, 0, 0});
    tor.Position = ConstKeys({-1900, 900, 650});
    tor.Rotation = SpinKeys(last, 20, {0, 0, 1}, 0.02f);
    sc.Meshes.push_back(tor);

    // Beyond the saucer as the camera sees it: on the camera's side of the
    // hall the orbit passes through it.
    TdsMesh org = PlaceMesh("Organica", Blob(380, 3, 0.7f), {0, 0, 0});
    org.Position = SampleKeys(last, 20, [](float t) { return P3{900, 1700, 560 + 80 * std::sin(t / 70)}; });
    org.Rotation = SpinKeys(last, 20, {0.3f, 1, 0.6f}, 0.015f);
    sc.Meshes.push_back(org);

    TdsMesh kugel = PlaceMesh("Kugel", MakeSphere(260, 20, 10), {0, 0, 0});
    kugel.Position = SampleKeys(last, 20, [](float t) {
        return P3{-1500 + 300 * std::sin(t / 110), -1300, 1000 + 150 * std::sin(t / 80)};
    });
    kugel.Rotation = SpinKeys(last, 20, {0, 0, 1}, 0.03f);
    sc.Meshes.push_back(kugel);

    for (int i = 0; i < 6; ++i) {
        float x = -2800 + 1120 * i;
        float y = (i % 2 == 0) ? 2300 : -2300;
        sc.Meshes.push_back(PlaceMesh("Saeule0" + std::to_string(i + 1), MakeTiledBox({260, 260, 1800}, 300),
                                      {x, y, 900}));
    }
    const P3 crates[3] = {{2600, 1500, 200}, {2150, 1750, 150}, {-2700, -1600, 250}};
    const float crateSize[3] = {400, 300, 500};
    for (int i = 0; i < 3; ++i) {
        Mesh c = MakeTiledBox({crateSize[i], crateSize[i], crateSize[i]}, crateSize[i] / 2);
        RotateZ(c, 0.3f * i);
        sc.Meshes.push_back(PlaceMesh("Kiste0" + std::to_string(i + 1), c, crates[i]));
    }

    // Light 2 (second to last) sends a column up, light 3 (last) drizzles sparks.
    sc.Lights.push_back(MovingLight("Licht01", last, 15, [](float t) {
        return P3{-1900 + 700 * std::cos(t / 60), 900 + 700 * std::sin(t / 60), 250};
    }));
    sc.Lights.push_back(MovingLight("Licht02", last, 15, [](float t) {
        return P3{900 + 650 * std::cos(-t / 75), 1700 + 650 * std::sin(-t / 75), 220};
    }));
    sc.Lights.push_back(MovingLight("Licht03", last, 15, [](float t) {
        return P3{1200 * std::sin(t / 200), 1300, 90};
    }));
    sc.Lights.push_back(MovingLight("Licht04", last, 15, [](float t) {
        return P3{800 * std::cos(t / 100), 800 * std::sin(t / 100), 1100};
    }));

    sc.Cameras.push_back(MovingCamera(
        "Camera01", last, 20,
        [](float t) {
            float a = -1.9f + t / 520;
            return P3{2700 * std::cos(a), 1900 * std::sin(a), 850 + 200 * std::sin(t / 230)};
        },
        [](float t) { return P3{300 * std::sin(t / 300), 200 * std::cos(t / 260), 480}; }));
    return WriteTds(sc);
}

// Fog tube: two tube sections joined by a geodesic chamber, rings floating in
// the chamber, lights along the axis (their load-time places glow as fog).
//
// The glow of a fog sphere (radius 1000) grows with the length of eye ray
// inside it, and the spheres' glows add up. So the tube is wider than a
// sphere and the lights sit far apart along its bends: a look down the tube
// crosses one or two spheres, each reading as a glowing volume, instead of
// all of them summing to white.
std::vector<std::uint8_t> MakeFogWorld() {
    const std::int32_t last = TicksForPositions(8) + 280;
    auto axis = [](float s) {
        return P3{2600 * std::sin(2 * kPi * s * 1.2f), 22000 * s - 11000, 1500 * std::sin(2 * kPi * s * 0.8f)};
    };
    TdsScene sc;
    sc.LastFrame = last;
    auto section = [&](float s0, float s1) {
        std::vector<P3> path;
        for (int i = 0; i <= 60; ++i) path.push_back(axis(s0 + (s1 - s0) * i / 60));
        return MakeTube(path, 1300, 18, false, true);
    };
    sc.Meshes.push_back(PlaceMesh("Rohr01", section(0.0f, 0.43f), {0, 0, 0}));
    sc.Meshes.push_back(PlaceMesh("Rohr02", section(0.57f, 1.0f), {0, 0, 0}));
    P3 mid = axis(0.5f);
    float chamber = LenP(Sub(axis(0.43f), mid)) + 300;
    // Open where the tubes come in: a closed shell would hide the next tube
    // from a camera inside the chamber, which would fly into a bare wall.
    Mesh shell = MakeGeosphere(chamber, 3);
    std::vector<TdsFace> open;
    for (const TdsFace& f : shell.F) {
        const P3 c = Add(mid, Mul(Add(Add(shell.V[f.A], shell.V[f.B]), shell.V[f.C]), 1.0f / 3));
        float nearest = 1e9f;
        for (int i = 0; i <= 200; ++i) nearest = std::fmin(nearest, LenP(Sub(c, axis(0.3f + 0.4f * i / 200))));
        if (nearest > 1350) open.push_back(f);
    }
    shell.F = open;
    Mesh geo = Panelled(shell, 4);
    FlipFaces(geo);
    sc.Meshes.push_back(PlaceMesh("Geosph01", geo, mid));
    P3 dir = Unit(Sub(axis(0.52f), axis(0.48f)));
    for (int i = 0; i < 3; ++i) {
        Mesh ring = MakeTorus(1450 - 250 * i, 80, 28, 8);
        // Stand the ring across the flight direction.
        RotateX(ring, kPi / 2);
        RotateZ(ring, std::atan2(-dir.x, dir.y));
        TdsMesh r = PlaceMesh("Ring0" + std::to_string(i + 1), ring, {0, 0, 0});
        r.Position = ConstKeys(Add(mid, Mul(dir, -900.0f + 900 * i)));
        r.Rotation = SpinKeys(last, 20, dir, (i % 2 ? -1 : 1) * 0.01f * (i + 1));
        sc.Meshes.push_back(r);
    }
    TdsMesh core = PlaceMesh("Geosph02", MakeGeosphere(300, 1), {0, 0, 0});
    core.Position = SampleKeys(last, 20, [=](float t) { return Add(mid, P3{0, 0, 1000 + 200 * std::sin(t / 60)}); });
    core.Rotation = SpinKeys(last, 20, {1, 0.5f, 0.2f}, 0.02f);
    sc.Meshes.push_back(core);

    // The far end of the tube opens into a second chamber.
    Mesh endRoom = Panelled(MakeGeosphere(2800, 3), 4);
    FlipFaces(endRoom);
    sc.Meshes.push_back(PlaceMesh("Geosph03", endRoom, axis(1.0f)));

    // A little off the axis, across the flight direction: alternately left,
    // up, right and down of it, so the flight passes beside each sphere and
    // each bulges into one wall.
    const float stops[6] = {0.1f, 0.26f, 0.4f, 0.62f, 0.77f, 0.92f};
    for (int k = 0; k < 6; ++k) {
        P3 c = axis(stops[k]);
        P3 t = Unit(Sub(axis(stops[k] + 0.01f), axis(stops[k] - 0.01f)));
        P3 side = Unit(CrossP(t, P3{0, 0, 1}));
        P3 up = CrossP(side, t);
        const float a = kPi / 2 * k;
        c = Add(c, Mul(Add(Mul(side, std::cos(a)), Mul(up, std::sin(a))), 750));
        sc.Lights.push_back(MovingLight("Nebel0" + std::to_string(k + 1), last, 20, [=](float tick) {
            return Add(c, P3{150 * std::sin(tick / 50 + k), 0, 150 * std::cos(tick / 50 + k)});
        }));
    }
    const float span = static_cast<float>(TicksForPositions(8));
    sc.Cameras.push_back(MovingCamera(
        "Camera01", last, 12,
        [=](float t) { return axis(std::fmin(0.02f + 0.8f * t / span, 0.97f)); },
        [=](float t) { return axis(std::fmin(0.06f + 0.8f * t / span, 1.0f)); },
        [](float t) { return 25 * std::sin(t / 180); }));
    return WriteTds(sc);
}

// Psycho: a knot, two blobs and a pair of rings turning in front of the
// background picture, three lights with particle clouds.
std::vector<std::uint8_t> MakePsychoWorld() {
    const std::int32_t last = TicksForPositions(7) + 300;
    TdsScene sc;
    sc.LastFrame = last;
    TdsMesh knot = PlaceMesh("Knoten", Knot(330, 70, 2, 3, 120, 10), {0, 0, 0});
    knot.Position = ConstKeys({0, 0, 0});
    knot.Rotation = SpinKeys(last, 20, {0.4f, 0.2f, 1}, 0.018f);
    sc.Meshes.push_back(knot);
    for (int i = 0; i < 2; ++i) {
        TdsMesh b = PlaceMesh("Blob0" + std::to_string(i + 1), Blob(200, 2, 1.3f + i), {0, 0, 0});
        b.Position = SampleKeys(last, 15, [i](float t) {
            float a = t / 120 + kPi * i;
            return P3{760 * std::cos(a), 500 * std::sin(a), 250 * std::sin(2 * a)};
        });
        b.Rotation = SpinKeys(last, 20, {1, 0.3f, 0.2f}, 0.03f);
        sc.Meshes.push_back(b);
    }
    Mesh rings = MakeTorus(260, 40, 28, 8);
    Mesh r2 = MakeTorus(260, 40, 28, 8);
    RotateX(r2, kPi / 2);
    Translate(r2, {260, 0, 0});
    Append(rings, r2);
    TdsMesh ringObj = PlaceMesh("Ringe", rings, {0, 0, 0});
    ringObj.Position = SampleKeys(last, 15, [](float t) { return P3{0, 400 * std::sin(t / 150), 650 + 100 * std::sin(t / 90)}; });
    ringObj.Rotation = SpinKeys(last, 20, {0, 1, 0.3f}, -0.025f);
    sc.Meshes.push_back(ringObj);
    for (int k = 0; k < 3; ++k) {
        sc.Lights.push_back(MovingLight("Licht0" + std::to_string(k + 1), last, 10, [k](float t) {
            float a = -t / 90 + 2 * kPi * k / 3;
            return P3{950 * std::cos(a), 950 * std::sin(a), 300 * std::sin(t / 70 + k)};
        }));
    }
    sc.Cameras.push_back(MovingCamera(
        "Camera01", last, 20,
        [](float t) {
            float a = -kPi / 2 + t / 700;
            return P3{2000 * std::cos(a), 2000 * std::sin(a), 500 + 300 * std::sin(t / 200)};
        },
        [](float) { return P3{0, 0, 100}; }, [](float t) { return 15 * std::sin(t / 120); }));
    return WriteTds(sc);
}

void MakeWorlds(std::vector<Entry>& out) {
    out.push_back({"3ds\\ufo.3ds", MakeUfoWorld()});
    out.push_back({"3ds\\hangar.3ds", MakeHangarWorld()});
    out.push_back({"3ds\\fog.3ds", MakeFogWorld()});
    out.push_back({"3ds\\psycho.3ds", MakePsychoWorld()});
    out.push_back({"3ds\\twist.3ds", MakeTwistWorld()});
    out.push_back({"3ds\\rbump.3ds", MakeBumpWorld()});
    out.push_back({"3ds\\light.3ds", MakeLightWorld()});
    out.push_back({"3ds\\shadow.3ds", MakeShadowWorld()});
    out.push_back({"3ds\\greetz.3ds", MakeGreetzWorld()});
    out.push_back({"3ds\\flex.3ds", MakeFlexWorld()});
    out.push_back({"3ds\\kal.3ds", MakeKalWorld()});
}

} // namespace vyr::datagen

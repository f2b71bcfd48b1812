// The middle worlds: the twist landscape, the bump objects, the mirror room
// and the small stage of the shadow-casting spot light.
#include <cmath>

#include "datagen/mesh_builder.h"

namespace vyr::datagen {

namespace {

constexpr float kPi = 3.14159265358979f;

float Hash01(int i) {
    std::uint32_t x = static_cast<std::uint32_t>(i) * 2654435761u + 0x9E3779B9u;
    x ^= x >> 15;
    x *= 0x85EBCA6Bu;
    x ^= x >> 13;
    return static_cast<float>(x & 0xFFFFFF) / 16777216.0f;
}

// A column whose star-shaped cross-section turns as it rises.
Mesh Twister(float radius, float height, int points, int rows, float turns) {
    Mesh m;
    int ring = points * 2;
    for (int j = 0; j <= rows; ++j) {
        float z = height * j / rows;
        float twist = 2 * kPi * turns * j / rows;
        float swell = 1.0f - 0.35f * std::sin(kPi * j / rows);
        for (int i = 0; i <= ring; ++i) {
            float a = 2 * kPi * i / ring + twist;
            float r = radius * swell * ((i % 2) ? 0.55f : 1.0f);
            AddVertex(m, {r * std::cos(a), r * std::sin(a), z}, static_cast<float>(i) / ring,
                      1.0f - static_cast<float>(j) / rows);
        }
    }
    auto at = [&](int i, int j) { return static_cast<std::uint16_t>(j * (ring + 1) + i); };
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < ring; ++i) AddQuad(m, at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
    return m;
}

float Hills(float x, float y) {
    return 900 * std::sin(x / 5200) * std::cos(y / 4300) + 500 * std::sin((x + y) / 2900) - 300;
}

// Places a mesh given in world units at `at`, stored ten times larger with a
// scale key of 0.1: the file's integer vertices then keep a tenth of a unit.
TdsMesh FineMesh(const std::string& name, Mesh m, P3 at) {
    ScaleMesh(m, {10, 10, 10});
    TdsMesh t = OriginMesh(name, m, at);
    t.Scale = ConstKeys({0.1f, 0.1f, 0.1f});
    return t;
}

} // namespace

// Twist: the objects are laid out by index as the world's set-up expects:
// 0 land, 1 light beam, 2-5 star fields, 6 dots, 7 the twisted column,
// 8-12 rocks, 13-15 additive rings, 16-20 environment-mapped spheres.
std::vector<std::uint8_t> MakeTwistWorld() {
    const std::int32_t last = TicksForPositions(6) + 310;
    TdsScene sc;
    sc.LastFrame = last;

    Mesh land = MakeGrid(64000, 64000, 20, 20, true);
    for (P3& p : land.V) p.z = Hills(p.x, p.y);
    sc.Meshes.push_back(PlaceMesh("Land", land, {0, 0, 0}));

    std::vector<TdsMapCoord> beamProfile = {{1400, 0}, {2200, 8000}, {3200, 16000}, {4200, 22000}};
    Mesh beam = MakeLathe(beamProfile, 24);
    TdsMesh beamObj = PlaceMesh("Lichtstrahl", beam, {0, 0, 0});
    beamObj.Rotation = SpinKeys(last, 20, {0, 0, 1}, 0.01f);
    sc.Meshes.push_back(beamObj);

    for (int k = 0; k < 4; ++k) {
        // A wall of stars on each side of the horizon, facing the middle.
        Mesh panel = MakeGrid(110000, 50000, 6, 3, false);
        RotateX(panel, kPi / 2);           // stands up, facing -y
        Translate(panel, {0, 56000, 18000});
        RotateZ(panel, kPi / 2 * k);
        sc.Meshes.push_back(PlaceMesh("Sterne0" + std::to_string(k + 1), panel, {0, 0, 0}));
    }

    Mesh dots;
    for (int i = 0; i < 420; ++i) {
        float a = 2 * kPi * Hash01(3 * i), b = 0.15f + 1.2f * Hash01(3 * i + 1);
        float r = 30000 + 12000 * Hash01(3 * i + 2);
        P3 c{r * std::cos(a) * std::cos(b), r * std::sin(a) * std::cos(b), 2000 + r * std::sin(b)};
        std::uint16_t p = AddVertex(dots, c, 0, 0);
        std::uint16_t q = AddVertex(dots, Add(c, P3{40, 0, 0}), 1, 0);
        std::uint16_t s = AddVertex(dots, Add(c, P3{0, 0, 40}), 0, 1);
        // Both windings, so one of them always faces the eye.
        AddTri(dots, p, q, s);
        AddTri(dots, p, s, q);
    }
    sc.Meshes.push_back(PlaceMesh("Punkte", dots, {0, 0, 0}));

    TdsMesh twister = PlaceMesh("Twister", Twister(2200, 12000, 5, 36, 1.25f), {0, 0, 0});
    twister.Position = ConstKeys({0, 0, Hills(0, 0) - 200});
    twister.Rotation = SpinKeys(last, 20, {0, 0, 1}, 0.012f);
    sc.Meshes.push_back(twister);

    for (int k = 0; k < 5; ++k) {
        Mesh rock = MakeGeosphere(1, 1);
        Displace(rock, [k](P3 d) { return 1.0f + 0.3f * std::sin(4 * d.x + k) * std::cos(3 * d.y - k); });
        float size = 1800 + 500 * k;
        ScaleMesh(rock, {size, size * 0.8f, size * 0.6f});
        float a = 2 * kPi * k / 5 + 0.4f;
        float x = 11000 * std::cos(a), y = 11000 * std::sin(a);
        RotateZ(rock, a);
        sc.Meshes.push_back(PlaceMesh("Fels0" + std::to_string(k + 1), rock, {x, y, Hills(x, y)}));
    }
    for (int k = 0; k < 3; ++k) {
        Mesh ring = MakeTorus(4200 + 1600 * k, 350, 40, 6);
        TdsMesh r = PlaceMesh("Ring0" + std::to_string(k + 1), ring, {0, 0, 0});
        r.Position = SampleKeys(last, 20, [k](float t) { return P3{0, 0, 3000 + 3500 * k + 600 * std::sin(t / 80 + k)}; });
        r.Rotation = SpinKeys(last, 20, {0.25f * (k - 1), 0.3f, 1}, 0.01f * (k % 2 ? -1 : 1));
        sc.Meshes.push_back(r);
    }
    for (int k = 0; k < 5; ++k) {
        TdsMesh s = PlaceMesh("Kugel0" + std::to_string(k + 1), MakeSphere(900, 12, 8), {0, 0, 0});
        s.Position = SampleKeys(last, 10, [k](float t) {
            float a = t / 110 + 2 * kPi * k / 5;
            return P3{6500 * std::cos(a), 6500 * std::sin(a), 4000 + 2500 * std::sin(2 * a + k)};
        });
        s.Rotation = SpinKeys(last, 20, {0, 0, 1}, 0.02f);
        sc.Meshes.push_back(s);
    }

    // Light 0 rains sparks from the top of the column; the others circle.
    sc.Lights.push_back(MovingLight("Spitze", last, 20, [](float t) {
        return P3{400 * std::sin(t / 60), 400 * std::cos(t / 60), 12500};
    }));
    for (int k = 0; k < 3; ++k) {
        sc.Lights.push_back(MovingLight("Licht0" + std::to_string(k + 1), last, 10, [k](float t) {
            float a = -t / 150 + 2 * kPi * k / 3;
            return P3{17000 * std::cos(a), 17000 * std::sin(a), 2500 + 1500 * std::sin(t / 70 + k)};
        }));
    }
    sc.Cameras.push_back(MovingCamera(
        "Camera01", last, 20,
        [](float t) {
            float a = -kPi / 2 + t / 480;
            return P3{29000 * std::cos(a), 29000 * std::sin(a), 4500 + 2000 * std::sin(t / 260)};
        },
        [](float t) { return P3{0, 0, 5500 + 1500 * std::sin(t / 200)}; }));
    return WriteTds(sc);
}

// Bump objects: boxes, an organic shape, a torus and a column in bump mode in
// front of a plain backdrop, light 0 circling between them.
std::vector<std::uint8_t> MakeBumpWorld() {
    const std::int32_t last = TicksForPositions(4) + 340;
    TdsScene sc;
    sc.LastFrame = last;
    Mesh wall = MakeGrid(8400, 4600, 12, 7, false);
    RotateX(wall, kPi / 2); // faces -y, towards the camera
    sc.Meshes.push_back(PlaceMesh("Outta", wall, {0, 1400, 300}));

    struct Item {
        const char* name;
        Mesh mesh;
        P3 at;
        P3 axis;
        float speed;
    };
    Mesh blob = MakeGeosphere(260, 3);
    Displace(blob, [](P3 d) { return 1.0f + 0.2f * std::sin(4 * d.x) * std::sin(3 * d.z + 1); });
    Item items[] = {
        {"Quader01", MakeBox({420, 420, 420}, 3), {-650, 0, 250}, {0.3f, 1, 0.5f}, 0.012f},
        {"Quader02", MakeBox({260, 260, 260}, 2), {700, 250, 550}, {1, 0.2f, 0.4f}, -0.018f},
        {"Organica", blob, {650, -200, -50}, {0.2f, 0.1f, 1}, 0.01f},
        {"Torus01", MakeTorus(230, 80, 28, 12), {-100, 350, 700}, {1, 0, 0.3f}, 0.015f},
        {"Saeule01", MakeCylinder(130, 700, 20, 4), {-150, 100, -300}, {0, 0, 1}, 0.008f},
    };
    for (Item& it : items) {
        P3 c = Centre(it.mesh);
        Translate(it.mesh, Mul(c, -1));
        TdsMesh o = PlaceMesh(it.name, it.mesh, {0, 0, 0});
        o.Position = ConstKeys(it.at);
        o.Rotation = SpinKeys(last, 20, it.axis, it.speed);
        sc.Meshes.push_back(o);
    }
    sc.Lights.push_back(MovingLight("Licht01", last, 10, [](float t) {
        return P3{700 * std::cos(t / 70), -450 + 250 * std::sin(t / 70), 300 + 250 * std::sin(t / 45)};
    }));
    sc.Lights.push_back(MovingLight("Licht02", last, 10, [](float t) {
        return P3{1300 * std::sin(t / 110), -900, 900};
    }));
    sc.Cameras.push_back(MovingCamera(
        "Camera01", last, 20, [](float t) { return P3{500 * std::sin(t / 200), -2200, 450 + 150 * std::sin(t / 150)}; },
        [](float) { return P3{0, 0, 250}; }));
    return WriteTds(sc);
}

// Mirror room: floor, walls, columns, pedestals with figures, the sky box
// "Cube" (object 29), the "Mirror" on the far wall (object 30) and the
// pulsing object 31, built around its own origin; six coloured lights.
//
// A coloured light adds about weight x 127 x cos / distance to a surface, with
// weights in the thousands, and every surface sees every light: lights that
// meet in the middle of the room add up to white everywhere. So the five
// small lights circle near the walls, low, each painting its own coloured
// pool on the floor and the wall beside it, while the middle of the room
// stays in the dim ambient light; the sixth circles high above the pulsar.
// Every light stays within about 30,000 units of every surface, where the
// renderer's 32-bit light terms still hold.
std::vector<std::uint8_t> MakeLightWorld() {
    const std::int32_t last = TicksForPositions(10) + 350;
    constexpr float kHalf = 13000;   // half the room's width
    constexpr float kWall = 6500;    // wall height
    TdsScene sc;
    sc.LastFrame = last;
    sc.Meshes.push_back(PlaceMesh("Boden", MakeGrid(2 * kHalf, 2 * kHalf, 10, 10, true), {0, 0, 0}));
    for (int k = 0; k < 4; ++k) {
        Mesh w = MakeGrid(2 * kHalf, kWall, 10, 3, true);
        RotateX(w, kPi / 2);            // faces -y
        Translate(w, {0, kHalf, kWall / 2});
        RotateZ(w, kPi / 2 * k);
        sc.Meshes.push_back(PlaceMesh("Wand0" + std::to_string(k + 1), w, {0, 0, 0}));
    }
    for (int k = 0; k < 8; ++k) {
        float a = 2 * kPi * k / 8 + kPi / 8;
        P3 at{11200 * std::cos(a), 11200 * std::sin(a), 0};
        sc.Meshes.push_back(PlaceMesh("Saeule0" + std::to_string(k + 1), MakeCylinder(550, kWall, 16, 3), at));
    }
    // Pedestals and figures stand in line with the columns, which leaves the
    // space in front of the mirror free for its reflection of the room.
    for (int k = 0; k < 8; ++k) {
        float a = 2 * kPi * k / 8 + kPi / 8;
        P3 at{8000 * std::cos(a), 8000 * std::sin(a), 900};
        sc.Meshes.push_back(PlaceMesh("Sockel0" + std::to_string(k + 1), MakeBox({1300, 1300, 1800}, 2), at));
    }
    for (int k = 0; k < 8; ++k) {
        float a = 2 * kPi * k / 8 + kPi / 8;
        P3 at{8000 * std::cos(a), 8000 * std::sin(a), 2550};
        Mesh fig;
        switch (k % 4) {
        case 0: fig = MakeSphere(700, 16, 8); break;
        case 1: fig = MakeTorus(560, 210, 20, 8); break;
        case 2: fig = MakeGeosphere(700, 2); break;
        default: fig = MakeLathe({{0, -700}, {650, -700}, {0, 800}}, 16); break;
        }
        TdsMesh o = PlaceMesh("Figur0" + std::to_string(k + 1), fig, {0, 0, 0});
        o.Position = ConstKeys(at);
        o.Rotation = SpinKeys(last, 20, {0.3f, 0.2f, 1}, 0.02f * ((k % 2) ? -1 : 1));
        sc.Meshes.push_back(o);
    }
    // Cut finely: a face with a corner behind the eye is dropped whole.
    Mesh sky = MakeBox({90000, 90000, 50000}, 8);
    FlipFaces(sky);
    sc.Meshes.push_back(PlaceMesh("Cube", sky, {0, 0, 16000}));

    // The mirror faces into the room (-y); its image is the view of a camera
    // looking out of it, so u runs from +x to -x and v from the top down. Its
    // camera sees a square, narrow cone straight out of the mirror, so the
    // mirror is nearly square (wider, it would stretch the picture) and leans
    // forward a little: level, it would show mostly the sky above the far
    // wall; tilted down it shows the floor, the pulsar and the far wall, with
    // the lights passing through.
    Mesh mirror;
    const int cells = 4;
    for (int j = 0; j <= cells; ++j)
        for (int i = 0; i <= cells; ++i) {
            float x = -3200 + 6400.0f * i / cells, z = 1200 + 5000.0f * j / cells;
            AddVertex(mirror, {x, 0, z}, 1.0f - static_cast<float>(i) / cells, 1.0f - static_cast<float>(j) / cells);
        }
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i) {
            auto at = [&](int x, int y) { return static_cast<std::uint16_t>(y * (cells + 1) + x); };
            // Counter-clockwise seen from -y: normal (B-A)x(C-A) points to -y.
            AddQuad(mirror, at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
        }
    {
        P3 c = Centre(mirror);
        Translate(mirror, Mul(c, -1));
        // The top leans into the room, 1 in 5 (about 11 degrees); whole
        // units keep every vertex exactly in the plane of face 0.
        for (P3& v : mirror.V) v.y = -v.z / 5;
        sc.Meshes.push_back(PlaceMesh("Mirror", mirror, Add(c, P3{0, kHalf - 520, 0})));
    }

    TdsMesh pulse = OriginMesh("Pulsar", MakeSphere(1000, 24, 14), {0, 0, 0});
    pulse.Position = SampleKeys(last, 20, [](float t) { return P3{0, 0, 3400 + 500 * std::sin(t / 100)}; });
    pulse.Rotation = SpinKeys(last, 20, {0, 0, 1}, 0.01f);
    sc.Meshes.push_back(pulse);

    // Lights 0-4 circle low between the pedestals and the columns, all one
    // way so that they keep apart; light 5 (the big fountain) circles high
    // above the pulsar.
    for (int k = 0; k < 6; ++k) {
        sc.Lights.push_back(MovingLight("Licht0" + std::to_string(k + 1), last, 10, [k](float t) {
            float a = t / 260 + 2 * kPi * k / 5;
            float r = k < 5 ? 9800 : 3600;
            float h = k < 5 ? 3000 + 300 * (k % 3) : 5800;
            return P3{r * std::cos(a), r * std::sin(a), h + 200 * std::sin(t / 60 + k)};
        }));
    }
    sc.Cameras.push_back(MovingCamera(
        "Camera01", last, 20,
        [](float t) {
            float a = -kPi / 2 + 0.8f * std::sin(t / 300);
            return P3{7000 * std::cos(a), 7000 * std::sin(a), 4600 + 700 * std::sin(t / 170)};
        },
        [](float t) { return P3{1200 * std::sin(t / 210), 3000, 2600}; }));
    return WriteTds(sc);
}

// Shadow stage, in world units of the spot light's short reach: object 0 the
// backdrop dome, 1 the floor, 2 the pulsing ball under the spot, then small
// casters. Camera 0 is the viewer, camera 1 the spot light.
std::vector<std::uint8_t> MakeShadowWorld() {
    const std::int32_t last = TicksForPositions(10) + 350;
    TdsScene sc;
    sc.LastFrame = last;
    Mesh dome = MakeGeosphere(1500, 2);
    FlipFaces(dome);
    sc.Meshes.push_back(FineMesh("Hintergrund", dome, {0, 0, 0}));
    sc.Meshes.push_back(FineMesh("Boden", MakeGrid(500, 500, 10, 10, true), {0, 0, 0}));
    TdsMesh ball = FineMesh("Pulsar", MakeSphere(15, 20, 12), {0, 0, 0});
    ball.Position = SampleKeys(last, 20, [](float t) { return P3{12 * std::sin(t / 90), 10 * std::cos(t / 120), 95}; });
    ball.Rotation = SpinKeys(last, 20, {0.3f, 0.2f, 1}, 0.02f);
    sc.Meshes.push_back(ball);
    sc.Meshes.push_back(FineMesh("Saeule", MakeCylinder(7, 55, 12, 2), {32, 14, 0}));
    TdsMesh cube = FineMesh("Wuerfel", MakeBox({18, 18, 18}, 1), {0, 0, 0});
    cube.Position = ConstKeys({-28, -22, 9});
    cube.Rotation = SpinKeys(last, 20, {0, 0, 1}, 0.01f);
    sc.Meshes.push_back(cube);

    sc.Lights.push_back(MovingLight("Spot", last, 20, [](float t) {
        return P3{80 * std::cos(t / 150), 80 * std::sin(t / 150), 215};
    }));
    // The viewer circles the stage; the spot circles above it, always tilted
    // (its target circles on the other side) so its view is never straight down.
    sc.Cameras.push_back(MovingCamera(
        "Camera01", last, 20,
        [](float t) {
            float a = -kPi / 2 + 0.6f * std::sin(t / 260);
            return P3{175 * std::cos(a), 175 * std::sin(a), 120 + 20 * std::sin(t / 140)};
        },
        [](float) { return P3{0, 0, 50}; }));
    sc.Cameras.push_back(MovingCamera(
        "Spotlicht", last, 20, [](float t) { return P3{80 * std::cos(t / 150), 80 * std::sin(t / 150), 215}; },
        [](float t) { return P3{-20 * std::cos(t / 150), -20 * std::sin(t / 150), 0}; }));
    return WriteTds(sc);
}

} // namespace vyr::datagen

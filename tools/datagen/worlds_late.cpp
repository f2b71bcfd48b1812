// The last worlds: the night street with the wire-letter greetings, the
// cloth room and the kaleidoscope's objects.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "datagen/mesh_builder.h"

namespace vyr::datagen {

namespace {

constexpr float kPi = 3.14159265358979f;

// Stroke letters on a 4 x 6 grid: each stroke a polyline of grid points
// (x, y), written as digit pairs, strokes separated by spaces.
const char* Strokes(char c) {
    switch (c) {
    case 'A': return "0004264440 0242";
    case 'D': return "00063645413000";
    case 'E': return "40000646 0323";
    case 'F': return "000646 0323";
    case 'G': return "45460600404323";
    case 'H': return "0006 4046 0343";
    case 'I': return "1030 2026 1636";
    case 'L': return "060040";
    case 'N': return "00064640";
    case 'O': return "0006464000";
    case 'R': return "0006464303 2340";
    case 'S': return "0040434303064646";
    case 'T': return "2026 0646";
    case 'W': return "0610233046";
    case 'X': return "0046 0640";
    case 'Y': return "0623 4623 2320";
    default: return "";
    }
}

// A word in 3D wire letters: front and back outlines and the struts between
// them. Each face draws exactly one edge (edge-visibility bit 2, A-B); its
// third corner only gives the triangle an area.
Mesh WireWord(const char* word, float letterHeight, float depth) {
    Mesh m;
    const float unit = letterHeight / 6;
    float penX = -(static_cast<float>(std::strlen(word)) * 5 - 1) * unit / 2;
    for (const char* c = word; *c; ++c, penX += 5 * unit) {
        const char* s = Strokes(*c);
        while (*s) {
            std::vector<std::uint16_t> front, back;
            while (*s && *s != ' ') {
                float gx = static_cast<float>(s[0] - '0'), gy = static_cast<float>(s[1] - '0');
                P3 p{penX + gx * unit, 0, gy * unit};
                front.push_back(AddVertex(m, {p.x, -depth / 2, p.z}, gx / 4, 1 - gy / 6));
                back.push_back(AddVertex(m, {p.x, depth / 2, p.z}, gx / 4, 1 - gy / 6));
                s += 2;
            }
            while (*s == ' ') ++s;
            for (std::size_t i = 0; i + 1 < front.size(); ++i) {
                AddTri(m, front[i], front[i + 1], back[i], 4);
                AddTri(m, back[i], back[i + 1], front[i + 1], 4);
            }
            for (std::size_t i = 0; i < front.size(); ++i)
                AddTri(m, front[i], back[i], front[i + 1 < front.size() ? i + 1 : i - 1], 4);
        }
    }
    return m;
}

} // namespace

// Greetings: a street at night between houses, lamp posts with glowing
// heads and sparkling lights, glowing columns at the end, a starry backdrop,
// and the greetings floating above the street as wire letters.
std::vector<std::uint8_t> MakeGreetzWorld() {
    const std::int32_t last = TicksForPositions(8) + 330;
    TdsScene sc;
    sc.LastFrame = last;
    sc.Meshes.push_back(PlaceMesh("Land", MakeGrid(3200, 17000, 6, 34, true), {0, 6000, 0}));
    Mesh sky = MakeGrid(30000, 12000, 4, 2, false);
    RotateX(sky, kPi / 2);
    sc.Meshes.push_back(PlaceMesh("Rechteck", sky, {0, 14500, 4500}));

    for (int k = 0; k < 8; ++k) {
        float w = 700 + 120 * (k % 3), d = 1100 + 200 * ((k + 1) % 3), h = 900 + 380 * ((k * 5) % 4);
        float side = (k % 2) ? 1.0f : -1.0f;
        P3 at{side * (1100 + w / 2), 600 + 1450.0f * k, h / 2};
        sc.Meshes.push_back(PlaceMesh("House0" + std::to_string(k + 1), MakeTiledBox({w, d, h}, 350), at));
    }
    P3 lamps[4];
    for (int k = 0; k < 4; ++k) {
        float side = (k % 2) ? 1.0f : -1.0f;
        lamps[k] = {side * 700, 1500 + 3000.0f * k, 760};
        sc.Meshes.push_back(PlaceMesh("Lightem0" + std::to_string(k + 1), MakeCylinder(25, 700, 10, 2),
                                      {lamps[k].x, lamps[k].y, 0}));
    }
    for (int k = 0; k < 4; ++k)
        sc.Meshes.push_back(PlaceMesh("Light0" + std::to_string(k + 1), MakeSphere(80, 12, 6), lamps[k]));
    for (int k = 0; k < 2; ++k) {
        TdsMesh z = PlaceMesh("Zylinder0" + std::to_string(k + 1), MakeCylinder(140, 2600, 16, 4), {0, 0, 0});
        z.Position = ConstKeys({k ? 500.0f : -500.0f, 12800, 0});
        z.Rotation = SpinKeys(last, 20, {0, 0, 1}, 0.02f);
        sc.Meshes.push_back(z);
    }
    const char* words[3] = {"GREETINGS", "TO ALL", "FRIENDS"};
    const float wordY[3] = {3000, 6500, 10000};
    for (int k = 0; k < 3; ++k) {
        TdsMesh g = PlaceMesh("Group0" + std::to_string(k + 1), WireWord(words[k], 260, 60), {0, 0, 0});
        g.Position = SampleKeys(last, 20, [=](float t) { return P3{0, wordY[k], 1050 + 60 * std::sin(t / 50 + k)}; });
        sc.Meshes.push_back(g);
    }
    for (int k = 0; k < 4; ++k) {
        P3 c = lamps[k];
        sc.Lights.push_back(MovingLight("Lampe0" + std::to_string(k + 1), last, 20, [=](float t) {
            return Add(c, P3{0, 0, 10 * std::sin(t / 30 + k)});
        }));
    }
    const float span = static_cast<float>(TicksForPositions(8));
    sc.Cameras.push_back(MovingCamera(
        "Camera01", last, 20,
        [=](float t) {
            float s = std::fmin(t / span, 1.1f);
            return P3{250 * std::sin(t / 120), -2000 + 8500 * s, 520 + 120 * std::sin(t / 90)};
        },
        [=](float t) {
            float s = std::fmin(t / span, 1.1f);
            return P3{150 * std::sin(t / 150), 700 + 9000 * s, 850};
        }));
    return WriteTds(sc);
}

// A cloth seen from both sides: the sheet (11 x 11 nodes 32 units apart)
// and a second copy of its nodes carrying the same faces turned over. Faces
// of both windings on shared nodes would give every node a zero normal (the
// two sides cancel), and a zero normal maps every node to the middle of the
// environment picture: the whole cloth, whatever its pose, washed with one
// bright colour. Two layers keep a proper normal on each side.
//
// The layers fall as one because their springs come out in the same order
// with the same ends: each face of the sheet is turned so that its lowest
// node comes first, and the copy takes it as (B, A, C). Node by node the
// springs are then offered alike, and the same arithmetic in the same order
// moves both layers bit for bit together.
namespace {

// Every edge of a cloth's faces is a spring, and a sheet of triangles alone
// folds freely along any line of its edges: dropped on the floor it crumples
// into a small heap. Springs from each node to the nodes two steps along its
// row and its column resist that, so the cloth drapes and folds in broad
// sheets. They come from faces (A, B, A): a face without area never faces the
// eye and stops no node that meets it, so it is never seen and only adds its
// edge (and a spring of no length from A to itself, which pulls nothing).
Mesh WithBendingTies(Mesh grid, int nx, int ny) {
    auto at = [&](int x, int y) { return static_cast<std::uint16_t>(y * (nx + 1) + x); };
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i) {
            if (i + 2 <= nx) AddTri(grid, at(i, j), at(i + 2, j), at(i, j), 0);
            if (j + 2 <= ny) AddTri(grid, at(i, j), at(i, j + 2), at(i, j), 0);
        }
    return grid;
}

// A square floor facing up at height z, in tiles of `tile` units that each
// carry the whole texture; the tiles within `fine` of the middle are cut into
// parts x parts pieces, the others are whole.
Mesh FineFloor(float size, float tile, int parts, float fine, float z) {
    Mesh m;
    const int tiles = static_cast<int>(std::lround(size / tile));
    for (int ty = 0; ty < tiles; ++ty)
        for (int tx = 0; tx < tiles; ++tx) {
            const float x0 = -size / 2 + tx * tile, y0 = -size / 2 + ty * tile;
            const bool inner = x0 >= -fine && x0 + tile <= fine && y0 >= -fine && y0 + tile <= fine;
            const int n = inner ? parts : 1;
            const std::uint16_t first = static_cast<std::uint16_t>(m.V.size());
            for (int j = 0; j <= n; ++j)
                for (int i = 0; i <= n; ++i)
                    AddVertex(m, {x0 + i * tile / n, y0 + j * tile / n, z}, static_cast<float>(i) / n,
                              static_cast<float>(j) / n);
            auto at = [&](int i, int j) { return static_cast<std::uint16_t>(first + j * (n + 1) + i); };
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) AddQuad(m, at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
        }
    return m;
}

Mesh TwoSidedCloth(Mesh sheet) {
    for (TdsFace& f : sheet.F) {
        while (f.A > f.B || f.A > f.C) {
            const std::uint16_t a = f.A;
            f.A = f.B;
            f.B = f.C;
            f.C = a;
        }
        f.Flags = 7;
    }
    Mesh cloth = sheet;
    const std::uint16_t n = static_cast<std::uint16_t>(sheet.V.size());
    cloth.V.insert(cloth.V.end(), sheet.V.begin(), sheet.V.end());
    cloth.T.insert(cloth.T.end(), sheet.T.begin(), sheet.T.end());
    for (const TdsFace& f : sheet.F) {
        TdsFace b = f;
        b.A = static_cast<std::uint16_t>(f.B + n);
        b.B = static_cast<std::uint16_t>(f.A + n);
        b.C = static_cast<std::uint16_t>(f.C + n);
        cloth.F.push_back(b);
    }
    return cloth;
}

} // namespace

// Cloth room: "Quader05" is the room itself (a box seen from inside; the
// cloth collides with its box, landing on the floor), "Zylinder" a column in
// a corner; the Flex cloths hang above a ball, a block and a mushroom. The
// cloth and its colliders are stored in place with a static pose, because
// the simulation works on the file's vertices directly.
std::vector<std::uint8_t> MakeFlexWorld() {
    const std::int32_t last = TicksForPositions(8) + 330;
    TdsScene sc;
    sc.LastFrame = last;
    Mesh room = MakeTiledBox({2000, 2000, 1200}, 200);
    FlipFaces(room);
    // The floor the cloth lands on is the room's box; the floor that is seen
    // is a separate object in small pieces a little below it. Faces are drawn
    // far to near by their mean depth: a cloth lying right on a floor tile
    // larger than its own faces is painted over by the tile wherever it lies
    // beyond the tile's middle, which tears holes in it. (The room keeps its
    // floor's corners, so its box still reaches down to the floor.)
    room.F.erase(std::remove_if(room.F.begin(), room.F.end(),
                                [&](const TdsFace& f) {
                                    return room.V[f.A].z < -599 && room.V[f.B].z < -599 && room.V[f.C].z < -599;
                                }),
                 room.F.end());
    sc.Meshes.push_back(PlaceMesh("Quader05", room, {0, 0, 600}));
    // Named after the room for its texture; as a collider its flat box lies
    // below the room's floor, where no cloth reaches. It reaches a tile
    // beyond the walls, so the gap under them shows floor, not the void.
    sc.Meshes.push_back(PlaceMesh("Quader05Boden", FineFloor(2400, 200, 4, 1000, 0), {0, 0, -16}));
    sc.Meshes.push_back(PlaceMesh("Zylinder", MakeCylinder(80, 900, 16, 3), {-800, -800, 0}));
    sc.Meshes.push_back(PlaceMesh("Kugel", MakeSphere(150, 18, 10), {-330, 180, 150}));
    sc.Meshes.push_back(PlaceMesh("Quader01", MakeBox({300, 300, 260}, 2), {360, -160, 130}));
    Mesh pilz = MakeLathe({{0, 0}, {50, 0}, {45, 220}, {200, 230}, {230, 280}, {150, 340}, {0, 360}}, 20);
    sc.Meshes.push_back(PlaceMesh("Pilz", pilz, {200, 480, 0}));

    struct Drop {
        P3 at;
        float turn;
    };
    const Drop drops[4] = {{{-330, 180, 480}, 0.2f}, {{360, -160, 560}, -0.3f}, {{200, 480, 720}, 0.5f},
                           {{-120, -420, 900}, 0.1f}};
    for (int k = 0; k < 4; ++k) {
        Mesh cloth = TwoSidedCloth(WithBendingTies(MakeGrid(320, 320, 10, 10, false), 10, 10));
        RotateZ(cloth, drops[k].turn);
        RotateX(cloth, 0.05f * (k + 1));
        sc.Meshes.push_back(PlaceMesh("Flex0" + std::to_string(k + 1), cloth, drops[k].at));
    }
    sc.Lights.push_back(MovingLight("Licht01", last, 20, [](float t) { return P3{300 * std::sin(t / 100), -300, 900}; }));
    sc.Cameras.push_back(MovingCamera(
        "Camera01", last, 20,
        [](float t) {
            float a = -kPi / 2 - 0.5f + t / 900;
            return P3{900 * std::cos(a), 900 * std::sin(a), 1000 + 60 * std::sin(t / 200)};
        },
        [](float) { return P3{0, 80, 200}; }));
    return WriteTds(sc);
}

// Kaleidoscope: a star, rings, a knot, a ball and a cone spinning in front of
// a camera that rolls, three lights with particle bursts.
std::vector<std::uint8_t> MakeKalWorld() {
    const std::int32_t last = TicksForPositions(11) + 330;
    TdsScene sc;
    sc.LastFrame = last;
    Mesh star;
    {
        std::vector<P3> outline;
        for (int i = 0; i < 10; ++i) {
            float a = 2 * kPi * i / 10, r = (i % 2) ? 200.0f : 480.0f;
            outline.push_back({r * std::cos(a), r * std::sin(a), 0});
        }
        std::uint16_t top = AddVertex(star, {0, 0, 120}, 0.5f, 0.5f);
        std::uint16_t bottom = AddVertex(star, {0, 0, -120}, 0.5f, 0.5f);
        std::uint16_t first = static_cast<std::uint16_t>(star.V.size());
        for (const P3& p : outline) AddVertex(star, p, 0.5f + p.x / 960, 0.5f + p.y / 960);
        for (int i = 0; i < 10; ++i) {
            std::uint16_t a = static_cast<std::uint16_t>(first + i), b = static_cast<std::uint16_t>(first + (i + 1) % 10);
            AddTri(star, a, b, top);
            AddTri(star, b, a, bottom);
        }
    }
    struct Item {
        const char* name;
        Mesh mesh;
        float orbit, phase, height;
        P3 axis;
        float spin;
    };
    Mesh knot;
    {
        std::vector<P3> path;
        for (int i = 0; i < 100; ++i) {
            float a = 2 * kPi * i / 100;
            float r = 260 * (1 + 0.4f * std::cos(5 * a));
            path.push_back({r * std::cos(2 * a), r * std::sin(2 * a), 110 * std::sin(5 * a)});
        }
        knot = MakeTube(path, 55, 8, true, false);
    }
    Item items[] = {
        {"Stern", star, 0, 0, 0, {0.2f, 0.1f, 1}, 0.02f},
        {"Ring01", MakeTorus(700, 60, 36, 8), 0, 0, 0, {1, 0.2f, 0}, 0.012f},
        {"Ring02", MakeTorus(950, 50, 40, 8), 0, 0, 0, {0.2f, 1, 0.1f}, -0.009f},
        {"Knoten", knot, 1250, 0, 150, {0.5f, 0.5f, 1}, 0.025f},
        {"Kugel", MakeGeosphere(230, 2), 1250, kPi, -150, {0, 0, 1}, 0.02f},
        {"Kegel", MakeLathe({{0, -200}, {220, -200}, {0, 260}}, 20), 1600, kPi / 2, 300, {1, 0, 0}, 0.03f},
    };
    for (Item& it : items) {
        TdsMesh o = PlaceMesh(it.name, it.mesh, {0, 0, 0});
        float orbit = it.orbit, phase = it.phase, height = it.height;
        o.Position = SampleKeys(last, 10, [=](float t) {
            float a = t / 160 + phase;
            return P3{orbit * std::cos(a), orbit * std::sin(a), height};
        });
        o.Rotation = SpinKeys(last, 20, it.axis, it.spin);
        sc.Meshes.push_back(o);
    }
    for (int k = 0; k < 3; ++k) {
        sc.Lights.push_back(MovingLight("Licht0" + std::to_string(k + 1), last, 10, [k](float t) {
            float a = -t / 130 + 2 * kPi * k / 3;
            return P3{1500 * std::cos(a), 1500 * std::sin(a), 400 * std::sin(t / 80 + 2 * k)};
        }));
    }
    sc.Cameras.push_back(MovingCamera(
        "Camera01", last, 20, [](float t) { return P3{300 * std::sin(t / 300), -3600, 1400 + 300 * std::sin(t / 210)}; },
        [](float) { return P3{0, 0, 0}; }, [](float t) { return t * 0.12f; }));
    return WriteTds(sc);
}

} // namespace vyr::datagen

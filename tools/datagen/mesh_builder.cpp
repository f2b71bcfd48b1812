/*
 * Builds procedural triangle meshes (positions, one mapping coordinate per vertex, faces with
 * edge-visibility bits), transforms them, and wraps them as named 3DS objects, cameras and lights
 * with keyframe tracks. Every shape goes through AddVertex, AddTri and AddQuad, so the index,
 * winding and edge-bit conventions live in those three calls. Face indices are 16-bit, so a mesh's
 * vertex count must stay within 65536 for its faces to address it. Shapes are built around the
 * origin and then moved with Translate, ScaleMesh, the rotations or Append before PlaceMesh or
 * OriginMesh fixes them in the world.
 */
#include "datagen/mesh_builder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

namespace vyr::datagen {

namespace {
constexpr float kPi = 3.14159265358979f;
}

P3 Add(P3 a, P3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
P3 Sub(P3 a, P3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
P3 Mul(P3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
P3 CrossP(P3 a, P3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float DotP(P3 a, P3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float LenP(P3 a) { return std::sqrt(DotP(a, a)); }
// A zero-length vector comes back unchanged rather than divided by zero, so callers get (0,0,0)
// instead of NaN.
P3 Unit(P3 a) {
    float l = LenP(a);
    return l > 0 ? Mul(a, 1.0f / l) : a;
}

// V and T grow together, which keeps T at one entry per vertex; u and v are clamped to 0..1, and
// the returned index is the new vertex's position in V.
std::uint16_t AddVertex(Mesh& m, P3 p, float u, float v) {
    m.V.push_back(p);
    m.T.push_back({std::clamp(u, 0.0f, 1.0f), std::clamp(v, 0.0f, 1.0f)});
    return static_cast<std::uint16_t>(m.V.size() - 1);
}

void AddTri(Mesh& m, std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t flags) {
    m.F.push_back({a, b, c, flags});
}

// Edge bits are 4 = A-B, 2 = B-C, 1 = C-A; 6 and 3 leave the shared a-c edge hidden in both
// halves, so the quad shows only its outline.
void AddQuad(Mesh& m, std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d) {
    AddTri(m, a, b, c, 6); // A-B and B-C drawn, C-A is the diagonal
    AddTri(m, a, c, d, 3); // B-C and C-A drawn, A-B is the diagonal
}

// Face indices are shifted by dst's old vertex count, e.g. with 8 vertices already in dst a source
// face (0,1,2) becomes (8,9,10); edge bits are kept.
void Append(Mesh& dst, const Mesh& src) {
    std::uint16_t base = static_cast<std::uint16_t>(dst.V.size());
    dst.V.insert(dst.V.end(), src.V.begin(), src.V.end());
    dst.T.insert(dst.T.end(), src.T.begin(), src.T.end());
    for (TdsFace f : src.F) {
        f.A = static_cast<std::uint16_t>(f.A + base);
        f.B = static_cast<std::uint16_t>(f.B + base);
        f.C = static_cast<std::uint16_t>(f.C + base);
        dst.F.push_back(f);
    }
}

// Swapping B and C reverses the winding; the old A-B edge becomes C-A, so e.g. flags 6 (A-B, B-C)
// turn into 3 (B-C, C-A).
void FlipFaces(Mesh& m) {
    for (TdsFace& f : m.F) {
        std::swap(f.B, f.C);
        // Edge bits follow their edges: A-B <-> C-A swap, B-C stays.
        std::uint16_t ab = (f.Flags >> 2) & 1, ca = f.Flags & 1;
        f.Flags = static_cast<std::uint16_t>((f.Flags & ~5u) | (ca << 2) | ab);
    }
}

void Translate(Mesh& m, P3 d) {
    for (P3& p : m.V) p = Add(p, d);
}

// A negative product means an odd number of mirrored axes: (-1,1,1) flips the faces, (-1,-1,1) is
// a half turn and does not.
void ScaleMesh(Mesh& m, P3 s) {
    for (P3& p : m.V) p = {p.x * s.x, p.y * s.y, p.z * s.z};
    // A mirroring scale turns the faces inside out; keep them facing out.
    if (s.x * s.y * s.z < 0) FlipFaces(m);
}

// Right-handed turns: RotateZ carries x toward y, RotateX carries y toward z, RotateY carries z
// toward x.
void RotateZ(Mesh& m, float a) {
    float c = std::cos(a), s = std::sin(a);
    for (P3& p : m.V) p = {c * p.x - s * p.y, s * p.x + c * p.y, p.z};
}

void RotateX(Mesh& m, float a) {
    float c = std::cos(a), s = std::sin(a);
    for (P3& p : m.V) p = {p.x, c * p.y - s * p.z, s * p.y + c * p.z};
}

void RotateY(Mesh& m, float a) {
    float c = std::cos(a), s = std::sin(a);
    for (P3& p : m.V) p = {c * p.x + s * p.z, p.y, -s * p.x + c * p.z};
}

// On an empty mesh lo stays at 1e30 and hi at -1e30, so Centre then returns (0,0,0).
void Bounds(const Mesh& m, P3& lo, P3& hi) {
    lo = {1e30f, 1e30f, 1e30f};
    hi = {-1e30f, -1e30f, -1e30f};
    for (const P3& p : m.V) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
}

P3 Centre(const Mesh& m) {
    P3 lo, hi;
    Bounds(m, lo, hi);
    return Mul(Add(lo, hi), 0.5f);
}

// Every side owns its own (cells+1)^2 vertices, so corners and edges are duplicated and each side
// maps 0..1 on its own; cells = 2 gives 9 vertices and 8 triangles per side, 54 and 48 in all.
Mesh MakeBox(P3 size, int cells) {
    Mesh m;
    P3 h = Mul(size, 0.5f);
    // Each side: origin corner and two edge vectors whose cross product points out.
    struct Side {
        P3 o, e1, e2;
    };
    const Side sides[6] = {
        {{-h.x, -h.y, h.z}, {size.x, 0, 0}, {0, size.y, 0}},   // top (+z)
        {{-h.x, h.y, -h.z}, {size.x, 0, 0}, {0, -size.y, 0}},  // bottom (-z)
        {{-h.x, -h.y, -h.z}, {size.x, 0, 0}, {0, 0, size.z}},  // front (-y)
        {{h.x, h.y, -h.z}, {-size.x, 0, 0}, {0, 0, size.z}},   // back (+y)
        {{h.x, -h.y, -h.z}, {0, size.y, 0}, {0, 0, size.z}},   // right (+x)
        {{-h.x, h.y, -h.z}, {0, -size.y, 0}, {0, 0, size.z}},  // left (-x)
    };
    for (const Side& s : sides) {
        std::uint16_t base = static_cast<std::uint16_t>(m.V.size());
        for (int j = 0; j <= cells; ++j)
            for (int i = 0; i <= cells; ++i) {
                float a = static_cast<float>(i) / cells, b = static_cast<float>(j) / cells;
                // v runs 1 - b so the e2 direction goes up the texture.
                AddVertex(m, Add(s.o, Add(Mul(s.e1, a), Mul(s.e2, b))), a, 1.0f - b);
            }
        for (int j = 0; j < cells; ++j)
            for (int i = 0; i < cells; ++i) {
                // Vertices of a side are stored row by row, cells + 1 per row, starting at that
                // side's base.
                auto at = [&](int x, int y) { return static_cast<std::uint16_t>(base + y * (cells + 1) + x); };
                AddQuad(m, at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
            }
    }
    return m;
}

// Sides use the same origins and edge vectors as MakeBox; only the cutting differs.
Mesh MakeTiledBox(P3 size, float cell) {
    Mesh m;
    P3 h = Mul(size, 0.5f);
    struct Side {
        P3 o, e1, e2;
    };
    const Side sides[6] = {
        {{-h.x, -h.y, h.z}, {size.x, 0, 0}, {0, size.y, 0}},
        {{-h.x, h.y, -h.z}, {size.x, 0, 0}, {0, -size.y, 0}},
        {{-h.x, -h.y, -h.z}, {size.x, 0, 0}, {0, 0, size.z}},
        {{h.x, h.y, -h.z}, {-size.x, 0, 0}, {0, 0, size.z}},
        {{h.x, -h.y, -h.z}, {0, size.y, 0}, {0, 0, size.z}},
        {{-h.x, h.y, -h.z}, {0, -size.y, 0}, {0, 0, size.z}},
    };
    for (const Side& s : sides) {
        // Cell counts are rounded and kept at least 1, e.g. a 10-unit edge with cell 3 gives
        // round(3.33) = 3 cells of 3.33 units.
        int n1 = std::max(1, static_cast<int>(std::lround(LenP(s.e1) / cell)));
        int n2 = std::max(1, static_cast<int>(std::lround(LenP(s.e2) / cell)));
        for (int j = 0; j < n2; ++j)
            for (int i = 0; i < n1; ++i) {
                auto at = [&](int x, int y) {
                    return Add(s.o, Add(Mul(s.e1, static_cast<float>(x) / n1), Mul(s.e2, static_cast<float>(y) / n2)));
                };
                // Four fresh vertices per cell, so no vertex is shared and every cell carries the
                // full 0..1 texture.
                std::uint16_t a = AddVertex(m, at(i, j), 0, 1);
                std::uint16_t b = AddVertex(m, at(i + 1, j), 1, 1);
                std::uint16_t c = AddVertex(m, at(i + 1, j + 1), 1, 0);
                std::uint16_t d = AddVertex(m, at(i, j + 1), 0, 0);
                AddQuad(m, a, b, c, d);
            }
    }
    return m;
}

// Without tilePerCell the grid shares (nx+1)(ny+1) vertices and the texture spans the whole grid;
// with it each cell gets four own vertices (4*nx*ny) and the whole texture.
Mesh MakeGrid(float width, float depth, int nx, int ny, bool tilePerCell) {
    Mesh m;
    auto pos = [&](int i, int j) {
        return P3{-width / 2 + width * i / nx, -depth / 2 + depth * j / ny, 0};
    };
    if (!tilePerCell) {
        for (int j = 0; j <= ny; ++j)
            for (int i = 0; i <= nx; ++i)
                AddVertex(m, pos(i, j), static_cast<float>(i) / nx, 1.0f - static_cast<float>(j) / ny);
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                auto at = [&](int x, int y) { return static_cast<std::uint16_t>(y * (nx + 1) + x); };
                AddQuad(m, at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
            }
        return m;
    }
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            std::uint16_t a = AddVertex(m, pos(i, j), 0, 1);
            std::uint16_t b = AddVertex(m, pos(i + 1, j), 1, 1);
            std::uint16_t c = AddVertex(m, pos(i + 1, j + 1), 1, 0);
            std::uint16_t d = AddVertex(m, pos(i, j + 1), 0, 0);
            AddQuad(m, a, b, c, d);
        }
    return m;
}

// Each profile row gets segments + 1 vertices; the last repeats the first position at angle 2*pi
// so the seam carries u = 1. The profile needs at least two rows, since v divides by rows - 1.
Mesh MakeLathe(const std::vector<TdsMapCoord>& profile, int segments) {
    Mesh m;
    int rows = static_cast<int>(profile.size());
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i <= segments; ++i) {
            float a = 2 * kPi * i / segments;
            float r = profile[j].u;
            AddVertex(m, {r * std::cos(a), r * std::sin(a), profile[j].v}, static_cast<float>(i) / segments,
                      1.0f - static_cast<float>(j) / (rows - 1));
        }
    auto at = [&](int i, int j) { return static_cast<std::uint16_t>(j * (segments + 1) + i); };
    for (int j = 0; j + 1 < rows; ++j)
        for (int i = 0; i < segments; ++i) {
            std::uint16_t a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
            // At the axis two corners coincide: keep only the real triangle.
            bool lowPole = profile[j].u == 0, highPole = profile[j + 1].u == 0;
            if (lowPole && highPole) continue;
            if (lowPole) AddTri(m, a, c, d, 3);
            else if (highPole) AddTri(m, a, b, c, 6);
            else AddQuad(m, a, b, c, d);
        }
    return m;
}

Mesh MakeSphere(float radius, int segments, int rings) {
    std::vector<TdsMapCoord> prof;
    for (int j = 0; j <= rings; ++j) {
        float a = -kPi / 2 + kPi * j / rings;
        // The pole radius is set to exactly 0 because cos(+-pi/2) in float is not exactly 0, and
        // MakeLathe's pole test compares with 0.
        float r = (j == 0 || j == rings) ? 0.0f : radius * std::cos(a);
        prof.push_back({r, radius * std::sin(a)});
    }
    return MakeLathe(prof, segments);
}

Mesh MakeCylinder(float radius, float height, int segments, int rings) {
    std::vector<TdsMapCoord> prof;
    // The radius-0 points at z = 0 and z = height make the lathe close both ends as triangle fans,
    // giving rings + 3 profile rows.
    prof.push_back({0, 0});
    for (int j = 0; j <= rings; ++j) prof.push_back({radius, height * j / rings});
    prof.push_back({0, height});
    return MakeLathe(prof, segments);
}

Mesh MakeTorus(float major, float minor, int segments, int sides) {
    Mesh m;
    // Rows run round the tube's cross-section (b) and columns round the main ring (a); both seams
    // are duplicated so u and v reach 1.
    for (int j = 0; j <= sides; ++j)
        for (int i = 0; i <= segments; ++i) {
            float a = 2 * kPi * i / segments, b = 2 * kPi * j / sides;
            float r = major + minor * std::cos(b);
            AddVertex(m, {r * std::cos(a), r * std::sin(a), minor * std::sin(b)}, static_cast<float>(i) / segments,
                      static_cast<float>(j) / sides);
        }
    auto at = [&](int i, int j) { return static_cast<std::uint16_t>(j * (segments + 1) + i); };
    for (int j = 0; j < sides; ++j)
        for (int i = 0; i < segments; ++i) AddQuad(m, at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
    return m;
}

Mesh MakeGeosphere(float radius, int subdivisions) {
    // The twelve corners of an icosahedron built on the golden ratio t, with its twenty faces.
    const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
    std::vector<P3> v = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                         {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    std::vector<std::array<int, 3>> f = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                         {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                         {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                         {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
    // Corners go onto the unit sphere first; midpoints are pushed back onto it, and radius is
    // applied only when the Mesh is filled.
    for (P3& p : v) p = Unit(p);
    for (int s = 0; s < subdivisions; ++s) {
        // Keyed by the sorted index pair, so the two triangles sharing an edge reuse one midpoint;
        // each pass quadruples the faces, so s passes give 20*4^s faces and 10*4^s + 2 vertices
        // (42 and 80 for s = 1).
        std::map<std::pair<int, int>, int> mid;
        auto midpoint = [&](int a, int b) {
            auto key = std::make_pair(std::min(a, b), std::max(a, b));
            auto it = mid.find(key);
            if (it != mid.end()) return it->second;
            v.push_back(Unit(Mul(Add(v[a], v[b]), 0.5f)));
            mid[key] = static_cast<int>(v.size() - 1);
            return static_cast<int>(v.size() - 1);
        };
        std::vector<std::array<int, 3>> nf;
        for (auto& tri : f) {
            int a = midpoint(tri[0], tri[1]), b = midpoint(tri[1], tri[2]), c = midpoint(tri[2], tri[0]);
            nf.push_back({tri[0], a, c});
            nf.push_back({tri[1], b, a});
            nf.push_back({tri[2], c, b});
            nf.push_back({a, b, c});
        }
        f = nf;
    }
    Mesh m;
    for (const P3& p : v) {
        // Mapping comes from longitude (u) and latitude (w, 0 at +z, 1 at -z); every edge of every
        // face is drawn.
        float u = 0.5f + std::atan2(p.y, p.x) / (2 * kPi);
        float w = 0.5f - std::asin(std::clamp(p.z, -1.0f, 1.0f)) / kPi;
        AddVertex(m, Mul(p, radius), u, w);
    }
    for (auto& tri : f)
        AddTri(m, static_cast<std::uint16_t>(tri[0]), static_cast<std::uint16_t>(tri[1]),
               static_cast<std::uint16_t>(tri[2]), 7);
    return m;
}

Mesh MakeTube(const std::vector<P3>& path, float radius, int sides, bool closed, bool inward) {
    Mesh m;
    int n = static_cast<int>(path.size());
    // A frame carried along the path (parallel transport) keeps the rings from twisting.
    P3 t0 = Unit(Sub(path[1], path[0]));
    // The reference axis is chosen far from the first tangent so that the cross product is never
    // close to zero.
    P3 ref = std::fabs(t0.z) < 0.9f ? P3{0, 0, 1} : P3{1, 0, 0};
    P3 nrm = Unit(CrossP(ref, t0));
    for (int j = 0; j < n; ++j) {
        // Tangents are central differences; at the ends of an open path prev or next is the end
        // point itself, giving a one-sided tangent.
        P3 prev = path[j > 0 ? j - 1 : (closed ? n - 1 : 0)];
        P3 next = path[j + 1 < n ? j + 1 : (closed ? 0 : n - 1)];
        P3 t = Unit(Sub(next, prev));
        // Removing the tangent component from the previous normal carries it along with the least
        // turning, which keeps the rings from twisting.
        nrm = Unit(Sub(nrm, Mul(t, DotP(nrm, t))));
        P3 bin = CrossP(t, nrm);
        for (int i = 0; i <= sides; ++i) {
            float a = 2 * kPi * i / sides;
            P3 dir = Add(Mul(nrm, std::cos(a)), Mul(bin, std::sin(a)));
            // v divides by n on a closed path, so the last ring sits at (n-1)/n and the closing
            // span reaches back to ring 0.
            AddVertex(m, Add(path[j], Mul(dir, radius)), static_cast<float>(i) / sides,
                      static_cast<float>(j) / (closed ? n : n - 1));
        }
    }
    // j % n makes a closed tube's last span reuse ring 0 as its far ring.
    auto at = [&](int i, int j) { return static_cast<std::uint16_t>((j % n) * (sides + 1) + i); };
    int spans = closed ? n : n - 1;
    for (int j = 0; j < spans; ++j)
        for (int i = 0; i < sides; ++i) {
            // Ring direction turns from nrm to bin = t x nrm, so this order faces the axis.
            AddQuad(m, at(i, j), at(i, j + 1), at(i + 1, j + 1), at(i + 1, j));
        }
    if (!inward) FlipFaces(m);
    return m;
}

// Each vertex's distance from the origin is multiplied by the factor for its direction; a vertex
// at the origin has no direction and is left in place.
void Displace(Mesh& m, const std::function<float(P3)>& radialFactor) {
    for (P3& p : m.V) {
        float l = LenP(p);
        if (l > 0) p = Mul(p, radialFactor(Mul(p, 1.0f / l)));
    }
}

// A face counts as outward when its normal (B - A) x (C - A) has a positive dot with the vector
// from `inside` to its centroid; faces with no area count as inward, and an empty mesh gives 0.
float OutwardShare(const Mesh& m, P3 inside) {
    if (m.F.empty()) return 0;
    int out = 0;
    for (const TdsFace& f : m.F) {
        P3 a = m.V[f.A], b = m.V[f.B], c = m.V[f.C];
        P3 n = CrossP(Sub(b, a), Sub(c, a));
        P3 mid = Mul(Add(a, Add(b, c)), 1.0f / 3);
        if (DotP(n, Sub(mid, inside)) > 0) ++out;
    }
    return static_cast<float>(out) / m.F.size();
}

// Vertices are moved into the world here, and Origin records `at` as the object's local frame.
TdsMesh PlaceMesh(const std::string& name, const Mesh& m, P3 at) {
    TdsMesh t;
    t.Name = name;
    for (const P3& p : m.V) t.Vertices.push_back(Add(p, at));
    t.Mapping = m.T;
    t.Faces = m.F;
    t.Origin = at;
    SetStatic(t, at);
    return t;
}

// Vertices stay about their own origin; only the position track places the object at `at`.
TdsMesh OriginMesh(const std::string& name, const Mesh& m, P3 at) {
    TdsMesh t;
    t.Name = name;
    t.Vertices = m.V;
    t.Mapping = m.T;
    t.Faces = m.F;
    t.Origin = {0, 0, 0};
    SetStatic(t, at);
    return t;
}

// The first key is always at tick 0 and the last is the first multiple of step at or past
// lastFrame: lastFrame 100, step 30 gives 0, 30, 60, 90, 120. step must be positive for the loop
// to end.
std::vector<TdsKey> SampleKeys(std::int32_t lastFrame, std::int32_t step, const std::function<P3(float)>& f) {
    std::vector<TdsKey> keys;
    for (std::int32_t fr = 0;; fr += step) {
        P3 p = f(static_cast<float>(fr));
        keys.push_back({fr, p.x, p.y, p.z});
        if (fr >= lastFrame) break;
    }
    return keys;
}

std::vector<TdsKey> ConstKeys(P3 v) { return {{0, v.x, v.y, v.z}}; }

// Every key after the first carries the same angle perKey about the axis, so the turn between
// neighbouring keys is constant; step is halved until that turn is at most a quarter turn, e.g.
// 0.1 rad per tick at step 20 is 2.0 rad, at step 10 it is 1.0 rad.
std::vector<TdsRotKey> SpinKeys(std::int32_t lastFrame, std::int32_t step, P3 axis, float radiansPerTick) {
    axis = Unit(axis);
    float perKey = radiansPerTick * step;
    // Keep neighbouring orientations less than a quarter turn apart.
    while (std::fabs(perKey) > kPi / 2 && step > 1) {
        step /= 2;
        perKey = radiansPerTick * step;
    }
    std::vector<TdsRotKey> keys;
    keys.push_back({0, 0, axis.x, axis.y, axis.z});
    for (std::int32_t fr = step;; fr += step) {
        keys.push_back({fr, perKey, axis.x, axis.y, axis.z});
        if (fr >= lastFrame) break;
    }
    return keys;
}

// A zero angle about +z, one key at tick 0.
std::vector<TdsRotKey> NoRotation() { return {{0, 0, 0, 0, 1}}; }

void SetStatic(TdsMesh& m, P3 at) {
    m.Position = ConstKeys(at);
    m.Rotation = NoRotation();
    m.Scale = ConstKeys({1, 1, 1});
}

// The fixed Position, Target and Bank hold the tick-0 values of the functions; the roll angle
// travels in the x of each roll key.
TdsCamera MovingCamera(const std::string& name, std::int32_t lastFrame, std::int32_t step,
                       const std::function<P3(float)>& position, const std::function<P3(float)>& target,
                       const std::function<float(float)>& roll) {
    TdsCamera c;
    c.Name = name;
    c.Position = position(0);
    c.Target = target(0);
    c.Lens = 28.8f; // 36 mm film across 640 pixels at the show's focal length of 512
    c.PositionTrack = SampleKeys(lastFrame, step, position);
    c.TargetTrack = SampleKeys(lastFrame, step, target);
    if (roll) {
        c.Bank = roll(0);
        c.RollTrack = SampleKeys(lastFrame, step, [&](float t) { return P3{roll(t), 0, 0}; });
    } else {
        c.RollTrack = ConstKeys({0, 0, 0});
    }
    return c;
}

// The light's fixed position is its tick-0 sample, and Track samples the same function every step
// ticks up to lastFrame.
TdsLight MovingLight(const std::string& name, std::int32_t lastFrame, std::int32_t step,
                     const std::function<P3(float)>& position, float r, float g, float b) {
    TdsLight l;
    l.Name = name;
    l.Position = position(0);
    l.Red = r;
    l.Green = g;
    l.Blue = b;
    l.Track = SampleKeys(lastFrame, step, position);
    return l;
}

} // namespace vyr::datagen

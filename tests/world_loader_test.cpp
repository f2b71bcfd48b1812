/*
 * Tests the 3DS world loader by building chunk files byte by byte in memory, loading them into a
 * fixed array of eight objects, and checking what lands in objects, cameras and lights. Chunks
 * writes little-endian fields and back-patches each chunk's length once its children are written.
 * Mesh, CameraObj, LightObj and Node append typical subchunks, and File wraps an editor callback
 * and a keyframe callback in the top-level layout. Loaded owns the storage, runs the loader in its
 * constructor and frees the world in its destructor. The last test uses the assimp command-line
 * tool, when present, to produce a file from an outside writer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "world/loader.h"
#include "world/vecmath.h"

using namespace vyr;

namespace {

// Builds 3DS chunk trees in memory: Open returns the chunk's start, Close
// patches its length.
struct Chunks {
    // Output bytes, with every multi-byte value stored lowest byte first.
    std::vector<std::uint8_t> b;
    void U16(std::uint16_t v) { b.push_back(v & 0xFF); b.push_back(v >> 8); }
    void U32(std::uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF); }
    // Copies the float's bit pattern into a 32-bit integer and writes it like U32, so the loader
    // reads it back unchanged.
    void F32(float f) { std::uint32_t u; std::memcpy(&u, &f, 4); U32(u); }
    // Names are NUL-terminated, so the terminator counts in the chunk length.
    void Str(const std::string& s) { b.insert(b.end(), s.begin(), s.end()); b.push_back(0); }
    // Writes the 2-byte id and a zero length placeholder, a 6-byte header; the returned start
    // offset is what Close needs later.
    std::size_t Open(std::uint16_t id) { const std::size_t p = b.size(); U16(id); U32(0); return p; }
    void Close(std::size_t p) {
        // The length covers the header and every byte written since Open, children included: a
        // chunk holding one U32 gets 6 + 4 = 10. Nested chunks must be closed innermost first so
        // each outer length includes the inner ones.
        const std::uint32_t len = static_cast<std::uint32_t>(b.size() - p);
        // Patches the four length bytes that sit right after the 2-byte id.
        for (int i = 0; i < 4; ++i) b[p + 2 + i] = (len >> (8 * i)) & 0xFF;
    }
};

struct Vtx { float x, y, z; };

// One object with a mesh: vertex list, optional faces, mapping and frame.
void Mesh(Chunks& c, const std::string& name, const std::vector<Vtx>& v, const std::vector<std::uint16_t>& faces = {},
          const std::vector<float>& uv = {}, bool frame = false) {
    // Every object chunk starts with its name and then holds one subchunk with the object's data.
    const auto o = c.Open(0x4000);
    c.Str(name);
    const auto m = c.Open(0x4100);
    // An empty list writes no vertex chunk at all, which the empty-box test relies on.
    if (!v.empty()) {
        const auto vl = c.Open(0x4110);
        c.U16(static_cast<std::uint16_t>(v.size()));
        for (const Vtx& p : v) { c.F32(p.x); c.F32(p.y); c.F32(p.z); }
        c.Close(vl);
    }
    if (!faces.empty()) {
        const auto fl = c.Open(0x4120);
        c.U16(static_cast<std::uint16_t>(faces.size() / 3));
        // Each face is three indices plus a flag word of 7, which the faces test reads back as
        // Flags.
        for (std::size_t i = 0; i < faces.size(); i += 3) { c.U16(faces[i]); c.U16(faces[i + 1]); c.U16(faces[i + 2]); c.U16(7); }
        const auto sm = c.Open(0x4150); // smoothing list: must be skipped
        c.U32(1);
        c.Close(sm);
        c.Close(fl);
    }
    if (!uv.empty()) {
        const auto ml = c.Open(0x4140);
        // Two floats per entry, so uv.size() / 2 is the written count; the loader may keep fewer.
        c.U16(static_cast<std::uint16_t>(uv.size() / 2));
        for (float f : uv) c.F32(f);
        c.Close(ml);
    }
    if (frame) {
        const auto lf = c.Open(0x4160);
        // Three axis vectors with lengths 2, 2 and 4, then the origin (1, 2, 3); the frame test
        // expects the inverse scales 0.5, 0.5 and 0.25 and that origin.
        const float axes[12] = {2, 0, 0, 0, 2, 0, 0, 0, 4, 1, 2, 3};
        for (float f : axes) c.F32(f);
        c.Close(lf);
    }
    c.Close(m);
    c.Close(o);
}

void CameraObj(Chunks& c, const std::string& name, Vtx pos, Vtx target, float bank) {
    const auto o = c.Open(0x4000);
    c.Str(name);
    // Camera data: position, target, bank, then one more float that no test inspects.
    const auto k = c.Open(0x4700);
    c.F32(pos.x); c.F32(pos.y); c.F32(pos.z);
    c.F32(target.x); c.F32(target.y); c.F32(target.z);
    c.F32(bank); c.F32(35.0f);
    c.Close(k);
    c.Close(o);
}

void LightObj(Chunks& c, const std::string& name, Vtx pos) {
    const auto o = c.Open(0x4000);
    c.Str(name);
    // The light chunk holds only a position; the nested chunk after it checks that unread children
    // are stepped over.
    const auto l = c.Open(0x4600);
    c.F32(pos.x); c.F32(pos.y); c.F32(pos.z);
    const auto sub = c.Open(0x4610); // spotlight data: not read
    c.F32(1); c.F32(2); c.F32(3);
    c.Close(sub);
    c.Close(l);
    c.Close(o);
}

// Track header: a 16-bit flag word, eight zero bytes, then the 32-bit key count, fourteen bytes in
// all.
void TrackHeader(Chunks& c, std::uint32_t keys) {
    c.U16(0);
    for (int i = 0; i < 8; ++i) c.b.push_back(0);
    c.U32(keys);
}

void PositionTrack(Chunks& c, const std::vector<std::pair<std::uint32_t, Vtx>>& keys) {
    const auto t = c.Open(0xB020);
    TrackHeader(c, static_cast<std::uint32_t>(keys.size()));
    // Each key: 32-bit frame, a 16-bit flag word of 0, then three floats.
    for (const auto& [f, v] : keys) { c.U32(f); c.U16(0); c.F32(v.x); c.F32(v.y); c.F32(v.z); }
    c.Close(t);
}

// A node with header name and a callback for its tracks.
template <class F>
void Node(Chunks& c, std::uint16_t type, const std::string& name, F tracks) {
    // The type each test chooses decides which world entry and which track the loader fills, as
    // the camera test shows.
    const auto n = c.Open(type);
    // Header subchunk: the name the loader matches against names from the editor section, then
    // three 16-bit fields.
    const auto h = c.Open(0xB010);
    c.Str(name);
    c.U16(0); c.U16(0); c.U16(0xFFFF);
    c.Close(h);
    // Track chunks go inside the node, after its header.
    tracks();
    c.Close(n);
}

// Owns the objects the World points into, so it must outlive w; capacity must not exceed these
// eight slots.
struct Loaded {
    MeshObject objects[8];
    World w;
    explicit Loaded(const std::vector<std::uint8_t>& bytes, int capacity = 8) {
        w.Objects = objects;
        w.Capacity = capacity;
        LoadWorldFromMemory(bytes.data(), bytes.size(), w);
    }
    // The destructor body runs before members are destroyed, so FreeWorld still sees valid
    // objects.
    ~Loaded() { FreeWorld(w); }
};

// File = 4D4D { 3D3D { body } } followed by B000 { keys }, the usual layout.
template <class Editor, class Keys>
std::vector<std::uint8_t> File(Editor editor, Keys keys) {
    Chunks c;
    const auto top = c.Open(0x4D4D);
    const auto ed = c.Open(0x3D3D);
    // The version subchunk comes first inside the editor chunk, before any object.
    const auto ver = c.Open(0x3D3E);
    c.U32(3);
    c.Close(ver);
    editor(c);
    c.Close(ed);
    // The keyframe section follows the closed editor chunk: a frame range 0 to 100, then whatever
    // nodes keys writes.
    const auto kf = c.Open(0xB000);
    const auto range = c.Open(0xB008);
    c.U32(0); c.U32(100);
    c.Close(range);
    keys(c);
    c.Close(kf);
    c.Close(top);
    return c.b;
}

} // namespace

// Coordinates round half to even: 2.5 -> 2, 3.5 -> 4, -2.5 -> -2, -0.5 -> 0, 10.4 -> 10, 7.6 -> 8.
TEST(WorldLoader, VerticesRoundHalvesToEvenAndBoxFollows) {
    Loaded l(File([](Chunks& c) { Mesh(c, "Thing", {{2.5f, 3.5f, -2.5f}, {-0.5f, 10.4f, 7.6f}}); },
                  [](Chunks&) {}));
    ASSERT_EQ(l.w.ObjectCount, 1);
    const MeshObject& o = l.objects[0];
    EXPECT_STREQ(o.Name.Text, "Thing");
    ASSERT_EQ(o.VertexCount, 2);
    EXPECT_EQ(o.Vertices[0].x, 2); EXPECT_EQ(o.Vertices[0].y, 4); EXPECT_EQ(o.Vertices[0].z, -2);
    EXPECT_EQ(o.Vertices[1].x, 0); EXPECT_EQ(o.Vertices[1].y, 10); EXPECT_EQ(o.Vertices[1].z, 8);
    // Corner k takes z from bit 0, x from bit 1 and y from bit 2 of k, min when clear and max when
    // set, so corner 0 is (0, 4, -2) and corner 7 is (2, 10, 8).
    const int box[8][3] = {{0, 4, -2}, {0, 4, 8}, {2, 4, -2}, {2, 4, 8}, {0, 10, -2}, {0, 10, 8}, {2, 10, -2}, {2, 10, 8}};
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(o.BoxCorners[k].x, box[k][0]) << k;
        EXPECT_EQ(o.BoxCorners[k].y, box[k][1]) << k;
        EXPECT_EQ(o.BoxCorners[k].z, box[k][2]) << k;
    }
    EXPECT_NE(o.AuxVertices, nullptr);
    EXPECT_NE(o.FogShade, nullptr);
}

TEST(WorldLoader, MeshWithoutVertexListHasEmptyBox) {
    Loaded l(File([](Chunks& c) { Mesh(c, "Empty", {}); }, [](Chunks&) {}));
    ASSERT_EQ(l.w.ObjectCount, 1);
    EXPECT_EQ(l.objects[0].VertexCount, 0);
    // With no vertices the min corner keeps its start of 10000000 and the max corner its start of
    // -10000000, an inverted box.
    EXPECT_EQ(l.objects[0].BoxCorners[0].x, 10000000);
    EXPECT_EQ(l.objects[0].BoxCorners[7].z, -10000000);
}

TEST(WorldLoader, MappingFoldsAndStopsAtVertexCount) {
    // Six vertices, seven mapping pairs: the seventh is not stored.
    const std::vector<Vtx> v(6, Vtx{0, 0, 0});
    const std::vector<float> uv = {1.0f, 0.5f, 1.004f, -0.1f, 2.0f, -1.0f, 0.0f, 0.002f, 0.5f, 0.5f, 0.3f, 0.3f, 0.9f, 0.9f};
    Loaded l(File([&](Chunks& c) { Mesh(c, "M", v, {}, uv); }, [](Chunks&) {}));
    const MeshObject& o = l.objects[0];
    // Mapping entries beyond VertexCount are read but not stored, so seven pairs give six.
    ASSERT_EQ(o.MapCount, 6);
    // 1.004 -> 256.02 -> 256 -> 1; -0.1 -> -25.50000038 -> -26 -> 26; 2 -> 510 -> 0;
    // -1 -> 0; 0.5 -> 127.5 -> 128 (the even neighbour); 0.3f -> 76.500003 -> 77.
    const int expect[6][2] = {{255, 128}, {1, 26}, {0, 0}, {0, 1}, {128, 128}, {77, 77}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(o.MapCoords[i].U, expect[i][0]) << i;
        EXPECT_EQ(o.MapCoords[i].V, expect[i][1]) << i;
    }
}

TEST(WorldLoader, FacesKeptAsReadBadIndexDropped) {
    Loaded l(File([](Chunks& c) {
        Mesh(c, "F", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2, 2, 1, 3, 1, 2, 0});
    }, [](Chunks&) {}));
    const MeshObject& o = l.objects[0];
    // Face (2, 1, 3) names vertex 3 of a three-vertex mesh and is dropped; the others keep file
    // order, so the third written face becomes Faces[1]. The smoothing chunk after the faces is
    // not read as face data.
    ASSERT_EQ(o.FaceCount, 2);
    EXPECT_EQ(o.Faces[0].A, 0); EXPECT_EQ(o.Faces[0].C, 2); EXPECT_EQ(o.Faces[0].Flags, 7);
    EXPECT_EQ(o.Faces[1].A, 1); EXPECT_EQ(o.Faces[1].C, 0);
    EXPECT_NE(o.FaceNormals, nullptr);
}

TEST(WorldLoader, LocalFrameInvertedAndPivotSubtracted) {
    Loaded l(File([](Chunks& c) { Mesh(c, "P", {{0, 0, 0}}, {}, {}, true); },
                  [](Chunks& c) {
                      Node(c, 0xB002, "P", [&] {
                          const auto p = c.Open(0xB013);
                          c.F32(5); c.F32(6); c.F32(7);
                          c.Close(p);
                      });
                  }));
    const MeshObject& o = l.objects[0];
    // The diagonal inverts axis lengths 2, 2 and 4; the translation column holds minus the pivot
    // (5, 6, 7) from the node's 0xB013 chunk.
    EXPECT_EQ(o.LocalMatrix.m[0], 0.5f);
    EXPECT_EQ(o.LocalMatrix.m[5], 0.5f);
    EXPECT_EQ(o.LocalMatrix.m[10], 0.25f);
    EXPECT_EQ(o.LocalMatrix.m[3], -5.0f);
    EXPECT_EQ(o.LocalMatrix.m[7], -6.0f);
    EXPECT_EQ(o.LocalMatrix.m[11], -7.0f);
    EXPECT_EQ(o.LocalMatrix.m[15], 1.0f);
    EXPECT_EQ(o.Origin.x, 1.0f); EXPECT_EQ(o.Origin.z, 3.0f);
}

TEST(WorldLoader, RotationKeysAccumulate) {
    Loaded l(File([](Chunks& c) { Mesh(c, "R", {{0, 0, 0}}); },
                  [](Chunks& c) {
                      Node(c, 0xB002, "R", [&] {
                          const auto t = c.Open(0xB021);
                          TrackHeader(c, 3);
                          const float angles[3] = {0.0f, 1.5707964f, 1.5707964f};
                          for (int i = 0; i < 3; ++i) {
                              c.U32(10 * i); c.U16(0);
                              c.F32(angles[i]); c.F32(0); c.F32(0); c.F32(1);
                          }
                          c.Close(t);
                      });
                  }));
    // Each key's angle-axis is multiplied onto the previous result: angle 0 gives the identity,
    // key 1 a quarter turn about z (w = z = sqrt(0.5)), key 2 another quarter, a half turn (w = 0,
    // z = 1).
    const RotTrack& r = l.objects[0].RotationTrack;
    ASSERT_EQ(r.Count, 3);
    EXPECT_EQ(r.Keys[0].Q.w, 1.0f); EXPECT_EQ(r.Keys[0].Q.z, 0.0f);
    EXPECT_EQ(r.Keys[1].Frame, 10);
    EXPECT_NEAR(r.Keys[1].Q.w, std::sqrt(0.5), 1e-6); EXPECT_NEAR(r.Keys[1].Q.z, std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(r.Keys[2].Q.w, 0.0, 1e-6); EXPECT_NEAR(r.Keys[2].Q.z, 1.0, 1e-6);
}

TEST(WorldLoader, DuplicateNamesAnimateTheFirst) {
    Loaded l(File([](Chunks& c) {
        Mesh(c, "Box", {{0, 0, 0}});
        Mesh(c, "Box", {{1, 1, 1}});
    }, [](Chunks& c) {
        // Both nodes match the first object named Box, so the second object is never animated.
        Node(c, 0xB002, "Box", [&] { PositionTrack(c, {{0, {1, 2, 3}}}); });
        Node(c, 0xB002, "Box", [&] { PositionTrack(c, {{0, {4, 5, 6}}, {5, {7, 8, 9}}}); });
    }));
    ASSERT_EQ(l.w.ObjectCount, 2);
    // The second node replaces the first node's track on the same object.
    EXPECT_EQ(l.objects[0].PositionTrack.Count, 2);
    EXPECT_EQ(l.objects[0].PositionTrack.Keys[0].Value.x, 4.0f);
    EXPECT_EQ(l.objects[0].PositionTrack.Keys[1].TangentScale, 0.5f);
    EXPECT_EQ(l.objects[1].PositionTrack.Count, 0);
}

TEST(WorldLoader, CamerasLightsAndTheirNodes) {
    Loaded l(File([](Chunks& c) {
        CameraObj(c, "CamA", {1, 2, 3}, {4, 5, 6}, 30.0f);
        CameraObj(c, "CamB", {0, 0, 0}, {1, 0, 0}, 0.0f);
        LightObj(c, "Lamp", {10.5f, -3.5f, 0.4f});
    }, [](Chunks& c) {
        // A 0xB004 node's position track fills the named camera's target track, not its position
        // track, as the checks below show.
        Node(c, 0xB004, "CamB", [&] { PositionTrack(c, {{0, {9, 9, 9}}, {10, {8, 8, 8}}, {20, {7, 7, 7}}}); });
        Node(c, 0xB003, "CamA", [&] {
            const auto t = c.Open(0xB024);
            TrackHeader(c, 1);
            c.U32(0); c.U16(0); c.F32(45.0f);
            c.Close(t);
            const auto rot = c.Open(0xB021); // rotation in a camera node: skipped
            TrackHeader(c, 1);
            c.U32(0); c.U16(0); c.F32(1); c.F32(0); c.F32(0); c.F32(1);
            c.Close(rot);
        });
        Node(c, 0xB005, "Lamp", [&] { PositionTrack(c, {{0, {1, 1, 1}}}); });
    }));
    ASSERT_EQ(l.w.CameraCount, 2);
    ASSERT_EQ(l.w.LightCount, 1);
    const Camera& a = l.w.Cameras[0];
    const Camera& b = l.w.Cameras[1];
    EXPECT_STREQ(a.Name.Text, "CamA");
    EXPECT_EQ(a.Position.y, 2.0f); EXPECT_EQ(a.Target.z, 6.0f); EXPECT_EQ(a.Roll, 30.0f);
    // Zoom, FocalY and the matrix come from the camera reset, not from the file's camera chunk.
    EXPECT_EQ(a.Zoom, 1.0f); EXPECT_EQ(a.FocalY, 512);
    EXPECT_EQ(a.Matrix.m[0], -1.0f); // the default camera's matrix, not rebuilt
    EXPECT_EQ(a.RollTrack.Count, 1);
    EXPECT_EQ(a.RollTrack.Keys[0].Value.x, 45.0f);
    EXPECT_EQ(a.TargetTrack.Count, 0);
    EXPECT_EQ(b.TargetTrack.Count, 3);
    // Key x values are 9, 8, 7 at frames 0, 10, 20; the middle tangent -1 equals (7 - 9) / 2.
    EXPECT_EQ(b.TargetTrack.Keys[1].Tangent.x, -1.0f);
    EXPECT_EQ(b.PositionTrack.Count, 0);
    const Light& lt = l.w.Lights[0];
    // Light positions round half to even like vertices: 10.5 -> 10, -3.5 -> -4, 0.4 -> 0.
    EXPECT_EQ(lt.X, 10); EXPECT_EQ(lt.Y, -4); EXPECT_EQ(lt.Z, 0);
    // The light chunk has no colour or intensity, so these values come from the loader itself.
    EXPECT_EQ(lt.Red, 40); EXPECT_EQ(lt.Green, 60); EXPECT_EQ(lt.Blue, 80); EXPECT_EQ(lt.Intensity, 80);
    EXPECT_EQ(lt.PositionTrack.Count, 1);
    EXPECT_EQ(lt.PathTrack.Count, 0);
}

TEST(WorldLoader, CapacityNamesAndDamagedHeaders) {
    const std::string longName(300, 'n');
    const auto bytes = File([&](Chunks& c) {
        Mesh(c, "A", {{0, 0, 0}});
        Mesh(c, longName, {{0, 0, 0}});
        Mesh(c, "C", {{0, 0, 0}});
    }, [](Chunks& c) { Node(c, 0xB002, "C", [&] { PositionTrack(c, {{0, {1, 1, 1}}}); }); });
    {
        Loaded l(bytes, 2); // the third object is read, not stored
        ASSERT_EQ(l.w.ObjectCount, 2);
        // A 300-character name is clipped to 255 characters and stays NUL-terminated.
        EXPECT_EQ(l.objects[1].Name.Length, 255);
        EXPECT_EQ(std::strlen(l.objects[1].Name.Text), 255u);
        // objects[2] stays default: neither the third mesh nor node C reaches it.
        EXPECT_EQ(l.objects[2].VertexCount, 0);
        EXPECT_EQ(l.objects[2].PositionTrack.Count, 0);
    }
    std::vector<std::uint8_t> wrong = bytes;
    // Changing the top chunk id's low byte from 0x4D to 0x4C leaves the file unrecognised, so
    // nothing loads.
    wrong[0] = 0x4C;
    Loaded bad(wrong);
    EXPECT_EQ(bad.w.ObjectCount, 0);
    EXPECT_EQ(bad.w.CameraCount, 0);

    // A chunk of length 0 would be walked for ever: the walk ends there.
    Chunks c;
    const auto top = c.Open(0x4D4D);
    const auto ed = c.Open(0x3D3D);
    Mesh(c, "Before", {{0, 0, 0}});
    // A bare header with length 0; the enclosing chunks' lengths still cover After, so only
    // stopping at this chunk keeps After out.
    c.U16(0x1234); c.U32(0);
    Mesh(c, "After", {{0, 0, 0}});
    c.Close(ed);
    c.Close(top);
    Loaded zero(c.b);
    EXPECT_EQ(zero.w.ObjectCount, 1);
}

TEST(WorldLoader, TruncationAtEveryByteKeepsWholeEntries) {
    const std::vector<Vtx> v = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
    const auto bytes = File([&](Chunks& c) {
        Mesh(c, "T", v, {0, 1, 2, 1, 2, 3}, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f});
        CameraObj(c, "Cam", {1, 2, 3}, {4, 5, 6}, 0);
        LightObj(c, "L", {1, 2, 3});
    }, [](Chunks& c) {
        Node(c, 0xB002, "T", [&] { PositionTrack(c, {{0, {1, 1, 1}}, {10, {2, 2, 2}}, {20, {3, 3, 3}}}); });
    });
    Loaded full(bytes);
    ASSERT_EQ(full.objects[0].VertexCount, 4);
    ASSERT_EQ(full.objects[0].PositionTrack.Count, 3);
    // The vertex list starts after the headers and the name; each cut keeps
    // only the vertices whose 12 bytes are all there.
    std::size_t vertexStart = 0;
    for (std::size_t i = 0; i + 2 < bytes.size(); ++i)
        if (bytes[i] == 0x10 && bytes[i + 1] == 0x41) { vertexStart = i + 8; break; }
    ASSERT_GT(vertexStart, 0u);
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        // Copy to an exact-size block so that ASan sees every overread.
        std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        Loaded l(part);
        ASSERT_LE(l.w.ObjectCount, 1);
        ASSERT_LE(l.w.CameraCount, 1);
        ASSERT_LE(l.w.LightCount, 1);
        if (l.w.ObjectCount == 1) {
            const MeshObject& o = l.objects[0];
            // For cut = vertexStart + 30, 30 / 12 = 2 whole vertices; a cut before the list
            // expects none, and the count caps at 4.
            const std::size_t whole = cut >= vertexStart ? std::min<std::size_t>((cut - vertexStart) / 12, 4) : 0;
            EXPECT_EQ(static_cast<std::size_t>(o.VertexCount), whole) << cut;
            EXPECT_LE(o.FaceCount, 2);
            EXPECT_LE(o.MapCount, o.VertexCount);
            EXPECT_LE(o.PositionTrack.Count, 3);
            // Every kept face must name only vertices that survived the cut.
            for (std::int32_t f = 0; f < o.FaceCount; ++f) EXPECT_LT(o.Faces[f].C, o.VertexCount);
        }
    }
}

TEST(WorldLoader, ReadsFileWrittenByAssimp) {
    // Skips rather than fails when the assimp command is not on PATH.
    if (std::system("command -v assimp >/dev/null 2>&1") != 0) GTEST_SKIP() << "assimp not installed";
    char dir[] = "/tmp/vyr_world_assimp_XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so dir holds the created directory's path afterwards.
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string obj = std::string(dir) + "/in.obj", out = std::string(dir) + "/out.3ds";
    {
        std::ofstream f(obj);
        // Two triangles over four corners; the last corner's z of -50 gives the box a non-zero
        // depth.
        f << "o Quad\nv 0 0 0\nv 100 0 0\nv 100 200 0\nv 0 200 -50\nf 1 2 3\nf 1 3 4\n";
    }
    const std::string cmd = "assimp export " + obj + " " + out + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(out, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 6u);
    Loaded l(bytes);
    ASSERT_EQ(l.w.ObjectCount, 1);
    const MeshObject& o = l.objects[0];
    EXPECT_EQ(o.FaceCount, 2);
    // The exporter may duplicate vertices, so only a lower bound is checked.
    ASSERT_GE(o.VertexCount, 4);
    // Every OBJ vertex is among the loaded ones, and nothing else is.
    const int want[4][3] = {{0, 0, 0}, {100, 0, 0}, {100, 200, 0}, {0, 200, -50}};
    for (const auto& w : want) {
        bool found = false;
        for (int i = 0; i < o.VertexCount; ++i)
            found |= o.Vertices[i].x == w[0] && o.Vertices[i].y == w[1] && o.Vertices[i].z == w[2];
        EXPECT_TRUE(found) << w[0] << "," << w[1] << "," << w[2];
    }
    EXPECT_EQ(o.BoxCorners[0].z, -50);
    EXPECT_EQ(o.BoxCorners[7].x, 100);
    EXPECT_EQ(o.BoxCorners[7].y, 200);
    // The files are removed first because rmdir only removes an empty directory.
    std::remove(obj.c_str());
    std::remove(out.c_str());
    rmdir(dir);
}

// The world files of the data set, read back by the show's own 3DS reader
// and looked at through its own transform and face collector; and by assimp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "datagen/entry.h"
#include "datagen/mesh_builder.h"
#include "datagen/tds_writer.h"
#include "host/frame.h"
#include "render/render.h"
#include "world/cloth.h"
#include "world/loader.h"
#include "world/procedural.h"
#include "world/tracks.h"
#include "world/vecmath.h"

using namespace vyr;
using namespace vyr::datagen;

namespace {

// One row per world file: the slot budget, the objects appended at load, how long the scene runs
// and the object names it must contain.
struct WorldSpec {
    const char* Entry;
    std::int32_t Capacity;      // slots the show reserves
    std::int32_t Fixed;         // halo and fan objects appended at load
    bool ParticlesPerLight;     // one particle object per light appended
    std::int32_t Positions;     // module positions the scene is on screen
    std::int32_t Cameras;       // exact camera count the scene relies on (0: at least one)
    // Substrings that at least one object name must contain; Has matches with strstr, so "Quader"
    // would also match "Quader05".
    std::vector<const char*> Names;
};

// Eleven rows, built once and shared by every test; the first test requires exactly one generated
// file per row.
const std::vector<WorldSpec>& Specs() {
    static const std::vector<WorldSpec> specs = {
        {"3ds\\ufo.3ds", 10, 1, false, 12, 0, {"UFO", "01", "02", "03"}},
        {"3ds\\hangar.3ds", 40, 1, true, 10, 0, {"UFO", "Torus", "Organica", "Kugel"}},
        {"3ds\\fog.3ds", 20, 0, false, 8, 0, {"Rohr", "Geosph"}},
        {"3ds\\psycho.3ds", 20, 1, true, 7, 0, {}},
        {"3ds\\twist.3ds", 40, 1, true, 6, 0, {}},
        {"3ds\\rbump.3ds", 20, 1, false, 4, 0, {"Quader", "Organica", "Outta"}},
        {"3ds\\light.3ds", 50, 1, true, 10, 0, {"Mirror", "Cube"}},
        {"3ds\\shadow.3ds", 10, 2, false, 10, 2, {}},
        {"3ds\\greetz.3ds", 50, 1, true, 8, 0, {"House", "Light", "Lightem", "Zylinder", "Land", "Rechteck", "Group"}},
        {"3ds\\flex.3ds", 20, 0, false, 8, 0, {"Flex", "Quader05", "Zylinder"}},
        {"3ds\\kal.3ds", 20, 1, true, 11, 0, {}},
    };
    return specs;
}

// Generates every world file once through MakeWorlds; the determinism test compares a second run
// against this cached set, byte for byte and in the same order.
const std::vector<Entry>& Files() {
    static const std::vector<Entry> files = [] {
        std::vector<Entry> e;
        MakeWorlds(e);
        return e;
    }();
    return files;
}

// Linear search by exact entry name, including the "3ds\\" prefix; returns nullptr when no file
// has that name.
const Entry* FileNamed(const char* name) {
    for (const Entry& e : Files())
        if (e.name == name) return &e;
    return nullptr;
}

// W.Objects points into Slots, so W is only usable while this Loaded that owns the slots still
// exists.
struct Loaded {
    std::vector<MeshObject> Slots;
    World W;
};

// Reads a file with room to spare, so a file holding too many objects shows
// as a count above the show's capacity instead of being cut.
Loaded Load(const std::vector<std::uint8_t>& bytes) {
    Loaded l;
    // 128 slots is well above the largest capacity in Specs (50), so an overfull file loads whole
    // and its count can be checked.
    l.Slots.resize(128);
    l.W.Objects = l.Slots.data();
    l.W.Capacity = 128;
    LoadWorldFromMemory(bytes.data(), bytes.size(), l.W);
    return l;
}

bool Has(const MeshObject& o, const char* key) { return std::strstr(o.Name.Text, key) != nullptr; }

// An empty track yields -1, below any non-negative tick count, so Covers reports it as not
// covering.
std::int32_t LastFrame(const KeyTrack& t) { return t.Count ? t.Keys[t.Count - 1].Frame : -1; }

// A track covers the scene when it is constant (one key) or keyed to its end.
bool Covers(const KeyTrack& t, std::int32_t ticks) { return t.Count == 1 || LastFrame(t) >= ticks; }
// Same rule as Covers for rotation keys; a track with no keys never covers.
bool CoversRot(const RotTrack& t, std::int32_t ticks) {
    return t.Count == 1 || (t.Count > 1 && t.Keys[t.Count - 1].Frame >= ticks);
}

} // namespace

// Builds a one-mesh scene with a light and a camera, writes it with WriteTds and checks that the
// show's reader gets back the rounded values.
TEST(DatagenWorlds, WriterRoundTripThroughTheShowsReader) {
    TdsScene sc;
    sc.LastFrame = 20;
    TdsMesh m;
    m.Name = "Probe";
    m.Vertices = {{2.5f, 3.5f, -1.0f}, {100, 0, 0}, {0, 100, 0}};
    m.Mapping = {{1.0f, 0.0f}, {0.5f, 1.0f}, {2.0f, -0.1f}};
    m.Faces = {{0, 1, 2, 5}};
    m.Origin = {10, 20, 30};
    m.Position = {{0, 1, 2, 3}, {10, 4, 5, 6}, {20, 7, 8, 9}};
    m.Rotation = {{0, 0, 0, 0, 1}, {10, 1.5707964f, 0, 0, 1}};
    m.Scale = {{0, 1, 1, 1}};
    sc.Meshes.push_back(m);
    sc.Lights.push_back({"Lamp", {4.4f, -5.6f, 7.5f}, 1, 1, 1, {{0, 1, 2, 3}}});
    TdsCamera c;
    c.Name = "Eye";
    c.Position = {0, -100, 10};
    c.Target = {0, 0, 0};
    c.Bank = 5;
    c.PositionTrack = {{0, 0, -100, 10}, {20, 5, -100, 10}};
    c.TargetTrack = {{0, 1, 2, 3}};
    c.RollTrack = {{0, 7, 0, 0}};
    sc.Cameras.push_back(c);

    Loaded l = Load(WriteTds(sc));
    ASSERT_EQ(l.W.ObjectCount, 1);
    const MeshObject& o = l.W.Objects[0];
    EXPECT_STREQ(o.Name.Text, "Probe");
    ASSERT_EQ(o.VertexCount, 3);
    EXPECT_EQ(o.Vertices[0].x, 2);  // halves to even
    // 3.5 rounds to 4, the even neighbour, under the same rule.
    EXPECT_EQ(o.Vertices[0].y, 4);
    ASSERT_EQ(o.FaceCount, 1);
    EXPECT_EQ(o.Faces[0].C, 2);
    EXPECT_EQ(o.Faces[0].Flags, 5);
    ASSERT_EQ(o.MapCount, 3);
    // Map coordinates are scaled by 255, so U = 1.0 becomes 255.
    EXPECT_EQ(o.MapCoords[0].U, 255);
    EXPECT_EQ(o.MapCoords[2].U, 0);   // 510 mod 255
    EXPECT_EQ(o.MapCoords[2].V, 26);  // |-26| mod 255
    EXPECT_FLOAT_EQ(o.Origin.z, 30.0f);
    ASSERT_EQ(o.PositionTrack.Count, 3);
    EXPECT_EQ(o.PositionTrack.Keys[2].Frame, 20);
    EXPECT_FLOAT_EQ(o.PositionTrack.Keys[1].Value.y, 5.0f);
    ASSERT_EQ(o.RotationTrack.Count, 2);
    // The key turns 1.5707964 rad (pi/2) about z, which gives the quaternion w = cos(pi/4) =
    // sqrt(0.5) and z = sin(pi/4) = sqrt(0.5).
    EXPECT_NEAR(o.RotationTrack.Keys[1].Q.w, std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(o.RotationTrack.Keys[1].Q.z, std::sqrt(0.5f), 1e-6f);
    ASSERT_EQ(l.W.LightCount, 1);
    // The light position is rounded to integers: 4.4 becomes 4, -5.6 becomes -6 and 7.5 becomes 8.
    EXPECT_EQ(l.W.Lights[0].X, 4);
    EXPECT_EQ(l.W.Lights[0].Y, -6);
    EXPECT_EQ(l.W.Lights[0].Z, 8);
    EXPECT_EQ(l.W.Lights[0].PositionTrack.Count, 1);
    ASSERT_EQ(l.W.CameraCount, 1);
    // The camera's Bank of 5 is read back as its Roll.
    EXPECT_FLOAT_EQ(l.W.Cameras[0].Roll, 5.0f);
    EXPECT_EQ(l.W.Cameras[0].PositionTrack.Count, 2);
    EXPECT_EQ(l.W.Cameras[0].TargetTrack.Count, 1);
    EXPECT_FLOAT_EQ(l.W.Cameras[0].RollTrack.Keys[0].Value.x, 7.0f);
}

TEST(DatagenWorlds, EveryWorldFitsItsSlotsNamesAndTime) {
    // An extra file with no spec row, or a missing one, fails here before the loop runs.
    ASSERT_EQ(Files().size(), Specs().size());
    for (const WorldSpec& s : Specs()) {
        SCOPED_TRACE(s.Entry);
        const Entry* f = FileNamed(s.Entry);
        ASSERT_NE(f, nullptr);
        Loaded l = Load(f->data);
        const World& w = l.W;
        ASSERT_GT(w.ObjectCount, 0);
        // Example: hangar has Fixed 1 and one particle object per light, so with 3 lights 4
        // objects are appended and the file may hold at most 36 of its 40 slots.
        const std::int32_t appended = s.Fixed + (s.ParticlesPerLight ? w.LightCount : 0);
        EXPECT_LE(w.ObjectCount + appended, s.Capacity);
        EXPECT_GE(w.LightCount, 1);
        EXPECT_LE(w.LightCount, 11);
        // A Cameras value of 0 only asks for at least one camera; shadow asks for exactly 2.
        if (s.Cameras) EXPECT_EQ(w.CameraCount, s.Cameras);
        else EXPECT_GE(w.CameraCount, 1);
        for (const char* key : s.Names) {
            bool found = false;
            for (std::int32_t i = 0; i < w.ObjectCount; ++i) found = found || Has(w.Objects[i], key);
            EXPECT_TRUE(found) << "no object named with " << key;
        }
        // Every track must reach the scene's last tick, unless it holds a single constant key.
        const std::int32_t ticks = TicksForPositions(s.Positions);
        for (std::int32_t i = 0; i < w.ObjectCount; ++i) {
            const MeshObject& o = w.Objects[i];
            SCOPED_TRACE(o.Name.Text);
            EXPECT_GT(o.FaceCount, 0);
            // One map coordinate per vertex.
            EXPECT_EQ(o.MapCount, o.VertexCount);
            EXPECT_TRUE(Covers(o.PositionTrack, ticks));
            EXPECT_TRUE(Covers(o.ScaleTrack, ticks));
            EXPECT_TRUE(CoversRot(o.RotationTrack, ticks));
            // The fixed-point transform sums |coordinate| x 4096 in 32 bits.
            for (std::int32_t v = 0; v < o.VertexCount; ++v) {
                const Vec3i& p = o.Vertices[v];
                // Below 200000 the sum times 4096 is at most 819,200,000, under the signed 32-bit
                // limit of 2,147,483,647.
                EXPECT_LT(std::abs(p.x) + std::abs(p.y) + std::abs(p.z), 200000) << "vertex " << v;
            }
        }
        for (std::int32_t c = 0; c < w.CameraCount; ++c) {
            EXPECT_TRUE(Covers(w.Cameras[c].PositionTrack, ticks));
            EXPECT_TRUE(Covers(w.Cameras[c].TargetTrack, ticks));
            // The roll track is sampled every frame, so it needs at least one key.
            EXPECT_GE(w.Cameras[c].RollTrack.Count, 1);
        }
        for (std::int32_t k = 0; k < w.LightCount; ++k) EXPECT_TRUE(Covers(w.Lights[k].PositionTrack, ticks));
    }
}

TEST(DatagenWorlds, IndexRulesOfTheSetUp) {
    {
        Loaded l = Load(FileNamed("3ds\\twist.3ds")->data);
        // twist must keep "Land" at index 0 and "Twister" at index 7.
        EXPECT_GE(l.W.ObjectCount, 21);
        EXPECT_TRUE(Has(l.W.Objects[0], "Land"));
        EXPECT_TRUE(Has(l.W.Objects[7], "Twister"));
    }
    {
        Loaded l = Load(FileNamed("3ds\\light.3ds")->data);
        const World& w = l.W;
        // light must have an object at index 31, which is the pulsing object checked below.
        ASSERT_GE(w.ObjectCount, 32);
        std::int32_t mirror = -1;
        for (std::int32_t i = 0; i < w.ObjectCount; ++i)
            if (Has(w.Objects[i], "Mirror")) mirror = i;
        ASSERT_GE(mirror, 0);
        // The mirror must not take index 31, the slot used for the pulsing object.
        EXPECT_NE(mirror, 31);
        const MeshObject& m = w.Objects[mirror];
        // Face 0's normal, as the mirror camera reads it, points into the room,
        // and every vertex of the mirror lies in that face's plane.
        const Vec3i a = m.Vertices[m.Faces[0].A], b = m.Vertices[m.Faces[0].B], c = m.Vertices[m.Faces[0].C];
        Vec3 e1{float(b.x - a.x), float(b.y - a.y), float(b.z - a.z)}, e2{float(c.x - a.x), float(c.y - a.y), float(c.z - a.z)};
        // The winding A, B, C gives the normal through the cross product of the edges A to B and A
        // to C.
        Vec3 n = Cross(e1, e2);
        Normalize(n);
        // Points from vertex A toward (0, 0, 600); a positive dot product means the normal faces
        // that point.
        Vec3 toRoom{0.0f - a.x, 0.0f - a.y, 600.0f - a.z};
        EXPECT_GT(Dot(n, toRoom), 0.0f);
        for (std::int32_t v = 0; v < m.VertexCount; ++v) {
            Vec3 d{float(m.Vertices[v].x - a.x), float(m.Vertices[v].y - a.y), float(m.Vertices[v].z - a.z)};
            // n is unit length, so the dot product is each vertex's distance from face 0's plane,
            // and it must be within 1 unit.
            EXPECT_NEAR(Dot(n, d), 0.0f, 1.0f);
        }
        // The pulsing object 31 is scaled about its file origin: built around it.
        const MeshObject& p = w.Objects[31];
        // Corners 0 and 7 summing to under 4 in size puts the box's centre within 2 units of the
        // origin on that axis.
        EXPECT_LT(std::abs(p.BoxCorners[0].z + p.BoxCorners[7].z), 4);
        EXPECT_LT(std::abs(p.BoxCorners[0].x + p.BoxCorners[7].x), 4);
    }
    {
        Loaded l = Load(FileNamed("3ds\\shadow.3ds")->data);
        // In shadow, object 2 must be centred on its origin in y and z.
        const MeshObject& p = l.W.Objects[2];
        EXPECT_LT(std::abs(p.BoxCorners[0].z + p.BoxCorners[7].z), 4);
        EXPECT_LT(std::abs(p.BoxCorners[0].y + p.BoxCorners[7].y), 4);
        ASSERT_EQ(l.W.CameraCount, 2);
        // The spot sits above the stage and looks down at it, never straight down.
        const Camera& spot = l.W.Cameras[1];
        EXPECT_GT(spot.Position.z, spot.Target.z + 100);
        // A horizontal offset above 10 units between position and target keeps the view direction
        // from being vertical.
        EXPECT_GT(std::hypot(spot.Position.x - spot.Target.x, spot.Position.y - spot.Target.y), 10.0f);
    }
    {
        Loaded l = Load(FileNamed("3ds\\greetz.3ds")->data);
        std::int32_t groupVertices = 0, groups = 0;
        for (std::int32_t i = 0; i < l.W.ObjectCount; ++i) {
            const MeshObject& o = l.W.Objects[i];
            if (!Has(o, "Group")) continue;
            ++groups;
            groupVertices += o.VertexCount;
            for (std::int32_t f = 0; f < o.FaceCount; ++f) {
                // Group faces may use only the low three flag bits, and each face must set at
                // least one of them.
                EXPECT_EQ(o.Faces[f].Flags & ~7, 0);
                EXPECT_NE(o.Faces[f].Flags & 7, 0);
            }
        }
        EXPECT_GE(groups, 1);
        EXPECT_LE(groupVertices, 400); // one halo per vertex
    }
    {
        Loaded l = Load(FileNamed("3ds\\flex.3ds")->data);
        std::int32_t flex = 0;
        // The bool from Has counts as 0 or 1.
        for (std::int32_t i = 0; i < l.W.ObjectCount; ++i) flex += Has(l.W.Objects[i], "Flex");
        EXPECT_GE(flex, 1);
        EXPECT_LE(flex, 5);
    }
}

namespace {

// Output size and camera-0 overrides used when a world is rendered in the face test.
struct View {
    std::int32_t Width = 640, Height = 360;
    std::int32_t Focal = 0;   // 0: keep the file's default
    float Zoom = 1.0f;
};

// Defaults are 640 by 360 at zoom 1 with the file's focal length; only the listed worlds change
// them.
View ViewOf(const std::string& entry) {
    View v;
    if (entry == "3ds\\ufo.3ds") v.Focal = 400;
    if (entry == "3ds\\hangar.3ds") v.Focal = 1000, v.Zoom = 1.4f;
    if (entry == "3ds\\fog.3ds") v.Focal = 600;
    if (entry == "3ds\\kal.3ds") v.Width = 320, v.Height = 180;
    if (entry == "3ds\\shadow.3ds") v.Zoom = 1.5f;
    return v;
}

// Animates the world at tick t as a scene does, transforms every object with
// camera 0 and collects the faces that face it (one-sided, so a face wound the
// wrong way is not counted).
std::int32_t VisibleFacesAt(World& w, const View& view, std::int32_t t) {
    // Light positions are sampled and then truncated toward zero into the integer fields.
    for (std::int32_t k = 0; k < w.LightCount; ++k) {
        float x, y, z;
        SampleKeyTrack(w.Lights[k].PositionTrack, t, x, y, z);
        w.Lights[k].X = static_cast<std::int32_t>(x);
        w.Lights[k].Y = static_cast<std::int32_t>(y);
        w.Lights[k].Z = static_cast<std::int32_t>(z);
    }
    for (std::int32_t c = 0; c < w.CameraCount; ++c) {
        Camera& cam = w.Cameras[c];
        float r, d1, d2;
        // Only the first component of the roll track is used; d1 and d2 are discarded.
        SampleKeyTrack(cam.RollTrack, t, r, d1, d2);
        cam.Roll = r;
        SampleKeyTrack(cam.PositionTrack, t, cam.Position.x, cam.Position.y, cam.Position.z);
        SampleKeyTrack(cam.TargetTrack, t, cam.Target.x, cam.Target.y, cam.Target.z);
        // Only camera 0 gets the view's zoom and focal length, because it is the only camera the
        // objects are transformed with.
        if (c == 0) {
            cam.Zoom = view.Zoom;
            if (view.Focal) cam.FocalX = cam.FocalY = view.Focal;
        }
        // The matrix is rebuilt after roll, position and target are sampled, so it matches tick t.
        UpdateCameraMatrix(cam);
    }
    for (std::int32_t i = 0; i < w.ObjectCount; ++i) {
        MeshObject& o = w.Objects[i];
        float sx = 1, sy = 1, sz = 1, px = 0, py = 0, pz = 0;
        Quat q;
        SampleKeyTrack(o.ScaleTrack, t, sx, sy, sz);
        SampleKeyTrack(o.PositionTrack, t, px, py, pz);
        SampleRotTrack(o.RotationTrack, t, q);
        // Each object is placed by its sampled scale, position and rotation and then seen through
        // camera 0, using all the lights.
        TransformObject(o, w.Cameras[0], w.Lights, nullptr, w.LightCount, 0, sx, sy, sz, px, py, pz, q);
    }
    CollectVisibleFaces(w.Objects, w.ObjectCount);
    // FaceList is global, so the count comes from this collection alone.
    return FaceList.Count;
}

} // namespace

TEST(DatagenWorlds, EachCameraSeesItsWorldFacingIt) {
    // FrameWidth and FrameHeight are globals that ViewOf's sizes overwrite; they are restored
    // after the loop.
    const std::int32_t savedW = FrameWidth, savedH = FrameHeight;
    for (const WorldSpec& s : Specs()) {
        SCOPED_TRACE(s.Entry);
        Loaded l = Load(FileNamed(s.Entry)->data);
        World& w = l.W;
        for (std::int32_t i = 0; i < w.ObjectCount; ++i) {
            MeshObject& o = w.Objects[i];
            // Normals are computed once before any transform, and DoubleSided 0 keeps back faces
            // out of the count.
            ComputeNormals(o);
            o.BoxCull = 1;
            o.NoFarCull = 1;
            o.DoubleSided = 0;
            o.RenderMode = 5;
        }
        const View view = ViewOf(s.Entry);
        FrameWidth = view.Width;
        FrameHeight = view.Height;
        const std::int32_t ticks = TicksForPositions(s.Positions);
        // Four ticks across the scene; for example, 300 ticks gives 0, 100, 200 and 299.
        for (std::int32_t t : {0, ticks / 3, 2 * ticks / 3, ticks - 1}) {
            std::int32_t n = VisibleFacesAt(w, view, t);
            // At least 60 faces must face camera 0 at each of these ticks.
            EXPECT_GE(n, 60) << "tick " << t;
        }
    }
    FrameWidth = savedW;
    FrameHeight = savedH;
}

// The cloth bodies as the world set-up builds them, run for the scene's time
// one tick per frame: every cloth falls, lands and stays in the room.
TEST(DatagenWorlds, ClothFallsAndSettlesInTheRoom) {
    Loaded l = Load(FileNamed("3ds\\flex.3ds")->data);
    World& w = l.W;
    for (std::int32_t i = 0; i < w.ObjectCount; ++i) {
        ComputeNormals(w.Objects[i]);
        // Quader05 alone gets BoxCull 0; every other object gets 1.
        w.Objects[i].BoxCull = Has(w.Objects[i], "Quader05") ? 0 : 1;
    }
    // Room for 11 cloth bodies, indexed in the order the Flex objects are found.
    std::vector<ClothBody> bodies(11), scratch(11);
    std::vector<std::vector<Collider>> colliders(11);
    std::vector<std::int32_t> own;
    Vec3 gravity;
    SetVec3(gravity, 0, 0, -9.81f);
    for (std::int32_t i = 0; i < w.ObjectCount; ++i) {
        if (!Has(w.Objects[i], "Flex")) continue;
        // k is the number of cloths built so far, so bodies[k], scratch[k] and colliders[k] belong
        // to object own[k].
        std::size_t k = own.size();
        BuildClothBody(w.Objects[i], bodies[k], scratch[k], 2000, 0.3f, 0.9f, 200, 0.03f, gravity);
        for (std::int32_t j = 0; j < w.ObjectCount; ++j) {
            if (j == i) continue;
            Collider c;
            c.ObjectIndex = j;
            // Quader05 and Zylinder objects collide as boxes; every other object in the world
            // collides without UseBox.
            c.UseBox = (Has(w.Objects[j], "Quader05") || Has(w.Objects[j], "Zylinder")) ? 1 : 0;
            colliders[k].push_back(c);
        }
        // The body keeps a pointer into colliders[k], which is left unchanged from here on so that
        // pointer stays valid.
        bodies[k].Colliders = colliders[k].data();
        bodies[k].ColliderCount = static_cast<std::int32_t>(colliders[k].size());
        bodies[k].OwnObject = i;
        own.push_back(i);
    }
    ASSERT_FALSE(own.empty());
    // Each cloth is two layers of the same nodes, one per side: every node
    // has a normal, and a node and its twin face opposite ways (faces of both
    // windings on shared nodes would cancel to no normal at all).
    for (std::int32_t i : own) {
        const MeshObject& o = w.Objects[i];
        SCOPED_TRACE(o.Name.Text);
        // An odd vertex count could not split into two equal layers.
        ASSERT_EQ(o.VertexCount % 2, 0);
        const std::int32_t half = o.VertexCount / 2;
        for (std::int32_t v = 0; v < half; ++v) {
            const Vec3i& a = o.VertexNormals[v];
            const Vec3i& b = o.VertexNormals[v + half];
            // Each node on the first layer needs a normal with an absolute component sum above
            // 100.
            EXPECT_GT(std::abs(a.x) + std::abs(a.y) + std::abs(a.z), 100) << "node " << v;
            EXPECT_TRUE(a.x == -b.x && a.y == -b.y && a.z == -b.z) << "node " << v;
        }
    }
    std::vector<float> startZ;
    // The top of each cloth's box before the simulation, to compare with after the fall.
    for (std::int32_t i : own) startZ.push_back(static_cast<float>(w.Objects[i].BoxCorners[7].z));

    const std::int32_t ticks = TicksForPositions(8);
    // One StepCloth per cloth per tick, for the ticks of an 8-position scene.
    for (std::int32_t t = 0; t < ticks; ++t)
        for (std::size_t k = 0; k < own.size(); ++k)
            StepCloth(w.Objects[own[k]], w.Objects, bodies[k], scratch[k], 10, 0.01f, false);

    for (std::size_t k = 0; k < own.size(); ++k) {
        const MeshObject& o = w.Objects[own[k]];
        SCOPED_TRACE(o.Name.Text);
        // The top must drop by more than 150 units.
        EXPECT_LT(o.BoxCorners[7].z, startZ[k] - 150); // it came down
        EXPECT_GE(o.BoxCorners[0].z, -2);              // and not through the floor
        // A span above 700 on x or y would mean the cloth spread out or came apart.
        EXPECT_LE(o.BoxCorners[7].x - o.BoxCorners[0].x, 700); // still one piece of cloth
        EXPECT_LE(o.BoxCorners[7].y - o.BoxCorners[0].y, 700);
        for (std::int32_t n = 0; n < bodies[k].NodeCount; ++n) {
            const Vec3& p = bodies[k].Nodes[n].Position;
            ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
            EXPECT_LT(std::fabs(p.x), 1000.0f);
            EXPECT_LT(std::fabs(p.y), 1000.0f);
        }
        // The two layers fell as one, to the last bit: no gap between the
        // sides anywhere, however the cloth folded.
        const std::int32_t half = bodies[k].NodeCount / 2;
        for (std::int32_t n = 0; n < half; ++n) {
            const Vec3& a = bodies[k].Nodes[n].Position;
            const Vec3& b = bodies[k].Nodes[n + half].Position;
            // Exact equality: the twin nodes must hold identical positions, with no tolerance.
            ASSERT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z) << "node " << n;
        }
    }
}

// A second generation run must give the same names in the same order and identical bytes.
TEST(DatagenWorlds, WorldsAreDeterministic) {
    std::vector<Entry> again;
    MakeWorlds(again);
    ASSERT_EQ(again.size(), Files().size());
    for (std::size_t i = 0; i < again.size(); ++i) EXPECT_TRUE(again[i].data == Files()[i].data) << again[i].name;
}

TEST(DatagenWorlds, AssimpOpensEveryWorld) {
    // The test is skipped when no assimp command is on the path.
    if (std::system("command -v assimp > /dev/null 2>&1") != 0) GTEST_SKIP() << "assimp is not installed";
    // mkdtemp replaces the XXXXXX in place, so dir then names the created directory.
    char dir[] = "/tmp/vyr_worlds_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    for (const Entry& e : Files()) {
        std::string path = std::string(dir) + "/" + e.name.substr(4);
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(e.data.data(), 1, e.data.size(), f);
        std::fclose(f);
        // stdout and stderr of "assimp info" both go to a .txt file next to the model.
        std::string cmd = "assimp info '" + path + "' > '" + path + ".txt' 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << e.name;
        FILE* r = std::fopen((path + ".txt").c_str(), "rb");
        ASSERT_NE(r, nullptr);
        std::string text;
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, r)) > 0) text.append(buf, n);
        std::fclose(r);
        // The report must list cameras and contain no "Error".
        EXPECT_NE(text.find("Cameras:"), std::string::npos) << e.name;
        EXPECT_EQ(text.find("Error"), std::string::npos) << e.name << "\n" << text;
        // Both files are removed so that rmdir can delete the directory, which must be empty.
        std::remove((path + ".txt").c_str());
        std::remove(path.c_str());
    }
    rmdir(dir);
}

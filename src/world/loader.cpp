/*
 * Parses a chunked little-endian binary world held in memory into a caller's World. Meshes fill
 * the caller's Objects array up to Capacity, while cameras and lights are gathered in vectors and
 * copied out as fresh arrays at the end. Reader3ds keeps one read position that every nested
 * walker shares: each walker calls Walk with a handler that may start a deeper walk, and Walk then
 * puts the position at the end of the chunk. Keyframe tracks are attached by name to records read
 * earlier in the entry. Blocks made during the load are tracked so that a repeated list frees only
 * its own earlier block, and FreeWorld later releases what the load built.
 */
#include "world/loader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "world/procedural.h"
#include "world/tracks.h"
#include "world/vecmath.h"
#include "world/world_internal.h"

namespace vyr {

namespace {

using world_detail::RoundEven;

// The ranged walkers accept 0x4001–0x4FFF under an object and 0x4101–0x41FF under a mesh, so a new
// mesh sub-chunk id must lie in the second range or MeshWalk stops before reaching it.
constexpr std::uint16_t kMain = 0x4D4D, kEditor = 0x3D3D, kObject = 0x4000, kMesh = 0x4100,
                        kVertexList = 0x4110, kFaceList = 0x4120, kMapList = 0x4140, kLocalFrame = 0x4160,
                        kLight = 0x4600, kCamera = 0x4700, kKeyframer = 0xB000, kObjectNode = 0xB002,
                        kCameraNode = 0xB003, kTargetNode = 0xB004, kLightNode = 0xB005, kFrameRange = 0xB008,
                        kNodeHeader = 0xB010, kPivot = 0xB013, kPositionTrack = 0xB020,
                        kRotationTrack = 0xB021, kScaleTrack = 0xB022, kRollTrack = 0xB024;

// A header is a 2-byte id followed by a 4-byte length, and that length counts the header itself.
constexpr std::size_t kHeaderSize = 6;

// Only the first Length bytes are compared, so text past the terminator is ignored. Because Name
// keeps at most 255 characters, two longer names that agree in their first 255 characters match.
bool SameName(const Name255& a, const Name255& b) {
    return a.Length == b.Length && std::memcmp(a.Text, b.Text, a.Length) == 0;
}

// One load: the entry's bytes, the read position, and what is built.
// Every read is checked against the end of the entry; a read that does not
// fit moves the position to the end, which stops every walker.
class Reader3ds {
public:
    Reader3ds(const std::uint8_t* data, std::size_t size, World& world) : data_(data), size_(size), world_(world) {}

    void Run() {
        std::uint16_t id = 0;
        std::uint32_t len = 0;
        // If the entry does not begin with the main chunk, nothing is built and Publish is
        // skipped. The walk then starts at offset 6 and runs to the end of the entry.
        if (!Header(id, len) || id != kMain) return; // the main chunk's length is not used
        Walk(0, 0, false, [this](std::uint16_t cid) {
            if (cid == kEditor) EditorWalk();
        });
        Publish();
    }

private:
    // ---- bytes ------------------------------------------------------------
    std::size_t Remaining() const { return pos_ < size_ ? size_ - pos_ : 0; }

    // On a short read the position jumps to the end, so every later read fails as well and all
    // loops end. Nothing is partly copied.
    bool Bytes(void* dst, std::size_t n) {
        if (Remaining() < n) { pos_ = size_; return false; }
        std::memcpy(dst, data_ + pos_, n);
        pos_ += n;
        return true;
    }
    bool U16(std::uint16_t& v) {
        std::uint8_t b[2];
        if (!Bytes(b, 2)) return false;
        // The bytes are assembled least significant first, so the result does not depend on the
        // host's byte order.
        v = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
        return true;
    }
    bool U32(std::uint32_t& v) {
        std::uint8_t b[4];
        if (!Bytes(b, 4)) return false;
        v = static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
            (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
        return true;
    }
    bool F32(float& f) {
        std::uint32_t u = 0;
        if (!U32(u)) return false;
        // This copies the bits as they are, so the float may come out NaN or infinite.
        std::memcpy(&f, &u, 4);
        return true;
    }
    bool Floats(float* f, int n) {
        // Checking the whole run up front means the individual F32 calls below cannot fail and
        // their results can be ignored. For example, three floats need 12 bytes.
        if (Remaining() < static_cast<std::size_t>(n) * 4) { pos_ = size_; return false; }
        for (int i = 0; i < n; ++i) F32(f[i]);
        return true;
    }
    bool Header(std::uint16_t& id, std::uint32_t& len) {
        // Here too the 6 bytes are checked first, so neither of the two reads that follow can
        // fail.
        if (Remaining() < kHeaderSize) { pos_ = size_; return false; }
        U16(id);
        U32(len);
        return true;
    }
    // A zero-terminated name; the first 255 characters are kept.
    void Name(Name255& out) {
        out = Name255{};
        while (pos_ < size_) {
            const char c = static_cast<char>(data_[pos_++]);
            if (c == 0) break;
            // Text must hold 256 characters so that the terminator written after 255 kept
            // characters fits. A name with no zero byte consumes the rest of the entry.
            if (out.Length < 255) out.Text[out.Length++] = c;
        }
        out.Text[out.Length] = 0;
    }

    // ---- walking -----------------------------------------------------------
    // The common walking rule: remember p, read a header, hand the chunk on,
    // move to p + length. It carries on past the end of its parent, up to the
    // end of the entry; a ranged walker stops at the first id outside its
    // range. A length shorter than the header cannot be walked (a length of
    // 0 would repeat the same chunk for ever): the walk ends there.
    template <class Handle>
    void Walk(std::uint16_t lo, std::uint16_t hi, bool ranged, Handle handle) {
        while (pos_ < size_) {
            const std::size_t p = pos_;
            std::uint16_t id = 0;
            std::uint32_t len = 0;
            if (!Header(id, len)) return;
            // The position goes to the end of the entry, but an enclosing Walk still resets it to
            // its own chunk end afterwards.
            if (len < kHeaderSize) { pos_ = size_; return; }
            if (ranged && (id < lo || id > hi)) return;
            handle(id);
            // The position is set from the header whatever the handler consumed. For example, a
            // chunk at p=100 with length 20 resumes at 120 even if its handler read too little or
            // too far; a length reaching past the entry is clamped to its end.
            pos_ = std::min<std::size_t>(p + len, size_);
        }
    }

    void EditorWalk() {
        Walk(0, 0, false, [this](std::uint16_t id) {
            if (id == kObject) ObjectWalk();
            else if (id == kKeyframer) KeyframerWalk();
        });
    }

    void ObjectWalk() {
        // An object chunk starts with its name before any child chunk. current_ is then copied
        // into the mesh, light or camera built from it.
        Name(current_);
        Walk(0x4001, 0x4FFF, true, [this](std::uint16_t id) {
            if (id == kMesh) MeshWalk();
            else if (id == kLight) ReadLight();
            else if (id == kCamera) ReadCamera();
        });
    }

    // ---- blocks owned by this load ----------------------------------------
    template <class T>
    T* Alloc(std::size_t n) {
        // The () value-initialises the array, so every element starts zeroed.
        T* p = new T[n]();
        owned_.insert(p);
        return p;
    }
    // A list met a second time for the same record replaces the first one's
    // block; a block this load made is released, anything else is left.
    template <class T>
    void Release(T*& p) {
        if (p && owned_.erase(p)) delete[] p;
        p = nullptr;
    }
    void ReleaseVertexArrays(MeshObject& o) {
        Release(o.Vertices); Release(o.CameraVertices); Release(o.ScreenVertices);
        Release(o.VertexNormals); Release(o.CameraNormals); Release(o.MapCoords);
        Release(o.EnvCoords); Release(o.Shade); Release(o.ShadeRed); Release(o.ShadeGreen);
        Release(o.ShadeBlue); Release(o.FogShade); Release(o.AuxVertices);
    }
    void ReleaseFaceArrays(MeshObject& o) { Release(o.Faces); Release(o.FaceNormals); }

    // ---- meshes ------------------------------------------------------------
    void MeshWalk() {
        // A mesh beyond Capacity is still parsed into a local spare so that the read position
        // advances exactly as it would if stored. The spare's blocks are released below.
        const bool stored = world_.ObjectCount < world_.Capacity;
        MeshObject spare;
        // The slot may hold counts from earlier use, hence the resets. Its old pointers are freed
        // only if this load made them.
        MeshObject& o = stored ? world_.Objects[world_.ObjectCount] : spare;
        o.VertexCount = 0;
        o.FaceCount = 0;
        o.MapCount = 0;
        o.Name = current_;
        // With vertexRoom_ at zero, a map list met before the vertex list stores nothing.
        vertexRoom_ = 0;
        Walk(0x4101, 0x41FF, true, [this, &o](std::uint16_t id) {
            if (id == kVertexList) ReadVertices(o);
            else if (id == kFaceList) ReadFaces(o);
            else if (id == kMapList) ReadMapping(o);
            else if (id == kLocalFrame) ReadLocalFrame(o);
        });
        DropBadFaces(o);
        // With no vertices, mn stays above mx when passed on. For example, vertices (1,2,3) and
        // (-4,5,0) give mn (-4,2,0) and mx (1,5,3).
        Vec3i mn{10000000, 10000000, 10000000}, mx{-10000000, -10000000, -10000000};
        for (std::int32_t i = 0; i < o.VertexCount; ++i) {
            const Vec3i& v = o.Vertices[i];
            mn.x = std::min(mn.x, v.x); mn.y = std::min(mn.y, v.y); mn.z = std::min(mn.z, v.z);
            mx.x = std::max(mx.x, v.x); mx.y = std::max(mx.y, v.y); mx.z = std::max(mx.z, v.z);
        }
        SetBoxCorners(o, mn, mx);
        if (stored) {
            // The count grows only once the mesh is complete, so FindObject sees finished meshes
            // only, and a keyframer node can reach an object only if that object came earlier in
            // the entry.
            ++world_.ObjectCount;
        } else {
            ReleaseVertexArrays(o);
            ReleaseFaceArrays(o);
        }
    }

    void ReadVertices(MeshObject& o) {
        std::uint16_t n = 0;
        if (!U16(n)) return;
        // At 12 bytes per vertex, n=1000 with 600 bytes left gives room 50. Remaining covers the
        // rest of the entry, not just this chunk, so room can exceed the vertices this chunk
        // really holds.
        const std::size_t room = std::min<std::size_t>(n, Remaining() / 12);
        // All thirteen per-vertex arrays get the same size, so later stages may index any of them
        // by vertex index.
        ReleaseVertexArrays(o);
        o.Vertices = Alloc<Vec3i>(room);
        o.CameraVertices = Alloc<Vec3i>(room);
        o.ScreenVertices = Alloc<ScreenVertex>(room);
        o.VertexNormals = Alloc<Vec3i>(room);
        o.CameraNormals = Alloc<Vec3i>(room);
        o.MapCoords = Alloc<TexCoord>(room);
        o.EnvCoords = Alloc<TexCoord>(room);
        o.Shade = Alloc<std::int32_t>(room);
        o.ShadeRed = Alloc<std::int32_t>(room);
        o.ShadeGreen = Alloc<std::int32_t>(room);
        o.ShadeBlue = Alloc<std::int32_t>(room);
        o.FogShade = Alloc<std::int32_t>(room);
        o.AuxVertices = Alloc<Vec3i>(room);
        // The old counts described the replaced arrays.
        o.VertexCount = 0;
        o.MapCount = 0;
        // MapCoords holds room entries; ReadMapping uses this value as its upper bound.
        vertexRoom_ = static_cast<std::int32_t>(room);
        for (std::size_t i = 0; i < room; ++i) {
            float f[3];
            if (!Floats(f, 3)) return;
            o.Vertices[o.VertexCount] = Vec3i{RoundEven(f[0]), RoundEven(f[1]), RoundEven(f[2])};
            ++o.VertexCount;
        }
    }

    void ReadFaces(MeshObject& o) {
        std::uint16_t n = 0;
        if (!U16(n)) return;
        // Each face is four 16-bit words, which makes 8 bytes.
        const std::size_t room = std::min<std::size_t>(n, Remaining() / 8);
        ReleaseFaceArrays(o);
        o.Faces = Alloc<Face>(room);
        o.FaceNormals = Alloc<Vec3i>(room);
        o.FaceCount = 0;
        for (std::size_t i = 0; i < room; ++i) {
            Face f;
            if (Remaining() < 8) { pos_ = size_; return; }
            U16(f.A); U16(f.B); U16(f.C); U16(f.Flags);
            o.Faces[o.FaceCount++] = f;
        }
    }

    // A face naming a vertex the object does not have would send every later
    // stage outside the vertex arrays: it is dropped. Checked after the whole
    // mesh is read, so the order of the lists inside the mesh does not matter.
    static void DropBadFaces(MeshObject& o) {
        // Faces are compacted in place and keep their order. With 5 vertices, the faces (0,1,2),
        // (1,5,2) and (2,3,4) leave FaceCount 2. The blocks keep their original size.
        std::int32_t kept = 0;
        for (std::int32_t i = 0; i < o.FaceCount; ++i) {
            const Face f = o.Faces[i];
            if (f.A < o.VertexCount && f.B < o.VertexCount && f.C < o.VertexCount) o.Faces[kept++] = f;
        }
        o.FaceCount = kept;
    }

    // Scales 0..1 to 0..255 and folds anything outside that range back into it. For example, 1.5
    // gives 382.5, which rounds to 382, and fmod leaves 127; -0.2 gives -51, which becomes 51.
    // Exactly 255 stays 255, while 510 folds to 0.
    static std::int32_t FoldMapValue(float value) {
        double r = std::nearbyint(static_cast<double>(value) * 255.0);
        if (!std::isfinite(r)) return 0; // no sensible coordinate; a plain conversion is undefined
        if (r > 255.0) r = std::fmod(r, 255.0);
        else if (r < 0.0) r = std::fmod(-r, 255.0);
        return static_cast<std::int32_t>(r);
    }

    void ReadMapping(MeshObject& o) {
        std::uint16_t n = 0;
        if (!U16(n)) return;
        for (std::uint32_t i = 0; i < n; ++i) {
            float f[2];
            if (!Floats(f, 2)) return;
            // Entries past the vertex count are still read, to keep the position right, and then
            // dropped.
            if (o.MapCount < o.VertexCount && o.MapCount < vertexRoom_) {
                o.MapCoords[o.MapCount] = TexCoord{FoldMapValue(f[0]), FoldMapValue(f[1])};
                ++o.MapCount;
            }
        }
    }

    void ReadLocalFrame(MeshObject& o) {
        float f[12];
        if (!Floats(f, 12)) return;
        Matrix4& m = o.LocalMatrix;
        // The twelve floats are a 3×3 block, row after row, followed by the origin. The block goes
        // into the upper-left of m with index row*4+col, and the remaining column stays zero from
        // ClearMatrix.
        ClearMatrix(m);
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col) m.m[row * 4 + col] = f[row * 3 + col];
        m.m[15] = 1.0f;
        SetVec3(o.Origin, f[9], f[10], f[11]);
        InvertAxes(m);
    }

    void ReadLight() {
        float f[3];
        if (!Floats(f, 3)) return;
        Light l;
        l.X = RoundEven(f[0]);
        l.Y = RoundEven(f[1]);
        l.Z = RoundEven(f[2]);
        // Every light gets the same fixed colour and intensity, and only its position comes from
        // the file.
        l.Red = 40; l.Green = 60; l.Blue = 80; l.Intensity = 80;
        l.Name = current_;
        lights_.push_back(l);
    }

    void ReadCamera() {
        float f[8];
        // The eighth float is read to consume it and is not used.
        if (!Floats(f, 8)) return;
        Camera c;
        ResetCamera(c);
        SetVec3(c.Position, f[0], f[1], f[2]);
        SetVec3(c.Target, f[3], f[4], f[5]);
        c.Roll = f[6];
        c.Name = current_;
        cameras_.push_back(c);
    }

    // ---- keyframer ---------------------------------------------------------
    void KeyframerWalk() {
        Walk(0, 0, false, [this](std::uint16_t id) {
            if (id >= kObjectNode && id <= kLightNode) {
                NodeWalk(id);
            } else if (id == kFrameRange) {
                std::uint32_t a = 0, b = 0;
                // The two range values are read and discarded, so nothing in the world depends on
                // them.
                if (U32(a)) U32(b);
            }
        });
    }

    // Each search is linear and returns the first match, so when names repeat, tracks go to the
    // earliest record of that name.
    MeshObject* FindObject() {
        for (std::int32_t i = 0; i < world_.ObjectCount; ++i)
            if (SameName(world_.Objects[i].Name, current_)) return &world_.Objects[i];
        return nullptr;
    }
    Camera* FindCamera() {
        for (Camera& c : cameras_)
            if (SameName(c.Name, current_)) return &c;
        return nullptr;
    }
    Light* FindLight() {
        for (Light& l : lights_)
            if (SameName(l.Name, current_)) return &l;
        return nullptr;
    }

    // A target node finds its camera by name and fills that camera's TargetTrack.
    KeyTrack* PositionTrackOf(std::uint16_t node) {
        switch (node) {
        case kObjectNode: { MeshObject* o = FindObject(); return o ? &o->PositionTrack : nullptr; }
        case kCameraNode: { Camera* c = FindCamera(); return c ? &c->PositionTrack : nullptr; }
        case kTargetNode: { Camera* c = FindCamera(); return c ? &c->TargetTrack : nullptr; }
        case kLightNode: { Light* l = FindLight(); return l ? &l->PositionTrack : nullptr; }
        default: return nullptr;
        }
    }

    void NodeWalk(std::uint16_t node) {
        Walk(0, 0, false, [this, node](std::uint16_t id) {
            switch (id) {
            case kNodeHeader: {
                Name(current_);
                std::uint16_t skip = 0;
                // The three words after the name are read and discarded; each read runs only if
                // the previous one succeeded.
                if (U16(skip) && U16(skip)) U16(skip);
                break;
            }
            case kPivot: {
                float f[3];
                if (!Floats(f, 3)) break;
                if (MeshObject* o = FindObject()) {
                    // Elements 3, 7 and 11 are the fourth column of the row-major matrix. A
                    // LocalFrame read later for the same object would clear this again.
                    o->LocalMatrix.m[3] -= f[0];
                    o->LocalMatrix.m[7] -= f[1];
                    o->LocalMatrix.m[11] -= f[2];
                }
                break;
            }
            case kPositionTrack:
                if (KeyTrack* t = PositionTrackOf(node)) ReadKeyTrack(*t, 3);
                break;
            case kScaleTrack:
                if (node == kObjectNode)
                    if (MeshObject* o = FindObject()) ReadKeyTrack(o->ScaleTrack, 3);
                break;
            case kRollTrack:
                if (node == kCameraNode)
                    if (Camera* c = FindCamera()) ReadKeyTrack(c->RollTrack, 1);
                break;
            case kRotationTrack:
                if (node == kObjectNode)
                    if (MeshObject* o = FindObject()) ReadRotTrack(o->RotationTrack);
                break;
            default:
                break;
            }
        });
    }

    // Track header: flags word, 8 skipped bytes, key count. The count is
    // limited to the keys the rest of the entry can hold.
    bool TrackHeader(std::uint32_t& k, std::size_t keySize) {
        std::uint16_t flags = 0;
        std::uint8_t skip[8];
        if (!U16(flags) || !Bytes(skip, 8) || !U32(k)) return false;
        // A position key is 6+12=18 bytes, so with 100 bytes remaining at most 5 keys are read.
        k = static_cast<std::uint32_t>(std::min<std::size_t>(k, Remaining() / keySize));
        return true;
    }

    void ReadKeyTrack(KeyTrack& t, int values) {
        std::uint32_t k = 0;
        if (!TrackHeader(k, 6 + 4 * static_cast<std::size_t>(values))) return;
        Release(t.Keys);
        InitKeyTrack(t, static_cast<std::int32_t>(k));
        // The new key block is recorded as owned so that a second track for the same record can
        // free it.
        owned_.insert(t.Keys);
        for (std::uint32_t i = 0; i < k; ++i) {
            std::uint32_t frame = 0;
            std::uint16_t keyFlags = 0;
            float v[3] = {0, 0, 0};
            if (!U32(frame) || !U16(keyFlags) || !Floats(v, values)) break;
            // With values=1, as for roll, v[1] and v[2] stay 0.
            AddKey(t, static_cast<std::int32_t>(frame), 0.5f, v[0], v[1], v[2]);
        }
        // Tangents are computed only once every key is in the track.
        ComputeTangents(t);
    }

    void ReadRotTrack(RotTrack& t) {
        std::uint32_t k = 0;
        if (!TrackHeader(k, 6 + 16)) return;
        Release(t.Keys);
        InitRotTrack(t, static_cast<std::int32_t>(k));
        owned_.insert(t.Keys);
        // The keys accumulate: key k stores the product of the first k axis-angle rotations,
        // starting from {1,0,0,0}. For example, two keys of 90° about the same axis leave the
        // second key at 180°.
        Quat acc{1.0f, 0.0f, 0.0f, 0.0f};
        for (std::uint32_t i = 0; i < k; ++i) {
            std::uint32_t frame = 0;
            std::uint16_t keyFlags = 0;
            float v[4];
            if (!U32(frame) || !U16(keyFlags) || !Floats(v, 4)) break;
            acc = QuatMul(acc, AxisAngleToQuat(v[0], v[1], v[2], v[3]));
            AddRotKey(t, static_cast<std::int32_t>(frame), acc);
        }
    }

    // Cameras and Lights become blocks of exactly their counts.
    void Publish() {
        // When nothing was found, the pointer stays null and the count stays zero, as
        // LoadWorldFromMemory set them.
        if (!cameras_.empty()) {
            world_.Cameras = new Camera[cameras_.size()];
            std::copy(cameras_.begin(), cameras_.end(), world_.Cameras);
            world_.CameraCount = static_cast<std::int32_t>(cameras_.size());
        }
        if (!lights_.empty()) {
            world_.Lights = new Light[lights_.size()];
            std::copy(lights_.begin(), lights_.end(), world_.Lights);
            world_.LightCount = static_cast<std::int32_t>(lights_.size());
        }
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    World& world_;
    // current_ is the name of the last object or node header read. ObjectWalk and NodeWalk both
    // set it, and every Find method matches against it.
    Name255 current_;
    // vertexRoom_ is the size of the current mesh's per-vertex arrays, so ReadMapping never writes
    // past MapCoords.
    std::int32_t vertexRoom_ = 0;
    std::vector<Camera> cameras_;
    std::vector<Light> lights_;
    std::unordered_set<const void*> owned_;
};

// delete[] on null does nothing, and resetting the pointer to null makes a second free harmless.
template <class T>
void FreeBlock(T*& p) {
    delete[] p;
    p = nullptr;
}

void FreeKeyTrack(KeyTrack& t) { FreeBlock(t.Keys); t.Count = t.Capacity = 0; }

} // namespace

// Cameras and Lights are overwritten without being freed, so a previous load's blocks must be
// released with FreeWorld first. The Objects array itself belongs to the caller.
void LoadWorldFromMemory(const std::uint8_t* data, std::size_t size, World& world) {
    world.ObjectCount = 0;
    world.CameraCount = 0;
    world.LightCount = 0;
    world.Cameras = nullptr;
    world.Lights = nullptr;
    if (data == nullptr) size = 0;
    // Without an Objects array, or with a negative Capacity, every mesh goes through the spare
    // path and none is stored.
    if (world.Objects == nullptr || world.Capacity < 0) world.Capacity = 0;
    Reader3ds(data, size, world).Run();
}

// Only the first ObjectCount objects are freed, and the Objects array itself is left alone. Camera
// and light tracks are freed before the arrays that hold them.
void FreeWorld(World& world) {
    for (std::int32_t i = 0; i < world.ObjectCount; ++i) {
        MeshObject& o = world.Objects[i];
        FreeBlock(o.Vertices); FreeBlock(o.CameraVertices); FreeBlock(o.ScreenVertices);
        FreeBlock(o.Faces); FreeBlock(o.FaceNormals); FreeBlock(o.VertexNormals);
        FreeBlock(o.CameraNormals); FreeBlock(o.MapCoords); FreeBlock(o.EnvCoords);
        FreeBlock(o.Shade); FreeBlock(o.ShadeRed); FreeBlock(o.ShadeGreen); FreeBlock(o.ShadeBlue);
        FreeBlock(o.FogShade); FreeBlock(o.AuxVertices);
        FreeKeyTrack(o.PositionTrack);
        FreeKeyTrack(o.ScaleTrack);
        FreeBlock(o.RotationTrack.Keys);
        o.RotationTrack.Count = o.RotationTrack.Capacity = 0;
        o.VertexCount = o.FaceCount = o.MapCount = 0;
    }
    for (std::int32_t i = 0; i < world.CameraCount; ++i) {
        FreeKeyTrack(world.Cameras[i].PositionTrack);
        FreeKeyTrack(world.Cameras[i].TargetTrack);
        FreeKeyTrack(world.Cameras[i].RollTrack);
    }
    for (std::int32_t i = 0; i < world.LightCount; ++i) {
        FreeKeyTrack(world.Lights[i].PositionTrack);
        FreeKeyTrack(world.Lights[i].PathTrack);
    }
    FreeBlock(world.Cameras);
    FreeBlock(world.Lights);
    world.ObjectCount = world.CameraCount = world.LightCount = 0;
}

} // namespace vyr

/*
 * Serialises a TdsScene into the bytes of a 3DS file. Every chunk is a little-endian 16-bit id and
 * 32-bit length, followed by its payload and child chunks. Begin writes the header with a zero
 * length and remembers its offset, and End patches in the length once the children are written, so
 * each Begin needs a matching End in nested order. WriteTds writes the version, then an editor
 * section with every mesh, light and camera object, then a keyframer section with one node per
 * mesh, two per camera and one per light, numbered in that order.
 */
#include "datagen/tds_writer.h"

#include <cstring>

namespace vyr::datagen {
namespace {

// Bytes is the whole output; Open is a stack of the offsets of chunks begun but not yet ended.
struct ChunkOut {
    std::vector<std::uint8_t> Bytes;
    std::vector<std::size_t> Open;
};

void PutU8(ChunkOut& o, std::uint8_t v) { o.Bytes.push_back(v); }

void PutU16(ChunkOut& o, std::uint16_t v) {
    o.Bytes.push_back(static_cast<std::uint8_t>(v));
    o.Bytes.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutU32(ChunkOut& o, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) o.Bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Copies the float's bit pattern into an integer and writes it little-endian.
void PutF32(ChunkOut& o, float f) {
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    PutU32(o, v);
}

void PutName(ChunkOut& o, const std::string& s) {
    // Names longer than the 3DS limit would still be valid chunks; cut to 255 as
    // the reader does, so what is written is what is read.
    std::size_t n = s.size() < 255 ? s.size() : 255;
    for (std::size_t i = 0; i < n; ++i) PutU8(o, static_cast<std::uint8_t>(s[i]));
    // Names end with a zero byte; an empty name writes only that byte.
    PutU8(o, 0);
}

void Begin(ChunkOut& o, std::uint16_t id) {
    o.Open.push_back(o.Bytes.size());
    PutU16(o, id);
    PutU32(o, 0);
}

// Closes the most recently begun chunk. The length counts from the chunk's own id, so it includes
// the 6-byte header: a chunk holding one u32 gets length 10.
void End(ChunkOut& o) {
    std::size_t start = o.Open.back();
    o.Open.pop_back();
    std::uint32_t len = static_cast<std::uint32_t>(o.Bytes.size() - start);
    // Bytes 2 to 5 after the start are the length field that Begin left at zero.
    for (int i = 0; i < 4; ++i) o.Bytes[start + 2 + i] = static_cast<std::uint8_t>(len >> (8 * i));
}

void PutPoint(ChunkOut& o, const TdsPoint& p) {
    PutF32(o, p.x);
    PutF32(o, p.y);
    PutF32(o, p.z);
}

// The track header is 14 bytes: flags, two zero 32-bit words and the key count.
void TrackHeader(ChunkOut& o, std::size_t keys) {
    PutU16(o, 0); // track flags: no loop, no repeat
    PutU32(o, 0);
    PutU32(o, 0);
    PutU32(o, static_cast<std::uint32_t>(keys));
}

// Writes nothing for an empty track. Each key is its frame and a zero spline-flags word, followed
// by one float, or three when components is 3; the roll track uses one.
void PutKeyTrack(ChunkOut& o, std::uint16_t id, const std::vector<TdsKey>& keys, int components) {
    if (keys.empty()) return;
    Begin(o, id);
    TrackHeader(o, keys.size());
    for (const TdsKey& k : keys) {
        PutU32(o, static_cast<std::uint32_t>(k.Frame));
        PutU16(o, 0);
        PutF32(o, k.x);
        if (components == 3) {
            PutF32(o, k.y);
            PutF32(o, k.z);
        }
    }
    End(o);
}

// Gives each node an id chunk and a header chunk carrying the object's name, no flags beyond
// 0x4000 and no parent.
void PutNodeHeader(ChunkOut& o, std::uint16_t nodeId, const std::string& name) {
    Begin(o, 0xB030);
    PutU16(o, nodeId);
    End(o);
    Begin(o, 0xB010);
    PutName(o, name);
    PutU16(o, 0x4000); // flags 1
    PutU16(o, 0);      // flags 2
    PutU16(o, 0xFFFF); // parent: none, every node animates on its own
    End(o);
}

void PutMesh(ChunkOut& o, const TdsMesh& m) {
    Begin(o, 0x4000);
    PutName(o, m.Name);
    Begin(o, 0x4100);

    Begin(o, 0x4110);
    // Counts are stored in 16 bits.
    PutU16(o, static_cast<std::uint16_t>(m.Vertices.size()));
    for (const TdsPoint& p : m.Vertices) PutPoint(o, p);
    End(o);

    if (!m.Mapping.empty()) {
        Begin(o, 0x4140);
        PutU16(o, static_cast<std::uint16_t>(m.Mapping.size()));
        for (const TdsMapCoord& t : m.Mapping) {
            PutF32(o, t.u);
            PutF32(o, t.v);
        }
        End(o);
    }

    // The local axes are written as identity; only the origin comes from the mesh.
    Begin(o, 0x4160);
    PutPoint(o, {1, 0, 0});
    PutPoint(o, {0, 1, 0});
    PutPoint(o, {0, 0, 1});
    PutPoint(o, m.Origin);
    End(o);

    Begin(o, 0x4120);
    PutU16(o, static_cast<std::uint16_t>(m.Faces.size()));
    for (const TdsFace& f : m.Faces) {
        PutU16(o, f.A);
        PutU16(o, f.B);
        PutU16(o, f.C);
        PutU16(o, f.Flags);
    }
    // One smoothing group for the whole mesh, so other tools smooth like the show.
    Begin(o, 0x4150);
    for (std::size_t i = 0; i < m.Faces.size(); ++i) PutU32(o, 1);
    // The smoothing chunk is a child of the face chunk, so two Ends follow: the first closes
    // 0x4150, the second closes 0x4120.
    End(o);
    End(o);

    End(o); // 0x4100
    End(o); // 0x4000
}

void PutLight(ChunkOut& o, const TdsLight& l) {
    Begin(o, 0x4000);
    PutName(o, l.Name);
    Begin(o, 0x4600);
    PutPoint(o, l.Position);
    // The colour is written as a child chunk of the light, after its position.
    Begin(o, 0x0010);
    PutF32(o, l.Red);
    PutF32(o, l.Green);
    PutF32(o, l.Blue);
    End(o);
    End(o);
    End(o);
}

void PutCamera(ChunkOut& o, const TdsCamera& c) {
    Begin(o, 0x4000);
    PutName(o, c.Name);
    Begin(o, 0x4700);
    PutPoint(o, c.Position);
    PutPoint(o, c.Target);
    PutF32(o, c.Bank);
    PutF32(o, c.Lens);
    End(o);
    End(o);
}

} // namespace

std::vector<std::uint8_t> WriteTds(const TdsScene& scene) {
    ChunkOut o;
    Begin(o, 0x4D4D);
    Begin(o, 0x0002);
    // Version 3 for the file and, below, for the mesh data; the master scale is 1.
    PutU32(o, 3);
    End(o);

    Begin(o, 0x3D3D);
    Begin(o, 0x3D3E);
    PutU32(o, 3);
    End(o);
    Begin(o, 0x0100);
    PutF32(o, 1.0f);
    End(o);
    for (const TdsMesh& m : scene.Meshes) PutMesh(o, m);
    for (const TdsLight& l : scene.Lights) PutLight(o, l);
    for (const TdsCamera& c : scene.Cameras) PutCamera(o, c);
    End(o); // 0x3D3D

    Begin(o, 0xB000);
    Begin(o, 0xB00A);
    // The keyframer header holds revision 5, an empty scene name and the last frame. The segment
    // then spans frame 0 to LastFrame, and the current frame is 0.
    PutU16(o, 5);
    PutName(o, "");
    PutU32(o, static_cast<std::uint32_t>(scene.LastFrame));
    End(o);
    Begin(o, 0xB008);
    PutU32(o, 0);
    PutU32(o, static_cast<std::uint32_t>(scene.LastFrame));
    End(o);
    Begin(o, 0xB009);
    PutU32(o, 0);
    End(o);

    // Node ids follow output order: meshes first, then two consecutive ids per camera (position
    // node, then target node under the same name), then lights. For example, two meshes, one
    // camera and a light get 0 and 1, then 2 and 3, then 4.
    std::uint16_t nodeId = 0;
    for (const TdsMesh& m : scene.Meshes) {
        Begin(o, 0xB002);
        PutNodeHeader(o, nodeId++, m.Name);
        Begin(o, 0xB013);
        PutPoint(o, m.Pivot);
        End(o);
        PutKeyTrack(o, 0xB020, m.Position, 3);
        // Rotation keys carry an angle and an axis, four floats that PutKeyTrack cannot write, so
        // this track is written here. It is left out when there are no keys.
        if (!m.Rotation.empty()) {
            Begin(o, 0xB021);
            TrackHeader(o, m.Rotation.size());
            for (const TdsRotKey& k : m.Rotation) {
                PutU32(o, static_cast<std::uint32_t>(k.Frame));
                PutU16(o, 0);
                PutF32(o, k.Angle);
                PutF32(o, k.x);
                PutF32(o, k.y);
                PutF32(o, k.z);
            }
            End(o);
        }
        PutKeyTrack(o, 0xB022, m.Scale, 3);
        End(o);
    }
    for (const TdsCamera& c : scene.Cameras) {
        Begin(o, 0xB003);
        PutNodeHeader(o, nodeId++, c.Name);
        PutKeyTrack(o, 0xB020, c.PositionTrack, 3);
        PutKeyTrack(o, 0xB024, c.RollTrack, 1);
        End(o);
        Begin(o, 0xB004);
        PutNodeHeader(o, nodeId++, c.Name);
        PutKeyTrack(o, 0xB020, c.TargetTrack, 3);
        End(o);
    }
    for (const TdsLight& l : scene.Lights) {
        Begin(o, 0xB005);
        PutNodeHeader(o, nodeId++, l.Name);
        PutKeyTrack(o, 0xB020, l.Track, 3);
        End(o);
    }
    End(o); // 0xB000
    End(o); // 0x4D4D
    return o.Bytes;
}

} // namespace vyr::datagen

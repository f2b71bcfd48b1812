// What each fuzz target does with one input, shared with the regression test
// that replays the saved findings (tests/fixtures/<target>/) in every build.
// Each returns false when the reader's results are inconsistent; memory
// faults are the sanitizers' to catch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "archive/archive.h"
#include "image/image.h"
#include "timeline/midas.h"
#include "world/loader.h"
#include "world/procedural.h"

namespace vyr::fuzz {

// Any bytes as an archive file at `path`: open it, then read every entry
// whole and in a few pieces, through the directory, the restart index and
// the inflater.
inline bool ArchiveInput(const std::uint8_t* data, std::size_t size, const char* path) {
    static bool ready = false;
    if (!ready) {
        InitEntryBuffer();
        ready = true;
    }
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return true;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    CloseArchives();
    Archive* archive = OpenArchive(path);
    if (!archive) return true;
    int entries = 0;
    for (ArchiveEntry* e = archive->Entries; e && entries < 64; e = e->Next, ++entries) {
        EntryFile file;
        AssignEntryFile(file, e->Name);
        OpenArchiveEntryFile(file, 1);
        std::int32_t n = EntryFileSize(file);
        if (n < 0) return false;
        if (n > EntryBufferSize) n = EntryBufferSize;
        const std::int32_t got = ReadEntryFile(file, EntryBuffer, n);
        if (got < 0 || got > n) return false;
        // Reads from the middle use the restart points, when there are any.
        for (std::int32_t at : {n / 3, n - 5}) {
            if (at < 0) continue;
            SeekEntryFile(file, at);
            const std::int32_t piece = ReadEntryFile(file, EntryBuffer, 16);
            if (piece < 0 || piece > 16) return false;
        }
        CloseEntryFile(file);
    }
    CloseArchives();
    return true;
}

// Any bytes as a .vqi file, decoded into a destination just large enough for
// the size its header claims (at most 256 x 256).
inline bool VqiInput(const std::uint8_t* data, std::size_t size) {
    std::size_t capacity = 0;
    if (size >= 16) {
        const std::size_t w = std::size_t(data[12] | data[13] << 8) % 257;
        const std::size_t h = std::size_t(data[14] | data[15] << 8) % 257;
        capacity = w * h;
    }
    std::vector<Pixel565> destination(capacity);
    return DecodeVqi(data, size, destination.data(), capacity) <= capacity;
}

// Any bytes as a PCX file: the indices into a 256 x 256 destination (or a
// smaller one), their pixels through the palette, and the lighting tables.
inline bool PcxInput(const std::uint8_t* data, std::size_t size) {
    static Texture texture;
    if (!texture.Indices) {
        auto* block = static_cast<std::uint8_t*>(std::calloc(3 * 65536 + 0x50200, 1));
        texture.Indices = block;
        texture.Pixels = reinterpret_cast<Pixel565*>(block + 65536);
        texture.ShadeTable = reinterpret_cast<Pixel565*>(block + 3 * 65536);
        texture.ChannelTables = block + 3 * 65536 + 0x20000;
        texture.Ramp = reinterpret_cast<Pixel565*>(block + 3 * 65536 + 0x50000);
    }
    const std::size_t capacity = size % 65537; // also destinations smaller than the picture
    const std::size_t written = DecodePcx(data, size, texture.Indices, capacity);
    IndexToPixel565(texture.Indices, texture.Pixels, 2 * 65536);
    BuildLightingTables(texture);
    return written <= capacity;
}

// Any bytes through the 3DS reader: it must stay inside the input and its
// own arrays, and the objects it reports must be consistent.
inline bool WorldInput(const std::uint8_t* data, std::size_t size) {
    static MeshObject objects[4];
    for (MeshObject& o : objects) o = MeshObject{};
    World world;
    world.Objects = objects;
    world.Capacity = 4;
    LoadWorldFromMemory(data, size, world);
    bool ok = world.ObjectCount >= 0 && world.ObjectCount <= world.Capacity;
    for (std::int32_t i = 0; ok && i < world.ObjectCount; ++i) {
        MeshObject& o = objects[i];
        if (o.MapCount > o.VertexCount) ok = false;
        for (std::int32_t f = 0; ok && f < o.FaceCount; ++f)
            if (o.Faces[f].A >= o.VertexCount || o.Faces[f].B >= o.VertexCount || o.Faces[f].C >= o.VertexCount)
                ok = false;
        // Normals index the vertex arrays through the faces.
        if (ok && (o.FaceCount == 0 || o.FaceNormals)) ComputeNormals(o);
    }
    FreeWorld(world);
    return ok;
}

// The module scan reads a file from outside: any bytes must be safe, the
// count must not depend on the capacity given, and the commands come in play
// order.
inline bool XmScanInput(const std::uint8_t* data, std::size_t size) {
    // An exact-size copy so that any read past the end is caught.
    std::vector<std::uint8_t> copy(data, data + size);
    static XmSyncCommand out[64];
    const std::int32_t total = ScanXmSyncs(copy.data(), size, nullptr, 0);
    const std::int32_t again = ScanXmSyncs(copy.data(), size, out, 64);
    if (total != again || total < 0) return false;
    for (std::int32_t i = 0; i < (again < 64 ? again : 64); ++i) {
        const XmSyncCommand& b = out[i];
        if (b.Number > 255 || b.Channel < 0 || b.Channel >= 64 || b.Row < 0 || b.Position < 0) return false;
        if (i == 0) continue;
        const XmSyncCommand& a = out[i - 1];
        if (a.Position > b.Position ||
            (a.Position == b.Position && (a.Row > b.Row || (a.Row == b.Row && a.Channel >= b.Channel))))
            return false;
    }
    return true;
}

} // namespace vyr::fuzz

// vyrdata info: a .3ds entry read by the show's own 3DS reader and
// summarised: objects, cameras, lights and the keys of every track.
#include <chrono>
#include <cstdio>
#include <vector>

#include "app/vyrdata_commands.h"
#include "archive/archive.h"
#include "world/loader.h"

namespace vyr {

namespace {

// Enough for any world of the show; more objects are read and reported as
// left out.
constexpr std::int32_t kInfoCapacity = 1024;

// Prints corners 0 and 7 of the object's BoxCorners as the two ends of its box, with no newline,
// so the caller continues the same line.
void PrintBox(const MeshObject& o) {
    const Vec3i& a = o.BoxCorners[0];
    const Vec3i& b = o.BoxCorners[7];
    std::printf("box (%d, %d, %d)..(%d, %d, %d)", a.x, a.y, a.z, b.x, b.y, b.z);
}

} // namespace

// Expects exactly three arguments: the sub-command's name, the archive and the entry name. It
// returns 2 on a usage error, 1 when the archive or entry cannot be used, and 0 after printing the
// summary.
int VyrdataInfo(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: vyrdata info ARCHIVE NAME\n", stderr);
        return 2;
    }
    // Opening the archive adds it to the open archives that ReadWholeEntry searches, so the
    // returned pointer is only tested for null.
    if (!OpenOrComplain(argv[1])) return 1;
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeEntry(argv[2], bytes)) return 1;
    // A scene must hold at least six bytes and begin with the two bytes 0x4D 0x4D. Anything else
    // is refused before the loader sees it.
    if (bytes.size() < 6 || bytes[0] != 0x4D || bytes[1] != 0x4D) {
        std::fprintf(stderr, "vyrdata: %s is not a 3DS scene\n", argv[2]);
        return 1;
    }

    // The world writes its objects into this caller-owned array, so ObjectCount can never exceed
    // kInfoCapacity.
    std::vector<MeshObject> objects(kInfoCapacity);
    World world;
    world.Objects = objects.data();
    world.Capacity = kInfoCapacity;
    // The timing covers only LoadWorldFromMemory, not reading the entry or printing.
    const auto start = std::chrono::steady_clock::now();
    LoadWorldFromMemory(bytes.data(), bytes.size(), world);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

    std::printf("%s: %zu bytes, %d objects, %d cameras, %d lights, loaded in %.3f ms\n", argv[2], bytes.size(),
                world.ObjectCount, world.CameraCount, world.LightCount, ms);
    for (std::int32_t i = 0; i < world.ObjectCount; ++i) {
        const MeshObject& o = objects[static_cast<std::size_t>(i)];
        std::printf("object %d \"%s\": %d vertices, %d faces, %d mapping, ", i, o.Name.Text, o.VertexCount,
                    o.FaceCount, o.MapCount);
        PrintBox(o);
        std::printf("; keys position %d, rotation %d, scale %d\n", o.PositionTrack.Count, o.RotationTrack.Count,
                    o.ScaleTrack.Count);
    }
    for (std::int32_t i = 0; i < world.CameraCount; ++i) {
        const Camera& c = world.Cameras[i];
        std::printf("camera %d \"%s\": position (%g, %g, %g), target (%g, %g, %g), roll %g; "
                    "keys position %d, target %d, roll %d\n",
                    i, c.Name.Text, c.Position.x, c.Position.y, c.Position.z, c.Target.x, c.Target.y, c.Target.z,
                    c.Roll, c.PositionTrack.Count, c.TargetTrack.Count, c.RollTrack.Count);
    }
    for (std::int32_t i = 0; i < world.LightCount; ++i) {
        const Light& l = world.Lights[i];
        std::printf("light %d \"%s\": position (%d, %d, %d); keys position %d\n", i, l.Name.Text, l.X, l.Y, l.Z,
                    l.PositionTrack.Count);
    }
    // A count equal to the capacity is taken as a full array, so the note also appears when a
    // world holds exactly 1024 objects.
    if (world.ObjectCount == kInfoCapacity)
        std::printf("(only the first %d objects are listed)\n", kInfoCapacity);
    // FreeWorld runs before returning; the object array itself belongs to the vector.
    FreeWorld(world);
    return 0;
}

} // namespace vyr

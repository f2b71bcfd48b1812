// Any bytes through the 3DS reader: it must stay inside the input and its
// own arrays, and the objects it reports must be consistent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "world/loader.h"
#include "world/procedural.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static vyr::MeshObject objects[4];
    for (vyr::MeshObject& o : objects) o = vyr::MeshObject{};
    vyr::World world;
    world.Objects = objects;
    world.Capacity = 4;
    vyr::LoadWorldFromMemory(data, size, world);
    if (world.ObjectCount > world.Capacity) std::abort();
    for (std::int32_t i = 0; i < world.ObjectCount; ++i) {
        vyr::MeshObject& o = objects[i];
        if (o.MapCount > o.VertexCount) std::abort();
        for (std::int32_t f = 0; f < o.FaceCount; ++f)
            if (o.Faces[f].A >= o.VertexCount || o.Faces[f].B >= o.VertexCount || o.Faces[f].C >= o.VertexCount)
                std::abort();
        // Normals index the vertex arrays through the faces.
        if (o.FaceCount == 0 || o.FaceNormals) vyr::ComputeNormals(o);
    }
    vyr::FreeWorld(world);
    return 0;
}

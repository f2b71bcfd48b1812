// Gathering the faces that can be seen and ordering them by depth for the
// painter's method.
#include <utility>

#include "host/frame.h"
#include "render/fixed_arith.h"
#include "render/render.h"

namespace vyr {

VisibleFaceList FaceList;

void SortFaceList(VisibleFaceList& list, std::int32_t lo, std::int32_t hi) {
    // The drawing order of equal depths is whatever this exact partition
    // scheme leaves, so it is kept as it is rather than replaced by std::sort.
    std::int32_t i = lo;
    std::int32_t j = hi;
    const std::int32_t p = list.Depth[(lo + hi) / 2];
    do {
        while (list.Depth[i] < p) ++i;
        while (list.Depth[j] > p) --j;
        if (i <= j) {
            std::swap(list.Depth[i], list.Depth[j]);
            std::swap(list.Ref[i], list.Ref[j]);
            ++i;
            --j;
        }
    } while (i <= j);
    if (lo < j) SortFaceList(list, lo, j);
    if (i < hi) SortFaceList(list, i, hi);
}

void CollectVisibleFaces(MeshObject* objects, std::int32_t objectCount) {
    using detail::WMul;
    using detail::WSub;
    VisibleFaceList& list = FaceList;
    list.Count = 0;
    const std::int32_t w = FrameWidth;
    const std::int32_t h = FrameHeight;
    for (std::int32_t o = 0; o < objectCount; ++o) {
        const MeshObject& obj = objects[o];
        if (obj.BoxCull && !obj.Visible) continue;
        const ScreenVertex* sv = obj.ScreenVertices;
        for (std::int32_t f = 0; f < obj.FaceCount; ++f) {
            const Face& face = obj.Faces[f];
            const ScreenVertex& a = sv[face.A];
            const ScreenVertex& b = sv[face.B];
            const ScreenVertex& c = sv[face.C];
            if (a.z <= 0 || b.z <= 0 || c.z <= 0) continue;
            if (!obj.NoFarCull && a.z >= FarDepth && b.z >= FarDepth && c.z >= FarDepth) continue;
            if (!obj.DoubleSided) {
                const std::int32_t cross = WSub(WMul(WSub(b.y, a.y), WSub(c.x, a.x)),
                                                WMul(WSub(c.y, a.y), WSub(b.x, a.x)));
                if (cross <= 0) continue;
            }
            if (a.y < 0 && b.y < 0 && c.y < 0) continue;
            if (a.y >= h && b.y >= h && c.y >= h) continue;
            if (a.x < 0 && b.x < 0 && c.x < 0) continue;
            if (a.x >= w && b.x >= w && c.x >= w) continue;
            if (list.Count >= MaxVisibleFaces) continue;
            // Depths are below 2^31 / 3 in practice; the sum wraps like the
            // 32-bit word it is.
            list.Depth[list.Count] = detail::WAdd(detail::WAdd(a.z, b.z), c.z) / 3;
            list.Ref[list.Count] = FaceRef{static_cast<std::uint16_t>(o), static_cast<std::uint16_t>(f)};
            ++list.Count;
        }
    }
    if (list.Count > 0) SortFaceList(list, 0, list.Count - 1);
}

} // namespace vyr

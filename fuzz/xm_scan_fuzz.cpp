// The module scan reads a file from outside: any bytes must be safe, and the
// count must not depend on the capacity given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "timeline/midas.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact-size copy so that any read past the end is caught.
    std::uint8_t* copy = static_cast<std::uint8_t*>(std::malloc(size ? size : 1));
    if (size) std::memcpy(copy, data, size);
    static vyr::XmSyncCommand out[64];
    const std::int32_t total = vyr::ScanXmSyncs(copy, size, nullptr, 0);
    const std::int32_t again = vyr::ScanXmSyncs(copy, size, out, 64);
    if (total != again) std::abort();
    for (std::int32_t i = 1; i < (again < 64 ? again : 64); ++i) {
        const vyr::XmSyncCommand& a = out[i - 1];
        const vyr::XmSyncCommand& b = out[i];
        // Play order: position, row, channel.
        if (a.Position > b.Position ||
            (a.Position == b.Position && (a.Row > b.Row || (a.Row == b.Row && a.Channel >= b.Channel))))
            std::abort();
        if (b.Number > 255 || b.Channel < 0 || b.Channel >= 64 || b.Row < 0) std::abort();
    }
    std::free(copy);
    return 0;
}

// Any bytes as a module: the sync scan of the sound layer
// (the body is in readers.h).
#include <cstdint>
#include <cstdlib>

#include "readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!vyr::fuzz::XmScanInput(data, size)) std::abort();
    return 0;
}

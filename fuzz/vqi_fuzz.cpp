// Any bytes as a .vqi file: the packet decoder into a destination of the size its header claims
// (the body is in readers.h).
#include <cstdint>
#include <cstdlib>

#include "readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!vyr::fuzz::VqiInput(data, size)) std::abort();
    return 0;
}

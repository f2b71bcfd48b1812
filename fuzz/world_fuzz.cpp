// Any bytes as a 3DS file: the reader, and normals over what it reports
// (the body is in readers.h).
#include <cstdint>
#include <cstdlib>

#include "readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!vyr::fuzz::WorldInput(data, size)) std::abort();
    return 0;
}

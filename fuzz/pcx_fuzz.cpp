// Any bytes as a PCX file: the decoder, the palette conversion and the lighting tables
// (the body is in readers.h).
#include <cstdint>
#include <cstdlib>

#include "readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!vyr::fuzz::PcxInput(data, size)) std::abort();
    return 0;
}

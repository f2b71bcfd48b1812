// Any bytes as an archive file: the directory, the restart index, the
// inflater and the entry reads (the body is in readers.h).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static char path[64];
    if (!path[0]) std::snprintf(path, sizeof path, "/tmp/vyr_archive_fuzz_%d.zip", int(getpid()));
    if (!vyr::fuzz::ArchiveInput(data, size, path)) std::abort();
    return 0;
}

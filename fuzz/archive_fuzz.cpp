// Any bytes as an archive file: open it, then read every entry whole and in
// a few pieces, through the directory, the restart index and the inflater.
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <cstdlib>
#include <unistd.h>

#include "archive/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static char path[64];
    if (!path[0]) {
        std::snprintf(path, sizeof path, "/tmp/vyr_archive_fuzz_%d.zip", int(getpid()));
        vyr::InitEntryBuffer();
    }
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    vyr::CloseArchives();
    vyr::Archive* archive = vyr::OpenArchive(path);
    if (!archive) return 0;
    int entries = 0;
    for (vyr::ArchiveEntry* e = archive->Entries; e && entries < 64; e = e->Next, ++entries) {
        vyr::EntryFile file;
        vyr::AssignEntryFile(file, e->Name);
        vyr::OpenArchiveEntryFile(file, 1);
        std::int32_t n = vyr::EntryFileSize(file);
        if (n > vyr::EntryBufferSize) n = vyr::EntryBufferSize;
        vyr::ReadEntryFile(file, vyr::EntryBuffer, n);
        // Reads from the middle use the restart points, when there are any.
        for (std::int32_t at : {n / 3, n - 5}) {
            if (at < 0) continue;
            vyr::SeekEntryFile(file, at);
            vyr::ReadEntryFile(file, vyr::EntryBuffer, 16);
        }
        vyr::CloseEntryFile(file);
    }
    vyr::CloseArchives();
    return 0;
}

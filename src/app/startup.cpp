/*
 * Brings the show's modules up in a fixed order, with or without a window, and judges the data
 * files the show loads. InitModules and InitModulesHeadless run the same steps before the display
 * and differ only in where the frame comes from before the frame clock starts. ArchiveProblem and
 * CheckModuleFile turn a bad archive or module into a data fault through NoteDataFault.
 * PrintDataFaults makes each fault print as it is noted, and StatusAfterDataFaults turns the
 * faults into the run's exit status at the end.
 */
#include "app/startup.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "app/command_line.h"
#include "archive/archive.h"
#include "core/shared_state.h"
#include "core/simd.h"
#include "fx/blend.h"
#include "host/frame.h"
#include "host/frame_clock.h"
#include "render/render.h"
#include "timeline/midas.h"

namespace vyr {

namespace {

// Steps 1 to 6: everything before the display.
void InitBeforeDisplay() {
    // The vector path is chosen here, before anything is drawn, so a refused
    // VYR_SIMD is reported at start.
    simd::ActivePath();
    // Cleared on every start; the live show sets it to true only after its display is ready.
    Letterboxed = false;
    // Null until a frame exists: the headless start points it at its own block after these steps.
    FrameBuffer = nullptr;
    InitShadowMap();
    InitRenderer();
    ResetAmbientLevels();
    InitEntryBuffer();
    InitBlendTables();
}

} // namespace

void ResetAmbientLevels() {
    // All four levels start at 128, stored relaxed because no other memory is published with them.
    AmbientLevel.store(128, std::memory_order_relaxed);
    AmbientRed.store(128, std::memory_order_relaxed);
    AmbientGreen.store(128, std::memory_order_relaxed);
    AmbientBlue.store(128, std::memory_order_relaxed);
}

DisplayStatus InitModules() {
    InitBeforeDisplay();
    // The display status is kept and returned only after the frame clock is set up, so the caller
    // learns of a missing display with every module already started.
    const DisplayStatus display = InitDisplay();
    InitFrameClock();
    return display;
}

void InitModulesHeadless() {
    InitBeforeDisplay();
    // Allocated once for the process: a second headless start reuses and clears the same 640 by
    // 480 block.
    static Pixel565* block = new Pixel565[640 * 480];
    ClearPixels(block, kFrameBytes);
    FrameBuffer = block;
    FrameWidth = 640;
    FrameHeight = 480;
    InitFrameClock();
}

namespace {

// Whether the file's last 64 KiB + 22 bytes hold a ZIP end-of-directory
// record whose comment ends the file: the entries are read from their local headers, so an archive cut
// in its directory still loads, but it is damaged all the same.
bool HasEndRecord(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    // A file that cannot be opened counts as having no end record.
    if (!f) return false;
    std::vector<unsigned char> tail(65536 + 22);
    std::size_t n = 0;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long size = std::ftell(f);
        // Reads at most the last 65558 bytes: a 100000-byte file is read from 34442, and a smaller
        // file is read whole from 0.
        const long from = size > long(tail.size()) ? size - long(tail.size()) : 0;
        if (size >= 0 && std::fseek(f, from, SEEK_SET) == 0) n = std::fread(tail.data(), 1, tail.size(), f);
    }
    std::fclose(f);
    // Scans backwards from the last offset where a 22-byte record fits, and the first signature
    // found decides. Fewer than 22 bytes means no scan and false. With n = 100, the signature at
    // 78 and comment length 0, 78 + 22 + 0 = 100 matches.
    for (std::size_t i = n >= 22 ? n - 22 + 1 : 0; i-- > 0;)
        if (tail[i] == 'P' && tail[i + 1] == 'K' && tail[i + 2] == 5 && tail[i + 3] == 6)
            return i + 22 + (tail[i + 20] | tail[i + 21] << 8) == n; // its comment ends the file
    return false;
}

} // namespace

const char* ArchiveProblem(const char* path, const Archive* archive, bool& usable) {
    // Static so the returned text outlives the call; each call overwrites it.
    static char reason[192];
    // Set before any check, so an archive with entries stays usable even when a reason is returned
    // below.
    usable = archive && archive->EntryCount > 0;
    struct stat st;
    const bool found = stat(path, &st) == 0;
    // The first check that applies gives the reason; only an archive that passes them all gets
    // nullptr.
    if (!archive) {
        std::snprintf(reason, sizeof reason, "cannot open the archive: %s", std::strerror(ArchiveError));
    } else if (found && S_ISDIR(st.st_mode)) {
        std::snprintf(reason, sizeof reason, "is a directory, not an archive");
    } else if (archive->EntryCount == 0) {
        // One that starts like a ZIP archive is a damaged one.
        unsigned char head[4] = {};
        if (std::FILE* f = std::fopen(path, "rb")) {
            // A short read blanks the first byte so the signature test fails; an unopenable file
            // leaves head all zero.
            if (std::fread(head, 1, 4, f) != 4) head[0] = 0;
            std::fclose(f);
        }
        const bool zip = head[0] == 'P' && head[1] == 'K' && head[2] == 3 && head[3] == 4;
        if (zip)
            std::snprintf(reason, sizeof reason, "%s; no entry readable", ArchiveErrorText(ArchiveError));
        else
            std::snprintf(reason, sizeof reason, "%s", found && st.st_size == 0 ? "empty file, not an archive"
                                                                                  : "not a ZIP archive");
    } else if (ArchiveError != 0 && ArchiveError != ErrorNoIndexMagic) {
        // ErrorNoIndexMagic is not reported here; it falls through to the end-record check.
        std::snprintf(reason, sizeof reason, "%s; %d entries readable", ArchiveErrorText(ArchiveError),
                      archive->EntryCount);
    } else if (!HasEndRecord(path)) {
        std::snprintf(reason, sizeof reason, "damaged: the end of its directory is missing or cut short; "
                      "%d entries readable", archive->EntryCount);
    } else {
        return nullptr;
    }
    return reason;
}

void OpenShowArchive(const char* path) {
    Archive* archive = OpenArchive(path);
    bool usable = false;
    // The archive pointer and usable are not kept here; any problem becomes a data fault under the
    // file's path.
    if (const char* problem = ArchiveProblem(path, archive, usable)) NoteDataFault(path, problem);
}

void CheckModuleFile(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return; // the player says why
    std::vector<std::uint8_t> data;
    std::uint8_t chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + n);
    std::fclose(f);
    // The whole file is in memory before its headers are measured. A 1000-byte file whose headers
    // describe 1200 is reported, while an equal size passes.
    const std::uint64_t described = XmDescribedSize(data.data(), data.size());
    if (described <= data.size()) return;
    char reason[160];
    std::snprintf(reason, sizeof reason, "cut short: %zu bytes, its headers describe at least %llu", data.size(),
                  static_cast<unsigned long long>(described));
    NoteDataFault(path, reason);
}

void PrintDataFaults() {
    DataFaultHook = [](const char* name, const char* reason) { std::fprintf(stderr, "vyr: %s: %s\n", name, reason); };
}

int StatusAfterDataFaults(int status) {
    // A non-ok status is returned untouched. With kExitOk and two faults noted, the closing line
    // is printed and kExitDamagedData is returned.
    if (status != kExitOk || DataFaultCount() == 0) return status;
    std::fprintf(stderr, "vyr: the show ran with %d missing or damaged data file(s) or entries, named above\n",
                 DataFaultCount());
    return kExitDamagedData;
}

} // namespace vyr

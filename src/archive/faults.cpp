/*
 * Keeps a record of damaged or missing data entries. NoteDataFault reports each normalised name
 * once, counts it and passes it to an optional hook, and ArchiveErrorText turns error codes into
 * reason text. Once 256 names are remembered, new names are still counted but not remembered, so
 * repeats of those names count again and reach the hook again.
 */
#include <cstdio>
#include <cstring>

#include "archive/archive.h"

namespace vyr {

// Called once per new fault with the name and reason; it is never given null strings.
void (*DataFaultHook)(const char* name, const char* reason) = nullptr;

namespace {

// Enough for every entry of the data set; later faults are still counted.
constexpr std::int32_t kMaxRemembered = 256;
char Remembered[kMaxRemembered][256];
std::int32_t RememberedCount = 0;
std::int32_t FaultCount = 0;

} // namespace

void NoteDataFault(const char* name, const char* reason) {
    char key[256];
    NormaliseName(name ? name : "", key);
    for (std::int32_t i = 0; i < RememberedCount; ++i)
        if (std::strcmp(Remembered[i], key) == 0) return;
    if (RememberedCount < kMaxRemembered) std::memcpy(Remembered[RememberedCount++], key, sizeof key);
    ++FaultCount;
    if (DataFaultHook) DataFaultHook(name ? name : "", reason ? reason : "");
}

std::int32_t DataFaultCount() { return FaultCount; }

// Forgets every remembered name and zeroes the count, so later faults for the same names are
// reported again.
void ClearDataFaults() {
    RememberedCount = 0;
    FaultCount = 0;
}

const char* ArchiveErrorText(std::int32_t code) {
    switch (code) {
    case 0: return "no error";
    case ErrorNotFound: return "missing";
    case ErrorEntryMemory:
    case ErrorArchiveMemory: return "out of memory";
    case ErrorNotOpen: return "not open";
    case ErrorSeekPastEnd: return "read past its end";
    case ErrorBadSignature: return "damaged: a header is broken or cut short";
    case ErrorNameTooLong: return "damaged: an entry name longer than 255 bytes";
    case ErrorExtraTooLong: return "damaged: an extra field longer than 255 bytes";
    case ErrorNoIndexMagic: return "no restart-point index";
    case ErrorEntryPastEnd: return "damaged: an entry runs past the end of the file (cut short?)";
    case ErrorEntryTooLarge: return "too large (more than 1 MiB)";
    case ErrorBadRestartPoint: return "damaged: a restart point of the index is malformed";
    case InflateInputEnded: return "damaged: the compressed data ends early";
    case InflateBadData: return "damaged: the compressed data is invalid";
    case InflateNoWindow: return "out of memory";
    case InflateBadMethod: return "stored with an unknown compression method";
    default: break;
    }
    // Other small positive codes are treated as errno values stored by the file calls and
    // described by strerror.
    if (code > 0 && code < 300) return std::strerror(code);
    return "unreadable";
}

} // namespace vyr

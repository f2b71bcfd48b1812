// Archive directory: the local-header walk, the restart-point index in the
// ZIP comment, and name lookup over every open archive.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/archive.h"

namespace vyr {

// Code of the most recent problem. OpenArchive and FindEntry reset it to 0, and each later step of
// one call may overwrite it, so only the last problem seen survives.
std::int32_t ArchiveError = 0;
// Singly linked list of open archives in opening order. OpenArchive appends at the tail and
// FindEntry walks from the head, so when two archives hold the same name the earlier-opened one
// wins.
Archive* OpenArchives = nullptr;

namespace {

constexpr std::uint32_t LocalHeaderSignature = 0x04034B50;
constexpr std::uint32_t CentralHeaderSignature = 0x02014B50;
constexpr std::uint32_t EndRecordSignature = 0x06054B50;
// Number of bytes at the file's end that are searched for the end record; it also sizes the stack
// buffer ReadIndex uses.
constexpr std::int64_t IndexSearchSpan = 1500;
// Size of the decoder's circular window; window positions and window-data chunks must stay below
// it.
constexpr std::uint32_t WindowSize = 32768;

// Little-endian readers: bytes {0x34, 0x12} give 0x1234, and Get32 joins two such halves, low half
// first.
std::uint32_t Get16(const std::uint8_t* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }
std::uint32_t Get32(const std::uint8_t* p) { return Get16(p) | Get16(p + 2) << 16; }

// Reads exactly count bytes at offset; false on a short read or error.
bool ReadExact(int fd, std::int64_t offset, void* destination, std::size_t count) {
    // pread may return fewer bytes than asked, so the loop advances destination and offset until
    // count is met. An interrupted call is retried, and end of file (0) counts as failure.
    auto* d = static_cast<std::uint8_t*>(destination);
    while (count > 0) {
        ssize_t got = pread(fd, d, count, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        d += got;
        offset += got;
        count -= std::size_t(got);
    }
    return true;
}

// Frees a whole restart-point list, including each point's malloc'd window copy. Points without
// window data hold null, which free accepts.
void FreePoints(RestartPoint* p) {
    while (p) {
        RestartPoint* next = p->Next;
        std::free(p->WindowData);
        delete p;
        p = next;
    }
}

// A point's window data must be whole chunks that each lie inside the window;
// the decoder checks again, but a bad point is better dropped at the source.
bool WindowDataValid(const std::uint8_t* data, std::uint32_t length) {
    // Chunk layout is a 16-bit window offset, a 16-bit byte count, then that many bytes. Example:
    // a 6-byte chunk with offset 32766 and count 2 passes (32766 + 2 = 32768), but offset 32767
    // with count 2 fails.
    std::uint32_t at = 0;
    while (at < length) {
        if (length - at < 4) return false;
        std::uint32_t offset = Get16(data + at), n = Get16(data + at + 2);
        at += 4;
        // Checking n against the bytes left, rather than adding it to at, keeps the sum from
        // wrapping; the bytes must fit both the data and the window.
        if (n > length - at || offset + n > WindowSize) return false;
        at += n;
    }
    return true;
}

// Compares names after NormaliseName, so case and the choice of folder separator don't matter:
// "maps/a.bin" equals "MAPS\A.BIN". Names longer than 255 bytes compare only on their first 255.
bool NamesMatch(const char* a, const char* b) {
    char na[256], nb[256];
    NormaliseName(a, na);
    NormaliseName(b, nb);
    return std::strcmp(na, nb) == 0;
}

// Parses the restart-point groups of an index comment (magic already checked).
void ReadIndexGroups(Archive* archive, const std::uint8_t* c, std::uint32_t length) {
    // Skips the three-byte magic. Each group is a NUL-terminated entry name followed by points,
    // each a 16-byte header plus its window data, and the group ends with a 0xFF byte.
    std::uint32_t at = 3;
    while (at < length) {
        // A name without a terminating NUL inside the comment ends parsing; groups already read
        // are kept.
        const void* zero = std::memchr(c + at, 0, length - at);
        if (!zero) return;
        std::uint32_t nameLength = std::uint32_t(static_cast<const std::uint8_t*>(zero) - (c + at));
        if (nameLength > 255) return;
        char name[256];
        std::memcpy(name, c + at, nameLength);
        name[nameLength] = 0;
        at += nameLength + 1;

        // Points for a name with no matching entry are still parsed so the walk stays aligned with
        // the next group, but they are discarded.
        ArchiveEntry* target = nullptr;
        for (ArchiveEntry* e = archive->Entries; e && !target; e = e->Next)
            if (NamesMatch(e->Name, name)) target = e;
        // New points go after any already attached, such as those from an earlier group naming the
        // same entry, so list order follows the comment.
        RestartPoint* tail = nullptr;
        if (target)
            for (tail = target->RestartPoints; tail && tail->Next; tail = tail->Next) {}

        for (;;) {
            if (at >= length) return;          // no end mark: the index ends
            if (c[at] == 0xFF) { ++at; break; } // end of this group
            if (length - at < 16) return;
            // Header layout: input offset at +0, output position at +4, bit state at +8 (low 16
            // bits the bit buffer, bits 16-23 the bit count), window position at +12, window data
            // length at +14.
            std::uint32_t windowLength = Get16(c + at + 14);
            if (windowLength > length - at - 16) return; // point ends beyond the comment
            const std::uint8_t* p = c + at;
            at += 16 + windowLength;
            if (!target) continue;

            std::uint32_t inputOffset = Get32(p);
            // A second point with the same input offset for one entry is dropped without an error
            // code.
            bool duplicate = false;
            for (RestartPoint* q = target->RestartPoints; q; q = q->Next)
                if (q->InputOffset == inputOffset) duplicate = true;
            if (duplicate) continue;
            std::uint32_t bitState = Get32(p + 8);
            // These are the limits InflateEntry applies: window position below 32768 and bit count
            // at most 16. A point that fails them is skipped with an error code, and the rest
            // still load.
            if (Get16(p + 12) >= WindowSize || ((bitState >> 16) & 0xFF) > 16 ||
                !WindowDataValid(p + 16, windowLength)) {
                ArchiveError = ErrorBadRestartPoint;
                continue;
            }
            // On either allocation failure the point is dropped and parsing continues. A point
            // with no window data keeps a null WindowData.
            auto* point = new (std::nothrow) RestartPoint;
            std::uint8_t* window = nullptr;
            if (point && windowLength) {
                window = static_cast<std::uint8_t*>(std::malloc(windowLength));
                if (!window) {
                    delete point;
                    point = nullptr;
                }
            }
            if (!point) {
                ArchiveError = ErrorEntryMemory;
                continue;
            }
            point->InputOffset = inputOffset;
            point->OutputPosition = Get32(p + 4);
            point->BitState = bitState;
            point->WindowPosition = std::uint16_t(Get16(p + 12));
            point->WindowDataLength = std::uint16_t(windowLength);
            if (window) std::memcpy(window, p + 16, windowLength);
            point->WindowData = window;
            if (tail) tail->Next = point;
            else target->RestartPoints = point;
            tail = point;
            ++target->RestartPointCount;
        }
    }
}

// Finds the end-of-central-directory record near the file's end and hands its comment to
// ReadIndexGroups if it starts with the index magic. Example: a 900-byte file is searched whole,
// while a 10000-byte file is searched only from offset 8500.
void ReadIndex(Archive* archive, std::int64_t fileSize) {
    std::int64_t span = fileSize < IndexSearchSpan ? fileSize : IndexSearchSpan;
    if (span < 4) return;
    std::uint8_t tail[IndexSearchSpan];
    std::int64_t tailStart = fileSize - span;
    if (!ReadExact(archive->File, tailStart, tail, std::size_t(span))) return;
    std::int64_t p = 0;
    while (p + 4 <= span && Get32(tail + p) != EndRecordSignature) ++p;
    if (p + 4 > span) return;
    if (p + 22 > span) return; // the record itself is cut short: no comment to read
    // The record is 22 bytes, with the comment length at offset 20 and the comment right after it.
    std::uint32_t commentLength = Get16(tail + p + 20);
    std::int64_t commentStart = tailStart + p + 22;
    // A comment length that claims more than the file holds is cut to the file.
    if (commentStart + commentLength > fileSize)
        commentLength = std::uint32_t(fileSize - commentStart);
    // 65536 bytes holds any 16-bit comment length.
    std::uint8_t comment[65536];
    if (commentLength && !ReadExact(archive->File, commentStart, comment, commentLength)) return;
    // A comment that is absent, shorter than three bytes or lacks the magic sets
    // ErrorNoIndexMagic, overwriting any code left by the header walk.
    if (commentLength < 3 || std::memcmp(comment, "QXW", 3) != 0) {
        ArchiveError = ErrorNoIndexMagic;
        return;
    }
    ReadIndexGroups(archive, comment, commentLength);
}

// Walks local headers from offset 0, each followed by its name, extra field and data, until the
// first central-directory header. Any other signature or a short read stops the walk with
// ErrorBadSignature, and the entries already found are kept.
void WalkLocalHeaders(Archive* archive, std::int64_t fileSize) {
    std::int64_t at = 0;
    for (;;) {
        std::uint8_t header[30];
        if (!ReadExact(archive->File, at, header, 4)) {
            ArchiveError = ErrorBadSignature;
            return;
        }
        std::uint32_t signature = Get32(header);
        if (signature == CentralHeaderSignature) return;
        if (signature != LocalHeaderSignature || !ReadExact(archive->File, at + 4, header + 4, 26)) {
            ArchiveError = ErrorBadSignature;
            return;
        }
        // Header fields: method at +8, compressed size at +18, uncompressed size at +22, name
        // length at +26, extra length at +28.
        std::uint32_t nameLength = Get16(header + 26), extraLength = Get16(header + 28);
        if (nameLength > 255) {
            ArchiveError = ErrorNameTooLong;
            return;
        }
        if (extraLength > 255) {
            ArchiveError = ErrorExtraTooLong;
            return;
        }
        // Zero-filled so that a name of at most 255 bytes is always NUL-terminated when the whole
        // array is copied into the entry.
        char name[256] = {};
        if (!ReadExact(archive->File, at + 30, name, nameLength)) {
            ArchiveError = ErrorBadSignature;
            return;
        }
        // Example: a header at 0 with a 10-byte name and no extra field has its data at 40; with
        // 100 compressed bytes, the next header is read at 140.
        std::int64_t dataOffset = at + 30 + nameLength + extraLength;
        // Sizes are read as signed 32-bit values, so a field with its top bit set turns negative
        // and is rejected below. The INT32_MAX bound keeps DataOffset and the next header offset
        // within int32.
        std::int64_t compressedSize = std::int32_t(Get32(header + 18));
        std::int64_t size = std::int32_t(Get32(header + 22));
        if (compressedSize < 0 || size < 0 || dataOffset + compressedSize > fileSize ||
            dataOffset + compressedSize > INT32_MAX) {
            ArchiveError = ErrorEntryPastEnd;
            return;
        }
        auto* entry = new (std::nothrow) ArchiveEntry;
        if (entry) {
            std::memcpy(entry->Name, name, sizeof name);
            entry->Method = std::int32_t(Get16(header + 8));
            entry->DataOffset = std::int32_t(dataOffset);
            entry->CompressedSize = std::int32_t(compressedSize);
            entry->Size = std::int32_t(size);
            if (archive->LastEntry) archive->LastEntry->Next = entry;
            else archive->Entries = entry;
            archive->LastEntry = entry;
            ++archive->EntryCount;
        } else {
            // A failed allocation only drops this entry; the walk goes on to the next header.
            ArchiveError = ErrorEntryMemory;
        }
        at = dataOffset + compressedSize;
    }
}

} // namespace

// The output needs 256 bytes: up to 255 characters plus NUL, and longer names are cut. Example:
// "Maps/a.bin" becomes "MAPS\A.BIN".
void NormaliseName(const char* name, char* normalised) {
    std::size_t i = 0;
    for (; i < 255 && name[i]; ++i) {
        char c = name[i];
        if (c == '/') c = '\\';
        else if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        normalised[i] = c;
    }
    normalised[i] = 0;
}

// Opens, stats and registers the archive, then builds its entry list and restart points. Once
// open, it is linked into OpenArchives and returned even when the walk or the index set an error,
// so callers must check ArchiveError. Only an allocation, open or fstat failure returns null.
Archive* OpenArchive(const char* fileName) {
    ArchiveError = 0;
    auto* archive = new (std::nothrow) Archive;
    if (!archive) {
        ArchiveError = ErrorArchiveMemory;
        return nullptr;
    }
    std::strncpy(archive->FileName, fileName, 255);
    archive->File = open(fileName, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (archive->File < 0 || fstat(archive->File, &st) != 0) {
        // Falls back to ENOENT when errno is 0, so a failed open still leaves a nonzero code.
        ArchiveError = errno ? errno : ENOENT;
        if (archive->File >= 0) close(archive->File);
        delete archive;
        return nullptr;
    }
    Archive** link = &OpenArchives;
    while (*link) link = &(*link)->Next;
    *link = archive;

    std::int64_t fileSize = st.st_size;
    // The index attaches points to entries by name, so it must run after the walk has built the
    // entry list.
    WalkLocalHeaders(archive, fileSize);
    ReadIndex(archive, fileSize); // an index problem overwrites the walk's code
    return archive;
}

// Searches every open archive in opening order and each archive's entries in file order, returning
// the first normalised match. When archive is non-null, it receives the owner.
ArchiveEntry* FindEntry(const char* name, Archive** archive) {
    ArchiveError = 0;
    char wanted[256];
    NormaliseName(name, wanted);
    for (Archive* a = OpenArchives; a; a = a->Next)
        for (ArchiveEntry* e = a->Entries; e; e = e->Next) {
            char have[256];
            NormaliseName(e->Name, have);
            if (std::strcmp(have, wanted) == 0) {
                if (archive) *archive = a;
                return e;
            }
        }
    ArchiveError = ErrorNotFound;
    return nullptr;
}

// Frees every archive with its entries, restart points and file descriptor, and empties the list.
// OpenEntry objects borrow these restart points, so none may be read after this call.
void CloseArchives() {
    while (OpenArchives) {
        Archive* a = OpenArchives;
        OpenArchives = a->Next;
        for (ArchiveEntry* e = a->Entries; e;) {
            ArchiveEntry* next = e->Next;
            FreePoints(e->RestartPoints);
            delete e;
            e = next;
        }
        if (a->File >= 0) close(a->File);
        delete a;
    }
}

} // namespace vyr

// Entry access: a name opens as a plain file on disk if one exists, otherwise
// as an entry of an open archive; the EntryReader reads whole entries into the
// one shared EntryBuffer.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/archive.h"

namespace vyr {

// Shared buffer of EntryBufferSize bytes filled by LoadEntry. Each load replaces the previous
// entry's bytes, so only one loaded entry is available at a time.
std::uint8_t* EntryBuffer = nullptr;
// Folders searched for disk files after the working directory, in index order; null or empty slots
// are skipped.
const char* EntryOverrideDirs[3] = {nullptr, nullptr, nullptr};

namespace {

// The disk name of an entry name, or false when it must not be looked up on
// disk. Entry names use "\" between folders; on this platform that is "/".
// Absolute names and ".." components could reach outside the working
// directory, and a name whose last part starts with "." is a hidden file.
bool DiskPath(const char* name, char* path) {
    std::size_t n = std::strlen(name);
    if (n == 0 || n > 255) return false;
    // Copies the NUL too (i <= n) and turns each "\" into "/", so path needs 256 bytes.
    for (std::size_t i = 0; i <= n; ++i) path[i] = name[i] == '\\' ? '/' : name[i];
    if (path[0] == '/') return false;
    const char* part = path;
    // Checks each component in turn. A ".." anywhere rejects the name, and the last component must
    // be non-empty and must not start with ".". Example: "maps\a.bin" passes and "maps\..\a" and
    // "maps\" fail, while a ".x" folder before the last part passes.
    for (;;) {
        const char* slash = std::strchr(part, '/');
        std::size_t len = slash ? std::size_t(slash - part) : std::strlen(part);
        if (len == 2 && part[0] == '.' && part[1] == '.') return false;
        if (!slash) return len > 0 && part[0] != '.';
        part = slash + 1;
    }
}

// The working directory's file, else the first of the data folders that has one.
bool FindDiskFile(const char* relative, char* path, std::size_t capacity) {
    struct stat st;
    if (stat(relative, &st) == 0 && S_ISREG(st.st_mode)) {
        std::snprintf(path, capacity, "%s", relative);
        return true;
    }
    for (const char* dir : EntryOverrideDirs) {
        if (!dir || !*dir) continue;
        // A path that snprintf had to cut short is not tried.
        const int n = std::snprintf(path, capacity, "%s/%s", dir, relative);
        if (n > 0 && static_cast<std::size_t>(n) < capacity && stat(path, &st) == 0 && S_ISREG(st.st_mode))
            return true;
    }
    return false;
}

// Returns true when the name is handled as a disk file, opened or not, and false when the caller
// should try the archives instead.
bool OpenDiskFile(EntryFile& file) {
    char relative[256];
    if (!DiskPath(file.Name, relative)) return false;
    char path[4096 + 256];
    if (!FindDiskFile(relative, path, sizeof path)) return false;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ArchiveError = errno;
        return true; // the name exists on disk: it stays closed with the error
    }
    file.DiskFile = fd;
    file.Kind = EntryKind::DiskFile;
    return true;
}

// A record size of zero or less counts as one byte.
std::int32_t RecordSizeOf(const EntryFile& file) { return file.RecordSize > 0 ? file.RecordSize : 1; }

// Reads up to the given number of bytes from e.Position, clamped to the entry's size, and returns
// how many were delivered.
std::int32_t ReadArchiveEntry(OpenEntry& e, std::uint8_t* destination, std::int64_t bytes) {
    if (e.Position >= std::uint32_t(e.Size)) return 0;
    if (e.Position + bytes > std::int64_t(e.Size)) bytes = std::int64_t(e.Size) - e.Position;
    // Method 0 (stored) data is read straight from the archive file at DataOffset plus the
    // position.
    if (e.Method == 0) {
        std::int64_t done = 0;
        while (done < bytes) {
            ssize_t got = pread(e.Owner->File, destination + done, std::size_t(bytes - done),
                                std::int64_t(e.DataOffset) + e.Position + done);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) ArchiveError = errno;
            if (got <= 0) break;
            done += got;
        }
        e.Position += std::uint32_t(done);
        return std::int32_t(done);
    }
    // Picks the point with the greatest output position strictly below Position. Example: with
    // points at 32768 and 65536, Position 70000 starts at 65536, Position 65536 starts at 32768,
    // and Position 0 starts from the entry's start.
    const RestartPoint* chosen = nullptr;
    for (const RestartPoint* p = e.RestartPoints; p; p = p->Next)
        if (p->OutputPosition < e.Position && (!chosen || p->OutputPosition > chosen->OutputPosition))
            chosen = p;
    // The sink counts produced bytes from the chosen point and discards them until WantedStart,
    // then copies WantedCount bytes to destination.
    OutputSink.ProducedPosition = chosen ? chosen->OutputPosition : 0;
    OutputSink.WantedStart = e.Position;
    OutputSink.WantedCount = std::uint32_t(bytes);
    OutputSink.Delivered = 0;
    OutputSink.Destination = destination;
    std::int32_t result =
        chosen ? InflateEntry(e.Owner->File, e.DataOffset, e.CompressedSize, e.Method, chosen->InputOffset,
                              chosen->WindowPosition, std::uint16_t(chosen->BitState),
                              std::uint8_t(chosen->BitState >> 16), chosen->WindowData, chosen->WindowDataLength)
               : InflateEntry(e.Owner->File, e.DataOffset, e.CompressedSize, e.Method, 0, 0, 0, 0, nullptr, 0);
    if (result != InflateOk) {
        ArchiveError = result;
    } else {
        // On success the position moves by the requested count, clamped to Size; the return value
        // is what the sink delivered.
        std::int64_t p = std::int64_t(e.Position) + bytes;
        e.Position = std::uint32_t(p < e.Size ? p : e.Size);
    }
    return std::int32_t(OutputSink.Delivered);
}

} // namespace

// Resets the handle to closed without closing anything it held; the name is cut to 255 bytes.
void AssignEntryFile(EntryFile& file, const char* name) {
    ArchiveError = 0;
    file.Kind = EntryKind::Closed;
    file.DiskFile = -1;
    file.Open = nullptr;
    std::strncpy(file.Name, name ? name : "", 255);
    file.Name[255] = 0;
}

// A disk file of the same name takes priority over any archive entry.
void OpenEntryFile(EntryFile& file, std::int32_t recordSize) {
    ArchiveError = 0;
    file.RecordSize = recordSize;
    if (OpenDiskFile(file)) return;
    OpenArchiveEntryFile(file, recordSize);
}

void OpenArchiveEntryFile(EntryFile& file, std::int32_t recordSize) {
    ArchiveError = 0;
    file.RecordSize = recordSize;
    Archive* archive = nullptr;
    ArchiveEntry* entry = FindEntry(file.Name, &archive);
    if (!entry) return; // FindEntry left error 2
    // The open entry copies the entry's fields and borrows its restart-point list. That list stays
    // owned by the archive and is freed only by CloseArchives.
    auto* open = new (std::nothrow) OpenEntry;
    if (!open) {
        ArchiveError = ErrorEntryMemory;
        return;
    }
    open->Owner = archive;
    open->Method = entry->Method;
    open->DataOffset = entry->DataOffset;
    open->CompressedSize = entry->CompressedSize;
    open->Size = entry->Size;
    open->Position = 0;
    open->RestartPoints = entry->RestartPoints;
    file.Open = open;
    file.Kind = EntryKind::ArchiveEntry;
}

std::int32_t ReadEntryFile(EntryFile& file, void* destination, std::int32_t count) {
    ArchiveError = 0;
    if (count <= 0) return 0;
    if (file.Kind == EntryKind::Closed) {
        ArchiveError = ErrorNotOpen;
        return 0;
    }
    // count is in records: 10 records of size 4 ask for 40 bytes. The return value is in bytes,
    // not records.
    std::int64_t bytes = std::int64_t(count) * RecordSizeOf(file);
    auto* d = static_cast<std::uint8_t*>(destination);
    if (file.Kind == EntryKind::ArchiveEntry) return ReadArchiveEntry(*file.Open, d, bytes);
    std::int64_t done = 0;
    // Reads until the total is met, end of file is reached or an error occurs; an interrupted read
    // is retried.
    while (done < bytes) {
        ssize_t got = read(file.DiskFile, d + done, std::size_t(bytes - done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) ArchiveError = errno;
        if (got <= 0) break;
        done += got;
    }
    return std::int32_t(done);
}

void SeekEntryFile(EntryFile& file, std::int32_t position) {
    ArchiveError = 0;
    if (file.Kind == EntryKind::Closed) {
        ArchiveError = ErrorNotOpen;
        return;
    }
    // The position is a byte offset whatever the record size: only reads and
    // sizes count records, so a reader can land inside a record.
    if (file.Kind == EntryKind::DiskFile) {
        if (lseek(file.DiskFile, position, SEEK_SET) < 0) ArchiveError = errno;
        return;
    }
    // An archive entry may be positioned anywhere from 0 to its size inclusive; reading at the
    // size returns 0.
    if (position < 0 || position > file.Open->Size) {
        ArchiveError = ErrorSeekPastEnd;
        return;
    }
    file.Open->Position = std::uint32_t(position);
}

std::int32_t EntryFileSize(EntryFile& file) {
    ArchiveError = 0;
    if (file.Kind == EntryKind::Closed) {
        ArchiveError = ErrorNotOpen;
        return 0;
    }
    // Counts whole records only: a 10-byte entry with record size 4 has 2.
    if (file.Kind == EntryKind::ArchiveEntry) return file.Open->Size / RecordSizeOf(file);
    struct stat st;
    if (fstat(file.DiskFile, &st) != 0) {
        ArchiveError = errno;
        return 0;
    }
    std::int64_t records = std::int64_t(st.st_size) / RecordSizeOf(file);
    return records > INT32_MAX ? INT32_MAX : std::int32_t(records);
}

// Closing an already closed handle sets ErrorNotOpen.
void CloseEntryFile(EntryFile& file) {
    ArchiveError = 0;
    if (file.Kind == EntryKind::Closed) {
        ArchiveError = ErrorNotOpen;
        return;
    }
    if (file.Kind == EntryKind::DiskFile) close(file.DiskFile);
    else delete file.Open;
    file.DiskFile = -1;
    file.Open = nullptr;
    file.Kind = EntryKind::Closed;
}

void InitEntryBuffer() {
    // Allocated once and zeroed. If calloc fails it stays null, and LoadEntry reports the entry as
    // too large.
    if (!EntryBuffer) EntryBuffer = static_cast<std::uint8_t*>(std::calloc(EntryBufferSize, 1));
}

// Loads a whole entry, with record size 1, into EntryBuffer and resets the reader to its start.
// Any failure is reported through NoteDataFault, and after a failed open or an oversized entry
// reader.Size stays 0.
void LoadEntry(EntryReader& reader, const char* name) {
    InitEntryBuffer();
    EntryFile file;
    AssignEntryFile(file, name);
    OpenEntryFile(file, 1);
    reader.Size = 0;
    reader.Position = 0;
    if (file.Kind == EntryKind::Closed) { // error left by the open
        NoteDataFault(name, ArchiveErrorText(ArchiveError));
        return;
    }
    std::int32_t size = EntryFileSize(file);
    if (size > EntryBufferSize || !EntryBuffer) {
        CloseEntryFile(file);
        ArchiveError = ErrorEntryTooLarge;
        NoteDataFault(name, ArchiveErrorText(ArchiveError));
        return;
    }
    if (size == 0) NoteDataFault(name, "empty");
    std::int32_t delivered = ReadEntryFile(file, EntryBuffer, size);
    // CloseEntryFile resets ArchiveError, so the read's code is saved here and restored after the
    // close.
    std::int32_t error = ArchiveError;
    // A short read with no error code is reported as compressed data ending early.
    if (delivered < size) NoteDataFault(name, ArchiveErrorText(error ? error : InflateInputEnded));
    // A damaged entry keeps its size; the part that was not delivered reads as
    // zeros rather than as the previous entry's bytes.
    if (delivered < size) std::memset(EntryBuffer + delivered, 0, std::size_t(size - delivered));
    CloseEntryFile(file);
    ArchiveError = error;
    reader.Size = size;
}

// Copies n bytes from Position, with zeros for any part before 0 or past the loaded size, and
// advances Position by n. Example: Size 10, Position 8, n 4 gives two buffer bytes then two zeros
// and leaves Position at 12; Position -2 gives two zeros, then bytes 0 and 1.
void ReadBytes(EntryReader& reader, void* destination, std::int32_t n) {
    if (n <= 0) return;
    auto* d = static_cast<std::uint8_t*>(destination);
    std::int64_t start = reader.Position;
    std::int64_t end = start + n;
    std::int64_t limit = reader.Size < EntryBufferSize ? reader.Size : EntryBufferSize;
    if (!EntryBuffer) limit = 0;
    std::int64_t from = start > 0 ? start : 0;
    std::int64_t to = end < limit ? end : limit;
    if (from < to) {
        if (from > start) std::memset(d, 0, std::size_t(from - start));
        std::memcpy(d + (from - start), EntryBuffer + from, std::size_t(to - from));
        if (end > to) std::memset(d + (to - start), 0, std::size_t(end - to));
    } else {
        std::memset(d, 0, std::size_t(n));
    }
    // Position is clamped at INT32_MAX instead of wrapping.
    reader.Position = end > INT32_MAX ? INT32_MAX : std::int32_t(end);
}

// Any value is accepted; reads outside the loaded entry yield zeros.
void SetReaderPosition(EntryReader& reader, std::int32_t position) { reader.Position = position; }

} // namespace vyr

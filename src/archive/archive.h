// The asset archive: a ZIP file walked by its local headers, an optional index
// of decoder restart points in the ZIP comment, a raw-deflate decoder with no
// state kept between reads, and entry access (a plain file on disk first, then
// the open archives) with the shared 1 MiB EntryBuffer every loader reads from.
//
// Everything here runs on the main thread during loading; the decoder, the
// sink and EntryBuffer are process-global, so one read runs at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vyr {

// ---------------------------------------------------------------------------
// Error codes. ArchiveError holds the code of the last archive operation;
// every operation sets it to 0 first. Loaders do not test it.
//
//   0     success
//   2     entry not found in any open archive, or no archive open
//         (other positive values below 300: the platform's errno values)
//   301   out of memory for an entry or a restart point
//   302   out of memory for an archive record
//   303   an entry or file operation on a file that is not open
//   304   seek beyond the end of an entry
//   306   a 4-byte signature that is neither a local nor a central header
//         during the walk (also a header cut short by the end of the file)
//   307   entry name longer than 255 bytes
//   308   extra field longer than 255 bytes
//   313   the archive comment does not begin with the index magic "QXW"
//   314   an entry whose sizes are negative or whose data runs past the end
//         of the file: the entry is left out and the walk stops
//   315   an entry larger than EntryBuffer: LoadEntry delivers nothing
//   316   a restart point whose window data is malformed (a chunk outside the
//         32 KiB window or past the point's data, a window position outside
//         the window, more than 16 buffered bits): the point is dropped
//   -5, -4, -3, -2, 3   the Inflater's result of a failed compressed read
// ---------------------------------------------------------------------------
extern std::int32_t ArchiveError;

inline constexpr std::int32_t ErrorNotFound = 2;
inline constexpr std::int32_t ErrorEntryMemory = 301;
inline constexpr std::int32_t ErrorArchiveMemory = 302;
inline constexpr std::int32_t ErrorNotOpen = 303;
inline constexpr std::int32_t ErrorSeekPastEnd = 304;
inline constexpr std::int32_t ErrorBadSignature = 306;
inline constexpr std::int32_t ErrorNameTooLong = 307;
inline constexpr std::int32_t ErrorExtraTooLong = 308;
inline constexpr std::int32_t ErrorNoIndexMagic = 313;
inline constexpr std::int32_t ErrorEntryPastEnd = 314;
inline constexpr std::int32_t ErrorEntryTooLarge = 315;
inline constexpr std::int32_t ErrorBadRestartPoint = 316;

// ---------------------------------------------------------------------------
// Directory
// ---------------------------------------------------------------------------
struct RestartPoint {
    std::uint32_t InputOffset = 0;     // into the entry's compressed data
    std::uint32_t OutputPosition = 0;  // first uncompressed byte the resumed decoder produces
    std::uint32_t BitState = 0;        // bits 0-15 bit buffer, 16-23 bit count
    std::uint16_t WindowPosition = 0;  // write position in the 32 KiB window
    std::uint16_t WindowDataLength = 0;
    std::uint8_t* WindowData = nullptr; // chunks: offset(2) length(2) bytes; owned
    RestartPoint* Next = nullptr;
};

struct ArchiveEntry {
    char Name[256] = {};               // as stored, zero-terminated
    std::int32_t Method = 0;
    std::int32_t DataOffset = 0;       // absolute file offset of the first data byte
    std::int32_t CompressedSize = 0;
    std::int32_t Size = 0;             // uncompressed
    RestartPoint* RestartPoints = nullptr; // index order
    std::int32_t RestartPointCount = 0;
    ArchiveEntry* Next = nullptr;
};

struct Archive {
    int File = -1;                     // read-only descriptor; reads use pread
    char FileName[256] = {};
    ArchiveEntry* Entries = nullptr;   // archive order
    ArchiveEntry* LastEntry = nullptr;
    std::int32_t EntryCount = 0;
    Archive* Next = nullptr;
};

// Every open archive in opening order; lookups search them in this order.
extern Archive* OpenArchives;

// Opens the file, walks its local headers, reads the restart-point index and
// appends the archive to OpenArchives. Returns null only when the file cannot
// be opened (errno in ArchiveError) or the record cannot be allocated (302).
Archive* OpenArchive(const char* fileName);

// First entry, over all archives in opening order, whose normalised name
// equals the normalised request. Null (error 2) when none. When archive is not
// null it receives the archive that holds the entry.
ArchiveEntry* FindEntry(const char* name, Archive** archive = nullptr);

// "/" -> "\", a-z -> A-Z, other bytes unchanged. Names are cut to 255
// characters; normalised must hold 256 bytes.
void NormaliseName(const char* name, char* normalised);

// Closes and releases every open archive. The show never does this (archives
// live until the process ends); tests and tools that open several archives in
// one process use it to start from an empty list.
void CloseArchives();

// ---------------------------------------------------------------------------
// Inflater (raw DEFLATE, RFC 1951)
// ---------------------------------------------------------------------------
inline constexpr std::int32_t InflateOk = 0;
inline constexpr std::int32_t InflateInputEnded = -2;   // compressed data ran out
inline constexpr std::int32_t InflateBadData = -3;      // invalid stream or restart window
inline constexpr std::int32_t InflateNoWindow = -4;     // no memory for the window
inline constexpr std::int32_t InflateBadMethod = -5;    // method other than 8
inline constexpr std::int32_t InflateNoFixedTables = 3; // kept for completeness; tables live in static storage

// Where the decoder hands its output. Set by the caller before each call.
struct OutputSinkState {
    std::uint32_t ProducedPosition = 0; // uncompressed position of the next byte handed over
    std::uint32_t WantedStart = 0;
    std::uint32_t WantedCount = 0;
    std::uint32_t Delivered = 0;
    std::uint8_t* Destination = nullptr;
};
extern OutputSinkState OutputSink;
extern std::uint32_t InputConsumed; // compressed bytes fetched, from the entry's start
extern bool InputExhausted;

// Decodes the entry's data from its start (the last six arguments all 0) or
// from a restart point, delivering the wanted bytes through OutputSink.
// Back-references farther than the output known to the decoder, over-long
// repeats and restart windows outside the 32 KiB window give -3.
std::int32_t InflateEntry(int archiveFile, std::int32_t dataOffset, std::int32_t compressedSize,
                          std::int32_t method, std::uint32_t inputOffset,
                          std::uint16_t windowPosition, std::uint16_t bitBuffer,
                          std::uint8_t bitCount, const std::uint8_t* windowData,
                          std::uint16_t windowDataLength);

// ---------------------------------------------------------------------------
// Entry access
// ---------------------------------------------------------------------------
enum class EntryKind : std::uint8_t { Closed, DiskFile, ArchiveEntry };

struct OpenEntry {
    Archive* Owner = nullptr;          // the archive holding the entry
    std::int32_t Method = 0;
    std::int32_t DataOffset = 0;
    std::int32_t CompressedSize = 0;
    std::int32_t Size = 0;
    std::uint32_t Position = 0;        // read position in the uncompressed entry
    RestartPoint* RestartPoints = nullptr; // the directory's list, shared
};

struct EntryFile {
    EntryKind Kind = EntryKind::Closed;
    std::int32_t RecordSize = 1;
    char Name[256] = {};
    int DiskFile = -1;
    OpenEntry* Open = nullptr;
};

// On disk, an entry name is looked up relative to the working directory with
// "\" read as "/"; absolute names and names with a ".." component are never
// looked up on disk, and only regular, non-hidden files count.
void AssignEntryFile(EntryFile& file, const char* name);
void OpenEntryFile(EntryFile& file, std::int32_t recordSize);
// Like OpenEntryFile, but only the open archives are searched (no disk file).
void OpenArchiveEntryFile(EntryFile& file, std::int32_t recordSize);
// Folders where a plain file replacing an entry is also looked for, in
// order, after the working directory (null entries skipped): the data
// folders the program found its archive in.
extern const char* EntryOverrideDirs[3];
std::int32_t ReadEntryFile(EntryFile& file, void* destination, std::int32_t count); // bytes delivered
void SeekEntryFile(EntryFile& file, std::int32_t position); // in bytes, whatever the record size
std::int32_t EntryFileSize(EntryFile& file); // in records; 0 when closed
void CloseEntryFile(EntryFile& file);

inline constexpr std::int32_t EntryBufferSize = 1 << 20;
extern std::uint8_t* EntryBuffer;
// Allocates EntryBuffer (once; later calls do nothing). Part of start-up.
void InitEntryBuffer();

struct EntryReader {
    std::int32_t Size = 0;     // bytes of the current entry in EntryBuffer
    std::int32_t Position = 0; // next byte to hand out
};

// Reads the named entry whole into EntryBuffer; Size = its size, Position 0.
// A missing name gives Size 0 and leaves EntryBuffer as it was; an entry
// larger than EntryBuffer gives Size 0 (error 315).
void LoadEntry(EntryReader& reader, const char* name);
// Copies n bytes from Position on; bytes outside 0..Size-1 read as zeros.
void ReadBytes(EntryReader& reader, void* destination, std::int32_t n);
void SetReaderPosition(EntryReader& reader, std::int32_t position);

inline void LoadEntry(EntryReader* reader, const char* name) { LoadEntry(*reader, name); }
inline void ReadBytes(EntryReader* reader, void* destination, std::int32_t n) {
    ReadBytes(*reader, destination, n);
}
inline void SetReaderPosition(EntryReader* reader, std::int32_t position) {
    SetReaderPosition(*reader, position);
}

// ---------------------------------------------------------------------------
// Data faults: what loading found missing or damaged. The show goes on with
// empty pictures and worlds, but says so: each archive or entry is noted
// once (names compared as FindEntry does), handed to DataFaultHook (the
// program prints it), and counted, so the run can end with its own status.
// ---------------------------------------------------------------------------
extern void (*DataFaultHook)(const char* name, const char* reason);
void NoteDataFault(const char* name, const char* reason);
std::int32_t DataFaultCount();
void ClearDataFaults();
// ArchiveError codes (and the Inflater's results) in words.
const char* ArchiveErrorText(std::int32_t code);

} // namespace vyr

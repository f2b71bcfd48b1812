// Writes the show's archive: a ZIP file whose local headers carry the sizes, whose
// large entries are deflated with a full flush every FlushInterval bytes of input, and
// whose comment is the restart-point index ("QXW") that lets the archive reader resume
// decoding at those flush points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "datagen/entry.h"

namespace vyr::datagen {

struct ZipOptions {
    std::uint32_t FlushInterval = 65536; // bytes of input between full flushes (entries above it)
    std::uint16_t DosTime = 0x6000;      // 12:00:00, fixed so the bytes never change
    std::uint16_t DosDate = 0x5A21;      // 2025-01-01
    // Largest comment written. The reader finds the end record only within the last
    // 1500 bytes of the file, and the record itself takes 22 of them.
    std::uint32_t CommentBudget = 1478;
    bool WindowData = true;              // also restore the history bytes a point leaves behind, as the budget allows
};

// One restart point as it is written into the index.
struct ZipRestartPoint {
    std::uint32_t InputOffset = 0;
    std::uint32_t OutputPosition = 0;
};

// What was written for one entry (in archive order), for reporting and tests.
struct ZipEntryInfo {
    std::uint16_t Method = 0;         // 0 stored, 8 deflated
    std::uint32_t Crc = 0;
    std::uint32_t CompressedSize = 0;
    std::uint32_t Size = 0;
    std::uint32_t DataOffset = 0;
    std::vector<ZipRestartPoint> FlushPoints; // every byte-aligned full-flush point of the stream
    std::uint32_t IndexedPoints = 0;          // how many of them made it into the index
};

// Builds the whole archive in memory. info (optional) receives one record per entry.
std::vector<std::uint8_t> WriteZip(const std::vector<Entry>& entries, const ZipOptions& options = {},
                                   std::vector<ZipEntryInfo>* info = nullptr);

// Raw deflate (no zlib wrapper) of data with a full flush after every flushInterval bytes
// of input when the data is longer than flushInterval; flushPoints receives the
// (compressed offset, uncompressed position) of each flush.
std::vector<std::uint8_t> DeflateWithFlushes(const std::uint8_t* data, std::size_t size,
                                             std::uint32_t flushInterval,
                                             std::vector<ZipRestartPoint>* flushPoints);

} // namespace vyr::datagen

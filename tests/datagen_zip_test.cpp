// The archive writer checked against the show's own archive reader and against
// Python's zipfile.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "archive/archive.h"
#include "datagen/zip_writer.h"

namespace fs = std::filesystem;
using namespace vyr;
using namespace vyr::datagen;

namespace {

// Compressible but not trivial: words from a small vocabulary with varying numbers.
std::vector<std::uint8_t> Text(std::size_t size, std::uint32_t seed) {
    // There are eight entries, newline included, so (seed >> 16) & 7 always picks one of them.
    static const char* words[] = {"ring ", "glow ", "warp ", "tube ", "fog ", "cloth ", "mirror ", "\n"};
    std::vector<std::uint8_t> out;
    // Whole words are appended, so the vector can run past size; the resize below trims it to
    // exactly size bytes.
    while (out.size() < size) {
        seed = seed * 1103515245u + 12345u;
        const char* w = words[(seed >> 16) & 7];
        out.insert(out.end(), w, w + std::char_traits<char>::length(w));
        // In about one word of five, a single digit '0'..'9' follows the word, which keeps the
        // text from being a pure repeat of the vocabulary.
        if ((seed >> 8) % 5 == 0) out.push_back(static_cast<std::uint8_t>('0' + (seed >> 20) % 10));
    }
    out.resize(size);
    return out;
}

// Takes the top byte of each step of a linear congruential generator, so the bytes look random.
// Deflate cannot shrink them, and the writer then stores the entry instead of deflating it.
std::vector<std::uint8_t> Noise(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> out(size);
    for (auto& b : out) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    return out;
}

class ZipFile : public ::testing::Test {
protected:
    // Archive state such as OpenArchives and ArchiveError is reached without an object, so each
    // test first closes whatever archives are open and resets the entry buffer. The directory name
    // carries the process id so that test processes running at once do not share files.
    void SetUp() override {
        CloseArchives();
        InitEntryBuffer();
        dir = fs::temp_directory_path() / ("vyr_zip_test_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        CloseArchives();
        fs::remove_all(dir);
    }
    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const fs::path p = dir / name;
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before OpenArchive reads it.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                  static_cast<std::streamsize>(bytes.size()));
        return p.string();
    }
    // Opens the named entry of the open archive, seeks to from and reads up to count bytes. The
    // vector is cut to the count actually read, and a negative count from ReadEntryFile yields an
    // empty result.
    static std::vector<std::uint8_t> ReadRange(const char* name, std::int32_t from, std::int32_t count) {
        EntryFile f;
        AssignEntryFile(f, name);
        OpenArchiveEntryFile(f, 1);
        SeekEntryFile(f, from);
        std::vector<std::uint8_t> out(static_cast<std::size_t>(count));
        const std::int32_t got = ReadEntryFile(f, out.data(), count);
        CloseEntryFile(f);
        out.resize(static_cast<std::size_t>(std::max(got, 0)));
        return out;
    }
    fs::path dir;
};

TEST_F(ZipFile, ReaderFindsEveryEntryAndItsRestartPoints) {
    const std::vector<Entry> entries = {
        {"sur\\big.vqi", Text(300000, 1)},  // deflated with four flush points
        {"pic\\small.vqi", Text(5000, 2)},  // deflated, below the flush interval
        {"lod\\noise.bin", Noise(70000, 3)}, // does not shrink: stored
        {"empty.txt", {}},
    };
    std::vector<ZipEntryInfo> info;
    // WriteZip fills info with one record per entry in input order. The loop below relies on the
    // reader listing its entries in that same order.
    const std::string path = Write("a.zip", WriteZip(entries, {}, &info));
    ASSERT_NE(OpenArchive(path.c_str()), nullptr);
    EXPECT_EQ(ArchiveError, 0);

    EXPECT_EQ(info[0].Method, 8);
    EXPECT_EQ(info[1].Method, 8);
    EXPECT_EQ(info[2].Method, 0);
    // With a 64 KiB interval, 300000 bytes give points at 65536, 131072, 196608 and 262144, which
    // is four. The 5000-byte entry never reaches the first interval, so it gets none.
    ASSERT_EQ(info[0].FlushPoints.size(), 4u);
    EXPECT_TRUE(info[1].FlushPoints.empty());

    std::size_t k = 0;
    for (ArchiveEntry* e = OpenArchives->Entries; e; e = e->Next, ++k) {
        ASSERT_LT(k, entries.size());
        EXPECT_EQ(std::string(e->Name), entries[k].name);
        EXPECT_EQ(e->Method, info[k].Method);
        EXPECT_EQ(e->Size, static_cast<std::int32_t>(entries[k].data.size()));
        EXPECT_EQ(e->DataOffset, static_cast<std::int32_t>(info[k].DataOffset));
        EXPECT_EQ(e->RestartPointCount, static_cast<std::int32_t>(info[k].IndexedPoints));
    }
    EXPECT_EQ(k, entries.size());

    // The big entry's points sit at every 64 KiB of output, byte aligned, and the
    // window data restores real history at its window offsets.
    const ArchiveEntry* big = OpenArchives->Entries;
    ASSERT_EQ(big->RestartPointCount, 4);
    std::uint32_t n = 0;
    for (const RestartPoint* p = big->RestartPoints; p; p = p->Next, ++n) {
        EXPECT_EQ(p->OutputPosition, 65536u * (n + 1));
        EXPECT_EQ(p->InputOffset, info[0].FlushPoints[n].InputOffset);
        EXPECT_EQ(p->BitState, 0u);
        EXPECT_EQ(p->WindowPosition, 0);
        // WindowData is walked as records: a 2-byte little-endian offset, a 2-byte length, then
        // that many bytes. The offset counts from the start of the 32 KiB window that ends at
        // OutputPosition.
        for (std::uint32_t at = 0; at + 4 <= p->WindowDataLength;) {
            const std::uint32_t off = p->WindowData[at] | p->WindowData[at + 1] << 8;
            const std::uint32_t len = p->WindowData[at + 2] | p->WindowData[at + 3] << 8;
            ASSERT_LE(off + len, 32768u);
            ASSERT_LE(at + 4 + len, p->WindowDataLength);
            // For example, for the point at 65536 a record with offset 100 must match source byte
            // 65536 - 32768 + 100 = 32868.
            const std::uint32_t from = p->OutputPosition - 32768 + off;
            EXPECT_EQ(0, std::memcmp(p->WindowData + at + 4, entries[0].data.data() + from, len));
            at += 4 + len;
        }
    }

    for (const Entry& e : entries) {
        EntryReader r;
        LoadEntry(r, e.name.c_str());
        ASSERT_EQ(r.Size, static_cast<std::int32_t>(e.data.size())) << e.name;
        // An empty entry has no data pointer to compare.
        if (!e.data.empty()) {
            // LoadEntry leaves the whole entry in EntryBuffer, so the first Size bytes are
            // compared against the source.
            EXPECT_EQ(0, std::memcmp(EntryBuffer, e.data.data(), e.data.size())) << e.name;
        }
    }
    // Names match regardless of letter case and separator, as the loaders ask.
    EXPECT_NE(FindEntry("SUR/BIG.VQI"), nullptr);
}

TEST_F(ZipFile, ReadFromTheMiddleResumesAtTheRestartPoint) {
    const std::vector<std::uint8_t> data = Text(300000, 7);
    std::vector<ZipEntryInfo> info;
    std::vector<std::uint8_t> zip = WriteZip({{"sur\\big.vqi", data}}, {}, &info);
    ASSERT_GE(info[0].IndexedPoints, 2u);

    const std::string good = Write("good.zip", zip);
    ASSERT_NE(OpenArchive(good.c_str()), nullptr);
    // The offsets straddle the first point (65535, 65536, 65537), sit between points, and include
    // 299990, close to the end.
    for (std::int32_t from : {0, 1000, 65535, 65536, 65537, 140000, 299990}) {
        const std::vector<std::uint8_t> got = ReadRange("sur\\big.vqi", from, 2000);
        // Reads are clipped at the end of the entry: from 299990 only 300000 - 299990 = 10 bytes
        // remain.
        const std::size_t want = std::min<std::size_t>(2000, data.size() - static_cast<std::size_t>(from));
        ASSERT_EQ(got.size(), want) << from;
        EXPECT_EQ(0, std::memcmp(got.data(), data.data() + from, want)) << from;
    }
    CloseArchives();

    // Damage the compressed bytes before the second point: a read past it still
    // decodes correctly, which it can only do by starting at that point.
    const std::uint32_t second = info[0].FlushPoints[1].InputOffset;
    // Every 97th byte is flipped, from 200 bytes into the compressed data up to 10 bytes before
    // the second point. DataOffset gives the start of the compressed data in the archive buffer,
    // so indexes here are archive positions.
    for (std::uint32_t i = info[0].DataOffset + 200; i < info[0].DataOffset + second - 10; i += 97) zip[i] ^= 0x5A;
    const std::string bad = Write("bad.zip", zip);
    ASSERT_NE(OpenArchive(bad.c_str()), nullptr);
    const std::vector<std::uint8_t> late = ReadRange("sur\\big.vqi", 200000, 5000);
    ASSERT_EQ(late.size(), 5000u);
    EXPECT_EQ(0, std::memcmp(late.data(), data.data() + 200000, 5000));
    const std::vector<std::uint8_t> early = ReadRange("sur\\big.vqi", 0, 100000);
    // The read from the start must come back short or differ somewhere, which shows the damage
    // really hits the stream ahead of the point.
    EXPECT_FALSE(early.size() == 100000 && std::memcmp(early.data(), data.data(), 100000) == 0);
}

TEST_F(ZipFile, IndexStaysWhereTheReaderLooks) {
    // Many large entries with long names: far more flush points than the comment can
    // hold. The largest entries get their points; the end record stays in the last
    // 1500 bytes and the reader reads exactly what was indexed.
    std::vector<Entry> entries;
    for (int i = 0; i < 24; ++i)
        entries.push_back({"sur\\a_rather_long_texture_name_" + std::to_string(i) + ".vqi", Text(140000 + i * 4000, 100 + i)});
    std::vector<ZipEntryInfo> info;
    const std::vector<std::uint8_t> zip = WriteZip(entries, {}, &info);
    std::size_t endRecord = zip.size() - 22;
    while (!(zip[endRecord] == 'P' && zip[endRecord + 1] == 'K' && zip[endRecord + 2] == 5 && zip[endRecord + 3] == 6)) --endRecord;
    EXPECT_GE(endRecord, zip.size() - 1500);
    // Bytes 20 and 21 of the record are the little-endian comment length. It must equal exactly
    // the bytes that follow the record, so the comment is the file's tail.
    EXPECT_EQ(zip.size() - endRecord - 22, static_cast<std::size_t>(zip[endRecord + 20] | zip[endRecord + 21] << 8));

    std::uint32_t indexed = 0, all = 0;
    for (const ZipEntryInfo& in : info) {
        indexed += in.IndexedPoints;
        all += static_cast<std::uint32_t>(in.FlushPoints.size());
    }
    EXPECT_GT(indexed, 10u);
    EXPECT_LT(indexed, all);
    EXPECT_EQ(info.back().IndexedPoints, info.back().FlushPoints.size()); // the largest entry
    EXPECT_EQ(info.front().IndexedPoints, 0u);                            // the smallest

    const std::string path = Write("many.zip", zip);
    ASSERT_NE(OpenArchive(path.c_str()), nullptr);
    EXPECT_EQ(ArchiveError, 0);
    std::size_t k = 0;
    for (ArchiveEntry* e = OpenArchives->Entries; e; e = e->Next, ++k)
        EXPECT_EQ(e->RestartPointCount, static_cast<std::int32_t>(info[k].IndexedPoints)) << e->Name;
    const std::vector<std::uint8_t> tail = ReadRange(entries.back().name.c_str(), 200000, 1000);
    ASSERT_EQ(tail.size(), 1000u);
    EXPECT_EQ(0, std::memcmp(tail.data(), entries.back().data.data() + 200000, 1000));
}

TEST_F(ZipFile, PointThatWouldReadAsEndMarkIsLeftOut) {
    // Look for a stream with a flush point whose InputOffset ends in 0xFF (small flush
    // interval, many points per entry), then check the index skips exactly that one.
    ZipOptions o;
    // A 2048-byte interval gives roughly 29 points in 60000 bytes. That raises the chance that one
    // point's InputOffset has low byte 0xFF, and seeds are tried until one does. Without such a
    // point the test is skipped.
    o.FlushInterval = 2048;
    o.WindowData = false;
    for (std::uint32_t seed = 1; seed < 400; ++seed) {
        const std::vector<std::uint8_t> data = Text(60000, seed);
        std::vector<ZipEntryInfo> info;
        const std::vector<std::uint8_t> zip = WriteZip({{"x.bin", data}}, o, &info);
        std::size_t bad = 0;
        for (const ZipRestartPoint& p : info[0].FlushPoints) bad += (p.InputOffset & 0xFF) == 0xFF;
        if (bad == 0) continue;
        EXPECT_EQ(info[0].IndexedPoints, info[0].FlushPoints.size() - bad);
        const std::string path = Write("ff.zip", zip);
        ASSERT_NE(OpenArchive(path.c_str()), nullptr);
        ASSERT_EQ(OpenArchives->Entries->RestartPointCount, static_cast<std::int32_t>(info[0].IndexedPoints));
        for (const RestartPoint* p = OpenArchives->Entries->RestartPoints; p; p = p->Next)
            EXPECT_NE(p->InputOffset & 0xFF, 0xFFu);
        // This reads 50001 through 59999, ending exactly at the entry's end. It must still decode
        // correctly with the omitted point gone from the index.
        const std::vector<std::uint8_t> got = ReadRange("x.bin", 50001, 9999);
        ASSERT_EQ(got.size(), 9999u);
        EXPECT_EQ(0, std::memcmp(got.data(), data.data() + 50001, 9999));
        return;
    }
    GTEST_SKIP() << "no flush point ending in 0xFF among the tried streams";
}

TEST_F(ZipFile, PythonZipfileReadsTheSameBytes) {
    // Python's zipfile module is the independent reader, so without it the test is skipped instead
    // of failing.
    if (std::system("python3 -c 'import zipfile' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 missing";
    const std::vector<Entry> entries = {
        {"sur\\big.vqi", Text(200000, 11)}, {"pic\\small.vqi", Text(3000, 12)}, {"noise.bin", Noise(9000, 13)}};
    const std::string path = Write("py.zip", WriteZip(entries));
    // The -t option makes zipfile read every member and check its CRC, and it exits nonzero on a
    // failure.
    ASSERT_EQ(std::system(("python3 -m zipfile -t " + path + " >/dev/null").c_str()), 0);
    const std::string listing = (dir / "list.txt").string();
    const std::string script =
        "import sys, zipfile, zlib\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "for i in z.infolist():\n"
        "    d = z.read(i)\n"
        "    print(i.filename, i.compress_type, len(d), zlib.crc32(d), i.date_time)\n";
    const std::string scriptPath = (dir / "read.py").string();
    std::ofstream(scriptPath) << script;
    ASSERT_EQ(std::system(("python3 " + scriptPath + " " + path + " > " + listing).c_str()), 0);
    std::ifstream in(listing);
    std::stringstream want;
    for (const Entry& e : entries) {
        // The noise entry is expected stored (method 0) and the text entries deflated (method 8).
        // The CRC comes from zlib, and the timestamp is the fixed one the writer puts in with
        // default options.
        const bool stored = e.name == "noise.bin";
        want << e.name << ' ' << (stored ? 0 : 8) << ' ' << e.data.size() << ' '
             << crc32(0, e.data.data(), static_cast<uInt>(e.data.size())) << " (2025, 1, 1, 12, 0, 0)\n";
    }
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), want.str());
}

TEST(ZipDeflate, FlushPointsAreIndependentRestarts) {
    // Each flush point starts a stream that zlib alone can decode with no history.
    const std::vector<std::uint8_t> data = Text(200000, 21);
    std::vector<ZipRestartPoint> points;
    // The points land at 65536, 131072 and 196608 of 200000 bytes, which makes three.
    const std::vector<std::uint8_t> packed = DeflateWithFlushes(data.data(), data.size(), 65536, &points);
    ASSERT_EQ(points.size(), 3u);
    for (const ZipRestartPoint& p : points) {
        z_stream z{};
        // A window-bits value of -15 means raw deflate with no zlib header, the form the archive
        // stores. The decoder starts with no history, so a point decodes to the end only if
        // nothing after it refers back across it.
        ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
        std::vector<std::uint8_t> out(data.size() - p.OutputPosition);
        z.next_in = const_cast<Bytef*>(packed.data() + p.InputOffset);
        z.avail_in = static_cast<uInt>(packed.size() - p.InputOffset);
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
        EXPECT_EQ(z.total_out, out.size());
        EXPECT_EQ(0, std::memcmp(out.data(), data.data() + p.OutputPosition, out.size()));
        inflateEnd(&z);
    }
}

} // namespace

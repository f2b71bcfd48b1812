// Archives and deflate streams made at test time by independent tools
// (Python's zipfile and zlib, the zip program), written once per test run
// into a temporary folder, beside the bytes each entry must decode to.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {
// Declared here because FixtureDir registers it with atexit before the definition, further down,
// is reached.
void RemoveFixtures();
// Filled by FixtureDir; RemoveFixtures reads it at exit.
extern char FixturePath[64];
}

namespace {

// The Python program that builds every fixture. It seeds its random source with 7, so each run
// writes the same bytes. make_zip writes local headers, a central directory and an end record
// whose comment is free text. Restart indexes in the comments start with "QXW", followed by groups
// made of a name, a NUL byte, packed points and a 0xff byte. Each point packs an input offset, an
// output position, bit state, window position and window length, then window chunks of (offset,
// length, data). Next to each archive it writes the expected plain bytes under expect/.
inline const char* FixtureScript = R"PY(
import os, random, struct, subprocess, sys, zipfile, zlib
out = sys.argv[1]
rnd = random.Random(7)

def put(name, data):
    path = os.path.join(out, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    open(path, 'wb').write(data)

def text(n):
    words = [b'alpha', b'beta', b'gamma', b'delta', b'ring', b'warp', b'tube', b'fog', b'\n']
    buf = bytearray()
    while len(buf) < n:
        buf += rnd.choice(words) + b' '
        if rnd.random() < 0.05:
            buf += bytes([rnd.getrandbits(8) for _ in range(rnd.randint(1, 8))])
    return bytes(buf[:n])

def noise(n):
    return bytes(rnd.getrandbits(8) for _ in range(n))

def deflate(data, level=6):
    c = zlib.compressobj(level, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()

def point(inp, outp, bits=0, wpos=0, window=b''):
    return struct.pack('<IIIHH', inp, outp, bits, wpos, len(window)) + window

def chunk(offset, data):
    return struct.pack('<HH', offset, len(data)) + data

def group(name, points):
    return name + b'\0' + b''.join(points) + b'\xff'

def make_zip(entries, comment=b'', central=True):
    body = bytearray(); cd = bytearray()
    for name, method, data, plain in entries:
        off = len(body)
        crc = zlib.crc32(plain)
        body += struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, method, 0, 0, crc, len(data),
                            len(plain), len(name), 0) + name + data
        cd += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, 0, method, 0, 0, crc,
                          len(data), len(plain), len(name), 0, 0, 0, 0, 0, off) + name
    if not central:
        return bytes(body)
    eocd = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, len(entries), len(entries), len(cd),
                       len(body), len(comment))
    return bytes(body + cd + eocd + comment)

# Python's zipfile: stored and deflated at levels 1, 6 and 9, a plain comment.
py = {
    'sur/Sky.vqi': (noise(3000), zipfile.ZIP_STORED, None),
    'text1.bin': (text(150000), zipfile.ZIP_DEFLATED, 1),
    'text6.bin': (text(150000) + noise(20000), zipfile.ZIP_DEFLATED, 6),
    'text9.bin': (text(150000), zipfile.ZIP_DEFLATED, 9),
    'empty.bin': (b'', zipfile.ZIP_DEFLATED, 6),
}
with zipfile.ZipFile(os.path.join(out, 'py.zip'), 'w') as z:
    for name, (data, method, level) in py.items():
        z.writestr(zipfile.ZipInfo(name), data, compress_type=method, compresslevel=level)
        put('expect/' + name, data)
    z.comment = b'made by a test, not an index'
with zipfile.ZipFile(os.path.join(out, 'second.zip'), 'w') as z:
    z.writestr(zipfile.ZipInfo('SUR\\SKY.VQI'), noise(100))

# The zip program.
put('zipin/sub/a.txt', text(70000))
put('zipin/b.bin', noise(5000))
subprocess.run(['zip', '-q', '-X', '-r', os.path.join(out, 'zipprog.zip'), 'sub', 'b.bin'],
               cwd=os.path.join(out, 'zipin'), check=True)

# Full flushes every 64 KiB of input, each a restart point (aligned, empty window).
big = text(300000)
c = zlib.compressobj(6, zlib.DEFLATED, -15)
packed = bytearray(); points = []
for i in range(0, len(big), 65536):
    packed += c.compress(big[i:i + 65536])
    if i + 65536 < len(big):
        packed += c.flush(zlib.Z_FULL_FLUSH)
        points.append(point(len(packed), i + 65536))
packed += c.flush()
packed = bytes(packed)
put('expect/big.txt', big)
index = b'QXW' + group(b'nothere', [points[0]]) + group(b'BIG.TXT', points + [points[0]])
put('restart.zip', make_zip([(b'big.txt', 8, packed, big)], index))
# The same, with the data before the second point destroyed: only a decode
# that really resumes at a restart point can deliver what follows it.
second = struct.unpack('<I', points[1][:4])[0]
broken = bytes(packed[:2]) + bytes(second - 2) + packed[second:]
put('restart_broken.zip', make_zip([(b'big.txt', 8, broken, big)], index))
put('restart_points.txt', ' '.join(str(struct.unpack('<II', p[:8])[0]) + ':' +
                                   str(struct.unpack('<II', p[:8])[1]) for p in points).encode())

# A sync-flush point whose history must come from the restored window.
a = text(1000)
b = a[200:900] * 3 + text(3000)
c = zlib.compressobj(9, zlib.DEFLATED, -15)
packed = c.compress(a) + c.flush(zlib.Z_SYNC_FLUSH)
at = len(packed)
packed += c.compress(b) + c.flush()
window = chunk(0, a[:500]) + chunk(500, a[500:])
index = b'QXW' + group(b'win.txt', [point(at, len(a), 0, len(a), window),
                                    point(at + 1, len(a), 0, 0, chunk(32760, b'x' * 100))])
put('window.zip', make_zip([(b'win.txt', 8, packed, a + b)], index))
put('expect/win.txt', a + b)

# Directory edge cases.
small = [(b'one.txt', 0, b'first entry', b'first entry'),
         (b'dir/two.txt', 8, deflate(b'second entry ' * 20), b'second entry ' * 20)]
put('nocentral.zip', make_zip(small, central=False))
put('emptyindex.zip', make_zip(small, b'QXW'))
put('methods.zip', make_zip([(b'm6.bin', 6, b'abcdefgh', b'abcdefgh'),
                             (b'm9.bin', 9, b'abcdefgh', b'abcdefgh')]))
put('huge.zip', make_zip([(b'max.bin', 8, deflate(bytes(1 << 20)), bytes(1 << 20)),
                          (b'over.bin', 8, deflate(bytes((1 << 20) + 1)), bytes((1 << 20) + 1))]))

# Raw streams for the decoder itself.
c = zlib.compressobj(6, zlib.DEFLATED, -15)
put('raw_stored_fixed.bin', c.flush(zlib.Z_SYNC_FLUSH) + c.compress(b'hello hello hello world') + c.flush())
put('raw_dynamic.bin', deflate(big[:100000], 9))
put('expect/raw_dynamic.bin', big[:100000])
stored = noise(70000)
put('raw_stored.bin', deflate(stored, 0))
put('expect/raw_stored.bin', stored)
whole = deflate(py['text6.bin'][0], 6)
put('raw_truncated.bin', whole[:len(whole) // 2])
put('raw_truncated_size.txt', str(len(whole)).encode())
)PY";

// The folder holding the fixtures, made on first use.
inline const std::string& FixtureDir() {
    // Runs once, the first time a test asks for the folder. If generation fails the empty string
    // is cached, so every later SetUp fails at once instead of retrying.
    static std::string dir = [] {
        // mkdtemp replaces the XXXXXX in place, so the pattern has to be a writable array and not
        // a literal.
        char pattern[] = "/tmp/vyr_archive_test_XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made) return std::string();
        std::string d = made;
        // The path is copied into the plain array before the exit handler is registered, so the
        // handler never has to read the static string.
        std::snprintf(FixturePath, sizeof FixturePath, "%s", made);
        // Registered before the script runs, so a folder that was made is removed at exit even
        // when generation fails.
        std::atexit(RemoveFixtures);
        std::string script = d + "/make.py";
        if (std::FILE* f = std::fopen(script.c_str(), "w")) {
            std::fputs(FixtureScript, f);
            std::fclose(f);
        }
        std::string cmd = "/usr/bin/python3 " + script + " " + d;
        // A nonzero status from python3, or from the zip program it runs with check=True, marks
        // the whole fixture set as missing.
        if (std::system(cmd.c_str()) != 0) return std::string();
        return d;
    }();
    return dir;
}

// A plain array: it outlives the static string when the exit handler runs.
char FixturePath[64];

void RemoveFixtures() {
    std::string cmd = std::string("rm -rf ") + FixturePath;
    // When FixturePath is still empty, the test on its first character keeps the command from
    // running at all. The empty braces only take the exit status.
    if (FixturePath[0] && std::system(cmd.c_str()) != 0) {}
}

// Calling FixtureDir first means any fixture path triggers generation on its first use.
inline std::string Fixture(const std::string& name) { return FixtureDir() + "/" + name; }

// Returns an empty vector when the file cannot be opened; tests that compare against expected
// bytes then fail on the contents.
inline std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        std::uint8_t buf[65536];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
        std::fclose(f);
    }
    return bytes;
}

// A file that cannot be opened is silently not written.
inline void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

} // namespace

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/archive.h"

using namespace vyr;

namespace {

class ArchiveTest : public ::testing::Test {
protected:
    // The archive list and the entry buffer are global, so each test starts by closing what a
    // previous test opened and resetting the buffer.
    void SetUp() override {
        ASSERT_FALSE(FixtureDir().empty()) << "fixture generation with python3 failed";
        CloseArchives();
        InitEntryBuffer();
    }
    void TearDown() override { CloseArchives(); }
};

// LoadEntry decodes into the global EntryBuffer; the copy takes reader.Size bytes, so a failed
// load with size 0 gives an empty vector.
std::vector<std::uint8_t> LoadWhole(const char* name) {
    EntryReader reader;
    LoadEntry(reader, name);
    return std::vector<std::uint8_t>(EntryBuffer, EntryBuffer + reader.Size);
}

std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& v, std::size_t at, std::size_t n) {
    return std::vector<std::uint8_t>(v.begin() + at, v.begin() + at + n);
}

// Reads n bytes at position through the EntryFile layer.
std::vector<std::uint8_t> ReadAt(const char* name, std::int32_t position, std::int32_t n, std::int32_t* error) {
    // One full open, seek, read and close, with a record size of 1, so both the position and the
    // count are in bytes.
    EntryFile file;
    AssignEntryFile(file, name);
    OpenEntryFile(file, 1);
    SeekEntryFile(file, position);
    // Filled with 0xEE so that bytes the read leaves untouched differ from plain zero output.
    std::vector<std::uint8_t> out(std::size_t(n), 0xEE);
    std::int32_t got = ReadEntryFile(file, out.data(), n);
    *error = ArchiveError;
    // A negative or zero count leaves the result empty.
    out.resize(std::size_t(got > 0 ? got : 0));
    CloseEntryFile(file);
    return out;
}

// Method 0 is stored and method 8 is deflate. Each case reopens only its own archive, so the entry
// found comes from that archive.
TEST_F(ArchiveTest, ArchivesFromZipfileAndZipDecodeByteForByte) {
    struct Case {
        const char* archive;
        const char* entry;
        const char* expected;
        std::int32_t method;
    };
    const Case cases[] = {
        {"py.zip", "sur/Sky.vqi", "expect/sur/Sky.vqi", 0}, {"py.zip", "text1.bin", "expect/text1.bin", 8},
        {"py.zip", "text6.bin", "expect/text6.bin", 8},     {"py.zip", "text9.bin", "expect/text9.bin", 8},
        {"py.zip", "empty.bin", "expect/empty.bin", 8},     {"zipprog.zip", "sub/a.txt", "zipin/sub/a.txt", 8},
        {"zipprog.zip", "b.bin", "zipin/b.bin", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        CloseArchives();
        ASSERT_NE(OpenArchive(Fixture(c.archive).c_str()), nullptr);
        ArchiveEntry* entry = FindEntry(c.entry);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->Method, c.method);
        std::vector<std::uint8_t> expected = ReadFile(Fixture(c.expected));
        EXPECT_EQ(entry->Size, std::int32_t(expected.size()));
        EXPECT_EQ(LoadWhole(c.entry), expected);
        EXPECT_EQ(ArchiveError, 0);
    }
}

// The comment of py.zip does not start with the index magic. That sets ErrorNoIndexMagic, but all
// five entries stay readable, without restart points.
TEST_F(ArchiveTest, PlainTextCommentIsError313AndArchiveStillWorks) {
    Archive* archive = OpenArchive(Fixture("py.zip").c_str());
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(ArchiveError, ErrorNoIndexMagic);
    EXPECT_EQ(archive->EntryCount, 5);
    for (ArchiveEntry* e = archive->Entries; e; e = e->Next) EXPECT_EQ(e->RestartPointCount, 0);
    EXPECT_EQ(LoadWhole("text9.bin"), ReadFile(Fixture("expect/text9.bin")));
}

TEST_F(ArchiveTest, NamesMatchRegardlessOfCaseAndSlashButNotByPrefix) {
    char normalised[256];
    // Letters are upper-cased and '/' becomes '\\'; digits and '-' are kept as they are.
    NormaliseName("sur/Sky-1.vqi", normalised);
    EXPECT_STREQ(normalised, "SUR\\SKY-1.VQI");

    ASSERT_NE(OpenArchive(Fixture("py.zip").c_str()), nullptr);
    EXPECT_NE(FindEntry("SUR\\sky.VQI"), nullptr);
    EXPECT_NE(FindEntry("sur/SKY.vqi"), nullptr);
    // A lookup matches only a whole name: a leading folder, a shortened extension, a name without
    // its folder, and a name prefixed with the archive all miss.
    for (const char* miss : {"sur", "sur\\sky.vq", "sky.vqi", "py.zip\\sur\\sky.vqi"}) {
        EXPECT_EQ(FindEntry(miss), nullptr) << miss;
        EXPECT_EQ(ArchiveError, ErrorNotFound);
    }
}

TEST_F(ArchiveTest, NoArchiveOpenIsNotFound) {
    EXPECT_EQ(FindEntry("anything"), nullptr);
    EXPECT_EQ(ArchiveError, ErrorNotFound);
}

// Both archives hold the same normalised name. second.zip's entry is 100 bytes and py.zip's is
// 3000, so the size shows which archive answered.
TEST_F(ArchiveTest, ArchiveOpenedFirstWins) {
    Archive* second = OpenArchive(Fixture("second.zip").c_str());
    OpenArchive(Fixture("py.zip").c_str());
    Archive* holder = nullptr;
    ArchiveEntry* e = FindEntry("sur/sky.vqi", &holder);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(holder, second);
    EXPECT_EQ(e->Size, 100);

    CloseArchives();
    Archive* py = OpenArchive(Fixture("py.zip").c_str());
    OpenArchive(Fixture("second.zip").c_str());
    e = FindEntry("SUR\\SKY.VQI", &holder);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(holder, py);
    EXPECT_EQ(e->Size, 3000);
}

// The platform's errno from the failed open is passed through as ArchiveError, and nothing is
// added to the open list.
TEST_F(ArchiveTest, MissingArchiveFileReportsPlatformError) {
    EXPECT_EQ(OpenArchive(Fixture("no-such.zip").c_str()), nullptr);
    EXPECT_EQ(ArchiveError, ENOENT);
    EXPECT_EQ(OpenArchives, nullptr);
}

// With no central directory, reading runs through the local headers until a signature fails to
// match at the end of the file. The two entries found before that point remain usable.
TEST_F(ArchiveTest, WalkWithoutCentralDirectoryEndsWith306AndKeepsEntries) {
    Archive* archive = OpenArchive(Fixture("nocentral.zip").c_str());
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(ArchiveError, ErrorBadSignature);
    EXPECT_EQ(archive->EntryCount, 2);
    std::vector<std::uint8_t> one = LoadWhole("one.txt");
    EXPECT_EQ(std::string(one.begin(), one.end()), "first entry");
    std::vector<std::uint8_t> two = LoadWhole("dir\\two.txt");
    std::string expected;
    for (int i = 0; i < 20; ++i) expected += "second entry ";
    EXPECT_EQ(std::string(two.begin(), two.end()), expected);
}

// The comment consists of the magic alone, with no groups, which is a valid empty index: no error
// and no restart points.
TEST_F(ArchiveTest, ThreeByteCommentIsAnEmptyIndexInAShortFile) {
    Archive* archive = OpenArchive(Fixture("emptyindex.zip").c_str());
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(ArchiveError, 0);
    EXPECT_EQ(archive->EntryCount, 2);
    for (ArchiveEntry* e = archive->Entries; e; e = e->Next) EXPECT_EQ(e->RestartPointCount, 0);
}

TEST_F(ArchiveTest, TruncatedArchivesKeepTheEntriesBeforeTheDamage) {
    std::vector<std::uint8_t> whole = ReadFile(Fixture("emptyindex.zip"));
    // Cut inside the second header's name, and inside the second entry's data.
    struct Case {
        std::size_t keep;
        std::int32_t error;
    };
    // 30 bytes of local header, 7 for "one.txt" and 11 for "first entry": the second header starts
    // at byte 48.
    std::size_t secondHeader = 30 + 7 + 11;
    // The cuts are at 50 (inside the signature), at 81 (3 bytes into "dir/two.txt") and at 92 (3
    // bytes into the second entry's data, which is cut short).
    for (Case c : {Case{secondHeader + 2, ErrorBadSignature}, Case{secondHeader + 33, ErrorBadSignature},
                   Case{secondHeader + 30 + 11 + 3, ErrorEntryPastEnd}}) {
        SCOPED_TRACE(c.keep);
        CloseArchives();
        std::string path = Fixture("cut.zip");
        WriteFile(path, std::vector<std::uint8_t>(whole.begin(), whole.begin() + long(c.keep)));
        Archive* archive = OpenArchive(path.c_str());
        ASSERT_NE(archive, nullptr);
        EXPECT_EQ(ArchiveError, c.error);
        // Every cut keeps exactly the first, complete entry.
        EXPECT_EQ(archive->EntryCount, 1);
        std::vector<std::uint8_t> one = LoadWhole("one.txt");
        EXPECT_EQ(std::string(one.begin(), one.end()), "first entry");
    }
}

// The index holds a group for "nothere", which the archive lacks, and one for "BIG.TXT" that
// repeats its first point. The 300000-byte text is full-flushed after each 64 KiB except the last,
// giving points at outputs 65536, 131072, 196608 and 262144. The group name matches big.txt once
// names are normalised.
TEST_F(ArchiveTest, IndexGivesPointsToTheNamedEntryOnly) {
    Archive* archive = OpenArchive(Fixture("restart.zip").c_str());
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(ArchiveError, 0);
    ArchiveEntry* e = FindEntry("big.txt");
    ASSERT_NE(e, nullptr);
    // Four flush points; the repeated first point and the group of a name
    // that is not in the archive are dropped.
    ASSERT_EQ(e->RestartPointCount, 4);
    std::string listed;
    for (RestartPoint* p = e->RestartPoints; p; p = p->Next) {
        if (!listed.empty()) listed += ' ';
        listed += std::to_string(p->InputOffset) + ":" + std::to_string(p->OutputPosition);
        // A full flush ends byte-aligned and leaves no history behind, so neither bit state nor
        // window is stored.
        EXPECT_EQ(p->BitState, 0u);
        EXPECT_EQ(p->WindowPosition, 0);
    }
    std::vector<std::uint8_t> file = ReadFile(Fixture("restart_points.txt"));
    // The points are listed in stream order and must equal the offsets recorded by the generator.
    EXPECT_EQ(listed, std::string(file.begin(), file.end()));
}

TEST_F(ArchiveTest, RestartPointsGiveTheSameBytesAsDecodingFromTheStart) {
    std::vector<std::uint8_t> expected = ReadFile(Fixture("expect/big.txt"));
    ASSERT_NE(OpenArchive(Fixture("restart.zip").c_str()), nullptr);
    EXPECT_EQ(LoadWhole("big.txt"), expected);
    // Positions at, and one byte to either side of, the point boundaries, plus the last 10 bytes
    // (299990 to 299999). The read at 65535 crosses from the first segment into the second.
    for (std::int32_t position : {0, 1, 65535, 65536, 65537, 131073, 200000, 262144, 299990}) {
        SCOPED_TRACE(position);
        std::int32_t error = -1;
        EXPECT_EQ(ReadAt("big.txt", position, 10, &error), Slice(expected, std::size_t(position), 10));
        EXPECT_EQ(error, 0);
    }
}

TEST_F(ArchiveTest, ReadsBeyondARestartPointDoNotDecodeTheDataBeforeIt) {
    std::vector<std::uint8_t> expected = ReadFile(Fixture("expect/big.txt"));
    ASSERT_NE(OpenArchive(Fixture("restart_broken.zip").c_str()), nullptr);
    std::int32_t error = 0;
    // Everything from byte 2 up to the second point's input offset is zeroed, so decoding from the
    // start cannot produce the text.
    EXPECT_NE(ReadAt("big.txt", 0, 300000, &error), expected); // the broken part is really broken
    // Both positions lie past the second point, at output 131072. The 40000 bytes at 250000 fit
    // before the end at 300000, so the limit from min is the full 40000 in both cases.
    for (std::int32_t position : {131073, 250000}) {
        EXPECT_EQ(ReadAt("big.txt", position, 40000, &error),
                  Slice(expected, std::size_t(position), std::size_t(std::min(40000, 300000 - position))));
        EXPECT_EQ(error, 0);
    }
}

// The first point sits at the sync flush after the first 1000 bytes, and its window rebuilds those
// bytes from two chunks, at 0 and at 500. The text that follows repeats a[200:900] three times, so
// its matches reach back before the point.
TEST_F(ArchiveTest, RestartWindowIsRestoredAndBadWindowsAreDropped) {
    std::vector<std::uint8_t> expected = ReadFile(Fixture("expect/win.txt"));
    Archive* archive = OpenArchive(Fixture("window.zip").c_str());
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(ArchiveError, ErrorBadRestartPoint); // the chunk at 32760 + 100 leaves the window
    ASSERT_EQ(archive->Entries->RestartPointCount, 1);
    // With only one point kept, the archive's first entry is win.txt.
    EXPECT_EQ(archive->Entries->RestartPoints->WindowPosition, 1000);
    std::int32_t error = -1;
    // Positions past 1000 resume at the point; their matches reach into the
    // restored window, and restored history is never delivered as output.
    for (std::int32_t position : {1001, 1200, 3000}) {
        SCOPED_TRACE(position);
        std::int32_t n = std::int32_t(expected.size()) - position;
        EXPECT_EQ(ReadAt("win.txt", position, n, &error), Slice(expected, std::size_t(position), std::size_t(n)));
        EXPECT_EQ(error, 0);
    }
    EXPECT_EQ(LoadWhole("win.txt"), expected);
}

// A request larger than what is left returns only the remaining bytes, leaves the rest of the
// buffer untouched and moves the position to the end.
TEST_F(ArchiveTest, ReadNearTheEndDeliversOnlyWhatIsLeft) {
    ASSERT_NE(OpenArchive(Fixture("py.zip").c_str()), nullptr);
    for (const char* name : {"sur/Sky.vqi", "text6.bin"}) {
        SCOPED_TRACE(name);
        std::vector<std::uint8_t> expected = ReadFile(Fixture(std::string("expect/") + name));
        std::int32_t size = std::int32_t(expected.size());
        EntryFile file;
        AssignEntryFile(file, name);
        OpenEntryFile(file, 1);
        ASSERT_EQ(file.Kind, EntryKind::ArchiveEntry);
        ASSERT_EQ(EntryFileSize(file), size);
        SeekEntryFile(file, size - 4);
        std::uint8_t out[10];
        std::memset(out, 0xEE, sizeof out);
        EXPECT_EQ(ReadEntryFile(file, out, 10), 4);
        EXPECT_EQ(std::vector<std::uint8_t>(out, out + 4), Slice(expected, std::size_t(size - 4), 4));
        // Byte 4 still holds the 0xEE fill, which shows that the short read wrote exactly 4 bytes.
        EXPECT_EQ(out[4], 0xEE);
        EXPECT_EQ(file.Open->Position, std::uint32_t(size));
        EXPECT_EQ(ReadEntryFile(file, out, 10), 0);

        SeekEntryFile(file, size);
        EXPECT_EQ(ArchiveError, 0);
        // A seek to the exact end is allowed. Seeking to 7 first shows that the refused seek to
        // size + 1 leaves the position where it was.
        SeekEntryFile(file, 7);
        SeekEntryFile(file, size + 1);
        EXPECT_EQ(ArchiveError, ErrorSeekPastEnd);
        EXPECT_EQ(file.Open->Position, 7u);
        CloseEntryFile(file);
        // Once the file is closed, both read and seek report ErrorNotOpen.
        EXPECT_EQ(ReadEntryFile(file, out, 10), 0);
        EXPECT_EQ(ArchiveError, ErrorNotOpen);
        SeekEntryFile(file, 0);
        EXPECT_EQ(ArchiveError, ErrorNotOpen);
    }
}

// With records larger than a byte, reads and sizes count records but a seek
// still goes to a byte offset, so a reader can start in the middle of a record.
TEST_F(ArchiveTest, SeekIsInBytesWhateverTheRecordSize) {
    ASSERT_NE(OpenArchive(Fixture("py.zip").c_str()), nullptr);
    for (const char* name : {"sur/Sky.vqi", "text6.bin"}) { // stored, deflated
        SCOPED_TRACE(name);
        std::vector<std::uint8_t> expected = ReadFile(Fixture(std::string("expect/") + name));
        std::int32_t size = std::int32_t(expected.size());
        ASSERT_GT(size, 40);
        EntryFile file;
        AssignEntryFile(file, name);
        OpenEntryFile(file, 4);
        ASSERT_EQ(file.Kind, EntryKind::ArchiveEntry);
        // With 4-byte records, the 3000-byte entry reports 750. For text6.bin any remainder below
        // 4 bytes is dropped by the division.
        EXPECT_EQ(EntryFileSize(file), size / 4);
        SeekEntryFile(file, 6);
        EXPECT_EQ(ArchiveError, 0);
        EXPECT_EQ(file.Open->Position, 6u);
        std::uint8_t out[8];
        // Two records are 8 bytes, so the position moves from 6 to 14.
        EXPECT_EQ(ReadEntryFile(file, out, 2), 8);
        EXPECT_EQ(std::vector<std::uint8_t>(out, out + 8), Slice(expected, 6, 8));
        EXPECT_EQ(file.Open->Position, 14u);
        // The end is the entry's byte size, not its size in records.
        SeekEntryFile(file, size);
        EXPECT_EQ(ArchiveError, 0);
        EXPECT_EQ(file.Open->Position, std::uint32_t(size));
        SeekEntryFile(file, size + 1);
        EXPECT_EQ(ArchiveError, ErrorSeekPastEnd);
        EXPECT_EQ(file.Open->Position, std::uint32_t(size));
        CloseEntryFile(file);
    }
}

// Methods 6 and 9 are refused when read. ReadAt then returns an empty vector because the count is
// not positive.
TEST_F(ArchiveTest, UnsupportedMethodsFailWithMinus5AndDeliverNothing) {
    ASSERT_NE(OpenArchive(Fixture("methods.zip").c_str()), nullptr);
    for (const char* name : {"m6.bin", "m9.bin"}) {
        std::int32_t error = 0;
        EXPECT_TRUE(ReadAt(name, 0, 8, &error).empty());
        EXPECT_EQ(error, InflateBadMethod);
    }
}

TEST_F(ArchiveTest, EntryBufferLimitAndMissingNames) {
    ASSERT_NE(OpenArchive(Fixture("huge.zip").c_str()), nullptr);
    EntryReader reader;
    LoadEntry(reader, "max.bin");
    // max.bin is exactly 1 << 20 bytes and fills the buffer completely; over.bin is one byte more.
    EXPECT_EQ(reader.Size, EntryBufferSize);
    EXPECT_EQ(ArchiveError, 0);

    // The 0x5A marks show that neither the oversized entry nor the missing one writes into the
    // buffer.
    std::memset(EntryBuffer, 0x5A, 64);
    LoadEntry(reader, "over.bin");
    EXPECT_EQ(ArchiveError, ErrorEntryTooLarge);
    EXPECT_EQ(reader.Size, 0);
    LoadEntry(reader, "missing.bin");
    EXPECT_EQ(reader.Size, 0);
    EXPECT_EQ(EntryBuffer[0], 0x5A);
    EXPECT_EQ(EntryBuffer[63], 0x5A);
}

// Reads work on the loaded buffer: bytes outside 0 to Size - 1 come back as zero, and the position
// still advances by the full count.
TEST_F(ArchiveTest, ReadBytesOutsideTheEntryGivesZeros) {
    ASSERT_NE(OpenArchive(Fixture("nocentral.zip").c_str()), nullptr);
    EntryReader reader;
    LoadEntry(reader, "one.txt"); // "first entry", 11 bytes
    ASSERT_EQ(reader.Size, 11);
    std::uint8_t out[8];
    SetReaderPosition(reader, 9);
    // Bytes 9 and 10 are "ry", the last of the 11; the other four are zeros, and the position
    // moves from 9 to 15.
    ReadBytes(reader, out, 6);
    EXPECT_EQ(std::string(out, out + 2), "ry");
    for (int i = 2; i < 6; ++i) EXPECT_EQ(out[i], 0);
    EXPECT_EQ(reader.Position, 15);
    SetReaderPosition(reader, -2);
    ReadBytes(reader, out, 4);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(std::string(out + 2, out + 4), "fi");
    // Bytes inside EntryBuffer but past the entry's 11 bytes also read as zero.
    SetReaderPosition(reader, EntryBufferSize - 2);
    ReadBytes(reader, out, 8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], 0);
}

// A file on disk under the working folder replaces the archive entry with the same name. A folder
// of that name does not count, and parent steps, absolute paths and dot-files load nothing.
TEST_F(ArchiveTest, DiskFileReplacesEntryOnlyForSafeRegularNames) {
    ASSERT_NE(OpenArchive(Fixture("py.zip").c_str()), nullptr);
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    std::string root = Fixture("disk");
    std::string work = root + "/work";
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((work + "/sur").c_str(), 0755), 0);
    // text1.bin is a folder here, so the archive entry is still the one loaded.
    ASSERT_EQ(mkdir((work + "/text1.bin").c_str(), 0755), 0); // a folder does not count
    WriteFile(work + "/sur/sky.vqi", {'d', 'i', 's', 'k'});
    WriteFile(work + "/.hidden", {'h'});
    WriteFile(root + "/escape.bin", {'x'});
    ASSERT_EQ(chdir(work.c_str()), 0);

    std::vector<std::uint8_t> disk = LoadWhole("sur\\sky.vqi");
    EXPECT_EQ(std::string(disk.begin(), disk.end()), "disk");
    EXPECT_EQ(LoadWhole("text1.bin"), ReadFile(Fixture("expect/text1.bin")));
    // escape.bin does exist one level up, so the empty result comes from refusing the name, not
    // from the file being absent.
    EXPECT_TRUE(LoadWhole("..\\escape.bin").empty());
    EXPECT_TRUE(LoadWhole((root + "/escape.bin").c_str()).empty());
    EXPECT_TRUE(LoadWhole(".hidden").empty());
    // Disk files take the same reads and seeks as archive entries.
    EntryFile file;
    AssignEntryFile(file, "sur/sky.vqi");
    OpenEntryFile(file, 1);
    EXPECT_EQ(file.Kind, EntryKind::DiskFile);
    EXPECT_EQ(EntryFileSize(file), 4);
    SeekEntryFile(file, 2);
    std::uint8_t out[10];
    EXPECT_EQ(ReadEntryFile(file, out, 10), 2);
    EXPECT_EQ(std::string(out, out + 2), "sk");
    CloseEntryFile(file);
    // Records of two bytes: the size counts records, the seek stays in bytes.
    OpenEntryFile(file, 2);
    // The 4-byte disk file holds 2 records of 2 bytes. The seek to byte 1 and a read of one record
    // give "is", which shows that the seek counts bytes.
    EXPECT_EQ(EntryFileSize(file), 2);
    SeekEntryFile(file, 1);
    EXPECT_EQ(ReadEntryFile(file, out, 1), 2);
    EXPECT_EQ(std::string(out, out + 2), "is");
    CloseEntryFile(file);

    ASSERT_EQ(chdir(saved), 0);
}

// --- The decoder on raw streams ---------------------------------------------

struct RawResult {
    std::int32_t result;
    std::vector<std::uint8_t> bytes;
};

// Decodes a raw deflate stream on its own. The output sink keeps only the bytes in [start, start +
// count) and writes them to out. The compressed size defaults to the file's length, and the result
// is cut to the number of bytes actually delivered.
RawResult InflateFile(const std::string& path, std::uint32_t start, std::uint32_t count, std::int32_t method = 8,
                      std::int32_t compressedSize = -1) {
    int fd = open(path.c_str(), O_RDONLY);
    struct stat st;
    fstat(fd, &st);
    std::vector<std::uint8_t> out(count);
    // The sink is global, so it is reset before each call; otherwise counters from the previous
    // decode would carry over.
    OutputSink = OutputSinkState{};
    OutputSink.WantedStart = start;
    OutputSink.WantedCount = count;
    OutputSink.Destination = out.data();
    std::int32_t result = InflateEntry(fd, 0, compressedSize >= 0 ? compressedSize : std::int32_t(st.st_size),
                                       method, 0, 0, 0, 0, nullptr, 0);
    close(fd);
    out.resize(OutputSink.Delivered);
    return {result, out};
}

TEST_F(ArchiveTest, DecodesStoredFixedAndDynamicBlocks) {
    std::vector<std::uint8_t> raw = ReadFile(Fixture("raw_stored_fixed.bin"));
    // A sync flush before any data writes an empty, non-final stored block: one header byte and 4
    // length bytes.
    ASSERT_EQ(raw[0] & 7, 0); // an empty stored block ...
    // Byte 5 carries the final-block bit 1 and type 01 (fixed), so its low three bits are 3.
    ASSERT_EQ(raw[5] & 7, 3); // ... then the last block, fixed
    RawResult r = InflateFile(Fixture("raw_stored_fixed.bin"), 0, 100);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.end()), "hello hello hello world");

    // Final bit 1 and type 10 (dynamic) give low bits 5.
    ASSERT_EQ(ReadFile(Fixture("raw_dynamic.bin"))[0] & 7, 5); // last block, dynamic
    for (const char* name : {"raw_dynamic.bin", "raw_stored.bin"}) {
        std::vector<std::uint8_t> expected = ReadFile(Fixture(std::string("expect/") + name));
        r = InflateFile(Fixture(name), 0, std::uint32_t(expected.size()));
        EXPECT_EQ(r.result, 0) << name;
        EXPECT_EQ(r.bytes, expected) << name;
    }
}

TEST_F(ArchiveTest, MiddleRequestDeliversExactlyItsBytesAndStopsEarly) {
    std::vector<std::uint8_t> expected = ReadFile(Fixture("expect/raw_dynamic.bin"));
    std::size_t packed = ReadFile(Fixture("raw_dynamic.bin")).size();
    RawResult r = InflateFile(Fixture("raw_dynamic.bin"), 100, 100);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.bytes, Slice(expected, 100, 100));
    // Decoding stops right where the requested range ends, 100 bytes past its start.
    EXPECT_EQ(OutputSink.ProducedPosition - OutputSink.WantedStart, 100u);
    // The input is read only as far as decoding needs, so a range near the start uses less than
    // half of the compressed stream.
    EXPECT_LT(InputConsumed, packed / 2); // the rest of the stream was never fetched
}

// At this level only method 8 is decoded: stored (0), other method numbers and 8 + 32 are all
// refused without output.
TEST_F(ArchiveTest, MethodOtherThan8IsMinus5) {
    for (std::int32_t method : {0, 6, 9, 8 + 32}) {
        RawResult r = InflateFile(Fixture("raw_dynamic.bin"), 0, 100, method);
        EXPECT_EQ(r.result, InflateBadMethod) << method;
        EXPECT_TRUE(r.bytes.empty());
    }
}

TEST_F(ArchiveTest, TruncatedStreamReportsRunningOut) {
    std::vector<std::uint8_t> size = ReadFile(Fixture("raw_truncated_size.txt"));
    std::int32_t full = std::stoi(std::string(size.begin(), size.end()));
    RawResult r = InflateFile(Fixture("raw_truncated.bin"), 0, 1 << 20, 8, full);
    // Only half the stream is in the file, but the size passed is that of the full stream, so
    // decoding either runs out of input or reads bytes that are not valid deflate. Either result
    // passes.
    EXPECT_TRUE(r.result == InflateInputEnded || r.result == InflateBadData) << r.result;
}

// Deflate bits, least significant first; Huffman codes most significant first.
struct BitWriter {
    std::vector<std::uint8_t> bytes;
    // Starting at 8 makes the first Put append a fresh byte.
    int used = 8;
    // Writes the n low bits of value, least significant first, filling each byte from bit 0 up.
    void Put(std::uint32_t value, int n) {
        for (int i = 0; i < n; ++i) {
            if (used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            bytes.back() |= std::uint8_t(((value >> i) & 1) << used++);
        }
    }
    // Sends code's n bits from the most significant down, one at a time through Put, which is how
    // deflate packs Huffman codes.
    void Code(std::uint32_t code, int n) {
        for (int i = n - 1; i >= 0; --i) Put((code >> i) & 1, 1);
    }
};

TEST_F(ArchiveTest, InvalidStreamsAreMinus3) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> data;
        std::int32_t result;
        const char* output;
    };
    std::vector<Case> cases;
    BitWriter ok; // fixed block: 'A', then length 3 at distance 1, end
    // Final bit, fixed type 01. 'A' uses the 8-bit fixed literal code 0x30 + 65; length 3 is
    // symbol 257 with the 7-bit code 1; distance code 0 means distance 1; end of block is the
    // 7-bit code 0. The result is "A" followed by three copies, "AAAA".
    ok.Put(1, 1), ok.Put(1, 2), ok.Code(0x30 + 'A', 8), ok.Code(1, 7), ok.Code(0, 5), ok.Code(0, 7);
    cases.push_back({"valid fixed block", ok.bytes, 0, "AAAA"});
    BitWriter far; // the same match with nothing before it
    // The match comes first, so distance 1 reaches before the start of the output.
    far.Put(1, 1), far.Put(1, 2), far.Code(1, 7), far.Code(0, 5), far.Code(0, 7);
    cases.push_back({"distance beyond output", far.bytes, -3, ""});
    BitWriter dist30; // distance code 30 does not exist
    // Fixed distance codes are 5 bits wide, which makes 30 and 31 encodable even though no
    // distance uses them.
    dist30.Put(1, 1), dist30.Put(1, 2), dist30.Code(0x30 + 'A', 8), dist30.Code(1, 7), dist30.Code(30, 5);
    cases.push_back({"distance code 30", dist30.bytes, -3, ""});
    // 0x07 is the final bit with type 11, which is reserved.
    cases.push_back({"block type 3", {0x07, 0, 0, 0}, -3, ""});
    // Final stored block with LEN 5 and NLEN 0; NLEN has to be the one's complement of LEN.
    cases.push_back({"stored length and complement disagree", {0x01, 0x05, 0x00, 0x00, 0x00, 1, 2, 3, 4, 5}, -3, ""});
    // Dynamic headers with four code-length lengths (for 16, 17, 18, 0).
    auto dynamic = [](std::initializer_list<std::uint32_t> lengths) {
        BitWriter w;
        // Final bit, type 10, HLIT 0 (257 literal lengths), HDIST 0 (one distance length), HCLEN 0
        // (four code-length lengths).
        w.Put(1, 1), w.Put(2, 2), w.Put(0, 5), w.Put(0, 5), w.Put(0, 4);
        for (std::uint32_t l : lengths) w.Put(l, 3);
        return w;
    };
    // Two runs of symbol 18 with extra bits 127 each give 138 zeros, 276 in all, more than the 258
    // lengths the header declares.
    BitWriter longRepeat = dynamic({0, 0, 1, 1}); // 0 -> code 0, 18 -> code 1
    longRepeat.Code(1, 1), longRepeat.Put(127, 7), longRepeat.Code(1, 1), longRepeat.Put(127, 7);
    cases.push_back({"zero repeat past the last length", longRepeat.bytes, -3, ""});
    // Symbol 16 copies the previous length, but here it is the first symbol, so there is no
    // previous length to copy.
    BitWriter firstRepeat = dynamic({1, 0, 0, 1}); // 0 -> code 0, 16 -> code 1
    firstRepeat.Code(1, 1), firstRepeat.Put(0, 2);
    cases.push_back({"repeat with no previous length", firstRepeat.bytes, -3, ""});
    // Only symbol 18 has a length, one bit, so the code-length code uses just one of its two
    // codes.
    BitWriter incomplete = dynamic({0, 0, 1, 0});
    incomplete.Put(0, 16);
    cases.push_back({"incomplete code-length code", incomplete.bytes, -3, ""});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> data = c.data;
        // The padding sits outside the stated compressed size, so it shows whether the decoder
        // reads past the end of the entry.
        data.resize(data.size() + 8, 0); // what follows an entry in a real archive
        std::string path = Fixture("crafted.bin");
        WriteFile(path, data);
        // The compressed size is the crafted length, and the 64-byte window starts at 0, so any
        // partial output is captured in the comparison.
        RawResult r = InflateFile(path, 0, 64, 8, std::int32_t(c.data.size()));
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.end()), c.output);
    }
}

} // namespace

// Reading sync commands out of XM pattern data, including damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "timeline/midas.h"

namespace vyr {
namespace {

// Appends v as two bytes, low byte first, the order XM fields use; bits above the low 16 are
// dropped.
void Put16(std::vector<std::uint8_t>& o, std::uint32_t v) {
    o.push_back(v & 0xFF);
    o.push_back((v >> 8) & 0xFF);
}
void Put32(std::vector<std::uint8_t>& o, std::uint32_t v) {
    Put16(o, v & 0xFFFF);
    Put16(o, v >> 16);
}

// A two-channel XM image built by hand (independent of the writer), with one
// sync in packed form, one in the unpacked five-byte form, and an order table
// that plays pattern 0 twice.
std::vector<std::uint8_t> TwoPatternImage() {
    // The 17-byte ID without its terminator; zeros fill the name up to offset 37, where the 0x1A
    // marker goes, and the tracker name up to offset 58.
    const char id[] = "Extended Module: ";
    std::vector<std::uint8_t> o(id, id + 17);
    o.resize(37, 0);
    o.push_back(0x1A);
    o.resize(58, 0);
    // Version 0x0104 at offset 58, then header size 276 at offset 60, counted from 60, so the
    // first pattern header starts at 336.
    Put16(o, 0x0104);
    Put32(o, 276);
    Put16(o, 3);   // song length
    Put16(o, 0);   // restart
    Put16(o, 2);   // channels
    Put16(o, 2);   // patterns
    Put16(o, 0);   // instruments
    Put16(o, 1);
    Put16(o, 6);
    Put16(o, 125);
    // Positions 0, 1 and 2 play patterns 0, 1 and 0; the other 253 entries stay zero.
    std::uint8_t orders[256] = {0, 1, 0};
    o.insert(o.end(), orders, orders + 256);

    // Pattern 0, 2 rows: row 0 = (empty, W05 packed); row 1 = (unpacked
    // note C-4 with W07, empty).
    const std::vector<std::uint8_t> p0 = {0x80, 0x98, 32, 0x05, 49, 1, 0, 32, 7, 0x80};
    // Pattern header: its length 9 (4 + 1 + 2 + 2 bytes), packing type 0, row count, then packed
    // data size.
    Put32(o, 9);
    o.push_back(0);
    Put16(o, 2);
    Put16(o, static_cast<std::uint32_t>(p0.size()));
    o.insert(o.end(), p0.begin(), p0.end());
    // Pattern 1, 3 rows: only row 2 channel 0 carries W09; a plain arpeggio
    // (effect 0) elsewhere must not count.
    const std::vector<std::uint8_t> p1 = {0x80, 0x98, 0, 0x37, 0x80, 0x80, 0x98, 32, 9, 0x80};
    Put32(o, 9);
    o.push_back(0);
    Put16(o, 3);
    Put16(o, static_cast<std::uint32_t>(p1.size()));
    o.insert(o.end(), p1.begin(), p1.end());
    return o;
}

// First pattern header; +3 is the top byte of its length, +5 the low byte of its row count, +7 the
// low byte of its packed size.
constexpr std::size_t kPatternsAt = 60 + 276;

bool Same(const XmSyncCommand& a, const XmSyncCommand& b) {
    return a.Position == b.Position && a.Row == b.Row && a.Channel == b.Channel && a.Number == b.Number;
}

// Returns the first n entries; n is checked against 64 because the copy reads n entries from out.
std::vector<XmSyncCommand> Scan(const std::vector<std::uint8_t>& image) {
    XmSyncCommand out[64];
    const std::int32_t n = ScanXmSyncs(image.data(), image.size(), out, 64);
    EXPECT_LE(n, 64);
    return std::vector<XmSyncCommand>(out, out + n);
}

// Effect 32 is W; entries are {position, row, channel, number}, and position 2 repeats position
// 0's two syncs since pattern 0 plays again there.
TEST(ScanXmSyncs, FindsEverySyncInPlayOrder) {
    const std::vector<XmSyncCommand> expected = {
        {0, 0, 1, 5}, {0, 1, 0, 7}, {1, 2, 0, 9}, {2, 0, 1, 5}, {2, 1, 0, 7}};
    const auto found = Scan(TwoPatternImage());
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < found.size(); ++i) EXPECT_TRUE(Same(found[i], expected[i])) << i;
}

// Capacity 2 must still return all 5 while out[2] keeps its 0xAB filler; a null array of capacity
// 0 only counts.
TEST(ScanXmSyncs, CountsBeyondCapacityWithoutWriting) {
    const auto image = TwoPatternImage();
    XmSyncCommand out[3];
    std::memset(out, 0xAB, sizeof out);
    EXPECT_EQ(ScanXmSyncs(image.data(), image.size(), out, 2), 5);
    EXPECT_EQ(out[2].Position, static_cast<std::int32_t>(0xABABABAB)) << "wrote past the capacity";
    EXPECT_EQ(ScanXmSyncs(image.data(), image.size(), nullptr, 0), 5);
}

// Each prefix, from empty to one byte short, may lose syncs but must never report one the whole
// image lacks.
TEST(ScanXmSyncs, EveryTruncationGivesASubsetOfTheSyncs) {
    const auto image = TwoPatternImage();
    const auto full = Scan(image);
    for (std::size_t len = 0; len < image.size(); ++len) {
        // A copy of exactly `len` bytes, so that reading past it is caught by
        // the address sanitizer build.
        std::vector<std::uint8_t> cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(len));
        for (const XmSyncCommand& s : Scan(cut)) {
            bool known = false;
            for (const XmSyncCommand& f : full) known = known || Same(s, f);
            EXPECT_TRUE(known) << "length " << len;
        }
    }
}

TEST(ScanXmSyncs, DamagedHeadersAndPatterns) {
    struct Case {
        const char* What;
        void (*Damage)(std::vector<std::uint8_t>&);
        std::int32_t Expected;
    };
    // The expected 4 matches losing pattern 1's one sync while both plays of pattern 0 keep two
    // each; a song length of 65535 gives 5 plus two for each of the 253 zero orders playing
    // pattern 0; zero rows in pattern 0 leaves only W09.
    const Case cases[] = {
        {"not an XM", [](std::vector<std::uint8_t>& b) { b[0] = 'X'; }, 0},
        {"older layout", [](std::vector<std::uint8_t>& b) { b[58] = 0x02; }, 0},
        {"no channels", [](std::vector<std::uint8_t>& b) { b[68] = 0; }, 0},
        {"too many channels", [](std::vector<std::uint8_t>& b) { b[68] = 65; }, 0},
        {"too many patterns", [](std::vector<std::uint8_t>& b) { b[70] = 1; b[71] = 1; }, 0},
        {"header size past the end", [](std::vector<std::uint8_t>& b) { b[63] = 0x7F; }, 0},
        {"header size too small", [](std::vector<std::uint8_t>& b) { b[60] = 4; b[61] = 0; }, 0},
        {"order names a missing pattern", [](std::vector<std::uint8_t>& b) { b[80 + 1] = 200; }, 4},
        {"song length past the order table", [](std::vector<std::uint8_t>& b) { b[64] = 0xFF; b[65] = 0xFF; }, 5 + 253 * 2},
        {"pattern header length zero", [](std::vector<std::uint8_t>& b) { b[kPatternsAt] = 0; }, 0},
        {"pattern header length huge", [](std::vector<std::uint8_t>& b) { b[kPatternsAt + 3] = 0xF0; }, 0},
        {"packed size past the end", [](std::vector<std::uint8_t>& b) { b[kPatternsAt + 7] = 0xFF; b[kPatternsAt + 8] = 0xFF; }, 4},
        {"more rows than data", [](std::vector<std::uint8_t>& b) { b[kPatternsAt + 5] = 0xFF; }, 5},
        {"rows zero", [](std::vector<std::uint8_t>& b) { b[kPatternsAt + 5] = 0; }, 1},
    };
    for (const Case& c : cases) {
        auto image = TwoPatternImage();
        c.Damage(image);
        std::vector<XmSyncCommand> out(1024);
        EXPECT_EQ(ScanXmSyncs(image.data(), image.size(), out.data(), 1024), c.Expected) << c.What;
    }
}

} // namespace
} // namespace vyr

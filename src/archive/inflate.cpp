// Raw DEFLATE decoding into a 32 KiB circular window that is handed to the
// OutputSink whenever it fills; no state survives a call, so every read
// decodes from the entry's start or from a restart point.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "archive/archive.h"

namespace vyr {

// Describes where decoded bytes go. The caller fills it before each InflateEntry call, and Sink
// updates ProducedPosition and Delivered as output flows.
OutputSinkState OutputSink;
// Bytes pulled into the input buffer, counted from the start of the entry's compressed data; it
// starts at the restart point's input offset. Refill stops reading once this passes InputLimit.
std::uint32_t InputConsumed = 0;
// Set once input runs out; the decoding loops check it and return InflateInputEnded.
bool InputExhausted = false;

namespace {

constexpr std::uint32_t WindowSize = 32768;
constexpr std::uint32_t InputBufferSize = 4096;

// A decoding-table entry. Root entries either give a symbol (Op 0, Bits = code
// length), link to a sub-table (Op = LinkFlag | index bits, Value = offset,
// Bits = root bits) or mark a code that does not exist (Op = Invalid).
// Sub-table entries give Bits = the code's length beyond the root bits.
struct TableEntry {
    std::uint16_t Value;
    std::uint8_t Bits;
    std::uint8_t Op;
};
constexpr std::uint8_t LinkFlag = 0x40;
constexpr std::uint8_t Invalid = 0x80;

// Sized well beyond the largest table a 288- or 32-symbol code can need; the
// builder still checks, so no length set can overrun them.
constexpr int LiteralTableCapacity = 4096;
constexpr int DistanceTableCapacity = 2048;

constexpr std::uint16_t LengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                          31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t LengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                          2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t DistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                            33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                            1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t DistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                            6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::uint8_t CodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The decoder's process-global state (one decode at a time).
alignas(8) std::uint8_t InputBuffer[InputBufferSize];
std::uint32_t InputLength = 0;
std::uint32_t InputPos = 0;
int InputFile = -1;
std::int64_t InputFileOffset = 0;
std::int64_t InputLimit = 0; // compressedSize + 2
std::uint64_t BitBuffer = 0;
std::uint32_t BitCount = 0;
std::uint8_t* Window = nullptr;
std::uint32_t WindowPos = 0;
std::uint32_t FlushStart = 0; // first window byte not yet handed to the sink
// How many bytes before the write position are valid history; a back-reference that reaches
// further fails. It is 0 at an entry's start and 32768 after window data is restored.
std::uint32_t KnownHistory = 0;

TableEntry FixedLiterals[LiteralTableCapacity];
TableEntry FixedDistances[DistanceTableCapacity];
bool FixedTablesBuilt = false;
TableEntry DynamicLiterals[LiteralTableCapacity];
TableEntry DynamicDistances[DistanceTableCapacity];
// Code-length codes are at most 7 bits long, so a 7-bit root table of 128 entries needs no
// sub-tables.
TableEntry CodeLengthTable[128];

// Fetches the next chunk at InputFileOffset and resets InputPos. InputConsumed grows by
// InputLength even when nothing real was read.
void Refill() {
    if (InputLimit < std::int64_t(InputConsumed)) {
        // No real input is left: the old contents stand in, and the decoding
        // loops see InputExhausted and give up.
        InputExhausted = true;
        InputLength = InputBufferSize;
    } else {
        ssize_t got;
        do got = pread(InputFile, InputBuffer, InputBufferSize, InputFileOffset);
        while (got < 0 && errno == EINTR);
        if (got <= 0) {
            InputExhausted = true;
            InputLength = InputBufferSize;
        } else {
            InputLength = std::uint32_t(got);
            InputFileOffset += got;
        }
    }
    InputPos = 0;
    InputConsumed += InputLength;
}

// Makes at least n (<= 32) bits available. Bytes are taken one at a time, and
// a new chunk is fetched only when the current one is used up and bits are
// still missing; within a chunk several bytes may be moved at once.
inline void NeedBits(std::uint32_t n) {
    if (BitCount >= n) return;
    // Fast path: loads 8 bytes and keeps only the whole bytes that fit in 63 bits. Example: with 5
    // bits held, 7 bytes are taken, giving 61 bits, and the mask clears the bits of the eighth
    // byte.
    if (InputLength - InputPos >= 8) {
        std::uint64_t chunk;
        std::memcpy(&chunk, InputBuffer + InputPos, 8);
        BitBuffer |= chunk << BitCount;
        std::uint32_t bytes = (63 - BitCount) >> 3;
        InputPos += bytes;
        BitCount += bytes * 8;
        BitBuffer &= (~std::uint64_t(0)) >> (64 - BitCount);
        return;
    }
    // Near a chunk's end, bytes come one at a time, and Refill runs only when the chunk is used
    // up.
    while (BitCount < n) {
        if (InputPos == InputLength) Refill();
        BitBuffer |= std::uint64_t(InputBuffer[InputPos++]) << BitCount;
        BitCount += 8;
    }
}

// Returns the next n bits, least significant first; callers pass at most 16.
inline std::uint32_t TakeBits(std::uint32_t n) {
    NeedBits(n);
    std::uint32_t v = std::uint32_t(BitBuffer) & ((1u << n) - 1);
    BitBuffer >>= n;
    BitCount -= n;
    return v;
}

// Callers must already have made the bits available through NeedBits.
inline void DropBits(std::uint32_t n) {
    BitBuffer >>= n;
    BitCount -= n;
}

// Hands data[0..n) to the sink. True when the sink wants no more.
bool Sink(const std::uint8_t* data, std::uint32_t n) {
    OutputSinkState& s = OutputSink;
    // Bytes before WantedStart are counted and discarded, bytes in the wanted range are copied,
    // and reaching the range's end stops decoding. Example: with WantedStart 40000, WantedCount
    // 100 and a start at 0, the first 32768-byte flush is skipped whole; the second skips 7232
    // bytes, copies 100 and returns true.
    std::uint64_t produced = s.ProducedPosition;
    if (produced < s.WantedStart) {
        std::uint64_t skip = s.WantedStart - produced;
        if (skip >= n) {
            s.ProducedPosition += n;
            return false;
        }
        s.ProducedPosition = s.WantedStart;
        produced = s.WantedStart;
        data += skip;
        n -= std::uint32_t(skip);
    }
    std::uint64_t end = std::uint64_t(s.WantedStart) + s.WantedCount;
    if (produced + n <= end) {
        if (n) std::memcpy(s.Destination + s.Delivered, data, n);
        s.Delivered += n;
        s.ProducedPosition += n;
        return false;
    }
    std::uint32_t k = produced < end ? std::uint32_t(end - produced) : 0;
    if (k) std::memcpy(s.Destination + s.Delivered, data, k);
    s.Delivered += k;
    s.ProducedPosition += k;
    return true;
}

// Called when the write position reaches the window's end.
inline bool FlushFullWindow() {
    // Only bytes from FlushStart onward are new to this call. After the first flush the whole
    // window is new, so FlushStart becomes 0.
    bool stop = Sink(Window + FlushStart, WindowSize - FlushStart);
    FlushStart = 0;
    WindowPos = 0;
    return stop;
}

// Huffman codes are stored most significant bit first, but the bit buffer is read from the low
// end, so codes are reversed: 0b110 of length 3 becomes 0b011.
std::uint32_t ReverseBits(std::uint32_t code, std::uint32_t length) {
    std::uint32_t r = 0;
    for (std::uint32_t i = 0; i < length; ++i) {
        r = (r << 1) | (code & 1);
        code >>= 1;
    }
    return r;
}

// Builds a two-level table for a canonical code. False for an over-subscribed
// set, for an incomplete set unless allowed, or if the table would not fit.
bool BuildTable(const std::uint8_t* lengths, int symbols, int root, TableEntry* table, int capacity,
                bool incompleteAllowed) {
    // Zero lengths are counted and then ignored, since those symbols have no code.
    std::uint16_t count[16] = {};
    for (int s = 0; s < symbols; ++s) ++count[lengths[s]];
    count[0] = 0;
    int max = 15;
    while (max > 0 && count[max] == 0) --max;
    // left counts the unused codes at each length. Below zero, the lengths claim more codes than
    // exist; above zero after length 15, some codes are unused.
    int left = 1;
    for (int len = 1; len <= 15; ++len) {
        left <<= 1;
        left -= count[len];
        if (left < 0) return false;
    }
    if (left > 0 && !incompleteAllowed) return false;

    const TableEntry invalid{0, 0, Invalid};
    int rootSize = 1 << root;
    if (rootSize > capacity) return false;
    for (int i = 0; i < rootSize; ++i) table[i] = invalid;
    if (max == 0) return true; // no codes: every lookup is invalid

    std::uint16_t offsets[16] = {};
    // offsets[len] is where the codes of that length begin in sorted, so symbols are ordered by
    // length and then by value, which is the canonical code order.
    for (int len = 1; len < 15; ++len) offsets[len + 1] = std::uint16_t(offsets[len] + count[len]);
    std::uint16_t sorted[320];
    for (int s = 0; s < symbols; ++s)
        if (lengths[s]) sorted[offsets[lengths[s]]++] = std::uint16_t(s);
    int total = 0;
    for (int len = 1; len <= 15; ++len) total += count[len];

    std::uint32_t code = 0;
    int next = rootSize;
    int low = -1, subBits = 0, subStart = 0;
    std::uint32_t previousLength = lengths[sorted[0]];
    for (int k = 0; k < total; ++k) {
        int sym = sorted[k];
        std::uint32_t len = lengths[sym];
        code <<= (len - previousLength);
        previousLength = len;
        std::uint32_t reversed = ReverseBits(code, len);
        // A short code fills every root slot whose low len bits match it. Example: length 3 with
        // reversed code 5 and root 7 fills slots 5, 13, 21 and so on up to 125, 16 slots in all.
        if (int(len) <= root) {
            TableEntry e{std::uint16_t(sym), std::uint8_t(len), 0};
            for (int i = int(reversed); i < rootSize; i += 1 << len) table[i] = e;
        } else {
            // Longer codes share a sub-table by their low root bits. A new prefix opens a new
            // sub-table placed after the root and the earlier sub-tables.
            int prefix = int(reversed) & (rootSize - 1);
            if (prefix != low) {
                int curr = int(len) - root;
                int room = 1 << curr;
                // The sub-table grows one bit at a time while the codes not yet placed at longer
                // lengths would not fill it, so every code sharing the prefix fits.
                while (curr + root < max) {
                    room -= count[curr + root];
                    if (room <= 0) break;
                    ++curr;
                    room <<= 1;
                }
                if (next + (1 << curr) > capacity) return false;
                subBits = curr;
                subStart = next;
                next += 1 << curr;
                for (int i = 0; i < (1 << curr); ++i) table[subStart + i] = invalid;
                // The root slot links to the sub-table: Value is its start, and the low bits of Op
                // give its size in bits.
                table[prefix] = TableEntry{std::uint16_t(subStart), std::uint8_t(root),
                                           std::uint8_t(LinkFlag | subBits)};
                low = prefix;
            }
            std::uint32_t drop = len - std::uint32_t(root);
            TableEntry e{std::uint16_t(sym), std::uint8_t(drop), 0};
            // As with root entries, the code is repeated across every sub-table slot whose low
            // drop bits match its remaining bits.
            for (int i = int(reversed >> root); i < (1 << subBits); i += 1 << drop) table[subStart + i] = e;
        }
        --count[len];
        ++code;
    }
    return true;
}

// Decodes one symbol; -1 for a code not in the table.
inline int DecodeSymbol(const TableEntry* table, std::uint32_t root) {
    // NeedBits may pull in bits past the current symbol; unused bits stay in BitBuffer for the
    // next read.
    NeedBits(root);
    TableEntry e = table[BitBuffer & ((1u << root) - 1)];
    if (e.Op == 0) {
        DropBits(e.Bits);
        return e.Value;
    }
    if (e.Op == Invalid) return -1;
    // Link entries carry the sub-table's bit count in the low four bits of Op.
    std::uint32_t sub = e.Op & 0x0F;
    NeedBits(root + sub);
    TableEntry s = table[e.Value + ((BitBuffer >> root) & ((1u << sub) - 1))];
    if (s.Op != 0) return -1;
    DropBits(root + s.Bits);
    return s.Value;
}

// Uses the fixed code's literal lengths (8, 9, 7 and 8 bits across the four ranges) and 32
// five-bit distance codes, built once per process.
void BuildFixedTables() {
    if (FixedTablesBuilt) return;
    std::uint8_t lengths[288];
    for (int i = 0; i < 144; ++i) lengths[i] = 8;
    for (int i = 144; i < 256; ++i) lengths[i] = 9;
    for (int i = 256; i < 280; ++i) lengths[i] = 7;
    for (int i = 280; i < 288; ++i) lengths[i] = 8;
    BuildTable(lengths, 288, 7, FixedLiterals, LiteralTableCapacity, false);
    std::uint8_t distances[32];
    std::memset(distances, 5, sizeof distances);
    BuildTable(distances, 32, 5, FixedDistances, DistanceTableCapacity, false);
    FixedTablesBuilt = true;
}

// Continue means the block ended normally, Stop that the sink has everything it wants, and Fail
// that FailCode holds the error.
enum class Step { Continue, Stop, Fail };
std::int32_t FailCode = 0;

Step Fail(std::int32_t code) {
    FailCode = code;
    return Step::Fail;
}

Step StoredBlock() {
    // A stored block starts on a byte boundary, so the rest of the current byte is skipped.
    DropBits(BitCount & 7);
    std::uint32_t length = TakeBits(16);
    std::uint32_t complement = TakeBits(16);
    if (InputExhausted) return Fail(InflateInputEnded);
    // The length must be followed by its ones' complement.
    if ((length ^ 0xFFFF) != complement) return Fail(InflateBadData);
    // Whole bytes still in the bit buffer come first, then the input buffer.
    while (length > 0 && BitCount >= 8) {
        Window[WindowPos++] = std::uint8_t(BitBuffer);
        DropBits(8);
        --length;
        if (KnownHistory < WindowSize) ++KnownHistory;
        if (WindowPos == WindowSize && FlushFullWindow()) return Step::Stop;
    }
    // Next come direct copies from the input buffer, each capped by the input left in the chunk
    // and the room before the window's end.
    while (length > 0) {
        if (InputPos == InputLength) Refill();
        if (InputExhausted) return Fail(InflateInputEnded);
        std::uint32_t n = length;
        n = n < InputLength - InputPos ? n : InputLength - InputPos;
        n = n < WindowSize - WindowPos ? n : WindowSize - WindowPos;
        std::memcpy(Window + WindowPos, InputBuffer + InputPos, n);
        InputPos += n;
        WindowPos += n;
        length -= n;
        KnownHistory = KnownHistory + n > WindowSize ? WindowSize : KnownHistory + n;
        if (WindowPos == WindowSize && FlushFullWindow()) return Step::Stop;
    }
    return Step::Continue;
}

// Decodes literal and length-distance symbols into the window until end-of-block (256), flushing
// each time the window fills.
Step HuffmanBlock(const TableEntry* literals, std::uint32_t literalRoot, const TableEntry* distances,
                  std::uint32_t distanceRoot) {
    for (;;) {
        if (InputExhausted) return Fail(InflateInputEnded);
        int sym = DecodeSymbol(literals, literalRoot);
        if (sym < 0) return Fail(InflateBadData);
        if (sym < 256) {
            Window[WindowPos++] = std::uint8_t(sym);
            if (KnownHistory < WindowSize) ++KnownHistory;
            if (WindowPos == WindowSize && FlushFullWindow()) return Step::Stop;
            continue;
        }
        if (sym == 256) return Step::Continue;
        sym -= 257;
        if (sym >= 29) return Fail(InflateBadData);
        // Example: symbol 265 is index 8, base 11 with one extra bit, giving length 11 or 12.
        // Symbols 286 and 287 give index 29 or 30 and fail.
        std::uint32_t length = LengthBase[sym] + TakeBits(LengthExtra[sym]);
        int d = DecodeSymbol(distances, distanceRoot);
        if (d < 0 || d >= 30) return Fail(InflateBadData);
        std::uint32_t distance = DistanceBase[d] + TakeBits(DistanceExtra[d]);
        if (InputExhausted) return Fail(InflateInputEnded);
        // A distance beyond the history this call knows about would read bytes that were never
        // written or restored.
        if (distance > KnownHistory) return Fail(InflateBadData);
        KnownHistory = KnownHistory + length > WindowSize ? WindowSize : KnownHistory + length;

        // The window size is a power of two, so masking wraps the source position behind the write
        // position.
        std::uint32_t from = (WindowPos - distance) & (WindowSize - 1);
        while (length > 0) {
            std::uint32_t n = length;
            // Each piece stops at the window's end or the source's end, so neither side wraps
            // inside a copy, and a full window is flushed in between.
            n = n < WindowSize - WindowPos ? n : WindowSize - WindowPos;
            n = n < WindowSize - from ? n : WindowSize - from;
            std::uint8_t* d8 = Window + WindowPos;
            const std::uint8_t* s8 = Window + from;
            // When the distance is shorter than the piece, bytes written earlier in the piece are
            // the source of later ones, so they are copied one at a time: distance 1 with length 5
            // repeats the last byte five times.
            if (distance >= n) {
                std::memcpy(d8, s8, n);
            } else {
                for (std::uint32_t i = 0; i < n; ++i) d8[i] = s8[i];
            }
            WindowPos += n;
            from = (from + n) & (WindowSize - 1);
            length -= n;
            if (WindowPos == WindowSize && FlushFullWindow()) return Step::Stop;
        }
    }
}

Step DynamicBlock() {
    // Header counts: 257-288 literal/length lengths, 1-32 distance lengths and 4-19 code-length
    // lengths, the last sent in CodeLengthOrder.
    std::uint32_t literalCount = TakeBits(5) + 257;
    std::uint32_t distanceCount = TakeBits(5) + 1;
    std::uint32_t codeLengthCount = TakeBits(4) + 4;
    std::uint8_t codeLengths[19] = {};
    for (std::uint32_t i = 0; i < codeLengthCount; ++i) codeLengths[CodeLengthOrder[i]] = std::uint8_t(TakeBits(3));
    if (InputExhausted) return Fail(InflateInputEnded);
    if (!BuildTable(codeLengths, 19, 7, CodeLengthTable, 128, false)) return Fail(InflateBadData);

    // Both alphabets' lengths are decoded as one run, so a repeat may cross from the literal
    // lengths into the distance lengths.
    std::uint8_t lengths[288 + 32] = {};
    std::uint32_t total = literalCount + distanceCount;
    std::uint32_t at = 0;
    while (at < total) {
        if (InputExhausted) return Fail(InflateInputEnded);
        int sym = DecodeSymbol(CodeLengthTable, 7);
        if (sym < 0) return Fail(InflateBadData);
        if (sym < 16) {
            lengths[at++] = std::uint8_t(sym);
            continue;
        }
        std::uint8_t value = 0;
        std::uint32_t repeat;
        // 16 repeats the previous length 3-6 times, 17 writes 3-10 zeros, and 18 writes 11-138
        // zeros.
        if (sym == 16) {
            if (at == 0) return Fail(InflateBadData);
            value = lengths[at - 1];
            repeat = 3 + TakeBits(2);
        } else if (sym == 17) {
            repeat = 3 + TakeBits(3);
        } else {
            repeat = 11 + TakeBits(7);
        }
        if (repeat > total - at) return Fail(InflateBadData);
        while (repeat--) lengths[at++] = value;
    }
    if (InputExhausted) return Fail(InflateInputEnded);
    // The literal lengths must form a complete code. The distance code may be incomplete, as when
    // only one distance code or none is used.
    if (!BuildTable(lengths, int(literalCount), 9, DynamicLiterals, LiteralTableCapacity, false) ||
        !BuildTable(lengths + literalCount, int(distanceCount), 6, DynamicDistances, DistanceTableCapacity,
                    true))
        return Fail(InflateBadData);
    return HuffmanBlock(DynamicLiterals, 9, DynamicDistances, 6);
}

// Copies chunks (16-bit offset, 16-bit count, data) into the window, in the same layout
// WindowDataValid accepts. Window bytes the chunks don't cover stay zero from calloc.
bool RestoreWindow(const std::uint8_t* data, std::uint32_t length) {
    std::uint32_t at = 0;
    while (at < length) {
        if (length - at < 4) return false;
        std::uint32_t offset = std::uint32_t(data[at]) | std::uint32_t(data[at + 1]) << 8;
        std::uint32_t n = std::uint32_t(data[at + 2]) | std::uint32_t(data[at + 3]) << 8;
        at += 4;
        if (n > length - at || offset + n > WindowSize) return false;
        std::memcpy(Window + offset, data + at, n);
        at += n;
    }
    return true;
}

// Reads block headers until the final block ends or the sink stops decoding. Block type 3 does not
// exist and fails.
std::int32_t Decode() {
    for (;;) {
        if (InputExhausted) return InflateInputEnded;
        std::uint32_t last = TakeBits(1);
        std::uint32_t type = TakeBits(2);
        if (InputExhausted) return InflateInputEnded;
        Step step;
        if (type == 0) step = StoredBlock();
        else if (type == 1) step = HuffmanBlock(FixedLiterals, 7, FixedDistances, 5);
        else if (type == 2) step = DynamicBlock();
        else return InflateBadData;
        if (step == Step::Fail) return FailCode;
        // The sink has what it wants, so the rest of the stream is not decoded.
        if (step == Step::Stop) return InflateOk;
        if (last) break;
    }
    // After the final block, the partly filled window holds bytes not yet handed on.
    Sink(Window + FlushStart, WindowPos - FlushStart);
    return InflateOk;
}

} // namespace

// Decodes one deflate entry into the OutputSink the caller set up beforehand. It starts either
// from the entry's beginning or from a restart point's input offset, window position, bit state
// and saved window. It returns InflateOk or an error code and always frees its window.
std::int32_t InflateEntry(int archiveFile, std::int32_t dataOffset, std::int32_t compressedSize,
                          std::int32_t method, std::uint32_t inputOffset, std::uint16_t windowPosition,
                          std::uint16_t bitBuffer, std::uint8_t bitCount, const std::uint8_t* windowData,
                          std::uint16_t windowDataLength) {
    if (method != 8) return InflateBadMethod;
    BuildFixedTables();
    // A fresh zeroed window is allocated per call; nothing from an earlier decode is reused.
    Window = static_cast<std::uint8_t*>(std::calloc(WindowSize, 1));
    if (!Window) return InflateNoWindow;

    std::int32_t result = InflateOk;
    if (windowPosition >= WindowSize || bitCount > 16) result = InflateBadData;
    KnownHistory = 0;
    // Restored data makes the whole window count as history. A restart point without window data
    // leaves KnownHistory at 0, so a back-reference reaching before the restart fails.
    if (result == InflateOk && (windowData || windowDataLength)) {
        if (!windowData && windowDataLength) result = InflateBadData;
        else if (!RestoreWindow(windowData, windowDataLength)) result = InflateBadData;
        KnownHistory = WindowSize;
    }
    if (result == InflateOk) {
        InputFile = archiveFile;
        InputFileOffset = std::int64_t(dataOffset) + inputOffset;
        InputLimit = std::int64_t(compressedSize) + 2;
        // InputConsumed counts from the data start, so restarting at an input offset keeps the
        // InputLimit comparison on the same scale.
        InputConsumed = inputOffset;
        InputExhausted = false;
        InputLength = 0;
        InputPos = 0;
        WindowPos = windowPosition;
        // Only bytes produced by this call go to the sink, never restored history.
        FlushStart = windowPosition;
        // Only the low bitCount bits of the saved buffer are meaningful.
        BitBuffer = bitBuffer & ((1u << bitCount) - 1);
        BitCount = bitCount;
        result = Decode();
    }
    std::free(Window);
    Window = nullptr;
    return result;
}

} // namespace vyr

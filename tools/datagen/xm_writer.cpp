/*
 * Serializes an XmModule into an in-memory XM 1.04 byte image. WriteXm clears the output and runs
 * Check over every limit. It then writes the module header with a fixed 256-slot order table, each
 * pattern through PutPattern and each instrument with its single sample through PutInstrument, all
 * little-endian through Put8, Put16 and Put32. Check must pass first, because the writers narrow
 * counts and values into byte and 16-bit fields without testing them.
 */
#include "datagen/xm_writer.h"

#include <cstring>

namespace vyr::datagen {

namespace {

// Only the low byte of v is kept.
void Put8(std::vector<std::uint8_t>& o, std::uint32_t v) { o.push_back(static_cast<std::uint8_t>(v)); }
// Little-endian, low byte first: 0x0104 becomes 04 01.
void Put16(std::vector<std::uint8_t>& o, std::uint32_t v) {
    Put8(o, v & 0xFF);
    Put8(o, (v >> 8) & 0xFF);
}
void Put32(std::vector<std::uint8_t>& o, std::uint32_t v) {
    Put16(o, v & 0xFFFF);
    Put16(o, v >> 16);
}
// Fixed-width text field, cut and padded with zeros.
void PutText(std::vector<std::uint8_t>& o, const std::string& s, std::size_t width) {
    // Longer strings are cut; a string exactly width long gets no terminating zero.
    for (std::size_t i = 0; i < width; ++i) Put8(o, i < s.size() ? static_cast<std::uint8_t>(s[i]) : 0);
}
// Overwrites four bytes already reserved at `at`, low byte first, so o must already reach at + 3.
void Patch32(std::vector<std::uint8_t>& o, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) o[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Returns false so a check can end with `return Fail(...)`; error may be null.
bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// Stops at the first broken rule. Orders are checked as non-empty before the restart position is
// compared with their size.
bool Check(const XmModule& m, std::string* error) {
    if (m.Channels < 1 || m.Channels > 32) return Fail(error, "channel count must be 1..32");
    if (m.Speed < 1 || m.Speed > 31) return Fail(error, "speed must be 1..31");
    if (m.Bpm < 32 || m.Bpm > 255) return Fail(error, "BPM must be 32..255");
    if (m.Orders.empty() || m.Orders.size() > 256) return Fail(error, "order table must hold 1..256 entries");
    if (m.RestartPosition < 0 || m.RestartPosition >= static_cast<std::int32_t>(m.Orders.size()))
        return Fail(error, "restart position outside the order table");
    if (m.Patterns.empty() || m.Patterns.size() > 256) return Fail(error, "pattern count must be 1..256");
    if (m.Instruments.size() > 128) return Fail(error, "at most 128 instruments");
    for (std::uint8_t o : m.Orders)
        if (o >= m.Patterns.size()) return Fail(error, "order entry names a missing pattern");
    for (const XmPattern& p : m.Patterns) {
        if (p.Rows < 1 || p.Rows > 256) return Fail(error, "pattern rows must be 1..256");
        // Fewer cells are allowed; PutPattern writes the missing ones as empty.
        if (p.Cells.size() > static_cast<std::size_t>(p.Rows) * m.Channels)
            return Fail(error, "pattern has more cells than rows x channels");
        for (const XmCell& c : p.Cells) {
            if (c.Note > XmNoteOff) return Fail(error, "note must be 0..97");
            // Instrument numbers are 1-based with 0 meaning none, so a value equal to the
            // instrument count is valid.
            if (c.Instrument > m.Instruments.size()) return Fail(error, "cell names a missing instrument");
            if (c.Effect > 35) return Fail(error, "effect must be 0..35");
        }
    }
    for (const XmInstrument& in : m.Instruments) {
        if (in.Volume > 64) return Fail(error, "sample volume must be 0..64");
        if (in.VolumeEnvelope.size() > 12) return Fail(error, "at most 12 envelope points");
        for (std::size_t i = 0; i < in.VolumeEnvelope.size(); ++i) {
            if (in.VolumeEnvelope[i].Value > 64) return Fail(error, "envelope value must be 0..64");
            if (i > 0 && in.VolumeEnvelope[i].Tick <= in.VolumeEnvelope[i - 1].Tick)
                return Fail(error, "envelope ticks must increase");
        }
        // The sustain index must lie below the point count; -1, meaning none, passes.
        if (in.VolumeSustain >= static_cast<std::int32_t>(in.VolumeEnvelope.size()))
            return Fail(error, "sustain point outside the envelope");
        const std::uint64_t n = in.Samples.size();
        // The limit keeps frames times two bytes within 32 bits: 0x3FFFFFFF * 2 = 0x7FFFFFFE.
        if (n > 0x3FFFFFFF) return Fail(error, "sample too long");
        // The sum is taken in 64 bits so LoopStart + LoopLength cannot wrap past the check.
        if (in.Loop != XmNoLoop &&
            (in.LoopLength == 0 || std::uint64_t{in.LoopStart} + in.LoopLength > n))
            return Fail(error, "sample loop outside the sample");
    }
    return true;
}

// Each cell becomes either a mask byte (0x80 plus one bit per non-zero field) followed by those
// fields, or the five raw bytes.
void PutPattern(std::vector<std::uint8_t>& o, const XmPattern& p, std::int32_t channels) {
    std::vector<std::uint8_t> packed;
    const std::size_t cells = static_cast<std::size_t>(p.Rows) * channels;
    for (std::size_t i = 0; i < cells; ++i) {
        // Cells past the end of Cells are empty and cost one byte, 0x80.
        const XmCell c = i < p.Cells.size() ? p.Cells[i] : XmCell{};
        std::uint8_t mask = 0x80;
        if (c.Note) mask |= 0x01;
        if (c.Instrument) mask |= 0x02;
        if (c.Volume) mask |= 0x04;
        if (c.Effect) mask |= 0x08;
        if (c.Param) mask |= 0x10;
        // A cell with every field costs 5 bytes unpacked, 6 with the mask.
        if (mask == 0x9F) {
            packed.insert(packed.end(), {c.Note, c.Instrument, c.Volume, c.Effect, c.Param});
            continue;
        }
        // A cell with only note 49 yields mask 0x81 followed by 49: two bytes instead of five.
        packed.push_back(mask);
        if (c.Note) packed.push_back(c.Note);
        if (c.Instrument) packed.push_back(c.Instrument);
        if (c.Volume) packed.push_back(c.Volume);
        if (c.Effect) packed.push_back(c.Effect);
        if (c.Param) packed.push_back(c.Param);
    }
    Put32(o, 9);                 // pattern header length
    Put8(o, 0);                  // packing type
    Put16(o, static_cast<std::uint32_t>(p.Rows));
    // The packed size fits 16 bits under Check's limits: at most 256 rows x 32 channels x 5 bytes
    // = 40960.
    Put16(o, static_cast<std::uint32_t>(packed.size()));
    o.insert(o.end(), packed.begin(), packed.end());
}

void PutInstrument(std::vector<std::uint8_t>& o, const XmInstrument& in) {
    // The start is remembered so the header length can be patched once the header is complete.
    const std::size_t start = o.size();
    Put32(o, 0);                 // header size, patched below
    PutText(o, in.Name, 22);
    Put8(o, 0);                  // type
    Put16(o, 1);                 // one sample
    Put32(o, 40);                // sample header size
    for (int i = 0; i < 96; ++i) Put8(o, 0);   // every note plays sample 0
    for (int i = 0; i < 12; ++i) {
        const bool used = i < static_cast<int>(in.VolumeEnvelope.size());
        Put16(o, used ? in.VolumeEnvelope[i].Tick : 0);
        Put16(o, used ? in.VolumeEnvelope[i].Value : 0);
    }
    for (int i = 0; i < 12; ++i) Put32(o, 0);  // no panning envelope
    // The envelope point count; all 12 slots above are written regardless.
    Put8(o, static_cast<std::uint32_t>(in.VolumeEnvelope.size()));
    Put8(o, 0);
    // A missing sustain (-1) is written as 0, and the sustain bit in the type byte stays clear, so
    // the 0 is not used.
    Put8(o, in.VolumeSustain >= 0 ? static_cast<std::uint32_t>(in.VolumeSustain) : 0);
    Put8(o, 0);                  // volume loop start
    Put8(o, 0);                  // volume loop end
    Put8(o, 0);
    Put8(o, 0);
    Put8(o, 0);
    std::uint32_t volType = 0;
    if (!in.VolumeEnvelope.empty()) volType |= 1;
    // Bit 1 turns the volume envelope on; bit 2 adds sustain and is only set along with bit 1.
    if (!in.VolumeEnvelope.empty() && in.VolumeSustain >= 0) volType |= 2;
    Put8(o, volType);
    Put8(o, 0);                  // panning envelope type
    Put8(o, 0);                  // vibrato type, sweep, depth, rate
    Put8(o, 0);
    Put8(o, 0);
    Put8(o, 0);
    Put16(o, in.Fadeout);
    for (int i = 0; i < 22; ++i) Put8(o, 0);   // reserved
    // The length counts from `start`, including the size field itself, and comes to 263 bytes
    // here.
    Patch32(o, start, static_cast<std::uint32_t>(o.size() - start));

    // Sample lengths in the header are in bytes: 1000 sixteen-bit frames give 2000.
    const std::uint32_t width = in.SixteenBit ? 2 : 1;
    const std::uint32_t frames = static_cast<std::uint32_t>(in.Samples.size());
    Put32(o, frames * width);
    Put32(o, in.Loop != XmNoLoop ? in.LoopStart * width : 0);
    Put32(o, in.Loop != XmNoLoop ? in.LoopLength * width : 0);
    Put8(o, in.Volume);
    Put8(o, static_cast<std::uint8_t>(in.Finetune));
    // The loop type goes in the low bits; 0x10 marks 16-bit data.
    Put8(o, static_cast<std::uint32_t>(in.Loop) | (in.SixteenBit ? 0x10u : 0u));
    Put8(o, in.Panning);
    Put8(o, static_cast<std::uint8_t>(in.RelativeNote));
    Put8(o, 0);
    PutText(o, in.Name, 22);

    // Sample data is stored as differences from the previous sample.
    std::int32_t previous = 0;
    // Samples 10, 12 and 5 are stored as 10, 2 and -7 (0xF9 in 8-bit).
    for (std::int16_t s : in.Samples) {
        std::int32_t v = s;
        if (!in.SixteenBit) {
            // Clamping comes before the difference, and `previous` holds the clamped value, so
            // decoding rebuilds the clamped waveform.
            if (v < -128) v = -128;
            if (v > 127) v = 127;
            Put8(o, static_cast<std::uint32_t>(v - previous) & 0xFF);
        } else {
            // Differences wrap modulo 65536, which a decoder undoes by summing with the same wrap.
            Put16(o, static_cast<std::uint32_t>(v - previous) & 0xFFFF);
        }
        previous = v;
    }
}

} // namespace

// Cells are row-major: with 8 channels, row 2 channel 3 is index 19. Growing fills with empty
// cells.
XmCell& XmAt(XmPattern& pattern, std::int32_t channels, std::int32_t row, std::int32_t channel) {
    const std::size_t need = static_cast<std::size_t>(pattern.Rows) * channels;
    if (pattern.Cells.size() < need) pattern.Cells.resize(need);
    return pattern.Cells[static_cast<std::size_t>(row) * channels + channel];
}

bool WriteXm(const XmModule& m, std::vector<std::uint8_t>& out, std::string* error) {
    // Cleared first, so `out` stays empty when Check fails.
    out.clear();
    if (!Check(m, error)) return false;
    static const char kId[] = "Extended Module: ";
    // The 17 identifier bytes are copied without the string's terminating zero.
    out.insert(out.end(), kId, kId + 17);
    PutText(out, m.Name, 20);
    Put8(out, 0x1A);
    PutText(out, "vyrdata", 20);
    Put16(out, 0x0104);
    // 276 = the 4-byte size field plus eight 16-bit fields (20 bytes) plus 256 order bytes.
    Put32(out, 276);             // header size from here: fields + 256 orders
    Put16(out, static_cast<std::uint32_t>(m.Orders.size()));
    Put16(out, static_cast<std::uint32_t>(m.RestartPosition));
    Put16(out, static_cast<std::uint32_t>(m.Channels));
    Put16(out, static_cast<std::uint32_t>(m.Patterns.size()));
    Put16(out, static_cast<std::uint32_t>(m.Instruments.size()));
    Put16(out, m.LinearFrequencies ? 1 : 0);
    Put16(out, static_cast<std::uint32_t>(m.Speed));
    Put16(out, static_cast<std::uint32_t>(m.Bpm));
    // Order slots beyond the table's length are written as 0.
    for (int i = 0; i < 256; ++i) Put8(out, i < static_cast<int>(m.Orders.size()) ? m.Orders[i] : 0);
    // Patterns must precede instruments in the file.
    for (const XmPattern& p : m.Patterns) PutPattern(out, p, m.Channels);
    for (const XmInstrument& in : m.Instruments) PutInstrument(out, in);
    return true;
}

} // namespace vyr::datagen

// Writes extended tracker modules (XM 1.04) made in code: the show's music and
// the test modules of the sound layer. The bytes depend only on the input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vyr::datagen {

// Effect numbers as they are stored in the pattern data (0..35). Only the ones
// the show's music is likely to need are named; any other number 0..35 is
// written as given.
enum XmEffect : std::uint8_t {
    XmArpeggio = 0x00,
    XmPortaUp = 0x01,
    XmPortaDown = 0x02,
    XmTonePorta = 0x03,
    XmVibrato = 0x04,
    XmVolumeSlide = 0x0A,
    XmPositionJump = 0x0B,   // Bxx: continue at order position xx
    XmSetVolume = 0x0C,
    XmPatternBreak = 0x0D,   // Dxy: next position, row 10*x+y (BCD as trackers enter it)
    XmExtended = 0x0E,
    XmSetSpeed = 0x0F,       // F01..F1F speed (ticks per row), F20..FFF BPM
    XmSetGlobalVolume = 0x10,
    XmSync = 32,             // W: the sync command; the parameter is the sync number
};

constexpr std::uint8_t XmNoteOff = 97;   // key off; notes are 1..96 (C-0 = 1)

// One cell of a pattern. Zero means "empty" for every field: Note 0 = no
// note, Instrument 0 = none, Volume 0 = no volume column (0x10..0x50 sets
// 0..64), Effect 0 with Param 0 = no effect.
struct XmCell {
    std::uint8_t Note = 0;
    std::uint8_t Instrument = 0;
    std::uint8_t Volume = 0;
    std::uint8_t Effect = 0;
    std::uint8_t Param = 0;
};

struct XmPattern {
    std::int32_t Rows = 64;          // 1..256
    std::vector<XmCell> Cells;       // Rows x channel count, row-major; missing cells are empty
};

struct XmEnvelopePoint {
    std::uint16_t Tick = 0;          // ticks from note start, increasing
    std::uint16_t Value = 0;         // 0..64
};

enum XmLoopType : std::uint8_t { XmNoLoop = 0, XmForwardLoop = 1, XmPingPongLoop = 2 };

// One instrument with one sample playing on every note.
struct XmInstrument {
    std::string Name;                // cut to 22 characters
    bool SixteenBit = false;
    std::vector<std::int16_t> Samples;  // the waveform; 8-bit samples use -128..127
    XmLoopType Loop = XmNoLoop;
    std::uint32_t LoopStart = 0;     // in sample frames
    std::uint32_t LoopLength = 0;    // in sample frames
    std::uint8_t Volume = 64;        // 0..64
    std::int8_t Finetune = 0;        // -128..127 (1/128 semitone)
    std::int8_t RelativeNote = 0;    // semitones from C-4 = 8363 Hz
    std::uint8_t Panning = 128;      // 0 left .. 255 right
    std::vector<XmEnvelopePoint> VolumeEnvelope;  // empty: none; at most 12 points
    std::int32_t VolumeSustain = -1; // index of the sustain point, -1: none
    std::uint16_t Fadeout = 0;       // volume fade after key off
};

struct XmModule {
    std::string Name;                // cut to 20 characters
    std::int32_t Channels = 8;       // 1..32 (even counts are what most players expect)
    std::int32_t Speed = 6;          // ticks per row
    std::int32_t Bpm = 125;
    std::int32_t RestartPosition = 0;
    bool LinearFrequencies = true;
    std::vector<std::uint8_t> Orders;     // pattern numbers, 1..256 entries
    std::vector<XmPattern> Patterns;      // at most 256
    std::vector<XmInstrument> Instruments; // at most 128
};

// Checks the module's limits and writes it. Returns false (and leaves `out`
// empty) when a count, a row number, an order entry or an envelope is out of
// range; `error`, when given, then names the problem.
bool WriteXm(const XmModule& module, std::vector<std::uint8_t>& out, std::string* error = nullptr);

// Convenience for building patterns: the cell at (row, channel), growing the
// cell array to Rows x channels on first use.
XmCell& XmAt(XmPattern& pattern, std::int32_t channels, std::int32_t row, std::int32_t channel);

} // namespace vyr::datagen

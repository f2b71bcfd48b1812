// The show's music, composed in code: synthesized drums, bass, pads, lead and
// arpeggios in A minor, one 16-row pattern per module position (125 BPM,
// speed 6: 1.92 s each), sections that follow the scenes, a build-up before
// every scene change, and the sync commands on channel 0, which plays no note.
#include <cmath>
#include <cstdint>

#include "datagen/entry.h"
#include "datagen/xm_writer.h"

namespace vyr::datagen {

namespace {

constexpr double kTau = 6.283185307179586;
constexpr int kRows = 16;
constexpr int kPositions = 124; // the last one carries sync 0xFF and the final chord

enum Channel { ChSync, ChKick, ChSnare, ChHat, ChBass, ChPad1, ChPad2, ChPad3, ChLead, ChArp, kChannels };
enum Instrument { InKick = 1, InSnare, InHat, InCrash, InBass, InPad, InLead, InArp };

struct SyncMark {
    int Position;
    int Number;
};

// The show's sync plan: every sync at row 0 of its position.
constexpr SyncMark kSyncPlan[] = {
    {0, 0x00},   {10, 0x01},  {12, 0x02},  {14, 0x03},  {16, 0x11}, {20, 0x04}, {22, 0x05}, {30, 0x06},
    {47, 0x07},  {53, 0x09},  {54, 0x08},  {60, 0x10},  {63, 0x12}, {67, 0x13}, {70, 0x14}, {78, 0x15},
    {80, 0x16},  {82, 0x18},  {84, 0x19},  {86, 0x17},  {87, 0x20}, {89, 0x21}, {90, 0x17}, {94, 0x22},
    {100, 0x29}, {102, 0x23}, {110, 0x30}, {112, 0x31}, {120, 0xFE}, {123, 0xFF},
};

// ---- Instruments -------------------------------------------------------

std::uint32_t g_noise = 0x1234567u;
double Noise() {
    g_noise = g_noise * 1664525u + 1013904223u;
    return static_cast<double>(g_noise >> 8) / 8388608.0 - 1.0;
}

std::vector<std::int16_t> ToPcm(const std::vector<double>& x, double peak) {
    double m = 1e-9;
    for (double v : x) m = std::fmax(m, std::fabs(v));
    std::vector<std::int16_t> out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) out[i] = static_cast<std::int16_t>(std::lround(x[i] / m * peak * 32767));
    return out;
}

// Every sample is normalised to the same peak, a little below full scale so
// that the players' interpolation cannot overshoot it; the mix is made with
// the volumes.
constexpr double kPeak = 0.97;

// Drums are sampled at 4 x 8363 Hz and played at C-4 with relative note +24.
constexpr double kDrumRate = 33452.0;

XmInstrument Drum(const char* name, std::vector<double> wave, double peak, std::uint8_t volume) {
    XmInstrument in;
    in.Name = name;
    in.SixteenBit = true;
    in.Samples = ToPcm(wave, peak);
    in.Volume = volume;
    in.RelativeNote = 24;
    return in;
}

XmInstrument Kick() {
    std::vector<double> w(static_cast<std::size_t>(0.4 * kDrumRate));
    double phase = 0;
    for (std::size_t i = 0; i < w.size(); ++i) {
        double t = i / kDrumRate;
        phase += kTau * (44 + 120 * std::exp(-t * 28)) / kDrumRate;
        w[i] = std::sin(phase) * std::exp(-t * 6.5) + 0.3 * Noise() * std::exp(-t * 300);
    }
    return Drum("kick", w, kPeak, 64);
}

XmInstrument Snare() {
    std::vector<double> w(static_cast<std::size_t>(0.28 * kDrumRate));
    double lp = 0;
    for (std::size_t i = 0; i < w.size(); ++i) {
        double t = i / kDrumRate;
        double n = Noise();
        lp += 0.35 * (n - lp);
        w[i] = lp * std::exp(-t * 16) + 0.5 * std::sin(kTau * 185 * t) * std::exp(-t * 28);
    }
    return Drum("snare", w, kPeak, 60);
}

XmInstrument Hat(const char* name, double seconds, double decay) {
    std::vector<double> w(static_cast<std::size_t>(seconds * kDrumRate));
    double lp = 0;
    for (std::size_t i = 0; i < w.size(); ++i) {
        double t = i / kDrumRate;
        double n = Noise();
        lp += 0.5 * (n - lp);
        w[i] = (n - lp) * std::exp(-t * decay); // the high half of the noise
    }
    return Drum(name, w, kPeak, 56);
}

// Tonal instruments loop a whole number of cycles of 64 samples: played at
// 2 x 8363 Hz (relative note +12), note C-4 sounds at 261 Hz.
XmInstrument Tonal(const char* name, std::vector<double> wave, double peak, std::uint8_t volume,
                   std::vector<XmEnvelopePoint> env, int sustain, std::uint16_t fadeout) {
    XmInstrument in;
    in.Name = name;
    in.SixteenBit = true;
    in.Samples = ToPcm(wave, peak);
    in.Loop = XmForwardLoop;
    in.LoopStart = 0;
    in.LoopLength = static_cast<std::uint32_t>(wave.size());
    in.Volume = volume;
    in.RelativeNote = 12;
    in.VolumeEnvelope = std::move(env);
    in.VolumeSustain = sustain;
    in.Fadeout = fadeout;
    return in;
}

// Band-limited saw and square by their harmonics.
double Saw(double x, int harmonics) {
    double s = 0;
    for (int k = 1; k <= harmonics; ++k) s += std::sin(k * x) / k;
    return s;
}
double Square(double x, int harmonics) {
    double s = 0;
    for (int k = 1; k <= harmonics; k += 2) s += std::sin(k * x) / k;
    return s;
}

XmInstrument Bass() {
    std::vector<double> w(64);
    for (int i = 0; i < 64; ++i) {
        double x = kTau * i / 64;
        w[i] = 0.6 * Saw(x, 10) + 0.5 * Square(x, 9);
    }
    return Tonal("bass", w, kPeak, 64, {{0, 64}, {8, 50}, {30, 42}}, 2, 600);
}

XmInstrument Pad() {
    // Three saws 64, 63 and 65 cycles over the loop: a slow chorus.
    std::vector<double> w(4096);
    for (int i = 0; i < 4096; ++i) {
        double x = kTau * i / 4096;
        w[i] = Saw(64 * x, 8) + 0.8 * Saw(63 * x, 8) + 0.8 * Saw(65 * x, 8);
    }
    return Tonal("pad", w, kPeak, 64, {{0, 0}, {20, 44}, {45, 52}, {80, 44}}, 3, 300);
}

XmInstrument Lead() {
    // A square and a saw 128 and 129 cycles over the loop: slightly detuned.
    std::vector<double> w(8192);
    for (int i = 0; i < 8192; ++i) {
        double x = kTau * i / 8192;
        w[i] = Square(128 * x, 11) + 0.6 * Saw(129 * x, 10);
    }
    return Tonal("lead", w, kPeak, 64, {{0, 0}, {2, 60}, {12, 46}, {40, 40}}, 3, 900);
}

XmInstrument Arp() {
    std::vector<double> w(64);
    for (int i = 0; i < 64; ++i) {
        double x = kTau * i / 64;
        w[i] = std::sin(x) + 0.35 * std::sin(2 * x) + 0.2 * std::sin(3 * x) + 0.1 * std::sin(5 * x);
    }
    return Tonal("pluck", w, kPeak, 64, {{0, 64}, {5, 34}, {16, 12}, {40, 0}}, -1, 0);
}

// ---- Composition -------------------------------------------------------

struct Chord {
    int Root;   // semitones from A
    bool Minor;
};

const Chord kProgressions[3][4] = {
    {{0, true}, {-4, false}, {3, false}, {-2, false}},  // Am F C G
    {{0, true}, {0, true}, {-4, false}, {-2, false}},   // Am Am F G
    {{0, true}, {5, true}, {7, true}, {0, true}},       // Am Dm Em Am
};

struct Section {
    int From, To;     // positions [From, To)
    int Key;          // transposition in semitones
    int Prog;
    int Kick;         // 0 none, 1 soft, 2 four to the floor, 3 half time
    int Snare;        // 0 none, 1 beats 2 and 4, 2 beat 3
    int Hat;          // 0 none, 1 off-beat eighths, 2 sixteenths
    int BassStyle;    // 0 none, 1 long, 2 off-beat, 3 eighths, 4 sixteenths
    bool PadOn;
    int LeadTune;     // 0 none, 1 or 2
    int ArpStyle;     // 0 none, 1 eighths, 2 sixteenths
    int Level;        // loudness of the section in percent of the written volumes
};

const Section kSections[] = {
    {0, 4, 0, 0, 0, 0, 0, 0, true, 0, 1, 60},        // intro: pads and a slow arpeggio
    {4, 10, 0, 0, 1, 0, 1, 1, true, 0, 1, 72},
    {10, 12, 0, 0, 2, 0, 2, 1, true, 0, 2, 88},      // the centre drains: the beat arrives
    {12, 16, 0, 1, 2, 1, 1, 2, true, 0, 2, 100},      // hangar
    {16, 22, 0, 1, 2, 1, 2, 2, true, 1, 2, 106},
    {22, 30, 0, 0, 3, 0, 2, 1, true, 0, 1, 88},      // fog tube: half time
    {30, 38, 0, 0, 2, 1, 1, 3, true, 1, 2, 57},      // credits
    {38, 47, 0, 0, 2, 1, 2, 2, true, 2, 2, 72},
    {47, 54, 5, 2, 2, 0, 2, 4, false, 0, 2, 118},     // psycho: D minor, sixteenth bass
    {54, 60, 0, 1, 2, 1, 2, 2, true, 1, 0, 100},      // twist
    {60, 63, 0, 0, 0, 0, 0, 1, true, 2, 1, 66},      // title: breakdown
    {63, 67, 3, 2, 2, 2, 1, 4, false, 0, 2, 118},     // bump objects: C minor
    {67, 70, 3, 0, 0, 0, 0, 1, true, 0, 1, 64},      // mandala
    {70, 80, 2, 0, 2, 1, 2, 3, true, 1, 2, 110},      // mirror room: B minor
    {80, 90, -2, 2, 3, 2, 0, 3, true, 0, 0, 92},     // shadow: G minor, half time, dry and dark
    {90, 94, -2, 0, 1, 0, 0, 1, true, 0, 1, 64},     // portrait
    {94, 102, 0, 0, 2, 1, 2, 2, true, 2, 2, 106},     // greetings
    {102, 110, 0, 1, 2, 1, 1, 3, true, 1, 1, 100},    // cloth
    {110, 112, 0, 0, 2, 0, 2, 1, true, 0, 2, 96},    // warp out
    {112, 123, 0, 0, 2, 1, 2, 2, true, 1, 2, 118},    // kaleidoscope
    {123, 124, 0, 0, 0, 0, 0, 1, true, 0, 0, 70},    // the last chord
};

// Lead tunes: per bar of the four-bar progression, (row, semitones from A-4).
struct Note {
    int Row, Pitch;
};
const std::vector<Note> kTunes[2][4] = {
    {{{0, 0}, {3, 3}, {6, 7}, {8, 5}, {10, 3}, {12, 2}, {14, -2}},
     {{0, 3}, {3, 0}, {6, 8}, {8, 7}, {10, 3}, {12, 0}},
     {{0, 7}, {4, 3}, {6, 10}, {10, 7}, {12, 5}, {14, 3}},
     {{0, 2}, {3, 5}, {6, 10}, {8, 7}, {10, 5}, {12, 2}, {14, -2}}},
    {{{0, 12}, {4, 10}, {6, 7}, {8, 10}, {12, 12}},
     {{0, 8}, {4, 7}, {6, 3}, {8, 7}, {12, 8}},
     {{0, 7}, {4, 3}, {6, 0}, {8, 3}, {12, 7}},
     {{0, 5}, {4, 2}, {6, -2}, {8, 2}, {10, 5}, {12, 7}}},
};

// All sections together: the loudness of the whole piece.
constexpr int kGain = 126;

constexpr int kA2 = 34, kA4 = 58, kA5 = 70; // XM note numbers (C-0 = 1)

// The level of the pattern being composed, in percent: every written volume
// is scaled by it, so a section's loudness is one number.
int g_level = 100;

std::uint8_t Vol(int v) {
    v = (v * g_level + 50) / 100;
    return static_cast<std::uint8_t>(0x10 + (v < 0 ? 0 : v > 64 ? 64 : v));
}

void Put(XmPattern& p, int row, int ch, int note, int inst, int vol) {
    XmCell& c = XmAt(p, kChannels, row, ch);
    c.Note = static_cast<std::uint8_t>(note);
    c.Instrument = static_cast<std::uint8_t>(inst);
    c.Volume = Vol(vol);
}

// Keeps a note inside [lo, lo + 12).
int Fold(int note, int lo) {
    while (note < lo) note += 12;
    while (note >= lo + 12) note -= 12;
    return note;
}

bool StartsScene(int pos) {
    for (int p : {12, 22, 30, 47, 54, 60, 63, 67, 70, 80, 90, 94, 102, 110, 112})
        if (p == pos) return true;
    return false;
}

XmPattern Compose(int pos) {
    XmPattern p;
    p.Rows = kRows;
    XmAt(p, kChannels, kRows - 1, kChannels - 1); // full size, empty cells
    const Section* sec = &kSections[0];
    for (const Section& s : kSections)
        if (pos >= s.From && pos < s.To) sec = &s;
    const int bar = pos - sec->From;
    const Chord ch = kProgressions[sec->Prog][bar % 4];
    const int root = ch.Root + sec->Key;
    const int third = ch.Minor ? 3 : 4;
    const bool build = StartsScene(pos + 1);
    const bool last = pos == kPositions - 1;
    g_level = sec->Level * kGain / 100;
    if (build) g_level = g_level * 112 / 100; // the bar before a scene change swells into it

    for (const SyncMark& m : kSyncPlan)
        if (m.Position == pos) {
            XmCell& c = XmAt(p, kChannels, 0, ChSync);
            c.Effect = XmSync;
            c.Param = static_cast<std::uint8_t>(m.Number);
        }

    // Drums.
    for (int r = 0; r < kRows; ++r) {
        switch (sec->Kick) {
        case 1: if (r == 0 || r == 8) Put(p, r, ChKick, 49, InKick, 36); break;
        case 2: if (r % 4 == 0) Put(p, r, ChKick, 49, InKick, 60); break;
        case 3: if (r == 0 || r == 10) Put(p, r, ChKick, 49, InKick, 58); break;
        default: break;
        }
        if (!build) {
            if (sec->Snare == 1 && (r == 4 || r == 12)) Put(p, r, ChSnare, 49, InSnare, 46);
            if (sec->Snare == 2 && r == 8) Put(p, r, ChSnare, 49, InSnare, 50);
        }
        int hat = build ? 2 : sec->Hat;
        if (hat == 1 && r % 4 == 2) Put(p, r, ChHat, 49, InHat, 30);
        if (hat == 2) Put(p, r, ChHat, 49, InHat, r % 4 == 2 ? 30 : 16);
    }
    if (build) {
        // A snare roll that thickens and rises into the next scene.
        for (int r = 0; r < kRows; ++r)
            if (r >= 8 || r % 2 == 0) Put(p, r, ChSnare, 49 + r / 4, InSnare, 14 + r * 3);
    }
    if (StartsScene(pos) || pos == 0 || last) Put(p, 0, ChHat, 49, InCrash, 40);

    // Bass.
    const int bassNote = Fold(kA2 + root, kA2 - 5);
    switch (sec->BassStyle) {
    case 1: Put(p, 0, ChBass, bassNote, InBass, 48); break;
    case 2:
        Put(p, 0, ChBass, bassNote - 12, InBass, 46);
        for (int r = 2; r < kRows; r += 4) Put(p, r, ChBass, bassNote, InBass, 42);
        break;
    case 3:
        for (int r = 0; r < kRows; r += 2) Put(p, r, ChBass, bassNote + ((r / 2) % 4 == 3 ? 12 : 0), InBass, 44);
        break;
    case 4: {
        static const int acid[16] = {0, 0, 12, 0, 7, 0, 12, 10, 0, 0, 12, 0, 3, 5, 7, 12};
        for (int r = 0; r < kRows; ++r) Put(p, r, ChBass, bassNote + acid[r], InBass, r % 4 == 0 ? 48 : 34);
        break;
    }
    default: break;
    }

    // Pads: the chord's three notes near A-4, once per bar.
    if (sec->PadOn) {
        Put(p, 0, ChPad1, Fold(kA4 + root, kA4 - 7), InPad, 30);
        Put(p, 0, ChPad2, Fold(kA4 + root + third, kA4 - 5), InPad, 26);
        Put(p, 0, ChPad3, Fold(kA4 + root + 7, kA4 - 3), InPad, 26);
    }

    // Lead: the tunes follow the A minor progression.
    if (sec->LeadTune > 0) {
        int tune = sec->LeadTune - 1;
        if (sec->From == 112 && (bar / 4) % 2 == 1) tune = 1 - tune; // the finale alternates both tunes
        for (const Note& n : kTunes[tune][bar % 4]) Put(p, n.Row, ChLead, kA4 + sec->Key + n.Pitch, InLead, 40);
    }

    // Arpeggio over root, third, fifth and octave.
    const int arpNotes[4] = {0, third, 7, 12};
    if (sec->ArpStyle > 0) {
        int step = sec->ArpStyle == 2 ? 1 : 2;
        for (int r = 0, k = 0; r < kRows; r += step, ++k)
            Put(p, r, ChArp, Fold(kA5 + root, kA5 - 5) + arpNotes[k % 4], InArp, k % 4 == 0 ? 34 : 26);
    }

    if (last) {
        // Let the final chord ring over a last low note.
        Put(p, 0, ChKick, 49, InKick, 60);
        Put(p, 0, ChArp, kA5, InArp, 34);
    }
    return p;
}

} // namespace

std::vector<std::uint8_t> MakeMusic() {
    g_noise = 0x1234567u; // same bytes on every call
    XmModule m;
    m.Name = "Vyr";
    m.Channels = kChannels;
    m.Speed = 6;
    m.Bpm = 125;
    m.RestartPosition = 0;
    m.Instruments = {Kick(), Snare(), Hat("hihat", 0.09, 55), Hat("crash", 1.4, 2.6), Bass(), Pad(), Lead(), Arp()};
    for (int pos = 0; pos < kPositions; ++pos) {
        m.Orders.push_back(static_cast<std::uint8_t>(pos));
        m.Patterns.push_back(Compose(pos));
    }
    std::vector<std::uint8_t> out;
    WriteXm(m, out);
    return out;
}

} // namespace vyr::datagen

/*
 * Turns the argument words into a CommandLine by matching each one against the kOptions table and
 * taking the next word as its value when the row's kind asks for one. Seconds, Count and Size
 * values are checked against the row's min and max. Once every word is read, the rows' selects
 * bits are combined into the run's modes, which default to live when none are chosen. Options
 * given where they have no effect become notices rather than errors. The same table also produces
 * the usage line and the help text, and Row indexes it by the Opt value, so its rows must stay in
 * Opt order.
 */
#include "app/command_line.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vyr {

namespace {

constexpr double kMaxSeconds = 1e9;  // beyond any show; a seek past its end is reported with its length
// Upper bound for -every and -count.
constexpr double kMaxCount = 1e6;
// The value one past the last real option. It means "no option" both as FindOption's miss and in
// the table's needs column, so it must never reach Row.
constexpr Opt kNone = Opt::kCount;

} // namespace

// Columns: id, words, kind, min, max, modes where the option acts, mode it selects, option it
// needs, value name, help. Only Capture, Frames, Hashes and Bench select a mode, and only Scale
// needs another option.
const OptionRow kOptions[kOptionCount] = {
    {Opt::Window, {"window", nullptr, nullptr}, ValueKind::None, 0, 0, kModeLive, 0, kNone, nullptr,
     "run in a 640 x 480 window instead of fullscreen"},
    {Opt::Scale, {"scale", nullptr, nullptr}, ValueKind::Count, 1, 8, kModeLive, 0, Opt::Window, "N",
     "with -window, show each pixel as N x N (1 to 8)"},
    {Opt::Sharp, {"sharp", nullptr, nullptr}, ValueKind::None, 0, 0, kModeLive, 0, kNone, nullptr,
     "scale the picture by whole factors only (crisp square pixels)"},
    {Opt::Smooth, {"smooth", nullptr, nullptr}, ValueKind::None, 0, 0, kModeLive, 0, kNone, nullptr,
     "scale the picture smoothly to fill the screen (by default: whole factors when they fill\n"
     "at least 90% of it, else smooth)"},
    {Opt::Paced, {"paced", nullptr, nullptr}, ValueKind::None, 0, 0, kModeLive, 0, kNone, nullptr,
     "draw a frame only when the previous one has been shown, at most one per tick: saves\n"
     "power (by default every frame the machine can draw)"},
    {Opt::Latency, {"latency", nullptr, nullptr}, ValueKind::Count, 0, 2000, kModeLive, 0, kNone, "MS",
     "the sound output's delay in milliseconds, so the picture changes when the beat is heard\n"
     "(by default estimated from the sound device)"},
    {Opt::Loop, {"loop", nullptr, nullptr}, ValueKind::None, 0, 0, kModeLive, 0, kNone, nullptr,
     "start the show again after its end (party and kiosk screens)"},
    {Opt::Seek, {"seek", nullptr, nullptr}, ValueKind::Seconds, 0, kMaxSeconds, kModeLive | kModeOffline, 0,
     kNone, "SECONDS", "start the show that far in"},
    {Opt::Scene, {"scene", nullptr, nullptr}, ValueKind::Name, 0, 0, kModeAny, 0, kNone, "NAME",
     "start the show with a scene (any letter case; -list shows them); with -capture, -frames or\n"
     "-hashes alone: only that scene; with -bench: only that scene"},
    {Opt::Capture, {"capture", nullptr, nullptr}, ValueKind::Path, 0, 0, kModeCapture, kModeCapture, kNone,
     "FILE.mp4", "render the show offline to a video with sound (needs ffmpeg)"},
    {Opt::Frames, {"frames", nullptr, nullptr}, ValueKind::Path, 0, 0, kModeFrames, kModeFrames, kNone, "DIR",
     "render the show offline to numbered PNG files"},
    {Opt::Hashes, {"hashes", nullptr, nullptr}, ValueKind::Path, 0, 0, kModeHashes, kModeHashes, kNone, "FILE",
     "render the show offline and write one line per frame: its number and a 64-bit\n"
     "FNV-1a hash of the 640 x 360 view (- for stdout)"},
    {Opt::Crop, {"crop", nullptr, nullptr}, ValueKind::None, 0, 0, kModeCapture | kModeFrames, 0, kNone,
     nullptr, "with -capture or -frames, only the 640 x 360 picture without the black bars"},
    {Opt::Size, {"size", nullptr, nullptr}, ValueKind::Size, 16, 16384, kModeCapture | kModeFrames, 0, kNone,
     "WxH", "with -capture or -frames, a picture of that size: scaled by the largest whole factor\n"
     "that fits, crisp square pixels, centred on black (-crop -size 1920x1080: the view x3)"},
    {Opt::Lossless, {"lossless", nullptr, nullptr}, ValueKind::None, 0, 0, kModeCapture, 0, kNone, nullptr,
     "with -capture, lossless FFV1 video and FLAC sound (for a .mkv file)"},
    {Opt::Crf, {"crf", nullptr, nullptr}, ValueKind::Count, 0, 51, kModeCapture, 0, kNone, "N",
     "with -capture, the H.264 quality: 0 (lossless) to 51 (worst); default 18"},
    {Opt::Until, {"until", nullptr, nullptr}, ValueKind::Seconds, 0, kMaxSeconds, kModeOffline, 0, kNone,
     "SECONDS", "with -capture, -frames or -hashes, stop at that time"},
    {Opt::Every, {"every", nullptr, nullptr}, ValueKind::Count, 1, kMaxCount, kModeFrames, 0, kNone, "N",
     "with -frames, write only every Nth frame"},
    {Opt::Bench, {"bench", nullptr, nullptr}, ValueKind::None, 0, 0, kModeBench, kModeBench, kNone, nullptr,
     "render every scene offline and print milliseconds per frame"},
    {Opt::Count, {"count", nullptr, nullptr}, ValueKind::Count, 1, kMaxCount, kModeBench, 0, kNone, "N",
     "with -bench, at most N frames per scene"},
    {Opt::Threads, {"threads", nullptr, nullptr}, ValueKind::Count, 1, 16, kModeAny, 0, kNone, "N",
     "draw each frame with N threads, 1 to 16 (the frames are the same for any N); by default one\n"
     "per processor core, and 1 for -bench"},
    {Opt::List, {"list", nullptr, nullptr}, ValueKind::None, 0, 0, kModeAny, 0, kNone, nullptr,
     "the scenes in show order with their start times"},
    {Opt::Version, {"version", "v", nullptr}, ValueKind::None, 0, 0, kModeAny, 0, kNone, nullptr,
     "the program's version"},
    {Opt::Help, {"help", "h", "?"}, ValueKind::None, 0, 0, kModeAny, 0, kNone, nullptr, "this text"},
};

namespace {

// Plain ASCII, with no locale: only a to z change.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Two words are equal only when both end together, so "win" does not match "window": the loop
// stops with *a == 0 and *b == 'd'.
bool SameWord(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (Upper(*a) != Upper(*b)) return false;
    return *a == *b;
}

// The option an argument names, or kNone. The prefixes are tried longest
// first so that "--x" is the word "x", not "-x".
Opt FindOption(const char* arg) {
    // The empty prefix comes last, so a bare word also matches. "---help" fails every prefix
    // ("-help", "--help" and "---help" are not option words) and gives kNone.
    for (const char* prefix : {"--", "-", "/", ""}) {
        const std::size_t n = std::strlen(prefix);
        if (std::strncmp(arg, prefix, n) != 0) continue;
        for (const OptionRow& row : kOptions)
            for (const char* w : row.words)
                if (w && SameWord(arg + n, w)) return row.id;
    }
    return kNone;
}

// Valid only for real options, because kOptions is laid out in Opt order.
const OptionRow& Row(Opt o) { return kOptions[static_cast<std::size_t>(o)]; }

const char* KindWords(ValueKind kind) {
    switch (kind) {
    case ValueKind::Seconds: return "a number of seconds";
    case ValueKind::Count: return "a whole number";
    case ValueKind::Size: return "a size WIDTHxHEIGHT";
    default: return "a value";
    }
}

// %.10g writes the limits without a fraction or exponent, for example 1e9 as "1000000000" and
// 16384 as "16384".
std::string FormatNumber(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

// The whole word as a plain unsigned decimal: digits with at most one '.'
// (fraction allowed only for seconds). No sign, exponent, hex, inf or nan.
bool ParseDecimal(const char* begin, const char* end, bool fraction, double& value) {
    // "12." and ".5" pass (12 and 0.5), while "." alone fails the digits check below. With
    // fraction false, any '.' is refused.
    bool digits = false, point = false;
    for (const char* p = begin; p < end; ++p) {
        if (*p >= '0' && *p <= '9') {
            digits = true;
        } else if (*p == '.' && fraction && !point) {
            point = true;
        } else {
            return false;
        }
    }
    if (!digits) return false;
    // strtod on the checked text gives the same correctly rounded value;
    // the browser build's C++ library has no floating-point from_chars.
    const std::string text(begin, end);
    char* stop = nullptr;
    value = std::strtod(text.c_str(), &stop);
    // isfinite refuses a digit string so long that strtod overflows it to infinity.
    return stop == text.c_str() + text.size() && std::isfinite(value);
}

// Names a mode set for the "has no effect" notice.
std::string ModeWords(std::uint32_t modes) {
    // Capture and frames give "-capture and -frames"; three modes give "a, b and c".
    std::vector<std::string> parts;
    if (modes & kModeLive) parts.push_back("the live show");
    if (modes & kModeCapture) parts.push_back("-capture");
    if (modes & kModeFrames) parts.push_back("-frames");
    if (modes & kModeHashes) parts.push_back("-hashes");
    if (modes & kModeBench) parts.push_back("-bench");
    std::string s;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) s += i + 1 == parts.size() ? " and " : ", ";
        s += parts[i];
    }
    return s;
}

} // namespace

// value2 is zeroed first, so a value that is not a Size always reports a height of 0. A value that
// parses but lies out of range gets the range reason, not the "it is not" reason.
bool ParseOptionNumber(ValueKind kind, const char* text, double min, double max, double& value,
                       double& value2, std::string& reason) {
    const char* end = text + std::strlen(text);
    bool ok = false;
    value2 = 0;
    if (kind == ValueKind::Size) {
        const char* x = text;
        while (x < end && *x != 'x' && *x != 'X') ++x;
        ok = x < end && ParseDecimal(text, x, false, value) && ParseDecimal(x + 1, end, false, value2);
        if (ok && (value < min || value > max || value2 < min || value2 > max)) {
            reason = "each side must be " + FormatNumber(min) + " to " + FormatNumber(max);
            return false;
        }
    } else {
        ok = ParseDecimal(text, end, kind == ValueKind::Seconds, value);
        // For example, -threads 17 against the row's 1 to 16 gives "it must be 1 to 16".
        if (ok && (value < min || value > max)) {
            reason = "it must be " + FormatNumber(min) + " to " + FormatNumber(max);
            return false;
        }
    }
    if (!ok) {
        reason = std::string("it is not ") + KindWords(kind);
        if (kind == ValueKind::Seconds) reason += " (like 12 or 12.5)";
        return false;
    }
    return true;
}

// "-seek SECONDS" for an option with a value, just "-window" for a switch.
std::string OptionName(Opt o) {
    const OptionRow& s = Row(o);
    std::string name = std::string("-") + s.words[0];
    if (s.value) name += std::string(" ") + s.value;
    return name;
}

bool ParseCommandLine(int argc, const char* const* argv, CommandLine& out, std::string& error) {
    // The reset clears any values and notices left from an earlier parse into the same object.
    out = CommandLine{};
    for (int i = 0; i < argc; ++i) {
        // A null entry is read as "", which matches no word and so is reported as unknown option
        // "".
        const char* arg = argv[i] ? argv[i] : "";
        const Opt o = FindOption(arg);
        if (o == kNone) {
            error = std::string("unknown option \"") + arg + "\"";
            return false;
        }
        const OptionRow& row = Row(o);
        OptionValue& v = out.values[static_cast<std::size_t>(o)];
        // Aliases share one slot, so "-h -help" counts as given twice.
        if (v.given) {
            error = "-" + std::string(row.words[0]) + " is given twice";
            return false;
        }
        v.given = true;
        if (row.kind == ValueKind::None) continue;
        // The next word is the value whatever it looks like: "-hashes -" and
        // "-frames window" mean what they say.
        if (i + 1 >= argc || !argv[i + 1] || !*argv[i + 1]) {
            error = "-" + std::string(row.words[0]) + " needs a value: " + OptionName(o);
            return false;
        }
        // Only the pointer is kept: argv must outlive `out`.
        v.text = argv[++i];
        // Name and Path values stay as text; their users check them.
        if (row.kind == ValueKind::Seconds || row.kind == ValueKind::Count || row.kind == ValueKind::Size) {
            std::string reason;
            if (!ParseOptionNumber(row.kind, v.text, row.min, row.max, v.number, v.number2, reason)) {
                error = "-" + std::string(row.words[0]) + " " + v.text + ": " + reason;
                return false;
            }
        }
    }

    // Each selecting option adds its mode, so "-capture a.mp4 -hashes -" runs both in one pass.
    std::uint32_t chosen = 0;
    for (const OptionRow& row : kOptions)
        if (out.Given(row.id)) chosen |= row.selects;
    if ((chosen & kModeBench) && (chosen & kModeOffline)) {
        error = "-bench writes nothing; it cannot go with -capture, -frames or -hashes";
        return false;
    }
    // With no mode option given the run is live.
    out.modes = chosen ? chosen : kModeLive;

    // Help, version and list answer before any mode runs: nothing to notice.
    if (out.Given(Opt::Help) || out.Given(Opt::Version) || out.Given(Opt::List)) return true;
    // Rows that select a mode are skipped, because they always act in the mode they choose. For
    // the rest, the mode is checked first, and a needed option only when the mode applies. "-crf
    // 20" alone gives "-crf has no effect here; it applies only to -capture". "-scale 2" without
    // -window gives "-scale has no effect without -window".
    for (const OptionRow& row : kOptions) {
        if (!out.Given(row.id) || row.selects) continue;
        const std::string name = "-" + std::string(row.words[0]);
        if ((row.modes & out.modes) == 0)
            out.notices.push_back(name + " has no effect here; it applies only to " + ModeWords(row.modes));
        else if (row.needs != kNone && !out.Given(row.needs))
            out.notices.push_back(name + " has no effect without -" + Row(row.needs).words[0]);
    }
    return true;
}

// One bracket per row in table order, so new rows appear here without further changes.
std::string UsageLine() {
    std::string line = "usage: vyr";
    for (const OptionRow& row : kOptions) {
        line += " [-";
        line += row.words[0];
        if (row.value) line += std::string(" ") + row.value;
        line += "]";
    }
    return line;
}

std::string HelpText() {
    std::string text = UsageLine() + "\n\nThe live show (fullscreen, or -window), or offline with -capture, -frames,\n"
                                     "-hashes or -bench. Options are words given bare or after -, / or --, in any\n"
                                     "letter case.\n\n";
    // Aliases follow the main word, as in "-help, -h, -? : this text".
    for (const OptionRow& row : kOptions) {
        std::string head = "-" + std::string(row.words[0]);
        for (std::size_t a = 1; a < row.words.size(); ++a)
            if (row.words[a]) head += std::string(", -") + row.words[a];
        if (row.value) head += std::string(" ") + row.value;
        text += head + " : ";
        // Each continuation line of a help entry is indented by four spaces.
        for (const char* p = row.help; *p; ++p) {
            text += *p;
            if (*p == '\n') text += "    ";
        }
        text += '\n';
    }
    // The keys and exit statuses are literal text, not read from the table or from the kExit
    // constants, so they change only when edited here.
    text +=
        "\nKeys in the live show:\n"
        "Escape, q : end the show\n"
        "Space : pause and resume picture and music\n"
        "Left, Right : 10 seconds back, forward\n"
        "Page Up, Page Down : the previous, the next scene\n"
        "F11, Alt+Return : fullscreen on and off\n"
        "F12 : save the picture shown as vyr-SECONDS.png in the working directory\n"
        "\nExit status:\n"
        "0 : the show ended normally (also -help, -version, -list)\n"
        "1 : the show could not run (no display, no sound module, output not written)\n"
        "2 : the command line is wrong\n"
        "3 : the show ran, but with missing or damaged data (each named on stderr)\n"
        "128 + N : ended by signal N (130 for Ctrl+C, 143 for SIGTERM)";
    return text;
}

} // namespace vyr

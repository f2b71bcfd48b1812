// The command line of vyr as one table: every option's word (and aliases),
// whether it takes a value and of which kind, the modes where it has an
// effect, and its help line. One parser reads every option from it, so a
// number means the same thing whichever option it follows, and the help,
// the usage line and the "has no effect" notices cannot drift from what the
// program accepts. Words are matched as host/options.h does: bare or after
// "-", "/" or "--", letters a-z in any case.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vyr {

// Exit statuses of vyr, the same in every mode. A signal ends the program
// with 128 + its number (130 for SIGINT, 143 for SIGTERM).
constexpr int kExitOk = 0;           // the show ended normally; help, version, list
constexpr int kExitFailure = 1;      // the program could not run (display, sound, output)
constexpr int kExitUsage = 2;        // the command line is wrong
constexpr int kExitDamagedData = 3;  // the show ran, but with missing or damaged data
constexpr int kExitSignal = 128;     // + the signal number

// The modes of a run. Live is the default; the others are chosen by their
// option and may be combined (capture, frames and hashes in one pass), except
// the benchmark, which writes nothing.
constexpr std::uint32_t kModeLive = 1u << 0;
constexpr std::uint32_t kModeCapture = 1u << 1;
constexpr std::uint32_t kModeFrames = 1u << 2;
constexpr std::uint32_t kModeHashes = 1u << 3;
constexpr std::uint32_t kModeBench = 1u << 4;
constexpr std::uint32_t kModeOffline = kModeCapture | kModeFrames | kModeHashes;
constexpr std::uint32_t kModeAny = kModeLive | kModeOffline | kModeBench;

enum class ValueKind : std::uint8_t {
    None,     // a bare switch
    Seconds,  // a decimal number of seconds: digits, at most one '.', no sign or exponent
    Count,    // a whole decimal number
    Size,     // WIDTHxHEIGHT, each a whole number in the option's range
    Name,     // a word the option's user checks (a scene name)
    Path,     // a file or directory ("-" allowed where the option says so)
};

// Index of each option in kOptions; the two lists are in the same order.
enum class Opt : std::uint8_t {
    Window,
    Scale,
    Sharp,
    Smooth,
    Paced,
    Latency,
    Loop,
    Seek,
    Scene,
    Capture,
    Frames,
    Hashes,
    Crop,
    Size,
    Lossless,
    Crf,
    Until,
    Every,
    Bench,
    Count,
    Threads,
    List,
    Version,
    Help,
    kCount
};
constexpr std::size_t kOptionCount = static_cast<std::size_t>(Opt::kCount);

struct OptionRow {
    Opt id;
    std::array<const char*, 3> words;  // the word, then aliases (nullptr when none)
    ValueKind kind;
    double min, max;                   // range of a Seconds, Count or Size value
    std::uint32_t modes;               // where the option has an effect
    std::uint32_t selects;             // the mode the option chooses (0: none)
    Opt needs;                         // has an effect only together with this option (kCount: none)
    const char* value;                 // the value's name in the help ("SECONDS")
    const char* help;                  // one line; more lines after '\n' are indented
};

extern const OptionRow kOptions[kOptionCount];

struct OptionValue {
    bool given = false;
    const char* text = nullptr;  // the value as written
    double number = 0;           // Seconds, Count; Size: the width
    double number2 = 0;          // Size: the height
};

struct CommandLine {
    std::array<OptionValue, kOptionCount> values;
    std::uint32_t modes = kModeLive;  // the modes chosen
    std::vector<std::string> notices; // options given where they have no effect

    const OptionValue& operator[](Opt o) const { return values[static_cast<std::size_t>(o)]; }
    bool Given(Opt o) const { return (*this)[o].given; }
    double Number(Opt o, double fallback) const { return Given(o) ? (*this)[o].number : fallback; }
    const char* Text(Opt o) const { return Given(o) ? (*this)[o].text : nullptr; }
};

// Parses the arguments after the program name. False with the reason in
// `error` (one line, without the program name) for an unknown word, a
// missing or bad value, an option given twice or modes that cannot go
// together; the caller prints it with the usage line and exits kExitUsage.
bool ParseCommandLine(int argc, const char* const* argv, CommandLine& out, std::string& error);

// The number rules every option shares. False with a reason when `text` is
// not a value of the kind or lies outside [min, max].
bool ParseOptionNumber(ValueKind kind, const char* text, double min, double max, double& value,
                       double& value2, std::string& reason);

// "-seek SECONDS" style spelling of an option for messages.
std::string OptionName(Opt o);
// One line: "usage: vyr [-window] [-scale N] ...".
std::string UsageLine();
// The help text: every option, the keys, the exit statuses.
std::string HelpText();

} // namespace vyr

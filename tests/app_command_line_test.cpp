/*
 * Drives ParseCommandLine and its helpers through tables of cases, each pairing an argument list
 * or value text with the result it must give. Parse packs the success flag, the filled CommandLine
 * and the error text into one value, and Join turns the arguments back into one line for failure
 * messages. The tests cover strict number parsing, Size values, option spellings and refusals, the
 * mode that the output options select with its "no effect" notices, and the help and usage text
 * built from kOptions. A refused case only needs its error to contain the expected fragment, so
 * the rest of the wording can change freely.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"

namespace {

// The result of one ParseCommandLine call. error is only checked when ok is false, and cl is only
// read when ok is true.
struct Parsed {
    bool ok;
    vyr::CommandLine cl;
    std::string error;
};

// Passes the vector's size as argc and its data as argv, with no program name in front, so the
// first element is already an option. An empty vector gives argc 0.
Parsed Parse(const std::vector<const char*>& args) {
    Parsed p;
    p.ok = vyr::ParseCommandLine(static_cast<int>(args.size()), args.data(), p.cl, p.error);
    return p;
}

// Each word is followed by a space, so the failure messages print as "args -> error" with no extra
// separator.
std::string Join(const std::vector<const char*>& args) {
    std::string s;
    for (const char* a : args) s += std::string(a) + " ";
    return s;
}

// Every number goes through one parser: the whole word, plain decimal,
// finite, in the option's range.
TEST(CommandLine, NumbersAreParsedStrictlyForEveryOption) {
    // One row holds either an accepted value or the fragment of the reason for refusal, never
    // both; the unused field is 0 or nullptr.
    struct Case {
        std::vector<const char*> args;
        bool ok;
        double value;            // when ok: the number of the first option
        const char* errorPart;   // when not ok: part of the reason
    } cases[] = {
        {{"-seek", "90"}, true, 90, nullptr},
        {{"-seek", "12.5"}, true, 12.5, nullptr},
        {{"-seek", "0"}, true, 0, nullptr},
        {{"-seek", ".5"}, true, 0.5, nullptr},
        {{"-seek", "7."}, true, 7, nullptr},
        {{"-seek", "1000000000"}, true, 1e9, nullptr},
        {{"-seek", "1000000001"}, false, 0, "must be 0 to 1000000000"},
        {{"-seek", "1e9"}, false, 0, "not a number of seconds"},
        {{"-seek", "inf"}, false, 0, "not a number of seconds"},
        {{"-seek", "nan"}, false, 0, "not a number of seconds"},
        {{"-seek", "-5"}, false, 0, "not a number of seconds"},
        {{"-seek", "+5"}, false, 0, "not a number of seconds"},
        {{"-seek", "0x10"}, false, 0, "not a number of seconds"},
        {{"-seek", "1.2.3"}, false, 0, "not a number of seconds"},
        {{"-seek", "."}, false, 0, "not a number of seconds"},
        {{"-seek", " 5"}, false, 0, "not a number of seconds"},
        {{"-seek", "5s"}, false, 0, "not a number of seconds"},
        {{"-until", "nan"}, false, 0, "not a number of seconds"},
        {{"-window", "-scale", "2"}, true, 2, nullptr},
        {{"-scale", "8"}, true, 8, nullptr},
        {{"-scale", "2.5"}, false, 0, "not a whole number"},
        {{"-scale", "3x"}, false, 0, "not a whole number"},
        {{"-scale", "0"}, false, 0, "must be 1 to 8"},
        {{"-scale", "9"}, false, 0, "must be 1 to 8"},
        {{"-scale", "99999999999999999999999"}, false, 0, "must be 1 to 8"},
        {{"-every", "0"}, false, 0, "must be 1 to 1000000"},
        {{"-count", "-1"}, false, 0, "not a whole number"},
        {{"-count", "1000000"}, true, 1e6, nullptr},
        {{"-threads", "16"}, true, 16, nullptr},
        {{"-threads", "0"}, false, 0, "must be 1 to 16"},
        {{"-threads", "17"}, false, 0, "must be 1 to 16"},
    };
    // ASSERT rather than EXPECT on ok, because comparing the value or the error of a case that
    // went the wrong way would only add noise.
    for (const Case& c : cases) {
        const Parsed p = Parse(c.args);
        ASSERT_EQ(p.ok, c.ok) << Join(c.args) << "-> " << p.error;
        if (c.ok) {
            // The first option that takes a value holds the number.
            for (const vyr::OptionRow& s : vyr::kOptions)
                if (p.cl.Given(s.id) && s.kind != vyr::ValueKind::None) {
                    // The comparison is exact. Every expected value, 12.5 and 1e9 included, is
                    // exactly representable as a double, so any rounding in the parser would show
                    // up here.
                    EXPECT_EQ(p.cl[s.id].number, c.value) << Join(c.args);
                    break;
                }
        } else {
            // In every refused case the refused word comes last, so args[size - 2] is the option
            // word. For {"-seek", "1e9"} that is "-seek".
            EXPECT_NE(p.error.find(c.errorPart), std::string::npos) << Join(c.args) << "-> " << p.error;
            // The reason names the option and the word it refused.
            EXPECT_NE(p.error.find(c.args[c.args.size() - 2]), std::string::npos) << p.error;
        }
    }
}

// Calls the number parser directly with a 1 to 16384 range that applies to both sides of the "x".
// For example, "0x480" fails on its width, "640x99999" fails on its height, and "64.5x48" fails
// because it is not a whole number.
TEST(CommandLine, SizesTakeTwoWholeNumbersInRange) {
    struct Case {
        const char* text;
        bool ok;
        double w, h;
    } cases[] = {
        {"640x480", true, 640, 480}, {"1280X720", true, 1280, 720}, {"640x", false, 0, 0},
        {"x480", false, 0, 0},       {"640*480", false, 0, 0},      {"640x480x2", false, 0, 0},
        {"0x480", false, 0, 0},      {"640x99999", false, 0, 0},    {"64.5x48", false, 0, 0},
    };
    for (const Case& c : cases) {
        // The -1 start values would show if a failed case wrote a partial width or height and the
        // test went on to read it.
        double w = -1, h = -1;
        std::string reason;
        const bool ok = vyr::ParseOptionNumber(vyr::ValueKind::Size, c.text, 1, 16384, w, h, reason);
        ASSERT_EQ(ok, c.ok) << c.text << ": " << reason;
        if (ok) {
            EXPECT_EQ(w, c.w) << c.text;
            EXPECT_EQ(h, c.h) << c.text;
        } else {
            EXPECT_FALSE(reason.empty()) << c.text;
        }
    }
}

// Words, spellings, values that look like options, and what is refused.
TEST(CommandLine, WordsAndValues) {
    // error is a fragment that must appear in the parser's message; nullptr means the arguments
    // must be accepted.
    struct Case {
        std::vector<const char*> args;
        const char* error;  // nullptr: accepted
    } cases[] = {
        {{}, nullptr},
        {{"window"}, nullptr},
        {{"/WINDOW"}, nullptr},
        {{"--Window"}, nullptr},
        {{"-V"}, nullptr},
        {{"--version"}, nullptr},
        {{"/?"}, nullptr},
        {{"-hashes", "-"}, nullptr},            // "-" is stdout, not an option
        {{"-frames", "window"}, nullptr},       // a directory named like an option
        {{"-frobnicate"}, "unknown option \"-frobnicate\""},
        {{"---window"}, "unknown option \"---window\""},
        {{"-win"}, "unknown option \"-win\""},
        {{""}, "unknown option \"\""},
        {{"-window", "extra"}, "unknown option \"extra\""},
        {{"-seek"}, "-seek needs a value: -seek SECONDS"},
        {{"-scene", ""}, "-scene needs a value"},
        {{"-seek", "-window"}, "not a number of seconds"},
        {{"-window", "-WINDOW"}, "-window is given twice"},
        {{"-seek", "1", "seek", "2"}, "-seek is given twice"},
        {{"-bench", "-frames", "d"}, "-bench writes nothing"},
    };
    for (const Case& c : cases) {
        const Parsed p = Parse(c.args);
        if (!c.error) {
            EXPECT_TRUE(p.ok) << Join(c.args) << "-> " << p.error;
        } else {
            EXPECT_FALSE(p.ok) << Join(c.args);
            EXPECT_NE(p.error.find(c.error), std::string::npos) << Join(c.args) << "-> " << p.error;
        }
    }
    // The value after -frames is taken as a directory name, even when it is spelled like an
    // option, and the -window option is left unset.
    const Parsed frames = Parse({"-frames", "window"});
    EXPECT_STREQ(frames.cl.Text(vyr::Opt::Frames), "window");
    EXPECT_FALSE(frames.cl.Given(vyr::Opt::Window));
}

// The mode follows from the output options; an option outside its modes (or
// without the option it works with) is noticed, not refused.
TEST(CommandLine, ModesAndNoEffectNotices) {
    // notices lists the start of each expected notice. They come in the option table's order, not
    // in the order given: in the second case -crop is listed first although it is given last.
    struct Case {
        std::vector<const char*> args;
        std::uint32_t modes;
        std::vector<const char*> notices;  // the option each notice names, in table order
    } cases[] = {
        {{"-window", "-seek", "3"}, vyr::kModeLive, {}},
        {{"-until", "5", "-every", "2", "-count", "3", "-crop"}, vyr::kModeLive, {"-crop", "-until", "-every", "-count"}},
        {{"-scale", "2"}, vyr::kModeLive, {"-scale has no effect without -window"}},
        {{"-capture", "a.mp4", "-frames", "d", "-crop", "-every", "2"}, vyr::kModeCapture | vyr::kModeFrames, {}},
        {{"-hashes", "-", "-crop"}, vyr::kModeHashes, {"-crop has no effect here; it applies only to -capture and -frames"}},
        {{"-capture", "a.mp4", "-window", "-every", "2"}, vyr::kModeCapture, {"-window", "-every"}},
        {{"-bench", "-scene", "mirror", "-count", "2"}, vyr::kModeBench, {}},
        {{"-hashes", "-", "-threads", "2"}, vyr::kModeHashes, {}},
        {{"-window", "-threads", "2"}, vyr::kModeLive, {}},
        {{"-bench", "-seek", "5", "-until", "9"}, vyr::kModeBench, {"-seek", "-until"}},
        {{"-help", "-until", "5"}, vyr::kModeLive, {}},
    };
    for (const Case& c : cases) {
        const Parsed p = Parse(c.args);
        ASSERT_TRUE(p.ok) << Join(c.args) << "-> " << p.error;
        EXPECT_EQ(p.cl.modes, c.modes) << Join(c.args);
        ASSERT_EQ(p.cl.notices.size(), c.notices.size()) << Join(c.args);
        for (std::size_t i = 0; i < c.notices.size(); ++i) {
            // rfind(text, 0) == 0 is a starts-with test: it only matches at position 0.
            EXPECT_EQ(p.cl.notices[i].rfind(c.notices[i], 0), 0u) << Join(c.args) << "-> " << p.cl.notices[i];
            EXPECT_NE(p.cl.notices[i].find("no effect"), std::string::npos) << p.cl.notices[i];
        }
    }
}

// The help and the usage line come from the table: every word is in both.
TEST(CommandLine, HelpAndUsageNameEveryOption) {
    // Both texts are built once, and every option row is then checked against them.
    const std::string help = vyr::HelpText();
    const std::string usage = vyr::UsageLine();
    for (const vyr::OptionRow& s : vyr::kOptions) {
        // Checks that kOptions is indexed by its ids: the row at position id must carry that same
        // id.
        EXPECT_EQ(s.id, vyr::kOptions[static_cast<std::size_t>(s.id)].id) << s.words[0];
        const std::string name = vyr::OptionName(s.id);
        // Each option's first spelling must start a line of the help as "-word".
        EXPECT_NE(help.find("\n" + std::string("-") + s.words[0]), std::string::npos) << name;
        EXPECT_NE(usage.find("[" + name + "]"), std::string::npos) << name;
    }
    // The help must also list the exit statuses 0 to 3 and the "128 + N" form.
    for (const char* status : {"\n0 :", "\n1 :", "\n2 :", "\n3 :", "128 + N"})
        EXPECT_NE(help.find(status), std::string::npos) << status;
}

} // namespace

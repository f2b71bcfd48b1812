/*
 * Checks the command-line lookup: a word matches an argument given bare or after exactly one of
 * "-", "/" or "--", with only a-z folded and at most 255 characters compared. OptionArgument
 * returns the word that follows a matching option. Each case builds a CommandLine, which installs
 * its own argv and clears it when it goes out of scope, so no case sees another case's words.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/options.h"

namespace {

// Keeps the argument strings alive while the options module points at them.
struct CommandLine {
    std::vector<std::string> words;
    std::vector<char*> argv;
    // "vyr" is put first as the program name so the tested words start at argv[1], and argv ends
    // with a null pointer; the char pointers stay valid only because words is never resized after
    // this loop.
    explicit CommandLine(std::vector<std::string> args) : words(std::move(args)) {
        words.insert(words.begin(), "vyr");
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        vyr::SetCommandLine(static_cast<int>(words.size()), argv.data());
    }
    // Resets to no arguments so that no later lookup reads strings freed along with this object.
    ~CommandLine() { vyr::SetCommandLine(0, nullptr); }
};

struct OptionCase {
    std::vector<std::string> args;
    const char* word;
    bool expected;
};

TEST(HasOption, MatchesBarePrefixedAndFoldedWords) {
    const std::string longWindow = std::string(255 - 6, 'x');
    const OptionCase cases[] = {
        {{}, "window", false},
        {{"window"}, "window", true},
        {{"-window"}, "window", true},
        {{"/window"}, "window", true},
        {{"--window"}, "window", true},
        {{"-WiNdOw"}, "window", true},
        {{"WINDOW"}, "window", true},
        {{"---window"}, "window", false},
        {{"-/window"}, "window", false},
        {{"+window"}, "window", false},
        {{"-win"}, "window", false},
        {{"-windows"}, "window", false},
        {{"-helpme"}, "help", false},
        {{"-HELP"}, "help", true},
        {{"/h"}, "h", true},
        {{"/H"}, "h", true},
        {{"?"}, "?", true},
        {{"-?"}, "?", true},
        {{"-h"}, "help", false},
        {{"foo", "-window", "bar"}, "window", true},
        {{"-window", "-h"}, "h", true},
        {{""}, "window", false},
        // Only a-z fold: accented and other bytes must match exactly.
        {{"-\xC3\xA9t\xC3\xA9"}, "\xC3\x89T\xC3\x89", false},
        {{"-[x]"}, "{X}", false},
    };
    for (const auto& c : cases) {
        CommandLine line(c.args);
        std::string shown;
        for (auto& a : c.args) shown += "'" + a + "' ";
        EXPECT_EQ(vyr::HasOption(c.word), c.expected) << "args " << shown << "word " << c.word;
    }
}

TEST(HasOption, ComparesAtMost255Characters) {
    // 255 characters "-" + 254 x: the word of 254 x matches; anything the
    // cut drops is not seen.
    std::string word(254, 'x');
    {
        // The argument is 1 + 254 + 4 = 259 characters, so the 255-character cut falls just before
        // TAIL.
        CommandLine line({"-" + word + "TAIL"});
        EXPECT_TRUE(vyr::HasOption(word.c_str()));
    }
    {
        CommandLine line({"-" + word});
        // The argument holds 254 x after the dash, one fewer than the 255 x asked for, so no match
        // is possible.
        EXPECT_FALSE(vyr::HasOption((word + "x").c_str()));
    }
}

TEST(OptionArgument, GivesTheFollowingWord) {
    {
        CommandLine line({"-window", "-scale", "2"});
        ASSERT_NE(vyr::OptionArgument("scale"), nullptr);
        EXPECT_STREQ(vyr::OptionArgument("scale"), "2");
    }
    {
        CommandLine line({"-window", "-scale"});
        // "-scale" is the last word, so there is no following word to return.
        EXPECT_EQ(vyr::OptionArgument("scale"), nullptr);
    }
    {
        CommandLine line({"-window"});
        EXPECT_EQ(vyr::OptionArgument("scale"), nullptr);
    }
}

} // namespace

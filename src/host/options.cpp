/*
 * Stores the arguments after the program name and finds option words among them: FindOption
 * returns the first argument that equals the word alone or after "-", "/" or "--", with a-z
 * folded. SetCommandLine must run first; before it, or with argc of 1 or less, every lookup finds
 * nothing.
 */
#include "host/options.h"

#include <cstddef>

namespace vyr {

namespace {

int ArgumentCount = 0;
char** Arguments = nullptr;

constexpr std::size_t kMaxArgument = 255;

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether arg (cut to 255 characters) equals prefix + word, a-z folded.
bool MatchesWith(const char* arg, const char* prefix, const char* word) {
    std::size_t i = 0;
    for (const char* p = prefix; *p; ++p, ++i) {
        if (i >= kMaxArgument || arg[i] != *p) return false;
    }
    for (const char* w = word; *w; ++w, ++i) {
        if (i >= kMaxArgument || arg[i] == '\0' || Upper(arg[i]) != Upper(*w)) return false;
    }
    // An argument longer than 255 characters matches when its first 255 do; for "--HELP" against
    // "--" and "help", i reaches 6 at the terminator, so it matches.
    return i >= kMaxArgument || arg[i] == '\0';
}

int FindOption(const char* word) {
    if (!word) return -1;
    for (int i = 0; i < ArgumentCount; ++i) {
        const char* arg = Arguments[i];
        if (!arg) continue;
        if (MatchesWith(arg, "", word) || MatchesWith(arg, "-", word) ||
            MatchesWith(arg, "/", word) || MatchesWith(arg, "--", word))
            return i;
    }
    return -1;
}

} // namespace

void SetCommandLine(int argc, char** argv) {
    if (argc > 1 && argv) {
        ArgumentCount = argc - 1;
        Arguments = argv + 1;
    } else {
        ArgumentCount = 0;
        Arguments = nullptr;
    }
}

bool HasOption(const char* word) { return FindOption(word) >= 0; }

const char* OptionArgument(const char* word) {
    int i = FindOption(word);
    // An option that is the last argument has nothing after it to return.
    if (i < 0 || i + 1 >= ArgumentCount) return nullptr;
    return Arguments[i + 1];
}

} // namespace vyr

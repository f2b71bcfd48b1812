// The command line, as the program received it (program name excluded).
#pragma once

namespace vyr {

// Stores the argument list; argv[0] is the program name and is skipped.
// The strings must live for the whole run (main's argv does).
void SetCommandLine(int argc, char** argv);

// True when some argument equals word, or "-", "/" or "--" followed by word,
// comparing with the letters a-z upper-cased (nothing else is folded).
// Arguments are compared as at most 255 characters.
bool HasOption(const char* word);

// The argument that follows the option word (matched as HasOption does), or
// null when the option is absent or last.
const char* OptionArgument(const char* word);

} // namespace vyr

// vyrdata: builds the data set and inspects archives with the show's own readers.
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/vyrdata_commands.h"

namespace {

// Prints to stderr after a usage error and to stdout when help was asked for.
void Usage(std::FILE* out) {
    std::fputs("usage: vyrdata build DIR                      write DIR/vyr.dat and DIR/state.xm\n"
               "       vyrdata list ARCHIVE                   entries, methods, sizes, restart points\n"
               "       vyrdata cat ARCHIVE NAME               an entry's bytes to stdout\n"
               "       vyrdata png ARCHIVE NAME OUT.png [W H] a .vqi or .pcx entry as a picture\n"
               "       vyrdata info ARCHIVE NAME              a .3ds entry: objects, cameras, lights, tracks\n"
               "       vyrdata icon OUT.png                   the program's icon as a picture\n",
               out);
}

// Everything a command wrote to stdout reached it (a full disk, a closed
// pipe), or the status says it did not.
int Flushed(int status) {
    // Cleared first so that a failed flush reports its own errno rather than an older one.
    errno = 0;
    const bool flushFailed = std::fflush(stdout) != 0;
    // Captured at once, before any other call can change errno.
    const int why = flushFailed ? errno : 0;
    // ferror also catches a write that failed earlier even when this flush succeeds.
    if (flushFailed || std::ferror(stdout)) {
        std::fprintf(stderr, "vyrdata: cannot write the output: %s\n", why ? std::strerror(why) : "a write failed");
        // A failing status is kept; only success is turned into 1.
        return status == 0 ? 1 : status;
    }
    return status;
}

// Compared without regard to case, so "--HELP" and "/H" also count as help.
bool IsHelp(const char* word) {
    for (const char* h : {"help", "-help", "--help", "-h", "--h", "-?", "/?", "/help", "/h"})
        if (!strcasecmp(word, h)) return true;
    return false;
}

} // namespace

int main(int argc, char** argv) {
    // With no sub-command the usage goes to stderr with status 2; a help word sends it to stdout
    // with status 0.
    if (argc < 2 || IsHelp(argv[1])) {
        Usage(argc < 2 ? stderr : stdout);
        return Flushed(argc < 2 ? 2 : 0);
    }
    struct Command {
        const char* name;
        int (*run)(int, char**);
    };
    static const Command commands[] = {
        {"build", vyr::VyrdataBuild}, {"list", vyr::VyrdataList}, {"cat", vyr::VyrdataCat},
        {"png", vyr::VyrdataPng},     {"info", vyr::VyrdataInfo},   {"icon", vyr::VyrdataIcon},
    };
    for (const Command& c : commands)
        if (!std::strcmp(argv[1], c.name)) return Flushed(c.run(argc - 1, argv + 1));
    std::fprintf(stderr, "vyrdata: unknown command '%s'\n", argv[1]);
    Usage(stderr);
    // An unknown command returns 2 directly without passing through Flushed.
    return 2;
}

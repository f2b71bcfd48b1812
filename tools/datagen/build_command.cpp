// vyrdata build DIR: the whole data set, made in code, written beside the program.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/vyrdata_commands.h"
#include "datagen/dataset.h"

namespace vyr {

int VyrdataBuild(int argc, char** argv) {
    // A wrong argument count returns 2, apart from 1 for a failed build.
    if (argc != 2) {
        std::fputs("usage: vyrdata build DIR\n", stderr);
        return 2;
    }
    std::string summary, error;
    // Exceptions thrown while making or writing the data are reported like an error returned by
    // WriteDataSet.
    try {
        std::vector<datagen::Entry> entries = datagen::MakeDataSetEntries();
        const std::vector<std::uint8_t> music = datagen::MakeMusic();
        if (!datagen::WriteDataSet(argv[1], std::move(entries), music, &summary, &error)) {
            std::fprintf(stderr, "vyrdata: build failed: %s\n", error.c_str());
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vyrdata: build failed: %s\n", e.what());
        return 1;
    }
    // The summary is printed only after both files have been written.
    std::puts(summary.c_str());
    return 0;
}

} // namespace vyr

// vyrdata build as a whole: the same bytes on every run, and an archive in which
// the show's loaders find every entry at the size they allocate for it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "app/vyrdata_commands.h"
#include "archive/archive.h"
#include "datagen/dataset.h"
#include "image/image.h"

namespace fs = std::filesystem;
using namespace vyr;

namespace {

// Reads the whole file as raw bytes; binary mode keeps the bytes untranslated, so two files
// compare equal only if they are byte-for-byte identical.
std::vector<char> Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Calls the command's entry point as a command line would: argc 2, the command name, the output
// directory, and the null that ends argv; name is a writable array because argv holds non-const
// char pointers.
int Build(const fs::path& dir) {
    std::string d = dir.string();
    char name[] = "build";
    char* argv[] = {name, d.data(), nullptr};
    return VyrdataBuild(2, argv);
}

TEST(DataSetBuild, IsDeterministicAndComplete) {
    // The process id in the name keeps parallel runs apart; remove_all clears anything a crashed
    // earlier run left behind.
    const fs::path root = fs::temp_directory_path() / ("vyr_build_test_" + std::to_string(::getpid()));
    fs::remove_all(root);
    ASSERT_EQ(Build(root / "one"), 0);
    // The second build goes into a deeper directory that does not exist yet, so identical output
    // also shows the path plays no part in the bytes.
    ASSERT_EQ(Build(root / "two" / "nested"), 0); // creates the directory it needs
    const std::vector<char> dat = Slurp(root / "one" / "vyr.dat");
    const std::vector<char> xm = Slurp(root / "one" / "state.xm");
    EXPECT_TRUE(dat == Slurp(root / "two" / "nested" / "vyr.dat"));
    EXPECT_TRUE(xm == Slurp(root / "two" / "nested" / "state.xm"));
    // More than 60 bytes makes reading the 17-byte text at the start safe, and rules out a
    // header-only module.
    ASSERT_GT(xm.size(), 60u);
    EXPECT_EQ(std::string(xm.data(), 17), "Extended Module: ");

    // Closing first leaves this archive as the only one on the OpenArchives list the loop below
    // walks.
    CloseArchives();
    InitEntryBuffer();
    ASSERT_NE(OpenArchive((root / "one" / "vyr.dat").c_str()), nullptr);
    EXPECT_EQ(ArchiveError, 0);
    // In load order, and nothing else.
    const std::vector<std::string>& order = datagen::LoadOrder();
    std::size_t k = 0;
    // The entry list is a linked list through Next; k counts entries so the list cannot be longer
    // or shorter than the load order, and each entry must be non-empty and fit the shared entry
    // buffer.
    for (const ArchiveEntry* e = OpenArchives->Entries; e; e = e->Next, ++k) {
        ASSERT_LT(k, order.size());
        EXPECT_EQ(std::string(e->Name), order[k]);
        EXPECT_GT(e->Size, 0) << e->Name;
        EXPECT_LE(e->Size, EntryBufferSize) << e->Name;
    }
    EXPECT_EQ(k, order.size());

    for (const datagen::ImageSize& s : datagen::ImageSizes()) {
        EntryReader r;
        LoadEntry(r, s.Name);
        const std::size_t n = static_cast<std::size_t>(s.Width) * s.Height;
        std::size_t got;
        if (std::string(s.Name).ends_with(".vqi")) {
            // One element beyond width*height: an entry that decodes to more pixels than its size
            // returns a count above n and fails below.
            std::vector<Pixel565> px(n + 1);
            got = DecodeVqi(EntryBuffer, static_cast<std::size_t>(r.Size), px.data(), px.size());
        } else {
            std::vector<std::uint8_t> idx(n + 1);
            got = DecodePcx(EntryBuffer, static_cast<std::size_t>(r.Size), idx.data(), idx.size());
        }
        EXPECT_EQ(got, n) << s.Name;
    }
    CloseArchives();
    fs::remove_all(root);
}

} // namespace

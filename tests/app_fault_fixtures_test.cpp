// Inputs that once broke a reader under the fuzzers, kept in
// tests/fixtures/<target>/ and replayed through the same bodies in every
// build, so that a fault that comes back shows in the plain tests and under
// the sanitizers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "../fuzz/readers.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> Fixtures(const char* target) {
    std::vector<fs::path> files;
    const fs::path dir = fs::path(VYR_SOURCE_DIR) / "tests" / "fixtures" / target;
    if (fs::is_directory(dir))
        for (const auto& e : fs::directory_iterator(dir))
            if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::uint8_t> Bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Target {
    const char* name;
    bool (*run)(const std::uint8_t*, std::size_t);
};

// Names the case in the test list instead of its bytes.
void PrintTo(const Target& t, std::ostream* os) { *os << t.name; }

bool Archive(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/vyr_fault_fixture_" + std::to_string(getpid()) + ".zip";
    const bool ok = vyr::fuzz::ArchiveInput(data, size, path.c_str());
    std::remove(path.c_str());
    return ok;
}

const Target kTargets[] = {
    {"archive_fuzz", Archive},
    {"vqi_fuzz", vyr::fuzz::VqiInput},
    {"pcx_fuzz", vyr::fuzz::PcxInput},
    {"world_fuzz", vyr::fuzz::WorldInput},
    {"xm_scan_fuzz", vyr::fuzz::XmScanInput},
};

class FuzzFinding : public testing::TestWithParam<Target> {};

TEST_P(FuzzFinding, ReadsSafelyAndConsistently) {
    const auto files = Fixtures(GetParam().name);
    if (files.empty()) GTEST_SKIP() << "no saved findings for " << GetParam().name;
    for (const fs::path& f : files) {
        SCOPED_TRACE(f.filename().string());
        const auto bytes = Bytes(f);
        EXPECT_TRUE(GetParam().run(bytes.data(), bytes.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, FuzzFinding, testing::ValuesIn(kTargets),
                         [](const testing::TestParamInfo<Target>& info) { return std::string(info.param.name); });

} // namespace

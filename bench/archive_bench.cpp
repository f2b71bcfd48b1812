// Inflating a 1 MiB entry: the show's decoder (reading the compressed data
// from a file, as it does from the archive) beside zlib's inflate on the same
// raw deflate stream held in memory. Output bytes per second.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include "archive/archive.h"

namespace {

// One MiB of output per iteration. Both benchmarks report bytes per second against this size, and
// the fixture's text is cut to exactly this length.
constexpr std::size_t EntrySize = 1 << 20;

struct Data {
    std::vector<std::uint8_t> plain;
    std::vector<std::uint8_t> packed;
    std::string path;
    int fd = -1;
};

// Text-like content with some noise: a mix of matches and literals, with
// dynamic blocks, similar to the show's pictures and worlds.
Data& Fixture() {
    // A function-local static built by a lambda on first use, so both benchmarks share one plain
    // text, one compressed stream and one open descriptor.
    static Data d = [] {
        Data r;
        // A fixed seed makes every run compress the same bytes, so timings from different runs
        // compare.
        std::mt19937 rng(5);
        const char* words[] = {"vertex ", "face ", "light ", "camera ", "track ", "ring ", "warp ", "\n"};
        while (r.plain.size() < EntrySize) {
            const char* w = words[rng() % 8];
            while (*w && r.plain.size() < EntrySize) r.plain.push_back(std::uint8_t(*w++));
            // After about one word in ten, six random bytes follow; they break up the repeats that
            // deflate would otherwise match.
            if (rng() % 10 == 0)
                for (int i = 0; i < 6 && r.plain.size() < EntrySize; ++i) r.plain.push_back(std::uint8_t(rng()));
        }
        z_stream z{};
        // Negative window bits (-15) make zlib write a raw deflate stream with no header or
        // checksum; the zlib benchmark below inflates with the same -15.
        deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        // deflateBound gives the worst-case size, so the single Z_FINISH call can finish the
        // stream; the vector is then shrunk to total_out.
        r.packed.resize(deflateBound(&z, EntrySize));
        z.next_in = r.plain.data();
        z.avail_in = EntrySize;
        z.next_out = r.packed.data();
        z.avail_out = unsigned(r.packed.size());
        deflate(&z, Z_FINISH);
        r.packed.resize(z.total_out);
        deflateEnd(&z);
        r.path = "/tmp/vyr_archive_bench_" + std::to_string(getpid()) + ".bin";
        if (std::FILE* f = std::fopen(r.path.c_str(), "wb")) {
            std::fwrite(r.packed.data(), 1, r.packed.size(), f);
            std::fclose(f);
        }
        // Opening before unlinking keeps the data readable through the descriptor while the name
        // disappears, so no file is left in /tmp; the descriptor stays open for the rest of the
        // process.
        r.fd = open(r.path.c_str(), O_RDONLY);
        unlink(r.path.c_str());
        return r;
    }();
    return d;
}

void BM_InflateEntry(benchmark::State& state) {
    Data& d = Fixture();
    std::vector<std::uint8_t> out(EntrySize);
    for (auto _ : state) {
        // The sink is reset each iteration so its delivered count starts from zero, then given the
        // wanted size and the output buffer before the call.
        vyr::OutputSink = vyr::OutputSinkState{};
        vyr::OutputSink.WantedCount = EntrySize;
        vyr::OutputSink.Destination = out.data();
        std::int32_t r = vyr::InflateEntry(d.fd, 0, std::int32_t(d.packed.size()), 8, 0, 0, 0, 0, nullptr, 0);
        // Success needs both a zero return and exactly EntrySize bytes delivered.
        if (r != 0 || vyr::OutputSink.Delivered != EntrySize) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.data());
    }
    // The content is compared once, after the timed loop, so the comparison is not part of the
    // measured time.
    if (out != d.plain) state.SkipWithError("wrong output");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(EntrySize));
}
BENCHMARK(BM_InflateEntry)->Unit(benchmark::kMillisecond);

void BM_ZlibInflate(benchmark::State& state) {
    Data& d = Fixture();
    std::vector<std::uint8_t> out(EntrySize);
    for (auto _ : state) {
        z_stream z{};
        inflateInit2(&z, -15);
        z.next_in = d.packed.data();
        z.avail_in = unsigned(d.packed.size());
        z.next_out = out.data();
        z.avail_out = unsigned(out.size());
        // The output buffer already holds the whole entry, so one Z_FINISH call must reach
        // Z_STREAM_END.
        if (inflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("zlib failed");
        inflateEnd(&z);
        benchmark::DoNotOptimize(out.data());
    }
    if (out != d.plain) state.SkipWithError("wrong output");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(EntrySize));
}
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// The whole show, headless, through the offline driver on the generated data
// set: it runs from the first to the closing sync, every scene is switched in
// and draws non-trivial frames, and two runs give the same frames.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <map>
#include <string>
#include <vector>

#include "app/offline.h"
#include "host/frame_clock.h"

namespace {

struct Recording {
    std::vector<std::uint64_t> hashes;
    std::vector<const char*> scenes; // the render procedure after each frame
    std::vector<bool> uniform;       // every pixel of the view equal
};

// The committed per-frame hash list of the whole show, in the form that
// `vyr -hashes` writes: "<frame> <16 hex digits>" a line.
const char* const kReference = VYR_SOURCE_DIR "/tests/data/show_hashes.txt";

std::string HashList(const std::vector<std::uint64_t>& hashes) {
    std::string text;
    char line[48];
    for (std::size_t f = 0; f < hashes.size(); ++f) {
        std::snprintf(line, sizeof line, "%zu %016llx\n", f, static_cast<unsigned long long>(hashes[f]));
        text += line;
    }
    return text;
}

std::string ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void Record(std::int32_t, const vyr::Pixel565* screen, void* user) {
    auto& r = *static_cast<Recording*>(user);
    const vyr::Pixel565* view = screen + 60 * 640;
    r.hashes.push_back(vyr::ViewHash(screen));
    bool same = true;
    for (std::size_t i = 1; i < 640 * 360 && same; ++i) same = view[i] == view[0];
    r.uniform.push_back(same);
    const char* name = vyr::SceneNameOf(vyr::RenderCallback.load());
    r.scenes.push_back(name);
}

// One run of the whole show serves every check: it takes about half a minute.
TEST(Show, RunsHeadlessFromFirstToClosingSyncAndRepeatsBitForBit) {
    ASSERT_EQ(chdir(VYR_BINARY_DIR), 0);
    ASSERT_EQ(access("vyr.dat", R_OK), 0) << "the data set is missing from " << VYR_BINARY_DIR;
    ASSERT_EQ(access("state.xm", R_OK), 0) << "the data set is missing from " << VYR_BINARY_DIR;
    Recording first;
    vyr::OfflineResult result;
    {
        vyr::OfflineOptions options;
        options.progress = false;
        options.onFrame = Record;
        options.user = &first;
        ASSERT_EQ(vyr::RunOffline(options, &result), 0) << result.error;
    }

    // It ends with the closing sync, after about four minutes at 60 frames
    // per second, and every frame of it was handed out.
    EXPECT_TRUE(result.reachedEnd);
    EXPECT_GT(result.frames, 60 * 200);
    EXPECT_LT(result.frames, 60 * 300);
    EXPECT_EQ(result.written, result.frames);

    // Every frame equals the committed list. A change to the picture that is
    // wanted rewrites it with VYR_UPDATE_REFERENCE=1.
    const std::string list = HashList(first.hashes);
    const char* update = std::getenv("VYR_UPDATE_REFERENCE");
    if (update && std::string(update) == "1") {
        std::ofstream(kReference, std::ios::binary) << list;
        std::fprintf(stderr, "rewrote %s\n", kReference);
    }
    const std::string reference = ReadFile(kReference);
    EXPECT_FALSE(reference.empty()) << kReference << " is missing";
    if (!reference.empty() && list != reference) {
        std::istringstream want(reference), got(list);
        std::string w, g;
        std::size_t line = 0, shown = 0, differ = 0;
        for (;;) {
            const bool moreWant = static_cast<bool>(std::getline(want, w));
            const bool moreGot = static_cast<bool>(std::getline(got, g));
            if (!moreWant && !moreGot) break;
            if (w != g) {
                ++differ;
                if (shown++ < 5) ADD_FAILURE() << "frame line " << line << ": expected \"" << w << "\", got \"" << g << "\"";
            }
            w.clear();
            g.clear();
            ++line;
        }
        ADD_FAILURE() << differ << " of " << line << " frame lines differ from " << kReference
               << " (VYR_UPDATE_REFERENCE=1 rewrites it, for a picture change that is wanted)";
    }

    // Every scene is switched in, and its frames change over time and are not
    // one flat colour.
    std::map<std::string, std::vector<std::size_t>> frames;
    for (std::size_t f = 0; f < first.scenes.size(); ++f)
        if (first.scenes[f]) frames[first.scenes[f]].push_back(f);
    for (const char* name : vyr::kSceneNames) {
        SCOPED_TRACE(name);
        auto it = frames.find(name);
        ASSERT_NE(it, frames.end()) << "scene never shown";
        const auto& fs = it->second;
        ASSERT_GT(fs.size(), 30u);
        std::size_t distinct = 0, flat = 0;
        for (std::size_t i = 1; i < fs.size(); ++i) distinct += first.hashes[fs[i]] != first.hashes[fs[i - 1]];
        for (std::size_t f : fs) flat += first.uniform[f];
        EXPECT_GT(distinct, fs.size() / 4);
        EXPECT_LT(flat, fs.size() / 2);
    }

    // A second run gives the same frames. The first 40 seconds cover loading,
    // the intro's feedback warp and the first particle world.
    Recording second;
    vyr::OfflineOptions options;
    options.progress = false;
    options.onFrame = Record;
    options.user = &second;
    options.untilSeconds = 40;
    vyr::OfflineResult r;
    ASSERT_EQ(vyr::RunOffline(options, &r), 0) << r.error;
    ASSERT_EQ(second.hashes.size(), std::size_t(40 * 60 + 1));
    for (std::size_t i = 0; i < second.hashes.size(); ++i) ASSERT_EQ(second.hashes[i], first.hashes[i]) << "frame " << i;
}

} // namespace

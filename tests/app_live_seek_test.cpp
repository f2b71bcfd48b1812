// The live show's seek keys (Left/Right, PageUp/PageDown, the -loop restart)
// bring the show up the way -seek does. Run on the virtual clock, the frames
// after each seek must be those of the continuous run, whatever the show drew
// before the seek: the committed hash list is the judge.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/offline.h"

namespace {

std::vector<std::uint64_t> ReferenceHashes() {
    std::vector<std::uint64_t> hashes;
    std::ifstream in(VYR_SOURCE_DIR "/tests/data/show_hashes.txt");
    std::string line;
    while (std::getline(in, line)) {
        unsigned long long hash = 0;
        int frame = 0;
        if (std::sscanf(line.c_str(), "%d %llx", &frame, &hash) == 2 && frame == static_cast<int>(hashes.size()))
            hashes.push_back(hash);
    }
    return hashes;
}

struct Played {
    std::int32_t first = -1;
    std::vector<std::uint64_t> hashes;
};

void Record(std::int32_t frame, const vyr::Pixel565* screen, void* user) {
    auto& p = *static_cast<Played*>(user);
    if (p.first < 0) p.first = frame;
    p.hashes.push_back(vyr::ViewHash(screen));
}

TEST(LiveSeek, EverySeekGivesTheContinuousRunsFrames) {
    ASSERT_EQ(chdir(VYR_BINARY_DIR), 0);
    const std::vector<std::uint64_t> reference = ReferenceHashes();
    ASSERT_GT(reference.size(), 60u * 200) << "the committed hash list is missing or short";

    // Loading as the live show does (the offline driver loads the same way),
    // and a few frames of the show's start.
    vyr::OfflineOptions load;
    load.progress = false;
    load.untilSeconds = 0.1;
    ASSERT_EQ(vyr::RunOffline(load), 0);

    // One live session: each step seeks from wherever the one before left the
    // show and plays on. A scene name is a scene key's target (its start);
    // otherwise `after` is seconds past the last scene started by name.
    struct Step {
        const char* scene;
        double after;
        std::int32_t frames;
        const char* what;
    };
    const Step steps[] = {
        {"mirror", 0, 600, "forward into the particle fountains (PageDown)"},
        {nullptr, 4, 120, "back within them (Left): particles and random sequence as the continuous run's"},
        {"flex", 0, 300, "forward to the cloth"},
        {"flex", 0, 120, "back to the cloth's start (PageUp): the cloth as loaded"},
        {"hangar", 0, 120, "far back, into the cross-fade from the intro's warp"},
        {nullptr, -1, 120, "back to the start (-loop): the intro's feedback over the loading picture"},
    };
    double sceneStart = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        std::string error;
        Played played;
        vyr::SeekPoint point;
        const double seconds = step.scene ? 0 : step.after < 0 ? 0 : sceneStart + step.after;
        ASSERT_EQ(vyr::PlayAfterLiveSeek(seconds, step.scene, "state.xm", step.frames, point, Record, &played, error), 0)
            << error;
        if (step.scene) sceneStart = point.frame / 60.0;
        ASSERT_EQ(played.hashes.size(), static_cast<std::size_t>(step.frames));
        ASSERT_EQ(played.first, point.frame);
        std::int32_t differ = 0, firstDiffer = -1;
        for (std::size_t i = 0; i < played.hashes.size(); ++i) {
            if (played.hashes[i] == reference[point.frame + i]) continue;
            if (differ++ == 0) firstDiffer = point.frame + static_cast<std::int32_t>(i);
        }
        EXPECT_EQ(differ, 0) << "frames after the seek to frame " << point.frame << " differ from the continuous run, "
                             << "the first at frame " << firstDiffer;
    }
}

// The music starts again at the top of the row playing at the seek point, so
// a seek by time starts the picture there too: at the frame right after that
// row began (a row lasts about 7 frames), not up to a row ahead of the music.
TEST(LiveSeek, TimeSeekStartsThePictureWithItsRow) {
    ASSERT_EQ(chdir(VYR_BINARY_DIR), 0);
    vyr::OfflineOptions load;
    load.progress = false;
    load.untilSeconds = 0.1;
    ASSERT_EQ(vyr::RunOffline(load), 0);

    Played none;
    std::string error;
    const std::int32_t asked = 60 * 30 + 5;
    vyr::SeekPoint point;
    ASSERT_EQ(vyr::PlayAfterLiveSeek(asked / 60.0, nullptr, "state.xm", 0, point, Record, &none, error), 0) << error;
    EXPECT_LE(point.frame, asked);
    EXPECT_GT(point.frame, asked - 8);
    // One frame earlier is the frame the row began in: its picture belongs
    // to the row before.
    vyr::SeekPoint before;
    ASSERT_EQ(vyr::PlayAfterLiveSeek((point.frame - 1) / 60.0, nullptr, "state.xm", 0, before, Record, &none, error), 0)
        << error;
    EXPECT_LT(before.frame, point.frame);
    EXPECT_NE(before.position * 256 + before.row, point.position * 256 + point.row);
    // Asked again from where it landed, the seek stays there.
    vyr::SeekPoint again;
    ASSERT_EQ(vyr::PlayAfterLiveSeek(point.frame / 60.0, nullptr, "state.xm", 0, again, Record, &none, error), 0)
        << error;
    EXPECT_EQ(again.frame, point.frame);
}

} // namespace

// The show's music: its syncs as the sound layer's scanner finds them, its
// structure as libxmp reads it, and how it sounds by the numbers (libxmp for
// level and clipping, openmpt123 for the length).
#include <gtest/gtest.h>

#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "datagen/entry.h"
#include "timeline/midas.h"

using namespace vyr;

namespace {

struct PlannedSync {
    std::int32_t Position;
    std::uint32_t Number;
};

// The sync plan of the show's design: row 0 of each listed position.
const PlannedSync kPlan[] = {
    {0, 0x00},   {10, 0x01},  {12, 0x02},  {14, 0x03},  {16, 0x11}, {20, 0x04}, {22, 0x05}, {30, 0x06},
    {47, 0x07},  {53, 0x09},  {54, 0x08},  {60, 0x10},  {63, 0x12}, {67, 0x13}, {70, 0x14}, {78, 0x15},
    {80, 0x16},  {82, 0x18},  {84, 0x19},  {86, 0x17},  {87, 0x20}, {89, 0x21}, {90, 0x17}, {94, 0x22},
    {100, 0x29}, {102, 0x23}, {110, 0x30}, {112, 0x31}, {120, 0xFE}, {123, 0xFF},
};
constexpr std::size_t kPlanSize = sizeof(kPlan) / sizeof(kPlan[0]);

const std::vector<std::uint8_t>& Music() {
    static const std::vector<std::uint8_t> m = vyr::datagen::MakeMusic();
    return m;
}

// Renders the whole module through libxmp at 44.1 kHz stereo, as the show
// plays it, into one buffer of interleaved 16-bit samples.
const std::vector<std::int16_t>& Rendered() {
    static const std::vector<std::int16_t> pcm = [] {
        std::vector<std::int16_t> out;
        xmp_context ctx = xmp_create_context();
        std::vector<std::uint8_t> bytes = Music();
        if (xmp_load_module_from_memory(ctx, bytes.data(), static_cast<long>(bytes.size())) != 0) return out;
        xmp_start_player(ctx, 44100, 0);
        xmp_frame_info fi;
        while (xmp_play_frame(ctx) == 0) {
            xmp_get_frame_info(ctx, &fi);
            if (fi.loop_count > 0) break;
            const auto* s = static_cast<const std::int16_t*>(fi.buffer);
            out.insert(out.end(), s, s + fi.buffer_size / 2);
        }
        xmp_end_player(ctx);
        xmp_release_module(ctx);
        xmp_free_context(ctx);
        return out;
    }();
    return pcm;
}

constexpr double kPositionSeconds = 1.92;

double Rms(const std::vector<std::int16_t>& pcm, double fromPos, double toPos) {
    std::size_t a = static_cast<std::size_t>(fromPos * kPositionSeconds * 44100) * 2;
    std::size_t b = std::min(pcm.size(), static_cast<std::size_t>(toPos * kPositionSeconds * 44100) * 2);
    double sum = 0;
    for (std::size_t i = a; i < b; ++i) sum += double(pcm[i]) * pcm[i];
    return b > a ? std::sqrt(sum / double(b - a)) : 0;
}

// Loudness of each of the 16 rows of a bar, averaged over a section's bars:
// the section's rhythm in numbers.
std::vector<double> RowProfile(const std::vector<std::int16_t>& pcm, int from, int to) {
    std::vector<double> prof(16, 0);
    for (int pos = from; pos < to; ++pos)
        for (int r = 0; r < 16; ++r) prof[r] += Rms(pcm, pos + r / 16.0, pos + (r + 1) / 16.0) / (to - from);
    return prof;
}

// Brightness: mean sample-to-sample change relative to the mean level.
double Brightness(const std::vector<std::int16_t>& pcm, int from, int to) {
    std::size_t a = static_cast<std::size_t>(from * kPositionSeconds * 44100) * 2;
    std::size_t b = std::min(pcm.size(), static_cast<std::size_t>(to * kPositionSeconds * 44100) * 2);
    double change = 0, level = 0;
    for (std::size_t i = a + 2; i < b; i += 2) {
        change += std::fabs(double(pcm[i]) - pcm[i - 2]);
        level += std::fabs(double(pcm[i]));
    }
    return change / level;
}

// How far two sections are apart in rhythm (loudness per row) or in tone
// colour, relative to their size.
double Difference(const std::vector<std::int16_t>& pcm, int a0, int a1, int b0, int b1) {
    auto pa = RowProfile(pcm, a0, a1), pb = RowProfile(pcm, b0, b1);
    double d = 0, n = 0;
    for (std::size_t i = 0; i < pa.size(); ++i) {
        d += std::fabs(pa[i] - pb[i]);
        n += (pa[i] + pb[i]) / 2;
    }
    double ba = Brightness(pcm, a0, a1), bb = Brightness(pcm, b0, b1);
    return std::max(d / n, std::fabs(ba - bb) / ((ba + bb) / 2));
}

} // namespace

TEST(DatagenMusic, SyncsAreExactlyThePlan) {
    const auto& m = Music();
    std::vector<XmSyncCommand> found(64);
    std::int32_t n = ScanXmSyncs(m.data(), m.size(), found.data(), static_cast<std::int32_t>(found.size()));
    ASSERT_EQ(n, static_cast<std::int32_t>(kPlanSize));
    for (std::size_t i = 0; i < kPlanSize; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(found[i].Position, kPlan[i].Position);
        EXPECT_EQ(found[i].Row, 0);
        EXPECT_EQ(found[i].Number, kPlan[i].Number);
        EXPECT_EQ(found[i].Channel, found[0].Channel);
    }
}

TEST(DatagenMusic, LayoutAsLibxmpReadsIt) {
    const auto& m = Music();
    xmp_context ctx = xmp_create_context();
    std::vector<std::uint8_t> bytes = m;
    ASSERT_EQ(xmp_load_module_from_memory(ctx, bytes.data(), static_cast<long>(bytes.size())), 0);
    xmp_module_info info;
    xmp_get_module_info(ctx, &info);
    const xmp_module* mod = info.mod;
    EXPECT_LE(mod->chn, 24);
    EXPECT_EQ(mod->len, 124);   // the song ends with the position of sync 0xFF
    EXPECT_EQ(mod->spd, 6);
    EXPECT_EQ(mod->bpm, 125);
    std::vector<XmSyncCommand> found(64);
    ASSERT_GT(ScanXmSyncs(m.data(), m.size(), found.data(), 64), 0);
    const int syncChannel = found[0].Channel;
    int notes = 0;
    for (int o = 0; o < mod->len; ++o) {
        const xmp_pattern* p = mod->xxp[mod->xxo[o]];
        EXPECT_EQ(p->rows, 16);
        for (int c = 0; c < mod->chn; ++c) {
            const xmp_track* t = mod->xxt[p->index[c]];
            for (int r = 0; r < t->rows; ++r) {
                if (c == syncChannel) EXPECT_EQ(t->event[r].note, 0) << "position " << o << " row " << r;
                else notes += t->event[r].note != 0;
            }
        }
    }
    EXPECT_GT(notes, 2000);
    xmp_release_module(ctx);
    xmp_free_context(ctx);
    EXPECT_TRUE(Music() == vyr::datagen::MakeMusic()); // same bytes every time
}

TEST(DatagenMusic, NeverClipsAndEverySectionSounds) {
    const auto& pcm = Rendered();
    const double seconds = pcm.size() / 2 / 44100.0;
    EXPECT_NEAR(seconds, 124 * kPositionSeconds, 2.0);
    int peak = 0;
    for (std::int16_t s : pcm) peak = std::max(peak, std::abs(int(s)));
    // Loud, with room left below full scale for the players' true peak.
    EXPECT_LT(peak, 29205); // -1 dBFS
    EXPECT_GT(peak, 16384); // -6 dBFS
    // Sections by the scenes they carry; each must be clearly audible.
    const int bounds[] = {0, 10, 12, 22, 30, 47, 54, 60, 63, 67, 70, 80, 90, 94, 102, 110, 112, 124};
    for (std::size_t i = 0; i + 1 < sizeof(bounds) / sizeof(bounds[0]); ++i)
        EXPECT_GT(Rms(pcm, bounds[i], bounds[i + 1]), 700) << "positions " << bounds[i] << ".." << bounds[i + 1];
    // Sections differ in rhythm: the fog tube's half time, the psycho
    // sixteenths and the hangar's groove are not the same bar.
    EXPECT_GT(Difference(pcm, 13, 15, 23, 29), 0.1);  // hangar, fog tube
    EXPECT_GT(Difference(pcm, 13, 15, 48, 52), 0.1);  // hangar, psycho
    EXPECT_GT(Difference(pcm, 23, 29, 81, 88), 0.1);  // fog tube, shadow
    EXPECT_GT(Difference(pcm, 48, 52, 81, 88), 0.1);  // psycho, shadow
    EXPECT_GT(Difference(pcm, 0, 4, 31, 37), 0.1);    // intro, credits
    // Sections differ in loudness: the quiet credits, breakdowns and portrait
    // lie well below the loud scenes around them, and the bar before a scene
    // change swells above the bar before it.
    auto db = [&](double a, double b) { return 20 * std::log10(Rms(pcm, a, b)); };
    struct Contrast {
        double quietFrom, quietTo, loudFrom, loudTo, atLeastDb;
    };
    const Contrast contrasts[] = {
        {31, 37, 47, 53, 4},   // credits, psycho
        {60, 63, 63, 66, 4},   // title breakdown, bump objects
        {90, 93, 94, 101, 4},  // portrait, greetings
        {0, 4, 12, 16, 6},     // intro, hangar
        {20, 21, 21, 22, 0.5}, // hangar's last full bar, the swell into the fog tube
    };
    for (const Contrast& c : contrasts)
        EXPECT_GT(db(c.loudFrom, c.loudTo) - db(c.quietFrom, c.quietTo), c.atLeastDb)
            << "positions " << c.quietFrom << ".." << c.quietTo << " against " << c.loudFrom << ".." << c.loudTo;
}

TEST(DatagenMusic, OpenmptPlaysItToTheEnd) {
    if (std::system("command -v openmpt123 > /dev/null 2>&1") != 0) GTEST_SKIP() << "openmpt123 is not installed";
    char dir[] = "/tmp/vyr_music_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/state.xm";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(Music().data(), 1, Music().size(), f);
    std::fclose(f);
    std::string cmd = "openmpt123 --info '" + path + "' > '" + path + ".txt' 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    FILE* r = std::fopen((path + ".txt").c_str(), "rb");
    ASSERT_NE(r, nullptr);
    std::string text;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, r)) > 0) text.append(buf, n);
    std::fclose(r);
    std::size_t at = text.find("Duration...: ");
    ASSERT_NE(at, std::string::npos) << text;
    int minutes = 0, secs = 0;
    ASSERT_EQ(std::sscanf(text.c_str() + at + 13, "%d:%d", &minutes, &secs), 2);
    EXPECT_NEAR(minutes * 60 + secs, 238, 3); // 124 positions of 1.92 s: about four minutes
    std::remove((path + ".txt").c_str());
    std::remove(path.c_str());
    rmdir(dir);
}

// Integrated loudness (LUFS) and true peak (dBFS) of a render, as ffmpeg's
// EBU R128 meter gives them; false if it could not measure.
bool MeasureLoudness(const std::string& input, double& lufs, double& truePeak) {
    const std::string cmd = "ffmpeg -hide_banner -nostats " + input +
                            " -af ebur128=peak=true -f null - 2>&1 | sed -n '/Summary/,$p'";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return false;
    std::string text;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    pclose(p);
    const std::size_t i = text.find(" I:"), k = text.find("Peak:");
    return i != std::string::npos && k != std::string::npos && std::sscanf(text.c_str() + i + 3, "%lf", &lufs) == 1 &&
           std::sscanf(text.c_str() + k + 5, "%lf", &truePeak) == 1;
}

// The show's own sound layer and an independent player both put the music at
// the level music for listening sits at, without clipping: the layer's
// master volume makes up for the difference between the two mixers.
TEST(DatagenMusic, ShowAndOtherPlayerBothNearMinus16Lufs) {
    if (std::system("command -v openmpt123 > /dev/null 2>&1 && command -v ffmpeg > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "openmpt123 or ffmpeg is not installed";
    char dir[] = "/tmp/vyr_loud_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string xm = std::string(dir) + "/state.xm", raw = std::string(dir) + "/show.raw",
                      wav = std::string(dir) + "/other.wav";
    FILE* f = std::fopen(xm.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(Music().data(), 1, Music().size(), f);
    std::fclose(f);

    ASSERT_TRUE(SoundOfflineOpen(xm.c_str(), 44100)) << SoundOfflineError();
    f = std::fopen(raw.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::vector<std::int16_t> chunk(2 * 4410);
    while (!SoundOfflineEnded()) {
        const std::int32_t frames = SoundOfflineRender(chunk.data(), 4410);
        if (frames <= 0) break;
        std::fwrite(chunk.data(), sizeof(std::int16_t), 2 * static_cast<std::size_t>(frames), f);
    }
    std::fclose(f);
    SoundOfflineClose();
    ASSERT_EQ(std::system(("openmpt123 --batch --quiet --force -o '" + wav + "' '" + xm + "' > /dev/null 2>&1").c_str()),
              0);

    struct Render {
        const char* Name;
        std::string Input;
    };
    const Render renders[] = {{"show", "-f s16le -ar 44100 -ac 2 -i '" + raw + "'"}, {"openmpt123", "-i '" + wav + "'"}};
    for (const Render& r : renders) {
        double lufs = 0, peak = 0;
        ASSERT_TRUE(MeasureLoudness(r.Input, lufs, peak)) << r.Name;
        EXPECT_NEAR(lufs, -16.0, 1.0) << r.Name;
        EXPECT_LE(peak, -1.0) << r.Name;
    }
    for (const std::string& p : {xm, raw, wav}) std::remove(p.c_str());
    rmdir(dir);
}

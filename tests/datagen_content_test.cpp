// The pictures, masks and textures of the data set, decoded by the show's own
// decoders: names, sizes and the properties their use in the scenes relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "datagen/dataset.h"
#include "datagen/entry.h"
#include "image/image.h"

using namespace vyr;
using namespace vyr::datagen;

namespace {

// Holds one decoded image; only px or idx is filled, depending on the extension, and the other
// stays empty.
struct Decoded {
    int w = 0, h = 0;
    std::vector<Pixel565> px;      // .vqi
    std::vector<std::uint8_t> idx; // .pcx
    std::vector<std::uint8_t> pal; // .pcx palette, 8-bit components
};

// Built once on first use and shared by every test; entries come from the same generators the data
// set uses, and only names listed in ImageSizes are decoded.
const std::map<std::string, Decoded>& Content() {
    static const std::map<std::string, Decoded> content = [] {
        std::vector<Entry> entries;
        MakePictures(entries);
        MakeMasks(entries);
        MakeTextures(entries);
        std::map<std::string, Decoded> out;
        for (const ImageSize& s : ImageSizes()) {
            const auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.name == s.Name; });
            // A missing entry is left out of the map, so the first test's presence check reports
            // it by name rather than crashing here.
            if (it == entries.end()) continue;
            Decoded d;
            d.w = s.Width;
            d.h = s.Height;
            const std::size_t n = static_cast<std::size_t>(s.Width) * s.Height;
            // One element of room beyond the size: an entry that decodes to more shows.
            if (it->name.ends_with(".vqi")) {
                d.px.resize(n + 1);
                // Shrinking to the returned count makes the size equal what the decoder produced,
                // so a short or long entry shows as a size other than n.
                d.px.resize(DecodeVqi(it->data.data(), it->data.size(), d.px.data(), d.px.size()));
            } else {
                d.idx.resize(n + 1);
                d.idx.resize(DecodePcx(it->data.data(), it->data.size(), d.idx.data(), d.idx.size()));
                // The PCX palette is taken as the last 768 bytes of the entry: 256 RGB triples.
                d.pal.assign(it->data.end() - 768, it->data.end());
            }
            out[it->name] = std::move(d);
        }
        return out;
    }();
    return content;
}

// Checks the generated entries: no name twice, each at most 1 MiB (1u << 20 = 1048576 bytes), each
// named in the load order, and each listed image decoding to exactly width*height.
TEST(Content, EveryPictureAndTextureDecodesToItsLoaderSize) {
    std::vector<Entry> entries;
    MakePictures(entries);
    MakeMasks(entries);
    MakeTextures(entries);
    std::set<std::string> names;
    for (const Entry& e : entries) {
        EXPECT_TRUE(names.insert(e.name).second) << e.name << " made twice";
        EXPECT_LE(e.data.size(), 1u << 20) << e.name;
        EXPECT_NE(std::find(LoadOrder().begin(), LoadOrder().end(), e.name), LoadOrder().end()) << e.name;
    }
    for (const ImageSize& s : ImageSizes()) {
        ASSERT_TRUE(Content().count(s.Name)) << s.Name << " missing";
        const Decoded& d = Content().at(s.Name);
        const std::size_t n = static_cast<std::size_t>(s.Width) * s.Height;
        // One of the two vectors is always empty, so the larger size is that of the one filled.
        EXPECT_EQ(std::max(d.px.size(), d.idx.size()), n) << s.Name;
    }
    // With each listed name present and the made names unique, an equal count leaves no made entry
    // without a listed size, given the size list has no repeat.
    EXPECT_EQ(names.size(), ImageSizes().size());
}

TEST(Content, PicturesDrawnKeyedHaveAPureBlackBackground) {
    for (const char* name : {"pic\\pelk.vqi", "pic\\vyr.vqi", "pic\\pellam.vqi", "pic\\rivok.vqi", "pic\\tamsor.vqi",
                             "pic\\muzik.vqi", "pic\\code.vqi", "pic\\pixel.vqi", "pic\\vyr2.vqi", "pic\\mandala.vqi",
                             "pic\\sennora.vqi", "pic\\vant.vqi", "sur\\corona.vqi", "sur\\flare.vqi",
                             "sur\\flare2.vqi", "sur\\flare3.vqi", "sur\\corona2.vqi", "sur\\light.vqi"}) {
        const Decoded& d = Content().at(name);
        ASSERT_EQ(d.px.size(), static_cast<std::size_t>(d.w) * d.h) << name;
        // The four corners in row-major order; for a 4×3 picture they are 0, 3, 8 and 11.
        for (std::size_t at : {std::size_t{0}, static_cast<std::size_t>(d.w - 1), d.px.size() - d.w, d.px.size() - 1})
            EXPECT_EQ(d.px[at], 0) << name << " corner " << at;
        const std::size_t black = static_cast<std::size_t>(std::count(d.px.begin(), d.px.end(), 0));
        // More than a tenth black means a real background; fewer than all means something is drawn
        // on it.
        EXPECT_GT(black, d.px.size() / 10) << name;
        EXPECT_LT(black, d.px.size()) << name << " is empty";
    }
}

// Each bar is 640 wide and at least 20 rows; row 19 of the top bar and row 0 of the bottom bar are
// the edges nearest the scene.
TEST(Content, BarsLeaveTheSceneAloneAtTheirInnerEdge) {
    // Burn blending darkens by what a bar lacks of white.
    const Decoded& top = Content().at("msk\\up2.vqi");
    const Decoded& bottom = Content().at("msk\\down2.vqi");
    for (int x = 0; x < 640; ++x) {
        // 0xFFFF is full white, the value the existing comment says darkens nothing.
        EXPECT_EQ(top.px[19 * 640 + x], 0xFFFF);
        EXPECT_EQ(bottom.px[x], 0xFFFF);
        // Shifting right by 11 keeps the 5-bit red field, 0 to 31; below 16 is under about half
        // intensity.
        EXPECT_LT(top.px[x] >> 11, 16);          // dark at the outer edge
        EXPECT_LT(bottom.px[19 * 640 + x] >> 11, 16);
    }
}

TEST(Content, MasksCoverEveryLevel) {
    const Decoded& a = Content().at("msk\\mask.pcx");
    const Decoded& b = Content().at("msk\\mask2.pcx");
    // 256 counters, one per byte value, so every index a mask holds has a slot.
    std::vector<int> ca(256), cb(256);
    for (std::uint8_t v : a.idx) ++ca[v];
    for (std::uint8_t v : b.idx) ++cb[v];
    // An even spread: a level counting steadily sweeps at a steady pace.
    for (int level = 0; level < 256; ++level) {
        // Each level must occur 900 times within 10 either way; the second mask is held to 903 for
        // levels 1 to 255 because level 0 is checked on its own below.
        EXPECT_NEAR(ca[level], 900, 10) << level;
        if (level > 0) {
            EXPECT_NEAR(cb[level], 903, 10) << level;
        }
    }
    // The closing scene blackens the second mask's level-0 pixels all the while: one only.
    EXPECT_EQ(cb[0], 1);
}

TEST(Content, PaletteTexturesAreMidBrightAndHeightMapsHaveRelief) {
    for (const char* name : {"sur\\ufo.pcx", "sur\\rohr.pcx", "sur\\m.pcx", "sur\\m2.pcx", "sur\\m4.pcx"}) {
        const Decoded& d = Content().at(name);
        int brightest = 0;
        long sum = 0;
        for (std::uint8_t i : d.idx) {
            // Integer luma with weights 3, 6 and 1 out of 10; a palette entry (200, 100, 50) gives
            // (600 + 600 + 50) / 10 = 125.
            const int luma = (d.pal[i * 3] * 3 + d.pal[i * 3 + 1] * 6 + d.pal[i * 3 + 2]) / 10;
            brightest = std::max(brightest, luma);
            sum += luma;
        }
        const long mean = sum / static_cast<long>(d.idx.size());
        EXPECT_GT(mean, 50) << name;
        EXPECT_LT(mean, 190) << name;
        EXPECT_LE(brightest, 250) << name;
    }
    {
        // The spot pattern is added onto lit surfaces: it must light them
        // without burning them to white, and its panes must show.
        const Decoded& d = Content().at("sur\\spot.pcx");
        // The spot texture is indexed as 256 pixels per row.
        auto luma = [&](int x, int y) {
            const int i = d.idx[y * 256 + x];
            return (d.pal[i * 3] * 3 + d.pal[i * 3 + 1] * 6 + d.pal[i * 3 + 2]) / 10;
        };
        int brightest = 0;
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) brightest = std::max(brightest, luma(x, y));
        EXPECT_GT(brightest, 90);
        EXPECT_LT(brightest, 170);
        // (170, 128) sits 42 pixels right of the centre and must be under a third of the centre's
        // brightness.
        EXPECT_GT(luma(128, 128), 3 * luma(128 + 42, 128)); // a pane against a window bar
        EXPECT_EQ(luma(0, 0), 0);                            // outside the beam
    }
    // Height maps are judged by their raw indices, not their palette: a spread of more than 150
    // and more than 50 distinct values.
    for (const char* name : {"sur\\bump.pcx", "sur\\bump2.pcx", "sur\\bump4.pcx"}) {
        const Decoded& d = Content().at(name);
        const auto [lo, hi] = std::minmax_element(d.idx.begin(), d.idx.end());
        EXPECT_GT(*hi - *lo, 150) << name;
        EXPECT_GT(std::set<std::uint8_t>(d.idx.begin(), d.idx.end()).size(), 50u) << name;
    }
}

// Each height map must sit directly before its colour picture; the startup picture must come
// first, vant last, and no name may appear twice.
TEST(Content, LoadOrderPutsHeightMapsBeforeTheirColourPictures) {
    const std::vector<std::string>& o = LoadOrder();
    auto at = [&o](const char* n) { return std::find(o.begin(), o.end(), n) - o.begin(); };
    EXPECT_EQ(at("sur\\bump2.pcx") + 1, at("sur\\m2.pcx"));
    EXPECT_EQ(at("sur\\bump4.pcx") + 1, at("sur\\m4.pcx"));
    EXPECT_EQ(at("sur\\bump.pcx") + 1, at("sur\\m.pcx"));
    EXPECT_EQ(at("lod\\startup.vqi"), 0);
    EXPECT_EQ(o.back(), "pic\\vant.vqi");
    EXPECT_EQ(std::set<std::string>(o.begin(), o.end()).size(), o.size());
}

} // namespace

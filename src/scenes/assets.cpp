/*
 * Loads the pictures, textures, masks, tables and worlds that the scenes use into globals, in a
 * fixed order, after first showing a loading picture. At the end of loading it takes a snapshot of
 * the memory that running scenes change: the screen blocks, scratch pictures, worlds, emitters,
 * fog lights and cloth bodies, plus the random sequence position. RestoreLoadedState copies those
 * bytes back to the same addresses, so every scene can start again from the just-loaded state.
 * RestoreLoadedState does nothing until LoadAssets has run.
 */
#include "scenes/assets.h"

#include <cstring>
#include <type_traits>
#include <vector>

#include "fx/fx.h"
#include "fx/warp_table.h"
#include "host/display.h"
#include "host/frame.h"
#include "image/image.h"
#include "render/render.h"
#include "scenes/world_config.h"
#include "timeline/sync.h"
#include "world/procedural.h"
#include "world/tracks.h"

namespace vyr {

// Same size as the frame block (640*480); KeepLoadedState saves both blocks and which one each
// pointer names, because they trade places.
Pixel565* SecondBuffer = nullptr;
// Filled with 0xFF bytes below, so every 16-bit pixel is 0xFFFF.
Pixel565* WhiteBuffer = nullptr;
Picture TopBar, BottomBar;
// Two 16-bit entries per view pixel, kViewPixels * 2 in all.
std::uint16_t* WarpTable = nullptr;
// One byte per view pixel, read from a PCX picture.
std::uint8_t* WipeMask = nullptr;
std::uint8_t* WipeMask2 = nullptr;
Picture QuarterA, QuarterB, QuarterC;
Texture MirrorTexture;

Pixel565* GroupLogoPixels = nullptr;
Pixel565* TitlePixels = nullptr;
Picture CreditPellam, CreditRivok, CreditTamsor, CreditMusic, CreditCode, CreditPixel;
Pixel565* KolbarPixels = nullptr;
Picture Title2Picture;
Picture MandalaPicture;
Pixel565* PsyPixels = nullptr;
Pixel565* GaneshaPixels = nullptr;
Picture SennoraPicture;
Picture VantPicture;

Texture TexUfo, TexEnvMap, TexCorona, TexFlare2, TexBump2, TexBump4, TexBump, TexRohr, TexTwist, TexStars,
    TexStars2, TexStars3, TexStars5, TexLand4, TexLight, TexCorona2, TexRohrPcx, TexM3, TexFlare3, TexSky,
    TexCheck2, TexOutta2, TexSpot, TexGreetz, TexStreet, TexGreetz2, TexFlare, TexCube, TexPilz;

World UfoWorld, HangarWorld, FogWorld, PsychoWorld, TwistWorld, BumpWorld, LightWorld, ShadowWorld,
    GreetzWorld, FlexWorld, KalWorld;

ParticleEmitter* HangarEmitters = nullptr;
ParticleEmitter* PsychoEmitters = nullptr;
ParticleEmitter* TwistEmitters = nullptr;
ParticleEmitter* LightEmitters = nullptr;
ParticleEmitter* GreetzEmitters = nullptr;
ParticleEmitter* KalEmitters = nullptr;
FogLight* FogLights = nullptr;
std::int32_t FogLightCount = 0;
std::int32_t MirrorObjectIndex = -1;
RestShape LightRest;
RestShape ShadowRest;
// Only the first FlexBodyCount entries of each array are saved in the snapshot.
ClothBody FlexBodies[kMaxFlexBodies];
ClothBody FlexScratch[kMaxFlexBodies];
std::int32_t FlexBodyCount = 0;
KeyTrack IntroPath;

namespace {

// The 640x360 letterboxed view, 230400 pixels; BuildWarpTable is given the same count.
constexpr std::uint32_t kViewPixels = 640 * 360;

// The allocation is zero-filled, so any pixel the loader leaves unwritten stays 0. The caller owns
// the block, and nothing in this file frees it.
Pixel565* LoadViewPicture(const char* name) {
    Pixel565* pixels = new Pixel565[kViewPixels]();
    LoadTexture(pixels, name, kViewPixels);
    return pixels;
}

// The product is taken in size_t so that width * height cannot overflow int32 before the
// allocation.
void LoadPicture(Picture& picture, const char* name, std::int32_t width, std::int32_t height) {
    picture.Width = width;
    picture.Height = height;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    picture.Pixels = new Pixel565[count]();
    LoadTexture(picture.Pixels, name, count);
}

// Like LoadPicture but left zeroed, for pictures that scenes draw into at run time.
void AllocatePicture(Picture& picture, std::int32_t width, std::int32_t height) {
    picture.Width = width;
    picture.Height = height;
    picture.Pixels = new Pixel565[static_cast<std::size_t>(width) * static_cast<std::size_t>(height)]();
}

struct TextureLoad {
    Texture* texture;
    const char* name;
    const char* bumpName; // bump textures: the height picture
    // Picks the loader in LoadAssets; bumpName is read only for Bump.
    enum Kind { Ramp, Shade, Bump } kind;
};

// The textures in the order they are read from the archive.
const TextureLoad kTextures[] = {
    {&TexUfo, "sur\\ufo.pcx", nullptr, TextureLoad::Shade},
    {&TexEnvMap, "sur\\envmap.vqi", nullptr, TextureLoad::Ramp},
    {&TexCorona, "sur\\corona.vqi", nullptr, TextureLoad::Ramp},
    {&TexFlare2, "sur\\flare2.vqi", nullptr, TextureLoad::Ramp},
    {&TexBump2, "sur\\m2.pcx", "sur\\bump2.pcx", TextureLoad::Bump},
    {&TexBump4, "sur\\m4.pcx", "sur\\bump4.pcx", TextureLoad::Bump},
    {&TexBump, "sur\\m.pcx", "sur\\bump.pcx", TextureLoad::Bump},
    {&TexRohr, "sur\\rohr.vqi", nullptr, TextureLoad::Ramp},
    {&TexTwist, "sur\\twist.vqi", nullptr, TextureLoad::Ramp},
    {&TexStars, "sur\\stars.vqi", nullptr, TextureLoad::Ramp},
    {&TexStars2, "sur\\stars2.vqi", nullptr, TextureLoad::Ramp},
    {&TexStars3, "sur\\stars3.vqi", nullptr, TextureLoad::Ramp},
    {&TexStars5, "sur\\stars5.vqi", nullptr, TextureLoad::Ramp},
    {&TexLand4, "sur\\land4.vqi", nullptr, TextureLoad::Ramp},
    {&TexLight, "sur\\light.vqi", nullptr, TextureLoad::Ramp},
    {&TexCorona2, "sur\\corona2.vqi", nullptr, TextureLoad::Ramp},
    {&TexRohrPcx, "sur\\rohr.pcx", nullptr, TextureLoad::Shade},
    {&TexM3, "sur\\m3.vqi", nullptr, TextureLoad::Ramp},
    {&TexFlare3, "sur\\flare3.vqi", nullptr, TextureLoad::Ramp},
    {&TexSky, "sur\\sky.vqi", nullptr, TextureLoad::Ramp},
    {&TexCheck2, "sur\\check2.vqi", nullptr, TextureLoad::Ramp},
    {&TexOutta2, "sur\\outta2.vqi", nullptr, TextureLoad::Ramp},
    {&TexSpot, "sur\\spot.pcx", nullptr, TextureLoad::Shade},
    {&TexGreetz, "sur\\greetz.vqi", nullptr, TextureLoad::Ramp},
    {&TexStreet, "sur\\street.vqi", nullptr, TextureLoad::Ramp},
    {&TexGreetz2, "sur\\greetz2.vqi", nullptr, TextureLoad::Ramp},
    {&TexFlare, "sur\\flare.vqi", nullptr, TextureLoad::Ramp},
    {&TexCube, "sur\\cube.vqi", nullptr, TextureLoad::Ramp},
    {&TexPilz, "sur\\pilz.vqi", nullptr, TextureLoad::Ramp},
};

// Each row is a time followed by three values. The time is cast to an integer, so keys fall at 0,
// 50, ..., 550, and 0.5f is passed for every key. Tangents are computed only after all 12 keys are
// added, and the track is set up with room for 13.
void BuildIntroPath() {
    static const float keys[12][4] = {
        {0, 0, 0, 0},       {50, 20, 10, 5},    {100, 10, 55, 10},  {150, 5, 20, 25},
        {200, 20, 20, 10},  {250, 5, 50, 5},    {300, 10, 30, 20},  {350, 25, 5, 10},
        {400, 20, 10, 10},  {450, 10, 15, 5},   {500, 20, 40, 20},  {550, 25, 55, 25},
    };
    InitKeyTrack(IntroPath, 13);
    for (const auto& k : keys)
        AddKey(IntroPath, static_cast<std::int32_t>(k[0]), 0.5f, k[1], k[2], k[3]);
    ComputeTangents(IntroPath);
}

void KeepLoadedState();

// A relaxed store: only the value is set, with no ordering against other memory.
template <typename Counter>
void Rest(Counter& counter, std::int32_t value) {
    counter.store(value, std::memory_order_relaxed);
}

} // namespace

// The order of loads is fixed, and KeepLoadedState must come last so that the snapshot holds the
// finished state.
void LoadAssets() {
    // The particle systems start from the same random sequence every run, so
    // that the show (and any capture of it) is the same every time.
    SeedRandom(0x5EED);
    // The loading picture, shown before anything else is read.
    ClearPixels(FrameBuffer, kFrameBytes);
    // The letterbox view is entered before the startup picture is read into FrameBuffer at
    // FrameWidth * FrameHeight pixels.
    EnterLetterboxView();
    LoadTexture(FrameBuffer, "lod\\startup.vqi",
                static_cast<std::size_t>(FrameWidth) * static_cast<std::size_t>(FrameHeight));
    PresentFrame();

    SecondBuffer = new Pixel565[640 * 480]();
    WhiteBuffer = new Pixel565[kViewPixels];
    // kViewPixels * 2 bytes covers kViewPixels two-byte pixels.
    std::memset(WhiteBuffer, 0xFF, kViewPixels * 2);

    LoadPicture(TopBar, "msk\\up2.vqi", 640, 20);
    LoadPicture(BottomBar, "msk\\down2.vqi", 640, 20);

    WarpTable = new std::uint16_t[kViewPixels * 2]();

    WipeMask = new std::uint8_t[kViewPixels]();
    LoadPcx(WipeMask, "msk\\mask.pcx", kViewPixels);
    WipeMask2 = new std::uint8_t[kViewPixels]();
    LoadPcx(WipeMask2, "msk\\mask2.pcx", kViewPixels);

    // Textures are read in table order, each at size 256, with the loader chosen by kind.
    for (const TextureLoad& t : kTextures) {
        switch (t.kind) {
        case TextureLoad::Ramp: LoadRampTexture(*t.texture, t.name, 256); break;
        case TextureLoad::Shade: LoadShadeTexture(*t.texture, t.name, 256); break;
        case TextureLoad::Bump: LoadBumpTexture(*t.texture, t.name, t.bumpName, 256); break;
        }
    }

    // A zeroed 256x256 block that scenes draw into; it is part of the snapshot.
    MirrorTexture.Pixels = new Pixel565[256 * 256]();

    BuildIntroPath();

    // The build position starts at 0, and a count of 230400 (640*360) covers the whole table in
    // this single call.
    WarpBuildPos = 0;
    BuildWarpTable(WarpTable, 640, 360, &WarpBuildPos, 230400, 0.4f, 0.25f, false);

    LoadUfoWorld();

    GroupLogoPixels = LoadViewPicture("pic\\pelk.vqi");
    TitlePixels = LoadViewPicture("pic\\vyr.vqi");

    LoadHangarWorld();
    // Each counter is set right after its world is loaded.
    Rest(HangarWipeOut, 100000000);
    Rest(HangarFadeOut, 100000000);
    Rest(HangarWipeIn, -100000000);

    LoadFogWorld(); // includes the fog lights and the camera's focal length

    LoadPicture(CreditPellam, "pic\\pellam.vqi", 500, 223);
    LoadPicture(CreditRivok, "pic\\rivok.vqi", 500, 311);
    LoadPicture(CreditTamsor, "pic\\tamsor.vqi", 500, 273);
    LoadPicture(CreditMusic, "pic\\muzik.vqi", 270, 86);
    LoadPicture(CreditCode, "pic\\code.vqi", 429, 86);
    LoadPicture(CreditPixel, "pic\\pixel.vqi", 301, 88);

    KolbarPixels = LoadViewPicture("pic\\kolbar.vqi");

    LoadPsychoWorld();
    Rest(PsychoWipe, -100000000);

    LoadTwistWorld();

    LoadPicture(Title2Picture, "pic\\vyr2.vqi", 419, 352);

    LoadBumpWorld();

    LoadPicture(MandalaPicture, "pic\\mandala.vqi", 640, 360);

    LoadLightWorld();
    Rest(MirrorRoomFade, 100000000);

    PsyPixels = LoadViewPicture("pic\\psy.vqi");
    GaneshaPixels = LoadViewPicture("pic\\ganesha3.vqi");

    LoadShadowWorld();
    Rest(ShadowWipeA, -100000000);
    Rest(ShadowWipeB, 100000000);

    LoadPicture(SennoraPicture, "pic\\sennora.vqi", 326, 360);

    LoadGreetzWorld();
    Rest(GreetingsFade, 100000000);

    LoadFlexWorld();

    // Three 320x180 scratch pictures, half the view in each direction; all three are saved in the
    // snapshot.
    AllocatePicture(QuarterB, 320, 180);
    AllocatePicture(QuarterC, 320, 180);
    AllocatePicture(QuarterA, 320, 180);

    LoadKalWorld();

    LoadPicture(VantPicture, "pic\\vant.vqi", 640, 360);

    // SecondBuffer is cleared again before the snapshot, so a restore brings it back empty.
    ClearPixels(SecondBuffer, kFrameBytes);
    KeepLoadedState();
}

namespace {

// The state LoadAssets leaves behind that running scenes change: a list of
// memory blocks and a copy of their bytes, taken once at the end of loading.
struct LoadedState {
    struct Block {
        void* at;
        std::size_t bytes;
    };
    // blocks and bytes go together: bytes holds each block's contents, end to end, in the order
    // the blocks were added.
    std::vector<Block> blocks;
    std::vector<std::uint8_t> bytes;
    Pixel565* frameBuffer = nullptr;
    Pixel565* secondBuffer = nullptr;
    std::uint32_t random = 0;

    // Skips null pointers and counts of zero or less, so empty worlds and lists add nothing. The
    // static_assert keeps the raw memcpy copies valid for T.
    template <typename T>
    void Add(T* at, std::int64_t count) {
        static_assert(std::is_trivially_copyable_v<T>);
        if (at && count > 0) blocks.push_back({at, sizeof(T) * static_cast<std::size_t>(count)});
    }
    // The World struct is saved first, then its arrays. There is one emitter per light, so
    // LightCount sizes the emitter array, and each emitter's particles are saved as well.
    void AddWorld(World& w, ParticleEmitter* emitters) {
        Add(&w, 1);
        Add(w.Objects, w.ObjectCount);
        for (std::int32_t i = 0; i < w.ObjectCount; ++i) {
            MeshObject& o = w.Objects[i];
            Add(o.Vertices, o.VertexCount);
            Add(o.VertexNormals, o.VertexCount);
            Add(o.Faces, o.FaceCount);
            Add(o.FaceNormals, o.FaceCount);
            Add(o.MapCoords, o.MapCount);
        }
        Add(w.Cameras, w.CameraCount);
        Add(w.Lights, w.LightCount);
        if (emitters) {
            Add(emitters, w.LightCount);
            for (std::int32_t i = 0; i < w.LightCount; ++i) Add(emitters[i].Particles, emitters[i].ParticleCount);
        }
    }
} Loaded;

// Clears earlier blocks first, so a second call replaces the snapshot instead of adding to it.
void KeepLoadedState() {
    LoadedState& s = Loaded;
    s.blocks.clear();
    // The two screen blocks trade places in the warp scenes: both, and which is which.
    s.frameBuffer = FrameBuffer;
    s.secondBuffer = SecondBuffer;
    s.Add(FrameBuffer, 640 * 480);
    s.Add(SecondBuffer, 640 * 480);
    s.Add(MirrorTexture.Pixels, 256 * 256);
    // Width * Height is widened to int64 before the multiply.
    for (Picture* p : {&QuarterA, &QuarterB, &QuarterC}) s.Add(p->Pixels, std::int64_t{p->Width} * p->Height);
    s.Add(ShadowMap, 256 * 256);
    s.AddWorld(UfoWorld, nullptr);
    s.AddWorld(HangarWorld, HangarEmitters);
    s.AddWorld(FogWorld, nullptr);
    s.AddWorld(PsychoWorld, PsychoEmitters);
    s.AddWorld(TwistWorld, TwistEmitters);
    s.AddWorld(BumpWorld, nullptr);
    s.AddWorld(LightWorld, LightEmitters);
    s.AddWorld(ShadowWorld, nullptr);
    s.AddWorld(GreetzWorld, GreetzEmitters);
    s.AddWorld(FlexWorld, nullptr);
    s.AddWorld(KalWorld, KalEmitters);
    s.Add(FogLights, FogLightCount);
    for (std::int32_t k = 0; k < FlexBodyCount; ++k) {
        for (ClothBody* b : {&FlexBodies[k], &FlexScratch[k]}) {
            s.Add(b, 1);
            s.Add(b->Nodes, b->NodeCount);
        }
    }
    // Two passes: sum the sizes to fill bytes exactly once, then copy in the same block order that
    // RestoreLoadedState walks.
    std::size_t total = 0;
    for (const LoadedState::Block& b : s.blocks) total += b.bytes;
    s.bytes.resize(total);
    std::uint8_t* to = s.bytes.data();
    for (const LoadedState::Block& b : s.blocks) {
        std::memcpy(to, b.at, b.bytes);
        to += b.bytes;
    }
    // Saved after all loading, so a restore picks up the random sequence where loading left it.
    s.random = RandomSequencePosition();
}

} // namespace

// The pointers are reset before the copy. For example, after a warp scene swaps the blocks,
// FrameBuffer names the old SecondBuffer block. The restore points both back, then writes 640*480
// pixels into each original block. The copy relies on every saved address still being allocated,
// and a world whose counts changed would be written back with its loaded contents.
void RestoreLoadedState() {
    const LoadedState& s = Loaded;
    if (!s.frameBuffer) return; // nothing loaded yet
    FrameBuffer = s.frameBuffer;
    SecondBuffer = s.secondBuffer;
    const std::uint8_t* from = s.bytes.data();
    for (const LoadedState::Block& b : s.blocks) {
        std::memcpy(b.at, from, b.bytes);
        from += b.bytes;
    }
    SeedRandom(s.random);
}

} // namespace vyr

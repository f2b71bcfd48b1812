// Everything the show reads or builds before its first frame. LoadAssets
// fills all of it once; afterwards only the scenes (clock thread) touch it.
#pragma once

#include <cstdint>

#include "core/types.h"

namespace vyr {

// Screen-sized buffers and masks.
extern Pixel565* SecondBuffer;   // 640x480, swapped with FrameBuffer by the warp scenes
extern Pixel565* WhiteBuffer;    // 640x360, every pixel 0xFFFF
extern Picture TopBar, BottomBar;
extern std::uint16_t* WarpTable; // 640x360 entries of (source x, source y), grouped by four
extern std::uint8_t* WipeMask;   // 640x360 thresholds
extern std::uint8_t* WipeMask2;
extern Picture QuarterA, QuarterB, QuarterC;
extern Texture MirrorTexture;

// Pictures ("pixels only" ones are bare 640x360 blocks).
extern Pixel565* GroupLogoPixels;
extern Pixel565* TitlePixels;
extern Picture CreditPellam, CreditRivok, CreditTamsor, CreditMusic, CreditCode, CreditPixel;
extern Pixel565* KolbarPixels;
extern Picture Title2Picture;
extern Picture MandalaPicture;
extern Pixel565* PsyPixels;
extern Pixel565* GaneshaPixels;
extern Picture SennoraPicture;
extern Picture VantPicture;

// Textures.
extern Texture TexUfo, TexEnvMap, TexCorona, TexFlare2, TexBump2, TexBump4, TexBump, TexRohr, TexTwist,
    TexStars, TexStars2, TexStars3, TexStars5, TexLand4, TexLight, TexCorona2, TexRohrPcx, TexM3, TexFlare3,
    TexSky, TexCheck2, TexOutta2, TexSpot, TexGreetz, TexStreet, TexGreetz2, TexFlare, TexCube, TexPilz;

// Worlds.
extern World UfoWorld, HangarWorld, FogWorld, PsychoWorld, TwistWorld, BumpWorld, LightWorld, ShadowWorld,
    GreetzWorld, FlexWorld, KalWorld;

// Per-world extras.
extern ParticleEmitter* HangarEmitters;
extern ParticleEmitter* PsychoEmitters;
extern ParticleEmitter* TwistEmitters;
extern ParticleEmitter* LightEmitters;
extern ParticleEmitter* GreetzEmitters;
extern ParticleEmitter* KalEmitters;
extern FogLight* FogLights;
extern std::int32_t FogLightCount;
extern std::int32_t MirrorObjectIndex; // -1 when the light world has no mirror
// A pulsing object's shape at rest. Each vertex's pulse turns three angles,
// Atan2F(x, y), Atan2F(x, z) and Atan2F(y, z) of its rest place, which stay
// as they are while only the phase moves: they are taken once, and kept as
// places in a table of the distinct angles (equal bit for bit), so that each
// angle's cosine is taken once a frame however many vertices share it.
struct RestPoint {
    Vec3 At;
    std::int32_t XY, XZ, YZ;
};
struct RestShape {
    RestPoint* Points = nullptr;
    std::int32_t Count = 0;
    float* Angles = nullptr;
    float* Cosines = nullptr; // one a distinct angle, filled by each pulse
    std::int32_t AngleCount = 0;
};
extern RestShape LightRest;
extern RestShape ShadowRest;
constexpr std::int32_t kMaxFlexBodies = 11;
extern ClothBody FlexBodies[kMaxFlexBodies];
extern ClothBody FlexScratch[kMaxFlexBodies];
extern std::int32_t FlexBodyCount;
extern KeyTrack IntroPath;

// Reads and prepares everything, showing the loading picture first.
void LoadAssets();

// Puts back everything the scenes change as they run (particles and the
// random sequence, cloth, moved vertices, lights and cameras, the screen
// buffers) as LoadAssets left it: a seek within a running show then starts
// from the same state as a fresh start, and its frames are the same.
void RestoreLoadedState();

// Index of the light world's pulsing object and the shadow world's.
constexpr std::int32_t kLightPulseObject = 31;
constexpr std::int32_t kShadowPulseObject = 2;

} // namespace vyr

/*
 * Turns the music's sync commands into the show's shared timing state and runs the music around
 * the show. SyncCallback, registered by PlayMusic, runs for each heard sync: it switches the
 * render procedure, zeroes scene counters and sets wipe directions and ambient values.
 * AdvanceTickCounters runs once per tick on the clock thread: it steps those counters and, once
 * sync 0xFE has raised the fade flag, fades the music through FadeMusicChannelHook. StartMusic,
 * PlayMusic and StopMusic run in that order. Any sound-layer failure goes to ReportSoundError,
 * which stops the clock, shows the error text and exits.
 */
#include "timeline/sync.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/shared_state.h"
#include "host/display.h"
#include "host/frame_clock.h"

namespace vyr {

std::atomic<std::int32_t> UfoIntroTime{0};
std::atomic<std::int32_t> HangarTime{0};
std::atomic<std::int32_t> HangarPrevTime{0};
std::atomic<std::int32_t> HangarWipeOut{0};
std::atomic<std::int32_t> HangarFadeOut{0};
std::atomic<std::int32_t> HangarWipeIn{0};
std::atomic<std::int32_t> FogTubeTime{0};
std::atomic<std::int32_t> CreditsWarpTime{0};
std::atomic<std::int32_t> PsychoTime{0};
std::atomic<std::int32_t> PsychoPrevTime{0};
std::atomic<std::int32_t> PsychoWipe{0};
std::atomic<std::int32_t> TwistTime{0};
std::atomic<std::int32_t> TwistPrevTime{0};
std::atomic<std::int32_t> TitleWarpTime{0};
std::atomic<std::int32_t> BumpObjectsTime{0};
std::atomic<std::int32_t> MandalaWarpTime{0};
std::atomic<std::int32_t> MirrorRoomTime{0};
std::atomic<std::int32_t> MirrorRoomPrevTime{0};
std::atomic<std::int32_t> MirrorRoomFade{0};
std::atomic<std::int32_t> ShadowTime{0};
std::atomic<std::int32_t> ShadowWipeA{0};
std::atomic<std::int32_t> ShadowWipeB{0};
std::atomic<std::int32_t> PortraitWarpTime{0};
std::atomic<std::int32_t> GreetingsTime{0};
std::atomic<std::int32_t> GreetingsPrevTime{0};
std::atomic<std::int32_t> GreetingsFade{0};
std::atomic<std::int32_t> FlexTime{0};
std::atomic<std::int32_t> FlexPrevTime{0};
std::atomic<std::int32_t> KaleidoscopeTime{0};
std::atomic<std::int32_t> KaleidoscopePrevTime{0};

std::atomic<bool> UfoIntroTrailOn{false};
std::atomic<bool> ShadowWipeAUp{false};
std::atomic<bool> ShadowWipeBDown{false};
std::atomic<bool> MusicFading{false};
// 255 means the first fade step gives level 254, and 254 / 4 = 63 goes to each channel. The fade
// reaches 0 after 255 ticks, about 4.25 s at 60 ticks a second.
std::atomic<std::int32_t> MusicFadeLevel{255};

SceneTable Scenes{};

MIDASmodule MusicModule = nullptr;
MIDASmodulePlayHandle MusicPlayHandle = 0;
const char* MusicFileName = "state.xm";

// The fade goes through a pointer rather than a direct call so that a test can record the fades
// AdvanceTickCounters issues.
bool (*FadeMusicChannelHook)(MIDASmodulePlayHandle, std::uint32_t, std::uint32_t) = MIDASfadeMusicChannel;

namespace {

// With relaxed order, another thread may see one word's update before an update to a different
// word that this thread made earlier.
constexpr auto kRelaxed = std::memory_order_relaxed;

void Set(std::atomic<std::int32_t>& a, std::int32_t v) { a.store(v, kRelaxed); }
void Set(std::atomic<bool>& a, bool v) { a.store(v, kRelaxed); }
// An atomic fetch_add on a signed integer wraps around rather than overflowing, so a counter left
// running never traps.
void Step(std::atomic<std::int32_t>& a, std::int32_t by) { a.fetch_add(by, kRelaxed); }

// The next loop of the clock draws the new scene; the frame in progress
// finishes with the old one.
void Show(void (*scene)()) {
    // A null table entry is ignored, so a scene the table lacks leaves the previous render
    // procedure running.
    if (scene) RenderCallback.store(scene, kRelaxed);
}

void HostErrorBox(const char* text) { ShowMessageBox(text, "Vyr", true); }

} // namespace

void (*SoundErrorBoxHook)(const char* text) = HostErrorBox;

// Example: HangarWipeOut starts at 100000000 and falls by 60 a second, so it takes about 19 days
// to reach 0. Until its sync arrives, the effect reads as far from its working range.
void SetIdleTickCounters() {
    Set(HangarWipeOut, IdleCountDown);
    Set(HangarFadeOut, IdleCountDown);
    Set(HangarWipeIn, IdleCountUp);
    Set(PsychoWipe, IdleCountUp);
    Set(MirrorRoomFade, IdleCountDown);
    Set(ShadowWipeA, IdleCountUp);
    Set(ShadowWipeB, IdleCountDown);
    Set(GreetingsFade, IdleCountDown);
}

// Only the counters and flags here are reset. Scenes, the music handles and the ambient values
// keep their current values.
void ResetTickCounters() {
    for (std::atomic<std::int32_t>* c :
         {&UfoIntroTime, &HangarTime, &HangarPrevTime, &HangarWipeOut, &HangarFadeOut, &HangarWipeIn,
          &FogTubeTime, &CreditsWarpTime, &PsychoTime, &PsychoPrevTime, &PsychoWipe, &TwistTime,
          &TwistPrevTime, &TitleWarpTime, &BumpObjectsTime, &MandalaWarpTime, &MirrorRoomTime,
          &MirrorRoomPrevTime, &MirrorRoomFade, &ShadowTime, &ShadowWipeA, &ShadowWipeB,
          &PortraitWarpTime, &GreetingsTime, &GreetingsPrevTime, &GreetingsFade, &FlexTime,
          &FlexPrevTime, &KaleidoscopeTime, &KaleidoscopePrevTime})
        Set(*c, 0);
    Set(UfoIntroTrailOn, false);
    Set(ShadowWipeAUp, false);
    Set(ShadowWipeBDown, false);
    Set(MusicFading, false);
    Set(MusicFadeLevel, 255);
}

// A sync is identified by its number and, where a number is shared, by its order position; the row
// is ignored. Numbers not listed fall to default and change nothing.
void SyncCallback(std::uint32_t syncNumber, std::uint32_t position, std::uint32_t) {
    switch (syncNumber) {
    // Sync 0x00 turns on both the tick and the render loops, then restarts the intro timer with
    // its trail on.
    case 0x00:
        TickEnabled.store(true, kRelaxed);
        RenderEnabled.store(true, kRelaxed);
        Set(UfoIntroTime, 0);
        Set(UfoIntroTrailOn, true);
        break;
    case 0x01:
        Set(UfoIntroTrailOn, false);
        break;
    case 0x02:
        Show(Scenes.Hangar);
        Set(HangarTime, 0);
        Set(HangarPrevTime, 0);
        Set(AmbientLevel, 50);
        break;
    case 0x03:
        // A down-counter started at 256 passes 0 after 256 ticks, about 4.3 s.
        Set(HangarWipeOut, 256);
        break;
    case 0x04:
        Set(HangarFadeOut, 256);
        break;
    case 0x05:
        Show(Scenes.FogTube);
        Set(FogTubeTime, 0);
        break;
    case 0x06:
        // A 0x06 at any position other than 30 is ignored.
        if (position != 30) break;
        Show(Scenes.CreditsWarp);
        Set(CreditsWarpTime, 0);
        break;
    case 0x07:
        Show(Scenes.Psycho);
        Set(PsychoTime, 0);
        Set(PsychoPrevTime, 0);
        break;
    case 0x08:
        Show(Scenes.Twist);
        Set(TwistTime, 0);
        Set(TwistPrevTime, 0);
        break;
    // PsychoWipe now counts up from 0 instead of from IdleCountUp.
    case 0x09:
        Set(PsychoWipe, 0);
        break;
    case 0x10:
        Show(Scenes.TitleWarp);
        Set(TitleWarpTime, 0);
        break;
    case 0x11:
        Set(HangarWipeIn, 0);
        break;
    case 0x12:
        Show(Scenes.BumpObjects);
        Set(BumpObjectsTime, 0);
        Set(AmbientLevel, 90);
        break;
    case 0x13:
        // A 0x13 at any position other than 67 is ignored.
        if (position != 67) break;
        Show(Scenes.MandalaWarp);
        Set(MandalaWarpTime, 0);
        break;
    case 0x14:
        Show(Scenes.MirrorRoom);
        Set(MirrorRoomTime, 0);
        Set(MirrorRoomPrevTime, 0);
        Set(AmbientRed, 65);
        Set(AmbientGreen, 65);
        Set(AmbientBlue, 65);
        break;
    case 0x15:
        Set(MirrorRoomFade, 200);
        break;
    case 0x16:
        Show(Scenes.Shadow);
        Set(ShadowTime, 0);
        Set(AmbientLevel, 0);
        // From here ShadowWipeA climbs and ShadowWipeB falls, each from whatever value it holds
        // until a later sync resets it.
        Set(ShadowWipeAUp, true);
        Set(ShadowWipeBDown, true);
        break;
    case 0x17:
        // The same number does different things by position: at 86 the B wipe restarts at 128 and
        // keeps its direction, at 90 the portrait warp takes over, and elsewhere nothing happens.
        if (position == 86) {
            Set(ShadowWipeB, 128);
        } else if (position == 90) {
            Show(Scenes.PortraitWarp);
            Set(PortraitWarpTime, 0);
        }
        break;
    case 0x18:
        Set(ShadowWipeA, 0);
        break;
    case 0x19:
        // Sync 0x19 reverses A's direction: from 85 it falls one a tick and reaches 0 after 85
        // ticks.
        Set(ShadowWipeA, 85);
        Set(ShadowWipeAUp, false);
        break;
    case 0x20:
        // At position 87 only, B restarts at 0 and rises.
        if (position != 87) break;
        Set(ShadowWipeB, 0);
        Set(ShadowWipeBDown, false);
        break;
    case 0x21:
        // At position 89 only, B restarts at 128 and falls, reaching 0 after 128 ticks.
        if (position != 89) break;
        Set(ShadowWipeB, 128);
        Set(ShadowWipeBDown, true);
        break;
    case 0x22:
        Show(Scenes.Greetings);
        Set(GreetingsTime, 0);
        Set(GreetingsPrevTime, 0);
        break;
    case 0x23:
        Show(Scenes.Flex);
        Set(FlexTime, 0);
        Set(FlexPrevTime, 0);
        break;
    case 0x29:
        Set(GreetingsFade, 256);
        break;
    case 0x30:
        Show(Scenes.WarpOut);
        break;
    case 0x31:
        Show(Scenes.Kaleidoscope);
        Set(KaleidoscopeTime, 0);
        Set(KaleidoscopePrevTime, 0);
        break;
    case 0xFE:
        // This sync only raises the flag. The fade steps themselves run in AdvanceTickCounters on
        // the clock thread.
        Set(MusicFading, true);
        break;
    case 0xFF:
        // QuitShow becomes the render procedure, so the end-of-show event is posted from the clock
        // thread on its next loop rather than from the delivery thread.
        Show(QuitShow);
        break;
    default:
        break;
    }
}

void AdvanceTickCounters() {
    for (std::atomic<std::int32_t>* up :
         {&UfoIntroTime, &HangarTime, &HangarWipeIn, &FogTubeTime, &CreditsWarpTime, &PsychoTime,
          &PsychoWipe, &TwistTime, &TitleWarpTime, &BumpObjectsTime, &MandalaWarpTime, &MirrorRoomTime,
          &ShadowTime, &PortraitWarpTime, &GreetingsTime, &FlexTime, &KaleidoscopeTime})
        Step(*up, 1);
    for (std::atomic<std::int32_t>* down : {&HangarWipeOut, &HangarFadeOut, &MirrorRoomFade, &GreetingsFade})
        Step(*down, -1);
    // The wipes step by the direction flags as they stand now, so a sync that flips a flag changes
    // the step from the next tick on.
    Step(ShadowWipeA, ShadowWipeAUp.load(kRelaxed) ? 1 : -1);
    Step(ShadowWipeB, ShadowWipeBDown.load(kRelaxed) ? -1 : 1);

    // Only this thread writes the fade level once the show runs.
    if (MusicFading.load(kRelaxed) && MusicFadeLevel.load(kRelaxed) > 0) {
        const std::int32_t level = MusicFadeLevel.load(kRelaxed) - 1;
        MusicFadeLevel.store(level, kRelaxed);
        // Each channel value lasts about four ticks: levels 254 to 252 send 63, and 3 to 0 send 0.
        // At level 0 the condition fails and no further fade calls are made.
        for (std::uint32_t channel = 0; channel < FadedChannelCount; ++channel)
            FadeMusicChannelHook(MusicPlayHandle, channel, static_cast<std::uint32_t>(level / 4));
    }
}

void QuitShow() { PostEndOfShow(); }

// --- Music start and stop ------------------------------------------------------

void StartMusic() {
    MIDASstartup();
    MIDASsetOption(MidasOptionDsoundWindow, 0);   // no window to attach to here
    MIDASsetOption(MidasOptionDsoundMode, 2);
    MIDASsetOption(MidasOptionMixingMode, 1);
    if (!MIDASinit()) ReportSoundError();
    if (!MIDASstartBackgroundPlay(0)) ReportSoundError();
    MusicModule = MIDASloadModule(MusicFileName);
    if (!MusicModule) ReportSoundError();
    // The fade is reset so that, until sync 0xFE, no tick sends a channel fade.
    Set(MusicFading, false);
    Set(MusicFadeLevel, 255);
}

void PlayMusic() {
    // MusicModule must come from StartMusic. false asks for a single play without looping.
    MusicPlayHandle = MIDASplayModule(MusicModule, false);
    if (MusicPlayHandle == 0) ReportSoundError();
    if (!MIDASsetMusicSyncCallback(MusicPlayHandle, SyncCallback)) ReportSoundError();
}

void StopMusic() {
    // Shutdown runs in the reverse order of start-up. ReportSoundError calls MIDASclose again on
    // any failure here.
    if (!MIDASstopModule(MusicPlayHandle)) ReportSoundError();
    if (!MIDASfreeModule(MusicModule)) ReportSoundError();
    MusicModule = nullptr;
    if (!MIDASstopBackgroundPlay()) ReportSoundError();
    if (!MIDASclose()) ReportSoundError();
}

std::int32_t SoundErrorText(char* out, std::int32_t capacity) {
    // With a null buffer or no room, nothing is written and 0 is returned.
    if (!out || capacity <= 0) return 0;
    static const char kPrefix[] = "midas sound error : ";
    // A null message counts as empty text.
    const char* detail = MIDASgetErrorMessage(MIDASgetLastError());
    std::int32_t n = 0;
    // Example: capacity 10 gives the 9 characters "midas sou" and returns 9. A larger buffer still
    // gets at most 255 characters.
    const std::int32_t limit = capacity - 1 < 255 ? capacity - 1 : 255;
    for (const char* s : {kPrefix, detail ? detail : ""})
        for (; *s && n < limit; ++s) out[n++] = *s;
    out[n] = 0;
    return n;
}

void ReportSoundError() {
    // The end of the show as a normal end does it, before the process goes:
    // the clock thread stopped and waited for (it must not draw while the
    // program's state is torn down), then, after the box, the screen saver,
    // the desktop and the window given back.
    JoinFrameClock();
    // 256 bytes hold the 255 characters SoundErrorText can write plus its terminator.
    char text[256];
    SoundErrorText(text, sizeof text);
    // A null hook skips the box; the shutdown and exit still follow.
    if (SoundErrorBoxHook) SoundErrorBoxHook(text);
    MIDASclose();
    ShutdownDisplay();
    // A sound failure is a failure of the program: the status says so.
    std::exit(1);
}

} // namespace vyr

// The music is the show's timeline. The sync sequencer turns the module's
// sync commands into scene switches, counter resets and flag changes; the
// tick counters measure time inside each scene (60 ticks per second); the
// same tick procedure runs the closing fade of the music. Also the start and
// stop of the music in the order the main body needs them.
//
// Threads: SyncCallback runs on the sound thread, AdvanceTickCounters on the
// clock thread, scenes read on the clock thread. Every shared word is a
// relaxed atomic: a reader sees the old or the new value.
#pragma once

#include <atomic>
#include <cstdint>

#include "timeline/midas.h"

namespace vyr {

// --- Tick counters -----------------------------------------------------------
// *Time counters count ticks since their scene started; *PrevTime are the
// scene's own record (not stepped here, reset with the time); Wipe and Fade
// counters are levels the scenes derive wipes and cross-fades from. Never
// clamped: a finished counter keeps running.
extern std::atomic<std::int32_t> UfoIntroTime;
extern std::atomic<std::int32_t> HangarTime;
extern std::atomic<std::int32_t> HangarPrevTime;
extern std::atomic<std::int32_t> HangarWipeOut;    // counts down
extern std::atomic<std::int32_t> HangarFadeOut;    // counts down
extern std::atomic<std::int32_t> HangarWipeIn;     // counts up
extern std::atomic<std::int32_t> FogTubeTime;
extern std::atomic<std::int32_t> CreditsWarpTime;
extern std::atomic<std::int32_t> PsychoTime;
extern std::atomic<std::int32_t> PsychoPrevTime;
extern std::atomic<std::int32_t> PsychoWipe;       // counts up
extern std::atomic<std::int32_t> TwistTime;
extern std::atomic<std::int32_t> TwistPrevTime;
extern std::atomic<std::int32_t> TitleWarpTime;
extern std::atomic<std::int32_t> BumpObjectsTime;
extern std::atomic<std::int32_t> MandalaWarpTime;
extern std::atomic<std::int32_t> MirrorRoomTime;
extern std::atomic<std::int32_t> MirrorRoomPrevTime;
extern std::atomic<std::int32_t> MirrorRoomFade;   // counts down
extern std::atomic<std::int32_t> ShadowTime;
extern std::atomic<std::int32_t> ShadowWipeA;      // up while ShadowWipeAUp, else down
extern std::atomic<std::int32_t> ShadowWipeB;      // down while ShadowWipeBDown, else up
extern std::atomic<std::int32_t> PortraitWarpTime;
extern std::atomic<std::int32_t> GreetingsTime;
extern std::atomic<std::int32_t> GreetingsPrevTime;
extern std::atomic<std::int32_t> GreetingsFade;    // counts down
extern std::atomic<std::int32_t> FlexTime;
extern std::atomic<std::int32_t> FlexPrevTime;
extern std::atomic<std::int32_t> KaleidoscopeTime;
extern std::atomic<std::int32_t> KaleidoscopePrevTime;

extern std::atomic<bool> UfoIntroTrailOn;
extern std::atomic<bool> ShadowWipeAUp;
extern std::atomic<bool> ShadowWipeBDown;
extern std::atomic<bool> MusicFading;
extern std::atomic<std::int32_t> MusicFadeLevel;   // 255 after StartMusic, 0 when faded out

// Far-away levels for the wipe and fade counters, so that an effect not yet
// started reads as fully on or off for days. Asset loading sets them.
constexpr std::int32_t IdleCountDown = 100000000;
constexpr std::int32_t IdleCountUp = -100000000;
// Gives every counter with an idle value that value (the loading step).
void SetIdleTickCounters();
// Every counter and flag back to its start-of-process value (0 / false,
// MusicFadeLevel 255); for tests and the offline driver's restarts.
void ResetTickCounters();

// --- The scenes ---------------------------------------------------------------
// The scene procedures live above this module; the scenes module fills this
// table at start-up. A null entry leaves the render procedure unchanged.
struct SceneTable {
    void (*UfoIntro)();
    void (*Hangar)();
    void (*FogTube)();
    void (*CreditsWarp)();
    void (*Psycho)();
    void (*Twist)();
    void (*TitleWarp)();
    void (*BumpObjects)();
    void (*MandalaWarp)();
    void (*MirrorRoom)();
    void (*Shadow)();
    void (*PortraitWarp)();
    void (*Greetings)();
    void (*Flex)();
    void (*WarpOut)();
    void (*Kaleidoscope)();
};
extern SceneTable Scenes;

// --- The sequencer ------------------------------------------------------------
// The sync callback registered with the sound layer. `row` is not used.
void SyncCallback(std::uint32_t syncNumber, std::uint32_t position, std::uint32_t row);
// The tick procedure: steps every counter, then one step of the music fade.
void AdvanceTickCounters();
// A render procedure that ends the show (posts the end-of-show event).
void QuitShow();

// The channel fade AdvanceTickCounters uses: MIDASfadeMusicChannel unless a
// test puts a recorder here.
extern bool (*FadeMusicChannelHook)(MIDASmodulePlayHandle playHandle, std::uint32_t channel,
                                    std::uint32_t fade);
constexpr std::uint32_t FadedChannelCount = 24;

// --- Starting and stopping the music --------------------------------------------
extern MIDASmodule MusicModule;
extern MIDASmodulePlayHandle MusicPlayHandle;
extern const char* MusicFileName;   // "state.xm", beside the program

// Start-up: start the library and load the module; resets the fade.
// A failure ends the program through ReportSoundError.
void StartMusic();
// Play the module once (no loop) and register SyncCallback.
void PlayMusic();
// Shutdown: stop the module, free it, stop background play, close.
void StopMusic();

// "midas sound error : " followed by the library's error text, cut to 255
// characters. Writes it zero-terminated into out (capacity >= 256 gives the
// whole text) and returns its length.
std::int32_t SoundErrorText(char* out, std::int32_t capacity);
// Where the error box goes: the host's message box unless replaced.
extern void (*SoundErrorBoxHook)(const char* text);
// Stops the frame clock, shows the sound error (box and stderr), closes the
// library and the display and exits with a non-zero status. Main thread
// only; never returns.
[[noreturn]] void ReportSoundError();

} // namespace vyr

// The scenes of the show and the steps they share. Every scene is a render
// procedure of the frame clock: it draws one frame into the FrameBuffer and
// presents it.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/types.h"

namespace vyr {

void SceneUfoIntro();
void SceneHangar();
void SceneFogTube();
void SceneCreditsWarp();
void ScenePsycho();
void SceneTwist();
void SceneTitleWarp();
void SceneBumpObjects();
void SceneMandalaWarp();
void SceneMirrorRoom();
void SceneShadow();
void ScenePortraitWarp();
void SceneGreetings();
void SceneFlex();
void SceneWarpOut();
void SceneKaleidoscope();

// Fills the sync sequencer's table of scene procedures.
void RegisterScenes();

// Steps the particle systems of a scene exactly as one of its frames would,
// drawing nothing (other scenes: nothing happens). The particles and the one
// random sequence they all draw from then stand where a drawn run leaves
// them: what bringing the show up to a later point needs, at a fraction of
// the cost of drawing the frames.
void StepSceneParticles(void (*scene)());
// True for the picture warp scenes: each frame is drawn over the previous one
// and streamed outward, so what the screen showed before they started still
// shows in them for a while.
bool SceneFeedsBack(void (*scene)());

// Shared steps.
void EnterWarpView();   // the letterbox view for FrameBuffer and SecondBuffer
void AnimateWorld(World& world, std::int32_t t, std::atomic<std::int32_t>* prevTime,
                  ParticleEmitter* emitters, bool haloPoints);
void AnimateLights(World& world, std::int32_t t);
void AnimateCameras(World& world, std::int32_t t);
// One camera as AnimateCameras moves it.
void AnimateCamera(Camera& c, std::int32_t t);
void TransformWorldObjects(World& world, std::int32_t t, const FogLight* fogLights,
                           std::int32_t fogLightCount);
void DrawWorldFaces(World& world, Pixel565* target);
void WarpFeedback();
void DrawBars();
void FadeInFromPrevious(std::int32_t k, std::int32_t t);
void DarkenCentre();
void DrawRingGroup(std::int32_t group, std::int32_t t);

} // namespace vyr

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

// Shared steps.
void EnterWarpView();   // the letterbox view for FrameBuffer and SecondBuffer
void AnimateWorld(World& world, std::int32_t t, std::atomic<std::int32_t>* prevTime,
                  ParticleEmitter* emitters, bool haloPoints);
void AnimateLights(World& world, std::int32_t t);
void AnimateCameras(World& world, std::int32_t t);
void TransformWorldObjects(World& world, std::int32_t t, const FogLight* fogLights,
                           std::int32_t fogLightCount);
void DrawWorldFaces(World& world, Pixel565* target);
void WarpFeedback();
void DrawBars();
void FadeInFromPrevious(std::int32_t k, std::int32_t t);
void DarkenCentre();
void DrawRingGroup(std::int32_t group, std::int32_t t);

} // namespace vyr

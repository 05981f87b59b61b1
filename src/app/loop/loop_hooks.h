// The function objects RunGame hands to other subsystems so they can call
// back into the loop's objects without knowing them: the stage-sound hook of
// the stage manager, the overlay and UI-layer query of the renderer, and the
// effect hooks of the scene renderer. Each captures only pointers to objects
// RunGame owns, owns nothing, allocates nothing when called and keeps no
// state; RunGame clears them before those objects go.
//
// Also the survival-visions folder that the loop hands to the game UI.
//
// Main thread only.
#pragma once

#include <filesystem>
#include <functional>

#include "game/ui/game_ui.h"
#include "gpu/command_list.h"
#include "gpu/types.h"
#include "render/effects/vfx_pass.h"
#include "render/output/renderer.h"
#include "render/scene/view_pass.h"

namespace hv {

namespace game {
class Game;
class GameAudio;
class Stage;
}  // namespace game

struct Settings;

// "data/survival-visions-v2" under the current folder (not the program's).
std::filesystem::path SurvivalVisionsDir();

// Gives a loaded stage its sounds through the game's sound.
std::function<void(game::Stage&)> MakeStageSoundHook(game::GameAudio* sound);
// Makes `sound` the game's audio; a sound (not null) then gives every stage
// the game loaded before it, the resident stage first, its sounds. Stages
// loaded later get theirs from the game itself.
void AttachGameSound(game::Game& game, game::GameAudio* sound);

// The settings the overlay copies into the UI before each recording.
void CopyOverlaySettings(const Settings& settings, game::GameUi& ui);

using OverlayHook =
    std::function<void(gpu::CommandList&, gpu::ImageViewHandle, gpu::Extent2D, Renderer::OverlayPart)>;
// The overlay: part 2 records the rest of the UI left by part 1 (Upper);
// any other part copies the settings in, then records the photo-mode screen
// while it is up, else the UI (Lower for part 1, Whole for part 0).
OverlayHook MakeOverlayHook(game::GameUi* ui, const bool* photoScreen, const PhotoPanelView* photo,
                            const Settings* settings);
// False while the photo-mode screen is up, else whether the UI's last
// recording drew visible content.
std::function<bool()> MakeUiLayerQuery(const game::GameUi* ui, const bool* photoScreen);

// Whether the pass's list holds a group of the asked spaces (bit 0 lens
// flares, bit 1 screen groups): the scene renderer's phase query.
bool HasFilterStage(const VfxPass& pass, unsigned stages);

// The five effect hooks of the scene renderer.
struct EffectHooks {
  std::function<void(const SceneVfxContext&)> world;        // VfxPass::RecordWorld
  std::function<void(const SceneVfxContext&)> liquidDepth;  // VfxPass::RecordLiquidDepth
  std::function<void(const SceneFilterContext&)> filter;    // VfxPass::RecordFilter
  std::function<bool(unsigned)> groupQuery;                 // HasFilterStage
  std::function<const vfx::RenderList*()> list;             // the pass's current list
};
// The hooks over an effects pass; all empty without one.
EffectHooks MakeEffectHooks(VfxPass* pass);

// Installs all five: the forward (world) and depth (liquid) effects, the
// filter, the phase query and the list the ray tracer reads; none without
// an effects pass.
template <class SceneRendererT>
void InstallEffectHooks(SceneRendererT& scene, VfxPass* pass) {
  if (pass == nullptr) return;
  EffectHooks hooks = MakeEffectHooks(pass);
  scene.forwardEffects = std::move(hooks.world);
  scene.depthEffects = std::move(hooks.liquidDepth);
  scene.filterEffects = std::move(hooks.filter);
  scene.effectsPhase = std::move(hooks.groupQuery);
  scene.effectList = hooks.list();  // the pass swaps lists into one object: the address holds
}
// Clears them (first at shutdown, before the effects pass goes).
template <class SceneRendererT>
void ClearEffectHooks(SceneRendererT& scene) {
  scene.forwardEffects = nullptr;
  scene.depthEffects = nullptr;
  scene.filterEffects = nullptr;
  scene.effectsPhase = nullptr;
  scene.effectList = nullptr;
}

}  // namespace hv

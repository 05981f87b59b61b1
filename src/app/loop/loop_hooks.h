// The function objects RunGame hands to other subsystems so they can call
// back into the loop's objects without knowing them: the stage-sound hook of
// the stage manager, the overlay and UI-layer query of the renderer, and the
// effect hooks of the scene renderer. Each captures only pointers to objects
// RunGame owns, owns nothing, allocates nothing when called and keeps no
// state; RunGame clears them before those objects go.
//
// Also the survival-visions folder that the loop hands to the game UI.
//
// Main thread only, except that the filter query reads the prepared
// effects' stage bytes atomically.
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
class GameAudio;
class Stage;
}  // namespace game

struct Settings;

// "data/survival-visions-v2" under the current folder (not the program's).
std::filesystem::path SurvivalVisionsDir();

// Gives a loaded stage its sounds through the game's sound.
std::function<void(game::Stage&)> MakeStageSoundHook(game::GameAudio* sound);

// The settings the overlay copies into the UI before each recording.
void CopyOverlaySettings(const Settings& settings, game::GameUi& ui);

using OverlayHook =
    std::function<void(gpu::CommandList&, gpu::ImageViewHandle, gpu::Extent2D, Renderer::OverlayPart)>;
// The renderer's overlay: part 2 (only the UI layer's share) records the UI
// alone (mode 2); any other part copies the settings in, then records the
// photo-mode screen while it is up, else the UI (mode 1 for the share
// without the UI layer's, 0 for the whole).
OverlayHook MakeOverlayHook(game::GameUi* ui, const bool* photoScreen, const game::PhotoScreenModel* photo,
                            const Settings* settings);
// False while the photo-mode screen is up, else whether the UI's last
// recording drew visible content.
std::function<bool()> MakeUiLayerQuery(const game::GameUi* ui, const bool* photoScreen);

// Whether the pass holds a prepared effect of the asked filter stages (bit 0
// stage 1, bit 1 stage 2).
bool HasFilterStage(const VfxPass& pass, unsigned stages);

// The five effect hooks of the scene renderer.
struct EffectHooks {
  std::function<void(const SceneVfxContext&)> particles;
  std::function<void(const SceneVfxContext&)> sceneCopy;
  std::function<void(const SceneFilterContext&)> filters;
  std::function<bool(unsigned)> filterQuery;
  std::function<const vfx::RenderList*()> renderList;
};
// The hooks over an effects pass; all empty without one.
EffectHooks MakeEffectHooks(VfxPass* pass);

// Installs the hooks that the scene renderer has places for (its forward
// and depth effects and its phase query); none without an effects pass.
template <class SceneRendererT>
void InstallEffectHooks(SceneRendererT& scene, VfxPass* pass) {
  if (pass == nullptr) return;
  EffectHooks hooks = MakeEffectHooks(pass);
  scene.forwardEffects = std::move(hooks.particles);
  scene.depthEffects = std::move(hooks.sceneCopy);
  scene.effectsPhase = std::move(hooks.filterQuery);
}
// Clears them (first at shutdown, before the effects pass goes).
template <class SceneRendererT>
void ClearEffectHooks(SceneRendererT& scene) {
  scene.forwardEffects = nullptr;
  scene.depthEffects = nullptr;
  scene.effectsPhase = nullptr;
}

}  // namespace hv

/*
 * Wraps pointers to the loop's objects in function objects that other subsystems call. The
 * pointers are captured raw, so the objects must outlive the hooks, but what they point to is read
 * at each call: a changed setting or photo flag takes effect without building a hook again. The
 * overlay hook and the UI-layer query meet in the UI object, where the query reads the
 * `drewContent` flag.
 */
#include "app/loop/loop_hooks.h"

#include <system_error>

#include <fmt/format.h>

#include "settings/settings.h"
#include "game/audio_interface/game_audio.h"
#include "game/session/game.h"
#include "game/stages/stage_manager.h"

namespace hv {

// Below the working folder; a working folder that was removed leaves the
// relative path, which names nothing there, rather than throwing.
std::filesystem::path SurvivalVisionsDir() {
  std::error_code ec;
  return std::filesystem::current_path(ec) / "data" / fmt::format("survival-visions-v{}", 2);
}

std::function<void(game::Stage&)> MakeStageSoundHook(game::GameAudio* sound) {
  // Null is tested inside the hook, so one made without a sound can still be called and does
  // nothing.
  return [sound](game::Stage& stage) {
    if (sound != nullptr) sound->LoadStageSounds(stage);
  };
}

void AttachGameSound(game::Game& game, game::GameAudio* sound) {
  // Runs for null too, which leaves the game without audio; the stages are only visited when there
  // is a sound to load into them.
  game.SetAudio(sound);
  if (sound != nullptr && game.stages != nullptr) game.stages->ForEachStage(MakeStageSoundHook(sound), true);
}

void CopyOverlaySettings(const Settings& settings, game::GameUi& ui) {
  ui.letterboxAspect = LetterboxAspect(settings.display.letterbox);
  ui.subtitleScale = settings.display.subtitle_scale;
  ui.subtitleSize = settings.accessibility.subtitle_size;
  ui.subtitleBackground = settings.accessibility.subtitle_bg;
  ui.reducedFlashing = settings.accessibility.reduced_flashing ? 1 : 0;
}

OverlayHook MakeOverlayHook(game::GameUi* ui, const bool* photoScreen, const PhotoPanelView* photo,
                            const Settings* settings) {
  return [ui, photoScreen, photo, settings](gpu::CommandList& cmd, gpu::ImageViewHandle view, gpu::Extent2D extent,
                                            Renderer::OverlayPart part) {
    if (ui == nullptr) return;
    // The parts map one to one: 2 (only the UI layer's share) the rest above
    // the grain, 1 (without it) the share under it, 0 the whole.
    if (part == Renderer::OverlayPart::kUiLayerOnly) {
      // Returns before the settings and the photo screen are looked at: the upper share is
      // recorded with the values the last other part copied in.
      ui->Record(cmd, view, extent, game::GameUi::Part::Upper);
      return;
    }
    // Copied ahead of the photo branch, so they reach the UI in photo mode as well.
    if (settings != nullptr) CopyOverlaySettings(*settings, *ui);
    // With the screen up but no panel view to show, the normal UI is recorded instead.
    if (photoScreen != nullptr && *photoScreen && photo != nullptr) {
      ui->RecordPhotoMode(cmd, extent, *photo);
      return;
    }
    ui->Record(cmd, view, extent,
               part == Renderer::OverlayPart::kWithoutUiLayer ? game::GameUi::Part::Lower : game::GameUi::Part::Whole);
  };
}

std::function<bool()> MakeUiLayerQuery(const game::GameUi* ui, const bool* photoScreen) {
  return [ui, photoScreen] {
    if (photoScreen != nullptr && *photoScreen) return false;
    return ui != nullptr && ui->drewContent;
  };
}

bool HasFilterStage(const VfxPass& pass, unsigned stages) { return pass.HasGroups(stages); }

EffectHooks MakeEffectHooks(VfxPass* pass) {
  EffectHooks hooks;
  // The members stay empty functions; calling one would throw std::bad_function_call, so a user
  // has to test them first.
  if (pass == nullptr) return hooks;
  hooks.world = [pass](const SceneVfxContext& c) { pass->RecordWorld(c); };
  hooks.liquidDepth = [pass](const SceneVfxContext& c) { pass->RecordLiquidDepth(c); };
  hooks.filter = [pass](const SceneFilterContext& c) { pass->RecordFilter(c); };
  hooks.groupQuery = [pass](unsigned stages) { return HasFilterStage(*pass, stages); };
  hooks.list = [pass]() -> const vfx::RenderList* { return &pass->List(); };
  return hooks;
}

}  // namespace hv

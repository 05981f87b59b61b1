#include "app/loop/loop_hooks.h"

#include <fmt/format.h>

#include "settings/settings.h"
#include "game/audio_interface/game_audio.h"

namespace hv {

std::filesystem::path SurvivalVisionsDir() {
  return std::filesystem::current_path() / "data" / fmt::format("survival-visions-v{}", 2);
}

std::function<void(game::Stage&)> MakeStageSoundHook(game::GameAudio* sound) {
  return [sound](game::Stage& stage) {
    if (sound != nullptr) sound->LoadStageSounds(stage);
  };
}

void CopyOverlaySettings(const Settings& settings, game::GameUi& ui) {
  const int letterbox = settings.display.letterbox;
  ui.letterboxAspect = letterbox == 1 ? 2.39f : letterbox == 2 ? 1.85f : 0.0f;
  ui.subtitleScale = settings.display.subtitle_scale;
  ui.subtitleSize = settings.accessibility.subtitle_size;
  ui.subtitleBackground = settings.accessibility.subtitle_bg;
  ui.reducedFlashing = settings.accessibility.reduced_flashing ? 1 : 0;
}

OverlayHook MakeOverlayHook(game::GameUi* ui, const bool* photoScreen, const game::PhotoScreenModel* photo,
                            const Settings* settings) {
  return [ui, photoScreen, photo, settings](gpu::CommandList& cmd, gpu::ImageViewHandle view, gpu::Extent2D extent,
                                            Renderer::OverlayPart part) {
    if (ui == nullptr) return;
    if (part == Renderer::OverlayPart::kUiLayerOnly) {
      ui->Record(cmd, view, extent, 2);
      return;
    }
    if (settings != nullptr) CopyOverlaySettings(*settings, *ui);
    if (photoScreen != nullptr && *photoScreen && photo != nullptr) {
      ui->RecordPhotoScreen(cmd, extent, *photo);
      return;
    }
    ui->Record(cmd, view, extent, part == Renderer::OverlayPart::kWithoutUiLayer ? 1 : 0);
  };
}

std::function<bool()> MakeUiLayerQuery(const game::GameUi* ui, const bool* photoScreen) {
  return [ui, photoScreen] {
    if (photoScreen != nullptr && *photoScreen) return false;
    return ui != nullptr && ui->drewContent;
  };
}

bool HasFilterStage(const VfxPass& pass, unsigned stages) {
  if ((stages & 3u) == 0) return false;
  for (const VfxPass::Prepared& p : pass.prepared) {
    const std::uint8_t stage = p.filterStage.load(std::memory_order_acquire);
    if ((stage == 1 && (stages & 1u) != 0) || (stage == 2 && (stages & 2u) != 0)) return true;
  }
  return false;
}

EffectHooks MakeEffectHooks(VfxPass* pass) {
  EffectHooks hooks;
  if (pass == nullptr) return hooks;
  hooks.particles = [pass](const SceneVfxContext& c) { pass->RecordParticles(c); };
  hooks.sceneCopy = [pass](const SceneVfxContext& c) { pass->RecordSceneCopyEffects(c); };
  hooks.filters = [pass](const SceneFilterContext& c) { (void)pass->RecordFilterEffects(c); };
  hooks.filterQuery = [pass](unsigned stages) { return HasFilterStage(*pass, stages); };
  hooks.renderList = [pass]() -> const vfx::RenderList* { return &pass->renderList; };
  return hooks;
}

}  // namespace hv

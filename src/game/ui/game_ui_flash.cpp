// The flash effect's two halves outside the UI's own drawing: the picture
// handed to the scene renderer, which composites it into the frame, and the
// full-screen noise the UI records with the renderer's output values; and
// the save dialog with its one OK choice, which the input script sees as the
// menu page "save".
#include <algorithm>
#include <cmath>
#include <string>

#include "game/ui/game_ui.h"
#include "gpu/vulkan/context.h"
#include "render/output/renderer.h"
#include "text/localize.h"
#include "ui/choice/choice_dialog.h"

namespace hv::game {

hv::game::FlashOverlay GameUi::FlashOverlay() const {
  hv::game::FlashOverlay out;
  const std::int32_t index = flash.kind();
  if (index < 0 || index > SubliminalFlash::kFixedImageKind || flash.image().value <= 0.0f) return out;
  const bool textPicture = index == SubliminalFlash::kFixedImageKind;
  // The rendered text picture stays back during seconds 3 to 5 of a
  // survival task-done notice; the text_sub pictures do not.
  if (textPicture && survivalHud.taskDone && survivalHud.noticeTime >= 3.0f && survivalHud.noticeTime < 5.0f) {
    return out;
  }
  const std::uint32_t image = textPicture ? noticeImage : textSubImages[static_cast<std::size_t>(index)];
  if (image == 0) return out;
  out.image = image;
  out.offset = {flash.position()[0], flash.position()[1]};
  out.opacity = flash.image().value;
  out.sizeFactor = textPicture ? 0.16f : 0.1f;
  return out;
}

void GameUi::RecordFlashNoise(ui::UiDrawList& list, glm::vec2 windowSize) {
  const float first = flash.noise().value;
  const float second = flash.blip().value;
  if (first <= 0.0f && second <= 0.0f) return;
  const float aspect = windowSize.y > 0.0f ? (windowSize.x / windowSize.y) / (16.0f / 9.0f) : 1.0f;
  ui::UiDrawState state(noiseImage);
  state.images[1] = noiseNormalImage;
  state.effectParameters[0] = flash.flickerPhase();
  state.effectParameters[1] = second;
  state.effectParameters[2] = first;
  state.effectParameters[3] = aspect;
  const FlashOutputValues output = FlashOutputOf(renderer);
  state.effectParameters[4] = output.hdr;
  state.effectParameters[5] = output.setting;
  state.effectParameters[6] = output.level;
  list.AddQuad({0.0f, 0.0f}, windowSize, {0.0f, 0.0f}, {1.0f, 1.0f}, glm::vec4(1.0f), state, ui::kUiEffectFlashNoise,
               0);
}

FlashOutputValues FlashOutputOf(Renderer* renderer) {
  FlashOutputValues out;
  if (renderer == nullptr || renderer->pipelineMode == 0) return out;
  const bool hdr = renderer->hdrMode == 1 || renderer->hdrMode == 2;
  out.hdr = hdr ? 1.0f : 0.0f;
  out.setting = static_cast<float>(std::clamp(renderer->sdrEotf, 0, 2));
  if (hdr) {
    const float peak = renderer->VulkanContext().HdrPeakNits();
    const float white = std::min(peak, renderer->paperWhiteNits);
    out.level = white > 0.0f ? peak / white : 1.0f;
  } else {
    const float brightness = renderer->brightnessOverride > 0.0f ? renderer->brightnessOverride : renderer->brightness;
    out.level = std::isfinite(brightness) ? std::clamp(brightness, 0.1f, 4.0f) : 1.0f;
  }
  return out;
}

void GameUi::RecordSaveDialog(ui::UiDrawList& list, const ui::UiCanvas& c) {
  if (assets == nullptr) return;
  ui::TextChoices record;
  record.text = saveDialogText;
  record.choices = {std::string(Localize("pc_ok", language))};
  record.selected = 0;
  record.language = language;
  // The option menu's dialog fade-in, at the dialog's own frame count (its
  // set-in colour track; full strength without the menu's animation).
  record.fade = std::clamp(optionMenu.SampleColour("UI_sys_opt_setin", saveDialogFrames).x, 0.0f, 1.0f);
  record.dim = 0.75f;
  record.pulse = 1.0f;
  const ui::BitmapFont* font = assets->CoveringFont(2, language, ui::ChoiceDialogText(record));
  ui::DrawChoiceDialog(list, c, *assets, font, promptStyle, record);
}

void GameUi::MenuPageName(std::string& name, int& value) const {
  if (!saveDialogText.empty()) {
    name = "save";
    value = 0;
    return;
  }
  if (optionMenu.state == OptionMenu::kClosed) {
    name = "none";
    value = 0;
    return;
  }
  name = optionMenu.page == 1 ? "pc" : "original";
  value = optionMenu.page == 1 ? 1 : 0;
}

}  // namespace hv::game

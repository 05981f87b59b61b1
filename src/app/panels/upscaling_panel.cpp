/*
 * Works out which upscaling choices can be used and draws the ImGui widgets that edit them.
 * DrawUpscalingPanel first lets MakeUpscalingPanelRules question the source, then draws from that
 * snapshot while writing edits straight into the selection. An edit therefore changes greying and
 * hidden rows one frame later, except where the drawing reads the live selection. Since a greyed
 * widget can still report an activation, edits are checked against the rules or rolled back.
 */
#include "app/panels/upscaling_panel.h"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>

#include "upscale/backend/upscale_backend.h"

namespace hv {
namespace {

using UK = UpscalerKind;
using FG = FrameGenerationKind;
constexpr const char* kNeedsUpscaler = "needs an upscaler (native AA works)";

// A frame generation that needs the object, its check and an upscaler other
// than Spatial.
FrameGenerationRow HostFrameGeneration(const char* label, FG value, FrameGeneration* object, UK upscaler,
                                       const char* missing) {
  FrameGenerationRow row{label, value, false, {}};
  // The upscaler is tested first, so with the upscaler Off the row asks for an upscaler even when
  // the object is missing too. CheckAvailable runs only once both conditions hold.
  if (upscaler == UK::Off || upscaler == UK::Spatial) {
    row.reason = kNeedsUpscaler;
  } else if (object == nullptr) {
    row.reason = missing;
  } else {
    row.usable = object->CheckAvailable(row.reason);
  }
  // Text that the check wrote despite succeeding is dropped, so a usable row has an empty reason.
  if (row.usable) row.reason.clear();
  return row;
}

void ReasonAfter(const std::string& reason) {
  ImGui::SameLine();
  ImGui::TextDisabled("(%s)", reason.c_str());
}

// A checkbox bound to one frame-generation value; greyed with its reason
// when not usable. A greyed widget never changes the selection, also when
// activated remotely (navigation by ID activates disabled items too).
bool FrameGenerationCheckbox(const FrameGenerationRow& row, FG& frameGeneration) {
  bool checked = frameGeneration == row.value;
  bool changed = false;
  ImGui::BeginDisabled(!row.usable);
  // Checkbox stands first in the condition because it must run to be drawn, whatever the row's
  // state. It toggles the local copy, so a dropped click leaves the selection alone.
  if (ImGui::Checkbox(row.label, &checked) && row.usable) {
    // All rows share one value, so ticking a box unticks the others: with Fsr3 selected, ticking
    // DLSS stores Dlss and the FSR row no longer matches.
    frameGeneration = checked ? row.value : FG::Off;
    changed = true;
  }
  ImGui::EndDisabled();
  if (!row.usable) ReasonAfter(row.reason);
  return changed;
}

}  // namespace

std::string QualityItemText(UpscaleQuality mode) {
  // The clamp relies on the enum's order. A mode after UltraPerformance is shown as that one.
  const UpscaleQuality shown = std::min(mode, UpscaleQuality::UltraPerformance);
  // The ratio is output size over render size per axis, so a ratio of 1.5 gives 100 / 1.5 = 66.7,
  // printed as 67%.
  return fmt::format("{} ({:.0f}%)", UpscaleQualityDisplayName(shown), 100.0f / UpscaleRatio(shown, 1.0f));
}

std::string MultiplierPreview(int multiplier) { return fmt::format("{}x", std::clamp(multiplier, 2, 4)); }

UpscalingPanelRules MakeUpscalingPanelRules(const UpscaleSelection& selection, UpscalePanelSource& source) {
  UpscalingPanelRules r;
  const UK upscaler = selection.upscaler;
  // The length must match the rules' upscaler array, which the loop fills by the same index.
  // MetalFX is not offered here, though a selection may already hold it.
  static constexpr std::array<UK, 4> kOffered = {UK::Fsr3, UK::Fsr4, UK::Dlss, UK::Xess};
  for (std::size_t i = 0; i < kOffered.size(); ++i) {
    r.upscalers[i].kind = kOffered[i];
    r.upscalers[i].usable = source.CanUseUpscaler(kOffered[i], r.upscalers[i].reason);
    if (r.upscalers[i].usable) r.upscalers[i].reason.clear();
  }
  r.upscalerOff = upscaler == UK::Off;
  r.showRenderScale = selection.quality == UpscaleQuality::Custom;
  r.sharpnessEnabled = !r.upscalerOff && (upscaler == UK::Fsr3 || upscaler == UK::Fsr4);
  r.showDlssModel = upscaler == UK::Dlss;

  r.frameGeneration[0] = HostFrameGeneration("Frame generation (FSR 3)", FG::Fsr3, source.FsrFrameGeneration(),
                                             upscaler, "not built into this executable");

  // MetalFX: its own upscaler must run; while the upscaler is Off the shown
  // reason is the short one.
  FrameGenerationRow metal{"Frame generation (MetalFX, experimental; macOS 26+)", FG::MetalFx, false, {}};
  // The tests run from the general to the specific, and the MetalFX object is fetched only when
  // its own upscaler is selected.
  if (upscaler == UK::Off) {
    metal.reason = "needs an upscaler";
  } else if (upscaler != UK::MetalFx) {
    metal.reason = "needs the MetalFX upscaler";
  } else if (FrameGeneration* object = source.MetalfxFrameGeneration(); object == nullptr) {
    metal.reason = "not built into this executable";
  } else {
    metal.usable = object->CheckAvailable(metal.reason);
    if (metal.usable) metal.reason.clear();
  }
  r.frameGeneration[1] = metal;

  FrameGenerationRow dlssg{"DLSS Frame Generation (experimental)", FG::Dlss, false, {}};
  std::string probeReason;
  const bool probe = source.DlssgProbeUsable(probeReason);
  dlssg.usable = probe && upscaler != UK::Off;
  // A failed probe outranks the missing upscaler: its reason is shown even while the upscaler is
  // Off. Unlike the FSR 3 and XeSS rows, this one accepts Spatial.
  if (!dlssg.usable) dlssg.reason = probe ? std::string("needs an upscaler") : probeReason;
  r.frameGeneration[2] = dlssg;

  r.frameGeneration[3] = HostFrameGeneration("XeSS Frame Generation (experimental, DirectX 12 present)", FG::Xess,
                                             source.XessFrameGeneration(), upscaler, "Windows only");

  r.dlssgChecked = selection.frameGeneration == FG::Dlss;
  r.multiplierPreview = MultiplierPreview(selection.frameMultiplier);
  const int largest = source.DlssgMultiplier();
  // Index 0 stands for 2x. With a largest multiplier of 3 the flags become true, true, false.
  for (int n = 2; n <= 4; ++n) r.multiplierUsable[static_cast<std::size_t>(n - 2)] = largest >= n;

  if (r.upscalerOff) {
    r.status = "Off: the image is rendered at the display resolution as in the original.";
  } else if (const UpscalePanelSource::Status s = source.UpscalerStatus(); s.running) {
    r.status = fmt::format("Rendering {}x{}, output {}x{}, upscaler {:.2f} ms", s.renderWidth, s.renderHeight,
                           s.outputWidth, s.outputHeight, s.upscaleMs);
  } else if (!s.notActiveReason.empty()) {
    // When the upscaler neither runs nor gives a reason, the status stays empty and no line is
    // drawn.
    r.status = "Not active: " + s.notActiveReason;
  }
  return r;
}

bool DrawUpscalingPanel(UpscaleSelection& selection, UpscalePanelSource& source) {
  // Taken before any widget runs. Picking an upscaler while Off was selected leaves the quality
  // widgets greyed for the rest of this frame.
  const UpscalingPanelRules rules = MakeUpscalingPanelRules(selection, source);
  bool changed = false;
  // A separator line titled "Upscaling".
  ImGui::Separator();
  ImGui::TextUnformatted("Upscaling");

  if (ImGui::BeginCombo("Upscaler", UpscalerDisplayName(selection.upscaler))) {
    // Clicking the entry that is already selected also returns true; the second test keeps that
    // from counting as a change.
    if (ImGui::Selectable("Off", selection.upscaler == UK::Off) && selection.upscaler != UK::Off) {
      selection.upscaler = UK::Off;
      changed = true;
    }
    for (const UpscalingPanelRules::UpscalerItem& item : rules.upscalers) {
      ImGui::BeginDisabled(!item.usable);
      if (ImGui::Selectable(UpscalerDisplayName(item.kind), selection.upscaler == item.kind) && item.usable &&
          selection.upscaler != item.kind) {
        selection.upscaler = item.kind;
        changed = true;
      }
      ImGui::EndDisabled();
      if (!item.usable) ReasonAfter(item.reason);
    }
    ImGui::EndCombo();
  }

  // Greyed while Off; edits made through a greyed widget are dropped.
  const UpscaleSelection beforeModes = selection;
  bool modes = false;
  ImGui::BeginDisabled(rules.upscalerOff);
  if (ImGui::BeginCombo("Quality", UpscaleQualityDisplayName(std::min(selection.quality, UpscaleQuality::Custom)))) {
    // Walks the enum by number, which needs its values to run without gaps from 0 to Custom.
    for (std::uint32_t value = 0; value <= static_cast<std::uint32_t>(UpscaleQuality::Custom); ++value) {
      const auto mode = static_cast<UpscaleQuality>(value);
      const std::string text = mode != UpscaleQuality::Custom ? QualityItemText(mode)
                                                              : std::string(UpscaleQualityDisplayName(mode));
      if (ImGui::Selectable(text.c_str(), selection.quality == mode) && selection.quality != mode) {
        selection.quality = mode;
        modes = true;
      }
    }
    ImGui::EndCombo();
  }
  // The sliders clamp what is typed after Ctrl+click, too.
  if (rules.showRenderScale) {
    modes |= ImGui::SliderFloat("Render scale", &selection.scale, 0.33f, 1.0f, "%.2f", ImGuiSliderFlags_AlwaysClamp);
  }
  // Nested inside the block greyed for Off. ImGui keeps the inner widgets disabled while the outer
  // block is, whatever is passed here.
  ImGui::BeginDisabled(!rules.sharpnessEnabled);
  if (ImGui::SliderFloat("Sharpness (FSR)", &selection.sharpness, 0.0f, 1.0f, "%.2f", ImGuiSliderFlags_AlwaysClamp)) {
    if (rules.sharpnessEnabled) {
      modes = true;
    } else {
      // Covers an upscaler without FSR sharpness. While Off, the rollback after the block restores
      // the value as well.
      selection.sharpness = beforeModes.sharpness;
    }
  }
  ImGui::EndDisabled();
  if (rules.showDlssModel) {
    // ImGui splits the names at each zero and stops at an empty one, formed by the last written
    // zero and the literal's own. The index is cast straight to DlssModel, so the order must match
    // that enum.
    static constexpr const char* kModels = "Auto (NVIDIA's default per quality)\0K\0L\0M\0";
    int model = static_cast<int>(std::min(selection.dlssModel, DlssModel::M));
    if (ImGui::Combo("DLSS model", &model, kModels)) {
      selection.dlssModel = static_cast<DlssModel>(model);
      modes = true;
    }
  }
  ImGui::EndDisabled();
  if (rules.upscalerOff) {
    // Only the four fields edited in the greyed block are put back, and their change flag is
    // dropped with them.
    selection.quality = beforeModes.quality;
    selection.scale = beforeModes.scale;
    selection.sharpness = beforeModes.sharpness;
    selection.dlssModel = beforeModes.dlssModel;
  } else {
    changed |= modes;
  }

  // The |= operator always evaluates its right side, so each row is drawn even after an earlier
  // change; || would skip it.
  changed |= FrameGenerationCheckbox(rules.frameGeneration[0], selection.frameGeneration);
  changed |= FrameGenerationCheckbox(rules.frameGeneration[1], selection.frameGeneration);
  changed |= FrameGenerationCheckbox(rules.frameGeneration[2], selection.frameGeneration);
  // Tests the live selection, so the combo appears in the same frame as the tick. BeginCombo must
  // not run otherwise, and EndCombo belongs only to a true result.
  if (selection.frameGeneration == FG::Dlss &&
      ImGui::BeginCombo("DLSS frame multiplier", rules.multiplierPreview.c_str())) {
    for (int n = 2; n <= 4; ++n) {
      const std::string text = fmt::format("{}x", n);
      ImGui::BeginDisabled(!rules.multiplierUsable[static_cast<std::size_t>(n - 2)]);
      if (ImGui::Selectable(text.c_str(), selection.frameMultiplier == n) &&
          rules.multiplierUsable[static_cast<std::size_t>(n - 2)] && selection.frameMultiplier != n) {
        selection.frameMultiplier = n;
        changed = true;
      }
      ImGui::EndDisabled();
    }
    ImGui::EndCombo();
  }
  changed |= FrameGenerationCheckbox(rules.frameGeneration[3], selection.frameGeneration);

  // Passed through "%s" so that a percent sign in a reason is not read as a format.
  if (!rules.status.empty()) ImGui::TextDisabled("%s", rules.status.c_str());
  return changed;
}

}  // namespace hv

#include "app/panels/upscaling_panel.h"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>

#include "upscale/host/upscale_host.h"

namespace hv {
namespace {

constexpr int kOff = 0, kFsr3 = 1, kDlss = 2, kSpatial = 4, kFsr4 = 5, kMetalfx = 6;
constexpr const char* kNeedsUpscaler = "needs an upscaler (native AA works)";

// A frame generation that needs the object, its check and an upscaler other
// than Spatial.
FrameGenerationRow HostFrameGeneration(const char* label, int value, FrameGeneration* object, int upscaler,
                                       const char* missing) {
  FrameGenerationRow row{label, value, false, {}};
  if (upscaler == kOff || upscaler == kSpatial) {
    row.reason = kNeedsUpscaler;
  } else if (object == nullptr) {
    row.reason = missing;
  } else {
    row.usable = object->CheckAvailable(row.reason);
  }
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
bool FrameGenerationCheckbox(const FrameGenerationRow& row, int& frameGeneration) {
  bool checked = frameGeneration == row.value;
  bool changed = false;
  ImGui::BeginDisabled(!row.usable);
  if (ImGui::Checkbox(row.label, &checked) && row.usable) {
    frameGeneration = checked ? row.value : 0;
    changed = true;
  }
  ImGui::EndDisabled();
  if (!row.usable) ReasonAfter(row.reason);
  return changed;
}

}  // namespace

std::string QualityItemText(int mode) {
  const UpscaleQualityMode& m = UpscaleQualityModes()[static_cast<std::size_t>(std::clamp(mode, 0, 4))];
  return fmt::format("{} ({:.0f}%)", m.name, 100.0f / m.divisor);
}

std::string MultiplierPreview(int multiplier) { return fmt::format("{}x", std::clamp(multiplier, 2, 4)); }

UpscalingPanelRules MakeUpscalingPanelRules(const UpscaleSelection& selection, UpscalePanelSource& source) {
  UpscalingPanelRules r;
  const int upscaler = selection.upscaler;
  static constexpr std::array<int, 4> kOffered = {kFsr3, kFsr4, kDlss, 3};
  for (std::size_t i = 0; i < kOffered.size(); ++i) {
    r.upscalers[i].kind = kOffered[i];
    r.upscalers[i].usable = source.CanUseUpscaler(kOffered[i], r.upscalers[i].reason);
    if (r.upscalers[i].usable) r.upscalers[i].reason.clear();
  }
  r.upscalerOff = upscaler == kOff;
  r.showRenderScale = selection.quality == 5;
  r.sharpnessEnabled = !r.upscalerOff && (upscaler == kFsr3 || upscaler == kFsr4);
  r.showDlssModel = upscaler == kDlss;

  r.frameGeneration[0] = HostFrameGeneration("Frame generation (FSR 3)", 1, source.FsrFrameGeneration(), upscaler,
                                             "not built into this executable");

  // MetalFX: its own upscaler must run; while the upscaler is Off the shown
  // reason is the short one.
  FrameGenerationRow metal{"Frame generation (MetalFX, experimental; macOS 26+)", 3, false, {}};
  if (upscaler == kOff) {
    metal.reason = "needs an upscaler";
  } else if (upscaler != kMetalfx) {
    metal.reason = "needs the MetalFX upscaler";
  } else if (FrameGeneration* object = source.MetalfxFrameGeneration(); object == nullptr) {
    metal.reason = "not built into this executable";
  } else {
    metal.usable = object->CheckAvailable(metal.reason);
    if (metal.usable) metal.reason.clear();
  }
  r.frameGeneration[1] = metal;

  FrameGenerationRow dlssg{"DLSS Frame Generation (experimental)", 2, false, {}};
  std::string probeReason;
  const bool probe = source.DlssgProbeUsable(probeReason);
  dlssg.usable = probe && upscaler != kOff;
  if (!dlssg.usable) dlssg.reason = probe ? std::string("needs an upscaler") : probeReason;
  r.frameGeneration[2] = dlssg;

  r.frameGeneration[3] = HostFrameGeneration("XeSS Frame Generation (experimental, DirectX 12 present)", 4,
                                             source.XessFrameGeneration(), upscaler, "Windows only");

  r.dlssgChecked = selection.frameGeneration == 2;
  r.multiplierPreview = MultiplierPreview(selection.frameMultiplier);
  const int largest = source.DlssgMultiplier();
  for (int n = 2; n <= 4; ++n) r.multiplierUsable[static_cast<std::size_t>(n - 2)] = largest >= n;

  if (r.upscalerOff) {
    r.status = "Off: the image is rendered at the display resolution as in the original.";
  } else if (const UpscalePanelSource::Status s = source.UpscalerStatus(); s.running) {
    r.status = fmt::format("Rendering {}x{}, output {}x{}, upscaler {:.2f} ms", s.renderWidth, s.renderHeight,
                           s.outputWidth, s.outputHeight, s.upscaleMs);
  } else if (!s.notActiveReason.empty()) {
    r.status = "Not active: " + s.notActiveReason;
  }
  return r;
}

bool DrawUpscalingPanel(UpscaleSelection& selection, UpscalePanelSource& source) {
  const UpscalingPanelRules rules = MakeUpscalingPanelRules(selection, source);
  bool changed = false;
  // A separator line titled "Upscaling".
  ImGui::Separator();
  ImGui::TextUnformatted("Upscaling");

  if (ImGui::BeginCombo("Upscaler", UpscalerDisplayName(selection.upscaler))) {
    if (ImGui::Selectable("Off", selection.upscaler == kOff) && selection.upscaler != kOff) {
      selection.upscaler = kOff;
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
  const int quality = std::clamp(selection.quality, 0, 5);
  if (ImGui::BeginCombo("Quality", UpscaleQualityModes()[static_cast<std::size_t>(quality)].name)) {
    for (int mode = 0; mode <= 5; ++mode) {
      const std::string text = mode < 5 ? QualityItemText(mode) : std::string("Custom");
      if (ImGui::Selectable(text.c_str(), selection.quality == mode) && selection.quality != mode) {
        selection.quality = mode;
        modes = true;
      }
    }
    ImGui::EndCombo();
  }
  if (rules.showRenderScale) modes |= ImGui::SliderFloat("Render scale", &selection.scale, 0.33f, 1.0f, "%.2f");
  ImGui::BeginDisabled(!rules.sharpnessEnabled);
  if (ImGui::SliderFloat("Sharpness (FSR)", &selection.sharpness, 0.0f, 1.0f, "%.2f")) {
    if (rules.sharpnessEnabled) {
      modes = true;
    } else {
      selection.sharpness = beforeModes.sharpness;
    }
  }
  ImGui::EndDisabled();
  if (rules.showDlssModel) {
    static constexpr const char* kModels = "Auto (NVIDIA's default per quality)\0K\0L\0M\0";
    modes |= ImGui::Combo("DLSS model", &selection.dlssModel, kModels);
  }
  ImGui::EndDisabled();
  if (rules.upscalerOff) {
    selection.quality = beforeModes.quality;
    selection.scale = beforeModes.scale;
    selection.sharpness = beforeModes.sharpness;
    selection.dlssModel = beforeModes.dlssModel;
  } else {
    changed |= modes;
  }

  changed |= FrameGenerationCheckbox(rules.frameGeneration[0], selection.frameGeneration);
  changed |= FrameGenerationCheckbox(rules.frameGeneration[1], selection.frameGeneration);
  changed |= FrameGenerationCheckbox(rules.frameGeneration[2], selection.frameGeneration);
  if (selection.frameGeneration == 2 &&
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

  if (!rules.status.empty()) ImGui::TextDisabled("%s", rules.status.c_str());
  return changed;
}

}  // namespace hv

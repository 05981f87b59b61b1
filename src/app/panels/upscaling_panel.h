// The "Upscaling" section of the settings window: edits the upscaling
// selection in place (upscaler, quality mode, custom render scale, FSR
// sharpness, DLSS model, frame generation and its multiplier). Every choice
// that cannot be used here is greyed with its reason beside it.
//
// The rules (what is usable, greyed and why) are computed by
// UpscalingPanelRules from the selection and the host's answers; the drawing
// follows them. Dear ImGui, main thread only, between a frame's NewFrame and
// EndFrame.
#pragma once

#include <array>
#include <string>

#include "upscale/selection/upscale_selection.h"

namespace hv {

class FrameGeneration;

// What the panel asks of the upscale host and the scene renderer.
class UpscalePanelSource {
 public:
  virtual ~UpscalePanelSource() = default;
  // Whether the upscaler (FSR 3, DLSS, XeSS, FSR 4) can run; false with the
  // reason.
  virtual bool CanUseUpscaler(UpscalerKind upscaler, std::string& reason) = 0;
  // The host's frame-generation objects; null when not in this build.
  virtual FrameGeneration* FsrFrameGeneration() = 0;
  virtual FrameGeneration* MetalfxFrameGeneration() = 0;
  virtual FrameGeneration* XessFrameGeneration() = 0;
  // The DLSS Frame Generation probe: both of its flags set, else the reason.
  virtual bool DlssgProbeUsable(std::string& reason) = 0;
  // The largest multiplier DLSS Frame Generation may use.
  virtual int DlssgMultiplier() = 0;
  // The scene renderer's upscaler this frame.
  struct Status {
    bool running = false;
    unsigned renderWidth = 0, renderHeight = 0, outputWidth = 0, outputHeight = 0;
    float upscaleMs = 0.0f;
    std::string notActiveReason;  // empty: none known
  };
  virtual Status UpscalerStatus() = 0;
};

// One frame-generation checkbox as the panel shows it.
struct FrameGenerationRow {
  const char* label = "";
  FrameGenerationKind value = FrameGenerationKind::Off;  // the selection's frame generation while checked
  bool usable = false;
  std::string reason;    // shown greyed as "(reason)" when not usable
};

struct UpscalingPanelRules {
  // The offered upscalers after "Off": FSR 3, FSR 4, DLSS, XeSS in that order.
  struct UpscalerItem {
    UpscalerKind kind = UpscalerKind::Off;
    bool usable = false;
    std::string reason;
  };
  std::array<UpscalerItem, 4> upscalers{};
  bool upscalerOff = true;     // quality, scale, sharpness and model are greyed
  bool showRenderScale = false;
  bool sharpnessEnabled = false;  // FSR 3 or FSR 4 (and an upscaler on)
  bool showDlssModel = false;
  // FSR, MetalFX, DLSS, XeSS, in the panel's order.
  std::array<FrameGenerationRow, 4> frameGeneration{};
  bool dlssgChecked = false;   // the multiplier combo is shown
  std::string multiplierPreview;  // "2x" to "4x"
  std::array<bool, 3> multiplierUsable{};  // 2x, 3x, 4x
  std::string status;          // the greyed status line; empty: none
};

// The quality combo's item text of a mode from native to ultra performance
// (later modes show as ultra performance): "Quality (67%)".
std::string QualityItemText(UpscaleQuality mode);
// The multiplier preview: the multiplier clamped to 2..4, as "3x".
std::string MultiplierPreview(int multiplier);

UpscalingPanelRules MakeUpscalingPanelRules(const UpscaleSelection& selection, UpscalePanelSource& source);

// Draws the section; true when any combo item, slider, checkbox or the DLSS
// model changed the selection.
bool DrawUpscalingPanel(UpscaleSelection& selection, UpscalePanelSource& source);

}  // namespace hv

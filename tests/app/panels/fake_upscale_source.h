// An upscale host and renderer for the panel tests: every answer is a field.
#pragma once

#include <map>
#include <string>

#include "app/panels/upscaling_panel.h"
#include "upscale/backend/upscale_backend.h"
#include "upscale/selection/upscale_selection.h"

namespace hv::test {

// Only the availability answer can be set. The rest does nothing, and Start refuses, so no panel
// test can get frame generation running.
class FakeFrameGeneration final : public FrameGeneration {
 public:
  bool CheckAvailable(std::string& reason) override {
    // Written in both cases, so a reason left in the caller's string by an earlier check is
    // cleared.
    reason = available ? "" : unavailableReason;
    return available;
  }
  bool Start(bool) override { return false; }
  bool IsActive() override { return false; }
  void SetInputs(const FrameGenerationInputs&) override {}
  const UpscaleImage* HudlessImage(std::uint32_t) override { return nullptr; }
  void Stop() override {}
  bool available = true;
  std::string unavailableReason = "driver too old";
};

class FakeUpscaleSource final : public UpscalePanelSource {
 public:
  // A kind missing from the map is usable, and reason is then left as it was.
  bool CanUseUpscaler(UpscalerKind upscaler, std::string& reason) override {
    const auto found = unusable.find(upscaler);
    if (found == unusable.end()) return true;
    reason = found->second;
    return false;
  }
  FrameGeneration* FsrFrameGeneration() override { return fsr; }
  FrameGeneration* MetalfxFrameGeneration() override { return metalfx; }
  FrameGeneration* XessFrameGeneration() override { return xess; }
  bool DlssgProbeUsable(std::string& reason) override {
    reason = dlssgReason;
    return dlssgProbe;
  }
  int DlssgMultiplier() override { return dlssgMultiplier; }
  Status UpscalerStatus() override { return status; }

  std::map<UpscalerKind, std::string> unusable;  // upscaler -> reason
  // Borrowed from the test, which must keep the objects alive while the source is used. Null means
  // that this frame generation is absent, which differs from present but unavailable.
  FrameGeneration* fsr = nullptr;
  FrameGeneration* metalfx = nullptr;
  FrameGeneration* xess = nullptr;
  bool dlssgProbe = false;
  // Handed out even when the probe passes; the panel's rules ignore it then.
  std::string dlssgReason = "no NVIDIA GPU";
  int dlssgMultiplier = 4;
  Status status;
};

}  // namespace hv::test

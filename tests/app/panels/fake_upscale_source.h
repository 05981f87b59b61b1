// An upscale host and renderer for the panel tests: every answer is a field.
#pragma once

#include <map>
#include <string>

#include "app/panels/upscaling_panel.h"
#include "upscale/host/upscale_host.h"

namespace hv::test {

class FakeFrameGeneration final : public FrameGeneration {
 public:
  bool CheckAvailable(std::string& reason) override {
    reason = available ? "" : unavailableReason;
    return available;
  }
  bool available = true;
  std::string unavailableReason = "driver too old";
};

class FakeUpscaleSource final : public UpscalePanelSource {
 public:
  bool CanUseUpscaler(int upscaler, std::string& reason) override {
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

  std::map<int, std::string> unusable;  // upscaler -> reason
  FrameGeneration* fsr = nullptr;
  FrameGeneration* metalfx = nullptr;
  FrameGeneration* xess = nullptr;
  bool dlssgProbe = false;
  std::string dlssgReason = "no NVIDIA GPU";
  int dlssgMultiplier = 4;
  Status status;
};

}  // namespace hv::test

// A VR host that talks to no runtime: the test fills its records (views,
// controllers, floor, recentre counter, should-render) and scripts the
// answers of its frame calls and its session's state; it records the calls,
// the vibrations and every frame's layers. Swapchains get a size and a
// handle so that images can be acquired.
#pragma once

#include <string>
#include <vector>

#include <fmt/format.h>

#include "xr/host/xr_host.h"

namespace hv::test::xr {

class RecordingHost : public hv::xr::Host {
 public:
  RecordingHost() {
    for (std::size_t i = 0; i < swapchains.size(); ++i) {
      swapchains[i].handle = 100 + i;
      swapchains[i].format = 43;
      swapchains[i].width = i < 2 ? 1440 : 1920;
      swapchains[i].height = i < 2 ? 1600 : 1080;
    }
    viewsValid = true;
    shouldRender = true;
    views[0].position = {-0.032f, 1.6f, 0.0f};
    views[1].position = {0.032f, 1.6f, 0.0f};
    views[2].position = {0.0f, 1.6f, 0.0f};
  }
  // The swapchains were never the runtime's: the host's shutdown leaves them.
  ~RecordingHost() override {
    for (auto& swapchain : swapchains) swapchain = hv::xr::SwapchainImages{};
  }

  struct Vibration {
    int hand;
    float amplitude, seconds;
  };

  // Scripted answers.
  bool running = true;
  bool visibleUnfocused = false;
  bool exitRequested = false;
  bool waitOk = true;
  bool beginOk = true;
  int failAcquireOf = -1;  // the swapchain index whose acquisition fails

  // Records.
  std::vector<std::string> calls;
  std::vector<hv::xr::FrameLayers> ended;  // every EndFrame
  std::vector<Vibration> vibrations;
  int acquired = 0;  // images held now

  void PollEvents() override { calls.push_back("poll"); }
  void SyncInput() override { calls.push_back("sync"); }
  void Vibrate(int hand, float amplitude, float seconds) override { vibrations.push_back({hand, amplitude, seconds}); }
  bool IsSessionRunning() const override { return running; }
  bool IsVisibleUnfocused() const override { return visibleUnfocused; }
  bool ExitRequested() const override { return exitRequested; }
  bool WaitFrame() override {
    calls.push_back("wait");
    return waitOk;
  }
  bool BeginFrame() override {
    calls.push_back("begin");
    frameOpen = beginOk;
    return beginOk;
  }
  void LocateViews() override { calls.push_back("locate"); }
  void EndFrame(const hv::xr::FrameLayers& layers) override {
    if (!frameOpen) return;
    calls.push_back(layers.projection || layers.hud || layers.screen ? "end" : "end empty");
    ended.push_back(layers);
    if (layers.projection || layers.hud || layers.screen) ++framesSubmitted;
    frameOpen = false;
  }
  void ReleaseImage(hv::xr::SwapchainImages& swapchain) override {
    if (!swapchain.acquired) return;
    calls.push_back(fmt::format("release {}", swapchain.handle - 100));
    swapchain.acquired = false;
    --acquired;
  }
  bool AcquireTarget(hv::xr::SwapchainImages& swapchain, const std::array<float, 4>& rectangle,
                     hv::xr::VrTarget& target) override {
    const int index = static_cast<int>(swapchain.handle - 100);
    calls.push_back(fmt::format("acquire {}", index));
    if (index == failAcquireOf) return false;
    swapchain.acquired = true;
    ++acquired;
    target = hv::xr::VrTarget{};
    target.format = swapchain.format;
    target.width = swapchain.width;
    target.height = swapchain.height;
    target.rectangle = rectangle;
    return true;
  }
};

}  // namespace hv::test::xr

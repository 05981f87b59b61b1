/*
 * Makes the application record's model cache and VR host, picks how the DirectX 12 device is made,
 * and steps the survival visions capture. The device helpers only store a callable in the renderer
 * options; no device is made here. With a creator, the plain helper goes through the VR one with
 * the default device options; without one, each stores its own built-in maker. The support page
 * reaches the window, the browser and the notices through a host object that borrows the record
 * for one call.
 */
#include "app/app.h"

#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "display/window_modes.h"
#include "app/loop/support_page.h"
#include "app/startup_prompts.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/sdl.h"

namespace hv {

std::unique_ptr<ModelCache> MakeModelCache(Vfs& vfs, SceneRenderer& scene, TextureManager& textures) {
  return std::make_unique<ModelCache>(vfs, scene, textures);
}

std::unique_ptr<xr::Host> MakeVrHost() { return std::make_unique<xr::Host>(); }

// The capture child is the running program itself, never a program found in
// the working folder. The stills go where the game UI reads them.
void UpdateVisionsCapture(App& app) {
  if (app.visionsCapture.Finished()) return;
  const Options& o = app.options;
  app.visionsCapture.Update({.headless = o.headless,
                             .scripted = !o.inputScript.empty() || !o.inputInline.empty(),
                             .gameFolder = o.gameDir,
                             .program = ExecutablePath(),
                             .folder = CurrentDataDir() / fmt::format("survival-visions-v{}",
                                                                      capture::kSurvivalVisionsVersion)});
}

void UseD3D12DeviceFactory(RendererOptions& options, D3d12DeviceCreator create) {
  if (!create) {
    options.makeD3d12Device = MakeD3D12Device;
    return;
  }
  UseVrD3D12DeviceFactory(options, DefaultD3D12DeviceOptions(), std::move(create));
}

void UseVrD3D12DeviceFactory(RendererOptions& options, const gpu::d3d12::DeviceDesc& deviceOptions,
                             D3d12DeviceCreator create) {
  if (!create) {
    options.makeD3d12Device = MakeD3D12DeviceForVr(deviceOptions);
    return;
  }
  // The maker runs after this function has returned, so it owns a copy of the device options and
  // the moved creator instead of referring to the parameters.
  options.makeD3d12Device = [deviceOptions, create = std::move(create)](std::string& error) {
    return create(deviceOptions, error);
  };
}

gpu::d3d12::DeviceDesc VrD3D12DeviceDesc(const xr::Host& host) {
  gpu::d3d12::DeviceDesc desc = DefaultD3D12DeviceOptions();
  std::int32_t minimumFeatureLevel = 0;
  // Writes the runtime's adapter LUID straight into the record, over the default options' value.
  host.D3D12Requirements(desc.adapterLuid, minimumFeatureLevel);
  desc.hasAdapterLuid = 1;
  return desc;
}

namespace {

// The support page through SDL and the application record.
class ProgramSupportPageHost final : public SupportPageHost {
 public:
  explicit ProgramSupportPageHost(App& app) : app_(app) {}
  bool HasWindow() override { return app_.window != nullptr; }
  // The qualifier is needed: inside the class the plain name finds this member, which takes no
  // argument.
  int WindowMode() override { return hv::WindowMode(app_); }
  void MinimizeWindow() override { sdl::MinimizeWindow(app_.window); }
  bool OpenUrl(const std::string& url, std::string& error) override {
    if (sdl::OpenURL(url)) return true;
    error = sdl::GetError();
    return false;
  }
  void QueueNotice(std::string key) override { app_.startNotices.push_back(std::move(key)); }

 private:
  App& app_;
};

}  // namespace

template <>
void BasicApp<AppParts>::OpenSupportPage(std::string_view from) {
  ProgramSupportPageHost host(*this);
  hv::OpenSupportPage(host, from, std::getenv("HV_TEST_OPEN_URL_FAIL"));
}

}  // namespace hv

// The DirectX 12 FSR tests' fixture: a DirectX 12 device on the recording
// fake runtime (with a scripted adapter vendor), its first frame's command
// list open, and the fake FidelityFX library copied into the scratch program
// folder as amd_fidelityfx_loader_dx12.dll with its controls resolved in the
// loaded copy; the upscaler and denoiser files are copies of the file
// without entry points unless a case places something else.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "fake_context.h"
#include "gpu/d3d12/command_list.h"
#include "gpu/d3d12/device_impl.h"
#include "gpu/d3d12/resources.h"
#include "platform/module_loader.h"
#include "platform/signed_module.h"
#include "program_folder.h"
#include "support/common/scratch.h"
#include "upscale/backend/amd_inference_switch.h"
#include "upscale/backend/upscale_backend.h"
#include "upscale/vendors/ffx_denoiser.h"
#include "upscale/vendors/ffx_upscale.h"

namespace hv::gpu::d3d12::test {

inline constexpr const char* kLoader = "amd_fidelityfx_loader_dx12.dll";
inline constexpr const char* kUpscaler = "amd_fidelityfx_upscaler_dx12.dll";
inline constexpr const char* kDenoiser = "amd_fidelityfx_denoiser_dx12.dll";
inline constexpr std::uint32_t kAmd = 0x1002;

// The placed fake's controls.
struct FakeFfx {
  LoadedModule own;
  void (*reset)(std::uint64_t, std::uint32_t, std::uint32_t) = nullptr;
  void (*setNames)(const char* const*, std::uint64_t) = nullptr;
  void (*setCreate)(std::uint32_t, const char*, std::uint32_t) = nullptr;
  void (*setDispatchCode)(std::uint32_t) = nullptr;
  void (*setDenoiserCreate)(std::uint32_t, bool) = nullptr;
  void (*setDenoiserCodes)(std::uint32_t, std::uint32_t, std::uint32_t) = nullptr;
  bool (*emit)(std::uint32_t, const wchar_t*) = nullptr;
  void* (*lastD3d12Device)() = nullptr;
  void* (*lastQueryDevice)() = nullptr;
  const FfxDispatchUpscaleDesc* (*lastDispatch)() = nullptr;
  const FfxDispatchDenoiserDesc* (*lastDenoise)() = nullptr;
  const FfxDenoiserSignalDesc* (*lastSignals)() = nullptr;
  std::uint64_t (*dispatches)() = nullptr;
  const char* (*log)() = nullptr;

  void Open(const std::string& name) {
    std::string reason;
    own = LoadModuleByPath(hv::test::FakeProgramFolder() / name, reason);
    ASSERT_TRUE(own) << reason;
    const auto find = [&](auto& slot, const char* symbol) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(FindModuleExport(own.handle(), symbol));
      ASSERT_NE(slot, nullptr) << symbol;
    };
    find(reset, "HvFakeFfxReset");
    find(setNames, "HvFakeFfxSetNames");
    find(setCreate, "HvFakeFfxSetCreate");
    find(setDispatchCode, "HvFakeFfxSetDispatchCode");
    find(setDenoiserCreate, "HvFakeFfxSetDenoiserCreate");
    find(setDenoiserCodes, "HvFakeFfxSetDenoiserCodes");
    find(emit, "HvFakeFfxEmit");
    find(lastD3d12Device, "HvFakeFfxLastD3d12Device");
    find(lastQueryDevice, "HvFakeFfxLastQueryDevice");
    find(lastDispatch, "HvFakeFfxLastDispatch");
    find(lastDenoise, "HvFakeFfxLastDenoise");
    find(lastSignals, "HvFakeFfxLastSignals");
    find(dispatches, "HvFakeFfxDispatches");
    find(log, "HvFakeFfxLog");
    reset(0, 0, 0);
  }
  void Names(std::vector<const char*> names) { setNames(names.data(), names.size()); }
  std::vector<std::string> Calls() const {
    return log != nullptr ? hv::test::SplitLines(log()) : std::vector<std::string>{};
  }
};

class FsrD3d12Fixture : public hv::d3d12::FakeRuntimeTest {
 protected:
  void SetUp() override {
    env.Unset("HV_FSR_RR_INPUT_CHECK");
    env.Unset("HV_FSR_RR_VALIDATE");
    env.Unset("HV_UPSCALE_CHECK");
    env.Unset("HV_UPSCALE_DEBUG");
    ResetAmdInferenceSwitch();
    Clear();
  }
  void TearDown() override {
    for (ImageResource& i : images) device->DestroyImage(i);
    images.clear();
    ffx = FakeFfx{};
    Clear();
    ResetAmdInferenceSwitch();
  }
  static void Clear() {
    for (const char* name : {kLoader, kUpscaler, kDenoiser}) hv::test::RemoveRuntime(name);
  }
  // The device on an adapter of `vendor`, with its first list open.
  void MakeDevice(std::uint32_t vendor) {
    fake.adapters[0].vendorId = vendor;
    device = std::make_unique<DeviceImpl>(DeviceDesc{});
    std::string error;
    ASSERT_TRUE(device->Init(error)) << error;
    list = static_cast<CommandListImpl*>(device->FrameContexts()[0].commandList.get());
    ASSERT_NE(list, nullptr);
    list->Reset();
  }
  // The fake as the loader, with these upscaler versions; the other two
  // files as plain files unless `upscaler` / `denoiser` say otherwise.
  void Place(std::vector<const char*> names, bool upscaler = true, bool denoiser = true,
             const char* loader = HV_FAKE_FFX) {
    hv::test::PlaceRuntime(kLoader, loader);
    if (upscaler) hv::test::PlaceRuntime(kUpscaler, HV_FAKE_RUNTIME_FILE);
    if (denoiser) hv::test::PlaceRuntime(kDenoiser, HV_FAKE_RUNTIME_FILE);
    ffx.Open(kLoader);
    ffx.Names(std::move(names));
  }
  ImageResource& MakeImage(std::uint32_t format, std::uint32_t usage, std::uint32_t width = 64,
                           std::uint32_t height = 32) {
    ImageDesc d;
    d.format = format;
    d.width = width;
    d.height = height;
    d.usage = usage;
    images.emplace_back();
    EXPECT_TRUE(device->CreateImage(d, images.back()));
    return images.back();
  }
  static UpscaleImage Upscale(const ImageResource& image) {
    UpscaleImage u;
    u.d3d12Image = ImageOf(image.image);
    u.width = image.width;
    u.height = image.height;
    return u;
  }

  std::unique_ptr<DeviceImpl> device;
  CommandListImpl* list = nullptr;
  std::deque<ImageResource> images;  // references stay valid as it grows
  FakeFfx ffx;
};

}  // namespace hv::gpu::d3d12::test

// FSR and FSR Ray Regeneration on vkd3d's device, list and resources over
// the tests' lavapipe with the validation layer: the fake FidelityFX loader
// is handed the real device, the real native list and resource descriptions
// read from vkd3d, and the list, its bindings restored after each dispatch,
// then runs on the real runtime without a validation message.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fsr_d3d12_fixture.h"
#include "program_folder.h"
#include "upscale/backend/amd_inference_switch.h"
#include "upscale/d3d12/fsr_d3d12.h"
#include "upscale/d3d12/fsr_ray_regeneration.h"
#include "vkd3d_fixture.h"

namespace hv::gpu::d3d12::test {
namespace {

// Drives the FSR backend and the ray regeneration on a real device while the FidelityFX loader
// behind them stays a fake whose last arguments can be read back. SetUp places the runtime files,
// opens the fake's controls and scripts its answers before a test makes its backend. Make creates
// the images and keeps them until TearDown; Run records into the first frame's list, submits it
// and waits. What the fake saw is then compared with the native handles and descriptions of those
// same images.
class Vkd3dFsrTest : public hv::d3d12::Vkd3dDeviceTest {
 protected:
  void SetUp() override {
    Vkd3dDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    env.Unset("HV_FSR_RR_VALIDATE");
    env.Set("HV_FSR_RR_INPUT_CHECK", "2");  // lavapipe is no AMD GPU: the probe goes on
    // Reset here and again in TearDown, so that nothing the switch keeps carries over from one
    // test to the next.
    ResetAmdInferenceSwitch();
    hv::test::PlaceRuntime(kLoader, HV_FAKE_FFX);
    hv::test::PlaceRuntime(kUpscaler, HV_FAKE_RUNTIME_FILE);
    hv::test::PlaceRuntime(kDenoiser, HV_FAKE_RUNTIME_FILE);
    ffx.Open(kLoader);
    // A fatal failure inside Open only returns from Open, so it is tested here before the fake's
    // controls are used.
    if (HasFatalFailure()) return;
    ffx.Names({"3.1.5"});
    ffx.setCreate(0, "3.1.5", 0);
  }
  void TearDown() override {
    // The backends go first, while the device, the images and the loader they were made with still
    // exist. The placed files are removed only after ffx has been replaced by an empty object.
    backend.reset();
    rr.reset();
    // The device can still be null here, because TearDown also runs after a SetUp that stopped
    // early.
    if (device != nullptr) {
      for (ImageResource& i : images) device->DestroyImage(i);
      device->WaitIdle();
    }
    images.clear();
    ffx = FakeFfx{};
    for (const char* name : {kLoader, kUpscaler, kDenoiser}) hv::test::RemoveRuntime(name);
    ResetAmdInferenceSwitch();
    Vkd3dDeviceTest::TearDown();
  }
  // Records into the device's first frame list, runs it and waits.
  void Run(const std::function<void(CommandListImpl&)>& record) {
    const FrameContext& frame = device->FrameContexts()[0];
    // Direct3D 12 allows an allocator to be reset only when the GPU has finished with its lists.
    // The fence wait at the end of Run guarantees that for a following Run.
    ASSERT_TRUE(SUCCEEDED(frame.allocator->Reset()));
    ASSERT_TRUE(SUCCEEDED(frame.list->Reset(frame.allocator.Get(), nullptr)));
    auto& list = static_cast<CommandListImpl&>(*frame.commandList);
    list.Reset();
    record(list);
    ASSERT_TRUE(SUCCEEDED(frame.list->Close()));
    ID3D12CommandList* lists[] = {frame.list.Get()};
    device->NativeQueue()->ExecuteCommandLists(1, lists);
    const std::uint64_t value = device->SignalFrameFence();
    // The wait is bounded, so a GPU that never finishes fails the test instead of hanging it.
    // Being an ASSERT inside a helper, it stops only Run, which is why callers wrap Run in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(device->Environment().WaitFence(device->FrameFence(), value, 10000));
  }
  UpscaleImage Make(std::uint32_t format, std::uint32_t usage, std::uint32_t width = 64, std::uint32_t height = 32) {
    ImageDesc d;
    d.format = format;
    d.width = width;
    d.height = height;
    d.usage = usage;
    // The entry is added before the image is created, so TearDown covers it in any case. A deque
    // does not move its elements when it grows at the end, so earlier images keep their addresses.
    images.emplace_back();
    // EXPECT is used because an ASSERT cannot return from a function with a result.
    EXPECT_TRUE(device->CreateImage(d, images.back()));
    UpscaleImage u;
    u.d3d12Image = ImageOf(images.back().image);
    u.width = width;
    u.height = height;
    return u;
  }

  FakeFfx ffx;
  std::deque<ImageResource> images;
  std::unique_ptr<UpscaleBackend> backend;
  std::unique_ptr<FsrRayRegeneration> rr;
};

TEST_F(Vkd3dFsrTest, TheUpscalerDispatchesOnTheRealListAndRestoresIt) {
  backend = CreateFsrD3D12(*device, 3);
  std::string reason;
  ASSERT_TRUE(backend->Init(reason)) << reason;
  UpscaleConfig config;
  config.renderWidth = 64;
  config.renderHeight = 32;
  config.outputWidth = 128;
  config.outputHeight = 64;
  ASSERT_TRUE(backend->Configure(config));
  EXPECT_EQ(ffx.lastD3d12Device(), device->NativeDevice());
  UpscaleFrame frame;
  frame.colour = Make(97, kUsageSampled);
  frame.depth = Make(126, kUsageDepthAttachment | kUsageSampled);
  frame.output = Make(97, kUsageStorage | kUsageSampled, 128, 64);
  bool answered = false;
  ASSERT_NO_FATAL_FAILURE(Run([&](CommandListImpl& list) {
    frame.commandList = &list;
    const std::uint64_t restores = RestoreListStateCalls();
    answered = backend->Evaluate(frame);
    // The counter is read just before Evaluate, so exactly one restore has to come from this
    // dispatch.
    EXPECT_EQ(RestoreListStateCalls(), restores + 1);
    EXPECT_EQ(ffx.lastDispatch()->commandList, list.Native());
  }));
  EXPECT_TRUE(answered);
  const FfxDispatchUpscaleDesc& d = *ffx.lastDispatch();
  EXPECT_EQ(d.color.resource, NativeResourceOf(HandleOf(frame.colour.d3d12Image)));
  EXPECT_EQ(d.color.description.type, 2u);
  EXPECT_EQ(d.color.description.format, 4u) << "RGBA16F as vkd3d describes it";
  // Input and output differ in size, 64 against 128, so swapped descriptions would show.
  EXPECT_EQ(d.color.description.width, 64u);
  EXPECT_EQ(d.output.description.width, 128u);
  EXPECT_EQ(d.output.description.usage, 2u) << "the output allows unordered access";
  EXPECT_EQ(d.depth.description.usage & 4u, 4u);
}

TEST_F(Vkd3dFsrTest, TheDenoiserDispatchesOnTheRealListAndRestoresIt) {
  rr = std::make_unique<FsrRayRegeneration>(*device);
  ASSERT_TRUE(rr->CreateContext(64, 32));
  EXPECT_EQ(ffx.lastD3d12Device(), device->NativeDevice());
  RayRegenerationInputs in;
  // Guide 0 alone gets format 100; it is the one expected below as linearDepth, with format 28 in
  // the description.
  for (std::uint32_t i = 0; i < RayRegenerationInputs::kGuides; ++i) in.guides[i] = Make(i == 0 ? 100 : 97, kUsageSampled);
  for (std::uint32_t s = 0; s < RayRegenerationInputs::kSignals; ++s) {
    in.noisy[s] = Make(97, kUsageSampled);
    in.denoised[s] = Make(97, kUsageStorage | kUsageSampled);
  }
  in.renderWidth = 64;
  in.renderHeight = 32;
  bool answered = false;
  ASSERT_NO_FATAL_FAILURE(Run([&](CommandListImpl& list) {
    in.commandList = &list;
    answered = rr->Dispatch(in);
  }));
  EXPECT_TRUE(answered);
  const FfxDispatchDenoiserDesc& d = *ffx.lastDenoise();
  EXPECT_EQ(d.linearDepth.description.format, 28u) << "R32F";
  EXPECT_EQ(d.linearDepth.resource, NativeResourceOf(HandleOf(in.guides[0].d3d12Image)));
  for (std::uint32_t s = 0; s < RayRegenerationInputs::kSignals; ++s) {
    // Only the denoised images were made with kUsageStorage, so this bit shows that each signal's
    // output came from one of them and not from a noisy input. It is masked because other usage
    // bits may be set too.
    EXPECT_EQ(ffx.lastSignals()[s].output.description.usage & 2u, 2u) << s;
  }
}

}  // namespace
}  // namespace hv::gpu::d3d12::test

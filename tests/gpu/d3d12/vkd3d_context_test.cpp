// The DirectX 12 environment on vkd3d over lavapipe, for real: the refusal
// of feature level 12_0, the device at 11_0 with its line, the missing
// debug layer, waits on the real queue and closing twice.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "gpu/d3d12/context.h"
#include "vkd3d_fixture.h"

namespace hv::d3d12 {
namespace {

using ::testing::ElementsAre;

// The 64-bit LUID is printed as its high and low halves, with eight hex digits in each:
// 0x0000000100000002 gives 00000001:00000002.
std::string DeviceLine(const test::d3d12::Vkd3dAdapterFacts& adapter) {
  return fmt::format("d3d12: device on {} (LUID {:08x}:{:08x}), tearing unsupported", adapter.name,
                     static_cast<std::uint32_t>(adapter.luid >> 32), static_cast<std::uint32_t>(adapter.luid));
}

TEST_F(Vkd3dTest, FeatureLevel12_0IsRefusedWithTheAdapterName) {
  Context context;
  std::string error;
  EXPECT_FALSE(context.OpenForLuid(vkd3d.Adapter().luid, error));
  // 0x80070057 is E_INVALIDARG, the HRESULT of the refused device creation. Naming the adapter by
  // LUID keeps its name in the message, while the open by choice below reports only the level.
  EXPECT_EQ(error, vkd3d.Adapter().name + " has no DirectX 12 device at feature level 12_0 (0x80070057)");
  EXPECT_FALSE(context.IsOpen());
  ContextOptions options;
  EXPECT_FALSE(context.Open(options, error)) << "the adapter choice finds no adapter with 12_0 either";
  EXPECT_EQ(error, "no hardware adapter has a DirectX 12 device at feature level 0xc000");
}

TEST_F(Vkd3dTest, OpensAt11_0WaitsOnTheRealQueueAndClosesTwice) {
  Context context;
  std::string error;
  ContextOptions options;
  // 0xb000 is D3D_FEATURE_LEVEL_11_0. Left at its default, the option asks for 0xc000, which the
  // test above shows being refused.
  options.featureLevel = 0xb000;
  options.queueName = L"hv direct queue";
  ASSERT_TRUE(context.Open(options, error)) << error;
  EXPECT_EQ(context.AdapterName(), vkd3d.Adapter().name);
  EXPECT_FALSE(context.TearingSupported());
  EXPECT_THAT(log.Lines("info"), ElementsAre(DeviceLine(vkd3d.Adapter())));
  // ElementsAre pins this as the one warning so far, and the count after Close relies on it.
  EXPECT_THAT(log.Lines("warn"), ElementsAre("d3d12: DRED could not be enabled")) << "vkd3d has no DRED";
  EXPECT_FALSE(context.DeviceRemoved());

  EXPECT_TRUE(context.WaitIdle(10000));
  ComPtr<ID3D12Fence> fence;
  ASSERT_TRUE(SUCCEEDED(context.Device()->CreateFence(0, D3D12_FENCE_FLAG_NONE, __uuidof(ID3D12Fence),
                                                      reinterpret_cast<void**>(fence.GetAddressOf()))));
  // The fence starts at 0, so value 1 is not reached yet. A time-out of 0 only polls, and the 20
  // ms wait below has to run out.
  EXPECT_FALSE(context.WaitFence(fence.Get(), 1, 0)) << "nothing signalled it yet";
  EXPECT_FALSE(context.WaitFence(fence.Get(), 1, 20)) << "a time-out on the real fence";
  ASSERT_TRUE(SUCCEEDED(context.Queue()->Signal(fence.Get(), 1)));
  EXPECT_TRUE(context.WaitFence(fence.Get(), 1, 10000));
  EXPECT_EQ(fence->GetCompletedValue(), 1u);
  // The fence is a child of the device, so the test lets go of it while the context is still open.
  fence.Reset();

  context.Close();
  // The second Close has to find nothing left to do. The warning count below covers both calls.
  context.Close();
  EXPECT_FALSE(context.IsOpen());
  EXPECT_EQ(log.Lines("warn").size(), 1u) << "the queue went idle at Close";
}

TEST_F(Vkd3dTest, TheDebugLayerIsMissingAndOpenGoesOn) {
  // This has to be set before Open, whose log is checked below; the fixture's constructor has
  // cleared the switches.
  env.Set("HV_D3D12_DEBUG", "1");
  Context context;
  std::string error;
  ContextOptions options;
  options.featureLevel = 0xb000;
  ASSERT_TRUE(context.Open(options, error)) << error;
  // 0x80004001 is E_NOTIMPL. The missing layer costs one log line and not the device, since Open
  // has already returned true.
  EXPECT_THAT(log.LinesStartingWith("d3d12: HV_D3D12_DEBUG"),
              ElementsAre("d3d12: HV_D3D12_DEBUG set but the debug layer is not installed (Windows optional feature "
                          "Graphics Tools, or d3d12SDKLayers.dll next to the Agility SDK's D3D12Core.dll): 0x80004001"));
  EXPECT_EQ(context.DrainDebugMessages(), 0u) << "vkd3d has no info queue";
}

}  // namespace
}  // namespace hv::d3d12

// The DirectX 12 device over Streamline's fake runtime, as the start-up
// links them: a device made while Streamline is set up for DirectX 12 is
// handed to it with its adapter's LUID before its queue exists, and
// Streamline shuts down before the device goes; set up for Vulkan, neither
// happens. The device runs on the recording fake Direct3D 12 runtime.
#include "upscale/streamline/d3d12_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "gpu/d3d12/device.h"
#include "support/common/log_capture.h"
#include "support/d3d12/fake_runtime.h"
#include "upscale/streamline/fake_runtime.h"
#include "upscale/streamline/runtime_seams.h"
#include "upscale/streamline/streamline.h"

namespace hv::streamline {
namespace {

class D3d12Link : public ::testing::Test {
 protected:
  void SetUp() override {
    test::CurrentFake() = &sl_;
    UseRuntime(sl_.Seams());
  }
  void TearDown() override {
    gpu::d3d12::UseStreamlineLink({});
    Shutdown();
    UseRuntime(RuntimeSeams{});
    test::CurrentFake() = nullptr;
  }
  // The start-up's link, with the moment of the shutdown noted.
  void Install() {
    gpu::d3d12::StreamlineLink link = D3d12DeviceLink();
    auto shutdown = link.shutdown;
    link.shutdown = [this, shutdown] {
      liveAtShutdown_ = d3d12_.LiveObjects();
      shutdown();
    };
    gpu::d3d12::UseStreamlineLink(std::move(link));
  }

  test::FakeRuntime sl_;
  test::d3d12::FakeRuntime d3d12_;
  test::d3d12::FakeRuntimeScope scope_{d3d12_};
  int liveAtShutdown_ = -1;
};

TEST_F(D3d12Link, ADeviceOnDirectX12StreamlineIsHandedOverAndOutlivesItsShutdown) {
  std::string reason;
  ASSERT_TRUE(Load("/logs", reason, true)) << reason;
  Install();
  test::LogCapture log;
  std::string error;
  std::unique_ptr<gpu::d3d12::D3D12Device> device = gpu::d3d12::CreateDevice({}, error);
  ASSERT_NE(device, nullptr) << error;
  EXPECT_EQ(sl_.CallCount("slSetD3DDevice"), 1);
  EXPECT_EQ(sl_.device, static_cast<void*>(device->NativeDevice()));
  ASSERT_FALSE(sl_.adapters.empty());
  const std::uint64_t luid = 0x0000000100002345;
  EXPECT_EQ(std::memcmp(sl_.adapters[0].luid, &luid, 8), 0) << "the adapter's LUID";
  EXPECT_TRUE(log.Contains("streamline: DirectX 12 device set;")) << log.Text();

  const int live = d3d12_.LiveObjects();
  device.reset();
  EXPECT_EQ(sl_.CallCount("slShutdown"), 1);
  EXPECT_EQ(liveAtShutdown_, live) << "Streamline went first";
  EXPECT_FALSE(LoadedForD3d12());
  EXPECT_EQ(d3d12_.LiveObjects(), 0);
}

TEST_F(D3d12Link, StreamlineOnVulkanIsLeftAlone) {
  std::string reason;
  ASSERT_TRUE(Load("/logs", reason, false)) << reason;
  Install();
  std::string error;
  std::unique_ptr<gpu::d3d12::D3D12Device> device = gpu::d3d12::CreateDevice({}, error);
  ASSERT_NE(device, nullptr) << error;
  device.reset();
  EXPECT_EQ(sl_.CallCount("slSetD3DDevice"), 0);
  EXPECT_EQ(sl_.CallCount("slShutdown"), 0);
  EXPECT_EQ(liveAtShutdown_, -1);
}

}  // namespace
}  // namespace hv::streamline

// The vkd3d runtime of the DirectX 12 tests: one per process (making it
// costs a device), on the tests' lavapipe with the validation layer, current
// for the test. A test that finds vkd3d unable to make a device there fails
// with the reason rather than skipping.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "display/scoped_env.h"
#include "fake_context.h"
#include "support/common/test_driver.h"
#include "gpu/d3d12/device_impl.h"
#include "support/d3d12/vkd3d_device.h"
#include "support/d3d12/vkd3d_runtime.h"

namespace hv::d3d12 {

inline test::d3d12::Vkd3dRuntime& SharedVkd3d() {
  static test::d3d12::Vkd3dRuntime* runtime = [] {
    test::UseTestVulkanDriver();
    return new test::d3d12::Vkd3dRuntime(true);
  }();
  return *runtime;
}

class Vkd3dTest : public ::testing::Test {
 protected:
  Vkd3dTest() {
    for (const char* name : kD3d12Switches) env.Unset(name);
  }
  void SetUp() override {
    ASSERT_TRUE(test::TestVulkanIcdMissing().empty()) << test::TestVulkanIcdMissing();
    ASSERT_TRUE(vkd3d.Available()) << vkd3d.Unavailable();
    validationBefore = vkd3d.ValidationMessages().size();
  }
  void TearDown() override {
    EXPECT_EQ(vkd3d.ValidationMessages().substr(validationBefore), "") << "the validation layer reported errors";
  }

  test::ScopedEnv env;
  test::d3d12::Vkd3dRuntime& vkd3d = SharedVkd3d();
  test::d3d12::FakeRuntimeScope scope{vkd3d};
  test::LogCapture log;
  std::size_t validationBefore = 0;
};

// A vkd3d test with a device of ours made over vkd3d for each test.
class Vkd3dDeviceTest : public Vkd3dTest {
 protected:
  void SetUp() override {
    Vkd3dTest::SetUp();
    if (HasFatalFailure()) return;
    std::string error;
    device = test::d3d12::MakeVkd3dDevice(error);
    ASSERT_NE(device, nullptr) << error;
  }
  void TearDown() override {
    device.reset();
    Vkd3dTest::TearDown();
  }

  std::unique_ptr<gpu::d3d12::DeviceImpl> device;
};

}  // namespace hv::d3d12

// The fixture of the DirectX 12 environment's tests on the recording fake
// runtime: the back end's switches unset, the fake current, a log capture.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "display/scoped_env.h"
#include "gpu/d3d12/context.h"
#include "support/common/log_capture.h"
#include "support/d3d12/fake_objects.h"

namespace hv::d3d12 {

inline constexpr const char* kD3d12Switches[] = {
    "HV_D3D12_DEBUG",     "HV_D3D12_GPU_VALIDATION", "HV_D3D12_DRED",        "HV_D3D12_ADAPTER",
    "HV_D3D12_TEST_LACK", "HV_D3D12_GPU_UPLOAD",     "HV_VRAM_BUDGET_MB",    "HV_D3D12_TEST_UPLOAD_FAIL",
    "HV_D3D12_TEST_REMOVE", "HV_D3D12_TEST_LATE_FENCE", "HV_D3D12_MARKERS", "HV_D3D12_TEST_MARKERS"};

class FakeRuntimeTest : public ::testing::Test {
 protected:
  FakeRuntimeTest() {
    for (const char* name : kD3d12Switches) env.Unset(name);
  }

  static ContextOptions Options() {
    ContextOptions options;
    options.queueName = L"hv direct queue";
    return options;
  }

  test::ScopedEnv env;
  test::d3d12::FakeRuntime fake;
  test::d3d12::FakeRuntimeScope scope{fake};
  test::LogCapture log;
};

}  // namespace hv::d3d12

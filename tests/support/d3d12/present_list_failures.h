// The ways a presenter's present list can fail to reset or close, for the
// presenters' tests on the recording fake: the call that fails (once, with
// FakeRuntime::FailCall), its result, what the device says meanwhile
// (caps.removedReason) and the result the present must give. Every
// presenter resets and closes its list the same way, so each meets the same
// failures.
#pragma once

#include <string>
#include <string_view>

#include "gpu/d3d12/context.h"
#include "gpu/d3d12/dxgi_layer.h"
#include "gpu/d3d12/swapchain_owner.h"

namespace hv::test::d3d12 {

struct PresentListFailure {
  const char* call;
  HRESULT result;
  HRESULT removedReason;
  hv::d3d12::PresentResult expected;

  // Whether the close failed: the list did reset, so what the present
  // records into it (the copy, the tags) is there.
  bool Closing() const { return std::string_view(call) == "ID3D12GraphicsCommandList::Close"; }
  // "<call> <result>", for the trace of a test's case loop.
  std::string Name() const { return std::string(call) + " " + hv::d3d12::HresultText(result); }
};

inline constexpr PresentListFailure kPresentListFailures[] = {
    {"ID3D12CommandAllocator::Reset", E_FAIL, S_OK, hv::d3d12::PresentResult::Failed},
    {"ID3D12GraphicsCommandList::Reset", E_OUTOFMEMORY, S_OK, hv::d3d12::PresentResult::Failed},
    {"ID3D12GraphicsCommandList::Close", E_INVALIDARG, S_OK, hv::d3d12::PresentResult::Failed},
    {"ID3D12GraphicsCommandList::Close", hv::dxgi::kErrorDeviceRemoved, S_OK, hv::d3d12::PresentResult::DeviceLost},
    {"ID3D12CommandAllocator::Reset", E_FAIL, hv::dxgi::kErrorDeviceHung, hv::d3d12::PresentResult::DeviceLost},
};

}  // namespace hv::test::d3d12

// The host's private record, shared by its three source files: the
// instance part (xr_host.cpp), the session (xr_session.cpp) and the frames
// (xr_frames.cpp).
#pragma once

#include <array>
#include <cstdint>

#include "xr/host/xr_entry_points.h"
#include "xr/host/xr_host.h"

namespace hv::xr {

// The actions in creation order; the buttons are kButtonFirst.. in the order
// of Button.
enum ActionIndex : int {
  kActionMove,
  kActionTurn,
  kActionInteract,
  kActionBack,
  kActionMenu,
  kActionZoom,
  kActionGouge,
  kActionTriangle,
  kActionSettings,
  kActionAim,
  kActionHaptic,
  kActionCount
};
inline constexpr int kButtonFirst = kActionInteract;

struct Host::Impl {
  void* loader = nullptr;  // stays loaded until the process ends
  EntryPoints entries;
  bool d3d12 = false;
  D3D12Luid adapterLuid{};
  std::int32_t minFeatureLevel = 0;
  XrInstance instance = XR_NULL_HANDLE;
  XrSystemId systemId = XR_NULL_SYSTEM_ID;
  XrSession session = XR_NULL_HANDLE;
  std::int32_t sessionState = XR_SESSION_STATE_UNKNOWN;
  bool running = false;
  bool exitRequested = false;
  // The runtime answered XR_ERROR_INSTANCE_LOST or XR_ERROR_SESSION_LOST:
  // nothing more is asked of the session and no event is polled.
  bool lost = false;
  bool focusedOnce = false;
  XrSpace local = XR_NULL_HANDLE;
  XrSpace view = XR_NULL_HANDLE;
  XrSpace stage = XR_NULL_HANDLE;
  std::array<XrViewConfigurationView, 2> views{{{XR_TYPE_VIEW_CONFIGURATION_VIEW}, {XR_TYPE_VIEW_CONFIGURATION_VIEW}}};
  XrActionSet actionSet = XR_NULL_HANDLE;
  std::array<XrAction, kActionCount> actions{};
  std::array<XrPath, 2> handPaths{XR_NULL_PATH, XR_NULL_PATH};
  std::array<XrSpace, 2> handSpaces{XR_NULL_HANDLE, XR_NULL_HANDLE};
  vk::Context* vulkan = nullptr;               // the context in use; null on DirectX 12
  VkInstance vulkanInstance = VK_NULL_HANDLE;  // made through the runtime

  // Trace and error bookkeeping.
  std::uint32_t buttonFailedMask = 0;
  std::uint32_t buttonTracedMask = 0;
  std::uint32_t buttonLastState = 0;
  std::uint32_t inputTraceLines = 0;
  std::uint32_t boundSourceLines = 0;
  std::int64_t lastPeriodNs = 0;  // 0 until the first positive period
  bool periodLogged = false;
  std::uint64_t waits = 0;
  std::uint32_t pacingLines = 0;
};

}  // namespace hv::xr

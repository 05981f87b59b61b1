// The runtime entry points the VR code calls, looked up once per instance.
//
// xrGetInstanceProcAddr comes from the loader library and xrCreateInstance
// through it with no instance; the rest through it with the new instance, in
// the table's order. An entry the runtime does not offer stays null. The
// first 43 after xrCreateInstance are needed always, the four Vulkan ones on
// Vulkan and the DirectX 12 one on DirectX 12.
#pragma once

#include <volk.h>

#ifndef XR_NO_PROTOTYPES
// Has to come before openxr.h, which then declares the function types (PFN_...) but no functions.
// A direct call such as xrWaitFrame(...) at namespace scope therefore does not compile, and calls
// have to go through an EntryPoints table. xr_d3d12.h sets the same macro under the same guard, so
// it does not matter which of the two headers is included first.
#define XR_NO_PROTOTYPES 1
#endif
#define XR_USE_GRAPHICS_API_VULKAN 1
#include <openxr/openxr.h>
#include <openxr/openxr_platform.h>

#include "xr/host/xr_d3d12.h"

namespace hv::xr {

// The entries needed always, in table order.
#define HV_XR_CORE_ENTRY_POINTS(X)                                                                                 \
  X(xrDestroyInstance)                                                                                             \
  X(xrGetInstanceProperties)                                                                                       \
  X(xrGetSystem)                                                                                                   \
  X(xrGetSystemProperties)                                                                                         \
  X(xrPollEvent)                                                                                                   \
  X(xrResultToString)                                                                                              \
  X(xrEnumerateViewConfigurationViews)                                                                             \
  X(xrEnumerateEnvironmentBlendModes)                                                                              \
  X(xrCreateSession)                                                                                               \
  X(xrDestroySession)                                                                                              \
  X(xrBeginSession)                                                                                                \
  X(xrEndSession)                                                                                                  \
  X(xrRequestExitSession)                                                                                          \
  X(xrCreateReferenceSpace)                                                                                        \
  X(xrEnumerateReferenceSpaces)                                                                                    \
  X(xrCreateActionSpace)                                                                                           \
  X(xrLocateSpace)                                                                                                 \
  X(xrDestroySpace)                                                                                                \
  X(xrEnumerateSwapchainFormats)                                                                                   \
  X(xrCreateSwapchain)                                                                                             \
  X(xrDestroySwapchain)                                                                                            \
  X(xrEnumerateSwapchainImages)                                                                                    \
  X(xrAcquireSwapchainImage)                                                                                       \
  X(xrWaitSwapchainImage)                                                                                          \
  X(xrReleaseSwapchainImage)                                                                                       \
  X(xrWaitFrame)                                                                                                   \
  X(xrBeginFrame)                                                                                                  \
  X(xrEndFrame)                                                                                                    \
  X(xrLocateViews)                                                                                                 \
  X(xrStringToPath)                                                                                                \
  X(xrPathToString)                                                                                                \
  X(xrCreateActionSet)                                                                                             \
  X(xrDestroyActionSet)                                                                                            \
  X(xrCreateAction)                                                                                                \
  X(xrSuggestInteractionProfileBindings)                                                                           \
  X(xrAttachSessionActionSets)                                                                                     \
  X(xrGetCurrentInteractionProfile)                                                                                \
  X(xrEnumerateBoundSourcesForAction)                                                                              \
  X(xrSyncActions)                                                                                                 \
  X(xrGetActionStateBoolean)                                                                                       \
  X(xrGetActionStateVector2f)                                                                                      \
  X(xrGetActionStatePose)                                                                                          \
  X(xrApplyHapticFeedback)

// The entries of XR_KHR_vulkan_enable2, in table order.
#define HV_XR_VULKAN_ENTRY_POINTS(X)                                                                               \
  X(xrGetVulkanGraphicsRequirements2KHR)                                                                           \
  X(xrCreateVulkanInstanceKHR)                                                                                     \
  X(xrCreateVulkanDeviceKHR)                                                                                       \
  X(xrGetVulkanGraphicsDevice2KHR)

// Plain function pointers, all null until filled. The order is fixed: xrGetInstanceProcAddr, then
// xrCreateInstance, then LookUpEntryPoints with the instance just created, then
// FirstMissingEntryPoint before the first call through the table. The pointers belong to the
// instance they were looked up with, so a new instance needs a new lookup. A name added to one of
// the two X tables becomes a member, a lookup and a check at once; the DirectX 12 entry is in no
// table and is written out by hand in all three places.
struct EntryPoints {
  // The root of the table: LookUpEntryPoints calls it without a null test, so it must be set
  // beforehand. FirstMissingEntryPoint does not report it when it is null.
  PFN_xrGetInstanceProcAddr xrGetInstanceProcAddr = nullptr;
  // Kept out of the X table because it is needed before there is an instance, while the table is
  // looked up with one. LookUpEntryPoints neither fills nor resets it, and FirstMissingEntryPoint
  // does not look at it.
  PFN_xrCreateInstance xrCreateInstance = nullptr;
// Pastes the name into the type as well as the member: xrWaitFrame gives `PFN_xrWaitFrame
// xrWaitFrame = nullptr;`. A table entry must therefore be spelled exactly like the OpenXR
// function, or the type does not exist.
#define HV_XR_ENTRY_MEMBER(name) PFN_##name name = nullptr;
  // Members of both graphics APIs are present whichever one runs, so the struct has one layout.
  // The entries of the API not in use may be null, and FirstMissingEntryPoint passes over them;
  // test them before any call outside the matching graphics path.
  HV_XR_CORE_ENTRY_POINTS(HV_XR_ENTRY_MEMBER)
  HV_XR_VULKAN_ENTRY_POINTS(HV_XR_ENTRY_MEMBER)
#undef HV_XR_ENTRY_MEMBER
  PFN_GetD3D12GraphicsRequirements xrGetD3D12GraphicsRequirementsKHR = nullptr;
};

// Looks up the 48 entries after xrCreateInstance through
// `entries.xrGetInstanceProcAddr`; a failed lookup leaves its entry null.
void LookUpEntryPoints(EntryPoints& entries, XrInstance instance);
// The name of the first entry in table order that the given graphics API
// needs and the runtime does not offer; null when none is missing.
const char* FirstMissingEntryPoint(const EntryPoints& entries, bool d3d12);

}  // namespace hv::xr

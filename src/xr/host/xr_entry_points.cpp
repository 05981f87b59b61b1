/*
 * Fills the EntryPoints table by name and reports gaps in it. LookUpEntryPoints runs first, with
 * xrGetInstanceProcAddr already set, and turns each failed lookup into null;
 * FirstMissingEntryPoint then tests for those nulls according to the graphics API.
 */
#include "xr/host/xr_entry_points.h"

namespace hv::xr {
namespace {

template <typename Function>
void LookUp(const EntryPoints& entries, XrInstance instance, const char* name, Function& out) {
  PFN_xrVoidFunction found = nullptr;
  if (XR_FAILED(entries.xrGetInstanceProcAddr(instance, name, &found))) found = nullptr;
  out = reinterpret_cast<Function>(found);
}

}  // namespace

void LookUpEntryPoints(EntryPoints& entries, XrInstance instance) {
// One table name gives both the lookup string and the member, so the two cannot drift apart.
#define HV_XR_LOOK_UP(name) LookUp(entries, instance, #name, entries.name);
  HV_XR_CORE_ENTRY_POINTS(HV_XR_LOOK_UP)
  HV_XR_VULKAN_ENTRY_POINTS(HV_XR_LOOK_UP)
#undef HV_XR_LOOK_UP
  LookUp(entries, instance, "xrGetD3D12GraphicsRequirementsKHR", entries.xrGetD3D12GraphicsRequirementsKHR);
}

const char* FirstMissingEntryPoint(const EntryPoints& entries, bool d3d12) {
#define HV_XR_MISSING(name) \
  if (entries.name == nullptr) return #name;
  HV_XR_CORE_ENTRY_POINTS(HV_XR_MISSING)
  if (d3d12) {
    if (entries.xrGetD3D12GraphicsRequirementsKHR == nullptr) return "xrGetD3D12GraphicsRequirementsKHR";
  } else {
    HV_XR_VULKAN_ENTRY_POINTS(HV_XR_MISSING)
  }
#undef HV_XR_MISSING
  return nullptr;
}

}  // namespace hv::xr

// The device operations whose work lies with the back end's ImGui and
// frame-generation code. Until that code is in, each answers as a device that cannot do
// it: creation fails and hands out nothing, destruction of an empty handle
// does nothing. Their callers already treat these answers as failures.
#include "gpu/d3d12/device_impl.h"

namespace hv::gpu::d3d12 {
namespace {

constexpr const char* kNotYet = "not built into this device yet";

}  // namespace

bool DeviceImpl::InitImGui(Format) { return false; }
void DeviceImpl::ImGuiNewFrame() {}
void DeviceImpl::RenderImGui(CommandList&, ImDrawData*) {}
void DeviceImpl::ShutdownImGui() {}

bool DeviceImpl::FrameGenerationAvailable(FrameGenerationKind kind, std::string& reason) {
  reason.clear();
  if (kind == FrameGenerationKind::None) return true;
  reason = std::string("frame generation on DirectX 12 is ") + kNotYet;
  return false;
}

}  // namespace hv::gpu::d3d12

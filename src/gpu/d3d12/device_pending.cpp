// The device operations whose work lies with the back end's query,
// read-back, ImGui and frame-generation code, and the memory
// figures. Until that code is in, each answers as a device that cannot do
// it: creation fails and hands out nothing, destruction of an empty handle
// does nothing. Their callers already treat these answers as failures.
#include "gpu/d3d12/device_impl.h"

namespace hv::gpu::d3d12 {
namespace {

constexpr const char* kNotYet = "not built into this device yet";

}  // namespace

std::uint64_t DeviceImpl::MemoryAllocated() const {
  if (!allocator_) return 0;
  return allocator_->Budget(true).blockBytes + allocator_->Budget(false).blockBytes;
}

void DeviceImpl::MemoryBudget(std::uint64_t& used, std::uint64_t& budget) const {
  used = 0;
  budget = 0;
  if (!allocator_) return;
  const d3d12::MemoryBudget local = allocator_->Budget(true);
  used = local.usage;
  budget = testBudget_ != 0 ? std::min(testBudget_, local.budget != 0 ? local.budget : testBudget_) : local.budget;
}

std::uint64_t DeviceImpl::CreateQueryPool(std::uint32_t) { return 0; }
void DeviceImpl::DestroyQueryPool(std::uint64_t) {}
bool DeviceImpl::QueryResults(std::uint64_t, std::uint32_t, std::uint32_t, std::uint64_t*) { return false; }
bool DeviceImpl::ReadImage(const RenderTarget&, std::vector<std::uint8_t>&) { return false; }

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

/*
 * Logs the calls a renderer makes on a DirectX 12 device and answers them from fields the test
 * sets, without any GPU work. Extension calls append their name to the inner fake's call list and
 * often keep their arguments in a vector of their own. Some state carries over between calls: the
 * allowed kind decides what the next attach makes active, and the latest frame constants supply
 * the images noted at EndFrame. On destruction the log can be copied out to the test.
 */
#include "support/d3d12/recording_device.h"

#include <algorithm>

namespace hv::test::d3d12 {

RecordingD3d12Device::RecordingD3d12Device() {
  inner.info.backend = gpu::Backend::D3D12;
  inner.info.adapterName = "Recording GPU";
  frameList.d3d12 = true;
}

// Lets a test inspect the device after its owner has destroyed it, so `ended` must point at
// something that outlives the device. The inner fake is still intact here because members are
// destroyed after this body.
RecordingD3d12Device::~RecordingD3d12Device() {
  if (ended == nullptr) return;
  ended->destroyed = true;
  ended->calls = inner.calls;
  ended->liveObjects = inner.LiveObjects();
}

// Matches whole entries: BeginFrame and EndFrame are logged with their frame number, so
// "BeginFrame 3" is found and "BeginFrame" alone counts 0.
std::size_t RecordingD3d12Device::Count(const std::string& name) const {
  return static_cast<std::size_t>(std::count(inner.calls.begin(), inner.calls.end(), name));
}

gpu::CommandList* RecordingD3d12Device::BeginFrame(std::uint32_t frameIndex) {
  inner.calls.push_back("BeginFrame " + std::to_string(frameIndex));
  if (noFrameList) return nullptr;
  return &frameList;
}

bool RecordingD3d12Device::EndFrame(std::uint32_t frameIndex, gpu::RenderTarget* present, std::uint32_t) {
  inner.calls.push_back("EndFrame " + std::to_string(frameIndex));
  Present p;
  p.frame = frameIndex;
  p.hasTarget = present != nullptr;
  // The target is copied, so later changes to the caller's object do not alter the record. The
  // hudless and ui pointers below come from the last SetFrameConstants, whichever frame that was
  // for, and stay null before the first.
  if (present != nullptr) p.target = *present;
  if (!constants.empty()) {
    p.hudless = constants.back().hudless;
    p.ui = constants.back().ui;
  }
  presents.push_back(p);
  return true;
}

bool RecordingD3d12Device::AttachFrameGenerationSwapchain(void* window, std::uint32_t width, std::uint32_t height,
                                                          std::uint32_t format, bool vsync, std::string& error,
                                                          float peakNits) {
  inner.calls.push_back("AttachFrameGenerationSwapchain");
  attaches.push_back({window, width, height, format, vsync, peakNits, allowed});
  if (failAttaches > 0) {
    --failAttaches;
    error = attachError;
    active = Kind::None;
    return false;
  }
  // A refused kind still attaches successfully but leaves nothing active, so success alone does
  // not mean frame generation runs; FrameGenerationActive tells.
  const bool refused = std::find(refusedKinds.begin(), refusedKinds.end(), allowed) != refusedKinds.end();
  active = refused ? Kind::None : allowed;
  return true;
}

bool RecordingD3d12Device::FindWindowOutput(void*, float& peakNits) {
  inner.calls.push_back("FindWindowOutput");
  peakNits = windowsHdr ? displayPeak : 0.0f;
  return windowsHdr;
}

bool RecordingD3d12Device::InitImGui(gpu::Format renderTargetFormat) {
  inner.calls.push_back("InitImGui");
  imguiFormat = renderTargetFormat;
  return !imguiFails;
}

void RecordingD3d12Device::RenderImGui(gpu::CommandList&, ImDrawData* drawData) {
  inner.calls.push_back("RenderImGui");
  imguiDrawData.push_back(drawData);
}

void RecordingD3d12Device::RestoreDxgiPresenter() {
  inner.calls.push_back("RestoreDxgiPresenter");
  active = Kind::None;
}

// A kind with no entry is available, and `reason` is then left untouched.
bool RecordingD3d12Device::FrameGenerationAvailable(Kind kind, std::string& reason) {
  inner.calls.push_back("FrameGenerationAvailable");
  const auto it = unavailable.find(kind);
  if (it == unavailable.end()) return true;
  reason = it->second;
  return false;
}

// Changes only what the next attach uses; the active kind stays as it is until then.
void RecordingD3d12Device::SetFrameGenerationAllowed(Kind kind) {
  inner.calls.push_back("SetFrameGenerationAllowed");
  allowedCalls.push_back(kind);
  allowed = kind;
}

void RecordingD3d12Device::SetGenerationPaused(bool generate) {
  inner.calls.push_back("SetGenerationPaused");
  generateCalls.push_back(generate);
}

void RecordingD3d12Device::SetFrameConstants(const gpu::d3d12::FrameConstants& values) {
  inner.calls.push_back("SetFrameConstants");
  constants.push_back(values);
}

// The address serves only as a distinct non-null identity to compare. No COM object lies behind
// it, so calling a method through it is undefined.
ID3D12Device* RecordingD3d12Device::NativeDevice() const {
  return reinterpret_cast<ID3D12Device*>(const_cast<int*>(&nativeDevice_));
}

ID3D12CommandQueue* RecordingD3d12Device::NativeQueue() const {
  return reinterpret_cast<ID3D12CommandQueue*>(const_cast<int*>(&nativeQueue_));
}

bool RecordingD3d12Device::WrapImage(ID3D12Resource* resource, gpu::Format format, gpu::Extent2D size,
                                     gpu::ImageResource& out) {
  inner.calls.push_back("WrapImage");
  wrapped.push_back(resource);
  out = gpu::ImageResource{};
  // A null resource fails without using up one of the scripted failures. By now the call is logged
  // and `out` is reset, so no failure leaves an old image in it.
  if (resource == nullptr) return false;
  if (failWraps > 0) {
    --failWraps;
    return false;
  }
  gpu::ImageDesc desc;
  desc.format = static_cast<std::uint32_t>(format);
  desc.width = size.width;
  desc.height = size.height;
  desc.usage = gpu::kUsageColorAttachment;
  // The image comes from the inner fake, with the given size and format, and does not refer to the
  // resource.
  return inner.CreateImage(desc, out);
}

bool RecordingD3d12Device::LoadShaderLibrary(const std::string&, std::string&) {
  inner.calls.push_back("LoadShaderLibrary");
  return true;
}

std::uint32_t RecordingD3d12Device::FrameIndex() {
  inner.calls.push_back("FrameIndex");
  return debugErrors;
}

}  // namespace hv::test::d3d12

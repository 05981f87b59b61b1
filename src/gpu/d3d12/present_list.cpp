// The reset and close of a presenter's present command list, and what a
// failed step of a present makes of it.
#include "gpu/d3d12/present_list.h"

#include "core/log.h"
#include "gpu/d3d12/dxgi_layer.h"

namespace hv::d3d12 {
namespace {

// `step` completes the logged sentence, so it has to be a bare verb such as "reset". The line is
// written before PresentFailure, which puts it ahead of any DRED report.
PresentResult ListFailed(Context& context, std::string_view prefix, const char* step, HRESULT hr) {
  LogError("{}: the present command list did not {}: {}", prefix, step, HresultText(hr));
  return PresentFailure(context, hr);
}

}  // namespace

std::optional<PresentResult> OpenPresentList(Context& context, PresentSlot& slot, std::string_view prefix) {
  // Direct3D 12 allows this reset only once the GPU has finished the lists recorded from the
  // allocator. Nothing here waits, so the caller must have done so.
  if (const HRESULT hr = slot.allocator->Reset(); FAILED(hr)) return ListFailed(context, prefix, "reset", hr);
  if (const HRESULT hr = slot.list->Reset(slot.allocator.Get(), nullptr); FAILED(hr)) {
    return ListFailed(context, prefix, "reset", hr);
  }
  return std::nullopt;
}

std::optional<PresentResult> ClosePresentList(Context& context, PresentSlot& slot, std::string_view prefix) {
  if (const HRESULT hr = slot.list->Close(); FAILED(hr)) return ListFailed(context, prefix, "close", hr);
  return std::nullopt;
}

PresentResult PresentFailure(Context& context, HRESULT hr) {
  // The device is asked only when the code itself names no removal: E_OUTOFMEMORY gives Failed on
  // a working device, DeviceLost on a removed one.
  if (hr == dxgi::kErrorDeviceRemoved || hr == dxgi::kErrorDeviceReset || context.DeviceRemoved()) {
    context.ReportDred();
    return PresentResult::DeviceLost;
  }
  return PresentResult::Failed;
}

}  // namespace hv::d3d12

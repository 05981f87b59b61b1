// What the DirectX 12 environment reports: result texts, the debug layer's
// stored messages, the device's removal reason and DRED's report.
#include <memory>
#include <string_view>

#include <fmt/format.h>

#include "core/log.h"
#include "core/wide_text.h"
#include "gpu/d3d12/context.h"
#include "platform/windows_services.h"

namespace hv::d3d12 {
namespace {

// Debug-layer warnings of one identifier logged before they are only counted.
constexpr std::int32_t kWarningLines = 5;
// DRED breadcrumb nodes walked at most (the list may be long or, after a
// fault, broken).
constexpr int kDredNodes = 16;

// A null name, as for an object that was never named, is logged as "?".
std::string NameOr(const wchar_t* name) {
  if (name == nullptr) return "?";
  return WideToUtf8(name);
}

}  // namespace

// The cast makes a failing, negative HRESULT print as its usual code. The width of 10 includes the
// "0x", so S_OK becomes 0x00000000 and E_FAIL 0x80004005.
std::string HresultText(HRESULT result) { return fmt::format("{:#010x}", static_cast<std::uint32_t>(result)); }

// The switch works on the unsigned value, since these codes are negative as HRESULT. The names are
// string literals, so callers may keep the pointer.
const char* RemovedReasonName(HRESULT result) {
  switch (static_cast<std::uint32_t>(result)) {
    case 0x887a0001: return "DXGI_ERROR_INVALID_CALL";
    case 0x887a0005: return "DXGI_ERROR_DEVICE_REMOVED";
    case 0x887a0006: return "DXGI_ERROR_DEVICE_HUNG";
    case 0x887a0007: return "DXGI_ERROR_DEVICE_RESET";
    case 0x887a0020: return "DXGI_ERROR_DRIVER_INTERNAL_ERROR";
    case 0x887a0026: return "DXGI_ERROR_ACCESS_LOST";
    case 0x887a002b: return "DXGI_ERROR_ACCESS_DENIED";
    default: return nullptr;
  }
}

std::uint32_t WindowsBuild() { return CurrentRuntime().WindowsBuild(); }

// Errors are logged every time, warnings up to a limit per identifier, and other severities are
// dropped. Everything stored is cleared at the end, so no message is reported by two drains.
std::uint32_t Context::DrainDebugMessages() {
  if (!infoQueue_) return 0;
  const std::lock_guard lock(drainMutex_);
  std::uint32_t errors = 0;
  const UINT64 stored = infoQueue_->GetNumStoredMessages();
  for (UINT64 i = 0; i < stored; ++i) {
    SIZE_T length = 0;
    // The first call passes no buffer and only asks for the record's size, which varies with its
    // text. A record that cannot be read is skipped without stopping the drain.
    if (FAILED(infoQueue_->GetMessage(i, nullptr, &length)) || length < sizeof(D3D12_MESSAGE)) continue;
    // new[] of std::max_align_t keeps the record's pointers aligned.
    std::unique_ptr<std::max_align_t[]> storage(
        new std::max_align_t[(length + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t)]);
    // The description lies in the same buffer as the record, so `text` is valid only within this
    // pass of the loop.
    auto* message = reinterpret_cast<D3D12_MESSAGE*>(storage.get());
    if (FAILED(infoQueue_->GetMessage(i, message, &length))) continue;
    std::string_view text;
    if (message->pDescription != nullptr) {
      // The byte length includes the terminating zero, which is trimmed below so that it does not
      // end up in the log line.
      text = std::string_view(message->pDescription, message->DescriptionByteLength);
      while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    }
    switch (message->Severity) {
      case D3D12_MESSAGE_SEVERITY_CORRUPTION:
      case D3D12_MESSAGE_SEVERITY_ERROR:
        LogError("d3d12 debug: {}", text);
        ++errors;
        break;
      case D3D12_MESSAGE_SEVERITY_WARNING: {
        // A new identifier starts at 0. The count runs across drains until Close clears it: 3
        // warnings in one drain and 4 in the next log 3 and then 2 lines, and Close reports 7 in
        // all.
        std::int32_t& count = warningCounts_[static_cast<std::int32_t>(message->ID)];
        ++count;
        if (count <= kWarningLines) LogWarn("d3d12 debug: {}", text);
        break;
      }
      default:
        break;
    }
  }
  infoQueue_->ClearStoredMessages();
  // Close does not reset this total, so it spans reopenings of the same context.
  errorTotal_ += errors;
  return errors;
}

// Asks the device afresh on each call. `reason` is written only when the answer is true, for
// example "the DirectX 12 device was removed (0x887a0006, DXGI_ERROR_DEVICE_HUNG)".
bool Context::DeviceRemoved(std::string* reason) {
  if (!device_) return false;
  const HRESULT removed = device_->GetDeviceRemovedReason();
  if (removed == S_OK) return false;
  if (reason != nullptr) {
    *reason = "the DirectX 12 device was removed (" + HresultText(removed);
    // A code without a known name leaves just the number in the brackets.
    if (const char* name = RemovedReasonName(removed)) *reason += std::string(", ") + name;
    *reason += ")";
  }
  return true;
}

// The data comes from the removed device itself, so this must run after the removal and before
// Close releases the device and clears dredSetUp_.
void Context::ReportDred() {
  if (!dredSetUp_ || !device_) return;
  ComPtr<ID3D12DeviceRemovedExtendedData1> dred;
  if (FAILED(device_.As(&dred))) return;

  D3D12_DRED_AUTO_BREADCRUMBS_OUTPUT1 breadcrumbs{};
  if (SUCCEEDED(dred->GetAutoBreadcrumbsOutput1(&breadcrumbs))) {
    int walked = 0;
    for (const D3D12_AUTO_BREADCRUMB_NODE1* node = breadcrumbs.pHeadAutoBreadcrumbNode;
         node != nullptr && walked < kDredNodes; node = node->pNext, ++walked) {
      // The GPU advances this value as it passes operations. A missing pointer counts as nothing
      // done.
      const std::uint32_t done = node->pLastBreadcrumbValue != nullptr ? *node->pLastBreadcrumbValue : 0;
      // Only lists that were cut short are of interest: 12 of 40 is logged, 40 of 40 is not, nor
      // is an empty list with 0 of 0. Skipped nodes still count towards kDredNodes.
      if (done >= node->BreadcrumbCount) continue;
      LogError("d3d12 DRED: list {} on queue {}: {} of {} operations done", NameOr(node->pCommandListDebugNameW),
               NameOr(node->pCommandQueueDebugNameW), done, node->BreadcrumbCount);
      for (UINT c = 0; c < node->BreadcrumbContextsCount && node->pBreadcrumbContexts != nullptr; ++c) {
        const D3D12_DRED_BREADCRUMB_CONTEXT& context = node->pBreadcrumbContexts[c];
        LogError("d3d12 DRED:   at operation {}: {}", context.BreadcrumbIndex, WideToUtf8(context.pContextString));
      }
    }
  }

  D3D12_DRED_PAGE_FAULT_OUTPUT1 fault{};
  // An address of 0 means that no page fault was recorded.
  if (SUCCEEDED(dred->GetPageFaultAllocationOutput1(&fault)) && fault.PageFaultVA != 0) {
    LogError("d3d12 DRED: page fault at {:#x}", static_cast<std::uint64_t>(fault.PageFaultVA));
    for (const D3D12_DRED_ALLOCATION_NODE1* node = fault.pHeadExistingAllocationNode; node != nullptr;
         node = node->pNext) {
      LogError("d3d12 DRED:   existing allocation there: {}", NameOr(node->ObjectNameW));
    }
    // A name in this list points to a resource that was released while the GPU still used it.
    for (const D3D12_DRED_ALLOCATION_NODE1* node = fault.pHeadRecentFreedAllocationNode; node != nullptr;
         node = node->pNext) {
      LogError("d3d12 DRED:   recently freed allocation there: {}", NameOr(node->ObjectNameW));
    }
  }
}

}  // namespace hv::d3d12

// The DirectX 12 environment's services for its owners: shared textures and
// fences for work with Vulkan, the presenting environment line, the shader
// model query and a second DXGI factory.
#include <fmt/format.h>

#include "core/log.h"
#include "gpu/d3d12/context.h"
#include "platform/windows_services.h"

namespace hv::d3d12 {
namespace {

// GENERIC_ALL access for a shared handle.
constexpr DWORD kGenericAll = 0x10000000;

}  // namespace

// On success the caller owns both outputs: it must release the resource and close the handle,
// which keeps the texture alive on its own.
bool Context::CreateSharedTexture(DXGI_FORMAT format, UINT width, UINT height, const wchar_t* name,
                                  ID3D12Resource** resource, HANDLE* handle) {
  *handle = nullptr;
  *resource = nullptr;
  // Starting from a failure lets a closed context run into the same error branch as a failed
  // creation.
  HRESULT hr = E_FAIL;
  if (device_) {
    D3D12_HEAP_PROPERTIES heap{};
    heap.Type = D3D12_HEAP_TYPE_DEFAULT;
    D3D12_RESOURCE_DESC desc{};
    desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
    desc.Width = width;
    desc.Height = height;
    desc.DepthOrArraySize = 1;
    desc.MipLevels = 1;
    desc.Format = format;
    desc.SampleDesc.Count = 1;
    desc.Layout = D3D12_TEXTURE_LAYOUT_UNKNOWN;
    // Simultaneous access lets several queues, including one of another API, use the texture
    // without exclusive ownership by one of them.
    desc.Flags = D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET | D3D12_RESOURCE_FLAG_ALLOW_SIMULTANEOUS_ACCESS;
    hr = device_->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_SHARED, &desc, D3D12_RESOURCE_STATE_COMMON, nullptr,
                                          __uuidof(ID3D12Resource), reinterpret_cast<void**>(resource));
    if (SUCCEEDED(hr) && *resource != nullptr) {
      (*resource)->SetName(name != nullptr ? name : L"");
      // The handle itself is unnamed and can only be passed on by value. `name` is just the debug
      // name of the resource.
      hr = device_->CreateSharedHandle(*resource, nullptr, kGenericAll, nullptr, handle);
    }
  }
  if (FAILED(hr) || *resource == nullptr || *handle == nullptr) {
    // The calls may report success and still leave an output empty. E_FAIL then stands in, so the
    // log never shows a success code for a failure.
    LogError("d3d12: shared texture {}x{} format {} failed ({})", width, height, static_cast<int>(format),
             HresultText(FAILED(hr) ? hr : E_FAIL));
    // Reached with a texture when only the handle failed. Releasing it here keeps the rule that
    // the caller gets both outputs or neither.
    if (*resource != nullptr) (*resource)->Release();
    *resource = nullptr;
    *handle = nullptr;
    return false;
  }
  return true;
}

// Follows the same both-or-neither rule as CreateSharedTexture, and the caller likewise owns the
// fence and the handle.
bool Context::CreateSharedFence(ID3D12Fence** fence, HANDLE* handle) {
  *fence = nullptr;
  *handle = nullptr;
  HRESULT hr = E_FAIL;
  if (device_) {
    hr = device_->CreateFence(0, D3D12_FENCE_FLAG_SHARED, __uuidof(ID3D12Fence), reinterpret_cast<void**>(fence));
    if (SUCCEEDED(hr) && *fence != nullptr) hr = device_->CreateSharedHandle(*fence, nullptr, kGenericAll, nullptr, handle);
  }
  if (FAILED(hr) || *fence == nullptr || *handle == nullptr) {
    LogError("d3d12: shared fence failed ({})", HresultText(FAILED(hr) ? hr : E_FAIL));
    if (*fence != nullptr) (*fence)->Release();
    *fence = nullptr;
    *handle = nullptr;
    return false;
  }
  return true;
}

// Remembers only the latest window: windows A, B, A give three lines, while repeated calls for A
// give one. A null window before any other logs nothing, as lastWindow_ starts out null.
void Context::LogPresentingEnvironment(void* window) {
  if (window == lastWindow_) return;
  lastWindow_ = window;
  const std::optional<std::uint32_t> scheduling = HardwareSchedulingMode();
  // No value means the mode could not be told; any value other than 2 is reported as "off".
  const char* schedulingText = !scheduling ? "unknown" : *scheduling == 2 ? "on" : "off";
  void* monitor = MonitorOfWindow(window);
  std::uint32_t outputs = 0;
  bool onOne = false;
  if (adapter_) {
    // `outputs` is both the index asked for and the final count: with two outputs the call for
    // index 2 fails and leaves 2. An output whose description cannot be read still counts.
    for (;; ++outputs) {
      ComPtr<dxgi::Output> output;
      if (FAILED(adapter_->EnumOutputs(outputs, output.GetAddressOf())) || !output) break;
      dxgi::OutputDesc desc{};
      if (SUCCEEDED(output->GetDesc(&desc)) && desc.Monitor == monitor) onOne = true;
    }
  }
  LogInfo(
      "d3d12: presenting environment: process {}, session {}, hardware scheduling {}, the adapter has {} output(s) "
      "and the window's monitor is {} of them",
      ProcessElevated() ? "elevated" : "not elevated", RemoteSession() ? "remote" : "local", schedulingText, outputs,
      onOne ? "one" : "not one");
}

// The query takes the wanted model in `data` and lowers it to what the device supports: asking for
// 0x66 on a device with 0x65 returns 0x65, hence false. A runtime that does not know the wanted
// model fails the call, which also means false.
bool Context::SupportsShaderModel(std::uint32_t shaderModel) {
  if (!device_) return false;
  D3D12_FEATURE_DATA_SHADER_MODEL data{};
  data.HighestShaderModel = static_cast<D3D_SHADER_MODEL>(shaderModel);
  const HRESULT hr = device_->CheckFeatureSupport(D3D12_FEATURE_SHADER_MODEL, &data, sizeof(data));
  return SUCCEEDED(hr) && static_cast<std::uint32_t>(data.HighestShaderModel) >= shaderModel;
}

// Leaves the context's own factory_ alone. The holder is emptied first, so after a failure, or on
// a closed context, it holds no outdated factory.
bool Context::RecreateFactory(ComPtr<dxgi::Factory4>& holder) {
  holder.Reset();
  if (!entry_.createDxgiFactory2) return false;
  return SUCCEEDED(entry_.createDxgiFactory2(0, __uuidof(dxgi::Factory4),
                                             reinterpret_cast<void**>(holder.GetAddressOf()))) &&
         holder;
}

}  // namespace hv::d3d12

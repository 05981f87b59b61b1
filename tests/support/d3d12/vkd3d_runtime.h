// vkd3d over the tests' Vulkan driver as a hv::d3d12::Runtime: the entry
// points of vkd3d-utils behind the bridge (vkd3d_bridge.h), its events, and
// a DXGI stand-in of one adapter that names the Vulkan device vkd3d runs on
// (vkd3d has no DXGI). The adapter reports no software flag, so the
// context's adapter choice takes it; its LUID is the one vkd3d's device
// answers (lavapipe has none: 0). It has no outputs and no tearing. Its
// factory makes swapchains without a window whose back buffers are textures
// of the queue's device, so a presented image can be read back; presenting
// only moves the back-buffer index on.
//
// The Vulkan loader must be pointed at the tests' driver first
// (UseTestVulkanDriver); Available() says whether vkd3d makes a device there.
// With validation on (the constructor's default), the Vulkan loader enables
// the validation layer in vkd3d's instances and a debug messenger on each
// collects its errors, which ValidationMessages() gives.
#pragma once

#include <cstdint>
#include <string>

#include "gpu/d3d12/runtime.h"

namespace hv::test::d3d12 {

struct Vkd3dAdapterFacts {
  std::string name;
  std::uint32_t vendorId = 0;
  std::uint32_t deviceId = 0;
  std::uint64_t localMemory = 0;
  std::uint64_t luid = 0;
};

// vkd3d's own root-signature serializer (the one Load hands out) and its
// deserializer, as the headers' interfaces: an independent writer and reader
// of the serialized form. Neither needs a device.
HRESULT Vkd3dSerializeRootSignature(const D3D12_VERSIONED_ROOT_SIGNATURE_DESC* desc, ID3DBlob** blob,
                                    ID3DBlob** errorBlob);
HRESULT Vkd3dDeserializeRootSignature(const void* data, SIZE_T size,
                                      ID3D12VersionedRootSignatureDeserializer** deserializer);

class Vkd3dRuntime : public hv::d3d12::Runtime {
 public:
  explicit Vkd3dRuntime(bool validation = true);
  ~Vkd3dRuntime() override;

  // Whether vkd3d made a device on the driver; the reason when it did not.
  bool Available() const { return available_; }
  const std::string& Unavailable() const { return unavailable_; }
  const Vkd3dAdapterFacts& Adapter() const { return adapter_; }
  // The validation layer's error messages so far (empty without validation).
  std::string ValidationMessages() const;
  // Whether an error sent through the device's Vulkan instance reaches
  // ValidationMessages (it is taken out again): the check that a clean
  // record means something. The device must be one this runtime made.
  bool ValidationWorksOn(ID3D12Device* device) const;

  bool Load(hv::d3d12::EntryPoints& out, std::string& error) override;
  HANDLE CreateWaitEvent() override;
  void ResetWaitEvent(HANDLE event) override;
  hv::d3d12::WaitResult WaitForEvent(HANDLE event, std::uint32_t milliseconds) override;
  void CloseWaitEvent(HANDLE event) override;
  std::uint64_t TickCount64() override;
  // The process's steady clock, or testClockNs when a test set it (the frame
  // statistics' 10-s window without waiting for it).
  std::uint64_t SteadyNanoseconds() override;
  void Sleep(std::uint32_t milliseconds) override;

  std::uint64_t testClockNs = 0;
  std::wstring LoadedModulePath(std::wstring_view fileName) override;

 private:
  bool validation_;
  bool available_ = false;
  std::string unavailable_;
  Vkd3dAdapterFacts adapter_;
};

}  // namespace hv::test::d3d12

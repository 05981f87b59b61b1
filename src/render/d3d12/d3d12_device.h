// The DirectX 12 device as the start-up asks for it, and the factories of
// the DirectX 12 upscalers and ray tracer it installs.
//
// DirectX 12 exists only on Windows: device creation fails with that reason,
// so a start that chose DirectX 12 takes its failure path and the next start
// uses Vulkan. Replaced whole by the DirectX 12 back end.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace hv {
class RayTracing;
class UpscaleBackend;
namespace gpu {
class Device;
}
}  // namespace hv

namespace hv::gpu::d3d12 {

struct DeviceOptions {
  bool gpuValidation = false;
  bool debugLayer = false;
  std::uint32_t viewDescriptors = 262144;  // shader-visible view descriptor capacity
  std::uint32_t samplers = 2048;           // shader-visible sampler capacity
  std::uint32_t frameCount = 2;
  bool hasAdapter = false;  // create on the adapter with this LUID
  std::array<std::uint8_t, 8> adapterLuid{};
  std::array<std::uint8_t, 3> reserved{};
};

class D3D12Device {
 public:
  virtual ~D3D12Device() = default;
};

// A new initialised device, or null with the reason in `error`.
std::unique_ptr<D3D12Device> CreateD3D12Device(const DeviceOptions& options, std::string& error);

// The DirectX 12 upscaler backend of a kind; none for an unknown kind.
void MakeUpscaleBackend(std::unique_ptr<UpscaleBackend>& out, int kind, D3D12Device& device);

// The DirectX 12 ray tracer when the device can trace rays; else none.
std::unique_ptr<RayTracing> CreateRayTracing(gpu::Device& device);

}  // namespace hv::gpu::d3d12

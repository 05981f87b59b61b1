// The ray tracer's interface, as the scene renderer uses it, and its
// process-wide factory: the start-up installs the one of the graphics API in
// use before the renderer makes its ray tracer.
//
// No ray tracer is built on this system: no factory makes one, so
// CreateRayTracing gives none and every ray-traced feature stays off.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "gpu/types.h"

namespace hv {

namespace gpu {
class CommandList;
class Device;
}  // namespace gpu
struct GpuMesh;
struct RtInstance;
struct RtEffectVertex;

class RayTracing {
 public:
  // Makes the ray tracer for a device, or leaves `out` empty when the device
  // cannot trace rays.
  using Factory = void (*)(std::unique_ptr<RayTracing>& out, gpu::Device& device);

  // Statistics of the last build.
  struct Stats {
    std::uint32_t instances = 0;
    std::uint32_t skinnedInstances = 0;
    std::uint32_t skinnedVertices = 0;
    std::uint32_t staticBlas = 0;
    std::uint32_t staticTriangles = 0;
    std::uint64_t staticBlasBytes = 0;
    std::uint32_t builtLastFrame = 0;
    std::uint32_t effectTriangles = 0;
  };

  virtual ~RayTracing() = default;

  // Stores the factory for the process (null: none).
  static void SetFactory(Factory factory);
  static Factory GetFactory();

  virtual bool Init(gpu::Device& device, std::uint64_t materialSetLayout, std::uint64_t frameSetLayout) = 0;
  virtual void Shutdown() = 0;
  // The scene layout with the ray-tracing set as set 2.
  virtual std::uint64_t PipelineLayout() const = 0;
  virtual std::uint64_t FrameSet(std::uint32_t slot) const = 0;
  // The image (shader-read layout) with the sampler into both slots' sets.
  virtual void WriteTlasDescriptor(std::uint64_t view, std::uint64_t sampler) = 0;
  // Up to 17 views as storage images (general layout), in order.
  virtual void WriteImages(std::span<const std::uint64_t> views) = 0;
  // Up to five resource handles, in order.
  virtual void WriteBuffers(std::span<const std::uint64_t> handles) = 0;
  // The slot's per-light statistics buffer; an empty record when none.
  virtual void LightStatsBuffer(gpu::BufferResource& out, std::uint32_t slot) const = 0;
  virtual Stats FrameStats() const = 0;
  // Builds or refits the slot's structures; false when it could not.
  virtual bool Build(gpu::CommandList& list, std::uint32_t slot, std::span<const RtInstance> instances) = 0;
  // The frame's effect triangles and their instance's ray mask.
  virtual void SetFrameLists(std::span<const RtEffectVertex> vertices, std::span<const std::uint32_t> indices,
                             std::uint8_t rayMask) {
    (void)vertices;
    (void)indices;
    (void)rayMask;
  }
  virtual bool IsReady(std::uint32_t slot) const = 0;
  // Built, or the retry time of a failed build has passed.
  virtual bool SlotReady(std::uint32_t slot) const = 0;
  // Drops the mesh's structures (waiting for the device first) when it has any.
  virtual void ForgetMesh(const GpuMesh& mesh) = 0;
};

// A tuning value from the environment: `current` when `name` is unset, else
// its text as a decimal number (0 when it is none) clamped to [lo, hi].
float EnvFloat(const char* name, float current, float lo, float hi);
// The same for a text already read (null: unset).
float EnvFloatFrom(const char* text, float current, float lo, float hi);

// True when the build registered a DirectX 12 ray tracer; none is.
bool DirectX12RayTracingPresent();
// The ray tracer of the installed factory for the device; none when no
// factory is installed or it makes none.
std::unique_ptr<RayTracing> CreateRayTracing(gpu::Device& device);

}  // namespace hv

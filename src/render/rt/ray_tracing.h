// The ray tracer's interface, as the scene renderer uses it: acceleration
// structures of the frame's meshes, one descriptor set per frame slot that
// binds them with the ray-traced lighting images, and the pipeline layout of
// every ray-traced pass.
//
// Descriptor set of a frame slot (set 2 of PipelineLayout; storage images
// in the general layout, the sampled image in the shader-read layout):
//   0      acceleration structure   the slot's top-level structure (Build)
//   1      storage buffer           RtInstanceData array (Build)
//   2      combined image sampler   fragment stage only (WriteSampledImage)
//   3-7    storage image            the five occlusion images
//   8      storage buffer           the slot's Full tier buffer, 4096 bytes
//   9      storage image[15]        the Full tier's RGBA16F images
//   10     storage image[2]         the Full tier's two R32F images
//   11     storage image[4]         path-traced lighting, first list
//   12     storage image[11]        path-traced lighting, second list
//   13     storage buffer           the slot's light remap, 256 int32 (-1 at start)
// Every binding but 2 is seen by the fragment and compute stages.
// PipelineLayout: the scene's sets 0 and 1, this set as 2, and 128 bytes of
// push constants for the vertex, fragment and compute stages.
//
// Life: Create, Init; per frame CanTrace, SetFrameLists, Build, then the
// passes bind DescriptorSet(slot); Shutdown before the object is deleted
// (the destructor leaves GPU objects alone). The Write operations run after
// the device went idle. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "gpu/types.h"
#include "render/rt/rt_records.h"

namespace hv {

namespace gpu {
class CommandList;
class Device;
}  // namespace gpu

inline constexpr std::uint32_t kRtFrameSlots = 2;
inline constexpr std::uint32_t kRtOcclusionImages = 5;
inline constexpr std::uint32_t kRtFullTierImages = 17;
inline constexpr std::uint32_t kRtPathImagesFirst = 4;
inline constexpr std::uint32_t kRtPathImagesSecond = 11;
inline constexpr std::uint64_t kRtFullTierBufferBytes = 4096;
inline constexpr std::uint32_t kRtLightRemapEntries = 256;
inline constexpr std::uint32_t kRtPushConstantBytes = 128;

class RayTracing {
 public:
  // Makes the DirectX 12 ray tracer for a device; none when the device
  // cannot trace rays.
  using DirectX12Factory = std::unique_ptr<RayTracing> (*)(gpu::Device& device);

  virtual ~RayTracing();

  // The ray tracer of the device's back end: the registered DirectX 12
  // factory's (none without one) on a DirectX 12 device, else the Vulkan one.
  static std::unique_ptr<RayTracing> Create(gpu::Device& device);
  // The start-up registers the factory before it makes the renderer (null:
  // none).
  static void SetDirectX12Factory(DirectX12Factory factory);
  static bool HasDirectX12Factory();

  // Makes the set layout, the pool, both slots' sets and fixed buffers, the
  // pipeline layout and the skinning pipeline, over the scene's set layouts
  // 0 and 1. False at the first failure (logged; Shutdown still releases
  // what was made).
  virtual bool Init(gpu::Device& device, std::uint64_t sceneSetLayout0, std::uint64_t sceneSetLayout1) = 0;
  // Waits for the device and releases everything; a second call does nothing.
  virtual void Shutdown() = 0;
  // Releases the mesh's static structures, if any; before its buffers go.
  virtual void ForgetMesh(const GpuMesh& mesh) = 0;
  // Records the frame's structure builds and writes the instance records;
  // true when the slot's top-level build was recorded (the slot is ready).
  virtual bool Build(gpu::CommandList& list, std::uint32_t slot, std::span<const RtInstance> instances) = 0;
  // The list that the slot's last Build recorded into was never submitted:
  // the static structures that Build made are dropped (made again when next
  // traced) and the slot is not ready. Call it before the next Build.
  virtual void ForgetUnsubmitted(std::uint32_t slot) = 0;
  // The frame's effect triangles (world space, three indices each) and their
  // instance's ray mask, for the next Build.
  virtual void SetFrameLists(std::span<const RtEffectVertex> vertices, std::span<const std::uint32_t> indices,
                             int mask) {
    (void)vertices;
    (void)indices;
    (void)mask;
  }
  // The slot's top-level structure was built by its last Build.
  virtual bool IsReady(std::uint32_t slot) const = 0;
  // IsReady, or the out-of-memory back-off has run out; ray-traced features
  // are off for a frame in which this is false.
  virtual bool CanTrace(std::uint32_t slot) const = 0;
  // Binding 2 of both sets.
  virtual void WriteSampledImage(std::uint64_t view, std::uint64_t sampler) = 0;
  // The first five views to bindings 3-7 of both sets.
  virtual void WriteOcclusionImages(std::span<const std::uint64_t> views) = 0;
  // The first 17 views of both sets: 0-3 to binding 9 elements 0-3, 4 and 5
  // to binding 10, 6-16 to binding 9 elements 4-14.
  virtual void WriteImages(std::span<const std::uint64_t> views) = 0;
  // The first four views of `first` to binding 11 and the first eleven of
  // `second` to binding 12, by their index, in both sets.
  virtual void WritePathImages(std::span<const std::uint64_t> first, std::span<const std::uint64_t> second) = 0;
  // The slot's binding-13 buffer (host-visible, mapped).
  virtual gpu::BufferResource LightRemapBuffer(std::uint32_t slot) const = 0;
  virtual std::uint64_t PipelineLayout() const = 0;
  // The slot's binding-8 buffer.
  virtual gpu::BufferResource FullTierBuffer(std::uint32_t slot) const = 0;
  // The slot's set, to bind as set 2.
  virtual std::uint64_t DescriptorSet(std::uint32_t slot) const = 0;
  virtual const RtStats* Stats() const = 0;
};

// A tuning value from the environment: `current` when `name` is unset, else
// its text as a decimal number (0 when it is none) clamped to [lo, hi].
float EnvFloat(const char* name, float current, float lo, float hi);
// The same for a text already read (null: unset).
float EnvFloatFrom(const char* text, float current, float lo, float hi);

}  // namespace hv

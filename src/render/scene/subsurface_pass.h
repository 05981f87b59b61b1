// The subsurface scattering pass: a two-pass screen-space blur of the
// diffuse light, run by "subsurface.frag" over a full-screen triangle.
//
// It owns a set layout of two combined image samplers (set 2 beside the
// material and frame sets), a pool, two sets, a pipeline layout, one
// pipeline and two render-size images: a copy of the scene image and the
// first pass's blur. Set A shows the copy twice; set B the copy and the
// blur. Pass 1 reads set A and writes the blur; pass 2 reads set B and
// writes back into the scene image.
//
// Threads: main thread; CreateTargets only after the device is idle.
#pragma once

#include <cstdint>
#include <functional>

#include "gpu/command_list.h"
#include "gpu/types.h"

namespace hv {

namespace gpu {
class Device;
}

class SubsurfacePass {
 public:
  // Makes the set layout, pool, sets, pipeline layout and pipeline. False
  // when any cannot be made; only the pipeline logs ("subsurface: pipeline
  // failed"). A failed Init leaves the pass empty.
  bool Init(gpu::Device& device, std::uint64_t materialSetLayout, std::uint64_t frameSetLayout, gpu::Format format,
            std::uint64_t sampler);
  // (Re)makes both images at the extent (sides at least 1) and writes the
  // sets; false after "subsurface: cannot create targets {}x{}", no images.
  bool CreateTargets(gpu::Extent2D extent);
  void ReleaseTargets();
  // Releases everything; nothing when not started.
  void Release();
  // Records both passes on `scene`; nothing without the pipeline or images.
  // `bindSceneSets` binds sets 0 and 1 at the graphics bind point.
  void Record(gpu::CommandList& list, gpu::RenderTarget& scene, std::uint32_t parameter,
              const std::function<void(gpu::CommandList&)>& bindSceneSets);

  // The 128-byte push block of a pass.
  static void PushBlock(std::uint32_t parameter, std::uint32_t pass, std::uint8_t (&out)[128]);

  bool Started() const { return device_ != nullptr; }
  std::uint64_t Pipeline() const { return pipeline_; }
  std::uint64_t Layout() const { return layout_; }
  std::uint64_t SetA() const { return setA_; }
  std::uint64_t SetB() const { return setB_; }
  const gpu::RenderTarget& CopyImage() const { return copy_; }
  const gpu::RenderTarget& BlurImage() const { return blur_; }

 private:
  void WriteSets();

  gpu::Device* device_ = nullptr;
  gpu::Format format_ = gpu::Format::R16G16B16A16_SFLOAT;
  std::uint64_t sampler_ = 0;
  std::uint64_t setLayout_ = 0;
  std::uint64_t pool_ = 0;
  std::uint64_t setA_ = 0;
  std::uint64_t setB_ = 0;
  std::uint64_t layout_ = 0;
  std::uint64_t pipeline_ = 0;
  gpu::RenderTarget copy_;
  gpu::RenderTarget blur_;
};

}  // namespace hv

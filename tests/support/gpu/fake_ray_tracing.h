// A ray tracer that traces nothing and records what the renderer hands it:
// the instance lists and effect geometry of each build, the images and
// buffers written into its sets, and the order of the calls. Results of
// Build, IsReady and CanTrace are set through public fields.
//
// FakeRayTracingFactory hands a scene renderer a FakeRayTracing in place of
// the device's own; it is then reachable through `made`.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "render/rt/ray_tracing.h"
#include "render/scene/rt_passes.h"
#include "render/scene/scene_renderer.h"

namespace hv::test {

class FakeRayTracing : public RayTracing {
 public:
  // --- results ---
  bool initResult = true;
  bool buildResult = true;
  bool ready = true;     // IsReady
  bool canTrace = true;  // CanTrace
  gpu::BufferResource fullTier{};    // what FullTierBuffer hands out (both slots)
  gpu::BufferResource lightRemap{};  // what LightRemapBuffer hands out (both slots)
  RtStats stats{};                   // Stats; `instances` follows the last Build

  // --- observation ---
  std::vector<std::string> calls;
  std::vector<std::vector<RtInstance>> builds;  // the instances of each Build
  std::vector<std::uint32_t> buildSlots;
  std::vector<std::uint32_t> forgottenSlots;  // of ForgetUnsubmitted
  std::vector<RtEffectVertex> effectVertices;   // of the last SetFrameLists
  std::vector<std::uint32_t> effectIndices;
  int effectMask = 0;
  std::vector<std::uint64_t> images;          // of the last WriteImages
  std::vector<std::uint64_t> occlusionImages;  // of the last WriteOcclusionImages
  std::vector<std::uint64_t> pathImagesFirst, pathImagesSecond;  // of the last WritePathImages
  int imageWrites = 0;
  int occlusionWrites = 0;

  static constexpr std::uint64_t kLayout = 0x7A000;
  static constexpr std::uint64_t kSetBase = 0x7B000;

  bool Init(gpu::Device&, std::uint64_t, std::uint64_t) override {
    calls.push_back("Init");
    return initResult;
  }
  void Shutdown() override { calls.push_back("Shutdown"); }
  void ForgetMesh(const GpuMesh&) override { calls.push_back("ForgetMesh"); }
  bool Build(gpu::CommandList&, std::uint32_t slot, std::span<const RtInstance> instances) override {
    calls.push_back("Build");
    builds.emplace_back(instances.begin(), instances.end());
    buildSlots.push_back(slot);
    stats.instances = static_cast<std::uint32_t>(instances.size());
    return buildResult;
  }
  void ForgetUnsubmitted(std::uint32_t slot) override {
    calls.push_back("ForgetUnsubmitted");
    forgottenSlots.push_back(slot);
  }
  void SetFrameLists(std::span<const RtEffectVertex> vertices, std::span<const std::uint32_t> indices,
                     int mask) override {
    calls.push_back("SetFrameLists");
    effectVertices.assign(vertices.begin(), vertices.end());
    effectIndices.assign(indices.begin(), indices.end());
    effectMask = mask;
  }
  bool IsReady(std::uint32_t) const override { return ready; }
  bool CanTrace(std::uint32_t) const override { return canTrace; }
  void WriteSampledImage(std::uint64_t, std::uint64_t) override { calls.push_back("WriteSampledImage"); }
  void WriteOcclusionImages(std::span<const std::uint64_t> views) override {
    calls.push_back("WriteOcclusionImages");
    occlusionImages.assign(views.begin(), views.end());
    ++occlusionWrites;
  }
  void WriteImages(std::span<const std::uint64_t> views) override {
    calls.push_back("WriteImages");
    images.assign(views.begin(), views.end());
    ++imageWrites;
  }
  void WritePathImages(std::span<const std::uint64_t> first, std::span<const std::uint64_t> second) override {
    calls.push_back("WritePathImages");
    pathImagesFirst.assign(first.begin(), first.end());
    pathImagesSecond.assign(second.begin(), second.end());
  }
  gpu::BufferResource LightRemapBuffer(std::uint32_t) const override { return lightRemap; }
  std::uint64_t PipelineLayout() const override { return kLayout; }
  gpu::BufferResource FullTierBuffer(std::uint32_t) const override { return fullTier; }
  std::uint64_t DescriptorSet(std::uint32_t slot) const override { return kSetBase + slot; }
  const RtStats* Stats() const override { return &stats; }
};

// Hands a scene renderer a FakeRayTracing at its Init (Attach before Init).
class FakeRayTracingFactory {
 public:
  FakeRayTracingFactory() = default;
  FakeRayTracingFactory(const FakeRayTracingFactory&) = delete;
  FakeRayTracingFactory& operator=(const FakeRayTracingFactory&) = delete;

  // The fake device makes any pipeline, so the ray-traced passes are made
  // whether or not their shaders are in this build.
  void Attach(SceneRenderer& scene) {
    scene.rayTracedPassShaders = true;
    scene.makeRayTracing = [this](gpu::Device&) -> std::unique_ptr<RayTracing> {
      auto fake = std::make_unique<FakeRayTracing>();
      fake->initResult = initResult;
      made = fake.get();
      return fake;
    };
  }

  bool initResult = true;
  FakeRayTracing* made = nullptr;  // the last one made (owned by the renderer)
};

}  // namespace hv::test

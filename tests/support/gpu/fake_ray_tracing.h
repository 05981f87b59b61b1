// A ray tracer that traces nothing and records what the renderer hands it:
// the instance lists and effect geometry of each build, the images and
// buffers written into its sets, and the order of the calls. Results of
// Build, IsReady and SlotReady are set through public fields.
//
// FakeRayTracingFactory installs itself as the process's ray-tracer factory
// for its lifetime; the renderer's start-up then makes a FakeRayTracing,
// reachable through `made`.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "render/rt/ray_tracing.h"
#include "render/scene/rt_passes.h"

namespace hv::test {

class FakeRayTracing : public RayTracing {
 public:
  // --- results ---
  bool initResult = true;
  bool buildResult = true;
  bool ready = true;      // IsReady
  bool slotReady = true;  // SlotReady
  gpu::BufferResource lightStats{};  // what LightStatsBuffer hands out (both slots)

  // --- observation ---
  std::vector<std::string> calls;
  std::vector<std::vector<RtInstance>> builds;  // the instances of each Build
  std::vector<std::uint32_t> buildSlots;
  std::vector<RtEffectVertex> effectVertices;   // of the last SetFrameLists
  std::vector<std::uint32_t> effectIndices;
  std::uint8_t effectMask = 0;
  std::vector<std::uint64_t> images;   // of the last WriteImages
  std::vector<std::uint64_t> buffers;  // of the last WriteBuffers
  int imageWrites = 0;
  int bufferWrites = 0;

  static constexpr std::uint64_t kLayout = 0x7A000;
  static constexpr std::uint64_t kSetBase = 0x7B000;

  bool Init(gpu::Device&, std::uint64_t, std::uint64_t) override {
    calls.push_back("Init");
    return initResult;
  }
  void Shutdown() override { calls.push_back("Shutdown"); }
  std::uint64_t PipelineLayout() const override { return kLayout; }
  std::uint64_t FrameSet(std::uint32_t slot) const override { return kSetBase + slot; }
  void WriteTlasDescriptor(std::uint64_t, std::uint64_t) override { calls.push_back("WriteTlasDescriptor"); }
  void WriteImages(std::span<const std::uint64_t> views) override {
    calls.push_back("WriteImages");
    images.assign(views.begin(), views.end());
    ++imageWrites;
  }
  void WriteBuffers(std::span<const std::uint64_t> handles) override {
    calls.push_back("WriteBuffers");
    buffers.assign(handles.begin(), handles.end());
    ++bufferWrites;
  }
  void LightStatsBuffer(gpu::BufferResource& out, std::uint32_t) const override { out = lightStats; }
  Stats FrameStats() const override {
    Stats s;
    s.instances = builds.empty() ? 0 : static_cast<std::uint32_t>(builds.back().size());
    return s;
  }
  bool Build(gpu::CommandList&, std::uint32_t slot, std::span<const RtInstance> instances) override {
    calls.push_back("Build");
    builds.emplace_back(instances.begin(), instances.end());
    buildSlots.push_back(slot);
    return buildResult;
  }
  void SetFrameLists(std::span<const RtEffectVertex> vertices, std::span<const std::uint32_t> indices,
                     std::uint8_t rayMask) override {
    calls.push_back("SetFrameLists");
    effectVertices.assign(vertices.begin(), vertices.end());
    effectIndices.assign(indices.begin(), indices.end());
    effectMask = rayMask;
  }
  bool IsReady(std::uint32_t) const override { return ready; }
  bool SlotReady(std::uint32_t) const override { return slotReady; }
  void ForgetMesh(const GpuMesh&) override { calls.push_back("ForgetMesh"); }
};

class FakeRayTracingFactory {
 public:
  FakeRayTracingFactory() {
    Current() = this;
    RayTracing::SetFactory(&Make);
  }
  ~FakeRayTracingFactory() {
    RayTracing::SetFactory(nullptr);
    Current() = nullptr;
  }
  FakeRayTracingFactory(const FakeRayTracingFactory&) = delete;
  FakeRayTracingFactory& operator=(const FakeRayTracingFactory&) = delete;

  bool initResult = true;
  FakeRayTracing* made = nullptr;  // the last one made (owned by the renderer)

 private:
  static FakeRayTracingFactory*& Current() {
    static FakeRayTracingFactory* current = nullptr;
    return current;
  }
  static void Make(std::unique_ptr<RayTracing>& out, gpu::Device&) {
    auto fake = std::make_unique<FakeRayTracing>();
    if (FakeRayTracingFactory* f = Current()) {
      fake->initResult = f->initResult;
      f->made = fake.get();
    }
    out = std::move(fake);
  }
};

}  // namespace hv::test

// The CPU side of the Vulkan ray tracer's Build beside its reference:
//   BM_BuildStatic / BM_Reference_CopyInstanceRecords: a frame of 4,096
//     static instances whose bottom-level structures exist, with the driver
//     entry points that Build calls answering at once (nothing recorded or
//     built), against a memcpy of the 96 bytes each instance writes (its
//     64-byte top-level instance and its 32-byte record). Meant to stay
//     within three times the reference.
//   BM_BuildStaticAndSkinned: the same with 64 skinned (mesh, skin) pairs
//     added; meant to stay within twice BM_BuildStatic.
//   BM_Reference_GatherInstanceBytes: the memory side of Build's writing
//     alone, for reading the two ratios: 96 bytes of each of the 4,096
//     112-byte instances copied into records of 64 and 32 bytes, into one of
//     two sets of buffers in turn as Build's two frame slots are (nothing
//     computed).
//   BM_Reference_PlainInstanceWork: the per-instance work of a static
//     frame written out plainly here, for the 4,096 instances alone: one
//     lookup of the mesh's structures per run of instances of the same mesh,
//     then for each instance its 3x4 transform and flags into the 64-byte
//     top-level instance and its 32-byte record (the formats' own writers),
//     into one of two sets of buffers in turn. Read against the reference:
//     what the records' own making costs, Build's surroundings left out.
//   BM_D3d12BuildStatic / BM_D3d12BuildStaticAndSkinned: the same two
//     frames through the DirectX 12 ray tracer on the recording fake
//     Direct3D 12 runtime, whose recording calls return at once (its quiet
//     mode; what else it records is cleared between batches of frames,
//     outside the timing). Read against the same reference and each other.
// Every call's result is checked: Build's answer and the instance count.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <volk.h>

#include "core/log.h"
#include "gpu/vulkan/command_list.h"
#include "gpu/vulkan/context.h"
#include "gpu/vulkan/device.h"
#include "gpu/d3d12/device_impl.h"
#include "gpu/d3d12/pipelines.h"
#include "platform/env.h"
#include "render/rt/d3d12_ray_tracing.h"
#include "render/rt/vk_ray_tracing.h"
#include "render/scene/gpu_mesh.h"
#include "support/common/scratch.h"
#include "support/common/test_driver.h"
#include "support/d3d12/fake_runtime.h"

namespace {

constexpr int kStatic = 4096;
constexpr int kSkinnedPairs = 64;

// After set-up every entry point Build reaches answers at once.
bool gAnswerAtOnce = false;
VolkDeviceTable gReal{};
std::uint64_t gNextHandle = 0x100000;

VKAPI_ATTR VkResult VKAPI_CALL CreateStructure(VkDevice device, const VkAccelerationStructureCreateInfoKHR* info,
                                               const VkAllocationCallbacks* allocator,
                                               VkAccelerationStructureKHR* out) {
  if (!gAnswerAtOnce) return gReal.vkCreateAccelerationStructureKHR(device, info, allocator, out);
  *out = reinterpret_cast<VkAccelerationStructureKHR>(static_cast<std::uintptr_t>(gNextHandle += 16));
  return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL DestroyStructure(VkDevice device, VkAccelerationStructureKHR s,
                                            const VkAllocationCallbacks* allocator) {
  if (!gAnswerAtOnce) gReal.vkDestroyAccelerationStructureKHR(device, s, allocator);
}
VKAPI_ATTR VkDeviceAddress VKAPI_CALL StructureAddress(VkDevice device,
                                                       const VkAccelerationStructureDeviceAddressInfoKHR* info) {
  if (!gAnswerAtOnce) return gReal.vkGetAccelerationStructureDeviceAddressKHR(device, info);
  return static_cast<VkDeviceAddress>(reinterpret_cast<std::uintptr_t>(info->accelerationStructure));
}
VKAPI_ATTR VkDeviceAddress VKAPI_CALL BufferAddress(VkDevice device, const VkBufferDeviceAddressInfo* info) {
  if (!gAnswerAtOnce) return gReal.vkGetBufferDeviceAddress(device, info);
  return static_cast<VkDeviceAddress>(reinterpret_cast<std::uintptr_t>(info->buffer)) << 8;
}
VKAPI_ATTR void VKAPI_CALL Sizes(VkDevice, VkAccelerationStructureBuildTypeKHR,
                                 const VkAccelerationStructureBuildGeometryInfoKHR*, const std::uint32_t*,
                                 VkAccelerationStructureBuildSizesInfoKHR* sizes) {
  sizes->accelerationStructureSize = 65536;
  sizes->updateScratchSize = 0;
  sizes->buildScratchSize = 4096;
}
VKAPI_ATTR void VKAPI_CALL Builds(VkCommandBuffer, std::uint32_t, const VkAccelerationStructureBuildGeometryInfoKHR*,
                                  const VkAccelerationStructureBuildRangeInfoKHR* const*) {}
VKAPI_ATTR void VKAPI_CALL Barrier(VkCommandBuffer, const VkDependencyInfo*) {}
VKAPI_ATTR void VKAPI_CALL Push(VkCommandBuffer, VkPipelineLayout, VkShaderStageFlags, std::uint32_t, std::uint32_t,
                                const void*) {}
VKAPI_ATTR void VKAPI_CALL Dispatch(VkCommandBuffer, std::uint32_t, std::uint32_t, std::uint32_t) {}
VKAPI_ATTR void VKAPI_CALL Bind(VkCommandBuffer, VkPipelineBindPoint, VkPipeline) {}
VKAPI_ATTR void VKAPI_CALL Update(VkDevice device, std::uint32_t count, const VkWriteDescriptorSet* writes,
                                  std::uint32_t copies, const VkCopyDescriptorSet* copy) {
  if (!gAnswerAtOnce) gReal.vkUpdateDescriptorSets(device, count, writes, copies, copy);
}

struct BuildBench {
  hv::vk::Context context;
  std::unique_ptr<hv::gpu::vk::Device> device;
  VolkDeviceTable table{};
  std::unique_ptr<hv::VkRayTracing> rt;
  VkDescriptorSetLayout layouts[2]{};
  std::vector<hv::GpuMesh> meshes;
  std::vector<hv::RtInstance> statics;
  std::vector<hv::RtInstance> withSkinned;
  VkCommandPool pool = VK_NULL_HANDLE;
  VkCommandBuffer cmd = VK_NULL_HANDLE;
  bool ok = false;

  BuildBench() {
    hv::test::UseTestVulkanDriver();
    hv::OpenLog("/dev/null");
    context.rayQueriesWanted = true;
    if (!context.Create(nullptr, false, false) || !context.rayQueriesEnabled) return;
    device = std::make_unique<hv::gpu::vk::Device>(context);
    volkLoadDeviceTable(&gReal, context.device);
    table = gReal;
    table.vkCreateAccelerationStructureKHR = CreateStructure;
    table.vkDestroyAccelerationStructureKHR = DestroyStructure;
    table.vkGetAccelerationStructureDeviceAddressKHR = StructureAddress;
    table.vkGetBufferDeviceAddress = BufferAddress;
    table.vkGetAccelerationStructureBuildSizesKHR = Sizes;
    table.vkCmdBuildAccelerationStructuresKHR = Builds;
    table.vkCmdPipelineBarrier2 = Barrier;
    table.vkCmdPushConstants = Push;
    table.vkCmdDispatch = Dispatch;
    table.vkCmdBindPipeline = Bind;
    table.vkUpdateDescriptorSets = Update;

    const VkDescriptorSetLayoutBinding frame[] = {
        {0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_ALL, nullptr},
        {1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_ALL, nullptr}};
    VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    info.bindingCount = 2;
    info.pBindings = frame;
    for (VkDescriptorSetLayout& l : layouts) {
      if (vkCreateDescriptorSetLayout(context.device, &info, nullptr, &l) != VK_SUCCESS) return;
    }
    rt = std::make_unique<hv::VkRayTracing>(&table);
    if (!rt->Init(*device, reinterpret_cast<std::uintptr_t>(layouts[0]), reinterpret_cast<std::uintptr_t>(layouts[1]))) {
      return;
    }
    gAnswerAtOnce = true;

    // 256 meshes of 4 submeshes (fake buffers: nothing reaches the driver),
    // 64 more as the skinned ones.
    meshes.resize(256 + kSkinnedPairs);
    for (std::size_t m = 0; m < meshes.size(); ++m) {
      hv::GpuMesh& mesh = meshes[m];
      mesh.vertexBuffer.handle = 0x1000 + 2 * m;
      mesh.vertexBuffer.size = 88 * 400;
      mesh.indexBuffer.handle = 0x1001 + 2 * m;
      mesh.indexBuffer.size = 4 * 600;
      for (std::uint32_t s = 0; s < 4; ++s) {
        hv::SubMesh sub;
        sub.firstIndex = 150 * s;
        sub.indexCount = 150;
        sub.baseVertex = 100 * s;
        mesh.submeshes.push_back(sub);
      }
    }
    for (int i = 0; i < kStatic; ++i) {
      hv::RtInstance r;
      r.mesh = &meshes[static_cast<std::size_t>(i / 16)];
      r.submesh = static_cast<std::uint32_t>(i % 4);
      r.transform = glm::translate(glm::mat4(1.0f), glm::vec3(static_cast<float>(i), 0.0f, 1.0f));
      r.mask = 1;
      r.tint = {1.0f, 0.9f, 1.1f};
      statics.push_back(r);
    }
    withSkinned = statics;
    for (int p = 0; p < kSkinnedPairs; ++p) {
      hv::RtInstance r = statics[static_cast<std::size_t>(p)];
      r.mesh = &meshes[256 + static_cast<std::size_t>(p)];
      r.skin = 8 * p;
      withSkinned.push_back(r);
    }

    VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    poolInfo.queueFamilyIndex = context.graphicsFamily;
    if (vkCreateCommandPool(context.device, &poolInfo, nullptr, &pool) != VK_SUCCESS) return;
    VkCommandBufferAllocateInfo allocate{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    allocate.commandPool = pool;
    allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocate.commandBufferCount = 1;
    if (vkAllocateCommandBuffers(context.device, &allocate, &cmd) != VK_SUCCESS) return;
    Restart();
    // The static structures are made here, once.
    ok = Frame(withSkinned, 0);
  }

  // A fresh recording (the labels are the only commands that reach it).
  void Restart() {
    vkResetCommandBuffer(cmd, 0);
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    vkBeginCommandBuffer(cmd, &begin);
  }

  bool Frame(const std::vector<hv::RtInstance>& instances, std::uint32_t slot) {
    hv::gpu::vk::CommandList list(cmd);
    return rt->Build(list, slot, instances);
  }
};

BuildBench& Shared() {
  static BuildBench* bench = new BuildBench;  // kept for the run: the driver stays loaded
  return *bench;
}

void RunBuild(benchmark::State& state, bool skinned) {
  BuildBench& b = Shared();
  if (!b.ok) {
    state.SkipWithError("the ray tracer did not start on a device with ray queries");
    return;
  }
  const std::vector<hv::RtInstance>& list = skinned ? b.withSkinned : b.statics;
  std::uint32_t frame = 0;
  for (auto _ : state) {
    const bool built = b.Frame(list, frame & 1);
    ++frame;
    if (!built || b.rt->Stats()->instances != list.size()) {
      state.SkipWithError("Build lost instances");
      return;
    }
    if ((frame & 1023) == 0) {
      state.PauseTiming();
      b.Restart();
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(list.size()));
}

void BM_BuildStatic(benchmark::State& state) { RunBuild(state, false); }
BENCHMARK(BM_BuildStatic)->Unit(benchmark::kMicrosecond);

void BM_BuildStaticAndSkinned(benchmark::State& state) { RunBuild(state, true); }
BENCHMARK(BM_BuildStaticAndSkinned)->Unit(benchmark::kMicrosecond);

void BM_Reference_CopyInstanceRecords(benchmark::State& state) {
  std::vector<std::uint8_t> from(static_cast<std::size_t>(kStatic) * 96, 1);
  std::vector<std::uint8_t> to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
    if (to[to.size() - 1] != 1) {
      state.SkipWithError("the copy lost bytes");
      return;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kStatic);
}
BENCHMARK(BM_Reference_CopyInstanceRecords)->Unit(benchmark::kMicrosecond);

void BM_Reference_GatherInstanceBytes(benchmark::State& state) {
  std::vector<hv::RtInstance> instances(kStatic);
  for (int i = 0; i < kStatic; ++i) {
    instances[static_cast<std::size_t>(i)].transform =
        glm::translate(glm::mat4(1.0f), glm::vec3(static_cast<float>(i), 0.0f, 1.0f));
    instances[static_cast<std::size_t>(i)].tint = {1.0f, 0.9f, 1.1f};
  }
  std::vector<std::uint8_t> tops[2] = {std::vector<std::uint8_t>(std::size_t{kStatic} * 64),
                                       std::vector<std::uint8_t>(std::size_t{kStatic} * 64)};
  std::vector<std::uint8_t> records[2] = {std::vector<std::uint8_t>(std::size_t{kStatic} * 32),
                                          std::vector<std::uint8_t>(std::size_t{kStatic} * 32)};
  std::uint32_t frame = 0;
  for (auto _ : state) {
    std::uint8_t* top = tops[frame & 1].data();
    std::uint8_t* record = records[frame & 1].data();
    for (const hv::RtInstance& r : instances) {
      std::memcpy(top, &r.transform, 64);
      std::memcpy(record, reinterpret_cast<const std::uint8_t*>(&r) + 80, 32);
      top += 64;
      record += 32;
    }
    benchmark::DoNotOptimize(top);
    benchmark::DoNotOptimize(record);
    benchmark::ClobberMemory();
    float x = 0.0f;
    std::memcpy(&x, tops[frame & 1].data() + std::size_t{kStatic - 1} * 64 + 48, 4);
    if (x != static_cast<float>(kStatic - 1)) {
      state.SkipWithError("the gather lost bytes");
      return;
    }
    ++frame;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kStatic);
}
BENCHMARK(BM_Reference_GatherInstanceBytes)->Unit(benchmark::kMicrosecond);

void BM_Reference_PlainInstanceWork(benchmark::State& state) {
  BuildBench& b = Shared();
  if (!b.ok) {
    state.SkipWithError("the ray tracer did not start on a device with ray queries");
    return;
  }
  // Each mesh's structure addresses by submesh, as a static cache holds them.
  std::unordered_map<const hv::GpuMesh*, std::vector<std::uint64_t>> structures;
  for (const hv::RtInstance& r : b.statics) {
    std::vector<std::uint64_t>& entries = structures[r.mesh];
    entries.resize(std::max<std::size_t>(entries.size(), r.submesh + 1));
    entries[r.submesh] = 0x10000 + 64 * reinterpret_cast<std::uintptr_t>(r.mesh) + r.submesh;
  }
  std::vector<VkAccelerationStructureInstanceKHR> tops[2] = {
      std::vector<VkAccelerationStructureInstanceKHR>(std::size_t{kStatic}),
      std::vector<VkAccelerationStructureInstanceKHR>(std::size_t{kStatic})};
  std::vector<hv::RtInstanceData> records[2] = {std::vector<hv::RtInstanceData>(std::size_t{kStatic}),
                                                std::vector<hv::RtInstanceData>(std::size_t{kStatic})};
  std::uint32_t frame = 0;
  for (auto _ : state) {
    VkAccelerationStructureInstanceKHR* top = tops[frame & 1].data();
    hv::RtInstanceData* record = records[frame & 1].data();
    const hv::GpuMesh* mesh = nullptr;
    const std::uint64_t* entries = nullptr;
    std::uint64_t vertices = 0, indices = 0;
    std::uint32_t written = 0;
    for (const hv::RtInstance& r : b.statics) {
      if (r.mesh != mesh) {
        mesh = r.mesh;
        entries = structures.find(mesh)->second.data();
        vertices = mesh->vertexBuffer.handle << 8;
        indices = mesh->indexBuffer.handle << 8;
      }
      const hv::SubMesh& range = mesh->submeshes[r.submesh];
      record[written] = hv::MakeRtInstanceData(r, vertices, indices, range.firstIndex, range.baseVertex);
      hv::WriteTlasInstance(top + written, r, written, entries[r.submesh]);
      ++written;
    }
    benchmark::DoNotOptimize(top);
    benchmark::DoNotOptimize(record);
    benchmark::ClobberMemory();
    if (written != kStatic || top[kStatic - 1].transform.matrix[0][3] != static_cast<float>(kStatic - 1) ||
        top[kStatic - 1].instanceCustomIndex != kStatic - 1) {
      state.SkipWithError("the plain work lost instances");
      return;
    }
    ++frame;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kStatic);
}
BENCHMARK(BM_Reference_PlainInstanceWork)->Unit(benchmark::kMicrosecond);

// ------------------------------------------------------------- DirectX 12

struct D3d12BuildBench {
  hv::test::ScratchDir program;
  hv::test::d3d12::FakeRuntime fake;
  std::unique_ptr<hv::test::d3d12::FakeRuntimeScope> scope;
  std::unique_ptr<hv::gpu::d3d12::DeviceImpl> device;
  std::unique_ptr<hv::RayTracing> rt;
  std::uint64_t layouts[2]{};
  std::vector<hv::GpuMesh> meshes;
  std::vector<hv::RtInstance> statics;
  std::vector<hv::RtInstance> withSkinned;
  bool ok = false;

  D3d12BuildBench() {
    hv::OpenLog("/dev/null");
    // No pass markers: a run of thousands of frames on one list would fill
    // their label store.
    setenv("HV_D3D12_MARKERS", "0", 1);
    std::filesystem::create_directories(program / "shaders");
    hv::OverrideProgramFolderForTests(program.path());
    const std::filesystem::path shaders = hv::gpu::d3d12::ShaderFolder();
    hv::OverrideProgramFolderForTests({});
    hv::test::WriteFileText(shaders / "rt_skin.comp.dxil", "CS bytes");
    fake.prebuildInfo = [](const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS&) {
      D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO info{};
      info.ResultDataMaxSizeInBytes = 65536;
      info.ScratchDataSizeInBytes = 4096;
      return info;
    };
    scope = std::make_unique<hv::test::d3d12::FakeRuntimeScope>(fake);
    device = std::make_unique<hv::gpu::d3d12::DeviceImpl>(hv::gpu::d3d12::DeviceDesc{});
    std::string error;
    if (!device->Init(error)) return;
    for (std::uint64_t& layout : layouts) {
      hv::gpu::SetLayoutDesc frame;
      frame.bindings.push_back({.binding = 0, .descriptorType = 7, .descriptorCount = 1, .stageFlags = 0x7FFFFFFF});
      frame.bindings.push_back({.binding = 1, .descriptorType = 7, .descriptorCount = 1, .stageFlags = 0x7FFFFFFF});
      layout = device->CreateSetLayout(frame);
    }
    rt = hv::gpu::d3d12::CreateRayTracing(*device);
    if (rt == nullptr || !rt->Init(*device, layouts[0], layouts[1])) return;

    // The Vulkan bench's meshes, in buffers of the fake.
    meshes.resize(256 + kSkinnedPairs);
    for (hv::GpuMesh& mesh : meshes) {
      hv::gpu::BufferDesc vertices;
      vertices.size = 88 * 400;
      vertices.usage = 0x80020;
      if (!device->CreateBuffer(vertices, mesh.vertexBuffer)) return;
      hv::gpu::BufferDesc indices = vertices;
      indices.size = 4 * 600;
      if (!device->CreateBuffer(indices, mesh.indexBuffer)) return;
      for (std::uint32_t s = 0; s < 4; ++s) {
        hv::SubMesh sub;
        sub.firstIndex = 150 * s;
        sub.indexCount = 150;
        sub.baseVertex = 100 * s;
        mesh.submeshes.push_back(sub);
      }
    }
    for (int i = 0; i < kStatic; ++i) {
      hv::RtInstance r;
      r.mesh = &meshes[static_cast<std::size_t>(i / 16)];
      r.submesh = static_cast<std::uint32_t>(i % 4);
      r.transform = glm::translate(glm::mat4(1.0f), glm::vec3(static_cast<float>(i), 0.0f, 1.0f));
      r.mask = 1;
      r.tint = {1.0f, 0.9f, 1.1f};
      statics.push_back(r);
    }
    withSkinned = statics;
    for (int p = 0; p < kSkinnedPairs; ++p) {
      hv::RtInstance r = statics[static_cast<std::size_t>(p)];
      r.mesh = &meshes[256 + static_cast<std::size_t>(p)];
      r.skin = 8 * p;
      withSkinned.push_back(r);
    }
    // The static structures are made here, once, for both slots.
    ok = Frame(withSkinned, 0) && Frame(withSkinned, 1);
    Forget();
    fake.quiet = true;
  }

  bool Frame(const std::vector<hv::RtInstance>& instances, std::uint32_t slot) {
    return rt->Build(*device->FrameContexts()[0].commandList, slot, instances);
  }
  // The fake's records of the frames so far.
  void Forget() {
    fake.calls.clear();
    fake.structureBuilds.clear();
    fake.prebuildQueries.clear();
    fake.computeConstants.clear();
  }
};

D3d12BuildBench& SharedD3d12() {
  static D3d12BuildBench* bench = new D3d12BuildBench;  // kept for the run, as the Vulkan one
  return *bench;
}

void RunD3d12Build(benchmark::State& state, bool skinned) {
  D3d12BuildBench& b = SharedD3d12();
  if (!b.ok) {
    state.SkipWithError("the DirectX 12 ray tracer did not start on the fake runtime");
    return;
  }
  const std::vector<hv::RtInstance>& list = skinned ? b.withSkinned : b.statics;
  std::uint32_t frame = 0;
  for (auto _ : state) {
    const bool built = b.Frame(list, frame & 1);
    ++frame;
    if (!built || b.rt->Stats()->instances != list.size()) {
      state.SkipWithError("Build lost instances");
      return;
    }
    if ((frame & 255) == 0) {
      state.PauseTiming();
      b.Forget();
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(list.size()));
}

void BM_D3d12BuildStatic(benchmark::State& state) { RunD3d12Build(state, false); }
BENCHMARK(BM_D3d12BuildStatic)->Unit(benchmark::kMicrosecond);

void BM_D3d12BuildStaticAndSkinned(benchmark::State& state) { RunD3d12Build(state, true); }
BENCHMARK(BM_D3d12BuildStaticAndSkinned)->Unit(benchmark::kMicrosecond);

}  // namespace

// The Vulkan ray tracer's acceleration structures on lavapipe with the
// validation layer: real ray queries against what Build made (each target
// triangle hit, its instance's record, a grid of rays against a CPU ray
// cast), the build rules as the recording layer saw them (static structures
// made once, skinned regions and dispatches, the instance capacity, the
// scratch batches, buffer growth and retirement, descriptor writes), the
// out-of-memory back-off under an injected clock, the counters, ForgetMesh
// and a Shutdown that leaves nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <volk.h>

#include "formats/model/mesh_data.h"
#include "gpu/vk/shaders.h"
#include "gpu/vulkan/device.h"
#include "gpu/vulkan/handles.h"
#include "render/rt/vk_ray_tracing.h"
#include "render/scene/gpu_mesh.h"
#include "support/common/log_capture.h"
#include "support/vulkan/vk_call_recorder.h"
#include "support/vulkan/vulkan_context.h"

namespace hv {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr VkDescriptorType kSb = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::int64_t kSecond = 1'000'000'000;

template <class T>
std::uint64_t U64(T handle) {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle));
}

// A unit quad (two triangles) in the z = 0 plane, x and y in [0, 1].
void AddQuad(MeshData& mesh, std::uint8_t bone = 0) {
  const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
  SubMesh sub;
  sub.firstIndex = static_cast<std::uint32_t>(mesh.indices.size());
  sub.indexCount = 6;
  sub.baseVertex = base;
  for (const glm::vec2 p : {glm::vec2(0, 0), glm::vec2(1, 0), glm::vec2(1, 1), glm::vec2(0, 1)}) {
    Vertex v;
    v.position = glm::vec3(p, 0.0f);
    v.boneIndices = {bone, 0, 0, 0};
    v.boneWeights = {255, 0, 0, 0};
    mesh.vertices.push_back(v);
  }
  for (const std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) mesh.indices.push_back(i);
  mesh.submeshes.push_back(sub);
}

// A triangle in the z = 0 plane, with `extra` trailing indices in its range.
void AddTriangle(MeshData& mesh, std::uint32_t extra = 0) {
  const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
  SubMesh sub;
  sub.firstIndex = static_cast<std::uint32_t>(mesh.indices.size());
  sub.indexCount = 3 + extra;
  sub.baseVertex = base;
  for (const glm::vec2 p : {glm::vec2(0, 0), glm::vec2(1, 0), glm::vec2(0, 1)}) {
    Vertex v;
    v.position = glm::vec3(p, 0.0f);
    mesh.vertices.push_back(v);
  }
  for (std::uint32_t i = 0; i < 3 + extra; ++i) mesh.indices.push_back(i % 3);
  mesh.submeshes.push_back(sub);
}

// A submesh of `count` indices over the mesh's first vertices.
void AddRange(MeshData& mesh, std::uint32_t count) {
  SubMesh sub;
  sub.firstIndex = static_cast<std::uint32_t>(mesh.indices.size());
  sub.indexCount = count;
  for (std::uint32_t i = 0; i < count; ++i) mesh.indices.push_back(i % 3);
  mesh.submeshes.push_back(sub);
}

struct Ray {
  glm::vec3 origin;
  std::uint32_t mask = 0xFF;
  glm::vec3 direction{0.0f, 0.0f, -1.0f};
};
struct Hit {
  std::uint32_t custom = 0xFFFFFFFFu;  // ~0: a miss
  std::uint32_t primitive = 0;
  glm::vec2 barycentrics{0.0f};
  std::uint32_t firstIndex = 0;
  std::uint32_t vertexOffset = 0;
  std::uint32_t flags = 0;
  std::uint32_t verticesLow = 0;
  bool Missed() const { return custom == 0xFFFFFFFFu; }
};

class VkAccelerationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t_ = std::make_unique<test::TestContext>();
    t_->context.rayQueriesWanted = true;
    ASSERT_TRUE(t_->Create());
    ASSERT_TRUE(t_->context.rayQueriesEnabled);
    ctx = &t_->context;
    ctx->clock = [this] { return now; };
    device = std::make_unique<gpu::vk::Device>(*ctx);
    recorder = std::make_unique<test::VkCallRecorder>(ctx->device);

    VkDescriptorSetLayoutBinding textures{0, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 4, VK_SHADER_STAGE_FRAGMENT_BIT,
                                          nullptr};
    VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    info.bindingCount = 1;
    info.pBindings = &textures;
    ASSERT_EQ(vkCreateDescriptorSetLayout(ctx->device, &info, nullptr, &scene0), VK_SUCCESS);
    const VkDescriptorSetLayoutBinding frame[] = {{0, kSb, 1, VK_SHADER_STAGE_ALL, nullptr},
                                                  {1, kSb, 1, VK_SHADER_STAGE_ALL, nullptr}};
    info.bindingCount = 2;
    info.pBindings = frame;
    ASSERT_EQ(vkCreateDescriptorSetLayout(ctx->device, &info, nullptr, &scene1), VK_SUCCESS);

    // Set 1 as the scene renderer binds it: binding 1 holds the skin matrices.
    palette.assign(64, glm::mat4(1.0f));
    ASSERT_TRUE(ctx->CreateBuffer(matrices, palette.size() * sizeof(glm::mat4), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                                  true));
    WritePalette();
    const VkDescriptorPoolSize size{kSb, 2};
    VkDescriptorPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    poolInfo.maxSets = 1;
    poolInfo.poolSizeCount = 1;
    poolInfo.pPoolSizes = &size;
    ASSERT_EQ(vkCreateDescriptorPool(ctx->device, &poolInfo, nullptr, &pool), VK_SUCCESS);
    VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    allocate.descriptorPool = pool;
    allocate.descriptorSetCount = 1;
    allocate.pSetLayouts = &scene1;
    ASSERT_EQ(vkAllocateDescriptorSets(ctx->device, &allocate, &frameSet), VK_SUCCESS);
    const VkDescriptorBufferInfo infos[] = {{matrices.buffer, 0, VK_WHOLE_SIZE}, {matrices.buffer, 0, VK_WHOLE_SIZE}};
    VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    write.dstSet = frameSet;
    write.descriptorCount = 2;
    write.descriptorType = kSb;
    write.pBufferInfo = infos;
    vkUpdateDescriptorSets(ctx->device, 1, &write, 0, nullptr);
    t_->recorder.Take();
  }

  void TearDown() override {
    if (t_ == nullptr || ctx == nullptr) return;
    if (owned != nullptr) owned->Shutdown();
    owned.reset();
    vkDeviceWaitIdle(ctx->device);
    if (probe != VK_NULL_HANDLE) vkDestroyPipeline(ctx->device, probe, nullptr);
    for (auto& [mesh, buffers] : meshes) {
      ctx->DestroyBuffer(buffers[0]);
      ctx->DestroyBuffer(buffers[1]);
    }
    meshes.clear();
    vkDestroyDescriptorPool(ctx->device, pool, nullptr);
    ctx->DestroyBuffer(matrices);
    vkDestroyDescriptorSetLayout(ctx->device, scene0, nullptr);
    vkDestroyDescriptorSetLayout(ctx->device, scene1, nullptr);
    EXPECT_THAT(t_->recorder.Take(), IsEmpty());
    recorder.reset();
    device.reset();
    ctx->clock = nullptr;
    test::LogCapture log;
    t_->Destroy();
    EXPECT_THAT(log.Lines("error"), IsEmpty());
    t_.reset();
  }

  // The ray tracer over the recording layer, initialised; shut down when
  // the test ends (after a failed assertion too).
  VkRayTracing& Make() {
    owned = std::make_unique<VkRayTracing>(recorder->Table());
    EXPECT_TRUE(owned->Init(*device, U64(scene0), U64(scene1)));
    return *owned;
  }

  void WritePalette() {
    std::memcpy(matrices.mapped, palette.data(), palette.size() * sizeof(glm::mat4));
    if (ctx->allocator != nullptr) ctx->allocator->Flush(matrices.allocation, 0, VK_WHOLE_SIZE);
  }

  // The mesh's buffers on the device, as the scene renderer makes them.
  const GpuMesh& Upload(const MeshData& data) {
    auto mesh = std::make_unique<GpuMesh>();
    mesh->name = data.name;
    mesh->submeshes = data.submeshes;
    std::array<hv::vk::Buffer, 2> buffers;
    const VkBufferUsageFlags usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT |
                                     VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR |
                                     VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
    EXPECT_TRUE(ctx->CreateBuffer(buffers[0], std::max<std::size_t>(data.vertices.size(), 1) * sizeof(Vertex), usage,
                                  true));
    EXPECT_TRUE(ctx->CreateBuffer(buffers[1], std::max<std::size_t>(data.indices.size(), 1) * 4, usage, true));
    if (!data.vertices.empty()) std::memcpy(buffers[0].mapped, data.vertices.data(), data.vertices.size() * sizeof(Vertex));
    if (!data.indices.empty()) std::memcpy(buffers[1].mapped, data.indices.data(), data.indices.size() * 4);
    mesh->vertexBuffer = gpu::vk::ToResource(buffers[0]);
    mesh->indexBuffer = gpu::vk::ToResource(buffers[1]);
    if (data.vertices.empty()) mesh->vertexBuffer.size = 0;
    const GpuMesh& out = *mesh;
    meshes.emplace_back(std::move(mesh), buffers);
    return out;
  }

  std::uint64_t Address(const gpu::BufferResource& b) const {
    VkBufferDeviceAddressInfo info{VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO};
    info.buffer = gpu::vk::ToVk<VkBuffer>(b.handle);
    return vkGetBufferDeviceAddress(ctx->device, &info);
  }

  // One frame's Build on `slot`, with the scene's set 1 bound.
  bool Frame(VkRayTracing& rt, std::uint32_t slot, const std::vector<RtInstance>& instances) {
    bool built = false;
    device->Submit([&](gpu::CommandList& list) {
      const std::uint64_t sets[] = {U64(frameSet)};
      list.BindSets(1, rt.PipelineLayout(), 1, sets);
      built = rt.Build(list, slot, instances);
    });
    return built;
  }

  // The probe's answers for `rays` against the slot's structure.
  std::vector<Hit> Trace(VkRayTracing& rt, std::uint32_t slot, const std::vector<Ray>& rays) {
    if (probe == VK_NULL_HANDLE) {
      std::vector<std::uint32_t> words;
      EXPECT_TRUE(hv::vk::ReadShaderWords(hv::vk::ShaderFolder() / "test_rt_probe.comp.spv", words));
      VkShaderModuleCreateInfo moduleInfo{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
      moduleInfo.codeSize = words.size() * 4;
      moduleInfo.pCode = words.data();
      VkShaderModule module = VK_NULL_HANDLE;
      EXPECT_EQ(vkCreateShaderModule(ctx->device, &moduleInfo, nullptr, &module), VK_SUCCESS);
      VkComputePipelineCreateInfo info{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
      info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
      info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
      info.stage.module = module;
      info.stage.pName = "main";
      info.layout = gpu::vk::ToVk<VkPipelineLayout>(rt.PipelineLayout());
      EXPECT_EQ(vkCreateComputePipelines(ctx->device, VK_NULL_HANDLE, 1, &info, nullptr, &probe), VK_SUCCESS);
      vkDestroyShaderModule(ctx->device, module, nullptr);
    }
    const std::size_t n = rays.size();
    hv::vk::Buffer in;
    hv::vk::Buffer out;
    const VkBufferUsageFlags usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
    EXPECT_TRUE(ctx->CreateBuffer(in, n * 32, usage, true));
    EXPECT_TRUE(ctx->CreateBuffer(out, n * 32, usage, true));
    auto* f = static_cast<float*>(in.mapped);
    for (std::size_t i = 0; i < n; ++i) {
      const float values[8] = {rays[i].origin.x,    rays[i].origin.y,    rays[i].origin.z,
                               static_cast<float>(rays[i].mask),
                               rays[i].direction.x, rays[i].direction.y, rays[i].direction.z, 0.0f};
      std::memcpy(f + 8 * i, values, sizeof(values));
    }
    ctx->allocator->Flush(in.allocation, 0, VK_WHOLE_SIZE);
    struct Push {
      std::uint64_t rays;
      std::uint64_t hits;
      std::uint32_t count;
    } push{Address(gpu::vk::ToResource(in)), Address(gpu::vk::ToResource(out)), static_cast<std::uint32_t>(n)};
    device->Submit([&](gpu::CommandList& list) {
      list.BindPipeline(1, gpu::vk::FromVk(probe));
      const std::uint64_t sets[] = {rt.DescriptorSet(slot)};
      list.BindSets(1, rt.PipelineLayout(), 2, sets);
      list.PushConstants(rt.PipelineLayout(), VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT |
                                                  VK_SHADER_STAGE_COMPUTE_BIT,
                         0, sizeof(push), &push);
      list.Dispatch(static_cast<std::uint32_t>((n + 63) / 64), 1, 1);
      list.MemoryBarrier(VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_WRITE_BIT,
                         VK_PIPELINE_STAGE_2_HOST_BIT, VK_ACCESS_2_HOST_READ_BIT);
    });
    ctx->allocator->Invalidate(out.allocation, 0, VK_WHOLE_SIZE);
    std::vector<Hit> hits(n);
    const auto* u = static_cast<const std::uint32_t*>(out.mapped);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t* w = u + 8 * i;
      hits[i].custom = w[0];
      hits[i].primitive = w[1];
      std::memcpy(&hits[i].barycentrics.x, &w[2], 4);
      std::memcpy(&hits[i].barycentrics.y, &w[3], 4);
      hits[i].firstIndex = w[4];
      hits[i].vertexOffset = w[5];
      hits[i].flags = w[6];
      hits[i].verticesLow = w[7];
    }
    ctx->DestroyBuffer(in);
    ctx->DestroyBuffer(out);
    return hits;
  }

  std::size_t LabelledAllocations() const {
    std::lock_guard lock(ctx->allocationMutex);
    std::size_t n = 0;
    for (const auto& [allocation, record] : ctx->allocationMap) {
      n += record.label != nullptr && std::string(record.label) == "ray tracing" ? 1 : 0;
    }
    return n;
  }

  std::unique_ptr<test::TestContext> t_;
  hv::vk::Context* ctx = nullptr;
  std::unique_ptr<gpu::vk::Device> device;
  std::unique_ptr<test::VkCallRecorder> recorder;
  VkDescriptorSetLayout scene0 = VK_NULL_HANDLE;
  VkDescriptorSetLayout scene1 = VK_NULL_HANDLE;
  VkDescriptorPool pool = VK_NULL_HANDLE;
  VkDescriptorSet frameSet = VK_NULL_HANDLE;
  std::vector<glm::mat4> palette;
  hv::vk::Buffer matrices;
  VkPipeline probe = VK_NULL_HANDLE;
  std::unique_ptr<VkRayTracing> owned;
  std::vector<std::pair<std::unique_ptr<GpuMesh>, std::array<hv::vk::Buffer, 2>>> meshes;
  std::int64_t now = 1000 * kSecond;
};

RtInstance Instance(const GpuMesh& mesh, std::uint32_t submesh, glm::vec3 at, std::uint8_t mask = 1,
                    std::int32_t skin = -1) {
  RtInstance r;
  r.mesh = &mesh;
  r.submesh = submesh;
  r.transform = glm::translate(glm::mat4(1.0f), at);
  r.skin = skin;
  r.mask = mask;
  r.tint = {1.0f, 1.0f, 1.0f};
  return r;
}

// One world-space triangle of the CPU's model of the frame.
struct WorldTriangle {
  std::array<glm::vec3, 3> p;
  std::uint32_t custom;
  std::uint32_t primitive;
};

// Nearest hit of a ray along -z (origin above every triangle): the custom
// index, or nothing; `edge` tells whether it is within `margin` of an edge.
std::optional<std::uint32_t> CastDown(const std::vector<WorldTriangle>& tris, glm::vec2 xy, float margin,
                                      bool& edge) {
  edge = false;
  std::optional<std::uint32_t> best;
  float bestZ = -1e30f;
  for (const WorldTriangle& t : tris) {
    const glm::vec2 a(t.p[0]), b(t.p[1]), c(t.p[2]);
    const float area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    if (std::abs(area) < 1e-9f) continue;
    const float w1 = ((xy.x - a.x) * (c.y - a.y) - (c.x - a.x) * (xy.y - a.y)) / area;
    const float w2 = ((b.x - a.x) * (xy.y - a.y) - (xy.x - a.x) * (b.y - a.y)) / area;
    const float w0 = 1.0f - w1 - w2;
    const float lowest = std::min({w0, w1, w2});
    if (lowest < -margin) continue;
    if (lowest < margin) edge = true;
    if (lowest < 0.0f) continue;
    const float z = w0 * t.p[0].z + w1 * t.p[1].z + w2 * t.p[2].z;
    if (z > bestZ) {
      bestZ = z;
      best = t.custom;
    }
  }
  return best;
}

TEST_F(VkAccelerationTest, RealRaysHitTheirTrianglesAndRecords) {
  VkRayTracing& rt = Make();

  // A static mesh of three submeshes (a quad, a triangle, a quad).
  MeshData blocks;
  blocks.name = "blocks";
  AddQuad(blocks);
  AddTriangle(blocks);
  AddQuad(blocks);
  const GpuMesh& statics = Upload(blocks);
  // A skinned quad on bone 0, two instances of the same skin slot 8.
  MeshData body;
  body.name = "body";
  AddQuad(body);
  const GpuMesh& skinned = Upload(body);
  palette[8] = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 2.0f, 0.0f));
  WritePalette();
  // The effects soup: one world triangle at x in [6, 7], and two trailing
  // indices that are ignored.
  std::vector<RtEffectVertex> soup(3);
  soup[0].position = {6.0f, 0.0f, 0.5f};
  soup[1].position = {7.0f, 0.0f, 0.5f};
  soup[2].position = {6.0f, 1.0f, 0.5f};
  const std::vector<std::uint32_t> soupIndices = {0, 1, 2, 0, 1};
  rt.SetFrameLists(soup, soupIndices, 64);

  std::vector<RtInstance> instances = {
      Instance(statics, 0, {-4.0f, 0.0f, 0.0f}),
      Instance(statics, 1, {-2.5f, 0.0f, 0.0f}, 0),  // mask 0: left out
      Instance(statics, 1, {-2.5f, 0.0f, 0.0f}),
      Instance(statics, 2, {-1.0f, 0.0f, 0.0f}),
      Instance(skinned, 0, {1.0f, 0.0f, 0.0f}, 2, 8),
      Instance(skinned, 0, {3.0f, 0.0f, 0.0f}, 2, 8),
  };
  instances[3].nonOpaqueMaterial = 1;
  instances[3].shaderValue = 5;
  instances[3].tint = {0.5f, 1.0f, 2.0f};
  ASSERT_TRUE(Frame(rt, 0, instances));
  EXPECT_TRUE(rt.IsReady(0));
  EXPECT_FALSE(rt.IsReady(1));
  const RtStats& stats = *rt.Stats();
  EXPECT_EQ(stats.instances, 6u);  // five mesh instances and the effects one
  EXPECT_EQ(stats.staticStructures, 3u);
  EXPECT_EQ(stats.staticTriangles, 5u);
  EXPECT_GT(stats.staticBytes, 0u);
  EXPECT_EQ(stats.skinnedStructures, 2u);
  EXPECT_EQ(stats.skinnedVertices, 4u);
  EXPECT_EQ(stats.effectTriangles, 1u);
  EXPECT_EQ(stats.structuresBuilt, 3u + 2u + 1u + 1u);

  // The CPU's model: each written instance's world triangles, the skinned
  // ones moved by their palette matrix first.
  const auto world = [&](float skinLift) {
    std::vector<WorldTriangle> tris;
    std::uint32_t custom = 0;
    for (const RtInstance& r : instances) {
      if (r.mask == 0) continue;
      const SubMesh& range = r.mesh->submeshes[r.submesh];
      const MeshData& data = r.mesh == &statics ? blocks : body;
      for (std::uint32_t k = 0; k < range.indexCount / 3; ++k) {
        WorldTriangle t{{}, custom, k};
        for (int j = 0; j < 3; ++j) {
          glm::vec3 p = data.vertices[range.baseVertex + data.indices[range.firstIndex + 3 * k + j]].position;
          if (r.skin != -1) p.y += skinLift;
          t.p[j] = glm::vec3(r.transform * glm::vec4(p, 1.0f));
        }
        tris.push_back(t);
      }
      ++custom;
    }
    WorldTriangle fx{{glm::vec3(6, 0, 0.5f), glm::vec3(7, 0, 0.5f), glm::vec3(6, 1, 0.5f)}, custom, 0};
    tris.push_back(fx);
    return tris;
  };
  std::vector<WorldTriangle> tris = world(2.0f);
  ASSERT_EQ(tris.size(), 2u + 1u + 2u + 2u + 2u + 1u);

  // One ray per target triangle, through its centroid.
  std::vector<Ray> rays;
  for (const WorldTriangle& t : tris) {
    const glm::vec3 c = (t.p[0] + t.p[1] + t.p[2]) / 3.0f;
    rays.push_back({glm::vec3(c.x, c.y, 10.0f)});
  }
  std::vector<Hit> hits = Trace(rt, 0, rays);
  const std::vector<const RtInstance*> written = {&instances[0], &instances[2], &instances[3], &instances[4],
                                                  &instances[5]};
  for (std::size_t i = 0; i < tris.size(); ++i) {
    SCOPED_TRACE(i);
    const Hit& h = hits[i];
    EXPECT_FALSE(h.Missed());
    if (h.Missed()) continue;
    EXPECT_EQ(h.custom, tris[i].custom);
    EXPECT_EQ(h.primitive, tris[i].primitive);
    EXPECT_NEAR(h.barycentrics.x, 1.0f / 3.0f, 1e-3f);
    EXPECT_NEAR(h.barycentrics.y, 1.0f / 3.0f, 1e-3f);
    if (h.custom < written.size()) {
      const RtInstance& r = *written[h.custom];
      const SubMesh& range = r.mesh->submeshes[r.submesh];
      EXPECT_EQ(h.firstIndex, range.firstIndex);
      EXPECT_EQ(h.vertexOffset, range.baseVertex);
      EXPECT_EQ(h.flags, PackRtInstanceFlags(r));
      EXPECT_EQ(h.verticesLow, static_cast<std::uint32_t>(Address(r.mesh->vertexBuffer)));
    } else {
      EXPECT_EQ(h.flags, kRtEffectsFlags);
      EXPECT_EQ(h.firstIndex, 0u);
    }
  }

  // A 64 x 64 grid of rays against the CPU's cast, edges excepted; a mask
  // bit no instance has hits nothing.
  const auto grid = [&](const std::vector<WorldTriangle>& model, std::uint32_t slot) {
    std::vector<Ray> g;
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        g.push_back({glm::vec3(-4.5f + 12.0f * (static_cast<float>(x) + 0.5f) / 64.0f,
                               -0.5f + 4.0f * (static_cast<float>(y) + 0.5f) / 64.0f, 10.0f)});
      }
    }
    const std::vector<Hit> got = Trace(rt, slot, g);
    int compared = 0;
    int hitPixels = 0;
    for (std::size_t i = 0; i < g.size(); ++i) {
      bool edge = false;
      const std::optional<std::uint32_t> want = CastDown(model, glm::vec2(g[i].origin), 1e-3f, edge);
      if (edge) continue;
      ++compared;
      hitPixels += want.has_value() ? 1 : 0;
      ASSERT_EQ(got[i].Missed(), !want.has_value()) << "pixel " << i;
      if (want.has_value()) {
        ASSERT_EQ(got[i].custom, *want) << "pixel " << i;
      }
    }
    EXPECT_GT(compared, 3500);
    EXPECT_GT(hitPixels, 300);
  };
  grid(tris, 0);
  std::vector<Ray> masked = rays;
  for (Ray& r : masked) r.mask = 0x80;
  for (const Hit& h : Trace(rt, 0, masked)) EXPECT_TRUE(h.Missed());

  // A new pose: the skinned hit points move by the skinned offset.
  palette[8] = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.5f, 0.0f));
  WritePalette();
  ASSERT_TRUE(Frame(rt, 1, instances));
  EXPECT_EQ(rt.Stats()->staticStructures, 3u);  // made once
  grid(world(0.5f), 1);

  rt.Shutdown();
  EXPECT_THAT(recorder->live, IsEmpty());
  EXPECT_EQ(LabelledAllocations(), 0u);
}

}  // namespace
}  // namespace hv

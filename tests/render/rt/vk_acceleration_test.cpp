// The Vulkan ray tracer's acceleration structures on lavapipe with the
// validation layer: real ray queries against what Build made of fmdl models
// of ours loaded through the model cache (each target triangle hit, its
// instance's record, a grid of rays against a CPU ray cast), the build rules as the recording layer saw them (static structures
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

#include "formats/model/fmdl.h"
#include "formats/model/mesh_data.h"
#include "gpu/vk/shaders.h"
#include "gpu/vulkan/command_list.h"
#include "gpu/vulkan/device.h"
#include "gpu/vulkan/handles.h"
#include "render/models/model_cache.h"
#include "render/rt/vk_ray_tracing.h"
#include "render/scene/gpu_mesh.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/common/log_capture.h"
#include "support/formats/fmdl_writer.h"
#include "support/formats/ftex_writer.h"
#include "support/vulkan/vk_call_recorder.h"
#include "support/vulkan/vulkan_context.h"
#include "rt_test_models.h"
#include "vfs/vfs.h"

namespace hv {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr VkDescriptorType kSb = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
constexpr std::uint64_t kMiB = 1024 * 1024;
// The injected clock counts nanoseconds: moving `now` by this much is what ends the back-off that
// the log line gives as 1 s.
constexpr std::int64_t kSecond = 1'000'000'000;

// The gpu layer takes handles as 64-bit integers. The cast goes through uintptr_t because a
// pointer may only be reinterpreted as an integer wide enough to hold it; this relies on Vulkan's
// handle types being pointers, as they are on 64-bit targets.
template <class T>
std::uint64_t U64(T handle) {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle));
}

// A unit quad (two triangles) in the z = 0 plane, x and y in [0, 1], wholly
// on bone 0.
void AddQuad(MeshData& mesh) {
  // Both bases are read before anything is appended. The indices stay relative to baseVertex: a
  // second quad gets firstIndex 6 and baseVertex 4, yet its indices are 0 to 3 again, so a builder
  // that forgets the vertex offset would put it on the first quad's vertices.
  const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
  SubMesh sub;
  sub.firstIndex = static_cast<std::uint32_t>(mesh.indices.size());
  sub.indexCount = 6;
  sub.baseVertex = base;
  for (const glm::vec2 p : {glm::vec2(0, 0), glm::vec2(1, 0), glm::vec2(1, 1), glm::vec2(0, 1)}) {
    Vertex v;
    v.position = glm::vec3(p, 0.0f);
    v.boneIndices = {0, 0, 0, 0};
    // Weights are normalised bytes that add up to 255, so bone 0 has full weight and the other
    // three entries have none.
    v.boneWeights = {255, 0, 0, 0};
    mesh.vertices.push_back(v);
  }
  for (const std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) mesh.indices.push_back(i);
  mesh.submeshes.push_back(sub);
}

// A mesh named "quads" of `count` unit quads, a submesh each.
MeshData Quads(std::size_t count) {
  MeshData data;
  data.name = "quads";
  for (std::size_t i = 0; i < count; ++i) AddQuad(data);
  return data;
}

// A submesh of `count` indices over the mesh's first vertices.
void AddRange(MeshData& mesh, std::uint32_t count) {
  // Adds indices but no vertices, so the mesh needs at least three already. A count that is no
  // multiple of three is the purpose: 7 gives 0, 1, 2, 0, 1, 2, 0, the same triangle twice and one
  // index over, and 2 gives no triangle at all.
  SubMesh sub;
  sub.firstIndex = static_cast<std::uint32_t>(mesh.indices.size());
  sub.indexCount = count;
  for (std::uint32_t i = 0; i < count; ++i) mesh.indices.push_back(i % 3);
  mesh.submeshes.push_back(sub);
}

// The game's loading path on the test's device: models read through the
// file system (the test's files as its replacements), decoded, checked and
// uploaded by the model cache with the texture manager's material table.
struct CachedModels {
  // Model puts further images in here after the file system has been given it, so both hold the
  // one object. Order matters for the members below: the cache is made over the three before it
  // and, being declared last, is destroyed first.
  std::shared_ptr<test::MemoryOverrides> files = std::make_shared<test::MemoryOverrides>();
  Vfs vfs;
  TextureManager textures;
  SceneRenderer scene;
  std::unique_ptr<ModelCache> cache;
};

// The defaults describe a ray straight down that sees every instance with a non-zero mask; an
// instance is considered only when its mask and the ray's share a bit.
struct Ray {
  glm::vec3 origin;
  std::uint32_t mask = 0xFF;
  glm::vec3 direction{0.0f, 0.0f, -1.0f};
};
// One answer of the probe shader, in the order of its eight output words. The last four come from
// the record of the instance that was hit, so a test can tell a right hit with a wrong record from
// a wrong hit.
struct Hit {
  std::uint32_t custom = 0xFFFFFFFFu;  // ~0: a miss
  std::uint32_t primitive = 0;
  glm::vec2 barycentrics{0.0f};
  std::uint32_t firstIndex = 0;
  std::uint32_t vertexOffset = 0;
  std::uint32_t flags = 0;
  // The low half of the record's 64-bit vertex address, which is enough to tell one mesh's buffer
  // from another's here.
  std::uint32_t verticesLow = 0;
  bool Missed() const { return custom == 0xFFFFFFFFu; }
};

// The fixture owns a real device and stands in for the scene renderer around one ray tracer. A
// test gets the tracer from Make, meshes from Upload or Model, records and submits a Build with
// Frame, then asks Trace what rays hit in that slot. The recorder sees the calls that the tracer
// makes through its function table; the fixture's own Vulkan calls go to the device directly,
// which is why `live` can be empty after Shutdown while the fixture still has objects.
class VkAccelerationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t_ = std::make_unique<test::TestContext>();
    // Has to be set before Create, which makes the device; the assertion after it stops the test
    // if ray queries did not come with it.
    t_->context.rayQueriesWanted = true;
    ASSERT_TRUE(t_->Create());
    ASSERT_TRUE(t_->context.rayQueriesEnabled);
    ctx = &t_->context;
    // The clock reads the member each time it is called, so a test moves time by adding to `now`
    // and never has to sleep.
    ctx->clock = [this] { return now; };
    device = std::make_unique<gpu::vk::Device>(*ctx);
    recorder = std::make_unique<test::VkCallRecorder>(ctx->device);

    // Set 0 exists as a layout only. The tracer's pipeline layout needs one to be compatible with
    // the scene's, but no set is ever allocated from it.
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
    // Host-visible and mapped for its whole life, so that WritePalette can change poses between
    // frames. Both slots read this one buffer.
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
    // No dstBinding is given, so the write starts at binding 0. Its two descriptors run on into
    // binding 1, which Vulkan allows because the two bindings have the same type and stages. The
    // matrices thus sit at binding 1, and binding 0 merely gets something valid.
    write.dstSet = frameSet;
    write.descriptorCount = 2;
    write.descriptorType = kSb;
    write.pBufferInfo = infos;
    vkUpdateDescriptorSets(ctx->device, 1, &write, 0, nullptr);
    // Drops what the validation layer said during set-up, so the check in TearDown is about the
    // test itself.
    t_->recorder.Take();
  }

  void TearDown() override {
    // SetUp may have stopped at an assertion before the context existed; then there is nothing to
    // take down.
    if (t_ == nullptr || ctx == nullptr) return;
    // The tracer goes first, while the device, the meshes and the bound sets it refers to are
    // still there. A test may have called Shutdown already, so a second call has to do no harm.
    if (owned != nullptr) owned->Shutdown();
    owned.reset();
    if (models != nullptr) {
      // The cache's meshes and materials go before the texture manager they were made with, and
      // both before the device.
      if (models->cache != nullptr) models->cache->ReleaseGpu();
      models->cache.reset();
      models->textures.Release();
      models.reset();
    }
    // Nothing below may be destroyed while the queue still uses it. The buffers and the probe
    // pipeline are the fixture's own, so no one else waits for them.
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
    // Read after the fixture's objects are gone and before the context is, so a validation message
    // about a wrong destruction order above fails the test too.
    EXPECT_THAT(t_->recorder.Take(), IsEmpty());
    recorder.reset();
    device.reset();
    // The lambda holds a pointer to this fixture, so it is cleared before the context is
    // destroyed.
    ctx->clock = nullptr;
    // Listens only while the context is destroyed: an error logged there, by whatever finds
    // something wrong at the end, fails the test.
    test::LogCapture log;
    t_->Destroy();
    EXPECT_THAT(log.Lines("error"), IsEmpty());
    t_.reset();
  }

  // The ray tracer over the recording layer, initialised; shut down when
  // the test ends (after a failed assertion too).
  VkRayTracing& Make() {
    // Replaces any tracer made before, so a test that calls Make twice shuts the earlier one down
    // first. A failed Init is reported but the reference is still returned; it stays valid until
    // the next Make or TearDown.
    owned = std::make_unique<VkRayTracing>(recorder->Table());
    EXPECT_TRUE(owned->Init(*device, U64(scene0), U64(scene1)));
    return *owned;
  }

  // To be called after every change to `palette` and before the Frame that should see it; the
  // vector alone is invisible to the device.
  void WritePalette() {
    std::memcpy(matrices.mapped, palette.data(), palette.size() * sizeof(glm::mat4));
    // The mapped memory need not be host-coherent, and without a flush the device could skin with
    // the old matrices.
    if (ctx->allocator != nullptr) ctx->allocator->Flush(matrices.allocation, 0, VK_WHOLE_SIZE);
  }

  // The mesh's buffers on the device, as the scene renderer makes them.
  const GpuMesh& Upload(const MeshData& data) {
    // Held by pointer, so the reference handed out stays good when `meshes` grows with later
    // uploads. Instances store the mesh's address, and a moved mesh would look like another one to
    // the tracer.
    auto mesh = std::make_unique<GpuMesh>();
    mesh->name = data.name;
    mesh->submeshes = data.submeshes;
    std::array<hv::vk::Buffer, 2> buffers;
    // The tracer reaches these buffers by address, both as input of structure builds and as source
    // of the skinning shader, so they need the address and build-input usages besides the ones for
    // drawing.
    const VkBufferUsageFlags usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT |
                                     VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR |
                                     VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
    // Vulkan forbids buffers of size zero, so an empty mesh still gets room for one element; its
    // vertex resource is then reported with size 0 further down.
    EXPECT_TRUE(ctx->CreateBuffer(buffers[0], std::max<std::size_t>(data.vertices.size(), 1) * sizeof(Vertex), usage,
                                  true));
    EXPECT_TRUE(ctx->CreateBuffer(buffers[1], std::max<std::size_t>(data.indices.size(), 1) * 4, usage, true));
    if (!data.vertices.empty()) std::memcpy(buffers[0].mapped, data.vertices.data(), data.vertices.size() * sizeof(Vertex));
    if (!data.indices.empty()) std::memcpy(buffers[1].mapped, data.indices.data(), data.indices.size() * 4);
    mesh->vertexBuffer = gpu::vk::ToResource(buffers[0]);
    mesh->indexBuffer = gpu::vk::ToResource(buffers[1]);
    if (data.vertices.empty()) mesh->vertexBuffer.size = 0;
    const GpuMesh& out = *mesh;
    // The buffers are kept beside the mesh because the mesh only carries handles; TearDown
    // destroys them from here.
    meshes.emplace_back(std::move(mesh), buffers);
    return out;
  }

  // The model cache's entry of the fmdl image `bytes` at `path`; null when
  // it has no mesh.
  const ModelEntry* Model(const char* path, std::vector<std::uint8_t> bytes) {
    // The loading path is set up at the first model, so tests that only use Upload don't pay for a
    // texture manager and a cache.
    if (models == nullptr) {
      models = std::make_unique<CachedModels>();
      models->vfs.SetOverrides(models->files);
      EXPECT_TRUE(models->textures.Init(device.get()));
      models->scene.SetDevice(device.get());
      models->cache = std::make_unique<ModelCache>(models->vfs, models->scene, models->textures);
    }
    // The image has to be in place before Get, which reads the path through the file system. Each
    // test uses a path once, so the cache has no older entry for it.
    models->files->Put(path, std::move(bytes));
    const ModelEntry* entry = models->cache->Get(path);
    return entry != nullptr && entry->mesh != nullptr && entry->model != nullptr ? entry : nullptr;
  }

  // Only valid for buffers made with the device address usage, as those of Upload and Trace are.
  std::uint64_t Address(const gpu::BufferResource& b) const {
    VkBufferDeviceAddressInfo info{VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO};
    info.buffer = gpu::vk::ToVk<VkBuffer>(b.handle);
    return vkGetBufferDeviceAddress(ctx->device, &info);
  }

  // One frame's Build on `slot`, with the scene's set 1 bound.
  bool Frame(VkRayTracing& rt, std::uint32_t slot, const std::vector<RtInstance>& instances) {
    // Set inside the callback and returned afterwards, so this counts on Submit having run the
    // callback by the time it returns.
    bool built = false;
    device->Submit([&](gpu::CommandList& list) {
      const std::uint64_t sets[] = {U64(frameSet)};
      // The first argument is the bind point, 1 for compute, and the third is the set number. The
      // skinning dispatch within Build reads its matrices from set 1, so the set has to be bound
      // before Build is recorded.
      list.BindSets(1, rt.PipelineLayout(), 1, sets);
      built = rt.Build(list, slot, instances);
    });
    return built;
  }

  // One frame's Build on `slot` recorded into a command buffer that is then
  // dropped without being submitted, as when the frame cannot go in.
  bool DroppedFrame(VkRayTracing& rt, std::uint32_t slot, const std::vector<RtInstance>& instances) {
    // Recorded by hand, because going through Submit would send the work to the queue. Everything
    // up to the end of the command buffer matches Frame, so Build can't tell the two apart.
    VkCommandBufferAllocateInfo allocate{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    allocate.commandPool = ctx->commandPool;
    allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocate.commandBufferCount = 1;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    EXPECT_EQ(vkAllocateCommandBuffers(ctx->device, &allocate, &commands), VK_SUCCESS);
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    EXPECT_EQ(vkBeginCommandBuffer(commands, &begin), VK_SUCCESS);
    gpu::vk::CommandList list(commands);
    const std::uint64_t sets[] = {U64(frameSet)};
    list.BindSets(1, rt.PipelineLayout(), 1, sets);
    const bool built = rt.Build(list, slot, instances);
    EXPECT_EQ(vkEndCommandBuffer(commands), VK_SUCCESS);
    // The commands are freed without having run, so any structure they were to build has no
    // contents although Build has already counted it.
    vkFreeCommandBuffers(ctx->device, ctx->commandPool, 1, &commands);
    // Tells the tracer of that. Without this call it would take the slot and its new static
    // structures for built, and a later frame would trace structures that were never filled.
    rt.ForgetUnsubmitted(slot);
    return built;
  }

  // The probe's answers for `rays` against the slot's structure.
  std::vector<Hit> Trace(VkRayTracing& rt, std::uint32_t slot, const std::vector<Ray>& rays) {
    // Made at the first call and kept for the test. It uses the tracer's own pipeline layout, so
    // the probe reads set 2 just as the renderer's shaders can.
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
      // A shader module is needed only while pipelines are created from it.
      vkDestroyShaderModule(ctx->device, module, nullptr);
    }
    const std::size_t n = rays.size();
    hv::vk::Buffer in;
    hv::vk::Buffer out;
    const VkBufferUsageFlags usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
    // 32 bytes for each ray and for each answer: eight words either way. The list may not be
    // empty, as that would ask for buffers of size zero.
    EXPECT_TRUE(ctx->CreateBuffer(in, n * 32, usage, true));
    EXPECT_TRUE(ctx->CreateBuffer(out, n * 32, usage, true));
    auto* f = static_cast<float*>(in.mapped);
    for (std::size_t i = 0; i < n; ++i) {
      // Two groups of four floats, origin with mask and direction with padding. The mask travels
      // as a float, which is exact for 8-bit values: 0x80 arrives as 128.0.
      const float values[8] = {rays[i].origin.x,    rays[i].origin.y,    rays[i].origin.z,
                               static_cast<float>(rays[i].mask),
                               rays[i].direction.x, rays[i].direction.y, rays[i].direction.z, 0.0f};
      std::memcpy(f + 8 * i, values, sizeof(values));
    }
    ctx->allocator->Flush(in.allocation, 0, VK_WHOLE_SIZE);
    // Padded to 24 bytes by its 8-byte alignment, 8 + 8 + 4 and 4 unused. The shader finds both
    // buffers through these addresses, so no descriptor is needed for them.
    struct Push {
      std::uint64_t rays;
      std::uint64_t hits;
      std::uint32_t count;
    } push{Address(gpu::vk::ToResource(in)), Address(gpu::vk::ToResource(out)), static_cast<std::uint32_t>(n)};
    device->Submit([&](gpu::CommandList& list) {
      list.BindPipeline(1, gpu::vk::FromVk(probe));
      const std::uint64_t sets[] = {rt.DescriptorSet(slot)};
      // Set 2 is the tracer's own and differs by slot, which is how a test chooses whose structure
      // is traced.
      list.BindSets(1, rt.PipelineLayout(), 2, sets);
      // Vulkan wants a push to name all the stages of the layout's range that it overlaps, so the
      // graphics stages are listed although only compute reads it.
      list.PushConstants(rt.PipelineLayout(), VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT |
                                                  VK_SHADER_STAGE_COMPUTE_BIT,
                         0, sizeof(push), &push);
      // Rounded up to groups of 64 rays: 13 rays take one group, the grid's 4096 take 64. The
      // count in the push constants tells the shader where the real rays end.
      list.Dispatch(static_cast<std::uint32_t>((n + 63) / 64), 1, 1);
      // Makes the shader's writes available to the host. Invalidate below then discards what the
      // host may have cached; on memory that isn't coherent the read needs both.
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
      // The shader wrote floats into the word buffer; copying the bytes keeps them, where an
      // assignment would convert the integer's value.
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

  // Counts the context's live allocations that carry the tracer's label. Tests compare counts to
  // see buffers come, retire and go. The lock is the one that guards the map.
  std::size_t LabelledAllocations() const {
    std::lock_guard lock(ctx->allocationMutex);
    std::size_t n = 0;
    for (const auto& [allocation, record] : ctx->allocationMap) {
      n += record.label != nullptr && std::string(record.label) == "ray tracing" ? 1 : 0;
    }
    return n;
  }

  // Declared first and therefore destroyed last: it owns the context that `ctx` points into and
  // that everything below was made with.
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
  // Each mesh with its vertex and index buffer, in that order.
  std::vector<std::pair<std::unique_ptr<GpuMesh>, std::array<hv::vk::Buffer, 2>>> meshes;
  std::unique_ptr<CachedModels> models;
  // Starts well above zero, so a time computed as earlier than now stays positive.
  std::int64_t now = 1000 * kSecond;
};

// Skin -1 means a static instance; any slot from 0 up reads that matrix of the palette. The result
// points at the mesh, which has to outlive the frames it is used in. White is the tint that packs
// to zero, so by default the flags word shows only what a test sets.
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
  // The position among the instances that Build wrote, not the index in the list given to it.
  std::uint32_t custom;
  std::uint32_t primitive;
};

// Nearest hit of a ray along -z (origin above every triangle): the custom
// index, or nothing; `edge` tells whether it is within `margin` of an edge.
std::optional<std::uint32_t> CastDown(const std::vector<WorldTriangle>& tris, glm::vec2 xy, float margin,
                                      bool& edge) {
  // Works in the plane with signed areas. Since each weight is divided by the triangle's own
  // signed area, both windings give the same weights. For (0,0), (1,0), (0,1) and the point (0.2,
  // 0.2) the area is 1 and the weights are 0.6, 0.2 and 0.2, all positive, so it is inside.
  edge = false;
  std::optional<std::uint32_t> best;
  float bestZ = -1e30f;
  for (const WorldTriangle& t : tris) {
    const glm::vec2 a(t.p[0]), b(t.p[1]), c(t.p[2]);
    const float area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    // A triangle seen edge-on has no area to divide by and can't be hit from above.
    if (std::abs(area) < 1e-9f) continue;
    const float w1 = ((xy.x - a.x) * (c.y - a.y) - (c.x - a.x) * (xy.y - a.y)) / area;
    const float w2 = ((b.x - a.x) * (xy.y - a.y) - (xy.x - a.x) * (b.y - a.y)) / area;
    const float w0 = 1.0f - w1 - w2;
    const float lowest = std::min({w0, w1, w2});
    // The margin is in barycentric units. With 0.001, a lowest weight of -0.002 is clearly
    // outside, -0.0005 is a miss near an edge and 0.0005 a hit near an edge. The two near cases
    // set `edge`, also when another triangle lies above, so the caller leaves that ray out.
    if (lowest < -margin) continue;
    if (lowest < margin) edge = true;
    if (lowest < 0.0f) continue;
    const float z = w0 * t.p[0].z + w1 * t.p[1].z + w2 * t.p[2].z;
    // The ray comes from above, so the greatest z is the nearest hit; at equal heights the first
    // triangle of the list stays.
    if (z > bestZ) {
      bestZ = z;
      best = t.custom;
    }
  }
  return best;
}

TEST_F(VkAccelerationTest, RealRaysHitTheirTrianglesAndRecords) {
  VkRayTracing& rt = Make();

  // The meshes as the game loads them: fmdl models of ours through the
  // model cache. Two static models of several submeshes (blocks: a quad, a
  // triangle, a quad; steps: a triangle, a quad) and a skinned quad on bone
  // 0, two instances of the same skin slot 8.
  const ModelEntry* blocks = Model(kBlocksPath, BlocksModel());
  const ModelEntry* steps = Model(kStepsPath, StepsModel());
  const ModelEntry* body = Model(kBodyPath, BodyModel());
  ASSERT_NE(blocks, nullptr);
  ASSERT_NE(steps, nullptr);
  ASSERT_NE(body, nullptr);
  const GpuMesh& statics = *blocks->mesh;
  const GpuMesh& stepsMesh = *steps->mesh;
  const GpuMesh& skinned = *body->mesh;
  ASSERT_EQ(statics.submeshes.size(), 3u);
  ASSERT_EQ(stepsMesh.submeshes.size(), 2u);
  // The first two submeshes have 4 and 3 vertices, 6 and 3 indices. Offsets that are not zero are
  // what make the record checks below mean something.
  EXPECT_EQ(statics.submeshes[2].baseVertex, 7u);  // each submesh over vertices of its own
  EXPECT_EQ(statics.submeshes[2].firstIndex, 9u);
  EXPECT_FALSE(statics.skinned);
  EXPECT_TRUE(body->skinned);
  EXPECT_TRUE(skinned.skinned);
  // Lifts everything in skin slot 8 by 2 in y, so a build from the unskinned vertices would put
  // the quads where the grid expects nothing.
  palette[8] = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 2.0f, 0.0f));
  WritePalette();
  // The effects soup: one world triangle at x in [6, 7], and two trailing
  // indices that are ignored.
  std::vector<RtEffectVertex> soup(3);
  soup[0].position = {6.0f, 0.0f, 0.5f};
  soup[1].position = {7.0f, 0.0f, 0.5f};
  soup[2].position = {6.0f, 1.0f, 0.5f};
  const std::vector<std::uint32_t> soupIndices = {0, 1, 2, 0, 1};
  // Given once: the second frame further down expects the effects triangle again. Five indices
  // make one whole triangle.
  rt.SetFrameLists(soup, soupIndices, 64);

  // The two static models' instances alternate, so that Build looks each
  // mesh up more than once.
  std::vector<RtInstance> instances = {
      Instance(statics, 0, {-4.0f, 0.0f, 0.0f}),
      Instance(stepsMesh, 0, {4.5f, 0.0f, 0.0f}),
      Instance(statics, 1, {-2.5f, 0.0f, 0.0f}, 0),  // mask 0: left out
      Instance(statics, 1, {-2.5f, 0.0f, 0.0f}),
      Instance(stepsMesh, 1, {4.5f, 2.0f, 0.0f}),
      Instance(statics, 2, {-1.0f, 0.0f, 0.0f}),
      Instance(skinned, 0, {1.0f, 0.0f, 0.0f}, 2, 8),
      Instance(skinned, 0, {3.0f, 0.0f, 0.0f}, 2, 8),
  };
  // This instance gets a flags word with several fields set: 0x8 for the material, 5 << 4 = 0x50
  // for the shader value, 0x30 << 12 for red 0.5, nothing for green 1.0 and 0x1F << 24 for blue
  // 2.0, together 0x1F030058.
  instances[5].nonOpaqueMaterial = 1;
  instances[5].shaderValue = 5;
  instances[5].tint = {0.5f, 1.0f, 2.0f};
  ASSERT_TRUE(Frame(rt, 0, instances));
  EXPECT_TRUE(rt.IsReady(0));
  EXPECT_FALSE(rt.IsReady(1));
  const RtStats& stats = *rt.Stats();
  EXPECT_EQ(stats.instances, 8u);  // seven mesh instances and the effects one
  // One for each mesh and submesh pair in use, three of blocks and two of steps. They hold 2 + 1 +
  // 2 and 1 + 2 triangles.
  EXPECT_EQ(stats.staticStructures, 5u);
  EXPECT_EQ(stats.staticTriangles, 5u + 3u);
  EXPECT_GT(stats.staticBytes, 0u);
  EXPECT_EQ(stats.skinnedStructures, 2u);
  // Two structures but only the four vertices of one quad: both instances name the same mesh and
  // the same skin slot, so it is skinned once.
  EXPECT_EQ(stats.skinnedVertices, 4u);
  EXPECT_EQ(stats.effectTriangles, 1u);
  // The static ones, the skinned ones, the effects structure and the top level.
  EXPECT_EQ(stats.structuresBuilt, 5u + 2u + 1u + 1u);

  // The CPU's model: each written instance's world triangles from its
  // model as the cache decoded and uploaded it, the skinned ones moved by
  // their palette matrix first.
  const auto decoded = [&](const GpuMesh* mesh) -> const MeshData& {
    return mesh == &statics ? *blocks->model : mesh == &stepsMesh ? *steps->model : *body->model;
  };
  const auto world = [&](float skinLift) {
    std::vector<WorldTriangle> tris;
    std::uint32_t custom = 0;
    for (const RtInstance& r : instances) {
      // Skipped before `custom` is counted up, as custom indices number only the instances that
      // were written. The instance with mask 0 leaves no gap.
      if (r.mask == 0) continue;
      const SubMesh& range = r.mesh->submeshes[r.submesh];
      const MeshData& data = decoded(r.mesh);
      for (std::uint32_t k = 0; k < range.indexCount / 3; ++k) {
        WorldTriangle t{{}, custom, k};
        for (int j = 0; j < 3; ++j) {
          glm::vec3 p = data.vertices[range.baseVertex + data.indices[range.firstIndex + 3 * k + j]].position;
          // Before the instance's transform, as skinning happens in the mesh's own space. A plain
          // lift is enough because the palette matrix is a pure translation.
          if (r.skin != -1) p.y += skinLift;
          t.p[j] = glm::vec3(r.transform * glm::vec4(p, 1.0f));
        }
        tris.push_back(t);
      }
      ++custom;
    }
    // The effects instance comes after all mesh instances, so it gets the next index, 7. Its
    // vertices are already in world space.
    WorldTriangle fx{{glm::vec3(6, 0, 0.5f), glm::vec3(7, 0, 0.5f), glm::vec3(6, 1, 0.5f)}, custom, 0};
    tris.push_back(fx);
    return tris;
  };
  std::vector<WorldTriangle> tris = world(2.0f);
  ASSERT_EQ(tris.size(), 2u + 1u + 1u + 2u + 2u + 2u + 2u + 1u);

  // One ray per target triangle, through its centroid.
  std::vector<Ray> rays;
  for (const WorldTriangle& t : tris) {
    // No two of these triangles overlap seen from above, so a ray through a centroid can hit
    // nothing but its own. A centroid also has equal weights, hence the thirds below.
    const glm::vec3 c = (t.p[0] + t.p[1] + t.p[2]) / 3.0f;
    rays.push_back({glm::vec3(c.x, c.y, 10.0f)});
  }
  std::vector<Hit> hits = Trace(rt, 0, rays);
  // Looked up by custom index, so the instance with mask 0 is missing here on purpose.
  const std::vector<const RtInstance*> written = {&instances[0], &instances[1], &instances[3], &instances[4],
                                                  &instances[5], &instances[6], &instances[7]};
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
      // The record names the mesh's own vertex buffer for skinned instances as well; the skinned
      // positions serve only as build input.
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
        // Pixel centres over x from -4.5 to 7.5 and y from -0.5 to 3.5, which covers both poses
        // with empty space around them. The first ray is at (-4.40625, -0.46875).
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
      // Within the margin, rounding may decide either way on the device and on the CPU, so a
      // difference there would tell nothing.
      if (edge) continue;
      ++compared;
      hitPixels += want.has_value() ? 1 : 0;
      ASSERT_EQ(got[i].Missed(), !want.has_value()) << "pixel " << i;
      if (want.has_value()) {
        ASSERT_EQ(got[i].custom, *want) << "pixel " << i;
      }
    }
    // Guards against a grid that passes because nearly everything was skipped or missed. The
    // triangles cover 6.5 of the 48 square units, so about 555 of the 4096 rays should hit.
    EXPECT_GT(compared, 3500);
    EXPECT_GT(hitPixels, 300);
  };
  grid(tris, 0);
  std::vector<Ray> masked = rays;
  // The instances use mask bits 1, 2 and 64, none of which is in 0x80.
  for (Ray& r : masked) r.mask = 0x80;
  for (const Hit& h : Trace(rt, 0, masked)) EXPECT_TRUE(h.Missed());

  // A new pose: the skinned hit points move by the skinned offset.
  palette[8] = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.5f, 0.0f));
  WritePalette();
  // Built in the other slot. The skinned quads have to follow the new matrix while the static
  // structures are taken over as they are.
  ASSERT_TRUE(Frame(rt, 1, instances));
  EXPECT_EQ(rt.Stats()->staticStructures, 5u);  // made once
  grid(world(0.5f), 1);

  // Called here rather than left to TearDown so that what remains can be checked.
  rt.Shutdown();
  EXPECT_THAT(recorder->live, IsEmpty());
  EXPECT_EQ(LabelledAllocations(), 0u);
}

// The ray straight down onto the middle of a unit quad placed at `at`.
Ray Onto(glm::vec3 at) { return Ray{glm::vec3(at.x + 0.5f, at.y + 0.25f, 10.0f)}; }

// Each bottom-level structure needs its sizes asked for before it can be made, so this number
// standing still means that no new one was attempted.
std::size_t BottomQueries(const test::VkCallRecorder& r) {
  return static_cast<std::size_t>(std::count_if(r.sizeQueries.begin(), r.sizeQueries.end(), [](const auto& q) {
    return q.type == VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
  }));
}

TEST_F(VkAccelerationTest, AnEmptyListStillBuildsATopLevelStructure) {
  VkRayTracing& rt = Make();
  // No instance and no effects: ready, and a ray misses.
  ASSERT_TRUE(Frame(rt, 0, {}));
  EXPECT_TRUE(rt.IsReady(0));
  EXPECT_TRUE(rt.CanTrace(0));
  EXPECT_EQ(rt.Stats()->instances, 0u);
  // Only the top level. It is built even with nothing in it, so that shaders have a valid
  // structure to trace and simply miss.
  EXPECT_EQ(rt.Stats()->structuresBuilt, 1u);
  EXPECT_TRUE(Trace(rt, 0, {Ray{glm::vec3(0.2f, 0.2f, 10.0f)}})[0].Missed());

  // The effects instance alone: custom index 0 with the effects word.
  std::vector<RtEffectVertex> soup(3);
  soup[1].position = {1.0f, 0.0f, 0.0f};
  soup[2].position = {0.0f, 1.0f, 0.0f};
  rt.SetFrameLists(soup, std::vector<std::uint32_t>{0, 1, 2}, 64);
  ASSERT_TRUE(Frame(rt, 1, {}));
  EXPECT_EQ(rt.Stats()->instances, 1u);
  EXPECT_EQ(rt.Stats()->effectTriangles, 1u);
  const Hit h = Trace(rt, 1, {Ray{glm::vec3(0.2f, 0.2f, 10.0f)}})[0];
  ASSERT_FALSE(h.Missed());
  // Custom index 0, as there is no mesh instance before it.
  EXPECT_EQ(h.custom, 0u);
  EXPECT_EQ(h.flags, kRtEffectsFlags);
  // The effects mask: a ray without bit 64 misses.
  EXPECT_TRUE(Trace(rt, 1, {Ray{glm::vec3(0.2f, 0.2f, 10.0f), 0x3F}})[0].Missed());
}

TEST_F(VkAccelerationTest, SubmeshesWithoutStructuresAreLeftOutOnceAndForAll) {
  VkRayTracing& rt = Make();
  MeshData data;
  data.name = "ranges";
  AddQuad(data);
  AddRange(data, 2);  // too few indices
  AddRange(data, 7);  // two triangles and one index over
  const GpuMesh& mesh = Upload(data);
  // The order puts a submesh that can't be built first and one the mesh doesn't have, 7 of 3,
  // last. Leaving either out must not shift the records of the ones between.
  const std::vector<RtInstance> instances = {Instance(mesh, 1, {-3, 0, 0}), Instance(mesh, 0, {0, 0, 0}),
                                             Instance(mesh, 2, {3, 0, 0}), Instance(mesh, 7, {6, 0, 0})};
  for (int frame = 0; frame < 4; ++frame) {
    SCOPED_TRACE(frame);
    // Alternating the slots shows that static structures belong to the tracer and not to a slot:
    // four frames, and still one size query for each.
    ASSERT_TRUE(Frame(rt, static_cast<std::uint32_t>(frame % 2), instances));
    EXPECT_EQ(rt.Stats()->instances, 2u);
  }
  // One size query per submesh that has a structure, over all frames.
  EXPECT_EQ(BottomQueries(*recorder), 2u);
  EXPECT_EQ(rt.Stats()->staticStructures, 2u);
  // The quad's two and 7 / 3 = 2 from the odd range; the index left over is ignored.
  EXPECT_EQ(rt.Stats()->staticTriangles, 2u + 2u);
  ASSERT_FALSE(recorder->builds.empty());
  ASSERT_EQ(recorder->builds[0].size(), 2u);
  EXPECT_EQ(recorder->builds[0][1].range.primitiveCount, 2u);
  EXPECT_EQ(recorder->builds[0][1].range.primitiveOffset, 8u * 4u);  // after the quad's 6 and the 2
  // Custom indices stay dense: the 7-index submesh is instance 1.
  const std::vector<Hit> hits = Trace(rt, 1, {Onto({0, 0, 0}), Ray{glm::vec3(3.6f, 0.2f, 10.0f)},
                                              Ray{glm::vec3(-2.8f, 0.2f, 10.0f)}});
  EXPECT_EQ(hits[0].custom, 0u);
  EXPECT_EQ(hits[1].custom, 1u);
  EXPECT_EQ(hits[1].firstIndex, 8u);
  // Aimed at where the two-index submesh would stand.
  EXPECT_TRUE(hits[2].Missed());
}

TEST_F(VkAccelerationTest, TwoSkinnedInstancesShareOneRegionAndDispatch) {
  VkRayTracing& rt = Make();
  MeshData data;
  data.name = "skinned";
  for (int q = 0; q < 25; ++q) AddQuad(data);  // 100 vertices
  const GpuMesh& mesh = Upload(data);
  // Same mesh and same skin slot but different submeshes: what is shared is the skinned copy of
  // the whole mesh, and each instance still has a structure of its own.
  const std::vector<RtInstance> instances = {Instance(mesh, 0, {0, 0, 0}, 2, 4), Instance(mesh, 3, {2, 0, 0}, 2, 4)};
  ASSERT_TRUE(Frame(rt, 0, instances));

  ASSERT_EQ(recorder->pushes.size(), 1u);
  const test::VkCallRecorder::Push& push = recorder->pushes[0];
  EXPECT_EQ(push.stages, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT | VK_SHADER_STAGE_COMPUTE_BIT);
  EXPECT_EQ(push.offset, 0u);
  ASSERT_EQ(push.bytes.size(), 24u);
  RtSkinPush pushed;
  std::memcpy(&pushed, push.bytes.data(), 24);
  EXPECT_EQ(pushed.source, Address(mesh.vertexBuffer));
  EXPECT_EQ(pushed.vertexCount, 100u);
  EXPECT_EQ(pushed.skin, 4u);
  // One dispatch for the two instances, whose two groups cover the 100 vertices.
  EXPECT_THAT(recorder->dispatches, ElementsAre(std::array<std::uint32_t, 3>{2, 1, 1}));
  EXPECT_THAT(recorder->boundPipelines,
              Contains(std::pair(VK_PIPELINE_BIND_POINT_COMPUTE, rt.SkinningPipeline())));
  // The barrier right after the dispatch: shader writes to structure builds.
  const auto dispatch = std::find(recorder->calls.begin(), recorder->calls.end(), "vkCmdDispatch");
  ASSERT_NE(dispatch, recorder->calls.end());
  // Nothing may come between the two: the builds read the positions that this dispatch writes, and
  // without the barrier they could read the buffer before it is filled.
  EXPECT_EQ(*(dispatch + 1), "vkCmdPipelineBarrier2");
  EXPECT_THAT(recorder->barriers,
              Contains(test::VkCallRecorder::Barrier{
                  VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_WRITE_BIT,
                  VK_PIPELINE_STAGE_2_ACCELERATION_STRUCTURE_BUILD_BIT_KHR,
                  VK_ACCESS_2_ACCELERATION_STRUCTURE_READ_BIT_KHR | VK_ACCESS_2_SHADER_READ_BIT}));

  // Two structures in the skinned storage, each rounded up to 256 bytes.
  std::vector<VkAccelerationStructureCreateInfoKHR> skinnedInfos;
  for (const auto& s : recorder->structures) {
    if (s.info.type == VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR) skinnedInfos.push_back(s.info);
  }
  ASSERT_EQ(skinnedInfos.size(), 2u);
  EXPECT_EQ(skinnedInfos[0].buffer, skinnedInfos[1].buffer);
  EXPECT_EQ(skinnedInfos[0].offset, 0u);
  // Vulkan requires structures to start at multiples of 256 bytes within their buffer. A first
  // structure of 5000 bytes would put the second at 5120.
  EXPECT_EQ(skinnedInfos[1].offset, (skinnedInfos[0].size + 255) / 256 * 256);
  EXPECT_EQ(rt.Stats()->skinnedStructures, 2u);
  EXPECT_EQ(rt.Stats()->skinnedVertices, 100u);
  // Both read the one region: three floats a vertex from its start, each
  // from its own submesh's vertex offset on.
  ASSERT_FALSE(recorder->builds.empty());
  const std::vector<test::VkCallRecorder::Build>& built = recorder->builds[0];
  ASSERT_EQ(built.size(), 2u);
  EXPECT_EQ(built[0].triangles.vertexStride, 12u);
  EXPECT_EQ(built[0].triangles.vertexData.deviceAddress, pushed.destination);
  // Submesh 3 starts at vertex 3 * 4 = 12, and a skinned vertex is 12 bytes of position, so its
  // data begins 144 bytes into the region.
  EXPECT_EQ(built[1].triangles.vertexData.deviceAddress, pushed.destination + 12u * 12u);
  // Skinned structures are built again for each pose, so a quick build counts for more than quick
  // tracing.
  EXPECT_EQ(built[0].flags, VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_BUILD_BIT_KHR);

  // The next frame without skinned instances resets the skinned counts.
  ASSERT_TRUE(Frame(rt, 1, {}));
  EXPECT_EQ(rt.Stats()->skinnedStructures, 0u);
  EXPECT_EQ(rt.Stats()->skinnedVertices, 0u);
}

TEST_F(VkAccelerationTest, TheInstanceCapacityDoublesAndIsKept) {
  VkRayTracing& rt = Make();
  MeshData data;
  data.name = "quad";
  AddQuad(data);
  const GpuMesh& mesh = Upload(data);
  // Counts the writes to binding 0 of the first set that was allocated, the one that slot 0's
  // frames change here. The set has to be rewritten only when the object behind the binding is
  // replaced.
  const auto bindingZeroWrites = [&] {
    std::size_t n = 0;
    for (const auto& update : recorder->updates) {
      for (const auto& w : update) n += w.binding == 0 && w.set == recorder->allocatedSets[0] ? 1 : 0;
    }
    return n;
  };
  std::vector<RtInstance> ten(10, Instance(mesh, 0, {0, 0, 0}));
  ASSERT_TRUE(Frame(rt, 0, ten));
  ASSERT_TRUE(Frame(rt, 0, ten));
  EXPECT_EQ(bindingZeroWrites(), 1u);  // not every frame

  // One more than 1024, so the capacity has to double to 2048.
  std::vector<RtInstance> many(1025, Instance(mesh, 0, {0, 0, 0}));
  const std::size_t created = recorder->Count("vkCreateAccelerationStructureKHR");
  // Cleared so that only the next frame's queries are seen.
  recorder->sizeQueries.clear();
  ASSERT_TRUE(Frame(rt, 0, many));
  EXPECT_EQ(rt.Stats()->instances, 1025u);
  // The quad's bottom-level structure exists already, so the single new one is the larger top
  // level.
  EXPECT_EQ(recorder->Count("vkCreateAccelerationStructureKHR"), created + 1);
  ASSERT_FALSE(recorder->structures.empty());
  EXPECT_EQ(recorder->structures.back().info.type, VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR);
  ASSERT_EQ(recorder->sizeQueries.size(), 2u);
  // One query is made for the full capacity and one for the instances really there. Later frames
  // of up to 2048 can then use the same structure.
  EXPECT_EQ(recorder->sizeQueries[0].primitives, 2048u);
  EXPECT_EQ(recorder->sizeQueries[1].primitives, 1025u);
  EXPECT_EQ(bindingZeroWrites(), 2u);

  // Going back to ten instances keeps the larger structure: nothing is created and no descriptor
  // is written.
  ASSERT_TRUE(Frame(rt, 0, ten));
  EXPECT_EQ(recorder->Count("vkCreateAccelerationStructureKHR"), created + 1);
  EXPECT_EQ(bindingZeroWrites(), 2u);
  const Hit h = Trace(rt, 0, {Onto({0, 0, 0})})[0];
  EXPECT_FALSE(h.Missed());
}

TEST_F(VkAccelerationTest, ScratchBatchesAsRecorded) {
  struct Case {
    const char* name;
    std::vector<VkDeviceSize> scratch;
    // Zero is tried as well; it has to count as 1, since rounding to a multiple of 0 would divide
    // by zero.
    std::uint64_t alignment;  // what the device reports
    std::vector<std::size_t> batches;
    std::uint64_t bufferAtLeast;
  };
  // Two builds of 50 MiB fit into the 128 MiB budget and a third would need 150, hence 2 and 2. A
  // single build of 200 MiB raises the budget to its own size. The buffer holds the budget plus
  // one alignment of slack, grown by half: (128 MiB + 256) * 3 / 2 is 201326976 bytes. A size of 0
  // leaves the check out.
  const Case cases[] = {
      {"four of 50 MiB", {50 * kMiB, 50 * kMiB, 50 * kMiB, 50 * kMiB}, 256, {2, 2}, (128 * kMiB + 256) * 3 / 2},
      {"one of 200 MiB", {200 * kMiB}, 256, {1}, (200 * kMiB + 256) * 3 / 2},
      {"alignment 0", {1000, 1000}, 0, {2}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (owned != nullptr) owned->Shutdown();
    VkRayTracing& rt = Make();
    ctx->scratchAlignment = c.alignment;
    std::vector<RtInstance> instances;
    const MeshData data = Quads(c.scratch.size());
    const GpuMesh& mesh = Upload(data);
    for (std::uint32_t i = 0; i < c.scratch.size(); ++i) instances.push_back(Instance(mesh, i, {0, 0, 0}));
    recorder->builds.clear();
    // The recorder is shared by all cases, so the calls of the case before, and of Init, are
    // dropped.
    recorder->calls.clear();
    // Replaces the scratch sizes the device reports, in build order. The quads stay tiny, and only
    // the planning sees large numbers.
    recorder->scriptedScratch = c.scratch;
    ASSERT_TRUE(Frame(rt, 0, instances));
    ctx->scratchAlignment = 8;
    // The top level is built by a command of its own after the batches, as it reads the structures
    // they make.
    ASSERT_GE(recorder->builds.size(), c.batches.size() + 1);  // and the top level's
    const std::uint64_t a = std::max<std::uint64_t>(c.alignment, 1);
    for (std::size_t b = 0; b < c.batches.size(); ++b) {
      EXPECT_EQ(recorder->builds[b].size(), c.batches[b]) << b;
      for (const auto& build : recorder->builds[b]) EXPECT_EQ(build.scratch % a, 0u);
    }
    if (c.batches.size() == 2) {
      // The second batch writes over the scratch memory of the first, which is allowed only
      // because the barrier checked below separates them.
      EXPECT_EQ(recorder->builds[0][0].scratch, recorder->builds[1][0].scratch);  // each batch from the base
      EXPECT_EQ(recorder->builds[0][1].scratch - recorder->builds[0][0].scratch, 50 * kMiB);
    }
    // Each build command is followed by the build-to-build barrier.
    for (std::size_t i = 0; i < recorder->calls.size(); ++i) {
      if (recorder->calls[i] == "vkCmdBuildAccelerationStructuresKHR") {
        ASSERT_LT(i + 1, recorder->calls.size());
        EXPECT_EQ(recorder->calls[i + 1], "vkCmdPipelineBarrier2");
      }
    }
    EXPECT_THAT(recorder->barriers,
                Contains(test::VkCallRecorder::Barrier{VK_PIPELINE_STAGE_2_ACCELERATION_STRUCTURE_BUILD_BIT_KHR,
                                                       VK_ACCESS_2_ACCELERATION_STRUCTURE_WRITE_BIT_KHR,
                                                       VK_PIPELINE_STAGE_2_ACCELERATION_STRUCTURE_BUILD_BIT_KHR,
                                                       VK_ACCESS_2_ACCELERATION_STRUCTURE_READ_BIT_KHR |
                                                           VK_ACCESS_2_ACCELERATION_STRUCTURE_WRITE_BIT_KHR}));
    std::uint64_t largest = 0;
    {
      std::lock_guard lock(ctx->allocationMutex);
      for (const auto& [allocation, record] : ctx->allocationMap) largest = std::max(largest, record.size);
    }
    if (c.bufferAtLeast != 0) {
      EXPECT_GE(largest, c.bufferAtLeast);
      // The upper limit shows that the buffer was grown once and not sized for all four builds
      // together, which would need 200 MiB before growth.
      EXPECT_LT(largest, c.bufferAtLeast + 64 * 1024);
    }
    owned->Shutdown();
  }
}

TEST_F(VkAccelerationTest, AReplacedBufferGoesAtTheSlotsNextBuild) {
  VkRayTracing& rt = Make();
  std::vector<RtEffectVertex> soup(3);
  soup[1].position = {1.0f, 0.0f, 0.0f};
  soup[2].position = {0.0f, 1.0f, 0.0f};
  rt.SetFrameLists(soup, std::vector<std::uint32_t>{0, 1, 2}, 64);
  ASSERT_TRUE(Frame(rt, 0, {}));
  const std::size_t first = LabelledAllocations();
  // 200 vertices need 17600 bytes: the 4096-byte vertex buffer is replaced.
  soup.resize(200);
  rt.SetFrameLists(soup, std::vector<std::uint32_t>{0, 1, 2}, 64);
  ASSERT_TRUE(Frame(rt, 0, {}));
  // More than before, because the replaced buffer is still alive: commands recorded earlier for
  // this slot may refer to it.
  const std::size_t second = LabelledAllocations();
  EXPECT_GT(second, first);
  EXPECT_FALSE(Trace(rt, 0, {Ray{glm::vec3(0.2f, 0.2f, 10.0f)}})[0].Missed());
  ASSERT_TRUE(Frame(rt, 0, {}));
  // The slot's next build is the first point at which its earlier frame is known to be done, so
  // the old buffer goes there, and the count is back at the first frame's.
  EXPECT_LT(LabelledAllocations(), second);
  EXPECT_EQ(LabelledAllocations(), first);
}

TEST_F(VkAccelerationTest, TheBackOffAfterAFailedAllocation) {
  VkRayTracing& rt = Make();
  const MeshData data = Quads(2);
  const GpuMesh& mesh = Upload(data);
  const RtInstance old = Instance(mesh, 0, {0, 0, 0});
  const RtInstance fresh = Instance(mesh, 1, {2, 0, 0});
  // Slot 0 is ready and holds a static structure before anything fails, so the later checks can
  // tell what survives the failure.
  ASSERT_TRUE(Frame(rt, 0, {old}));

  // Slot 1's first Build: its two instance buffers, then the TLAS storage,
  // which fails; then every allocation fails for a while.
  const char* kLine = "ray tracing: the TLAS not allocated (out of video memory), tried again in 1 s";
  test::LogCapture log;
  ASSERT_TRUE(ctx->SetAllocationFailureInjection("3"));
  EXPECT_FALSE(Frame(rt, 1, {}));
  ASSERT_TRUE(ctx->SetAllocationFailureInjection("1+"));
  for (int i = 0; i < 3; ++i) {
    // Three quarter steps stay inside the second that began with the first failure, so no further
    // line may be logged however often Build is tried.
    now += kSecond / 4;
    EXPECT_FALSE(Frame(rt, 1, {}));
    EXPECT_FALSE(rt.CanTrace(1));
  }
  ctx->SetAllocationFailureInjection("");
  const std::vector<std::string> warnings = log.Lines("warn");
  EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                          [&](const std::string& l) { return l.find(kLine) != std::string::npos; }),
            1);
  EXPECT_FALSE(rt.IsReady(1));
  EXPECT_FALSE(rt.CanTrace(1));
  // The back-off doesn't take away a structure that is already there.
  EXPECT_TRUE(rt.CanTrace(0));  // ready

  // Within the second: no new static structure, while the old one traces.
  const std::size_t queries = BottomQueries(*recorder);
  // Build still succeeds in that second, with what exists: the new submesh is left out of the list
  // and tried again later, rather than failing the frame.
  ASSERT_TRUE(Frame(rt, 0, {old, fresh}));
  EXPECT_EQ(BottomQueries(*recorder), queries);
  EXPECT_EQ(rt.Stats()->instances, 1u);
  const std::vector<Hit> during = Trace(rt, 0, {Onto({0, 0, 0}), Onto({2, 0, 0})});
  EXPECT_EQ(during[0].custom, 0u);
  EXPECT_TRUE(during[1].Missed());

  // A second after the last failure: slot 1 may trace again, and the new
  // structure is made.
  now += kSecond;
  // True although slot 1 has no structure yet: CanTrace tells whether a Build is worth trying,
  // IsReady whether one has been made.
  EXPECT_TRUE(rt.CanTrace(1));
  ASSERT_TRUE(Frame(rt, 1, {old, fresh}));
  EXPECT_EQ(rt.Stats()->instances, 2u);
  EXPECT_EQ(rt.Stats()->staticStructures, 2u);
  EXPECT_FALSE(Trace(rt, 1, {Onto({2, 0, 0})})[0].Missed());
}

TEST_F(VkAccelerationTest, AScratchBufferThatCannotBeMadeUndoesTheNewStructures) {
  VkRayTracing& rt = Make();
  MeshData data;
  data.name = "quad";
  AddQuad(data);
  const GpuMesh& mesh = Upload(data);
  // The static storage is the first creation, the scratch buffer the second.
  test::LogCapture log;
  // Only the second creation fails; those after it succeed again. This reaches the point where the
  // static structure already exists but can't be built.
  ASSERT_TRUE(ctx->SetAllocationFailureInjection("2"));
  // The frame itself succeeds with an empty top level. The instance is missing until its structure
  // can be made.
  EXPECT_TRUE(Frame(rt, 0, {Instance(mesh, 0, {0, 0, 0})}));
  ctx->SetAllocationFailureInjection("");
  EXPECT_THAT(log.Lines("warn"),
              Contains(HasSubstr("ray tracing: the build scratch buffer not allocated (out of video memory), tried "
                                 "again in 1 s")));
  // The counters are taken back together with the structure, as it never got any contents.
  EXPECT_EQ(rt.Stats()->instances, 0u);
  EXPECT_EQ(rt.Stats()->staticStructures, 0u);
  EXPECT_EQ(rt.Stats()->staticBytes, 0u);
  // Nothing of the undone structure is left.
  std::size_t liveStructures = 0;
  for (const auto& [handle, function] : recorder->live) {
    liveStructures += function == "vkCreateAccelerationStructureKHR" ? 1 : 0;
  }
  // Anything more would be the undone structure, alive but never built.
  EXPECT_EQ(liveStructures, 1u);  // the slot's top level
  EXPECT_TRUE(Trace(rt, 0, {Onto({0, 0, 0})})[0].Missed());

  // Past the one second of the back-off, so the mesh is tried again and now gets its structure.
  now += 2 * kSecond;
  ASSERT_TRUE(Frame(rt, 1, {Instance(mesh, 0, {0, 0, 0})}));
  EXPECT_EQ(rt.Stats()->staticStructures, 1u);
  EXPECT_FALSE(Trace(rt, 1, {Onto({0, 0, 0})})[0].Missed());
}

TEST_F(VkAccelerationTest, AFrameThatNeverWentInLeavesItsStaticStructuresToBeBuiltAgain) {
  VkRayTracing& rt = Make();
  const MeshData data = Quads(2);
  const GpuMesh& mesh = Upload(data);
  // Submesh 0 is built by a frame that went in, submesh 1 first by one that
  // did not.
  ASSERT_TRUE(Frame(rt, 0, {Instance(mesh, 0, {0, 0, 0})}));
  const std::vector<RtInstance> both = {Instance(mesh, 0, {0, 0, 0}), Instance(mesh, 1, {2, 0, 0})};
  ASSERT_TRUE(DroppedFrame(rt, 1, both));
  EXPECT_FALSE(rt.IsReady(1));
  // Submesh 1 was counted while the dropped frame was recorded and is taken off again; submesh 0,
  // built by a frame that ran, stays.
  EXPECT_EQ(rt.Stats()->staticStructures, 1u);
  EXPECT_EQ(rt.Stats()->staticTriangles, 2u);

  ASSERT_TRUE(Frame(rt, 1, both));
  EXPECT_EQ(rt.Stats()->structuresBuilt, 2u);  // submesh 1 and the top level
  EXPECT_EQ(rt.Stats()->staticStructures, 2u);
  EXPECT_EQ(rt.Stats()->staticTriangles, 4u);
  const std::vector<Hit> hits = Trace(rt, 1, {Onto({0, 0, 0}), Onto({2, 0, 0})});
  EXPECT_EQ(hits[0].custom, 0u);
  EXPECT_EQ(hits[1].custom, 1u);
  EXPECT_EQ(hits[1].firstIndex, 6u);
  // A dropped frame that made nothing leaves the built structures alone.
  ASSERT_TRUE(DroppedFrame(rt, 0, both));
  ASSERT_TRUE(Frame(rt, 0, both));
  // Just the top level: both static structures survived the dropped frame, since that frame had
  // built neither.
  EXPECT_EQ(rt.Stats()->structuresBuilt, 1u);
  EXPECT_EQ(rt.Stats()->staticStructures, 2u);
}

TEST_F(VkAccelerationTest, ForgetMeshWaitsOnlyForATracedMesh) {
  VkRayTracing& rt = Make();
  const MeshData data = Quads(2);
  const GpuMesh& traced = Upload(data);
  // The same data and name in a mesh object of its own, so the tracer has to tell meshes apart by
  // object and not by content.
  const GpuMesh& untouched = Upload(data);
  ASSERT_TRUE(Frame(rt, 0, {Instance(traced, 0, {0, 0, 0}), Instance(traced, 1, {2, 0, 0})}));
  const std::size_t structures = recorder->live.size();
  const std::size_t waits = recorder->Count("vkDeviceWaitIdle");
  rt.ForgetMesh(untouched);
  // Waiting for the whole device is costly, so forgetting a mesh without structures must not do
  // it.
  EXPECT_EQ(recorder->Count("vkDeviceWaitIdle"), waits);
  const std::size_t allocations = LabelledAllocations();
  rt.ForgetMesh(traced);
  // Frames that trace these structures may still be running, so the device has to be idle before
  // they are destroyed.
  EXPECT_EQ(recorder->Count("vkDeviceWaitIdle"), waits + 1);
  EXPECT_EQ(recorder->live.size(), structures - 2);
  EXPECT_EQ(LabelledAllocations(), allocations - 2);
  rt.ForgetMesh(traced);
  // The first call removed all there was, so the second finds nothing and doesn't wait.
  EXPECT_EQ(recorder->Count("vkDeviceWaitIdle"), waits + 1);
  // Made again when traced again.
  ASSERT_TRUE(Frame(rt, 1, {Instance(traced, 0, {0, 0, 0})}));
  // A running count: the two made at first and the one made again. ForgetMesh doesn't lower it,
  // unlike the undoing of a structure that was never built.
  EXPECT_EQ(rt.Stats()->staticStructures, 3u);
}

TEST_F(VkAccelerationTest, ShutdownAfterFramesOfBothSlotsLeavesNothing) {
  VkRayTracing& rt = Make();
  MeshData data;
  data.name = "quad";
  AddQuad(data);
  const GpuMesh& mesh = Upload(data);
  std::vector<RtEffectVertex> soup(3);
  soup[1].position = {1.0f, 0.0f, 0.0f};
  soup[2].position = {0.0f, 1.0f, 0.0f};
  rt.SetFrameLists(soup, std::vector<std::uint32_t>{0, 1, 2}, 64);
  const auto allAllocations = [&] {
    std::lock_guard lock(ctx->allocationMutex);
    return ctx->allocationMap.size();
  };
  // Taken after Init and Upload, so the difference later is what the builds allocated.
  const std::size_t before = allAllocations();
  const std::size_t labelledBefore = LabelledAllocations();
  for (std::uint32_t frame = 0; frame < 5; ++frame) {
    // The same mesh once static and once skinned, with the effects on top, so every kind of
    // structure is used. Five frames bring each slot round at least twice.
    ASSERT_TRUE(Frame(rt, frame % 2, {Instance(mesh, 0, {0, 0, 0}), Instance(mesh, 0, {2, 0, 0}, 2, 0)}));
  }
  // Every allocation of the builds is under the label.
  EXPECT_GT(LabelledAllocations(), labelledBefore + 10);
  // Both counts grew by the same number, so no allocation of the builds is without the label, and
  // a label count of zero after Shutdown really means that nothing is left.
  EXPECT_EQ(allAllocations() - before, LabelledAllocations() - labelledBefore);
  rt.Shutdown();
  EXPECT_THAT(recorder->live, IsEmpty());
  EXPECT_EQ(LabelledAllocations(), 0u);
}

}  // namespace
}  // namespace hv

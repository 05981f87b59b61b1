// Pipelines built by the helpers, run on lavapipe: a triangle drawn with the
// graphics builder, a buffer filled by the compute builder, the timed
// creation's counters, and the pipeline cache saved by the saver.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "gpu/vk/check.h"
#include "gpu/vk/pipeline_cache_file.h"
#include "gpu/vk/pipeline_log.h"
#include "gpu/vk/pipeline_saver.h"
#include "gpu/vk/shaders.h"
#include "support/common/scratch.h"
#include "support/gpu/log_capture.h"
#include "support/gpu/vulkan_test_device.h"

namespace hv::vk {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

// Modules, layouts and pipelines made through the helpers below are recorded and destroyed in
// TearDown, even if an ASSERT leaves the test early. Pipeline caches, images, host buffers and
// descriptor pools are not recorded: the test that makes one destroys it.
class PipelineTest : public test::VulkanTest {
 protected:
  void SetUp() override {
    VulkanTest::SetUp();
    // A fatal failure inside the base SetUp returns from that function only, so it has to be asked
    // for here before going on.
    if (HasFatalFailure()) return;
    // The playing flag is not tied to a device or a fixture, so a value left by one test would
    // reach the next and change what pipeline creation logs. It is reset here and again in
    // TearDown.
    SetPlaying(false);
  }
  void TearDown() override {
    // Objects go before the ones they were built from, and all of them before the base TearDown,
    // while the device is still there to destroy them. After a failed SetUp the lists are empty
    // and the loops do nothing.
    for (VkPipeline p : pipelines_) vkDestroyPipeline(device, p, nullptr);
    for (VkPipelineLayout l : layouts_) vkDestroyPipelineLayout(device, l, nullptr);
    for (VkDescriptorSetLayout l : setLayouts_) vkDestroyDescriptorSetLayout(device, l, nullptr);
    for (VkShaderModule m : modules_) vkDestroyShaderModule(device, m, nullptr);
    SetPlaying(false);
    VulkanTest::TearDown();
  }

  // Loads a new module on each call, even for a name loaded before. A failed load returns null and
  // is not recorded.
  VkShaderModule Module(const char* name) {
    const VkShaderModule m = LoadShaderModule(device, name);
    if (m != VK_NULL_HANDLE) modules_.push_back(m);
    return m;
  }

  // Makes a pipeline layout with at most one push constant range, starting at offset 0, and at
  // most one descriptor set, which has a single storage buffer at binding 0 for the compute stage.
  VkPipelineLayout Layout(std::uint32_t pushBytes, VkShaderStageFlags stages, bool storageBuffer = false) {
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    if (storageBuffer) {
      VkDescriptorSetLayoutBinding binding{0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT};
      VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
      info.bindingCount = 1;
      info.pBindings = &binding;
      EXPECT_TRUE(Check(vkCreateDescriptorSetLayout(device, &info, nullptr, &setLayout), "vkCreateDescriptorSetLayout"));
      // The buffer fill test takes the layout for its descriptor set from the back of this list,
      // so the newest one has to be last.
      setLayouts_.push_back(setLayout);
    }
    VkPushConstantRange range{stages, 0, pushBytes};
    VkPipelineLayoutCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    // With a count of 0 Vulkan does not read the array, so pointing at a null set layout is fine.
    info.setLayoutCount = storageBuffer ? 1 : 0;
    info.pSetLayouts = &setLayout;
    // Vulkan allows neither a push constant range of size 0 nor one without stages. Leaving the
    // range out is what makes Layout(0, 0) a valid call.
    info.pushConstantRangeCount = pushBytes ? 1 : 0;
    info.pPushConstantRanges = &range;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    EXPECT_TRUE(Check(vkCreatePipelineLayout(device, &info, nullptr, &layout), "vkCreatePipelineLayout"));
    layouts_.push_back(layout);
    return layout;
  }

  // Hands the pipeline back unchanged, so it can be wrapped around a create call inside an
  // expectation.
  VkPipeline Keep(VkPipeline p) {
    if (p != VK_NULL_HANDLE) pipelines_.push_back(p);
    return p;
  }

  std::vector<VkPipeline> pipelines_;
  std::vector<VkPipelineLayout> layouts_;
  std::vector<VkDescriptorSetLayout> setLayouts_;
  std::vector<VkShaderModule> modules_;
};

// A 4x4 colour image with its own memory and view.
struct ColorImage {
  // Plain handles without a destructor: whoever calls MakeImage must call DestroyImage. The Vulkan
  // destroy and free calls ignore null, so an image that is only partly made can be passed there
  // too.
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkImageView view = VK_NULL_HANDLE;
};

// Failures are reported with EXPECT because the ASSERT macros contain a plain return and do not
// compile in a function that returns a value.
ColorImage MakeImage(test::VulkanTestDevice& vk, VkFormat format) {
  ColorImage out;
  VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = format;
  info.extent = {4, 4, 1};
  info.mipLevels = 1;
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  EXPECT_EQ(vkCreateImage(vk.device, &info, nullptr, &out.image), VK_SUCCESS);
  VkMemoryRequirements req;
  vkGetImageMemoryRequirements(vk.device, out.image, &req);
  VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  alloc.allocationSize = req.size;
  // Takes the lowest memory type the image allows: bits 0b0110 give type 1. Vulkan sets at least
  // one bit, so the count is defined. The type need not be visible to the host, since pixels are
  // read through a separate buffer.
  alloc.memoryTypeIndex = static_cast<std::uint32_t>(__builtin_ctz(req.memoryTypeBits));
  EXPECT_EQ(vkAllocateMemory(vk.device, &alloc, nullptr, &out.memory), VK_SUCCESS);
  // Memory has to be bound before a view of the image is made.
  vkBindImageMemory(vk.device, out.image, out.memory, 0);
  VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  view.image = out.image;
  view.viewType = VK_IMAGE_VIEW_TYPE_2D;
  view.format = format;
  view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  EXPECT_EQ(vkCreateImageView(vk.device, &view, nullptr, &out.view), VK_SUCCESS);
  return out;
}

// The view goes before its image and the image before its memory. The GPU must be done with all
// three. Clearing the handles makes a second call do nothing.
void DestroyImage(VkDevice device, ColorImage& image) {
  vkDestroyImageView(device, image.view, nullptr);
  vkDestroyImage(device, image.image, nullptr);
  vkFreeMemory(device, image.memory, nullptr);
  image = ColorImage{};
}

TEST_F(PipelineTest, GraphicsPipelineDrawsTheSolidColour) {
  // 16 bytes are the four floats of the colour pushed below.
  const VkPipelineLayout layout = Layout(16, VK_SHADER_STAGE_FRAGMENT_BIT);
  GraphicsPipelineInfo info;
  info.vertexShader = "test_fullscreen.vert";
  info.fragmentShader = "test_solid.frag";
  info.layout = layout;
  // Has to match the format of the view that is rendered to, because with dynamic rendering the
  // pipeline learns its attachment formats from here and not from a render pass.
  info.colorFormats = {VK_FORMAT_R8G8B8A8_UNORM};
  info.cullMode = VK_CULL_MODE_NONE;
  const VkPipeline pipeline =
      Keep(CreateGraphicsPipeline(device, info, Module("test_fullscreen.vert"), Module("test_solid.frag")));
  ASSERT_NE(pipeline, VK_NULL_HANDLE);

  ColorImage target = MakeImage(*vk, VK_FORMAT_R8G8B8A8_UNORM);
  test::VulkanTestDevice::HostBuffer readback;
  // 4 x 4 pixels of 4 bytes are 64 bytes.
  ASSERT_TRUE(vk->CreateHostBuffer(64, VK_BUFFER_USAGE_TRANSFER_DST_BIT, readback));
  const float color[4] = {1.0f, 0.5f, 0.0f, 1.0f};
  // The mapped pixels are read right after this call, which relies on Run returning once the GPU
  // has finished.
  ASSERT_TRUE(vk->Run([&](VkCommandBuffer cmd) {
    // UNDEFINED as the old layout lets the driver drop the contents; nothing is lost, as the
    // attachment is cleared on load.
    CmdImageBarrier(cmd, target.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_PIPELINE_STAGE_2_NONE, VK_ACCESS_2_NONE,
                    VK_IMAGE_LAYOUT_UNDEFINED, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                    VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, 1, 1);
    VkRenderingAttachmentInfo attachment{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    attachment.imageView = target.view;
    attachment.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    // No clear value is set, so the zeroed struct clears to transparent black. A pixel that the
    // triangle missed would read alpha 0 and fail the check for 255.
    attachment.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
    rendering.renderArea = {{0, 0}, {4, 4}};
    rendering.layerCount = 1;
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachments = &attachment;
    vkCmdBeginRendering(cmd, &rendering);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    const VkViewport viewport{0, 0, 4, 4, 0, 1};
    const VkRect2D scissor{{0, 0}, {4, 4}};
    // Vulkan requires state that a pipeline declares as dynamic to be set in the command buffer
    // before the draw; for such state the values in the pipeline info do not count.
    vkCmdSetViewport(cmd, 0, 1, &viewport);
    vkCmdSetScissor(cmd, 0, 1, &scissor);
    vkCmdSetCullMode(cmd, VK_CULL_MODE_NONE);
    vkCmdSetFrontFace(cmd, VK_FRONT_FACE_COUNTER_CLOCKWISE);
    // Stage and byte range must agree with the push constant range of the layout: fragment stage,
    // 0 to 16.
    vkCmdPushConstants(cmd, layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, 16, color);
    // No vertex buffer is bound, so the shader has to make the three positions itself. All 16
    // pixels are checked, so the triangle must cover the whole target.
    vkCmdDraw(cmd, 3, 1, 0, 0);
    vkCmdEndRendering(cmd);
    // Makes the colour writes visible to the copy and moves the image to the layout the copy
    // names. It stands after vkCmdEndRendering because a layout transition is not allowed inside
    // rendering.
    CmdImageBarrier(cmd, target.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                    VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                    VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_READ_BIT,
                    VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, 1, 1);
    // A row length and image height of 0 mean tightly packed rows, so pixel i starts at byte i *
    // 4: x = 1, y = 1 is pixel 5 at byte 20.
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {4, 4, 1};
    vkCmdCopyImageToBuffer(cmd, target.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback.buffer, 1, &region);
  }));
  const auto* pixels = static_cast<const std::uint8_t*>(readback.mapped);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(pixels[i * 4 + 0], 255) << i;
    // 0.5 * 255 is 127.5, which may be rounded either way, hence the tolerance of 1.
    EXPECT_NEAR(pixels[i * 4 + 1], 128, 1) << i;
    EXPECT_EQ(pixels[i * 4 + 2], 0) << i;
    EXPECT_EQ(pixels[i * 4 + 3], 255) << i;
  }
  vk->DestroyHostBuffer(readback);
  DestroyImage(device, target);
}

TEST_F(PipelineTest, ThreeAttachmentsStandardVertexDepthAndVertexOnly) {
  const VkPipelineLayout layout = Layout(0, 0);
  GraphicsPipelineInfo mrt;
  mrt.vertexShader = "test_fullscreen.vert";
  mrt.fragmentShader = "test_mrt.frag";
  mrt.layout = layout;
  mrt.colorFormats = {VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_R8G8B8A8_UNORM};
  // One entry for three colour targets: the builder has to accept a list shorter than
  // colorFormats.
  mrt.blendModes = {3};
  mrt.defaultBlendMode = 0;
  EXPECT_NE(Keep(CreateGraphicsPipeline(device, mrt, Module("test_fullscreen.vert"), Module("test_mrt.frag"))),
            VK_NULL_HANDLE);

  // Every attribute of the standard vertex, with depth test, write, bias and
  // (where the device has it) bounds; a stray attribute list is ignored.
  GraphicsPipelineInfo standard;
  standard.vertexShader = "test_standard_vertex.vert";
  standard.fragmentShader = "test_solid.frag";
  // test_solid.frag takes its colour from push constants, so it needs the 16 byte range that the
  // empty layout above lacks.
  standard.layout = Layout(16, VK_SHADER_STAGE_FRAGMENT_BIT);
  standard.colorFormats = {VK_FORMAT_B8G8R8A8_SRGB};
  standard.depthFormat = VK_FORMAT_D32_SFLOAT;
  standard.vertexKind = 1;
  standard.attributes = {{0, 0, VK_FORMAT_R8_UNORM, 0}};
  standard.vertexStride = 1;
  standard.depthTest = true;
  standard.depthWrite = true;
  standard.depthCompareOp = VK_COMPARE_OP_GREATER_OR_EQUAL;
  standard.cullMode = VK_CULL_MODE_BACK_BIT;
  standard.depthBias = true;
  // Depth bounds testing is an optional device feature, and switching it on where it is missing
  // would be invalid.
  standard.depthBounds = vk->depthBounds;
  // Builds one pipeline for each of the nine modes 0 to 8. A failure prints the mode through int,
  // as a uint8_t would come out as a character.
  for (std::uint8_t mode = 0; mode <= 8; ++mode) {
    standard.defaultBlendMode = mode;
    EXPECT_NE(Keep(CreateGraphicsPipeline(device, standard, Module("test_standard_vertex.vert"),
                                          Module("test_solid.frag"))),
              VK_NULL_HANDLE)
        << int(mode);
  }

  // Depth only, no fragment stage: named after the vertex shader.
  GraphicsPipelineInfo depthOnly;
  depthOnly.vertexShader = "test_standard_vertex.vert";
  depthOnly.layout = layout;
  depthOnly.depthFormat = VK_FORMAT_D32_SFLOAT;
  depthOnly.vertexKind = 1;
  depthOnly.depthTest = true;
  depthOnly.depthWrite = true;
  depthOnly.depthCompareOp = VK_COMPARE_OP_LESS;
  // Switched on only now, so the pipelines above are made without the "made while playing" line
  // and the capture sees exactly one.
  SetPlaying(true);
  test::LogCapture log;
  EXPECT_NE(Keep(CreateGraphicsPipeline(device, depthOnly, Module("test_standard_vertex.vert"), VK_NULL_HANDLE)),
            VK_NULL_HANDLE);
  EXPECT_THAT(log.Lines("info"),
              ElementsAre(MatchesRegex("pipeline: test_standard_vertex.vert made while playing in [0-9]+\\.[0-9] ms")));
}

TEST_F(PipelineTest, ComputePipelineFromFileFillsABuffer) {
  // The 8 bytes hold the two numbers pushed below, and the storage buffer flag adds the set layout
  // used for the descriptor set.
  const VkPipelineLayout layout = Layout(8, VK_SHADER_STAGE_COMPUTE_BIT, true);
  const VkPipeline pipeline = Keep(CreateComputePipelineFromFile(device, layout, "test_fill.comp"));
  ASSERT_NE(pipeline, VK_NULL_HANDLE);

  test::VulkanTestDevice::HostBuffer buffer;
  ASSERT_TRUE(vk->CreateHostBuffer(100 * 4, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, buffer));
  // Every word starts as 0xFFFFFFFF, a value the shader's results (1000 to 1089) cannot reach, so
  // a write past the count would be seen.
  std::memset(buffer.mapped, 0xFF, 400);
  VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1};
  VkDescriptorPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
  poolInfo.maxSets = 1;
  poolInfo.poolSizeCount = 1;
  poolInfo.pPoolSizes = &size;
  VkDescriptorPool pool = VK_NULL_HANDLE;
  ASSERT_EQ(vkCreateDescriptorPool(device, &poolInfo, nullptr, &pool), VK_SUCCESS);
  VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
  alloc.descriptorPool = pool;
  alloc.descriptorSetCount = 1;
  // The layout that Layout() pushed at the top of this test.
  alloc.pSetLayouts = &setLayouts_.back();
  VkDescriptorSet set = VK_NULL_HANDLE;
  ASSERT_EQ(vkAllocateDescriptorSets(device, &alloc, &set), VK_SUCCESS);
  VkDescriptorBufferInfo bufferInfo{buffer.buffer, 0, VK_WHOLE_SIZE};
  VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
  write.dstSet = set;
  write.descriptorCount = 1;
  write.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
  write.pBufferInfo = &bufferInfo;
  // The set has to point at the buffer before the dispatch that uses it is recorded and run.
  vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);

  // First value and count: element i becomes 1000 + i for the first 90, so values[89] is 1089, and
  // the last 10 of the 100 words stay untouched.
  const std::uint32_t push[2] = {1000, 90};
  ASSERT_TRUE(vk->Run([&](VkCommandBuffer cmd) {
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, layout, 0, 1, &set, 0, nullptr);
    vkCmdPushConstants(cmd, layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, 8, push);
    vkCmdDispatch(cmd, 2, 1, 1);
  }));
  const auto* values = static_cast<const std::uint32_t*>(buffer.mapped);
  for (std::uint32_t i = 0; i < 90; ++i) ASSERT_EQ(values[i], 1000 + i) << i;
  for (std::uint32_t i = 90; i < 100; ++i) ASSERT_EQ(values[i], 0xFFFFFFFFu) << i;
  // Destroying the pool also frees the set allocated from it.
  vkDestroyDescriptorPool(device, pool, nullptr);
  vk->DestroyHostBuffer(buffer);
}

// The failed load ends in a null pipeline and exactly one error line, which gives the full path
// with ".spv" added to the name.
TEST_F(PipelineTest, ComputePipelineOfAMissingShaderIsNull) {
  test::LogCapture log;
  EXPECT_EQ(CreateComputePipelineFromFile(device, Layout(0, 0), "no_such.comp"), VK_NULL_HANDLE);
  EXPECT_THAT(log.Lines("error"),
              ElementsAre("shader " + (ShaderFolder() / "no_such.comp.spv").string() + " not found"));
}

// Makes a cache, seeded with earlier data if there is any; an empty vector is passed as size 0 and
// a null pointer. The caller destroys the cache.
VkPipelineCache MakeCache(VkDevice device, const std::vector<std::uint8_t>& initial = {}) {
  VkPipelineCacheCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO};
  info.initialDataSize = initial.size();
  info.pInitialData = initial.empty() ? nullptr : initial.data();
  VkPipelineCache cache = VK_NULL_HANDLE;
  EXPECT_EQ(vkCreatePipelineCache(device, &info, nullptr, &cache), VK_SUCCESS);
  return cache;
}

TEST_F(PipelineTest, TimedCreationCountsPerDeviceAndWarmupThread) {
  const VkPipelineLayout layout = Layout(8, VK_SHADER_STAGE_COMPUTE_BIT, true);
  const VkShaderModule module = Module("test_fill.comp");
  VkComputePipelineCreateInfo info{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
  info.stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
  info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
  info.stage.module = module;
  info.stage.pName = "main";
  info.layout = layout;
  const VkComputePipelineCreateInfo three[3] = {info, info, info};

  // Not registered: made, but not counted.
  VkPipeline out[3] = {};
  // Creation works without a registered cache, but the device then has no counters, so the stats
  // read 0.
  ASSERT_EQ(CreateComputePipelinesTimed(device, 1, &info, nullptr, out, "unregistered"), VK_SUCCESS);
  Keep(out[0]);
  EXPECT_EQ(GetPipelineStats(device).computePipelines, 0u);

  const VkPipelineCache cache = MakeCache(device);
  RegisterPipelineCache(device, cache);
  test::LogCapture log;
  // The counters count pipelines and not calls: this one call adds 3.
  ASSERT_EQ(CreateComputePipelinesTimed(device, 3, three, nullptr, out, "three"), VK_SUCCESS);
  for (VkPipeline p : out) Keep(p);
  // Runs on a thread of its own so that the warm-up mark does not stick to the main test thread.
  // The join makes sure the fourth pipeline is counted before the stats are read.
  std::thread([&] {
    MarkWarmupThread();
    SetPlaying(true);  // warm-up threads never log the stutter line
    VkPipeline p = VK_NULL_HANDLE;
    EXPECT_EQ(CreateComputePipelinesTimed(device, 1, &info, nullptr, &p, "warm"), VK_SUCCESS);
    vkDestroyPipeline(device, p, nullptr);
  }).join();
  const PipelineStats stats = GetPipelineStats(device);
  // Warm-up pipelines are part of the total: 3 from the main thread and 1 from the warm-up thread.
  // The same holds for the times, so the total can't be below the warm-up share.
  EXPECT_EQ(stats.computePipelines, 4u);
  EXPECT_EQ(stats.graphicsPipelines, 0u);
  EXPECT_EQ(stats.warmupPipelines, 1u);
  EXPECT_GT(stats.totalNs, 0u);
  EXPECT_GE(stats.totalNs, stats.warmupNs);
  EXPECT_THAT(log.Lines(), IsEmpty());

  // The cache got the pipelines.
  std::size_t size = 0;
  EXPECT_EQ(vkGetPipelineCacheData(device, cache, &size, nullptr), VK_SUCCESS);
  EXPECT_GT(size, 0u);
  // Unregistered before it is destroyed, so that no later creation on this device picks up a dead
  // cache handle.
  UnregisterPipelineCache(device);
  vkDestroyPipelineCache(device, cache, nullptr);
}

// Collects what ties cache data to one driver and device; the 16 bytes are VK_UUID_SIZE. Saving
// and loading below use the same identity.
PipelineCacheIdentity IdentityOf(const VkPhysicalDeviceProperties& p) {
  PipelineCacheIdentity id;
  id.vendorId = p.vendorID;
  id.deviceId = p.deviceID;
  id.driverVersion = p.driverVersion;
  std::memcpy(id.uuid, p.pipelineCacheUUID, 16);
  return id;
}

TEST_F(PipelineTest, SaverWritesTheDriversCacheThatTheNextRunLoads) {
  test::ScratchDir dir;
  const PipelineCacheIdentity identity = IdentityOf(vk->properties);
  const std::filesystem::path path = PipelineCacheFilePath(dir.path(), identity);
  const VkPipelineCache cache = MakeCache(device);
  RegisterPipelineCache(device, cache);

  // The saver reads time through this hook, and the value is atomic because saving involves a
  // worker thread. The clock moves only when the test assigns it, which is why the expected line
  // says exactly 0 ms.
  std::atomic<std::uint64_t> now{1};
  PipelineSaverHooks hooks;
  hooks.now = [&] { return now.load(); };
  PipelineCacheSaver saver(hooks);
  saver.Start(device, cache, path, identity, {});

  const VkPipelineLayout layout = Layout(8, VK_SHADER_STAGE_COMPUTE_BIT, true);
  // Made after Start, so the saver finds one new pipeline to save, the "1 pipelines made" of the
  // log line. The log capture starts afterwards and sees only what the saver writes.
  Keep(CreateComputePipelineFromFile(device, layout, "test_fill.comp"));
  test::LogCapture log;
  saver.Tick();
  // Moves the clock on by exactly 3,000,000,000 between the two ticks.
  now = 3'000'000'001ull;
  saver.Tick();
  // Stop has to return before the file is read back. The single expected line says "while
  // running", so the save came from the ticks, and Stop adds no info line of its own.
  ASSERT_TRUE(saver.Stop());
  EXPECT_THAT(log.Lines("info"),
              ElementsAre(MatchesRegex("vulkan: pipeline cache saved [0-9]+ bytes while running \\(1 pipelines made, 0 "
                                       "ms on a worker\\)")));

  std::vector<std::uint8_t> loaded;
  std::string status;
  ASSERT_TRUE(LoadPipelineCacheFile(path, identity, loaded, status)) << status;
  // The first call asks for the size, the second fetches the data and sets size to the bytes
  // really written, so the vector is cut to that before the comparison.
  std::size_t size = 0;
  ASSERT_EQ(vkGetPipelineCacheData(device, cache, &size, nullptr), VK_SUCCESS);
  std::vector<std::uint8_t> current(size);
  ASSERT_EQ(vkGetPipelineCacheData(device, cache, &size, current.data()), VK_SUCCESS);
  current.resize(size);
  // Equal only because no pipeline was made on this cache since the save; creating one in between
  // could change its data.
  EXPECT_EQ(loaded, current);

  // The saved data seeds a new cache without complaint from the driver or
  // the validation layer.
  const VkPipelineCache next = MakeCache(device, loaded);
  EXPECT_NE(next, VK_NULL_HANDLE);
  vkDestroyPipelineCache(device, next, nullptr);
  UnregisterPipelineCache(device);
  vkDestroyPipelineCache(device, cache, nullptr);
}

}  // namespace
}  // namespace hv::vk

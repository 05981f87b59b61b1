// The Vulkan device over the shared lavapipe context: its report, buffers,
// images, samplers, descriptors, pipelines in batches and the shader cache,
// queries, submission and read-back. Validation errors fail each test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "gpu/allocation_scope.h"
#include "gpu/vulkan/device.h"
#include "support/common/test_driver.h"
#include "support/gpu/log_capture.h"
#include "support/vulkan/vulkan_context.h"

namespace hv::gpu::vk {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Transfer source is part of it because ReadImage copies out of the image after the pass has drawn
// to it.
constexpr std::uint32_t kColorTarget = kUsageColorAttachment | kUsageTransferSrc;

// The helpers check with EXPECT because ASSERT can't be used in a function that returns a value.
// After a failure they still return, so a test may go on with an empty target or a zero layout.
class VulkanDevice : public test::VulkanContextTest {
 protected:
  // Makes an image with one usage and aspect and hands it to the caller, who must give it back
  // with DestroyImage. Most callers want colour, so depth targets have to name their aspect.
  RenderTarget Target(Format format, std::uint32_t w, std::uint32_t h, std::uint32_t usage,
                      std::uint32_t aspect = VK_IMAGE_ASPECT_COLOR_BIT) {
    ImageDesc desc;
    desc.format = static_cast<std::uint32_t>(format);
    desc.width = w;
    desc.height = h;
    desc.usage = usage;
    desc.aspectMask = aspect;
    RenderTarget t;
    EXPECT_TRUE(device->CreateImage(desc, t));
    // The aspect is set on the record as well as in the description, since later transitions and
    // copies are given only the RenderTarget.
    t.aspectMask = aspect;
    return t;
  }

  // The caller owns the returned layout and destroys it once the pipelines made with it are done.
  // The tests here pass 16 bytes for the fragment stage, which is the four-float colour they push
  // before a draw.
  std::uint64_t Layout(std::uint32_t pushSize, std::uint32_t stages, std::vector<std::uint64_t> sets = {}) {
    PipelineLayoutDesc desc;
    desc.setLayouts = std::move(sets);
    desc.pushConstantSize = pushSize;
    desc.pushConstantStages = stages;
    const std::uint64_t layout = device->CreatePipelineLayout(desc);
    EXPECT_NE(layout, 0u);
    return layout;
  }

  // The common starting point of the pipeline tests, which change single fields of the copy they
  // get. The colour format has to match the targets drawn to, because dynamic rendering requires
  // pipeline and attachment formats to agree.
  static GraphicsPipelineDesc Solid(std::uint64_t layout) {
    GraphicsPipelineDesc desc;
    desc.vertexShader = "test_fullscreen.vert";
    desc.fragmentShader = "test_solid.frag";
    desc.layout = layout;
    desc.colorFormats = {Format::R8G8B8A8_UNORM};
    return desc;
  }

  // The RGBA8 pixel at (x, y) of read-back bytes.
  static std::array<std::uint8_t, 4> Pixel(const std::vector<std::uint8_t>& bytes, std::uint32_t width,
                                           std::uint32_t x, std::uint32_t y) {
    // Rows are tightly packed, four bytes a pixel. Pixel (3, 20) of a 32-wide image starts at byte
    // (20 * 32 + 3) * 4 = 2572.
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
    return {bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]};
  }
};

// Fixed numbers here hold for lavapipe only. The others are compared with what Vulkan itself
// reports, so that a driver update which moves a limit doesn't break the test.
TEST_F(VulkanDevice, ReportsTheAdapterAndItsDescriptorLimits) {
  const DeviceInfo* info = device->Capabilities();
  EXPECT_EQ(info->backend, Backend::Vulkan);
  EXPECT_THAT(info->adapterName, StartsWith("llvmpipe"));
  EXPECT_EQ(info->vendorId, 0x10005u);
  EXPECT_FALSE(info->luidValid);
  EXPECT_EQ(info->videoMemoryBytes, ctx->LargestDeviceLocalHeap());
  EXPECT_FALSE(info->rayTracing);
  EXPECT_FALSE(info->depthBounds);
  EXPECT_TRUE(info->dynamicDepthBias);
  EXPECT_EQ(info->timestampPeriodNs, ctx->properties.limits.timestampPeriod);
  EXPECT_EQ(info->descriptorLimit, 8192u);
  EXPECT_EQ(info->maxAnisotropy, 16.0f);
  // With descriptor indexing the per-stage limits are the update-after-bind
  // ones; hidden (the "no_indexing:" run), the plain ones.
  const bool hidden = test::DescriptorIndexingHidden();
  // The report has to follow what the run exposes and not what the driver could do, so the same
  // test covers both kinds of run.
  EXPECT_EQ(info->descriptorIndexing, !hidden);
  VkPhysicalDeviceVulkan12Properties v12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_PROPERTIES};
  VkPhysicalDeviceProperties2 p2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
  // The 1.2 structure must be linked into the chain before the query, or the driver never fills it
  // and the comparisons below would be made with zeros.
  p2.pNext = &v12;
  vkGetPhysicalDeviceProperties2(ctx->physicalDevice, &p2);
  if (hidden) {
    const VkPhysicalDeviceLimits& l = ctx->properties.limits;
    EXPECT_EQ(info->maxStageSampledImages, l.maxPerStageDescriptorSampledImages);
    EXPECT_EQ(info->maxStageSamplers, l.maxPerStageDescriptorSamplers);
    EXPECT_EQ(info->maxStageResources, l.maxPerStageResources);
  } else {
    EXPECT_EQ(info->maxStageSampledImages, v12.maxPerStageDescriptorUpdateAfterBindSampledImages);
    EXPECT_EQ(info->maxStageSamplers, v12.maxPerStageDescriptorUpdateAfterBindSamplers);
    EXPECT_EQ(info->maxStageResources, v12.maxPerStageUpdateAfterBindResources);
    // The sum is 8256, so both arrays have to fit in one stage at the same time, not each for
    // itself.
    EXPECT_GE(info->maxStageSampledImages, 8192u + 64u) << "the texture and cube arrays whole";
  }
}

// One description is reused for both buffers, so each field that differs has to be set again
// before the second call. Only the upload buffer may come back with a CPU address.
TEST_F(VulkanDevice, BuffersMapWhenTheCpuTouchesThemAndCountInTheMemoryQueries) {
  const std::uint64_t before = device->MemoryAllocated();
  BufferResource upload;
  BufferResource local;
  BufferDesc desc;
  // 3 MiB each, so the two together explain the 6 MiB that the memory queries below must reach.
  desc.size = 3 << 20;
  desc.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
  desc.upload = true;
  desc.name = "test upload";
  ASSERT_TRUE(device->CreateBuffer(desc, upload));
  desc.upload = false;
  // A buffer without a name is still entered in the allocation map, under the label "other".
  desc.name = nullptr;
  desc.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  ASSERT_TRUE(device->CreateBuffer(desc, local));
  EXPECT_NE(upload.mapped, nullptr);
  EXPECT_EQ(local.mapped, nullptr);
  EXPECT_EQ(upload.size, 3u << 20);
  {
    // The map is shared state of the context and is read under its mutex. The scope ends before
    // the next device calls, which may need the same mutex. A missing entry makes at() throw and
    // so fails the test.
    std::lock_guard lock(ctx->allocationMutex);
    EXPECT_STREQ(ctx->allocationMap.at(static_cast<hv::vk::Allocation*>(upload.allocation)).label, "test upload");
    EXPECT_STREQ(ctx->allocationMap.at(static_cast<hv::vk::Allocation*>(local.allocation)).label, "other");
  }
  std::memset(upload.mapped, 7, 1024);
  device->FlushBuffer(upload, 0, 1024);
  // The range starts in the middle and runs to the end of the buffer, which covers VK_WHOLE_SIZE
  // with an offset that isn't zero.
  device->InvalidateBuffer(upload, 512, VK_WHOLE_SIZE);
  // Blocks kept from earlier work may already hold them.
  EXPECT_GE(device->MemoryAllocated(), std::max<std::uint64_t>(before, 6u << 20));
  std::uint64_t used = 0;
  std::uint64_t budget = 0;
  device->MemoryBudget(used, budget);
  EXPECT_GE(used, 6u << 20);
  if (ctx->memoryBudgetExt) {
    // The driver's own budget of its device-local heap, at most the heap.
    EXPECT_GT(budget, 0u);
    // The smaller of the two values is expected, so a driver that offers more than its largest
    // device-local heap is cut down to that heap.
    EXPECT_EQ(budget, std::min(test::DriverDeviceLocalBudget(ctx->physicalDevice), ctx->LargestDeviceLocalHeap()));
  } else {
    // Without the extension: 80 % of the heap.
    EXPECT_EQ(budget, ctx->LargestDeviceLocalHeap() / 10 * 8);
  }
  // Destroying also clears the record, pointer included. That is what makes the second call on the
  // same record below harmless.
  device->DestroyBuffer(upload);
  device->DestroyBuffer(local);
  EXPECT_TRUE(upload.Empty());
  EXPECT_EQ(upload.mapped, nullptr);
  device->DestroyBuffer(upload);  // empty: nothing to do
}

// A depth of zero in the description is taken as one layer of depth, so the record must show 1 and
// not the 0 that was asked for.
TEST_F(VulkanDevice, ImagesTakeDepthZeroAsOneAndHaveNoCpuAddress) {
  ImageDesc desc;
  desc.format = static_cast<std::uint32_t>(Format::R8G8B8A8_UNORM);
  desc.width = 16;
  desc.height = 8;
  desc.depth = 0;
  desc.mipCount = 3;
  desc.usage = kUsageSampled | kUsageTransferDst;
  desc.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
  desc.name = "test image";
  ImageResource image;
  ASSERT_TRUE(device->CreateImage(desc, image));
  EXPECT_NE(image.view, 0u);
  EXPECT_EQ(image.depth, 1u);
  EXPECT_EQ(image.mipCount, 3u);
  EXPECT_EQ(image.format, Format::R8G8B8A8_UNORM);
  // An image record has no CPU address while it lives, and asking again after its destruction has
  // to give null as well.
  EXPECT_EQ(device->MappedPointer(image), nullptr);
  // The device is shared with other tests, so the count is compared with its value here and not
  // with zero.
  const std::uint64_t destroyed = device->DestroyedImageCount();
  device->DestroyImage(image);
  EXPECT_TRUE(image.Empty());
  // A destroyed record goes back to its defaults, and the default is one mip level, not zero.
  EXPECT_EQ(image.mipCount, 1u);
  EXPECT_EQ(device->MappedPointer(image), nullptr);
  EXPECT_EQ(device->DestroyedImageCount(), destroyed + 1);
  // An empty record destroys nothing and is not counted.
  device->DestroyImage(image);
  EXPECT_EQ(device->DestroyedImageCount(), destroyed + 1);
}

// Vulkan doesn't allow a sampler whose anisotropy is above the device limit. If the 64 reached the
// driver unclamped, the validation layer would object and fail the test even though a handle came
// back.
TEST_F(VulkanDevice, SamplersClampAnisotropyToTheDevice) {
  SamplerDesc desc;
  desc.magFilter = VK_FILTER_LINEAR;
  desc.minFilter = VK_FILTER_LINEAR;
  desc.maxAnisotropy = 64.0f;  // above lavapipe's 16
  desc.maxLod = 8.0f;
  const std::uint64_t anisotropic = device->CreateSampler(desc);
  EXPECT_NE(anisotropic, 0u);
  desc.maxAnisotropy = 1.0f;
  // The second sampler keeps the filters and the LOD range of the first and adds the depth
  // comparison, with anisotropy down at 1.
  desc.compareEnable = true;
  desc.compareOp = VK_COMPARE_OP_GREATER_OR_EQUAL;
  const std::uint64_t shadow = device->CreateSampler(desc);
  EXPECT_NE(shadow, 0u);
  device->DestroySampler(anisotropic);
  device->DestroySampler(shadow);
  // A zero handle is accepted and does nothing, so callers need no check of their own.
  device->DestroySampler(0);
}

// The number of sets made is the smaller of the two list lengths. The pool has room for exactly
// the four sets the test takes: two, then one, then one by the single call.
TEST_F(VulkanDevice, AllocateSetsFillsAsManySetsAsBothListsHold) {
  SetLayoutDesc layoutDesc;
  layoutDesc.bindings = {{0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, 0}};
  const std::uint64_t layout = device->CreateSetLayout(layoutDesc);
  ASSERT_NE(layout, 0u);
  DescriptorPoolDesc poolDesc;
  poolDesc.sizes = {{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 4}};
  poolDesc.maxSets = 4;
  const std::uint64_t pool = device->CreateDescriptorPool(poolDesc);
  ASSERT_NE(pool, 0u);
  const std::uint64_t layouts[3] = {layout, layout, layout};
  // 77 marks an output that was not written, which tells it apart from both a real handle and a
  // zeroed one.
  std::uint64_t two[2] = {77, 77};
  // Three layouts against two outputs: two sets are made and the third layout is left over without
  // an error.
  EXPECT_TRUE(device->AllocateSets(pool, layouts, two));
  EXPECT_NE(two[0], 0u);
  EXPECT_NE(two[1], 0u);
  EXPECT_NE(two[1], two[0]);
  std::uint64_t three[3] = {77, 77, 77};
  // One layout against three outputs: only the first output is filled, and the 77 in the second
  // shows that the rest stay untouched.
  EXPECT_TRUE(device->AllocateSets(pool, std::span(layouts, 1), three));
  EXPECT_NE(three[0], 0u);
  EXPECT_EQ(three[1], 77u);
  EXPECT_NE(device->AllocateSet(pool, layout, 0), 0u);
  // Destroying the pool frees the sets taken from it, so they are not given back one by one.
  device->DestroyDescriptorPool(pool);
  device->DestroySetLayout(layout);
}

// A layout and pool that ask for descriptor-indexing flags: on a device
// without them (the "no_indexing:" run) the flags are dropped with one
// warning; on the tests' device, which has them, they are kept silently.
// Either way the set is made, without a validation error.
TEST_F(VulkanDevice, DescriptorIndexingFlagsAreDroppedOnADeviceWithoutThem) {
  Device fresh(*ctx);  // the warning is once per device
  // The capture starts after the device is made, so the exact match on the warnings below covers
  // only the layout, the pool and the set.
  test::LogCapture log;
  SetLayoutDesc desc;
  desc.bindings = {{0, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 8, VK_SHADER_STAGE_FRAGMENT_BIT,
                    VK_DESCRIPTOR_BINDING_PARTIALLY_BOUND_BIT | VK_DESCRIPTOR_BINDING_VARIABLE_DESCRIPTOR_COUNT_BIT}};
  // Asked for on the layout and on the pool, as Vulkan wants both to agree. On a device without
  // the feature both requests have to be dropped together, or the allocation below would be
  // invalid.
  desc.updateAfterBind = true;
  const std::uint64_t layout = fresh.CreateSetLayout(desc);
  EXPECT_NE(layout, 0u);
  DescriptorPoolDesc poolDesc;
  poolDesc.sizes = {{VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 8}};
  poolDesc.maxSets = 1;
  poolDesc.updateAfterBind = true;
  const std::uint64_t pool = fresh.CreateDescriptorPool(poolDesc);
  EXPECT_NE(pool, 0u);
  // The last argument is the variable descriptor count: 4 of the 8 that the layout allows for its
  // binding.
  EXPECT_NE(fresh.AllocateSet(pool, layout, 4), 0u);
  if (test::DescriptorIndexingHidden()) {
    // ElementsAre takes exactly one line, although layout and pool both ask for flags. Only the
    // start and the end are compared, so the list of lacking features in the middle may grow.
    EXPECT_THAT(log.Lines("warn"),
                ElementsAre(AllOf(StartsWith("vulkan: a descriptor set layout asks for descriptor-indexing flags this "
                                             "device lacks (descriptorIndexing, "),
                                  HasSubstr("); made without them"))));
  } else {
    EXPECT_THAT(log.Lines("warn"), IsEmpty());
  }
  fresh.DestroyDescriptorPool(pool);
  fresh.DestroySetLayout(layout);
}

// Uses a device of its own because the counts are absolute: the shared one may already hold
// shaders from other tests.
TEST_F(VulkanDevice, ShaderCachePreloadsAndReleases) {
  Device fresh(*ctx);
  const std::vector<std::string> names = {"test_fullscreen.vert", "test_solid.frag"};
  EXPECT_TRUE(fresh.PreloadShaders(names));
  EXPECT_EQ(fresh.CachedShaderCount(), 2u);
  EXPECT_TRUE(fresh.PreloadShaders(names));  // already cached
  EXPECT_EQ(fresh.CachedShaderCount(), 2u);
  test::LogCapture log;
  const std::vector<std::string> withMissing = {"test_mrt.frag", "missing.frag"};
  // One missing name makes the result false but doesn't stop the loading of the others, so the
  // count goes from 2 to 3.
  EXPECT_FALSE(fresh.PreloadShaders(withMissing));
  EXPECT_EQ(fresh.CachedShaderCount(), 3u);  // the one that exists was still loaded
  EXPECT_THAT(log.Lines("error"), ElementsAre(AllOf(StartsWith("shader "), HasSubstr("missing.frag.spv not found"))));
  // Pipelines from cached modules.
  const std::uint64_t layout = Layout(16, VK_SHADER_STAGE_FRAGMENT_BIT);
  const std::uint64_t pipeline = fresh.CreateGraphicsPipeline(Solid(layout));
  EXPECT_NE(pipeline, 0u);
  fresh.DestroyPipeline(pipeline);
  // The list mixes a name that was never loaded with the three that were, and the unknown one must
  // not keep the rest from being released.
  const std::vector<std::string> release = {"unknown", "test_fullscreen.vert", "test_solid.frag", "test_mrt.frag"};
  fresh.ReleaseShaders(release);
  EXPECT_EQ(fresh.CachedShaderCount(), 0u);
  fresh.ReleaseShaders(release);  // nothing left: nothing happens
  device->DestroyPipelineLayout(layout);
}

// A batch is all or nothing. The first description is valid by itself, yet its output has to be
// zero as well, so that a caller never ends up with half a batch to clean up.
TEST_F(VulkanDevice, ABatchWithAMissingShaderMakesNothingAndLoadsItOnce) {
  const std::uint64_t layout = Layout(16, VK_SHADER_STAGE_FRAGMENT_BIT);
  std::vector<GraphicsPipelineDesc> descs = {Solid(layout), Solid(layout), Solid(layout)};
  descs[1].fragmentShader = "missing.frag";
  // Two descriptions name the same missing shader, but the log may hold one error only: a name is
  // looked up once for the batch, not once per pipeline.
  descs[2].fragmentShader = "missing.frag";
  // The outputs start at 5 so that the zeros expected after the failure must have been written by
  // the call.
  std::uint64_t out[3] = {5, 5, 5};
  test::LogCapture log;
  EXPECT_FALSE(device->CreateGraphicsPipelines(descs, out));
  EXPECT_THAT(out, ElementsAre(0u, 0u, 0u));
  EXPECT_THAT(log.Lines("error"), ElementsAre(HasSubstr("missing.frag.spv not found")));
  // The same batch without the missing shader makes all of them; more
  // outputs than descriptions leave the extra ones alone.
  descs[1].fragmentShader = descs[2].fragmentShader = "test_solid.frag";
  std::uint64_t four[4] = {5, 5, 5, 5};
  EXPECT_TRUE(device->CreateGraphicsPipelines(descs, four));
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(four[i], 0u);
    device->DestroyPipeline(four[i]);
  }
  EXPECT_EQ(four[3], 5u);
  device->DestroyPipelineLayout(layout);
}

// Two draws share one pass, one through each way of describing blending, and each keeps to its own
// half of the target. A fault in one path then shows up in its half without hiding the other.
TEST_F(VulkanDevice, DrawsPassesWithBothPipelinePathsAndReadsThemBack) {
  RenderTarget target = Target(Format::R8G8B8A8_UNORM, 32, 32, kColorTarget | kUsageSampled);
  const std::uint64_t layout = Layout(16, VK_SHADER_STAGE_FRAGMENT_BIT);
  const std::uint64_t solid = device->CreateGraphicsPipeline(Solid(layout));
  GraphicsPipelineDesc additive = Solid(layout);
  additive.explicitBlending = true;
  BlendState add;
  add.enable = true;
  // With both factors at one and the add operation, the result is the source plus what is already
  // in the target. Only the clear colour under the right half makes this visible.
  add.srcColor = add.dstColor = add.srcAlpha = add.dstAlpha = VK_BLEND_FACTOR_ONE;
  add.colorOp = add.alphaOp = VK_BLEND_OP_ADD;
  additive.blendStates = {add};
  const std::uint64_t blended = device->CreateGraphicsPipeline(additive);
  ASSERT_NE(solid, 0u);
  ASSERT_NE(blended, 0u);

  const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  // Alpha is zero here because the cleared alpha is already 1 and the blend adds to it.
  const float half[4] = {0.0f, 0.5f, 0.0f, 0.0f};
  device->Submit([&](CommandList& list) {
    // The transition takes the target by pointer and records the new layout in it. Later barriers
    // start from that record, which is why the target has to outlive the recording.
    const ImageTransition toAttachment{&target, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    list.TransitionImages(std::span(&toAttachment, 1));
    PassColorTarget color{&target, kLoadOpClear, {}};
    color.clear.float32[0] = 0.0f;
    color.clear.float32[1] = 0.25f;
    color.clear.float32[2] = 1.0f;
    color.clear.float32[3] = 1.0f;
    // Left half red through the usual path, right half cleared plus green
    // through the explicit blend state.
    list.BeginPass({0, 0, 32, 32}, std::span(&color, 1), nullptr, false, kLoadOpClear);
    list.BindPipeline(VK_PIPELINE_BIND_POINT_GRAPHICS, solid);
    // Set after the first bind and not repeated for the second pipeline: dynamic state stays in
    // the command buffer until it is set again.
    list.SetCullMode(VK_CULL_MODE_NONE);
    list.SetFrontFace(VK_FRONT_FACE_COUNTER_CLOCKWISE);
    // The triangle covers the whole viewport and is clipped to it, so a 16-pixel-wide viewport
    // fills columns 0 to 15 and no more.
    list.SetViewport({0, 0, 16, 32});
    list.PushConstants(layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, 16, red);
    list.Draw(3, 1, 0, 0);
    list.BindPipeline(VK_PIPELINE_BIND_POINT_GRAPHICS, blended);
    // Starts at x = 16, so this draw can't reach the half drawn before it.
    list.SetViewport({16, 0, 16, 32});
    list.PushConstants(layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, 16, half);
    list.Draw(3, 1, 0, 0);
    list.EndRendering();
    const ImageTransition toRead{&target, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    list.TransitionImages(std::span(&toRead, 1));
  });
  // Shows that the record follows the last transition. ReadImage needs it to know which layout it
  // starts from and which one to go back to.
  EXPECT_EQ(target.layout, static_cast<std::uint32_t>(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(device->ReadImage(target, bytes));
  ASSERT_EQ(bytes.size(), 32u * 32u * 4u);
  EXPECT_EQ(Pixel(bytes, 32, 3, 20), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  const std::array<std::uint8_t, 4> right = Pixel(bytes, 32, 28, 5);
  EXPECT_EQ(right[0], 0);
  // 0.75 * 255 is 191.25, which rounds to 191; the tolerance of one allows for a driver that
  // rounds differently. Without the blend the green would be near 128.
  EXPECT_NEAR(right[1], 191, 1);  // 0.25 + 0.5
  EXPECT_EQ(right[2], 255);
  // ReadImage put the image back: a barrier from shader-read-only is valid.
  device->Submit([&](CommandList& list) {
    const ImageTransition back{&target, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL};
    list.TransitionImages(std::span(&back, 1));
  });
  device->DestroyPipeline(solid);
  device->DestroyPipeline(blended);
  device->DestroyPipelineLayout(layout);
  device->DestroyImage(target);
}

// Depth is cleared in one pass and only tested in the next, where it is bound read-only. The
// picture then shows the indexed fetch, the vertex stride and the depth comparison in one go.
TEST_F(VulkanDevice, IndexedDrawOfStandardVerticesWithDepth) {
  RenderTarget target = Target(Format::R8G8B8A8_UNORM, 16, 16, kColorTarget);
  RenderTarget depth = Target(Format::D32_SFLOAT, 16, 16, kUsageDepthAttachment, VK_IMAGE_ASPECT_DEPTH_BIT);
  const std::uint64_t layout = Layout(16, VK_SHADER_STAGE_FRAGMENT_BIT);
  GraphicsPipelineDesc desc = Solid(layout);
  desc.vertexShader = "test_standard_vertex.vert";
  desc.vertexKind = kVertexStandard;
  desc.depthFormat = static_cast<std::uint32_t>(Format::D32_SFLOAT);
  desc.depthTest = true;
  // The vertices lie at depth 0.5 and the cleared depth is 0.0, so the greater-or-equal test
  // passes. If the clear were lost, or went to 1.0, nothing would be drawn.
  desc.depthCompareOp = VK_COMPARE_OP_GREATER_OR_EQUAL;
  // Makes the bias part of the dynamic state, so SetDepthBias has to be called before the draw
  // even though all its values are zero here.
  desc.depthBias = true;
  const std::uint64_t pipeline = device->CreateGraphicsPipeline(desc);
  ASSERT_NE(pipeline, 0u);

  // One triangle over the lower-left half, as standard 88-byte vertices.
  std::vector<std::uint8_t> vertices(3 * 88, 0);
  // Vulkan's y axis points down, so these corners are top left, bottom left and bottom right.
  // Pixel (1, 14) then lies inside and (14, 1) outside.
  const float positions[3][3] = {{-1.0f, -1.0f, 0.5f}, {-1.0f, 1.0f, 0.5f}, {1.0f, 1.0f, 0.5f}};
  // Each position goes to the start of its 88-byte vertex, at bytes 0, 88 and 176. All other
  // attributes stay zero.
  for (int v = 0; v < 3; ++v) std::memcpy(vertices.data() + v * 88, positions[v], sizeof positions[v]);
  const std::uint16_t indices[3] = {0, 1, 2};
  BufferDesc vb;
  vb.size = vertices.size();
  // Transfer destination is needed besides the vertex usage, because the buffer isn't CPU-visible
  // and UploadBuffer fills it with a copy.
  vb.usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  BufferDesc ib;
  ib.size = sizeof indices;
  ib.usage = VK_BUFFER_USAGE_INDEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  BufferResource vertexBuffer;
  BufferResource indexBuffer;
  ASSERT_TRUE(device->CreateBuffer(vb, vertexBuffer));
  ASSERT_TRUE(device->CreateBuffer(ib, indexBuffer));
  ASSERT_TRUE(UploadBuffer(*device, vertexBuffer, vertices.data(), vertices.size()));
  ASSERT_TRUE(UploadBuffer(*device, indexBuffer, indices, sizeof indices));

  const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
  device->Submit([&](CommandList& list) {
    const ImageTransition toAttachment[2] = {{&target, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL},
                                             {&depth, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL}};
    list.TransitionImages(toAttachment);
    PassColorTarget color{&target, kLoadOpClear, {}};
    // Clears depth to 0.0 and stores it.
    list.BeginPass({0, 0, 16, 16}, std::span(&color, 1), &depth, false, kLoadOpClear);
    list.EndRendering();
    // Layouts can't be changed inside a pass, so the switch to read-only stands between the two
    // passes.
    const ImageTransition toReadOnly{&depth, VK_IMAGE_LAYOUT_DEPTH_READ_ONLY_OPTIMAL};
    list.TransitionImages(std::span(&toReadOnly, 1));
    // The second pass must load the colour, so that the pixel outside the triangle still holds the
    // transparent black the first pass cleared it to.
    color.loadOp = kLoadOpLoad;
    list.BeginPass({0, 0, 16, 16}, std::span(&color, 1), &depth, true, kLoadOpLoad);
    list.BindPipeline(VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    list.SetDepthBias(0.0f, 0.0f, 0.0f);
    list.BindVertexBuffers(vertexBuffer.handle, 0);
    list.BindIndexBuffer(indexBuffer.handle, 0, VK_INDEX_TYPE_UINT16);
    list.PushConstants(layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, 16, green);
    list.DrawIndexed(3, 1, 0, 0, 0);
    list.EndRendering();
  });
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(device->ReadImage(target, bytes));
  EXPECT_EQ(Pixel(bytes, 16, 1, 14), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));  // inside
  EXPECT_EQ(Pixel(bytes, 16, 14, 1), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));      // outside
  device->DestroyBuffer(vertexBuffer);
  device->DestroyBuffer(indexBuffer);
  device->DestroyPipeline(pipeline);
  device->DestroyPipelineLayout(layout);
  device->DestroyImage(target);
  device->DestroyImage(depth);
}

// 8 by 4 pixels of one 32-bit float make 128 bytes, and each of the 32 values has to be the
// cleared 0.0. The pass has no colour target at all, only depth.
TEST_F(VulkanDevice, ReadImageOfADepthTargetCopiesItsDepthAspect) {
  RenderTarget depth =
      Target(Format::D32_SFLOAT, 8, 4, kUsageDepthAttachment | kUsageTransferSrc, VK_IMAGE_ASPECT_DEPTH_BIT);
  device->Submit([&](CommandList& list) {
    const ImageTransition toAttachment{&depth, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL};
    list.TransitionImages(std::span(&toAttachment, 1));
    list.BeginPass({0, 0, 8, 4}, {}, &depth, false, kLoadOpClear);  // clears depth to 0.0
    list.EndRendering();
  });
  // A colour-aspect copy of a depth image is refused by the validation layer,
  // which fails this test.
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(device->ReadImage(depth, bytes));
  ASSERT_EQ(bytes.size(), 8u * 4u * sizeof(float));
  std::vector<float> depths(8 * 4);
  std::memcpy(depths.data(), bytes.data(), bytes.size());
  EXPECT_EQ(std::count(depths.begin(), depths.end(), 0.0f), 8 * 4);
  device->DestroyImage(depth);
}

// Both refusals must leave the caller's bytes as they were. The three marker bytes would be gone
// if ReadImage resized or cleared the vector before it decided.
TEST_F(VulkanDevice, ReadImageRefusesWhatItCannotCopy) {
  RenderTarget compressed = Target(Format::BC1_RGBA_UNORM_BLOCK, 8, 8, kUsageSampled | kUsageTransferSrc);
  std::vector<std::uint8_t> bytes = {1, 2, 3};
  EXPECT_FALSE(device->ReadImage(compressed, bytes));
  const RenderTarget none;
  EXPECT_FALSE(device->ReadImage(none, bytes));
  EXPECT_THAT(bytes, ElementsAre(1, 2, 3));
  device->DestroyImage(compressed);
}

TEST_F(VulkanDevice, ReadImageWhoseCopyCannotBeSubmittedFails) {
  RenderTarget target = Target(Format::R8G8B8A8_UNORM, 4, 4, kUsageTransferSrc | kUsageTransferDst);
  std::vector<std::uint8_t> bytes = {1, 2, 3};
  // Taken after the target was made, so the target is counted on both sides and only a read-back
  // buffer left behind can change the number.
  const std::uint64_t live = ctx->allocator->LiveAllocations();
  test::LogCapture log;
  // Without its command pool the context cannot submit the copy.
  const VkCommandPool pool = std::exchange(ctx->commandPool, VK_NULL_HANDLE);
  const bool read = device->ReadImage(target, bytes);
  // The pool goes back before the first check. The context is shared, so each later submission
  // depends on it, this test's own clean-up and other tests included.
  ctx->commandPool = pool;
  EXPECT_FALSE(read);
  EXPECT_THAT(bytes, ElementsAre(1, 2, 3));
  EXPECT_THAT(log.Lines(), Contains("vulkan: image read-back of 4x4 failed"));
  // The read-back buffer went with the failure.
  EXPECT_EQ(ctx->allocator->LiveAllocations(), live);
  device->DestroyImage(target);
}

TEST_F(VulkanDevice, ReadImageOfAnUndefinedImageLeavesItReadyToCopyFrom) {
  RenderTarget target = Target(Format::R8G8B8A8_UNORM, 4, 4, kUsageTransferSrc | kUsageTransferDst);
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(device->ReadImage(target, bytes));
  // 4 * 4 pixels of 4 bytes. The contents are not checked, because an image that was never written
  // has none that are defined.
  EXPECT_EQ(bytes.size(), 64u);
  // The image really is in the transfer-source layout now.
  device->Submit([&](CommandList& list) {
    ImageBarrierDesc barrier;
    barrier.image = target.image;
    barrier.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    barrier.srcStages = VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT;
    // The old layout is written out by hand and not taken from the record, so the validation layer
    // compares it with the real state of the image and objects if ReadImage left it in another
    // one.
    barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    barrier.dstStages = VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT;
    barrier.dstAccess = VK_ACCESS_2_TRANSFER_WRITE_BIT;
    barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    list.ImageBarrier(barrier);
  });
  device->DestroyImage(target);
}

// Two submissions are needed. The first only resets the queries and proves that results never
// written are reported as pending; the second writes them.
TEST_F(VulkanDevice, TimestampsAreReadOnlyOnceWritten) {
  const std::uint64_t pool = device->CreateQueryPool(2);
  ASSERT_NE(pool, 0u);
  std::uint64_t values[2] = {0, 0};
  device->Submit([&](CommandList& list) { list.ResetQueries(pool, 0, 2); });
  EXPECT_FALSE(device->QueryResults(pool, 0, 2, values));  // reset, never written: pending
  device->Submit([&](CommandList& list) {
    // Reset again in the same list, since a query has to be reset before it is written.
    list.ResetQueries(pool, 0, 2);
    list.WriteTimestamp(pool, 0);
    list.WriteTimestamp(pool, 1);
  });
  ASSERT_TRUE(device->QueryResults(pool, 0, 2, values));
  // Equal values are allowed, as two writes in a row may fall within one tick.
  EXPECT_LE(values[0], values[1]);
  device->DestroyQueryPool(pool);
  device->DestroyQueryPool(0);
}

// The staging buffer is handed over with SubmitDeferred and isn't destroyed by the test; retiring
// the finished submission releases it. The data is then followed through a second buffer into one
// the CPU can read.
TEST_F(VulkanDevice, SubmitDeferredKeepsItsBufferUntilRetired) {
  BufferDesc desc;
  desc.size = 4096;
  desc.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
  desc.upload = true;
  BufferResource staging;
  ASSERT_TRUE(device->CreateBuffer(desc, staging));
  std::memset(staging.mapped, 0xAB, 4096);
  device->FlushBuffer(staging, 0, 4096);
  desc.upload = false;
  desc.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  BufferResource target;
  ASSERT_TRUE(device->CreateBuffer(desc, target));
  device->SubmitDeferred([&](CommandList& list) { list.CopyBuffer(staging, 0, target, 0, 4096); }, staging);
  // The copy may or may not be done at this point, so nothing is checked. The call only has to
  // cope with a submission that is possibly still running, without waiting for it.
  device->RetireDeferred(false);
  // Once the device is idle the copy has finished, so the next retire must empty the list.
  device->WaitIdle();
  device->RetireDeferred(false);
  EXPECT_THAT(ctx->deferredSubmissions, IsEmpty());
  desc.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  desc.readback = true;
  BufferResource readback;
  ASSERT_TRUE(device->CreateBuffer(desc, readback));
  device->Submit([&](CommandList& list) {
    list.CopyBuffer(target, 0, readback, 0, 4096);
    // Makes the copy's writes available to host reads. A finished submission alone doesn't promise
    // that, and the invalidate that follows covers the CPU's side.
    list.MemoryBarrier(VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                       VK_PIPELINE_STAGE_2_HOST_BIT, VK_ACCESS_2_HOST_READ_BIT);
  });
  device->InvalidateBuffer(readback, 0, 4096);
  // The last byte is tested because a copy cut short would miss it first.
  EXPECT_EQ(static_cast<std::uint8_t*>(readback.mapped)[4095], 0xAB);
  device->DestroyBuffer(target);
  device->DestroyBuffer(readback);
}

TEST_F(VulkanDevice, TheFrameLoopIsNotTheDevicesOnVulkan) {
  test::LogCapture log;
  EXPECT_EQ(device->BeginFrame(0), nullptr);
  EXPECT_FALSE(device->EndFrame(0, nullptr, 0));
  EXPECT_THAT(log.Lines("error"),
              ElementsAre("gpu::vk::Device::BeginFrame: the Vulkan frame loop is the Renderer's until stage a6.2",
                          "gpu::vk::Device::EndFrame: the Vulkan frame loop is the Renderer's until stage a6.2"));
}

}  // namespace
}  // namespace hv::gpu::vk

// The Vulkan command list on lavapipe: layout tracking and its barrier rule,
// copies and clears, a compute dispatch with descriptor sets, dynamic
// rendering without a pass, labels, and every slot of a texture array read
// through the constant-index slot switch.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

#include "gpu/vk/check.h"
#include "gpu/vk/pipeline_log.h"
#include "gpu/vk/shaders.h"
#include "gpu/vulkan/command_list.h"
#include "gpu/vulkan/device.h"
#include "gpu/vulkan/handles.h"
#include "support/vulkan/vulkan_context.h"

namespace hv::gpu::vk {
namespace {

using ::testing::ElementsAre;

// Kept as 32-bit integers so that the expectations compare them directly with the layout stored in
// a RenderTarget.
constexpr std::uint32_t kShaderRead = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
constexpr std::uint32_t kGeneral = VK_IMAGE_LAYOUT_GENERAL;
constexpr std::uint32_t kTransferDst = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
constexpr std::uint32_t kTransferSrc = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;

// A change of layout needs a barrier, and so does staying in a layout that allows writes, because
// an earlier write must be finished and visible before the next access. Staying in a read-only
// layout needs none, since reads do not conflict with each other.
TEST(TransitionRule, SameLayoutNeedsABarrierUnlessReadOnly) {
  EXPECT_FALSE(TransitionNeeded(kShaderRead, kShaderRead));
  EXPECT_FALSE(TransitionNeeded(VK_IMAGE_LAYOUT_DEPTH_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_DEPTH_READ_ONLY_OPTIMAL));
  EXPECT_TRUE(TransitionNeeded(kGeneral, kGeneral));
  EXPECT_TRUE(TransitionNeeded(VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL));
  EXPECT_TRUE(TransitionNeeded(VK_IMAGE_LAYOUT_UNDEFINED, kShaderRead));
  EXPECT_TRUE(TransitionNeeded(kShaderRead, kGeneral));
}

class VulkanCommandList : public test::VulkanContextTest {
 protected:
  // The caller owns the image and must destroy it. A failed creation is reported with EXPECT and
  // not ASSERT, because a fatal assertion cannot be used in a function that returns a value; the
  // test then goes on with whatever CreateImage left in the target.
  RenderTarget Image(std::uint32_t w, std::uint32_t h, std::uint32_t usage,
                     Format format = Format::R8G8B8A8_UNORM) {
    ImageDesc desc;
    desc.format = static_cast<std::uint32_t>(format);
    desc.width = w;
    desc.height = h;
    desc.usage = usage;
    desc.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    RenderTarget t;
    EXPECT_TRUE(device->CreateImage(desc, t));
    t.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    return t;
  }

  // The tests touch the mapped pointer only on buffers made with readback or upload set. Ownership
  // is as for Image: the test destroys the buffer.
  BufferResource Buffer(std::uint64_t size, std::uint32_t usage, bool readback = false, bool upload = false) {
    BufferDesc desc;
    desc.size = size;
    desc.usage = usage;
    desc.readback = readback;
    desc.upload = upload;
    BufferResource b;
    EXPECT_TRUE(device->CreateBuffer(desc, b));
    return b;
  }

  // Makes device writes visible to the CPU; finishing the submission does not do that by itself.
  // It belongs after the last command that writes the buffer, and the test still invalidates the
  // mapped range before reading it.
  static void HostReadBarrier(gpu::CommandList& list) {
    list.MemoryBarrier(VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_MEMORY_WRITE_BIT,
                       VK_PIPELINE_STAGE_2_HOST_BIT, VK_ACCESS_2_HOST_READ_BIT);
  }
};

// The list has 22 entries, and the first two have no image to move. Targets 0 to 15 change and 16
// to 19 do not, so entries without an image do not use up the sixteen barriers, and a target that
// got no barrier keeps its old tracked layout.
TEST_F(VulkanCommandList, TransitionsTrackLayoutsAndStopAfterSixteenBarriers) {
  std::vector<RenderTarget> targets;
  for (int i = 0; i < 20; ++i) targets.push_back(Image(4, 4, kUsageSampled | kUsageTransferDst));
  RenderTarget noImage;
  std::vector<ImageTransition> list;
  list.push_back({nullptr, kGeneral});
  list.push_back({&noImage, kGeneral});
  for (RenderTarget& t : targets) list.push_back({&t, kGeneral});
  device->Submit([&](gpu::CommandList& cmd) { cmd.TransitionImages(list); });
  for (int i = 0; i < 16; ++i) EXPECT_EQ(targets[i].layout, kGeneral) << i;
  for (int i = 16; i < 20; ++i) EXPECT_EQ(targets[i].layout, 0u) << i;
  EXPECT_EQ(noImage.layout, 0u);
  // The rest follow; the first sixteen get a same-layout barrier (general is
  // writable); all end readable, and a second read-only transition is free.
  device->Submit([&](gpu::CommandList& cmd) {
    // Batches of at most sixteen keep each call within the limit: targets 0 to 15, then 16 to 19.
    for (std::size_t first = 0; first < targets.size(); first += 16) {
      std::vector<ImageTransition> part;
      for (std::size_t i = first; i < std::min(first + 16, targets.size()); ++i) part.push_back({&targets[i], kGeneral});
      cmd.TransitionImages(part);
    }
    for (std::size_t first = 0; first < targets.size(); first += 16) {
      std::vector<ImageTransition> part;
      for (std::size_t i = first; i < std::min(first + 16, targets.size()); ++i) {
        part.push_back({&targets[i], kShaderRead});
      }
      cmd.TransitionImages(part);
      cmd.TransitionImages(part);
    }
  });
  for (const RenderTarget& t : targets) EXPECT_EQ(t.layout, kShaderRead);
  for (RenderTarget& t : targets) device->DestroyImage(t);
}

// Carries known bytes from a buffer through image a to image b and back to a second buffer, while
// image c is only cleared. Each image is moved to the layout that the next command names, and
// those transitions also order the commands.
TEST_F(VulkanCommandList, CopiesAndClearsMoveThePixels) {
  RenderTarget a = Image(4, 4, kUsageTransferDst | kUsageTransferSrc | kUsageSampled);
  RenderTarget b = Image(4, 4, kUsageTransferDst | kUsageTransferSrc | kUsageSampled);
  RenderTarget c = Image(4, 4, kUsageTransferDst | kUsageTransferSrc | kUsageSampled);
  BufferResource source = Buffer(64, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, false, true);
  BufferResource out = Buffer(64, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true);
  // Four rows of four RGBA pixels make 64 bytes, 16 to a row. Each byte holds its own offset, so a
  // value read back tells where it came from: 32 is the start of row 2.
  for (std::uint8_t i = 0; i < 64; ++i) static_cast<std::uint8_t*>(source.mapped)[i] = i;
  // Must come before the submission, since mapped memory need not be coherent and the device could
  // otherwise read stale bytes.
  device->FlushBuffer(source, 0, 64);
  device->Submit([&](gpu::CommandList& list) {
    const ImageTransition toDst[3] = {{&a, kTransferDst}, {&b, kTransferDst}, {&c, kTransferDst}};
    list.TransitionImages(toDst);
    BufferImageCopy whole;
    whole.subresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    whole.imageExtent = {4, 4, 1};
    list.CopyBufferToImage(source, a, kTransferDst, std::span(&whole, 1));
    // Besides changing the layout, this makes the buffer copy into a finish before the image copy
    // reads from it.
    const ImageTransition aToSrc{&a, kTransferSrc};
    list.TransitionImages(std::span(&aToSrc, 1));
    // Two regions: the top and bottom halves, swapped.
    ImageCopy regions[2];
    regions[0].srcSubresource = regions[0].dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    regions[1] = regions[0];
    // Rows 0 and 1 of a go to rows 2 and 3 of b, and the second region does the reverse. Source
    // and destination are different images, so neither region can overwrite what the other still
    // has to read.
    regions[0].srcOffset = {0, 0, 0};
    regions[0].dstOffset = {0, 2, 0};
    regions[1].srcOffset = {0, 2, 0};
    regions[1].dstOffset = {0, 0, 0};
    regions[0].extent = regions[1].extent = {4, 2, 1};
    list.CopyImage(a, kTransferSrc, b, kTransferDst, regions);
    ClearColorValue value{};
    // Red and alpha are set; green and blue stay zero from the braces above. As 8-bit values that
    // is 255, 0, 0, 255.
    value.float32[0] = 1.0f;
    value.float32[3] = 1.0f;
    list.ClearColorImage(c, kTransferDst, value, 1, 1);
    const ImageTransition bToSrc{&b, kTransferSrc};
    list.TransitionImages(std::span(&bToSrc, 1));
    list.CopyImageToBuffer(b, kTransferSrc, out, std::span(&whole, 1));
    HostReadBarrier(list);
  });
  // The memory is read as soon as Submit returns, so the test depends on Submit waiting for the
  // device to finish.
  device->InvalidateBuffer(out, 0, 64);
  const auto* bytes = static_cast<const std::uint8_t*>(out.mapped);
  EXPECT_EQ(bytes[0], 32);   // row 2 of the source is row 0 now
  EXPECT_EQ(bytes[32], 0);   // and row 0 is row 2
  // The last byte of row 3 comes from the end of source row 1: 1 * 16 + 15 = 31.
  EXPECT_EQ(bytes[63], 31);
  std::vector<std::uint8_t> cleared;
  // Image c is handed over in the transfer-destination layout that the clear needed, so ReadImage
  // has to work from there.
  ASSERT_TRUE(device->ReadImage(c, cleared));
  EXPECT_THAT(std::vector<std::uint8_t>(cleared.begin(), cleared.begin() + 4), ElementsAre(255, 0, 0, 255));
  for (RenderTarget* t : {&a, &b, &c}) device->DestroyImage(*t);
  device->DestroyBuffer(source);
  device->DestroyBuffer(out);
}

// Fills a buffer with 7, lets the shader overwrite the first 60 words, and copies the result to a
// buffer the CPU can read. The binding number, descriptor type and stage have to agree between the
// set layout, the write and the shader.
TEST_F(VulkanCommandList, ComputeDispatchWithDescriptorSets) {
  SetLayoutDesc setDesc;
  setDesc.bindings = {{0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, 0}};
  const std::uint64_t setLayout = device->CreateSetLayout(setDesc);
  DescriptorPoolDesc poolDesc;
  poolDesc.sizes = {{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1}};
  poolDesc.maxSets = 1;
  const std::uint64_t pool = device->CreateDescriptorPool(poolDesc);
  const std::uint64_t set = device->AllocateSet(pool, setLayout, 0);
  ASSERT_NE(set, 0u);
  PipelineLayoutDesc layoutDesc;
  layoutDesc.setLayouts = {setLayout};
  // Eight bytes hold the two 32-bit values of push below; the range given to PushConstants has to
  // fit inside this size.
  layoutDesc.pushConstantSize = 8;
  layoutDesc.pushConstantStages = VK_SHADER_STAGE_COMPUTE_BIT;
  const std::uint64_t layout = device->CreatePipelineLayout(layoutDesc);
  const std::uint64_t pipeline = device->CreateComputePipeline({layout, "test_fill.comp"});
  ASSERT_NE(pipeline, 0u);
  // Holds 64 words of 4 bytes. The three usages match its three roles: target of the fill, storage
  // for the shader and source of the copy.
  BufferResource data = Buffer(64 * 4, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT |
                                           VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
  BufferResource out = Buffer(64 * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true);
  const DescriptorBufferInfo info{data.handle, 0, VK_WHOLE_SIZE};
  DescriptorWrite write;
  write.set = set;
  write.binding = 0;
  write.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
  // A span does not own what it points at, so info has to stay alive until UpdateSets has read it.
  write.buffers = std::span(&info, 1);
  device->UpdateSets(std::span(&write, 1));
  const std::uint32_t push[2] = {100, 60};  // the last four stay as filled
  device->Submit([&](gpu::CommandList& list) {
    list.BeginLabel("fill pass");
    list.FillBuffer(data, 0, VK_WHOLE_SIZE, 7);
    // Without this the dispatch could overlap the fill, and a late 7 could replace a word the
    // shader had written.
    list.BufferBarrier(data.handle, VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                       VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                       VK_ACCESS_2_SHADER_STORAGE_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT);
    list.BindPipeline(VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
    list.BindSets(VK_PIPELINE_BIND_POINT_COMPUTE, layout, 0, std::span(&set, 1));
    list.PushConstants(layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof push, push);
    list.Dispatch(1, 1, 1);
    // Holds the copy back until the shader's writes can be seen by transfers.
    list.MemoryBarrier(VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT,
                       VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_READ_BIT);
    list.CopyBuffer(data, 0, out, 0, 64 * 4);
    HostReadBarrier(list);
    list.EndLabel();
  });
  device->InvalidateBuffer(out, 0, VK_WHOLE_SIZE);
  const auto* values = static_cast<const std::uint32_t*>(out.mapped);
  EXPECT_EQ(values[0], 100u);
  // Word i receives 100 + i for i below 60, so word 59 is 159, and words 60 to 63 keep the 7 from
  // the fill.
  EXPECT_EQ(values[59], 159u);
  EXPECT_EQ(values[60], 7u);
  EXPECT_EQ(values[63], 7u);
  device->DestroyPipeline(pipeline);
  device->DestroyPipelineLayout(layout);
  device->DestroyDescriptorPool(pool);
  device->DestroySetLayout(setLayout);
  device->DestroyBuffer(data);
  device->DestroyBuffer(out);
}

// Clears an image through its load operation alone: nothing is drawn between BeginRendering and
// EndRendering. The label functions are called on the native command buffer instead of through the
// list.
TEST_F(VulkanCommandList, RenderingWithoutAPassAndLabelsOnARawBuffer) {
  RenderTarget target = Image(8, 8, kUsageColorAttachment | kUsageTransferSrc);
  device->Submit([&](gpu::CommandList& list) {
    // The cast is unchecked. It holds because the fixture's device is a Vulkan one, which the next
    // expectation confirms.
    auto* vkList = static_cast<CommandList*>(&list);
    EXPECT_FALSE(list.IsD3D12());
    // Opened on the native handle, so it is closed on the same handle, after rendering has ended.
    CmdBeginLabel(vkList->Native(), "raw label");
    const ImageTransition toAttachment{&target, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    list.TransitionImages(std::span(&toAttachment, 1));
    ColorAttachment attachment;
    attachment.view = target.view;
    attachment.loadOp = kLoadOpClear;
    attachment.clear.float32[2] = 1.0f;
    attachment.clear.float32[3] = 1.0f;
    list.BeginRendering({0, 0, 8, 8}, std::span(&attachment, 1));
    list.EndRendering();
    CmdEndLabel(vkList->Native());
  });
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(device->ReadImage(target, bytes));
  // Looks at the last of the 64 pixels, bytes 252 to 255, to show that the clear reached the far
  // corner. Blue and alpha are full, as set above.
  EXPECT_THAT(std::vector<std::uint8_t>(bytes.end() - 4, bytes.end()), ElementsAre(0, 0, 255, 255));
  EXPECT_FALSE(hv::vk::CheckpointsUsable());  // lavapipe has no checkpoints
  device->DestroyImage(target);
}

// Every slot of a texture array, sized from the device's limits and fully
// written, read back through the slot switch by one dispatch per slot.
TEST_F(VulkanCommandList, TextureSlotSwitchReadsEverySlot) {
  const DeviceInfo* info = device->Capabilities();
  // The sampled images plus the one storage buffer count as resources.
  const std::uint32_t slots = std::min({128u, info->maxStageSampledImages, info->maxStageResources - 1});
  // One resource is set aside for the results buffer, so a device that allows 128 resources per
  // stage gives at most 127 slots. Below sixteen the test stops here, before it has made anything.
  ASSERT_GE(slots, 16u);

  std::vector<RenderTarget> textures;
  for (std::uint32_t i = 0; i < slots; ++i) textures.push_back(Image(1, 1, kUsageSampled | kUsageTransferDst));
  SamplerDesc samplerDesc;
  const std::uint64_t sampler = device->CreateSampler(samplerDesc);
  // Sixteen bytes per slot are four floats, so slot i starts at values[i * 4]. The shader writes
  // straight into this readable buffer, and no copy is needed.
  BufferResource results = Buffer(slots * 16, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true);

  SetLayoutDesc setDesc;
  // The same slot count has to appear here, in the pool, in the image write and in the
  // specialisation constant, so that the array is neither short of descriptors nor read past its
  // end.
  setDesc.bindings = {{0, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, slots, VK_SHADER_STAGE_COMPUTE_BIT, 0},
                      {1, VK_DESCRIPTOR_TYPE_SAMPLER, 1, VK_SHADER_STAGE_COMPUTE_BIT, 0},
                      {2, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, 0}};
  const std::uint64_t setLayout = device->CreateSetLayout(setDesc);
  DescriptorPoolDesc poolDesc;
  poolDesc.sizes = {{VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, slots},
                    {VK_DESCRIPTOR_TYPE_SAMPLER, 1},
                    {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1}};
  poolDesc.maxSets = 1;
  const std::uint64_t pool = device->CreateDescriptorPool(poolDesc);
  const std::uint64_t set = device->AllocateSet(pool, setLayout, 0);
  ASSERT_NE(set, 0u);
  std::vector<DescriptorImageInfo> images;
  // Names the layout the images will have when the shader runs, not the one they have now; the
  // second transition loop below brings them there. The sampler field is zero because the sampler
  // has a binding of its own.
  for (const RenderTarget& t : textures) images.push_back({t.view, kShaderRead, 0});
  const DescriptorBufferInfo buffer{results.handle, 0, VK_WHOLE_SIZE};
  DescriptorWrite writes[3];
  writes[0].set = writes[1].set = writes[2].set = set;
  writes[0].binding = 0;
  writes[0].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
  // One write covers the whole array, with element i of images going to slot i.
  writes[0].images = images;
  writes[1].binding = 1;
  writes[1].descriptorType = kDescriptorTypeSampler;
  writes[1].samplers = std::span(&sampler, 1);
  writes[2].binding = 2;
  writes[2].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
  writes[2].buffers = std::span(&buffer, 1);
  device->UpdateSets(writes);

  // The array's size is the shader's specialisation constant 0.
  const std::uint64_t layout = [&] {
    PipelineLayoutDesc desc;
    desc.setLayouts = {setLayout};
    desc.pushConstantSize = 4;
    desc.pushConstantStages = VK_SHADER_STAGE_COMPUTE_BIT;
    return device->CreatePipelineLayout(desc);
  }();
  ComputePipelineDesc pipelineDesc;
  pipelineDesc.layout = layout;
  pipelineDesc.shader = "test_texture_slots.comp";
  pipelineDesc.specialization = {{0, slots}};
  const std::uint64_t pipeline = device->CreateComputePipeline(pipelineDesc);
  ASSERT_NE(pipeline, 0u);

  device->Submit([&](gpu::CommandList& list) {
    // Split into batches because TransitionImages stops after its limit. Images beyond it would
    // still be in their old layout when the clears below name transfer destination.
    for (std::size_t first = 0; first < textures.size(); first += kMaxTransitionBarriers) {
      std::vector<ImageTransition> part;
      for (std::size_t i = first; i < std::min(first + kMaxTransitionBarriers, textures.size()); ++i) {
        part.push_back({&textures[i], kTransferDst});
      }
      list.TransitionImages(part);
    }
    for (std::uint32_t i = 0; i < slots; ++i) {
      ClearColorValue color{};
      // The colour encodes the slot number. Slot 10 gets red 10, green 245 and blue 370 & 255 =
      // 114. Dividing by 255 lands on exact 8-bit steps, and since no two slots share a red value,
      // a read from the wrong slot shows up.
      color.float32[0] = static_cast<float>(i) / 255.0f;
      color.float32[1] = static_cast<float>(255 - i) / 255.0f;
      color.float32[2] = static_cast<float>((i * 37) & 255) / 255.0f;
      color.float32[3] = 1.0f;
      list.ClearColorImage(textures[i], kTransferDst, color, 1, 1);
    }
    // Also makes the clears visible to the shader, which could otherwise sample a texture before
    // its colour has arrived.
    for (std::size_t first = 0; first < textures.size(); first += kMaxTransitionBarriers) {
      std::vector<ImageTransition> part;
      for (std::size_t i = first; i < std::min(first + kMaxTransitionBarriers, textures.size()); ++i) {
        part.push_back({&textures[i], kShaderRead});
      }
      list.TransitionImages(part);
    }
    list.BindPipeline(VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
    list.BindSets(VK_PIPELINE_BIND_POINT_COMPUTE, layout, 0, std::span(&set, 1));
    // The push constant picks the slot for each dispatch. The results are expected in separate
    // 16-byte entries, so the dispatches need no barrier between them, just the one for the CPU
    // after the last.
    for (std::uint32_t i = 0; i < slots; ++i) {
      list.PushConstants(layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, 4, &i);
      list.Dispatch(1, 1, 1);
    }
    HostReadBarrier(list);
  });
  device->InvalidateBuffer(results, 0, VK_WHOLE_SIZE);
  const auto* values = static_cast<const float*>(results.mapped);
  for (std::uint32_t i = 0; i < slots; ++i) {
    // The sampled value is a float close to i / 255, so it is scaled back and rounded before the
    // comparison. Alpha is the same for each slot and is not checked.
    EXPECT_EQ(std::lround(values[i * 4 + 0] * 255.0f), static_cast<long>(i)) << "slot " << i;
    EXPECT_EQ(std::lround(values[i * 4 + 1] * 255.0f), static_cast<long>(255 - i)) << "slot " << i;
    EXPECT_EQ(std::lround(values[i * 4 + 2] * 255.0f), static_cast<long>((i * 37) & 255)) << "slot " << i;
  }
  device->DestroyPipeline(pipeline);
  device->DestroyPipelineLayout(layout);
  // The set was allocated from this pool and goes with it, so it is not freed separately.
  device->DestroyDescriptorPool(pool);
  device->DestroySetLayout(setLayout);
  device->DestroySampler(sampler);
  device->DestroyBuffer(results);
  for (RenderTarget& t : textures) device->DestroyImage(t);
}

}  // namespace
}  // namespace hv::gpu::vk

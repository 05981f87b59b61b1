// The Vulkan back end on lavapipe (validation off), read as ratios to
// references of the same run:
//   - a 64 MiB upload through the context's staging path against a plain
//     memcpy of the same bytes (bandwidth ratio: upload / memcpy);
//   - recording 10,000 draws (push constants and a draw each) through the
//     command list against the same Vulkan calls made directly; the time per
//     draw is reported as well.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/log.h"
#include "gpu/vulkan/command_list.h"
#include "gpu/vulkan/context.h"
#include "gpu/vulkan/device.h"
#include "gpu/vulkan/handles.h"
#include "support/vulkan/bench_device.h"

namespace {

// Size of both the memcpy and the upload, so the two rates divide into a fair ratio only while
// they share this constant.
constexpr std::uint64_t kUploadBytes = 64ull << 20;
constexpr int kDraws = 10000;

using Bench = hv::test::BenchVulkan;

// One context for the whole run, on lavapipe unless the caller chose a driver.
Bench& Shared() { return hv::test::SharedBenchVulkan(); }

// Fills the source with a pattern of low bytes. 131 is odd, so i * 131 alone repeats every 256
// bytes, and the shifted term moves the pattern on by one every 2048 bytes: byte 0 is 0, while
// byte 2048 is 268288 + 1, which truncates to 1.
std::vector<std::uint8_t> Bytes() {
  std::vector<std::uint8_t> v(kUploadBytes);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>(i * 131 + (i >> 11));
  return v;
}

void BM_Reference_Memcpy64MiB(benchmark::State& state) {
  const std::vector<std::uint8_t> src = Bytes();
  // Filling the destination writes to all of its pages before timing starts, so the loop does not
  // pay for their first use.
  std::vector<std::uint8_t> dst(src.size(), 1);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kUploadBytes));
}
// Wall time is used here and for the upload, because the CPU time of the benchmark thread would
// leave out whatever it spends waiting. The two must stay on the same clock to be compared.
BENCHMARK(BM_Reference_Memcpy64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Upload64MiB(benchmark::State& state) {
  Bench& b = Shared();
  if (!b.ok) {
    state.SkipWithError("no Vulkan context");
    return;
  }
  const std::vector<std::uint8_t> src = Bytes();
  hv::vk::Buffer destination;
  // Created once, ahead of the loop, so that the timing covers uploads and not buffer creation.
  // The transfer destination usage is what allows a copy command to write into it.
  if (!b.context.CreateBuffer(destination, kUploadBytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, false)) {
    state.SkipWithError("no destination buffer");
    return;
  }
  for (auto _ : state) {
    // A failure leaves through break and not return, so the buffer is still destroyed below; the
    // context is shared and outlives this benchmark.
    if (!b.context.Upload(destination, src.data(), src.size())) {
      state.SkipWithError("upload failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kUploadBytes));
  b.context.DestroyBuffer(destination);
}
BENCHMARK(BM_Upload64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the draw benchmarks record into: a pipeline and a colour target.
struct DrawSetup {
  hv::gpu::RenderTarget target;
  // Zero stands for a handle that was not created; Make tests layout and pipeline against it.
  std::uint64_t layout = 0;
  std::uint64_t pipeline = 0;
  VkCommandPool pool = VK_NULL_HANDLE;
  VkCommandBuffer cmd = VK_NULL_HANDLE;

  // Builds what one recording needs and returns true only when all of it exists. The layout and
  // pipeline handles are tested in the final return, together with the command buffer allocation.
  bool Make(Bench& b) {
    hv::gpu::ImageDesc image;
    image.format = static_cast<std::uint32_t>(hv::gpu::Format::R8G8B8A8_UNORM);
    image.width = 64;
    image.height = 64;
    image.usage = hv::gpu::kUsageColorAttachment;
    image.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    if (!b.device->CreateImage(image, target)) return false;
    hv::gpu::PipelineLayoutDesc layoutDesc;
    // Sixteen bytes are the four floats of the colour that both loops push. Size and stage must
    // cover those pushes, so change them together.
    layoutDesc.pushConstantSize = 16;
    layoutDesc.pushConstantStages = VK_SHADER_STAGE_FRAGMENT_BIT;
    layout = b.device->CreatePipelineLayout(layoutDesc);
    hv::gpu::GraphicsPipelineDesc desc;
    desc.vertexShader = "test_fullscreen.vert";
    desc.fragmentShader = "test_solid.frag";
    desc.layout = layout;
    // Has to equal the format of the target image, since dynamic rendering requires the pipeline
    // and the attachment to agree.
    desc.colorFormats = {hv::gpu::Format::R8G8B8A8_UNORM};
    pipeline = b.device->CreateGraphicsPipeline(desc);
    VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // Lets End reset this one command buffer; without the flag Vulkan only allows resetting the
    // whole pool.
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    poolInfo.queueFamilyIndex = b.context.graphicsFamily;
    if (vkCreateCommandPool(b.context.device, &poolInfo, nullptr, &pool) != VK_SUCCESS) return false;
    VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    alloc.commandPool = pool;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    return layout != 0 && pipeline != 0 && vkAllocateCommandBuffers(b.context.device, &alloc, &cmd) == VK_SUCCESS;
  }

  // Destroying the pool also frees cmd. No wait for the GPU is needed, because the recordings are
  // never submitted.
  void Release(Bench& b) {
    if (pool != VK_NULL_HANDLE) vkDestroyCommandPool(b.context.device, pool, nullptr);
    b.device->DestroyPipeline(pipeline);
    b.device->DestroyPipelineLayout(layout);
    b.device->DestroyImage(target);
  }

  // Needs cmd in its initial state, which a fresh allocation has and which End restores after each
  // recording.
  bool Begin() {
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    return vkBeginCommandBuffer(cmd, &begin) == VK_SUCCESS;
  }

  bool End() {
    const bool ended = vkEndCommandBuffer(cmd) == VK_SUCCESS;
    // The reset stands left of the && so that it runs even when ending failed. It discards the
    // recording, and its cost falls inside the timed loop of both draw benchmarks.
    return vkResetCommandBuffer(cmd, 0) == VK_SUCCESS && ended;
  }
};

// Inverting the rate gives seconds per draw: 100 iterations in 0.2 s are 1,000,000 draws, so 200
// ns each. Call it after the loop, when the iteration count is final.
void SetPerDraw(benchmark::State& state) {
  state.counters["per_draw"] = benchmark::Counter(static_cast<double>(state.iterations()) * kDraws,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Reference_RecordDrawsDirect(benchmark::State& state) {
  Bench& b = Shared();
  DrawSetup s;
  if (!b.ok || !s.Make(b)) {
    state.SkipWithError("no Vulkan context");
    return;
  }
  const float color[4] = {1, 0, 0, 1};
  // Converted once before the loop, so the direct reference pays nothing per draw for the handle.
  const VkPipelineLayout layout = hv::gpu::vk::ToVk<VkPipelineLayout>(s.layout);
  for (auto _ : state) {
    if (!s.Begin()) {
      state.SkipWithError("begin failed");
      break;
    }
    VkRenderingAttachmentInfo attachment{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    attachment.imageView = hv::gpu::vk::ToVk<VkImageView>(s.target.view);
    attachment.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    attachment.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
    rendering.renderArea = {{0, 0}, {64, 64}};
    rendering.layerCount = 1;
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachments = &attachment;
    vkCmdBeginRendering(s.cmd, &rendering);
    const VkViewport viewport{0, 0, 64, 64, 0, 1};
    const VkRect2D scissor{{0, 0}, {64, 64}};
    // The state from here to the pipeline bind is set once per recording, so its cost is spread
    // over 10,000 draws and hardly shows in per_draw.
    vkCmdSetViewport(s.cmd, 0, 1, &viewport);
    vkCmdSetScissor(s.cmd, 0, 1, &scissor);
    vkCmdSetCullMode(s.cmd, VK_CULL_MODE_NONE);
    vkCmdSetFrontFace(s.cmd, VK_FRONT_FACE_COUNTER_CLOCKWISE);
    vkCmdBindPipeline(s.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, hv::gpu::vk::ToVk<VkPipeline>(s.pipeline));
    for (int i = 0; i < kDraws; ++i) {
      vkCmdPushConstants(s.cmd, layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, 16, color);
      vkCmdDraw(s.cmd, 3, 1, 0, 0);
    }
    vkCmdEndRendering(s.cmd);
    if (!s.End()) {
      state.SkipWithError("recording failed");
      break;
    }
  }
  // Also reached after a break, so the objects made on the shared device are released on that path
  // too.
  SetPerDraw(state);
  s.Release(b);
}
BENCHMARK(BM_Reference_RecordDrawsDirect)->Unit(benchmark::kMicrosecond);

void BM_RecordDrawsCommandList(benchmark::State& state) {
  Bench& b = Shared();
  DrawSetup s;
  if (!b.ok || !s.Make(b)) {
    state.SkipWithError("no Vulkan context");
    return;
  }
  const float color[4] = {1, 0, 0, 1};
  for (auto _ : state) {
    if (!s.Begin()) {
      state.SkipWithError("begin failed");
      break;
    }
    // A new list wraps the same command buffer in each iteration, so constructing it is part of
    // the measured time.
    hv::gpu::vk::CommandList list(s.cmd);
    hv::gpu::PassColorTarget target{&s.target, hv::gpu::kLoadOpClear, {}};
    list.BeginPass({0, 0, 64, 64}, std::span(&target, 1), nullptr, false, hv::gpu::kLoadOpClear);
    list.BindPipeline(VK_PIPELINE_BIND_POINT_GRAPHICS, s.pipeline);
    for (int i = 0; i < kDraws; ++i) {
      // Same stage, offset, size and data as the direct loop, and the same three-vertex draw after
      // it. Any change here has to be made there as well, or the ratio compares different work.
      list.PushConstants(s.layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, 16, color);
      list.Draw(3, 1, 0, 0);
    }
    list.EndRendering();
    if (!s.End()) {
      state.SkipWithError("recording failed");
      break;
    }
  }
  SetPerDraw(state);
  s.Release(b);
}
BENCHMARK(BM_RecordDrawsCommandList)->Unit(benchmark::kMicrosecond);

}  // namespace

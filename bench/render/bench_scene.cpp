// Scene gathering and draw recording, each beside its reference:
//   BM_GatherScene / BM_Reference_AppendSubmeshRecords: a whole gathering of
//     4,000 items of 3 submeshes (30 of them skinned with 64 bones), 128
//     lights, 32 probes and 8 occluders on the fake device, against a bare
//     loop appending one record per submesh with its world centre and
//     radius. The gathering must take nothing from the heap once warm; the
//     benchmark fails when it does.
//   BM_Render / BM_Reference_GatherAndGbufferLoop: one whole frame of the
//     same 4,000 items with 3 shadowed lights recorded by Render into a
//     fake command list, against one gathering plus one G-buffer RecordDraw
//     loop over the same draws into the same kind of list. Render is meant
//     to stay within three times its reference.
//   BM_RecordDraw12000 / BM_Reference_RecordDirect12000: 12,000 gathered
//     draws recorded through RecordSceneDraw into a Vulkan command buffer on
//     lavapipe, against the same push-constant and indexed-draw calls made
//     directly.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "core/log.h"
#include "gpu/vulkan/command_list.h"
#include "gpu/vulkan/context.h"
#include "gpu/vulkan/device.h"
#include "gpu/vulkan/handles.h"
#include "render/output/renderer.h"
#include "render/scene/draw_recording.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/alloc/alloc_counter.h"
#include "support/vulkan/bench_device.h"
#include "support/gpu/fake_device.h"

namespace {

// Measures scene gathering, whole frames and draw recording, each paired with a simpler loop, on
// two separate setups. For the first two, Scene supplies the input, GatherBench starts a renderer
// on a fake device, and RenderBench adds output targets and leaves three lights casting shadows.
// Those benchmarks run three untimed passes first and then check the result of each timed one. The
// recording pair uses a real Vulkan device: RunRecording makes a RecordSetup, opens a pass, calls
// the part that differs, then closes and resets the command buffer without submitting it.
constexpr int kItems = 4000;
constexpr int kSubmeshes = 3;
constexpr int kSkinned = 30;
constexpr int kBones = 64;
// Matches kItems * kSubmeshes, 4,000 * 3, but is not derived from them, so a change to either has
// to be carried over here by hand.
constexpr int kDraws = 12000;

// The scene of the gathering benchmark, spread in front of the camera.
struct Scene {
  // The items hold pointers to these meshes and into bones, so a Scene must stay where it was
  // built: a copy's items would still point into the first one.
  hv::GpuMesh mesh;
  hv::GpuMesh skinnedMesh;
  // One run of 64 identity matrices per skinned item, 1,920 in all. Resizing it after construction
  // could leave the items' bone pointers dangling.
  std::vector<glm::mat4> bones = std::vector<glm::mat4>(kSkinned * kBones, glm::mat4(1.0f));
  std::vector<hv::DrawItem> items;
  hv::SceneLighting lighting;
  hv::Camera camera;

  Scene() {
    // Both meshes get the same bounds and submeshes, so the skinned flag set afterwards is the
    // only difference between them.
    for (hv::GpuMesh* m : {&mesh, &skinnedMesh}) {
      m->name = "/Assets/qorv/bench/crate.fmdl";
      m->boundsMin = glm::vec3(-0.5f);
      m->boundsMax = glm::vec3(0.5f);
      m->submeshes.resize(kSubmeshes);
      for (hv::SubMesh& s : m->submeshes) s.indexCount = 36;
    }
    skinnedMesh.skinned = true;
    for (int i = 0; i < kItems; ++i) {
      hv::DrawItem item;
      const bool skinned = i < kSkinned;
      item.mesh = skinned ? &skinnedMesh : &mesh;
      // The items fill a block 80 wide, 5 high and 10 deep. The last one, 3,999, has column 79,
      // row 49 % 5 = 4 and layer 9, which puts it at (39, 4, -38).
      item.world = glm::translate(glm::mat4(1.0f), glm::vec3(static_cast<float>(i % 80) - 40.0f,
                                                             static_cast<float>((i / 80) % 5),
                                                             -2.0f - static_cast<float>(i / 400) * 4.0f));
      item.tag = static_cast<std::uint64_t>(i % 17);
      if (skinned) {
        // Item 29, the last skinned one, starts at matrix 29 * 64 = 1,856 and ends at 1,919, the
        // last in the vector.
        item.bones = bones.data() + static_cast<std::ptrdiff_t>(i) * kBones;
        item.boneCount = kBones;
      }
      items.push_back(item);
    }
    for (int i = 0; i < 128; ++i) {
      hv::SceneLight l;
      l.name = "bench light number " + std::to_string(i);
      // Sixteen lights to a row and eight rows, 5 apart across and 6 apart in depth. Light 23 has
      // column 7 and row 1, so it stands at x = -5, z = -6. RenderBench picks its shadowed lights
      // by index and depends on this layout.
      l.position = glm::vec3(static_cast<float>(i % 16) * 5.0f - 40.0f, 2.0f, -static_cast<float>(i / 16) * 6.0f);
      l.colour = glm::vec3(1.0f);
      l.outerRange = 4.0f;
      // Every fourth light casts shadows, 32 of the 128, and every third is a spot. The two
      // patterns meet at multiples of 12, so the set holds lights with both, either and neither.
      l.castShadow = i % 4 == 0 ? 1 : 0;
      l.spot = i % 3 == 0 ? 1 : 0;
      l.coneCosine = 0.7f;
      l.shadowConeAngle = 1.2f;
      lighting.lights.push_back(l);
    }
    for (int i = 0; i < 32; ++i) {
      hv::SceneProbe p;
      p.weight = 1.0f;
      // Weights are equal and priorities run from 0 to 4 over and over, so many probes tie on
      // both.
      p.priority = i % 5;
      p.name = "probe " + std::to_string(i);
      lighting.probes.push_back(p);
    }
    for (int i = 0; i < 8; ++i) {
      hv::OccluderPolygon wall;
      const float x = static_cast<float>(i) * 10.0f - 40.0f;
      const float z = -20.0f - static_cast<float>(i);
      // An upright square 6 wide and 6 high. Wall 3 runs from x = -10 to -4 at z = -23; each wall
      // stands one unit further back than the one before.
      wall.vertices = {glm::vec3(x, -1, z), glm::vec3(x + 6, -1, z), glm::vec3(x + 6, 5, z), glm::vec3(x, 5, z)};
      // Has to agree with the number of corners given above.
      wall.count = 4;
      lighting.occluders.push_back(wall);
    }
    camera.position = glm::vec3(0, 1.5f, 0);
    camera.fieldOfView = 1.2f;
  }
};

// The device comes first among the members so that it outlives the renderer, textures and scene
// that use it. RenderBench builds on this type and can still turn ok to false.
struct GatherBench {
  hv::test::FakeDevice device;
  hv::Renderer renderer;
  hv::TextureManager textures;
  hv::SceneRenderer scene;
  bool ok = false;
  GatherBench() {
    hv::OpenLog("/dev/null");
    renderer.UseDevice(&device, true, 0);
    ok = textures.Init(&device) && scene.Init(renderer, textures) && scene.EnsureTargets({1280, 720}, {1280, 720}, false);
  }
  ~GatherBench() {
    scene.Shutdown();
    textures.Release();
  }
};

void BM_GatherScene(benchmark::State& state) {
  auto bench = std::make_unique<GatherBench>();
  if (!bench->ok) {
    state.SkipWithError("the scene renderer did not start");
    return;
  }
  Scene s;
  hv::SceneRenderer& scene = bench->scene;
  // One draw per submesh with nothing culled: 4,000 * 3 = 12,000. An item placed out of view could
  // break this count.
  const std::size_t expected = static_cast<std::size_t>(kItems) * kSubmeshes;
  // Lets the scene's buffers grow to the size this input needs before allocations are counted.
  for (int warm = 0; warm < 3; ++warm) scene.GatherScene(s.camera, s.items, s.lighting);
  long allocations = 0;
  for (auto _ : state) {
    ++scene.frameCounter;
    // Only the gathering lies between the start and stop calls, so allocations made by the
    // benchmark itself are not counted.
    hv::test::StartCountingAllocations();
    scene.GatherScene(s.camera, s.items, s.lighting);
    allocations += hv::test::StopCountingAllocations();
    if (scene.DrawList().Draws().size() != expected || scene.Lights().lights.empty()) {
      state.SkipWithError("the gathering lost draws or lights");
      break;
    }
  }
  // The sum covers all timed iterations, so a single allocation in any one of them fails the run.
  if (allocations != 0) state.SkipWithError("the warm gathering allocated");
  state.counters["draws"] = static_cast<double>(scene.Stats().draws);
  state.counters["lights"] = static_cast<double>(scene.Stats().lights);
  state.counters["shadow_views"] = static_cast<double>(scene.Stats().shadowViews);
}
BENCHMARK(BM_GatherScene)->Unit(benchmark::kMicrosecond);

// The gathering scene with three shadowed lights, rendered into the
// output of a fake device.
struct RenderBench : GatherBench {
  Scene s;
  RenderBench() {
    renderer.SetOutputSize(1280, 720);
    // Keeps a failure from the base constructor and does not try to make output targets after one.
    ok = ok && renderer.EnsureOutputTargets();
    // The three lights in front of the camera (x -5, 0 and 5 at z -6).
    for (std::size_t i = 0; i < s.lighting.lights.size(); ++i) {
      // Also clears the flag Scene set on every fourth light, leaving exactly 23, 24 and 25. Light
      // 24 has column 8, and 8 * 5 - 40 = 0 puts it straight ahead of the camera.
      s.lighting.lights[i].castShadow = i >= 23 && i <= 25 ? 1 : 0;
    }
    s.lighting.valid = 1;
  }
  // Runs before the base destructor, so the output targets go while the scene, the textures and
  // the device are still up.
  ~RenderBench() { renderer.DestroyOutputTargets(); }
};

void BM_Render(benchmark::State& state) {
  auto bench = std::make_unique<RenderBench>();
  if (!bench->ok) {
    state.SkipWithError("the scene renderer did not start");
    return;
  }
  hv::SceneRenderer& scene = bench->scene;
  // Records one frame into a list of its own and returns whether it came out whole. Making the
  // list and checking it are inside the measured time.
  const auto frame = [&] {
    hv::test::FakeCommandList list(&bench->device);
    bench->renderer.UseCommandList(&list);
    const std::uint32_t before = scene.renderedFrames;
    scene.Render(bench->s.camera, bench->s.items, bench->s.lighting, 1.0f / 60.0f);
    // The renderer only borrows the list, which dies when the lambda returns, so it must be taken
    // away first.
    bench->renderer.UseCommandList(nullptr);
    // Flips between slots 0 and 1, so that successive frames use both in turn.
    bench->renderer.slotIndex ^= 1u;
    // A whole frame raises the frame count by exactly one, has at least one shadow view for each
    // of the three lights, holds indexed draws, and ends under the label "post", which shows that
    // recording did not stop part-way.
    return scene.renderedFrames == before + 1 && scene.Stats().shadowViews >= 3 &&
           !list.Find("DrawIndexed").empty() && !list.labels.empty() && std::string(list.labels.back()) == "post";
  };
  for (int warm = 0; warm < 3; ++warm) frame();  // targets, settling
  for (auto _ : state) {
    if (!frame()) {
      state.SkipWithError("the frame was not recorded whole");
      break;
    }
  }
  state.counters["draws"] = static_cast<double>(scene.Stats().draws);
  state.counters["shadow_views"] = static_cast<double>(scene.Stats().shadowViews);
}
BENCHMARK(BM_Render)->Unit(benchmark::kMicrosecond);

void BM_Reference_GatherAndGbufferLoop(benchmark::State& state) {
  auto bench = std::make_unique<RenderBench>();
  if (!bench->ok) {
    state.SkipWithError("the scene renderer did not start");
    return;
  }
  hv::SceneRenderer& scene = bench->scene;
  const auto frame = [&] {
    hv::test::FakeCommandList list(&bench->device);
    scene.GatherScene(bench->s.camera, bench->s.items, bench->s.lighting);
    // One state serves all draws of a list and starts fresh with each new list.
    hv::DrawRecordingState recording;
    for (const hv::GatheredDraw& d : scene.DrawList().Draws()) {
      scene.RecordDraw(list, recording, d, 0, 0, 0, nullptr, 2, 0);
    }
    // Each gathered draw must give exactly one indexed draw; the check for an empty list keeps 0
    // == 0 from passing.
    return !scene.DrawList().Draws().empty() && list.Find("DrawIndexed").size() == scene.DrawList().Draws().size();
  };
  for (int warm = 0; warm < 3; ++warm) frame();
  for (auto _ : state) {
    ++scene.frameCounter;
    if (!frame()) {
      state.SkipWithError("the reference lost draws");
      break;
    }
  }
}
BENCHMARK(BM_Reference_GatherAndGbufferLoop)->Unit(benchmark::kMicrosecond);

// The item pointer refers into the scene's item vector, so a record is good only while that vector
// is left alone.
struct SubmeshRecord {
  const hv::DrawItem* item;
  std::uint32_t submesh;
  glm::vec3 centre;
  float radius;
};

void BM_Reference_AppendSubmeshRecords(benchmark::State& state) {
  Scene s;
  std::vector<SubmeshRecord> records;
  // Room for all 12,000 records up front, so the timed loop measures filling them and not growing
  // the vector.
  records.reserve(static_cast<std::size_t>(kItems) * kSubmeshes);
  for (auto _ : state) {
    records.clear();
    for (const hv::DrawItem& item : s.items) {
      const hv::GpuMesh& mesh = *item.mesh;
      // The fourth component 1 makes the translation apply. These bounds are centred on the
      // origin, so the result is simply the item's position.
      const glm::vec3 centre(item.world * glm::vec4(0.5f * (mesh.boundsMin + mesh.boundsMax), 1.0f));
      // Half the box diagonal, about 0.87 for this unit cube. The world matrix is left out, which
      // holds here because the items are only moved, not scaled.
      const float radius = 0.5f * glm::length(mesh.boundsMax - mesh.boundsMin);
      for (std::uint32_t k = 0; k < mesh.submeshes.size(); ++k) records.push_back({&item, k, centre, radius});
    }
    benchmark::DoNotOptimize(records.data());
    if (records.size() != static_cast<std::size_t>(kItems) * kSubmeshes) {
      state.SkipWithError("records lost");
      break;
    }
  }
}
BENCHMARK(BM_Reference_AppendSubmeshRecords)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------- recording

using VulkanBench = hv::test::BenchVulkan;
// The device is shared by the recording benchmarks, so each must destroy what it made on it.
VulkanBench& Vulkan() { return hv::test::SharedBenchVulkan(); }

// A colour target, the scene's push layout, a pipeline, a mesh's buffers,
// a command buffer and 12,000 gathered draws of one mesh.
struct RecordSetup {
  hv::gpu::RenderTarget target;
  std::uint64_t layout = 0;
  std::uint64_t pipeline = 0;
  hv::GpuMesh mesh;
  std::vector<hv::GatheredDraw> draws;
  VkCommandPool pool = VK_NULL_HANDLE;
  VkCommandBuffer cmd = VK_NULL_HANDLE;

  bool Make(VulkanBench& b) {
    hv::gpu::ImageDesc image;
    // The pipeline below names the same format, and the pass in RunRecording covers the same 64 x
    // 64 area; change them together.
    image.format = static_cast<std::uint32_t>(hv::gpu::Format::R8G8B8A8_UNORM);
    image.width = image.height = 64;
    image.usage = hv::gpu::kUsageColorAttachment;
    image.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    if (!b.device->CreateImage(image, target)) return false;
    hv::gpu::PipelineLayoutDesc layoutDesc;
    // The direct reference pushes this same size to these same stages, so the layout has to cover
    // both.
    layoutDesc.pushConstantSize = hv::kScenePushBlockBytes;
    layoutDesc.pushConstantStages = hv::kPushStages;
    layout = b.device->CreatePipelineLayout(layoutDesc);
    hv::gpu::GraphicsPipelineDesc desc;
    desc.vertexShader = "test_fullscreen.vert";
    desc.fragmentShader = "test_solid.frag";
    desc.layout = layout;
    desc.colorFormats = {hv::gpu::Format::R8G8B8A8_UNORM};
    pipeline = b.device->CreateGraphicsPipeline(desc);
    hv::gpu::BufferDesc vb;
    vb.size = 88 * 24;
    vb.usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    hv::gpu::BufferDesc ib;
    // Room for 36 four-byte indices, matching the submesh's index count and the 32-bit index type
    // of the direct reference. Nothing is written into either buffer, as the recorded draws are
    // never submitted.
    ib.size = 4 * 36;
    ib.usage = VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
    if (!b.device->CreateBuffer(vb, mesh.vertexBuffer) || !b.device->CreateBuffer(ib, mesh.indexBuffer)) return false;
    mesh.submeshes.resize(1);
    mesh.submeshes[0].indexCount = 36;
    for (int i = 0; i < kDraws; ++i) {
      hv::GatheredDraw d;
      // Each draw points into this object's own mesh, so neither the setup may move nor the
      // submesh vector be resized afterwards.
      d.mesh = &mesh;
      d.submesh = &mesh.submeshes[0];
      d.world = glm::translate(glm::mat4(1.0f), glm::vec3(static_cast<float>(i), 0, 0));
      // Neighbouring draws differ in material as well as position, so the pushed bytes change from
      // draw to draw.
      d.material = i % 64;
      draws.push_back(d);
    }
    VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // Vulkan allows a single command buffer to be reset only if its pool was made with this flag;
    // End relies on it.
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    poolInfo.queueFamilyIndex = b.context.graphicsFamily;
    if (vkCreateCommandPool(b.context.device, &poolInfo, nullptr, &pool) != VK_SUCCESS) return false;
    VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    alloc.commandPool = pool;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    return layout != 0 && pipeline != 0 && vkAllocateCommandBuffers(b.context.device, &alloc, &cmd) == VK_SUCCESS;
  }

  void Release(VulkanBench& b) {
    // Destroying the pool frees its command buffer too. There is no GPU work to wait for, since
    // nothing was submitted.
    if (pool != VK_NULL_HANDLE) vkDestroyCommandPool(b.context.device, pool, nullptr);
    b.device->DestroyBuffer(mesh.vertexBuffer);
    b.device->DestroyBuffer(mesh.indexBuffer);
    b.device->DestroyPipeline(pipeline);
    b.device->DestroyPipelineLayout(layout);
    b.device->DestroyImage(target);
  }

  // Needs a command buffer that is either new from Make or already reset by End.
  bool Begin() {
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    return vkBeginCommandBuffer(cmd, &begin) == VK_SUCCESS;
  }

  bool End() {
    const bool ended = vkEndCommandBuffer(cmd) == VK_SUCCESS;
    // The reset stands first in the expression so that it runs even when ending failed; a failure
    // of either one is reported.
    return vkResetCommandBuffer(cmd, 0) == VK_SUCCESS && ended;
  }
};

// Records `body` inside one colour pass with the pipeline bound, once per
// iteration; both recording benchmarks share everything else.
template <class Body>
void RunRecording(benchmark::State& state, Body body) {
  VulkanBench& b = Vulkan();
  RecordSetup s;
  // Make uses the device, so it is tried only when the shared Vulkan setup came up.
  if (!b.ok || !s.Make(b)) {
    state.SkipWithError("no Vulkan context");
    return;
  }
  for (auto _ : state) {
    if (!s.Begin()) {
      state.SkipWithError("begin failed");
      break;
    }
    hv::gpu::vk::CommandList list(s.cmd);
    hv::gpu::PassColorTarget target{&s.target, hv::gpu::kLoadOpClear, {}};
    // Beginning, clearing, binding and resetting are timed as well, at the same cost for both
    // benchmarks.
    list.BeginPass({0, 0, 64, 64}, std::span(&target, 1), nullptr, false, hv::gpu::kLoadOpClear);
    list.BindPipeline(VK_PIPELINE_BIND_POINT_GRAPHICS, s.pipeline);
    // The body must leave the pass open, because it is ended right after. It may record through
    // the list or straight into s.cmd, which is the same command buffer.
    body(list, s);
    list.EndRendering();
    if (!s.End()) {
      state.SkipWithError("recording failed");
      break;
    }
  }
  s.Release(b);
}

void BM_RecordDraw12000(benchmark::State& state) {
  RunRecording(state, [](hv::gpu::vk::CommandList& list, RecordSetup& s) {
    // Made anew for each command buffer, since a reset one keeps no bindings from the iteration
    // before.
    hv::DrawRecordingState recording;
    for (const hv::GatheredDraw& d : s.draws) hv::RecordSceneDraw(list, s.layout, recording, d, 0, 0, 0, nullptr, 2, 0);
  });
}
BENCHMARK(BM_RecordDraw12000)->Unit(benchmark::kMicrosecond);

void BM_Reference_RecordDirect12000(benchmark::State& state) {
  RunRecording(state, [](hv::gpu::vk::CommandList&, RecordSetup& s) {
    const VkPipelineLayout layout = hv::gpu::vk::ToVk<VkPipelineLayout>(s.layout);
    // Face state and buffers are set once ahead of the loop, as all draws share one mesh; only the
    // push constants and the draw call repeat.
    vkCmdSetFrontFace(s.cmd, VK_FRONT_FACE_COUNTER_CLOCKWISE);
    vkCmdSetCullMode(s.cmd, VK_CULL_MODE_BACK_BIT);
    const VkBuffer vertex = hv::gpu::vk::ToVk<VkBuffer>(s.mesh.vertexBuffer.handle);
    const VkDeviceSize zero = 0;
    vkCmdBindVertexBuffers(s.cmd, 0, 1, &vertex, &zero);
    vkCmdBindIndexBuffer(s.cmd, hv::gpu::vk::ToVk<VkBuffer>(s.mesh.indexBuffer.handle), 0, VK_INDEX_TYPE_UINT32);
    // Starts as zeros and is reused. Each draw rewrites the first 96 bytes, so any bytes after
    // those stay zero.
    std::array<std::uint8_t, hv::kScenePushBlockBytes> block{};
    for (const hv::GatheredDraw& d : s.draws) {
      // The same bytes the scene block carries: world, view, material, word,
      // palette, tint, no extra block.
      std::memcpy(block.data(), &d.world, 64);
      // These four words fill bytes 64 to 79, right after the 64-byte matrix; the -1 sits in the
      // palette's place. The tint follows at 80 and ends at byte 96.
      const std::array<std::int32_t, 4> words{0, d.material, 0, -1};
      std::memcpy(block.data() + 64, words.data(), 16);
      std::memcpy(block.data() + 80, &d.tint, 16);
      vkCmdPushConstants(s.cmd, layout, hv::kPushStages, 0, hv::kScenePushBlockBytes, block.data());
      vkCmdDrawIndexed(s.cmd, d.submesh->indexCount, 1, d.submesh->firstIndex,
                       static_cast<std::int32_t>(d.submesh->baseVertex), 0);
    }
  });
}
BENCHMARK(BM_Reference_RecordDirect12000)->Unit(benchmark::kMicrosecond);

}  // namespace

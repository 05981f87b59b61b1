// The DirectX 12 ray tracer on the recording fake Direct3D 12 runtime (no
// runtime here has DirectX Raytracing: vkd3d reports raytracing tier 0 and
// gets no ray tracer, which the last test checks), with
// the device's own operations recorded among the fake's calls: the factory's
// choice, Init's objects and each failure with what Shutdown then releases,
// the raw buffer indices, the descriptor writes, the top-level structure's
// view, mesh release and the getters; then the per-frame build, read back
// from what the fake recorded (structure builds with their geometry, the
// instances and records where they point): real rays at the recorded
// triangles, the cases of its rules, each allocation failure and what
// replaced buffers wait for.
#include "render/rt/d3d12_ray_tracing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include "fake_context.h"
#include "gpu/d3d12/command_list.h"
#include "gpu/d3d12/descriptor_sets.h"
#include "gpu/d3d12/device_impl.h"
#include "gpu/d3d12/pipelines.h"
#include "platform/env.h"
#include "render/rt/d3d12_ray_tracing_parts.h"
#include "render/rt/ray_tracing.h"
#include "render/rt/rt_build_rules.h"
#include "render/models/model_cache.h"
#include "render/scene/gpu_mesh.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/common/scratch.h"
#include "support/formats/ftex_writer.h"
#include "support/gpu/fake_device.h"
#include "rt_test_models.h"
#include "vfs/vfs.h"
#include "vkd3d_fixture.h"

namespace hv::gpu::d3d12 {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using test::d3d12::FakeDescriptor;
using test::d3d12::FakeOf;

// The usage bit for the small test buffers that get raw indices. The device's recorded text prints
// usage in hex, so the same bit shows up as "usage 0x20" in the expected creation lines of the
// light remap and of the instance records.
constexpr std::uint32_t kStorage = 0x20;
constexpr std::uint32_t kRgba16f = 97;   // VK_FORMAT_R16G16B16A16_SFLOAT
constexpr std::uint32_t kImageUsage = 0x8 | 0x4;  // storage and sampled

// The process's DirectX 12 shader folder: "shaders" in a program folder of
// the tests' own, fixed on first use, with a stand-in for the skinning
// shader (no DXIL compiler here).
const test::ScratchDir& ProgramScratch() {
  // A function-local static, so the folder is made at the first call and lasts until the process
  // ends. It has to outlive single tests, because TestShaderFolder() caches a path inside it for
  // the whole run.
  static const test::ScratchDir dir;
  return dir;
}

// The steps inside the lambda depend on their order: the folder is created, the program folder is
// overridden, ShaderFolder() is asked while the override holds, and the override is taken off
// again. If something in the process had fixed another shader folder earlier, the path found would
// differ, and SetUp's comparison stops the test there.
const std::filesystem::path& TestShaderFolder() {
  static const std::filesystem::path folder = [] {
    std::filesystem::create_directories(ProgramScratch() / "shaders");
    OverrideProgramFolderForTests(ProgramScratch().path());
    std::filesystem::path found = ShaderFolder();
    OverrideProgramFolderForTests({});
    // The text doubles as a marker: the Init test looks for exactly "CS bytes" in the last
    // pipeline made, which proves that the skinning shader was read from this folder.
    test::WriteFileText(found / "rt_skin.comp.dxil", "CS bytes");
    return found;
  }();
  return folder;
}

// Both overloads print handles and pointers as the recorded calls do, in lower-case hex with a
// prefix, so expected lines can be compared as plain text: 255 becomes "0xff" and 0 becomes "0x0".
std::string Hex(std::uint64_t value) { return fmt::format("{:#x}", value); }
std::string Hex(const void* pointer) { return fmt::format("{:#x}", reinterpret_cast<std::uintptr_t>(pointer)); }

// A device on the fake (scripted first), the scene's two set layouts, and
// the ray tracer from the factory.
class D3d12RayTracingTest : public hv::d3d12::FakeRuntimeTest {
 protected:
  // Runs before any device exists, so the shader folder is already fixed when a ray tracer first
  // looks for its skinning shader.
  void SetUp() override { ASSERT_EQ(TestShaderFolder(), ProgramScratch() / "shaders"); }

  // The order follows who uses what. The ray tracer goes first, since its sets and pipeline layout
  // refer to the scene's layouts and its shutdown needs a live device; then the test's own images,
  // buffers and layouts, then the device. A test that ended before making a device returns early
  // and skips the leak check.
  void TearDown() override {
    if (rt != nullptr) rt->Shutdown();
    rt.reset();
    if (device == nullptr) return;
    for (ImageResource& i : images) device->DestroyImage(i);
    for (BufferResource& b : buffers) device->DestroyBuffer(b);
    if (scene0 != 0) device->DestroySetLayout(scene0);
    if (scene1 != 0) device->DestroySetLayout(scene1);
    device.reset();
    // Every test on this fixture that made a device ends with this leak check: one fake object
    // still holding a reference, such as a structure whose release was forgotten, fails the test
    // that caused it.
    EXPECT_EQ(fake.LiveObjects(), 0);
  }

  // Whatever the test scripts in fake.caps must be set before this call, because the device reads
  // its capabilities while it starts. An ASSERT in a helper leaves just the helper, so callers
  // wrap this one in ASSERT_NO_FATAL_FAILURE to stop as well.
  void MakeDevice(const DeviceDesc& desc = {}) {
    device = std::make_unique<DeviceImpl>(desc);
    std::string error;
    ASSERT_TRUE(device->Init(error)) << error;
    SetLayoutDesc textures;
    // The scene's layouts need no real contents here. They exist so the ray tracer can put them
    // before its own set in the pipeline layout, and they differ in shape so that swapping the two
    // would show.
    textures.bindings.push_back({.binding = 0, .descriptorType = 2, .descriptorCount = 4, .stageFlags = 16});
    scene0 = device->CreateSetLayout(textures);
    SetLayoutDesc frame;
    frame.bindings.push_back({.binding = 0, .descriptorType = 7, .descriptorCount = 1, .stageFlags = 0x7FFFFFFF});
    frame.bindings.push_back({.binding = 1, .descriptorType = 7, .descriptorCount = 1, .stageFlags = 0x7FFFFFFF});
    scene1 = device->CreateSetLayout(frame);
  }
  // The device and the ray tracer; the device's operations recorded from
  // here on.
  void Make(const DeviceDesc& desc = {}) {
    ASSERT_NO_FATAL_FAILURE(MakeDevice(desc));
    rt = CreateRayTracing(*device);
    ASSERT_NE(rt, nullptr);
    // The tests reach the steps behind the public interface through this second interface of the
    // same object. It owns nothing and dangles once `rt` is reset.
    parts = dynamic_cast<D3D12RayTracingParts*>(rt.get());
    ASSERT_NE(parts, nullptr);
    // Recording starts here, after the factory has run, so the calls a test reads begin with its
    // own Init. Turning it on earlier would mix the making of the scene's layouts into the
    // expected lists.
    fake.recordBackendCalls = true;
    fake.calls.clear();
  }
  bool Init() { return rt->Init(*device, scene0, scene1); }
  // For tests about what happens after Init: the recorded calls are dropped, so their expectations
  // need not list the four fixed buffers and the first set writes. The log is kept, so lines
  // written during Init still count in later log checks.
  void MakeAndInit() {
    ASSERT_NO_FATAL_FAILURE(Make());
    ASSERT_TRUE(Init()) << log.Text();
    fake.calls.clear();
  }

  // The device's own operations recorded since the last clear, as
  // "Method args".
  std::vector<std::string> BackendCalls() const {
    std::vector<std::string> out;
    for (const test::d3d12::FakeCall& call : fake.calls) {
      // The prefix is twelve characters long, and name and arguments are joined by one space. A
      // call without arguments therefore keeps a trailing space: "DeviceImpl::WaitIdle" turns into
      // "WaitIdle ", which is how the tests spell it.
      if (call.name.rfind("DeviceImpl::", 0) == 0) out.push_back(call.name.substr(12) + " " + call.args);
    }
    return out;
  }
  // The deferred releases of resources (not of descriptors alone).
  std::size_t ResourceReleases() const {
    std::size_t n = 0;
    for (const std::string& call : BackendCalls()) {
      // A release that carries descriptors and no resource is printed with resource 0x0. Those are
      // left out, so the count equals the number of buffers and structures handed to the deferred
      // release.
      n += call.rfind("ReleaseAfterGpu ", 0) == 0 && call.rfind("ReleaseAfterGpu resource 0x0 ", 0) != 0 ? 1 : 0;
    }
    return n;
  }
  // One string for each UpdateSets call, not for each descriptor. Writes batched into one call
  // stay joined by "; " in a single string, so comparing this list also checks how the writes were
  // grouped.
  std::vector<std::string> SetWrites() const {
    std::vector<std::string> out;
    for (const std::string& call : BackendCalls()) {
      if (call.rfind("UpdateSets ", 0) == 0) out.push_back(call.substr(11));
    }
    return out;
  }

  // The returned reference stays good while more buffers are made, because `buffers` is a deque
  // and growing it at the end does not move its elements. Tests hold several of these at once. The
  // fixture destroys the record at teardown, so a test that gives the buffer to the ray tracer has
  // to clear the record.
  BufferResource& MakeBuffer(std::uint64_t size, std::uint32_t usage, bool upload = false,
                             std::uint8_t placement = 0, const char* name = nullptr) {
    BufferDesc d;
    d.size = size;
    d.usage = usage;
    d.upload = upload;
    d.placement = placement;
    d.name = name;
    buffers.emplace_back();
    EXPECT_TRUE(device->CreateBuffer(d, buffers.back()));
    return buffers.back();
  }
  // Hands out the view handle alone; the image itself stays in `images` until teardown, which
  // keeps the view good for the whole test.
  std::uint64_t MakeImageView() {
    ImageDesc d;
    d.format = kRgba16f;
    d.width = 8;
    d.height = 8;
    d.usage = kImageUsage;
    images.emplace_back();
    EXPECT_TRUE(device->CreateImage(d, images.back()));
    return images.back().view;
  }
  // Makes a structure's memory without adding it to `buffers`: the caller owns it through the
  // returned object and passes it on with std::move. A failed creation is reported but still
  // returns, with address 0.
  StructureBuffer MakeStructure(std::uint64_t size, const char* name) {
    StructureBuffer out;
    ID3D12Resource* resource = nullptr;
    EXPECT_TRUE(device->CreateBufferResource(size, D3D12_RESOURCE_STATE_RAYTRACING_ACCELERATION_STRUCTURE, true,
                                             &resource, &out.allocation, name));
    // Attach takes over the reference that the creation returned and adds none. Assigning the raw
    // pointer instead would add a second reference, and the resource would survive its release and
    // fail the leak check.
    out.resource.Attach(resource);
    out.size = size;
    out.address = resource != nullptr ? resource->GetGPUVirtualAddress() : 0;
    return out;
  }
  // Reads the descriptor that ended up in the device's view heap, so a test sees what a shader
  // would be given and not merely what the set write asked for. The result can be null, which is
  // why most callers assert on it first.
  FakeDescriptor* ViewAt(std::uint32_t index) {
    return FakeOf<test::d3d12::FakeDevice>(device->NativeDevice())->DescriptorAt(device->ViewHeap().Cpu(index));
  }
  // The first view of the set's array run of a binding and type.
  static std::uint32_t RunStart(std::uint64_t set, std::uint32_t binding, std::uint32_t type) {
    for (const SetRange& r : SetOf(set)->ranges) {
      if (r.binding == binding && r.type == type) return r.first;
    }
    ADD_FAILURE() << "no run for binding " << binding;
    return 0;
  }
  std::string Set(std::uint32_t slot) const { return Hex(rt->DescriptorSet(slot)); }
  static std::string BufferText(const BufferResource& b) { return "buffer " + Hex(b.handle) + " offset 0 range -1"; }
  // The expected text for one raw buffer write. Slot 0 with index 1 gives "set <handle> binding 2
  // element 1 type 7 | buffer <handle> offset 0 range -1", and a new index is expected to produce
  // this once for each of the two sets.
  std::string RawWrite(std::uint32_t slot, std::uint32_t index, const BufferResource& b) const {
    return fmt::format("set {} binding 2 element {} type 7 | {}", Set(slot), index, BufferText(b));
  }

  std::unique_ptr<DeviceImpl> device;
  std::unique_ptr<RayTracing> rt;
  D3D12RayTracingParts* parts = nullptr;
  std::uint64_t scene0 = 0;
  std::uint64_t scene1 = 0;
  std::deque<BufferResource> buffers;
  std::deque<ImageResource> images;
};

// ------------------------------------------------------------------ factory

TEST_F(D3d12RayTracingTest, TheFactoryMakesOneOnlyForADeviceThatTracesRays) {
  struct Case {
    D3D12_RAYTRACING_TIER tier;
    bool made;
  };
  // Tier 1.0 is refused along with no support, because the ray tracer works with inline ray
  // queries, which came with tier 1.1.
  for (const Case& c : {Case{D3D12_RAYTRACING_TIER_NOT_SUPPORTED, false}, Case{D3D12_RAYTRACING_TIER_1_0, false},
                        Case{D3D12_RAYTRACING_TIER_1_1, true}}) {
    SCOPED_TRACE(static_cast<int>(c.tier));
    // The old device has to go before the tier changes, as a device keeps the capabilities it
    // found at its start. The loop makes a new device, and with it new layouts, for each tier.
    device.reset();
    fake.caps.raytracingTier = c.tier;
    ASSERT_NO_FATAL_FAILURE(MakeDevice());
    EXPECT_EQ(device->Capabilities()->rayTracing, c.made);
    // The renderer's way: the registered factory through RayTracing::Create.
    RayTracing::SetDirectX12Factory(CreateRayTracing);
    std::unique_ptr<RayTracing> made = RayTracing::Create(*device);
    // The registered factory is shared by the whole process, so it is taken out again at once.
    // Left in place, it would change what RayTracing::Create returns in later tests.
    RayTracing::SetDirectX12Factory(nullptr);
    ASSERT_EQ(made != nullptr, c.made);
    if (made != nullptr) {
      auto* own = dynamic_cast<D3D12RayTracingParts*>(made.get());
      ASSERT_NE(own, nullptr);
      EXPECT_EQ(own->EffectsMask(), 64);
      EXPECT_EQ(made->PipelineLayout(), 0u) << "nothing is made before Init";
    }
    device->DestroySetLayout(scene0);
    device->DestroySetLayout(scene1);
    // The next round makes new layouts in these fields. After the last round the zeroes tell
    // TearDown that there is nothing left to destroy, which would otherwise happen twice.
    scene0 = scene1 = 0;
  }
  // A device of another back end, even one that says it traces rays.
  hv::test::FakeDevice other;
  // The flags alone claim a DirectX 12 device that can trace. The factory has to see that the
  // object is not this back end's own device class, since everything after it works on that class
  // directly.
  other.info.backend = Backend::D3D12;
  other.info.rayTracing = true;
  EXPECT_EQ(CreateRayTracing(other), nullptr);
  other.info.backend = Backend::Vulkan;
  EXPECT_EQ(CreateRayTracing(other), nullptr);
}

// vkd3d on the tests' lavapipe cannot trace rays: the factory makes none, so
// the scene renderer makes no ray-traced pass there.
using D3d12RayTracingVkd3dTest = hv::d3d12::Vkd3dDeviceTest;

TEST_F(D3d12RayTracingVkd3dTest, Vkd3dGetsNoRayTracer) {
  EXPECT_FALSE(device->Capabilities()->rayTracing);
  EXPECT_EQ(CreateRayTracing(*device), nullptr);
  // Asked a second time through the registered factory, the path the renderer takes: a null from
  // the factory has to come through RayTracing::Create as null.
  RayTracing::SetDirectX12Factory(CreateRayTracing);
  EXPECT_EQ(RayTracing::Create(*device), nullptr);
  RayTracing::SetDirectX12Factory(nullptr);
}

// --------------------------------------------------------------------- Init

TEST_F(D3d12RayTracingTest, InitMakesTheLayoutsSetsBuffersAndSkinningPipeline) {
  ASSERT_NO_FATAL_FAILURE(Make());
  ASSERT_TRUE(Init()) << log.Text();
  // The recorded calls were cleared in Make(), so this query can come from Init alone. Without
  // that interface there is no way to size or build a structure, and the failure cases below check
  // that Init gives up on it.
  EXPECT_THAT(fake.ArgsOf("ID3D12Device::QueryInterface"), Contains("ID3D12Device5"));

  // The set layout as the device keeps it.
  const std::uint64_t set0 = rt->DescriptorSet(0);
  const std::uint64_t set1 = rt->DescriptorSet(1);
  ASSERT_NE(set0, 0u);
  ASSERT_NE(set1, 0u);
  ASSERT_NE(set0, set1);
  // Both slots share one layout object, compared here by pointer. That lets one pipeline layout
  // serve whichever slot's set is bound in a frame.
  const SetLayout* layout = SetOf(set0)->layout;
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(SetOf(set1)->layout, layout);
  // The rows are compared by position, so their order is part of the expectation. Bindings 2 and 3
  // each fill two rows of different types, and the row of the four skinned position buffers is the
  // single one marked as written by shaders.
  struct Row {
    std::uint32_t binding, type, count, stages, writable;
  };
  const Row expected[] = {{0, 1000150000, 1, 48, 0}, {1, 7, 1, 48, 0},      {2, 1, 1, 16, 0},  {2, 7, 32768, 48, 0},
                          {3, 7, 4, 48, 1},          {3, 3, 1, 48, 0},      {4, 3, 1, 48, 0},  {5, 3, 1, 48, 0},
                          {6, 3, 1, 48, 0},          {7, 3, 1, 48, 0},      {8, 7, 1, 48, 0},  {9, 3, 15, 48, 0},
                          {10, 3, 2, 48, 0},         {11, 3, 4, 48, 0},     {12, 3, 11, 48, 0}, {13, 7, 1, 48, 0}};
  ASSERT_EQ(layout->bindings.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    const SetLayoutBinding& b = layout->bindings[i];
    EXPECT_EQ(b.binding, expected[i].binding);
    EXPECT_EQ(b.descriptorType, expected[i].type);
    EXPECT_EQ(b.descriptorCount, expected[i].count);
    EXPECT_EQ(b.stageFlags, expected[i].stages);
    EXPECT_EQ(b.bindingFlags, 0u);
    EXPECT_EQ(b.shaderWrites, expected[i].writable);
  }
  // The arrays' runs: the raw buffers read-only, the skinned positions
  // writable, the four image arrays.
  ASSERT_EQ(SetOf(set0)->ranges.size(), 6u);
  EXPECT_EQ(SetOf(set0)->ranges[0].count, 32768u);
  EXPECT_EQ(SetOf(set0)->ranges[0].writable, 0);
  EXPECT_EQ(SetOf(set0)->ranges[1].binding, 3u);
  EXPECT_EQ(SetOf(set0)->ranges[1].writable, 1);
  EXPECT_NE(SetOf(set0)->samplerBase, kNoDescriptor) << "binding 2's sampler";

  // The pipeline layout: the scene's sets 0 and 1, then this set, with the
  // 128-byte push block.
  const PipelineLayout* pipelineLayout = PipelineLayoutOf(rt->PipelineLayout());
  ASSERT_NE(pipelineLayout, nullptr);
  // The position in this list is the set number the shaders use: the scene keeps sets 0 and 1, so
  // the ray tracer's own set is number 2. Changing the order would bind each set where another is
  // declared.
  EXPECT_THAT(pipelineLayout->setLayouts, ElementsAre(scene0, scene1, HandleOf(layout)));
  EXPECT_EQ(pipelineLayout->pushConstantBytes, 128u);

  // Per slot: the two buffers under the label, then one write of both.
  const auto remapBuffer = [&](std::uint32_t slot) { return rt->LightRemapBuffer(slot); };
  const auto fullTier = [&](std::uint32_t slot) { return rt->FullTierBuffer(slot); };
  std::vector<std::string> expectedCalls;
  for (std::uint32_t slot = 0; slot < 2; ++slot) {
    expectedCalls.push_back(
        "CreateBuffer name ray tracing light state size 4096 usage 0x23 upload 0 readback 0 placement 0 label ray "
        "tracing");
    expectedCalls.push_back(
        "CreateBuffer name ray tracing light remap size 1024 usage 0x20 upload 1 readback 0 placement 1 label ray "
        "tracing");
    expectedCalls.push_back(fmt::format("UpdateSets set {} binding 8 element 0 type 7 | {}; set {} binding 13 element "
                                        "0 type 7 | {}",
                                        Set(slot), BufferText(fullTier(slot)), Set(slot),
                                        BufferText(remapBuffer(slot))));
  }
  EXPECT_THAT(BackendCalls(), ElementsAreArray(expectedCalls));

  for (std::uint32_t slot = 0; slot < 2; ++slot) {
    SCOPED_TRACE(slot);
    const BufferResource full = fullTier(slot);
    const BufferResource remap = remapBuffer(slot);
    EXPECT_EQ(full.size, 4096u);
    EXPECT_EQ(full.mapped, nullptr) << "device-local";
    // The full-tier buffer is written on the GPU and has no CPU mapping, so it belongs in the
    // default heap. The remap beside it is the opposite: the CPU fills it, so it must come back
    // mapped.
    EXPECT_EQ(BufferOf(full.handle)->heap, BufferHeap::Default);
    EXPECT_EQ(remap.size, 1024u);
    ASSERT_NE(remap.mapped, nullptr);
    const auto* bytes = static_cast<const std::uint8_t*>(remap.mapped);
    // An entry of -1 is four bytes of 0xFF, so checking the bytes covers the entries: 1024 bytes /
    // 4 = 256. Zeroed memory would instead read as 256 entries that all name light 0.
    EXPECT_TRUE(std::all_of(bytes, bytes + 1024, [](std::uint8_t b) { return b == 0xFF; })) << "256 entries of -1";
    // Binding 8 and 13 are t8 and t13 of the set.
    const FakeDescriptor* t8 = ViewAt(SetOf(rt->DescriptorSet(slot))->viewBase + 8);
    const FakeDescriptor* t13 = ViewAt(SetOf(rt->DescriptorSet(slot))->viewBase + 13);
    ASSERT_NE(t8, nullptr);
    ASSERT_NE(t13, nullptr);
    EXPECT_EQ(t8->resource, BufferOf(full.handle)->resource.Get());
    EXPECT_EQ(t13->resource, BufferOf(remap.handle)->resource.Get());
    // The view counts four-byte elements, not bytes: 1024 / 4 = 256.
    EXPECT_EQ(t13->size, 256u);
  }
  EXPECT_NE(fake.pipelines.size(), 0u);
  EXPECT_EQ(fake.pipelines.back().cs, "CS bytes");
  EXPECT_TRUE(fake.pipelines.back().compute);
  EXPECT_THAT(log.Lines("info"), Contains("ray tracing: DirectX Raytracing 1.1 (inline ray queries)"));
  EXPECT_THAT(log.Lines("error"), IsEmpty());
  // The structure at binding 0 must not go through the general set writes, because its view is
  // made from a GPU address and not from a buffer. WriteTlasDescriptors creates that view on the
  // device itself, once a slot has a structure.
  for (const std::string& write : SetWrites()) EXPECT_THAT(write, Not(HasSubstr("type 1000150000")));
}

// A fresh light remap reads -1 on the GPU too when it is kept in a CPU copy
// (no GPU upload heap): the copy goes up when the set is first used.
TEST_F(D3d12RayTracingTest, WithoutGpuUploadHeapsTheLightRemapReachesTheGpuAtItsFirstUse) {
  // Set before the device is made, since the device picks its heaps from what it finds at its
  // start. With the upload heap gone, CPU-written buffers keep a shadow copy.
  fake.caps.gpuUploadHeap = false;
  ASSERT_NO_FATAL_FAILURE(MakeAndInit());
  auto* list = static_cast<CommandListImpl*>(device->FrameContexts()[0].commandList.get());
  ASSERT_NE(list, nullptr);
  // The frame's own command list is opened by hand, because the upload has to be recorded
  // somewhere and no frame is running in this test.
  list->Reset();
  const BufferResource remap = rt->LightRemapBuffer(0);
  Buffer& record = *BufferOf(remap.handle);
  ASSERT_FALSE(record.shadow.empty());
  // Moving the buffer to a shader-readable state stands for its first use by a shader. It is the
  // only step between the filled shadow and the check of the GPU's bytes, so the upload has to be
  // recorded by it.
  list->TransitionBuffer(record, D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
  const std::vector<std::uint8_t>& gpu = FakeOf<test::d3d12::FakeResource>(record.resource.Get())->Memory();
  ASSERT_GE(gpu.size(), 1024u);
  EXPECT_TRUE(std::all_of(gpu.begin(), gpu.begin() + 1024, [](std::uint8_t b) { return b == 0xFF; }));
}

// One way for Init to fail. The committed resources are counted from the moment Init starts: 0 and
// 1 are slot 0's light state and light remap, 2 and 3 are slot 1's. A failure at number n
// therefore leaves n buffers behind, as the rows with 0, 1 and 3 show.
struct InitFailure {
  const char* name;
  int deviceLevel;            // the highest ID3D12DeviceN the device answers
  std::uint32_t viewHeap;     // shader-visible views
  int failedResource;         // the ray tracer's committed resource that fails (-1: none)
  bool failPipeline;
  const char* line;           // the error line it ends with
  std::size_t buffersMade;    // the ray tracer's buffers that exist afterwards
};

class D3d12RayTracingInitFailure : public D3d12RayTracingTest,
                                   public ::testing::WithParamInterface<InitFailure> {};

// Each case runs Init into one failure and then checks that Shutdown gives back exactly what had
// been made. The heap and memory figures are compared with those from before Init, so a leaked
// descriptor range shows as well as a leaked buffer.
TEST_P(D3d12RayTracingInitFailure, EndsFalseAndShutdownReleasesWhatExists) {
  const InitFailure& c = GetParam();
  fake.caps.deviceLevel = c.deviceLevel;
  DeviceDesc desc;
  desc.viewHeapSize = c.viewHeap;
  ASSERT_NO_FATAL_FAILURE(Make(desc));
  // Taken after the device and the scene's layouts exist but before Init, so the difference at the
  // end belongs to the ray tracer alone.
  const std::uint32_t viewsBefore = device->ViewHeap().Used();
  const std::uint64_t memoryBefore = device->MemoryAllocated();
  // Scripted after Make() so that the resources the device creates for itself are not counted. The
  // call skips the given number of creations and then fails one.
  if (c.failedResource >= 0) fake.FailCall("ID3D12Device::CreateCommittedResource", E_OUTOFMEMORY, c.failedResource, 1);
  if (c.failPipeline) fake.FailCall("ID3D12Device::CreateComputePipelineState", E_INVALIDARG);
  const RtStats* stats = rt->Stats();

  EXPECT_FALSE(Init());
  EXPECT_THAT(log.Lines("error"), Contains(c.line));
  EXPECT_THAT(log.Lines("info"), Not(Contains(HasSubstr("DirectX Raytracing"))));
  std::size_t made = 0;
  for (const std::string& call : BackendCalls()) made += call.rfind("CreateBuffer ", 0) == 0 ? 1 : 0;
  const std::size_t failed = c.failedResource >= 0 ? 1 : 0;
  // The recorded creations include the one that failed, so it is taken off. When slot 1's remap
  // fails, four calls are recorded and three buffers exist.
  EXPECT_EQ(made - failed, c.buffersMade);

  fake.calls.clear();
  rt->Shutdown();
  const std::vector<std::string> shutdown = BackendCalls();
  // Without the device interface Init stops before it makes anything, so Shutdown must leave the
  // device alone. In the other cases something may already be in use, and the wait must come
  // before the first release.
  if (c.deviceLevel < 5) {
    EXPECT_THAT(shutdown, IsEmpty()) << "nothing was made";
  } else {
    ASSERT_FALSE(shutdown.empty());
    EXPECT_EQ(shutdown.front(), "WaitIdle ");
  }
  EXPECT_EQ(ResourceReleases(), c.buffersMade);
  // Releases are deferred until the GPU is done, so descriptor ranges and memory are still counted
  // as used right after Shutdown. Waiting lets the deferred releases run before the figures are
  // compared.
  device->WaitIdle();
  EXPECT_EQ(device->ViewHeap().Used(), viewsBefore) << "the sets' descriptors went back";
  EXPECT_EQ(device->MemoryAllocated(), memoryBefore);
  EXPECT_EQ(rt->PipelineLayout(), 0u);
  EXPECT_EQ(rt->DescriptorSet(0), 0u);
  EXPECT_EQ(rt->DescriptorSet(1), 0u);
  EXPECT_TRUE(rt->LightRemapBuffer(0).Empty());
  EXPECT_TRUE(rt->FullTierBuffer(1).Empty());

  // A second Shutdown does nothing; the object is as made.
  fake.calls.clear();
  rt->Shutdown();
  EXPECT_THAT(BackendCalls(), IsEmpty());
  EXPECT_EQ(parts->EffectsMask(), 64);
  // Callers may keep the pointer to the statistics: it stays the same across a failed Init and two
  // Shutdowns, because the figures live inside the object.
  EXPECT_EQ(rt->Stats(), stats);
}

// The expected endings of the log for the cases below. The heap message is shared by both slots,
// as each set needs its own 32768 raw buffer descriptors in one piece.
constexpr const char* kHeapFull = "d3d12 backend: the descriptor heap is full (32768 descriptors for binding 2)";
constexpr const char* kStateFailed = "d3d12 backend: buffer of 4096 bytes (ray tracing light state) failed: 0x8007000e";
constexpr const char* kRemapFailed = "d3d12 backend: buffer of 1024 bytes (ray tracing light remap) failed: 0x8007000e";

// The heap sizes choose which set fails. 30000 views cannot hold even one run of 32768. 40000 hold
// the first set and leave at most 7232 for the second, and slot 0's two buffers already exist by
// then, hence 2. The pipeline case leaves all 4 buffers, so the pipeline is made after both slots.
INSTANTIATE_TEST_SUITE_P(
    Cases, D3d12RayTracingInitFailure,
    ::testing::Values(InitFailure{"NoDevice5", 4, 262144, -1, false, "ray tracing: no ID3D12Device5 (DXR)", 0},
                      InitFailure{"FirstSet", 5, 30000, -1, false, kHeapFull, 0},
                      InitFailure{"SecondSet", 5, 40000, -1, false, kHeapFull, 2},
                      InitFailure{"FullTier", 5, 262144, 0, false, kStateFailed, 0},
                      InitFailure{"LightRemap", 5, 262144, 1, false, kRemapFailed, 1},
                      InitFailure{"SecondSlotsRemap", 5, 262144, 3, false, kRemapFailed, 3},
                      InitFailure{"SkinningPipeline", 5, 262144, -1, true, "ray tracing: skinning pipeline failed", 4}),
    [](const ::testing::TestParamInfo<InitFailure>& info) { return std::string(info.param.name); });

TEST_F(D3d12RayTracingTest, AfterShutdownTheObjectStartsAgainAsMade) {
  ASSERT_NO_FATAL_FAILURE(MakeAndInit());
  BufferResource& a = MakeBuffer(880, kStorage);
  BufferResource& b = MakeBuffer(880, kStorage);
  EXPECT_EQ(parts->RawBufferIndex(a), 0u);
  EXPECT_EQ(parts->RawBufferIndex(b), 1u);
  // Moves the effects mask away from its starting value, so that finding 64 again after Shutdown
  // proves a reset and not merely an untouched field.
  rt->SetFrameLists({}, {}, 16);
  EXPECT_EQ(parts->EffectsMask(), 16);

  fake.calls.clear();
  rt->Shutdown();
  const std::vector<std::string> calls = BackendCalls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "WaitIdle ");
  // One wait covers the release of everything. A wait for each object would stall over and over
  // for no gain.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "WaitIdle "), 1);
  EXPECT_EQ(parts->EffectsMask(), 64);
  device->WaitIdle();
  EXPECT_EQ(device->ViewHeap().Used(), 0u);
  EXPECT_EQ(device->SamplerHeap().Used(), 0u);

  // The same object is started again, not a new one. Buffer b held index 1 before, so getting 0
  // now shows that both the map of known buffers and the counter of used indices were cleared.
  ASSERT_TRUE(Init());
  EXPECT_EQ(parts->RawBufferIndex(b), 0u) << "the indices start again from 0";
}

// -------------------------------------------------------- raw buffer indices

TEST_F(D3d12RayTracingTest, EachBufferKeepsItsIndexWrittenIntoBothSets) {
  ASSERT_NO_FATAL_FAILURE(MakeAndInit());
  BufferResource& a = MakeBuffer(880, kStorage);
  BufferResource& b = MakeBuffer(4096, kStorage);
  fake.calls.clear();
  EXPECT_EQ(parts->RawBufferIndex(a), 0u);
  EXPECT_EQ(parts->RawBufferIndex(b), 1u);
  EXPECT_EQ(parts->RawBufferIndex(a), 0u);
  EXPECT_EQ(parts->RawBufferIndex(b), 1u);
  EXPECT_EQ(parts->RawBufferIndex(BufferResource{}), std::nullopt) << "no buffer: nothing written";
  EXPECT_THAT(BackendCalls(), ElementsAre("UpdateSets " + RawWrite(0, 0, a), "UpdateSets " + RawWrite(1, 0, a),
                                          "UpdateSets " + RawWrite(0, 1, b), "UpdateSets " + RawWrite(1, 1, b)));
  // The views in the raw buffer run: whole raw buffers, read-only.
  for (std::uint32_t slot = 0; slot < 2; ++slot) {
    const std::uint32_t first = RunStart(rt->DescriptorSet(slot), 2, 7);
    // Buffer b has index 1, so its view is the second of the run. The size counts four-byte
    // elements: 4096 / 4 = 1024.
    const FakeDescriptor* view = ViewAt(first + 1);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->kind, FakeDescriptor::kSrv);
    EXPECT_EQ(view->resource, BufferOf(b.handle)->resource.Get());
    EXPECT_EQ(view->size, 1024u);
    EXPECT_EQ(view->flags, static_cast<std::uint32_t>(D3D12_BUFFER_SRV_FLAG_RAW));
  }
}

// ForgetMesh releases the vertex buffer's index first and the index buffer's second. Free indices
// form a stack, so with 1 and 2 released in that order the next buffers get 2, then 1, and only
// then the unused 3.
TEST_F(D3d12RayTracingTest, AForgottenMeshsIndicesAreReusedLastInFirstOut) {
  ASSERT_NO_FATAL_FAILURE(MakeAndInit());
  GpuMesh mesh;
  // The mesh holds a copy of the record with the same handle. The fixture's own record still
  // destroys the buffer at teardown; forgetting the mesh releases what the ray tracer knows about
  // it, not the buffer.
  mesh.vertexBuffer = MakeBuffer(880, kStorage);
  mesh.indexBuffer = MakeBuffer(120, kStorage);
  BufferResource& other = MakeBuffer(64, kStorage);
  EXPECT_EQ(parts->RawBufferIndex(other), 0u);
  EXPECT_EQ(parts->RawBufferIndex(mesh.vertexBuffer), 1u);
  EXPECT_EQ(parts->RawBufferIndex(mesh.indexBuffer), 2u);

  fake.calls.clear();
  rt->ForgetMesh(mesh);
  EXPECT_THAT(BackendCalls(), ElementsAre("WaitIdle ")) << "no structures to release";
  // Forgetting again finds nothing.
  fake.calls.clear();
  // With no index and no structure left under this mesh there is nothing the GPU could still be
  // reading, so not even the wait happens.
  rt->ForgetMesh(mesh);
  EXPECT_THAT(BackendCalls(), IsEmpty());

  BufferResource& c = MakeBuffer(64, kStorage);
  BufferResource& d = MakeBuffer(64, kStorage);
  BufferResource& e = MakeBuffer(64, kStorage);
  fake.calls.clear();
  EXPECT_EQ(parts->RawBufferIndex(c), 2u) << "the index buffer's";
  EXPECT_EQ(parts->RawBufferIndex(d), 1u) << "the vertex buffer's";
  EXPECT_EQ(parts->RawBufferIndex(e), 3u) << "then the next never used";
  EXPECT_THAT(SetWrites(), ElementsAre(RawWrite(0, 2, c), RawWrite(1, 2, c), RawWrite(0, 1, d), RawWrite(1, 1, d),
                                       RawWrite(0, 3, e), RawWrite(1, 3, e)));
  // A buffer without an index is released as nothing.
  parts->ReleaseRawBufferIndex(mesh.vertexBuffer);
  parts->ReleaseRawBufferIndex(BufferResource{});
  BufferResource& f = MakeBuffer(64, kStorage);
  EXPECT_EQ(parts->RawBufferIndex(f), 4u);
}

TEST_F(D3d12RayTracingTest, TheBufferPastAFullArrayGetsNoIndexAndIsNotKept) {
  ASSERT_NO_FATAL_FAILURE(MakeAndInit());
  // Device calls are not recorded during the fill, because 32768 buffers with two set writes each
  // would swamp the list. The fake's own calls still pile up, so the loop empties the list
  // whenever it grows past 100000.
  fake.recordBackendCalls = false;
  std::vector<BufferResource*> all;
  for (std::uint32_t i = 0; i < kRtRawBuffers; ++i) {
    BufferResource& b = MakeBuffer(4, kStorage);
    ASSERT_EQ(parts->RawBufferIndex(b), i);
    all.push_back(&b);
    if (fake.calls.size() > 100000) fake.calls.clear();
  }
  fake.recordBackendCalls = true;
  fake.calls.clear();
  BufferResource& extra = MakeBuffer(4, kStorage);
  // Cleared a second time to drop the creation of the extra buffer itself, so the check for no
  // calls sees the index requests alone.
  fake.calls.clear();
  EXPECT_EQ(parts->RawBufferIndex(extra), std::nullopt);
  EXPECT_EQ(parts->RawBufferIndex(extra), std::nullopt) << "asked again, it is still full";
  EXPECT_THAT(BackendCalls(), IsEmpty()) << "no descriptor written";
  const std::vector<std::string> errors = log.Lines("error");
  const std::string full = "ray tracing: more than 32768 mesh buffers for the raw buffer array";
  // The error is logged each time a buffer is refused, so two requests give two lines. The refusal
  // is not remembered for the buffer, which is what lets it get an index later.
  EXPECT_EQ(std::count(errors.begin(), errors.end(), full), 2);
  // Index 0 still names the first buffer.
  const FakeDescriptor* view = ViewAt(RunStart(rt->DescriptorSet(0), 2, 7));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->resource, BufferOf(all[0]->handle)->resource.Get());
  // Once an index is free, the extra buffer takes it.
  parts->ReleaseRawBufferIndex(*all[5]);
  // The freed index 5 goes to the buffer that was refused twice. Had the refusal been kept in the
  // map of known buffers, it would go on getting no index after room was made.
  EXPECT_EQ(parts->RawBufferIndex(extra), 5u);
  EXPECT_THAT(SetWrites(), ElementsAre(RawWrite(0, 5, extra), RawWrite(1, 5, extra)));
}

// --------------------------------------------------------------- ForgetMesh

TEST_F(D3d12RayTracingTest, ForgetMeshWaitsOnlyForATracedMeshAndReleasesEachStructure) {
  ASSERT_NO_FATAL_FAILURE(MakeAndInit());
  GpuMesh untraced;
  untraced.vertexBuffer = MakeBuffer(880, kStorage);
  untraced.indexBuffer = MakeBuffer(120, kStorage);
  fake.calls.clear();
  rt->ForgetMesh(untraced);
  EXPECT_THAT(BackendCalls(), IsEmpty()) << "a mesh never traced: no wait";

  GpuMesh mesh;
  mesh.vertexBuffer = MakeBuffer(880, kStorage);
  mesh.indexBuffer = MakeBuffer(120, kStorage);
  // Three submeshes with structures for the first and the last. The gap in the middle checks that
  // releasing walks past a submesh that was never built.
  mesh.submeshes.resize(3);
  StructureBuffer first = MakeStructure(256, "static BLAS");
  StructureBuffer third = MakeStructure(512, "static BLAS");
  const auto text = [](const StructureBuffer& b) {
    return fmt::format("resource {} allocation {}", Hex(b.resource.Get()), Hex(b.allocation));
  };
  // The texts are taken before the structures are moved into the ray tracer, since a moved-from
  // object no longer holds its resource.
  const std::string firstText = text(first);
  const std::string thirdText = text(third);
  parts->KeepStaticBlas(mesh, 0, std::move(first));
  parts->KeepStaticBlas(mesh, 2, std::move(third));
  EXPECT_EQ(parts->RawBufferIndex(mesh.vertexBuffer), 0u);
  EXPECT_EQ(parts->RawBufferIndex(mesh.indexBuffer), 1u);

  fake.calls.clear();
  rt->ForgetMesh(mesh);
  const std::vector<std::string> calls = BackendCalls();
  ASSERT_EQ(calls.size(), 3u);
  // The wait has to come first, because a frame in flight may still trace these structures. The
  // releases follow in submesh order.
  EXPECT_EQ(calls[0], "WaitIdle ");
  EXPECT_THAT(calls[1], HasSubstr("ReleaseAfterGpu " + firstText));
  EXPECT_THAT(calls[2], HasSubstr("ReleaseAfterGpu " + thirdText));

  // Both indices are free; the structures are gone.
  fake.calls.clear();
  rt->ForgetMesh(mesh);
  EXPECT_THAT(BackendCalls(), IsEmpty());
  BufferResource& next = MakeBuffer(64, kStorage);
  // The mesh held 0 for its vertices and 1 for its indices. The index buffer's was released last,
  // so it is the first to be handed out again.
  EXPECT_EQ(parts->RawBufferIndex(next), 1u);

  // Structures alone (no raw indices) are reason enough to wait.
  GpuMesh cachedOnly;
  cachedOnly.submeshes.resize(1);
  parts->KeepStaticBlas(cachedOnly, 0, MakeStructure(256, "static BLAS"));
  fake.calls.clear();
  rt->ForgetMesh(cachedOnly);
  EXPECT_EQ(BackendCalls().size(), 2u);
  EXPECT_EQ(BackendCalls().front(), "WaitIdle ");
  // Lets the deferred releases run, so the structures are gone before the fixture's teardown
  // begins.
  device->WaitIdle();
}

// -------------------------------------------------------------------- writes

TEST_F(D3d12RayTracingTest, ImageWritesGoToTheirBindingsOneCallEach) {
  // Each writer sends its views to fixed bindings in both slots' sets and drops views beyond what
  // a binding holds. The cases pass too many on purpose: seven occlusion views write five, ten
  // path views write four, and twelve in the second list write eleven.
  ASSERT_NO_FATAL_FAILURE(MakeAndInit());
  std::vector<std::uint64_t> views;
  for (int i = 0; i < 17; ++i) views.push_back(MakeImageView());
  const std::uint64_t sampled = MakeImageView();
  const std::uint64_t sampler = device->CreateSampler(SamplerDesc{});

  // Where one view is expected to land. The value 99 lies outside `views` and marks the sampled
  // image, which also changes the expected layout and sampler in the text below.
  struct Target {
    std::uint32_t binding, element;
    std::size_t view;  // into `views`, or the sampled image
  };
  // The write is kept as a function so it runs inside the loop, after the recorded calls have been
  // cleared for its case. The type is 3 for all rows except the sampled image, which sets 1.
  struct Case {
    const char* name;
    std::function<void()> write;
    std::vector<Target> targets;  // per set, slot 0 then slot 1
    std::uint32_t type = 3;
  };
  const std::span<const std::uint64_t> all(views);
  // The full list is split unevenly. Views 0 to 3 go to binding 9 at elements 0 to 3, views 4 and
  // 5 go to binding 10, and views 6 to 16 return to binding 9 at elements 4 to 14. That fills its
  // 15 elements: 4 + 11.
  std::vector<Target> full;
  for (std::uint32_t i = 0; i < 4; ++i) full.push_back({9, i, i});
  full.push_back({10, 0, 4});
  full.push_back({10, 1, 5});
  for (std::uint32_t i = 6; i < 17; ++i) full.push_back({9, i - 2, i});
  std::vector<Target> second;
  for (std::uint32_t j = 0; j < 11; ++j) second.push_back({12, j, j});
  // The second path list goes to binding 12 after the first has gone to binding 11. Within each
  // slot this order is expected too, because the calls are compared one by one.
  std::vector<Target> both = {{11, 0, 0}, {11, 1, 1}};
  both.insert(both.end(), second.begin(), second.end());
  const Case cases[] = {
      {"seven occlusion views write five", [&] { rt->WriteOcclusionImages(all.first(7)); },
       {{3, 0, 0}, {4, 0, 1}, {5, 0, 2}, {6, 0, 3}, {7, 0, 4}}},
      {"no images", [&] { rt->WriteImages({}); }, {}},
      {"five images", [&] { rt->WriteImages(all.first(5)); },
       {{9, 0, 0}, {9, 1, 1}, {9, 2, 2}, {9, 3, 3}, {10, 0, 4}}},
      {"seventeen images", [&] { rt->WriteImages(all); }, full},
      {"ten path views in the first list", [&] { rt->WritePathImages(all.first(10), {}); },
       {{11, 0, 0}, {11, 1, 1}, {11, 2, 2}, {11, 3, 3}}},
      {"two and twelve path views", [&] { rt->WritePathImages(all.first(2), all.first(12)); }, both},
      {"the sampled image", [&] { rt->WriteSampledImage(sampled, sampler); }, {{2, 0, 99}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.calls.clear();
    c.write();
    std::vector<std::string> expected;
    for (std::uint32_t slot = 0; slot < 2; ++slot) {
      for (const Target& t : c.targets) {
        const bool sampledImage = t.view == 99;
        // Both sets get the same views, slot 0 completely before slot 1. A storage image is
        // expected without a sampler, printed as 0x0.
        expected.push_back(fmt::format("set {} binding {} element {} type {} | view {} layout {} sampler {}", Set(slot),
                                       t.binding, t.element, c.type, Hex(sampledImage ? sampled : views[t.view]),
                                       sampledImage ? 5 : 1, Hex(sampledImage ? sampler : 0)));
      }
    }
    EXPECT_THAT(SetWrites(), ElementsAreArray(expected)) << "one call a write";
  }
  // The views landed: u3 of each set, element 14 of binding 9's run, t2.
  for (std::uint32_t slot = 0; slot < 2; ++slot) {
    const std::uint64_t set = rt->DescriptorSet(slot);
    // Beyond the recorded text, these look at the heap itself. Shader-written views start 16
    // places after the set's view base, so u3 sits at 16 + 3. Element 14 of binding 9 holds view
    // 16, the last of the seventeen.
    EXPECT_EQ(ViewAt(SetOf(set)->viewBase + 16 + 3)->resource, ImageOf(views[0])->resource.Get());
    EXPECT_EQ(ViewAt(RunStart(set, 9, 3) + 14)->resource, ImageOf(views[16])->resource.Get());
    EXPECT_EQ(ViewAt(SetOf(set)->viewBase + 2)->resource, ImageOf(sampled)->resource.Get());
  }
  // The fixture keeps no record of samplers, so the test destroys this one itself.
  device->DestroySampler(sampler);
}

TEST_F(D3d12RayTracingTest, TheTopLevelViewGoesIntoTheSetsFirstViewSlot) {
  ASSERT_NO_FATAL_FAILURE(MakeAndInit());
  // Room for 1024 instances: 64 bytes each for what the structure build reads, and 32 bytes each
  // for the records the shaders read. The same two element sizes are used below when Build's own
  // buffers are read back.
  BufferResource& instances = MakeBuffer(1024 * 64, 0x80000, true, 0, "ray tracing instances");
  BufferResource& records = MakeBuffer(1024 * 32, kStorage, true, 1, "ray tracing records");
  StructureBuffer tlas = MakeStructure(65536, "TLAS");
  // Kept before the structure is moved away. The view made later must carry exactly this address.
  const std::uint64_t address = tlas.address;
  ASSERT_NE(address, 0u);
  // From here on the ray tracer owns both buffers and destroys them in Shutdown. The fixture still
  // holds records with the same handles, which is why they are cleared at the end of the test.
  parts->ReplaceInstanceBuffers(1, instances, records, 1024);
  parts->ReplaceTlas(1, std::move(tlas), 1024);
  EXPECT_FALSE(parts->TlasDescriptorsValid(1));

  // Slot 0 has no structure: nothing is written.
  fake.calls.clear();
  // A slot without a structure has no address to put into a view, so the call returns before it
  // touches the device, and the slot's descriptors stay marked as stale.
  parts->WriteTlasDescriptors(0);
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_FALSE(parts->TlasDescriptorsValid(0));

  const std::uint32_t first = SetOf(rt->DescriptorSet(1))->viewBase;
  parts->WriteTlasDescriptors(1);
  EXPECT_TRUE(parts->TlasDescriptorsValid(1));
  const FakeDescriptor* view = ViewAt(first);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->kind, FakeDescriptor::kSrv);
  // Direct3D 12 wants no resource for a view of an acceleration structure; the structure is named
  // by its GPU address inside the view description. That is why the resource is null here and the
  // address is compared instead.
  EXPECT_EQ(view->resource, nullptr);
  EXPECT_EQ(view->format, DXGI_FORMAT_UNKNOWN);
  EXPECT_EQ(view->dimension, static_cast<std::uint32_t>(D3D12_SRV_DIMENSION_RAYTRACING_ACCELERATION_STRUCTURE));
  EXPECT_EQ(view->mapping, 0x1688u);
  EXPECT_EQ(view->detail, address);
  // The view first, then binding 1 through the set writes (its view t1).
  ASSERT_EQ(fake.calls.size(), 3u);
  EXPECT_EQ(fake.calls[0].name, "ID3D12Device::CreateShaderResourceView");
  EXPECT_EQ(fake.calls[1].name, "DeviceImpl::UpdateSets");
  EXPECT_EQ(fake.calls[2].name, "ID3D12Device::CreateShaderResourceView");
  EXPECT_EQ(fake.calls[1].args, fmt::format("set {} binding 1 element 0 type 7 | {}", Set(1), BufferText(records)));
  EXPECT_EQ(ViewAt(first + 1)->resource, BufferOf(records.handle)->resource.Get());
  EXPECT_FALSE(parts->TlasDescriptorsValid(0));

  // A new structure or new instance buffers make the descriptors stale.
  parts->ReplaceTlas(1, MakeStructure(131072, "TLAS"), 2048);
  EXPECT_FALSE(parts->TlasDescriptorsValid(1));
  parts->WriteTlasDescriptors(1);
  EXPECT_TRUE(parts->TlasDescriptorsValid(1));
  BufferResource& moreRecords = MakeBuffer(2048 * 32, kStorage, true, 1, "ray tracing records");
  BufferResource& moreInstances = MakeBuffer(2048 * 64, 0x80000, true, 0, "ray tracing instances");
  parts->ReplaceInstanceBuffers(1, moreInstances, moreRecords, 2048);
  EXPECT_FALSE(parts->TlasDescriptorsValid(1));

  // Shutdown releases both structures (the replaced one waited in the
  // retired list) and destroys all four instance buffers; the test's
  // records of them are then stale.
  fake.calls.clear();
  rt->Shutdown();
  // The replaced structure and the replaced pair of buffers were not dropped at the replacement:
  // they waited and are released here with the current ones.
  EXPECT_EQ(ResourceReleases(), 2u + 4u + 4u) << "two structures, four instance buffers, four fixed buffers";
  // The ray tracer has destroyed these four. Emptying the fixture's records keeps TearDown from
  // destroying them a second time under handles that are no longer theirs.
  for (BufferResource* b : {&instances, &records, &moreRecords, &moreInstances}) *b = BufferResource{};
  for (const std::string& write : SetWrites()) EXPECT_THAT(write, Not(HasSubstr("type 1000150000")));
}

// ------------------------------------------------------- state and getters

TEST_F(D3d12RayTracingTest, SlotsStateAndGetters) {
  ASSERT_NO_FATAL_FAILURE(MakeAndInit());
  // Slot 2 is past the last of the two slots. Here and below, the getters answer it with false, 0
  // or an empty buffer and do not read outside their arrays.
  for (std::uint32_t slot = 0; slot < 3; ++slot) EXPECT_FALSE(rt->IsReady(slot)) << slot;
  // No back-off has started: tracing may be tried.
  EXPECT_TRUE(rt->CanTrace(0));
  // A slot that has no structure yet can still be tried while no back-off runs. The back-off case
  // further down shows the other answer for the same kind of slot.
  EXPECT_TRUE(rt->CanTrace(1));
  EXPECT_FALSE(rt->CanTrace(2));
  const RtEffectVertex vertices[3]{};
  const std::uint32_t indices[] = {0, 1, 2};
  // Only the low eight bits are kept, as a Direct3D 12 instance mask has no more. So 0x1F0 becomes
  // 0xF0, -1 becomes 0xFF, and 256 becomes 0, which no ray can match.
  for (const auto& [mask, kept] : {std::pair{16, 16}, std::pair{64, 64}, std::pair{0x1F0, 0xF0}, std::pair{-1, 0xFF},
                                   std::pair{256, 0}}) {
    rt->SetFrameLists(vertices, indices, mask);
    EXPECT_EQ(parts->EffectsMask(), kept) << mask;
  }

  EXPECT_EQ(rt->FullTierBuffer(0).size, 4096u);
  EXPECT_EQ(rt->LightRemapBuffer(1).size, 1024u);
  // Each slot needs its own pair of buffers: the CPU fills one slot's remap while the GPU may
  // still read the other's.
  EXPECT_NE(rt->FullTierBuffer(0).handle, rt->FullTierBuffer(1).handle);
  EXPECT_NE(rt->LightRemapBuffer(0).handle, rt->LightRemapBuffer(1).handle);
  EXPECT_TRUE(rt->FullTierBuffer(2).Empty());
  EXPECT_TRUE(rt->LightRemapBuffer(2).Empty());
  EXPECT_EQ(rt->DescriptorSet(2), 0u);
  ASSERT_NE(rt->Stats(), nullptr);
  EXPECT_EQ(rt->Stats()->instances, 0u);
  EXPECT_EQ(rt->Stats()->staticStructures, 0u);
}


// ------------------------------------------------------------------- Build
//
// The per-frame build on the fake: sizes come from a formula of the test's
// (result 1000 + 100 per primitive, scratch 2000 + 10 per primitive), the
// builds are read back with their geometry as recorded, and meshes live in
// GPU-upload buffers whose bytes the test reads where the recorded
// addresses point.

constexpr std::uint32_t kMeshUsage = 0x80020;
constexpr std::uint64_t kMiB = 1024 * 1024;

// A copy of one recorded build that outlives the next Build. Read the geometry from `geometries`:
// the pointer inside `desc` refers to the array the caller passed, which need not exist any more
// when the test looks.
struct Built {
  D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC desc;
  std::vector<D3D12_RAYTRACING_GEOMETRY_DESC> geometries;
  bool Top() const { return desc.Inputs.Type == D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL; }
};

class D3d12RtBuildTest : public D3d12RayTracingTest {
 public:
  // For the case tables' functions.
  using D3d12RayTracingTest::BackendCalls;
  using D3d12RayTracingTest::fake;
  using D3d12RayTracingTest::log;
  using D3d12RayTracingTest::parts;
  using D3d12RayTracingTest::rt;
  using D3d12RayTracingTest::Set;
  using D3d12RayTracingTest::SetWrites;

  void SetUp() override {
    D3d12RayTracingTest::SetUp();
    // Answers the size queries with the formula above, so expected sizes can be worked out by
    // hand. A bottom-level structure counts a primitive for every three indices and a top-level
    // one for every instance: one triangle gives a result of 1100 bytes and a scratch of 2010.
    fake.prebuildInfo = [this](const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS& in) {
      std::uint64_t primitives = in.NumDescs;
      if (in.Type == D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL) {
        primitives = 0;
        for (UINT i = 0; i < in.NumDescs; ++i) primitives += in.pGeometryDescs[i].Triangles.IndexCount / 3;
      }
      D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO info{};
      info.ResultDataMaxSizeInBytes = 1000 + 100 * primitives;
      // Looked up at the time of the query, not copied into the lambda, so a case can replace
      // scratchFor after SetUp and the next Build uses the new sizes.
      info.ScratchDataSizeInBytes = scratchFor(in.Type, primitives);
      return info;
    };
  }
  void TearDown() override {
    // The function captured this fixture, so it is taken out of the fake while the fixture is
    // still whole.
    fake.prebuildInfo = nullptr;
    D3d12RayTracingTest::TearDown();
  }

  // A mesh of three-float positions spread into 88-byte vertices.
  GpuMesh& MakeMesh(const std::vector<glm::vec3>& positions, const std::vector<std::uint32_t>& indices,
                    std::vector<SubMesh> ranges) {
    // Instances point at their mesh, so its address must not move while later meshes are added; a
    // deque gives that. An empty list of positions or indices still gets a buffer with room for
    // one, so no buffer of size 0 is requested.
    GpuMesh& m = meshes.emplace_back();
    m.vertexBuffer = MakeBuffer(std::max<std::size_t>(positions.size(), 1) * 88, kMeshUsage, true, 1, "vertices");
    m.indexBuffer = MakeBuffer(std::max<std::size_t>(indices.size(), 1) * 4, kMeshUsage, true, 1, "indices");
    auto* v = static_cast<std::uint8_t*>(m.vertexBuffer.mapped);
    // Only the first 12 bytes of each 88-byte vertex are written. A build that used a stride of 12
    // on these buffers would read the wrong positions, and the traced rays would miss.
    for (std::size_t i = 0; i < positions.size(); ++i) std::memcpy(v + i * 88, &positions[i], 12);
    if (!indices.empty()) std::memcpy(m.indexBuffer.mapped, indices.data(), indices.size() * 4);
    m.submeshes = std::move(ranges);
    return m;
  }
  // One triangle at the origin in the xy plane.
  GpuMesh& Triangle() {
    return MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}, {SubMesh{.firstIndex = 0, .indexCount = 3}});
  }
  // The mesh is kept by address, so it must outlive the Build that gets this instance; meshes from
  // MakeMesh do. A skin of -1 means a rigid instance that uses the mesh's static structure, and 0
  // or more asks for skinned positions.
  static RtInstance Instance(const GpuMesh& mesh, std::int32_t skin = -1, std::uint32_t submesh = 0) {
    RtInstance r;
    r.mesh = &mesh;
    r.submesh = submesh;
    r.skin = skin;
    r.mask = 0xFF;
    r.tint = {1.0f, 1.0f, 1.0f};
    return r;
  }
  void SetEffects(std::size_t triangles) {
    std::vector<RtEffectVertex> v(triangles * 3);
    std::vector<std::uint32_t> i(triangles * 3);
    for (std::size_t k = 0; k < v.size(); ++k) {
      // Each group of three makes the same right triangle at height 5: corner 0 at the origin of
      // that plane, corner 1 one unit along x, corner 2 one unit along y. Nothing is shared
      // between triangles, so n triangles give 3n vertices and 3n indices.
      v[k].position = {static_cast<float>(k % 3 == 1), static_cast<float>(k % 3 == 2), 5.0f};
      i[k] = static_cast<std::uint32_t>(k);
    }
    rt->SetFrameLists(v, i, 0x20);
  }

  // Both slots record into the first frame's list. The list runs nothing a test depends on here;
  // what counts is what the fake wrote down.
  CommandListImpl& List() { return *static_cast<CommandListImpl*>(device->FrameContexts()[0].commandList.get()); }
  // The recordings are emptied first, so everything read afterwards belongs to this one Build. Log
  // lines and scripted failures are left alone, which lets a test count a warning over several
  // builds.
  bool Build(std::uint32_t slot, std::span<const RtInstance> instances) {
    fake.structureBuilds.clear();
    fake.prebuildQueries.clear();
    fake.computeConstants.clear();
    fake.calls.clear();
    return rt->Build(List(), slot, instances);
  }
  std::vector<Built> Builds() const {
    std::vector<Built> out;
    for (const auto& b : fake.structureBuilds) out.push_back({b.desc, b.geometries});
    return out;
  }
  // The backend's creations of this name, as their sizes.
  std::vector<std::uint64_t> Created(const std::string& name) const {
    std::vector<std::uint64_t> out;
    for (const test::d3d12::FakeCall& call : fake.calls) {
      if (call.name != "DeviceImpl::CreateBufferResource" && call.name != "DeviceImpl::CreateBuffer") continue;
      const std::string prefix = "name " + name + " size ";
      if (call.args.rfind(prefix, 0) != 0) continue;
      out.push_back(std::stoull(call.args.substr(prefix.size())));
    }
    return out;
  }
  std::string CreatedArgs(const std::string& name) const {
    for (const test::d3d12::FakeCall& call : fake.calls) {
      if (call.args.rfind("name " + name + " size ", 0) == 0) return call.args;
    }
    return {};
  }
  // The slot's recorded top-level instances and records, read where the
  // last top-level build and binding 1 point.
  std::vector<D3D12_RAYTRACING_INSTANCE_DESC> Instances() const {
    std::vector<D3D12_RAYTRACING_INSTANCE_DESC> out;
    for (const auto& b : fake.structureBuilds) {
      if (b.desc.Inputs.Type != D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL) continue;
      const std::size_t n = b.desc.Inputs.NumDescs;
      out.resize(n);
      if (n == 0) continue;
      const std::uint8_t* bytes = fake.BufferBytes(b.desc.Inputs.InstanceDescs, n * 64);
      if (bytes != nullptr) std::memcpy(out.data(), bytes, n * 64);
    }
    return out;
  }
  // Goes through the view at binding 1 of the slot's set, so it also checks that the descriptor
  // names the current records buffer. A missing view or a buffer that is too short gives an empty
  // list, and callers that assert on the size stop there.
  std::vector<RtInstanceData> Records(std::uint32_t slot, std::size_t n) {
    std::vector<RtInstanceData> out(n);
    const FakeDescriptor* view = ViewAt(SetOf(rt->DescriptorSet(slot))->viewBase + 1);
    if (view == nullptr || view->resource == nullptr) return {};
    const std::vector<std::uint8_t>& memory = FakeOf<test::d3d12::FakeResource>(view->resource)->Memory();
    if (memory.size() < n * 32) return {};
    std::memcpy(out.data(), memory.data(), n * 32);
    return out;
  }
  // The buffer resource at a raw-array index of the slot's set.
  ID3D12Resource* RawBuffer(std::uint32_t slot, std::uint64_t index) {
    const FakeDescriptor* view = ViewAt(RunStart(rt->DescriptorSet(slot), 2, 7) + static_cast<std::uint32_t>(index));
    return view != nullptr ? view->resource : nullptr;
  }
  static ID3D12Resource* Native(const BufferResource& b) { return BufferOf(b.handle)->resource.Get(); }
  std::size_t CallCount(const std::string& name) const { return static_cast<std::size_t>(fake.Count(name)); }
  static constexpr const char* kBuildCall = "ID3D12GraphicsCommandList4::BuildRaytracingAccelerationStructure";

  // The scratch size for a structure type and a number of primitives. The scratch cases put their
  // own function here to force batches that one triangle would not cause.
  std::function<std::uint64_t(D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE, std::uint64_t)> scratchFor =
      [](D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE, std::uint64_t primitives) { return 2000 + 10 * primitives; };
  std::deque<GpuMesh> meshes;
};

// --------------------------------------------------- the CPU ray check

// A ray against what the build recorded: each top-level instance's
// transform, its structure's recorded geometry and the bytes there.
struct RayHit {
  std::int64_t instanceId = -1;  // -1: missed
  float t = 0.0f;
};

RayHit TraceRecorded(const test::d3d12::FakeRuntime& fake, const std::vector<Built>& builds,
                     const std::vector<D3D12_RAYTRACING_INSTANCE_DESC>& instances, glm::vec3 origin,
                     glm::vec3 direction) {
  RayHit best;
  for (const D3D12_RAYTRACING_INSTANCE_DESC& inst : instances) {
    glm::mat4 world(1.0f);
    for (int r = 0; r < 3; ++r) {
      // The instance transform has three rows of four, while glm stores columns, hence the swapped
      // indices. The bottom row is not part of the Direct3D structure and stays 0, 0, 0, 1 from
      // the identity.
      for (int c = 0; c < 4; ++c) world[c][r] = inst.Transform[r][c];
    }
    const glm::mat4 toObject = glm::inverse(world);
    const glm::vec3 o = glm::vec3(toObject * glm::vec4(origin, 1.0f));
    // With w = 0 the translation does not touch the direction. It is not made unit length again
    // after the inverse, so t keeps its meaning in world units, and hits of instances with
    // different scales can be compared.
    const glm::vec3 d = glm::vec3(toObject * glm::vec4(direction, 0.0f));
    for (const Built& b : builds) {
      // An instance names its structure by address, and a build names its destination the same
      // way; equality of the two is the only link between them.
      if (b.Top() || b.desc.DestAccelerationStructureData != inst.AccelerationStructure) continue;
      for (const D3D12_RAYTRACING_GEOMETRY_DESC& g : b.geometries) {
        const auto& t = g.Triangles;
        const std::uint8_t* idx = fake.BufferBytes(t.IndexBuffer, std::size_t{t.IndexCount} * 4);
        if (idx == nullptr) continue;
        for (UINT k = 0; k + 2 < t.IndexCount + 0u; k += 3) {
          glm::vec3 p[3];
          bool ok = true;
          for (int e = 0; e < 3; ++e) {
            std::uint32_t index = 0;
            std::memcpy(&index, idx + (k + e) * 4, 4);
            // An index beyond the geometry's vertex count drops the triangle, even if bytes exist
            // there. That catches a build whose vertex address was moved by the base vertex while
            // its count was not.
            if (index >= t.VertexCount) ok = false;
            const std::uint8_t* v =
                ok ? fake.BufferBytes(t.VertexBuffer.StartAddress + index * t.VertexBuffer.StrideInBytes, 12) : nullptr;
            if (v == nullptr) ok = false;
            if (ok) std::memcpy(&p[e], v, 12);
          }
          if (!ok) continue;
          // Moller-Trumbore, both faces.
          const glm::vec3 e1 = p[1] - p[0];
          const glm::vec3 e2 = p[2] - p[0];
          const glm::vec3 h = glm::cross(d, e2);
          const float a = glm::dot(e1, h);
          // A determinant near zero means that the ray runs parallel to the triangle or the
          // triangle has no area. Dividing by it below would give meaningless coordinates.
          if (std::abs(a) < 1e-8f) continue;
          const glm::vec3 s = o - p[0];
          const float u = glm::dot(s, h) / a;
          const glm::vec3 q = glm::cross(s, e1);
          const float v = glm::dot(d, q) / a;
          const float hit = glm::dot(e2, q) / a;
          // Outside the triangle if either coordinate is negative or their sum passes 1, and
          // behind the origin if the distance is not positive. The point (0.75, 0.75) of the unit
          // triangle fails on its sum of 1.5.
          if (u < 0 || v < 0 || u + v > 1 || hit <= 0) continue;
          if (best.instanceId < 0 || hit < best.t) best = {static_cast<std::int64_t>(inst.InstanceID), hit};
        }
      }
    }
  }
  return best;
}

TEST_F(D3d12RtBuildTest, RealRaysHitTheirTrianglesAndRecords) {
  ASSERT_NO_FATAL_FAILURE(MakeAndInit());
  // A quad (two triangles) and a mesh whose second submesh starts past
  // its first vertices and indices.
  GpuMesh& quad = MakeMesh({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, {0, 1, 2, 0, 2, 3},
                           {SubMesh{.firstIndex = 0, .indexCount = 6}});
  // The first submesh is a degenerate triangle far away at (9, 9, 9). The second starts at index 3
  // with base vertex 2, so its indices 0, 1, 2 mean vertices 2, 3, 4. A build that dropped either
  // offset would trace the wrong corners and miss.
  GpuMesh& parts2 = MakeMesh({{9, 9, 9}, {9, 9, 9}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 0, 0, 1, 2},
                             {SubMesh{.firstIndex = 0, .indexCount = 3},
                              SubMesh{.firstIndex = 3, .indexCount = 3, .baseVertex = 2}});
  GpuMesh& skinned = Triangle();
  std::vector<RtInstance> list;
  list.push_back(Instance(quad));
  list.back().transform = glm::translate(glm::mat4(1.0f), glm::vec3(10, 0, 0));
  list.push_back(Instance(parts2, -1, 1));
  list.back().transform = glm::translate(glm::mat4(1.0f), glm::vec3(0, 10, 0));
  list.back().material = 7;
  list.push_back(Instance(quad));
  // Mirrored in x and then moved, so the quad covers x from -12 to -10. The ray at x = -11.5 lands
  // at 1.5 in the mesh's own space, inside its first triangle.
  list.back().transform = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(-10, 0, 0)), glm::vec3(-1, 1, 1));
  list.push_back(Instance(skinned, 3));
  ASSERT_TRUE(Build(0, list)) << log.Text();
  const std::vector<Built> builds = Builds();
  const std::vector<D3D12_RAYTRACING_INSTANCE_DESC> instances = Instances();
  ASSERT_EQ(instances.size(), 4u);
  const std::vector<RtInstanceData> records = Records(0, 4);
  ASSERT_EQ(records.size(), 4u);

  struct Ray {
    const char* name;
    glm::vec3 target;
    std::size_t instance;  // in `list`
  } rays[] = {
      {"the quad's first triangle", {11.5f, 0.5f, 0}, 0},
      {"the quad's second triangle", {10.5f, 1.5f, 0}, 0},
      {"the second submesh at its vertex offset", {0.25f, 10.25f, 0}, 1},
      {"the mirrored quad", {-11.5f, 0.5f, 0}, 2},
  };
  for (const Ray& ray : rays) {
    SCOPED_TRACE(ray.name);
    // Each ray starts 5 above its target and points straight down with length 1, so the expected
    // distance is 5 for all of them.
    const RayHit hit = TraceRecorded(fake, builds, instances, ray.target + glm::vec3(0, 0, 5), {0, 0, -1});
    ASSERT_GE(hit.instanceId, 0) << "missed";
    EXPECT_NEAR(hit.t, 5.0f, 1e-4f);
    const RtInstance& r = list[ray.instance];
    // This is the shader's own path: the hit gives an instance ID, the ID picks a record, and the
    // record's two indices pick the buffers. The checks follow it to the end, so instances and
    // records written in different orders would fail here.
    const RtInstanceData& record = records[static_cast<std::size_t>(hit.instanceId)];
    EXPECT_EQ(RawBuffer(0, record.vertices), Native(r.mesh->vertexBuffer));
    EXPECT_EQ(RawBuffer(0, record.indices), Native(r.mesh->indexBuffer));
    EXPECT_EQ(RawBuffer(1, record.vertices), Native(r.mesh->vertexBuffer)) << "both sets hold the index";
    EXPECT_EQ(record.firstIndex, r.mesh->submeshes[r.submesh].firstIndex);
    EXPECT_EQ(record.vertexOffset, r.mesh->submeshes[r.submesh].baseVertex);
    EXPECT_EQ(record.material, r.material);
  }
  // Rays beside the triangles miss.
  EXPECT_LT(TraceRecorded(fake, builds, instances, {12.5f, 2.5f, 5}, {0, 0, -1}).instanceId, 0);
  EXPECT_LT(TraceRecorded(fake, builds, instances, {0.75f, 10.75f, 5}, {0, 0, -1}).instanceId, 0);
  // The skinned instance's record names its mesh's own vertex buffer, not
  // the skinned positions.
  const RtInstanceData& s = records[3];
  EXPECT_EQ(RawBuffer(0, s.vertices), Native(skinned.vertexBuffer));
  EXPECT_EQ(RawBuffer(0, s.indices), Native(skinned.indexBuffer));
  EXPECT_EQ(s.flags & 4u, 4u) << "skinned";
  // Direct3D 12 requires structure addresses to be multiples of 256. The skinned one is checked
  // because it lies inside a shared buffer, at an offset the ray tracer works out itself.
  EXPECT_EQ(instances[3].AccelerationStructure % 256, 0u);
  for (const D3D12_RAYTRACING_INSTANCE_DESC& d : instances) EXPECT_EQ(d.InstanceID, &d - instances.data());
}

// ------------------------------------------------------------------ cases

struct BuildCase {
  const char* name;
  std::function<void(D3d12RtBuildTest&)> run;
};

class D3d12RtBuildCase : public D3d12RtBuildTest, public ::testing::WithParamInterface<BuildCase> {};

TEST_P(D3d12RtBuildCase, Runs) {
  ASSERT_NO_FATAL_FAILURE(MakeAndInit());
  GetParam().run(*this);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, D3d12RtBuildCase,
    ::testing::Values(
        BuildCase{"NoCommandList4",
                  [](D3d12RtBuildTest& t) {
                    // Lists made from here on answer up to ID3D12GraphicsCommandList3.
                    t.fake.caps.listLevel = 3;
                    // Build has to find the missing list interface before it does anything else:
                    // no allocation, no set write, no recorded build and no change to the
                    // statistics.
                    GpuMesh& m = t.Triangle();
                    const RtInstance one[] = {D3d12RtBuildTest::Instance(m)};
                    EXPECT_FALSE(t.Build(0, one));
                    EXPECT_THAT(t.BackendCalls(), IsEmpty());
                    EXPECT_EQ(t.CallCount(D3d12RtBuildTest::kBuildCall), 0u);
                    EXPECT_FALSE(t.rt->IsReady(0));
                    EXPECT_EQ(t.rt->Stats()->staticStructures, 0u);
                  }},
        BuildCase{"EmptyListBuildsAnEmptyTlas",
                  [](D3d12RtBuildTest& t) {
                    // An empty frame still needs a structure, so that rays have something valid to
                    // miss. Only the slot that was built becomes ready.
                    EXPECT_TRUE(t.Build(1, {}));
                    EXPECT_TRUE(t.rt->IsReady(1));
                    EXPECT_FALSE(t.rt->IsReady(0));
                    // The first allocation leaves room for 1024 instances even though none are
                    // given: 65536 / 64 and 32768 / 32.
                    EXPECT_EQ(t.CreatedArgs("ray tracing instances"),
                              "name ray tracing instances size 65536 usage 0x80000 upload 1 readback 0 placement 0 "
                              "label ray tracing");
                    EXPECT_EQ(t.CreatedArgs("ray tracing records"),
                              "name ray tracing records size 32768 usage 0x20 upload 1 readback 0 placement 1 "
                              "label ray tracing");
                    // The structure for 1024 instances: 1000 + 100 x 1024 rounded to 256.
                    EXPECT_THAT(t.Created("TLAS"), ElementsAre(103424u));
                    const std::vector<Built> builds = t.Builds();
                    ASSERT_EQ(builds.size(), 1u);
                    EXPECT_TRUE(builds[0].Top());
                    EXPECT_EQ(builds[0].desc.Inputs.NumDescs, 0u);
                    EXPECT_EQ(builds[0].desc.Inputs.Flags,
                              D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PREFER_FAST_TRACE);
                    // No source structure: the top level is built from scratch and not updated
                    // from the last frame's.
                    EXPECT_EQ(builds[0].desc.SourceAccelerationStructureData, 0u);
                    EXPECT_TRUE(t.parts->TlasDescriptorsValid(1));
                    EXPECT_EQ(t.rt->Stats()->instances, 0u);
                    EXPECT_EQ(t.rt->Stats()->structuresBuilt, 1u);
                    // The debug region closes.
                    EXPECT_EQ(t.CallCount("ID3D12GraphicsCommandList::BeginEvent"),
                              t.CallCount("ID3D12GraphicsCommandList::EndEvent"));
                  }},
        BuildCase{"TwoInstancesOfOneSkinnedMeshShareOneJob",
                  [](D3d12RtBuildTest& t) {
                    // 100 vertices: 1200 bytes of positions, 1280 rounded.
                    std::vector<glm::vec3> p(100, glm::vec3(0));
                    p[1] = {1, 0, 0};
                    p[2] = {0, 1, 0};
                    GpuMesh& m = t.MakeMesh(p, {0, 1, 2, 0, 2, 1}, {SubMesh{.firstIndex = 0, .indexCount = 6}});
                    GpuMesh& other = t.Triangle();
                    // Another buffer takes an index first, so the skinned mesh does not end up at
                    // 0. Its constants then show a real index that cannot be confused with a field
                    // left at zero.
                    const std::uint32_t rawOther = *t.parts->RawBufferIndex(other.vertexBuffer);
                    // The same mesh with the same skin twice. The positions need computing once,
                    // which the single dispatch shows, but each instance still gets a structure of
                    // its own.
                    const RtInstance list[] = {D3d12RtBuildTest::Instance(m, 5), D3d12RtBuildTest::Instance(m, 5)};
                    ASSERT_TRUE(t.Build(0, list)) << t.log.Text();
                    EXPECT_EQ(t.CallCount("ID3D12GraphicsCommandList::Dispatch"), 1u);
                    EXPECT_THAT(t.fake.ArgsOf("ID3D12GraphicsCommandList::Dispatch"), ElementsAre("2 1 1"));
                    const std::uint32_t raw = rawOther + 1;
                    ASSERT_EQ(t.fake.computeConstants.size(), 1u);
                    // The first value is the raw index of the mesh's vertex buffer, the last two
                    // are the 100 vertices and skin 5.
                    EXPECT_THAT(t.fake.computeConstants[0], ElementsAre(raw, 0u, 0u, 0u, 100u, 5u));
                    // Set 2 bound before the dispatch; the positions buffer to
                    // unordered access and back.
                    std::vector<std::string> order;
                    for (const test::d3d12::FakeCall& c : t.fake.calls) {
                      if (c.name == "ID3D12GraphicsCommandList::SetComputeRootDescriptorTable" ||
                          c.name == "ID3D12GraphicsCommandList::Dispatch" ||
                          c.name == "ID3D12GraphicsCommandList::SetComputeRoot32BitConstants") {
                        order.push_back(c.name.substr(c.name.find("::") + 2));
                      }
                    }
                    ASSERT_FALSE(order.empty());
                    // The first of these calls must bind the sets and the last must be the
                    // dispatch. Constants or tables that came after it would reach no shader run.
                    EXPECT_EQ(order.front(), "SetComputeRootDescriptorTable");
                    EXPECT_EQ(order.back(), "Dispatch");
                    EXPECT_THAT(t.SetWrites(),
                                Contains(HasSubstr(fmt::format("set {} binding 3 element 0 type 7", t.Set(0)))));
                    EXPECT_THAT(t.Created("ray tracing skinned positions"), ElementsAre(4096u));
                    // The scan goes through the barriers in order, and the way back counts only
                    // after the way in has been seen. The structure build reads these positions,
                    // so leaving out the second barrier would let it read them while they are
                    // being written.
                    bool toUav = false;
                    bool back = false;
                    for (const std::string& b : t.fake.ArgsOf("ID3D12GraphicsCommandList::ResourceBarrier")) {
                      if (b.find(">0x8") != std::string::npos && b.find("T ") == 0) toUav = true;
                      if (toUav && b.find("0x8>0x40") != std::string::npos) back = true;
                    }
                    EXPECT_TRUE(toUav);
                    EXPECT_TRUE(back);
                    // Two structures in the slot's one skinned buffer, 256 apart
                    // places (1000 + 100 x 2 rounded to 1280).
                    std::vector<Built> blas;
                    for (const Built& b : t.Builds()) {
                      if (!b.Top()) blas.push_back(b);
                    }
                    ASSERT_EQ(blas.size(), 2u);
                    EXPECT_EQ(blas[1].desc.DestAccelerationStructureData - blas[0].desc.DestAccelerationStructureData,
                              1280u);
                    EXPECT_EQ(blas[0].desc.DestAccelerationStructureData % 256, 0u);
                    // Both structures lie one after the other in one buffer: 2 x 1280 = 2560 bytes
                    // are needed, and the allocation is grown from there so that small changes in
                    // the next frames need no new buffer.
                    EXPECT_THAT(t.Created("skinned BLAS"), ElementsAre(RtGrownSize(2560, 256)));
                    for (const Built& b : blas) {
                      ASSERT_EQ(b.geometries.size(), 1u);
                      // The skinning output holds bare positions of three floats, packed at 12
                      // bytes each, unlike the 88-byte vertices of the mesh itself.
                      EXPECT_EQ(b.geometries[0].Triangles.VertexBuffer.StrideInBytes, 12u);
                      EXPECT_EQ(b.geometries[0].Triangles.VertexCount, 100u);
                      EXPECT_EQ(b.desc.Inputs.Flags,
                                D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PREFER_FAST_BUILD);
                    }
                    EXPECT_EQ(t.rt->Stats()->skinnedStructures, 2u);
                    // Vertices are counted for each skinning job, not for each instance: two
                    // structures, but 100 vertices and not 200.
                    EXPECT_EQ(t.rt->Stats()->skinnedVertices, 100u);
                    EXPECT_EQ(t.rt->Stats()->instances, 2u);
                  }},
        BuildCase{"BadSubmeshesFailOnceAndSevenIndicesBuildSix",
                  [](D3d12RtBuildTest& t) {
                    // Three submeshes over three vertices. The first has two indices and so no
                    // triangle, the second starts at vertex 3 where no vertex is left, and the
                    // third has seven indices, of which six make two triangles and the odd one is
                    // dropped.
                    GpuMesh& m = t.MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2, 0, 1, 2, 0},
                                            {SubMesh{.firstIndex = 0, .indexCount = 2},
                                             SubMesh{.firstIndex = 0, .indexCount = 3, .baseVertex = 3},
                                             SubMesh{.firstIndex = 0, .indexCount = 7}});
                    const RtInstance list[] = {D3d12RtBuildTest::Instance(m, -1, 0),
                                               D3d12RtBuildTest::Instance(m, -1, 1),
                                               D3d12RtBuildTest::Instance(m, -1, 2)};
                    ASSERT_TRUE(t.Build(0, list));
                    EXPECT_THAT(t.Created("static BLAS"), ElementsAre(RtRoundUp(1000 + 200, 256)));
                    std::vector<Built> blas;
                    for (const Built& b : t.Builds()) {
                      if (!b.Top()) blas.push_back(b);
                    }
                    ASSERT_EQ(blas.size(), 1u);
                    EXPECT_EQ(blas[0].geometries[0].Triangles.IndexCount, 6u);
                    EXPECT_EQ(t.rt->Stats()->staticTriangles, 2u);
                    EXPECT_EQ(t.rt->Stats()->instances, 1u) << "the failed submeshes are not traced";
                    // The second Build must remember both kinds of outcome. The good submesh has
                    // its structure, and the bad ones are known as failed, so neither is sized
                    // again and the top level is the only query.
                    EXPECT_TRUE(t.Build(0, list));
                    EXPECT_EQ(t.fake.prebuildQueries.size(), 1u) << "only the TLAS: nothing is asked again";
                    EXPECT_THAT(t.Created("static BLAS"), IsEmpty());
                  }},
        BuildCase{"DuringTheBackOffBuiltInstancesStillTrace",
                  [](D3d12RtBuildTest& t) {
                    GpuMesh& a = t.Triangle();
                    GpuMesh& b = t.Triangle();
                    const RtInstance first[] = {D3d12RtBuildTest::Instance(a)};
                    ASSERT_TRUE(t.Build(0, first));
                    // Makes the next allocation of that name fail. Mesh a already has its
                    // structure, so only b is lost and the frame still traces a.
                    t.fake.failAllocations["static BLAS"] = 1;
                    const RtInstance both[] = {D3d12RtBuildTest::Instance(a), D3d12RtBuildTest::Instance(b)};
                    EXPECT_TRUE(t.Build(0, both));
                    EXPECT_EQ(t.rt->Stats()->instances, 1u);
                    EXPECT_FALSE(t.rt->CanTrace(1)) << "slot 1 not ready, back-off running";
                    // Half of the one-second back-off. Builds continue with what exists and do not
                    // ask for memory again, so a full card is not hit with the same request every
                    // frame.
                    t.fake.nowMs += 500;
                    EXPECT_TRUE(t.Build(0, both));
                    EXPECT_THAT(t.Created("static BLAS"), IsEmpty()) << "not tried during the back-off";
                    EXPECT_EQ(t.rt->Stats()->instances, 1u);
                    EXPECT_TRUE(t.rt->IsReady(0));
                    // Now 1000 ms have passed since the failure. The missing structure is tried
                    // again, and the scripted failure is used up, so it succeeds.
                    t.fake.nowMs += 500;
                    EXPECT_TRUE(t.rt->CanTrace(1));
                    EXPECT_TRUE(t.Build(0, both));
                    EXPECT_EQ(t.Created("static BLAS").size(), 1u);
                    EXPECT_EQ(t.rt->Stats()->instances, 2u);
                    const std::vector<std::string> warnings = t.log.Lines("warn");
                    EXPECT_EQ(std::count(warnings.begin(), warnings.end(),
                                         "ray tracing: a static BLAS not allocated (out of video memory), tried "
                                         "again in 1 s"),
                              1);
                  }},
        BuildCase{"FourScratchRequestsOf50MiBRunInTwoBatches",
                  [](D3d12RtBuildTest& t) {
                    // Every triangle's structure now claims 50 MiB of scratch, and the top level a
                    // mere 256 bytes. Two requests fit into one batch; a third would bring it to
                    // 150 MiB and has to wait for the next.
                    t.scratchFor = [](D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE type, std::uint64_t) {
                      return type == D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL ? 256 : 50 * kMiB;
                    };
                    std::vector<RtInstance> list;
                    for (int i = 0; i < 4; ++i) list.push_back(D3d12RtBuildTest::Instance(t.Triangle()));
                    ASSERT_TRUE(t.Build(0, list));
                    EXPECT_THAT(t.Created("ray tracing scratch"), ElementsAre(192 * kMiB));
                    const std::vector<Built> builds = t.Builds();
                    ASSERT_EQ(builds.size(), 5u);
                    const std::uint64_t base = builds[0].desc.ScratchAccelerationStructureData;
                    EXPECT_EQ(base % 256, 0u);
                    EXPECT_EQ(builds[1].desc.ScratchAccelerationStructureData, base + 50 * kMiB);
                    // The third build starts at the beginning of the scratch buffer again, as does
                    // the top level after the second batch. That is allowed because a barrier
                    // separates the batches; inside a batch the ranges must not overlap.
                    EXPECT_EQ(builds[2].desc.ScratchAccelerationStructureData, base);
                    EXPECT_EQ(builds[3].desc.ScratchAccelerationStructureData, base + 50 * kMiB);
                    EXPECT_EQ(builds[4].desc.ScratchAccelerationStructureData, base);
                    // Builds and whole-resource barriers in order.
                    std::string order;
                    for (const test::d3d12::FakeCall& c : t.fake.calls) {
                      if (c.name == D3d12RtBuildTest::kBuildCall) order += "B";
                      if (c.name == "ID3D12GraphicsCommandList::ResourceBarrier" && c.args == "U 0x0") order += "|";
                    }
                    // The barrier after a batch does two jobs: the next batch may reuse the
                    // scratch memory, and the top level may read the finished structures. The last
                    // one makes the top level itself ready for tracing.
                    EXPECT_EQ(order, "BB|BB|B|");
                  }},
        BuildCase{"OneScratchRequestOf200MiBRunsAlone",
                  [](D3d12RtBuildTest& t) {
                    t.scratchFor = [](D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE type, std::uint64_t) {
                      return type == D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL ? 256 : 200 * kMiB;
                    };
                    // A single request larger than a batch cannot be split, so it gets a batch of
                    // its own and the buffer grows to hold it: 200 MiB needed, 300 MiB allocated.
                    const RtInstance one[] = {D3d12RtBuildTest::Instance(t.Triangle())};
                    ASSERT_TRUE(t.Build(0, one));
                    EXPECT_THAT(t.Created("ray tracing scratch"), ElementsAre(300 * kMiB));
                    std::string order;
                    for (const test::d3d12::FakeCall& c : t.fake.calls) {
                      if (c.name == D3d12RtBuildTest::kBuildCall) order += "B";
                      if (c.name == "ID3D12GraphicsCommandList::ResourceBarrier" && c.args == "U 0x0") order += "|";
                    }
                    EXPECT_EQ(order, "B|B|");
                  }},
        BuildCase{"EachRecordedBuildCarriesItsOwnGeometry",
                  [](D3d12RtBuildTest& t) {
                    // Forty different meshes in one frame. If the builds pointed into a list of
                    // geometry that moves as it grows, early ones would show stale or foreign
                    // addresses; with one or two meshes that could go unnoticed.
                    std::vector<RtInstance> list;
                    for (int i = 0; i < 40; ++i) list.push_back(D3d12RtBuildTest::Instance(t.Triangle()));
                    ASSERT_TRUE(t.Build(0, list));
                    const std::vector<Built> builds = t.Builds();
                    ASSERT_EQ(builds.size(), 41u);
                    for (std::size_t i = 0; i < 40; ++i) {
                      ASSERT_EQ(builds[i].geometries.size(), 1u);
                      EXPECT_EQ(builds[i].geometries[0].Triangles.VertexBuffer.StartAddress,
                                D3d12RtBuildTest::Native(list[i].mesh->vertexBuffer)->GetGPUVirtualAddress())
                          << i;
                      EXPECT_EQ(builds[i].geometries[0].Triangles.IndexBuffer,
                                D3d12RtBuildTest::Native(list[i].mesh->indexBuffer)->GetGPUVirtualAddress())
                          << i;
                    }
                  }},
        BuildCase{"TintsEffectsAndFacing", [](D3d12RtBuildTest& t) {
                    GpuMesh& m = t.Triangle();
                    std::vector<RtInstance> list(4, D3d12RtBuildTest::Instance(m));
                    list[1].tint = {0.5f, 0.5f, 0.5f};
                    list[2].tint = {3.0f, 3.0f, 3.0f};
                    // The negative scale mirrors the mesh and so turns its winding round. Together
                    // with the two-sided and non-opaque settings this one instance covers three
                    // flags at once; the first instance in the list shows the plain case.
                    list[3].transform = glm::scale(glm::mat4(1.0f), glm::vec3(1, -2, 1));
                    list[3].doubleSided = 1;
                    list[3].nonOpaqueOverride = 1;
                    t.SetEffects(2);
                    ASSERT_TRUE(t.Build(0, list));
                    const std::vector<RtInstanceData> records = t.Records(0, 5);
                    ASSERT_EQ(records.size(), 5u);
                    // Each colour channel takes six bits, red from bit 12, green from 18 and blue
                    // from 24. A tint of 1 packs to 0, 0.5 to 48 and 3 to 31; read as signed
                    // six-bit numbers these are 0, -16 and 31, the last being the largest there
                    // is.
                    const std::uint32_t tints[] = {0, 48, 31};
                    for (int k = 0; k < 3; ++k) {
                      for (int c = 0; c < 3; ++c) EXPECT_EQ(records[k].flags >> (12 + 6 * c) & 0x3Fu, tints[k]) << k;
                    }
                    const std::vector<D3D12_RAYTRACING_INSTANCE_DESC> inst = t.Instances();
                    ASSERT_EQ(inst.size(), 5u);
                    EXPECT_EQ(inst[0].Flags, static_cast<UINT>(D3D12_RAYTRACING_INSTANCE_FLAG_FORCE_OPAQUE));
                    EXPECT_EQ(inst[3].Flags, static_cast<UINT>(D3D12_RAYTRACING_INSTANCE_FLAG_TRIANGLE_CULL_DISABLE |
                                                               D3D12_RAYTRACING_INSTANCE_FLAG_TRIANGLE_FRONT_COUNTERCLOCKWISE |
                                                               D3D12_RAYTRACING_INSTANCE_FLAG_FORCE_NON_OPAQUE));
                    // The effects instance: last, identity, its mask, 0x09, word 2048.
                    EXPECT_EQ(inst[4].Flags, 0x09u);
                    EXPECT_EQ(inst[4].InstanceMask, 0x20u);
                    EXPECT_EQ(inst[4].InstanceID, 4u);
                    EXPECT_EQ(inst[4].Transform[0][0], 1.0f);
                    EXPECT_EQ(inst[4].Transform[1][3], 0.0f);
                    EXPECT_EQ(records[4].flags, 2048u);
                    EXPECT_EQ(records[4].firstIndex, 0u);
                    EXPECT_EQ(t.rt->Stats()->effectTriangles, 2u);
                    ASSERT_NE(t.RawBuffer(0, records[4].vertices), nullptr);
                    // Effect vertices and effect indices are two buffers and need two raw indices.
                    // Equal ones would mean that the record makes the shader read positions as
                    // indices.
                    EXPECT_NE(t.RawBuffer(0, records[4].vertices), t.RawBuffer(0, records[4].indices));
                  }}),
    [](const ::testing::TestParamInfo<BuildCase>& info) { return std::string(info.param.name); });

// --------------------------------------------------------------- failures

struct BuildFailure {
  const char* name;
  const char* allocation;  // the device's name of the buffer that fails
  bool statics, skinned, effects;  // what the frame holds
  const char* warning;     // the back-off's text; none for none
  bool result;
  std::uint32_t instances;  // traced
};

class D3d12RtBuildFailure : public D3d12RtBuildTest, public ::testing::WithParamInterface<BuildFailure> {};

// Four steps for each case: a build with the failure, the warning it leaves, the same failure
// again in the other slot, and a build after the back-off that must trace everything.
TEST_P(D3d12RtBuildFailure, LosesOnlyWhatCouldNotBeMade) {
  const BuildFailure& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(MakeAndInit());
  std::vector<RtInstance> list;
  GpuMesh& still = Triangle();
  if (c.statics) list.push_back(Instance(still));
  if (c.skinned) list.push_back(Instance(Triangle(), 0));
  if (c.effects) SetEffects(1);
  // Fails one allocation of this name; later ones succeed. That matters for the scratch buffer,
  // which can be requested again within the same frame by a later kind of structure.
  fake.failAllocations[c.allocation] = 1;
  EXPECT_EQ(Build(0, list), c.result) << log.Text();
  EXPECT_EQ(rt->IsReady(0), c.result);
  if (c.result) {
    EXPECT_EQ(rt->Stats()->instances, c.instances);
  }
  const std::vector<std::string> warnings = log.Lines("warn");
  const std::string backOff = c.warning != nullptr
                                  ? fmt::format("ray tracing: {} not allocated (out of video memory), tried again in 1 s",
                                                c.warning)
                                  : std::string();
  EXPECT_EQ(std::count(warnings.begin(), warnings.end(), backOff), c.warning != nullptr ? 1 : 0);
  for (const std::string& w : warnings) {
    if (c.warning == nullptr) {
      // Effects are rebuilt from the frame's lists anyway, so losing them starts no back-off and
      // must not hold up the other allocations.
      EXPECT_THAT(w, Not(HasSubstr("tried again"))) << "no back-off";
    }
  }
  // The same failure again within the episode: no second warning.
  if (c.warning != nullptr) {
    // Slot 1 has buffers of its own and may ask for the same allocation again. It lies within the
    // same second, so it has to stay quiet, or a full card would fill the log frame after frame.
    fake.failAllocations[c.allocation] = 1;
    Build(1, list);
    const std::vector<std::string> again = log.Lines("warn");
    EXPECT_EQ(std::count(again.begin(), again.end(), backOff), 1);
  }
  // After the back-off everything comes back.
  fake.failAllocations.clear();
  fake.nowMs += 1000;
  EXPECT_TRUE(Build(0, list)) << log.Text();
  EXPECT_EQ(rt->Stats()->instances, list.size() + (c.effects ? 1u : 0u));
}

// The scratch rows show the order of the work. Statics ask first and lose alone, leaving 2.
// Without statics, the skinned and the effects structures share the failed request, so 0 are
// traced but an empty top level still succeeds. With nothing else in the frame the top level's own
// request fails, and so does the Build.
INSTANTIATE_TEST_SUITE_P(
    Failures, D3d12RtBuildFailure,
    ::testing::Values(
        BuildFailure{"StaticBlas", "static BLAS", true, true, true, "a static BLAS", true, 2},
        BuildFailure{"ScratchOfStatics", "ray tracing scratch", true, true, true, "the build scratch buffer", true, 2},
        BuildFailure{"ScratchOfSkinnedAndEffects", "ray tracing scratch", false, true, true,
                     "the build scratch buffer", true, 0},
        BuildFailure{"ScratchOfTheTlas", "ray tracing scratch", false, false, false, "the build scratch buffer", false,
                     0},
        BuildFailure{"SkinnedPositions", "ray tracing skinned positions", true, true, true, "the skinned positions",
                     true, 2},
        BuildFailure{"SkinnedBlas", "skinned BLAS", true, true, true, "the skinned BLAS", true, 2},
        BuildFailure{"InstanceBuffers", "ray tracing instances", true, true, true, "the TLAS instance buffers", false,
                     0},
        BuildFailure{"Records", "ray tracing records", true, true, true, "the TLAS instance buffers", false, 0},
        BuildFailure{"Tlas", "TLAS", true, true, true, "the TLAS", false, 0},
        BuildFailure{"EffectVertices", "ray tracing effect vertices", true, true, true, nullptr, true, 2},
        BuildFailure{"EffectsBlas", "effects BLAS", true, true, true, nullptr, true, 2}),
    [](const ::testing::TestParamInfo<BuildFailure>& info) { return std::string(info.param.name); });

TEST_F(D3d12RtBuildTest, AFailedStaticScratchReleasesTheNewStructures) {
  ASSERT_NO_FATAL_FAILURE(MakeAndInit());
  GpuMesh& a = Triangle();
  const RtInstance one[] = {Instance(a)};
  fake.failAllocations["ray tracing scratch"] = 1;
  ASSERT_TRUE(Build(0, one));
  EXPECT_EQ(Created("static BLAS").size(), 1u);
  // The structure's memory existed before the scratch request failed, but nothing was ever built
  // into it. Keeping it would let the next frame trace contents that were never written.
  EXPECT_EQ(ResourceReleases(), 1u) << "the structure made for the failed build";
  EXPECT_EQ(rt->Stats()->staticStructures, 0u);
  EXPECT_EQ(rt->Stats()->instances, 0u);
  // Empty again, not failed: made once the back-off has passed.
  fake.nowMs += 1000;
  ASSERT_TRUE(Build(0, one));
  EXPECT_EQ(Created("static BLAS").size(), 1u);
  EXPECT_EQ(rt->Stats()->instances, 1u);
}

// A frame whose list never went in: the static structure its Build made is
// released and made again by the next Build that traces it; one made by a
// frame that went in stays.
TEST_F(D3d12RtBuildTest, AFrameThatNeverWentInLeavesItsStaticStructuresToBeBuiltAgain) {
  ASSERT_NO_FATAL_FAILURE(MakeAndInit());
  GpuMesh& a = Triangle();
  const RtInstance one[] = {Instance(a)};
  ASSERT_TRUE(Build(1, one));
  // The slot's list was recorded but never submitted, so the GPU never ran the build. The
  // structure has to go, although its memory was allocated without trouble.
  rt->ForgetUnsubmitted(1);
  EXPECT_FALSE(rt->IsReady(1));
  EXPECT_EQ(ResourceReleases(), 1u);
  EXPECT_EQ(rt->Stats()->staticStructures, 0u);
  EXPECT_EQ(rt->Stats()->staticTriangles, 0u);
  EXPECT_EQ(rt->Stats()->staticBytes, 0u);

  ASSERT_TRUE(Build(0, one));
  EXPECT_EQ(Created("static BLAS").size(), 1u);
  EXPECT_EQ(Builds().size(), 2u);  // the static structure and the top level
  EXPECT_EQ(rt->Stats()->staticStructures, 1u);
  // This Build traces the structure that slot 0 made, and makes none itself. Forgetting slot 1
  // must therefore leave it alone: ownership goes by the frame that built it, not by the last one
  // that used it.
  ASSERT_TRUE(Build(1, one));
  rt->ForgetUnsubmitted(1);
  EXPECT_EQ(rt->Stats()->staticStructures, 1u);
  ASSERT_TRUE(Build(0, one));
  EXPECT_EQ(Builds().size(), 1u);  // the top level only
  EXPECT_TRUE(rt->IsReady(0));
}

// ------------------------------------------------- growth and replacement

TEST_F(D3d12RtBuildTest, ReplacedBuffersWaitForTheSlotsNextBuild) {
  ASSERT_NO_FATAL_FAILURE(MakeAndInit());
  GpuMesh& m = Triangle();
  std::vector<RtInstance> list(1, Instance(m));
  SetEffects(1);
  ASSERT_TRUE(Build(0, list));
  // Counts the set writes that name the records buffer. They come together with the structure's
  // view, so the number tells how often the slot's descriptors were renewed.
  const auto bindingOneWrites = [this] {
    std::size_t n = 0;
    for (const std::string& w : SetWrites()) n += w.find(" binding 1 element 0 ") != std::string::npos ? 1 : 0;
    return n;
  };
  // Steady frames allocate nothing and leave the descriptors alone.
  ASSERT_TRUE(Build(0, list));
  EXPECT_THAT(Created("ray tracing instances"), IsEmpty());
  EXPECT_THAT(Created("TLAS"), IsEmpty());
  EXPECT_EQ(bindingOneWrites(), 0u);
  EXPECT_EQ(ResourceReleases(), 0u);

  // 1100 instances and 200 effect triangles: the instance buffers double,
  // the TLAS and the effects buffers are made anew, the descriptors once.
  list.assign(1100, Instance(m));
  SetEffects(200);
  ASSERT_TRUE(Build(0, list));
  EXPECT_THAT(Created("ray tracing instances"), ElementsAre(2048u * 64));
  EXPECT_THAT(Created("TLAS"), ElementsAre(RtRoundUp(1000 + 100 * 2048, 256)));
  // The instance buffers and the structure are both replaced in this Build, yet the descriptors
  // are written once, after both changes.
  EXPECT_EQ(bindingOneWrites(), 1u);
  EXPECT_TRUE(parts->TlasDescriptorsValid(0));
  EXPECT_EQ(ResourceReleases(), 0u) << "nothing is released while the GPU may use it";
  EXPECT_EQ(rt->Stats()->instances, 1101u);

  // Slot 1 is its own: its build releases nothing of slot 0.
  ASSERT_TRUE(Build(1, list));
  const std::size_t slotOne = ResourceReleases();
  EXPECT_EQ(slotOne, 0u);

  // Slot 0's next build: the old instance pair, both old effects buffers,
  // the old TLAS and the old effects structure go, and the effects
  // buffers' raw indices with them.
  ASSERT_TRUE(Build(0, list));
  EXPECT_EQ(ResourceReleases(), 2u + 2u + 2u);
  EXPECT_EQ(bindingOneWrites(), 0u);
  BufferResource& fresh = MakeBuffer(64, kStorage);
  const std::optional<std::uint32_t> reused = parts->RawBufferIndex(fresh);
  ASSERT_TRUE(reused.has_value());
  // The mesh's two buffers and slot 0's first pair of effects buffers took indices 0 to 3. The
  // later effects buffers took higher ones, so a number below 4 must come from the released pair.
  EXPECT_LT(*reused, 4u) << "an index freed by the release, not a new one";
}

TEST_F(D3d12RtBuildTest, AnInstanceWithoutARawIndexIsLeftOut) {
  ASSERT_NO_FATAL_FAILURE(MakeAndInit());
  GpuMesh& rigid = Triangle();
  GpuMesh& skinned = Triangle();
  // Fill the array with buffers of the test's own.
  fake.recordBackendCalls = false;
  for (std::uint32_t i = 0; i < kRtRawBuffers; ++i) {
    BufferResource& b = MakeBuffer(4, kStorage);
    ASSERT_TRUE(parts->RawBufferIndex(b).has_value());
    if (fake.calls.size() > 100000) fake.calls.clear();
  }
  fake.recordBackendCalls = true;
  const RtInstance list[] = {Instance(rigid), Instance(skinned, 0)};
  // Running out of indices is no failure of the frame: the Build succeeds with an empty top level.
  // Leaving the instances out is the point, as a record with a made-up index would make rays read
  // another mesh's data.
  ASSERT_TRUE(Build(0, list));
  EXPECT_EQ(rt->Stats()->instances, 0u) << "neither may read index 0's buffer";
  EXPECT_EQ(CallCount("ID3D12GraphicsCommandList::Dispatch"), 0u) << "the skin job without an index is skipped";
  EXPECT_EQ(rt->Stats()->skinnedStructures, 0u);
  const std::vector<std::string> errors = log.Lines("error");
  EXPECT_THAT(errors, Contains("ray tracing: more than 32768 mesh buffers for the raw buffer array"));
}


// The meshes as the game loads them: fmdl models of ours through the model
// cache on the DirectX 12 device (uploaded through its staging copies, whose
// bytes the fake moves as the GPU would).
struct CachedModels {
  std::shared_ptr<test::MemoryOverrides> files = std::make_shared<test::MemoryOverrides>();
  Vfs vfs;
  TextureManager textures;
  SceneRenderer scene;
  std::unique_ptr<ModelCache> cache;
};

class D3d12RtModelTest : public D3d12RtBuildTest {
 protected:
  // The ray tracer goes first, while the meshes it refers to still exist. Then the cache gives up
  // its GPU buffers and the textures theirs, all before the base class takes the device down. The
  // base calls Shutdown again, which does nothing the second time.
  void TearDown() override {
    if (rt != nullptr) rt->Shutdown();
    if (models != nullptr) {
      if (models->cache != nullptr) models->cache->ReleaseGpu();
      models->cache.reset();
      models->textures.Release();
      models.reset();
    }
    D3d12RtBuildTest::TearDown();
  }
  const ModelEntry* Model(const char* path, std::vector<std::uint8_t> bytes) {
    // Set up at the first model and not in SetUp, because the device it needs exists only after
    // MakeAndInit.
    if (models == nullptr) {
      models = std::make_unique<CachedModels>();
      models->vfs.SetOverrides(models->files);
      EXPECT_TRUE(models->textures.Init(device.get()));
      models->scene.SetDevice(device.get());
      models->cache = std::make_unique<ModelCache>(models->vfs, models->scene, models->textures);
    }
    // The bytes are put under the path before the cache asks for it. The override store is shared
    // with the file system, so files added after the set-up are found too.
    models->files->Put(path, std::move(bytes));
    const ModelEntry* entry = models->cache->Get(path);
    // An entry counts as loaded when it has both its mesh and its model. Anything less becomes
    // null, so the tests need a single check.
    return entry != nullptr && entry->mesh != nullptr && entry->model != nullptr ? entry : nullptr;
  }
  std::unique_ptr<CachedModels> models;
};

TEST_F(D3d12RtModelTest, RaysAtCachedModelsHitTheirTrianglesAndRecords) {
  ASSERT_NO_FATAL_FAILURE(MakeAndInit());
  const ModelEntry* blocks = Model(kBlocksPath, BlocksModel());
  const ModelEntry* steps = Model(kStepsPath, StepsModel());
  const ModelEntry* body = Model(kBodyPath, BodyModel());
  ASSERT_NE(blocks, nullptr) << log.Text();
  ASSERT_NE(steps, nullptr);
  ASSERT_NE(body, nullptr);
  const GpuMesh& statics = *blocks->mesh;
  const GpuMesh& stepsMesh = *steps->mesh;
  const GpuMesh& skinned = *body->mesh;
  // The loader packs all submeshes into one vertex and one index buffer. The third starts at
  // vertex 7 and index 9, so its rays hit only if both offsets reach the build and the record.
  ASSERT_EQ(statics.submeshes.size(), 3u);
  EXPECT_EQ(statics.submeshes[2].baseVertex, 7u);
  EXPECT_EQ(statics.submeshes[2].firstIndex, 9u);
  // The uploads have run (the device's own frame): the bytes are in place.
  device->WaitIdle();
  const auto at = [](const glm::vec3& p) { return glm::translate(glm::mat4(1.0f), p); };
  // The submeshes of the two static models are interleaved on purpose. Records written mesh by
  // mesh instead of in list order would then name the wrong buffers.
  std::vector<RtInstance> list = {Instance(statics, -1, 0), Instance(stepsMesh, -1, 0), Instance(statics, -1, 1),
                                  Instance(stepsMesh, -1, 1), Instance(statics, -1, 2), Instance(skinned, 8, 0)};
  const glm::vec3 places[] = {{-4, 0, 0}, {4.5f, 0, 0}, {-2.5f, 0, 0}, {4.5f, 2, 0}, {-1, 0, 0}, {1, 0, 0}};
  for (std::size_t i = 0; i < list.size(); ++i) list[i].transform = at(places[i]);
  ASSERT_TRUE(Build(0, list)) << log.Text();
  EXPECT_EQ(rt->Stats()->instances, 6u);
  // One static structure for each of the five different submeshes. The skinned body has its
  // structure in the slot's own buffer and is counted apart.
  EXPECT_EQ(rt->Stats()->staticStructures, 5u);
  EXPECT_EQ(rt->Stats()->skinnedStructures, 1u);
  const std::vector<Built> builds = Builds();
  const std::vector<D3D12_RAYTRACING_INSTANCE_DESC> instances = Instances();
  const std::vector<RtInstanceData> records = Records(0, 6);
  ASSERT_EQ(instances.size(), 6u);
  ASSERT_EQ(records.size(), 6u);
  // A ray down at the middle of the lower-left triangle of each static
  // instance (quads and triangles alike have one there).
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const RayHit hit = TraceRecorded(fake, builds, instances, places[i] + glm::vec3(0.25f, 0.25f, 3), {0, 0, -1});
    ASSERT_EQ(hit.instanceId, static_cast<std::int64_t>(i));
    EXPECT_NEAR(hit.t, 3.0f, 1e-4f);
    const RtInstanceData& record = records[i];
    EXPECT_EQ(RawBuffer(0, record.vertices), Native(list[i].mesh->vertexBuffer));
    EXPECT_EQ(RawBuffer(0, record.indices), Native(list[i].mesh->indexBuffer));
    EXPECT_EQ(record.firstIndex, list[i].mesh->submeshes[list[i].submesh].firstIndex);
    EXPECT_EQ(record.vertexOffset, list[i].mesh->submeshes[list[i].submesh].baseVertex);
  }
  // The triangles' empty upper corners miss.
  EXPECT_LT(TraceRecorded(fake, builds, instances, places[2] + glm::vec3(0.75f, 0.75f, 3), {0, 0, -1}).instanceId, 0);
  EXPECT_EQ(RawBuffer(0, records[5].vertices), Native(skinned.vertexBuffer));
}

}  // namespace
}  // namespace hv::gpu::d3d12

// The DirectX 12 ray tracer on the recording fake Direct3D 12 runtime (no
// runtime here has DirectX Raytracing: vkd3d reports raytracing tier 0 and
// gets no ray tracer, which the last test checks), with
// the device's own operations recorded among the fake's calls: the factory's
// choice, Init's objects and each failure with what Shutdown then releases,
// the raw buffer indices, the descriptor writes, the top-level structure's
// view, mesh release and the getters.
#include "render/rt/d3d12_ray_tracing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "fake_context.h"
#include "gpu/d3d12/command_list.h"
#include "gpu/d3d12/descriptor_sets.h"
#include "gpu/d3d12/device_impl.h"
#include "gpu/d3d12/pipelines.h"
#include "platform/env.h"
#include "render/rt/d3d12_ray_tracing_parts.h"
#include "render/rt/ray_tracing.h"
#include "render/scene/gpu_mesh.h"
#include "support/common/scratch.h"
#include "support/gpu/fake_device.h"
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

constexpr std::uint32_t kStorage = 0x20;
constexpr std::uint32_t kRgba16f = 97;   // VK_FORMAT_R16G16B16A16_SFLOAT
constexpr std::uint32_t kImageUsage = 0x8 | 0x4;  // storage and sampled

// The process's DirectX 12 shader folder: "shaders" in a program folder of
// the tests' own, fixed on first use, with a stand-in for the skinning
// shader (no DXIL compiler here).
const test::ScratchDir& ProgramScratch() {
  static const test::ScratchDir dir;
  return dir;
}

const std::filesystem::path& TestShaderFolder() {
  static const std::filesystem::path folder = [] {
    std::filesystem::create_directories(ProgramScratch() / "shaders");
    OverrideProgramFolderForTests(ProgramScratch().path());
    std::filesystem::path found = ShaderFolder();
    OverrideProgramFolderForTests({});
    test::WriteFileText(found / "rt_skin.comp.dxil", "CS bytes");
    return found;
  }();
  return folder;
}

std::string Hex(std::uint64_t value) { return fmt::format("{:#x}", value); }
std::string Hex(const void* pointer) { return fmt::format("{:#x}", reinterpret_cast<std::uintptr_t>(pointer)); }

// A device on the fake (scripted first), the scene's two set layouts, and
// the ray tracer from the factory.
class D3d12RayTracingTest : public hv::d3d12::FakeRuntimeTest {
 protected:
  void SetUp() override { ASSERT_EQ(TestShaderFolder(), ProgramScratch() / "shaders"); }

  void TearDown() override {
    if (rt != nullptr) rt->Shutdown();
    rt.reset();
    if (device == nullptr) return;
    for (ImageResource& i : images) device->DestroyImage(i);
    for (BufferResource& b : buffers) device->DestroyBuffer(b);
    if (scene0 != 0) device->DestroySetLayout(scene0);
    if (scene1 != 0) device->DestroySetLayout(scene1);
    device.reset();
    EXPECT_EQ(fake.LiveObjects(), 0);
  }

  void MakeDevice(const DeviceDesc& desc = {}) {
    device = std::make_unique<DeviceImpl>(desc);
    std::string error;
    ASSERT_TRUE(device->Init(error)) << error;
    SetLayoutDesc textures;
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
    parts = dynamic_cast<D3D12RayTracingParts*>(rt.get());
    ASSERT_NE(parts, nullptr);
    fake.recordBackendCalls = true;
    fake.calls.clear();
  }
  bool Init() { return rt->Init(*device, scene0, scene1); }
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
      if (call.name.rfind("DeviceImpl::", 0) == 0) out.push_back(call.name.substr(12) + " " + call.args);
    }
    return out;
  }
  // The deferred releases of resources (not of descriptors alone).
  std::size_t ResourceReleases() const {
    std::size_t n = 0;
    for (const std::string& call : BackendCalls()) {
      n += call.rfind("ReleaseAfterGpu ", 0) == 0 && call.rfind("ReleaseAfterGpu resource 0x0 ", 0) != 0 ? 1 : 0;
    }
    return n;
  }
  std::vector<std::string> SetWrites() const {
    std::vector<std::string> out;
    for (const std::string& call : BackendCalls()) {
      if (call.rfind("UpdateSets ", 0) == 0) out.push_back(call.substr(11));
    }
    return out;
  }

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
  StructureBuffer MakeStructure(std::uint64_t size, const char* name) {
    StructureBuffer out;
    ID3D12Resource* resource = nullptr;
    EXPECT_TRUE(device->CreateBufferResource(size, D3D12_RESOURCE_STATE_RAYTRACING_ACCELERATION_STRUCTURE, true,
                                             &resource, &out.allocation, name));
    out.resource.Attach(resource);
    out.size = size;
    out.address = resource != nullptr ? resource->GetGPUVirtualAddress() : 0;
    return out;
  }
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
  for (const Case& c : {Case{D3D12_RAYTRACING_TIER_NOT_SUPPORTED, false}, Case{D3D12_RAYTRACING_TIER_1_0, false},
                        Case{D3D12_RAYTRACING_TIER_1_1, true}}) {
    SCOPED_TRACE(static_cast<int>(c.tier));
    device.reset();
    fake.caps.raytracingTier = c.tier;
    ASSERT_NO_FATAL_FAILURE(MakeDevice());
    EXPECT_EQ(device->Capabilities()->rayTracing, c.made);
    // The renderer's way: the registered factory through RayTracing::Create.
    RayTracing::SetDirectX12Factory(CreateRayTracing);
    std::unique_ptr<RayTracing> made = RayTracing::Create(*device);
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
    scene0 = scene1 = 0;
  }
  // A device of another back end, even one that says it traces rays.
  hv::test::FakeDevice other;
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
  RayTracing::SetDirectX12Factory(CreateRayTracing);
  EXPECT_EQ(RayTracing::Create(*device), nullptr);
  RayTracing::SetDirectX12Factory(nullptr);
}

// --------------------------------------------------------------------- Init

TEST_F(D3d12RayTracingTest, InitMakesTheLayoutsSetsBuffersAndSkinningPipeline) {
  ASSERT_NO_FATAL_FAILURE(Make());
  ASSERT_TRUE(Init()) << log.Text();
  EXPECT_THAT(fake.ArgsOf("ID3D12Device::QueryInterface"), Contains("ID3D12Device5"));

  // The set layout as the device keeps it.
  const std::uint64_t set0 = rt->DescriptorSet(0);
  const std::uint64_t set1 = rt->DescriptorSet(1);
  ASSERT_NE(set0, 0u);
  ASSERT_NE(set1, 0u);
  ASSERT_NE(set0, set1);
  const SetLayout* layout = SetOf(set0)->layout;
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(SetOf(set1)->layout, layout);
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
    EXPECT_EQ(BufferOf(full.handle)->heap, BufferHeap::Default);
    EXPECT_EQ(remap.size, 1024u);
    ASSERT_NE(remap.mapped, nullptr);
    const auto* bytes = static_cast<const std::uint8_t*>(remap.mapped);
    EXPECT_TRUE(std::all_of(bytes, bytes + 1024, [](std::uint8_t b) { return b == 0xFF; })) << "256 entries of -1";
    // Binding 8 and 13 are t8 and t13 of the set.
    const FakeDescriptor* t8 = ViewAt(SetOf(rt->DescriptorSet(slot))->viewBase + 8);
    const FakeDescriptor* t13 = ViewAt(SetOf(rt->DescriptorSet(slot))->viewBase + 13);
    ASSERT_NE(t8, nullptr);
    ASSERT_NE(t13, nullptr);
    EXPECT_EQ(t8->resource, BufferOf(full.handle)->resource.Get());
    EXPECT_EQ(t13->resource, BufferOf(remap.handle)->resource.Get());
    EXPECT_EQ(t13->size, 256u);
  }
  EXPECT_NE(fake.pipelines.size(), 0u);
  EXPECT_EQ(fake.pipelines.back().cs, "CS bytes");
  EXPECT_TRUE(fake.pipelines.back().compute);
  EXPECT_THAT(log.Lines("info"), Contains("ray tracing: DirectX Raytracing 1.1 (inline ray queries)"));
  EXPECT_THAT(log.Lines("error"), IsEmpty());
  for (const std::string& write : SetWrites()) EXPECT_THAT(write, Not(HasSubstr("type 1000150000")));
}

// A fresh light remap reads -1 on the GPU too when it is kept in a CPU copy
// (no GPU upload heap): the copy goes up when the set is first used.
TEST_F(D3d12RayTracingTest, WithoutGpuUploadHeapsTheLightRemapReachesTheGpuAtItsFirstUse) {
  fake.caps.gpuUploadHeap = false;
  ASSERT_NO_FATAL_FAILURE(MakeAndInit());
  auto* list = static_cast<CommandListImpl*>(device->FrameContexts()[0].commandList.get());
  ASSERT_NE(list, nullptr);
  list->Reset();
  const BufferResource remap = rt->LightRemapBuffer(0);
  Buffer& record = *BufferOf(remap.handle);
  ASSERT_FALSE(record.shadow.empty());
  list->TransitionBuffer(record, D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
  const std::vector<std::uint8_t>& gpu = FakeOf<test::d3d12::FakeResource>(record.resource.Get())->Memory();
  ASSERT_GE(gpu.size(), 1024u);
  EXPECT_TRUE(std::all_of(gpu.begin(), gpu.begin() + 1024, [](std::uint8_t b) { return b == 0xFF; }));
}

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

TEST_P(D3d12RayTracingInitFailure, EndsFalseAndShutdownReleasesWhatExists) {
  const InitFailure& c = GetParam();
  fake.caps.deviceLevel = c.deviceLevel;
  DeviceDesc desc;
  desc.viewHeapSize = c.viewHeap;
  ASSERT_NO_FATAL_FAILURE(Make(desc));
  const std::uint32_t viewsBefore = device->ViewHeap().Used();
  const std::uint64_t memoryBefore = device->MemoryAllocated();
  if (c.failedResource >= 0) fake.FailCall("ID3D12Device::CreateCommittedResource", E_OUTOFMEMORY, c.failedResource, 1);
  if (c.failPipeline) fake.FailCall("ID3D12Device::CreateComputePipelineState", E_INVALIDARG);
  const RtStats* stats = rt->Stats();

  EXPECT_FALSE(Init());
  EXPECT_THAT(log.Lines("error"), Contains(c.line));
  EXPECT_THAT(log.Lines("info"), Not(Contains(HasSubstr("DirectX Raytracing"))));
  std::size_t made = 0;
  for (const std::string& call : BackendCalls()) made += call.rfind("CreateBuffer ", 0) == 0 ? 1 : 0;
  const std::size_t failed = c.failedResource >= 0 ? 1 : 0;
  EXPECT_EQ(made - failed, c.buffersMade);

  fake.calls.clear();
  rt->Shutdown();
  const std::vector<std::string> shutdown = BackendCalls();
  if (c.deviceLevel < 5) {
    EXPECT_THAT(shutdown, IsEmpty()) << "nothing was made";
  } else {
    ASSERT_FALSE(shutdown.empty());
    EXPECT_EQ(shutdown.front(), "WaitIdle ");
  }
  EXPECT_EQ(ResourceReleases(), c.buffersMade);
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
  EXPECT_EQ(rt->Stats(), stats);
}

constexpr const char* kHeapFull = "d3d12 backend: the descriptor heap is full (32768 descriptors for binding 2)";
constexpr const char* kStateFailed = "d3d12 backend: buffer of 4096 bytes (ray tracing light state) failed: 0x8007000e";
constexpr const char* kRemapFailed = "d3d12 backend: buffer of 1024 bytes (ray tracing light remap) failed: 0x8007000e";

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
  rt->SetFrameLists({}, {}, 16);
  EXPECT_EQ(parts->EffectsMask(), 16);

  fake.calls.clear();
  rt->Shutdown();
  const std::vector<std::string> calls = BackendCalls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "WaitIdle ");
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "WaitIdle "), 1);
  EXPECT_EQ(parts->EffectsMask(), 64);
  device->WaitIdle();
  EXPECT_EQ(device->ViewHeap().Used(), 0u);
  EXPECT_EQ(device->SamplerHeap().Used(), 0u);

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
  EXPECT_EQ(parts->RawBufferIndex(BufferResource{}), 0u) << "no buffer: nothing written";
  EXPECT_THAT(BackendCalls(), ElementsAre("UpdateSets " + RawWrite(0, 0, a), "UpdateSets " + RawWrite(1, 0, a),
                                          "UpdateSets " + RawWrite(0, 1, b), "UpdateSets " + RawWrite(1, 1, b)));
  // The views in the raw buffer run: whole raw buffers, read-only.
  for (std::uint32_t slot = 0; slot < 2; ++slot) {
    const std::uint32_t first = RunStart(rt->DescriptorSet(slot), 2, 7);
    const FakeDescriptor* view = ViewAt(first + 1);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->kind, FakeDescriptor::kSrv);
    EXPECT_EQ(view->resource, BufferOf(b.handle)->resource.Get());
    EXPECT_EQ(view->size, 1024u);
    EXPECT_EQ(view->flags, static_cast<std::uint32_t>(D3D12_BUFFER_SRV_FLAG_RAW));
  }
}

TEST_F(D3d12RayTracingTest, AForgottenMeshsIndicesAreReusedLastInFirstOut) {
  ASSERT_NO_FATAL_FAILURE(MakeAndInit());
  GpuMesh mesh;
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

TEST_F(D3d12RayTracingTest, TheBufferPastAFullArrayGetsIndexZeroAndIsNotKept) {
  ASSERT_NO_FATAL_FAILURE(MakeAndInit());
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
  fake.calls.clear();
  EXPECT_EQ(parts->RawBufferIndex(extra), 0u);
  EXPECT_EQ(parts->RawBufferIndex(extra), 0u) << "asked again, it is still full";
  EXPECT_THAT(BackendCalls(), IsEmpty()) << "no descriptor written";
  const std::vector<std::string> errors = log.Lines("error");
  const std::string full = "ray tracing: more than 32768 mesh buffers for the raw buffer array";
  EXPECT_EQ(std::count(errors.begin(), errors.end(), full), 2);
  // Index 0 still names the first buffer.
  const FakeDescriptor* view = ViewAt(RunStart(rt->DescriptorSet(0), 2, 7));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->resource, BufferOf(all[0]->handle)->resource.Get());
  // Once an index is free, the extra buffer takes it.
  parts->ReleaseRawBufferIndex(*all[5]);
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
  mesh.submeshes.resize(3);
  StructureBuffer first = MakeStructure(256, "static BLAS");
  StructureBuffer third = MakeStructure(512, "static BLAS");
  const auto text = [](const StructureBuffer& b) {
    return fmt::format("resource {} allocation {}", Hex(b.resource.Get()), Hex(b.allocation));
  };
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
  EXPECT_EQ(calls[0], "WaitIdle ");
  EXPECT_THAT(calls[1], HasSubstr("ReleaseAfterGpu " + firstText));
  EXPECT_THAT(calls[2], HasSubstr("ReleaseAfterGpu " + thirdText));

  // Both indices are free; the structures are gone.
  fake.calls.clear();
  rt->ForgetMesh(mesh);
  EXPECT_THAT(BackendCalls(), IsEmpty());
  BufferResource& next = MakeBuffer(64, kStorage);
  EXPECT_EQ(parts->RawBufferIndex(next), 1u);

  // Structures alone (no raw indices) are reason enough to wait.
  GpuMesh cachedOnly;
  cachedOnly.submeshes.resize(1);
  parts->KeepStaticBlas(cachedOnly, 0, MakeStructure(256, "static BLAS"));
  fake.calls.clear();
  rt->ForgetMesh(cachedOnly);
  EXPECT_EQ(BackendCalls().size(), 2u);
  EXPECT_EQ(BackendCalls().front(), "WaitIdle ");
  device->WaitIdle();
}

// -------------------------------------------------------------------- writes

TEST_F(D3d12RayTracingTest, ImageWritesGoToTheirBindingsOneCallEach) {
  ASSERT_NO_FATAL_FAILURE(MakeAndInit());
  std::vector<std::uint64_t> views;
  for (int i = 0; i < 17; ++i) views.push_back(MakeImageView());
  const std::uint64_t sampled = MakeImageView();
  const std::uint64_t sampler = device->CreateSampler(SamplerDesc{});

  struct Target {
    std::uint32_t binding, element;
    std::size_t view;  // into `views`, or the sampled image
  };
  struct Case {
    const char* name;
    std::function<void()> write;
    std::vector<Target> targets;  // per set, slot 0 then slot 1
    std::uint32_t type = 3;
  };
  const std::span<const std::uint64_t> all(views);
  std::vector<Target> full;
  for (std::uint32_t i = 0; i < 4; ++i) full.push_back({9, i, i});
  full.push_back({10, 0, 4});
  full.push_back({10, 1, 5});
  for (std::uint32_t i = 6; i < 17; ++i) full.push_back({9, i - 2, i});
  std::vector<Target> second;
  for (std::uint32_t j = 0; j < 11; ++j) second.push_back({12, j, j});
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
    EXPECT_EQ(ViewAt(SetOf(set)->viewBase + 16 + 3)->resource, ImageOf(views[0])->resource.Get());
    EXPECT_EQ(ViewAt(RunStart(set, 9, 3) + 14)->resource, ImageOf(views[16])->resource.Get());
    EXPECT_EQ(ViewAt(SetOf(set)->viewBase + 2)->resource, ImageOf(sampled)->resource.Get());
  }
  device->DestroySampler(sampler);
}

TEST_F(D3d12RayTracingTest, TheTopLevelViewGoesIntoTheSetsFirstViewSlot) {
  ASSERT_NO_FATAL_FAILURE(MakeAndInit());
  BufferResource& instances = MakeBuffer(1024 * 64, 0x80000, true, 0, "ray tracing instances");
  BufferResource& records = MakeBuffer(1024 * 32, kStorage, true, 1, "ray tracing records");
  StructureBuffer tlas = MakeStructure(65536, "TLAS");
  const std::uint64_t address = tlas.address;
  ASSERT_NE(address, 0u);
  parts->ReplaceInstanceBuffers(1, instances, records, 1024);
  parts->ReplaceTlas(1, std::move(tlas), 1024);
  EXPECT_FALSE(parts->TlasDescriptorsValid(1));

  // Slot 0 has no structure: nothing is written.
  fake.calls.clear();
  parts->WriteTlasDescriptors(0);
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_FALSE(parts->TlasDescriptorsValid(0));

  const std::uint32_t first = SetOf(rt->DescriptorSet(1))->viewBase;
  parts->WriteTlasDescriptors(1);
  EXPECT_TRUE(parts->TlasDescriptorsValid(1));
  const FakeDescriptor* view = ViewAt(first);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->kind, FakeDescriptor::kSrv);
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
  EXPECT_EQ(ResourceReleases(), 2u + 4u + 4u) << "two structures, four instance buffers, four fixed buffers";
  for (BufferResource* b : {&instances, &records, &moreRecords, &moreInstances}) *b = BufferResource{};
  for (const std::string& write : SetWrites()) EXPECT_THAT(write, Not(HasSubstr("type 1000150000")));
}

// ------------------------------------------------------- state and getters

TEST_F(D3d12RayTracingTest, SlotsStateAndGetters) {
  ASSERT_NO_FATAL_FAILURE(MakeAndInit());
  for (std::uint32_t slot = 0; slot < 3; ++slot) EXPECT_FALSE(rt->IsReady(slot)) << slot;
  // No back-off has started: tracing may be tried.
  EXPECT_TRUE(rt->CanTrace(0));
  EXPECT_TRUE(rt->CanTrace(1));
  EXPECT_FALSE(rt->CanTrace(2));
  // The acceleration-structure build is not here: nothing is recorded and
  // the slot stays not ready.
  auto* list = device->FrameContexts()[0].commandList.get();
  ASSERT_NE(list, nullptr);
  fake.calls.clear();
  EXPECT_FALSE(rt->Build(*list, 0, {}));
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_FALSE(rt->IsReady(0));

  const RtEffectVertex vertices[3]{};
  const std::uint32_t indices[] = {0, 1, 2};
  for (const auto& [mask, kept] : {std::pair{16, 16}, std::pair{64, 64}, std::pair{0x1F0, 0xF0}, std::pair{-1, 0xFF},
                                   std::pair{256, 0}}) {
    rt->SetFrameLists(vertices, indices, mask);
    EXPECT_EQ(parts->EffectsMask(), kept) << mask;
  }

  EXPECT_EQ(rt->FullTierBuffer(0).size, 4096u);
  EXPECT_EQ(rt->LightRemapBuffer(1).size, 1024u);
  EXPECT_NE(rt->FullTierBuffer(0).handle, rt->FullTierBuffer(1).handle);
  EXPECT_NE(rt->LightRemapBuffer(0).handle, rt->LightRemapBuffer(1).handle);
  EXPECT_TRUE(rt->FullTierBuffer(2).Empty());
  EXPECT_TRUE(rt->LightRemapBuffer(2).Empty());
  EXPECT_EQ(rt->DescriptorSet(2), 0u);
  ASSERT_NE(rt->Stats(), nullptr);
  EXPECT_EQ(rt->Stats()->instances, 0u);
  EXPECT_EQ(rt->Stats()->staticStructures, 0u);
}

}  // namespace
}  // namespace hv::gpu::d3d12

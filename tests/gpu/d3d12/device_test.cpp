// The DirectX 12 device on the recording fake runtime: what Init makes and
// says, its requirement checks and failure sentences, the capability
// record, the test switches, the runtime description, device loss, buffer
// resources within the test budget, and the order of destruction with
// Streamline.
#include "gpu/d3d12/device_impl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "fake_context.h"
#include "gpu/d3d12/streamline_link.h"

namespace hv::gpu::d3d12 {
namespace {

using hv::d3d12::FakeRuntimeTest;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using test::d3d12::FakeResource;
using test::d3d12::FakeRuntime;

using DeviceTest = FakeRuntimeTest;

std::unique_ptr<DeviceImpl> Make(std::string& error, const DeviceDesc& desc = {}) {
  auto device = std::make_unique<DeviceImpl>(desc);
  if (!device->Init(error)) return nullptr;
  return device;
}

TEST_F(DeviceTest, InitMakesTheHeapsRootSignatureFenceAndFramesAndSaysWhatItRunsOn) {
  std::string error;
  std::unique_ptr<D3D12Device> made = CreateDevice({}, error);
  ASSERT_NE(made, nullptr) << error;
  auto& device = static_cast<DeviceImpl&>(*made);

  EXPECT_THAT(fake.ArgsOf("ID3D12Device::CreateDescriptorHeap"),
              ElementsAre("type 0 count 262144 flags 1 node 0", "type 1 count 2048 flags 1 node 0",
                          "type 2 count 4096 flags 0 node 0", "type 3 count 1024 flags 0 node 0",
                          "type 0 count 4096 flags 0 node 0"));
  EXPECT_EQ(device.ViewHeap().Capacity(), 262144u);
  EXPECT_EQ(device.SamplerHeap().Capacity(), 2048u);
  EXPECT_EQ(device.RtvHeap().Capacity(), 4096u);
  EXPECT_EQ(device.DsvHeap().Capacity(), 1024u);
  EXPECT_EQ(device.CpuViewHeap().Capacity(), 4096u);
  EXPECT_EQ(device.ViewHeap().Used(), 0u);
  EXPECT_NE(device.ViewHeap().Gpu(0).ptr, 0u);
  EXPECT_EQ(device.RtvHeap().Gpu(0).ptr, 0u);
  EXPECT_EQ(test::d3d12::NarrowName(
                test::d3d12::FakeOf<test::d3d12::FakeDescriptorHeap>(device.CpuViewHeap().Native())->Name()),
            "hv cpu views");

  ASSERT_NE(device.RootSignature(), nullptr);
  EXPECT_EQ(test::d3d12::NarrowName(
                test::d3d12::FakeOf<test::d3d12::FakeRootSignature>(device.RootSignature())->Name()),
            "hv root signature");
  EXPECT_EQ(fake.Count("D3D12SerializeVersionedRootSignature"), 1);
  // The context's queue fence, then the frame fence.
  EXPECT_EQ(fake.Count("ID3D12Device::CreateFence"), 2);
  ASSERT_EQ(device.FrameContexts().size(), 2u);
  for (const FrameContext& frame : device.FrameContexts()) {
    ASSERT_NE(frame.list, nullptr);
    EXPECT_EQ(test::d3d12::NarrowName(test::d3d12::FakeOf<test::d3d12::FakeList>(frame.list.Get())->Name()),
              "hv frame");
    EXPECT_FALSE(test::d3d12::FakeOf<test::d3d12::FakeList>(frame.list.Get())->Open());
    EXPECT_EQ(frame.fenceValue, 0u);
  }
  EXPECT_EQ(device.MarkerLists().size(), 2u);
  EXPECT_EQ(device.NativeDevice(), device.Environment().Device());
  EXPECT_EQ(device.NativeQueue(), device.Environment().Queue());

  EXPECT_THAT(log.Lines("info"),
              Contains("d3d12 backend: Fake GPU (D3D12Core.dll not loaded), shader model 6.6, binding tier 3, ray "
                       "tracing tier 0xb, depth bounds yes, dynamic depth bias yes, GPU upload heap yes, 8192 MB"));
  EXPECT_THAT(log.Lines("info"), Contains("d3d12 backend: driver 31.0.15.5590, vendor 10de device 2684"));
  EXPECT_THAT(log.Lines("info"), Contains("d3d12 backend: CPU-written shader inputs use GPU upload heaps; GPU-written "
                                          "CPU readbacks stay in system memory"));
  EXPECT_THAT(log.Lines("info"), Contains("d3d12 backend: pass markers on (up to 512 labels in each of the 2 frame "
                                          "lists; HV_D3D12_MARKERS=0 turns them off)"));
  EXPECT_THAT(log.Lines("error"), ::testing::IsEmpty());

  made.reset();
  EXPECT_EQ(fake.LiveObjects(), 0);
}

TEST_F(DeviceTest, TheCapabilityRecordIsTheAdaptersAndTheQueries) {
  std::string error;
  std::unique_ptr<DeviceImpl> device = Make(error);
  ASSERT_NE(device, nullptr) << error;
  const DeviceInfo& info = *device->Capabilities();
  EXPECT_EQ(info.backend, Backend::D3D12);
  EXPECT_EQ(info.adapterName, "Fake GPU");
  EXPECT_EQ(info.vendorId, 0x10deu);
  EXPECT_EQ(info.deviceId, 0x2684u);
  EXPECT_EQ(info.adapterLuid, 0x0000000100002345u);
  EXPECT_TRUE(info.luidValid);
  EXPECT_EQ(info.videoMemoryBytes, std::uint64_t{8} << 30);
  EXPECT_TRUE(info.rayTracing);
  EXPECT_TRUE(info.depthBounds);
  EXPECT_TRUE(info.dynamicDepthBias);
  EXPECT_DOUBLE_EQ(info.timestampPeriodNs, 1.0);
  EXPECT_EQ(info.descriptorLimit, 8192u);
  EXPECT_FLOAT_EQ(info.maxAnisotropy, 16.0f);
  EXPECT_TRUE(device->UsesGpuUploadHeaps());
}

struct CapabilityCase {
  const char* name;
  std::function<void(FakeRuntime&)> script;
  bool rayTracing;
  bool dynamicDepthBias;
  bool gpuUpload;
  double timestampPeriodNs;
};

void PrintTo(const CapabilityCase& c, std::ostream* os) { *os << c.name; }

class Capabilities : public FakeRuntimeTest, public ::testing::WithParamInterface<CapabilityCase> {};

TEST_P(Capabilities, FollowTheQueries) {
  GetParam().script(fake);
  std::string error;
  std::unique_ptr<DeviceImpl> device = Make(error);
  ASSERT_NE(device, nullptr) << error;
  EXPECT_EQ(device->Capabilities()->rayTracing, GetParam().rayTracing);
  EXPECT_EQ(device->Capabilities()->dynamicDepthBias, GetParam().dynamicDepthBias);
  EXPECT_EQ(device->UsesGpuUploadHeaps(), GetParam().gpuUpload);
  EXPECT_DOUBLE_EQ(device->Capabilities()->timestampPeriodNs, GetParam().timestampPeriodNs);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Capabilities,
    ::testing::Values(
        CapabilityCase{"ray_tracing_1_0_is_not_1_1",
                       [](FakeRuntime& f) { f.caps.raytracingTier = D3D12_RAYTRACING_TIER_1_0; }, false, true, true,
                       1.0},
        CapabilityCase{"no_ray_tracing", [](FakeRuntime& f) { f.caps.raytracingTier = D3D12_RAYTRACING_TIER_NOT_SUPPORTED; },
                       false, true, true, 1.0},
        CapabilityCase{"options16_fails", [](FakeRuntime& f) { f.caps.options16 = false; }, true, false, false, 1.0},
        CapabilityCase{"no_gpu_upload_heap", [](FakeRuntime& f) { f.caps.gpuUploadHeap = false; }, true, true, false,
                       1.0},
        CapabilityCase{"frequency_0", [](FakeRuntime& f) { f.caps.timestampFrequency = 0; }, true, true, true, 1.0},
        CapabilityCase{"frequency_unreadable",
                       [](FakeRuntime& f) { f.FailCall("ID3D12CommandQueue::GetTimestampFrequency", E_FAIL); }, true,
                       true, true, 1.0},
        CapabilityCase{"frequency_2ghz", [](FakeRuntime& f) { f.caps.timestampFrequency = 2000000000; }, true, true,
                       true, 0.5}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ requirements

struct RequirementCase {
  const char* name;
  const char* lack;  // HV_D3D12_TEST_LACK, null: unset
  std::function<void(FakeRuntime&)> script;
  const char* error;  // empty: Init succeeds
};

void PrintTo(const RequirementCase& c, std::ostream* os) { *os << c.name; }

class Requirements : public FakeRuntimeTest, public ::testing::WithParamInterface<RequirementCase> {};

TEST_P(Requirements, AreReportedInOneSentence) {
  const RequirementCase& c = GetParam();
  if (c.lack != nullptr) env.Set("HV_D3D12_TEST_LACK", c.lack);
  if (c.script) c.script(fake);
  std::string error;
  std::unique_ptr<D3D12Device> device = CreateDevice({}, error);
  if (std::string(c.error).empty()) {
    EXPECT_NE(device, nullptr) << error;
    return;
  }
  EXPECT_EQ(device, nullptr);
  EXPECT_EQ(error, c.error);
  EXPECT_EQ(fake.LiveObjects(), 0);
  // Nothing past the check was made.
  EXPECT_EQ(fake.Count("ID3D12Device::CreateDescriptorHeap"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Requirements,
    ::testing::Values(
        RequirementCase{"none_missing", nullptr, nullptr, ""},
        RequirementCase{"listed_two", "sm66,binding", nullptr,
                        "the GPU or its driver lacks shader model 6.6 (the backend's DXIL) and resource binding tier 2 "
                        "(unbounded descriptor tables)"},
        RequirementCase{"a_space_is_part_of_the_token", "sm66, binding", nullptr,
                        "the GPU or its driver lacks shader model 6.6 (the backend's DXIL)"},
        RequirementCase{"capitals_are_another_token", "SM66", nullptr, ""},
        RequirementCase{"listed_three", "device2,typeduav,rootsig", nullptr,
                        "the GPU or its driver lacks ID3D12Device2 (pipeline state streams), typed UAV loads of the "
                        "additional formats and root signature version 1.1"},
        RequirementCase{"options_query_fails", nullptr,
                        [](FakeRuntime& f) { f.FailCall("ID3D12Device::CheckFeatureSupport:0", E_FAIL); },
                        "the GPU or its driver lacks resource binding tier 2 (unbounded descriptor tables) and typed "
                        "UAV loads of the additional formats"},
        RequirementCase{"no_device2", nullptr, [](FakeRuntime& f) { f.caps.deviceLevel = 1; },
                        "the GPU or its driver lacks ID3D12Device2 (pipeline state streams)"},
        RequirementCase{"shader_model_6_5", nullptr, [](FakeRuntime& f) { f.caps.highestShaderModel = 0x65; },
                        "the GPU or its driver lacks shader model 6.6 (the backend's DXIL)"},
        RequirementCase{"binding_tier_1", nullptr,
                        [](FakeRuntime& f) { f.caps.bindingTier = D3D12_RESOURCE_BINDING_TIER_1; },
                        "the GPU or its driver lacks resource binding tier 2 (unbounded descriptor tables)"},
        RequirementCase{"binding_tier_2_is_enough", nullptr,
                        [](FakeRuntime& f) { f.caps.bindingTier = D3D12_RESOURCE_BINDING_TIER_2; }, ""},
        RequirementCase{"no_typed_uav_loads", nullptr, [](FakeRuntime& f) { f.caps.typedUavLoads = false; },
                        "the GPU or its driver lacks typed UAV loads of the additional formats"},
        RequirementCase{"root_signature_1_0", nullptr,
                        [](FakeRuntime& f) { f.caps.rootSignature = D3D_ROOT_SIGNATURE_VERSION_1_0; },
                        "the GPU or its driver lacks root signature version 1.1"},
        RequirementCase{"four_missing", "device2,sm66,binding,rootsig", nullptr,
                        "the GPU or its driver lacks ID3D12Device2 (pipeline state streams), shader model 6.6 (the "
                        "backend's DXIL), resource binding tier 2 (unbounded descriptor tables) and root signature "
                        "version 1.1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TestLackListed, TokensAreCommaSeparatedAndExact) {
  EXPECT_TRUE(TestLackListed("sm66", "sm66"));
  EXPECT_TRUE(TestLackListed("a,sm66,b", "sm66"));
  EXPECT_FALSE(TestLackListed("sm666", "sm66"));
  EXPECT_FALSE(TestLackListed("", "sm66"));
  EXPECT_FALSE(TestLackListed("a, sm66", "sm66"));
  EXPECT_EQ(JoinMissing({"a"}), "a");
  EXPECT_EQ(JoinMissing({"a", "b"}), "a and b");
  EXPECT_EQ(JoinMissing({"a", "b", "c"}), "a, b and c");
}

// ------------------------------------------------------ the later failures

struct InitFailure {
  const char* name;
  std::function<void(FakeRuntime&)> script;
  const char* error;
};

void PrintTo(const InitFailure& c, std::ostream* os) { *os << c.name; }

class InitFailures : public FakeRuntimeTest, public ::testing::WithParamInterface<InitFailure> {};

TEST_P(InitFailures, FailCreationWithTheirSentenceAndLeaveNothingAlive) {
  GetParam().script(fake);
  std::string error = "text from before";
  EXPECT_EQ(CreateDevice({}, error), nullptr);
  EXPECT_EQ(error, GetParam().error);
  EXPECT_EQ(fake.LiveObjects(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, InitFailures,
    ::testing::Values(
        InitFailure{"open", [](FakeRuntime& f) { f.lacksCreateDevice = true; },
                    "d3d12.dll or dxgi.dll lacks its entry points"},
        InitFailure{"allocator", [](FakeRuntime& f) { f.FailCall("ID3D12Device::CheckFeatureSupport:1", E_FAIL); },
                    "the D3D12 memory allocator could not be created"},
        InitFailure{"first_heap",
                    [](FakeRuntime& f) { f.FailCall("ID3D12Device::CreateDescriptorHeap", E_OUTOFMEMORY); },
                    "the descriptor heaps could not be created"},
        InitFailure{"depth_stencil_heap",
                    [](FakeRuntime& f) { f.FailCall("ID3D12Device::CreateDescriptorHeap:3", E_OUTOFMEMORY); },
                    "the descriptor heaps could not be created"},
        InitFailure{"cpu_view_heap",
                    [](FakeRuntime& f) { f.FailCall("ID3D12Device::CreateDescriptorHeap:0", E_OUTOFMEMORY, 1); },
                    "the descriptor heaps could not be created"},
        InitFailure{"serializer_with_error_blob",
                    [](FakeRuntime& f) {
                      f.serializerErrorBlob = "unbounded range in space 100";
                      f.FailCall("D3D12SerializeVersionedRootSignature", E_INVALIDARG);
                    },
                    "the root signature could not be serialized (0x80070057): unbounded range in space 100"},
        InitFailure{"serializer_without_error_blob",
                    [](FakeRuntime& f) { f.FailCall("D3D12SerializeVersionedRootSignature", E_OUTOFMEMORY); },
                    "the root signature could not be serialized (0x8007000e)"},
        InitFailure{"no_serializer", [](FakeRuntime& f) { f.lacksSerializer = true; },
                    "the root signature could not be serialized (0x80004002)"},
        InitFailure{"root_signature",
                    [](FakeRuntime& f) { f.FailCall("ID3D12Device::CreateRootSignature", E_INVALIDARG); },
                    "the root signature could not be created"},
        // The first fence and event are the context's.
        InitFailure{"frame_fence", [](FakeRuntime& f) { f.FailCall("ID3D12Device::CreateFence", E_OUTOFMEMORY, 1); },
                    "the frame fence could not be created"},
        InitFailure{"frame_event", [](FakeRuntime& f) { f.FailCall("CreateEventW", E_FAIL, 1); },
                    "the frame fence's event could not be created"},
        InitFailure{"second_frame_allocator",
                    [](FakeRuntime& f) { f.FailCall("ID3D12Device::CreateCommandAllocator", E_OUTOFMEMORY, 1); },
                    "the frame command lists could not be created"},
        InitFailure{"first_frame_list",
                    [](FakeRuntime& f) { f.FailCall("ID3D12Device::CreateCommandList", E_OUTOFMEMORY); },
                    "the frame command lists could not be created"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceTest, MissingPassMarkersNeverFailInit) {
  fake.FailCall("ID3D12Device3::OpenExistingHeapFromAddress", E_OUTOFMEMORY);
  std::string error;
  std::unique_ptr<DeviceImpl> device = Make(error);
  ASSERT_NE(device, nullptr) << error;
  EXPECT_TRUE(device->MarkerLists().empty());
  EXPECT_THAT(log.Lines("info"),
              Contains("d3d12 backend: no pass markers: a heap over the process's memory could not be made "
                       "(0x8007000e)"));
}

TEST_F(DeviceTest, PassMarkersNeedDevice3AndCanBeSwitchedOff) {
  {
    fake.caps.deviceLevel = 2;
    std::string error;
    std::unique_ptr<DeviceImpl> device = Make(error);
    ASSERT_NE(device, nullptr) << error;
    EXPECT_TRUE(device->MarkerLists().empty());
    EXPECT_THAT(log.Lines("info"), Contains("d3d12 backend: no pass markers: the device has no ID3D12Device3"));
  }
  fake.caps.deviceLevel = 5;
  env.Set("HV_D3D12_MARKERS", "0");
  std::string error;
  std::unique_ptr<DeviceImpl> device = Make(error);
  ASSERT_NE(device, nullptr) << error;
  EXPECT_TRUE(device->MarkerLists().empty());
  EXPECT_THAT(log.Lines("info"), Contains("d3d12 backend: pass markers off (HV_D3D12_MARKERS=0)"));
}

TEST(MarkerMemory, IsFourKiBAListRoundedUpTo64KiB) {
  EXPECT_EQ(MarkerMemoryBytes(2), 65536u);
  EXPECT_EQ(MarkerMemoryBytes(3), 65536u);
  EXPECT_EQ(MarkerMemoryBytes(16), 65536u);
  EXPECT_EQ(MarkerMemoryBytes(17), 131072u);
}

TEST_F(DeviceTest, TheRecordsFlagsAndSizesReachTheContextAndHeaps) {
  DeviceDesc desc;
  desc.forceDredBreadcrumbs = 1;
  desc.viewHeapSize = 1000;
  desc.samplerHeapSize = 100;
  desc.framesInFlight = 0;  // at least one
  std::string error;
  std::unique_ptr<DeviceImpl> device = Make(error, desc);
  ASSERT_NE(device, nullptr) << error;
  EXPECT_EQ(device->ViewHeap().Capacity(), 1000u);
  EXPECT_EQ(device->SamplerHeap().Capacity(), 100u);
  EXPECT_EQ(device->FrameContexts().size(), 1u);
  EXPECT_EQ(fake.breadcrumbEnablement, D3D12_DRED_ENABLEMENT_FORCED_ON);
  EXPECT_THAT(fake.ArgsOf("ID3D12Device::CreateCommandQueue"), ::testing::SizeIs(1));
}

// ------------------------------------------------------------ test switches

struct SwitchCase {
  const char* name;
  const char* variable;
  const char* value;
  std::function<void(const DeviceImpl&)> check;
  const char* warning;  // null: no line of the switch
};

void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

class TestSwitches : public FakeRuntimeTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(TestSwitches, AreReadOnceAtInit) {
  const SwitchCase& c = GetParam();
  env.Set(c.variable, c.value);
  std::string error;
  std::unique_ptr<DeviceImpl> device = Make(error);
  ASSERT_NE(device, nullptr) << error;
  c.check(*device);
  std::vector<std::string> switchLines;
  for (const std::string& line : log.Lines("warn")) {
    if (line.rfind("d3d12: test ", 0) == 0) switchLines.push_back(line);
  }
  if (c.warning == nullptr) {
    EXPECT_THAT(switchLines, ::testing::IsEmpty());
  } else {
    EXPECT_THAT(switchLines, ElementsAre(c.warning));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, TestSwitches,
    ::testing::Values(
        SwitchCase{"budget_512", "HV_VRAM_BUDGET_MB", "512",
                   [](const DeviceImpl& d) { EXPECT_EQ(d.TestBudgetBytes(), 536870912u); },
                   "d3d12: test video memory budget 512 MB (HV_VRAM_BUDGET_MB): default heap allocations limited"},
        SwitchCase{"budget_0", "HV_VRAM_BUDGET_MB", "0", [](const DeviceImpl& d) { EXPECT_EQ(d.TestBudgetBytes(), 0u); },
                   nullptr},
        SwitchCase{"budget_negative", "HV_VRAM_BUDGET_MB", "-3",
                   [](const DeviceImpl& d) { EXPECT_EQ(d.TestBudgetBytes(), 0u); }, nullptr},
        SwitchCase{"budget_not_a_number", "HV_VRAM_BUDGET_MB", "abc",
                   [](const DeviceImpl& d) { EXPECT_EQ(d.TestBudgetBytes(), 0u); }, nullptr},
        SwitchCase{"upload_fail_always", "HV_D3D12_TEST_UPLOAD_FAIL", "always",
                   [](const DeviceImpl& d) { EXPECT_EQ(d.StagingFailureMode(), 2); },
                   "d3d12: test staging upload failures (HV_D3D12_TEST_UPLOAD_FAIL=always): every staging buffer fails"},
        SwitchCase{"upload_fail_capitals", "HV_D3D12_TEST_UPLOAD_FAIL", "ALWAYS",
                   [](const DeviceImpl& d) { EXPECT_EQ(d.StagingFailureMode(), 1); },
                   "d3d12: test staging upload failures (HV_D3D12_TEST_UPLOAD_FAIL=ALWAYS): every other staging "
                   "buffer fails"},
        SwitchCase{"upload_fail_other", "HV_D3D12_TEST_UPLOAD_FAIL", "x",
                   [](const DeviceImpl& d) { EXPECT_EQ(d.StagingFailureMode(), 1); },
                   "d3d12: test staging upload failures (HV_D3D12_TEST_UPLOAD_FAIL=x): every other staging buffer "
                   "fails"},
        SwitchCase{"upload_fail_empty", "HV_D3D12_TEST_UPLOAD_FAIL", "",
                   [](const DeviceImpl& d) { EXPECT_EQ(d.StagingFailureMode(), 0); }, nullptr},
        SwitchCase{"gpu_upload_0x", "HV_D3D12_GPU_UPLOAD", "0x",
                   [](const DeviceImpl& d) { EXPECT_FALSE(d.UsesGpuUploadHeaps()); }, nullptr},
        SwitchCase{"gpu_upload_1", "HV_D3D12_GPU_UPLOAD", "1",
                   [](const DeviceImpl& d) { EXPECT_TRUE(d.UsesGpuUploadHeaps()); }, nullptr},
        SwitchCase{"gpu_upload_empty", "HV_D3D12_GPU_UPLOAD", "",
                   [](const DeviceImpl& d) { EXPECT_TRUE(d.UsesGpuUploadHeaps()); }, nullptr},
        SwitchCase{"remove_3", "HV_D3D12_TEST_REMOVE", "3",
                   [](const DeviceImpl& d) { EXPECT_EQ(d.TestRemovalFrame(), 3u); }, nullptr},
        SwitchCase{"remove_negative", "HV_D3D12_TEST_REMOVE", "-1",
                   [](const DeviceImpl& d) { EXPECT_EQ(d.TestRemovalFrame(), 0u); }, nullptr},
        SwitchCase{"late_fence_2", "HV_D3D12_TEST_LATE_FENCE", "2",
                   [](const DeviceImpl& d) { EXPECT_EQ(d.TestLateFenceCountdown(), 2u); }, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceTest, WithoutGpuUploadHeapsCpuWrittenInputsAreStaged) {
  env.Set("HV_D3D12_GPU_UPLOAD", "0");
  std::string error;
  std::unique_ptr<DeviceImpl> device = Make(error);
  ASSERT_NE(device, nullptr) << error;
  EXPECT_THAT(log.Lines("info"), Contains(HasSubstr("GPU upload heap no, 8192 MB")));
  EXPECT_THAT(log.Lines("info"), Contains("d3d12 backend: CPU-written shader inputs use staged video-memory buffers; "
                                          "GPU-written CPU readbacks stay in system memory"));
}

// ------------------------------------------------------ runtime description

TEST(RuntimeDescription, TellsTheSystemCoreFromAnAgilitySdk) {
  struct Case {
    const wchar_t* path;
    const char* text;
  };
  for (const Case& c : {
           Case{L"", "D3D12Core.dll not loaded"},
           Case{L"C:\\Windows\\System32\\D3D12Core.dll", "system runtime, C:\\Windows\\System32\\D3D12Core.dll"},
           Case{L"C:\\Windows\\System32\\D3D12\\D3D12Core.dll",
                "system runtime, C:\\Windows\\System32\\D3D12\\D3D12Core.dll"},
           Case{L"C:/Windows\\System32/D3D12/D3D12Core.dll", "system runtime, C:/Windows\\System32/D3D12/D3D12Core.dll"},
           Case{L"C:\\Games\\Halvane\\D3D12\\D3D12Core.dll",
                "Agility SDK runtime, C:\\Games\\Halvane\\D3D12\\D3D12Core.dll"},
           Case{L"C:\\windows\\system32\\D3D12\\D3D12Core.dll",
                "Agility SDK runtime, C:\\windows\\system32\\D3D12\\D3D12Core.dll"},
           Case{L"C:\\Games\\Halvane\\d3d12\\D3D12Core.dll", "system runtime, C:\\Games\\Halvane\\d3d12\\D3D12Core.dll"},
       }) {
    EXPECT_EQ(DescribeRuntime(c.path), c.text) << c.text;
  }
}

TEST_F(DeviceTest, RuntimeDescriptionAsksTheRuntimeForTheLoadedCore) {
  fake.loadedModules[L"D3D12Core.dll"] = L"C:\\Games\\Halvane\\D3D12\\D3D12Core.dll";
  std::string error;
  std::unique_ptr<DeviceImpl> device = Make(error);
  ASSERT_NE(device, nullptr) << error;
  EXPECT_EQ(device->RuntimeDescription(), "Agility SDK runtime, C:\\Games\\Halvane\\D3D12\\D3D12Core.dll");
  EXPECT_THAT(log.Lines("info"),
              Contains(HasSubstr("Fake GPU (Agility SDK runtime, C:\\Games\\Halvane\\D3D12\\D3D12Core.dll), shader")));
}

TEST_F(DeviceTest, FrameIndexDrainsTheDebugLayerAndCountsItsErrors) {
  env.Set("HV_D3D12_DEBUG", "1");
  std::string error;
  std::unique_ptr<DeviceImpl> device = Make(error);
  ASSERT_NE(device, nullptr) << error;
  EXPECT_EQ(device->FrameIndex(), 0u);
  fake.messages = {{D3D12_MESSAGE_SEVERITY_ERROR, 1, "bad"},
                   {D3D12_MESSAGE_SEVERITY_WARNING, 2, "odd"},
                   {D3D12_MESSAGE_SEVERITY_CORRUPTION, 3, "worse"}};
  EXPECT_EQ(device->FrameIndex(), 2u);
  EXPECT_EQ(device->FrameIndex(), 2u);
  EXPECT_THAT(log.Lines("error"), ElementsAre("d3d12 debug: bad", "d3d12 debug: worse"));
}

// -------------------------------------------------------------- device loss

TEST_F(DeviceTest, CheckDeviceLostReportsTheFourCodesAndARemovedDeviceOnly) {
  struct Case {
    HRESULT code;
    bool removed;
    bool reported;
  };
  for (const Case& c : {Case{static_cast<HRESULT>(0x887A0005), false, true},
                        Case{static_cast<HRESULT>(0x887A0006), false, true},
                        Case{static_cast<HRESULT>(0x887A0007), false, true},
                        Case{static_cast<HRESULT>(0x887A0020), false, true},
                        Case{static_cast<HRESULT>(0x887A0001), false, false},
                        Case{static_cast<HRESULT>(0x887A0026), false, false},
                        Case{E_OUTOFMEMORY, false, false}, Case{S_OK, false, false},
                        Case{E_OUTOFMEMORY, true, true}}) {
    fake.caps.removedReason = c.removed ? static_cast<HRESULT>(0x887A0006) : S_OK;
    std::string error;
    std::unique_ptr<DeviceImpl> device = Make(error);
    ASSERT_NE(device, nullptr) << error;
    const std::size_t before = log.Lines("error").size();
    device->CheckDeviceLost(c.code, "a pipeline creation");
    const std::vector<std::string> errors = log.Lines("error");
    const bool reported = errors.size() > before &&
                          errors[before].rfind("d3d12 backend: device lost at a pipeline creation: ", 0) == 0;
    EXPECT_EQ(reported, c.reported) << std::hex << static_cast<std::uint32_t>(c.code) << " removed " << c.removed;
  }
}

TEST_F(DeviceTest, ALossBeforeTheFirstFrameIsLoggedOnceWithDredAndTheProgramGoesOn) {
  fake.dredReport.nodes = {test::d3d12::FakeBreadcrumbNode{L"hv frame", L"hv direct queue", 4, 1, {}}};
  std::string error;
  std::unique_ptr<DeviceImpl> device = Make(error);
  ASSERT_NE(device, nullptr) << error;
  fake.caps.removedReason = static_cast<HRESULT>(0x887A0006);
  fake.FailCall("ID3D12Device::CreateCommittedResource", static_cast<HRESULT>(0x887A0006));
  ID3D12Resource* resource = reinterpret_cast<ID3D12Resource*>(1);
  Allocation* allocation = reinterpret_cast<Allocation*>(1);
  EXPECT_FALSE(device->CreateBufferResource(256, D3D12_RESOURCE_STATE_COMMON, false, &resource, &allocation, nullptr));
  EXPECT_EQ(resource, nullptr);
  EXPECT_EQ(allocation, nullptr);
  EXPECT_FALSE(device->CreateBufferResource(512, D3D12_RESOURCE_STATE_COMMON, false, &resource, &allocation, "second"));
  EXPECT_THAT(log.Lines("error"),
              ElementsAre("d3d12 backend: buffer of 256 bytes (unnamed) failed: 0x887a0006",
                          "d3d12 backend: device lost at a buffer creation: the DirectX 12 device was removed "
                          "(0x887a0006, DXGI_ERROR_DEVICE_HUNG)",
                          "d3d12 DRED: list hv frame on queue hv direct queue: 1 of 4 operations done",
                          "d3d12 backend: buffer of 512 bytes (second) failed: 0x887a0006"));
}

TEST_F(DeviceTest, TheLossReasonWithoutRemovalTellsAFenceTimeoutFromAPresent) {
  std::string error;
  std::unique_ptr<DeviceImpl> device = Make(error);
  ASSERT_NE(device, nullptr) << error;
  device->SetFenceTimeout(true);
  device->ReportDeviceLost("a frame fence wait");
  std::unique_ptr<DeviceImpl> second = Make(error);
  ASSERT_NE(second, nullptr) << error;
  second->ReportDeviceLost("present");
  EXPECT_THAT(log.Lines("error"),
              ElementsAre("d3d12 backend: device lost at a frame fence wait: the GPU stopped making progress (fence "
                          "timeout), the device is not removed",
                          "d3d12 backend: device lost at present: the present reported it, no removal reason"));
}

// The pass markers of the frames in flight, read after a loss: which passes
// began, which finished, oldest frame first.
TEST_F(DeviceTest, ALossReportsThePassMarkersOfEachStampedFrame) {
  std::string error;
  std::unique_ptr<DeviceImpl> device = Make(error);
  ASSERT_NE(device, nullptr) << error;
  std::vector<MarkerList>& lists = device->MarkerListsForTests();
  ASSERT_EQ(lists.size(), 2u);
  static const char* const kNames[] = {"shadows", "gbuffer", "lights", "sky",   "fog",   "water",
                                       "bloom",   "tonemap", "ui",     "fxaa",  "grain", "copy"};
  // Frame 7: 10 labels, all begun, 7 finished (the last finished is "ui").
  MarkerList& a = lists[0];
  a.stamp = 7;
  a.count = 10;
  for (std::uint32_t i = 0; i < 10; ++i) {
    a.names[i] = kNames[i];
    a.cpu[2 * i] = 7;
    a.cpu[2 * i + 1] = (i == 1 || i == 4 || i == 9) ? 6 : 7;
  }
  // Frame 6: 12 labels begun, the first finished, 11 open.
  MarkerList& b = lists[1];
  b.stamp = 6;
  b.count = 12;
  for (std::uint32_t i = 0; i < 12; ++i) {
    b.names[i] = i == 5 ? nullptr : kNames[i];
    b.cpu[2 * i] = 6;
    b.cpu[2 * i + 1] = i == 0 ? 6 : 0;
  }
  device->ReportDeviceLost("present");
  EXPECT_THAT(log.Lines("error"),
              ElementsAre("d3d12 backend: device lost at present: the present reported it, no removal reason",
                          "d3d12 backend: pass markers of frame 6: 12 of 12 passes begun, 1 finished; begun and not "
                          "finished: gbuffer, lights, sky, fog, ?, bloom, tonemap, ui and 3 more; the last finished: "
                          "shadows",
                          "d3d12 backend: pass markers of frame 7: 10 of 10 passes begun, 7 finished; begun and not "
                          "finished: gbuffer, fog, fxaa; the last finished: ui"));

  // All finished, and a stamped frame without labels.
  std::unique_ptr<DeviceImpl> second = Make(error);
  ASSERT_NE(second, nullptr) << error;
  std::vector<MarkerList>& more = second->MarkerListsForTests();
  more[0].stamp = 3;
  more[0].count = 2;
  for (std::uint32_t i = 0; i < 2; ++i) {
    more[0].names[i] = kNames[i];
    more[0].cpu[2 * i] = more[0].cpu[2 * i + 1] = 3;
  }
  more[1].stamp = 4;
  more[1].count = 0;
  const std::size_t before = log.Lines("error").size();
  second->ReportDeviceLost("present");
  const std::vector<std::string> errors = log.Lines("error");
  ASSERT_EQ(errors.size(), before + 3);
  EXPECT_EQ(errors[before + 1], "d3d12 backend: pass markers of frame 3: all 2 passes finished");
  EXPECT_EQ(errors[before + 2],
            "d3d12 backend: pass markers of frame 4: 0 of 0 passes begun, 0 finished; begun and not finished: none; "
            "the last finished: none");
}

TEST(DeviceLossDeathTest, AfterTheFirstFrameTheProgramStopsWithExitCodeThree) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        test::ScopedEnv env;
        for (const char* name : hv::d3d12::kD3d12Switches) env.Unset(name);
        FakeRuntime fake;
        test::d3d12::FakeRuntimeScope scope(fake);
        fake.caps.removedReason = static_cast<HRESULT>(0x887A0005);
        std::string error;
        std::unique_ptr<DeviceImpl> device = Make(error);
        if (device == nullptr) std::_Exit(1);
        device->MarkFrameBegun();
        device->CheckDeviceLost(static_cast<HRESULT>(0x887A0005), "frame submission");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(3),
      "error d3d12 backend: device lost at frame submission: the DirectX 12 device was removed \\(0x887a0005, "
      "DXGI_ERROR_DEVICE_REMOVED\\)\n"
      ".*error fatal: the graphics device was lost \\(the DirectX 12 device was removed \\(0x887a0005, "
      "DXGI_ERROR_DEVICE_REMOVED\\)\\)\\. The GPU driver stopped or reset the device: a driver timeout, an unstable "
      "overclock or a fault in a pass\\.\n"
      ".*exit: code 3");
}

TEST(DeviceLostMessage, IsTheSameSentenceForEveryBackEnd) {
  EXPECT_EQ(DeviceLostMessage("x"),
            "the graphics device was lost (x). The GPU driver stopped or reset the device: a driver timeout, an "
            "unstable overclock or a fault in a pass.");
}

// ------------------------------------------------------- buffer resources

TEST_F(DeviceTest, BufferResourcesAreDefaultHeapBuffersNamedByteForByte) {
  std::string error;
  std::unique_ptr<DeviceImpl> device = Make(error);
  ASSERT_NE(device, nullptr) << error;
  ID3D12Resource* resource = nullptr;
  Allocation* allocation = nullptr;
  ASSERT_TRUE(device->CreateBufferResource(1000, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, true, &resource, &allocation,
                                           "hv scratch"));
  ASSERT_NE(resource, nullptr);
  ASSERT_NE(allocation, nullptr);
  EXPECT_EQ(fake.ArgsOf("ID3D12Device::CreateCommittedResource").back(),
            "heap 1 flags 0x0 dimension 1 1000x1x1 format 0 resource flags 0x4 state 0x8");
  EXPECT_EQ(test::d3d12::NarrowName(test::d3d12::FakeOf<FakeResource>(resource)->Name()), "hv scratch");
  const D3D12_RESOURCE_DESC desc = resource->GetDesc();
  EXPECT_EQ(desc.Layout, D3D12_TEXTURE_LAYOUT_ROW_MAJOR);
  EXPECT_EQ(desc.Alignment, 0u);
  EXPECT_EQ(desc.MipLevels, 1);
  EXPECT_EQ(desc.SampleDesc.Count, 1u);
  EXPECT_EQ(device->MemoryAllocated(), 65536u);
  MemoryAllocator::Free(allocation);
  resource->Release();
  EXPECT_EQ(device->MemoryAllocated(), 0u);
  EXPECT_EQ(WidenName(nullptr), L"");
  EXPECT_EQ(WidenName("a\xe9"), std::wstring(L"a\u00e9"));
}

TEST_F(DeviceTest, ABufferOverTheTestBudgetIsRefusedBeforeItIsMade) {
  env.Set("HV_VRAM_BUDGET_MB", "1");
  std::string error;
  std::unique_ptr<DeviceImpl> device = Make(error);
  ASSERT_NE(device, nullptr) << error;
  ID3D12Resource* resource = nullptr;
  Allocation* allocation = nullptr;
  // 64 KiB blocks: sixteen fit in the MiB.
  std::vector<std::pair<ID3D12Resource*, Allocation*>> made;
  for (int i = 0; i < 16; ++i) {
    ASSERT_TRUE(device->CreateBufferResource(65536, D3D12_RESOURCE_STATE_COMMON, false, &resource, &allocation,
                                             nullptr));
    made.emplace_back(resource, allocation);
  }
  const int calls = fake.Count("ID3D12Device::CreateCommittedResource");
  EXPECT_FALSE(device->CreateBufferResource(1, D3D12_RESOURCE_STATE_COMMON, false, &resource, &allocation, nullptr));
  EXPECT_FALSE(
      device->CreateBufferResource(2097152, D3D12_RESOURCE_STATE_COMMON, false, &resource, &allocation, "big"));
  EXPECT_EQ(resource, nullptr);
  EXPECT_EQ(fake.Count("ID3D12Device::CreateCommittedResource"), calls);
  EXPECT_THAT(log.Lines("warn"), Contains("d3d12 backend: unnamed (1 bytes) over the test video memory budget"));
  EXPECT_THAT(log.Lines("warn"), Contains("d3d12 backend: big (2097152 bytes) over the test video memory budget"));
  EXPECT_THAT(log.Lines("error"), ::testing::IsEmpty());
  for (auto& [r, a] : made) {
    MemoryAllocator::Free(a);
    r->Release();
  }
}

// -------------------------------------------------------------- destruction

TEST_F(DeviceTest, StreamlineGetsTheDeviceBeforeTheQueueAndShutsDownBeforeTheDeviceGoes) {
  std::vector<std::string> order;
  int liveAtShutdown = -1;
  std::uint64_t luidSeen = 0;
  UseStreamlineLink({.loadedForD3d12 = [] { return true; },
                     .deviceCreated =
                         [&](ID3D12Device* device, const std::uint64_t* luid) {
                           order.push_back(fmt::format("device created ({} queues before)",
                                                       fake.Count("ID3D12Device::CreateCommandQueue")));
                           EXPECT_NE(device, nullptr);
                           luidSeen = luid != nullptr ? *luid : 0;
                         },
                     .shutdown =
                         [&] {
                           order.push_back("shutdown");
                           liveAtShutdown = fake.LiveObjects();
                         }});
  std::string error;
  std::unique_ptr<DeviceImpl> device = Make(error);
  ASSERT_NE(device, nullptr) << error;
  const int live = fake.LiveObjects();
  device.reset();
  UseStreamlineLink({});
  EXPECT_THAT(order, ElementsAre("device created (0 queues before)", "shutdown"));
  EXPECT_EQ(luidSeen, 0x0000000100002345u);
  EXPECT_EQ(liveAtShutdown, live);
  EXPECT_EQ(fake.LiveObjects(), 0);
}

TEST_F(DeviceTest, WithoutStreamlineOnDirectX12NeitherCallbackRuns) {
  int calls = 0;
  UseStreamlineLink({.loadedForD3d12 = [] { return false; },
                     .deviceCreated = [&](ID3D12Device*, const std::uint64_t*) { ++calls; },
                     .shutdown = [&] { ++calls; }});
  std::string error;
  std::unique_ptr<DeviceImpl> device = Make(error);
  ASSERT_NE(device, nullptr) << error;
  device.reset();
  UseStreamlineLink({});
  EXPECT_EQ(calls, 0);
}

TEST_F(DeviceTest, DestructionReleasesInTheReverseOrderAfterWaitingForTheQueue) {
  std::string error;
  std::unique_ptr<DeviceImpl> device = Make(error);
  ASSERT_NE(device, nullptr) << error;
  fake.calls.clear();
  device.reset();
  std::vector<std::string> names;
  for (const auto& call : fake.calls) names.push_back(call.name);
  // The queue is waited for (a signal on the context's fence) before any
  // object is released.
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "ID3D12CommandQueue::Signal");
  // Then the frame lists, the pass markers, the heaps from the last made to
  // the first, the root signature and, with the environment, the queue.
  EXPECT_THAT(fake.ArgsOf("released"),
              ElementsAre("hv frame", "hv frame", "hv pass markers", "hv cpu views", "hv dsv", "hv rtv", "hv samplers",
                          "hv views", "hv root signature", "hv direct queue"));
  EXPECT_EQ(fake.LiveObjects(), 0);
}

TEST_F(DeviceTest, TheTestBudgetCapsTheReportedBudget) {
  struct Case {
    const char* budgetMb;  // HV_VRAM_BUDGET_MB, null: unset
    std::uint64_t budget;
  };
  // The fake adapter has 8 GiB of video memory.
  for (const Case& c : {Case{"512", 536870912u}, Case{nullptr, std::uint64_t{8} << 30}, Case{"16384", std::uint64_t{8} << 30}}) {
    if (c.budgetMb != nullptr) env.Set("HV_VRAM_BUDGET_MB", c.budgetMb);
    else env.Unset("HV_VRAM_BUDGET_MB");
    std::string error;
    std::unique_ptr<DeviceImpl> device = Make(error);
    ASSERT_NE(device, nullptr) << error;
    ID3D12Resource* resource = nullptr;
    Allocation* allocation = nullptr;
    ASSERT_TRUE(device->CreateBufferResource(1000, D3D12_RESOURCE_STATE_COMMON, false, &resource, &allocation, nullptr));
    std::uint64_t used = 1, budget = 1;
    device->MemoryBudget(used, budget);
    EXPECT_EQ(budget, c.budget) << (c.budgetMb != nullptr ? c.budgetMb : "unset");
    EXPECT_EQ(used, 65536u);
    MemoryAllocator::Free(allocation);
    resource->Release();
  }
}

TEST_F(DeviceTest, TheMemoryFiguresAreNoneWithoutAnAllocatorAndTheAllocatedSumsBothKinds) {
  {
    // Never initialised: no allocator behind it.
    DeviceImpl bare({});
    std::uint64_t used = 1, budget = 1;
    bare.MemoryBudget(used, budget);
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(budget, 0u);
    EXPECT_EQ(bare.MemoryAllocated(), 0u);
  }
  // A 1,000-byte device buffer takes a 64 KiB block of local memory, a
  // 70,000-byte read-back buffer two blocks of system memory (local too on
  // a unified-memory adapter).
  for (const bool unified : {false, true}) {
    fake.caps.unifiedMemory = unified;
    std::string error;
    std::unique_ptr<DeviceImpl> device = Make(error);
    ASSERT_NE(device, nullptr) << error;
    std::uint64_t usedBefore = 0, budget = 0;
    device->MemoryBudget(usedBefore, budget);
    const std::uint64_t allocatedBefore = device->MemoryAllocated();
    BufferDesc desc;
    desc.size = 1000;
    desc.name = "local";
    BufferResource local, readback;
    ASSERT_TRUE(device->CreateBuffer(desc, local));
    desc.size = 70000;
    desc.readback = true;
    desc.name = "readback";
    ASSERT_TRUE(device->CreateBuffer(desc, readback));
    std::uint64_t used = 0;
    device->MemoryBudget(used, budget);
    EXPECT_EQ(device->MemoryAllocated() - allocatedBefore, 65536u + 131072u) << "unified " << unified;
    EXPECT_EQ(used - usedBefore, unified ? 65536u + 131072u : 65536u) << "unified " << unified;
    device->DestroyBuffer(local);
    device->DestroyBuffer(readback);
  }
}

}  // namespace
}  // namespace hv::gpu::d3d12

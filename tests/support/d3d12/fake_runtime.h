// The recording fake Direct3D 12 runtime: a hv::d3d12::Runtime whose
// factory, adapters, device, queue, fences, lists, heaps, resources, info
// queue, DRED and debug layer are COM objects of ours (fake_objects.h).
// Every call is recorded in `calls` as "Interface::Method" with a short text
// of its arguments; results are scriptable per call name (FailCall), and the
// adapters, capabilities and debug-layer contents are plain fields the test
// sets before opening. The GPU is the CPU: a queue signal completes at once
// unless `gpuStalled` is set, resources live in host memory, and a wait on an
// event either takes the next scripted wake or times out by advancing the
// fake clock (no test sleeps).
//
// Use: construct, adjust the fields, install with FakeRuntimeScope (which
// makes it the current runtime and puts the system's back at its end), open
// contexts and devices, read `calls` and the counters. The runtime must
// outlive every object it made; LiveObjects() says how many still exist.
//
// Not thread-safe: one test thread at a time, as the back end's own rule.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gpu/d3d12/dxgi_layer.h"
#include "gpu/d3d12/runtime.h"

namespace hv::test::d3d12 {

struct FakeCall {
  std::string name;  // "ID3D12Device::CreateCommandQueue"
  std::string args;  // e.g. "type 0"
};

struct FakeOutputScript {
  void* monitor = nullptr;  // what the output's description names
  RECT desktop{};           // its desktop rectangle
  bool output6 = false;     // it answers IDXGIOutput6
  HRESULT desc1 = S_OK;     // what GetDesc1 answers
  UINT colourSpace = 0;     // DXGI_COLOR_SPACE_TYPE of GetDesc1
  float maxLuminance = 0.0f;
};

// The swapchains the fake factory makes.
struct FakeSwapchainScript {
  bool swapchain3 = true;  // a made swapchain answers IDXGISwapChain3
  bool swapchain4 = true;  // ... and IDXGISwapChain4
  // CheckColorSpaceSupport's bits per DXGI_COLOR_SPACE_TYPE; 0 for others.
  std::map<UINT, UINT> colourSupport{{0, 1}, {1, 1}, {12, 1}};
  // Each Present answers the next result; S_OK with none left.
  std::deque<HRESULT> presentResults;
  // What GetCurrentBackBufferIndex answers; none: the index DXGI's flip
  // model gives (the buffer after the one presented last).
  std::optional<UINT> backBufferIndex;
};

class FakeSwapchain;

// What the fake swapchains were handed.
struct FakeSwapchainRecord {
  FakeSwapchain* live = nullptr;  // the newest swapchain still alive (not referenced)
  std::vector<hv::dxgi::SwapChainDesc1> descs;  // every CreateSwapChainForHwnd, failed ones too
  std::vector<void*> windows;                   // ... and its window
  std::vector<hv::dxgi::HdrMetadataHdr10> hdrMetadata;  // every SetHDRMetaData
  std::vector<UINT> hdrMetadataSizes;
  // Back buffers made so far (each ResizeBuffers makes new ones).
  int backBuffersMade = 0;
};

struct FakeAdapterScript {
  std::wstring name = L"Fake GPU";
  UINT vendorId = 0x10de;
  UINT deviceId = 0x2684;
  UINT flags = 0;
  std::uint64_t luid = 0x0000000100002345;
  std::uint64_t dedicatedVideoMemory = std::uint64_t{8} << 30;
  // D3D12CreateDevice on this adapter: this result, and E_INVALIDARG for a
  // feature level above maxFeatureLevel.
  HRESULT createDevice = S_OK;
  std::uint32_t maxFeatureLevel = 0xc200;
  std::vector<FakeOutputScript> outputs;
  // CheckInterfaceSupport for IDXGIDevice: the user-mode driver's version,
  // or none (DXGI_ERROR_UNSUPPORTED).
  std::optional<std::int64_t> umdVersion = (std::int64_t{31} << 48) | (std::int64_t{0} << 32) | (15 << 16) | 5590;
};

// What the device answers to CheckFeatureSupport and QueryInterface.
struct FakeCapabilities {
  int deviceLevel = 5;  // the highest ID3D12DeviceN it answers (0: ID3D12Device only)
  int listLevel = 9;    // the highest ID3D12GraphicsCommandListN its lists answer
  std::uint32_t highestShaderModel = 0x66;
  D3D12_RESOURCE_BINDING_TIER bindingTier = D3D12_RESOURCE_BINDING_TIER_3;
  bool typedUavLoads = true;
  // D3D12_FEATURE_D3D12_OPTIONS1's wave lane counts.
  UINT waveLaneCountMin = 32;
  UINT waveLaneCountMax = 32;
  D3D_ROOT_SIGNATURE_VERSION rootSignature = D3D_ROOT_SIGNATURE_VERSION_1_1;
  bool depthBounds = true;
  D3D12_RAYTRACING_TIER raytracingTier = D3D12_RAYTRACING_TIER_1_1;
  bool options16 = true;  // false: the OPTIONS16 query fails
  bool dynamicDepthBias = true;
  bool gpuUploadHeap = true;
  std::uint64_t timestampFrequency = 1000000000;
  bool unifiedMemory = false;  // D3D12_FEATURE_ARCHITECTURE's UMA
  // What GetDeviceRemovedReason answers; the fences keep their values (a
  // removal through ID3D12Device5::RemoveDevice also completes them).
  HRESULT removedReason = S_OK;
};

struct FakeMessage {
  D3D12_MESSAGE_SEVERITY severity = D3D12_MESSAGE_SEVERITY_WARNING;
  std::int32_t id = 0;
  std::string text;
};

struct FakeBreadcrumbNode {
  std::optional<std::wstring> listName;   // none: a null name
  std::optional<std::wstring> queueName;
  std::uint32_t count = 0;                // operations recorded
  std::optional<std::uint32_t> done;      // none: a null last-breadcrumb pointer
  std::vector<std::pair<std::uint32_t, std::wstring>> contexts;
};

struct FakeDred {
  std::vector<FakeBreadcrumbNode> nodes;
  std::uint64_t pageFaultAddress = 0;
  std::vector<std::optional<std::wstring>> existing;  // allocation names there
  std::vector<std::optional<std::wstring>> freed;
};

// What one CreatePipelineState (ID3D12Device2, a pipeline-state stream) or
// CreateComputePipelineState call was handed, copied out of the caller's
// memory: the subobjects in stream order and the value of each.
struct FakePipelineDesc {
  bool compute = false;
  std::vector<D3D12_PIPELINE_STATE_SUBOBJECT_TYPE> order;  // the stream's subobjects
  UINT flags = 0;  // as a number: newer flags are no values of the headers' enumeration
  ID3D12RootSignature* rootSignature = nullptr;  // not referenced
  std::vector<D3D12_INPUT_ELEMENT_DESC> inputElements;  // semantic names point into `semantics`
  std::deque<std::string> semantics;
  D3D12_PRIMITIVE_TOPOLOGY_TYPE topology = D3D12_PRIMITIVE_TOPOLOGY_TYPE_UNDEFINED;
  std::string vs, ps, cs;  // bytecode
  D3D12_BLEND_DESC blend{};
  D3D12_RASTERIZER_DESC rasterizer{};
  D3D12_DEPTH_STENCIL_DESC1 depthStencil{};
  DXGI_FORMAT depthFormat = DXGI_FORMAT_UNKNOWN;
  D3D12_RT_FORMAT_ARRAY renderTargets{};
  DXGI_SAMPLE_DESC sample{};
  UINT nodeMask = 0;
  bool cachedState = false;  // a cached blob was handed
};

class FakeRuntime : public hv::d3d12::Runtime {
 public:
  FakeRuntime();
  ~FakeRuntime() override;

  // ---- script: loading and entry points
  bool loadFails = false;  // Load fails with "d3d12.dll or dxgi.dll could not be loaded"
  bool lacksCreateFactory = false;
  bool lacksCreateDevice = false;
  bool lacksDebugInterface = false;
  bool lacksSerializer = false;

  // ---- script: DXGI
  std::vector<FakeAdapterScript> adapters{FakeAdapterScript{}};
  bool factory5 = true;  // the factory answers IDXGIFactory5
  bool factory6 = true;  // ... and IDXGIFactory6
  bool tearing = true;   // DXGI_FEATURE_PRESENT_ALLOW_TEARING
  FakeSwapchainScript swapchain;

  // ---- script: the device
  FakeCapabilities caps;
  bool debugLayer = true;    // D3D12GetDebugInterface(ID3D12Debug) answers
  bool debug1 = true;        // ... and the debug object answers ID3D12Debug1
  bool dredSettings = true;  // D3D12GetDebugInterface(DRED settings) answers
  bool infoQueue = true;     // the device answers ID3D12InfoQueue (with the debug layer on)
  bool dred = true;          // the device answers ID3D12DeviceRemovedExtendedData1
  std::vector<FakeMessage> messages;  // stored in the info queue until drained
  FakeDred dredReport;
  std::string serializerErrorBlob;  // the serializer's error blob when it fails
  // When set, D3D12SerializeVersionedRootSignature (recorded and scripted as
  // always) serializes with it instead of writing a stand-in blob; the
  // device's root signature then holds its bytes.
  std::function<HRESULT(const D3D12_VERSIONED_ROOT_SIGNATURE_DESC*, ID3DBlob**, ID3DBlob**)> serializer;

  // The device's own operations (set writes, buffer creation, deferred
  // releases, idle waits) are recorded among the calls as
  // "DeviceImpl::Method" while this is set.
  bool recordBackendCalls = false;

  // ---- script: DirectX Raytracing
  // What GetRaytracingAccelerationStructurePrebuildInfo answers for its
  // inputs (the test's formula); none: all sizes 0.
  std::function<D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO(
      const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS&)>
      prebuildInfo;
  // Buffer allocations of the device that fail as out of video memory, by
  // the device's name of the buffer: how many more times (-1: always).
  std::map<std::string, int, std::less<>> failAllocations;

  // Benchmarks: the command-list calls a frame's recording makes (barriers,
  // pipeline and root bindings, dispatches, events, structure builds) and
  // pre-build queries answer at once, unrecorded.
  bool quiet = false;

  // ---- script: the GPU and the clock
  bool gpuStalled = false;  // queue signals stay pending
  // Each event wait takes the next value: the waited fence's completed value
  // becomes it and the wait is satisfied. With none left a wait times out
  // (the clock advances by its whole time).
  std::deque<std::uint64_t> fenceWakes;
  std::uint64_t nowMs = 1000;
  // Immediate buffer writes (WriteBufferImmediate) land in the fake buffer
  // that holds their address as they are recorded, as copies do; this many
  // more land, then none: a GPU that stopped inside a pass (-1: all land).
  int immediateWritesLeft = -1;
  // Called after each Sleep has advanced the clock (the GPU catching up
  // while the caller polls).
  std::function<void()> onSleep;
  std::map<std::wstring, std::wstring> loadedModules;  // file name -> full path
  // What WindowRect answers for every window; none: it fails.
  std::optional<RECT> windowRect;
  // What WindowsBuild answers; none: this system's answer (0).
  std::optional<std::uint32_t> windowsBuild;

  // Makes calls of `name` ("Interface::Method", or "Interface::Method:detail"
  // for a call that has one, e.g. CheckFeatureSupport's feature number) answer
  // `result`, after `skip` calls that succeed, `times` times (-1: always).
  void FailCall(const std::string& name, HRESULT result, int skip = 0, int times = -1);

  // ---- observations
  std::vector<FakeCall> calls;
  bool debugLayerEnabled = false;
  bool gpuValidationEnabled = false;
  int breadcrumbEnablement = -1;  // D3D12_DRED_ENABLEMENT, -1 when never set
  int pageFaultEnablement = -1;
  std::vector<std::int32_t> deniedMessages;  // the info queue's storage-filter deny list
  std::uint32_t sleptMs = 0;
  // Every pipeline description handed to the device, failed ones too.
  std::vector<FakePipelineDesc> pipelines;
  // Every acceleration-structure build recorded, with its geometry
  // descriptions as they were at the moment of the call.
  struct StructureBuild {
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC desc{};
    std::vector<D3D12_RAYTRACING_GEOMETRY_DESC> geometries;  // bottom level only
    std::size_t call = 0;  // its index in `calls`
  };
  std::vector<StructureBuild> structureBuilds;
  // Every pre-build query, its geometry copied likewise.
  struct PrebuildQuery {
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS inputs{};
    std::vector<D3D12_RAYTRACING_GEOMETRY_DESC> geometries;
  };
  std::vector<PrebuildQuery> prebuildQueries;
  // The values of every SetComputeRoot32BitConstants, in order.
  std::vector<std::vector<std::uint32_t>> computeConstants;
  FakeSwapchainRecord swapchains;

  // How many calls have this name.
  int Count(std::string_view name) const;
  // The argument texts of the calls with this name, in order.
  std::vector<std::string> ArgsOf(std::string_view name) const;
  // Fake objects and events alive now.
  int LiveObjects() const { return live_; }
  // The last device made (not referenced), for tests that script it later.
  ID3D12Device* LastDevice() const { return lastDevice_; }

  // ---- for the fake objects
  void Record(std::string name, std::string args = {});
  // Records the call and answers its scripted result (S_OK when none);
  // `detail` also matches a script for "name:detail".
  HRESULT Result(std::string_view name, std::string_view detail = {}, std::string args = {});
  HRESULT Unimplemented(const char* name);
  void Born() { ++live_; }
  void Died() { --live_; }
  void SetLastDevice(ID3D12Device* device) { lastDevice_ = device; }
  // The host memory of a live buffer, where a GPU virtual address inside it
  // points (the fake's GPU addresses are host addresses).
  void AddBufferMemory(std::uint8_t* begin, std::size_t size) { buffers_[begin] = size; }
  void RemoveBufferMemory(std::uint8_t* begin) { buffers_.erase(begin); }
  // The host bytes at [address, address + size) when one live buffer holds
  // them all; null otherwise.
  std::uint8_t* BufferBytes(std::uint64_t address, std::size_t size) const;

  // ---- hv::d3d12::Runtime
  bool Load(hv::d3d12::EntryPoints& out, std::string& error) override;
  HANDLE CreateWaitEvent() override;
  void ResetWaitEvent(HANDLE event) override;
  hv::d3d12::WaitResult WaitForEvent(HANDLE event, std::uint32_t milliseconds) override;
  void CloseWaitEvent(HANDLE event) override;
  std::uint64_t TickCount64() override { return nowMs; }
  // The same clock as TickCount64, in nanoseconds.
  std::uint64_t SteadyNanoseconds() override { return nowMs * 1'000'000; }
  void Sleep(std::uint32_t milliseconds) override;
  std::wstring LoadedModulePath(std::wstring_view fileName) override;
  bool WindowRect(void* window, RECT& out) override;
  std::uint32_t WindowsBuild() override { return windowsBuild ? *windowsBuild : Runtime::WindowsBuild(); }
  bool RecordsBackendCalls() override { return recordBackendCalls; }
  void BackendCall(std::string name, std::string args) override { Record(std::move(name), std::move(args)); }
  bool FailsAllocation(std::string_view name) override;

  // The event a fence signals when it reaches a value (fake_objects.cpp).
  struct Event {
    bool signalled = false;
    // The fence and value the event was last armed with.
    ID3D12Fence* fence = nullptr;
    std::uint64_t value = 0;
  };
  static Event* EventOf(HANDLE handle) { return static_cast<Event*>(handle); }
  // Whether the event is still open (a fence may hold one that was closed).
  bool EventAlive(HANDLE handle) const { return events_.count(EventOf(handle)) != 0; }

 private:
  struct Script {
    HRESULT result;
    int skip;
    int times;
  };
  std::map<std::string, Script, std::less<>> scripts_;
  int live_ = 0;
  ID3D12Device* lastDevice_ = nullptr;
  std::set<Event*> events_;
  std::map<std::uint8_t*, std::size_t> buffers_;
};

// Makes the runtime current for its life and the system's current again at
// its end.
class FakeRuntimeScope {
 public:
  explicit FakeRuntimeScope(hv::d3d12::Runtime& runtime) { hv::d3d12::UseRuntime(&runtime); }
  ~FakeRuntimeScope() { hv::d3d12::UseRuntime(nullptr); }
  FakeRuntimeScope(const FakeRuntimeScope&) = delete;
  FakeRuntimeScope& operator=(const FakeRuntimeScope&) = delete;
};

}  // namespace hv::test::d3d12

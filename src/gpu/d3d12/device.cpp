// Making the DirectX 12 device: the environment, the requirement checks,
// the capability record, the test switches, the five descriptor heaps, the
// global root signature, the frame fence and contexts and the pass markers;
// and taking it down again in the reverse order.
#include "gpu/d3d12/device_impl.h"

#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "core/env_number.h"
#include "core/log.h"
#include "core/wide_text.h"
#include "gpu/d3d12/command_list.h"
#include "gpu/d3d12/dxgi_presenter.h"
#include "gpu/d3d12/root_signature.h"
#include "gpu/d3d12/streamline_link.h"
#include "platform/env.h"
#include "platform/memory.h"

namespace hv::gpu::d3d12 {
namespace {

// The one link record of the process, built on first use. UseStreamlineLink replaces it and both
// Init and the destructor read it, so a link has to be set before the device is made and stay in
// place until the device is gone.
StreamlineLink& Link() {
  static StreamlineLink link;
  return link;
}

// Judges by the first character alone: "0", "01" and "0x1" are true, while an empty value or "off"
// is false.
bool StartsWithZero(const char* name) {
  const std::string value = GetEnv(name);
  return !value.empty() && value[0] == '0';
}

// An unset variable gives 0, which ReadTestSwitches treats as switched off, just as it does
// negative numbers.
long long EnvNumber(const char* name) {
  if (!EnvIsSet(name)) return 0;
  return DecimalPrefixValue(GetEnv(name).c_str());
}

// The callback is tested before the call because a link may hold an empty function; without one
// the answer is false.
bool StreamlineOnD3d12() {
  const StreamlineLink& link = Link();
  return link.loadedForD3d12 && link.loadedForD3d12();
}

// Path components, "\" and "/" alike.
std::vector<std::wstring> Components(const std::wstring& path) {
  std::vector<std::wstring> parts;
  std::wstring part;
  for (wchar_t c : path) {
    if (c == L'\\' || c == L'/') {
      parts.push_back(part);
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  // The text after the last separator is pushed even when empty, so the result has at least one
  // element. "C:\a\b.dll" gives "C:", "a", "b.dll", and a doubled separator gives an empty
  // component.
  parts.push_back(part);
  return parts;
}

}  // namespace

void UseStreamlineLink(StreamlineLink link) { Link() = std::move(link); }
const StreamlineLink& CurrentStreamlineLink() { return Link(); }

std::wstring WidenName(const char* text) {
  std::wstring wide;
  if (text == nullptr) return wide;
  // The step through unsigned char keeps bytes above 0x7F positive: 0xE9 becomes 0x00E9, where a
  // signed char would widen to 0xFFE9. UTF-8 sequences are not decoded, so a two-byte character
  // yields two code units.
  for (const char* p = text; *p != 0; ++p) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
  return wide;
}

// Commas around both texts make the search match whole entries: "sm66" is found in "device2,sm66"
// but not in "sm660". Blanks are not trimmed, so "device2, sm66" does not list "sm66".
bool TestLackListed(const std::string& list, const std::string& token) {
  return ("," + list + ",").find("," + token + ",") != std::string::npos;
}

std::string JoinMissing(const std::vector<std::string>& texts) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // The conditional is evaluated before the append. One text stands alone, two give "a and b",
    // three give "a, b and c".
    if (i > 0) out += i + 1 == texts.size() ? " and " : ", ";
    out += texts[i];
  }
  return out;
}

std::string DescribeRuntime(const std::wstring& modulePath) {
  if (modulePath.empty()) return "D3D12Core.dll not loaded";
  // Longer paths are cut to 260 characters before they are split, so both the test below and the
  // reported text work on the cut path.
  const std::wstring path = modulePath.substr(0, 260);
  const std::vector<std::wstring> parts = Components(path);
  // parts: ..., the folder's parent's components, the folder, the file.
  bool agility = false;
  // The size test guards the index size() - 2. "C:\Game\D3D12\D3D12Core.dll" has the folder D3D12
  // under C:\Game and counts as Agility SDK; "C:\Windows\System32\D3D12Core.dll" lies in System32
  // itself and counts as system.
  if (parts.size() >= 2 && parts[parts.size() - 2] == L"D3D12") {
    const std::vector<std::wstring> parent(parts.begin(), parts.end() - 2);
    agility = parent != std::vector<std::wstring>{L"C:", L"Windows", L"System32"};
  }
  return fmt::format("{} runtime, {}", agility ? "Agility SDK" : "system", WideToUtf8(path.c_str()));
}

std::size_t MarkerMemoryBytes(std::uint32_t lists) {
  const std::size_t bytes = std::size_t{lists} * kMarkerBlockBytes;
  // Rounds up to a multiple of 64 KiB: 1 byte gives 65536, 65536 stays as it is, 65537 gives
  // 131072, and no lists give 0.
  return (bytes + 65535) / 65536 * 65536;
}

// When Init fails, the unique_ptr destroys the half-made device on return. The destructor
// therefore has to cope with a stop after any step of Init, and `error` keeps the sentence that
// Init wrote.
std::unique_ptr<D3D12Device> CreateDevice(const DeviceDesc& desc, std::string& error) {
  auto device = std::make_unique<DeviceImpl>(desc);
  if (!device->Init(error)) return nullptr;
  return device;
}

// No native object is made here: the presenter is handed context_ while that is still closed, and
// Init opens it later.
DeviceImpl::DeviceImpl(const DeviceDesc& desc, const TestOptions& test)
    : desc_(desc),
      test_(test),
      frameGenerationLink_(CurrentFrameGenerationLink()),
      imgui_(&CurrentImGuiRenderer()) {
  // The embedded presenter is current from the start; it makes nothing
  // until the first swapchain attachment configures it.
  SetEmbeddedPresenter(std::make_unique<hv::d3d12::DxgiPresenter>(context_));
  // Values that can be read before Init. ReadCapabilities writes the backend and the descriptor
  // limit again, but leaves the anisotropy as set here.
  info_.backend = Backend::D3D12;
  info_.descriptorLimit = 8192;
  info_.maxAnisotropy = 16.0f;
}

// The order matters: the context supplies the device for every later step, the capabilities decide
// gpuUpload_ before a buffer can be placed, and the frame contexts come after the fence and event
// they are paced with. The first failure ends the start-up with its reason in `error`.
bool DeviceImpl::Init(std::string& error) {
  hv::d3d12::ContextOptions options;
  std::uint64_t luid = 0;
  if (desc_.hasAdapterLuid != 0) {
    // The bytes are stored low part first, so the loop starts at the last one, which ends up on
    // top: bytes 01 02 followed by zeros give 0x0201. `luid` is declared outside the block because
    // options keeps a pointer to it until Open has run.
    for (int i = 7; i >= 0; --i) luid = (luid << 8) | desc_.adapterLuid[static_cast<std::size_t>(i)];
    options.adapterLuid = &luid;
  }
  options.forceDebugLayer = desc_.forceDebugLayer != 0;
  options.forceDredBreadcrumbs = desc_.forceDredBreadcrumbs != 0;
  options.featureLevel = test_.featureLevel != 0 ? test_.featureLevel : hv::d3d12::kFeatureLevel12_0;
  options.queueName = L"hv direct queue";
  if (StreamlineOnD3d12()) options.onDeviceCreated = OnDeviceCreatedForStreamline;
  if (!context_.Open(options, error)) return false;

  if (!CheckRequirements(error)) {
    // A test runtime may go on with requirements missing. The text is logged before it is cleared,
    // so a successful Init does not leave an error behind.
    if (!test_.requirementsReportOnly) return false;
    LogWarn("d3d12 backend: {} (a test runtime: going on)", error);
    error.clear();
  }
  ReadCapabilities();

  allocator_ = MemoryAllocator::Create(context_.Device(), context_.Adapter());
  if (!allocator_) {
    error = "the D3D12 memory allocator could not be created";
    return false;
  }
  ReadTestSwitches();

  ID3D12Device* device = context_.Device();
  // The record is packed: its fields are read by value.
  const std::uint32_t framesInFlight = desc_.framesInFlight;
  // A request for 0 frames in flight still gets one context.
  const std::uint32_t frames = framesInFlight > 0 ? framesInFlight : 1;
  // The || chain stops at the first heap that cannot be made; Release on the heaps never reached
  // happens in the destructor. The first two are shader visible and sized by the start record, the
  // other three are CPU-only with fixed sizes.
  if (!views_.Create(device, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, desc_.viewHeapSize, true, L"hv views") ||
      !samplers_.Create(device, D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, desc_.samplerHeapSize, true, L"hv samplers") ||
      !rtvs_.Create(device, D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 4096, false, L"hv rtv") ||
      !dsvs_.Create(device, D3D12_DESCRIPTOR_HEAP_TYPE_DSV, 1024, false, L"hv dsv") ||
      !cpuViews_.Create(device, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 4096, false, L"hv cpu views")) {
    error = "the descriptor heaps could not be created";
    return false;
  }
  if (!test_.skipRootSignature && !CreateRootSignature(error)) return false;
  if (FAILED(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, __uuidof(ID3D12Fence),
                                 reinterpret_cast<void**>(frameFence_.GetAddressOf()))) ||
      !frameFence_) {
    error = "the frame fence could not be created";
    return false;
  }
  frameEvent_ = context_.RuntimeInUse().CreateWaitEvent();
  if (frameEvent_ == nullptr) {
    error = "the frame fence's event could not be created";
    return false;
  }
  frames_.resize(frames);
  for (FrameContext& frame : frames_) {
    if (!CreateFrameContext(frame, L"hv frame")) {
      error = "the frame command lists could not be created";
      return false;
    }
  }
  InitPassMarkers();
  LogSummary();
  return true;
}

// Gathers every missing feature instead of stopping at the first, so one message names them all.
// Each test can also be failed on purpose by listing its token in HV_D3D12_TEST_LACK:
// "sm66,binding" reports shader model 6.6 and binding tier 2, joined by "and".
bool DeviceImpl::CheckRequirements(std::string& error) {
  ID3D12Device* device = context_.Device();
  const std::string lack = GetEnv("HV_D3D12_TEST_LACK");
  std::vector<std::string> missing;
  const bool hasDevice2 = SUCCEEDED(device->QueryInterface(__uuidof(ID3D12Device2),
                                                           reinterpret_cast<void**>(device2_.GetAddressOf())));
  if (!hasDevice2 || TestLackListed(lack, "device2")) {
    // Dropped also when the lack is only pretended, so that device2_ is null whenever the feature
    // is reported missing.
    device2_.Reset();
    missing.push_back("ID3D12Device2 (pipeline state streams)");
  }
  if (!context_.SupportsShaderModel(0x66) || TestLackListed(lack, "sm66")) {
    missing.push_back("shader model 6.6 (the backend's DXIL)");
  }
  D3D12_FEATURE_DATA_D3D12_OPTIONS options{};
  const bool optionsRead = SUCCEEDED(device->CheckFeatureSupport(D3D12_FEATURE_D3D12_OPTIONS, &options,
                                                                 sizeof(options)));
  // A failed query leaves tier 0, which LogSummary can still print when a test runtime goes on
  // regardless.
  bindingTier_ = optionsRead ? options.ResourceBindingTier : static_cast<D3D12_RESOURCE_BINDING_TIER>(0);
  if (!optionsRead || options.ResourceBindingTier < D3D12_RESOURCE_BINDING_TIER_2 ||
      TestLackListed(lack, "binding")) {
    missing.push_back("resource binding tier 2 (unbounded descriptor tables)");
  }
  if (!optionsRead || !options.TypedUAVLoadAdditionalFormats || TestLackListed(lack, "typeduav")) {
    missing.push_back("typed UAV loads of the additional formats");
  }
  // The field is both input and output: the caller states the highest version it knows and the
  // runtime lowers it to what it supports. A plain 1.0 runtime thus succeeds with a different
  // version, which is why the value is compared as well.
  D3D12_FEATURE_DATA_ROOT_SIGNATURE signature{D3D_ROOT_SIGNATURE_VERSION_1_1};
  if (FAILED(device->CheckFeatureSupport(D3D12_FEATURE_ROOT_SIGNATURE, &signature, sizeof(signature))) ||
      signature.HighestVersion != D3D_ROOT_SIGNATURE_VERSION_1_1 || TestLackListed(lack, "rootsig")) {
    missing.push_back("root signature version 1.1");
  }
  if (missing.empty()) return true;
  error = "the GPU or its driver lacks " + JoinMissing(missing);
  return false;
}

void DeviceImpl::ReadCapabilities() {
  ID3D12Device* device = context_.Device();
  D3D12_FEATURE_DATA_D3D12_OPTIONS2 options2{};
  // A runtime that does not know an option structure fails the query; resetting the structure
  // makes its features read as unsupported. The two queries below follow the same rule.
  if (FAILED(device->CheckFeatureSupport(D3D12_FEATURE_D3D12_OPTIONS2, &options2, sizeof(options2)))) options2 = {};
  D3D12_FEATURE_DATA_D3D12_OPTIONS5 options5{};
  if (FAILED(device->CheckFeatureSupport(D3D12_FEATURE_D3D12_OPTIONS5, &options5, sizeof(options5)))) options5 = {};
  hv::d3d12::FeatureDataOptions16 options16{};
  const bool read16 = SUCCEEDED(device->CheckFeatureSupport(hv::d3d12::kFeatureOptions16, &options16,
                                                            sizeof(options16)));
  if (!read16) options16 = {};
  raytracingTier_ = options5.RaytracingTier;

  hv::dxgi::AdapterDesc1 adapter{};
  if (context_.Adapter() == nullptr || FAILED(context_.Adapter()->GetDesc1(&adapter))) adapter = {};
  info_.backend = Backend::D3D12;
  info_.adapterName = context_.AdapterName();
  info_.vendorId = adapter.VendorId;
  info_.deviceId = adapter.DeviceId;
  // High part on top, the same layout Init builds from the start record: high 1 and low 2 give
  // 0x100000002.
  info_.adapterLuid = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(adapter.AdapterLuid.HighPart)) << 32) |
                      adapter.AdapterLuid.LowPart;
  info_.luidValid = true;
  info_.videoMemoryBytes = adapter.DedicatedVideoMemory;
  // Strictly above tier 1.0, so ray tracing needs at least tier 1.1.
  info_.rayTracing = static_cast<int>(options5.RaytracingTier) > static_cast<int>(D3D12_RAYTRACING_TIER_1_0);
  info_.depthBounds = options2.DepthBoundsTestSupported != FALSE;
  info_.dynamicDepthBias = options16.DynamicDepthBiasSupported != FALSE;
  // Decides how PlaceBuffer treats CPU-written, shader-read-only storage buffers: a mapped GPU
  // upload heap when true, a default heap with a shadow copy when false. A value of
  // HV_D3D12_GPU_UPLOAD that begins with 0 turns it off on hardware that has it.
  gpuUpload_ = read16 && options16.GPUUploadHeapSupported != FALSE && !StartsWithZero("HV_D3D12_GPU_UPLOAD");
  UINT64 frequency = 0;
  if (context_.Queue() == nullptr || FAILED(context_.Queue()->GetTimestampFrequency(&frequency))) frequency = 0;
  // Nanoseconds per tick: 10 MHz gives 100. An unknown frequency falls back to 1.0, which avoids
  // dividing by zero.
  info_.timestampPeriodNs = frequency == 0 ? 1.0 : 1e9 / static_cast<double>(frequency);
  info_.descriptorLimit = 8192;
}

void DeviceImpl::ReadTestSwitches() {
  const long long budget = EnvNumber("HV_VRAM_BUDGET_MB");
  if (budget > 0) {
    // The maximum shifted right by 21 is 2^43 - 1; times 2^20 it stays below 2^63, so the product
    // cannot overflow however large the variable is.
    constexpr long long kMost = static_cast<long long>(std::numeric_limits<std::uint64_t>::max() >> 21);
    testBudget_ = static_cast<std::uint64_t>(std::min(budget, kMost)) * 1048576;
    LogWarn("d3d12: test video memory budget {} MB (HV_VRAM_BUDGET_MB): default heap allocations limited", budget);
  }
  const std::string uploadFail = GetEnv("HV_D3D12_TEST_UPLOAD_FAIL");
  if (!uploadFail.empty()) {
    // Any non-empty value other than "always" selects mode 1, even "0".
    stagingFailureMode_ = uploadFail == "always" ? 2 : 1;
    LogWarn("d3d12: test staging upload failures (HV_D3D12_TEST_UPLOAD_FAIL={}): {}", uploadFail,
            stagingFailureMode_ == 2 ? "every staging buffer fails" : "every other staging buffer fails");
  }
  const long long remove = EnvNumber("HV_D3D12_TEST_REMOVE");
  // Clamped before narrowing: 4294967296 would otherwise wrap to 0 and switch the test off. The
  // two switches below are clamped the same way.
  testRemoveFrame_ = remove > 0 ? static_cast<std::uint32_t>(std::min<long long>(remove, 0xFFFFFFFF)) : 0;
  const long long late = EnvNumber("HV_D3D12_TEST_LATE_FENCE");
  testLateFence_ = late > 0 ? static_cast<std::uint32_t>(std::min<long long>(late, 0xFFFFFFFF)) : 0;
  // Stamps count from 1, so 0 and negative values never match one.
  const long long markers = EnvNumber("HV_D3D12_TEST_MARKERS");
  testMarkerFrame_ = markers > 0 ? static_cast<std::uint32_t>(std::min<long long>(markers, 0xFFFFFFFF)) : 0;
}

bool DeviceImpl::CreateRootSignature(std::string& error) {
  ID3DBlob* blob = nullptr;
  ID3DBlob* errors = nullptr;
  const hv::d3d12::EntryPoints& entry = context_.Entry();
  const HRESULT hr = entry.serializeVersionedRootSignature
                         ? entry.serializeVersionedRootSignature(&GlobalRootSignatureDesc().desc, &blob, &errors)
                         : E_NOINTERFACE;
  ComPtr<ID3DBlob> serialized;
  // Attach takes over the reference the serializer returned without adding one, so both blobs are
  // released on every return path.
  serialized.Attach(blob);
  ComPtr<ID3DBlob> errorText;
  errorText.Attach(errors);
  if (FAILED(hr) || !serialized) {
    // A success code without a blob is reported as E_FAIL, since the text of a success code would
    // mislead.
    error = "the root signature could not be serialized (" + hv::d3d12::HresultText(FAILED(hr) ? hr : E_FAIL) + ")";
    if (errorText) {
      // The blob's size may include the terminating zero, so zeros are trimmed from the end of the
      // message afterwards.
      error += ": " + std::string(static_cast<const char*>(errorText->GetBufferPointer()), errorText->GetBufferSize());
      while (!error.empty() && error.back() == '\0') error.pop_back();
    }
    return false;
  }
  if (FAILED(context_.Device()->CreateRootSignature(0, serialized->GetBufferPointer(), serialized->GetBufferSize(),
                                                    __uuidof(ID3D12RootSignature),
                                                    reinterpret_cast<void**>(rootSignature_.GetAddressOf()))) ||
      !rootSignature_) {
    rootSignature_.Reset();
    error = "the root signature could not be created";
    return false;
  }
  rootSignature_->SetName(L"hv root signature");
  return true;
}

bool DeviceImpl::CreateFrameContext(FrameContext& context, const wchar_t* name) {
  ID3D12Device* device = context_.Device();
  // The list goes before the allocator that backs its recording.
  context.list.Reset();
  context.allocator.Reset();
  if (device == nullptr ||
      FAILED(device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, __uuidof(ID3D12CommandAllocator),
                                            reinterpret_cast<void**>(context.allocator.GetAddressOf()))) ||
      !context.allocator) {
    context.allocator.Reset();
    return false;
  }
  if (FAILED(device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, context.allocator.Get(), nullptr,
                                       __uuidof(ID3D12GraphicsCommandList),
                                       reinterpret_cast<void**>(context.list.GetAddressOf()))) ||
      !context.list) {
    context.list.Reset();
    return false;
  }
  context.list->SetName(name);
  // A new command list starts out open, and Reset fails on an open list. Closing it here lets the
  // first frame reset it like any later one.
  context.list->Close();
  context.commandList = std::make_unique<CommandListImpl>(*this, context.list.Get());
  // The frame fence starts at 0, so a fresh context counts as finished and needs no wait.
  context.fenceValue = 0;
  return true;
}

void DeviceImpl::LogSummary() {
  LogInfo(
      "d3d12 backend: {} ({}), shader model 6.6, binding tier {}, ray tracing tier {:#x}, depth bounds {}, dynamic "
      "depth bias {}, GPU upload heap {}, {} MB",
      info_.adapterName, RuntimeDescription(), static_cast<int>(bindingTier_), static_cast<int>(raytracingTier_),
      info_.depthBounds ? "yes" : "no", info_.dynamicDepthBias ? "yes" : "no", gpuUpload_ ? "yes" : "no",
      info_.videoMemoryBytes >> 20);
  std::int64_t version = 0;
  if (context_.Adapter() != nullptr &&
      SUCCEEDED(context_.Adapter()->CheckInterfaceSupport(__uuidof(hv::dxgi::Device), &version))) {
    // Four 16-bit fields, highest first: 0x00200000000F17CE prints as 32.0.15.6094. Unsigned, so
    // the shifts bring in no sign bits.
    const auto v = static_cast<std::uint64_t>(version);
    LogInfo("d3d12 backend: driver {}.{}.{}.{}, vendor {:04x} device {:04x}", (v >> 48) & 0xFFFF, (v >> 32) & 0xFFFF,
            (v >> 16) & 0xFFFF, v & 0xFFFF, info_.vendorId, info_.deviceId);
  }
  LogInfo("d3d12 backend: CPU-written shader inputs use {}; GPU-written CPU readbacks stay in system memory",
          gpuUpload_ ? "GPU upload heaps" : "staged video-memory buffers");
}

std::string DeviceImpl::RuntimeDescription() const {
  return DescribeRuntime(context_.RuntimeInUse().LoadedModulePath(L"D3D12Core.dll"));
}

// Returns the running total of debug-layer errors, not a frame number. Draining comes first so
// that messages still queued are counted.
std::uint32_t DeviceImpl::FrameIndex() {
  context_.DrainDebugMessages();
  return context_.DebugErrorTotal();
}

DeviceImpl::~DeviceImpl() {
  // An overlay left set up is shut down before what it draws with goes.
  ShutdownImGui();
  // No device exists when Open failed, and then there is no GPU work to wait for.
  if (context_.Device() != nullptr) WaitIdle();
  ReleaseSubmissions();
  // Runs once the GPU is idle and while the native device still exists.
  if (StreamlineOnD3d12() && Link().shutdown) Link().shutdown();
  frames_.clear();
  markerLists_.clear();
  markerBuffer_.Reset();
  markerHeap_.Reset();
  ReleasePages(markerMemory_, markerBytes_);
  markerMemory_ = nullptr;
  markerBytes_ = 0;
  // Deferred releases hold allocations and descriptor runs (see DestroyBuffer's ReleaseAfterGpu),
  // so they have to be finished while the allocator and the heaps are still there to take them
  // back.
  RetireFinished();
  ReleaseAllPending();
  allocator_.reset();
  if (frameEvent_ != nullptr) {
    context_.RuntimeInUse().CloseWaitEvent(frameEvent_);
    frameEvent_ = nullptr;
  }
  frameFence_.Reset();
  cpuViews_.Release();
  dsvs_.Release();
  rtvs_.Release();
  samplers_.Release();
  views_.Release();
  rootSignature_.Reset();
  device2_.Reset();
  // Last, because the steps above still use the context's device and its runtime, CloseWaitEvent
  // among them.
  context_.Close();
}

}  // namespace hv::gpu::d3d12

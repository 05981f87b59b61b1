// The device of the recording fake runtime.
#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "support/d3d12/fake_objects.h"

namespace hv::test::d3d12 {
namespace {

// Turns a newly built object into the caller's out pointer. The object arrives holding its
// creation reference; QueryInterface adds one for the caller and the Release drops the first, so
// on success the caller ends up with the only one. If the object does not know iid, the same
// Release is what destroys it, and the failure code goes back unchanged.
template <class Made, class I>
HRESULT Hand(Made* made, REFIID iid, void** out) {
  // A null out pointer is a probe: the arguments were accepted but nothing is wanted, so the
  // object is dropped and S_FALSE returned, which still passes SUCCEEDED.
  if (out == nullptr) {
    made->Release();
    return S_FALSE;
  }
  const HRESULT hr = made->QueryInterface(iid, out);
  made->Release();
  return hr;
}

// Rounds up to the next multiple by integer division, so the alignment need not be a power of two
// but must not be zero. Align(65537, 65536) is 131072; a value already on a multiple, zero
// included, stays as it is.
std::uint64_t Align(std::uint64_t value, std::uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

}  // namespace

FakeDevice::FakeDevice(FakeRuntime& runtime, std::size_t adapter, D3D_FEATURE_LEVEL level)
    : DeviceDefaults(runtime, {}), adapter_(adapter), level_(level) {
  // The runtime keeps a plain pointer to the newest device, which the destructor has to take back.
  runtime_.SetLastDevice(this);
}

FakeDevice::~FakeDevice() {
  // Clears the runtime's pointer only while it still names this device. If a second device was
  // created in the meantime, the pointer belongs to that one and must survive the death of the
  // first.
  if (runtime_.LastDevice() == this) runtime_.SetLastDevice(nullptr);
}

// Answers for the device interfaces up to the configured level and for two optional side
// interfaces. The out pointer is nulled before any matching, so a refusal leaves null behind.
// Queries for IUnknown and ID3D12Object are answered without being recorded.
HRESULT FakeDevice::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // The position in this array is the interface's level, which the loop compares with
  // caps.deviceLevel and uses to build the recorded name: position 0 is recorded as ID3D12Device,
  // position 5 as ID3D12Device5. A new interface goes at the end, and the loop bound has to grow
  // with it.
  const GUID levels[] = {__uuidof(ID3D12Device),  __uuidof(ID3D12Device1), __uuidof(ID3D12Device2),
                         __uuidof(ID3D12Device3), __uuidof(ID3D12Device4), __uuidof(ID3D12Device5)};
  if (SameGuid(iid, __uuidof(IUnknown)) || SameGuid(iid, __uuidof(ID3D12Object))) {
    AddRef();
    *out = static_cast<ID3D12Device5*>(this);
    return S_OK;
  }
  for (int level = 0; level < 6; ++level) {
    if (!SameGuid(iid, levels[level])) continue;
    runtime_.Record("ID3D12Device::QueryInterface", fmt::format("ID3D12Device{}", level == 0 ? "" : std::to_string(level)));
    // The query is recorded before the refusal, so a test can see which levels were tried. With
    // deviceLevel 2, a request for ID3D12Device3 is logged and gets E_NOINTERFACE, while
    // ID3D12Device2 succeeds. ID3D12Device5 derives from all the lower ones, so the one cast below
    // serves whichever level was asked for.
    if (level > runtime_.caps.deviceLevel) return E_NOINTERFACE;
    AddRef();
    *out = static_cast<ID3D12Device5*>(this);
    return S_OK;
  }
  if (SameGuid(iid, __uuidof(ID3D12InfoQueue))) {
    runtime_.Record("ID3D12Device::QueryInterface", "ID3D12InfoQueue");
    // The info queue needs both switches: the runtime must offer one and the debug layer must be
    // on. The object is built anew per query and handed out without AddRef, so its creation
    // reference becomes the caller's.
    if (!runtime_.infoQueue || !runtime_.debugLayerEnabled) return E_NOINTERFACE;
    *out = static_cast<ID3D12InfoQueue*>(new FakeInfoQueue(runtime_));
    return S_OK;
  }
  if (SameGuid(iid, __uuidof(ID3D12DeviceRemovedExtendedData1)) ||
      SameGuid(iid, __uuidof(ID3D12DeviceRemovedExtendedData))) {
    runtime_.Record("ID3D12Device::QueryInterface", "ID3D12DeviceRemovedExtendedData1");
    // Both versions of the interface end up here and are recorded under the newer name. The newer
    // one derives from the older, so the same pointer answers either request.
    if (!runtime_.dred) return E_NOINTERFACE;
    *out = static_cast<ID3D12DeviceRemovedExtendedData1*>(new FakeDredData(runtime_));
    return S_OK;
  }
  return E_NOINTERFACE;
}

// The pattern shared by most Create methods here: null the output, ask the runtime's Result with a
// text of the arguments, stop if it fails, and only then build the object and pass it to Hand. A
// failure chosen by the runtime therefore leaves a null output and no object.
HRESULT FakeDevice::CreateCommandQueue(const D3D12_COMMAND_QUEUE_DESC* desc, REFIID iid, void** queue) {
  *queue = nullptr;
  const HRESULT hr = runtime_.Result("ID3D12Device::CreateCommandQueue", {},
                                     fmt::format("type {} priority {} flags {} node {}", static_cast<int>(desc->Type),
                                                 desc->Priority, static_cast<int>(desc->Flags), desc->NodeMask));
  if (FAILED(hr)) return hr;
  return Hand<FakeQueue, ID3D12CommandQueue>(new FakeQueue(runtime_, this, *desc), iid, queue);
}

HRESULT FakeDevice::CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE type, REFIID iid, void** allocator) {
  *allocator = nullptr;
  const HRESULT hr = runtime_.Result("ID3D12Device::CreateCommandAllocator", {}, fmt::format("type {}", static_cast<int>(type)));
  if (FAILED(hr)) return hr;
  return Hand<FakeAllocator, ID3D12CommandAllocator>(new FakeAllocator(runtime_, this, type), iid, allocator);
}

HRESULT FakeDevice::CreateCommandList(UINT nodeMask, D3D12_COMMAND_LIST_TYPE type, ID3D12CommandAllocator* allocator,
                                      ID3D12PipelineState* state, REFIID iid, void** list) {
  *list = nullptr;
  const HRESULT hr =
      runtime_.Result("ID3D12Device::CreateCommandList", {},
                      fmt::format("node {} type {} allocator {} state {}", nodeMask, static_cast<int>(type),
                                  allocator != nullptr ? "set" : "none", state != nullptr ? "set" : "none"));
  if (FAILED(hr)) return hr;
  // Checked after Result, so the call has reached the runtime and a failure chosen there wins over
  // this one. The list itself is built from the type alone; allocator and initial state show up
  // only as set or none in the text.
  if (allocator == nullptr) return E_INVALIDARG;
  return Hand<FakeList, ID3D12GraphicsCommandList>(new FakeList(runtime_, this, type), iid, list);
}

// Fills the caller's structure from runtime_.caps. The feature number is also passed to Result as
// a separate argument, apart from the descriptive text, which lets one feature be told from
// another there. A size that does not match the structure exactly is refused before data is
// touched.
HRESULT FakeDevice::CheckFeatureSupport(D3D12_FEATURE feature, void* data, UINT size) {
  const int number = static_cast<int>(feature);
  const HRESULT hr = runtime_.Result("ID3D12Device::CheckFeatureSupport", fmt::format("{}", number),
                                     fmt::format("feature {}", number));
  if (FAILED(hr)) return hr;
  const FakeCapabilities& caps = runtime_.caps;
  // The switch runs on the plain integer because kFeatureOptions16 comes from the project's own
  // header and is cast to int to stand beside the SDK's enumerators.
  switch (number) {
    case D3D12_FEATURE_D3D12_OPTIONS: {
      if (size != sizeof(D3D12_FEATURE_DATA_D3D12_OPTIONS)) return E_INVALIDARG;
      auto* o = static_cast<D3D12_FEATURE_DATA_D3D12_OPTIONS*>(data);
      *o = {};
      o->ResourceBindingTier = caps.bindingTier;
      o->TypedUAVLoadAdditionalFormats = caps.typedUavLoads ? TRUE : FALSE;
      return S_OK;
    }
    case D3D12_FEATURE_D3D12_OPTIONS1: {
      if (size != sizeof(D3D12_FEATURE_DATA_D3D12_OPTIONS1)) return E_INVALIDARG;
      auto* o = static_cast<D3D12_FEATURE_DATA_D3D12_OPTIONS1*>(data);
      *o = {};
      o->WaveOps = TRUE;
      o->WaveLaneCountMin = caps.waveLaneCountMin;
      o->WaveLaneCountMax = caps.waveLaneCountMax;
      // Derived rather than configured: a waveLaneCountMax of 32 reports 2048 lanes in total.
      o->TotalLaneCount = caps.waveLaneCountMax * 64;
      return S_OK;
    }
    case D3D12_FEATURE_ARCHITECTURE: {
      if (size != sizeof(D3D12_FEATURE_DATA_ARCHITECTURE)) return E_INVALIDARG;
      auto* o = static_cast<D3D12_FEATURE_DATA_ARCHITECTURE*>(data);
      // The structure is not cleared first, unlike the options cases, because its NodeIndex is an
      // input that belongs to the caller.
      o->TileBasedRenderer = FALSE;
      o->UMA = caps.unifiedMemory ? TRUE : FALSE;
      o->CacheCoherentUMA = FALSE;
      return S_OK;
    }
    case D3D12_FEATURE_D3D12_OPTIONS2: {
      if (size != sizeof(D3D12_FEATURE_DATA_D3D12_OPTIONS2)) return E_INVALIDARG;
      auto* o = static_cast<D3D12_FEATURE_DATA_D3D12_OPTIONS2*>(data);
      *o = {};
      o->DepthBoundsTestSupported = caps.depthBounds ? TRUE : FALSE;
      return S_OK;
    }
    case D3D12_FEATURE_D3D12_OPTIONS5: {
      if (size != sizeof(D3D12_FEATURE_DATA_D3D12_OPTIONS5)) return E_INVALIDARG;
      auto* o = static_cast<D3D12_FEATURE_DATA_D3D12_OPTIONS5*>(data);
      *o = {};
      o->RaytracingTier = caps.raytracingTier;
      return S_OK;
    }
    case static_cast<int>(hv::d3d12::kFeatureOptions16): {
      // With caps.options16 off, the feature is refused just like an unknown one in the default
      // case, which is how a runtime too old to know it answers.
      if (!caps.options16 || size != sizeof(hv::d3d12::FeatureDataOptions16)) return E_INVALIDARG;
      auto* o = static_cast<hv::d3d12::FeatureDataOptions16*>(data);
      o->DynamicDepthBiasSupported = caps.dynamicDepthBias ? TRUE : FALSE;
      o->GPUUploadHeapSupported = caps.gpuUploadHeap ? TRUE : FALSE;
      return S_OK;
    }
    case D3D12_FEATURE_SHADER_MODEL: {
      if (size != sizeof(D3D12_FEATURE_DATA_SHADER_MODEL)) return E_INVALIDARG;
      auto* o = static_cast<D3D12_FEATURE_DATA_SHADER_MODEL*>(data);
      // The field is both input and output: the caller puts in the highest model it knows and gets
      // back the lower of that and the cap. With a cap of 0x65, asking for 0x66 yields 0x65 and
      // asking for 0x60 yields 0x60. Clearing the structure first would lose the question.
      o->HighestShaderModel = static_cast<D3D_SHADER_MODEL>(
          std::min<std::uint32_t>(static_cast<std::uint32_t>(o->HighestShaderModel), caps.highestShaderModel));
      return S_OK;
    }
    case D3D12_FEATURE_ROOT_SIGNATURE: {
      if (size != sizeof(D3D12_FEATURE_DATA_ROOT_SIGNATURE)) return E_INVALIDARG;
      auto* o = static_cast<D3D12_FEATURE_DATA_ROOT_SIGNATURE*>(data);
      // In and out as for the shader model, so the caller's value must be read before it is
      // overwritten.
      o->HighestVersion = std::min(o->HighestVersion, caps.rootSignature);
      return S_OK;
    }
    default:
      return E_INVALIDARG;
  }
}

HRESULT FakeDevice::CreateDescriptorHeap(const D3D12_DESCRIPTOR_HEAP_DESC* desc, REFIID iid, void** heap) {
  *heap = nullptr;
  // The heap type goes to Result twice, once alone and once within the text, so that heap types
  // can be told apart there without parsing.
  const HRESULT hr = runtime_.Result("ID3D12Device::CreateDescriptorHeap", fmt::format("{}", static_cast<int>(desc->Type)),
                                     fmt::format("type {} count {} flags {} node {}", static_cast<int>(desc->Type),
                                                 desc->NumDescriptors, static_cast<int>(desc->Flags), desc->NodeMask));
  if (FAILED(hr)) return hr;
  return Hand<FakeDescriptorHeap, ID3D12DescriptorHeap>(new FakeDescriptorHeap(runtime_, this, *desc), iid, heap);
}

// One stride for all heap types. Callers step through handles by this amount, and the handles they
// arrive at are the ones DescriptorAt has to find again.
UINT FakeDevice::GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE) { return kFakeDescriptorIncrement; }

HRESULT FakeDevice::CreateRootSignature(UINT nodeMask, const void* blob, SIZE_T size, REFIID iid, void** signature) {
  *signature = nullptr;
  const HRESULT hr = runtime_.Result("ID3D12Device::CreateRootSignature", {}, fmt::format("node {} {} bytes", nodeMask, size));
  if (FAILED(hr)) return hr;
  // Copies the blob with its explicit length, so zero bytes inside it are kept and the caller may
  // free its buffer once the call returns.
  std::string bytes(static_cast<const char*>(blob), size);
  return Hand<FakeRootSignature, ID3D12RootSignature>(new FakeRootSignature(runtime_, this, std::move(bytes)), iid,
                                                      signature);
}

namespace {

// An owned copy of the shader code, which lets the recorded pipeline outlive the caller's buffer.
// A null pointer gives an empty string whatever the length says.
std::string BytecodeOf(const D3D12_SHADER_BYTECODE& code) {
  if (code.pShaderBytecode == nullptr) return {};
  return std::string(static_cast<const char*>(code.pShaderBytecode), code.BytecodeLength);
}

// Reads one subobject's value of type T at `offset` of the stream: the type
// field, then the value at its own alignment, the whole padded to pointer
// alignment. False when it does not fit.
template <class T>
bool Take(const std::uint8_t* bytes, std::size_t size, std::size_t& offset, T& out) {
  // On a 64-bit build with offset 0, a four-byte value sits at 4 and the next subobject starts at
  // 8; a pointer is moved up to 8 and the next starts at 16. The offset passed in must itself be
  // pointer-aligned, as the previous step leaves it.
  const std::size_t value = Align(offset + sizeof(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE), alignof(T));
  // Returns before changing out or offset, so a failed read leaves both untouched.
  if (value + sizeof(T) > size) return false;
  std::memcpy(&out, bytes + value, sizeof(T));
  // This may step past the end when the last subobject has no trailing padding; the loop in
  // ParseStream simply ends then.
  offset = Align(value + sizeof(T), alignof(void*));
  return true;
}

// The description of a pipeline-state stream; false for a type this fake
// does not read or a stream that ends inside a subobject.
bool ParseStream(const D3D12_PIPELINE_STATE_STREAM_DESC& stream, FakePipelineDesc& out) {
  const auto* bytes = static_cast<const std::uint8_t*>(stream.pPipelineStateSubobjectStream);
  const std::size_t size = stream.SizeInBytes;
  std::size_t offset = 0;
  while (offset < size) {
    // The stream may end inside the type field itself, so there must be room for it before it is
    // copied.
    if (offset + sizeof(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE) > size) return false;
    D3D12_PIPELINE_STATE_SUBOBJECT_TYPE type{};
    std::memcpy(&type, bytes + offset, sizeof(type));
    // Noted before the value is read, so the order also shows the subobject at which parsing
    // stopped. A repeated type appears twice here, while for most types the later value replaces
    // the earlier one.
    out.order.push_back(type);
    bool ok = false;
    switch (type) {
      case D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_FLAGS: ok = Take(bytes, size, offset, out.flags); break;
      case D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_NODE_MASK: ok = Take(bytes, size, offset, out.nodeMask); break;
      // Take copies bytes, so this is the caller's pointer as it stands, with no reference added.
      case D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_ROOT_SIGNATURE: ok = Take(bytes, size, offset, out.rootSignature); break;
      case D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_INPUT_LAYOUT: {
        D3D12_INPUT_LAYOUT_DESC layout{};
        ok = Take(bytes, size, offset, layout);
        // The ok test in the condition keeps the loop from running over a layout that was not
        // read. Elements are appended, so a second input layout in one stream would add to the
        // first.
        for (UINT i = 0; ok && i < layout.NumElements; ++i) {
          D3D12_INPUT_ELEMENT_DESC e = layout.pInputElementDescs[i];
          out.semantics.emplace_back(e.SemanticName != nullptr ? e.SemanticName : "");
          // The element is pointed at the copied name, since the caller's string may be gone when
          // the record is examined. The pointer holds only while that string stays at its address,
          // so the container of semantics must not relocate its strings.
          e.SemanticName = out.semantics.back().c_str();
          out.inputElements.push_back(e);
        }
        break;
      }
      case D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_PRIMITIVE_TOPOLOGY: ok = Take(bytes, size, offset, out.topology); break;
      case D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_VS:
      case D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_PS:
      case D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_CS: {
        D3D12_SHADER_BYTECODE code{};
        ok = Take(bytes, size, offset, code);
        std::string& into = type == D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_VS   ? out.vs
                            : type == D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_PS ? out.ps
                                                                             : out.cs;
        // The bytecode is copied only after a good read; the three stages differ just in which
        // string receives it.
        if (ok) into = BytecodeOf(code);
        break;
      }
      case D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_BLEND: ok = Take(bytes, size, offset, out.blend); break;
      case D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_RASTERIZER: ok = Take(bytes, size, offset, out.rasterizer); break;
      case D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_DEPTH_STENCIL1: ok = Take(bytes, size, offset, out.depthStencil); break;
      case D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_DEPTH_STENCIL_FORMAT:
        ok = Take(bytes, size, offset, out.depthFormat);
        break;
      case D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_RENDER_TARGET_FORMATS:
        ok = Take(bytes, size, offset, out.renderTargets);
        break;
      case D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_SAMPLE_DESC: ok = Take(bytes, size, offset, out.sample); break;
      // The size of an unknown subobject cannot be known, so it cannot be skipped and the parse
      // has to stop. Supporting a new type means adding a case that reads it with the right value
      // type.
      default: return false;
    }
    if (!ok) return false;
  }
  return true;
}

}  // namespace

HRESULT FakeDevice::CreatePipelineState(const D3D12_PIPELINE_STATE_STREAM_DESC* desc, REFIID iid, void** state) {
  if (state != nullptr) *state = nullptr;
  FakePipelineDesc parsed;
  // A null description and an unreadable stream are treated alike, and whatever was parsed up to
  // that point is kept.
  const bool read = desc != nullptr && ParseStream(*desc, parsed);
  const std::size_t index = runtime_.pipelines.size();
  // The description is stored before the outcome is decided, so failed calls take an index too.
  // The pipeline object holds only this index into runtime_.pipelines, so entries must not be
  // removed or reordered while such objects are in use.
  runtime_.pipelines.push_back(std::move(parsed));
  const HRESULT hr = runtime_.Result("ID3D12Device2::CreatePipelineState", {}, fmt::format("pipeline {}", index));
  if (FAILED(hr)) return hr;
  // Comes after Result, so a failure set up in the runtime takes precedence over the stream's own
  // error.
  if (!read) return E_INVALIDARG;
  return Hand<FakePipelineState, ID3D12PipelineState>(new FakePipelineState(runtime_, this, index), iid, state);
}

HRESULT FakeDevice::CreateComputePipelineState(const D3D12_COMPUTE_PIPELINE_STATE_DESC* desc, REFIID iid,
                                               void** state) {
  if (state != nullptr) *state = nullptr;
  FakePipelineDesc parsed;
  // Marks the entry as coming from the compute call. The stream path does not set this, even for a
  // stream that carries a compute shader.
  parsed.compute = true;
  if (desc != nullptr) {
    parsed.rootSignature = desc->pRootSignature;
    parsed.cs = BytecodeOf(desc->CS);
    parsed.nodeMask = desc->NodeMask;
    // Either a pointer or a size alone counts as cached state; the blob's content is not kept.
    parsed.cachedState = desc->CachedPSO.pCachedBlob != nullptr || desc->CachedPSO.CachedBlobSizeInBytes != 0;
    parsed.flags = static_cast<UINT>(desc->Flags);
  }
  const std::size_t index = runtime_.pipelines.size();
  runtime_.pipelines.push_back(std::move(parsed));
  const HRESULT hr = runtime_.Result("ID3D12Device::CreateComputePipelineState", {}, fmt::format("pipeline {}", index));
  if (FAILED(hr)) return hr;
  if (desc == nullptr) return E_INVALIDARG;
  return Hand<FakePipelineState, ID3D12PipelineState>(new FakePipelineState(runtime_, this, index), iid, state);
}

// Maps a CPU handle back to its slot by asking the heaps on heaps_ in turn. A handle that none of
// them owns is recorded as an event and yields null, and the view methods then return without
// writing, since they have no result code to report it with.
FakeDescriptor* FakeDevice::DescriptorAt(D3D12_CPU_DESCRIPTOR_HANDLE handle) {
  for (FakeDescriptorHeap* heap : heaps_) {
    if (FakeDescriptor* d = heap->At(handle)) return d;
  }
  runtime_.Record("descriptor outside every heap", fmt::format("{:#x}", handle.ptr));
  return nullptr;
}

void FakeDevice::CreateConstantBufferView(const D3D12_CONSTANT_BUFFER_VIEW_DESC* desc, D3D12_CPU_DESCRIPTOR_HANDLE dest) {
  runtime_.Record("ID3D12Device::CreateConstantBufferView");
  FakeDescriptor* d = DescriptorAt(dest);
  if (d == nullptr) return;
  *d = {};
  // The slot was reset just before, so nothing of an earlier view remains when a descriptor is
  // overwritten. The kind is set even without a description, which keeps a null view distinct from
  // an untouched slot.
  d->kind = FakeDescriptor::kCbv;
  if (desc != nullptr) {
    d->hasDesc = true;
    // The meaning of detail depends on the kind of view: a GPU address here, the first element for
    // buffer views, the first slice for array textures, the flags for depth-stencil views.
    d->detail = desc->BufferLocation;
    d->size = desc->SizeInBytes;
  }
}

void FakeDevice::CreateShaderResourceView(ID3D12Resource* resource, const D3D12_SHADER_RESOURCE_VIEW_DESC* desc,
                                          D3D12_CPU_DESCRIPTOR_HANDLE dest) {
  runtime_.Record("ID3D12Device::CreateShaderResourceView");
  FakeDescriptor* d = DescriptorAt(dest);
  if (d == nullptr) return;
  *d = {};
  d->kind = FakeDescriptor::kSrv;
  d->resource = resource;
  if (desc != nullptr) {
    d->hasDesc = true;
    d->format = desc->Format;
    d->dimension = desc->ViewDimension;
    d->mapping = desc->Shader4ComponentMapping;
    switch (desc->ViewDimension) {
      case D3D12_SRV_DIMENSION_RAYTRACING_ACCELERATION_STRUCTURE:
        // An acceleration structure is named by its address in the description and not by a
        // resource, so this is where to look for what the view refers to.
        d->detail = desc->RaytracingAccelerationStructure.Location;
        break;
      case D3D12_SRV_DIMENSION_BUFFER:
        d->detail = desc->Buffer.FirstElement;
        d->size = desc->Buffer.NumElements;
        d->flags = static_cast<std::uint32_t>(desc->Buffer.Flags);
        break;
      case D3D12_SRV_DIMENSION_TEXTURE2D: d->mips = desc->Texture2D.MipLevels; break;
      case D3D12_SRV_DIMENSION_TEXTURE2DARRAY:
        d->mips = desc->Texture2DArray.MipLevels;
        d->arraySize = desc->Texture2DArray.ArraySize;
        d->detail = desc->Texture2DArray.FirstArraySlice;
        break;
      case D3D12_SRV_DIMENSION_TEXTURE3D: d->mips = desc->Texture3D.MipLevels; break;
      case D3D12_SRV_DIMENSION_TEXTURECUBE: d->mips = desc->TextureCube.MipLevels; break;
      // Other dimensions keep the format, dimension and mapping stored above; their remaining
      // fields stay at the reset values.
      default: break;
    }
  }
}

// The unnamed second resource, the counter, is not recorded. Only buffer views keep a range; other
// dimensions leave just format and dimension.
void FakeDevice::CreateUnorderedAccessView(ID3D12Resource* resource, ID3D12Resource*,
                                           const D3D12_UNORDERED_ACCESS_VIEW_DESC* desc,
                                           D3D12_CPU_DESCRIPTOR_HANDLE dest) {
  runtime_.Record("ID3D12Device::CreateUnorderedAccessView");
  FakeDescriptor* d = DescriptorAt(dest);
  if (d == nullptr) return;
  *d = {};
  d->kind = FakeDescriptor::kUav;
  d->resource = resource;
  if (desc != nullptr) {
    d->hasDesc = true;
    d->format = desc->Format;
    d->dimension = desc->ViewDimension;
    if (desc->ViewDimension == D3D12_UAV_DIMENSION_BUFFER) {
      d->detail = desc->Buffer.FirstElement;
      d->size = desc->Buffer.NumElements;
      d->flags = static_cast<std::uint32_t>(desc->Buffer.Flags);
    }
  }
}

void FakeDevice::CreateRenderTargetView(ID3D12Resource* resource, const D3D12_RENDER_TARGET_VIEW_DESC* desc,
                                        D3D12_CPU_DESCRIPTOR_HANDLE dest) {
  runtime_.Record("ID3D12Device::CreateRenderTargetView");
  FakeDescriptor* d = DescriptorAt(dest);
  if (d == nullptr) return;
  *d = {};
  d->kind = FakeDescriptor::kRtv;
  d->resource = resource;
  if (desc != nullptr) {
    d->format = desc->Format;
    d->dimension = desc->ViewDimension;
  }
}

void FakeDevice::CreateDepthStencilView(ID3D12Resource* resource, const D3D12_DEPTH_STENCIL_VIEW_DESC* desc,
                                        D3D12_CPU_DESCRIPTOR_HANDLE dest) {
  runtime_.Record("ID3D12Device::CreateDepthStencilView");
  FakeDescriptor* d = DescriptorAt(dest);
  if (d == nullptr) return;
  *d = {};
  d->kind = FakeDescriptor::kDsv;
  d->resource = resource;
  if (desc != nullptr) {
    d->format = desc->Format;
    d->dimension = desc->ViewDimension;
    d->detail = static_cast<std::uint64_t>(desc->Flags);
  }
}

void FakeDevice::CreateSampler(const D3D12_SAMPLER_DESC* desc, D3D12_CPU_DESCRIPTOR_HANDLE dest) {
  runtime_.Record("ID3D12Device::CreateSampler");
  FakeDescriptor* d = DescriptorAt(dest);
  if (d == nullptr) return;
  *d = {};
  d->kind = FakeDescriptor::kSampler;
  if (desc != nullptr) d->sampler = *desc;
}

D3D12_RESOURCE_ALLOCATION_INFO FakeDevice::GetResourceAllocationInfo(UINT, UINT count, const D3D12_RESOURCE_DESC* descs) {
  runtime_.Record("ID3D12Device::GetResourceAllocationInfo");
  // The size starts at zero and grows per resource, while the reported alignment is a fixed 64
  // KiB.
  D3D12_RESOURCE_ALLOCATION_INFO info{0, 65536};
  for (UINT i = 0; i < count; ++i) {
    const D3D12_RESOURCE_DESC& d = descs[i];
    std::uint64_t bytes = d.Width;
    if (d.Dimension != D3D12_RESOURCE_DIMENSION_BUFFER) {
      // An estimate of 16 bytes per texel whatever the format, without regard to mips or samples;
      // a zero height or depth counts as one. A 100 by 100 texture comes to 160000 bytes, which is
      // rounded to 196608. Width is 64-bit, so the whole product is computed in 64 bits.
      bytes = d.Width * std::max<UINT>(d.Height, 1) * std::max<UINT16>(d.DepthOrArraySize, 1) * 16;
    }
    // Each resource is rounded separately, so the sum has room for them end to end at 64 KiB
    // boundaries. An empty resource still takes one full unit.
    info.SizeInBytes += Align(std::max<std::uint64_t>(bytes, 1), 65536);
  }
  return info;
}

HRESULT FakeDevice::CreateCommittedResource(const D3D12_HEAP_PROPERTIES* heap, D3D12_HEAP_FLAGS flags,
                                            const D3D12_RESOURCE_DESC* desc, D3D12_RESOURCE_STATES state,
                                            const D3D12_CLEAR_VALUE*, REFIID iid, void** resource) {
  if (resource != nullptr) *resource = nullptr;
  const HRESULT hr = runtime_.Result(
      "ID3D12Device::CreateCommittedResource", {},
      fmt::format("heap {} flags {:#x} dimension {} {}x{}x{} format {} resource flags {:#x} state {:#x}",
                  static_cast<int>(heap->Type), static_cast<unsigned>(flags), static_cast<int>(desc->Dimension),
                  desc->Width, desc->Height, desc->DepthOrArraySize, static_cast<int>(desc->Format),
                  static_cast<unsigned>(desc->Flags), static_cast<unsigned>(state)));
  if (FAILED(hr)) return hr;
  // A null output asks only whether the arguments would be accepted, so no resource is built at
  // all, whereas the pipeline calls leave this case to Hand.
  if (resource == nullptr) return S_FALSE;
  return Hand<FakeResource, ID3D12Resource>(new FakeResource(runtime_, this, *desc, *heap, flags, state), iid, resource);
}

HRESULT FakeDevice::CreateHeap(const D3D12_HEAP_DESC* desc, REFIID iid, void** heap) {
  *heap = nullptr;
  const HRESULT hr = runtime_.Result("ID3D12Device::CreateHeap", {}, fmt::format("{} bytes", desc->SizeInBytes));
  if (FAILED(hr)) return hr;
  // The null address marks a heap that does not lie over process memory;
  // OpenExistingHeapFromAddress passes a real one.
  return Hand<FakeHeap, ID3D12Heap>(new FakeHeap(runtime_, this, *desc, nullptr), iid, heap);
}

HRESULT FakeDevice::CreatePlacedResource(ID3D12Heap* heap, UINT64 offset, const D3D12_RESOURCE_DESC* desc,
                                         D3D12_RESOURCE_STATES state, const D3D12_CLEAR_VALUE*, REFIID iid,
                                         void** resource) {
  *resource = nullptr;
  const HRESULT hr = runtime_.Result(
      "ID3D12Device::CreatePlacedResource", {},
      fmt::format("offset {} width {} flags {:#x} state {:#x}", offset, desc->Width, static_cast<unsigned>(desc->Flags),
                  static_cast<unsigned>(state)));
  if (FAILED(hr)) return hr;
  if (heap == nullptr) return E_INVALIDARG;
  const D3D12_HEAP_DESC heapDesc = heap->GetDesc();
  // A heap over process memory: the buffer is that memory from the offset on.
  auto* over = static_cast<const std::uint8_t*>(static_cast<FakeHeap*>(heap)->Address());
  std::uint8_t* host = over != nullptr ? const_cast<std::uint8_t*>(over) + offset : nullptr;
  return Hand<FakeResource, ID3D12Resource>(
      new FakeResource(runtime_, this, *desc, heapDesc.Properties, heapDesc.Flags, state, host), iid, resource);
}

HRESULT FakeDevice::CreateSharedHandle(ID3D12DeviceChild* object, const SECURITY_ATTRIBUTES* attributes, DWORD access,
                                       LPCWSTR name, HANDLE* handle) {
  *handle = nullptr;
  const HRESULT hr = runtime_.Result("ID3D12Device::CreateSharedHandle", {},
                                     fmt::format("access {:#x} attributes {} name {}", access,
                                                 attributes != nullptr ? "set" : "none", name != nullptr ? "set" : "none"));
  if (FAILED(hr)) return hr;
  if (object == nullptr) return E_INVALIDARG;
  static std::uintptr_t next = 0x1000;
  // Handles are just distinct non-null numbers, the first being 0x1004 and the next 0x1008. The
  // counter is shared by all devices in the process, and no kernel object stands behind a value.
  next += 4;
  *handle = reinterpret_cast<HANDLE>(next);
  return S_OK;
}

HRESULT FakeDevice::CreateFence(UINT64 initial, D3D12_FENCE_FLAGS flags, REFIID iid, void** fence) {
  *fence = nullptr;
  const HRESULT hr = runtime_.Result("ID3D12Device::CreateFence", {},
                                     fmt::format("initial {} flags {}", initial, static_cast<int>(flags)));
  if (FAILED(hr)) return hr;
  return Hand<FakeFence, ID3D12Fence>(new FakeFence(runtime_, this, initial, flags), iid, fence);
}

HRESULT FakeDevice::CreateQueryHeap(const D3D12_QUERY_HEAP_DESC* desc, REFIID iid, void** heap) {
  *heap = nullptr;
  const HRESULT hr = runtime_.Result("ID3D12Device::CreateQueryHeap", {},
                                     fmt::format("type {} count {} node {}", static_cast<int>(desc->Type), desc->Count,
                                                 desc->NodeMask));
  if (FAILED(hr)) return hr;
  return Hand<FakeQueryHeap, ID3D12QueryHeap>(new FakeQueryHeap(runtime_, this, *desc), iid, heap);
}

void FakeDevice::GetCopyableFootprints(const D3D12_RESOURCE_DESC* desc, UINT first, UINT count, UINT64 base,
                                       D3D12_PLACED_SUBRESOURCE_FOOTPRINT* layouts, UINT* rows, UINT64* rowSize,
                                       UINT64* total) {
  runtime_.Record("ID3D12Device::GetCopyableFootprints", fmt::format("first {} count {} base {}", first, count, base));
  const UINT64 row = desc->Width * 4;
  // Rows are taken as four bytes per texel and padded to the 256-byte pitch that D3D12 requires
  // for copies. A width of 100 gives a row of 400 bytes and a pitch of 512.
  const UINT64 pitch = (row + 255) / 256 * 256;
  // The outputs are independently optional. One layout is filled, describing a single slice at the
  // given base.
  if (layouts != nullptr) {
    *layouts = {};
    layouts->Offset = base;
    layouts->Footprint.Format = desc->Format;
    layouts->Footprint.Width = static_cast<UINT>(desc->Width);
    layouts->Footprint.Height = desc->Height;
    layouts->Footprint.Depth = 1;
    layouts->Footprint.RowPitch = static_cast<UINT>(pitch);
  }
  if (rows != nullptr) *rows = desc->Height;
  if (rowSize != nullptr) *rowSize = row;
  // The last row is counted without its padding: 10 rows of 400 bytes at a pitch of 512 make 512 *
  // 9 + 400 = 5008. The base offset is not included.
  if (total != nullptr) *total = pitch * (desc->Height - 1) + row;
}

HRESULT FakeDevice::GetDeviceRemovedReason() {
  runtime_.Record("ID3D12Device::GetDeviceRemovedReason");
  // An explicit RemoveDevice wins over the reason configured in the caps, which otherwise is
  // returned as it stands.
  if (removed_) return hv::dxgi::kErrorDeviceRemoved;
  return runtime_.caps.removedReason;
}

LUID FakeDevice::GetAdapterLuid() {
  LUID luid{};
  // An adapter index beyond the runtime's list gives a LUID of zero.
  if (adapter_ < runtime_.adapters.size()) {
    const std::uint64_t bits = runtime_.adapters[adapter_].luid;
    luid.LowPart = static_cast<DWORD>(bits);
    // The 64-bit value is split into halves: 0x0000000100000002 becomes HighPart 1 and LowPart 2.
    // Going through the unsigned 32-bit type keeps the bit pattern when the top bit is set.
    luid.HighPart = static_cast<LONG>(static_cast<std::uint32_t>(bits >> 32));
  }
  return luid;
}

HRESULT FakeDevice::OpenExistingHeapFromAddress(const void* address, REFIID iid, void** heap) {
  *heap = nullptr;
  const HRESULT hr = runtime_.Result("ID3D12Device3::OpenExistingHeapFromAddress");
  if (FAILED(hr)) return hr;
  D3D12_HEAP_DESC desc{};
  // These properties and the flags below reach the resources placed in this heap, because
  // CreatePlacedResource reads them back through GetDesc. The size stays zero, since only an
  // address is given.
  desc.Properties.Type = D3D12_HEAP_TYPE_CUSTOM;
  desc.Properties.CPUPageProperty = D3D12_CPU_PAGE_PROPERTY_WRITE_BACK;
  desc.Properties.MemoryPoolPreference = D3D12_MEMORY_POOL_L0;
  desc.Flags = D3D12_HEAP_FLAG_SHARED_CROSS_ADAPTER;
  return Hand<FakeHeap, ID3D12Heap>(new FakeHeap(runtime_, this, desc, address), iid, heap);
}

void FakeDevice::GetRaytracingAccelerationStructurePrebuildInfo(
    const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS* inputs,
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO* info) {
  if (info == nullptr) return;
  *info = {};
  // Quiet mode still gives the callback's answer but records neither the call nor the query, and
  // so skips copying the geometries.
  if (runtime_.quiet) {
    if (inputs != nullptr && runtime_.prebuildInfo) *info = runtime_.prebuildInfo(*inputs);
    return;
  }
  if (inputs == nullptr) {
    runtime_.Record("ID3D12Device5::GetRaytracingAccelerationStructurePrebuildInfo", "null");
    return;
  }
  runtime_.Record("ID3D12Device5::GetRaytracingAccelerationStructurePrebuildInfo",
                  fmt::format("type {} flags {:#x} descs {}", static_cast<int>(inputs->Type),
                              static_cast<unsigned>(inputs->Flags), inputs->NumDescs));
  FakeRuntime::PrebuildQuery query;
  query.inputs = *inputs;
  // The geometry descriptions are copied while the caller's array is still there; the stored query
  // has to remain readable after the call.
  query.geometries = CopyGeometries(*inputs);
  // The caller's array may be gone later, so its pointer is dropped from the stored inputs and the
  // copy stands in for it. A top-level input keeps the field, because the same union then holds
  // the GPU address of the instances.
  if (inputs->Type == D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL) query.inputs.pGeometryDescs = nullptr;
  runtime_.prebuildQueries.push_back(std::move(query));
  // The callback gets the caller's original inputs, with the geometry pointer intact. Without a
  // callback the sizes stay at the zeros written at the start.
  if (runtime_.prebuildInfo) *info = runtime_.prebuildInfo(*inputs);
}

void FakeDevice::RemoveDevice() {
  runtime_.Record("ID3D12Device5::RemoveDevice");
  // Nothing in this class resets the flag, so GetDeviceRemovedReason reports removal from here on;
  // the Create methods do not look at it and go on following the runtime's Result.
  removed_ = true;
}

}  // namespace hv::test::d3d12

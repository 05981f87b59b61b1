// The bridge's constructors and the methods that unwrap interface pointers
// inside arrays and records or wrap the objects vkd3d makes.
#include "support/d3d12/vkd3d_bridge.h"

namespace hv::test::d3d12 {
namespace {

// Asks vkd3d for the wrapper's own interface (so the object's type is the
// one the forwarding functions expect), wraps it and hands out the
// interface the caller asked for.
template <class Wrapper, class Base, class Make>
HRESULT MakeWrapped(REFIID iid, void** out, Make make, VkdDevice* device) {
  // A null out asks Direct3D 12 to check the arguments without creating anything. There is no
  // object to wrap then, so make gets two nulls and its result goes back unchanged. Some of the
  // lambdas below replace that null base with the caller's iid for this path.
  if (out == nullptr) return make(nullptr, nullptr);
  *out = nullptr;
  // vkd3d is asked for Base and not for iid, because the wrapper's calls treat inner_ as that
  // interface whatever the caller wanted. The id is passed by address, so it needs a variable that
  // lives until make returns.
  const GUID base = __uuidof(Base);
  void* inner = nullptr;
  const HRESULT hr = make(&base, &inner);
  // A success code without an object counts as a failure: S_OK with a null inner becomes E_FAIL,
  // so no wrapper is ever built here around null. A failing hr is returned as it is, with *out
  // already cleared.
  if (FAILED(hr) || inner == nullptr) return FAILED(hr) ? hr : E_FAIL;
  // The wrapper takes over the one reference that make returned. From here on inner must not be
  // released directly, since the wrapper's destructor does it.
  auto* wrapper = new Wrapper(inner, device);
  const HRESULT q = wrapper->QueryInterface(iid, out);
  // The wrapper starts with a count of 1, a successful QueryInterface raises it to 2, and this
  // Release leaves 1, the caller's reference. When iid is not answered, the count goes from 1 to 0
  // instead: the wrapper is deleted, its vkd3d reference goes with it and *out stays null.
  wrapper->Release();
  return q;
}

// Unwraps an array of interface pointers for one vkd3d call. Positions are kept, so a null
// element, or one the bridge did not make, leaves a null at its index and does not shift the rest.
// The vector owns only the array; the objects in it are borrowed, with no references added.
template <class I>
std::vector<void*> InnerArray(UINT count, I* const* objects) {
  std::vector<void*> inner(count);
  for (UINT i = 0; i < count; ++i) inner[i] = Inner(objects[i]);
  return inner;
}

}  // namespace

// The null test is there for VkdDevice, whose destructor releases the object itself and clears
// inner_ before this base destructor runs. Other wrappers give up their vkd3d reference here.
VkdBridged::~VkdBridged() {
  if (inner_ != nullptr) vkd3d::Unknown_Release(inner_);
}

// Returns a borrowed pointer: no reference is added, so it is good only while the wrapper keeps
// its own.
void* Inner(const IUnknown* object) {
  if (object == nullptr) return nullptr;
  // This casts across the object, from the COM interface to the VkdBridged base beside it, which a
  // static_cast cannot do because IUnknown and VkdBridged are unrelated types. It depends on
  // run-time type information.
  const auto* bridged = dynamic_cast<const VkdBridged*>(object);
  return bridged != nullptr ? bridged->InnerObject() : nullptr;
}

// Compares the fields one by one, with Data4 as its eight bytes, so two copies of the same id at
// different addresses are equal.
bool SameIid(const GUID& a, const GUID& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         std::equal(std::begin(a.Data4), std::end(a.Data4), std::begin(b.Data4));
}

// ------------------------------------------------------------ constructors

VkdDevice::VkdDevice(void* inner, void* keeper)
    : VkdObject(inner, {__uuidof(ID3D12Object), __uuidof(ID3D12Device)}), keeper_(keeper) {}

// The order matters: the vkd3d device goes first and the keeper after it, because the device's
// instance needs the keeper until the device is gone. Leaving the device to the base destructor
// would release it after the keeper, since a base destructor runs after this body.
VkdDevice::~VkdDevice() {
  vkd3d::Unknown_Release(inner_);
  // Cleared so that ~VkdBridged, which runs next, does not release the same reference a second
  // time.
  inner_ = nullptr;
  vkd3d::ReleaseOwnInstance(keeper_);
}

// As in the other constructors here, the list names the whole interface chain except IUnknown,
// which QueryInterface adds itself. An interface left out is refused even if vkd3d has it.
VkdQueue::VkdQueue(void* inner, VkdDevice* device)
    : VkdChild(inner,
               {__uuidof(ID3D12Object), __uuidof(ID3D12DeviceChild), __uuidof(ID3D12Pageable),
                __uuidof(ID3D12CommandQueue)},
               device) {}

VkdAllocator::VkdAllocator(void* inner, VkdDevice* device)
    : VkdChild(inner,
               {__uuidof(ID3D12Object), __uuidof(ID3D12DeviceChild), __uuidof(ID3D12Pageable),
                __uuidof(ID3D12CommandAllocator)},
               device) {}

// Command lists do not derive from ID3D12Pageable, so it is missing here although most of the
// other children name it. The three list versions are named separately because each has an id of
// its own to be matched.
VkdList::VkdList(void* inner, VkdDevice* device)
    : VkdChild(inner,
               {__uuidof(ID3D12Object), __uuidof(ID3D12DeviceChild), __uuidof(ID3D12CommandList),
                __uuidof(ID3D12GraphicsCommandList), __uuidof(ID3D12GraphicsCommandList1),
                __uuidof(ID3D12GraphicsCommandList2)},
               device) {}

VkdFence::VkdFence(void* inner, VkdDevice* device)
    : VkdChild(inner,
               {__uuidof(ID3D12Object), __uuidof(ID3D12DeviceChild), __uuidof(ID3D12Pageable), __uuidof(ID3D12Fence)},
               device) {}

VkdResource::VkdResource(void* inner, VkdDevice* device)
    : VkdChild(inner,
               {__uuidof(ID3D12Object), __uuidof(ID3D12DeviceChild), __uuidof(ID3D12Pageable),
                __uuidof(ID3D12Resource)},
               device) {}

VkdHeap::VkdHeap(void* inner, VkdDevice* device)
    : VkdChild(inner,
               {__uuidof(ID3D12Object), __uuidof(ID3D12DeviceChild), __uuidof(ID3D12Pageable), __uuidof(ID3D12Heap)},
               device) {}

VkdDescriptorHeap::VkdDescriptorHeap(void* inner, VkdDevice* device)
    : VkdChild(inner,
               {__uuidof(ID3D12Object), __uuidof(ID3D12DeviceChild), __uuidof(ID3D12Pageable),
                __uuidof(ID3D12DescriptorHeap)},
               device) {}

VkdPipelineState::VkdPipelineState(void* inner, VkdDevice* device)
    : VkdChild(inner,
               {__uuidof(ID3D12Object), __uuidof(ID3D12DeviceChild), __uuidof(ID3D12Pageable),
                __uuidof(ID3D12PipelineState)},
               device) {}

// A root signature derives straight from ID3D12DeviceChild, so ID3D12Pageable does not belong in
// this list.
VkdRootSignature::VkdRootSignature(void* inner, VkdDevice* device)
    : VkdChild(inner, {__uuidof(ID3D12Object), __uuidof(ID3D12DeviceChild), __uuidof(ID3D12RootSignature)}, device) {}

VkdQueryHeap::VkdQueryHeap(void* inner, VkdDevice* device)
    : VkdChild(inner,
               {__uuidof(ID3D12Object), __uuidof(ID3D12DeviceChild), __uuidof(ID3D12Pageable),
                __uuidof(ID3D12QueryHeap)},
               device) {}

VkdCommandSignature::VkdCommandSignature(void* inner, VkdDevice* device)
    : VkdChild(inner,
               {__uuidof(ID3D12Object), __uuidof(ID3D12DeviceChild), __uuidof(ID3D12Pageable),
                __uuidof(ID3D12CommandSignature)},
               device) {}

// ID3DBlob is another name for ID3D10Blob, so this one id covers both. Blobs do not belong to a
// device, hence the VkdUnknown base and no device parameter.
VkdBlob::VkdBlob(void* inner) : VkdUnknown(inner, {__uuidof(ID3D10Blob)}) {}

VkdDeserializer::VkdDeserializer(void* inner)
    : VkdUnknown(inner, {__uuidof(ID3D12VersionedRootSignatureDeserializer)}) {}

// ------------------------------------------------------------------ device

HRESULT VkdDevice::CreateCommandQueue(const D3D12_COMMAND_QUEUE_DESC* desc, REFIID iid, void** out) {
  // The two template arguments must agree: the wrapper forwards through functions that expect the
  // interface named second. The lambda may capture by reference because MakeWrapped runs it before
  // it returns.
  return MakeWrapped<VkdQueue, ID3D12CommandQueue>(
      iid, out,
      [&](const GUID* base, void** made) {
        return vkd3d::Device_CreateCommandQueue(inner_, const_cast<D3D12_COMMAND_QUEUE_DESC*>(desc), base, made);
      },
      this);
}

HRESULT VkdDevice::CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE type, REFIID iid, void** out) {
  return MakeWrapped<VkdAllocator, ID3D12CommandAllocator>(
      iid, out,
      [&](const GUID* base, void** made) {
        return vkd3d::Device_CreateCommandAllocator(inner_, static_cast<int>(type), base, made);
      },
      this);
}

HRESULT VkdDevice::CreateGraphicsPipelineState(const D3D12_GRAPHICS_PIPELINE_STATE_DESC* desc, REFIID iid, void** out) {
  // The description is copied so that the root signature can be replaced without touching the
  // caller's const record. The copy is shallow: shader bytecode, input layout and the like still
  // point to the caller's memory. desc is read before anything else, so it must not be null.
  D3D12_GRAPHICS_PIPELINE_STATE_DESC inner = *desc;
  // A null root signature stays null, which is how a caller says that the signature is embedded in
  // the shaders.
  inner.pRootSignature = static_cast<ID3D12RootSignature*>(Inner(desc->pRootSignature));
  return MakeWrapped<VkdPipelineState, ID3D12PipelineState>(
      iid, out,
      [&](const GUID* base, void** made) {
        return vkd3d::Device_CreateGraphicsPipelineState(inner_, &inner, base, made);
      },
      this);
}

HRESULT VkdDevice::CreateComputePipelineState(const D3D12_COMPUTE_PIPELINE_STATE_DESC* desc, REFIID iid, void** out) {
  D3D12_COMPUTE_PIPELINE_STATE_DESC inner = *desc;
  // As for graphics pipelines, the root signature is the one interface pointer in the record, so
  // nothing else has to be exchanged before vkd3d reads it.
  inner.pRootSignature = static_cast<ID3D12RootSignature*>(Inner(desc->pRootSignature));
  return MakeWrapped<VkdPipelineState, ID3D12PipelineState>(
      iid, out,
      [&](const GUID* base, void** made) { return vkd3d::Device_CreateComputePipelineState(inner_, &inner, base, made); },
      this);
}

HRESULT VkdDevice::CreateCommandList(UINT nodeMask, D3D12_COMMAND_LIST_TYPE type, ID3D12CommandAllocator* allocator,
                                     ID3D12PipelineState* state, REFIID iid, void** out) {
  // vkd3d is asked for the first list version even though VkdList also implements the later two. A
  // caller that passes the id of ID3D12GraphicsCommandList2 gets it from the wrapper's
  // QueryInterface, if vkd3d's list answers it.
  return MakeWrapped<VkdList, ID3D12GraphicsCommandList>(
      iid, out,
      [&](const GUID* base, void** made) {
        // The initial state is optional: null passes through Inner as null.
        return vkd3d::Device_CreateCommandList(inner_, nodeMask, static_cast<int>(type), Inner(allocator),
                                               Inner(state), base, made);
      },
      this);
}

HRESULT VkdDevice::CreateDescriptorHeap(const D3D12_DESCRIPTOR_HEAP_DESC* desc, REFIID iid, void** out) {
  return MakeWrapped<VkdDescriptorHeap, ID3D12DescriptorHeap>(
      iid, out,
      [&](const GUID* base, void** made) {
        return vkd3d::Device_CreateDescriptorHeap(inner_, const_cast<D3D12_DESCRIPTOR_HEAP_DESC*>(desc), base, made);
      },
      this);
}

HRESULT VkdDevice::CreateRootSignature(UINT nodeMask, const void* blob, SIZE_T size, REFIID iid, void** out) {
  return MakeWrapped<VkdRootSignature, ID3D12RootSignature>(
      iid, out,
      [&](const GUID* base, void** made) {
        return vkd3d::Device_CreateRootSignature(inner_, nodeMask, const_cast<void*>(blob), size, base, made);
      },
      this);
}

HRESULT VkdDevice::CreateCommittedResource(const D3D12_HEAP_PROPERTIES* heap, D3D12_HEAP_FLAGS flags,
                                           const D3D12_RESOURCE_DESC* desc, D3D12_RESOURCE_STATES state,
                                           const D3D12_CLEAR_VALUE* clear, REFIID iid, void** out) {
  return MakeWrapped<VkdResource, ID3D12Resource>(
      iid, out,
      [&](const GUID* base, void** made) {
        // base is null when the caller gave no out pointer. vkd3d then gets the caller's iid, so
        // it still has an id to look at, while made stays null and no resource comes back.
        return vkd3d::Device_CreateCommittedResource(
            inner_, const_cast<D3D12_HEAP_PROPERTIES*>(heap), static_cast<int>(flags),
            const_cast<D3D12_RESOURCE_DESC*>(desc), static_cast<int>(state), const_cast<D3D12_CLEAR_VALUE*>(clear),
            base != nullptr ? base : &iid, made);
      },
      this);
}

HRESULT VkdDevice::CreateHeap(const D3D12_HEAP_DESC* desc, REFIID iid, void** out) {
  return MakeWrapped<VkdHeap, ID3D12Heap>(
      iid, out,
      [&](const GUID* base, void** made) {
        return vkd3d::Device_CreateHeap(inner_, const_cast<D3D12_HEAP_DESC*>(desc), base != nullptr ? base : &iid, made);
      },
      this);
}

HRESULT VkdDevice::CreatePlacedResource(ID3D12Heap* heap, UINT64 offset, const D3D12_RESOURCE_DESC* desc,
                                        D3D12_RESOURCE_STATES state, const D3D12_CLEAR_VALUE* clear, REFIID iid,
                                        void** out) {
  return MakeWrapped<VkdResource, ID3D12Resource>(
      iid, out,
      [&](const GUID* base, void** made) {
        // The heap is unwrapped here, as vkd3d can place a resource only in a heap of its own. The
        // offset counts bytes from the start of that heap.
        return vkd3d::Device_CreatePlacedResource(inner_, Inner(heap), offset, const_cast<D3D12_RESOURCE_DESC*>(desc),
                                                  static_cast<int>(state), const_cast<D3D12_CLEAR_VALUE*>(clear),
                                                  base != nullptr ? base : &iid, made);
      },
      this);
}

HRESULT VkdDevice::CreateReservedResource(const D3D12_RESOURCE_DESC* desc, D3D12_RESOURCE_STATES state,
                                          const D3D12_CLEAR_VALUE* clear, REFIID iid, void** out) {
  return MakeWrapped<VkdResource, ID3D12Resource>(
      iid, out,
      [&](const GUID* base, void** made) {
        return vkd3d::Device_CreateReservedResource(inner_, const_cast<D3D12_RESOURCE_DESC*>(desc),
                                                    static_cast<int>(state), const_cast<D3D12_CLEAR_VALUE*>(clear),
                                                    base != nullptr ? base : &iid, made);
      },
      this);
}

HRESULT VkdDevice::OpenSharedHandle(HANDLE, REFIID, void** out) {
  // The object kind behind a handle is not known here, so nothing could wrap it.
  if (out != nullptr) *out = nullptr;
  // Neither the handle nor the interface id is looked at, so the result is the same for all input.
  return E_NOTIMPL;
}

HRESULT VkdDevice::MakeResident(UINT count, ID3D12Pageable* const* objects) {
  // The array must live until the call returns, so it is kept in a named vector. With a count of 0
  // the vector is empty and objects is not read.
  std::vector<void*> inner = InnerArray(count, objects);
  return vkd3d::Device_MakeResident(inner_, count, inner.data());
}

HRESULT VkdDevice::Evict(UINT count, ID3D12Pageable* const* objects) {
  std::vector<void*> inner = InnerArray(count, objects);
  return vkd3d::Device_Evict(inner_, count, inner.data());
}

HRESULT VkdDevice::CreateFence(UINT64 initial, D3D12_FENCE_FLAGS flags, REFIID iid, void** out) {
  return MakeWrapped<VkdFence, ID3D12Fence>(
      iid, out,
      [&](const GUID* base, void** made) {
        return vkd3d::Device_CreateFence(inner_, initial, static_cast<int>(flags), base, made);
      },
      this);
}

HRESULT VkdDevice::CreateQueryHeap(const D3D12_QUERY_HEAP_DESC* desc, REFIID iid, void** out) {
  return MakeWrapped<VkdQueryHeap, ID3D12QueryHeap>(
      iid, out,
      [&](const GUID* base, void** made) {
        return vkd3d::Device_CreateQueryHeap(inner_, const_cast<D3D12_QUERY_HEAP_DESC*>(desc),
                                             base != nullptr ? base : &iid, made);
      },
      this);
}

HRESULT VkdDevice::CreateCommandSignature(const D3D12_COMMAND_SIGNATURE_DESC* desc, ID3D12RootSignature* signature,
                                          REFIID iid, void** out) {
  return MakeWrapped<VkdCommandSignature, ID3D12CommandSignature>(
      iid, out,
      [&](const GUID* base, void** made) {
        // The signature is needed only when the commands change root arguments; otherwise callers
        // pass null, and Inner keeps it null.
        return vkd3d::Device_CreateCommandSignature(inner_, const_cast<D3D12_COMMAND_SIGNATURE_DESC*>(desc),
                                                    Inner(signature), base != nullptr ? base : &iid, made);
      },
      this);
}

// ------------------------------------------------------------ the others

void VkdQueue::ExecuteCommandLists(UINT count, ID3D12CommandList* const* lists) {
  // The lists execute in array order, which InnerArray keeps.
  std::vector<void*> inner = InnerArray(count, lists);
  vkd3d::Queue_ExecuteCommandLists(inner_, count, inner.data());
}

void VkdList::CopyTextureRegion(const D3D12_TEXTURE_COPY_LOCATION* dst, UINT x, UINT y, UINT z,
                                const D3D12_TEXTURE_COPY_LOCATION* src, const D3D12_BOX* box) {
  // Both locations are copied whole, including the union that holds either a subresource index or
  // a footprint, and only pResource is exchanged in the copies. dst and src must not be null; box
  // may be, which means the whole source subresource.
  D3D12_TEXTURE_COPY_LOCATION d = *dst;
  D3D12_TEXTURE_COPY_LOCATION s = *src;
  d.pResource = static_cast<ID3D12Resource*>(Inner(dst->pResource));
  s.pResource = static_cast<ID3D12Resource*>(Inner(src->pResource));
  vkd3d::List_CopyTextureRegion(inner_, &d, x, y, z, &s, const_cast<D3D12_BOX*>(box));
}

void VkdList::ResourceBarrier(UINT count, const D3D12_RESOURCE_BARRIER* barriers) {
  // The caller's barriers are const, so the pointers are exchanged in a copy that has the same
  // order and count.
  std::vector<D3D12_RESOURCE_BARRIER> inner(barriers, barriers + count);
  for (D3D12_RESOURCE_BARRIER& b : inner) {
    // The three payloads share one union, so Type decides which pointer fields exist. Exchanging
    // through the wrong member would overwrite other data: for a transition only pResource
    // changes, while the subresource and both states stay as they were.
    switch (b.Type) {
      case D3D12_RESOURCE_BARRIER_TYPE_TRANSITION:
        b.Transition.pResource = static_cast<ID3D12Resource*>(Inner(b.Transition.pResource));
        break;
      case D3D12_RESOURCE_BARRIER_TYPE_ALIASING:
        // Either side may be null, meaning any resource, and Inner keeps that null.
        b.Aliasing.pResourceBefore = static_cast<ID3D12Resource*>(Inner(b.Aliasing.pResourceBefore));
        b.Aliasing.pResourceAfter = static_cast<ID3D12Resource*>(Inner(b.Aliasing.pResourceAfter));
        break;
      case D3D12_RESOURCE_BARRIER_TYPE_UAV:
        b.UAV.pResource = static_cast<ID3D12Resource*>(Inner(b.UAV.pResource));
        break;
    }
  }
  vkd3d::List_ResourceBarrier(inner_, count, inner.data());
}

void VkdList::SetDescriptorHeaps(UINT count, ID3D12DescriptorHeap* const* heaps) {
  std::vector<void*> inner = InnerArray(count, heaps);
  vkd3d::List_SetDescriptorHeaps(inner_, count, inner.data());
}

void VkdList::AtomicCopyBufferUINT(ID3D12Resource* dst, UINT64 dstOffset, ID3D12Resource* src, UINT64 srcOffset,
                                   UINT dependencies, ID3D12Resource* const* resources,
                                   const D3D12_SUBRESOURCE_RANGE_UINT64* ranges) {
  // resources and ranges run in parallel, entry i of one belonging to entry i of the other, so the
  // unwrapped array must keep its order. The ranges hold no interface pointers and go through
  // unchanged.
  std::vector<void*> inner = InnerArray(dependencies, resources);
  vkd3d::List1_AtomicCopyBufferUINT(inner_, Inner(dst), dstOffset, Inner(src), srcOffset, dependencies, inner.data(),
                                    const_cast<D3D12_SUBRESOURCE_RANGE_UINT64*>(ranges));
}

void VkdList::AtomicCopyBufferUINT64(ID3D12Resource* dst, UINT64 dstOffset, ID3D12Resource* src, UINT64 srcOffset,
                                     UINT dependencies, ID3D12Resource* const* resources,
                                     const D3D12_SUBRESOURCE_RANGE_UINT64* ranges) {
  std::vector<void*> inner = InnerArray(dependencies, resources);
  vkd3d::List1_AtomicCopyBufferUINT64(inner_, Inner(dst), dstOffset, Inner(src), srcOffset, dependencies,
                                      inner.data(), const_cast<D3D12_SUBRESOURCE_RANGE_UINT64*>(ranges));
}

HRESULT VkdFence::SetEventOnCompletion(UINT64 value, HANDLE event) {
  if (event != nullptr) return vkd3d::Fence_SetEventOnCompletion(inner_, value, event);
  // A null event means "block until the value is reached"; vkd3d would crash
  // on it, so the wait is made here on an event of our own.
  void* own = vkd3d::CreateEvent();
  if (own == nullptr) return E_OUTOFMEMORY;
  // With the value already reached the event is signalled at once, so the wait below ends right
  // away; otherwise it blocks the calling thread.
  HRESULT hr = vkd3d::Fence_SetEventOnCompletion(inner_, value, own);
  // The wait is made only when registration succeeded, since otherwise nothing would signal the
  // event. A nonzero wait result becomes E_FAIL.
  if (SUCCEEDED(hr) && vkd3d::WaitEvent(own, ~0u) != 0) hr = E_FAIL;
  // Reached on success and on failure, and only after the wait, because the event must exist while
  // vkd3d may still signal it.
  vkd3d::DestroyEvent(own);
  return hr;
}

HRESULT VkdPipelineState::GetCachedBlob(ID3DBlob** blob) {
  if (blob == nullptr) return E_POINTER;
  *blob = nullptr;
  void* inner = nullptr;
  const HRESULT hr = vkd3d::PipelineState_GetCachedBlob(inner_, &inner);
  // Same rule as in MakeWrapped, which is not used here because a blob has no device and its
  // wrapper takes none. The new VkdBlob's starting count of 1 is the caller's reference.
  if (FAILED(hr) || inner == nullptr) return FAILED(hr) ? hr : E_FAIL;
  *blob = new VkdBlob(inner);
  return S_OK;
}

}  // namespace hv::test::d3d12

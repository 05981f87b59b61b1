// The bridge from directx-headers-dev's interfaces to vkd3d: COM objects of
// ours for each Direct3D 12 interface vkd3d 1.2 has, each holding one
// reference to the vkd3d object and forwarding every method through
// vkd3d_calls.h. Interface pointers handed in (resources, heaps, lists,
// fences, ...) are unwrapped to their vkd3d objects, also inside barriers,
// copy locations and pipeline descriptions; objects vkd3d makes are wrapped.
// QueryInterface answers an interface of the wrapper only when the vkd3d
// object answers it too, so "lists up to ID3D12GraphicsCommandList2" reads
// as vkd3d has it.
//
// Vkd3dRuntime (vkd3d_runtime.h) makes these objects; nothing else should.
#pragma once

#include <atomic>
#include <initializer_list>
#include <vector>

#include "gpu/d3d12/native.h"
#include "support/d3d12/vkd3d_calls.h"

namespace hv::test::d3d12 {

// The vkd3d object a wrapper holds (one reference, released with it).
class VkdBridged {
 public:
  // Takes over a reference the caller already owns; nothing is added here. Passing a borrowed
  // pointer would release one reference too many at the end.
  explicit VkdBridged(void* inner) : inner_(inner) {}
  // Virtual for two reasons: deleting a wrapper through a base must run the whole destructor
  // chain, and Inner's dynamic_cast needs a polymorphic type to find this base.
  virtual ~VkdBridged();
  // A copy would hold the same single reference and release it a second time, so copying and
  // assigning are ruled out.
  VkdBridged(const VkdBridged&) = delete;
  VkdBridged& operator=(const VkdBridged&) = delete;
  // Borrowed: the caller gets no reference and must not release the result.
  void* InnerObject() const { return inner_; }

 protected:
  // Untyped, because the interface types used here are those of the bridge's own side; the
  // functions of vkd3d_calls.h take the object as a plain pointer. Derived wrappers may change it,
  // as ~VkdDevice does when it clears it.
  void* inner_;
};

// The vkd3d object behind an interface pointer of the bridge; null for null
// or for an object the bridge did not make.
void* Inner(const IUnknown* object);

// Used by QueryInterface to match the requested id against the ones a wrapper implements.
bool SameIid(const GUID& a, const GUID& b);

// IUnknown of a wrapper implementing I. `own` lists the interfaces besides
// IUnknown that the wrapper implements; each is answered when vkd3d's object
// answers it.
template <class I>
class VkdUnknown : public I, public VkdBridged {
 public:
  // The ids are copied into a vector because the array behind an initializer_list lives only as
  // long as the constructor call, while QueryInterface needs them for the wrapper's lifetime.
  VkdUnknown(void* inner, std::initializer_list<GUID> own) : VkdBridged(inner), own_(own) {}

  // Two tests must pass: the wrapper has to implement the interface, and the vkd3d object has to
  // answer it. An id missing from own_ is refused without asking vkd3d, since there would be no
  // methods to forward it; ID3D12Device1 on a device ends that way. One in own_ that vkd3d refuses
  // returns vkd3d's own error code.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    // Checked first, because the next step writes through out. After that, *out is null on each
    // failing path.
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // IUnknown is accepted here for all wrappers, which is why the constructors do not list it.
    bool implemented = SameIid(iid, __uuidof(IUnknown));
    for (const GUID& g : own_) implemented = implemented || SameIid(iid, g);
    if (!implemented) return E_NOINTERFACE;
    void* answer = nullptr;
    const HRESULT hr = vkd3d::Unknown_QueryInterface(this->inner_, &iid, &answer);
    if (FAILED(hr)) return hr;
    // The answer only proves that vkd3d has the interface. Its extra reference is given back at
    // once, since the wrapper keeps the one it was built with and hands out itself, not the vkd3d
    // object.
    vkd3d::Unknown_Release(answer);
    AddRef();
    *out = static_cast<I*>(this);
    return S_OK;
  }
  // Counts users of the wrapper alone. The vkd3d object sees one reference from the bridge,
  // however many the wrapper has.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because references_ no longer exists after the delete. The
    // decrement is atomic, so when two threads release the last two references, one gets 1 and the
    // other 0, and just one of them deletes.
    const ULONG left = --references_;
    // The destructor is virtual through VkdBridged, so this runs the final class's destructor
    // first and ends with the release of the vkd3d object.
    if (left == 0) delete this;
    return left;
  }

 private:
  // Starts at 1 for whoever creates the wrapper. That reference must be handed on or released, as
  // MakeWrapped does after its QueryInterface.
  std::atomic<ULONG> references_{1};
  // Interfaces the wrapper implements besides IUnknown. It is filled by the constructor and only
  // read afterwards, so QueryInterface needs no lock for it.
  std::vector<GUID> own_;
};

// ID3D12Object's methods.
template <class I>
class VkdObject : public VkdUnknown<I> {
 public:
  using VkdUnknown<I>::VkdUnknown;

  // The data lives in the vkd3d object, not in the wrapper. inner_ is written with this-> in these
  // templates because the base depends on I, and a plain name would not be looked up there. size
  // is read as the buffer's capacity and written with the size of the data.
  HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, UINT* size, void* data) override {
    return vkd3d::Object_GetPrivateData(this->inner_, &guid, size, data);
  }
  // The bytes are passed on without being looked at. The const_cast here, as elsewhere in these
  // wrappers, only matches the parameter type of the forwarding function.
  HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, UINT size, const void* data) override {
    return vkd3d::Object_SetPrivateData(this->inner_, &guid, size, const_cast<void*>(data));
  }
  HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID guid, const IUnknown* data) override {
    return vkd3d::Object_SetPrivateDataInterface(this->inner_, &guid, Inner(data));
  }
  HRESULT STDMETHODCALLTYPE SetName(LPCWSTR name) override { return vkd3d::Object_SetName(this->inner_, name); }
};

class VkdDevice;

// A device child: GetDevice answers the bridge's device, which it references.
template <class I>
class VkdChild : public VkdObject<I> {
 public:
  // device must not be null, as it is used at once. The reference taken here keeps the bridge's
  // device from being deleted while a child can still be asked for it; the caller's own reference
  // is untouched.
  VkdChild(void* inner, std::initializer_list<GUID> own, ID3D12Device* device)
      : VkdObject<I>(inner, own), device_(device) {
    device_->AddRef();
  }
  // Gives back the reference taken in the constructor. If it was the last one, the device wrapper
  // is deleted here as well.
  ~VkdChild() override { device_->Release(); }
  // Not forwarded: vkd3d would answer with its own device, which callers could not use through the
  // bridge. The wrapper's QueryInterface adds the reference that the caller must release.
  HRESULT STDMETHODCALLTYPE GetDevice(REFIID iid, void** out) override { return device_->QueryInterface(iid, out); }

 protected:
  // Held through the interface type because VkdDevice is only declared at this point, and AddRef,
  // Release and QueryInterface are all that is needed of it.
  ID3D12Device* device_;
};

// ID3D12Device over vkd3d's device (vkd3d 1.2 answers no ID3D12Device1 and later).
class VkdDevice final : public VkdObject<ID3D12Device> {
 public:
  // `keeper`: what the vkd3d device's instance needs kept until the device
  // is gone (vkd3d::CreateDeviceOnOwnInstance), or null.
  VkdDevice(void* inner, void* keeper);
  // Replaces the plain release in the base, because the device and its keeper have to go in a
  // fixed order.
  ~VkdDevice() override;
  UINT STDMETHODCALLTYPE GetNodeCount() override { return static_cast<UINT>(vkd3d::Device_GetNodeCount(inner_)); }
  HRESULT STDMETHODCALLTYPE CreateCommandQueue(const D3D12_COMMAND_QUEUE_DESC* pDesc, REFIID riid,
                                               void** ppCommandQueue) override;
  HRESULT STDMETHODCALLTYPE CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE type, REFIID riid,
                                                   void** ppCommandAllocator) override;
  HRESULT STDMETHODCALLTYPE CreateGraphicsPipelineState(const D3D12_GRAPHICS_PIPELINE_STATE_DESC* pDesc, REFIID riid,
                                                        void** ppPipelineState) override;
  HRESULT STDMETHODCALLTYPE CreateComputePipelineState(const D3D12_COMPUTE_PIPELINE_STATE_DESC* pDesc, REFIID riid,
                                                       void** ppPipelineState) override;
  HRESULT STDMETHODCALLTYPE CreateCommandList(UINT nodeMask, D3D12_COMMAND_LIST_TYPE type,
                                              ID3D12CommandAllocator* pCommandAllocator,
                                              ID3D12PipelineState* pInitialState, REFIID riid,
                                              void** ppCommandList) override;
  // The data block goes both ways: for many features the caller fills in fields that say what is
  // being asked, and the answer is written into the same block. It is therefore passed as it is,
  // with its size, and must match the structure that belongs to Feature.
  HRESULT STDMETHODCALLTYPE CheckFeatureSupport(D3D12_FEATURE Feature, void* pFeatureSupportData,
                                                UINT FeatureSupportDataSize) override {
    return static_cast<HRESULT>(vkd3d::Device_CheckFeatureSupport(
        inner_, static_cast<int>(Feature), const_cast<void*>(static_cast<const void*>(pFeatureSupportData)),
        FeatureSupportDataSize));
  }
  HRESULT STDMETHODCALLTYPE CreateDescriptorHeap(const D3D12_DESCRIPTOR_HEAP_DESC* pDescriptorHeapDesc, REFIID riid,
                                                 void** ppvHeap) override;
  // The step between neighbouring descriptors of one heap type, to be used with the heap start
  // handles. If vkd3d answered 32, descriptor 3 would lie at start + 96. The value must be asked
  // for and not assumed.
  UINT STDMETHODCALLTYPE GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE DescriptorHeapType) override {
    return static_cast<UINT>(
        vkd3d::Device_GetDescriptorHandleIncrementSize(inner_, static_cast<int>(DescriptorHeapType)));
  }
  HRESULT STDMETHODCALLTYPE CreateRootSignature(UINT nodeMask, const void* pBlobWithRootSignature,
                                                SIZE_T blobLengthInBytes, REFIID riid,
                                                void** ppvRootSignature) override;
  // Descriptor handles need no unwrapping: they are plain values that came from vkd3d's own heaps,
  // so the number inside is passed on. This description names its buffer by GPU address, so it has
  // no interface pointer to exchange either.
  void STDMETHODCALLTYPE CreateConstantBufferView(const D3D12_CONSTANT_BUFFER_VIEW_DESC* pDesc,
                                                  D3D12_CPU_DESCRIPTOR_HANDLE DestDescriptor) override {
    vkd3d::Device_CreateConstantBufferView(inner_, const_cast<void*>(static_cast<const void*>(pDesc)),
                                           DestDescriptor.ptr);
  }
  // A null resource with a description makes a null descriptor in Direct3D 12, and Inner keeps
  // that null. The description itself holds no interface pointers for a bridge to exchange.
  void STDMETHODCALLTYPE CreateShaderResourceView(ID3D12Resource* pResource,
                                                  const D3D12_SHADER_RESOURCE_VIEW_DESC* pDesc,
                                                  D3D12_CPU_DESCRIPTOR_HANDLE DestDescriptor) override {
    vkd3d::Device_CreateShaderResourceView(inner_, Inner(pResource), const_cast<void*>(static_cast<const void*>(pDesc)),
                                           DestDescriptor.ptr);
  }
  // Both resources are unwrapped separately. The counter is optional and is usually null, which
  // reaches vkd3d as null.
  void STDMETHODCALLTYPE CreateUnorderedAccessView(ID3D12Resource* pResource, ID3D12Resource* pCounterResource,
                                                   const D3D12_UNORDERED_ACCESS_VIEW_DESC* pDesc,
                                                   D3D12_CPU_DESCRIPTOR_HANDLE DestDescriptor) override {
    vkd3d::Device_CreateUnorderedAccessView(inner_, Inner(pResource), Inner(pCounterResource),
                                            const_cast<void*>(static_cast<const void*>(pDesc)), DestDescriptor.ptr);
  }
  // A null pDesc asks for the default view of the resource, so the pointer is passed on without
  // being read here.
  void STDMETHODCALLTYPE CreateRenderTargetView(ID3D12Resource* pResource, const D3D12_RENDER_TARGET_VIEW_DESC* pDesc,
                                                D3D12_CPU_DESCRIPTOR_HANDLE DestDescriptor) override {
    vkd3d::Device_CreateRenderTargetView(inner_, Inner(pResource), const_cast<void*>(static_cast<const void*>(pDesc)),
                                         DestDescriptor.ptr);
  }
  // Forwards like the render target view: the resource is unwrapped, the description may be null,
  // and the destination handle goes through as its number.
  void STDMETHODCALLTYPE CreateDepthStencilView(ID3D12Resource* pResource, const D3D12_DEPTH_STENCIL_VIEW_DESC* pDesc,
                                                D3D12_CPU_DESCRIPTOR_HANDLE DestDescriptor) override {
    vkd3d::Device_CreateDepthStencilView(inner_, Inner(pResource), const_cast<void*>(static_cast<const void*>(pDesc)),
                                         DestDescriptor.ptr);
  }
  // A sampler refers to no resource, so only the description and the destination handle are
  // passed.
  void STDMETHODCALLTYPE CreateSampler(const D3D12_SAMPLER_DESC* pDesc,
                                       D3D12_CPU_DESCRIPTOR_HANDLE DestDescriptor) override {
    vkd3d::Device_CreateSampler(inner_, const_cast<void*>(static_cast<const void*>(pDesc)), DestDescriptor.ptr);
  }
  // The handle arrays go through as they are, since a handle is just a number and vkd3d made it.
  // Ranges on the two sides need not match one to one, only their totals: destination sizes {4}
  // can be filled from source sizes {1, 3}. A null size array means that its ranges hold one
  // descriptor each.
  void STDMETHODCALLTYPE CopyDescriptors(UINT NumDestDescriptorRanges,
                                         const D3D12_CPU_DESCRIPTOR_HANDLE* pDestDescriptorRangeStarts,
                                         const UINT* pDestDescriptorRangeSizes, UINT NumSrcDescriptorRanges,
                                         const D3D12_CPU_DESCRIPTOR_HANDLE* pSrcDescriptorRangeStarts,
                                         const UINT* pSrcDescriptorRangeSizes,
                                         D3D12_DESCRIPTOR_HEAP_TYPE DescriptorHeapsType) override {
    vkd3d::Device_CopyDescriptors(
        inner_, NumDestDescriptorRanges, const_cast<void*>(static_cast<const void*>(pDestDescriptorRangeStarts)),
        const_cast<void*>(static_cast<const void*>(pDestDescriptorRangeSizes)), NumSrcDescriptorRanges,
        const_cast<void*>(static_cast<const void*>(pSrcDescriptorRangeStarts)),
        const_cast<void*>(static_cast<const void*>(pSrcDescriptorRangeSizes)), static_cast<int>(DescriptorHeapsType));
  }
  // One contiguous range on each side, so the two start handles are passed by value as numbers,
  // unlike the arrays in CopyDescriptors.
  void STDMETHODCALLTYPE CopyDescriptorsSimple(UINT NumDescriptors,
                                               D3D12_CPU_DESCRIPTOR_HANDLE DestDescriptorRangeStart,
                                               D3D12_CPU_DESCRIPTOR_HANDLE SrcDescriptorRangeStart,
                                               D3D12_DESCRIPTOR_HEAP_TYPE DescriptorHeapsType) override {
    vkd3d::Device_CopyDescriptorsSimple(inner_, NumDescriptors, DestDescriptorRangeStart.ptr,
                                        SrcDescriptorRangeStart.ptr, static_cast<int>(DescriptorHeapsType));
  }
  // The forwarding function fills a structure passed by address instead of returning one. Starting
  // from a zeroed record means the caller never sees uninitialized fields. The other methods here
  // that return a structure follow the same pattern.
  D3D12_RESOURCE_ALLOCATION_INFO STDMETHODCALLTYPE GetResourceAllocationInfo(
      UINT visibleMask, UINT numResourceDescs, const D3D12_RESOURCE_DESC* pResourceDescs) override {
    D3D12_RESOURCE_ALLOCATION_INFO out{};
    vkd3d::Device_GetResourceAllocationInfo(inner_, visibleMask, numResourceDescs,
                                            const_cast<void*>(static_cast<const void*>(pResourceDescs)), &out);
    return out;
  }
  // Translates a heap type into the explicit memory pool and CPU page property that stand for it
  // on this device, as vkd3d sees them.
  D3D12_HEAP_PROPERTIES STDMETHODCALLTYPE GetCustomHeapProperties(UINT nodeMask, D3D12_HEAP_TYPE heapType) override {
    D3D12_HEAP_PROPERTIES out{};
    vkd3d::Device_GetCustomHeapProperties(inner_, nodeMask, static_cast<int>(heapType), &out);
    return out;
  }
  HRESULT STDMETHODCALLTYPE CreateCommittedResource(const D3D12_HEAP_PROPERTIES* pHeapProperties,
                                                    D3D12_HEAP_FLAGS HeapFlags, const D3D12_RESOURCE_DESC* pDesc,
                                                    D3D12_RESOURCE_STATES InitialResourceState,
                                                    const D3D12_CLEAR_VALUE* pOptimizedClearValue, REFIID riidResource,
                                                    void** ppvResource) override;
  HRESULT STDMETHODCALLTYPE CreateHeap(const D3D12_HEAP_DESC* pDesc, REFIID riid, void** ppvHeap) override;
  HRESULT STDMETHODCALLTYPE CreatePlacedResource(ID3D12Heap* pHeap, UINT64 HeapOffset, const D3D12_RESOURCE_DESC* pDesc,
                                                 D3D12_RESOURCE_STATES InitialState,
                                                 const D3D12_CLEAR_VALUE* pOptimizedClearValue, REFIID riid,
                                                 void** ppvResource) override;
  HRESULT STDMETHODCALLTYPE CreateReservedResource(const D3D12_RESOURCE_DESC* pDesc, D3D12_RESOURCE_STATES InitialState,
                                                   const D3D12_CLEAR_VALUE* pOptimizedClearValue, REFIID riid,
                                                   void** ppvResource) override;
  // The object is unwrapped, since vkd3d can share only what it made. The handle is written
  // straight to the caller's variable, because a handle is not a COM object and needs no wrapper.
  HRESULT STDMETHODCALLTYPE CreateSharedHandle(ID3D12DeviceChild* pObject, const SECURITY_ATTRIBUTES* pAttributes,
                                               DWORD Access, LPCWSTR Name, HANDLE* pHandle) override {
    return static_cast<HRESULT>(vkd3d::Device_CreateSharedHandle(
        inner_, Inner(pObject), const_cast<void*>(static_cast<const void*>(pAttributes)), Access, Name,
        const_cast<void*>(static_cast<const void*>(pHandle))));
  }
  HRESULT STDMETHODCALLTYPE OpenSharedHandle(HANDLE NTHandle, REFIID riid, void** ppvObj) override;
  // Can be forwarded, unlike OpenSharedHandle: the result is another handle and not an interface
  // pointer, so nothing has to be wrapped.
  HRESULT STDMETHODCALLTYPE OpenSharedHandleByName(LPCWSTR Name, DWORD Access, HANDLE* pNTHandle) override {
    return static_cast<HRESULT>(vkd3d::Device_OpenSharedHandleByName(
        inner_, Name, Access, const_cast<void*>(static_cast<const void*>(pNTHandle))));
  }
  HRESULT STDMETHODCALLTYPE MakeResident(UINT NumObjects, ID3D12Pageable* const* ppObjects) override;
  HRESULT STDMETHODCALLTYPE Evict(UINT NumObjects, ID3D12Pageable* const* ppObjects) override;
  HRESULT STDMETHODCALLTYPE CreateFence(UINT64 InitialValue, D3D12_FENCE_FLAGS Flags, REFIID riid,
                                        void** ppFence) override;
  // Reports S_OK while the device works; a failure code says why it was lost.
  HRESULT STDMETHODCALLTYPE GetDeviceRemovedReason() override {
    return static_cast<HRESULT>(vkd3d::Device_GetDeviceRemovedReason(inner_));
  }
  // Only computes a layout, so no resource is involved. The layout, row count and row size arrays
  // need room for NumSubresources entries each, while pTotalBytes is a single value. Outputs the
  // caller does not want may be null, and the nulls are passed on.
  void STDMETHODCALLTYPE GetCopyableFootprints(const D3D12_RESOURCE_DESC* pResourceDesc, UINT FirstSubresource,
                                               UINT NumSubresources, UINT64 BaseOffset,
                                               D3D12_PLACED_SUBRESOURCE_FOOTPRINT* pLayouts, UINT* pNumRows,
                                               UINT64* pRowSizeInBytes, UINT64* pTotalBytes) override {
    vkd3d::Device_GetCopyableFootprints(inner_, const_cast<void*>(static_cast<const void*>(pResourceDesc)),
                                        FirstSubresource, NumSubresources, BaseOffset,
                                        const_cast<void*>(static_cast<const void*>(pLayouts)),
                                        const_cast<void*>(static_cast<const void*>(pNumRows)),
                                        const_cast<void*>(static_cast<const void*>(pRowSizeInBytes)),
                                        const_cast<void*>(static_cast<const void*>(pTotalBytes)));
  }
  HRESULT STDMETHODCALLTYPE CreateQueryHeap(const D3D12_QUERY_HEAP_DESC* pDesc, REFIID riid, void** ppvHeap) override;
  HRESULT STDMETHODCALLTYPE SetStablePowerState(BOOL Enable) override {
    return static_cast<HRESULT>(vkd3d::Device_SetStablePowerState(inner_, Enable));
  }
  // The description holds an array of argument records with no interface pointers in them, so the
  // root signature parameter is the one thing to unwrap.
  HRESULT STDMETHODCALLTYPE CreateCommandSignature(const D3D12_COMMAND_SIGNATURE_DESC* pDesc,
                                                   ID3D12RootSignature* pRootSignature, REFIID riid,
                                                   void** ppvCommandSignature) override;
  // pNumSubresourceTilings is read and written: it holds the capacity of the last array on entry
  // and the number of entries written on return. All outputs go directly into the caller's memory.
  void STDMETHODCALLTYPE GetResourceTiling(ID3D12Resource* pTiledResource, UINT* pNumTilesForEntireResource,
                                           D3D12_PACKED_MIP_INFO* pPackedMipDesc,
                                           D3D12_TILE_SHAPE* pStandardTileShapeForNonPackedMips,
                                           UINT* pNumSubresourceTilings, UINT FirstSubresourceTilingToGet,
                                           D3D12_SUBRESOURCE_TILING* pSubresourceTilingsForNonPackedMips) override {
    vkd3d::Device_GetResourceTiling(
        inner_, Inner(pTiledResource), const_cast<void*>(static_cast<const void*>(pNumTilesForEntireResource)),
        const_cast<void*>(static_cast<const void*>(pPackedMipDesc)),
        const_cast<void*>(static_cast<const void*>(pStandardTileShapeForNonPackedMips)),
        const_cast<void*>(static_cast<const void*>(pNumSubresourceTilings)), FirstSubresourceTilingToGet,
        const_cast<void*>(static_cast<const void*>(pSubresourceTilingsForNonPackedMips)));
  }
  // The identifier is copied out through a local, zeroed first, since the forwarding function
  // writes to an address.
  LUID STDMETHODCALLTYPE GetAdapterLuid() override {
    LUID out{};
    vkd3d::Device_GetAdapterLuid(inner_, &out);
    return out;
  }

 private:
  // Owned by the wrapper and touched only by the destructor. It must outlive the vkd3d device,
  // which is why it is stored here and not by whoever made the device.
  void* keeper_;
};

// ID3D12CommandQueue.
class VkdQueue final : public VkdChild<ID3D12CommandQueue> {
 public:
  VkdQueue(void* inner, VkdDevice* device);
  // vkd3d 1.2 declares it with another parameter list: not forwarded.
  void STDMETHODCALLTYPE UpdateTileMappings(ID3D12Resource*, UINT, const D3D12_TILED_RESOURCE_COORDINATE*,
                                            const D3D12_TILE_REGION_SIZE*, ID3D12Heap*, UINT,
                                            const D3D12_TILE_RANGE_FLAGS*, const UINT*, const UINT*,
                                            D3D12_TILE_MAPPING_FLAGS) override {}
  // vkd3d 1.2 declares it with another parameter list: not forwarded.
  void STDMETHODCALLTYPE CopyTileMappings(ID3D12Resource*, const D3D12_TILED_RESOURCE_COORDINATE*, ID3D12Resource*,
                                          const D3D12_TILED_RESOURCE_COORDINATE*, const D3D12_TILE_REGION_SIZE*,
                                          D3D12_TILE_MAPPING_FLAGS) override {}
  // Unwraps the array before submission, as vkd3d cannot run a wrapper.
  void STDMETHODCALLTYPE ExecuteCommandLists(UINT NumCommandLists, ID3D12CommandList* const* ppCommandLists) override;
  void STDMETHODCALLTYPE SetMarker(UINT Metadata, const void* pData, UINT Size) override {
    vkd3d::Queue_SetMarker(inner_, Metadata, const_cast<void*>(static_cast<const void*>(pData)), Size);
  }
  void STDMETHODCALLTYPE BeginEvent(UINT Metadata, const void* pData, UINT Size) override {
    vkd3d::Queue_BeginEvent(inner_, Metadata, const_cast<void*>(static_cast<const void*>(pData)), Size);
  }
  void STDMETHODCALLTYPE EndEvent() override { vkd3d::Queue_EndEvent(inner_); }
  // Queued work: the fence gets the value when the queue reaches this point, not when the call
  // returns. The fence must be one of the bridge's, since any other object is unwrapped to null.
  HRESULT STDMETHODCALLTYPE Signal(ID3D12Fence* pFence, UINT64 Value) override {
    return static_cast<HRESULT>(vkd3d::Queue_Signal(inner_, Inner(pFence), Value));
  }
  // Holds back the queue, not the calling thread. A thread that has to wait uses
  // VkdFence::SetEventOnCompletion instead.
  HRESULT STDMETHODCALLTYPE Wait(ID3D12Fence* pFence, UINT64 Value) override {
    return static_cast<HRESULT>(vkd3d::Queue_Wait(inner_, Inner(pFence), Value));
  }
  // Gives ticks per second, to turn timestamp differences into time: at a frequency of 1000000, a
  // difference of 500 ticks is half a millisecond.
  HRESULT STDMETHODCALLTYPE GetTimestampFrequency(UINT64* pFrequency) override {
    return static_cast<HRESULT>(
        vkd3d::Queue_GetTimestampFrequency(inner_, const_cast<void*>(static_cast<const void*>(pFrequency))));
  }
  // The two timestamps are sampled together, so that GPU times can be placed on the CPU's clock.
  // Both outputs are written by vkd3d directly.
  HRESULT STDMETHODCALLTYPE GetClockCalibration(UINT64* pGpuTimestamp, UINT64* pCpuTimestamp) override {
    return static_cast<HRESULT>(
        vkd3d::Queue_GetClockCalibration(inner_, const_cast<void*>(static_cast<const void*>(pGpuTimestamp)),
                                         const_cast<void*>(static_cast<const void*>(pCpuTimestamp))));
  }
  // The record holds plain values, so it can be returned without any unwrapping.
  D3D12_COMMAND_QUEUE_DESC STDMETHODCALLTYPE GetDesc() override {
    D3D12_COMMAND_QUEUE_DESC out{};
    vkd3d::Queue_GetDesc(inner_, &out);
    return out;
  }
};

// ID3D12CommandAllocator.
class VkdAllocator final : public VkdChild<ID3D12CommandAllocator> {
 public:
  VkdAllocator(void* inner, VkdDevice* device);
  // Reuses the memory behind the recorded commands, so the GPU must have finished the lists that
  // were recorded from this allocator. Wait on a fence before calling it.
  HRESULT STDMETHODCALLTYPE Reset() override { return static_cast<HRESULT>(vkd3d::Allocator_Reset(inner_)); }
};

// ID3D12GraphicsCommandList2 (vkd3d 1.2's newest list).
class VkdList final : public VkdChild<ID3D12GraphicsCommandList2> {
 public:
  VkdList(void* inner, VkdDevice* device);
  // Goes through the CommandList_ function, not a List_ one, because GetType belongs to the base
  // interface ID3D12CommandList.
  D3D12_COMMAND_LIST_TYPE STDMETHODCALLTYPE GetType() override {
    return static_cast<D3D12_COMMAND_LIST_TYPE>(vkd3d::CommandList_GetType(inner_));
  }
  // Recording methods return nothing, so a mistake made while recording shows up in this result. A
  // list has to be closed before it is given to ExecuteCommandLists.
  HRESULT STDMETHODCALLTYPE Close() override { return static_cast<HRESULT>(vkd3d::List_Close(inner_)); }
  // Opens a closed list again on the given allocator. The allocator is required, the pipeline
  // state may be null, and both are unwrapped because vkd3d keeps using them while recording.
  HRESULT STDMETHODCALLTYPE Reset(ID3D12CommandAllocator* pAllocator, ID3D12PipelineState* pInitialState) override {
    return static_cast<HRESULT>(vkd3d::List_Reset(inner_, Inner(pAllocator), Inner(pInitialState)));
  }
  // Returns the list to its starting state without closing it. A null state is allowed and stays
  // null.
  void STDMETHODCALLTYPE ClearState(ID3D12PipelineState* pPipelineState) override {
    vkd3d::List_ClearState(inner_, Inner(pPipelineState));
  }
  void STDMETHODCALLTYPE DrawInstanced(UINT VertexCountPerInstance, UINT InstanceCount, UINT StartVertexLocation,
                                       UINT StartInstanceLocation) override {
    vkd3d::List_DrawInstanced(inner_, VertexCountPerInstance, InstanceCount, StartVertexLocation,
                              StartInstanceLocation);
  }
  // BaseVertexLocation is signed, as it is added to each index read: index 5 with a base of -2
  // fetches vertex 3. The other values are unsigned, so keep the types as they are when
  // forwarding.
  void STDMETHODCALLTYPE DrawIndexedInstanced(UINT IndexCountPerInstance, UINT InstanceCount, UINT StartIndexLocation,
                                              INT BaseVertexLocation, UINT StartInstanceLocation) override {
    vkd3d::List_DrawIndexedInstanced(inner_, IndexCountPerInstance, InstanceCount, StartIndexLocation,
                                     BaseVertexLocation, StartInstanceLocation);
  }
  void STDMETHODCALLTYPE Dispatch(UINT ThreadGroupCountX, UINT ThreadGroupCountY, UINT ThreadGroupCountZ) override {
    vkd3d::List_Dispatch(inner_, ThreadGroupCountX, ThreadGroupCountY, ThreadGroupCountZ);
  }
  // Destination comes before source, as in the other copy methods, and mixing them up would still
  // compile because both are resources. Offsets and length are in bytes.
  void STDMETHODCALLTYPE CopyBufferRegion(ID3D12Resource* pDstBuffer, UINT64 DstOffset, ID3D12Resource* pSrcBuffer,
                                          UINT64 SrcOffset, UINT64 NumBytes) override {
    vkd3d::List_CopyBufferRegion(inner_, Inner(pDstBuffer), DstOffset, Inner(pSrcBuffer), SrcOffset, NumBytes);
  }
  // Implemented in the .cpp file, because resource pointers sit inside the two records and must be
  // exchanged there first.
  void STDMETHODCALLTYPE CopyTextureRegion(const D3D12_TEXTURE_COPY_LOCATION* pDst, UINT DstX, UINT DstY, UINT DstZ,
                                           const D3D12_TEXTURE_COPY_LOCATION* pSrc, const D3D12_BOX* pSrcBox) override;
  void STDMETHODCALLTYPE CopyResource(ID3D12Resource* pDstResource, ID3D12Resource* pSrcResource) override {
    vkd3d::List_CopyResource(inner_, Inner(pDstResource), Inner(pSrcResource));
  }
  // The direction of the copy is decided by Flags, not by the order of the arguments: the tiled
  // resource comes first even when the data flows from it into the buffer.
  void STDMETHODCALLTYPE CopyTiles(ID3D12Resource* pTiledResource,
                                   const D3D12_TILED_RESOURCE_COORDINATE* pTileRegionStartCoordinate,
                                   const D3D12_TILE_REGION_SIZE* pTileRegionSize, ID3D12Resource* pBuffer,
                                   UINT64 BufferStartOffsetInBytes, D3D12_TILE_COPY_FLAGS Flags) override {
    vkd3d::List_CopyTiles(inner_, Inner(pTiledResource),
                          const_cast<void*>(static_cast<const void*>(pTileRegionStartCoordinate)),
                          const_cast<void*>(static_cast<const void*>(pTileRegionSize)), Inner(pBuffer),
                          BufferStartOffsetInBytes, static_cast<int>(Flags));
  }
  // Format is passed as a plain int, like the other enumerations here, so the forwarding functions
  // need not share enum types with this header.
  void STDMETHODCALLTYPE ResolveSubresource(ID3D12Resource* pDstResource, UINT DstSubresource,
                                            ID3D12Resource* pSrcResource, UINT SrcSubresource,
                                            DXGI_FORMAT Format) override {
    vkd3d::List_ResolveSubresource(inner_, Inner(pDstResource), DstSubresource, Inner(pSrcResource), SrcSubresource,
                                   static_cast<int>(Format));
  }
  void STDMETHODCALLTYPE IASetPrimitiveTopology(D3D12_PRIMITIVE_TOPOLOGY PrimitiveTopology) override {
    vkd3d::List_IASetPrimitiveTopology(inner_, static_cast<int>(PrimitiveTopology));
  }
  // The array is read during the call and holds plain numbers, so it goes through in place without
  // a copy.
  void STDMETHODCALLTYPE RSSetViewports(UINT NumViewports, const D3D12_VIEWPORT* pViewports) override {
    vkd3d::List_RSSetViewports(inner_, NumViewports, const_cast<void*>(static_cast<const void*>(pViewports)));
  }
  void STDMETHODCALLTYPE RSSetScissorRects(UINT NumRects, const D3D12_RECT* pRects) override {
    vkd3d::List_RSSetScissorRects(inner_, NumRects, const_cast<void*>(static_cast<const void*>(pRects)));
  }
  // BlendFactor points to four floats, one for each colour channel. Null selects a factor of 1 for
  // all four.
  void STDMETHODCALLTYPE OMSetBlendFactor(const FLOAT* BlendFactor) override {
    vkd3d::List_OMSetBlendFactor(inner_, const_cast<void*>(static_cast<const void*>(BlendFactor)));
  }
  void STDMETHODCALLTYPE OMSetStencilRef(UINT StencilRef) override { vkd3d::List_OMSetStencilRef(inner_, StencilRef); }
  void STDMETHODCALLTYPE SetPipelineState(ID3D12PipelineState* pPipelineState) override {
    vkd3d::List_SetPipelineState(inner_, Inner(pPipelineState));
  }
  // Implemented in the .cpp file: the pointers to unwrap lie inside a union, so the barrier type
  // has to be looked at first.
  void STDMETHODCALLTYPE ResourceBarrier(UINT NumBarriers, const D3D12_RESOURCE_BARRIER* pBarriers) override;
  // The bundle is unwrapped like any other object. It has to be a closed list of the bundle type,
  // recorded through this bridge.
  void STDMETHODCALLTYPE ExecuteBundle(ID3D12GraphicsCommandList* pCommandList) override {
    vkd3d::List_ExecuteBundle(inner_, Inner(pCommandList));
  }
  // Sets the heaps that later descriptor tables refer to, so it comes before the calls that set
  // those tables.
  void STDMETHODCALLTYPE SetDescriptorHeaps(UINT NumDescriptorHeaps,
                                            ID3D12DescriptorHeap* const* ppDescriptorHeaps) override;
  // Compute and graphics keep separate root signatures and root arguments on one list, so this
  // does not affect draws. Setting a different signature makes the earlier root arguments of that
  // side stale.
  void STDMETHODCALLTYPE SetComputeRootSignature(ID3D12RootSignature* pRootSignature) override {
    vkd3d::List_SetComputeRootSignature(inner_, Inner(pRootSignature));
  }
  void STDMETHODCALLTYPE SetGraphicsRootSignature(ID3D12RootSignature* pRootSignature) override {
    vkd3d::List_SetGraphicsRootSignature(inner_, Inner(pRootSignature));
  }
  // A GPU handle is a value from one of vkd3d's shader-visible heaps, so its number is passed on.
  // The heap it points into has to be set on the list through SetDescriptorHeaps.
  void STDMETHODCALLTYPE SetComputeRootDescriptorTable(UINT RootParameterIndex,
                                                       D3D12_GPU_DESCRIPTOR_HANDLE BaseDescriptor) override {
    vkd3d::List_SetComputeRootDescriptorTable(inner_, RootParameterIndex, BaseDescriptor.ptr);
  }
  void STDMETHODCALLTYPE SetGraphicsRootDescriptorTable(UINT RootParameterIndex,
                                                        D3D12_GPU_DESCRIPTOR_HANDLE BaseDescriptor) override {
    vkd3d::List_SetGraphicsRootDescriptorTable(inner_, RootParameterIndex, BaseDescriptor.ptr);
  }
  // The offset counts 32-bit values from the start of the parameter, not bytes: an offset of 3 is
  // the fourth constant.
  void STDMETHODCALLTYPE SetComputeRoot32BitConstant(UINT RootParameterIndex, UINT SrcData,
                                                     UINT DestOffsetIn32BitValues) override {
    vkd3d::List_SetComputeRoot32BitConstant(inner_, RootParameterIndex, SrcData, DestOffsetIn32BitValues);
  }
  void STDMETHODCALLTYPE SetGraphicsRoot32BitConstant(UINT RootParameterIndex, UINT SrcData,
                                                      UINT DestOffsetIn32BitValues) override {
    vkd3d::List_SetGraphicsRoot32BitConstant(inner_, RootParameterIndex, SrcData, DestOffsetIn32BitValues);
  }
  // pSrcData points to Num32BitValuesToSet values of four bytes each. Setting 2 values at offset 3
  // reads 8 bytes and changes constants 3 and 4, leaving the others as they were.
  void STDMETHODCALLTYPE SetComputeRoot32BitConstants(UINT RootParameterIndex, UINT Num32BitValuesToSet,
                                                      const void* pSrcData, UINT DestOffsetIn32BitValues) override {
    vkd3d::List_SetComputeRoot32BitConstants(inner_, RootParameterIndex, Num32BitValuesToSet,
                                             const_cast<void*>(static_cast<const void*>(pSrcData)),
                                             DestOffsetIn32BitValues);
  }
  void STDMETHODCALLTYPE SetGraphicsRoot32BitConstants(UINT RootParameterIndex, UINT Num32BitValuesToSet,
                                                       const void* pSrcData, UINT DestOffsetIn32BitValues) override {
    vkd3d::List_SetGraphicsRoot32BitConstants(inner_, RootParameterIndex, Num32BitValuesToSet,
                                              const_cast<void*>(static_cast<const void*>(pSrcData)),
                                              DestOffsetIn32BitValues);
  }
  // BufferLocation is an address, not an interface pointer. It comes from
  // VkdResource::GetGPUVirtualAddress, possibly with an offset added, and is vkd3d's own value, so
  // it needs no translation. The same holds for the other root views below.
  void STDMETHODCALLTYPE SetComputeRootConstantBufferView(UINT RootParameterIndex,
                                                          D3D12_GPU_VIRTUAL_ADDRESS BufferLocation) override {
    vkd3d::List_SetComputeRootConstantBufferView(inner_, RootParameterIndex, BufferLocation);
  }
  void STDMETHODCALLTYPE SetGraphicsRootConstantBufferView(UINT RootParameterIndex,
                                                           D3D12_GPU_VIRTUAL_ADDRESS BufferLocation) override {
    vkd3d::List_SetGraphicsRootConstantBufferView(inner_, RootParameterIndex, BufferLocation);
  }
  void STDMETHODCALLTYPE SetComputeRootShaderResourceView(UINT RootParameterIndex,
                                                          D3D12_GPU_VIRTUAL_ADDRESS BufferLocation) override {
    vkd3d::List_SetComputeRootShaderResourceView(inner_, RootParameterIndex, BufferLocation);
  }
  void STDMETHODCALLTYPE SetGraphicsRootShaderResourceView(UINT RootParameterIndex,
                                                           D3D12_GPU_VIRTUAL_ADDRESS BufferLocation) override {
    vkd3d::List_SetGraphicsRootShaderResourceView(inner_, RootParameterIndex, BufferLocation);
  }
  void STDMETHODCALLTYPE SetComputeRootUnorderedAccessView(UINT RootParameterIndex,
                                                           D3D12_GPU_VIRTUAL_ADDRESS BufferLocation) override {
    vkd3d::List_SetComputeRootUnorderedAccessView(inner_, RootParameterIndex, BufferLocation);
  }
  void STDMETHODCALLTYPE SetGraphicsRootUnorderedAccessView(UINT RootParameterIndex,
                                                            D3D12_GPU_VIRTUAL_ADDRESS BufferLocation) override {
    vkd3d::List_SetGraphicsRootUnorderedAccessView(inner_, RootParameterIndex, BufferLocation);
  }
  // The view names its buffer by GPU address, size and format, so nothing in it has to be
  // unwrapped. A null view unbinds the index buffer.
  void STDMETHODCALLTYPE IASetIndexBuffer(const D3D12_INDEX_BUFFER_VIEW* pView) override {
    vkd3d::List_IASetIndexBuffer(inner_, const_cast<void*>(static_cast<const void*>(pView)));
  }
  // Entry i of pViews goes to slot StartSlot + i: with StartSlot 2 and 3 views, slots 2, 3 and 4
  // change and the others keep their buffers.
  void STDMETHODCALLTYPE IASetVertexBuffers(UINT StartSlot, UINT NumViews,
                                            const D3D12_VERTEX_BUFFER_VIEW* pViews) override {
    vkd3d::List_IASetVertexBuffers(inner_, StartSlot, NumViews, const_cast<void*>(static_cast<const void*>(pViews)));
  }
  // Like vertex buffers, the targets are named by GPU address, including the place where the
  // filled size is written.
  void STDMETHODCALLTYPE SOSetTargets(UINT StartSlot, UINT NumViews,
                                      const D3D12_STREAM_OUTPUT_BUFFER_VIEW* pViews) override {
    vkd3d::List_SOSetTargets(inner_, StartSlot, NumViews, const_cast<void*>(static_cast<const void*>(pViews)));
  }
  // The flag decides how the first array is read. With 3 targets and FALSE it holds three handles;
  // with TRUE it holds one, and the other two follow it in the heap. The array is therefore passed
  // as a pointer and its length is not assumed here. A null depth handle binds no depth target.
  void STDMETHODCALLTYPE OMSetRenderTargets(UINT NumRenderTargetDescriptors,
                                            const D3D12_CPU_DESCRIPTOR_HANDLE* pRenderTargetDescriptors,
                                            BOOL RTsSingleHandleToDescriptorRange,
                                            const D3D12_CPU_DESCRIPTOR_HANDLE* pDepthStencilDescriptor) override {
    vkd3d::List_OMSetRenderTargets(
        inner_, NumRenderTargetDescriptors, const_cast<void*>(static_cast<const void*>(pRenderTargetDescriptors)),
        RTsSingleHandleToDescriptorRange, const_cast<void*>(static_cast<const void*>(pDepthStencilDescriptor)));
  }
  // ClearFlags selects depth, stencil or both, and the value for a part not selected is ignored.
  // With NumRects 0 the whole view is cleared and pRects may be null.
  void STDMETHODCALLTYPE ClearDepthStencilView(D3D12_CPU_DESCRIPTOR_HANDLE DepthStencilView,
                                               D3D12_CLEAR_FLAGS ClearFlags, FLOAT Depth, UINT8 Stencil, UINT NumRects,
                                               const D3D12_RECT* pRects) override {
    vkd3d::List_ClearDepthStencilView(inner_, DepthStencilView.ptr, static_cast<int>(ClearFlags), Depth, Stencil,
                                      NumRects, const_cast<void*>(static_cast<const void*>(pRects)));
  }
  // ColorRGBA points to four floats. The handle is a CPU handle, passed as its number, and the
  // target does not have to be bound at the time.
  void STDMETHODCALLTYPE ClearRenderTargetView(D3D12_CPU_DESCRIPTOR_HANDLE RenderTargetView, const FLOAT* ColorRGBA,
                                               UINT NumRects, const D3D12_RECT* pRects) override {
    vkd3d::List_ClearRenderTargetView(inner_, RenderTargetView.ptr,
                                      const_cast<void*>(static_cast<const void*>(ColorRGBA)), NumRects,
                                      const_cast<void*>(static_cast<const void*>(pRects)));
  }
  // The same view is named twice, by a GPU handle in a heap set on the list and by a CPU handle,
  // and the resource is given as well. Keep the GPU handle first: both are passed as numbers, so a
  // swap would not be caught by the types.
  void STDMETHODCALLTYPE ClearUnorderedAccessViewUint(D3D12_GPU_DESCRIPTOR_HANDLE ViewGPUHandleInCurrentHeap,
                                                      D3D12_CPU_DESCRIPTOR_HANDLE ViewCPUHandle,
                                                      ID3D12Resource* pResource, const UINT* Values, UINT NumRects,
                                                      const D3D12_RECT* pRects) override {
    vkd3d::List_ClearUnorderedAccessViewUint(inner_, ViewGPUHandleInCurrentHeap.ptr, ViewCPUHandle.ptr,
                                             Inner(pResource), const_cast<void*>(static_cast<const void*>(Values)),
                                             NumRects, const_cast<void*>(static_cast<const void*>(pRects)));
  }
  // Differs from the Uint form in the type of the four values: these are converted to the view's
  // format, while the integers are written as bit patterns.
  void STDMETHODCALLTYPE ClearUnorderedAccessViewFloat(D3D12_GPU_DESCRIPTOR_HANDLE ViewGPUHandleInCurrentHeap,
                                                       D3D12_CPU_DESCRIPTOR_HANDLE ViewCPUHandle,
                                                       ID3D12Resource* pResource, const FLOAT* Values, UINT NumRects,
                                                       const D3D12_RECT* pRects) override {
    vkd3d::List_ClearUnorderedAccessViewFloat(inner_, ViewGPUHandleInCurrentHeap.ptr, ViewCPUHandle.ptr,
                                              Inner(pResource), const_cast<void*>(static_cast<const void*>(Values)),
                                              NumRects, const_cast<void*>(static_cast<const void*>(pRects)));
  }
  // pRegion is optional; null discards the whole resource. Its contents are undefined afterwards.
  void STDMETHODCALLTYPE DiscardResource(ID3D12Resource* pResource, const D3D12_DISCARD_REGION* pRegion) override {
    vkd3d::List_DiscardResource(inner_, Inner(pResource), const_cast<void*>(static_cast<const void*>(pRegion)));
  }
  // Index picks one slot in the heap. Timestamps have no beginning and use EndQuery alone.
  void STDMETHODCALLTYPE BeginQuery(ID3D12QueryHeap* pQueryHeap, D3D12_QUERY_TYPE Type, UINT Index) override {
    vkd3d::List_BeginQuery(inner_, Inner(pQueryHeap), static_cast<int>(Type), Index);
  }
  void STDMETHODCALLTYPE EndQuery(ID3D12QueryHeap* pQueryHeap, D3D12_QUERY_TYPE Type, UINT Index) override {
    vkd3d::List_EndQuery(inner_, Inner(pQueryHeap), static_cast<int>(Type), Index);
  }
  // Turns heap slots StartIndex to StartIndex + NumQueries - 1 into values in the destination
  // buffer. With 8-byte results, 4 queries resolved at offset 16 fill bytes 16 to 47. The offset
  // must be a multiple of 8.
  void STDMETHODCALLTYPE ResolveQueryData(ID3D12QueryHeap* pQueryHeap, D3D12_QUERY_TYPE Type, UINT StartIndex,
                                          UINT NumQueries, ID3D12Resource* pDestinationBuffer,
                                          UINT64 AlignedDestinationBufferOffset) override {
    vkd3d::List_ResolveQueryData(inner_, Inner(pQueryHeap), static_cast<int>(Type), StartIndex, NumQueries,
                                 Inner(pDestinationBuffer), AlignedDestinationBufferOffset);
  }
  // A null buffer turns predication off, so the null that Inner returns for it carries a meaning
  // and must reach vkd3d.
  void STDMETHODCALLTYPE SetPredication(ID3D12Resource* pBuffer, UINT64 AlignedBufferOffset,
                                        D3D12_PREDICATION_OP Operation) override {
    vkd3d::List_SetPredication(inner_, Inner(pBuffer), AlignedBufferOffset, static_cast<int>(Operation));
  }
  void STDMETHODCALLTYPE SetMarker(UINT Metadata, const void* pData, UINT Size) override {
    vkd3d::List_SetMarker(inner_, Metadata, const_cast<void*>(static_cast<const void*>(pData)), Size);
  }
  void STDMETHODCALLTYPE BeginEvent(UINT Metadata, const void* pData, UINT Size) override {
    vkd3d::List_BeginEvent(inner_, Metadata, const_cast<void*>(static_cast<const void*>(pData)), Size);
  }
  void STDMETHODCALLTYPE EndEvent() override { vkd3d::List_EndEvent(inner_); }
  // The count buffer is optional. Without it MaxCommandCount commands run; with it the smaller of
  // the two numbers counts, so a maximum of 8 and a stored count of 5 give 5 commands. Both
  // buffers and the command signature are unwrapped, and the two offsets are in bytes.
  void STDMETHODCALLTYPE ExecuteIndirect(ID3D12CommandSignature* pCommandSignature, UINT MaxCommandCount,
                                         ID3D12Resource* pArgumentBuffer, UINT64 ArgumentBufferOffset,
                                         ID3D12Resource* pCountBuffer, UINT64 CountBufferOffset) override {
    vkd3d::List_ExecuteIndirect(inner_, Inner(pCommandSignature), MaxCommandCount, Inner(pArgumentBuffer),
                                ArgumentBufferOffset, Inner(pCountBuffer), CountBufferOffset);
  }
  // Implemented in the .cpp file, since the dependent resources arrive as an array that must be
  // unwrapped first.
  void STDMETHODCALLTYPE
  AtomicCopyBufferUINT(ID3D12Resource* pDstBuffer, UINT64 DstOffset, ID3D12Resource* pSrcBuffer, UINT64 SrcOffset,
                       UINT Dependencies, ID3D12Resource* const* ppDependentResources,
                       const D3D12_SUBRESOURCE_RANGE_UINT64* pDependentSubresourceRanges) override;
  void STDMETHODCALLTYPE
  AtomicCopyBufferUINT64(ID3D12Resource* pDstBuffer, UINT64 DstOffset, ID3D12Resource* pSrcBuffer, UINT64 SrcOffset,
                         UINT Dependencies, ID3D12Resource* const* ppDependentResources,
                         const D3D12_SUBRESOURCE_RANGE_UINT64* pDependentSubresourceRanges) override;
  // The List1_ functions reach methods that ID3D12GraphicsCommandList1 adds. They take the same
  // inner_ as the List_ functions, because each list interface extends the one before it and
  // shares its address.
  void STDMETHODCALLTYPE OMSetDepthBounds(FLOAT Min, FLOAT Max) override {
    vkd3d::List1_OMSetDepthBounds(inner_, Min, Max);
  }
  // pSamplePositions holds NumSamplesPerPixel times NumPixels entries: 4 samples over 4 pixels
  // need 16. Two zeros go back to the standard positions.
  void STDMETHODCALLTYPE SetSamplePositions(UINT NumSamplesPerPixel, UINT NumPixels,
                                            D3D12_SAMPLE_POSITION* pSamplePositions) override {
    vkd3d::List1_SetSamplePositions(inner_, NumSamplesPerPixel, NumPixels,
                                    const_cast<void*>(static_cast<const void*>(pSamplePositions)));
  }
  // The destination is given as a corner and the source as a rectangle, so the size comes from
  // pSrcRect; null means the whole source subresource. ResolveMode chooses how the samples are
  // combined.
  void STDMETHODCALLTYPE ResolveSubresourceRegion(ID3D12Resource* pDstResource, UINT DstSubresource, UINT DstX,
                                                  UINT DstY, ID3D12Resource* pSrcResource, UINT SrcSubresource,
                                                  D3D12_RECT* pSrcRect, DXGI_FORMAT Format,
                                                  D3D12_RESOLVE_MODE ResolveMode) override {
    vkd3d::List1_ResolveSubresourceRegion(inner_, Inner(pDstResource), DstSubresource, DstX, DstY, Inner(pSrcResource),
                                          SrcSubresource, const_cast<void*>(static_cast<const void*>(pSrcRect)),
                                          static_cast<int>(Format), static_cast<int>(ResolveMode));
  }
  void STDMETHODCALLTYPE SetViewInstanceMask(UINT Mask) override { vkd3d::List1_SetViewInstanceMask(inner_, Mask); }
  // The List2_ function belongs to ID3D12GraphicsCommandList2, the last version VkdList lists.
  // Each parameter holds a GPU address and a 32-bit value, so no pointer is exchanged. pModes may
  // be null, which gives all writes the default mode.
  void STDMETHODCALLTYPE WriteBufferImmediate(UINT Count, const D3D12_WRITEBUFFERIMMEDIATE_PARAMETER* pParams,
                                              const D3D12_WRITEBUFFERIMMEDIATE_MODE* pModes) override {
    vkd3d::List2_WriteBufferImmediate(inner_, Count, const_cast<void*>(static_cast<const void*>(pParams)),
                                      const_cast<void*>(static_cast<const void*>(pModes)));
  }
};

// ID3D12Fence. A null event is never handed to vkd3d (it would crash): the
// wait it stands for is made on an event of our own.
class VkdFence final : public VkdChild<ID3D12Fence> {
 public:
  VkdFence(void* inner, VkdDevice* device);
  // Reads the value without waiting. It may already be out of date when it returns, but for a
  // fence whose signalled values only grow, a value once seen as reached stays reached.
  UINT64 STDMETHODCALLTYPE GetCompletedValue() override {
    return static_cast<UINT64>(vkd3d::Fence_GetCompletedValue(inner_));
  }
  // With an event the call returns at once and the event is signalled later; with null it returns
  // only when the value is reached, so do not pass null on the thread that has to make the signal.
  HRESULT STDMETHODCALLTYPE SetEventOnCompletion(UINT64 Value, HANDLE hEvent) override;
  // Sets the value from the CPU immediately, unlike VkdQueue::Signal, which waits for its turn in
  // the queue.
  HRESULT STDMETHODCALLTYPE Signal(UINT64 Value) override {
    return static_cast<HRESULT>(vkd3d::Fence_Signal(inner_, Value));
  }
};

// ID3D12Resource.
class VkdResource final : public VkdChild<ID3D12Resource> {
 public:
  VkdResource(void* inner, VkdDevice* device);
  // A null read range says the CPU may read everything, while a range whose End equals its Begin
  // says it reads nothing. ppData receives vkd3d's own pointer, so the caller writes to the memory
  // directly and the bridge is not involved.
  HRESULT STDMETHODCALLTYPE Map(UINT Subresource, const D3D12_RANGE* pReadRange, void** ppData) override {
    return static_cast<HRESULT>(vkd3d::Resource_Map(inner_, Subresource,
                                                    const_cast<void*>(static_cast<const void*>(pReadRange)),
                                                    const_cast<void*>(static_cast<const void*>(ppData))));
  }
  // A null written range means that all of it may have been changed; an empty range says nothing
  // was written. This is the counterpart of Map, and each successful Map needs one.
  void STDMETHODCALLTYPE Unmap(UINT Subresource, const D3D12_RANGE* pWrittenRange) override {
    vkd3d::Resource_Unmap(inner_, Subresource, const_cast<void*>(static_cast<const void*>(pWrittenRange)));
  }
  // Describes the resource as vkd3d holds it, which can differ from the caller's description in
  // values left open at creation, such as a mip count of 0.
  D3D12_RESOURCE_DESC STDMETHODCALLTYPE GetDesc() override {
    D3D12_RESOURCE_DESC out{};
    vkd3d::Resource_GetDesc(inner_, &out);
    return out;
  }
  // The caller may do arithmetic on this address and pass it to the root view and buffer view
  // methods of VkdList, which hand it back to vkd3d as it is.
  D3D12_GPU_VIRTUAL_ADDRESS STDMETHODCALLTYPE GetGPUVirtualAddress() override {
    return static_cast<D3D12_GPU_VIRTUAL_ADDRESS>(vkd3d::Resource_GetGPUVirtualAddress(inner_));
  }
  // The pitches describe the caller's memory, not the texture: a box 2 rows high with a row pitch
  // of 256 takes its second row from byte 256 of pSrcData. A null box means the whole subresource.
  HRESULT STDMETHODCALLTYPE WriteToSubresource(UINT DstSubresource, const D3D12_BOX* pDstBox, const void* pSrcData,
                                               UINT SrcRowPitch, UINT SrcDepthPitch) override {
    return static_cast<HRESULT>(vkd3d::Resource_WriteToSubresource(
        inner_, DstSubresource, const_cast<void*>(static_cast<const void*>(pDstBox)),
        const_cast<void*>(static_cast<const void*>(pSrcData)), SrcRowPitch, SrcDepthPitch));
  }
  // The reverse of WriteToSubresource, with the pitches now describing the destination. The memory
  // behind pDstData must be large enough for the box at those pitches, as no size is passed to
  // check it.
  HRESULT STDMETHODCALLTYPE ReadFromSubresource(void* pDstData, UINT DstRowPitch, UINT DstDepthPitch,
                                                UINT SrcSubresource, const D3D12_BOX* pSrcBox) override {
    return static_cast<HRESULT>(vkd3d::Resource_ReadFromSubresource(
        inner_, const_cast<void*>(static_cast<const void*>(pDstData)), DstRowPitch, DstDepthPitch, SrcSubresource,
        const_cast<void*>(static_cast<const void*>(pSrcBox))));
  }
  // Either output may be null if the caller does not want it, and the nulls are passed on.
  HRESULT STDMETHODCALLTYPE GetHeapProperties(D3D12_HEAP_PROPERTIES* pHeapProperties,
                                              D3D12_HEAP_FLAGS* pHeapFlags) override {
    return static_cast<HRESULT>(
        vkd3d::Resource_GetHeapProperties(inner_, const_cast<void*>(static_cast<const void*>(pHeapProperties)),
                                          const_cast<void*>(static_cast<const void*>(pHeapFlags))));
  }
};

// ID3D12Heap.
class VkdHeap final : public VkdChild<ID3D12Heap> {
 public:
  VkdHeap(void* inner, VkdDevice* device);
  // Returns the heap's size, alignment, properties and flags as plain values.
  D3D12_HEAP_DESC STDMETHODCALLTYPE GetDesc() override {
    D3D12_HEAP_DESC out{};
    vkd3d::Heap_GetDesc(inner_, &out);
    return out;
  }
};

// ID3D12DescriptorHeap.
class VkdDescriptorHeap final : public VkdChild<ID3D12DescriptorHeap> {
 public:
  VkdDescriptorHeap(void* inner, VkdDevice* device);
  D3D12_DESCRIPTOR_HEAP_DESC STDMETHODCALLTYPE GetDesc() override {
    D3D12_DESCRIPTOR_HEAP_DESC out{};
    vkd3d::DescriptorHeap_GetDesc(inner_, &out);
    return out;
  }
  // The handle is vkd3d's own number, which is why VkdDevice and VkdList can pass handles back
  // without translating them. Later descriptors are reached by adding multiples of the device's
  // increment size for this heap type.
  D3D12_CPU_DESCRIPTOR_HANDLE STDMETHODCALLTYPE GetCPUDescriptorHandleForHeapStart() override {
    D3D12_CPU_DESCRIPTOR_HANDLE out{};
    vkd3d::DescriptorHeap_GetCPUDescriptorHandleForHeapStart(inner_, &out);
    return out;
  }
  // Meaningful only for heaps created as shader visible. The number differs from the CPU handle's
  // and the two must not be mixed.
  D3D12_GPU_DESCRIPTOR_HANDLE STDMETHODCALLTYPE GetGPUDescriptorHandleForHeapStart() override {
    D3D12_GPU_DESCRIPTOR_HANDLE out{};
    vkd3d::DescriptorHeap_GetGPUDescriptorHandleForHeapStart(inner_, &out);
    return out;
  }
};

// ID3D12PipelineState.
class VkdPipelineState final : public VkdChild<ID3D12PipelineState> {
 public:
  VkdPipelineState(void* inner, VkdDevice* device);
  // Hands out a wrapped blob, which the caller must release.
  HRESULT STDMETHODCALLTYPE GetCachedBlob(ID3DBlob** ppBlob) override;
};

// ID3DBlob.
class VkdBlob final : public VkdUnknown<ID3DBlob> {
 public:
  // Takes over the reference to the vkd3d blob. There is no device to hold, so the blob can
  // outlive the device wrapper.
  explicit VkdBlob(void* inner);
  // Points into the vkd3d blob's own memory. It is good only while the wrapper is referenced, so
  // copy the bytes before the last Release.
  LPVOID STDMETHODCALLTYPE GetBufferPointer() override {
    return static_cast<LPVOID>(vkd3d::Blob_GetBufferPointer(inner_));
  }
  // The size is in bytes and belongs with GetBufferPointer; the data need not end in a zero.
  SIZE_T STDMETHODCALLTYPE GetBufferSize() override { return static_cast<SIZE_T>(vkd3d::Blob_GetBufferSize(inner_)); }
};

// ID3D12VersionedRootSignatureDeserializer.
class VkdDeserializer final : public VkdUnknown<ID3D12VersionedRootSignatureDeserializer> {
 public:
  // Like a blob, it exists without a device, so it takes only the object it wraps.
  explicit VkdDeserializer(void* inner);
  // The caller receives a pointer into memory that belongs to the deserializer. It must not be
  // freed, and it ends with the last reference to this wrapper.
  HRESULT STDMETHODCALLTYPE GetRootSignatureDescAtVersion(D3D_ROOT_SIGNATURE_VERSION convertToVersion,
                                                          const D3D12_VERSIONED_ROOT_SIGNATURE_DESC** ppDesc) override {
    return static_cast<HRESULT>(vkd3d::Deserializer_GetRootSignatureDescAtVersion(
        inner_, static_cast<int>(convertToVersion), const_cast<void*>(static_cast<const void*>(ppDesc))));
  }
  // Returns the description in the version it was serialized in, so check its Version field before
  // reading the union. The memory is the deserializer's here as well.
  const D3D12_VERSIONED_ROOT_SIGNATURE_DESC* STDMETHODCALLTYPE GetUnconvertedRootSignatureDesc() override {
    return static_cast<const D3D12_VERSIONED_ROOT_SIGNATURE_DESC*>(
        vkd3d::Deserializer_GetUnconvertedRootSignatureDesc(inner_));
  }
};
// The interfaces without methods of their own.
class VkdRootSignature final : public VkdChild<ID3D12RootSignature> {
 public:
  // This object matters mainly as an argument: the pipeline, command signature and list methods
  // unwrap it with Inner, and the methods callers can use on it come from VkdChild and its bases.
  VkdRootSignature(void* inner, VkdDevice* device);
};

// Passed to the query methods of VkdList, which unwrap it. It has no way to read results; they
// come through ResolveQueryData.
class VkdQueryHeap final : public VkdChild<ID3D12QueryHeap> {
 public:
  VkdQueryHeap(void* inner, VkdDevice* device);
};

// Used by VkdList::ExecuteIndirect. It fixes how the bytes of the argument buffer are read,
// including the stride between two commands.
class VkdCommandSignature final : public VkdChild<ID3D12CommandSignature> {
 public:
  VkdCommandSignature(void* inner, VkdDevice* device);
};

}  // namespace hv::test::d3d12

// Default bodies of the recording fake Direct3D 12 runtime's objects: every
// method of each interface records its call in the runtime and answers
// E_NOTIMPL (or zero, or nothing). The fakes of fake_objects.h derive from
// these and give real behaviour to the methods the back end calls; a call
// that reaches a default shows in the runtime's calls and fails the way a
// runtime without the method would. Declared from directx-headers-dev's
// interfaces (and native.h's ID3D12GraphicsCommandList9).
#pragma once

#include "support/d3d12/fake_com.h"
#include "support/d3d12/fake_runtime.h"

namespace hv::test::d3d12 {

// ID3D12Device5: every method records its call and answers E_NOTIMPL or zero.
class DeviceDefaults : public FakeNamed<ID3D12Device5> {
 public:
  using FakeNamed<ID3D12Device5>::FakeNamed;
  // The base is a concrete instantiation, not a template of a still unknown I, so runtime_ is
  // found here without the this-> that the templates in fake_com.h need.
  UINT STDMETHODCALLTYPE GetNodeCount() override {
    runtime_.Unimplemented("ID3D12Device::GetNodeCount");
    // The HRESULT is dropped on purpose of type: E_NOTIMPL is 0x80004001, which as a UINT would
    // read as 2147500033 nodes. The braces give 0, a count that no working device has.
    return {};
  }
  // The parameters have no names because none is read. The out pointer is not written either, so
  // after the failure it holds whatever the caller put there.
  HRESULT STDMETHODCALLTYPE CreateCommandQueue(const D3D12_COMMAND_QUEUE_DESC *, REFIID, void **) override {
    return runtime_.Unimplemented("ID3D12Device::CreateCommandQueue");
  }
  // The recorded text is the interface that first declares the method, then the method. Methods
  // that later interfaces add carry the later name, such as ID3D12Device1.
  HRESULT STDMETHODCALLTYPE CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE, REFIID, void **) override {
    return runtime_.Unimplemented("ID3D12Device::CreateCommandAllocator");
  }
  // Graphics, compute and stream pipelines have separate methods here with no forwarding between
  // them, so overriding one leaves the other two failing.
  HRESULT STDMETHODCALLTYPE CreateGraphicsPipelineState(const D3D12_GRAPHICS_PIPELINE_STATE_DESC *, REFIID,
                                                        void **) override {
    return runtime_.Unimplemented("ID3D12Device::CreateGraphicsPipelineState");
  }
  HRESULT STDMETHODCALLTYPE CreateComputePipelineState(const D3D12_COMPUTE_PIPELINE_STATE_DESC *, REFIID,
                                                       void **) override {
    return runtime_.Unimplemented("ID3D12Device::CreateComputePipelineState");
  }
  // The real call hands out a list that is already open for recording. Here no list exists
  // afterwards, so there is nothing to Close or Reset.
  HRESULT STDMETHODCALLTYPE CreateCommandList(UINT, D3D12_COMMAND_LIST_TYPE, ID3D12CommandAllocator *,
                                              ID3D12PipelineState *, REFIID, void **) override {
    return runtime_.Unimplemented("ID3D12Device::CreateCommandList");
  }
  // The caller's feature structure keeps the contents it came with. What a caller that ignores the
  // failure takes for support depends on how it filled the structure beforehand.
  HRESULT STDMETHODCALLTYPE CheckFeatureSupport(D3D12_FEATURE, void *, UINT) override {
    return runtime_.Unimplemented("ID3D12Device::CheckFeatureSupport");
  }
  HRESULT STDMETHODCALLTYPE CreateDescriptorHeap(const D3D12_DESCRIPTOR_HEAP_DESC *, REFIID, void **) override {
    return runtime_.Unimplemented("ID3D12Device::CreateDescriptorHeap");
  }
  // Zero spoils address arithmetic: start + 5 * 0 is still start, so descriptors 0 to 5 would
  // share one handle. A fake whose descriptors need places of their own has to override this.
  UINT STDMETHODCALLTYPE GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE) override {
    runtime_.Unimplemented("ID3D12Device::GetDescriptorHandleIncrementSize");
    return {};
  }
  // The serialized blob is not parsed, so a malformed one and a good one get the same answer.
  HRESULT STDMETHODCALLTYPE CreateRootSignature(UINT, const void *, SIZE_T, REFIID, void **) override {
    return runtime_.Unimplemented("ID3D12Device::CreateRootSignature");
  }
  // View methods return nothing, so a caller cannot learn that no descriptor was written. The
  // recorded name is the one sign, and it does not tell which handle was meant.
  void STDMETHODCALLTYPE CreateConstantBufferView(const D3D12_CONSTANT_BUFFER_VIEW_DESC *,
                                                  D3D12_CPU_DESCRIPTOR_HANDLE) override {
    runtime_.Unimplemented("ID3D12Device::CreateConstantBufferView");
  }
  // A null resource with a description is a legal way to ask for a null descriptor; it is recorded
  // like any other call and leaves the handle's memory alone.
  void STDMETHODCALLTYPE CreateShaderResourceView(ID3D12Resource *, const D3D12_SHADER_RESOURCE_VIEW_DESC *,
                                                  D3D12_CPU_DESCRIPTOR_HANDLE) override {
    runtime_.Unimplemented("ID3D12Device::CreateShaderResourceView");
  }
  // The second resource is the counter of the view. Neither resource is referenced or kept, so
  // their reference counts stay as they were.
  void STDMETHODCALLTYPE CreateUnorderedAccessView(ID3D12Resource *, ID3D12Resource *,
                                                   const D3D12_UNORDERED_ACCESS_VIEW_DESC *,
                                                   D3D12_CPU_DESCRIPTOR_HANDLE) override {
    runtime_.Unimplemented("ID3D12Device::CreateUnorderedAccessView");
  }
  void STDMETHODCALLTYPE CreateRenderTargetView(ID3D12Resource *, const D3D12_RENDER_TARGET_VIEW_DESC *,
                                                D3D12_CPU_DESCRIPTOR_HANDLE) override {
    runtime_.Unimplemented("ID3D12Device::CreateRenderTargetView");
  }
  void STDMETHODCALLTYPE CreateDepthStencilView(ID3D12Resource *, const D3D12_DEPTH_STENCIL_VIEW_DESC *,
                                                D3D12_CPU_DESCRIPTOR_HANDLE) override {
    runtime_.Unimplemented("ID3D12Device::CreateDepthStencilView");
  }
  void STDMETHODCALLTYPE CreateSampler(const D3D12_SAMPLER_DESC *, D3D12_CPU_DESCRIPTOR_HANDLE) override {
    runtime_.Unimplemented("ID3D12Device::CreateSampler");
  }
  // Null size arrays stand for ranges of one descriptor in the interface. As no array is read,
  // that form needs no case of its own here.
  void STDMETHODCALLTYPE CopyDescriptors(UINT, const D3D12_CPU_DESCRIPTOR_HANDLE *, const UINT *, UINT,
                                         const D3D12_CPU_DESCRIPTOR_HANDLE *, const UINT *,
                                         D3D12_DESCRIPTOR_HEAP_TYPE) override {
    runtime_.Unimplemented("ID3D12Device::CopyDescriptors");
  }
  // Not expressed through CopyDescriptors: each form records its own name, so a test can tell
  // which one was called.
  void STDMETHODCALLTYPE CopyDescriptorsSimple(UINT, D3D12_CPU_DESCRIPTOR_HANDLE, D3D12_CPU_DESCRIPTOR_HANDLE,
                                               D3D12_DESCRIPTOR_HEAP_TYPE) override {
    runtime_.Unimplemented("ID3D12Device::CopyDescriptorsSimple");
  }
  // A structure return has no room for a failure code. The braces give SizeInBytes 0 and Alignment
  // 0, so a caller gets no usable number for sizing or placing a resource.
  D3D12_RESOURCE_ALLOCATION_INFO STDMETHODCALLTYPE GetResourceAllocationInfo(UINT, UINT,
                                                                             const D3D12_RESOURCE_DESC *) override {
    runtime_.Unimplemented("ID3D12Device::GetResourceAllocationInfo");
    return {};
  }
  // Heap types are numbered from D3D12_HEAP_TYPE_DEFAULT, which is 1, so the zeroed Type names no
  // heap type at all.
  D3D12_HEAP_PROPERTIES STDMETHODCALLTYPE GetCustomHeapProperties(UINT, D3D12_HEAP_TYPE) override {
    runtime_.Unimplemented("ID3D12Device::GetCustomHeapProperties");
    return {};
  }
  // No fake object is built, so the runtime's count of live objects does not change and the caller
  // has nothing to release.
  HRESULT STDMETHODCALLTYPE CreateCommittedResource(const D3D12_HEAP_PROPERTIES *, D3D12_HEAP_FLAGS,
                                                    const D3D12_RESOURCE_DESC *, D3D12_RESOURCE_STATES,
                                                    const D3D12_CLEAR_VALUE *, REFIID, void **) override {
    return runtime_.Unimplemented("ID3D12Device::CreateCommittedResource");
  }
  HRESULT STDMETHODCALLTYPE CreateHeap(const D3D12_HEAP_DESC *, REFIID, void **) override {
    return runtime_.Unimplemented("ID3D12Device::CreateHeap");
  }
  // The offset is not compared with the heap's size, so a placement past the end fails in the same
  // way as one that would fit.
  HRESULT STDMETHODCALLTYPE CreatePlacedResource(ID3D12Heap *, UINT64, const D3D12_RESOURCE_DESC *,
                                                 D3D12_RESOURCE_STATES, const D3D12_CLEAR_VALUE *, REFIID,
                                                 void **) override {
    return runtime_.Unimplemented("ID3D12Device::CreatePlacedResource");
  }
  HRESULT STDMETHODCALLTYPE CreateReservedResource(const D3D12_RESOURCE_DESC *, D3D12_RESOURCE_STATES,
                                                   const D3D12_CLEAR_VALUE *, REFIID, void **) override {
    return runtime_.Unimplemented("ID3D12Device::CreateReservedResource");
  }
  // The HANDLE stays as it was. A caller that closes it while cleaning up must have given it a
  // known value itself.
  HRESULT STDMETHODCALLTYPE CreateSharedHandle(ID3D12DeviceChild *, const SECURITY_ATTRIBUTES *, DWORD, LPCWSTR,
                                               HANDLE *) override {
    return runtime_.Unimplemented("ID3D12Device::CreateSharedHandle");
  }
  HRESULT STDMETHODCALLTYPE OpenSharedHandle(HANDLE, REFIID, void **) override {
    return runtime_.Unimplemented("ID3D12Device::OpenSharedHandle");
  }
  // This form turns a name into a handle, which OpenSharedHandle then turns into an object; with
  // both on their defaults the chain stops at this first step.
  HRESULT STDMETHODCALLTYPE OpenSharedHandleByName(LPCWSTR, DWORD, HANDLE *) override {
    return runtime_.Unimplemented("ID3D12Device::OpenSharedHandleByName");
  }
  // Residency is not tracked: MakeResident and a later Evict both fail, and no state links the
  // two.
  HRESULT STDMETHODCALLTYPE MakeResident(UINT, ID3D12Pageable *const *) override {
    return runtime_.Unimplemented("ID3D12Device::MakeResident");
  }
  HRESULT STDMETHODCALLTYPE Evict(UINT, ID3D12Pageable *const *) override {
    return runtime_.Unimplemented("ID3D12Device::Evict");
  }
  // The start value is dropped with the other arguments, since there is no fence to hold it.
  HRESULT STDMETHODCALLTYPE CreateFence(UINT64, D3D12_FENCE_FLAGS, REFIID, void **) override {
    return runtime_.Unimplemented("ID3D12Device::CreateFence");
  }
  // S_OK is what a healthy device answers, so this failure code reads as a removed device to a
  // caller that tests it. A fake that is to look healthy has to return S_OK itself.
  HRESULT STDMETHODCALLTYPE GetDeviceRemovedReason() override {
    return runtime_.Unimplemented("ID3D12Device::GetDeviceRemovedReason");
  }
  // None of the four outputs is written and the method returns nothing. Row counts, row sizes and
  // the total that a caller sizes an upload from keep their earlier values.
  void STDMETHODCALLTYPE GetCopyableFootprints(const D3D12_RESOURCE_DESC *, UINT, UINT, UINT64,
                                               D3D12_PLACED_SUBRESOURCE_FOOTPRINT *, UINT *, UINT64 *,
                                               UINT64 *) override {
    runtime_.Unimplemented("ID3D12Device::GetCopyableFootprints");
  }
  // Without a query heap a caller has nothing to hand to the list's BeginQuery, EndQuery and
  // ResolveQueryData.
  HRESULT STDMETHODCALLTYPE CreateQueryHeap(const D3D12_QUERY_HEAP_DESC *, REFIID, void **) override {
    return runtime_.Unimplemented("ID3D12Device::CreateQueryHeap");
  }
  HRESULT STDMETHODCALLTYPE SetStablePowerState(BOOL) override {
    return runtime_.Unimplemented("ID3D12Device::SetStablePowerState");
  }
  HRESULT STDMETHODCALLTYPE CreateCommandSignature(const D3D12_COMMAND_SIGNATURE_DESC *, ID3D12RootSignature *, REFIID,
                                                   void **) override {
    return runtime_.Unimplemented("ID3D12Device::CreateCommandSignature");
  }
  // The number of subresource tilings goes in and out through one pointer. Left alone, it still
  // says how much room the caller offered, not how many entries were filled.
  void STDMETHODCALLTYPE GetResourceTiling(ID3D12Resource *, UINT *, D3D12_PACKED_MIP_INFO *, D3D12_TILE_SHAPE *,
                                           UINT *, UINT, D3D12_SUBRESOURCE_TILING *) override {
    runtime_.Unimplemented("ID3D12Device::GetResourceTiling");
  }
  // Both halves of the LUID are zero, so comparing it with the id of an adapter finds a match just
  // when that id is zero too.
  LUID STDMETHODCALLTYPE GetAdapterLuid() override {
    runtime_.Unimplemented("ID3D12Device::GetAdapterLuid");
    return {};
  }
  // Real runtimes also refuse a library, for a blob of another driver say, so a failure is
  // something a caller of this method has to expect anyway.
  HRESULT STDMETHODCALLTYPE CreatePipelineLibrary(const void *, SIZE_T, REFIID, void **) override {
    return runtime_.Unimplemented("ID3D12Device1::CreatePipelineLibrary");
  }
  // The event is not set, so a caller that ignores the failure and waits for it without a limit
  // would not be woken by this call.
  HRESULT STDMETHODCALLTYPE SetEventOnMultipleFenceCompletion(ID3D12Fence *const *, const UINT64 *, UINT,
                                                              D3D12_MULTIPLE_FENCE_WAIT_FLAGS, HANDLE) override {
    return runtime_.Unimplemented("ID3D12Device1::SetEventOnMultipleFenceCompletion");
  }
  HRESULT STDMETHODCALLTYPE SetResidencyPriority(UINT, ID3D12Pageable *const *,
                                                 const D3D12_RESIDENCY_PRIORITY *) override {
    return runtime_.Unimplemented("ID3D12Device1::SetResidencyPriority");
  }
  // The stream's subobjects decide which kind of pipeline is wanted. They are not read, so the
  // record does not tell a graphics pipeline from a compute one.
  HRESULT STDMETHODCALLTYPE CreatePipelineState(const D3D12_PIPELINE_STATE_STREAM_DESC *, REFIID, void **) override {
    return runtime_.Unimplemented("ID3D12Device2::CreatePipelineState");
  }
  HRESULT STDMETHODCALLTYPE OpenExistingHeapFromAddress(const void *, REFIID, void **) override {
    return runtime_.Unimplemented("ID3D12Device3::OpenExistingHeapFromAddress");
  }
  HRESULT STDMETHODCALLTYPE OpenExistingHeapFromFileMapping(HANDLE, REFIID, void **) override {
    return runtime_.Unimplemented("ID3D12Device3::OpenExistingHeapFromFileMapping");
  }
  // The fence is not signalled to the given value, so work made to wait for that value would not
  // be released by this call.
  HRESULT STDMETHODCALLTYPE EnqueueMakeResident(D3D12_RESIDENCY_FLAGS, UINT, ID3D12Pageable *const *, ID3D12Fence *,
                                                UINT64) override {
    return runtime_.Unimplemented("ID3D12Device3::EnqueueMakeResident");
  }
  // It takes no allocator and no first pipeline state because the real method makes a closed list.
  // It therefore stands apart from CreateCommandList and has its own name in the calls.
  HRESULT STDMETHODCALLTYPE CreateCommandList1(UINT, D3D12_COMMAND_LIST_TYPE, D3D12_COMMAND_LIST_FLAGS, REFIID,
                                               void **) override {
    return runtime_.Unimplemented("ID3D12Device4::CreateCommandList1");
  }
  HRESULT STDMETHODCALLTYPE CreateProtectedResourceSession(const D3D12_PROTECTED_RESOURCE_SESSION_DESC *, REFIID,
                                                           void **) override {
    return runtime_.Unimplemented("ID3D12Device4::CreateProtectedResourceSession");
  }
  // Does not pass on to CreateCommittedResource, even when the protected session is null. A fake
  // that overrides the older form still fails here.
  HRESULT STDMETHODCALLTYPE CreateCommittedResource1(const D3D12_HEAP_PROPERTIES *, D3D12_HEAP_FLAGS,
                                                     const D3D12_RESOURCE_DESC *, D3D12_RESOURCE_STATES,
                                                     const D3D12_CLEAR_VALUE *, ID3D12ProtectedResourceSession *,
                                                     REFIID, void **) override {
    return runtime_.Unimplemented("ID3D12Device4::CreateCommittedResource1");
  }
  HRESULT STDMETHODCALLTYPE CreateHeap1(const D3D12_HEAP_DESC *, ID3D12ProtectedResourceSession *, REFIID,
                                        void **) override {
    return runtime_.Unimplemented("ID3D12Device4::CreateHeap1");
  }
  // The numbered form is a virtual slot of its own, so an override of CreateReservedResource has
  // no effect on it.
  HRESULT STDMETHODCALLTYPE CreateReservedResource1(const D3D12_RESOURCE_DESC *, D3D12_RESOURCE_STATES,
                                                    const D3D12_CLEAR_VALUE *, ID3D12ProtectedResourceSession *, REFIID,
                                                    void **) override {
    return runtime_.Unimplemented("ID3D12Device4::CreateReservedResource1");
  }
  // Sizes could come back in two places. The returned total is zeroed while the array of
  // per-resource entries is left alone, so the two need not agree.
  D3D12_RESOURCE_ALLOCATION_INFO STDMETHODCALLTYPE
  GetResourceAllocationInfo1(UINT, UINT, const D3D12_RESOURCE_DESC *, D3D12_RESOURCE_ALLOCATION_INFO1 *) override {
    runtime_.Unimplemented("ID3D12Device4::GetResourceAllocationInfo1");
    return {};
  }
  HRESULT STDMETHODCALLTYPE CreateLifetimeTracker(ID3D12LifetimeOwner *, REFIID, void **) override {
    return runtime_.Unimplemented("ID3D12Device5::CreateLifetimeTracker");
  }
  // Leaves no mark on the device: GetDeviceRemovedReason has the same answer before and after this
  // call.
  void STDMETHODCALLTYPE RemoveDevice() override { runtime_.Unimplemented("ID3D12Device5::RemoveDevice"); }
  // Callers usually ask with a null array first to learn the count. The count is not written, so
  // it cannot size the array for a second call.
  HRESULT STDMETHODCALLTYPE EnumerateMetaCommands(UINT *, D3D12_META_COMMAND_DESC *) override {
    return runtime_.Unimplemented("ID3D12Device5::EnumerateMetaCommands");
  }
  HRESULT STDMETHODCALLTYPE EnumerateMetaCommandParameters(REFGUID, D3D12_META_COMMAND_PARAMETER_STAGE, UINT *, UINT *,
                                                           D3D12_META_COMMAND_PARAMETER_DESC *) override {
    return runtime_.Unimplemented("ID3D12Device5::EnumerateMetaCommandParameters");
  }
  HRESULT STDMETHODCALLTYPE CreateMetaCommand(REFGUID, UINT, const void *, SIZE_T, REFIID, void **) override {
    return runtime_.Unimplemented("ID3D12Device5::CreateMetaCommand");
  }
  // Ray-tracing pipelines are state objects; with none made, a caller has nothing to bind through
  // the list's SetPipelineState1.
  HRESULT STDMETHODCALLTYPE CreateStateObject(const D3D12_STATE_OBJECT_DESC *, REFIID, void **) override {
    return runtime_.Unimplemented("ID3D12Device5::CreateStateObject");
  }
  // Result and scratch buffer sizes are taken from the structure that this call fills. It stays
  // unwritten, so a caller that zeroed it goes on with sizes of 0, and the record alone shows why.
  void STDMETHODCALLTYPE
  GetRaytracingAccelerationStructurePrebuildInfo(const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS *,
                                                 D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO *) override {
    runtime_.Unimplemented("ID3D12Device5::GetRaytracingAccelerationStructurePrebuildInfo");
  }
  // Zero in this enumeration is COMPATIBLE_WITH_DEVICE, so the value alone reads as a match and
  // not as a refusal. The recorded call is what tells this default from a real answer.
  D3D12_DRIVER_MATCHING_IDENTIFIER_STATUS STDMETHODCALLTYPE CheckDriverMatchingIdentifier(
      D3D12_SERIALIZED_DATA_TYPE, const D3D12_SERIALIZED_DATA_DRIVER_MATCHING_IDENTIFIER *) override {
    runtime_.Unimplemented("ID3D12Device5::CheckDriverMatchingIdentifier");
    return {};
  }
};

// ID3D12CommandQueue: every method records its call and answers E_NOTIMPL or zero.
class QueueDefaults : public FakeChild<ID3D12CommandQueue> {
 public:
  using FakeChild<ID3D12CommandQueue>::FakeChild;
  // As a device child the queue gets GetDevice from FakeChild, and SetName and the private data
  // methods from FakeNamed. Those have bodies of their own and leave no record of this kind.
  void STDMETHODCALLTYPE UpdateTileMappings(ID3D12Resource *, UINT, const D3D12_TILED_RESOURCE_COORDINATE *,
                                            const D3D12_TILE_REGION_SIZE *, ID3D12Heap *, UINT,
                                            const D3D12_TILE_RANGE_FLAGS *, const UINT *, const UINT *,
                                            D3D12_TILE_MAPPING_FLAGS) override {
    runtime_.Unimplemented("ID3D12CommandQueue::UpdateTileMappings");
  }
  void STDMETHODCALLTYPE CopyTileMappings(ID3D12Resource *, const D3D12_TILED_RESOURCE_COORDINATE *, ID3D12Resource *,
                                          const D3D12_TILED_RESOURCE_COORDINATE *, const D3D12_TILE_REGION_SIZE *,
                                          D3D12_TILE_MAPPING_FLAGS) override {
    runtime_.Unimplemented("ID3D12CommandQueue::CopyTileMappings");
  }
  // The lists are not looked at, so an open list and a closed one are treated alike and none of
  // their work takes effect.
  void STDMETHODCALLTYPE ExecuteCommandLists(UINT, ID3D12CommandList *const *) override {
    runtime_.Unimplemented("ID3D12CommandQueue::ExecuteCommandLists");
  }
  // The command list interface declares SetMarker, BeginEvent and EndEvent too. The interface in
  // the recorded name keeps the queue's markers apart from a list's.
  void STDMETHODCALLTYPE SetMarker(UINT, const void *, UINT) override {
    runtime_.Unimplemented("ID3D12CommandQueue::SetMarker");
  }
  void STDMETHODCALLTYPE BeginEvent(UINT, const void *, UINT) override {
    runtime_.Unimplemented("ID3D12CommandQueue::BeginEvent");
  }
  // Events are not counted, so an end without a begin leaves the same record as a matched one.
  void STDMETHODCALLTYPE EndEvent() override { runtime_.Unimplemented("ID3D12CommandQueue::EndEvent"); }
  // Neither the fence's value nor its own Signal method is touched. The fence's method records
  // under ID3D12Fence, so the two signals can be told apart.
  HRESULT STDMETHODCALLTYPE Signal(ID3D12Fence *, UINT64) override {
    return runtime_.Unimplemented("ID3D12CommandQueue::Signal");
  }
  HRESULT STDMETHODCALLTYPE Wait(ID3D12Fence *, UINT64) override {
    return runtime_.Unimplemented("ID3D12CommandQueue::Wait");
  }
  // The frequency serves as a divisor when ticks are turned into time. It is not written, so a
  // caller has to look at the HRESULT before it divides.
  HRESULT STDMETHODCALLTYPE GetTimestampFrequency(UINT64 *) override {
    return runtime_.Unimplemented("ID3D12CommandQueue::GetTimestampFrequency");
  }
  HRESULT STDMETHODCALLTYPE GetClockCalibration(UINT64 *, UINT64 *) override {
    return runtime_.Unimplemented("ID3D12CommandQueue::GetClockCalibration");
  }
  // The zeroed description looks plausible: type 0 is DIRECT, priority 0 is NORMAL and the flags
  // are NONE. Its value does not give it away as a default.
  D3D12_COMMAND_QUEUE_DESC STDMETHODCALLTYPE GetDesc() override {
    runtime_.Unimplemented("ID3D12CommandQueue::GetDesc");
    return {};
  }
};

// ID3D12Fence: every method records its call and answers E_NOTIMPL or zero.
class FenceDefaults : public FakeChild<ID3D12Fence> {
 public:
  using FakeChild<ID3D12Fence>::FakeChild;
  // A completed value of 0 means that no higher value has been reached. A loop that polls until
  // the fence reaches 1 would not end on this default.
  UINT64 STDMETHODCALLTYPE GetCompletedValue() override {
    runtime_.Unimplemented("ID3D12Fence::GetCompletedValue");
    return {};
  }
  // The event is not set now and not kept for later, so a wait on it lasts until something else
  // sets it or the wait's own limit passes.
  HRESULT STDMETHODCALLTYPE SetEventOnCompletion(UINT64, HANDLE) override {
    return runtime_.Unimplemented("ID3D12Fence::SetEventOnCompletion");
  }
  // No value is stored: after Signal(7) the default GetCompletedValue still answers 0.
  HRESULT STDMETHODCALLTYPE Signal(UINT64) override { return runtime_.Unimplemented("ID3D12Fence::Signal"); }
};

// ID3D12CommandAllocator: every method records its call and answers E_NOTIMPL or zero.
class AllocatorDefaults : public FakeChild<ID3D12CommandAllocator> {
 public:
  using FakeChild<ID3D12CommandAllocator>::FakeChild;
  // Fails on the first call as on later ones, so a caller that checks the result cannot reuse an
  // allocator until a derived fake overrides this.
  HRESULT STDMETHODCALLTYPE Reset() override { return runtime_.Unimplemented("ID3D12CommandAllocator::Reset"); }
};

// ID3D12GraphicsCommandList9: every method records its call and answers E_NOTIMPL or zero.
class ListDefaults : public FakeChild<ID3D12GraphicsCommandList9> {
 public:
  using FakeChild<ID3D12GraphicsCommandList9>::FakeChild;
  // Zero is D3D12_COMMAND_LIST_TYPE_DIRECT, so a list of another type needs an override. The name
  // recorded is that of ID3D12CommandList, the base that declares the method.
  D3D12_COMMAND_LIST_TYPE STDMETHODCALLTYPE GetType() override {
    runtime_.Unimplemented("ID3D12CommandList::GetType");
    return {};
  }
  // Draw and state methods return nothing, so Close is where a real list reports mistakes made
  // while recording. Here it fails whatever came before, even for an empty list.
  HRESULT STDMETHODCALLTYPE Close() override { return runtime_.Unimplemented("ID3D12GraphicsCommandList::Close"); }
  // The class keeps no open or closed state, so a Reset without a Close before it gets the same
  // answer as one in the right order.
  HRESULT STDMETHODCALLTYPE Reset(ID3D12CommandAllocator *, ID3D12PipelineState *) override {
    return runtime_.Unimplemented("ID3D12GraphicsCommandList::Reset");
  }
  void STDMETHODCALLTYPE ClearState(ID3D12PipelineState *) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList::ClearState");
  }
  void STDMETHODCALLTYPE DrawInstanced(UINT, UINT, UINT, UINT) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList::DrawInstanced");
  }
  // The fourth parameter is a signed INT because a base vertex may be negative. The types must
  // match the interface exactly, or override would not compile.
  void STDMETHODCALLTYPE DrawIndexedInstanced(UINT, UINT, UINT, INT, UINT) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList::DrawIndexedInstanced");
  }
  // A dispatch with a group count of 0 does no work on a real list, yet it is recorded like one of
  // 8 groups.
  void STDMETHODCALLTYPE Dispatch(UINT, UINT, UINT) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList::Dispatch");
  }
  // No bytes move and the ranges are not checked, so a copy past the end of a buffer leaves the
  // same record as a good one.
  void STDMETHODCALLTYPE CopyBufferRegion(ID3D12Resource *, UINT64, ID3D12Resource *, UINT64, UINT64) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList::CopyBufferRegion");
  }
  // A null box means the whole source subresource. It is not read, so the record does not tell a
  // full copy from a partial one.
  void STDMETHODCALLTYPE CopyTextureRegion(const D3D12_TEXTURE_COPY_LOCATION *, UINT, UINT, UINT,
                                           const D3D12_TEXTURE_COPY_LOCATION *, const D3D12_BOX *) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList::CopyTextureRegion");
  }
  void STDMETHODCALLTYPE CopyResource(ID3D12Resource *, ID3D12Resource *) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList::CopyResource");
  }
  void STDMETHODCALLTYPE CopyTiles(ID3D12Resource *, const D3D12_TILED_RESOURCE_COORDINATE *,
                                   const D3D12_TILE_REGION_SIZE *, ID3D12Resource *, UINT64,
                                   D3D12_TILE_COPY_FLAGS) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList::CopyTiles");
  }
  void STDMETHODCALLTYPE ResolveSubresource(ID3D12Resource *, UINT, ID3D12Resource *, UINT, DXGI_FORMAT) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList::ResolveSubresource");
  }
  // Set state is not kept. A later draw cannot be checked against its topology, viewports or
  // pipeline, just against the names recorded before it.
  void STDMETHODCALLTYPE IASetPrimitiveTopology(D3D12_PRIMITIVE_TOPOLOGY) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList::IASetPrimitiveTopology");
  }
  void STDMETHODCALLTYPE RSSetViewports(UINT, const D3D12_VIEWPORT *) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList::RSSetViewports");
  }
  void STDMETHODCALLTYPE RSSetScissorRects(UINT, const D3D12_RECT *) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList::RSSetScissorRects");
  }
  // An array parameter is a pointer in C++, so a null factor, which stands for 1, 1, 1, 1 in the
  // interface, can arrive here; it is not followed.
  void STDMETHODCALLTYPE OMSetBlendFactor(const FLOAT[4]) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList::OMSetBlendFactor");
  }
  void STDMETHODCALLTYPE OMSetStencilRef(UINT) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList::OMSetStencilRef");
  }
  void STDMETHODCALLTYPE SetPipelineState(ID3D12PipelineState *) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList::SetPipelineState");
  }
  // The call is recorded, not its barriers: a group of 3 leaves one record. States are not
  // tracked, so a wrong before-state goes unnoticed here.
  void STDMETHODCALLTYPE ResourceBarrier(UINT, const D3D12_RESOURCE_BARRIER *) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList::ResourceBarrier");
  }
  void STDMETHODCALLTYPE ExecuteBundle(ID3D12GraphicsCommandList *) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList::ExecuteBundle");
  }
  // Root descriptor tables point into the heaps bound here. As the heaps are not remembered, a
  // table set without them looks no different to these defaults.
  void STDMETHODCALLTYPE SetDescriptorHeaps(UINT, ID3D12DescriptorHeap *const *) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList::SetDescriptorHeaps");
  }
  // A list keeps compute and graphics root arguments apart, which is why the root methods come in
  // pairs. A dispatch prepared with graphics setters shows by the names before it.
  void STDMETHODCALLTYPE SetComputeRootSignature(ID3D12RootSignature *) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList::SetComputeRootSignature");
  }
  void STDMETHODCALLTYPE SetGraphicsRootSignature(ID3D12RootSignature *) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList::SetGraphicsRootSignature");
  }
  void STDMETHODCALLTYPE SetComputeRootDescriptorTable(UINT, D3D12_GPU_DESCRIPTOR_HANDLE) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList::SetComputeRootDescriptorTable");
  }
  void STDMETHODCALLTYPE SetGraphicsRootDescriptorTable(UINT, D3D12_GPU_DESCRIPTOR_HANDLE) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList::SetGraphicsRootDescriptorTable");
  }
  // The constant comes by value, but the record holds neither it nor its place. A test that needs
  // the number needs an override.
  void STDMETHODCALLTYPE SetComputeRoot32BitConstant(UINT, UINT, UINT) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList::SetComputeRoot32BitConstant");
  }
  void STDMETHODCALLTYPE SetGraphicsRoot32BitConstant(UINT, UINT, UINT) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList::SetGraphicsRoot32BitConstant");
  }
  // The data pointer is not followed. An override that wants to check the constants later has to
  // copy them during the call, as the caller may reuse the memory afterwards.
  void STDMETHODCALLTYPE SetComputeRoot32BitConstants(UINT, UINT, const void *,
                                                      UINT) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList::SetComputeRoot32BitConstants");
  }
  void STDMETHODCALLTYPE SetGraphicsRoot32BitConstants(UINT, UINT, const void *,
                                                       UINT) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList::SetGraphicsRoot32BitConstants");
  }
  // Root views take a bare GPU address with no size beside it, so even an override has no range to
  // check without knowing which resource lies at that address.
  void STDMETHODCALLTYPE SetComputeRootConstantBufferView(UINT, D3D12_GPU_VIRTUAL_ADDRESS) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList::SetComputeRootConstantBufferView");
  }
  void STDMETHODCALLTYPE SetGraphicsRootConstantBufferView(UINT, D3D12_GPU_VIRTUAL_ADDRESS) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList::SetGraphicsRootConstantBufferView");
  }
  void STDMETHODCALLTYPE SetComputeRootShaderResourceView(UINT, D3D12_GPU_VIRTUAL_ADDRESS) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList::SetComputeRootShaderResourceView");
  }
  void STDMETHODCALLTYPE SetGraphicsRootShaderResourceView(UINT, D3D12_GPU_VIRTUAL_ADDRESS) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList::SetGraphicsRootShaderResourceView");
  }
  void STDMETHODCALLTYPE SetComputeRootUnorderedAccessView(UINT, D3D12_GPU_VIRTUAL_ADDRESS) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList::SetComputeRootUnorderedAccessView");
  }
  void STDMETHODCALLTYPE SetGraphicsRootUnorderedAccessView(UINT, D3D12_GPU_VIRTUAL_ADDRESS) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList::SetGraphicsRootUnorderedAccessView");
  }
  // A null view is allowed and unbinds the index buffer; it passes here because the pointer is not
  // read.
  void STDMETHODCALLTYPE IASetIndexBuffer(const D3D12_INDEX_BUFFER_VIEW *) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList::IASetIndexBuffer");
  }
  // Slots count from the first argument: start 1 with count 2 means slots 1 and 2, and one record
  // stands for both.
  void STDMETHODCALLTYPE IASetVertexBuffers(UINT, UINT, const D3D12_VERTEX_BUFFER_VIEW *) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList::IASetVertexBuffers");
  }
  void STDMETHODCALLTYPE SOSetTargets(UINT, UINT, const D3D12_STREAM_OUTPUT_BUFFER_VIEW *) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList::SOSetTargets");
  }
  // The BOOL decides how the handle pointer is read: TRUE means one handle that starts a
  // contiguous range, FALSE an array with one handle for each target. An override must honour
  // both.
  void STDMETHODCALLTYPE OMSetRenderTargets(UINT, const D3D12_CPU_DESCRIPTOR_HANDLE *, BOOL,
                                            const D3D12_CPU_DESCRIPTOR_HANDLE *) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList::OMSetRenderTargets");
  }
  void STDMETHODCALLTYPE ClearDepthStencilView(D3D12_CPU_DESCRIPTOR_HANDLE, D3D12_CLEAR_FLAGS, FLOAT, UINT8, UINT,
                                               const D3D12_RECT *) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList::ClearDepthStencilView");
  }
  // A rectangle count of 0 means the whole view. Clears of a part and of the whole are recorded
  // alike.
  void STDMETHODCALLTYPE ClearRenderTargetView(D3D12_CPU_DESCRIPTOR_HANDLE, const FLOAT[4], UINT,
                                               const D3D12_RECT *) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList::ClearRenderTargetView");
  }
  // The interface wants a GPU and a CPU handle for the same view. They are not compared, so a
  // mismatched pair goes through unnoticed.
  void STDMETHODCALLTYPE ClearUnorderedAccessViewUint(D3D12_GPU_DESCRIPTOR_HANDLE, D3D12_CPU_DESCRIPTOR_HANDLE,
                                                      ID3D12Resource *, const UINT[4], UINT,
                                                      const D3D12_RECT *) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList::ClearUnorderedAccessViewUint");
  }
  // Has a name apart from the Uint clear, so a test can tell which of the two was chosen for a
  // view.
  void STDMETHODCALLTYPE ClearUnorderedAccessViewFloat(D3D12_GPU_DESCRIPTOR_HANDLE, D3D12_CPU_DESCRIPTOR_HANDLE,
                                                       ID3D12Resource *, const FLOAT[4], UINT,
                                                       const D3D12_RECT *) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList::ClearUnorderedAccessViewFloat");
  }
  void STDMETHODCALLTYPE DiscardResource(ID3D12Resource *, const D3D12_DISCARD_REGION *) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList::DiscardResource");
  }
  void STDMETHODCALLTYPE BeginQuery(ID3D12QueryHeap *, D3D12_QUERY_TYPE, UINT) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList::BeginQuery");
  }
  // A timestamp query has an end and no begin, so an EndQuery alone can be right; neither method
  // looks for a partner.
  void STDMETHODCALLTYPE EndQuery(ID3D12QueryHeap *, D3D12_QUERY_TYPE, UINT) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList::EndQuery");
  }
  // Nothing is written to the destination buffer, so a later readback finds the bytes that were
  // there before.
  void STDMETHODCALLTYPE ResolveQueryData(ID3D12QueryHeap *, D3D12_QUERY_TYPE, UINT, UINT, ID3D12Resource *,
                                          UINT64) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList::ResolveQueryData");
  }
  // A null buffer switches predication off. No setting is kept, so draws that follow are recorded
  // whatever was asked for here.
  void STDMETHODCALLTYPE SetPredication(ID3D12Resource *, UINT64, D3D12_PREDICATION_OP) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList::SetPredication");
  }
  void STDMETHODCALLTYPE SetMarker(UINT, const void *, UINT) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList::SetMarker");
  }
  void STDMETHODCALLTYPE BeginEvent(UINT, const void *, UINT) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList::BeginEvent");
  }
  void STDMETHODCALLTYPE EndEvent() override { runtime_.Unimplemented("ID3D12GraphicsCommandList::EndEvent"); }
  // The record shows the one indirect call, not the draws or dispatches it would expand to.
  // Neither the argument buffer nor the count buffer is read.
  void STDMETHODCALLTYPE ExecuteIndirect(ID3D12CommandSignature *, UINT, ID3D12Resource *, UINT64, ID3D12Resource *,
                                         UINT64) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList::ExecuteIndirect");
  }
  // From here the recorded names follow the later list interfaces, so a test that looks for them
  // by the plain ID3D12GraphicsCommandList prefix with its colons would miss them.
  void STDMETHODCALLTYPE AtomicCopyBufferUINT(ID3D12Resource *, UINT64, ID3D12Resource *, UINT64, UINT,
                                              ID3D12Resource *const *,
                                              const D3D12_SUBRESOURCE_RANGE_UINT64 *) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList1::AtomicCopyBufferUINT");
  }
  void STDMETHODCALLTYPE AtomicCopyBufferUINT64(ID3D12Resource *, UINT64, ID3D12Resource *, UINT64, UINT,
                                                ID3D12Resource *const *,
                                                const D3D12_SUBRESOURCE_RANGE_UINT64 *) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList1::AtomicCopyBufferUINT64");
  }
  void STDMETHODCALLTYPE OMSetDepthBounds(FLOAT, FLOAT) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList1::OMSetDepthBounds");
  }
  // The array's length is the product of the two counts: 4 samples for each of 4 pixels means 16
  // positions. An override that copies them has to multiply.
  void STDMETHODCALLTYPE SetSamplePositions(UINT, UINT, D3D12_SAMPLE_POSITION *) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList1::SetSamplePositions");
  }
  void STDMETHODCALLTYPE ResolveSubresourceRegion(ID3D12Resource *, UINT, UINT, UINT, ID3D12Resource *, UINT,
                                                  D3D12_RECT *, DXGI_FORMAT, D3D12_RESOLVE_MODE) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList1::ResolveSubresourceRegion");
  }
  void STDMETHODCALLTYPE SetViewInstanceMask(UINT) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList1::SetViewInstanceMask");
  }
  // The mode array may be null, which stands for the default mode for the writes; an override that
  // reads it has to allow for that.
  void STDMETHODCALLTYPE WriteBufferImmediate(UINT, const D3D12_WRITEBUFFERIMMEDIATE_PARAMETER *,
                                              const D3D12_WRITEBUFFERIMMEDIATE_MODE *) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList2::WriteBufferImmediate");
  }
  void STDMETHODCALLTYPE SetProtectedResourceSession(ID3D12ProtectedResourceSession *) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList3::SetProtectedResourceSession");
  }
  // Targets bound by a render pass do not go through OMSetRenderTargets, so a test that follows
  // target changes has both names to look for.
  void STDMETHODCALLTYPE BeginRenderPass(UINT, const D3D12_RENDER_PASS_RENDER_TARGET_DESC *,
                                         const D3D12_RENDER_PASS_DEPTH_STENCIL_DESC *,
                                         D3D12_RENDER_PASS_FLAGS) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList4::BeginRenderPass");
  }
  void STDMETHODCALLTYPE EndRenderPass() override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList4::EndRenderPass");
  }
  void STDMETHODCALLTYPE InitializeMetaCommand(ID3D12MetaCommand *, const void *, SIZE_T) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList4::InitializeMetaCommand");
  }
  void STDMETHODCALLTYPE ExecuteMetaCommand(ID3D12MetaCommand *, const void *, SIZE_T) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList4::ExecuteMetaCommand");
  }
  // No structure is built at the destination address, and its room is not checked against the
  // sizes from the device's prebuild query.
  void STDMETHODCALLTYPE
  BuildRaytracingAccelerationStructure(const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC *, UINT,
                                       const D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_DESC *) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList4::BuildRaytracingAccelerationStructure");
  }
  void STDMETHODCALLTYPE
  EmitRaytracingAccelerationStructurePostbuildInfo(const D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_DESC *,
                                                   UINT, const D3D12_GPU_VIRTUAL_ADDRESS *) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList4::EmitRaytracingAccelerationStructurePostbuildInfo");
  }
  // The mode tells a clone from a compacting or serializing copy. It is not part of the record, so
  // these leave the same text.
  void STDMETHODCALLTYPE
  CopyRaytracingAccelerationStructure(D3D12_GPU_VIRTUAL_ADDRESS, D3D12_GPU_VIRTUAL_ADDRESS,
                                      D3D12_RAYTRACING_ACCELERATION_STRUCTURE_COPY_MODE) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList4::CopyRaytracingAccelerationStructure");
  }
  // Takes a state object where SetPipelineState takes a pipeline state, and records a different
  // name, so ray-tracing binds stand out in the calls.
  void STDMETHODCALLTYPE SetPipelineState1(ID3D12StateObject *) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList4::SetPipelineState1");
  }
  void STDMETHODCALLTYPE DispatchRays(const D3D12_DISPATCH_RAYS_DESC *) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList4::DispatchRays");
  }
  void STDMETHODCALLTYPE RSSetShadingRate(D3D12_SHADING_RATE, const D3D12_SHADING_RATE_COMBINER *) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList5::RSSetShadingRate");
  }
  void STDMETHODCALLTYPE RSSetShadingRateImage(ID3D12Resource *) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList5::RSSetShadingRateImage");
  }
  // Has the same three counts as Dispatch but no link to it, so overriding Dispatch does not cover
  // mesh work.
  void STDMETHODCALLTYPE DispatchMesh(UINT, UINT, UINT) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList6::DispatchMesh");
  }
  // Not translated into ResourceBarrier. The number counts groups, not barriers: 2 groups of 3
  // barriers each arrive as one call and leave one record.
  void STDMETHODCALLTYPE Barrier(UINT32, const D3D12_BARRIER_GROUP *) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList7::Barrier");
  }
  // Does not fall back on OMSetStencilRef, even when the front and back values are equal.
  void STDMETHODCALLTYPE OMSetFrontAndBackStencilRef(UINT, UINT) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList8::OMSetFrontAndBackStencilRef");
  }
  // The class is built on ID3D12GraphicsCommandList9, so this method and the strip cut one need
  // bodies too; without them a list fake would stay abstract and could not be created.
  void STDMETHODCALLTYPE RSSetDepthBias(FLOAT, FLOAT, FLOAT) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList9::RSSetDepthBias");
  }
  void STDMETHODCALLTYPE IASetIndexBufferStripCutValue(D3D12_INDEX_BUFFER_STRIP_CUT_VALUE) override {
    runtime_.Unimplemented("ID3D12GraphicsCommandList9::IASetIndexBufferStripCutValue");
  }
};

// ID3D12Resource: every method records its call and answers E_NOTIMPL or zero.
class ResourceDefaults : public FakeChild<ID3D12Resource> {
 public:
  using FakeChild<ID3D12Resource>::FakeChild;
  // The data pointer is neither set nor cleared. A caller that skips the HRESULT would go on to
  // write through whatever it held before the call.
  HRESULT STDMETHODCALLTYPE Map(UINT, const D3D12_RANGE *, void **) override {
    return runtime_.Unimplemented("ID3D12Resource::Map");
  }
  // Not matched against Map, so an Unmap after a failed Map is recorded like any other.
  void STDMETHODCALLTYPE Unmap(UINT, const D3D12_RANGE *) override { runtime_.Unimplemented("ID3D12Resource::Unmap"); }
  // The zeroed description has dimension and format UNKNOWN, no width and no mip levels, so a loop
  // over its mip levels does not run at all.
  D3D12_RESOURCE_DESC STDMETHODCALLTYPE GetDesc() override {
    runtime_.Unimplemented("ID3D12Resource::GetDesc");
    return {};
  }
  // Zero is the null GPU address, but it does not stay recognisable: with an offset of 256 added
  // it becomes 256, which no longer looks like null.
  D3D12_GPU_VIRTUAL_ADDRESS STDMETHODCALLTYPE GetGPUVirtualAddress() override {
    runtime_.Unimplemented("ID3D12Resource::GetGPUVirtualAddress");
    return {};
  }
  HRESULT STDMETHODCALLTYPE WriteToSubresource(UINT, const D3D12_BOX *, const void *, UINT, UINT) override {
    return runtime_.Unimplemented("ID3D12Resource::WriteToSubresource");
  }
  HRESULT STDMETHODCALLTYPE ReadFromSubresource(void *, UINT, UINT, UINT, const D3D12_BOX *) override {
    return runtime_.Unimplemented("ID3D12Resource::ReadFromSubresource");
  }
  // Both outputs stay as they were, so a caller that ignores the failure reads its own earlier
  // values as the heap's type and flags.
  HRESULT STDMETHODCALLTYPE GetHeapProperties(D3D12_HEAP_PROPERTIES *, D3D12_HEAP_FLAGS *) override {
    return runtime_.Unimplemented("ID3D12Resource::GetHeapProperties");
  }
};

// ID3D12Heap: every method records its call and answers E_NOTIMPL or zero.
class HeapDefaults : public FakeChild<ID3D12Heap> {
 public:
  using FakeChild<ID3D12Heap>::FakeChild;
  // The size is 0, so a caller that checks a placement against this description finds no room for
  // it.
  D3D12_HEAP_DESC STDMETHODCALLTYPE GetDesc() override {
    runtime_.Unimplemented("ID3D12Heap::GetDesc");
    return {};
  }
};

// ID3D12DescriptorHeap: every method records its call and answers E_NOTIMPL or zero.
class DescriptorHeapDefaults : public FakeChild<ID3D12DescriptorHeap> {
 public:
  using FakeChild<ID3D12DescriptorHeap>::FakeChild;
  // Type 0 is CBV_SRV_UAV and the number of descriptors is 0, so this describes an empty heap that
  // is not shader visible.
  D3D12_DESCRIPTOR_HEAP_DESC STDMETHODCALLTYPE GetDesc() override {
    runtime_.Unimplemented("ID3D12DescriptorHeap::GetDesc");
    return {};
  }
  // Heaps on this default share the same start. With a start of 0 and an increment of 32,
  // descriptor 3 is at 96 in any of them, so a handle does not tell its heap.
  D3D12_CPU_DESCRIPTOR_HANDLE STDMETHODCALLTYPE GetCPUDescriptorHandleForHeapStart() override {
    runtime_.Unimplemented("ID3D12DescriptorHeap::GetCPUDescriptorHandleForHeapStart");
    return {};
  }
  // A real heap that is not shader visible has a null GPU start as well, so the zero alone does
  // not show that this default was reached.
  D3D12_GPU_DESCRIPTOR_HANDLE STDMETHODCALLTYPE GetGPUDescriptorHandleForHeapStart() override {
    runtime_.Unimplemented("ID3D12DescriptorHeap::GetGPUDescriptorHandleForHeapStart");
    return {};
  }
};

// ID3D12PipelineState: every method records its call and answers E_NOTIMPL or zero.
class PipelineStateDefaults : public FakeChild<ID3D12PipelineState> {
 public:
  using FakeChild<ID3D12PipelineState>::FakeChild;
  // No blob is handed out, so a caller has nothing to store as a cache and nothing to release.
  HRESULT STDMETHODCALLTYPE GetCachedBlob(ID3DBlob **) override {
    return runtime_.Unimplemented("ID3D12PipelineState::GetCachedBlob");
  }
};

// ID3D12InfoQueue: every method records its call and answers E_NOTIMPL or zero.
class InfoQueueDefaults : public FakeUnknown<ID3D12InfoQueue> {
 public:
  using FakeUnknown<ID3D12InfoQueue>::FakeUnknown;
  // An info queue is neither named nor a device child. Its base is therefore FakeUnknown: the
  // constructor takes no device, there is no GetDevice, and its end is not recorded by name.
  HRESULT STDMETHODCALLTYPE SetMessageCountLimit(UINT64) override {
    return runtime_.Unimplemented("ID3D12InfoQueue::SetMessageCountLimit");
  }
  void STDMETHODCALLTYPE ClearStoredMessages() override {
    runtime_.Unimplemented("ID3D12InfoQueue::ClearStoredMessages");
  }
  // Reading a message takes two calls, one with a null message for the size and one with memory
  // for it. The size is not written, so the first call already leads nowhere.
  HRESULT STDMETHODCALLTYPE GetMessage(UINT64, D3D12_MESSAGE *, SIZE_T *) override {
    return runtime_.Unimplemented("ID3D12InfoQueue::GetMessage");
  }
  UINT64 STDMETHODCALLTYPE GetNumMessagesAllowedByStorageFilter() override {
    runtime_.Unimplemented("ID3D12InfoQueue::GetNumMessagesAllowedByStorageFilter");
    return {};
  }
  UINT64 STDMETHODCALLTYPE GetNumMessagesDeniedByStorageFilter() override {
    runtime_.Unimplemented("ID3D12InfoQueue::GetNumMessagesDeniedByStorageFilter");
    return {};
  }
  // Counts what is stored before retrieval filtering. Zero looks like a quiet debug layer rather
  // than a failure, so the recorded call is what tells the two apart.
  UINT64 STDMETHODCALLTYPE GetNumStoredMessages() override {
    runtime_.Unimplemented("ID3D12InfoQueue::GetNumStoredMessages");
    return {};
  }
  // GetMessage indexes the messages that pass the retrieval filter, so this count is the one that
  // bounds a reading loop; with 0 the loop ends before its first GetMessage.
  UINT64 STDMETHODCALLTYPE GetNumStoredMessagesAllowedByRetrievalFilter() override {
    runtime_.Unimplemented("ID3D12InfoQueue::GetNumStoredMessagesAllowedByRetrievalFilter");
    return {};
  }
  UINT64 STDMETHODCALLTYPE GetNumMessagesDiscardedByMessageCountLimit() override {
    runtime_.Unimplemented("ID3D12InfoQueue::GetNumMessagesDiscardedByMessageCountLimit");
    return {};
  }
  // The interface writes "no limit" as all bits set, so 0 does not read as unlimited. A
  // SetMessageCountLimit before it makes no difference.
  UINT64 STDMETHODCALLTYPE GetMessageCountLimit() override {
    runtime_.Unimplemented("ID3D12InfoQueue::GetMessageCountLimit");
    return {};
  }
  HRESULT STDMETHODCALLTYPE AddStorageFilterEntries(D3D12_INFO_QUEUE_FILTER *) override {
    return runtime_.Unimplemented("ID3D12InfoQueue::AddStorageFilterEntries");
  }
  // Filters are read in two steps, size first, like messages. The size pointer is not written, so
  // the second step has no length to work with.
  HRESULT STDMETHODCALLTYPE GetStorageFilter(D3D12_INFO_QUEUE_FILTER *, SIZE_T *) override {
    return runtime_.Unimplemented("ID3D12InfoQueue::GetStorageFilter");
  }
  void STDMETHODCALLTYPE ClearStorageFilter() override {
    runtime_.Unimplemented("ID3D12InfoQueue::ClearStorageFilter");
  }
  // No filter stack is kept: the pushes fail, the pop does nothing, and GetStorageFilterStackSize
  // stays at 0 throughout.
  HRESULT STDMETHODCALLTYPE PushEmptyStorageFilter() override {
    return runtime_.Unimplemented("ID3D12InfoQueue::PushEmptyStorageFilter");
  }
  HRESULT STDMETHODCALLTYPE PushCopyOfStorageFilter() override {
    return runtime_.Unimplemented("ID3D12InfoQueue::PushCopyOfStorageFilter");
  }
  HRESULT STDMETHODCALLTYPE PushStorageFilter(D3D12_INFO_QUEUE_FILTER *) override {
    return runtime_.Unimplemented("ID3D12InfoQueue::PushStorageFilter");
  }
  void STDMETHODCALLTYPE PopStorageFilter() override { runtime_.Unimplemented("ID3D12InfoQueue::PopStorageFilter"); }
  UINT STDMETHODCALLTYPE GetStorageFilterStackSize() override {
    runtime_.Unimplemented("ID3D12InfoQueue::GetStorageFilterStackSize");
    return {};
  }
  // Storage filters decide what is kept, retrieval filters what is read back. The recorded names
  // differ in that one word, so a test should compare the whole name.
  HRESULT STDMETHODCALLTYPE AddRetrievalFilterEntries(D3D12_INFO_QUEUE_FILTER *) override {
    return runtime_.Unimplemented("ID3D12InfoQueue::AddRetrievalFilterEntries");
  }
  HRESULT STDMETHODCALLTYPE GetRetrievalFilter(D3D12_INFO_QUEUE_FILTER *, SIZE_T *) override {
    return runtime_.Unimplemented("ID3D12InfoQueue::GetRetrievalFilter");
  }
  void STDMETHODCALLTYPE ClearRetrievalFilter() override {
    runtime_.Unimplemented("ID3D12InfoQueue::ClearRetrievalFilter");
  }
  HRESULT STDMETHODCALLTYPE PushEmptyRetrievalFilter() override {
    return runtime_.Unimplemented("ID3D12InfoQueue::PushEmptyRetrievalFilter");
  }
  HRESULT STDMETHODCALLTYPE PushCopyOfRetrievalFilter() override {
    return runtime_.Unimplemented("ID3D12InfoQueue::PushCopyOfRetrievalFilter");
  }
  HRESULT STDMETHODCALLTYPE PushRetrievalFilter(D3D12_INFO_QUEUE_FILTER *) override {
    return runtime_.Unimplemented("ID3D12InfoQueue::PushRetrievalFilter");
  }
  // There is no return value, so popping with nothing pushed gives the caller no sign of it.
  void STDMETHODCALLTYPE PopRetrievalFilter() override {
    runtime_.Unimplemented("ID3D12InfoQueue::PopRetrievalFilter");
  }
  UINT STDMETHODCALLTYPE GetRetrievalFilterStackSize() override {
    runtime_.Unimplemented("ID3D12InfoQueue::GetRetrievalFilterStackSize");
    return {};
  }
  HRESULT STDMETHODCALLTYPE AddMessage(D3D12_MESSAGE_CATEGORY, D3D12_MESSAGE_SEVERITY, D3D12_MESSAGE_ID,
                                       LPCSTR) override {
    return runtime_.Unimplemented("ID3D12InfoQueue::AddMessage");
  }
  // The text is not stored: a message added here does not come back, and GetNumStoredMessages
  // still answers 0.
  HRESULT STDMETHODCALLTYPE AddApplicationMessage(D3D12_MESSAGE_SEVERITY, LPCSTR) override {
    return runtime_.Unimplemented("ID3D12InfoQueue::AddApplicationMessage");
  }
  HRESULT STDMETHODCALLTYPE SetBreakOnCategory(D3D12_MESSAGE_CATEGORY, BOOL) override {
    return runtime_.Unimplemented("ID3D12InfoQueue::SetBreakOnCategory");
  }
  // The setting is not kept, so GetBreakOnSeverity answers FALSE even after a call with TRUE.
  HRESULT STDMETHODCALLTYPE SetBreakOnSeverity(D3D12_MESSAGE_SEVERITY, BOOL) override {
    return runtime_.Unimplemented("ID3D12InfoQueue::SetBreakOnSeverity");
  }
  HRESULT STDMETHODCALLTYPE SetBreakOnID(D3D12_MESSAGE_ID, BOOL) override {
    return runtime_.Unimplemented("ID3D12InfoQueue::SetBreakOnID");
  }
  BOOL STDMETHODCALLTYPE GetBreakOnCategory(D3D12_MESSAGE_CATEGORY) override {
    runtime_.Unimplemented("ID3D12InfoQueue::GetBreakOnCategory");
    return {};
  }
  BOOL STDMETHODCALLTYPE GetBreakOnSeverity(D3D12_MESSAGE_SEVERITY) override {
    runtime_.Unimplemented("ID3D12InfoQueue::GetBreakOnSeverity");
    return {};
  }
  BOOL STDMETHODCALLTYPE GetBreakOnID(D3D12_MESSAGE_ID) override {
    runtime_.Unimplemented("ID3D12InfoQueue::GetBreakOnID");
    return {};
  }
  void STDMETHODCALLTYPE SetMuteDebugOutput(BOOL) override {
    runtime_.Unimplemented("ID3D12InfoQueue::SetMuteDebugOutput");
  }
  // FALSE reads as output that is not muted, also right after SetMuteDebugOutput(TRUE).
  BOOL STDMETHODCALLTYPE GetMuteDebugOutput() override {
    runtime_.Unimplemented("ID3D12InfoQueue::GetMuteDebugOutput");
    return {};
  }
};

// ID3D12DeviceRemovedExtendedData1: every method records its call and answers E_NOTIMPL or zero.
class DredDefaults : public FakeUnknown<ID3D12DeviceRemovedExtendedData1> {
 public:
  using FakeUnknown<ID3D12DeviceRemovedExtendedData1>::FakeUnknown;
  // Recorded without the 1, as the first version of the interface declares it; the class
  // implements both versions through the later one.
  HRESULT STDMETHODCALLTYPE GetAutoBreadcrumbsOutput(D3D12_DRED_AUTO_BREADCRUMBS_OUTPUT *) override {
    return runtime_.Unimplemented("ID3D12DeviceRemovedExtendedData::GetAutoBreadcrumbsOutput");
  }
  HRESULT STDMETHODCALLTYPE GetPageFaultAllocationOutput(D3D12_DRED_PAGE_FAULT_OUTPUT *) override {
    return runtime_.Unimplemented("ID3D12DeviceRemovedExtendedData::GetPageFaultAllocationOutput");
  }
  // Not built from the older form. A caller that tries this one and then falls back on
  // GetAutoBreadcrumbsOutput leaves two records and gets two failures.
  HRESULT STDMETHODCALLTYPE GetAutoBreadcrumbsOutput1(D3D12_DRED_AUTO_BREADCRUMBS_OUTPUT1 *) override {
    return runtime_.Unimplemented("ID3D12DeviceRemovedExtendedData1::GetAutoBreadcrumbsOutput1");
  }
  // The list heads in the output stay as the caller set them, so walking the allocations after a
  // failure would start from those values.
  HRESULT STDMETHODCALLTYPE GetPageFaultAllocationOutput1(D3D12_DRED_PAGE_FAULT_OUTPUT1 *) override {
    return runtime_.Unimplemented("ID3D12DeviceRemovedExtendedData1::GetPageFaultAllocationOutput1");
  }
};

}  // namespace hv::test::d3d12

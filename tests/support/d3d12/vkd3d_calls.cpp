// vkd3d's Direct3D 12 as plain functions (vkd3d_calls.h); the only file of
// the tests built against vkd3d's own headers, whose methods the compiler
// calls with their ms_abi convention and record returns.
#define WIDL_EXPLICIT_AGGREGATE_RETURNS
#include "support/d3d12/vkd3d_calls.h"

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vkd3d/vkd3d_utils.h>

namespace hv::test::d3d12::vkd3d {

// Lets tests drive vkd3d's Direct3D 12 through plain functions that take and return basic types
// and untyped pointers. A method wrapper casts its self pointer to the COM interface, turns the
// arguments into vkd3d's types and forwards the call without checking or keeping anything, so
// errors come back as the method's own HRESULT. The second half builds devices on a private vkd3d
// instance, where Vulkan errors flow through a debug messenger into a sink and fences signal
// events made here. Order matters there: make the sink, create the device, use it, release the
// keeper, then delete the sink.
std::int32_t Unknown_QueryInterface(void* self, const void* iid, void** out) {
  // The id arrives as a bare address but the method takes a reference, so it is dereferenced here;
  // iid must point at a full GUID and can't be null. The same holds for the id argument of the
  // creation wrappers below.
  return static_cast<IUnknown*>(self)->QueryInterface(*static_cast<const GUID*>(iid), out);
}
// References are counted by the COM object alone. A pointer that came from QueryInterface or a
// creation call already carries one reference, which the caller gives back through
// Unknown_Release.
unsigned Unknown_AddRef(void* self) { return static_cast<IUnknown*>(self)->AddRef(); }
unsigned Unknown_Release(void* self) { return static_cast<IUnknown*>(self)->Release(); }

// The cast from void* adjusts nothing, so self has to be a pointer to this interface or to one
// derived from it. COM interfaces inherit singly, which is why a device, a queue or a resource can
// all be passed to the Object_ wrappers.
std::int32_t Object_GetPrivateData(void* self, const void* a0, void* a1, void* a2) {
  return static_cast<std::int32_t>(static_cast<ID3D12Object*>(self)->GetPrivateData(
      *static_cast<const GUID*>(a0), reinterpret_cast<UINT*>(a1), reinterpret_cast<void*>(a2)));
}
std::int32_t Object_SetPrivateData(void* self, const void* a0, unsigned a1, void* a2) {
  return static_cast<std::int32_t>(static_cast<ID3D12Object*>(self)->SetPrivateData(
      *static_cast<const GUID*>(a0), static_cast<UINT>(a1), reinterpret_cast<const void*>(a2)));
}
// The object keeps its own reference to the stored interface, so the caller may release its
// pointer after the call.
std::int32_t Object_SetPrivateDataInterface(void* self, const void* a0, void* a1) {
  return static_cast<std::int32_t>(static_cast<ID3D12Object*>(self)->SetPrivateDataInterface(
      *static_cast<const GUID*>(a0), reinterpret_cast<const IUnknown*>(a1)));
}
// The name is passed on without a cast, so WCHAR has to be wchar_t in this build.
// CreateDeviceOnOwnInstance tells vkd3d the width of that type.
std::int32_t Object_SetName(void* self, const wchar_t* a0) {
  return static_cast<std::int32_t>(static_cast<ID3D12Object*>(self)->SetName(a0));
}
std::int32_t DeviceChild_GetDevice(void* self, const void* a0, void* a1) {
  return static_cast<std::int32_t>(
      static_cast<ID3D12DeviceChild*>(self)->GetDevice(*static_cast<const GUID*>(a0), reinterpret_cast<void**>(a1)));
}
unsigned Device_GetNodeCount(void* self) {
  return static_cast<unsigned>(static_cast<ID3D12Device*>(self)->GetNodeCount());
}
// The description is reinterpreted in place, not converted. The caller's bytes must already have
// the size, field order and padding of vkd3d's struct, and a mismatch would compile and then be
// read as garbage. This goes for each description pointer in these wrappers.
std::int32_t Device_CreateCommandQueue(void* self, void* a0, const void* a1, void* a2) {
  return static_cast<std::int32_t>(static_cast<ID3D12Device*>(self)->CreateCommandQueue(
      reinterpret_cast<const D3D12_COMMAND_QUEUE_DESC*>(a0), *static_cast<const GUID*>(a1),
      reinterpret_cast<void**>(a2)));
}
std::int32_t Device_CreateCommandAllocator(void* self, int a0, const void* a1, void* a2) {
  return static_cast<std::int32_t>(static_cast<ID3D12Device*>(self)->CreateCommandAllocator(
      static_cast<D3D12_COMMAND_LIST_TYPE>(a0), *static_cast<const GUID*>(a1), reinterpret_cast<void**>(a2)));
}
std::int32_t Device_CreateGraphicsPipelineState(void* self, void* a0, const void* a1, void* a2) {
  return static_cast<std::int32_t>(static_cast<ID3D12Device*>(self)->CreateGraphicsPipelineState(
      reinterpret_cast<const D3D12_GRAPHICS_PIPELINE_STATE_DESC*>(a0), *static_cast<const GUID*>(a1),
      reinterpret_cast<void**>(a2)));
}
std::int32_t Device_CreateComputePipelineState(void* self, void* a0, const void* a1, void* a2) {
  return static_cast<std::int32_t>(static_cast<ID3D12Device*>(self)->CreateComputePipelineState(
      reinterpret_cast<const D3D12_COMPUTE_PIPELINE_STATE_DESC*>(a0), *static_cast<const GUID*>(a1),
      reinterpret_cast<void**>(a2)));
}
// The new list starts out open for recording, so it has to go through List_Close before it can be
// executed or reset. The initial pipeline state in a3 may be null.
std::int32_t Device_CreateCommandList(void* self, unsigned a0, int a1, void* a2, void* a3, const void* a4, void* a5) {
  return static_cast<std::int32_t>(static_cast<ID3D12Device*>(self)->CreateCommandList(
      static_cast<UINT>(a0), static_cast<D3D12_COMMAND_LIST_TYPE>(a1), reinterpret_cast<ID3D12CommandAllocator*>(a2),
      reinterpret_cast<ID3D12PipelineState*>(a3), *static_cast<const GUID*>(a4), reinterpret_cast<void**>(a5)));
}
// The byte count in a2 has to match the struct that belongs to the feature in a0, since the
// untyped a1 gives vkd3d no other way to tell what it may write.
std::int32_t Device_CheckFeatureSupport(void* self, int a0, void* a1, unsigned a2) {
  return static_cast<std::int32_t>(static_cast<ID3D12Device*>(self)->CheckFeatureSupport(
      static_cast<D3D12_FEATURE>(a0), reinterpret_cast<void*>(a1), static_cast<UINT>(a2)));
}
std::int32_t Device_CreateDescriptorHeap(void* self, void* a0, const void* a1, void* a2) {
  return static_cast<std::int32_t>(static_cast<ID3D12Device*>(self)->CreateDescriptorHeap(
      reinterpret_cast<const D3D12_DESCRIPTOR_HEAP_DESC*>(a0), *static_cast<const GUID*>(a1),
      reinterpret_cast<void**>(a2)));
}
// The result is the byte step between neighbouring descriptors, needed to compute the handles that
// the view wrappers take. With a heap start of 0x1000 and a step of 32, descriptor 2 is at 0x1000
// + 2 * 32 = 0x1040. The step depends on the device and heap type, so ask for it rather than
// fixing it in a test.
unsigned Device_GetDescriptorHandleIncrementSize(void* self, int a0) {
  return static_cast<unsigned>(
      static_cast<ID3D12Device*>(self)->GetDescriptorHandleIncrementSize(static_cast<D3D12_DESCRIPTOR_HEAP_TYPE>(a0)));
}
// The bytes and size are those of a serialized root signature, for example the blob from
// SerializeVersionedRootSignature read with Blob_GetBufferPointer and Blob_GetBufferSize.
std::int32_t Device_CreateRootSignature(void* self, unsigned a0, void* a1, size_t a2, const void* a3, void* a4) {
  return static_cast<std::int32_t>(static_cast<ID3D12Device*>(self)->CreateRootSignature(
      static_cast<UINT>(a0), reinterpret_cast<const void*>(a1), static_cast<SIZE_T>(a2), *static_cast<const GUID*>(a3),
      reinterpret_cast<void**>(a4)));
}
// CPU descriptor handles travel as std::size_t and are wrapped again here, as the struct holds
// just that one address. GPU handles use std::uint64_t instead, so the two kinds shouldn't be
// mixed up even where both are 64 bits wide.
void Device_CreateConstantBufferView(void* self, void* a0, std::size_t a1) {
  static_cast<ID3D12Device*>(self)->CreateConstantBufferView(
      reinterpret_cast<const D3D12_CONSTANT_BUFFER_VIEW_DESC*>(a0), D3D12_CPU_DESCRIPTOR_HANDLE{a1});
}
void Device_CreateShaderResourceView(void* self, void* a0, void* a1, std::size_t a2) {
  static_cast<ID3D12Device*>(self)->CreateShaderResourceView(
      reinterpret_cast<ID3D12Resource*>(a0), reinterpret_cast<const D3D12_SHADER_RESOURCE_VIEW_DESC*>(a1),
      D3D12_CPU_DESCRIPTOR_HANDLE{a2});
}
// Two resources come before the description: a0 is the one being viewed and a1 its counter, which
// is null for a view without one.
void Device_CreateUnorderedAccessView(void* self, void* a0, void* a1, void* a2, std::size_t a3) {
  static_cast<ID3D12Device*>(self)->CreateUnorderedAccessView(
      reinterpret_cast<ID3D12Resource*>(a0), reinterpret_cast<ID3D12Resource*>(a1),
      reinterpret_cast<const D3D12_UNORDERED_ACCESS_VIEW_DESC*>(a2), D3D12_CPU_DESCRIPTOR_HANDLE{a3});
}
void Device_CreateRenderTargetView(void* self, void* a0, void* a1, std::size_t a2) {
  static_cast<ID3D12Device*>(self)->CreateRenderTargetView(reinterpret_cast<ID3D12Resource*>(a0),
                                                           reinterpret_cast<const D3D12_RENDER_TARGET_VIEW_DESC*>(a1),
                                                           D3D12_CPU_DESCRIPTOR_HANDLE{a2});
}
void Device_CreateDepthStencilView(void* self, void* a0, void* a1, std::size_t a2) {
  static_cast<ID3D12Device*>(self)->CreateDepthStencilView(reinterpret_cast<ID3D12Resource*>(a0),
                                                           reinterpret_cast<const D3D12_DEPTH_STENCIL_VIEW_DESC*>(a1),
                                                           D3D12_CPU_DESCRIPTOR_HANDLE{a2});
}
void Device_CreateSampler(void* self, void* a0, std::size_t a1) {
  static_cast<ID3D12Device*>(self)->CreateSampler(reinterpret_cast<const D3D12_SAMPLER_DESC*>(a0),
                                                  D3D12_CPU_DESCRIPTOR_HANDLE{a1});
}
// Destination arguments come before the source ones. Ranges are matched by total count and not one
// to one: destination sizes 2 and 1 can be filled from a single source range of 3.
void Device_CopyDescriptors(void* self, unsigned a0, void* a1, void* a2, unsigned a3, void* a4, void* a5, int a6) {
  static_cast<ID3D12Device*>(self)->CopyDescriptors(
      static_cast<UINT>(a0), reinterpret_cast<const D3D12_CPU_DESCRIPTOR_HANDLE*>(a1),
      reinterpret_cast<const UINT*>(a2), static_cast<UINT>(a3),
      reinterpret_cast<const D3D12_CPU_DESCRIPTOR_HANDLE*>(a4), reinterpret_cast<const UINT*>(a5),
      static_cast<D3D12_DESCRIPTOR_HEAP_TYPE>(a6));
}
void Device_CopyDescriptorsSimple(void* self, unsigned a0, std::size_t a1, std::size_t a2, int a3) {
  static_cast<ID3D12Device*>(self)->CopyDescriptorsSimple(static_cast<UINT>(a0), D3D12_CPU_DESCRIPTOR_HANDLE{a1},
                                                          D3D12_CPU_DESCRIPTOR_HANDLE{a2},
                                                          static_cast<D3D12_DESCRIPTOR_HEAP_TYPE>(a3));
}
// The method returns a struct by value, and how such a struct is returned differs between calling
// conventions. Assigning it through out keeps that difference inside this file. The caller
// supplies writable storage for the whole struct, which is overwritten in full; the other wrappers
// with an out parameter work the same way.
void Device_GetResourceAllocationInfo(void* self, unsigned a0, unsigned a1, void* a2, void* out) {
  *static_cast<D3D12_RESOURCE_ALLOCATION_INFO*>(out) = static_cast<ID3D12Device*>(self)->GetResourceAllocationInfo(
      static_cast<UINT>(a0), static_cast<UINT>(a1), reinterpret_cast<const D3D12_RESOURCE_DESC*>(a2));
}
void Device_GetCustomHeapProperties(void* self, unsigned a0, int a1, void* out) {
  *static_cast<D3D12_HEAP_PROPERTIES*>(out) = static_cast<ID3D12Device*>(self)->GetCustomHeapProperties(
      static_cast<UINT>(a0), static_cast<D3D12_HEAP_TYPE>(a1));
}
// The optimized clear value in a4 is null for buffers, and for textures that name none.
std::int32_t Device_CreateCommittedResource(void* self, void* a0, int a1, void* a2, int a3, void* a4, const void* a5,
                                            void* a6) {
  return static_cast<std::int32_t>(static_cast<ID3D12Device*>(self)->CreateCommittedResource(
      reinterpret_cast<const D3D12_HEAP_PROPERTIES*>(a0), static_cast<D3D12_HEAP_FLAGS>(a1),
      reinterpret_cast<const D3D12_RESOURCE_DESC*>(a2), static_cast<D3D12_RESOURCE_STATES>(a3),
      reinterpret_cast<const D3D12_CLEAR_VALUE*>(a4), *static_cast<const GUID*>(a5), reinterpret_cast<void**>(a6)));
}
std::int32_t Device_CreateHeap(void* self, void* a0, const void* a1, void* a2) {
  return static_cast<std::int32_t>(static_cast<ID3D12Device*>(self)->CreateHeap(
      reinterpret_cast<const D3D12_HEAP_DESC*>(a0), *static_cast<const GUID*>(a1), reinterpret_cast<void**>(a2)));
}
// The offset in a1 counts bytes from the start of the heap and has to respect the alignment that
// Device_GetResourceAllocationInfo reports. With an alignment of 65536, a resource of 70000 bytes
// at offset 0 pushes the next one to 131072. The heap's memory must not be used by the GPU any
// more when the heap goes away.
std::int32_t Device_CreatePlacedResource(void* self, void* a0, std::uint64_t a1, void* a2, int a3, void* a4,
                                         const void* a5, void* a6) {
  return static_cast<std::int32_t>(static_cast<ID3D12Device*>(self)->CreatePlacedResource(
      reinterpret_cast<ID3D12Heap*>(a0), static_cast<UINT64>(a1), reinterpret_cast<const D3D12_RESOURCE_DESC*>(a2),
      static_cast<D3D12_RESOURCE_STATES>(a3), reinterpret_cast<const D3D12_CLEAR_VALUE*>(a4),
      *static_cast<const GUID*>(a5), reinterpret_cast<void**>(a6)));
}
std::int32_t Device_CreateReservedResource(void* self, void* a0, int a1, void* a2, const void* a3, void* a4) {
  return static_cast<std::int32_t>(static_cast<ID3D12Device*>(self)->CreateReservedResource(
      reinterpret_cast<const D3D12_RESOURCE_DESC*>(a0), static_cast<D3D12_RESOURCE_STATES>(a1),
      reinterpret_cast<const D3D12_CLEAR_VALUE*>(a2), *static_cast<const GUID*>(a3), reinterpret_cast<void**>(a4)));
}
std::int32_t Device_CreateSharedHandle(void* self, void* a0, void* a1, unsigned a2, const wchar_t* a3, void* a4) {
  return static_cast<std::int32_t>(static_cast<ID3D12Device*>(self)->CreateSharedHandle(
      reinterpret_cast<ID3D12DeviceChild*>(a0), reinterpret_cast<const SECURITY_ATTRIBUTES*>(a1),
      static_cast<DWORD>(a2), a3, reinterpret_cast<HANDLE*>(a4)));
}
// HANDLE is itself an untyped pointer, so a0 goes through as it is, while the by-name variant
// below writes a HANDLE through a2.
std::int32_t Device_OpenSharedHandle(void* self, void* a0, const void* a1, void* a2) {
  return static_cast<std::int32_t>(static_cast<ID3D12Device*>(self)->OpenSharedHandle(a0, *static_cast<const GUID*>(a1),
                                                                                      reinterpret_cast<void**>(a2)));
}
std::int32_t Device_OpenSharedHandleByName(void* self, const wchar_t* a0, unsigned a1, void* a2) {
  return static_cast<std::int32_t>(static_cast<ID3D12Device*>(self)->OpenSharedHandleByName(
      a0, static_cast<DWORD>(a1), reinterpret_cast<HANDLE*>(a2)));
}
// The array holds interface pointers, not objects, and a0 is its length. Since the elements are
// reinterpreted too, each one must really point to a pageable object such as a heap, a committed
// resource or a descriptor heap.
std::int32_t Device_MakeResident(void* self, unsigned a0, void* a1) {
  return static_cast<std::int32_t>(static_cast<ID3D12Device*>(self)->MakeResident(
      static_cast<UINT>(a0), reinterpret_cast<ID3D12Pageable* const*>(a1)));
}
std::int32_t Device_Evict(void* self, unsigned a0, void* a1) {
  return static_cast<std::int32_t>(
      static_cast<ID3D12Device*>(self)->Evict(static_cast<UINT>(a0), reinterpret_cast<ID3D12Pageable* const*>(a1)));
}
std::int32_t Device_CreateFence(void* self, std::uint64_t a0, int a1, const void* a2, void* a3) {
  return static_cast<std::int32_t>(
      static_cast<ID3D12Device*>(self)->CreateFence(static_cast<UINT64>(a0), static_cast<D3D12_FENCE_FLAGS>(a1),
                                                    *static_cast<const GUID*>(a2), reinterpret_cast<void**>(a3)));
}
std::int32_t Device_GetDeviceRemovedReason(void* self) {
  return static_cast<std::int32_t>(static_cast<ID3D12Device*>(self)->GetDeviceRemovedReason());
}
// The layouts, row counts and row sizes in a4 to a6 are arrays with one element for each of the a2
// subresources, whereas a7 receives a single total. An output that isn't wanted may be null.
void Device_GetCopyableFootprints(void* self, void* a0, unsigned a1, unsigned a2, std::uint64_t a3, void* a4, void* a5,
                                  void* a6, void* a7) {
  static_cast<ID3D12Device*>(self)->GetCopyableFootprints(
      reinterpret_cast<const D3D12_RESOURCE_DESC*>(a0), static_cast<UINT>(a1), static_cast<UINT>(a2),
      static_cast<UINT64>(a3), reinterpret_cast<D3D12_PLACED_SUBRESOURCE_FOOTPRINT*>(a4), reinterpret_cast<UINT*>(a5),
      reinterpret_cast<UINT64*>(a6), reinterpret_cast<UINT64*>(a7));
}
std::int32_t Device_CreateQueryHeap(void* self, void* a0, const void* a1, void* a2) {
  return static_cast<std::int32_t>(static_cast<ID3D12Device*>(self)->CreateQueryHeap(
      reinterpret_cast<const D3D12_QUERY_HEAP_DESC*>(a0), *static_cast<const GUID*>(a1), reinterpret_cast<void**>(a2)));
}
std::int32_t Device_SetStablePowerState(void* self, int a0) {
  return static_cast<std::int32_t>(static_cast<ID3D12Device*>(self)->SetStablePowerState(static_cast<BOOL>(a0)));
}
// The root signature in a1 is needed when the commands change root arguments, and is null for a
// signature that just draws or dispatches.
std::int32_t Device_CreateCommandSignature(void* self, void* a0, void* a1, const void* a2, void* a3) {
  return static_cast<std::int32_t>(static_cast<ID3D12Device*>(self)->CreateCommandSignature(
      reinterpret_cast<const D3D12_COMMAND_SIGNATURE_DESC*>(a0), reinterpret_cast<ID3D12RootSignature*>(a1),
      *static_cast<const GUID*>(a2), reinterpret_cast<void**>(a3)));
}
// The count in a4 works both ways: it holds the room in the array at a6 on entry and the number of
// entries written on return.
void Device_GetResourceTiling(void* self, void* a0, void* a1, void* a2, void* a3, void* a4, unsigned a5, void* a6) {
  static_cast<ID3D12Device*>(self)->GetResourceTiling(
      reinterpret_cast<ID3D12Resource*>(a0), reinterpret_cast<UINT*>(a1), reinterpret_cast<D3D12_PACKED_MIP_INFO*>(a2),
      reinterpret_cast<D3D12_TILE_SHAPE*>(a3), reinterpret_cast<UINT*>(a4), static_cast<UINT>(a5),
      reinterpret_cast<D3D12_SUBRESOURCE_TILING*>(a6));
}
void Device_GetAdapterLuid(void* self, void* out) {
  *static_cast<LUID*>(out) = static_cast<ID3D12Device*>(self)->GetAdapterLuid();
}
// The lists must have been closed first. The call hands them to the queue without waiting for them
// to finish, so a test needs Queue_Signal and a fence wait before it reads results or resets the
// allocator.
void Queue_ExecuteCommandLists(void* self, unsigned a0, void* a1) {
  static_cast<ID3D12CommandQueue*>(self)->ExecuteCommandLists(static_cast<UINT>(a0),
                                                              reinterpret_cast<ID3D12CommandList* const*>(a1));
}
void Queue_SetMarker(void* self, unsigned a0, void* a1, unsigned a2) {
  static_cast<ID3D12CommandQueue*>(self)->SetMarker(static_cast<UINT>(a0), reinterpret_cast<const void*>(a1),
                                                    static_cast<UINT>(a2));
}
void Queue_BeginEvent(void* self, unsigned a0, void* a1, unsigned a2) {
  static_cast<ID3D12CommandQueue*>(self)->BeginEvent(static_cast<UINT>(a0), reinterpret_cast<const void*>(a1),
                                                     static_cast<UINT>(a2));
}
void Queue_EndEvent(void* self) { static_cast<ID3D12CommandQueue*>(self)->EndEvent(); }
// Queues the signal behind the work already submitted, so the fence reaches the value when the GPU
// gets there. Fence_Signal sets the value from the CPU at once.
std::int32_t Queue_Signal(void* self, void* a0, std::uint64_t a1) {
  return static_cast<std::int32_t>(
      static_cast<ID3D12CommandQueue*>(self)->Signal(reinterpret_cast<ID3D12Fence*>(a0), static_cast<UINT64>(a1)));
}
// Makes the queue hold back later work until the fence reaches the value. The calling thread
// doesn't block, unlike in WaitEvent.
std::int32_t Queue_Wait(void* self, void* a0, std::uint64_t a1) {
  return static_cast<std::int32_t>(
      static_cast<ID3D12CommandQueue*>(self)->Wait(reinterpret_cast<ID3D12Fence*>(a0), static_cast<UINT64>(a1)));
}
std::int32_t Queue_GetTimestampFrequency(void* self, void* a0) {
  return static_cast<std::int32_t>(
      static_cast<ID3D12CommandQueue*>(self)->GetTimestampFrequency(reinterpret_cast<UINT64*>(a0)));
}
std::int32_t Queue_GetClockCalibration(void* self, void* a0, void* a1) {
  return static_cast<std::int32_t>(static_cast<ID3D12CommandQueue*>(self)->GetClockCalibration(
      reinterpret_cast<UINT64*>(a0), reinterpret_cast<UINT64*>(a1)));
}
void Queue_GetDesc(void* self, void* out) {
  *static_cast<D3D12_COMMAND_QUEUE_DESC*>(out) = static_cast<ID3D12CommandQueue*>(self)->GetDesc();
}
// Frees the memory behind recorded commands for reuse, so no list recorded from this allocator may
// still be running on the GPU. Wait on a fence first, then reset the allocator, then call
// List_Reset.
std::int32_t Allocator_Reset(void* self) {
  return static_cast<std::int32_t>(static_cast<ID3D12CommandAllocator*>(self)->Reset());
}
int CommandList_GetType(void* self) { return static_cast<int>(static_cast<ID3D12CommandList*>(self)->GetType()); }
// Recording methods return nothing, so mistakes made while recording come to light here. A failed
// result means that the list must not be executed.
std::int32_t List_Close(void* self) {
  return static_cast<std::int32_t>(static_cast<ID3D12GraphicsCommandList*>(self)->Close());
}
// Reopens a closed list for recording on the allocator in a0; the pipeline state in a1 may be
// null. The list itself can be reset right after submission if it gets a different allocator,
// because the commands live in the allocator.
std::int32_t List_Reset(void* self, void* a0, void* a1) {
  return static_cast<std::int32_t>(static_cast<ID3D12GraphicsCommandList*>(self)->Reset(
      reinterpret_cast<ID3D12CommandAllocator*>(a0), reinterpret_cast<ID3D12PipelineState*>(a1)));
}
void List_ClearState(void* self, void* a0) {
  static_cast<ID3D12GraphicsCommandList*>(self)->ClearState(reinterpret_cast<ID3D12PipelineState*>(a0));
}
void List_DrawInstanced(void* self, unsigned a0, unsigned a1, unsigned a2, unsigned a3) {
  static_cast<ID3D12GraphicsCommandList*>(self)->DrawInstanced(static_cast<UINT>(a0), static_cast<UINT>(a1),
                                                               static_cast<UINT>(a2), static_cast<UINT>(a3));
}
// The base vertex in a3 is signed while the other arguments are not. It is added to each index
// that is read, so index 5 with a base of -2 fetches vertex 3.
void List_DrawIndexedInstanced(void* self, unsigned a0, unsigned a1, unsigned a2, int a3, unsigned a4) {
  static_cast<ID3D12GraphicsCommandList*>(self)->DrawIndexedInstanced(
      static_cast<UINT>(a0), static_cast<UINT>(a1), static_cast<UINT>(a2), static_cast<INT>(a3), static_cast<UINT>(a4));
}
void List_Dispatch(void* self, unsigned a0, unsigned a1, unsigned a2) {
  static_cast<ID3D12GraphicsCommandList*>(self)->Dispatch(static_cast<UINT>(a0), static_cast<UINT>(a1),
                                                          static_cast<UINT>(a2));
}
// Destination and its byte offset come first, then source and its offset, then the byte count. All
// the values are 64 bits wide, so swapped offsets wouldn't be caught by the compiler.
void List_CopyBufferRegion(void* self, void* a0, std::uint64_t a1, void* a2, std::uint64_t a3, std::uint64_t a4) {
  static_cast<ID3D12GraphicsCommandList*>(self)->CopyBufferRegion(
      reinterpret_cast<ID3D12Resource*>(a0), static_cast<UINT64>(a1), reinterpret_cast<ID3D12Resource*>(a2),
      static_cast<UINT64>(a3), static_cast<UINT64>(a4));
}
// The three numbers are the destination position in x, y and z. The source box in a5 may be null,
// which copies the whole source subresource.
void List_CopyTextureRegion(void* self, void* a0, unsigned a1, unsigned a2, unsigned a3, void* a4, void* a5) {
  static_cast<ID3D12GraphicsCommandList*>(self)->CopyTextureRegion(
      reinterpret_cast<const D3D12_TEXTURE_COPY_LOCATION*>(a0), static_cast<UINT>(a1), static_cast<UINT>(a2),
      static_cast<UINT>(a3), reinterpret_cast<const D3D12_TEXTURE_COPY_LOCATION*>(a4),
      reinterpret_cast<const D3D12_BOX*>(a5));
}
void List_CopyResource(void* self, void* a0, void* a1) {
  static_cast<ID3D12GraphicsCommandList*>(self)->CopyResource(reinterpret_cast<ID3D12Resource*>(a0),
                                                              reinterpret_cast<ID3D12Resource*>(a1));
}
void List_CopyTiles(void* self, void* a0, void* a1, void* a2, void* a3, std::uint64_t a4, int a5) {
  static_cast<ID3D12GraphicsCommandList*>(self)->CopyTiles(
      reinterpret_cast<ID3D12Resource*>(a0), reinterpret_cast<const D3D12_TILED_RESOURCE_COORDINATE*>(a1),
      reinterpret_cast<const D3D12_TILE_REGION_SIZE*>(a2), reinterpret_cast<ID3D12Resource*>(a3),
      static_cast<UINT64>(a4), static_cast<D3D12_TILE_COPY_FLAGS>(a5));
}
void List_ResolveSubresource(void* self, void* a0, unsigned a1, void* a2, unsigned a3, int a4) {
  static_cast<ID3D12GraphicsCommandList*>(self)->ResolveSubresource(
      reinterpret_cast<ID3D12Resource*>(a0), static_cast<UINT>(a1), reinterpret_cast<ID3D12Resource*>(a2),
      static_cast<UINT>(a3), static_cast<DXGI_FORMAT>(a4));
}
void List_IASetPrimitiveTopology(void* self, int a0) {
  static_cast<ID3D12GraphicsCommandList*>(self)->IASetPrimitiveTopology(static_cast<D3D12_PRIMITIVE_TOPOLOGY>(a0));
}
void List_RSSetViewports(void* self, unsigned a0, void* a1) {
  static_cast<ID3D12GraphicsCommandList*>(self)->RSSetViewports(static_cast<UINT>(a0),
                                                                reinterpret_cast<const D3D12_VIEWPORT*>(a1));
}
void List_RSSetScissorRects(void* self, unsigned a0, void* a1) {
  static_cast<ID3D12GraphicsCommandList*>(self)->RSSetScissorRects(static_cast<UINT>(a0),
                                                                   reinterpret_cast<const D3D12_RECT*>(a1));
}
// Reads four consecutive floats in RGBA order when a0 isn't null.
void List_OMSetBlendFactor(void* self, void* a0) {
  static_cast<ID3D12GraphicsCommandList*>(self)->OMSetBlendFactor(reinterpret_cast<const FLOAT*>(a0));
}
void List_OMSetStencilRef(void* self, unsigned a0) {
  static_cast<ID3D12GraphicsCommandList*>(self)->OMSetStencilRef(static_cast<UINT>(a0));
}
void List_SetPipelineState(void* self, void* a0) {
  static_cast<ID3D12GraphicsCommandList*>(self)->SetPipelineState(reinterpret_cast<ID3D12PipelineState*>(a0));
}
// The barriers are one contiguous array of a0 structs, unlike the arrays of pointers that
// List_SetDescriptorHeaps and Queue_ExecuteCommandLists take.
void List_ResourceBarrier(void* self, unsigned a0, void* a1) {
  static_cast<ID3D12GraphicsCommandList*>(self)->ResourceBarrier(static_cast<UINT>(a0),
                                                                 reinterpret_cast<const D3D12_RESOURCE_BARRIER*>(a1));
}
void List_ExecuteBundle(void* self, void* a0) {
  static_cast<ID3D12GraphicsCommandList*>(self)->ExecuteBundle(reinterpret_cast<ID3D12GraphicsCommandList*>(a0));
}
void List_SetDescriptorHeaps(void* self, unsigned a0, void* a1) {
  static_cast<ID3D12GraphicsCommandList*>(self)->SetDescriptorHeaps(static_cast<UINT>(a0),
                                                                    reinterpret_cast<ID3D12DescriptorHeap* const*>(a1));
}
void List_SetComputeRootSignature(void* self, void* a0) {
  static_cast<ID3D12GraphicsCommandList*>(self)->SetComputeRootSignature(reinterpret_cast<ID3D12RootSignature*>(a0));
}
void List_SetGraphicsRootSignature(void* self, void* a0) {
  static_cast<ID3D12GraphicsCommandList*>(self)->SetGraphicsRootSignature(reinterpret_cast<ID3D12RootSignature*>(a0));
}
// Takes the GPU handle of the table's first descriptor. It has to lie in a heap that was set with
// List_SetDescriptorHeaps, so that call comes first.
void List_SetComputeRootDescriptorTable(void* self, unsigned a0, std::uint64_t a1) {
  static_cast<ID3D12GraphicsCommandList*>(self)->SetComputeRootDescriptorTable(static_cast<UINT>(a0),
                                                                               D3D12_GPU_DESCRIPTOR_HANDLE{a1});
}
void List_SetGraphicsRootDescriptorTable(void* self, unsigned a0, std::uint64_t a1) {
  static_cast<ID3D12GraphicsCommandList*>(self)->SetGraphicsRootDescriptorTable(static_cast<UINT>(a0),
                                                                                D3D12_GPU_DESCRIPTOR_HANDLE{a1});
}
// The value in a1 comes before its offset in a2, and it is passed as raw bits. A shader constant
// declared as float needs its bit pattern here: 1.0f is 0x3F800000, while passing 1 would store a
// tiny denormal number.
void List_SetComputeRoot32BitConstant(void* self, unsigned a0, unsigned a1, unsigned a2) {
  static_cast<ID3D12GraphicsCommandList*>(self)->SetComputeRoot32BitConstant(
      static_cast<UINT>(a0), static_cast<UINT>(a1), static_cast<UINT>(a2));
}
void List_SetGraphicsRoot32BitConstant(void* self, unsigned a0, unsigned a1, unsigned a2) {
  static_cast<ID3D12GraphicsCommandList*>(self)->SetGraphicsRoot32BitConstant(
      static_cast<UINT>(a0), static_cast<UINT>(a1), static_cast<UINT>(a2));
}
// The argument order differs from the single-constant form: a1 is how many 32-bit values to copy,
// a2 points at them, and a3 is the offset of the first, counted in 32-bit values and not in bytes.
void List_SetComputeRoot32BitConstants(void* self, unsigned a0, unsigned a1, void* a2, unsigned a3) {
  static_cast<ID3D12GraphicsCommandList*>(self)->SetComputeRoot32BitConstants(
      static_cast<UINT>(a0), static_cast<UINT>(a1), reinterpret_cast<const void*>(a2), static_cast<UINT>(a3));
}
void List_SetGraphicsRoot32BitConstants(void* self, unsigned a0, unsigned a1, void* a2, unsigned a3) {
  static_cast<ID3D12GraphicsCommandList*>(self)->SetGraphicsRoot32BitConstants(
      static_cast<UINT>(a0), static_cast<UINT>(a1), reinterpret_cast<const void*>(a2), static_cast<UINT>(a3));
}
// Root views bypass descriptor heaps and take a bare GPU address, normally the result of
// Resource_GetGPUVirtualAddress plus a byte offset into the buffer.
void List_SetComputeRootConstantBufferView(void* self, unsigned a0, std::uint64_t a1) {
  static_cast<ID3D12GraphicsCommandList*>(self)->SetComputeRootConstantBufferView(
      static_cast<UINT>(a0), static_cast<D3D12_GPU_VIRTUAL_ADDRESS>(a1));
}
void List_SetGraphicsRootConstantBufferView(void* self, unsigned a0, std::uint64_t a1) {
  static_cast<ID3D12GraphicsCommandList*>(self)->SetGraphicsRootConstantBufferView(
      static_cast<UINT>(a0), static_cast<D3D12_GPU_VIRTUAL_ADDRESS>(a1));
}
void List_SetComputeRootShaderResourceView(void* self, unsigned a0, std::uint64_t a1) {
  static_cast<ID3D12GraphicsCommandList*>(self)->SetComputeRootShaderResourceView(
      static_cast<UINT>(a0), static_cast<D3D12_GPU_VIRTUAL_ADDRESS>(a1));
}
void List_SetGraphicsRootShaderResourceView(void* self, unsigned a0, std::uint64_t a1) {
  static_cast<ID3D12GraphicsCommandList*>(self)->SetGraphicsRootShaderResourceView(
      static_cast<UINT>(a0), static_cast<D3D12_GPU_VIRTUAL_ADDRESS>(a1));
}
void List_SetComputeRootUnorderedAccessView(void* self, unsigned a0, std::uint64_t a1) {
  static_cast<ID3D12GraphicsCommandList*>(self)->SetComputeRootUnorderedAccessView(
      static_cast<UINT>(a0), static_cast<D3D12_GPU_VIRTUAL_ADDRESS>(a1));
}
void List_SetGraphicsRootUnorderedAccessView(void* self, unsigned a0, std::uint64_t a1) {
  static_cast<ID3D12GraphicsCommandList*>(self)->SetGraphicsRootUnorderedAccessView(
      static_cast<UINT>(a0), static_cast<D3D12_GPU_VIRTUAL_ADDRESS>(a1));
}
void List_IASetIndexBuffer(void* self, void* a0) {
  static_cast<ID3D12GraphicsCommandList*>(self)->IASetIndexBuffer(reinterpret_cast<const D3D12_INDEX_BUFFER_VIEW*>(a0));
}
void List_IASetVertexBuffers(void* self, unsigned a0, unsigned a1, void* a2) {
  static_cast<ID3D12GraphicsCommandList*>(self)->IASetVertexBuffers(
      static_cast<UINT>(a0), static_cast<UINT>(a1), reinterpret_cast<const D3D12_VERTEX_BUFFER_VIEW*>(a2));
}
void List_SOSetTargets(void* self, unsigned a0, unsigned a1, void* a2) {
  static_cast<ID3D12GraphicsCommandList*>(self)->SOSetTargets(
      static_cast<UINT>(a0), static_cast<UINT>(a1), reinterpret_cast<const D3D12_STREAM_OUTPUT_BUFFER_VIEW*>(a2));
}
// The flag in a2 changes how a1 is read. When it is zero, a1 is an array of a0 handles; otherwise
// a1 points at a single handle and the other targets follow it in the descriptor heap. With a0 = 3
// that means three array entries in the first case and one in the second. A null a3 binds no depth
// buffer.
void List_OMSetRenderTargets(void* self, unsigned a0, void* a1, int a2, void* a3) {
  static_cast<ID3D12GraphicsCommandList*>(self)->OMSetRenderTargets(
      static_cast<UINT>(a0), reinterpret_cast<const D3D12_CPU_DESCRIPTOR_HANDLE*>(a1), static_cast<BOOL>(a2),
      reinterpret_cast<const D3D12_CPU_DESCRIPTOR_HANDLE*>(a3));
}
// The stencil value is narrowed to 8 bits, so just the low byte counts: 0x1FF clears to 0xFF, and
// 256 clears to 0. The rectangle count in a4 may be 0 with a null a5, which clears the whole view.
void List_ClearDepthStencilView(void* self, std::size_t a0, int a1, float a2, unsigned a3, unsigned a4, void* a5) {
  static_cast<ID3D12GraphicsCommandList*>(self)->ClearDepthStencilView(
      D3D12_CPU_DESCRIPTOR_HANDLE{a0}, static_cast<D3D12_CLEAR_FLAGS>(a1), static_cast<FLOAT>(a2),
      static_cast<UINT8>(a3), static_cast<UINT>(a4), reinterpret_cast<const D3D12_RECT*>(a5));
}
void List_ClearRenderTargetView(void* self, std::size_t a0, void* a1, unsigned a2, void* a3) {
  static_cast<ID3D12GraphicsCommandList*>(self)->ClearRenderTargetView(
      D3D12_CPU_DESCRIPTOR_HANDLE{a0}, reinterpret_cast<const FLOAT*>(a1), static_cast<UINT>(a2),
      reinterpret_cast<const D3D12_RECT*>(a3));
}
// The same view is named twice, first by its GPU handle in a bound, shader-visible heap and then
// by a CPU handle. The clear value in a3 is four integers, while the Float variant below reads the
// same pointer as four floats, so choosing the wrong one writes different bits.
void List_ClearUnorderedAccessViewUint(void* self, std::uint64_t a0, std::size_t a1, void* a2, void* a3, unsigned a4,
                                       void* a5) {
  static_cast<ID3D12GraphicsCommandList*>(self)->ClearUnorderedAccessViewUint(
      D3D12_GPU_DESCRIPTOR_HANDLE{a0}, D3D12_CPU_DESCRIPTOR_HANDLE{a1}, reinterpret_cast<ID3D12Resource*>(a2),
      reinterpret_cast<const UINT*>(a3), static_cast<UINT>(a4), reinterpret_cast<const D3D12_RECT*>(a5));
}
void List_ClearUnorderedAccessViewFloat(void* self, std::uint64_t a0, std::size_t a1, void* a2, void* a3, unsigned a4,
                                        void* a5) {
  static_cast<ID3D12GraphicsCommandList*>(self)->ClearUnorderedAccessViewFloat(
      D3D12_GPU_DESCRIPTOR_HANDLE{a0}, D3D12_CPU_DESCRIPTOR_HANDLE{a1}, reinterpret_cast<ID3D12Resource*>(a2),
      reinterpret_cast<const FLOAT*>(a3), static_cast<UINT>(a4), reinterpret_cast<const D3D12_RECT*>(a5));
}
void List_DiscardResource(void* self, void* a0, void* a1) {
  static_cast<ID3D12GraphicsCommandList*>(self)->DiscardResource(reinterpret_cast<ID3D12Resource*>(a0),
                                                                 reinterpret_cast<const D3D12_DISCARD_REGION*>(a1));
}
void List_BeginQuery(void* self, void* a0, int a1, unsigned a2) {
  static_cast<ID3D12GraphicsCommandList*>(self)->BeginQuery(reinterpret_cast<ID3D12QueryHeap*>(a0),
                                                            static_cast<D3D12_QUERY_TYPE>(a1), static_cast<UINT>(a2));
}
// Timestamps are recorded by this call alone, while the other query types need a matching
// List_BeginQuery with the same heap, type and index.
void List_EndQuery(void* self, void* a0, int a1, unsigned a2) {
  static_cast<ID3D12GraphicsCommandList*>(self)->EndQuery(reinterpret_cast<ID3D12QueryHeap*>(a0),
                                                          static_cast<D3D12_QUERY_TYPE>(a1), static_cast<UINT>(a2));
}
// Copies a3 results, starting at query a2, into the buffer a4 from byte offset a5. A timestamp
// takes 8 bytes, so the third of a run resolved to offset 64 is found at 64 + 2 * 8 = 80. The data
// can be read after the list has finished on the GPU.
void List_ResolveQueryData(void* self, void* a0, int a1, unsigned a2, unsigned a3, void* a4, std::uint64_t a5) {
  static_cast<ID3D12GraphicsCommandList*>(self)->ResolveQueryData(
      reinterpret_cast<ID3D12QueryHeap*>(a0), static_cast<D3D12_QUERY_TYPE>(a1), static_cast<UINT>(a2),
      static_cast<UINT>(a3), reinterpret_cast<ID3D12Resource*>(a4), static_cast<UINT64>(a5));
}
void List_SetPredication(void* self, void* a0, std::uint64_t a1, int a2) {
  static_cast<ID3D12GraphicsCommandList*>(self)->SetPredication(
      reinterpret_cast<ID3D12Resource*>(a0), static_cast<UINT64>(a1), static_cast<D3D12_PREDICATION_OP>(a2));
}
void List_SetMarker(void* self, unsigned a0, void* a1, unsigned a2) {
  static_cast<ID3D12GraphicsCommandList*>(self)->SetMarker(static_cast<UINT>(a0), reinterpret_cast<const void*>(a1),
                                                           static_cast<UINT>(a2));
}
void List_BeginEvent(void* self, unsigned a0, void* a1, unsigned a2) {
  static_cast<ID3D12GraphicsCommandList*>(self)->BeginEvent(static_cast<UINT>(a0), reinterpret_cast<const void*>(a1),
                                                            static_cast<UINT>(a2));
}
void List_EndEvent(void* self) { static_cast<ID3D12GraphicsCommandList*>(self)->EndEvent(); }
// The count in a1 is exact when a4 is null. With a count buffer it becomes an upper limit: for a1
// = 10 and a stored count of 4, four commands run, and for a stored count of 50, ten do.
void List_ExecuteIndirect(void* self, void* a0, unsigned a1, void* a2, std::uint64_t a3, void* a4, std::uint64_t a5) {
  static_cast<ID3D12GraphicsCommandList*>(self)->ExecuteIndirect(
      reinterpret_cast<ID3D12CommandSignature*>(a0), static_cast<UINT>(a1), reinterpret_cast<ID3D12Resource*>(a2),
      static_cast<UINT64>(a3), reinterpret_cast<ID3D12Resource*>(a4), static_cast<UINT64>(a5));
}
// The List1_ wrappers call methods that the base list interface doesn't have. Get self by asking
// Unknown_QueryInterface for the extended interface and check that it succeeded; the cast here
// checks nothing, and an object without the interface would be called through entries that its
// method table lacks.
void List1_AtomicCopyBufferUINT(void* self, void* a0, std::uint64_t a1, void* a2, std::uint64_t a3, unsigned a4,
                                void* a5, void* a6) {
  static_cast<ID3D12GraphicsCommandList1*>(self)->AtomicCopyBufferUINT(
      reinterpret_cast<ID3D12Resource*>(a0), static_cast<UINT64>(a1), reinterpret_cast<ID3D12Resource*>(a2),
      static_cast<UINT64>(a3), static_cast<UINT>(a4), reinterpret_cast<ID3D12Resource* const*>(a5),
      reinterpret_cast<const D3D12_SUBRESOURCE_RANGE_UINT64*>(a6));
}
void List1_AtomicCopyBufferUINT64(void* self, void* a0, std::uint64_t a1, void* a2, std::uint64_t a3, unsigned a4,
                                  void* a5, void* a6) {
  static_cast<ID3D12GraphicsCommandList1*>(self)->AtomicCopyBufferUINT64(
      reinterpret_cast<ID3D12Resource*>(a0), static_cast<UINT64>(a1), reinterpret_cast<ID3D12Resource*>(a2),
      static_cast<UINT64>(a3), static_cast<UINT>(a4), reinterpret_cast<ID3D12Resource* const*>(a5),
      reinterpret_cast<const D3D12_SUBRESOURCE_RANGE_UINT64*>(a6));
}
void List1_OMSetDepthBounds(void* self, float a0, float a1) {
  static_cast<ID3D12GraphicsCommandList1*>(self)->OMSetDepthBounds(static_cast<FLOAT>(a0), static_cast<FLOAT>(a1));
}
void List1_SetSamplePositions(void* self, unsigned a0, unsigned a1, void* a2) {
  static_cast<ID3D12GraphicsCommandList1*>(self)->SetSamplePositions(static_cast<UINT>(a0), static_cast<UINT>(a1),
                                                                     reinterpret_cast<D3D12_SAMPLE_POSITION*>(a2));
}
void List1_ResolveSubresourceRegion(void* self, void* a0, unsigned a1, unsigned a2, unsigned a3, void* a4, unsigned a5,
                                    void* a6, int a7, int a8) {
  static_cast<ID3D12GraphicsCommandList1*>(self)->ResolveSubresourceRegion(
      reinterpret_cast<ID3D12Resource*>(a0), static_cast<UINT>(a1), static_cast<UINT>(a2), static_cast<UINT>(a3),
      reinterpret_cast<ID3D12Resource*>(a4), static_cast<UINT>(a5), reinterpret_cast<D3D12_RECT*>(a6),
      static_cast<DXGI_FORMAT>(a7), static_cast<D3D12_RESOLVE_MODE>(a8));
}
void List1_SetViewInstanceMask(void* self, unsigned a0) {
  static_cast<ID3D12GraphicsCommandList1*>(self)->SetViewInstanceMask(static_cast<UINT>(a0));
}
// The modes in a2 are an array parallel to the parameters in a1, or null for the default mode
// throughout.
void List2_WriteBufferImmediate(void* self, unsigned a0, void* a1, void* a2) {
  static_cast<ID3D12GraphicsCommandList2*>(self)->WriteBufferImmediate(
      static_cast<UINT>(a0), reinterpret_cast<const D3D12_WRITEBUFFERIMMEDIATE_PARAMETER*>(a1),
      reinterpret_cast<const D3D12_WRITEBUFFERIMMEDIATE_MODE*>(a2));
}
std::uint64_t Fence_GetCompletedValue(void* self) {
  return static_cast<std::uint64_t>(static_cast<ID3D12Fence*>(self)->GetCompletedValue());
}
// The event in a1 reaches the signal function that the device was made with, so its kind must
// match the device. Handles from CreateEvent belong with devices from CreateDeviceOnOwnInstance,
// whose signal function treats them as OwnEvent.
std::int32_t Fence_SetEventOnCompletion(void* self, std::uint64_t a0, void* a1) {
  return static_cast<std::int32_t>(static_cast<ID3D12Fence*>(self)->SetEventOnCompletion(static_cast<UINT64>(a0), a1));
}
std::int32_t Fence_Signal(void* self, std::uint64_t a0) {
  return static_cast<std::int32_t>(static_cast<ID3D12Fence*>(self)->Signal(static_cast<UINT64>(a0)));
}
// The range in a1 says what the CPU is going to read. Null means possibly everything, while an
// empty range, with begin equal to end, means nothing, as suits a buffer that is just written. The
// mapped address is stored through a2.
std::int32_t Resource_Map(void* self, unsigned a0, void* a1, void* a2) {
  return static_cast<std::int32_t>(static_cast<ID3D12Resource*>(self)->Map(
      static_cast<UINT>(a0), reinterpret_cast<const D3D12_RANGE*>(a1), reinterpret_cast<void**>(a2)));
}
// Here the range says what the CPU has written, so it isn't simply the one given to Resource_Map:
// null again stands for the whole subresource, and an empty range for no writes.
void Resource_Unmap(void* self, unsigned a0, void* a1) {
  static_cast<ID3D12Resource*>(self)->Unmap(static_cast<UINT>(a0), reinterpret_cast<const D3D12_RANGE*>(a1));
}
void Resource_GetDesc(void* self, void* out) {
  *static_cast<D3D12_RESOURCE_DESC*>(out) = static_cast<ID3D12Resource*>(self)->GetDesc();
}
std::uint64_t Resource_GetGPUVirtualAddress(void* self) {
  return static_cast<std::uint64_t>(static_cast<ID3D12Resource*>(self)->GetGPUVirtualAddress());
}
// The subresource index comes first here but fourth in Resource_ReadFromSubresource, which begins
// with the destination memory and its pitches. Check the order when turning one call into the
// other.
std::int32_t Resource_WriteToSubresource(void* self, unsigned a0, void* a1, void* a2, unsigned a3, unsigned a4) {
  return static_cast<std::int32_t>(static_cast<ID3D12Resource*>(self)->WriteToSubresource(
      static_cast<UINT>(a0), reinterpret_cast<const D3D12_BOX*>(a1), reinterpret_cast<const void*>(a2),
      static_cast<UINT>(a3), static_cast<UINT>(a4)));
}
std::int32_t Resource_ReadFromSubresource(void* self, void* a0, unsigned a1, unsigned a2, unsigned a3, void* a4) {
  return static_cast<std::int32_t>(static_cast<ID3D12Resource*>(self)->ReadFromSubresource(
      reinterpret_cast<void*>(a0), static_cast<UINT>(a1), static_cast<UINT>(a2), static_cast<UINT>(a3),
      reinterpret_cast<const D3D12_BOX*>(a4)));
}
std::int32_t Resource_GetHeapProperties(void* self, void* a0, void* a1) {
  return static_cast<std::int32_t>(static_cast<ID3D12Resource*>(self)->GetHeapProperties(
      reinterpret_cast<D3D12_HEAP_PROPERTIES*>(a0), reinterpret_cast<D3D12_HEAP_FLAGS*>(a1)));
}
void Heap_GetDesc(void* self, void* out) {
  *static_cast<D3D12_HEAP_DESC*>(out) = static_cast<ID3D12Heap*>(self)->GetDesc();
}
void DescriptorHeap_GetDesc(void* self, void* out) {
  *static_cast<D3D12_DESCRIPTOR_HEAP_DESC*>(out) = static_cast<ID3D12DescriptorHeap*>(self)->GetDesc();
}
void DescriptorHeap_GetCPUDescriptorHandleForHeapStart(void* self, void* out) {
  *static_cast<D3D12_CPU_DESCRIPTOR_HANDLE*>(out) =
      static_cast<ID3D12DescriptorHeap*>(self)->GetCPUDescriptorHandleForHeapStart();
}
// The handle is of use for shader-visible heaps only, as shaders can't reach the others. Advance
// it by the same step as CPU handles, from Device_GetDescriptorHandleIncrementSize.
void DescriptorHeap_GetGPUDescriptorHandleForHeapStart(void* self, void* out) {
  *static_cast<D3D12_GPU_DESCRIPTOR_HANDLE*>(out) =
      static_cast<ID3D12DescriptorHeap*>(self)->GetGPUDescriptorHandleForHeapStart();
}
std::int32_t PipelineState_GetCachedBlob(void* self, void* a0) {
  return static_cast<std::int32_t>(
      static_cast<ID3D12PipelineState*>(self)->GetCachedBlob(reinterpret_cast<ID3DBlob**>(a0)));
}
// The memory belongs to the blob, so copy the bytes or finish with them before the last
// Unknown_Release.
void* Blob_GetBufferPointer(void* self) {
  return static_cast<void*>(static_cast<ID3D10Blob*>(self)->GetBufferPointer());
}
size_t Blob_GetBufferSize(void* self) { return static_cast<size_t>(static_cast<ID3D10Blob*>(self)->GetBufferSize()); }
// Stores a pointer through a1 rather than filling a struct. The description belongs to the
// deserializer and is valid as long as that object lives; the same goes for the pointer returned
// by the next function.
std::int32_t Deserializer_GetRootSignatureDescAtVersion(void* self, int a0, void* a1) {
  return static_cast<std::int32_t>(
      static_cast<ID3D12VersionedRootSignatureDeserializer*>(self)->GetRootSignatureDescAtVersion(
          static_cast<D3D_ROOT_SIGNATURE_VERSION>(a0),
          reinterpret_cast<const D3D12_VERSIONED_ROOT_SIGNATURE_DESC**>(a1)));
}
const void* Deserializer_GetUnconvertedRootSignatureDesc(void* self) {
  return static_cast<ID3D12VersionedRootSignatureDeserializer*>(self)->GetUnconvertedRootSignatureDesc();
}

// Makes a device through vkd3d-utils with the default adapter. The feature level is the plain
// number of the D3D enum, such as 0xb000 for level 11_0. Such a device has neither a sink nor the
// events of CreateEvent; tests that need those use CreateDeviceOnOwnInstance.
std::int32_t CreateDevice(unsigned featureLevel, const void* iid, void** device) {
  return D3D12CreateDevice(nullptr, static_cast<D3D_FEATURE_LEVEL>(featureLevel), *static_cast<const GUID*>(iid),
                           device);
}

std::int32_t GetDebugInterface(const void* iid, void** debug) {
  return D3D12GetDebugInterface(*static_cast<const GUID*>(iid), debug);
}

// A failure can leave a text in errorBlob, which may be passed as null if nobody wants it. Blobs
// that come back belong to the caller and are given up with Unknown_Release.
std::int32_t SerializeVersionedRootSignature(const void* desc, void** blob, void** errorBlob) {
  return D3D12SerializeVersionedRootSignature(static_cast<const D3D12_VERSIONED_ROOT_SIGNATURE_DESC*>(desc),
                                              reinterpret_cast<ID3DBlob**>(blob),
                                              reinterpret_cast<ID3DBlob**>(errorBlob));
}

std::int32_t CreateVersionedRootSignatureDeserializer(const void* data, std::size_t size, const void* iid,
                                                      void** deserializer) {
  return D3D12CreateVersionedRootSignatureDeserializer(data, size, *static_cast<const GUID*>(iid), deserializer);
}

// Collects the text of Vulkan errors, one message after another, each ended by a newline. The
// mutex is needed because messages can arrive on whichever thread makes the Vulkan call, vkd3d's
// own threads among them, while a test reads the text. Messengers hold a bare pointer to the sink,
// so it must outlive the keeper of each device made with it.
struct ValidationSink {
  std::mutex mutex;
  std::string errors;
};

namespace {

// The events that fences of our devices signal. vkd3d-utils' own events
// cannot wait with a time limit (vkd3d 1.2 fails such a wait at once), so
// the devices are made with these instead. An event stays in memory until
// the process ends: a fence may still signal one whose wait timed out.
struct OwnEvent {
  std::mutex mutex;
  std::condition_variable signalled;
  // Remembers a signal that arrives before anybody waits. It is a flag and not a count, so two
  // signals before a wait release one wait.
  bool set = false;
};

// Guards the list of events, not their flags, which have a mutex each. Waiting and signalling go
// straight to the event and never take this lock, so a long wait doesn't hold up CreateEvent.
std::mutex gEventsMutex;
// The list owns events through pointers, so an event keeps its address, which is also its handle,
// however much the list grows. OwnEvent holds a mutex and couldn't be moved anyway. The local
// static is built on first use.
std::deque<std::unique_ptr<OwnEvent>>& Events() {
  static std::deque<std::unique_ptr<OwnEvent>> events;
  return events;
}

// vkd3d calls this when a fence reaches a value that was registered with
// Fence_SetEventOnCompletion. The handle must be null or come from CreateEvent, as it is cast
// without a check.
HRESULT SignalOwnEvent(HANDLE handle) {
  auto* event = static_cast<OwnEvent*>(handle);
  if (event == nullptr) return E_INVALIDARG;
  {
    // The flag changes under the lock so that a waiter can't test it, find it clear and miss the
    // notification just before going to sleep. The lock is dropped before notifying, so that a
    // woken thread needn't block on it straight away.
    std::lock_guard lock(event->mutex);
    event->set = true;
  }
  event->signalled.notify_all();
  return S_OK;
}

// What has to stay alive next to a device made by CreateDeviceOnOwnInstance, handed to the caller
// as the opaque keeper. It owns one reference to the vkd3d instance and the messenger, if there is
// one. A null messenger means there is nothing to destroy, so destroy is called only when it was
// found.
struct ValidatedInstance {
  struct vkd3d_instance* instance = nullptr;
  VkInstance vkInstance = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
  PFN_vkDestroyDebugUtilsMessengerEXT destroy = nullptr;
};

// The messenger passes its pUserData back as user, which is the sink given at creation and not
// null, since no messenger is made without one. The sink's mutex is taken here, so no thread may
// make a Vulkan call that can report while holding it.
VKAPI_ATTR VkBool32 VKAPI_CALL OnValidation(VkDebugUtilsMessageSeverityFlagBitsEXT,
                                            VkDebugUtilsMessageTypeFlagsEXT,
                                            const VkDebugUtilsMessengerCallbackDataEXT* data, void* user) {
  auto* sink = static_cast<ValidationSink*>(user);
  std::lock_guard lock(sink->mutex);
  sink->errors += data->pMessage != nullptr ? data->pMessage : "(no text)";
  // The newline is part of the record: ValidationReachesSink looks for its probe text together
  // with it.
  sink->errors += '\n';
  // False lets the Vulkan call that caused the message carry on as usual, so collecting errors
  // doesn't change what the test runs.
  return VK_FALSE;
}

// Finds the entry point from which the other Vulkan functions are looked up. Null means that the
// loader library or the symbol wasn't found. The library is not closed again, which keeps the
// returned function pointer valid; later calls get the same loaded copy.
PFN_vkGetInstanceProcAddr LoaderProc() {
  void* loader = dlopen("libvulkan.so.1", RTLD_NOW);
  return loader != nullptr ? reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(loader, "vkGetInstanceProcAddr"))
                           : nullptr;
}

}  // namespace

// Checks the route from the device's Vulkan instance to this sink, so that an empty sink can be
// taken as no errors reported rather than nobody listening. It sends a message of its own and
// looks for it in the sink. A device without a messenger, or with a different sink, gives false.
// Whether a validation layer is loaded isn't tested.
bool ValidationReachesSink(void* device, ValidationSink* sink) {
  PFN_vkGetInstanceProcAddr getProc = LoaderProc();
  if (getProc == nullptr || sink == nullptr) return false;
  VkInstance instance = vkd3d_instance_get_vk_instance(vkd3d_instance_from_device(static_cast<ID3D12Device*>(device)));
  auto submit =
      reinterpret_cast<PFN_vkSubmitDebugUtilsMessageEXT>(getProc(instance, "vkSubmitDebugUtilsMessageEXT"));
  if (submit == nullptr) return false;
  static const char kProbe[] = "hv validation probe";
  VkDebugUtilsMessengerCallbackDataEXT data{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CALLBACK_DATA_EXT};
  data.pMessage = kProbe;
  // The severity and type have to be among those the messenger was registered for, or it would
  // skip the probe. Delivery happens inside this call, so the text is in the sink on return. The
  // lock below must come after it, as OnValidation takes the same non-recursive mutex and would
  // deadlock.
  submit(instance, VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT, VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT,
         &data);
  std::lock_guard lock(sink->mutex);
  const std::string line = std::string(kProbe) + "\n";
  // Searching from the end finds the newest probe, and erasing just that piece keeps real errors
  // that arrived before or after it. With "a\n" in the sink, the probe's 19 characters and newline
  // start at 2; erasing those 20 leaves "a\n" as before.
  const std::size_t at = sink->errors.rfind(line);
  if (at == std::string::npos) return false;
  sink->errors.erase(at, line.size());
  return true;
}

ValidationSink* NewValidationSink() { return new ValidationSink; }
// Release the keeper of each device that reports here first, because its messenger would otherwise
// write to freed memory.
void DeleteValidationSink(ValidationSink* sink) { delete sink; }
// Returns a copy made under the lock, so the caller can examine it while messages still come in.
// Reading doesn't clear the sink, so a later call returns the old errors too.
std::string ValidationErrors(ValidationSink* sink) {
  std::lock_guard lock(sink->mutex);
  return sink->errors;
}

// Builds a vkd3d instance with debug messages and own events, then a device on it. On success with
// a device handed out, keeper receives the state that the caller must pass to ReleaseOwnInstance.
// In the other cases keeper stays null, which that function accepts, so cleanup can run either
// way. A null sink gives a device without a messenger.
std::int32_t CreateDeviceOnOwnInstance(unsigned featureLevel, const void* iid, void** device, ValidationSink* sink,
                                   void** keeper) {
  *keeper = nullptr;
  PFN_vkGetInstanceProcAddr getProc = LoaderProc();
  if (getProc == nullptr) return E_FAIL;
  static const char* const extensions[] = {VK_EXT_DEBUG_UTILS_EXTENSION_NAME};
  struct vkd3d_instance_create_info instanceInfo = {};
  instanceInfo.type = VKD3D_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  // Fences of this device will signal through SignalOwnEvent, which is what makes timed waits in
  // WaitEvent possible. It also means that other kinds of event handle must not be given to them.
  instanceInfo.pfn_signal_event = SignalOwnEvent;
  // vkd3d receives object names as wide strings whose unit may be 2 or 4 bytes, depending on how
  // the caller was compiled. Without the right width it would misread what Object_SetName passes.
  instanceInfo.wchar_size = sizeof(WCHAR);
  instanceInfo.pfn_vkGetInstanceProcAddr = getProc;
  // The messenger functions used below belong to this extension, which has to be enabled when the
  // Vulkan instance is created and can't be added later.
  instanceInfo.instance_extensions = extensions;
  instanceInfo.instance_extension_count = 1;
  auto* kept = new ValidatedInstance;
  HRESULT hr = vkd3d_create_instance(&instanceInfo, &kept->instance);
  if (FAILED(hr)) {
    delete kept;
    return hr;
  }
  kept->vkInstance = vkd3d_instance_get_vk_instance(kept->instance);
  // Extension functions are looked up for a particular instance, so this has to wait until vkd3d
  // has created it.
  auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
      getProc(kept->vkInstance, "vkCreateDebugUtilsMessengerEXT"));
  kept->destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
      getProc(kept->vkInstance, "vkDestroyDebugUtilsMessengerEXT"));
  // Both functions are required before a messenger is made, since one that couldn't be destroyed
  // would outlive its instance. If either is missing, the device is still created but reports
  // nothing, which ValidationReachesSink reveals.
  if (create != nullptr && kept->destroy != nullptr) {
    VkDebugUtilsMessengerCreateInfoEXT messengerInfo{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
    // Errors only: warnings and information don't reach the sink, so any text in it is worth
    // failing a test over. The probe is sent with this severity as well.
    messengerInfo.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    messengerInfo.messageType =
        VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT;
    messengerInfo.pfnUserCallback = OnValidation;
    messengerInfo.pUserData = sink;
    // The messenger is in place before the device is created, so errors during device creation are
    // caught too.
    if (sink != nullptr) create(kept->vkInstance, &messengerInfo, nullptr, &kept->messenger);
  }
  struct vkd3d_device_create_info deviceInfo = {};
  deviceInfo.type = VKD3D_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  deviceInfo.minimum_feature_level = static_cast<D3D_FEATURE_LEVEL>(featureLevel);
  deviceInfo.instance = kept->instance;
  hr = vkd3d_create_device(&deviceInfo, *static_cast<const GUID*>(iid), device);
  // A null device pointer asks only whether a device could be made. Nothing is handed out then,
  // even if hr reports success, so the instance is taken down here just as after a failure.
  if (FAILED(hr) || device == nullptr) {
    ReleaseOwnInstance(kept);
    return hr;
  }
  *keeper = kept;
  return hr;
}

// Ends the keeper's share of the instance; null is accepted and does nothing. Errors raised after
// this no longer reach the sink, so release the device first if those from its teardown matter.
void ReleaseOwnInstance(void* keeper) {
  auto* kept = static_cast<ValidatedInstance*>(keeper);
  if (kept == nullptr) return;
  // The messenger is a child of the Vulkan instance and has to go first, because dropping the
  // reference on the next line may destroy that instance.
  if (kept->messenger != VK_NULL_HANDLE) kept->destroy(kept->vkInstance, kept->messenger, nullptr);
  vkd3d_instance_decref(kept->instance);
  delete kept;
}

// The returned handle is the address of a new, unsignalled event owned by the list. It is for
// Fence_SetEventOnCompletion and WaitEvent. The lock covers both adding and reading back the last
// element, so two threads creating events at once can't receive the same one.
void* CreateEvent() {
  std::lock_guard lock(gEventsMutex);
  Events().push_back(std::make_unique<OwnEvent>());
  return Events().back().get();
}

// Waits for the event and uses up its signal, like an auto-reset event. If the signal came first,
// it returns at once. A time of 0 just polls the flag. After a timeout the flag is still clear,
// and a late signal will satisfy the next wait on this handle, so a test that goes on after a
// timeout should use a new event.
unsigned WaitEvent(void* handle, unsigned milliseconds) {
  auto* event = static_cast<OwnEvent*>(handle);
  if (event == nullptr) return VKD3D_WAIT_FAILED;
  std::unique_lock lock(event->mutex);
  // Testing the flag rather than trusting a wake-up covers spurious ones, and the case where
  // several threads wait: all are notified, the first to get the lock clears the flag, and the
  // others go back to waiting.
  const auto ready = [&] { return event->set; };
  if (milliseconds == VKD3D_INFINITE) {
    event->signalled.wait(lock, ready);
  } else if (!event->signalled.wait_for(lock, std::chrono::milliseconds(milliseconds), ready)) {
    return VKD3D_WAIT_TIMEOUT;
  }
  // Still under the lock, so exactly one waiter consumes the signal.
  event->set = false;
  return VKD3D_WAIT_OBJECT_0;
}

// Deliberately empty: the handle stays usable by a fence that signals late. The cost is that each
// CreateEvent adds to memory for the rest of the run.
void DestroyEvent(void*) {}

// Reports which GPU vkd3d chose, by asking Vulkan directly about the physical device under the
// D3D12 one. It works for devices from either creation function. On false, out has not been
// touched.
bool DescribeVulkanDevice(void* device, VulkanDeviceFacts& out) {
  auto* d3d12 = static_cast<ID3D12Device*>(device);
  VkPhysicalDevice physical = vkd3d_get_vk_physical_device(d3d12);
  VkInstance instance = vkd3d_instance_get_vk_instance(vkd3d_instance_from_device(d3d12));
  // vkd3d loaded the loader already; this only finds it.
  void* loader = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_NOLOAD);
  // The lookup above finds the library only if it is already loaded under this name; otherwise it
  // is loaded normally here.
  if (loader == nullptr) loader = dlopen("libvulkan.so.1", RTLD_NOW);
  if (loader == nullptr || physical == VK_NULL_HANDLE) return false;
  auto getProc = reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(loader, "vkGetInstanceProcAddr"));
  auto properties =
      getProc != nullptr
          ? reinterpret_cast<PFN_vkGetPhysicalDeviceProperties>(getProc(instance, "vkGetPhysicalDeviceProperties"))
          : nullptr;
  auto memory = getProc != nullptr ? reinterpret_cast<PFN_vkGetPhysicalDeviceMemoryProperties>(
                                         getProc(instance, "vkGetPhysicalDeviceMemoryProperties"))
                                   : nullptr;
  if (properties == nullptr || memory == nullptr) return false;
  VkPhysicalDeviceProperties p{};
  properties(physical, &p);
  VkPhysicalDeviceMemoryProperties m{};
  memory(physical, &m);
  out.name = p.deviceName;
  out.vendorId = p.vendorID;
  out.deviceId = p.deviceID;
  out.localMemory = 0;
  for (std::uint32_t i = 0; i < m.memoryHeapCount; ++i) {
    // Adds up the heaps flagged as device-local and leaves out the rest. With heaps of 8192 MiB
    // local, 16384 MiB not local and 256 MiB local, the result is 8448 MiB, in bytes. On a GPU
    // that shares system memory, the flagged heap is ordinary RAM, so the figure isn't always
    // dedicated memory.
    if ((m.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) != 0) out.localMemory += m.memoryHeaps[i].size;
  }
  return true;
}

}  // namespace hv::test::d3d12::vkd3d

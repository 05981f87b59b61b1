// vkd3d's Direct3D 12 as plain functions: the one seam between files built
// against vkd3d's headers (vkd3d_calls.cpp) and files built against
// directx-headers-dev (the bridge, vkd3d_bridge.h). The two header sets
// declare the same interfaces with different calling conventions (vkd3d's
// methods are ms_abi and return records through a hidden pointer), so no
// object crosses as an interface: each function takes the vkd3d object as
// `self`, records as untyped pointers of the same layout, interface
// identifiers as pointers to GUIDs, enumerations as int, descriptor handles
// as their numbers, and a record result through `out`.
//
// One function per method, named Interface_Method after the headers'
// interfaces (Device = ID3D12Device, List = ID3D12GraphicsCommandList,
// List1 and List2 its successors, Queue, Allocator, Fence, Resource, Heap,
// DescriptorHeap, PipelineState, Blob = ID3D10Blob, Deserializer =
// ID3D12VersionedRootSignatureDeserializer, Object and DeviceChild their
// bases), then the entry points of vkd3d-utils and its events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace hv::test::d3d12::vkd3d {

// IUnknown of any vkd3d object.
std::int32_t Unknown_QueryInterface(void* self, const void* iid, void** out);
unsigned Unknown_AddRef(void* self);
unsigned Unknown_Release(void* self);

std::int32_t Object_GetPrivateData(void* self, const void* a0, void* a1, void* a2);
std::int32_t Object_SetPrivateData(void* self, const void* a0, unsigned a1, void* a2);
std::int32_t Object_SetPrivateDataInterface(void* self, const void* a0, void* a1);
std::int32_t Object_SetName(void* self, const wchar_t* a0);
std::int32_t DeviceChild_GetDevice(void* self, const void* a0, void* a1);
unsigned Device_GetNodeCount(void* self);
std::int32_t Device_CreateCommandQueue(void* self, void* a0, const void* a1, void* a2);
std::int32_t Device_CreateCommandAllocator(void* self, int a0, const void* a1, void* a2);
std::int32_t Device_CreateGraphicsPipelineState(void* self, void* a0, const void* a1, void* a2);
std::int32_t Device_CreateComputePipelineState(void* self, void* a0, const void* a1, void* a2);
std::int32_t Device_CreateCommandList(void* self, unsigned a0, int a1, void* a2, void* a3, const void* a4, void* a5);
std::int32_t Device_CheckFeatureSupport(void* self, int a0, void* a1, unsigned a2);
std::int32_t Device_CreateDescriptorHeap(void* self, void* a0, const void* a1, void* a2);
unsigned Device_GetDescriptorHandleIncrementSize(void* self, int a0);
std::int32_t Device_CreateRootSignature(void* self, unsigned a0, void* a1, size_t a2, const void* a3, void* a4);
void Device_CreateConstantBufferView(void* self, void* a0, std::size_t a1);
void Device_CreateShaderResourceView(void* self, void* a0, void* a1, std::size_t a2);
void Device_CreateUnorderedAccessView(void* self, void* a0, void* a1, void* a2, std::size_t a3);
void Device_CreateRenderTargetView(void* self, void* a0, void* a1, std::size_t a2);
void Device_CreateDepthStencilView(void* self, void* a0, void* a1, std::size_t a2);
void Device_CreateSampler(void* self, void* a0, std::size_t a1);
void Device_CopyDescriptors(void* self, unsigned a0, void* a1, void* a2, unsigned a3, void* a4, void* a5, int a6);
void Device_CopyDescriptorsSimple(void* self, unsigned a0, std::size_t a1, std::size_t a2, int a3);
void Device_GetResourceAllocationInfo(void* self, unsigned a0, unsigned a1, void* a2, void* out);
void Device_GetCustomHeapProperties(void* self, unsigned a0, int a1, void* out);
std::int32_t Device_CreateCommittedResource(void* self, void* a0, int a1, void* a2, int a3, void* a4, const void* a5,
                                            void* a6);
std::int32_t Device_CreateHeap(void* self, void* a0, const void* a1, void* a2);
std::int32_t Device_CreatePlacedResource(void* self, void* a0, std::uint64_t a1, void* a2, int a3, void* a4,
                                         const void* a5, void* a6);
std::int32_t Device_CreateReservedResource(void* self, void* a0, int a1, void* a2, const void* a3, void* a4);
std::int32_t Device_CreateSharedHandle(void* self, void* a0, void* a1, unsigned a2, const wchar_t* a3, void* a4);
std::int32_t Device_OpenSharedHandle(void* self, void* a0, const void* a1, void* a2);
std::int32_t Device_OpenSharedHandleByName(void* self, const wchar_t* a0, unsigned a1, void* a2);
std::int32_t Device_MakeResident(void* self, unsigned a0, void* a1);
std::int32_t Device_Evict(void* self, unsigned a0, void* a1);
std::int32_t Device_CreateFence(void* self, std::uint64_t a0, int a1, const void* a2, void* a3);
std::int32_t Device_GetDeviceRemovedReason(void* self);
void Device_GetCopyableFootprints(void* self, void* a0, unsigned a1, unsigned a2, std::uint64_t a3, void* a4, void* a5,
                                  void* a6, void* a7);
std::int32_t Device_CreateQueryHeap(void* self, void* a0, const void* a1, void* a2);
std::int32_t Device_SetStablePowerState(void* self, int a0);
std::int32_t Device_CreateCommandSignature(void* self, void* a0, void* a1, const void* a2, void* a3);
void Device_GetResourceTiling(void* self, void* a0, void* a1, void* a2, void* a3, void* a4, unsigned a5, void* a6);
void Device_GetAdapterLuid(void* self, void* out);
void Queue_ExecuteCommandLists(void* self, unsigned a0, void* a1);
void Queue_SetMarker(void* self, unsigned a0, void* a1, unsigned a2);
void Queue_BeginEvent(void* self, unsigned a0, void* a1, unsigned a2);
void Queue_EndEvent(void* self);
std::int32_t Queue_Signal(void* self, void* a0, std::uint64_t a1);
std::int32_t Queue_Wait(void* self, void* a0, std::uint64_t a1);
std::int32_t Queue_GetTimestampFrequency(void* self, void* a0);
std::int32_t Queue_GetClockCalibration(void* self, void* a0, void* a1);
void Queue_GetDesc(void* self, void* out);
std::int32_t Allocator_Reset(void* self);
int CommandList_GetType(void* self);
std::int32_t List_Close(void* self);
std::int32_t List_Reset(void* self, void* a0, void* a1);
void List_ClearState(void* self, void* a0);
void List_DrawInstanced(void* self, unsigned a0, unsigned a1, unsigned a2, unsigned a3);
void List_DrawIndexedInstanced(void* self, unsigned a0, unsigned a1, unsigned a2, int a3, unsigned a4);
void List_Dispatch(void* self, unsigned a0, unsigned a1, unsigned a2);
void List_CopyBufferRegion(void* self, void* a0, std::uint64_t a1, void* a2, std::uint64_t a3, std::uint64_t a4);
void List_CopyTextureRegion(void* self, void* a0, unsigned a1, unsigned a2, unsigned a3, void* a4, void* a5);
void List_CopyResource(void* self, void* a0, void* a1);
void List_CopyTiles(void* self, void* a0, void* a1, void* a2, void* a3, std::uint64_t a4, int a5);
void List_ResolveSubresource(void* self, void* a0, unsigned a1, void* a2, unsigned a3, int a4);
void List_IASetPrimitiveTopology(void* self, int a0);
void List_RSSetViewports(void* self, unsigned a0, void* a1);
void List_RSSetScissorRects(void* self, unsigned a0, void* a1);
void List_OMSetBlendFactor(void* self, void* a0);
void List_OMSetStencilRef(void* self, unsigned a0);
void List_SetPipelineState(void* self, void* a0);
void List_ResourceBarrier(void* self, unsigned a0, void* a1);
void List_ExecuteBundle(void* self, void* a0);
void List_SetDescriptorHeaps(void* self, unsigned a0, void* a1);
void List_SetComputeRootSignature(void* self, void* a0);
void List_SetGraphicsRootSignature(void* self, void* a0);
void List_SetComputeRootDescriptorTable(void* self, unsigned a0, std::uint64_t a1);
void List_SetGraphicsRootDescriptorTable(void* self, unsigned a0, std::uint64_t a1);
void List_SetComputeRoot32BitConstant(void* self, unsigned a0, unsigned a1, unsigned a2);
void List_SetGraphicsRoot32BitConstant(void* self, unsigned a0, unsigned a1, unsigned a2);
void List_SetComputeRoot32BitConstants(void* self, unsigned a0, unsigned a1, void* a2, unsigned a3);
void List_SetGraphicsRoot32BitConstants(void* self, unsigned a0, unsigned a1, void* a2, unsigned a3);
void List_SetComputeRootConstantBufferView(void* self, unsigned a0, std::uint64_t a1);
void List_SetGraphicsRootConstantBufferView(void* self, unsigned a0, std::uint64_t a1);
void List_SetComputeRootShaderResourceView(void* self, unsigned a0, std::uint64_t a1);
void List_SetGraphicsRootShaderResourceView(void* self, unsigned a0, std::uint64_t a1);
void List_SetComputeRootUnorderedAccessView(void* self, unsigned a0, std::uint64_t a1);
void List_SetGraphicsRootUnorderedAccessView(void* self, unsigned a0, std::uint64_t a1);
void List_IASetIndexBuffer(void* self, void* a0);
void List_IASetVertexBuffers(void* self, unsigned a0, unsigned a1, void* a2);
void List_SOSetTargets(void* self, unsigned a0, unsigned a1, void* a2);
void List_OMSetRenderTargets(void* self, unsigned a0, void* a1, int a2, void* a3);
void List_ClearDepthStencilView(void* self, std::size_t a0, int a1, float a2, unsigned a3, unsigned a4, void* a5);
void List_ClearRenderTargetView(void* self, std::size_t a0, void* a1, unsigned a2, void* a3);
void List_ClearUnorderedAccessViewUint(void* self, std::uint64_t a0, std::size_t a1, void* a2, void* a3, unsigned a4,
                                       void* a5);
void List_ClearUnorderedAccessViewFloat(void* self, std::uint64_t a0, std::size_t a1, void* a2, void* a3, unsigned a4,
                                        void* a5);
void List_DiscardResource(void* self, void* a0, void* a1);
void List_BeginQuery(void* self, void* a0, int a1, unsigned a2);
void List_EndQuery(void* self, void* a0, int a1, unsigned a2);
void List_ResolveQueryData(void* self, void* a0, int a1, unsigned a2, unsigned a3, void* a4, std::uint64_t a5);
void List_SetPredication(void* self, void* a0, std::uint64_t a1, int a2);
void List_SetMarker(void* self, unsigned a0, void* a1, unsigned a2);
void List_BeginEvent(void* self, unsigned a0, void* a1, unsigned a2);
void List_EndEvent(void* self);
void List_ExecuteIndirect(void* self, void* a0, unsigned a1, void* a2, std::uint64_t a3, void* a4, std::uint64_t a5);
void List1_AtomicCopyBufferUINT(void* self, void* a0, std::uint64_t a1, void* a2, std::uint64_t a3, unsigned a4,
                                void* a5, void* a6);
void List1_AtomicCopyBufferUINT64(void* self, void* a0, std::uint64_t a1, void* a2, std::uint64_t a3, unsigned a4,
                                  void* a5, void* a6);
void List1_OMSetDepthBounds(void* self, float a0, float a1);
void List1_SetSamplePositions(void* self, unsigned a0, unsigned a1, void* a2);
void List1_ResolveSubresourceRegion(void* self, void* a0, unsigned a1, unsigned a2, unsigned a3, void* a4, unsigned a5,
                                    void* a6, int a7, int a8);
void List1_SetViewInstanceMask(void* self, unsigned a0);
void List2_WriteBufferImmediate(void* self, unsigned a0, void* a1, void* a2);
std::uint64_t Fence_GetCompletedValue(void* self);
std::int32_t Fence_SetEventOnCompletion(void* self, std::uint64_t a0, void* a1);
std::int32_t Fence_Signal(void* self, std::uint64_t a0);
std::int32_t Resource_Map(void* self, unsigned a0, void* a1, void* a2);
void Resource_Unmap(void* self, unsigned a0, void* a1);
void Resource_GetDesc(void* self, void* out);
std::uint64_t Resource_GetGPUVirtualAddress(void* self);
std::int32_t Resource_WriteToSubresource(void* self, unsigned a0, void* a1, void* a2, unsigned a3, unsigned a4);
std::int32_t Resource_ReadFromSubresource(void* self, void* a0, unsigned a1, unsigned a2, unsigned a3, void* a4);
std::int32_t Resource_GetHeapProperties(void* self, void* a0, void* a1);
void Heap_GetDesc(void* self, void* out);
void DescriptorHeap_GetDesc(void* self, void* out);
void DescriptorHeap_GetCPUDescriptorHandleForHeapStart(void* self, void* out);
void DescriptorHeap_GetGPUDescriptorHandleForHeapStart(void* self, void* out);
std::int32_t PipelineState_GetCachedBlob(void* self, void* a0);
void* Blob_GetBufferPointer(void* self);
size_t Blob_GetBufferSize(void* self);
std::int32_t Deserializer_GetRootSignatureDescAtVersion(void* self, int a0, void* a1);
const void* Deserializer_GetUnconvertedRootSignatureDesc(void* self);

// vkd3d-utils' entry points. CreateDevice ignores the adapter (vkd3d takes
// the first Vulkan device); with `device` null it only answers whether a
// device could be made.
std::int32_t CreateDevice(unsigned featureLevel, const void* iid, void** device);
std::int32_t GetDebugInterface(const void* iid, void** debug);
std::int32_t SerializeVersionedRootSignature(const void* desc, void** blob, void** errorBlob);
std::int32_t CreateVersionedRootSignatureDeserializer(const void* data, std::size_t size, const void* iid,
                                                      void** deserializer);

// A device on its own vkd3d instance whose fences signal the events of
// CreateEvent below; with a sink, a Vulkan debug messenger on that instance
// appends every validation error to it (the layer may report from vkd3d's
// threads). `keeper` receives what must outlive the device: release the
// device first, then the keeper with ReleaseOwnInstance.
struct ValidationSink;
std::int32_t CreateDeviceOnOwnInstance(unsigned featureLevel, const void* iid, void** device, ValidationSink* sink,
                                   void** keeper);
void ReleaseOwnInstance(void* keeper);
// Sends an error through the device's instance as the layer would and takes
// it out of the sink again: true when the sink received it.
bool ValidationReachesSink(void* device, ValidationSink* sink);
ValidationSink* NewValidationSink();
void DeleteValidationSink(ValidationSink* sink);
std::string ValidationErrors(ValidationSink* sink);

// Auto-reset events that the fences of CreateDeviceOnOwnInstance's devices
// signal, with timed waits (vkd3d-utils' own cannot wait with a limit). An
// event is kept until the process ends, so a late signal is harmless.
void* CreateEvent();
// 0 signalled, 1 timed out, anything else failed; ~0u waits without limit.
unsigned WaitEvent(void* event, unsigned milliseconds);
void DestroyEvent(void* event);

// The Vulkan device under a vkd3d device: its name, PCI vendor and device
// ids and dedicated memory; false when they cannot be read.
struct VulkanDeviceFacts {
  std::string name;
  std::uint32_t vendorId = 0;
  std::uint32_t deviceId = 0;
  std::uint64_t localMemory = 0;
};
bool DescribeVulkanDevice(void* device, VulkanDeviceFacts& out);

}  // namespace hv::test::d3d12::vkd3d

// What vkd3d 1.2 offers on the tests' lavapipe, measured through the bridge
// and compared with the figures the DirectX 12 tests were written against:
// every capability that differs is named. The later vkd3d tests rely on
// these figures (which interfaces exist, which heaps and copies work).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "gpu/d3d12/context.h"
#include "vkd3d_fixture.h"

namespace hv::d3d12 {
namespace {

// One measured capability against the figure it was written with.
struct Figures {
  // Differences are gathered here instead of failing at once, so a single run can name several of
  // them; the test expects this to be empty at its end.
  std::vector<std::string> differences;
  // Both values deduce the same T, so callers bring them to one type first: enums are cast to int,
  // hexadecimal figures are built as std::string, HRESULTs go through Hr. T needs an operator==
  // and a fmt formatter.
  template <class T>
  void Check(const std::string& what, const T& expected, const T& measured) {
    if (!(expected == measured)) {
      differences.push_back(fmt::format("{}: expected {}, measured {}", what, expected, measured));
    }
  }
};

// HRESULTs are compared as text, so a difference shows readable codes on both sides of the
// message.
std::string Hr(HRESULT hr) { return HresultText(hr); }

// Direct3D 12 accepts a buffer only in this form: height, depth, mips and samples of 1, no format,
// row-major layout. Width is the size in bytes; the zeroed Alignment asks for the default one.
D3D12_RESOURCE_DESC BufferDesc(UINT64 size) {
  D3D12_RESOURCE_DESC d{};
  d.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
  d.Width = size;
  d.Height = 1;
  d.DepthOrArraySize = 1;
  d.MipLevels = 1;
  d.Format = DXGI_FORMAT_UNKNOWN;
  d.SampleDesc.Count = 1;
  d.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
  return d;
}

// The HRESULT is dropped, so a failed creation shows only as a null pointer, which callers have to
// test. The state must suit the heap type: an upload heap takes GENERIC_READ, a readback heap
// COPY_DEST.
ComPtr<ID3D12Resource> Buffer(ID3D12Device* device, D3D12_HEAP_TYPE type, UINT64 size, D3D12_RESOURCE_STATES state) {
  D3D12_HEAP_PROPERTIES heap{};
  heap.Type = type;
  const D3D12_RESOURCE_DESC desc = BufferDesc(size);
  ComPtr<ID3D12Resource> out;
  device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, state, nullptr, __uuidof(ID3D12Resource),
                                  reinterpret_cast<void**>(out.GetAddressOf()));
  return out;
}

// The before state must be the one the resource is really in at that point of the list. The
// barrier holds a bare pointer without a reference, so the resource has to outlive the recording.
D3D12_RESOURCE_BARRIER Transition(ID3D12Resource* resource, D3D12_RESOURCE_STATES before,
                                  D3D12_RESOURCE_STATES after) {
  D3D12_RESOURCE_BARRIER b{};
  b.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
  b.Transition.pResource = resource;
  b.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
  b.Transition.StateBefore = before;
  b.Transition.StateAfter = after;
  return b;
}

// Steps that later ones build on are asserted and end the test at once; most plain measurements go
// into figures and let it continue. The order matters, as the views, the list and the read-back
// use the heaps and resources made before them.
TEST_F(Vkd3dTest, CapabilitiesAreTheMeasuredOnes) {
  EntryPoints entry;
  std::string error;
  ASSERT_TRUE(vkd3d.Load(entry, error)) << error;
  Figures figures;
  const GUID deviceIid = __uuidof(ID3D12Device);

  // Feature levels.
  ComPtr<ID3D12Device> device;
  // With a null output pointer the call only asks whether a device could be made, and creates
  // none. Level 12_0 is expected to be refused with 0x80070057, which is E_INVALIDARG.
  figures.Check("feature level 12_0", Hr(static_cast<HRESULT>(0x80070057)),
                Hr(entry.createDevice(nullptr, D3D_FEATURE_LEVEL_12_0, deviceIid, nullptr)));
  // S_FALSE is the success answer to such a question without an output pointer; S_OK would count
  // as a difference here.
  figures.Check("feature level 11_0", Hr(S_FALSE), Hr(entry.createDevice(nullptr, D3D_FEATURE_LEVEL_11_0, deviceIid, nullptr)));
  // This call creates the device that the rest of the test measures, so a failure ends the test.
  ASSERT_TRUE(SUCCEEDED(entry.createDevice(nullptr, D3D_FEATURE_LEVEL_11_1, deviceIid,
                                           reinterpret_cast<void**>(device.GetAddressOf()))))
      << "feature level 11_1";
  // If the layer's errors did not arrive, a run without errors would prove nothing. The
  // capabilities can still be measured then, so this does not stop the test.
  EXPECT_TRUE(vkd3d.ValidationWorksOn(device.Get())) << "the validation layer's errors reach the test";

  // Interfaces.
  const std::pair<const char*, GUID> absent[] = {
      {"ID3D12Device1", __uuidof(ID3D12Device1)},     {"ID3D12Device2", __uuidof(ID3D12Device2)},
      {"ID3D12Device3", __uuidof(ID3D12Device3)},     {"ID3D12Device4", __uuidof(ID3D12Device4)},
      {"ID3D12Device5", __uuidof(ID3D12Device5)},     {"ID3D12InfoQueue", __uuidof(ID3D12InfoQueue)},
      {"ID3D12DeviceRemovedExtendedData1", __uuidof(ID3D12DeviceRemovedExtendedData1)}};
  // An interface that is answered after all is reported as a difference too, since the expected
  // value is false for each entry. The ComPtr inside the loop releases such an answer before the
  // next query.
  for (const auto& [name, iid] : absent) {
    ComPtr<IUnknown> answer;
    figures.Check(std::string(name) + " answered", false,
                  SUCCEEDED(device->QueryInterface(iid, reinterpret_cast<void**>(answer.GetAddressOf()))));
  }
  ComPtr<ID3D12Debug> debug;
  figures.Check("D3D12GetDebugInterface", Hr(E_NOTIMPL),
                Hr(entry.getDebugInterface(__uuidof(ID3D12Debug), reinterpret_cast<void**>(debug.GetAddressOf()))));

  // Features.
  D3D12_FEATURE_DATA_D3D12_OPTIONS options{};
  ASSERT_TRUE(SUCCEEDED(device->CheckFeatureSupport(D3D12_FEATURE_D3D12_OPTIONS, &options, sizeof(options))));
  figures.Check("resource binding tier", 3, static_cast<int>(options.ResourceBindingTier));
  // The field is input and output: it goes in as the highest model the caller asks about and comes
  // back lowered to what the device supports. The expected 0x51 is shader model 5.1, far below the
  // 6.6 asked for.
  D3D12_FEATURE_DATA_SHADER_MODEL model{D3D_SHADER_MODEL_6_6};
  ASSERT_TRUE(SUCCEEDED(device->CheckFeatureSupport(D3D12_FEATURE_SHADER_MODEL, &model, sizeof(model))));
  figures.Check("highest shader model", std::string("0x51"), fmt::format("{:#x}", static_cast<int>(model.HighestShaderModel)));
  // This works the same way: version 1.1 (0x2) goes in, and the expected 0x1 means that only
  // version 1.0 root signatures can be used.
  D3D12_FEATURE_DATA_ROOT_SIGNATURE signature{D3D_ROOT_SIGNATURE_VERSION_1_1};
  ASSERT_TRUE(SUCCEEDED(device->CheckFeatureSupport(D3D12_FEATURE_ROOT_SIGNATURE, &signature, sizeof(signature))));
  figures.Check("root signature version", std::string("0x1"), fmt::format("{:#x}", static_cast<int>(signature.HighestVersion)));

  // Descriptor heaps of the device's sizes.
  D3D12_DESCRIPTOR_HEAP_DESC viewsDesc{D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 262144,
                                       D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
  // 2048 is the most samplers Direct3D 12 allows in a shader-visible heap.
  D3D12_DESCRIPTOR_HEAP_DESC samplersDesc{D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, 2048,
                                          D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
  // Render-target heaps cannot be shader-visible, hence no flag. Only the first of the 16 slots is
  // used.
  D3D12_DESCRIPTOR_HEAP_DESC rtvDesc{D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 16, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
  ComPtr<ID3D12DescriptorHeap> views, samplers, rtvs;
  figures.Check("a shader-visible heap of 262144 views", Hr(S_OK),
                Hr(device->CreateDescriptorHeap(&viewsDesc, __uuidof(ID3D12DescriptorHeap),
                                                reinterpret_cast<void**>(views.GetAddressOf()))));
  figures.Check("a shader-visible heap of 2048 samplers", Hr(S_OK),
                Hr(device->CreateDescriptorHeap(&samplersDesc, __uuidof(ID3D12DescriptorHeap),
                                                reinterpret_cast<void**>(samplers.GetAddressOf()))));
  ASSERT_TRUE(SUCCEEDED(device->CreateDescriptorHeap(&rtvDesc, __uuidof(ID3D12DescriptorHeap),
                                                     reinterpret_cast<void**>(rtvs.GetAddressOf()))));

  // Committed and placed resources.
  ComPtr<ID3D12Resource> upload = Buffer(device.Get(), D3D12_HEAP_TYPE_UPLOAD, 256, D3D12_RESOURCE_STATE_GENERIC_READ);
  // The 4096 bytes are shared by three results: the copied buffer at 0 to 255, the texture's rows
  // from 1024, and two 8-byte timestamps from 3072. The last texture row ends at 1024 + 3 * 256 +
  // 16 = 1808, so none of them overlap.
  ComPtr<ID3D12Resource> readback = Buffer(device.Get(), D3D12_HEAP_TYPE_READBACK, 4096, D3D12_RESOURCE_STATE_COPY_DEST);
  figures.Check("committed upload and readback buffers", true, upload && readback);
  ASSERT_TRUE(upload && readback);
  D3D12_HEAP_DESC heapDesc{};
  // 65536 bytes is the default placement alignment, so the heap holds exactly one such unit and
  // the buffer goes at offset 0.
  heapDesc.SizeInBytes = 65536;
  heapDesc.Properties.Type = D3D12_HEAP_TYPE_DEFAULT;
  // Devices of the lowest resource heap tier need a heap restricted to one kind of resource, so
  // the heap says it holds buffers only.
  heapDesc.Flags = D3D12_HEAP_FLAG_ALLOW_ONLY_BUFFERS;
  ComPtr<ID3D12Heap> heap;
  ComPtr<ID3D12Resource> placed;
  // hr carries the first failure: the heap's if that cannot be made, otherwise the result of the
  // placement. The single check below covers both.
  HRESULT hr = device->CreateHeap(&heapDesc, __uuidof(ID3D12Heap), reinterpret_cast<void**>(heap.GetAddressOf()));
  if (SUCCEEDED(hr)) {
    const D3D12_RESOURCE_DESC desc = BufferDesc(256);
    hr = device->CreatePlacedResource(heap.Get(), 0, &desc, D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
                                      __uuidof(ID3D12Resource), reinterpret_cast<void**>(placed.GetAddressOf()));
  }
  figures.Check("a placed buffer", Hr(S_OK), Hr(hr));
  ASSERT_TRUE(placed);

  // Views.
  D3D12_RESOURCE_DESC textureDesc{};
  textureDesc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
  textureDesc.Width = 4;
  textureDesc.Height = 4;
  textureDesc.DepthOrArraySize = 1;
  textureDesc.MipLevels = 1;
  textureDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  textureDesc.SampleDesc.Count = 1;
  // Both flags are needed, because the texture gets an unordered-access view as well as a
  // render-target view.
  textureDesc.Flags = D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET | D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS;
  D3D12_HEAP_PROPERTIES defaultHeap{};
  defaultHeap.Type = D3D12_HEAP_TYPE_DEFAULT;
  ComPtr<ID3D12Resource> texture;
  // Created in the RENDER_TARGET state, the texture can be cleared without a barrier first.
  ASSERT_TRUE(SUCCEEDED(device->CreateCommittedResource(&defaultHeap, D3D12_HEAP_FLAG_NONE, &textureDesc,
                                                        D3D12_RESOURCE_STATE_RENDER_TARGET, nullptr,
                                                        __uuidof(ID3D12Resource),
                                                        reinterpret_cast<void**>(texture.GetAddressOf()))));
  // The distance between descriptors depends on the device, so it is asked for and never assumed.
  const UINT increment = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  D3D12_CPU_DESCRIPTOR_HANDLE view = views->GetCPUDescriptorHandleForHeapStart();
  // A null description makes the view take the texture's own format and whole extent. The shader
  // resource view lies in slot 0, the unordered-access view one increment further in slot 1.
  device->CreateShaderResourceView(texture.Get(), nullptr, view);
  view.ptr += increment;
  device->CreateUnorderedAccessView(texture.Get(), nullptr, nullptr, view);
  const D3D12_CPU_DESCRIPTOR_HANDLE rtv = rtvs->GetCPUDescriptorHandleForHeapStart();
  device->CreateRenderTargetView(texture.Get(), nullptr, rtv);
  // A heap that shaders cannot see has no GPU address, so a start of 0 would mean the
  // shader-visible flag had no effect.
  figures.Check("a GPU start of the shader-visible view heap", true, views->GetGPUDescriptorHandleForHeapStart().ptr != 0);

  // Lists.
  ComPtr<ID3D12CommandQueue> queue;
  // The zeroed description stands for a direct queue of normal priority, which matches the type of
  // the allocator and the list.
  D3D12_COMMAND_QUEUE_DESC queueDesc{};
  ASSERT_TRUE(SUCCEEDED(device->CreateCommandQueue(&queueDesc, __uuidof(ID3D12CommandQueue),
                                                   reinterpret_cast<void**>(queue.GetAddressOf()))));
  ComPtr<ID3D12CommandAllocator> allocator;
  ASSERT_TRUE(SUCCEEDED(device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, __uuidof(ID3D12CommandAllocator),
                                                       reinterpret_cast<void**>(allocator.GetAddressOf()))));
  ComPtr<ID3D12GraphicsCommandList> list;
  // A new command list is already open, so recording starts without a Reset. No pipeline state is
  // given, as only clears, copies, barriers and queries are recorded.
  ASSERT_TRUE(SUCCEEDED(device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator.Get(), nullptr,
                                                  __uuidof(ID3D12GraphicsCommandList),
                                                  reinterpret_cast<void**>(list.GetAddressOf()))));
  const std::pair<const char*, GUID> lists[] = {{"ID3D12GraphicsCommandList1", __uuidof(ID3D12GraphicsCommandList1)},
                                                {"ID3D12GraphicsCommandList2", __uuidof(ID3D12GraphicsCommandList2)},
                                                {"ID3D12GraphicsCommandList3", __uuidof(ID3D12GraphicsCommandList3)}};
  for (const auto& [name, iid] : lists) {
    ComPtr<IUnknown> answer;
    // The expected value comes from the name: lists 1 and 2 should be answered, list 3 should not.
    figures.Check(std::string(name) + " answered", std::string(name) != "ID3D12GraphicsCommandList3",
                  SUCCEEDED(list->QueryInterface(iid, reinterpret_cast<void**>(answer.GetAddressOf()))));
  }

  // A clear, barriers, a texture copy, a buffer copy and two timestamps, read back.
  D3D12_QUERY_HEAP_DESC queryDesc{D3D12_QUERY_HEAP_TYPE_TIMESTAMP, 2, 0};
  ComPtr<ID3D12QueryHeap> queries;
  ASSERT_TRUE(SUCCEEDED(device->CreateQueryHeap(&queryDesc, __uuidof(ID3D12QueryHeap),
                                                reinterpret_cast<void**>(queries.GetAddressOf()))));
  std::uint8_t* mapped = nullptr;
  ASSERT_TRUE(SUCCEEDED(upload->Map(0, nullptr, reinterpret_cast<void**>(&mapped))));
  // The cast keeps the low byte: i = 37 gives 259 and is stored as 3. As 7 is odd, all 256 values
  // are different, so a shifted or partial copy shows up.
  for (int i = 0; i < 256; ++i) mapped[i] = static_cast<std::uint8_t>(i * 7);
  upload->Unmap(0, nullptr);
  // A timestamp has no begin, only an end. Slot 0 is written before the work and slot 1 after it,
  // which is what makes their order testable.
  list->EndQuery(queries.Get(), D3D12_QUERY_TYPE_TIMESTAMP, 0);
  const FLOAT colour[4] = {1.0f, 0.5f, 0.0f, 1.0f};
  list->ClearRenderTargetView(rtv, colour, 0, nullptr);
  // A copy may read the texture only in the COPY_SOURCE state, so this barrier has to stand
  // between the clear and CopyTextureRegion.
  D3D12_RESOURCE_BARRIER toSource = Transition(texture.Get(), D3D12_RESOURCE_STATE_RENDER_TARGET,
                                               D3D12_RESOURCE_STATE_COPY_SOURCE);
  list->ResourceBarrier(1, &toSource);
  D3D12_TEXTURE_COPY_LOCATION dst{};
  dst.pResource = readback.Get();
  dst.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
  // The offset of a placed footprint has to be a multiple of 512.
  dst.PlacedFootprint.Offset = 1024;
  // Four texels fill only 16 bytes, but the row pitch has to be a multiple of 256, so each row
  // starts 256 bytes after the one before.
  dst.PlacedFootprint.Footprint = {DXGI_FORMAT_R8G8B8A8_UNORM, 4, 4, 1, 256};
  D3D12_TEXTURE_COPY_LOCATION src{};
  src.pResource = texture.Get();
  src.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  list->CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
  list->CopyBufferRegion(placed.Get(), 0, upload.Get(), 0, 256);
  // The placed buffer was created as a copy destination and is now read. Without the transition
  // the second copy could run before the first has written its bytes.
  D3D12_RESOURCE_BARRIER placedToSource = Transition(placed.Get(), D3D12_RESOURCE_STATE_COPY_DEST,
                                                     D3D12_RESOURCE_STATE_COPY_SOURCE);
  list->ResourceBarrier(1, &placedToSource);
  list->CopyBufferRegion(readback.Get(), 0, placed.Get(), 0, 256);
  list->EndQuery(queries.Get(), D3D12_QUERY_TYPE_TIMESTAMP, 1);
  // Resolving writes both stamps as 64-bit values at byte 3072; the destination offset has to be a
  // multiple of 8.
  list->ResolveQueryData(queries.Get(), D3D12_QUERY_TYPE_TIMESTAMP, 0, 2, readback.Get(), 3072);
  // Errors made while recording are reported by Close, not by the calls themselves.
  ASSERT_TRUE(SUCCEEDED(list->Close()));
  ID3D12CommandList* executed[] = {list.Get()};
  queue->ExecuteCommandLists(1, executed);

  // A fence and its event.
  ComPtr<ID3D12Fence> fence;
  ASSERT_TRUE(SUCCEEDED(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, __uuidof(ID3D12Fence),
                                            reinterpret_cast<void**>(fence.GetAddressOf()))));
  // The signal is queued behind the list, so the fence reaches 1 only when all the recorded work
  // is finished.
  ASSERT_TRUE(SUCCEEDED(queue->Signal(fence.Get(), 1)));
  HANDLE event = vkd3d.CreateWaitEvent();
  ASSERT_TRUE(SUCCEEDED(fence->SetEventOnCompletion(1, event)));
  // The read-back below relies on this wait; before it the GPU may still be writing the buffer.
  figures.Check("the fence's event within 10 s", true, vkd3d.WaitForEvent(event, 10000) == WaitResult::kSignalled);
  vkd3d.CloseWaitEvent(event);
  figures.Check("the fence's completed value", std::uint64_t{1}, static_cast<std::uint64_t>(fence->GetCompletedValue()));
  // The fence has already reached 1, so a call that waits for it returns at once.
  EXPECT_TRUE(SUCCEEDED(fence->SetEventOnCompletion(1, nullptr))) << "a null event is waited for by the bridge";

  // The range tells the driver which bytes the CPU is going to read, here the whole buffer.
  D3D12_RANGE all{0, 4096};
  ASSERT_TRUE(SUCCEEDED(readback->Map(0, &all, reinterpret_cast<void**>(&mapped))));
  bool copied = true;
  for (int i = 0; i < 256; ++i) copied = copied && mapped[i] == static_cast<std::uint8_t>(i * 7);
  figures.Check("a buffer copied through a placed buffer", true, copied);
  bool cleared = true;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      // Rows are 256 bytes apart and texels 4: x = 2, y = 3 lies at 1024 + 768 + 8 = 1800.
      const std::uint8_t* p = mapped + 1024 + y * 256 + x * 4;
      // Green was cleared to 0.5, which is 127.5 of 255, so either rounding is accepted. The other
      // channels are exact.
      cleared = cleared && p[0] == 255 && (p[1] == 127 || p[1] == 128) && p[2] == 0 && p[3] == 255;
    }
  }
  figures.Check("a cleared render target read back", true, cleared);
  std::uint64_t stamps[2];
  std::memcpy(stamps, mapped + 3072, sizeof(stamps));
  // Equal stamps pass, as the work may fit within one tick.
  figures.Check("two timestamps in order", true, stamps[1] >= stamps[0]);
  readback->Unmap(0, nullptr);
  UINT64 frequency = 0;
  figures.Check("the queue's timestamp frequency", Hr(S_OK), Hr(queue->GetTimestampFrequency(&frequency)));

  // The gathered differences turn into a test failure only here.
  EXPECT_THAT(figures.differences, ::testing::IsEmpty()) << "vkd3d on this driver differs from the measured figures";
  // The adapter's name and the frequency differ between machines, so they are recorded in the test
  // report and not compared.
  RecordProperty("adapter", vkd3d.Adapter().name);
  RecordProperty("timestamp_frequency", std::to_string(frequency));
}

}  // namespace
}  // namespace hv::d3d12

// The DirectX 12 device's resources on the recording fake runtime: the
// format, state and compare tables, the failures of image creation, image
// destruction through the deferred-release list, buffer placement, the
// staged buffers' dirty range, buffer destruction, samplers and the native
// accessors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "fake_context.h"
#include "gpu/d3d12/command_list.h"
#include "gpu/d3d12/device_impl.h"
#include "gpu/d3d12/formats.h"
#include "gpu/d3d12/streamline_link.h"
#include "support/d3d12/fake_objects.h"
#include "support/gpu/fake_device.h"

namespace hv::gpu::d3d12 {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using test::d3d12::FakeDescriptor;
using test::d3d12::FakeDescriptorHeap;
using test::d3d12::FakeOf;
using test::d3d12::FakeResource;

// ------------------------------------------------------------------ tables

TEST(FormatTable, EveryRowAndTheUnlistedOnes) {
  // Several left-hand numbers may share a DXGI format: 131 and 133 both give BC1_UNORM, 132 and
  // 134 both its sRGB form, so the table can't be inverted.
  const std::vector<std::pair<std::uint32_t, DXGI_FORMAT>> rows = {
      {9, DXGI_FORMAT_R8_UNORM},        {16, DXGI_FORMAT_R8G8_UNORM},         {37, DXGI_FORMAT_R8G8B8A8_UNORM},
      {41, DXGI_FORMAT_R8G8B8A8_UINT},  {43, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB}, {44, DXGI_FORMAT_B8G8R8A8_UNORM},
      {50, DXGI_FORMAT_B8G8R8A8_UNORM_SRGB}, {64, DXGI_FORMAT_R10G10B10A2_UNORM}, {76, DXGI_FORMAT_R16_FLOAT},
      {83, DXGI_FORMAT_R16G16_FLOAT},   {97, DXGI_FORMAT_R16G16B16A16_FLOAT}, {98, DXGI_FORMAT_R32_UINT},
      {100, DXGI_FORMAT_R32_FLOAT},     {103, DXGI_FORMAT_R32G32_FLOAT},      {106, DXGI_FORMAT_R32G32B32_FLOAT},
      {109, DXGI_FORMAT_R32G32B32A32_FLOAT}, {126, DXGI_FORMAT_D32_FLOAT},   {131, DXGI_FORMAT_BC1_UNORM},
      {133, DXGI_FORMAT_BC1_UNORM},     {132, DXGI_FORMAT_BC1_UNORM_SRGB},    {134, DXGI_FORMAT_BC1_UNORM_SRGB},
      {135, DXGI_FORMAT_BC2_UNORM},     {136, DXGI_FORMAT_BC2_UNORM_SRGB},    {137, DXGI_FORMAT_BC3_UNORM},
      {138, DXGI_FORMAT_BC3_UNORM_SRGB}, {139, DXGI_FORMAT_BC4_UNORM},        {140, DXGI_FORMAT_BC4_SNORM},
      {141, DXGI_FORMAT_BC5_UNORM},     {142, DXGI_FORMAT_BC5_SNORM},         {143, DXGI_FORMAT_BC6H_UF16},
      {144, DXGI_FORMAT_BC6H_SF16},     {145, DXGI_FORMAT_BC7_UNORM},         {146, DXGI_FORMAT_BC7_UNORM_SRGB}};
  // The DXGI numbers themselves, as the table gives them.
  EXPECT_EQ(static_cast<int>(ToDxgiFormat(9)), 61);
  EXPECT_EQ(static_cast<int>(ToDxgiFormat(64)), 24);
  EXPECT_EQ(static_cast<int>(ToDxgiFormat(144)), 96);
  for (const auto& [format, dxgi] : rows) {
    EXPECT_EQ(ToDxgiFormat(format), dxgi) << format;
    // Format 126 is left out because its resource and view formats differ from its table entry;
    // the checks after the loops cover it.
    if (format != 126) {
      EXPECT_EQ(ToViewFormat(format), dxgi) << format;
      EXPECT_EQ(ToResourceFormat(format, true), dxgi) << format;
    }
  }
  // Several of these sit right beside listed rows, such as 130 below 131 and 147 above 146, so a
  // range test that is off by one would show here.
  for (std::uint32_t unlisted : {0u, 1u, 10u, 42u, 70u, 99u, 101u, 125u, 127u, 130u, 147u, 1000156000u}) {
    EXPECT_EQ(ToDxgiFormat(unlisted), DXGI_FORMAT_UNKNOWN) << unlisted;
  }
  // 39 is R32_TYPELESS, 40 is D32_FLOAT and 41 is R32_FLOAT. A typeless resource can carry both a
  // depth view and a float shader view; with false the resource keeps the plain depth format.
  EXPECT_EQ(static_cast<int>(ToResourceFormat(126, true)), 39);
  EXPECT_EQ(static_cast<int>(ToResourceFormat(126, false)), 40);
  EXPECT_EQ(static_cast<int>(ToViewFormat(126)), 41);
}

TEST(StateTable, EveryLayout) {
  // The right-hand values are D3D12 state bits. 0xE0 is depth read 0x20 plus the two
  // shader-resource bits 0x40 and 0x80, and 0xC0 is those two without depth. 1000001002 gives 0
  // because D3D12's present state equals its common state.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> rows = {
      {0, 0},      {1, 0x8},    {2, 0x4},    {3, 0x10},   {1000241000, 0x10}, {4, 0xE0},
      {1000241001, 0xE0}, {5, 0xC0}, {6, 0x800}, {7, 0x400}, {8, 0}, {1000001002, 0}};
  for (const auto& [layout, state] : rows) EXPECT_EQ(static_cast<std::uint32_t>(ToResourceState(layout)), state) << layout;
  EXPECT_EQ(ToComparisonFunc(0), D3D12_COMPARISON_FUNC_NEVER);
  // D3D12's comparison functions start at 1, so the result is the input plus one: 0 gives 1
  // (never), 1 gives 2 (less) and 7 gives 8 (always).
  EXPECT_EQ(static_cast<int>(ToComparisonFunc(1)), 2);
  EXPECT_EQ(ToComparisonFunc(7), D3D12_COMPARISON_FUNC_ALWAYS);
}

// ------------------------------------------------------------------ images

class ResourcesTest : public hv::d3d12::FakeRuntimeTest {
 protected:
  // Builds a device under the default environment. A test that needs a variable sets it and then
  // calls Make again, so that the new device is initialised with it.
  void SetUp() override { Make(); }
  // Returns void because the ASSERT macros need that. A fatal failure here leaves only this
  // function, so a test that calls Make itself would carry on after it.
  void Make() {
    // The old device goes first. Without this the assignment below would build the new one while
    // the old one still held its objects in the fake runtime.
    device.reset();
    std::string error;
    device = std::make_unique<DeviceImpl>(DeviceDesc{});
    ASSERT_TRUE(device->Init(error)) << error;
  }
  // Reads back what the device wrote into a heap slot, through the fake heap behind the native
  // pointer. The index is the slot number a record stores, such as record->dsv.
  const FakeDescriptor& At(DescriptorHeap& heap, std::uint32_t index) {
    return (*FakeOf<FakeDescriptorHeap>(heap.Native()))[index];
  }
  // A snapshot of the slots taken in the four heaps, compared as a whole. Expected values are
  // written by position, so the order of views, rtv, dsv and cpu must stay in step with HeapsUsed.
  struct Used {
    std::uint32_t views, rtv, dsv, cpu;
    friend bool operator==(const Used&, const Used&) = default;
  };
  Used HeapsUsed() {
    return {device->ViewHeap().Used(), device->RtvHeap().Used(), device->DsvHeap().Used(),
            device->CpuViewHeap().Used()};
  }
  std::unique_ptr<DeviceImpl> device;
};

// A 64 x 64 image with the other fields at their defaults, the name included, which is why the log
// lines say "unnamed" unless a test sets one.
ImageDesc Image2D(std::uint32_t format, std::uint32_t usage) {
  ImageDesc d;
  d.format = format;
  d.width = 64;
  d.height = 64;
  d.usage = usage;
  return d;
}

TEST_F(ResourcesTest, AFailedImageLeavesNoRecordResourceOrDescriptor) {
  // The object and slot counts are taken before the failing call, so that anything it leaves
  // behind shows as a difference.
  const int live = fake.LiveObjects();
  const Used before = HeapsUsed();
  fake.FailCall("ID3D12Device::CreateCommittedResource", E_OUTOFMEMORY);
  ImageResource out;
  // A stale value, put there to show that a failed creation resets the caller's record rather than
  // leaving it as it was.
  out.width = 7;
  EXPECT_FALSE(device->CreateImage(Image2D(37, kUsageColorAttachment | kUsageStorage), out));
  EXPECT_TRUE(out.Empty());
  EXPECT_EQ(out.width, 0u);
  // The reset gives a default record, not zeroed memory: the mip count goes back to 1 while the
  // width goes to 0.
  EXPECT_EQ(out.mipCount, 1u);
  EXPECT_EQ(fake.LiveObjects(), live);
  EXPECT_EQ(HeapsUsed(), before);
  EXPECT_THAT(log.Lines("error"), ElementsAre("d3d12 backend: image 64x64x1 format 37 (unnamed) failed: 0x8007000e"));
}

TEST_F(ResourcesTest, ARemovedDeviceAtAnImageCreationIsALoss) {
  // 0x887A0005 is DXGI_ERROR_DEVICE_REMOVED. Unlike running out of memory, it must produce a
  // second line that reports the device as lost, after the usual failure line.
  fake.FailCall("ID3D12Device::CreateCommittedResource", static_cast<HRESULT>(0x887A0005));
  ImageDesc d = Image2D(97, kUsageSampled);
  d.name = "hv hdr";
  ImageResource out;
  EXPECT_FALSE(device->CreateImage(d, out));
  EXPECT_THAT(log.Lines("error"),
              ElementsAre("d3d12 backend: image 64x64x1 format 97 (hv hdr) failed: 0x887a0005",
                          "d3d12 backend: device lost at an image creation: the present reported it, no removal "
                          "reason"));
}

TEST_F(ResourcesTest, AnImageOverTheTestBudgetIsRefusedAfterTheWarning) {
  // Must come before Make: the device built in SetUp was initialised without this budget.
  env.Set("HV_VRAM_BUDGET_MB", "1");
  Make();
  ImageDesc d = Image2D(109, kUsageSampled);
  d.width = 512;
  d.height = 512;
  // An unchanged call count proves that the budget check refuses the image before the runtime is
  // asked for any memory.
  const int calls = fake.Count("ID3D12Device::CreateCommittedResource");
  ImageResource out;
  EXPECT_FALSE(device->CreateImage(d, out));
  EXPECT_TRUE(out.Empty());
  EXPECT_EQ(fake.Count("ID3D12Device::CreateCommittedResource"), calls);
  // The fake sizes a 512 x 512 texture at 16 bytes a texel, rounded to 64 KiB.
  EXPECT_THAT(log.Lines("warn"), Contains("d3d12 backend: unnamed (4194304 bytes) over the test video memory budget"));
  // Being over the budget is a warning, so the error log must stay empty.
  EXPECT_THAT(log.Lines("error"), IsEmpty());
  // 16 x 16 texels of 16 bytes are 4096 bytes, which round up to 64 KiB and fit in 1 MiB. The
  // earlier refusal therefore has no lasting effect on the device.
  d.width = d.height = 16;
  EXPECT_TRUE(device->CreateImage(d, out));
  device->DestroyImage(out);
}

// The Part leaves a full view heap open: the creation fails with a line and
// gives back what it took, and nothing is written at index all ones.
TEST_F(ResourcesTest, AFullViewHeapFailsTheImageAndGivesBackWhatItTook) {
  std::vector<std::uint32_t> taken;
  // Slots are taken one at a time and remembered, so that the heap is full to its capacity and can
  // be emptied again at the end of the test.
  for (std::uint32_t i = 0; i < device->CpuViewHeap().Capacity(); ++i) taken.push_back(device->CpuViewHeap().Allocate(1));
  const int live = fake.LiveObjects();
  // Taken after the heap was filled, so the expected state includes the full CPU-only heap and a
  // render-target heap without this image's view.
  const Used before = HeapsUsed();
  // The fake counts descriptor writes that hit no heap. Using the all-ones index of a failed
  // allocation as a slot would raise this count.
  const int outside = fake.Count("descriptor outside every heap");
  ImageResource out;
  EXPECT_FALSE(device->CreateImage(Image2D(37, kUsageColorAttachment | kUsageStorage), out));
  EXPECT_TRUE(out.Empty());
  EXPECT_EQ(HeapsUsed(), before) << "the render-target view went back";
  EXPECT_EQ(fake.LiveObjects(), live);
  EXPECT_EQ(fake.Count("descriptor outside every heap"), outside);
  // Compared with 0 rather than a baseline: no unordered-access view may have been written since
  // the fixture started.
  EXPECT_EQ(fake.Count("ID3D12Device::CreateUnorderedAccessView"), 0);
  EXPECT_THAT(log.Lines("error"),
              ElementsAre("d3d12 backend: image 64x64x1 format 37 (unnamed) failed: the CPU-only view heap is full"));
  // Once the slots are back the same description succeeds, which shows that the failed attempt
  // left the device usable.
  for (std::uint32_t i : taken) device->CpuViewHeap().Free(i, 1);
  EXPECT_TRUE(device->CreateImage(Image2D(37, kUsageColorAttachment | kUsageStorage), out));
  device->DestroyImage(out);
}

TEST_F(ResourcesTest, DestroyImageFreesTheCpuDescriptorsAtOnceAndTheRestAfterTheGpu) {
  // Depth, sampled and storage together make the image need a typeless resource, two depth views
  // and unordered-access views in two heaps.
  ImageDesc depth = Image2D(126, kUsageSampled | kUsageDepthAttachment | kUsageStorage);
  ImageResource image;
  ASSERT_TRUE(device->CreateImage(depth, image));
  Image* record = ImageOf(image.image);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(image.view, image.image);
  // The slot numbers are copied here while the record exists; DestroyImage empties the caller's
  // handle further down.
  const std::uint32_t dsv = record->dsv;
  const std::uint32_t readOnly = record->dsvReadOnly;
  EXPECT_EQ(At(device->DsvHeap(), dsv).detail, 0u);
  // The second depth view differs by its read-only flag, which lets the image be depth-tested and
  // sampled at the same time.
  EXPECT_EQ(At(device->DsvHeap(), readOnly).detail, static_cast<std::uint64_t>(D3D12_DSV_FLAG_READ_ONLY_DEPTH));
  EXPECT_EQ(At(device->CpuViewHeap(), record->cpuUav).kind, FakeDescriptor::kUav);
  EXPECT_EQ(At(device->ViewHeap(), record->visibleUav).kind, FakeDescriptor::kUav);
  // A D32_FLOAT format can't be used for unordered access, so the view takes the R32_FLOAT form of
  // the same bits.
  EXPECT_EQ(At(device->ViewHeap(), record->visibleUav).format, DXGI_FORMAT_R32_FLOAT);
  // One shader-visible slot and one CPU-only slot for the unordered-access view, two depth slots
  // and no render-target slot.
  EXPECT_EQ(HeapsUsed(), (Used{1, 0, 2, 1}));

  // The GPU has work in flight that may use the image.
  fake.gpuStalled = true;
  // With the GPU stalled the fence is signalled but not reached. What is destroyed from here on is
  // stamped with this value and has to wait for it.
  const std::uint64_t stamp = device->SignalFrameFence();
  const std::uint64_t destroyed = device->DestroyedImageCount();
  const int live = fake.LiveObjects();
  device->DestroyImage(image);
  EXPECT_TRUE(image.Empty());
  EXPECT_EQ(device->DestroyedImageCount(), destroyed + 1);
  // The depth and CPU-only slots are free at once, because the GPU doesn't read those heaps when
  // it executes. The shader-visible slot stays taken, as submitted work may still read it.
  EXPECT_EQ(HeapsUsed(), (Used{1, 0, 0, 0}));
  ASSERT_EQ(device->PendingReleases().size(), 2u);
  EXPECT_EQ(device->PendingReleases()[0].fenceValue, stamp);
  EXPECT_EQ(device->PendingReleases()[1].fenceValue, stamp);
  // A call before the fence is reached must release nothing, so both the entry count and the live
  // objects stay as they are.
  device->RetireFinished();
  EXPECT_EQ(device->PendingReleases().size(), 2u) << "the fence has not passed the stamp";
  EXPECT_EQ(fake.LiveObjects(), live);

  fake.gpuStalled = false;
  // Lets the queue run what it held back, so the frame fence reaches the stamp. RetireFinished
  // still has to be called: the release happens there and not when the fence moves.
  FakeOf<test::d3d12::FakeQueue>(device->NativeQueue())->RunPending();
  device->RetireFinished();
  EXPECT_THAT(device->PendingReleases(), IsEmpty());
  EXPECT_EQ(HeapsUsed(), (Used{0, 0, 0, 0}));
  // Descriptors are slots and not objects, so the live count falls by one, for the resource alone.
  EXPECT_EQ(fake.LiveObjects(), live - 1) << "the resource went";

  // An empty record changes nothing.
  device->DestroyImage(image);
  // Destroying the emptied record again must not raise the count, so calling DestroyImage twice on
  // one record is harmless.
  EXPECT_EQ(device->DestroyedImageCount(), destroyed + 1);
}

// The runs are 3, 5 and 7 slots long, so the used count alone tells which of them are still held.
// The GPU stays stalled and the test moves the fence by hand.
TEST_F(ResourcesTest, ReleaseListKeepsLaterEntriesInOrderAndReleasesTheRest) {
  fake.gpuStalled = true;
  const std::uint32_t a = device->ViewHeap().Allocate(3);
  const std::uint32_t b = device->ViewHeap().Allocate(5);
  const std::uint32_t c = device->ViewHeap().Allocate(7);
  device->ReleaseDescriptorsAfterGpu(&device->ViewHeap(), a, 3);  // stamped 0: done
  device->SignalFrameFence();                                      // 1
  device->ReleaseDescriptorsAfterGpu(&device->ViewHeap(), b, 5);
  device->SignalFrameFence();                                      // 2
  device->ReleaseDescriptorsAfterGpu(&device->ViewHeap(), c, 7);
  // The all-ones index means that no descriptor was taken, so a caller may pass it on without
  // checking. The count of 9 is ignored.
  device->ReleaseDescriptorsAfterGpu(&device->ViewHeap(), kNoDescriptor, 9);
  ASSERT_EQ(device->PendingReleases().size(), 3u) << "all ones adds nothing";
  // The GPU reaches 1 only.
  auto* fence = FakeOf<test::d3d12::FakeFence>(device->FrameFence());
  fence->Complete(1);
  device->RetireFinished();
  // The entries stamped 0 and 1 go and the one stamped 2 stays: 15 slots less 3 and 5 leaves 7.
  ASSERT_EQ(device->PendingReleases().size(), 1u);
  EXPECT_EQ(device->PendingReleases()[0].fenceValue, 2u);
  EXPECT_EQ(device->PendingReleases()[0].first, c);
  EXPECT_EQ(device->ViewHeap().Used(), 7u);
  fence->Complete(2);
  device->RetireFinished();
  EXPECT_EQ(device->ViewHeap().Used(), 0u);
  // The three freed runs must have merged with the rest into one. Otherwise the heap would break
  // into pieces and a later long allocation could fail with enough slots free.
  EXPECT_EQ(device->ViewHeap().FreeRuns(), 1u);
}

TEST_F(ResourcesTest, WrapImageWithoutAResourceGivesAnEmptyRecord) {
  ImageResource out;
  // Another stale value, to show that WrapImage resets the record when it fails.
  out.width = 3;
  EXPECT_FALSE(device->WrapImage(nullptr, Format::B8G8R8A8_UNORM, {64, 64}, out));
  EXPECT_TRUE(out.Empty());
  EXPECT_EQ(out.width, 0u);
  // Handle 0 stands for no image. The helpers must answer it with null, the common state or size 0
  // and not follow it as a pointer.
  EXPECT_EQ(NativeResourceOf(0), nullptr);
  EXPECT_EQ(ResourceStateOf(0), D3D12_RESOURCE_STATE_COMMON);
  EXPECT_EQ(device->ImageMemorySize(out), 0u);
  EXPECT_EQ(device->MappedPointer(out), nullptr);
}

TEST_F(ResourcesTest, ImageMemorySizeIsTheAllocations) {
  ImageResource image;
  ASSERT_TRUE(device->CreateImage(Image2D(37, kUsageSampled), image));
  // 64 x 64 texels of 4 bytes are 16384 bytes, but the size reported is that of the allocation,
  // rounded up to 64 KiB.
  EXPECT_EQ(device->ImageMemorySize(image), 65536u);
  EXPECT_EQ(image.allocation, ImageOf(image.image)->allocation);
  EXPECT_EQ(NativeResourceOf(image.image), ImageOf(image.image)->resource.Get());
  // The upscalers' record of an image is the device's.
  const auto* seen = reinterpret_cast<D3D12Image*>(static_cast<std::uintptr_t>(image.image));
  // The handle is the address of the device's record, read here as another type. That works only
  // while both types keep the resource at the same place, so changing either layout must keep this
  // check passing.
  EXPECT_EQ(seen->resource.Get(), NativeResourceOf(image.image));
  device->DestroyImage(image);
}

// ----------------------------------------------------------------- buffers

struct PlacementCase {
  const char* name;
  BufferDesc desc;
  // Whether heaps that are both in video memory and writable by the CPU are available. It decides
  // between a direct upload and a staged buffer.
  bool gpuUpload;
  BufferHeap kind;
  D3D12_HEAP_TYPE heapType;
  // The initial D3D12 state. 0x400 is copy destination, as readback heaps require, and 0xAC3 is
  // generic read, as upload heaps require.
  std::uint32_t state;
  // The D3D12 resource flags; 0x4 allows unordered access.
  std::uint32_t flags;
  // True when the CPU writes to a shadow copy that is later copied to the default heap. Such a
  // buffer has no mapping of its own, so mapped is false.
  bool staged;
  bool mapped;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PlacementCase. Without it a failing case would print as raw bytes.
void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

// Usage is a bit mask: the cases use 0x2 for transfer destination, 0x10 for uniform, 0x20 for
// storage and 0x80 for vertex. Placement 1 marks storage that shaders only read; 0 and 2 don't.
BufferDesc Desc(std::uint32_t usage, bool upload, bool readback, std::uint8_t placement) {
  BufferDesc d;
  d.size = 256;
  d.usage = usage;
  d.upload = upload;
  d.readback = readback;
  d.placement = placement;
  return d;
}

class Placement : public ::testing::TestWithParam<PlacementCase> {};

// The order of the rules matters. Usage 0x2 alone goes to a readback heap even though upload is
// set, while 0x82 goes to an upload heap. Usage 0x22 with placement 1 uses the GPU upload heap if
// there is one and is staged if not.
TEST_P(Placement, FirstMatchingRuleDecides) {
  const PlacementCase& c = GetParam();
  const BufferPlacement p = PlaceBuffer(c.desc, c.gpuUpload);
  EXPECT_EQ(p.kind, c.kind);
  EXPECT_EQ(p.heapType, c.heapType);
  EXPECT_EQ(static_cast<std::uint32_t>(p.state), c.state);
  EXPECT_EQ(static_cast<std::uint32_t>(p.flags), c.flags);
  EXPECT_EQ(p.staged, c.staged);
  EXPECT_EQ(p.mapped, c.mapped);
}

constexpr D3D12_HEAP_TYPE kGpuUpload = hv::d3d12::kHeapTypeGpuUpload;

// The last argument turns each case's name into the test's name, so names must be unique and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, Placement,
    ::testing::Values(
        PlacementCase{"transfer_dst_only_is_readback", Desc(0x2, true, false, 0), true, BufferHeap::Readback,
                      D3D12_HEAP_TYPE_READBACK, 0x400, 0, false, true},
        PlacementCase{"transfer_dst_and_vertex_is_upload", Desc(0x82, true, false, 0), true, BufferHeap::Upload,
                      D3D12_HEAP_TYPE_UPLOAD, 0xAC3, 0, false, true},
        PlacementCase{"readback_flag", Desc(0x20, false, true, 1), true, BufferHeap::Readback,
                      D3D12_HEAP_TYPE_READBACK, 0x400, 0, false, true},
        // Written by shaders and read back: a readback heap would take no
        // unordered-access view.
        PlacementCase{"shader_written_readback_in_system_memory", Desc(0x20, false, true, 0), true,
                      BufferHeap::SystemMemory, D3D12_HEAP_TYPE_CUSTOM, 0, 0x4, false, true},
        PlacementCase{"shader_written_readback_placement_2", Desc(0x20, false, true, 2), false,
                      BufferHeap::SystemMemory, D3D12_HEAP_TYPE_CUSTOM, 0, 0x4, false, true},
        PlacementCase{"shader_read_storage_with_gpu_upload", Desc(0x22, true, false, 1), true, BufferHeap::Upload,
                      kGpuUpload, 0xAC3, 0, false, true},
        PlacementCase{"shader_read_storage_staged", Desc(0x22, true, false, 1), false, BufferHeap::Default,
                      D3D12_HEAP_TYPE_DEFAULT, 0, 0, true, false},
        PlacementCase{"written_storage_in_system_memory", Desc(0x20, true, false, 0), true,
                      BufferHeap::SystemMemory, D3D12_HEAP_TYPE_CUSTOM, 0, 0x4, false, true},
        PlacementCase{"placement_2_is_not_shader_read_only", Desc(0x20, true, false, 2), false,
                      BufferHeap::SystemMemory, D3D12_HEAP_TYPE_CUSTOM, 0, 0x4, false, true},
        PlacementCase{"host_uniform", Desc(0x10, true, false, 0), false, BufferHeap::Upload, D3D12_HEAP_TYPE_UPLOAD,
                      0xAC3, 0, false, true},
        PlacementCase{"device_storage", Desc(0x20, false, false, 0), true, BufferHeap::Default,
                      D3D12_HEAP_TYPE_DEFAULT, 0, 0x4, false, false},
        PlacementCase{"device_storage_shader_read_only", Desc(0x20, false, false, 1), true, BufferHeap::Default,
                      D3D12_HEAP_TYPE_DEFAULT, 0, 0, false, false},
        PlacementCase{"device_vertex", Desc(0x80, false, false, 0), true, BufferHeap::Default,
                      D3D12_HEAP_TYPE_DEFAULT, 0, 0, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Checks that CreateBuffer carries out what PlaceBuffer decides, by reading the arguments that
// reached the runtime. Heaps 1, 2 and 3 are default, upload and readback, 4 is custom and 5 is GPU
// upload.
TEST_F(ResourcesTest, BuffersAreMadeWhereTheRulesSayAndMappedAsTheySay) {
  struct Case {
    BufferDesc desc;
    const char* created;  // the CreateCommittedResource arguments
    // "all" passes no read range, so the CPU may read the whole buffer. "read 0..0" is an empty
    // range, which tells D3D12 that the CPU won't read through the mapping.
    const char* map;      // the Map arguments, null when not mapped
  };
  for (const Case& c : {
           Case{Desc(0x2, true, false, 0), "heap 3 flags 0x0 dimension 1 256x1x1 format 0 resource flags 0x0 state 0x400",
                "0 all"},
           Case{Desc(0x82, true, false, 0),
                "heap 2 flags 0x0 dimension 1 256x1x1 format 0 resource flags 0x0 state 0xac3", "0 read 0..0"},
           Case{Desc(0x22, true, false, 1),
                "heap 5 flags 0x0 dimension 1 256x1x1 format 0 resource flags 0x0 state 0xac3", "0 read 0..0"},
           Case{Desc(0x20, true, false, 0),
                "heap 4 flags 0x0 dimension 1 256x1x1 format 0 resource flags 0x4 state 0x0", "0 read 0..0"},
           Case{Desc(0x20, false, false, 0),
                "heap 1 flags 0x0 dimension 1 256x1x1 format 0 resource flags 0x4 state 0x0", nullptr},
       }) {
    // Counted before the creation, so that the unmapped case can show that Map was not called for
    // it.
    const int maps = fake.Count("ID3D12Resource::Map");
    BufferResource out;
    ASSERT_TRUE(device->CreateBuffer(c.desc, out));
    EXPECT_EQ(fake.ArgsOf("ID3D12Device::CreateCommittedResource").back(), c.created);
    Buffer* buffer = BufferOf(out.handle);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(out.size, 256u);
    EXPECT_EQ(out.allocation, buffer->allocation);
    // Buffers in system memory carry no allocation record and the other kinds do. Code that uses
    // the allocation must expect null here.
    EXPECT_EQ(buffer->allocation == nullptr, buffer->heap == BufferHeap::SystemMemory);
    if (c.map != nullptr) {
      EXPECT_EQ(fake.ArgsOf("ID3D12Resource::Map").back(), c.map);
      // The caller gets the resource's own memory, with no shadow copy between.
      EXPECT_EQ(out.mapped, FakeOf<FakeResource>(buffer->resource.Get())->Memory().data());
    } else {
      EXPECT_EQ(fake.Count("ID3D12Resource::Map"), maps);
      EXPECT_EQ(out.mapped, nullptr);
    }
    // The tracked state must start as the state the resource was created in, because a later
    // barrier has to name the true state before it.
    EXPECT_EQ(buffer->state, FakeOf<FakeResource>(buffer->resource.Get())->InitialState());
    device->DestroyBuffer(out);
  }
}

TEST_F(ResourcesTest, SmallBuffersAreFourBytes) {
  // Four bytes is a minimum and not a rounding step: 0 and 1 become 4, while 5 below stays 5.
  for (std::uint64_t size : {0u, 1u, 4u}) {
    BufferDesc d = Desc(0x80, false, false, 0);
    d.size = size;
    BufferResource out;
    ASSERT_TRUE(device->CreateBuffer(d, out));
    EXPECT_EQ(out.size, 4u);
    EXPECT_EQ(BufferOf(out.handle)->size, 4u);
    EXPECT_EQ(BufferOf(out.handle)->resource->GetDesc().Width, 4u);
    device->DestroyBuffer(out);
  }
  BufferDesc d = Desc(0x80, false, false, 0);
  d.size = 5;
  BufferResource out;
  ASSERT_TRUE(device->CreateBuffer(d, out));
  EXPECT_EQ(out.size, 5u);
  device->DestroyBuffer(out);
}

TEST_F(ResourcesTest, AStagedBufferHasAZeroedShadowCopyThatIsDirtyWhole) {
  // Turns the GPU upload heap off, which makes CPU-written, shader-read storage fall back to a
  // staged buffer.
  env.Set("HV_D3D12_GPU_UPLOAD", "0");
  Make();
  BufferResource out;
  ASSERT_TRUE(device->CreateBuffer(Desc(0x22, true, false, 1), out));
  Buffer* buffer = BufferOf(out.handle);
  EXPECT_EQ(buffer->heap, BufferHeap::Default);
  ASSERT_EQ(buffer->shadow.size(), 256u);
  // The caller writes straight into the vector's storage, so the shadow copy must not be resized
  // or moved while the buffer lives.
  EXPECT_EQ(out.mapped, buffer->shadow.data());
  EXPECT_EQ(std::count(buffer->shadow.begin(), buffer->shadow.end(), 0), 256);
  // The range is half open, so 0 to 256 covers each byte. The zeroed content counts as not yet
  // uploaded, even if nobody calls FlushBuffer.
  EXPECT_EQ(buffer->dirtyStart, 0u);
  EXPECT_EQ(buffer->dirtyEnd, 256u);
  EXPECT_EQ(fake.ArgsOf("ID3D12Device::CreateCommittedResource").back(),
            "heap 1 flags 0x0 dimension 1 256x1x1 format 0 resource flags 0x0 state 0x0");
  device->DestroyBuffer(out);
}

TEST_F(ResourcesTest, FlushBufferWidensTheDirtyRangeOfAStagedBufferOnly) {
  env.Set("HV_D3D12_GPU_UPLOAD", "0");
  Make();
  BufferResource staged;
  ASSERT_TRUE(device->CreateBuffer(Desc(0x22, true, false, 1), staged));
  Buffer* b = BufferOf(staged.handle);
  // Equal ends make an empty range, the state of a buffer with nothing left to copy.
  b->dirtyStart = 0;
  b->dirtyEnd = 0;  // uploaded
  struct Step {
    std::uint64_t offset, size, start, end;
  };
  // The steps build on each other. 16+32 gives 16..48 and 0+8 moves the start to 0. Offsets 256
  // and 300 lie outside the buffer and size 0 is empty, so none of them changes anything. 200+1000
  // is cut at 256, and the gap from 48 to 200 becomes dirty too.
  for (const Step& s : {Step{16, 32, 16, 48}, Step{0, 8, 0, 48}, Step{256, 4, 0, 48}, Step{300, 4, 0, 48},
                        Step{100, 0, 0, 48}, Step{200, 1000, 0, 256}}) {
    device->FlushBuffer(staged, s.offset, s.size);
    EXPECT_EQ(b->dirtyStart, s.start) << s.offset << "+" << s.size;
    EXPECT_EQ(b->dirtyEnd, s.end) << s.offset << "+" << s.size;
  }
  // The range is empty again although its start is 0. The next flush must replace it and not widen
  // it, so the start becomes 250 and not 0, and the end 350 is cut to 256.
  b->dirtyEnd = 0;
  device->FlushBuffer(staged, 250, 100);
  EXPECT_EQ(b->dirtyStart, 250u);
  EXPECT_EQ(b->dirtyEnd, 256u);

  BufferResource upload;
  ASSERT_TRUE(device->CreateBuffer(Desc(0x82, true, false, 0), upload));
  device->FlushBuffer(upload, 16, 32);
  // An upload buffer is written in place, so flushing it leaves the range empty.
  EXPECT_EQ(BufferOf(upload.handle)->dirtyEnd, 0u);
  device->FlushBuffer(BufferResource{}, 0, 4);
  device->DestroyBuffer(upload);
  device->DestroyBuffer(staged);
}

TEST_F(ResourcesTest, AFailedBufferLogsFreesItsShadowCopyAndCanBeALoss) {
  env.Set("HV_D3D12_GPU_UPLOAD", "0");
  Make();
  const int live = fake.LiveObjects();
  // The trailing 0, 1 limits the failure to a single call, so the next creation gets past this
  // step and can fail at Map instead.
  fake.FailCall("ID3D12Device::CreateCommittedResource", E_OUTOFMEMORY, 0, 1);
  BufferDesc d = Desc(0x22, true, false, 1);
  d.name = "hv instances";
  BufferResource out;
  out.size = 9;
  EXPECT_FALSE(device->CreateBuffer(d, out));
  EXPECT_TRUE(out.Empty());
  EXPECT_EQ(out.size, 0u);
  EXPECT_EQ(fake.LiveObjects(), live);
  EXPECT_EQ(device->MemoryAllocated(), 0u);
  // Map runs after the resource exists, so this failure has something to undo: the live count
  // shows that the resource was released again.
  fake.FailCall("ID3D12Resource::Map", E_FAIL, 0, 1);
  EXPECT_FALSE(device->CreateBuffer(Desc(0x82, true, false, 0), out));
  EXPECT_EQ(fake.LiveObjects(), live);
  // 0x887A0006 is DXGI_ERROR_DEVICE_HUNG, which counts as a device loss just as removal does. The
  // two failures before it must not.
  fake.FailCall("ID3D12Device::CreateCommittedResource", static_cast<HRESULT>(0x887A0006), 0, 1);
  EXPECT_FALSE(device->CreateBuffer(Desc(0x80, false, false, 0), out));
  EXPECT_THAT(log.Lines("error"),
              ElementsAre("d3d12 backend: buffer of 256 bytes (hv instances) failed: 0x8007000e",
                          "d3d12 backend: buffer of 256 bytes (unnamed) failed: 0x80004005",
                          "d3d12 backend: buffer of 256 bytes (unnamed) failed: 0x887a0006",
                          "d3d12 backend: device lost at a buffer creation: the present reported it, no removal "
                          "reason"));
}

TEST_F(ResourcesTest, DefaultHeapBuffersKeepToTheTestBudget) {
  env.Set("HV_VRAM_BUDGET_MB", "1");
  Make();
  BufferDesc big = Desc(0x80, false, false, 0);
  // 2 MiB, or 2097152 bytes, against a budget of 1 MiB.
  big.size = 2 << 20;
  BufferResource out;
  EXPECT_FALSE(device->CreateBuffer(big, out));
  EXPECT_TRUE(out.Empty());
  EXPECT_THAT(log.Lines("warn"), Contains("d3d12 backend: unnamed (2097152 bytes) over the test video memory budget"));
  // An upload buffer is not in video memory's default heap.
  big.upload = true;
  // The same size passes once upload moves the buffer out of the default heap, so the budget is
  // not applied to it.
  EXPECT_TRUE(device->CreateBuffer(big, out));
  device->DestroyBuffer(out);
}

TEST_F(ResourcesTest, ATestRuntimeFailsTheAllocationsItNamesAsOutOfMemory) {
  Make();
  const int live = fake.LiveObjects();
  // The number is how many allocations of that name fail: 1 fails once and lets the next through,
  // and -1 keeps failing, as the loop below shows with two tries.
  fake.failAllocations["hv instances"] = 1;
  fake.failAllocations["TLAS"] = -1;
  BufferDesc d = Desc(0x20, true, false, 1);
  d.name = "hv instances";
  BufferResource out;
  EXPECT_FALSE(device->CreateBuffer(d, out));
  EXPECT_TRUE(out.Empty());
  EXPECT_TRUE(device->CreateBuffer(d, out)) << "failed once only";
  device->DestroyBuffer(out);
  ID3D12Resource* resource = nullptr;
  Allocation* allocation = nullptr;
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(device->CreateBufferResource(4096, D3D12_RESOURCE_STATE_COMMON, true, &resource, &allocation, "TLAS"));
    // Both outputs must be null after a failure, so the caller has nothing to release.
    EXPECT_EQ(resource, nullptr);
    EXPECT_EQ(allocation, nullptr);
  }
  ASSERT_TRUE(device->CreateBufferResource(4096, D3D12_RESOURCE_STATE_COMMON, true, &resource, &allocation, "other"));
  Microsoft::WRL::ComPtr<ID3D12Resource> made;
  // Attach takes over the reference that CreateBufferResource returned without adding one.
  // Assigning the pointer would add a second reference and leak the resource.
  made.Attach(resource);
  // The pointer is still in scope when the objects are counted below, so the count holds only if
  // this call takes the reference out of it. The null heap and all-ones index mean that no
  // descriptors go with it.
  device->ReleaseAfterGpu(made, allocation, nullptr, kNoDescriptor, 0);
  // Waits for the GPU and so lets the release list drain; before that the resource may still be
  // alive.
  device->WaitIdle();
  EXPECT_EQ(fake.LiveObjects(), live);
  EXPECT_THAT(log.Lines("error"), ElementsAre("d3d12 backend: buffer of 256 bytes (hv instances) failed: 0x8007000e",
                                              "d3d12 backend: buffer of 4096 bytes (TLAS) failed: 0x8007000e",
                                              "d3d12 backend: buffer of 4096 bytes (TLAS) failed: 0x8007000e"));
}

TEST_F(ResourcesTest, DestroyBufferZeroesTheRecordAtOnceAndReleasesAfterTheGpu) {
  BufferResource out;
  ASSERT_TRUE(device->CreateBuffer(Desc(0x20, false, false, 0), out));
  const int live = fake.LiveObjects();
  fake.gpuStalled = true;
  device->SignalFrameFence();
  device->DestroyBuffer(out);
  EXPECT_EQ(out.handle, 0u);
  EXPECT_EQ(out.allocation, nullptr);
  EXPECT_EQ(out.size, 0u);
  ASSERT_EQ(device->PendingReleases().size(), 1u);
  // The entry keeps the allocation, so its memory is given back together with the resource. The
  // null heap says that there are no descriptors to free.
  EXPECT_NE(device->PendingReleases()[0].allocation, nullptr);
  EXPECT_EQ(device->PendingReleases()[0].heap, nullptr);
  device->RetireFinished();
  EXPECT_EQ(fake.LiveObjects(), live);
  // The 256-byte buffer takes a 64 KiB allocation, and it stays in the total until the GPU has
  // passed the stamp, although the caller's record is already zeroed.
  EXPECT_EQ(device->MemoryAllocated(), 65536u);
  fake.gpuStalled = false;
  FakeOf<test::d3d12::FakeQueue>(device->NativeQueue())->RunPending();
  device->RetireFinished();
  EXPECT_EQ(fake.LiveObjects(), live - 1);
  EXPECT_EQ(device->MemoryAllocated(), 0u);
  // An empty record is left alone.
  BufferResource empty;
  device->DestroyBuffer(empty);
  EXPECT_THAT(device->PendingReleases(), IsEmpty());
}

// ---------------------------------------------------------------- samplers

TEST(SamplerTranslation, FiltersAddressesBordersAndCompare) {
  SamplerDesc s;
  s.maxAnisotropy = 16.0f;
  s.compareEnable = true;
  s.compareOp = 1;
  D3D12_SAMPLER_DESC n = TranslateSampler(s);
  // 0xD5 is D3D12's anisotropic filter 0x55 with the comparison bit 0x80 added.
  EXPECT_EQ(static_cast<int>(n.Filter), 0xD5);
  EXPECT_EQ(n.MaxAnisotropy, 16u);
  EXPECT_EQ(n.ComparisonFunc, D3D12_COMPARISON_FUNC_LESS);
  s.compareEnable = false;
  EXPECT_EQ(static_cast<int>(TranslateSampler(s).Filter), 0x55);
  // compareOp is still 1 here, but without compareEnable it is ignored and the function is
  // "never".
  EXPECT_EQ(TranslateSampler(s).ComparisonFunc, D3D12_COMPARISON_FUNC_NEVER);

  s = SamplerDesc{};
  // Below 1 the value is raised to 1 and the sampler is not anisotropic, so the separate filter
  // settings decide.
  s.maxAnisotropy = 0.5f;
  s.minFilter = 1;
  s.magFilter = 0;
  s.mipmapMode = 1;
  n = TranslateSampler(s);
  EXPECT_EQ(n.MaxAnisotropy, 1u);
  // The filter is a sum of bits: 0x10 for linear minification, 0x04 for linear magnification and
  // 0x01 for linear mips. Min and mip give 0x11, adding mag gives 0x15, and adding comparison
  // gives 0x95.
  EXPECT_EQ(static_cast<int>(n.Filter), 0x11);
  s.magFilter = 1;
  EXPECT_EQ(static_cast<int>(TranslateSampler(s).Filter), 0x15);
  s.compareEnable = true;
  s.compareOp = 7;
  EXPECT_EQ(static_cast<int>(TranslateSampler(s).Filter), 0x95);
  EXPECT_EQ(TranslateSampler(s).ComparisonFunc, D3D12_COMPARISON_FUNC_ALWAYS);

  // Modes 0 to 3 map to D3D12's wrap, mirror, clamp and border, each one higher. Mode 4 gives
  // wrap.
  for (const auto& [vk, d3d] : std::vector<std::pair<std::uint32_t, int>>{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 1}}) {
    s.addressU = s.addressV = s.addressW = vk;
    n = TranslateSampler(s);
    EXPECT_EQ(static_cast<int>(n.AddressU), d3d) << vk;
    EXPECT_EQ(static_cast<int>(n.AddressV), d3d) << vk;
    EXPECT_EQ(static_cast<int>(n.AddressW), d3d) << vk;
  }
  struct Border {
    std::uint32_t colour;
    float rgba[4];
  };
  // Colour 4 is opaque white and 0 is transparent black. The others tried, 5 among them, give
  // opaque black.
  for (const Border& b : {Border{4, {1, 1, 1, 1}}, Border{0, {0, 0, 0, 0}}, Border{1, {0, 0, 0, 1}},
                          Border{2, {0, 0, 0, 1}}, Border{3, {0, 0, 0, 1}}, Border{5, {0, 0, 0, 1}}}) {
    s.borderColor = b.colour;
    n = TranslateSampler(s);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(n.BorderColor[i], b.rgba[i]) << b.colour;
  }
  s.minLod = 2.0f;
  s.maxLod = 9.5f;
  n = TranslateSampler(s);
  EXPECT_EQ(n.MinLOD, 2.0f);
  EXPECT_EQ(n.MaxLOD, 9.5f);
  EXPECT_EQ(n.MipLODBias, 0.0f);
}

TEST_F(ResourcesTest, ASamplerHandleIsItsStoredDescription) {
  SamplerDesc s;
  s.addressU = 3;
  s.borderColor = 4;
  const std::uint64_t handle = device->CreateSampler(s);
  ASSERT_NE(handle, 0u);
  // The handle is the address of a D3D12_SAMPLER_DESC that the device allocated, so creating a
  // sampler takes no descriptor slot. DestroySampler must be called for each handle to free it.
  const auto* stored = reinterpret_cast<const D3D12_SAMPLER_DESC*>(static_cast<std::uintptr_t>(handle));
  EXPECT_EQ(stored->AddressU, D3D12_TEXTURE_ADDRESS_MODE_BORDER);
  EXPECT_EQ(stored->BorderColor[0], 1.0f);
  device->DestroySampler(handle);  // ASan's leak check holds it to freeing
  // Handle 0 must be accepted and do nothing.
  device->DestroySampler(0);
}

TEST_F(ResourcesTest, TheStreamlineCallbackForwardsToTheLink) {
  ID3D12Device* seen = nullptr;
  std::uint64_t luid = 0;
  // The link is shared state outside the fixture, and its callback captures this test's locals by
  // reference.
  UseStreamlineLink({.loadedForD3d12 = [] { return true; },
                     .deviceCreated =
                         [&](ID3D12Device* d, const std::uint64_t* l) {
                           seen = d;
                           luid = *l;
                         },
                     .shutdown = nullptr});
  const std::uint64_t value = 0x1234;
  OnDeviceCreatedForStreamline(device->NativeDevice(), &value);
  // Put back to empty before the locals go out of scope. A callback left in place would write to
  // dead variables if a later test created a device.
  UseStreamlineLink({});
  EXPECT_EQ(seen, device->NativeDevice());
  EXPECT_EQ(luid, 0x1234u);
  EXPECT_EQ(NativeDeviceOf(*device), device->NativeDevice());
}

TEST_F(ResourcesTest, TheNativeListOnlyOfThisBackEndsLists) {
  // The frame context holds the list through its base interface; the cast gives access to Native
  // for the comparison.
  auto* list = static_cast<CommandListImpl*>(device->FrameContexts()[0].commandList.get());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(NativeListOf(list), list->Native());
  EXPECT_NE(NativeListOf(list), nullptr);
  EXPECT_EQ(NativeListOf(nullptr), nullptr);
  test::FakeCommandList other;
  EXPECT_EQ(NativeListOf(&other), nullptr);
  // The flag alone must not be enough. Treating a foreign list as CommandListImpl would read a
  // native pointer that isn't there.
  other.d3d12 = true;
  EXPECT_EQ(NativeListOf(&other), nullptr) << "a list that only says it is DirectX 12";
}

TEST(RestoreListState, IsCountedUntilTheCommandListCanRebind) {
  test::FakeCommandList list;
  list.d3d12 = true;
  // The counter outlives a single list, so the test compares the difference and not the total.
  const std::uint64_t before = RestoreListStateCalls();
  RestoreListState(list);
  RestoreListState(list);
  EXPECT_EQ(RestoreListStateCalls(), before + 2);
  EXPECT_TRUE(list.commands.empty()) << "nothing is recorded into the list";
}

TEST_F(ResourcesTest, AQueryPoolWhoseHeapCannotBeMadeIsNull) {
  fake.FailCall("ID3D12Device::CreateQueryHeap", E_OUTOFMEMORY);
  const int live = fake.LiveObjects();
  const int calls = fake.Count("ID3D12Device::CreateCommittedResource");
  // The heap is made before the result buffer, so this failure must stop the creation there. The
  // caller learns of it from the 0 handle alone, as nothing is logged.
  EXPECT_EQ(device->CreateQueryPool(4), 0u);
  EXPECT_EQ(fake.Count("ID3D12Device::CreateCommittedResource"), calls) << "no result buffer without a heap";
  EXPECT_EQ(fake.LiveObjects(), live);
  EXPECT_EQ(device->MemoryAllocated(), 0u);
  EXPECT_THAT(log.Lines("error"), ::testing::IsEmpty());
}

TEST_F(ResourcesTest, AQueryPoolWhoseResultBufferFailsReleasesItsHeap) {
  const int live = fake.LiveObjects();
  // The result buffer cannot be made, then cannot be mapped.
  for (const char* failing : {"ID3D12Device::CreateCommittedResource", "ID3D12Resource::Map"}) {
    // Each failure applies to one call. In both rounds the query heap already exists, and in the
    // second the buffer does too, so the live count checks that they are released.
    fake.FailCall(failing, E_OUTOFMEMORY, 0, 1);
    EXPECT_EQ(device->CreateQueryPool(4), 0u) << failing;
    EXPECT_EQ(fake.LiveObjects(), live) << failing;
    EXPECT_EQ(device->MemoryAllocated(), 0u) << failing;
  }
  EXPECT_EQ(fake.ArgsOf("ID3D12Device::CreateQueryHeap").back(), "type 1 count 4 node 0");
  EXPECT_THAT(log.Lines("error"), ::testing::IsEmpty());

  // Succeeds because the injected failures are used up. The result buffer holds 4 queries of 8
  // bytes, 32 in all, in a readback heap.
  const std::uint64_t pool = device->CreateQueryPool(4);
  ASSERT_NE(pool, 0u);
  EXPECT_EQ(fake.ArgsOf("ID3D12Device::CreateCommittedResource").back(),
            "heap 3 flags 0x0 dimension 1 32x1x1 format 0 resource flags 0x0 state 0x400");
  device->DestroyQueryPool(pool);
}

TEST_F(ResourcesTest, AnImageWhoseReadBackBufferCannotBeMadeIsNotRead) {
  ImageResource image;
  ASSERT_TRUE(device->CreateImage(Image2D(37, kUsageTransferSrc), image));
  // 64 texels of 4 bytes: 256-byte rows, 64 of them.
  fake.FailCall("ID3D12Device::CreateCommittedResource", E_OUTOFMEMORY, 0, 1);
  RenderTarget target;
  // Copies the image part into the target and leaves the target's own fields at their defaults.
  // Both records now name the same image, so only one of them may be destroyed.
  static_cast<ImageResource&>(target) = image;
  // One byte of old content: a failure before the copy must leave it as it was.
  std::vector<std::uint8_t> out{9};
  const int lists = fake.Count("ID3D12CommandQueue::ExecuteCommandLists");
  EXPECT_FALSE(device->ReadImage(target, out));
  EXPECT_EQ(out, std::vector<std::uint8_t>{9});
  EXPECT_EQ(fake.Count("ID3D12CommandQueue::ExecuteCommandLists"), lists) << "nothing was submitted";
  EXPECT_THAT(log.Lines("error"),
              ElementsAre("d3d12 backend: buffer of 16384 bytes (hv image readback) failed: 0x8007000e"));
  device->DestroyImage(image);
}

TEST_F(ResourcesTest, AnImageWhoseCopyIsNotSubmittedIsNotRead) {
  ImageResource image;
  ASSERT_TRUE(device->CreateImage(Image2D(37, kUsageTransferSrc), image));
  // A pooled context would be reused without creating an allocator, and the failure set up next
  // would then not be hit.
  ASSERT_EQ(device->OneTimePoolSize(), 0u) << "the submission needs a new context";
  fake.FailCall("ID3D12Device::CreateCommandAllocator", E_OUTOFMEMORY, 0, 1);
  RenderTarget target;
  static_cast<ImageResource&>(target) = image;
  std::vector<std::uint8_t> out{9};
  EXPECT_FALSE(device->ReadImage(target, out));
  // Here the output is cleared, unlike when the read-back buffer can't be made. Callers must go by
  // the return value and not by what the vector holds.
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(log.Contains("d3d12 backend: no command list for a submission"));
  ASSERT_FALSE(device->PendingReleases().empty()) << "the read-back buffer is destroyed";
  // The width identifies the entry: 64 rows of 256 bytes are 16384. The buffer goes through the
  // release list like any other, so it is still there right after the failed read.
  EXPECT_EQ(device->PendingReleases().back().resource->GetDesc().Width, 16384u);
  device->DestroyImage(image);
}

}  // namespace
}  // namespace hv::gpu::d3d12

// Descriptor sets of the DirectX 12 device: layouts, allocation on the
// shared heaps, the defaults of a new set, writes in fixed and range mode,
// the staged-buffer map and pool destruction. Every scenario runs on the
// recording fake runtime, whose descriptors are read back, and on vkd3d
// over lavapipe, where the same writes go into the real heaps with the
// validation layer watching.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gpu/d3d12/descriptor_sets.h"
#include "gpu/d3d12/device_impl.h"
#include "support/d3d12/vkd3d_device.h"
#include "vkd3d_fixture.h"

namespace hv::gpu::d3d12 {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using test::d3d12::FakeDescriptor;
using test::d3d12::FakeDescriptorHeap;
using test::d3d12::FakeOf;

// A device on the fake runtime (false) or on vkd3d (true).
class Sets : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // The switches are cleared before the one below is set, so values from the developer's shell
    // cannot steer the device. In the reverse order, a list that holds the same name would drop
    // the setting again.
    for (const char* name : hv::d3d12::kD3d12Switches) env.Unset(name);
    // Staged buffers need a device without GPU upload heaps (vkd3d has none).
    env.Set("HV_D3D12_GPU_UPLOAD", "0");
    if (OnVkd3d()) {
      ASSERT_TRUE(test::TestVulkanIcdMissing().empty()) << test::TestVulkanIcdMissing();
      // This runtime is shared between tests and not owned here, so its validation text may
      // already hold messages from earlier ones. The length noted below lets TearDown look at this
      // test's part alone.
      vkd3d_ = &hv::d3d12::SharedVkd3d();
      ASSERT_TRUE(vkd3d_->Available()) << vkd3d_->Unavailable();
      hv::d3d12::UseRuntime(vkd3d_);
      validationBefore_ = vkd3d_->ValidationMessages().size();
      std::string error;
      device = test::d3d12::MakeVkd3dDevice(error);
      ASSERT_NE(device, nullptr) << error;
    } else {
      hv::d3d12::UseRuntime(&fake);
      // A DeviceDesc with its defaults gives the ordinary heap sizes. Tests that need small heaps
      // call Remake again with their own.
      Remake(DeviceDesc{});
    }
  }
  // The device goes first, while its runtime is still installed, because its destruction may still
  // call into it. That order also puts any validation message raised by the destruction into the
  // text compared below.
  void TearDown() override {
    device.reset();
    hv::d3d12::UseRuntime(nullptr);
    if (vkd3d_ != nullptr) {
      EXPECT_EQ(vkd3d_->ValidationMessages().substr(validationBefore_), "") << "the validation layer reported errors";
    }
  }
  // Replaces the device with one made from desc. The old device is gone before the new one starts,
  // so handles from it are dead: call Clean() first if Pool() or Layout() was used, or the next
  // Clean() hands stale handles to the new device. A failed assertion here leaves this helper but
  // not the calling test.
  void Remake(const DeviceDesc& desc) {
    device.reset();
    device = std::make_unique<DeviceImpl>(desc);
    std::string error;
    ASSERT_TRUE(device->Init(error)) << error;
  }

  bool OnVkd3d() const { return GetParam(); }
  // The fake's descriptors can be read back; vkd3d's cannot.
  bool Inspect() const { return !OnVkd3d(); }
  // Reads the fake's record of a view. The index counts from the start of the whole heap, so
  // callers add a set's viewBase or a range's first to it. The cast holds for the fake's heaps
  // alone, hence the Inspect() guard around the callers.
  const FakeDescriptor& View(std::uint32_t index) {
    return (*FakeOf<FakeDescriptorHeap>(device->ViewHeap().Native()))[index];
  }
  const FakeDescriptor& Sampler(std::uint32_t index) {
    return (*FakeOf<FakeDescriptorHeap>(device->SamplerHeap().Native()))[index];
  }

  // Creates a layout and remembers its handle for Clean(), so a test can use it as an argument
  // without keeping it.
  std::uint64_t Layout(std::vector<SetLayoutBinding> bindings) {
    SetLayoutDesc desc;
    desc.bindings = std::move(bindings);
    const std::uint64_t layout = device->CreateSetLayout(desc);
    layouts_.push_back(layout);
    return layout;
  }
  std::uint64_t Pool() {
    const std::uint64_t pool = device->CreateDescriptorPool({});
    pools_.push_back(pool);
    return pool;
  }
  // Pools and layouts go with the test's device.
  void Clean() {
    // Destroying a pool only queues its runs for release behind the frame fence. The WaitIdle at
    // the end is what lets a test expect both heaps to be empty right after this call.
    for (std::uint64_t pool : pools_) device->DestroyDescriptorPool(pool);
    for (std::uint64_t layout : layouts_) device->DestroySetLayout(layout);
    pools_.clear();
    layouts_.clear();
    device->WaitIdle();
  }

  // Makes a 16 by 16 image and keeps a copy of its record for Release(). A failed creation is
  // reported but does not stop the test, which then goes on with whatever the record holds.
  ImageResource Image(std::uint32_t format, std::uint32_t usage, std::uint32_t depth = 1, std::uint32_t layers = 1,
                      bool cube = false, std::uint32_t mips = 1) {
    ImageDesc d;
    d.format = format;
    d.width = 16;
    d.height = 16;
    d.depth = depth;
    d.layerCount = layers;
    d.cubeCompatible = cube;
    d.mipCount = mips;
    d.usage = usage;
    ImageResource image;
    EXPECT_TRUE(device->CreateImage(d, image));
    images_.push_back(image);
    return image;
  }
  // Makes a buffer that Release() destroys. A test that destroys a buffer itself must not get it
  // from here, or it would be destroyed twice.
  BufferResource Buffer(std::uint64_t size, std::uint32_t usage, bool upload = false, std::uint8_t placement = 0,
                        bool readback = false) {
    BufferDesc d;
    d.size = size;
    d.usage = usage;
    d.upload = upload;
    d.placement = placement;
    d.readback = readback;
    BufferResource buffer;
    EXPECT_TRUE(device->CreateBuffer(d, buffer));
    buffers_.push_back(buffer);
    return buffer;
  }
  // Destroys the images and buffers, then the sets that may still refer to them, and ends by
  // waiting for the device through Clean().
  void Release() {
    for (ImageResource& image : images_) device->DestroyImage(image);
    for (BufferResource& buffer : buffers_) device->DestroyBuffer(buffer);
    images_.clear();
    buffers_.clear();
    Clean();
  }

  test::ScopedEnv env;
  test::d3d12::FakeRuntime fake;
  test::LogCapture log;
  // Declared after fake, so it is destroyed before it: members go in reverse order, and the device
  // must not outlive the runtime it was made on.
  std::unique_ptr<DeviceImpl> device;

 private:
  // Stays null on the fake runtime, which is how TearDown knows whether there is validation text
  // to check.
  test::d3d12::Vkd3dRuntime* vkd3d_ = nullptr;
  std::size_t validationBefore_ = 0;
  std::vector<std::uint64_t> layouts_;
  std::vector<std::uint64_t> pools_;
  std::vector<ImageResource> images_;
  std::vector<BufferResource> buffers_;
};

// Shorthand for one layout binding. With the defaults it is a single descriptor with no flags that
// shaders do not write, which is the form that lands in the fixed registers and takes no range.
SetLayoutBinding B(std::uint32_t binding, std::uint32_t type, std::uint32_t count = 1, std::uint32_t flags = 0,
                   std::uint8_t shaderWrites = 0) {
  SetLayoutBinding b;
  b.binding = binding;
  b.descriptorType = type;
  b.descriptorCount = count;
  b.bindingFlags = flags;
  b.shaderWrites = shaderWrites;
  return b;
}

// ---------------------------------------------------------------- layouts

TEST_P(Sets, AllocateSetLaysEachLayoutOnTheHeaps) {
  // Checks which bindings become ranges of their own and which stay in the fixed blocks, then
  // compares the heaps' use with the sum. The sets of all cases stay alive together until Clean(),
  // so each case measures from the use it found.
  struct Case {
    const char* name;
    std::vector<SetLayoutBinding> bindings;
    std::uint32_t variableCount;
    bool samplerBlock;
    std::vector<SetRange> ranges;  // first left out: compared apart
  };
  // The numbers of an expected range are binding, type, sampler heap, writable, first and count. A
  // count other than 1 or the partially bound flag makes a range, and a count of 0 makes none. The
  // variable count replaces the count of the last binding alone: with 2 passed, the 62 images of
  // binding 2 stay 62 while the 4 samplers of binding 3 become 2.
  const std::vector<Case> cases = {
      {"buffers_only", {B(0, kTypeUniformBuffer), B(1, kTypeStorageBuffer)}, 0, false, {}},
      {"combined_image_sampler", {B(0, kTypeCombinedImageSampler), B(1, kTypeUniformBuffer)}, 0, true, {}},
      {"fixed_sampler", {B(3, kTypeSampler)}, 0, true, {}},
      {"variable_array_last", {B(0, kTypeUniformBuffer), B(2, kTypeSampledImage, 62, 0x8 | kPartiallyBound)}, 10,
       false, {{2, kTypeSampledImage, 0, 0, 0, 10}}},
      {"variable_count_only_for_the_last",
       {B(2, kTypeSampledImage, 62), B(3, kTypeSampler, 4)}, 2, false,
       {{2, kTypeSampledImage, 0, 0, 0, 62}, {3, kTypeSampler, 1, 0, 0, 2}}},
      {"one_partially_bound", {B(0, kTypeSampledImage, 1, kPartiallyBound)}, 0, false, {{0, kTypeSampledImage, 0, 0, 0, 1}}},
      {"a_binding_of_no_descriptors_takes_no_range",
       {B(0, kTypeUniformBuffer), B(1, kTypeSampledImage, 0, kPartiallyBound), B(2, kTypeSampler, 0, kPartiallyBound)},
       0, false, {}},
      {"sampler_array", {B(3, kTypeSampler, 4), B(0, kTypeCombinedImageSampler)}, 0, true,
       {{3, kTypeSampler, 1, 0, 0, 4}}},
      {"storage_image_array", {B(9, kTypeStorageImage, 15)}, 0, false, {{9, kTypeStorageImage, 0, 1, 0, 15}}},
      {"written_buffer_array", {B(3, kTypeStorageBuffer, 8, 0, 1)}, 0, false, {{3, kTypeStorageBuffer, 0, 1, 0, 8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t views = device->ViewHeap().Used();
    const std::uint32_t samplers = device->SamplerHeap().Used();
    const std::uint64_t handle = device->AllocateSet(Pool(), Layout(c.bindings), c.variableCount);
    ASSERT_NE(handle, 0u);
    const DescriptorSet& set = *SetOf(handle);
    // A set gets its block of views even when its bindings are all ranges. The sampler block is
    // there only if some sampler or combined image sampler stays in the fixed registers.
    EXPECT_NE(set.viewBase, kNoDescriptor);
    EXPECT_EQ(set.samplerBase != kNoDescriptor, c.samplerBlock);
    ASSERT_EQ(set.ranges.size(), c.ranges.size());
    std::uint32_t rangeViews = 0;
    std::uint32_t rangeSamplers = 0;
    for (std::size_t i = 0; i < c.ranges.size(); ++i) {
      const SetRange& r = set.ranges[i];
      EXPECT_EQ(r.binding, c.ranges[i].binding);
      EXPECT_EQ(r.type, c.ranges[i].type);
      EXPECT_EQ(r.sampler, c.ranges[i].sampler);
      EXPECT_EQ(r.writable, c.ranges[i].writable);
      EXPECT_EQ(r.count, c.ranges[i].count);
      EXPECT_NE(r.first, kNoDescriptor);
      (r.sampler != 0 ? rangeSamplers : rangeViews) += r.count;
    }
    // The block of 48 views is 16 each for textures, writable views and constant buffers. For
    // variable_array_last that makes 48 + 10 = 58 views and no samplers; for sampler_array it is
    // 48 views and 16 + 4 = 20 samplers.
    EXPECT_EQ(device->ViewHeap().Used(), views + 48 + rangeViews);
    EXPECT_EQ(device->SamplerHeap().Used(), samplers + (c.samplerBlock ? 16 : 0) + rangeSamplers);
  }
  // A null pool or layout gives a null set, and destroying a null handle does nothing. None of the
  // four calls may log an error, which the check after them covers together with the cases above.
  EXPECT_EQ(device->AllocateSet(0, Layout({B(0, kTypeUniformBuffer)}), 0), 0u);
  EXPECT_EQ(device->AllocateSet(Pool(), 0, 0), 0u);
  device->DestroySetLayout(0);
  device->DestroyDescriptorPool(0);
  EXPECT_THAT(log.Lines("error"), IsEmpty());
  Clean();
  EXPECT_EQ(device->ViewHeap().Used(), 0u);
  EXPECT_EQ(device->SamplerHeap().Used(), 0u);
}

// Binding 0 is the one fixed binding here; the other five are arrays and become ranges 0 to 4 in
// layout order. On vkd3d nothing can be read back, so there the test is that the validation layer
// accepts the default descriptors.
TEST_P(Sets, ANewSetHoldsTheDefaults) {
  const std::uint64_t handle = device->AllocateSet(
      Pool(),
      Layout({B(0, kTypeCombinedImageSampler), B(1, kTypeStorageBuffer, 4), B(2, kTypeStorageImage, 3),
              B(3, kTypeSampledImage, 2), B(4, kTypeSampler, 2), B(5, kTypeStorageBuffer, 2, 0, 1)}),
      0);
  ASSERT_NE(handle, 0u);
  const DescriptorSet& set = *SetOf(handle);
  if (Inspect()) {
    for (std::uint32_t i = 0; i < 16; ++i) {
      SCOPED_TRACE(i);
      // The view block is laid out as t0 to t15, then u0 to u15 from offset 16, then b0 to b15
      // from offset 32. The sampler block is a separate run on the other heap with the same 16
      // slots.
      const FakeDescriptor& t = View(set.viewBase + i);
      EXPECT_EQ(t.kind, FakeDescriptor::kSrv);
      // A null view still needs a format and a dimension in Direct3D 12, which is why the default
      // is described in full although it has no resource.
      EXPECT_EQ(t.resource, nullptr);
      EXPECT_EQ(t.format, DXGI_FORMAT_R8G8B8A8_UNORM);
      EXPECT_EQ(t.dimension, static_cast<std::uint32_t>(D3D12_SRV_DIMENSION_TEXTURE2D));
      EXPECT_EQ(t.mips, 1u);
      const FakeDescriptor& u = View(set.viewBase + 16 + i);
      EXPECT_EQ(u.kind, FakeDescriptor::kUav);
      EXPECT_EQ(u.format, DXGI_FORMAT_R32_TYPELESS);
      EXPECT_EQ(u.dimension, static_cast<std::uint32_t>(D3D12_UAV_DIMENSION_BUFFER));
      EXPECT_EQ(u.flags, static_cast<std::uint32_t>(D3D12_BUFFER_UAV_FLAG_RAW));
      const FakeDescriptor& b = View(set.viewBase + 32 + i);
      EXPECT_EQ(b.kind, FakeDescriptor::kCbv);
      // The default constant buffer view is made without a description, unlike the null texture
      // and buffer views.
      EXPECT_FALSE(b.hasDesc);
      const FakeDescriptor& s = Sampler(set.samplerBase + i);
      EXPECT_EQ(s.kind, FakeDescriptor::kSampler);
      EXPECT_EQ(static_cast<int>(s.sampler.Filter), 0x15);
      EXPECT_EQ(s.sampler.AddressU, D3D12_TEXTURE_ADDRESS_MODE_WRAP);
      EXPECT_EQ(s.sampler.AddressW, D3D12_TEXTURE_ADDRESS_MODE_WRAP);
      EXPECT_EQ(s.sampler.ComparisonFunc, D3D12_COMPARISON_FUNC_NEVER);
      EXPECT_EQ(s.sampler.BorderColor[3], 0.0f);
      EXPECT_EQ(s.sampler.MaxLOD, 1000.0f);
      EXPECT_EQ(s.sampler.MaxAnisotropy, 1u);
    }
    // The binding number is one more than the range's index, since binding 0 takes no range. Each
    // check below looks at the last element of its range, such as element 3 of 4, so defaults that
    // stop short of the end are noticed.
    ASSERT_EQ(set.ranges.size(), 5u);
    // Buffers read: raw SRVs; images written: 2D UAVs; images read: 2D SRVs;
    // samplers: the default; buffers written: raw UAVs.
    const FakeDescriptor& buffer = View(set.ranges[0].first + 3);
    EXPECT_EQ(buffer.kind, FakeDescriptor::kSrv);
    EXPECT_EQ(buffer.dimension, static_cast<std::uint32_t>(D3D12_SRV_DIMENSION_BUFFER));
    EXPECT_EQ(buffer.flags, static_cast<std::uint32_t>(D3D12_BUFFER_SRV_FLAG_RAW));
    const FakeDescriptor& storage = View(set.ranges[1].first + 2);
    EXPECT_EQ(storage.kind, FakeDescriptor::kUav);
    EXPECT_EQ(storage.dimension, static_cast<std::uint32_t>(D3D12_UAV_DIMENSION_TEXTURE2D));
    EXPECT_EQ(storage.format, DXGI_FORMAT_R8G8B8A8_UNORM);
    const FakeDescriptor& sampled = View(set.ranges[2].first + 1);
    EXPECT_EQ(sampled.kind, FakeDescriptor::kSrv);
    EXPECT_EQ(sampled.dimension, static_cast<std::uint32_t>(D3D12_SRV_DIMENSION_TEXTURE2D));
    EXPECT_EQ(sampled.mips, 1u);
    EXPECT_EQ(Sampler(set.ranges[3].first + 1).kind, FakeDescriptor::kSampler);
    EXPECT_EQ(static_cast<int>(Sampler(set.ranges[3].first + 1).sampler.Filter), 0x15);
    const FakeDescriptor& written = View(set.ranges[4].first + 1);
    EXPECT_EQ(written.kind, FakeDescriptor::kUav);
    EXPECT_EQ(written.dimension, static_cast<std::uint32_t>(D3D12_UAV_DIMENSION_BUFFER));
  }
  Clean();
}

// Makes heaps too small at different points of the allocation, and expects a null set, one error
// naming the cause, and both heaps empty again.
TEST_P(Sets, AFailedAllocationSaysWhichHeapIsFullAndGivesEveryRunBack) {
  if (OnVkd3d()) {
    // vkd3d's device has the start-up's heaps: the failures are the fake's.
    SUCCEED();
    return;
  }
  struct Case {
    const char* name;
    std::uint32_t views, samplers;
    std::vector<SetLayoutBinding> bindings;
    const char* error;
  };
  // The sizes show the order of the steps. In the range case 4 + 62 = 66 would fit into 100, but
  // with the 48 of the view block already taken the sum is 114, so binding 1 fails. In the
  // sampler_block case the message counts 53 views, the block's 48 plus the range's 5, so the
  // ranges are taken before that failure is reported.
  for (const Case& c : std::vector<Case>{
           {"range", 100, 2048, {B(0, kTypeStorageImage, 4), B(1, kTypeSampledImage, 62)},
            "d3d12 backend: the descriptor heap is full (62 descriptors for binding 1)"},
           {"sampler_range", 262144, 3, {B(0, kTypeSampler, 4)},
            "d3d12 backend: the descriptor heap is full (4 descriptors for binding 0)"},
           {"view_block", 40, 2048, {B(0, kTypeUniformBuffer)},
            "d3d12 backend: the descriptor heaps are full (0 of 40 views, 0 of 2048 samplers)"},
           {"range_after_the_view_block", 60, 2048, {B(0, kTypeSampledImage, 30)},
            "d3d12 backend: the descriptor heap is full (30 descriptors for binding 0)"},
           {"sampler_block", 262144, 10, {B(0, kTypeCombinedImageSampler), B(1, kTypeSampledImage, 5)},
            "d3d12 backend: the descriptor heaps are full (53 of 262144 views, 0 of 10 samplers)"},
       }) {
    SCOPED_TRACE(c.name);
    DeviceDesc desc;
    desc.viewHeapSize = c.views;
    desc.samplerHeapSize = c.samplers;
    // The small heaps belong to a fresh device, which is possible here because every round ends
    // with Clean() and leaves no handles behind.
    Remake(desc);
    // The log gathers errors over all rounds, so the test compares the count before and after and
    // reads the last entry.
    const std::size_t before = log.Lines("error").size();
    EXPECT_EQ(device->AllocateSet(Pool(), Layout(c.bindings), 0), 0u);
    const std::vector<std::string> errors = log.Lines("error");
    ASSERT_EQ(errors.size(), before + 1);
    EXPECT_EQ(errors.back(), c.error);
    // The runs are back without a wait or a retire step: the set was never handed out, so no GPU
    // work can refer to them. One free run on the view heap means that the returned pieces were
    // merged again.
    EXPECT_EQ(device->ViewHeap().Used(), 0u);
    EXPECT_EQ(device->SamplerHeap().Used(), 0u);
    EXPECT_EQ(device->ViewHeap().FreeRuns(), 1u);
    Clean();
  }
}

// ------------------------------------------------------------ fixed writes

DescriptorWrite Write(std::uint64_t set, std::uint32_t binding, std::uint32_t type) {
  DescriptorWrite w;
  w.set = set;
  w.binding = binding;
  w.descriptorType = type;
  return w;
}

// The layout has bindings 0 and 15 alone, yet the writes below go to several others. A fixed write
// is placed by its binding number inside the set's block, and the limit it is held to is the 16
// registers.
TEST_P(Sets, FixedWritesGoToTheBindingsRegisters) {
  const std::uint64_t handle =
      device->AllocateSet(Pool(), Layout({B(0, kTypeCombinedImageSampler), B(15, kTypeStorageBuffer)}), 0);
  ASSERT_NE(handle, 0u);
  const DescriptorSet& set = *SetOf(handle);
  const ImageResource plain = Image(37, kUsageSampled, 1, 1, false, 3);
  const ImageResource cube = Image(37, kUsageSampled, 1, 6, true);
  const ImageResource volume = Image(37, kUsageSampled, 4);
  const ImageResource array = Image(37, kUsageSampled, 1, 2);
  const ImageResource depth = Image(126, kUsageSampled | kUsageDepthAttachment);
  const ImageResource storage = Image(97, kUsageStorage | kUsageSampled);
  SamplerDesc sd;
  // Clamp differs from the wrap mode of the default sampler, so the checks below can tell a
  // written sampler from one left at its default.
  sd.addressU = 2;
  const std::uint64_t sampler = device->CreateSampler(sd);
  const BufferResource ssbo = Buffer(1024, 0x20);
  const BufferResource readOnly = Buffer(1024, 0x20, false, 1);
  const BufferResource ubo = Buffer(300, 0x10);

  const DescriptorImageInfo plainInfo{plain.view, 5, sampler};
  const DescriptorImageInfo cubeInfo{cube.view, 5, 0};
  const DescriptorImageInfo volumeInfo{volume.view, 5, 0};
  const DescriptorImageInfo arrayInfo{array.view, 5, 0};
  const DescriptorImageInfo depthInfo{depth.view, 5, 0};
  const DescriptorImageInfo storageInfo{storage.view, 1, 0};
  // The all-ones range means the rest of the buffer from the offset on.
  const DescriptorBufferInfo ssboInfo{ssbo.handle, 0, ~std::uint64_t{0}};
  const DescriptorBufferInfo readOnlyInfo{readOnly.handle, 0, ~std::uint64_t{0}};
  const DescriptorBufferInfo uboInfo{ubo.handle, 0, 300};
  const DescriptorBufferInfo windowInfo{ssbo.handle, 256, ~std::uint64_t{0}};
  const std::uint64_t samplers[] = {sampler};

  std::vector<DescriptorWrite> writes;
  // Queues one write of one descriptor and picks the member to fill by the argument's type. The
  // write keeps a pointer to the argument, so it must be a named object that lives until
  // UpdateSets; a temporary would leave the pointer dangling.
  auto add = [&](std::uint32_t binding, std::uint32_t type, const auto& list) {
    DescriptorWrite w = Write(handle, binding, type);
    using T = std::decay_t<decltype(list)>;
    if constexpr (std::is_same_v<T, DescriptorImageInfo>) w.images = {&list, 1};
    if constexpr (std::is_same_v<T, DescriptorBufferInfo>) w.buffers = {&list, 1};
    if constexpr (std::is_same_v<T, std::uint64_t>) w.samplers = {&list, 1};
    writes.push_back(w);
  };
  // A write to a null set is dropped without a message, so the single error expected after the
  // update must come from binding 16.
  DescriptorWrite skipped = Write(0, 1, kTypeSampledImage);
  skipped.images = {&plainInfo, 1};
  writes.push_back(skipped);
  add(0, kTypeCombinedImageSampler, plainInfo);
  add(1, kTypeSampledImage, cubeInfo);
  add(2, kTypeSampledImage, volumeInfo);
  add(3, kTypeSampledImage, arrayInfo);
  add(4, kTypeSampledImage, depthInfo);
  // Binding 15 is written four times, as storage image, sampled image, sampler and uniform buffer.
  // They do not overwrite each other because each kind has its own registers: u15, t15, s15 and
  // b15.
  add(15, kTypeStorageImage, storageInfo);
  add(16, kTypeSampledImage, plainInfo);  // refused
  add(15, kTypeSampledImage, plainInfo);  // still made after the refusal
  add(15, kTypeSampler, samplers[0]);
  add(5, kTypeStorageBuffer, ssboInfo);
  add(6, kTypeStorageBuffer, readOnlyInfo);
  add(15, kTypeUniformBuffer, uboInfo);
  add(7, kTypeStorageBuffer, windowInfo);
  // Taken after the set exists, so the views made for its defaults are not counted. Nine more are
  // due: bindings 0 to 4, the sampled image at 15, and the buffers at 5, 6 and 7. The storage
  // image makes no such view.
  const int views = fake.Count("ID3D12Device::CreateShaderResourceView");
  device->UpdateSets(writes);
  EXPECT_THAT(log.Lines("error"), ElementsAre("d3d12 backend: binding 16 is past the 16 registers of a set"));

  if (Inspect()) {
    const std::uint32_t t = set.viewBase, u = set.viewBase + 16, b = set.viewBase + 32;
    EXPECT_EQ(View(t + 0).dimension, static_cast<std::uint32_t>(D3D12_SRV_DIMENSION_TEXTURE2D));
    EXPECT_EQ(View(t + 0).mips, 3u);
    EXPECT_EQ(View(t + 0).resource, NativeResourceOf(plain.image));
    EXPECT_EQ(Sampler(set.samplerBase + 0).sampler.AddressU, D3D12_TEXTURE_ADDRESS_MODE_CLAMP);
    EXPECT_EQ(View(t + 1).dimension, static_cast<std::uint32_t>(D3D12_SRV_DIMENSION_TEXTURECUBE));
    EXPECT_EQ(View(t + 2).dimension, static_cast<std::uint32_t>(D3D12_SRV_DIMENSION_TEXTURE3D));
    EXPECT_EQ(View(t + 3).dimension, static_cast<std::uint32_t>(D3D12_SRV_DIMENSION_TEXTURE2DARRAY));
    EXPECT_EQ(View(t + 3).arraySize, 2u);
    EXPECT_EQ(View(t + 3).detail, 0u);
    // A depth image is sampled through a colour format, so its view does not carry a depth format.
    EXPECT_EQ(View(t + 4).format, DXGI_FORMAT_R32_FLOAT);
    EXPECT_EQ(View(u + 15).kind, FakeDescriptor::kUav);
    EXPECT_EQ(View(u + 15).format, DXGI_FORMAT_R16G16B16A16_FLOAT);
    EXPECT_EQ(View(u + 15).resource, NativeResourceOf(storage.image));
    EXPECT_EQ(View(t + 15).resource, NativeResourceOf(plain.image));
    EXPECT_EQ(Sampler(set.samplerBase + 15).sampler.AddressU, D3D12_TEXTURE_ADDRESS_MODE_CLAMP);
    // A storage buffer: SRV and UAV; shader-read-only: the SRV only.
    EXPECT_EQ(View(t + 5).dimension, static_cast<std::uint32_t>(D3D12_SRV_DIMENSION_BUFFER));
    // Raw buffer views count in elements of 4 bytes: 1024 / 4 = 256.
    EXPECT_EQ(View(t + 5).size, 256u);
    EXPECT_EQ(View(u + 5).resource, BufferOf(ssbo.handle)->resource.Get());
    EXPECT_EQ(View(u + 5).size, 256u);
    EXPECT_EQ(View(t + 6).resource, BufferOf(readOnly.handle)->resource.Get());
    EXPECT_EQ(View(u + 6).resource, nullptr) << "the default stays";
    // The size of a constant buffer view must be a multiple of 256 bytes, so the 300 asked for
    // become 512.
    EXPECT_EQ(View(b + 15).size, 512u);
    EXPECT_EQ(View(b + 15).detail, BufferOf(ubo.handle)->resource->GetGPUVirtualAddress());
    // The window starts at byte 256, which is element 64, and covers the remaining 768 bytes,
    // which are 192 elements. The write must shorten the size by the offset, or the view would run
    // past the buffer's end.
    EXPECT_EQ(View(t + 7).detail, 64u);
    EXPECT_EQ(View(t + 7).size, 192u);
    EXPECT_EQ(View(t + 7).flags, static_cast<std::uint32_t>(D3D12_BUFFER_SRV_FLAG_RAW));
    EXPECT_EQ(View(u + 7).detail, 64u);
    EXPECT_EQ(View(u + 7).size, 192u);
    EXPECT_EQ(fake.Count("ID3D12Device::CreateShaderResourceView") - views, 9) << "the null set was skipped";
    EXPECT_EQ(fake.Count("descriptor outside every heap"), 0);
  }
  device->DestroySampler(sampler);
  Release();
}

// The luminance measurement's buffer: a compute shader writes it and the CPU
// reads it back, so it needs its unordered-access view (a readback heap could
// not give one, and the writes would be lost) and stays mapped.
TEST_P(Sets, AStorageBufferTheCpuReadsBackIsWrittenByShaders) {
  const std::uint64_t handle = device->AllocateSet(Pool(), Layout({B(5, kTypeStorageBuffer)}), 0);
  ASSERT_NE(handle, 0u);
  const DescriptorSet& set = *SetOf(handle);
  // The last argument asks for CPU readback. The buffer must then come out mapped and in the
  // system memory heap, which both of the checks below rely on.
  const BufferResource measured = Buffer(8192, 0x20, false, 0, true);
  ASSERT_NE(measured.mapped, nullptr);
  EXPECT_EQ(BufferOf(measured.handle)->heap, BufferHeap::SystemMemory);
  const DescriptorBufferInfo info{measured.handle, 0, ~std::uint64_t{0}};
  DescriptorWrite w = Write(handle, 5, kTypeStorageBuffer);
  w.buffers = {&info, 1};
  const std::vector<DescriptorWrite> writes{w};
  device->UpdateSets(writes);
  EXPECT_THAT(log.Lines("error"), IsEmpty());
  if (Inspect()) {
    EXPECT_EQ(View(set.viewBase + 16 + 5).kind, FakeDescriptor::kUav);
    EXPECT_EQ(View(set.viewBase + 16 + 5).resource, BufferOf(measured.handle)->resource.Get());
    // The views cover the whole buffer: 8192 bytes / 4 = 2048 elements.
    EXPECT_EQ(View(set.viewBase + 16 + 5).size, 2048u);
    EXPECT_EQ(View(set.viewBase + 5).resource, BufferOf(measured.handle)->resource.Get());
  }
  Release();
}

TEST_P(Sets, ACombinedImageSamplerWithoutASamplerBlockWritesOnlyItsView) {
  // A combined image sampler array is a range; the set has no sampler block.
  const std::uint64_t handle = device->AllocateSet(Pool(), Layout({B(0, kTypeCombinedImageSampler, 4)}), 0);
  ASSERT_NE(handle, 0u);
  ASSERT_EQ(SetOf(handle)->samplerBase, kNoDescriptor);
  const ImageResource plain = Image(37, kUsageSampled);
  const std::uint64_t sampler = device->CreateSampler({});
  const DescriptorImageInfo info{plain.view, 5, sampler};
  DescriptorWrite w = Write(handle, 0, kTypeCombinedImageSampler);
  w.images = {&info, 1};
  w.firstArrayElement = 2;
  // Counted after the sampler and the set were made, so the difference is what UpdateSets alone
  // adds. The write carries a sampler, but there is no slot to put it in.
  const int samplers = fake.Count("ID3D12Device::CreateSampler");
  device->UpdateSets({&w, 1});
  if (Inspect()) {
    EXPECT_EQ(View(SetOf(handle)->ranges[0].first + 2).resource, NativeResourceOf(plain.image));
    EXPECT_EQ(fake.Count("ID3D12Device::CreateSampler"), samplers);
  }
  device->DestroySampler(sampler);
  Release();
}

// ------------------------------------------------------------ range writes

TEST_P(Sets, RangeWritesUseTheLastMatchingRangeFromTheirFirstElement) {
  const std::uint64_t a = device->AllocateSet(
      Pool(),
      Layout({B(2, kTypeSampledImage, 8), B(2, kTypeSampledImage, 6), B(3, kTypeSampler, 4),
              B(9, kTypeStorageBuffer, 4, 0, 1), B(10, kTypeStorageImage, 2)}),
      0);
  const std::uint64_t b = device->AllocateSet(Pool(), Layout({B(2, kTypeSampledImage, 8)}), 0);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  const DescriptorSet& set = *SetOf(a);
  ASSERT_EQ(set.ranges.size(), 5u);
  const ImageResource plain = Image(37, kUsageSampled);
  const ImageResource storage = Image(37, kUsageStorage);
  const std::uint64_t sampler = device->CreateSampler({});
  const BufferResource written = Buffer(64, 0x20);
  const BufferResource upload = Buffer(64, 0x20 | 0x10, true);  // system memory: shaders may write it
  const BufferResource hostUniform = Buffer(64, 0x10, true);    // upload heap
  const DescriptorImageInfo images[] = {{plain.view, 5, 0}, {plain.view, 5, 0}};
  const DescriptorImageInfo storageInfo{storage.view, 1, 0};
  // The three buffers go to elements 1, 2 and 3 of the 4 in binding 9. The last one is refused on
  // its own, and the two before it must still be written.
  const DescriptorBufferInfo buffers[] = {{written.handle, 0, 64}, {upload.handle, 0, 64}, {hostUniform.handle, 0, 64}};
  const std::uint64_t samplers[] = {sampler};

  std::vector<DescriptorWrite> writes;
  DescriptorWrite w = Write(a, 2, kTypeSampledImage);
  w.firstArrayElement = 3;
  w.images = images;
  writes.push_back(w);
  w = Write(a, 3, kTypeSampler);
  w.firstArrayElement = 1;
  w.samplers = samplers;
  writes.push_back(w);
  w = Write(a, 9, kTypeStorageBuffer);
  w.firstArrayElement = 1;
  w.buffers = buffers;
  writes.push_back(w);
  w = Write(a, 10, kTypeStorageImage);
  w.firstArrayElement = 1;
  w.images = {&storageInfo, 1};
  writes.push_back(w);
  // A sampler of a binding with neither a sampler range nor a sampler block
  // goes nowhere.
  w = Write(a, 2, kTypeSampledImage);
  // Only the type is changed: binding 2 has ranges for images but none for samplers, and this set
  // has no fixed sampler either.
  w.descriptorType = kTypeSampler;
  w.samplers = samplers;
  writes.push_back(w);
  // Of the two sampler writes, the one to binding 3 may add a call and the one to binding 2 may
  // not, so exactly one more is expected.
  const int samplerCalls = fake.Count("ID3D12Device::CreateSampler");
  device->UpdateSets(writes);
  EXPECT_THAT(log.Lines("error"),
              ElementsAre("d3d12 backend: a buffer in an upload or readback heap cannot be written by shaders "
                          "(binding 9)"));
  if (Inspect()) {
    // Ranges follow layout order, so index 1 is the second entry for binding 2. Two images from
    // element 3 fill elements 3 and 4, and the neighbours 2 and 5 must still be null.
    const SetRange& images6 = set.ranges[1];
    EXPECT_EQ(images6.count, 6u) << "the last range of binding 2";
    EXPECT_EQ(View(images6.first + 3).resource, NativeResourceOf(plain.image));
    EXPECT_EQ(View(images6.first + 4).resource, NativeResourceOf(plain.image));
    EXPECT_EQ(View(images6.first + 2).resource, nullptr);
    EXPECT_EQ(View(images6.first + 5).resource, nullptr);
    EXPECT_EQ(Sampler(set.ranges[2].first + 1).kind, FakeDescriptor::kSampler);
    EXPECT_EQ(fake.Count("ID3D12Device::CreateSampler"), samplerCalls + 1) << "only into the sampler range";
    const SetRange& written4 = set.ranges[3];
    EXPECT_EQ(View(written4.first + 1).kind, FakeDescriptor::kUav);
    EXPECT_EQ(View(written4.first + 1).resource, BufferOf(written.handle)->resource.Get());
    EXPECT_EQ(View(written4.first + 2).resource, BufferOf(upload.handle)->resource.Get());
    EXPECT_EQ(View(written4.first + 3).resource, nullptr) << "the upload-heap buffer wrote nothing";
    EXPECT_EQ(View(set.ranges[4].first + 1).kind, FakeDescriptor::kUav);
    EXPECT_EQ(View(set.ranges[4].first + 1).resource, NativeResourceOf(storage.image));
    EXPECT_EQ(View(set.ranges[0].first + 3).resource, nullptr) << "the first range of binding 2 is not written";
  }
  device->DestroySampler(sampler);
  Release();
}

// Writes past their run, or a uniform buffer past the 16 registers in range
// mode, would land in a neighbour's descriptors: they are skipped.
TEST_P(Sets, WritesThatWouldReachANeighboursDescriptorsAreSkipped) {
  const std::uint64_t a = device->AllocateSet(Pool(), Layout({B(2, kTypeSampledImage, 4), B(20, kTypeUniformBuffer, 2)}), 0);
  // Allocated right after a on the same first-fit heap, so its runs lie beyond those of a. A write
  // that runs off the end of a could show up here.
  const std::uint64_t b = device->AllocateSet(Pool(), Layout({B(2, kTypeSampledImage, 4)}), 0);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  const ImageResource plain = Image(37, kUsageSampled);
  const BufferResource ubo = Buffer(256, 0x10);
  const DescriptorImageInfo images[] = {{plain.view, 5, 0}, {plain.view, 5, 0}};
  const DescriptorBufferInfo buffer{ubo.handle, 0, 256};
  std::vector<DescriptorWrite> writes;
  DescriptorWrite w = Write(a, 2, kTypeSampledImage);
  w.firstArrayElement = 3;
  // The whole write is refused, including element 3, which would have fitted: 3 + 2 = 5 is more
  // than 4. The unchanged view count below proves that no part of it was made.
  w.images = images;  // elements 3 and 4 of 4
  writes.push_back(w);
  w.firstArrayElement = 7;
  w.images = {images, 1};
  writes.push_back(w);
  // Constant buffers start at offset 32 of the block, so binding 20 would land at 32 + 20 = 52,
  // past the 48 views of the set.
  w = Write(a, 20, kTypeUniformBuffer);
  w.buffers = {&buffer, 1};
  writes.push_back(w);
  // Both counts are taken after the sets were filled with defaults, so any increase would come
  // from the refused writes.
  const int srvs = fake.Count("ID3D12Device::CreateShaderResourceView");
  const int cbvs = fake.Count("ID3D12Device::CreateConstantBufferView");
  device->UpdateSets(writes);
  EXPECT_THAT(log.Lines("error"),
              ElementsAre("d3d12 backend: a write of 2 descriptors from element 3 passes the 4 of binding 2",
                          "d3d12 backend: a write of 1 descriptors from element 7 passes the 4 of binding 2",
                          "d3d12 backend: a uniform buffer at binding 20 is past the 16 registers of a set"));
  if (Inspect()) {
    EXPECT_EQ(fake.Count("ID3D12Device::CreateShaderResourceView"), srvs);
    EXPECT_EQ(fake.Count("ID3D12Device::CreateConstantBufferView"), cbvs);
    const DescriptorSet& neighbour = *SetOf(b);
    for (std::uint32_t i = 0; i < 48; ++i) EXPECT_EQ(View(neighbour.viewBase + i).resource, nullptr) << i;
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(View(neighbour.ranges[0].first + i).resource, nullptr) << i;
  }
  Release();
}

// ----------------------------------------------------------- staged buffers

TEST_P(Sets, TheStagedBufferMapFollowsTheWritesAndForgetsADestroyedBuffer) {
  const std::uint64_t handle = device->AllocateSet(Pool(), Layout({B(1, kTypeStorageBuffer, 4)}), 0);
  ASSERT_NE(handle, 0u);
  DescriptorSet& set = *SetOf(handle);
  // Created directly and not through Buffer(), because the test destroys it itself and Release()
  // would do so a second time.
  BufferDesc stagedDesc;
  stagedDesc.size = 128;
  stagedDesc.usage = 0x20;
  stagedDesc.upload = true;
  stagedDesc.placement = 1;
  BufferResource staged;
  ASSERT_TRUE(device->CreateBuffer(stagedDesc, staged));
  // The shadow copy is what makes a buffer staged. It exists here because SetUp turned GPU upload
  // heaps off; without it the map would stay empty and the rest would test nothing.
  ASSERT_FALSE(BufferOf(staged.handle)->shadow.empty());
  const BufferResource plain = Buffer(128, 0x20);
  const DescriptorBufferInfo stagedInfo{staged.handle, 0, 128};
  const DescriptorBufferInfo plainInfo{plain.handle, 0, 128};

  DescriptorWrite w = Write(handle, 1, kTypeStorageBuffer);
  // The same buffer at elements 1 and 2 gives two entries, since the map is keyed by binding and
  // element and not by buffer.
  const DescriptorBufferInfo twoStaged[] = {stagedInfo, stagedInfo};
  w.buffers = twoStaged;
  w.firstArrayElement = 1;
  device->UpdateSets({&w, 1});
  std::vector<std::uint64_t> keys;
  ForEachStagedBuffer(set, [&](std::uint64_t key, gpu::d3d12::Buffer& b) {
    keys.push_back(key);
    EXPECT_EQ(&b, BufferOf(staged.handle));
  });
  EXPECT_THAT(keys, ElementsAre(StagedKey(1, 1), StagedKey(1, 2)));

  // Writing an ordinary buffer over element 2 must remove that entry and leave element 1 alone. A
  // leftover entry would keep naming a buffer that is no longer bound there.
  w.buffers = {&plainInfo, 1};
  w.firstArrayElement = 2;
  device->UpdateSets({&w, 1});
  EXPECT_EQ(set.staged.size(), 1u);
  EXPECT_EQ(set.staged.count(StagedKey(1, 1)), 1u);

  // Destroyed while the set still holds it: a later bind walks nothing
  // (under AddressSanitizer a walk over the freed record would be caught).
  device->DestroyBuffer(staged);
  keys.clear();
  // Reading the size touches the buffer's record, so a walk that still reached the destroyed
  // buffer would be an access AddressSanitizer can see.
  ForEachStagedBuffer(set, [&](std::uint64_t key, gpu::d3d12::Buffer& b) {
    keys.push_back(key + b.size);
  });
  EXPECT_THAT(keys, IsEmpty());
  Release();
}

// ---------------------------------------------------------------- pools

TEST_P(Sets, DestroyingAPoolReturnsEveryRunAfterTheGpu) {
  const std::uint32_t viewsBefore = device->ViewHeap().Used();
  // Made without the fixture's helpers, because the test destroys the pool itself and Clean()
  // would do it again.
  const std::uint64_t pool = device->CreateDescriptorPool({});
  const std::uint64_t layout = device->CreateSetLayout(
      SetLayoutDesc{{B(0, kTypeCombinedImageSampler), B(1, kTypeSampledImage, 10), B(2, kTypeSampler, 3)}, false});
  const std::uint64_t plainLayout = device->CreateSetLayout(SetLayoutDesc{{B(0, kTypeUniformBuffer)}, false});
  ASSERT_NE(device->AllocateSet(pool, layout, 0), 0u);
  ASSERT_NE(device->AllocateSet(pool, plainLayout, 0), 0u);
  // The first set takes a block of 48 and a range of 10, the second a block of 48. The samplers
  // are the first set's block of 16 and its range of 3.
  EXPECT_EQ(device->ViewHeap().Used(), viewsBefore + 48 + 10 + 48);
  EXPECT_EQ(device->SamplerHeap().Used(), 16u + 3u);

  // Work in flight: the runs stay taken until the fence passes. vkd3d
  // cannot hold its queue on a fence nobody signalled yet: there the real
  // fence stays behind a value counted as signalled until the CPU signals it.
  std::uint64_t stamp = 0;
  if (OnVkd3d()) {
    stamp = device->AdvanceSignalledValueForTests();
  } else {
    fake.gpuStalled = true;
    stamp = device->SignalFrameFence();
  }
  device->DestroyDescriptorPool(pool);
  // Retiring now must free nothing: the releases wait for a fence value that has not been reached.
  // Handing the runs out again at this point would let new descriptors overwrite ones the GPU may
  // still read.
  device->RetireFinished();
  EXPECT_EQ(device->ViewHeap().Used(), viewsBefore + 48 + 10 + 48);
  EXPECT_EQ(device->SamplerHeap().Used(), 16u + 3u);
  EXPECT_EQ(device->PendingReleases().size(), 5u) << "two blocks of views, one of samplers, two ranges";
  for (const PendingRelease& entry : device->PendingReleases()) EXPECT_EQ(entry.fenceValue, stamp);
  if (OnVkd3d()) {
    ASSERT_TRUE(SUCCEEDED(device->FrameFence()->Signal(stamp)));
  } else {
    // Ending the stall is not enough by itself: the queue still holds the signal made earlier, and
    // running the pending work is what brings the fence to the stamp.
    fake.gpuStalled = false;
    FakeOf<test::d3d12::FakeQueue>(device->NativeQueue())->RunPending();
  }
  device->RetireFinished();
  EXPECT_EQ(device->ViewHeap().Used(), viewsBefore);
  EXPECT_EQ(device->SamplerHeap().Used(), 0u);
  device->DestroySetLayout(layout);
  device->DestroySetLayout(plainLayout);
}

TEST_P(Sets, TheInheritedBatchAllocationStopsAtTheFirstFailure) {
  if (!OnVkd3d()) {
    DeviceDesc desc;
    // Room for exactly two blocks, 106 views, where a third would need 144. The batch below passes
    // three layouts but two output slots and must succeed, so the number of sets follows the
    // slots.
    desc.viewHeapSize = 48 * 2 + 10;
    Remake(desc);
  }
  const std::uint64_t pool = Pool();
  const std::uint64_t small = Layout({B(0, kTypeUniformBuffer)});
  const std::uint64_t layouts[] = {small, small, small};
  std::uint64_t out[2] = {0, 0};
  EXPECT_TRUE(device->AllocateSets(pool, layouts, out));
  EXPECT_NE(out[0], 0u);
  EXPECT_NE(out[1], 0u);
  EXPECT_NE(out[0], out[1]);
  if (!OnVkd3d()) {
    // The heap holds two sets: a batch of two more fails at its second.
    Clean();
    Remake([] {
      DeviceDesc desc;
      // With 58 views the first set fits and the second does not, as it would need 96.
      desc.viewHeapSize = 48 + 10;
      return desc;
    }());
    const std::uint64_t again = Layout({B(0, kTypeUniformBuffer)});
    const std::uint64_t two[] = {again, again};
    std::uint64_t sets[2] = {0, 0};
    // A failed batch is not rolled back: the first set stays valid in its slot, the second slot
    // stays null, and the caller still owns what was allocated. Here Clean() returns it together
    // with the pool.
    EXPECT_FALSE(device->AllocateSets(Pool(), two, sets));
    EXPECT_NE(sets[0], 0u);
    EXPECT_EQ(sets[1], 0u);
    EXPECT_EQ(device->ViewHeap().Used(), 48u) << "the first set keeps its runs";
  }
  Clean();
}

INSTANTIATE_TEST_SUITE_P(Runtimes, Sets, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Vkd3d" : "Fake"; });

}  // namespace
}  // namespace hv::gpu::d3d12

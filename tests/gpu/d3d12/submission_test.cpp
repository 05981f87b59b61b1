// The DirectX 12 device's submissions and frames on the recording fake
// runtime: the bounded fence waits with their late and lost outcomes, the
// staging buffers a list hands over, failed contexts, deferred retirement,
// frame begin and end with a recording presenter, the test removal, the
// swapchain attachment and the return to the DXGI presenter. The fake's
// clock advances by the time a wait would take, so the 10-second waits
// take no time here.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fake_context.h"
#include "gpu/d3d12/command_list.h"
#include "gpu/d3d12/device_impl.h"
#include "gpu/d3d12/formats.h"
#include "support/d3d12/fake_presenter.h"

namespace hv::gpu::d3d12 {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using test::d3d12::FakeFence;
using test::d3d12::FakeOf;
using test::d3d12::FakePresenter;
using test::d3d12::FakeQueue;

constexpr const char* kNotReached = "d3d12 backend: the GPU did not reach fence value 1 within 10 s (completed 0)";
constexpr const char* kReachedLate = "d3d12 backend: fence value 1 was reached late, the device is not removed";
constexpr const char* kLateTestLine =
    "d3d12: test: the wait for fence value 1 ends as one that ran out (HV_D3D12_TEST_LATE_FENCE)";
constexpr const char* kUnarmed = "d3d12 backend: the wait for fence value 1 could not set its event: 0x80004005";
constexpr const char* kTimeoutLoss =
    "d3d12 backend: device lost at a frame fence wait: the GPU stopped making progress (fence timeout), the device "
    "is not removed";

class SubmissionTest : public hv::d3d12::FakeRuntimeTest {
 protected:
  SubmissionTest() { fake.caps.gpuUploadHeap = false; }
  void SetUp() override { Make(); }
  void Make() {
    device = std::make_unique<DeviceImpl>(DeviceDesc{});
    std::string error;
    ASSERT_TRUE(device->Init(error)) << error;
    auto made = std::make_unique<FakePresenter>();
    dxgi = made.get();
    device->SetEmbeddedPresenter(std::move(made));
    fake.calls.clear();
  }
  void TearDown() override {
    // The GPU finishes what it held back, so the device's last wait succeeds.
    fake.gpuStalled = false;
    fake.onSleep = nullptr;
    fake.caps.removedReason = S_OK;
    if (device) {
      FakeOf<FakeQueue>(device->NativeQueue())->RunPending();
      if (Fence().GetCompletedValue() < device->LastSignalledValue()) Fence().Complete(device->LastSignalledValue());
      for (ImageResource& i : images) device->DestroyImage(i);
    }
  }
  FakeFence& Fence() { return *FakeOf<FakeFence>(device->FrameFence()); }
  RenderTarget MakeTarget() {
    ImageDesc d;
    d.format = 37;
    d.width = 16;
    d.height = 16;
    d.usage = kUsageColorAttachment | kUsageSampled | kUsageTransferSrc;
    images.emplace_back();
    EXPECT_TRUE(device->CreateImage(d, images.back()));
    RenderTarget target;
    static_cast<ImageResource&>(target) = images.back();
    target.layout = 2;
    return target;
  }
  BufferResource MakeBuffer() {
    BufferDesc d;
    d.size = 256;
    d.usage = 0x2;
    BufferResource b;
    EXPECT_TRUE(device->CreateBuffer(d, b));
    return b;
  }
  int ErrorCount(const std::string& line) const {
    const std::vector<std::string> errors = log.Lines("error");
    return static_cast<int>(std::count(errors.begin(), errors.end(), line));
  }
  bool HasPending(ID3D12Resource* resource) const {
    for (const PendingRelease& entry : device->PendingReleases()) {
      if (entry.resource.Get() == resource) return true;
    }
    return false;
  }

  // A frame-generation presenter: the device may hold it as current until
  // its end, so it outlives the device.
  FakePresenter generation;
  std::unique_ptr<DeviceImpl> device;
  FakePresenter* dxgi = nullptr;
  std::vector<ImageResource> images;
};

// ------------------------------------------------------------ fence waits

struct FenceCase {
  const char* name;
  std::vector<std::uint64_t> wakes;  // completed values the event waits take
  int completeAtSleep;               // the poll at which the GPU gets there (0: never)
  const char* lateFence;             // HV_D3D12_TEST_LATE_FENCE, or null
  bool removed;
  std::vector<std::string> lines;    // warnings and errors, in order
  std::uint32_t sleptMs;
  HRESULT arm = S_OK;                // what SetEventOnCompletion answers
};

class FenceWaitTest : public SubmissionTest, public ::testing::WithParamInterface<FenceCase> {};

TEST_P(FenceWaitTest, EndsAsScripted) {
  const FenceCase& c = GetParam();
  if (c.lateFence != nullptr) {
    env.Set("HV_D3D12_TEST_LATE_FENCE", c.lateFence);
    Make();
  }
  fake.gpuStalled = true;
  for (std::uint64_t wake : c.wakes) fake.fenceWakes.push_back(wake);
  int sleeps = 0;
  fake.onSleep = [&] {
    if (++sleeps == c.completeAtSleep) Fence().Complete(1);
  };
  if (c.removed) fake.caps.removedReason = static_cast<HRESULT>(0x887A0006);
  if (FAILED(c.arm)) fake.FailCall("ID3D12Fence::SetEventOnCompletion", c.arm);
  const std::size_t before = log.LevelLines().size();

  device->WaitForFence(device->AdvanceSignalledValueForTests());

  std::vector<std::string> lines;
  const std::vector<std::string> all = log.LevelLines();
  for (std::size_t i = before; i < all.size(); ++i) {
    if (all[i].rfind("warn ", 0) == 0 || all[i].rfind("error ", 0) == 0) lines.push_back(all[i]);
  }
  EXPECT_EQ(lines, c.lines);
  EXPECT_EQ(fake.sleptMs, c.sleptMs);
  EXPECT_EQ(device->Stats().fenceWaits, 1u) << "each wait adds to the fence statistics";
  if (FAILED(c.arm)) {
    EXPECT_EQ(fake.Count("WaitForSingleObject"), 0) << "no wait on an event that was not set";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, FenceWaitTest,
    ::testing::Values(
        FenceCase{"ReachedAfterTwoWakes", {0, 1}, 0, nullptr, false, {}, 0},
        FenceCase{"NeverReached", {}, 0, nullptr, false,
                  {std::string("error ") + kNotReached, std::string("error ") + kTimeoutLoss}, 10000},
        FenceCase{"ReachedDuringThePolls", {}, 3, nullptr, false,
                  {std::string("error ") + kNotReached, std::string("warn ") + kReachedLate}, 300},
        FenceCase{"TestLateFence", {}, 1, "1", false,
                  {std::string("warn ") + kLateTestLine, std::string("warn ") + kReachedLate}, 100},
        FenceCase{"RemovedDuringTheWait", {}, 0, nullptr, true,
                  {"error d3d12 backend: device lost at a frame fence wait: the DirectX 12 device was removed "
                   "(0x887a0006, DXGI_ERROR_DEVICE_HUNG)"},
                  0},
        FenceCase{"AnEventThatCannotBeSetGoesStraightToThePolls", {}, 2, nullptr, false,
                  {std::string("error ") + kUnarmed, std::string("warn ") + kReachedLate}, 200, E_FAIL},
        FenceCase{"AnEventThatCannotBeSetOnARemovedDevice", {}, 0, nullptr, true,
                  {std::string("error ") + kUnarmed,
                   "error d3d12 backend: device lost at a frame fence wait: the DirectX 12 device was removed "
                   "(0x887a0006, DXGI_ERROR_DEVICE_HUNG)"},
                  0, E_FAIL}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SubmissionTest, AWaitForAReachedValueWaitsForNothing) {
  device->WaitForFence(0);
  EXPECT_EQ(fake.Count("WaitForSingleObject"), 0);
  EXPECT_EQ(device->Stats().fenceWaits, 0u);
}

// ------------------------------------------------------------ submissions

TEST_F(SubmissionTest, ExecuteAndSignalStampsTheListsStagingBuffersWithItsValue) {
  fake.gpuStalled = true;
  BufferDesc d;
  d.size = 512;
  d.usage = 0x20;
  d.upload = true;
  d.placement = 1;
  BufferResource staged;
  ASSERT_TRUE(device->CreateBuffer(d, staged));
  device->FlushBuffer(staged, 0, 64);
  CommandList* list = device->BeginFrame(0);
  ASSERT_NE(list, nullptr);
  DescriptorSet set;
  set.viewBase = 0;
  set.staged[StagedKey(0, 0)] = BufferOf(staged.handle);
  const std::uint64_t handle = reinterpret_cast<std::uintptr_t>(&set);
  list->BindSets(0, 0, 0, std::span(&handle, 1));
  list->Draw(3, 1, 0, 0);
  auto& impl = static_cast<CommandListImpl&>(*list);
  ASSERT_EQ(impl.RetainedStagingBuffers().size(), 1u);
  ID3D12Resource* staging = impl.RetainedStagingBuffers()[0].resource.Get();
  const std::size_t before = device->PendingReleases().size();

  const std::uint64_t value = device->ExecuteAndSignal(const_cast<FrameContext&>(device->FrameContexts()[0]));

  EXPECT_TRUE(impl.RetainedStagingBuffers().empty());
  ASSERT_EQ(device->PendingReleases().size(), before + 1);
  EXPECT_EQ(device->PendingReleases().back().resource.Get(), staging);
  EXPECT_EQ(device->PendingReleases().back().fenceValue, value);
  EXPECT_EQ(device->FrameContexts()[0].fenceValue, value);
  EXPECT_EQ(device->Stats().listsExecuted, 1u);
  device->DestroyBuffer(staged);
}

TEST_F(SubmissionTest, ASubmissionWithoutACommandListDoesNotCallTheFunction) {
  fake.FailCall("ID3D12Device::CreateCommandAllocator", E_OUTOFMEMORY);
  bool called = false;
  device->Submit([&](CommandList&) { called = true; });
  EXPECT_FALSE(called);
  EXPECT_TRUE(log.Contains("d3d12 backend: no command list for a submission"));
  EXPECT_EQ(fake.Count("ID3D12CommandQueue::ExecuteCommandLists"), 0);
}

TEST_F(SubmissionTest, ADeferredSubmissionWithoutACommandListDestroysTheBufferItWasHanded) {
  BufferResource buffer = MakeBuffer();
  ID3D12Resource* resource = BufferOf(buffer.handle)->resource.Get();
  fake.FailCall("ID3D12Device::CreateCommandList", E_OUTOFMEMORY);
  bool called = false;
  device->SubmitDeferred([&](CommandList&) { called = true; }, buffer);
  EXPECT_FALSE(called);
  EXPECT_TRUE(log.Contains("d3d12 backend: no command list for a deferred submission"));
  EXPECT_TRUE(device->DeferredSubmissions().empty());
  EXPECT_TRUE(HasPending(resource)) << "the buffer goes to the deferred-release list (a leak otherwise)";
}

TEST_F(SubmissionTest, DeferredSubmissionsRetireInOrderOnceTheFencePassesThem) {
  fake.gpuStalled = true;
  std::vector<ID3D12Resource*> resources;
  for (int i = 0; i < 3; ++i) {
    BufferResource buffer = MakeBuffer();
    resources.push_back(BufferOf(buffer.handle)->resource.Get());
    device->SubmitDeferred([](CommandList&) {}, buffer);
  }
  ASSERT_EQ(device->DeferredSubmissions().size(), 3u);
  EXPECT_EQ(fake.Count("WaitForSingleObject"), 0) << "deferred submissions never wait";

  Fence().Complete(device->DeferredSubmissions()[1].fenceValue);
  device->RetireDeferred(false);
  ASSERT_EQ(device->DeferredSubmissions().size(), 1u);
  EXPECT_EQ(device->DeferredSubmissions()[0].fenceValue, 3u) << "the one not reached stays";
  std::vector<ID3D12Resource*> released;
  for (const PendingRelease& entry : device->PendingReleases()) released.push_back(entry.resource.Get());
  EXPECT_THAT(released, ElementsAre(resources[0], resources[1])) << "destroyed in order";

  // WaitIdle retires the release list, not the deferred submissions.
  Fence().Complete(3);
  FakeOf<FakeQueue>(device->NativeQueue())->RunPending();
  fake.gpuStalled = false;
  device->WaitIdle();
  EXPECT_TRUE(device->PendingReleases().empty());
  EXPECT_EQ(device->DeferredSubmissions().size(), 1u);

  // Held here too, to see the device let go of it.
  Microsoft::WRL::ComPtr<ID3D12Resource> last = resources[2];
  device->RetireDeferred(true);
  EXPECT_TRUE(device->DeferredSubmissions().empty());
  last->AddRef();
  EXPECT_EQ(last->Release(), 1u) << "its buffer was destroyed and, the fence being past it, released";
}

TEST_F(SubmissionTest, ASubmissionWhoseWaitGivesUpKeepsItsContextUntilTheFencePassesIt) {
  fake.gpuStalled = true;
  EXPECT_FALSE(device->Submit([](CommandList&) {}));
  EXPECT_EQ(device->OneTimePoolSize(), 0u) << "the GPU may still run the list: no later submission resets it";
  ASSERT_EQ(device->DeferredSubmissions().size(), 1u);
  const std::uint64_t value = device->DeferredSubmissions()[0].fenceValue;
  EXPECT_EQ(value, device->LastSignalledValue());

  // The next submission records into a context of its own.
  fake.gpuStalled = false;
  fake.calls.clear();
  EXPECT_TRUE(device->Submit([](CommandList&) {}));
  EXPECT_EQ(fake.Count("ID3D12Device::CreateCommandAllocator"), 1);
  EXPECT_EQ(fake.Count("ID3D12CommandAllocator::Reset"), 1) << "only the new context's allocator";
  EXPECT_EQ(device->OneTimePoolSize(), 1u);
  ASSERT_EQ(device->DeferredSubmissions().size(), 1u);

  ASSERT_GE(Fence().GetCompletedValue(), value);
  device->RetireDeferred(false);
  EXPECT_TRUE(device->DeferredSubmissions().empty()) << "retired once the fence passed it";
}

TEST_F(SubmissionTest, AContextThatDoesNotResetRecordsNothing) {
  for (const char* failing : {"ID3D12CommandAllocator::Reset", "ID3D12GraphicsCommandList::Reset"}) {
    SCOPED_TRACE(failing);
    fake.FailCall(failing, E_FAIL, 0, 1);
    bool called = false;
    EXPECT_FALSE(device->Submit([&](CommandList&) { called = true; }));
    EXPECT_FALSE(called);
    fake.FailCall(failing, E_FAIL, 0, 1);
    EXPECT_EQ(device->BeginFrame(0), nullptr);
    EXPECT_EQ(fake.Count("ID3D12CommandQueue::ExecuteCommandLists"), 0);
  }
  EXPECT_EQ(ErrorCount("d3d12 backend: a command list could not be reset for recording (0x80004005)"), 4);
}

// A removal signals every fence to UINT64_MAX without running what was
// submitted: the submission is not done, and its wait reports the loss.
TEST_F(SubmissionTest, ASubmissionOnARemovedDeviceIsNotDone) {
  Microsoft::WRL::ComPtr<ID3D12Device5> device5;
  ASSERT_TRUE(SUCCEEDED(device->NativeDevice()->QueryInterface(__uuidof(ID3D12Device5),
                                                               reinterpret_cast<void**>(device5.GetAddressOf()))));
  device5->RemoveDevice();
  bool called = false;
  EXPECT_FALSE(device->Submit([&](CommandList&) { called = true; }));
  EXPECT_TRUE(called) << "the list resets and records; only its fence tells";
  EXPECT_EQ(Fence().GetCompletedValue(), UINT64_MAX);
  EXPECT_EQ(device->OneTimePoolSize(), 0u) << "the context is not handed back as finished";
  EXPECT_EQ(ErrorCount("d3d12 backend: device lost at a frame fence wait: the DirectX 12 device was removed "
                       "(0x887a0005, DXGI_ERROR_DEVICE_REMOVED)"),
            1);
}

TEST_F(SubmissionTest, AListThatDoesNotCloseIsNotExecutedButTheFenceStillRises) {
  ASSERT_TRUE(device->Submit([](CommandList&) {}));
  fake.calls.clear();
  const std::uint64_t before = device->LastSignalledValue();

  fake.FailCall("ID3D12GraphicsCommandList::Close", E_FAIL, 0, 1);
  EXPECT_FALSE(device->Submit([](CommandList&) {}));
  ASSERT_TRUE(device->BeginFrame(0) != nullptr);
  fake.FailCall("ID3D12GraphicsCommandList::Close", E_FAIL, 0, 1);
  EXPECT_FALSE(device->EndFrame(0, nullptr, 0)) << "the frame is reported as not submitted";
  EXPECT_FALSE(device->FrameExecuted());

  EXPECT_EQ(fake.Count("ID3D12CommandQueue::ExecuteCommandLists"), 0);
  EXPECT_EQ(fake.Count("ID3D12CommandQueue::Signal"), 2);
  EXPECT_EQ(device->LastSignalledValue(), before + 2);
  EXPECT_EQ(ErrorCount("d3d12 backend: a command list did not close (0x80004005); its commands are dropped"), 2);
  EXPECT_TRUE(device->Submit([](CommandList&) {})) << "the pooled context records again";
  ASSERT_TRUE(device->BeginFrame(1) != nullptr);
  device->EndFrame(1, nullptr, 0);
  EXPECT_TRUE(device->FrameExecuted());
}

// A dropped list ran none of its transitions: what it moved is back in the
// state it had before, so the next frame's barriers start from there. An
// image destroyed while the list recorded is not touched again.
TEST_F(SubmissionTest, AListThatDoesNotCloseLeavesTheStatesItRecordedAsTheyWere) {
  RenderTarget target = MakeTarget();
  RenderTarget gone = MakeTarget();
  BufferResource buffer = MakeBuffer();
  const std::string image = test::d3d12::ResourceText(ImageOf(target.image)->resource.Get());
  CommandList* list = device->BeginFrame(0);
  ASSERT_NE(list, nullptr);
  const std::array<ImageTransition, 2> toAttachment{{{&target, 2}, {&gone, 2}}};
  list->TransitionImages(toAttachment);
  const ImageTransition toCopy{&target, 6};
  list->TransitionImages(std::span(&toCopy, 1));
  list->BufferBarrier(buffer.handle, 0, 0, 0, 0x1000);  // transfer write
  device->DestroyImage(images[1]);
  fake.FailCall("ID3D12GraphicsCommandList::Close", E_FAIL, 0, 1);
  device->EndFrame(0, nullptr, 0);
  ASSERT_FALSE(device->FrameExecuted());
  EXPECT_EQ(ImageOf(target.image)->state, D3D12_RESOURCE_STATE_COMMON);
  EXPECT_EQ(BufferOf(buffer.handle)->state, D3D12_RESOURCE_STATE_COMMON);

  fake.calls.clear();
  list = device->BeginFrame(1);
  ASSERT_NE(list, nullptr);
  list->TransitionImages(std::span(&toCopy, 1));
  device->EndFrame(1, nullptr, 0);
  EXPECT_TRUE(device->FrameExecuted());
  EXPECT_THAT(fake.ArgsOf("ID3D12GraphicsCommandList::ResourceBarrier"), ElementsAre("T " + image + " 0x0>0x800"));
  EXPECT_EQ(ImageOf(target.image)->state, D3D12_RESOURCE_STATE_COPY_SOURCE) << "a list that ran keeps its states";
  device->DestroyBuffer(buffer);
}

// A dropped list uploaded nothing: the bytes whose upload it recorded are
// pending again, next to what the CPU flushed meanwhile, and the next list
// that binds the buffer uploads them.
TEST_F(SubmissionTest, AListThatDoesNotCloseLeavesTheUploadsItRecordedPending) {
  BufferDesc d;
  d.size = 512;
  d.usage = 0x20;
  d.upload = true;
  d.placement = 1;
  BufferResource staged;
  ASSERT_TRUE(device->CreateBuffer(d, staged));
  Buffer& record = *BufferOf(staged.handle);
  DescriptorSet set;
  set.viewBase = 0;
  set.staged[StagedKey(0, 0)] = &record;
  const std::uint64_t handle = reinterpret_cast<std::uintptr_t>(&set);
  auto bindInFrame = [&](std::uint32_t frame) {
    CommandList* list = device->BeginFrame(frame);
    ASSERT_NE(list, nullptr);
    list->BindSets(0, 0, 0, std::span(&handle, 1));
  };
  // The first use uploads the whole buffer.
  bindInFrame(0);
  device->EndFrame(0, nullptr, 0);
  ASSERT_TRUE(device->FrameExecuted());
  ASSERT_EQ(record.dirtyEnd, 0u);

  for (std::size_t i = 16; i < 48; ++i) record.shadow[i] = static_cast<std::uint8_t>(i);
  device->FlushBuffer(staged, 16, 32);
  bindInFrame(1);
  ASSERT_EQ(record.dirtyEnd, 0u) << "the bind recorded the upload";
  device->FlushBuffer(staged, 200, 8);  // written after the upload was recorded
  fake.FailCall("ID3D12GraphicsCommandList::Close", E_FAIL, 0, 1);
  device->EndFrame(1, nullptr, 0);
  ASSERT_FALSE(device->FrameExecuted());
  EXPECT_EQ(record.dirtyStart, 16u);
  EXPECT_EQ(record.dirtyEnd, 208u);
  // The fake copies at record time; the dropped copy never ran.
  std::vector<std::uint8_t>& gpu = FakeOf<test::d3d12::FakeResource>(record.resource.Get())->Memory();
  ASSERT_EQ(gpu.size(), 512u);
  std::fill(gpu.begin(), gpu.end(), std::uint8_t{0});

  fake.calls.clear();
  bindInFrame(2);
  device->EndFrame(2, nullptr, 0);
  ASSERT_TRUE(device->FrameExecuted());
  const std::vector<std::string> copies = fake.ArgsOf("ID3D12GraphicsCommandList::CopyBufferRegion");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_THAT(copies[0], ::testing::StartsWith(test::d3d12::ResourceText(record.resource.Get()) + " 16 "));
  EXPECT_THAT(copies[0], ::testing::EndsWith(" 0 192"));
  EXPECT_EQ(record.dirtyEnd, 0u);
  EXPECT_TRUE(std::equal(gpu.begin() + 16, gpu.begin() + 48, record.shadow.begin() + 16));
  device->DestroyBuffer(staged);
}

// A staged buffer destroyed while the list records is not touched when the
// list is dropped.
TEST_F(SubmissionTest, AListThatDoesNotCloseForgetsTheUploadOfABufferDestroyedMeanwhile) {
  BufferDesc d;
  d.size = 512;
  d.usage = 0x20;
  d.upload = true;
  d.placement = 1;
  BufferResource staged;
  ASSERT_TRUE(device->CreateBuffer(d, staged));
  DescriptorSet set;
  set.viewBase = 0;
  set.staged[StagedKey(0, 0)] = BufferOf(staged.handle);
  const std::uint64_t handle = reinterpret_cast<std::uintptr_t>(&set);
  CommandList* list = device->BeginFrame(0);
  ASSERT_NE(list, nullptr);
  list->BindSets(0, 0, 0, std::span(&handle, 1));
  ASSERT_EQ(static_cast<CommandListImpl&>(*list).RetainedStagingBuffers().size(), 1u);
  device->DestroyBuffer(staged);
  fake.FailCall("ID3D12GraphicsCommandList::Close", E_FAIL, 0, 1);
  device->EndFrame(0, nullptr, 0);
  EXPECT_FALSE(device->FrameExecuted());
}

// ------------------------------------------------------------ frames

struct BeginCase {
  std::uint32_t frameIndex;
  std::size_t context;
};

class BeginFrameTest : public SubmissionTest, public ::testing::WithParamInterface<BeginCase> {};

TEST_P(BeginFrameTest, WaitsForItsContextAndResetsIt) {
  const BeginCase& c = GetParam();
  const FrameContext& frame = device->FrameContexts()[c.context];
  // The context ran before and the GPU has not finished it yet.
  fake.gpuStalled = true;
  ASSERT_EQ(device->BeginFrame(c.frameIndex), frame.commandList.get());
  device->EndFrame(c.frameIndex, nullptr, 0);
  const std::uint64_t value = frame.fenceValue;
  ASSERT_GT(value, 0u);
  // A buffer the GPU may still read: released once the frame's wait is done.
  BufferResource buffer = MakeBuffer();
  device->DestroyBuffer(buffer);
  ASSERT_EQ(device->PendingReleases().size(), 1u);
  fake.fenceWakes.push_back(value);
  fake.calls.clear();

  EXPECT_EQ(device->BeginFrame(c.frameIndex), frame.commandList.get());
  EXPECT_TRUE(device->PendingReleases().empty()) << "finished releases retire";
  EXPECT_EQ(fake.Count("WaitForSingleObject"), 1) << "the wait for the context's last value";
  EXPECT_EQ(Fence().GetCompletedValue(), value);
  EXPECT_EQ(fake.Count("ID3D12CommandAllocator::Reset"), 1);
  EXPECT_EQ(fake.Count("ID3D12GraphicsCommandList::Reset"), 1);
  EXPECT_EQ(fake.Count("ID3D12GraphicsCommandList::SetDescriptorHeaps"), 1) << "the list object is reset";
}

INSTANTIATE_TEST_SUITE_P(Indexes, BeginFrameTest,
                         ::testing::Values(BeginCase{7, 1}, BeginCase{1, 1}, BeginCase{0, 0}, BeginCase{4, 0}));

TEST_F(SubmissionTest, BeginFrameCallsTheLatencyOperationsOnlyWithASwapchain) {
  dxgi->hasSwapchain = false;
  device->BeginFrame(0);
  device->EndFrame(0, nullptr, 0);
  EXPECT_TRUE(dxgi->calls.empty());

  dxgi->hasSwapchain = true;
  device->BeginFrame(1);
  EXPECT_THAT(dxgi->calls, ElementsAre("LatencySleep 1", "LatencyMarker 0 1", "LatencyMarker 1 1"));
  device->EndFrame(1, nullptr, 0);
}

TEST(SubmissionDeathTest, TheTestRemovalAtFrameThreeEndsTheProgramAtTheNextFailingStep) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        test::ScopedEnv env;
        for (const char* name : hv::d3d12::kD3d12Switches) env.Unset(name);
        env.Set("HV_D3D12_TEST_REMOVE", "3");
        test::d3d12::FakeRuntime fake;
        test::d3d12::FakeRuntimeScope scope(fake);
        DeviceImpl device{DeviceDesc{}};
        std::string error;
        if (!device.Init(error)) std::_Exit(1);
        for (std::uint32_t i = 0; i < 2; ++i) {
          device.BeginFrame(i);
          if (!device.EndFrame(i, nullptr, 0)) std::_Exit(2);
        }
        if (fake.Count("ID3D12Device5::RemoveDevice") != 0) std::_Exit(4);
        // The removal signals the frame fence to UINT64_MAX, which the
        // frame's own wait tells from a finished frame.
        device.BeginFrame(2);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(3),
      "warn  d3d12: test device removal at frame 3 \\(HV_D3D12_TEST_REMOVE\\)\n"
      ".*error d3d12 backend: device lost at a frame fence wait: the DirectX 12 device was removed");
}

// A removed device refuses the frame list's reset: BeginFrame hands out no
// list, so EndFrame's check is never reached and the loss is told here.
TEST(SubmissionDeathTest, ARemovedDeviceWhoseListDoesNotResetEndsTheProgramAtFrameBegin) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        test::ScopedEnv env;
        for (const char* name : hv::d3d12::kD3d12Switches) env.Unset(name);
        test::d3d12::FakeRuntime fake;
        test::d3d12::FakeRuntimeScope scope(fake);
        DeviceImpl device{DeviceDesc{}};
        std::string error;
        if (!device.Init(error)) std::_Exit(1);
        if (device.BeginFrame(0) == nullptr || !device.EndFrame(0, nullptr, 0)) std::_Exit(2);
        fake.caps.removedReason = static_cast<HRESULT>(0x887A0005);
        fake.FailCall("ID3D12CommandAllocator::Reset", static_cast<HRESULT>(0x887A0005));
        device.BeginFrame(1);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(3),
      "error d3d12 backend: a command list could not be reset for recording \\(0x887a0005\\)\n"
      ".*error d3d12 backend: device lost at a command list reset: the DirectX 12 device was removed");
}

// One row of EndFrame's table.
struct EndCase {
  const char* name;
  bool image;
  bool swapchain;
  bool constants;
  bool frameGeneration;  // a frame-generation presenter is current
  hv::d3d12::PresentResult result;
  bool answer;
  bool presents;
};

class EndFrameTest : public SubmissionTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndFrameTest, ExecutesAndPresentsAsTheFrameAllows) {
  const EndCase& c = GetParam();
  FakePresenter* current = c.frameGeneration ? &generation : dxgi;
  if (c.frameGeneration) device->MakePresenterCurrent(&generation, FrameGenerationKind::FsrFg);
  current->hasSwapchain = c.swapchain;
  current->presentResult = c.result;
  current->sourceState = D3D12_RESOURCE_STATE_COPY_SOURCE;
  RenderTarget frameImage = MakeTarget();
  RenderTarget hudless = MakeTarget();
  RenderTarget depth = MakeTarget();
  if (c.constants) {
    FrameConstants constants;
    constants.hudless = &hudless;
    constants.depth = &depth;
    constants.renderWidth = 1280;
    constants.renderHeight = 720;
    constants.view[3] = 2.0f;
    constants.jitterX = 0.25f;
    constants.reset = 1;
    constants.frameTimeMs = 8.0f;
    constants.presenter[0] = 0.1f;
    device->SetFrameConstants(constants);
  }

  device->BeginFrame(3);
  current->calls.clear();
  const bool answer = device->EndFrame(3, c.image ? &frameImage : nullptr, 0);

  EXPECT_EQ(answer, c.answer);
  EXPECT_FALSE(device->ConstantsSet()) << "the constants are for one frame";
  EXPECT_EQ(device->FrameContexts()[1].fenceValue, device->LastSignalledValue()) << "the frame was executed";
  if (!c.presents) {
    EXPECT_TRUE(current->calls.empty());
    EXPECT_EQ(frameImage.layout, 2u);
    return;
  }
  EXPECT_THAT(current->calls, ElementsAre("LatencyMarker 2 1", "Present"));
  const hv::d3d12::PresentRequest& request = current->request;
  EXPECT_EQ(request.frameImage, ImageOf(frameImage.image)->resource.Get());
  EXPECT_EQ(ImageOf(frameImage.image)->state, D3D12_RESOURCE_STATE_COPY_SOURCE);
  EXPECT_EQ(frameImage.layout, 0u);
  EXPECT_EQ(request.waitFence, device->FrameFence());
  EXPECT_EQ(request.waitValue, device->LastSignalledValue());
  EXPECT_EQ(request.frameNumber, 1u);
  EXPECT_EQ(request.ui, nullptr);
  EXPECT_EQ(request.motionVectors, nullptr);
  if (c.constants && c.frameGeneration) {
    EXPECT_EQ(request.hudless, ImageOf(hudless.image)->resource.Get());
    EXPECT_EQ(request.depth, ImageOf(depth.image)->resource.Get());
    EXPECT_EQ(ImageOf(depth.image)->state, D3D12_RESOURCE_STATE_COPY_SOURCE);
    EXPECT_EQ(depth.layout, 0u);
    EXPECT_EQ(request.renderWidth, 1280u);
    EXPECT_EQ(request.renderHeight, 720u);
    EXPECT_EQ(request.view[3], 2.0f);
    EXPECT_EQ(request.jitterX, 0.25f);
    EXPECT_EQ(request.reset, 1u);
    EXPECT_EQ(request.frameTimeMs, 8.0f);
    EXPECT_EQ(request.camera[0], 0.1f);
    return;
  }
  // The request's defaults: the embedded presenter never gets the constants.
  EXPECT_EQ(request.hudless, nullptr);
  EXPECT_EQ(request.depth, nullptr);
  EXPECT_EQ(hudless.layout, 2u);
  EXPECT_EQ(request.renderWidth, 0u);
  EXPECT_EQ(request.motionScaleX, 1.0f);
  EXPECT_EQ(request.motionScaleY, 1.0f);
  EXPECT_EQ(request.frameTimeMs, 0.0f);
  EXPECT_EQ(request.reset, 0u);
  const float camera[14] = {0.05f, 1.0f, 0, 0, 0, 0, 1.0f, 0, 1.0f, 0, 0, 0, 0, 1.0f};
  for (int i = 0; i < 14; ++i) EXPECT_EQ(request.camera[i], camera[i]) << i;
}

using hv::d3d12::PresentResult;
INSTANTIATE_TEST_SUITE_P(
    Frames, EndFrameTest,
    ::testing::Values(EndCase{"NoImage", false, true, false, false, PresentResult::Presented, true, false},
                      EndCase{"NoSwapchain", true, false, false, false, PresentResult::Presented, true, false},
                      EndCase{"Presented", true, true, false, false, PresentResult::Presented, true, true},
                      EndCase{"EmbeddedWithConstants", true, true, true, false, PresentResult::Presented, true,
                              true},
                      EndCase{"FrameGenerationWithConstants", true, true, true, true, PresentResult::Presented,
                              true, true},
                      EndCase{"Occluded", true, true, false, false, PresentResult::Occluded, true, true},
                      EndCase{"Failed", true, true, false, false, PresentResult::Failed, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SubmissionTest, AFailedPresentIsNoLossUnlessTheDeviceIsRemoved) {
  dxgi->presentResult = PresentResult::Failed;
  RenderTarget frameImage = MakeTarget();
  device->BeginFrame(0);
  EXPECT_FALSE(device->EndFrame(0, &frameImage, 0));
  EXPECT_FALSE(log.Contains("device lost"));
}

TEST(SubmissionDeathTest, APresentThatReportsALostDeviceIsALossAtPresent) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        test::ScopedEnv env;
        for (const char* name : hv::d3d12::kD3d12Switches) env.Unset(name);
        test::d3d12::FakeRuntime fake;
        test::d3d12::FakeRuntimeScope scope(fake);
        DeviceImpl device{DeviceDesc{}};
        std::string error;
        if (!device.Init(error)) std::_Exit(1);
        auto presenter = std::make_unique<FakePresenter>();
        presenter->presentResult = PresentResult::DeviceLost;
        device.SetEmbeddedPresenter(std::move(presenter));
        ImageDesc d;
        d.format = 37;
        d.width = 4;
        d.height = 4;
        d.usage = kUsageColorAttachment;
        RenderTarget target;
        if (!device.CreateImage(d, target)) std::_Exit(2);
        device.BeginFrame(0);
        device.EndFrame(0, &target, 0);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(3), "error d3d12 backend: device lost at present: ");
}

// ------------------------------------------------------------ presenters

struct AttachCase {
  const char* name;
  std::uint32_t format;
  FrameGenerationKind selected;
  bool dxgiFails;
  bool answer;
  std::uint32_t colourSpace;
};

// The DXGI presenter's swapchains; a device without frame-generation
// presenters takes it for a selected kind too (the attachment through the
// presenters is in frame_generation_test.cpp).
class AttachTest : public SubmissionTest, public ::testing::WithParamInterface<AttachCase> {};

TEST_P(AttachTest, ConfiguresTheDxgiPresenter) {
  const AttachCase& c = GetParam();
  device->SetFrameGenerationAllowed(c.selected);
  dxgi->configureFails = c.dxgiFails;
  dxgi->hasSwapchain = false;
  std::string error;
  int window = 0;

  const bool answer = device->AttachFrameGenerationSwapchain(&window, 1920, 1080, c.format, false, error, 1000.0f);

  EXPECT_EQ(answer, c.answer);
  const hv::d3d12::SwapchainConfig& config = dxgi->config;
  EXPECT_EQ(config.window, &window);
  EXPECT_EQ(config.width, 1920u);
  EXPECT_EQ(config.height, 1080u);
  EXPECT_EQ(config.format, static_cast<std::uint32_t>(ToDxgiFormat(c.format)));
  EXPECT_EQ(config.bufferCount, 3u);
  EXPECT_FALSE(config.vsync);
  EXPECT_FALSE(config.separateUi);
  EXPECT_EQ(config.colourSpace, c.colourSpace);
  EXPECT_EQ(config.hdrPeakNits, 1000.0f);
  EXPECT_EQ(config.hdrFrameAverageNits, 500.0f);
  EXPECT_EQ(device->CurrentPresenter(), dxgi);
  EXPECT_EQ(device->FrameGenerationActive(), FrameGenerationKind::None);
  EXPECT_THAT(dxgi->calls, ElementsAre("Configure"));
  EXPECT_EQ(log.Contains(std::string("d3d12 backend: frame generation swapchain: ") + kNoFrameGenerationPresenters),
            c.selected != FrameGenerationKind::None);
  EXPECT_EQ(error, c.dxgiFails ? "the swapchain could not be made" : "");
  if (answer) {
    EXPECT_EQ(device->SwapchainFormat(), c.format);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Swapchains, AttachTest,
    ::testing::Values(AttachCase{"ScRgb", 97, FrameGenerationKind::None, false, true, 1},
                      AttachCase{"Hdr10", 64, FrameGenerationKind::None, false, true, 12},
                      AttachCase{"Rgba8", 37, FrameGenerationKind::None, false, true, 0},
                      AttachCase{"SelectedWithoutPresenters", 64, FrameGenerationKind::DlssG, false, true, 12},
                      AttachCase{"FailingDxgi", 37, FrameGenerationKind::None, true, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SubmissionTest, RestoringTheDxgiPresenterDestroysTheCurrentOneAndKeepsItCached) {
  device->MakePresenterCurrent(&generation, FrameGenerationKind::FsrFg);
  device->RestoreDxgiPresenter();
  EXPECT_THAT(generation.calls, ElementsAre("Destroy"));
  EXPECT_THAT(dxgi->calls, ElementsAre("Destroy"));
  EXPECT_EQ(device->CurrentPresenter(), dxgi);
  EXPECT_EQ(device->FrameGenerationActive(), FrameGenerationKind::None);
}

// ------------------------------------------------------------ window output

struct OutputCase {
  const char* name;
  bool windowRect;
  std::vector<RECT> outputs;
  int hdrOutput;  // the output in HDR10 through IDXGIOutput6 (-1: none)
  bool answer;
  float peak;
};

class WindowOutputTest : public SubmissionTest, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(WindowOutputTest, AnswersForTheOutputThatShowsMostOfTheWindow) {
  const OutputCase& c = GetParam();
  if (c.windowRect) fake.windowRect = RECT{100, 100, 1100, 700};
  std::vector<test::d3d12::FakeOutputScript>& outputs = fake.adapters[0].outputs;
  outputs.clear();
  for (std::size_t i = 0; i < c.outputs.size(); ++i) {
    test::d3d12::FakeOutputScript script;
    script.desktop = c.outputs[i];
    script.output6 = true;
    script.colourSpace = static_cast<int>(i) == c.hdrOutput ? 12 : 0;
    script.maxLuminance = 400.0f + 100.0f * static_cast<float>(i);
    outputs.push_back(script);
  }
  float peak = -1.0f;
  int window = 0;
  EXPECT_EQ(device->FindWindowOutput(&window, peak), c.answer);
  EXPECT_EQ(peak, c.peak);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, WindowOutputTest,
    ::testing::Values(
        // The second output holds 900x600 of the window, the first 100x600.
        OutputCase{"LargestOverlapWins", true, {{0, 0, 200, 1080}, {200, 0, 2120, 1080}}, 1, true, 500.0f},
        OutputCase{"LargestOverlapNotHdr", true, {{0, 0, 200, 1080}, {200, 0, 2120, 1080}}, 0, false, 500.0f},
        // Both hold 500x600: the earlier one is kept.
        OutputCase{"TieKeepsTheEarlier", true, {{0, 0, 600, 1080}, {600, 0, 1920, 1080}}, 0, true, 400.0f},
        OutputCase{"NoOverlapTakesTheFirst", true, {{3000, 0, 4000, 1080}, {5000, 0, 6000, 1080}}, 0, true, 400.0f},
        OutputCase{"NoOutputs", true, {}, -1, false, 0.0f},
        OutputCase{"NoWindowRectangle", false, {{0, 0, 1920, 1080}}, 0, false, 0.0f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SubmissionTest, AnOutputWithoutTheSixthInterfaceOrItsDescriptionIsNotHdr) {
  fake.windowRect = RECT{0, 0, 800, 600};
  test::d3d12::FakeOutputScript script;
  script.desktop = RECT{0, 0, 1920, 1080};
  script.colourSpace = 12;
  script.maxLuminance = 1000.0f;
  fake.adapters[0].outputs = {script};
  float peak = -1.0f;
  EXPECT_FALSE(device->FindWindowOutput(nullptr, peak)) << "no IDXGIOutput6";
  EXPECT_EQ(peak, 0.0f);
  fake.adapters[0].outputs[0].output6 = true;
  fake.adapters[0].outputs[0].desc1 = E_FAIL;
  EXPECT_FALSE(device->FindWindowOutput(nullptr, peak)) << "GetDesc1 failed";
  EXPECT_EQ(peak, 0.0f);
}

}  // namespace
}  // namespace hv::gpu::d3d12

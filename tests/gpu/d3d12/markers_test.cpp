// The DirectX 12 device's pass markers and frame statistics on the recording
// fake runtime: the marker memory, heap and buffer that set-up makes or does
// without, each frame's stamp, the test markers, the report after a device
// loss with what a stopped GPU left in the slots, and the statistics lines
// on the fake's clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "fake_context.h"
#include "gpu/d3d12/command_list.h"
#include "gpu/d3d12/device_impl.h"

namespace hv::gpu::d3d12 {
namespace {

using hv::d3d12::FakeRuntimeTest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using test::d3d12::FakeRuntime;

constexpr const char* kWrite = "ID3D12GraphicsCommandList2::WriteBufferImmediate";

std::unique_ptr<DeviceImpl> Make(std::uint32_t frames = 2, bool dred = false) {
  DeviceDesc desc;
  desc.framesInFlight = frames;
  desc.forceDredBreadcrumbs = dred ? 1 : 0;
  auto device = std::make_unique<DeviceImpl>(desc);
  std::string error;
  if (!device->Init(error)) return nullptr;
  return device;
}

// Lines of the log from line `from` on that contain `part`, each as its
// level and text ("info d3d12 backend: ...").
std::vector<std::string> LinesWith(const test::LogCapture& log, const std::string& part, std::size_t from = 0) {
  const std::vector<std::string> texts = log.LevelLines();
  std::vector<std::string> out;
  for (std::size_t i = from; i < texts.size(); ++i) {
    if (texts[i].find(part) != std::string::npos) out.push_back(texts[i]);
  }
  return out;
}

// ------------------------------------------------------------------ set-up

struct SetUpCase {
  const char* name;
  std::uint32_t frames;
  std::optional<const char*> markers;  // HV_D3D12_MARKERS; none: unset
  std::function<void(FakeRuntime&)> script;
  std::size_t bytes;     // marker memory held; 0: no pass markers
  const char* line;      // the set-up's info line
};

std::ostream& operator<<(std::ostream& out, const SetUpCase& c) { return out << c.name; }

class PassMarkerSetUp : public FakeRuntimeTest, public ::testing::WithParamInterface<SetUpCase> {};

TEST_P(PassMarkerSetUp, MakesTheMarkersOrLeavesNothingBehind) {
  const SetUpCase& c = GetParam();
  // What a device holds without pass markers, for the failures to match.
  int withoutMarkers = 0;
  {
    env.Set("HV_D3D12_MARKERS", "0");
    std::unique_ptr<DeviceImpl> off = Make(c.frames);
    ASSERT_NE(off, nullptr);
    withoutMarkers = fake.LiveObjects();
  }
  if (c.markers) {
    env.Set("HV_D3D12_MARKERS", *c.markers);
  } else {
    env.Unset("HV_D3D12_MARKERS");
  }
  if (c.script) c.script(fake);
  fake.calls.clear();
  const std::size_t before = log.Texts().size();
  std::unique_ptr<DeviceImpl> device = Make(c.frames);
  ASSERT_NE(device, nullptr) << "pass markers never fail the device";
  EXPECT_THAT(LinesWith(log, "pass markers", before), ElementsAre(std::string("info ") + c.line));
  EXPECT_EQ(device->MarkerMemoryHeld(), c.bytes);

  if (c.bytes == 0) {
    EXPECT_TRUE(device->MarkerLists().empty());
    EXPECT_EQ(fake.LiveObjects(), withoutMarkers) << "no heap or buffer left";
    // A frame records its labels without a marker list.
    CommandList* list = device->BeginFrame(0);
    list->BeginLabel("scene");
    list->EndLabel();
    device->EndFrame(0, nullptr, 0);
    EXPECT_EQ(fake.Count(kWrite), 0);
    return;
  }
  EXPECT_EQ(fake.LiveObjects(), withoutMarkers + 2) << "the heap and the buffer";
  EXPECT_THAT(fake.ArgsOf("ID3D12Device::CreatePlacedResource"),
              ElementsAre(fmt::format("offset 0 width {} flags 0x10 state 0x400", c.bytes)));
  const std::vector<MarkerList>& lists = device->MarkerLists();
  ASSERT_EQ(lists.size(), c.frames);
  for (std::uint32_t i = 0; i < c.frames; ++i) {
    EXPECT_EQ(lists[i].gpu - lists[0].gpu, std::uint64_t{i} * 4096);
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(lists[i].cpu) - reinterpret_cast<std::uint8_t*>(lists[0].cpu),
              std::ptrdiff_t{i} * 4096);
    EXPECT_EQ(lists[i].stamp, 0u);
    EXPECT_EQ(lists[i].count, 0u);
  }
  // The buffer is the marker memory: its GPU address is where the CPU reads.
  EXPECT_EQ(lists[0].gpu, reinterpret_cast<std::uint64_t>(lists[0].cpu));
}

INSTANTIATE_TEST_SUITE_P(
    Table, PassMarkerSetUp,
    ::testing::Values(
        SetUpCase{"three_lists_unset", 3, std::nullopt, nullptr, 65536,
                  "d3d12 backend: pass markers on (up to 512 labels in each of the 3 frame lists; "
                  "HV_D3D12_MARKERS=0 turns them off)"},
        SetUpCase{"seventeen_lists_on", 17, "1", nullptr, 131072,
                  "d3d12 backend: pass markers on (up to 512 labels in each of the 17 frame lists; "
                  "HV_D3D12_MARKERS=0 turns them off)"},
        SetUpCase{"off", 2, "0", nullptr, 0, "d3d12 backend: pass markers off (HV_D3D12_MARKERS=0)"},
        SetUpCase{"off_by_first_character", 2, "0x", nullptr, 0,
                  "d3d12 backend: pass markers off (HV_D3D12_MARKERS=0)"},
        SetUpCase{"no_device3", 2, std::nullopt, [](FakeRuntime& f) { f.caps.deviceLevel = 2; }, 0,
                  "d3d12 backend: no pass markers: the device has no ID3D12Device3"},
        SetUpCase{"heap_fails", 2, "1",
                  [](FakeRuntime& f) { f.FailCall("ID3D12Device3::OpenExistingHeapFromAddress", E_INVALIDARG); }, 0,
                  "d3d12 backend: no pass markers: a heap over the process's memory could not be made "
                  "(0x80070057)"},
        SetUpCase{"buffer_fails", 2, std::nullopt,
                  [](FakeRuntime& f) { f.FailCall("ID3D12Device::CreatePlacedResource", E_OUTOFMEMORY); }, 0,
                  "d3d12 backend: no pass markers: a heap over the process's memory could not be made "
                  "(0x8007000e)"}),
    [](const auto& info) { return std::string(info.param.name); });

using PassMarkerTeardown = FakeRuntimeTest;

TEST_F(PassMarkerTeardown, DestructionReleasesTheMarkerBufferAndHeapAndFreesTheMemory) {
  std::unique_ptr<DeviceImpl> device = Make();
  ASSERT_NE(device, nullptr);
  ASSERT_EQ(device->MarkerMemoryHeld(), 65536u);
  CommandList* list = device->BeginFrame(0);
  list->BeginLabel("scene");
  list->EndLabel();
  device->EndFrame(0, nullptr, 0);
  void* memory = device->MarkerLists()[0].cpu;
  // One residency byte per page of the range asked about.
  std::array<unsigned char, 65536 / 4096> resident{};
  ASSERT_EQ(::mincore(memory, 4096, resident.data()), 0) << "mapped while the device lives";
  // Bytes no fresh mapping holds, to tell the marker memory from whatever
  // the process maps into the freed range next.
  constexpr std::array<unsigned char, 16> kPattern = {'h', 'v', ' ', 'm', 'a', 'r', 'k', 'e',
                                                      'r', ' ', 'm', 'e', 'm', 'o', 'r', 'y'};
  std::memcpy(memory, kPattern.data(), kPattern.size());
  device.reset();
  EXPECT_EQ(fake.LiveObjects(), 0) << "the buffer and the heap are released";
  errno = 0;
  if (::mincore(memory, 65536, resident.data()) == 0) {
    // The whole range is mapped again: an allocator or another thread of
    // the test program may take a freed range at once. The marker memory
    // itself is gone when the range no longer reads back as it was left
    // (read without faulting: the new mapping may not be readable).
    std::array<unsigned char, kPattern.size()> now{};
    iovec local{now.data(), now.size()};
    iovec remote{memory, now.size()};
    const ssize_t got = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
    EXPECT_FALSE(got == static_cast<ssize_t>(now.size()) && now == kPattern) << "the marker memory is still mapped";
  } else {
    EXPECT_EQ(errno, ENOMEM) << "the marker memory is unmapped";
  }
}

// ---------------------------------------------------------------- stamping

class PassMarkerFrames : public FakeRuntimeTest {
 protected:
  void Frame(std::uint32_t index, const std::function<void(CommandList&)>& record = {}) {
    CommandList* list = device->BeginFrame(index);
    ASSERT_NE(list, nullptr);
    if (record) record(*list);
    device->EndFrame(index, nullptr, 0);
  }
  static void Pass(CommandList& list, const char* name) {
    list.BeginLabel(name);
    list.EndLabel();
  }

  std::unique_ptr<DeviceImpl> device;
};

TEST_F(PassMarkerFrames, EachFrameStampsItsListAndTheGpuWritesTheStampIntoTheSlots) {
  device = Make(2);
  ASSERT_NE(device, nullptr);
  const std::vector<MarkerList>& lists = device->MarkerLists();
  Frame(0, [](CommandList& list) {
    list.BeginLabel("outer");
    Pass(list, "inner");
    list.EndLabel();
  });
  EXPECT_EQ(lists[0].stamp, 1u) << "the first frame is stamped 1";
  EXPECT_EQ(lists[0].count, 2u);
  EXPECT_EQ(lists[1].stamp, 0u);
  // Slot n: begun at byte 8n, ended at 8n + 4.
  EXPECT_THAT(std::vector<std::uint32_t>(lists[0].cpu, lists[0].cpu + 6), ElementsAre(1u, 1u, 1u, 1u, 0u, 0u));

  Frame(1, [](CommandList& list) { Pass(list, "solo"); });
  EXPECT_EQ(lists[1].stamp, 2u);
  EXPECT_EQ(lists[1].count, 1u);

  Frame(2, [](CommandList& list) { Pass(list, "again"); });
  EXPECT_EQ(lists[0].stamp, 3u) << "frame index 2 takes the first list again";
  EXPECT_EQ(lists[0].count, 1u) << "the label count restarts each frame";
  EXPECT_STREQ(lists[0].names[0], "again");
  EXPECT_THAT(std::vector<std::uint32_t>(lists[0].cpu, lists[0].cpu + 4), ElementsAre(3u, 3u, 1u, 1u))
      << "the second slot keeps the earlier frame's stamp";
  // Frame indices need not start at 0 or stay below the list count.
  Frame(7);
  EXPECT_EQ(lists[1].stamp, 4u);
  EXPECT_EQ(lists[1].count, 0u);
  EXPECT_EQ(device->MarkerFrameCounter(), 4u);
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

TEST_F(PassMarkerFrames, TheTestMarkersLogTheStampedFrameWhenItsListComesRound) {
  env.Set("HV_D3D12_TEST_MARKERS", "5");
  device = Make(2);
  ASSERT_NE(device, nullptr);
  for (std::uint32_t frame = 0; frame < 6; ++frame) {
    Frame(frame, [&](CommandList& list) {
      if (frame != 4) return;
      // Frame 5: the GPU stops after three writes: "shadows" begins and
      // ends, "sky" begins, "fog" never starts.
      fake.immediateWritesLeft = 3;
      Pass(list, "shadows");
      Pass(list, "sky");
      Pass(list, "fog");
      fake.immediateWritesLeft = -1;
    });
  }
  EXPECT_THAT(LinesWith(log, "pass markers of frame"), IsEmpty()) << "nothing before the seventh frame";
  Frame(6);
  EXPECT_THAT(LinesWith(log, "pass markers of frame"),
              ElementsAre("info d3d12 backend: test pass markers of frame 5 (3 labels): shadows begun/ended, sky begun/-, "
                          "fog -/-",
                          "error d3d12 backend: pass markers of frame 5: 2 of 3 passes begun, 1 finished; begun and not "
                          "finished: sky; the last finished: shadows",
                          "error d3d12 backend: pass markers of frame 6: 0 of 0 passes begun, 0 finished; begun and not "
                          "finished: none; the last finished: none"));
  EXPECT_EQ(device->MarkerLists()[0].stamp, 7u) << "stamped anew after the report";
  Frame(7);
  Frame(8);
  EXPECT_EQ(LinesWith(log, "pass markers of frame").size(), 3u) << "only the frame stamped 5";
}

// A slot whose label has no name reads "?", the last finished one too: "none"
// there would say that no pass finished.
TEST_F(PassMarkerFrames, AnUnnamedLastFinishedPassIsAQuestionMark) {
  device = Make(2);
  ASSERT_NE(device, nullptr);
  std::vector<MarkerList>& lists = device->MarkerListsForTests();
  lists[0].stamp = 9;
  lists[0].count = 3;
  static const char* const kNames[] = {"shadows", nullptr, "sky"};
  for (std::uint32_t i = 0; i < 3; ++i) {
    lists[0].names[i] = kNames[i];
    lists[0].cpu[2 * i] = 9;
    lists[0].cpu[2 * i + 1] = i == 2 ? 0 : 9;
  }
  device->ReportDeviceLost("present");
  EXPECT_THAT(LinesWith(log, "pass markers of frame"),
              ElementsAre("error d3d12 backend: pass markers of frame 9: 3 of 3 passes begun, 2 finished; begun and not "
                          "finished: sky; the last finished: ?"));
}

// After the first frame a loss ends the program: the report is read from
// its log.
TEST(PassMarkerLossDeathTest, TheReportAfterTheDredLinesNamesThePassTheGpuLeftOpen) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        test::ScopedEnv env;
        for (const char* name : hv::d3d12::kD3d12Switches) env.Unset(name);
        FakeRuntime fake;
        test::d3d12::FakeRuntimeScope scope(fake);
        test::d3d12::FakeBreadcrumbNode node;
        node.listName = L"hv frame";
        node.queueName = L"hv direct queue";
        node.count = 12;
        node.done = 5;
        fake.dredReport.nodes.push_back(node);
        std::unique_ptr<DeviceImpl> device = Make(2, true);
        if (device == nullptr) std::_Exit(1);
        CommandList* first = device->BeginFrame(0);
        first->BeginLabel("shadows");
        first->EndLabel();
        device->EndFrame(0, nullptr, 0);
        CommandList* list = device->BeginFrame(1);
        fake.immediateWritesLeft = 3;
        list->BeginLabel("gbuffer");
        list->EndLabel();
        list->BeginLabel("lights");
        list->EndLabel();
        fake.caps.removedReason = static_cast<HRESULT>(0x887A0006);
        device->EndFrame(1, nullptr, 0);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(3),
      "error d3d12 backend: device lost at frame submission: [^\n]*\n"
      ".*error d3d12 DRED: list hv frame on queue hv direct queue: 5 of 12 operations done\n"
      ".*error d3d12 backend: pass markers of frame 1: all 1 passes finished\n"
      ".*error d3d12 backend: pass markers of frame 2: 2 of 2 passes begun, 1 finished; begun and not finished: "
      "lights; the last finished: gbuffer\n"
      ".*error fatal: the graphics device was lost");
}

// -------------------------------------------------------------- statistics

class FrameStats : public PassMarkerFrames {
 protected:
  void SetUp() override {
    device = Make(2);
    ASSERT_NE(device, nullptr);
    ImageDesc d;
    d.format = 37;
    d.width = 64;
    d.height = 64;
    d.usage = kUsageColorAttachment | kUsageSampled | kUsageTransferSrc | kUsageStorage;
    ASSERT_TRUE(device->CreateImage(d, image));
  }
  void TearDown() override { device->DestroyImage(image); }
  // A blocking submission that has to wait for the GPU (1 ms on the fake's
  // clock).
  void WaitedSubmission() {
    fake.gpuStalled = true;
    fake.fenceWakes.push_back(device->LastSignalledValue() + 1);
    device->Submit([](CommandList&) {});
    fake.gpuStalled = false;
  }
  // A frame ending at `ms` on the fake's clock, with two barriers.
  void FrameAt(std::uint32_t index, std::uint64_t ms, std::uint32_t pipelines = 0) {
    Frame(index, [&](CommandList& list) {
      auto& impl = static_cast<CommandListImpl&>(list);
      impl.TransitionImage(*ImageOf(image.image), D3D12_RESOURCE_STATE_RENDER_TARGET);
      impl.TransitionImage(*ImageOf(image.image), D3D12_RESOURCE_STATE_COPY_SOURCE);
      for (std::uint32_t i = 0; i < pipelines; ++i) device->CountPipelineStateMade();
      fake.nowMs = ms;
    });
  }
  std::vector<std::string> StatsLines(std::size_t from = 0) const {
    std::vector<std::string> out = LinesWith(log, "frames in", from);
    for (const std::string& line : LinesWith(log, "video memory", from)) out.push_back(line);
    return out;
  }

  ImageResource image;
};

TEST_F(FrameStats, TheFirstFrameTenSecondsAfterTheFirstLogsTheAveragesAndTheMemory) {
  ID3D12Resource* resource = nullptr;
  Allocation* allocation = nullptr;
  ASSERT_TRUE(device->CreateBufferResource(std::uint64_t{3} << 20, D3D12_RESOURCE_STATE_COMMON, false, &resource,
                                           &allocation, "hv three MB"));
  const std::uint64_t t0 = 20000;
  WaitedSubmission();
  FrameAt(0, t0);
  FrameAt(1, t0 + 2500, 2);
  WaitedSubmission();
  FrameAt(2, t0 + 5000);
  FrameAt(3, t0 + 7500, 2);
  WaitedSubmission();
  FrameAt(4, t0 + 9999);
  EXPECT_THAT(StatsLines(), IsEmpty()) << "9.999 s is not yet 10";
  FrameAt(5, t0 + 10000);
  // 6 frames; 4 pipeline states; 3 waits of 1 ms; 3 blocking submissions; 6
  // frame lists and 3 one-time lists; 2 barriers a frame.
  EXPECT_THAT(StatsLines(),
              ElementsAre("info d3d12 backend: 6 frames in 10.0 s, per frame: 0.67 pipeline states made, 0.50 fence waits "
                          "(0.50 ms), 0.50 blocking submissions, 1.50 command lists executed, 2.0 barriers",
                          "info d3d12 backend: video memory 3 MB used of 8192 MB budget (3 MB allocated), system memory 0 "
                          "MB used (0 MB allocated)"));
  EXPECT_EQ(device->Stats().listsExecuted, 0u) << "the counters restart after the pair";
  EXPECT_EQ(device->FrameBarriers(), 0u);
  EXPECT_EQ(device->PipelineStatesMade(), 0u);

  // The new window began with the frame that logged.
  const std::size_t before = log.Texts().size();
  FrameAt(6, t0 + 19999, 1);
  EXPECT_THAT(StatsLines(before), IsEmpty());
  FrameAt(7, t0 + 22500);
  EXPECT_THAT(LinesWith(log, "frames in", before),
              ElementsAre("info d3d12 backend: 2 frames in 12.5 s, per frame: 0.50 pipeline states made, 0.00 fence waits "
                          "(0.00 ms), 0.00 blocking submissions, 1.00 command lists executed, 2.0 barriers"));
  MemoryAllocator::Free(allocation);
  resource->Release();
}

}  // namespace
}  // namespace hv::gpu::d3d12

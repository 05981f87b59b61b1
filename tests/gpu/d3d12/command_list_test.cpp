// The DirectX 12 command list on the recording fake runtime: state tracking
// and barriers, staged uploads with their staging failures, passes,
// bindings, the lazy pipeline state at draws, re-pitched copies, clears,
// fills, timestamps and labels with pass markers.
#include "gpu/d3d12/command_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "fake_context.h"
#include "gpu/d3d12/descriptor_sets.h"
#include "gpu/d3d12/device_impl.h"

namespace hv::gpu::d3d12 {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using test::d3d12::FakeOf;
using test::d3d12::FakeResource;
using test::d3d12::ResourceText;

// Prefix under which the fake records the base list interface. Calls and CountOf add a bare method
// name to it; methods of the later interfaces (List1, List2, List9) carry their own prefix and
// have to be asked from the fake by full name.
constexpr const char* kList = "ID3D12GraphicsCommandList::";

// Each test records into the command list of the device's first frame context and then compares
// the argument text the fake kept for each native call. Images and buffers made through the
// helpers belong to the fixture, which destroys them in TearDown.
class CommandListTest : public hv::d3d12::FakeRuntimeTest {
 protected:
  // The constructor runs before SetUp, so the device already initialises without the GPU upload
  // heap. MakeStaged depends on this, as it expects a shadow copy.
  CommandListTest() { fake.caps.gpuUploadHeap = false; }
  void SetUp() override { Make(); }
  // Builds a fresh device and opens a recording. A test that changes the environment or the fake's
  // capabilities calls it again, and has to do so before it makes images or buffers: TearDown
  // hands those to whichever device is current.
  void Make() {
    // The list is owned by a frame context of the device, so the pointer is cleared before the
    // device goes; a failed assertion below then leaves null, not a dangling pointer.
    list = nullptr;
    device.reset();
    device = std::make_unique<DeviceImpl>(DeviceDesc{});
    std::string error;
    ASSERT_TRUE(device->Init(error)) << error;
    list = static_cast<CommandListImpl*>(device->FrameContexts()[0].commandList.get());
    ASSERT_NE(list, nullptr);
    list->Reset();
    // Drops the calls that Init and Reset made, so that exact lists such as ElementsAre see only
    // what the test body records.
    fake.calls.clear();
  }
  void TearDown() override {
    // Has to happen here, while the device is still alive.
    for (ImageResource& i : images) device->DestroyImage(i);
    for (BufferResource& b : buffers) device->DestroyBuffer(b);
  }

  ImageResource& MakeImage(std::uint32_t format, std::uint32_t usage, std::uint32_t width = 64,
                           std::uint32_t height = 64, std::uint32_t mips = 1, std::uint32_t layers = 1) {
    ImageDesc d;
    d.format = format;
    d.width = width;
    d.height = height;
    d.mipCount = mips;
    d.layerCount = layers;
    d.usage = usage;
    // The deque keeps references to earlier elements valid when it grows at the end, so a test may
    // hold several returned references at once.
    images.emplace_back();
    EXPECT_TRUE(device->CreateImage(d, images.back()));
    return images.back();
  }
  BufferResource& MakeBuffer(std::uint64_t size, std::uint32_t usage, bool upload = false, bool readback = false,
                             std::uint8_t placement = 0) {
    BufferDesc d;
    d.size = size;
    d.usage = usage;
    d.upload = upload;
    d.readback = readback;
    d.placement = placement;
    buffers.emplace_back();
    EXPECT_TRUE(device->CreateBuffer(d, buffers.back()));
    return buffers.back();
  }
  // A staged buffer: CPU-written storage read by shaders, in the default
  // heap with a shadow copy (no GPU upload heap here).
  BufferResource& MakeStaged(std::uint64_t size) {
    BufferResource& b = MakeBuffer(size, 0x20, true, false, 1);
    Buffer* record = BufferOf(b.handle);
    EXPECT_FALSE(record->shadow.empty());
    // Empties the dirty range left by creation, so that the bytes a test uploads are exactly those
    // it flushes itself.
    record->dirtyStart = 0;
    record->dirtyEnd = 0;
    return b;
  }
  int LogCount(std::string_view part) const {
    int n = 0;
    // Counts lines that contain the part, not occurrences within a line.
    for (const std::string& line : log.Texts()) n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
  }
  std::vector<std::string> Calls(const std::string& method) const { return fake.ArgsOf(kList + method); }
  int CountOf(const std::string& method) const { return fake.Count(kList + method); }
  // Gives a resource in the same text form the fake uses in recorded arguments, so expected lines
  // can be put together from it.
  static std::string Res(std::uint64_t image) { return ResourceText(ImageOf(image)->resource.Get()); }
  static std::string BufRes(std::uint64_t buffer) { return ResourceText(BufferOf(buffer)->resource.Get()); }
  std::string Rtv(std::uint64_t image) const {
    return fmt::format("{:#x}", device->RtvHeap().Cpu(ImageOf(image)->rtv).ptr);
  }

  std::unique_ptr<DeviceImpl> device;
  // Not owned; valid until the next Make.
  CommandListImpl* list = nullptr;
  std::deque<ImageResource> images;
  std::deque<BufferResource> buffers;
};

// Recorded copy footprints show this format number as format 28.
constexpr std::uint32_t kRgba8 = 37;
constexpr std::uint32_t kColorUsage = kUsageColorAttachment | kUsageSampled | kUsageTransferDst | kUsageTransferSrc;

// ------------------------------------------------------------------ states

TEST_F(CommandListTest, ImagesTransitionOnlyWhenTheirStateChanges) {
  ImageResource& image = MakeImage(kRgba8, kColorUsage | kUsageStorage);
  Image& record = *ImageOf(image.image);
  const std::string r = Res(image.image);
  list->TransitionImage(record, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  // Asking for unordered access twice is not a no-op: the state stays, but a UAV barrier (the "U"
  // entry) orders the two accesses. The repeated render target request further down records
  // nothing.
  list->TransitionImage(record, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  list->TransitionImage(record, D3D12_RESOURCE_STATE_RENDER_TARGET);
  list->TransitionImage(record, D3D12_RESOURCE_STATE_RENDER_TARGET);
  ImageBarrierDesc undefined;
  undefined.image = image.image;
  // Layout 0 asks for no particular state, so nothing is recorded and the next barrier still
  // starts from the render target state 0x4.
  undefined.newLayout = 0;
  list->ImageBarrier(undefined);
  ImageBarrierDesc toCopy = undefined;
  toCopy.newLayout = 6;
  list->ImageBarrier(toCopy);
  // "T" is a transition written as resource and before>after, "U" a UAV barrier. Seven requests
  // give four barriers: the repeated render target and the layout 0 request drop out.
  EXPECT_THAT(Calls("ResourceBarrier"), ElementsAre("T " + r + " 0x0>0x8", "U " + r, "T " + r + " 0x8>0x4",
                                                    "T " + r + " 0x4>0x800"));
  EXPECT_EQ(record.state, D3D12_RESOURCE_STATE_COPY_SOURCE);
  EXPECT_EQ(device->FrameBarriers(), 4u) << "every barrier counts in the frame statistics";
}

struct BufferCase {
  // Also becomes the suffix of the test name, so it has to be unique and made of letters, digits
  // and underscores.
  const char* name;
  // State put into the record before the request; the expected state afterwards is the last field.
  D3D12_RESOURCE_STATES recorded;
  D3D12_RESOURCE_STATES asked;
  // Choose the heap of the buffer. With both false the buffer is an ordinary one whose state may
  // change.
  bool upload, readback;
  bool barrier;
  D3D12_RESOURCE_STATES after;
};

// Lets GoogleTest print the case by name instead of dumping the bytes of the struct.
void PrintTo(const BufferCase& c, std::ostream* os) { *os << c.name; }

class BufferStates : public CommandListTest, public ::testing::WithParamInterface<BufferCase> {};

// A recorded state covers a request when it is a read state that holds the asked bits: 0x3 holds
// 0x2 (index), so no barrier is needed and the wider state stays. Common is 0 and would be held by
// anything, yet it takes a real transition. Unordered access asked again gives a barrier with an
// unchanged state. Upload and readback buffers keep their state whatever is asked.
TEST_P(BufferStates, FollowTheCoverRule) {
  const BufferCase& c = GetParam();
  BufferResource& b = c.upload ? MakeBuffer(256, 0x80, true) : c.readback ? MakeBuffer(256, 0x2, false, true)
                                                                          : MakeBuffer(256, 0x80 | 0x40 | 0x2);
  Buffer& record = *BufferOf(b.handle);
  // Written straight into the record, so that the starting state costs no barrier and the count
  // below belongs to the one request.
  record.state = c.recorded;
  list->TransitionBuffer(record, c.asked);
  EXPECT_EQ(CountOf("ResourceBarrier"), c.barrier ? 1 : 0);
  EXPECT_EQ(record.state, c.after);
}

// The vertex bit 0x1 and the index bit 0x2 together. The cast is there because no single
// enumerator has this value.
constexpr auto kVertexIndex = static_cast<D3D12_RESOURCE_STATES>(0x3);
INSTANTIATE_TEST_SUITE_P(
    CommandList, BufferStates,
    ::testing::Values(
        BufferCase{"index_within_vertex_and_index", kVertexIndex, D3D12_RESOURCE_STATE_INDEX_BUFFER, false, false, false,
                   kVertexIndex},
        BufferCase{"copy_dest_from_vertex_and_index", kVertexIndex, D3D12_RESOURCE_STATE_COPY_DEST, false, false, true,
                   D3D12_RESOURCE_STATE_COPY_DEST},
        BufferCase{"common_from_a_read_state", kVertexIndex, D3D12_RESOURCE_STATE_COMMON, false, false, true,
                   D3D12_RESOURCE_STATE_COMMON},
        BufferCase{"read_after_a_write_state", D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_INDEX_BUFFER, false,
                   false, true, D3D12_RESOURCE_STATE_INDEX_BUFFER},
        BufferCase{"upload_never", D3D12_RESOURCE_STATE_GENERIC_READ, D3D12_RESOURCE_STATE_COPY_DEST, true, false,
                   false, D3D12_RESOURCE_STATE_GENERIC_READ},
        BufferCase{"readback_never", D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_COPY_SOURCE, false, true,
                   false, D3D12_RESOURCE_STATE_COPY_DEST},
        BufferCase{"unordered_access_again", D3D12_RESOURCE_STATE_UNORDERED_ACCESS,
                   D3D12_RESOURCE_STATE_UNORDERED_ACCESS, false, false, true, D3D12_RESOURCE_STATE_UNORDERED_ACCESS}),
    [](const auto& info) { return std::string(info.param.name); });

// The access mask is reduced to one state by priority: shader writes win over copy writes, copy
// writes over copy reads, and what remains takes a combined read state. A write state cannot be
// combined with others in DirectX 12, so a mixed mask has to settle on one.
TEST_F(CommandListTest, BufferBarrierTakesItsStateFromTheDestinationAccess) {
  EXPECT_EQ(AccessToBufferState(0x10000), D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  EXPECT_EQ(AccessToBufferState(0x40), D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  // A copy write together with a shader write ends in unordered access, not copy destination.
  EXPECT_EQ(AccessToBufferState(0x1000 | 0x40), D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  EXPECT_EQ(AccessToBufferState(0x1000), D3D12_RESOURCE_STATE_COPY_DEST);
  EXPECT_EQ(AccessToBufferState(0x1000 | 0x800), D3D12_RESOURCE_STATE_COPY_DEST);
  EXPECT_EQ(AccessToBufferState(0x800), D3D12_RESOURCE_STATE_COPY_SOURCE);
  // 0x2c3 is 0x200 + 0x80 + 0x40 + 0x2 + 0x1: indirect argument, both shader resource states,
  // index, and vertex and constant buffer. An empty mask gets the same state, so a barrier without
  // a known reader still leaves the buffer readable.
  EXPECT_EQ(static_cast<unsigned>(AccessToBufferState(0x20)), 0x2c3u);
  EXPECT_EQ(static_cast<unsigned>(AccessToBufferState(0)), 0x2c3u);

  BufferResource& b = MakeBuffer(64, 0x20 | 0x2 | 0x1);
  BufferResource& c = MakeBuffer(64, 0x2);
  // Only the last argument, the destination access, is set; 0x1000 gives copy destination, 0x400
  // in the recorded text.
  list->BufferBarrier(b.handle, 0, 0, 0, 0x1000);
  // Handle 0 names no buffer, so no transition can come of it. This call and the memory barrier
  // after it add a single UAV barrier on the null resource, which DirectX 12 applies to all
  // resources.
  list->BufferBarrier(0, 0, 0, 0, 0x1000);
  list->MemoryBarrier(0, 0, 0, 0);
  // The wrapper takes source before destination, 8 in the first and 16 in the second, while the
  // native call is recorded destination first. The source is moved to its state before the
  // destination.
  list->CopyBuffer(b, 8, c, 16, 32);
  EXPECT_THAT(Calls("ResourceBarrier"), ElementsAre("T " + BufRes(b.handle) + " 0x0>0x400", "U 0x0",
                                                    "T " + BufRes(b.handle) + " 0x400>0x800",
                                                    "T " + BufRes(c.handle) + " 0x0>0x400"));
  EXPECT_THAT(Calls("CopyBufferRegion"), ElementsAre(BufRes(c.handle) + " 16 " + BufRes(b.handle) + " 8 32"));
}

TEST_F(CommandListTest, TracedMeshBuffersMoveToTheCombinedReadStateEachWhenItExists) {
  BufferResource& vertices = MakeBuffer(880, 0x20 | 0x80);
  BufferResource& indices = MakeBuffer(120, 0x20 | 0x40);
  // Vertices first, then indices; a second request changes nothing.
  list->TransitionMeshBuffers(vertices, indices);
  list->TransitionMeshBuffers(vertices, indices);
  // 0xc3 joins vertex, index and both shader resource states, so the same buffers can serve
  // ordinary draws and shader reads without another barrier in between.
  EXPECT_THAT(Calls("ResourceBarrier"), ElementsAre("T " + BufRes(vertices.handle) + " 0x0>0xc3",
                                                    "T " + BufRes(indices.handle) + " 0x0>0xc3"));
  EXPECT_EQ(static_cast<unsigned>(BufferOf(vertices.handle)->state), 0xc3u);

  // A missing buffer is skipped, whichever of the two it is.
  fake.calls.clear();
  BufferResource& lone = MakeBuffer(64, 0x20);
  // A default BufferResource stands for the missing buffer. The first call moves the lone buffer;
  // the second finds it in 0xc3 already, hence one barrier for all three calls.
  list->TransitionMeshBuffers(BufferResource{}, lone);
  list->TransitionMeshBuffers(lone, BufferResource{});
  list->TransitionMeshBuffers(BufferResource{}, BufferResource{});
  EXPECT_THAT(Calls("ResourceBarrier"), ElementsAre("T " + BufRes(lone.handle) + " 0x0>0xc3"));

  // A buffer a shader wrote goes back to the read state.
  fake.calls.clear();
  // Access 0x40 puts the buffer into unordered access. That state does not hold the read bits, so
  // the mesh transition has to record a way back.
  list->BufferBarrier(vertices.handle, 0, 0, 0, 0x40);
  list->TransitionMeshBuffers(vertices, BufferResource{});
  EXPECT_THAT(Calls("ResourceBarrier"), ElementsAre("T " + BufRes(vertices.handle) + " 0xc3>0x8",
                                                    "T " + BufRes(vertices.handle) + " 0x8>0xc3"));
}

// Transitions are gathered into batches of 16 for each native call, so 20 of them take two calls
// with 16 and 4 barriers. Entries without a target or without an image take no place in a batch.
TEST_F(CommandListTest, TwentyImageTransitionsReachTheirLayoutsInTwoCalls) {
  // Sized up front and not resized later, because the transitions keep pointers to the elements.
  std::vector<RenderTarget> targets(20);
  std::vector<ImageTransition> transitions;
  for (RenderTarget& t : targets) {
    // Copies only the image part into the render target. The fixture's own entry keeps its handle
    // for TearDown, while layout changes show up in the copy in targets.
    static_cast<ImageResource&>(t) = MakeImage(kRgba8, kColorUsage);
    transitions.push_back({&t, 5});
  }
  RenderTarget empty;
  transitions.push_back({&empty, 5});
  transitions.push_back({nullptr, 5});
  list->TransitionImages(transitions);
  const std::vector<std::string> calls = Calls("ResourceBarrier");
  ASSERT_EQ(calls.size(), 2u);
  // Counts transitions by their letter, which works only as long as the text of a resource
  // contains no capital T.
  EXPECT_EQ(std::count(calls[0].begin(), calls[0].end(), 'T'), 16);
  EXPECT_EQ(std::count(calls[1].begin(), calls[1].end(), 'T'), 4);
  for (const RenderTarget& t : targets) {
    // The layout kept in the target and the state kept in the image record are updated together;
    // later barriers start from the record.
    EXPECT_EQ(t.layout, 5u);
    EXPECT_EQ(static_cast<unsigned>(ImageOf(t.image)->state), 0xc0u);
  }
  EXPECT_EQ(empty.layout, 0u) << "a target without an image is skipped";
  EXPECT_EQ(device->FrameBarriers(), 20u);
}

// ------------------------------------------------------------ staged uploads

TEST_F(CommandListTest, ABoundSetUploadsTheDirtyBytesOfItsStagedBuffer) {
  BufferResource& b = MakeStaged(1024);
  Buffer& record = *BufferOf(b.handle);
  // Multiplying by an odd number gives 256 different byte values before the pattern repeats, so a
  // copy shifted by a few bytes would show. Byte 99 is 240 here, which lets the check for 0
  // further down prove that the byte before the range was not copied.
  for (std::size_t i = 0; i < 1024; ++i) record.shadow[i] = static_cast<std::uint8_t>(i * 5 + 1);
  // The record keeps one range, not a list. 100 to 150 and 300 to 320 join into 100 to 320, so 220
  // bytes are uploaded, the clean gap included.
  device->FlushBuffer(b, 100, 50);
  device->FlushBuffer(b, 300, 20);
  DescriptorSet set;
  set.viewBase = 0;
  // Binding a set uploads through this map, so a staged buffer missing from it would not be
  // refreshed by the bind.
  set.staged[StagedKey(0, 0)] = &record;
  const std::uint64_t handle = HandleOf(&set);
  list->BindSets(0, 0, 0, std::span(&handle, 1));
  list->Draw(3, 1, 0, 0);

  // The GPU reads the staging buffer only when the list executes, so it has to outlive the
  // recording.
  ASSERT_EQ(list->RetainedStagingBuffers().size(), 1u) << "the list keeps the staging buffer";
  const std::string staging = ResourceText(list->RetainedStagingBuffers()[0].resource.Get());
  EXPECT_THAT(Calls("CopyBufferRegion"), ElementsAre(BufRes(b.handle) + " 100 " + staging + " 0 220"));
  // The buffer goes to copy destination for the upload and then to 0xc0, the two shader resource
  // states, ready for the draw.
  EXPECT_THAT(Calls("ResourceBarrier"),
              ElementsAre("T " + BufRes(b.handle) + " 0x0>0x400", "T " + BufRes(b.handle) + " 0x400>0xc0"));
  EXPECT_EQ(record.dirtyEnd, 0u) << "the range empties";
  const std::vector<std::uint8_t>& gpu = FakeOf<FakeResource>(record.resource.Get())->Memory();
  EXPECT_EQ(std::memcmp(gpu.data() + 100, record.shadow.data() + 100, 220), 0);
  EXPECT_EQ(gpu[99], 0);
  // Order: the upload and its barriers come before the draw.
  std::size_t copy = 0, draw = 0;
  // The fake appends calls in the order they are made, so comparing positions compares recording
  // order.
  for (std::size_t i = 0; i < fake.calls.size(); ++i) {
    if (fake.calls[i].name == std::string(kList) + "CopyBufferRegion") copy = i;
    if (fake.calls[i].name == std::string(kList) + "DrawInstanced") draw = i;
  }
  EXPECT_LT(copy, draw);

  fake.calls.clear();
  // Binding the same set again finds an empty range and copies nothing.
  list->BindSets(0, 0, 0, std::span(&handle, 1));
  EXPECT_EQ(CountOf("CopyBufferRegion"), 0) << "nothing more to upload";
}

// Covers the floor, the smallest upload size that has failed in the current recording. Sizes from
// the floor up are not tried again, and the wait for the GPU is spent only once per recording, so
// a shortage does not stall it at every buffer.
TEST_F(CommandListTest, WithoutStagingMemoryTheListWaitsOnceAndSizesFailAtTheFloor) {
  // Set before Make, so that the new device is created with the staging failure in force.
  env.Set("HV_D3D12_TEST_UPLOAD_FAIL", "always");
  Make();
  // Work in flight that the wait for staging has to wait for.
  device->AdvanceSignalledValueForTests();
  fake.fenceWakes.push_back(device->LastSignalledValue());
  BufferResource& a = MakeStaged(4096);
  Buffer& record = *BufferOf(a.handle);
  device->FlushBuffer(a, 0, 1000);
  // A transition uploads pending bytes first. When that fails the range stays dirty, so a later
  // use of the buffer can still bring the data over.
  list->TransitionBuffer(record, D3D12_RESOURCE_STATE_COPY_SOURCE);
  EXPECT_EQ(record.dirtyStart, 0u);
  EXPECT_EQ(record.dirtyEnd, 1000u) << "the dirty range survives";
  EXPECT_EQ(list->SmallestFailedUpload(), 1000u);
  EXPECT_EQ(LogCount("no staging memory for a 1000 byte upload even after waiting for the GPU (0x8007000e, 1 times so far)"), 1)
      << log.Text();

  // A size at or above the floor fails at once, a smaller one tries again;
  // the wait came once in this recording.
  device->FlushBuffer(a, 0, 2000);
  list->TransitionBuffer(record, D3D12_RESOURCE_STATE_COPY_DEST);
  device->FlushBuffer(a, 0, 1);
  // A flush only widens the range, so flushing one byte leaves it at 0 to 2000. The end is set by
  // hand to get a 500 byte upload, which is below the floor and is therefore tried.
  record.dirtyEnd = 500;
  list->TransitionBuffer(record, D3D12_RESOURCE_STATE_COPY_SOURCE);
  EXPECT_EQ(list->SmallestFailedUpload(), 500u);
  EXPECT_EQ(LogCount("no staging memory for a 2000 byte upload"), 1);
  EXPECT_EQ(LogCount("no staging memory for a 500 byte upload"), 1);
  // Three uploads failed, but only the first one waited on the fence.
  EXPECT_EQ(fake.Count("ID3D12Fence::SetEventOnCompletion"), 1) << "one wait in the recording";
  EXPECT_TRUE(list->RetainedStagingBuffers().empty());
  EXPECT_EQ(CountOf("CopyBufferRegion"), 0);

  // Reset starts afresh: no floor.
  list->Reset();
  // With all bits set the floor is above every real size, so the next upload is tried whatever its
  // size.
  EXPECT_EQ(list->SmallestFailedUpload(), ~std::uint64_t{0});
}

// The first allocation fails and the one after the wait succeeds. The upload then completes as
// usual: the range empties and the list keeps the staging buffer.
TEST_F(CommandListTest, EveryOtherStagingFailureIsFoundAfterWaiting) {
  env.Set("HV_D3D12_TEST_UPLOAD_FAIL", "1");
  Make();
  BufferResource& a = MakeStaged(256);
  Buffer& record = *BufferOf(a.handle);
  device->FlushBuffer(a, 16, 32);
  list->TransitionBuffer(record, D3D12_RESOURCE_STATE_COPY_SOURCE);
  EXPECT_EQ(record.dirtyEnd, 0u);
  EXPECT_EQ(LogCount("staging memory for a 32 byte upload was found after waiting for the GPU (1 times so far)"), 1)
      << log.Text();
  EXPECT_EQ(list->RetainedStagingBuffers().size(), 1u);
}

TEST_F(CommandListTest, AWaitForStagingOnARemovedDeviceReportsTheLossAndKeepsTheRange) {
  env.Set("HV_D3D12_TEST_UPLOAD_FAIL", "always");
  Make();
  BufferResource& a = MakeStaged(256);
  Buffer& record = *BufferOf(a.handle);
  device->FlushBuffer(a, 0, 64);
  // Set only after Make and the flush, so the device initialises normally and the loss is first
  // met in the wait for staging.
  fake.caps.removedReason = hv::dxgi::kErrorDeviceHung;
  list->TransitionBuffer(record, D3D12_RESOURCE_STATE_COPY_SOURCE);
  EXPECT_EQ(LogCount("d3d12 backend: device lost at a staging upload"), 1) << log.Text();
  EXPECT_EQ(LogCount("no staging memory"), 0) << "no second try on a lost device";
  // The bytes did not reach the GPU, so the range must not be emptied.
  EXPECT_EQ(record.dirtyEnd, 64u);
  EXPECT_EQ(CountOf("CopyBufferRegion"), 0);
}

// The first eight lines of a kind are logged, later ones only after time has passed. Suppressed
// calls still count: 12 calls give 8 lines, and the one let through after the clock moves says 13.
// Call 14 follows at the same clock time and is silent.
TEST_F(CommandListTest, StagingLinesAreRateLimitedAfterEightOfAKind) {
  for (int i = 0; i < 12; ++i) device->LogStagingWait(64, false);
  EXPECT_EQ(LogCount("no staging memory for a 64 byte upload"), 8);
  // Moves the fake clock, so the test needs no real waiting.
  fake.nowMs += 10000;
  device->LogStagingWait(64, false);
  device->LogStagingWait(64, false);
  EXPECT_EQ(LogCount("no staging memory for a 64 byte upload"), 9);
  EXPECT_EQ(LogCount("(14 times so far)"), 0);
  EXPECT_EQ(LogCount("13 times so far"), 1);
  // The other outcome has its own counter, which starts at 1 despite the 14 calls before.
  device->LogStagingWait(64, true);
  EXPECT_EQ(LogCount("was found after waiting for the GPU (1 times so far)"), 1) << "each outcome counts apart";
}

// ------------------------------------------------------------------ passes

TEST_F(CommandListTest, BeginPassBindsEightTargetsAndClearsEachWithItsOwnColour) {
  std::vector<PassColorTarget> colors;
  // Nine targets against the limit of eight. Each gets its own index as the red clear value, so a
  // clear paired with the wrong element would show in the recorded colour.
  for (int i = 0; i < 9; ++i) {
    PassColorTarget t;
    t.target = &MakeImage(kRgba8, kColorUsage, 32, 32);
    t.loadOp = i == 2 ? kLoadOpClear : kLoadOpLoad;
    t.clear.float32[0] = static_cast<float>(i);
    colors.push_back(t);
  }
  // An element without a render-target view is skipped; the views after it
  // keep their own element's operation.
  colors.insert(colors.begin(), PassColorTarget{&MakeImage(kRgba8, kUsageSampled, 32, 32), kLoadOpClear, {}});
  ImageResource& depth = MakeImage(126, kUsageDepthAttachment | kUsageSampled, 32, 32);
  // The area is x, y, width, height. Rectangles are recorded by their edges, so 2 3 20 10 becomes
  // 2 3 22 13, while the viewport keeps width and height and adds the depth range 0 to 1.
  list->BeginPass({2, 3, 20, 10}, colors, &depth, false, kLoadOpClear);

  EXPECT_EQ(LogCount("d3d12 backend: a pass draws into an image without colour attachment usage"), 2)
      << "the viewless element and the ninth target";
  const std::vector<std::string> om = Calls("OMSetRenderTargets");
  ASSERT_EQ(om.size(), 1u);
  std::string expected = "8";
  // Elements 1 to 8 are bound. Element 0 has no view and element 9 is one too many.
  for (int i = 1; i <= 8; ++i) expected += " " + Rtv(colors[i].target->image);
  expected += fmt::format(" depth {:#x}", device->DsvHeap().Cpu(ImageOf(depth.image)->dsv).ptr);
  EXPECT_EQ(om[0], expected);
  // Element 3 was made with i = 2, the only one of the nine asking for a clear, so its red value
  // is 2.
  EXPECT_THAT(Calls("ClearRenderTargetView"), ElementsAre(Rtv(colors[3].target->image) + " 2 0 0 0 rects 1 [2 3 22 13]"));
  EXPECT_THAT(Calls("ClearDepthStencilView"),
              ElementsAre(fmt::format("{:#x} flags 1 depth 0 stencil 0 rects 1 [2 3 22 13]",
                                      device->DsvHeap().Cpu(ImageOf(depth.image)->dsv).ptr)));
  EXPECT_THAT(Calls("RSSetViewports"), ElementsAre("1 [2 3 20 10 0 1]"));
  EXPECT_THAT(Calls("RSSetScissorRects"), ElementsAre("rects 1 [2 3 22 13]"));
  EXPECT_EQ(ImageOf(depth.image)->state, D3D12_RESOURCE_STATE_DEPTH_WRITE);
  EXPECT_EQ(ImageOf(colors[8].target->image)->state, D3D12_RESOURCE_STATE_RENDER_TARGET);
  EXPECT_EQ(ImageOf(colors[9].target->image)->state, D3D12_RESOURCE_STATE_COMMON) << "the ninth is not touched";
}

// Read-only depth needs a state that contains the depth read bit, not one exact state. From common
// the pass picks 0xe0, depth read 0x20 with both shader resource bits, so shaders can sample the
// image meanwhile. A state that already has the bit stays and costs no barrier.
TEST_F(CommandListTest, ReadOnlyDepthKeepsAStateThatHoldsDepthRead) {
  ImageResource& depth = MakeImage(126, kUsageDepthAttachment | kUsageSampled, 32, 32);
  Image& d = *ImageOf(depth.image);
  list->BeginPass({0, 0, 32, 32}, {}, &depth, true, kLoadOpLoad);
  EXPECT_EQ(static_cast<unsigned>(d.state), 0xe0u);
  // Put straight into the record to start the second pass from plain depth read.
  d.state = D3D12_RESOURCE_STATE_DEPTH_READ;
  fake.calls.clear();
  list->BeginPass({0, 0, 32, 32}, {}, &depth, true, kLoadOpClear);
  EXPECT_EQ(CountOf("ResourceBarrier"), 0);
  EXPECT_EQ(d.state, D3D12_RESOURCE_STATE_DEPTH_READ);
  // The read-only view is bound here; DirectX 12 requires it when the resource is not in the depth
  // write state.
  EXPECT_THAT(Calls("OMSetRenderTargets"),
              ElementsAre(fmt::format("0 depth {:#x}", device->DsvHeap().Cpu(d.dsvReadOnly).ptr)));
}

// Cull mode and front face set before a pass do not carry into it. Pipeline states are created at
// the draw, so the one description the fake receives shows the values in force after BeginPass.
TEST_F(CommandListTest, BeginPassResetsCullModeAndFrontFace) {
  Pipeline p;
  // The shader bytes are placeholders; the fake runtime does not execute them.
  p.vertexBytecode = {1, 2, 3};
  list->BindPipeline(0, HandleOf(&p));
  list->SetCullMode(2);
  list->SetFrontFace(1);
  list->BeginPass({0, 0, 8, 8}, {}, nullptr, false, kLoadOpLoad);
  list->Draw(3, 1, 0, 0);
  ASSERT_EQ(fake.pipelines.size(), 1u);
  EXPECT_EQ(fake.pipelines[0].rasterizer.CullMode, D3D12_CULL_MODE_NONE);
  EXPECT_EQ(fake.pipelines[0].rasterizer.FrontCounterClockwise, TRUE);
}

// Works from image views instead of targets. View 0 is left out with a log line and the views
// after it move up, so the third attachment becomes the second bound target. Unlike BeginPass it
// sets no viewport.
TEST_F(CommandListTest, BeginRenderingClearsEachTakenViewAndNeverBindsDepth) {
  ImageResource& a = MakeImage(kRgba8, kColorUsage, 16, 16);
  ImageResource& b = MakeImage(kRgba8, kColorUsage, 16, 16);
  ColorAttachment colors[3];
  colors[0].view = a.view;
  colors[0].loadOp = kLoadOpClear;
  colors[0].clear.float32[1] = 1.0f;
  colors[1].view = 0;
  // Keeps the default load operation, so only the first attachment is cleared.
  colors[2].view = b.view;
  list->BeginRendering({0, 0, 16, 16}, colors);
  EXPECT_EQ(LogCount("d3d12 backend: BeginRendering into an image without colour attachment usage"), 1);
  EXPECT_THAT(Calls("OMSetRenderTargets"), ElementsAre("2 " + Rtv(a.image) + " " + Rtv(b.image) + " no depth"));
  EXPECT_THAT(Calls("ClearRenderTargetView"), ElementsAre(Rtv(a.image) + " 0 1 0 0 rects 1 [0 0 16 16]"));
  EXPECT_EQ(CountOf("RSSetViewports"), 0);
}

// ---------------------------------------------------------------- bindings

TEST_F(CommandListTest, BindSetsBindsTablesAndTheRangesTheRootSignatureHas) {
  DescriptorSet set0, set2, set3;
  set0.viewBase = 48;
  set0.samplerBase = 16;
  // The fifth value of a range is its first heap index. The range at 5 has no parameter in the
  // root signature, so its index 2000 appears in no recorded table.
  set0.ranges = {{0, kTypeSampledImage, 0, 0, 1000, 64}, {2, kTypeSampler, 1, 0, 100, 8}, {5, kTypeSampledImage, 0, 0, 2000, 4}};
  set2.viewBase = 96;
  set2.ranges = {{12, kTypeStorageImage, 0, 1, 3000, 16}};
  set3.viewBase = 144;
  const auto view = [&](std::uint32_t i) { return fmt::format("{:#x}", device->ViewHeap().Gpu(i).ptr); };
  const auto sampler = [&](std::uint32_t i) { return fmt::format("{:#x}", device->SamplerHeap().Gpu(i).ptr); };

  // The empty handle in the middle binds nothing but still counts as a position, so the last set
  // lands at index 2.
  const std::uint64_t sets[] = {HandleOf(&set0), 0, HandleOf(&set2)};
  list->BindSets(0, 0, 0, sets);
  // View tables sit at root parameter 1 plus the set index: set 0 at 1, set 2 at 3. The sampler
  // table of set 0 is parameter 5, and the ranges have parameters of their own: 9, 10 and 18. Set
  // 2 has no sampler base and gets no sampler table.
  EXPECT_THAT(Calls("SetGraphicsRootDescriptorTable"),
              ElementsAre("1 " + view(48), "5 " + sampler(16), "9 " + view(1000), "10 " + sampler(100),
                          "3 " + view(96), "18 " + view(3000)));
  EXPECT_EQ(CountOf("SetComputeRootDescriptorTable"), 0);

  fake.calls.clear();
  // Bound from index 3 on, so the second handle would be set 4 and is dropped.
  const std::uint64_t late[] = {HandleOf(&set3), HandleOf(&set0)};
  // The first argument picks the bind point: 1 goes to the compute tables and leaves graphics
  // alone.
  list->BindSets(1, 0, 3, late);
  EXPECT_THAT(Calls("SetComputeRootDescriptorTable"), ElementsAre("4 " + view(144))) << "set 4 does not exist";
  EXPECT_EQ(CountOf("SetGraphicsRootDescriptorTable"), 0);
}

// Recorded as root parameter, number of 32-bit values and offset in values, so 64 bytes at offset
// 16 read "0 16 4". A mask with both kinds of stages sends the data to compute and graphics, since
// DirectX 12 keeps their root arguments apart.
TEST_F(CommandListTest, PushConstantsGoToTheStagesAskedAndNeverPastTheRoot) {
  // 64 values make 256 bytes, as much as the largest request below names.
  std::uint32_t data[64] = {};
  list->PushConstants(0, 0x31, 16, 64, data);
  list->PushConstants(0, 0x20, 0, 8, data);
  list->PushConstants(0, 0x10, 0, 8, data);
  EXPECT_THAT(Calls("SetComputeRoot32BitConstants"), ElementsAre("0 16 4", "0 2 0"));
  EXPECT_THAT(Calls("SetGraphicsRoot32BitConstants"), ElementsAre("0 16 4", "0 2 0"));

  fake.calls.clear();
  // The root holds 128 bytes. From offset 64 only 64 bytes fit, giving 16 values at 16; a start at
  // 128 leaves nothing to set; 256 bytes from 0 are cut to 32 values.
  list->PushConstants(0, 0x01, 64, 128, data);
  list->PushConstants(0, 0x01, 128, 16, data);
  list->PushConstants(0, 0x01, 0, 256, data);
  EXPECT_THAT(Calls("SetGraphicsRoot32BitConstants"), ElementsAre("0 16 16", "0 32 0"));
  EXPECT_EQ(LogCount("pass the 128 bytes of root constants"), 1) << "logged once";
}

// ------------------------------------------------------------------- draws

class DrawTest : public CommandListTest {
 protected:
  void SetUp() override {
    // The base creates the device and list first; without this call the list would be null.
    CommandListTest::SetUp();
    pipeline.vertexBytecode = {1, 2, 3};
    pipeline.vertexStride = 88;
  }
  // Bound by handle, which refers to this object, so it has to stay alive until the last draw that
  // uses it.
  Pipeline pipeline;
};

// With the flag set the variant is built from the pipeline's description and the list's dynamic
// cull mode is ignored: the description's 2 gives back-face culling although 1 was set on the
// list.
TEST_F(DrawTest, TheExplicitStateFlagDrawsWithTheDescriptionsCullMode) {
  pipeline.desc.explicitBlending = true;
  pipeline.desc.cullMode = 2;
  list->BindPipeline(0, HandleOf(&pipeline));
  list->SetCullMode(1);
  list->SetFrontFace(1);
  list->Draw(3, 1, 0, 0);
  ASSERT_EQ(fake.pipelines.size(), 1u);
  EXPECT_EQ(fake.pipelines[0].rasterizer.CullMode, D3D12_CULL_MODE_BACK);
  EXPECT_EQ(fake.pipelines[0].rasterizer.FrontCounterClockwise, TRUE);
}

// The pipeline state is chosen at the draw and compared with the last one set. Five draws give
// three changes: the first variant, the one for cull mode 2, then the first again from the cache,
// so only two states are created. Indexed draws take the same path.
TEST_F(DrawTest, StateIsSetOnlyWhenItDiffers) {
  list->BindPipeline(0, HandleOf(&pipeline));
  list->Draw(3, 1, 0, 0);
  list->Draw(3, 1, 0, 0);
  list->SetCullMode(2);
  list->Draw(3, 1, 0, 0);
  list->SetCullMode(0);
  list->DrawIndexed(6, 2, 1, -1, 3);
  const std::vector<std::string> states = Calls("SetPipelineState");
  ASSERT_EQ(states.size(), 3u);
  EXPECT_EQ(states[0], states[2]) << "the variant is cached";
  EXPECT_NE(states[0], states[1]);
  EXPECT_EQ(fake.pipelines.size(), 2u);
  EXPECT_THAT(Calls("DrawInstanced"), ElementsAre("3 1 0 0", "3 1 0 0", "3 1 0 0"));
  EXPECT_THAT(Calls("DrawIndexedInstanced"), ElementsAre("6 2 1 -1 3"));
}

// With dynamic bias the values go to the list at the draw and only when they differ from the last
// ones set. They stay out of the variant key, so changing them creates no further pipeline state.
TEST_F(DrawTest, DynamicDepthBiasIsSetOncePerChange) {
  pipeline.desc.depthBias = true;
  pipeline.dynamicDepthBias = 1;
  list->BindPipeline(0, HandleOf(&pipeline));
  list->SetDepthBias(2.0f, 0.5f, 1.5f);
  list->Draw(3, 1, 0, 0);
  list->Draw(3, 1, 0, 0);
  list->SetDepthBias(4.0f, 0.5f, 1.5f);
  list->Draw(3, 1, 0, 0);
  EXPECT_THAT(fake.ArgsOf("ID3D12GraphicsCommandList9::RSSetDepthBias"), ElementsAre("2 0.5 1.5", "4 0.5 1.5"));
  EXPECT_EQ(CountOf("SetPipelineState"), 1) << "the bias is no part of a dynamic variant";
}

TEST_F(DrawTest, WithoutList9TheDynamicBiasIsNotSet) {
  // Make has to follow, since the existing list was created with the higher interface level.
  fake.caps.listLevel = 2;
  Make();
  pipeline.dynamicDepthBias = 1;
  list->BindPipeline(0, HandleOf(&pipeline));
  list->SetDepthBias(2.0f, 0.5f, 1.5f);
  list->Draw(3, 1, 0, 0);
  EXPECT_EQ(fake.Count("ID3D12GraphicsCommandList9::RSSetDepthBias"), 0);
}

// The view depends on buffer, offset and the pipeline's stride, so it is built at the draw when
// all three are known. Five draws give three views: the first, one for the new offset and one for
// the new stride. Binding the same pipeline again changes nothing.
TEST_F(DrawTest, TheVertexBufferViewIsRebuiltOnlyWhenSomethingChanged) {
  BufferResource& vb = MakeBuffer(1024, 0x80);
  const auto address = [&](std::uint64_t offset) {
    return fmt::format("{:#x}", BufferOf(vb.handle)->resource->GetGPUVirtualAddress() + offset);
  };
  list->BindPipeline(0, HandleOf(&pipeline));
  list->BindVertexBuffers(vb.handle, 64);
  list->Draw(3, 1, 0, 0);
  list->Draw(3, 1, 0, 0);
  list->BindVertexBuffers(vb.handle, 128);
  list->Draw(3, 1, 0, 0);
  Pipeline other = pipeline;
  other.vertexStride = 44;
  list->BindPipeline(0, HandleOf(&other));
  list->Draw(3, 1, 0, 0);
  list->BindPipeline(0, HandleOf(&other));
  list->Draw(3, 1, 0, 0);
  // Each view holds address, remaining size and stride: 1024 - 64 = 960 and 1024 - 128 = 896.
  EXPECT_THAT(Calls("IASetVertexBuffers"), ElementsAre("slot 0 [" + address(64) + " 960 88]",
                                                       "slot 0 [" + address(128) + " 896 88]",
                                                       "slot 0 [" + address(128) + " 896 44]"));
  EXPECT_EQ(static_cast<unsigned>(BufferOf(vb.handle)->state), 1u);

  fake.calls.clear();
  Pipeline noStride = pipeline;
  noStride.vertexStride = 0;
  list->BindPipeline(0, HandleOf(&noStride));
  list->BindVertexBuffers(vb.handle, 0);
  list->Draw(3, 1, 0, 0);
  EXPECT_EQ(CountOf("IASetVertexBuffers"), 0) << "a pipeline without a stride binds no vertex buffer";
}

// After other code has recorded into the native list, the values remembered as set no longer hold.
// RestoreListState binds heaps, root signatures and topology at once and forgets pipeline state,
// bias and vertex buffer, so the next draw sets them again. Descriptor tables and push constants
// stay the caller's job.
TEST_F(DrawTest, AForeignRecordingMakesTheNextDrawSetEverythingAgain) {
  BufferResource& vb = MakeBuffer(1024, 0x80);
  pipeline.dynamicDepthBias = 1;
  list->BindPipeline(0, HandleOf(&pipeline));
  list->BindVertexBuffers(vb.handle, 0);
  list->SetDepthBias(1.0f, 0.0f, 0.0f);
  list->Draw(3, 1, 0, 0);
  // Clears the first draw's calls, so every count below comes from the restore and the draw after
  // it.
  fake.calls.clear();
  RestoreListState(*list);
  EXPECT_EQ(CountOf("SetDescriptorHeaps"), 1);
  EXPECT_EQ(CountOf("SetGraphicsRootSignature"), 1);
  EXPECT_EQ(CountOf("SetComputeRootSignature"), 1);
  EXPECT_EQ(CountOf("IASetPrimitiveTopology"), 1);
  list->Draw(3, 1, 0, 0);
  EXPECT_EQ(CountOf("SetPipelineState"), 1);
  EXPECT_EQ(fake.Count("ID3D12GraphicsCommandList9::RSSetDepthBias"), 1);
  EXPECT_EQ(CountOf("IASetVertexBuffers"), 1);
  EXPECT_EQ(CountOf("SetGraphicsRootDescriptorTable"), 0) << "tables and constants are not rebound";
}

// A bound pipeline whose state cannot be made must not draw with whatever state was set before, so
// the call is dropped. The log line comes once per pipeline, not per draw. A compute pipeline
// without a state has its dispatches dropped in the same way.
TEST_F(DrawTest, ADrawWithoutAPipelineStateIsSkippedAndLoggedOncePerPipeline) {
  pipeline.vertexShader = "broken.vert";
  fake.FailCall("ID3D12Device2::CreatePipelineState", E_OUTOFMEMORY);
  list->BindPipeline(0, HandleOf(&pipeline));
  list->Draw(3, 1, 0, 0);
  list->Draw(3, 1, 0, 0);
  EXPECT_EQ(CountOf("DrawInstanced"), 0);
  EXPECT_EQ(LogCount("draws with pipeline broken.vert are skipped"), 1);

  Pipeline compute;
  compute.kind = 1;
  // Only names the pipeline in the log line; compute pipelines use the same field for it.
  compute.vertexShader = "empty.comp";
  list->BindPipeline(1, HandleOf(&compute));
  list->Dispatch(1, 1, 1);
  EXPECT_EQ(CountOf("Dispatch"), 0);
  EXPECT_EQ(LogCount("dispatches with pipeline empty.comp are skipped"), 1);
}

TEST_F(DrawTest, DispatchSetsTheComputeStateOnce) {
  Pipeline compute;
  compute.kind = 1;
  ID3D12PipelineState* state = nullptr;
  D3D12_COMPUTE_PIPELINE_STATE_DESC desc{};
  ASSERT_TRUE(SUCCEEDED(device->NativeDevice()->CreateComputePipelineState(&desc, __uuidof(ID3D12PipelineState),
                                                                           reinterpret_cast<void**>(&state))));
  // Takes over the reference the create call returned without adding another, so the pipeline
  // releases the state exactly once.
  compute.computeState.Attach(state);
  list->BindPipeline(1, HandleOf(&compute));
  list->Dispatch(4, 5, 6);
  list->Dispatch(1, 1, 1);
  EXPECT_THAT(Calls("SetPipelineState"), ElementsAre(ResourceText(state)));
  EXPECT_THAT(Calls("Dispatch"), ElementsAre("4 5 6", "1 1 1"));
}

// With no pipeline bound at all the draw goes through as it is. Only a bound pipeline that has no
// state makes it skip.
TEST_F(CommandListTest, WithoutAPipelineADrawSetsNothingFirst) {
  list->Draw(3, 1, 0, 0);
  EXPECT_EQ(CountOf("SetPipelineState"), 0);
  EXPECT_THAT(Calls("DrawInstanced"), ElementsAre("3 1 0 0"));
}

// The size runs from the offset to the end of the buffer, 600 - 100 = 500, and the index type
// picks the format: 1 is recorded as 42, 0 as 57. Handle 0 records nothing.
TEST_F(CommandListTest, TheIndexBufferIsBoundWithItsFormat) {
  BufferResource& ib = MakeBuffer(600, 0x40);
  const std::string at = fmt::format("{:#x}", BufferOf(ib.handle)->resource->GetGPUVirtualAddress() + 100);
  list->BindIndexBuffer(ib.handle, 100, 1);
  list->BindIndexBuffer(ib.handle, 100, 0);
  list->BindIndexBuffer(0, 0, 0);
  EXPECT_THAT(Calls("IASetIndexBuffer"), ElementsAre(at + " 500 42", at + " 500 57"));
  EXPECT_EQ(BufferOf(ib.handle)->state, D3D12_RESOURCE_STATE_INDEX_BUFFER);
}

// ------------------------------------------------------------------ copies

struct CopyCase {
  const char* name;
  std::uint32_t format;
  std::uint32_t width, height, layers;
  BufferImageCopy region;
  // True copies buffer to image, false image to buffer; the placeholders then swap their places in
  // the expected text.
  bool toImage;
  std::vector<std::string> textureCopies;  // with {img}, {buf} and {stg} for the resources
  // Copies between the buffer and the staging buffer, one for each row; empty when the buffer can
  // be used directly.
  std::vector<std::string> rowCopies;
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

class Copies : public CommandListTest, public ::testing::WithParamInterface<CopyCase> {};

// Puts real resource texts into an expected line. The search starts from the beginning after each
// replacement, so a value that contained its own placeholder would never finish.
std::string Fill(std::string text, const std::string& img, const std::string& buf, const std::string& stg) {
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"{img}", img}, {"{buf}", buf}, {"{stg}", stg}}) {
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key)) text.replace(at, key.size(), value);
  }
  return text;
}

// DirectX 12 takes a buffer footprint only with a row pitch that is a multiple of 256 and an
// offset that is a multiple of 512. A layer that meets both is copied directly; otherwise its rows
// go one by one through a staging buffer with a suitable pitch.
TEST_P(Copies, RePitchRowsThatDirectX12CannotTake) {
  const CopyCase& c = GetParam();
  ImageResource& image = MakeImage(c.format, kUsageTransferDst | kUsageTransferSrc | kUsageSampled, c.width, c.height,
                                   1, c.layers);
  BufferResource& buffer = MakeBuffer(1 << 20, 0x1 | 0x2);
  if (c.toImage) {
    list->CopyBufferToImage(buffer, image, 7, std::span(&c.region, 1));
  } else {
    list->CopyImageToBuffer(image, 6, buffer, std::span(&c.region, 1));
  }
  // Only the first staging buffer is named, so a case may expect at most one staged layer. Without
  // any, "none" takes its place in the text.
  const std::string stg = list->RetainedStagingBuffers().empty()
                              ? "none"
                              : ResourceText(list->RetainedStagingBuffers()[0].resource.Get());
  std::vector<std::string> copies, rows;
  for (const std::string& t : c.textureCopies) copies.push_back(Fill(t, Res(image.image), BufRes(buffer.handle), stg));
  for (const std::string& t : c.rowCopies) rows.push_back(Fill(t, Res(image.image), BufRes(buffer.handle), stg));
  EXPECT_EQ(Calls("CopyTextureRegion"), copies);
  EXPECT_EQ(Calls("CopyBufferRegion"), rows);
}

// A row length of 0 means the rows are packed to the extent's width; otherwise it is the distance
// between rows in texels.
BufferImageCopy Region(std::uint64_t offset, std::uint32_t rowLength, std::uint32_t width, std::uint32_t height,
                       std::uint32_t layers = 1, Offset3D at = {}) {
  BufferImageCopy r;
  r.bufferOffset = offset;
  r.rowLength = rowLength;
  r.subresource.layerCount = layers;
  r.imageOffset = at;
  r.imageExtent = {width, height, 1};
  return r;
}

// Worked sizes: 100 texels of 4 bytes make 400 a row, staged at pitch 512, while 64 make exactly
// 256. Block format 133 has 8 bytes for 4x4 texels, so 24x10 is 3 rows of 48 bytes, and a 2x2
// image still takes one whole block. Two layers of 64x3 are 768 bytes apart; 768 is no multiple of
// 512, so only the second layer is staged.
INSTANTIATE_TEST_SUITE_P(
    CommandList, Copies,
    ::testing::Values(
        CopyCase{"rgba8_100_wide_goes_through_staging",
                 kRgba8, 100, 2, 1, Region(0, 0, 100, 2), true,
                 {"to sub {img} 0 at 0 0 0 from footprint {stg} at 0 format 28 100x2x1 pitch 512 no box"},
                 {"{stg} 0 {buf} 0 400", "{stg} 512 {buf} 400 400"}},
        CopyCase{"rgba8_64_wide_at_512_copies_directly",
                 kRgba8, 64, 2, 1, Region(1024, 0, 64, 2), true,
                 {"to sub {img} 0 at 0 0 0 from footprint {buf} at 1024 format 28 64x2x1 pitch 256 no box"},
                 {}},
        CopyCase{"a_row_length_wider_than_the_extent_is_re_pitched",
                 kRgba8, 64, 1, 1, Region(0, 128, 64, 1), true,
                 {"to sub {img} 0 at 0 0 0 from footprint {stg} at 0 format 28 64x1x1 pitch 256 no box"},
                 {"{stg} 0 {buf} 0 256"}},
        CopyCase{"bc1_rows_round_up_to_blocks",
                 133, 24, 12, 1, Region(8, 0, 24, 10), true,
                 {"to sub {img} 0 at 0 0 0 from footprint {stg} at 0 format 71 24x12x1 pitch 256 no box"},
                 {"{stg} 0 {buf} 8 48", "{stg} 256 {buf} 56 48", "{stg} 512 {buf} 104 48"}},
        CopyCase{"a_bc1_image_under_a_block_takes_a_whole_block",
                 133, 2, 2, 1, Region(0, 0, 2, 2), true,
                 {"to sub {img} 0 at 0 0 0 from footprint {stg} at 0 format 71 4x4x1 pitch 256 no box"},
                 {"{stg} 0 {buf} 0 8"}},
        CopyCase{"a_bc1_image_under_a_block_reads_back_into_a_whole_block",
                 133, 1, 1, 1, Region(0, 0, 1, 1), false,
                 {"to footprint {stg} at 0 format 71 4x4x1 pitch 256 at 0 0 0 from sub {img} 0 box 0 0 0 1 1 1"},
                 {"{buf} 0 {stg} 0 8"}},
        CopyCase{"two_layers_take_subresources_by_layer",
                 kRgba8, 64, 2, 2, Region(0, 0, 64, 2, 2), true,
                 {"to sub {img} 0 at 0 0 0 from footprint {buf} at 0 format 28 64x2x1 pitch 256 no box",
                  "to sub {img} 1 at 0 0 0 from footprint {buf} at 512 format 28 64x2x1 pitch 256 no box"},
                 {}},
        CopyCase{"a_layer_off_the_placement_alignment_goes_through_staging",
                 kRgba8, 64, 3, 2, Region(0, 0, 64, 3, 2), true,
                 {"to sub {img} 0 at 0 0 0 from footprint {buf} at 0 format 28 64x3x1 pitch 256 no box",
                  "to sub {img} 1 at 0 0 0 from footprint {stg} at 0 format 28 64x3x1 pitch 256 no box"},
                 {"{stg} 0 {buf} 768 256", "{stg} 256 {buf} 1024 256", "{stg} 512 {buf} 1280 256"}},
        CopyCase{"image_to_buffer_copies_the_rows_back",
                 kRgba8, 100, 2, 1, Region(0, 0, 100, 2, 1, {0, 0, 0}), false,
                 {"to footprint {stg} at 0 format 28 100x2x1 pitch 512 at 0 0 0 from sub {img} 0 box 0 0 0 100 2 1"},
                 {"{buf} 0 {stg} 0 400", "{buf} 400 {stg} 512 400"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandListTest, AnUnalignedCopyWithoutAStagingBufferStopsTheRegion) {
  ImageResource& image = MakeImage(kRgba8, kUsageTransferDst, 100, 2, 1, 2);
  BufferResource& buffer = MakeBuffer(4096, 0x1);
  // Set after the image and buffer exist, as their creation goes through the same call.
  fake.FailCall("ID3D12Device::CreateCommittedResource", E_OUTOFMEMORY);
  // Two layers, both needing staging, yet one log line: the copy ends at the first layer that gets
  // no buffer.
  const BufferImageCopy region = Region(0, 0, 100, 2, 2);
  list->CopyBufferToImage(buffer, image, 7, std::span(&region, 1));
  EXPECT_EQ(LogCount("d3d12 backend: no staging buffer for an unaligned image copy"), 1) << "the region stops";
  EXPECT_EQ(CountOf("CopyTextureRegion"), 0);
}

// Three regions at offset 64 each need a staging buffer; when the second
// cannot be made none of the copy is recorded (no region left half done) and
// the submission reports the failure.
TEST_F(CommandListTest, AnImageCopyIsRecordedWholeOrNotAtAll) {
  ImageResource& image = MakeImage(kRgba8, kUsageTransferDst, 64, 4, 3);
  BufferResource& buffer = MakeBuffer(1 << 16, 0x1);
  BufferImageCopy regions[3];
  for (std::uint32_t mip = 0; mip < 3; ++mip) {
    // The mips shrink to 64x4, 32x2 and 16x1. Offset 64 is no multiple of 512, so each region
    // needs its own staging buffer.
    regions[mip] = Region(64, 0, 64 >> mip, std::max(1u, 4u >> mip));
    regions[mip].subresource.mip = mip;
  }
  enum class Failure { SecondCreation, NamedAllocation, None };
  // The success case runs last, which also shows that the failures before it do not carry over
  // into a new submission.
  for (const Failure failure : {Failure::SecondCreation, Failure::NamedAllocation, Failure::None}) {
    SCOPED_TRACE(static_cast<int>(failure));
    const bool fails = failure != Failure::None;
    fake.calls.clear();
    // Lets the first staging buffer be made and fails the second, the case in which a region could
    // already have been recorded.
    if (failure == Failure::SecondCreation) fake.FailCall("ID3D12Device::CreateCommittedResource", E_OUTOFMEMORY, 1, 1);
    if (failure == Failure::NamedAllocation) fake.failAllocations["hv copy staging"] = 1;
    std::size_t texture = 0, rows = 0, staged = 0;
    // Submit passes in its own recording, so the counts are taken inside the callback, and the
    // retained buffers are read from that list instead of the fixture's.
    const bool submitted = device->Submit([&](CommandList& recording) {
      recording.CopyBufferToImage(buffer, image, 7, regions);
      texture = static_cast<std::size_t>(CountOf("CopyTextureRegion"));
      rows = static_cast<std::size_t>(CountOf("CopyBufferRegion"));
      staged = static_cast<CommandListImpl&>(recording).RetainedStagingBuffers().size();
    });
    if (fails) {
      EXPECT_FALSE(submitted);
      EXPECT_EQ(texture, 0u);
      EXPECT_EQ(rows, 0u);
      EXPECT_EQ(staged, 0u);
      // The log is not cleared between rounds, so the second failure brings the total to 2.
      EXPECT_EQ(LogCount("d3d12 backend: no staging buffer for an unaligned image copy"),
                failure == Failure::SecondCreation ? 1 : 2);
    } else {
      EXPECT_TRUE(submitted);
      EXPECT_EQ(texture, 3u);
      // One row copy for each row of the three mips.
      EXPECT_EQ(rows, 4u + 2u + 1u) << "each region's rows go through its staging buffer";
      EXPECT_EQ(staged, 3u);
    }
  }
}

// A region that covers the whole mip is copied without a source box. Mip 1 of a 256 texel image is
// 128 wide, so the full region qualifies and the 64x32 part does not.
TEST_F(CommandListTest, AFullSizeImageCopyOfMipOneHasNoBox) {
  ImageResource& a = MakeImage(kRgba8, kUsageTransferSrc, 256, 256, 2);
  ImageResource& b = MakeImage(kRgba8, kUsageTransferDst, 256, 256, 2, 2);
  ImageCopy full;
  full.srcSubresource.mip = 1;
  // Mip 1 of layer 1. Subresources are numbered mip + layer * mip count, here 1 + 1 * 2 = 3.
  full.dstSubresource = {0, 1, 1, 1};
  full.extent = {128, 128, 1};
  ImageCopy part = full;
  part.srcOffset = {4, 0, 0};
  // A depth of 0 counts as 1, so the box ends at 4 + 64 = 68, 32 and 1.
  part.extent = {64, 32, 0};
  const ImageCopy regions[] = {full, part};
  list->CopyImage(a, 0, b, 0, regions);
  EXPECT_THAT(Calls("CopyTextureRegion"),
              ElementsAre("to sub " + Res(b.image) + " 3 at 0 0 0 from sub " + Res(a.image) + " 1 no box",
                          "to sub " + Res(b.image) + " 3 at 0 0 0 from sub " + Res(a.image) + " 1 box 4 0 0 68 32 1"));
  EXPECT_EQ(ImageOf(a.image)->state, D3D12_RESOURCE_STATE_COPY_SOURCE);
  EXPECT_EQ(ImageOf(b.image)->state, D3D12_RESOURCE_STATE_COPY_DEST);
}

// -------------------------------------------------------- clears and fills

TEST_F(CommandListTest, ClearColorImageTakesTheViewTheImageHas) {
  ImageResource& rt = MakeImage(kRgba8, kColorUsage);
  ImageResource& storage = MakeImage(kRgba8, kUsageStorage | kUsageSampled);
  ImageResource& plain = MakeImage(kRgba8, kUsageSampled);
  ClearColorValue c{};
  c.float32[0] = 0.25f;
  // The image is cleared as a render target and then moved to the state of the layout passed in.
  list->ClearColorImage(rt, 5, c, 1, 1);
  list->ClearColorImage(storage, 0, c, 1, 1);
  list->ClearColorImage(plain, 5, c, 1, 1);
  EXPECT_THAT(Calls("ClearRenderTargetView"), ElementsAre(Rtv(rt.image) + " 0.25 0 0 0 rects 0"));
  const Image& s = *ImageOf(storage.image);
  // DirectX 12 wants two descriptors for this clear: a GPU handle in the bound shader-visible heap
  // and a CPU handle in a heap that is not shader visible, which is why the image keeps both.
  EXPECT_THAT(Calls("ClearUnorderedAccessViewFloat"),
              ElementsAre(fmt::format("gpu {:#x} cpu {:#x} {} 0.25 0 0 0 rects 0", device->ViewHeap().Gpu(s.visibleUav).ptr,
                                      device->CpuViewHeap().Cpu(s.cpuUav).ptr, Res(storage.image))));
  EXPECT_EQ(LogCount("d3d12 backend: ClearColorImage on an image that is neither a colour attachment nor a storage "
                      "image"),
            1);
  EXPECT_EQ(static_cast<unsigned>(ImageOf(rt.image)->state), 0xc0u) << "then the layout's state";
  EXPECT_EQ(ImageOf(storage.image)->state, D3D12_RESOURCE_STATE_UNORDERED_ACCESS) << "layout 0 leaves it";
  // Without a usable view the call returns before any transition, even though layout 5 was asked
  // for.
  EXPECT_EQ(ImageOf(plain.image)->state, D3D12_RESOURCE_STATE_COMMON);
}

TEST_F(CommandListTest, FillBufferFillsWholeWordsUpToTheEnd) {
  BufferResource& b = MakeBuffer(10, 0x2);
  // A size of all ones means up to the end of the buffer. 10 bytes hold two whole words, so 8 are
  // copied and the last two stay as they were.
  list->FillBuffer(b, 0, ~std::uint64_t{0}, 0xA1B2C3D4u);
  ASSERT_EQ(list->RetainedStagingBuffers().size(), 1u);
  const std::string upload = ResourceText(list->RetainedStagingBuffers()[0].resource.Get());
  EXPECT_THAT(Calls("CopyBufferRegion"), ElementsAre(BufRes(b.handle) + " 0 " + upload + " 0 8"));
  const std::vector<std::uint8_t>& gpu = FakeOf<FakeResource>(BufferOf(b.handle)->resource.Get())->Memory();
  std::uint32_t words[2];
  std::memcpy(words, gpu.data(), 8);
  EXPECT_EQ(words[0], 0xA1B2C3D4u);
  EXPECT_EQ(words[1], 0xA1B2C3D4u);
  EXPECT_EQ(gpu[8], 0);

  // From offset 8 only 2 bytes remain, less than one word, so nothing is copied and the log line
  // appears.
  list->FillBuffer(b, 8, ~std::uint64_t{0}, 1);
  EXPECT_EQ(LogCount("d3d12 backend: FillBuffer: no upload buffer"), 1);
  list->FillBuffer(b, 10, 4, 1);
  EXPECT_EQ(LogCount("d3d12 backend: FillBuffer: no upload buffer"), 1) << "an offset past the end does nothing";
}

// A size that is not a multiple of 4 fills and copies only its whole words;
// an upload-heap buffer, which a copy cannot write, is refused.
TEST_F(CommandListTest, FillBufferCopiesOnlyTheWordsItFilled) {
  BufferResource& b = MakeBuffer(10, 0x2);
  BufferResource& upload = MakeBuffer(16, 0x1 | 0x2, true);
  // Makes sure the buffer really lies in the upload heap; otherwise the refusal below would not be
  // tested.
  ASSERT_EQ(BufferOf(upload.handle)->heap, BufferHeap::Upload);
  list->FillBuffer(b, 0, 10, 0xFFFFFFFFu);
  ASSERT_EQ(list->RetainedStagingBuffers().size(), 1u);
  const std::string staging = ResourceText(list->RetainedStagingBuffers()[0].resource.Get());
  EXPECT_THAT(Calls("CopyBufferRegion"), ElementsAre(BufRes(b.handle) + " 0 " + staging + " 0 8"));
  const std::vector<std::uint8_t>& gpu = FakeOf<FakeResource>(BufferOf(b.handle)->resource.Get())->Memory();
  EXPECT_EQ(gpu[7], 0xFF);
  EXPECT_EQ(gpu[8], 0) << "the bytes past the last whole word keep their contents";
  EXPECT_EQ(gpu[9], 0);

  fake.calls.clear();
  list->FillBuffer(upload, 0, 16, 1);
  EXPECT_EQ(CountOf("CopyBufferRegion"), 0);
  // The refusal comes before state tracking, so not even a barrier is recorded.
  EXPECT_EQ(CountOf("ResourceBarrier"), 0);
  EXPECT_EQ(LogCount("d3d12 backend: FillBuffer on an upload-heap buffer"), 1);
}

// ------------------------------------------------------ queries and labels

TEST_F(CommandListTest, TimestampsBelowThePoolsCountAreWrittenAndResolved) {
  QueryPool pool;
  pool.count = 4;
  list->WriteTimestamp(HandleOf(&pool), 3);
  // The pool holds indices 0 to 3, so index 4 is dropped, as is the call without a pool.
  list->WriteTimestamp(HandleOf(&pool), 4);
  list->WriteTimestamp(0, 0);
  EXPECT_THAT(Calls("EndQuery"), ElementsAre("2 3"));
  // Each timestamp is resolved right after it is written, to its own slot of 8 bytes: 3 * 8 = 24.
  // The destination reads 0x0 because this pool was given no buffer.
  EXPECT_THAT(Calls("ResolveQueryData"), ElementsAre("2 3 1 0x0 24"));
}

// The call exists from List1 on. On a list of level 0 it is dropped without an error.
TEST_F(CommandListTest, DepthBoundsNeedList1) {
  list->SetDepthBounds(0.25f, 0.75f);
  EXPECT_THAT(fake.ArgsOf("ID3D12GraphicsCommandList1::OMSetDepthBounds"), ElementsAre("0.25 0.75"));
  fake.caps.listLevel = 0;
  Make();
  list->SetDepthBounds(0.25f, 0.75f);
  EXPECT_EQ(fake.Count("ID3D12GraphicsCommandList1::OMSetDepthBounds"), 0);
}

TEST_F(CommandListTest, LabelsAreEventsAndMarkersUpToFiveHundredTwelve) {
  list->BeginLabel("alone");
  list->EndLabel();
  // The recorded size 6 is the five letters with the terminating zero.
  EXPECT_THAT(Calls("BeginEvent"), ElementsAre("1 6 alone"));
  EXPECT_EQ(fake.Count("ID3D12GraphicsCommandList2::WriteBufferImmediate"), 0) << "no marker list";

  ASSERT_FALSE(device->MarkerListsForTests().empty());
  MarkerList& markers = device->MarkerListsForTests()[0];
  markers.stamp = 77;
  markers.count = 0;
  // Until a marker list is attached, labels are recorded as events only.
  list->AttachMarkers(&markers);
  fake.calls.clear();
  list->BeginLabel("outer");
  list->BeginLabel("inner");
  list->EndLabel();
  list->EndLabel();
  EXPECT_EQ(markers.count, 2u);
  EXPECT_STREQ(markers.names[1], "inner");
  // Each label owns 8 bytes: the stamp goes to the first 4 when it begins and to the last 4 when
  // it ends. Inner has index 1, so it writes at 8 and 12, and it ends before outer writes at 4.
  // Mode 1 marks the begin, mode 2 the end.
  EXPECT_THAT(fake.ArgsOf("ID3D12GraphicsCommandList2::WriteBufferImmediate"),
              ElementsAre(fmt::format("{:#x} 77 mode 1", markers.gpu), fmt::format("{:#x} 77 mode 1", markers.gpu + 8),
                          fmt::format("{:#x} 77 mode 2", markers.gpu + 12),
                          fmt::format("{:#x} 77 mode 2", markers.gpu + 4)));

  // Fills the list, so the next label gets no slot. Its event is still recorded.
  markers.count = 512;
  fake.calls.clear();
  list->BeginLabel("the 513th");
  list->EndLabel();
  // One end more than there are labels. The event call goes through, but no marker is written
  // since none is open.
  list->EndLabel();
  EXPECT_EQ(CountOf("BeginEvent"), 1);
  EXPECT_EQ(CountOf("EndEvent"), 2);
  EXPECT_EQ(fake.Count("ID3D12GraphicsCommandList2::WriteBufferImmediate"), 0);
  EXPECT_EQ(markers.count, 512u);
}

TEST_F(CommandListTest, ResetBindsTheHeapsTheRootSignatureAndTheTopology) {
  // Called again because the fixture cleared the calls of its own Reset. A DirectX 12 list starts
  // without heaps, root signatures or topology, so each recording has to set them before its first
  // draw.
  list->Reset();
  // Both heaps, views and samplers, go in one call, because a later SetDescriptorHeaps replaces
  // the earlier ones.
  EXPECT_THAT(Calls("SetDescriptorHeaps"), ElementsAre("2"));
  EXPECT_THAT(Calls("SetGraphicsRootSignature"), ElementsAre(ResourceText(device->RootSignature())));
  EXPECT_THAT(Calls("SetComputeRootSignature"), ElementsAre(ResourceText(device->RootSignature())));
  EXPECT_THAT(Calls("IASetPrimitiveTopology"), ElementsAre("4"));
  EXPECT_TRUE(device->FrameContexts()[0].commandList->IsD3D12());
}

}  // namespace
}  // namespace hv::gpu::d3d12

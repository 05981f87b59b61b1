// The host's frames on the tests' runtime: the swapchain sizes and formats
// (pure tables), what the runtime receives, the wait with its pacing trace,
// the eyes, head and floor, and the layers of a frame.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "xr/host/xr_session_fixture.h"

namespace hv::xr {
namespace {

using test_session::FakeRuntimeScript;
using test_session::SessionRig;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// One row of the eye image size table, for one dimension, since width and height go through the
// same function. The rows together fix the order of the steps: clamp the scale to 0.5..2,
// multiply, round, raise to at least 16, and cap at the runtime's maximum last.
struct SizeCase {
  std::uint32_t recommended;
  std::uint32_t maximum;
  // May lie outside the accepted range on purpose: 3.0 counts as 2, so 1440 gives 2880, and 0.1
  // counts as 0.5, so 1440 gives 720.
  float scale;
  std::uint32_t expected;
};

class EyeSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(EyeSize, ScalesClampsAndRounds) {
  const SizeCase& c = GetParam();
  EXPECT_EQ(EyeImageSize(c.recommended, c.maximum, c.scale), c.expected);
}

// The row with maximum 12 pins the order of the last two steps. 20 at scale 1 is already above 16
// and is still cut to 12, so the lower bound must not lift the result past what the runtime
// accepts.
INSTANTIATE_TEST_SUITE_P(Table, EyeSize,
                         ::testing::Values(SizeCase{1440, 4000, 3.0f, 2880},  // scale 3 is 2
                                           SizeCase{1440, 2000, 3.0f, 2000},  // capped at the maximum
                                           SizeCase{1440, 4000, 0.1f, 720},   // scale 0.1 is 0.5
                                           SizeCase{20, 4000, 0.5f, 16},      // 10 becomes 16
                                           SizeCase{20, 12, 1.0f, 12},        // the maximum below 16 wins
                                           SizeCase{1001, 4000, 0.5f, 501},   // 500.5 rounds away from zero
                                           SizeCase{1832, 4000, 1.0f, 1832}));

// One row of the format choice: what the runtime offers, and the pair of numbers expected back.
// The runtime is given its own API's number, while the rest of the program works with the Vulkan
// one.
struct FormatCase {
  // In the runtime's order, which must not decide the choice: {44, 37, 97, 50, 43} gives 43
  // although it comes last.
  std::vector<std::int64_t> offered;
  // Says how the offered numbers are read: as DXGI formats when true, as Vulkan formats when
  // false.
  bool d3d12;
  bool found;
  // The number to create the swapchain with. In a Vulkan row it equals the Vulkan field; in a
  // DirectX 12 row the two differ, as with 28 and 37.
  std::int64_t runtime;
  std::uint32_t vulkan;
};

class SwapchainFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(SwapchainFormat, TakesTheFirstPreferredOffered) {
  const FormatCase& c = GetParam();
  // Starts at a value no row expects, so that a choice which reports success without writing its
  // outputs is caught.
  std::int64_t runtime = -1;
  std::uint32_t vulkan = 0;
  EXPECT_EQ(ChooseSwapchainFormat(c.offered, c.d3d12, runtime, vulkan), c.found);
  // Without a match only the return value is checked. What the two outputs then hold is not part
  // of the contract, and callers must not read them.
  if (c.found) {
    EXPECT_EQ(runtime, c.runtime);
    EXPECT_EQ(vulkan, c.vulkan);
  }
}

// Rows two to four drop the winner each time, which shows the preference 43, 50, 97. The numbers
// of one API must not match in the other: 29 is refused in a Vulkan row but taken in the last row,
// where the 43 beside it is passed over as a DXGI number.
INSTANTIATE_TEST_SUITE_P(Table, SwapchainFormat,
                         ::testing::Values(FormatCase{{44}, false, true, 44, 44},
                                           FormatCase{{44, 37, 97, 50, 43}, false, true, 43, 43},
                                           FormatCase{{44, 37, 97, 50}, false, true, 50, 50},
                                           FormatCase{{44, 37, 97}, false, true, 97, 97},
                                           FormatCase{{1, 2, 45, 29}, false, false, 0, 0},
                                           FormatCase{{}, false, false, 0, 0},
                                           FormatCase{{87, 28}, true, true, 28, 37},
                                           FormatCase{{43, 29}, true, true, 29, 43}));

// The input is the runtime's period in nanoseconds, the result is in seconds. 4000000 ns would be
// 250 Hz and becomes 1/240 s; 50000000 ns would be 20 Hz and becomes 1/30 s. A period of 0 lands
// on the short end, so a later division by the period stays finite.
TEST(DisplayPeriod, IsClampedTo240And30Hz) {
  EXPECT_DOUBLE_EQ(ClampDisplayPeriod(4000000), 1.0 / 240.0);
  EXPECT_DOUBLE_EQ(ClampDisplayPeriod(5000000), 0.005);  // 200 Hz is inside the range
  EXPECT_DOUBLE_EQ(ClampDisplayPeriod(50000000), 1.0 / 30.0);
  EXPECT_DOUBLE_EQ(ClampDisplayPeriod(11111111), 0.011111111);
  EXPECT_DOUBLE_EQ(ClampDisplayPeriod(0), 1.0 / 240.0);
}

TEST(Orientation, HalfWayTakesTheShorterArc) {
  // Eyes at +170 and -170 degrees of yaw: half way along the shorter arc
  // is 180 degrees, not 0.
  const auto yaw = [](float degrees) {
    // A quaternion holds half the rotation angle, so degrees become radians over 360 instead of
    // 180: 170 degrees of yaw gives h = 85 degrees.
    const float h = degrees * 3.14159265f / 360.0f;
    return std::array<float, 4>{0.0f, std::sin(h), 0.0f, std::cos(h)};
  };
  // The two quaternions are about (0, 0.996, 0, 0.087) and (0, -0.996, 0, 0.087). Added as they
  // are, the y parts cancel and the result is yaw 0, facing backwards. Their dot product is
  // negative, so one has to be negated first, which leaves y and gives 180 degrees.
  const auto mid = HalfWayOrientation(yaw(170.0f), yaw(-170.0f));
  // The sign is left open because a quaternion and its negative are the same rotation, and either
  // input may be the one that was negated.
  EXPECT_NEAR(std::fabs(mid[1]), 1.0f, 1e-5f);
  EXPECT_NEAR(mid[3], 0.0f, 1e-5f);
  const auto near = HalfWayOrientation(yaw(10.0f), yaw(30.0f));
  const auto expected = yaw(20.0f);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(near[i], expected[i], 1e-5f) << i;
  // Equal inputs are the degenerate case for an interpolation that divides by the sine of the
  // angle between them; the result must be the input and not NaN.
  const auto same = HalfWayOrientation(yaw(10.0f), yaw(10.0f));
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(same[i], yaw(10.0f)[i], 1e-6f) << i;
  // A quaternion of length zero cannot be normalised, and one with NaN has no usable length. Both
  // become the identity, so no broken orientation travels on into a view or a layer.
  EXPECT_EQ(NormalisedOrientation({0, 0, 0, 0}), (std::array<float, 4>{0, 0, 0, 1}));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(NormalisedOrientation({nan, 0, 0, 1}), (std::array<float, 4>{0, 0, 0, 1}));
}

// The order of creation is also the index used across these tests: 0 left eye, 1 right eye, 2 HUD,
// 3 virtual screen. Only the eye images follow the recommended size; the other two are 1920x1080
// whatever the headset recommends.
TEST(Swapchains, TheRuntimeReceivesFourWithTheirUsageAndSizes) {
  SessionRig s;
  // The script is changed through this callback because the sizes are read while the session
  // starts; setting them afterwards would come too late for the swapchains.
  ASSERT_TRUE(s.Start([](FakeRuntimeScript& sc) {
    sc.recommendedWidth = 1832;
    sc.recommendedHeight = 1920;
  }));
  EXPECT_THAT(s.log.Lines("info"), Contains("vr: left eye swapchain 1832x1920, format 43, 3 images"));
  EXPECT_THAT(s.log.Lines("info"), Contains("vr: right eye swapchain 1832x1920, format 43, 3 images"));
  EXPECT_THAT(s.log.Lines("info"), Contains("vr: HUD swapchain 1920x1080, format 43, 3 images"));
  EXPECT_THAT(s.log.Lines("info"), Contains("vr: virtual screen swapchain 1920x1080, format 43, 3 images"));
  const auto& chains = s.runtime().record.swapchains;
  ASSERT_EQ(chains.size(), 4u);
  for (const auto& c : chains) {
    EXPECT_EQ(c.usage, 0x21u);
    EXPECT_EQ(c.createFlags, 0u);
    EXPECT_EQ(c.format, 43);
    EXPECT_EQ(c.sampleCount, 1u);
    EXPECT_EQ(c.faceCount, 1u);
    EXPECT_EQ(c.arraySize, 1u);
    EXPECT_EQ(c.mipCount, 1u);
  }
  // One view per runtime image, at the same index: AcquireTarget picks image and view with the one
  // index the runtime returns.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(s.host.swapchains[i].views.size(), 3u);
    for (VkImageView v : s.host.swapchains[i].views) EXPECT_NE(v, VK_NULL_HANDLE);
  }
  EXPECT_EQ(chains[2].width, 1920u);
  EXPECT_EQ(chains[3].height, 1080u);
}

TEST(Swapchains, OnlyTheLastFormatOfferedIsTaken) {
  SessionRig s;
  // The scale of 3 is limited to 2 on this path as well, so the logged 2880x3200 is twice the
  // recommended size in each direction. With a single format on offer, the least of the
  // preferences has to do.
  ASSERT_TRUE(s.Start([](FakeRuntimeScript& sc) { sc.swapchainFormats = {44}; }, 3.0f));
  EXPECT_THAT(s.log.Lines("info"), Contains("vr: left eye swapchain 2880x3200, format 44, 3 images"));
  EXPECT_EQ(s.runtime().record.swapchains[0].format, 44);
}

// A view that cannot be made must not reach the renderer as a null handle:
// the swapchain fails, with the views it made and the swapchain itself
// destroyed.
TEST(Swapchains, AFailedImageViewFailsTheSwapchain) {
  // The hook is set before Start, since the views are made while the session starts.
  SessionRig s;
  int calls = 0;
  // The second view of the right eye (three images a swapchain).
  s.host.createImageView = [&](const VkImageViewCreateInfo& info, VkImageView& view) {
    // The count starts at 0 and goes on across swapchains: calls 0 to 2 are the left eye's views,
    // 3 and 4 the right eye's first two. So one right view already exists when this one fails, and
    // the host has to undo it.
    if (calls++ == 4) return VK_ERROR_OUT_OF_HOST_MEMORY;
    return vkCreateImageView(s.t.context.device, &info, nullptr, &view);
  };
  // The start as a whole fails: a session with only some of its swapchains is not kept.
  EXPECT_FALSE(s.Start());
  EXPECT_EQ(s.host.ErrorText(), "cannot create the eye swapchains");
  EXPECT_THAT(s.log.Lines("error"),
              Contains("vr: right eye swapchain: cannot create an image view (Vulkan result -1)"));
  // Both the views and the handle are cleared, so that a later Shutdown does not destroy them a
  // second time.
  EXPECT_THAT(s.host.swapchains[1].views, IsEmpty());
  EXPECT_EQ(s.host.swapchains[1].handle, 0u);
  const auto& r = s.runtime().record;
  // Two and not four: the host stops at the first swapchain that fails, and the HUD and the
  // virtual screen are not attempted.
  ASSERT_EQ(r.swapchains.size(), 2u);
  // Only the right eye's swapchain is gone at this point. The lookup asks for the key first
  // because the map has no entry for a kind that was not destroyed, and at() would throw.
  EXPECT_EQ(r.destroyed.count("swapchain") != 0 ? r.destroyed.at("swapchain") : 0, 1);
  // The left eye's views and swapchain go with Shutdown; the Vulkan layer
  // reports any view left behind when the context goes.
  s.host.Shutdown();
  // Compares the counts per kind of object, so one leaked or twice destroyed object of any
  // recorded kind fails the test.
  EXPECT_EQ(r.created, r.destroyed);
}

// The DirectX 12 session: the binding carries the device and queue given,
// the swapchains take the DXGI number of the first preferred format offered
// and keep the runtime's resources (no Vulkan images or views), and an
// acquired image names its resource. A binding without a device is refused
// by the runtime and the start fails with its text. Through our own loader:
// Debian's validation layer is built without DirectX 12 and refuses the
// binding's structure as unknown.
TEST(SwapchainsD3D12, TheSessionStartsOnTheBindingWithDxgiFormats) {
  hv::test::xr::XrRig rig(hv::test::xr::RigLoader::kOwn);
  hv::test::LogCapture log;
  auto& script = rig.runtime().script;
  script.recommendedWidth = 1832;
  script.recommendedHeight = 1920;
  // The preferred format is put second, so taking simply the first one offered would give 28 and
  // fail.
  script.swapchainFormats = {28, 91};  // R8G8B8A8_UNORM, B8G8R8A8_UNORM_SRGB
  {
    // The refused host has its own scope and is shut down before the real one starts. Its objects
    // are still in the runtime's record, so the comparison of created and destroyed at the end
    // covers the failed start too.
    Host refused;
    ASSERT_TRUE(refused.Init("Halvane (hv-port)", true)) << refused.ErrorText();
    EXPECT_FALSE(refused.BeginSessionD3D12(nullptr, nullptr, 1.0f));
    EXPECT_THAT(refused.ErrorText(), ::testing::HasSubstr("XR_ERROR_GRAPHICS_DEVICE_INVALID"));
    refused.Shutdown();
  }
  // Only the addresses matter: the test checks that the pointers arrive at the runtime unchanged,
  // so plain integers are enough.
  int device = 0, queue = 0;  // stand-ins for the ID3D12Device and queue
  Host host;
  ASSERT_TRUE(host.Init("Halvane (hv-port)", true)) << host.ErrorText();
  ASSERT_TRUE(host.BeginSessionD3D12(&device, &queue, 1.0f)) << host.ErrorText();
  const auto& runtime = rig.runtime();
  EXPECT_TRUE(runtime.d3d12Session);
  EXPECT_EQ(runtime.boundD3D12Device, &device);
  EXPECT_EQ(runtime.boundD3D12Queue, &queue);
  EXPECT_THAT(log.Lines("info"), Contains("vr: left eye swapchain 1832x1920, DXGI format 91, 3 images"));
  EXPECT_THAT(log.Lines("info"), Contains("vr: virtual screen swapchain 1920x1080, DXGI format 91, 3 images"));
  const auto& chains = runtime.record.swapchains;
  ASSERT_EQ(chains.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE("swapchain " + std::to_string(i));
    EXPECT_EQ(chains[i].format, 91);
    EXPECT_EQ(chains[i].usage, 0x21u);
    const SwapchainImages& made = host.swapchains[i];
    // The host stores the Vulkan number even here, while the runtime was given DXGI 91. A target
    // therefore describes its format in the same terms for both APIs.
    EXPECT_EQ(made.format, 50u) << "the Vulkan number of B8G8R8A8_SRGB";
    // The resources stay in the runtime's order, because the index it returns on acquire selects
    // from this list.
    EXPECT_EQ(made.d3d12Images, chains[i].d3d12Resources);
    EXPECT_EQ(made.d3d12Images.size(), 3u);
    EXPECT_THAT(made.images, IsEmpty());
    EXPECT_THAT(made.views, IsEmpty());
  }

  // The session runs only once READY has been polled and answered; before that, the runtime would
  // not lend images.
  rig.runtime().QueueState(XR_SESSION_STATE_READY);
  host.PollEvents();
  ASSERT_TRUE(host.IsSessionRunning());
  SwapchainImages& hud = host.swapchains[2];
  VrTarget target;
  ASSERT_TRUE(host.AcquireTarget(hud, {0.0f, 0.0f, 1.0f, 1.0f}, target));
  EXPECT_EQ(target.resource, hud.d3d12Images[hud.acquiredIndex]);
  EXPECT_NE(target.resource, nullptr);
  // The Vulkan handles stay null, so a target carries either a resource or an image with its view,
  // not both.
  EXPECT_EQ(target.image, VK_NULL_HANDLE);
  EXPECT_EQ(target.view, VK_NULL_HANDLE);
  EXPECT_EQ(target.format, 50u);
  EXPECT_EQ(target.width, 1920u);
  host.ReleaseImage(hud);
  host.Shutdown();
  EXPECT_EQ(runtime.record.created, runtime.record.destroyed);
}

TEST(FrameWait, PeriodsAreClampedAndTheFirstIsLoggedOnce) {
  SessionRig s;
  // One period per wait, in order: 0, 250 Hz, 20 Hz and about 90 Hz. The first is no real period,
  // the next two lie outside the accepted range on either side, and the last passes unchanged.
  ASSERT_TRUE(s.StartFocused([](FakeRuntimeScript& sc) { sc.displayPeriods = {0, 4000000, 50000000, 11111111}; }));
  ASSERT_TRUE(s.host.WaitFrame());
  EXPECT_DOUBLE_EQ(s.host.predictedDisplayPeriod, 1.0 / 240.0);
  // The clamped value is already in use here, but a runtime that reports 0 has given no period, so
  // the single log line is kept for the first real one.
  EXPECT_THAT(s.log.LinesStartingWith("vr pacing: runtime display period"), IsEmpty());
  ASSERT_TRUE(s.host.WaitFrame());
  EXPECT_DOUBLE_EQ(s.host.predictedDisplayPeriod, 1.0 / 240.0);
  ASSERT_TRUE(s.host.WaitFrame());
  EXPECT_DOUBLE_EQ(s.host.predictedDisplayPeriod, 1.0 / 30.0);
  ASSERT_TRUE(s.host.WaitFrame());
  // The line shows what the runtime said, 4.000 ms or 250.0 Hz, and not the 1/240 s the host works
  // with. The later periods of 50 ms and 11.1 ms add no second line.
  EXPECT_THAT(s.log.LinesStartingWith("vr pacing: runtime display period"),
              ElementsAre("vr pacing: runtime display period 4.000 ms (250.0 Hz)"));
  // Without the trace switch no frame line.
  EXPECT_THAT(s.log.LinesStartingWith("vr pacing: frame"), IsEmpty());
  // A failed wait keeps the period and says false.
  s.runtime().script.results["xrWaitFrame"] = XR_ERROR_RUNTIME_FAILURE;
  // The period left from the fourth wait stays, so code that still reads it after a failure has a
  // usable step and not 0.
  EXPECT_FALSE(s.host.WaitFrame());
  EXPECT_DOUBLE_EQ(s.host.predictedDisplayPeriod, 0.011111111);
  s.runtime().script.results.erase("xrWaitFrame");
}

// Start, unlike StartFocused, leaves the session created but not running. Waiting then would be a
// call order error in OpenXR, so the host has to answer by itself.
TEST(FrameWait, NotRunningIsFalseWithoutACall) {
  SessionRig s;
  ASSERT_TRUE(s.Start());
  EXPECT_FALSE(s.host.WaitFrame());
  EXPECT_THAT(s.runtime().record.calls, Not(Contains("xrWaitFrame")));
}

// A wait is traced for any of three reasons: it is among the first four, its index is a multiple
// of 60, or its period differs from the one before. The total is limited so that an unsteady
// runtime cannot fill the log.
TEST(FrameWait, TheTraceWritesEarlyFramesMultiplesOf60AndChangesUpTo256) {
  SessionRig s;
  // Set before the session starts, so that the very first wait is traced as frame 0.
  s.host.renderTrace = true;
  const bool started = s.StartFocused([](FakeRuntimeScript& sc) {
    sc.displayPeriods.assign(130, 11111111);
    // One odd period makes two changes, into it at frame 100 and back at frame 101, so both
    // indices are expected below.
    sc.displayPeriods[100] = 13888888;
    sc.displayPeriods.push_back(11111111);
  });
  ASSERT_TRUE(started);
  std::vector<std::string> indices;
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(s.host.WaitFrame());
  for (const std::string& line : s.log.LinesStartingWith("vr pacing: frame ")) {
    // The prefix "vr pacing: frame " is 17 characters long, so the index starts at 17 and runs to
    // the next space.
    indices.push_back(line.substr(17, line.find(' ', 17) - 17));
  }
  EXPECT_THAT(indices, ElementsAre("0", "1", "2", "3", "60", "100", "101", "120", "180"));
  EXPECT_THAT(s.log.Lines("info"), Contains(::testing::StartsWith("vr pacing: frame 100 period 13.889 ms wait ")));
  EXPECT_THAT(s.log.Lines("info"), Contains(::testing::EndsWith("should render true")));
  // Every period different: the 256th line closes the trace.
  std::vector<XrDuration> changing;
  // The period alternates between 10 ms and 10.001 ms, so each wait counts as a change and even
  // one microsecond is enough. The list is long enough for the 200 waits made before and the 400
  // to come.
  for (int i = 0; i < 600; ++i) changing.push_back(10000000 + (i % 2) * 1000);
  s.runtime().script.displayPeriods = changing;
  for (int i = 0; i < 400; ++i) ASSERT_TRUE(s.host.WaitFrame());
  // The nine lines from the first part count towards the limit, so 247 of these 400 waits are
  // still written. The closing message starts with "vr pacing: trace" and is not among the lines
  // counted here.
  EXPECT_EQ(s.log.LinesStartingWith("vr pacing: frame ").size(), 256u);
  EXPECT_THAT(s.log.Lines("info"), Contains("vr pacing: trace limit reached (256 waits)"));
}

TEST(FrameBegin, ASuccessCodeOpensTheFrameAndAnErrorDoesNot) {
  SessionRig s;
  // XR_FRAME_DISCARDED is a success code other than XR_SUCCESS: the runtime dropped an earlier
  // frame but did open this one. Comparing with XR_SUCCESS alone would leave it without its
  // xrEndFrame.
  ASSERT_TRUE(s.StartFocused([](FakeRuntimeScript& sc) { sc.beginFrameResult = XR_FRAME_DISCARDED; }));
  ASSERT_TRUE(s.host.WaitFrame());
  EXPECT_TRUE(s.host.BeginFrame());
  EXPECT_TRUE(s.host.frameOpen);
  // Ending with no layers is valid and still needed: an opened frame must be closed before the
  // next can proceed in order.
  s.host.EndFrame(FrameLayers{});
  EXPECT_FALSE(s.host.frameOpen);
  s.runtime().script.beginFrameResult = XR_ERROR_CALL_ORDER_INVALID;
  ASSERT_TRUE(s.host.WaitFrame());
  EXPECT_FALSE(s.host.BeginFrame());
  // An error means there is no frame to end, so the flag stays false and a following EndFrame
  // sends nothing.
  EXPECT_FALSE(s.host.frameOpen);
  EXPECT_THAT(s.log.LinesStartingWith("vr: xrBeginFrame failed: "), ::testing::SizeIs(1));
}

TEST(FrameViews, EyesHeadAndFloor) {
  SessionRig s;
  ASSERT_TRUE(s.StartFocused([](FakeRuntimeScript& sc) {
    // The orientation has length 2 on purpose; it must come out as w = 1, since later maths
    // expects unit quaternions.
    sc.eyePoses[0] = {{0, 0, 0, 2}, {-0.03f, 1.6f, 0.0f}};
    // The head located in STAGE serves only for its height above the floor. The orientation bit is
    // missing here and must not matter.
    sc.locations["VIEW in STAGE"] = {XR_SPACE_LOCATION_POSITION_VALID_BIT | XR_SPACE_LOCATION_POSITION_TRACKED_BIT,
                                     {{0, 0, 0, 1}, {0, 1.7f, 0}}};
    // The head's own pose comes from LOCAL, the same space the layers are submitted in. Its height
    // of 1.5 differs from the 1.7 in STAGE, so a mix-up of the two spaces shows.
    sc.locations["VIEW in LOCAL"] = {XR_SPACE_LOCATION_ORIENTATION_VALID_BIT | XR_SPACE_LOCATION_POSITION_VALID_BIT,
                                     {{0, 0, 0, 1}, {0.5f, 1.5f, 0.25f}}};
  }));
  ASSERT_TRUE(s.host.WaitFrame());
  s.host.LocateViews();
  ASSERT_TRUE(s.host.viewsValid);
  const EyeView& left = s.host.views[0];
  EXPECT_EQ(left.orientation, (std::array<float, 4>{0, 0, 0, 1}));
  EXPECT_EQ(left.position, (std::array<float, 3>{-0.03f, 1.6f, 0.0f}));
  // The angles are in the order left, right, up, down, in radians and signed, so left and down are
  // negative. The tangents follow the same order.
  EXPECT_EQ(left.angles, (std::array<float, 4>{-0.8f, 0.7f, 0.75f, -0.85f}));
  EXPECT_NEAR(left.tangents[0], std::tan(-0.8f), 1e-6f);
  EXPECT_NEAR(left.tangents[3], std::tan(-0.85f), 1e-6f);
  EXPECT_TRUE(s.host.floorKnown);
  EXPECT_FLOAT_EQ(s.host.headHeight, 1.7f);
  // Index 2 is the head; 0 and 1 are the eyes.
  EXPECT_EQ(s.host.views[2].position, (std::array<float, 3>{0.5f, 1.5f, 0.25f}));
}

// One row on when the floor counts as known. The height is read only if its position is both valid
// and tracked and the number is finite, since a merely valid position may be the runtime's
// estimate.
struct FloorCase {
  // Becomes part of the test's name, where GoogleTest accepts only letters, digits and
  // underscores; hence no spaces, unlike the case names that go to SCOPED_TRACE.
  const char* name;
  XrSpaceLocationFlags flags;
  float height;
  bool known;
};

class FrameFloor : public ::testing::TestWithParam<FloorCase> {};

TEST_P(FrameFloor, NeedsPositionValidTrackedAndFinite) {
  const FloorCase& c = GetParam();
  SessionRig s;
  ASSERT_TRUE(s.StartFocused([&](FakeRuntimeScript& sc) {
    sc.locations["VIEW in STAGE"] = {c.flags, {{0, 0, 0, 1}, {0, c.height, 0}}};
  }));
  ASSERT_TRUE(s.host.WaitFrame());
  s.host.LocateViews();
  EXPECT_EQ(s.host.floorKnown, c.known);
}

constexpr XrSpaceLocationFlags kValid = XR_SPACE_LOCATION_POSITION_VALID_BIT;
constexpr XrSpaceLocationFlags kTracked = XR_SPACE_LOCATION_POSITION_TRACKED_BIT;

INSTANTIATE_TEST_SUITE_P(Table, FrameFloor,
                         ::testing::Values(FloorCase{"Tracked", kValid | kTracked, 1.6f, true},
                                           FloorCase{"NotTracked", kValid, 1.6f, false},
                                           FloorCase{"NotValid", kTracked, 1.6f, false},
                                           FloorCase{"Infinite", kValid | kTracked,
                                                     std::numeric_limits<float>::infinity(), false},
                                           FloorCase{"NaN", kValid | kTracked,
                                                     std::numeric_limits<float>::quiet_NaN(), false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FrameViews, WithoutStageTheFloorStaysUnknown) {
  SessionRig s;
  ASSERT_TRUE(s.StartFocused([](FakeRuntimeScript& sc) {
    // STAGE is an optional space in OpenXR. A runtime without it must still start and give valid
    // views; only the floor height is missing.
    sc.referenceSpaces = {XR_REFERENCE_SPACE_TYPE_VIEW, XR_REFERENCE_SPACE_TYPE_LOCAL};
  }));
  ASSERT_TRUE(s.host.WaitFrame());
  s.host.LocateViews();
  EXPECT_TRUE(s.host.viewsValid);
  EXPECT_FALSE(s.host.floorKnown);
}

TEST(FrameViews, OrientationInvalidViewsStayInvalid) {
  SessionRig s;
  // With the position bit alone there is no direction to render in, so the views as a whole are
  // invalid. A missing position is milder and leaves them valid.
  ASSERT_TRUE(s.StartFocused([](FakeRuntimeScript& sc) { sc.viewStateFlags = XR_VIEW_STATE_POSITION_VALID_BIT; }));
  ASSERT_TRUE(s.host.WaitFrame());
  s.host.LocateViews();
  EXPECT_FALSE(s.host.viewsValid);
  s.runtime().script.viewStateFlags = XR_VIEW_STATE_ORIENTATION_VALID_BIT;
  // Now the flags are good and only the count is short: one located view cannot fill two eyes.
  s.runtime().script.locatedViews = 1;
  s.host.LocateViews();
  EXPECT_FALSE(s.host.viewsValid);
}

// Eye positions the runtime does not give as valid, or that are not finite,
// leave both eyes at their last good positions; their orientations and
// fields of view still follow.
TEST(FrameViews, EyePositionsAreTakenOnlyValidAndFinite) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr XrViewStateFlags kOrientation = XR_VIEW_STATE_ORIENTATION_VALID_BIT;
  constexpr XrViewStateFlags kBoth = kOrientation | XR_VIEW_STATE_POSITION_VALID_BIT;
  struct Case {
    const char* name;
    XrViewStateFlags flags;
    XrVector3f left;
    XrVector3f right;
    bool taken;
  };
  // In the last two rows just one eye is bad, the right and then the left, and both are expected
  // to keep their old positions. Mixing a new eye with an old one would change the distance
  // between them.
  const Case cases[] = {
      {"valid", kBoth, {-0.03f, 1.6f, 0.1f}, {0.03f, 1.6f, 0.1f}, true},
      {"no position bit", kOrientation, {-0.03f, 1.6f, 0.1f}, {0.03f, 1.6f, 0.1f}, false},
      {"not a number", kBoth, {-0.03f, 1.6f, 0.1f}, {kNaN, 1.6f, 0.1f}, false},
      {"infinite", kBoth, {-0.03f, kInf, 0.1f}, {0.03f, 1.6f, 0.1f}, false},
  };
  // The positions to fall back to. They differ from the ones in the rows, so a kept position
  // cannot be mistaken for a taken one.
  const XrPosef good[2] = {{{0, 0, 0, 1}, {-0.032f, 1.0f, 0.0f}}, {{0, 0, 0, 1}, {0.032f, 1.0f, 0.0f}}};
  SessionRig s;
  ASSERT_TRUE(s.StartFocused());
  ASSERT_TRUE(s.host.WaitFrame());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRuntimeScript& script = s.runtime().script;
    // Each row first locates the good poses, because the host remembers the last good positions
    // and would otherwise carry over those of the row before.
    script.viewStateFlags = kBoth;
    script.eyePoses = {good[0], good[1]};
    s.host.LocateViews();
    ASSERT_EQ(s.host.views[0].position, (std::array<float, 3>{-0.032f, 1.0f, 0.0f}));
    script.viewStateFlags = c.flags;
    // The turn (0, 0.6, 0, 0.8) has length 1 already, 0.36 + 0.64, so it should arrive unchanged
    // even where the position is refused.
    script.eyePoses = {XrPosef{{0, 0.6f, 0, 0.8f}, c.left}, XrPosef{{0, 0.6f, 0, 0.8f}, c.right}};
    script.eyeFovs[0].angleLeft = -0.6f;
    s.host.LocateViews();
    ASSERT_TRUE(s.host.viewsValid);
    for (int eye = 0; eye < 2; ++eye) {
      const EyeView& view = s.host.views[eye];
      const XrVector3f& given = eye == 0 ? c.left : c.right;
      const XrVector3f& expected = c.taken ? given : good[eye].position;
      EXPECT_EQ(view.position, (std::array<float, 3>{expected.x, expected.y, expected.z})) << "eye " << eye;
      EXPECT_NEAR(view.orientation[1], 0.6f, 1e-6f) << "eye " << eye;
      EXPECT_NEAR(view.orientation[3], 0.8f, 1e-6f) << "eye " << eye;
    }
    EXPECT_EQ(s.host.views[0].angles[0], -0.6f);
    // Put back so that the next row starts from the usual angle and its change to -0.6 is seen
    // again.
    script.eyeFovs[0].angleLeft = -0.8f;
  }
}

// The head takes what the runtime gives validly; the rest comes from the
// eyes: the orientation half way between theirs, the position between them.
TEST(FrameViews, TheHeadTakesOnlyItsValidAndFiniteParts) {
  constexpr XrSpaceLocationFlags kOrientation = XR_SPACE_LOCATION_ORIENTATION_VALID_BIT;
  constexpr XrSpaceLocationFlags kPosition = XR_SPACE_LOCATION_POSITION_VALID_BIT;
  struct Case {
    const char* name;
    XrSpaceLocationFlags flags;
    float x;
    bool orientationTaken;
    bool positionTaken;
  };
  // Orientation and position are judged apart, so each can come from the runtime while the other
  // falls back to the eyes. A single non-finite x discards the whole position, since a point made
  // half from the head and half from the eyes would be neither.
  const Case cases[] = {
      {"both", kOrientation | kPosition, 0.5f, true, true},
      {"orientation only", kOrientation, 0.5f, true, false},
      {"position only", kPosition, 0.5f, false, true},
      {"not a number", kOrientation | kPosition, std::numeric_limits<float>::quiet_NaN(), true, false},
      {"infinite", kOrientation | kPosition, -std::numeric_limits<float>::infinity(), true, false},
      {"nothing", 0, 0.5f, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new session for each row, so no head pose of an earlier row can stand in for a refused
    // one.
    SessionRig s;
    ASSERT_TRUE(s.StartFocused([&](FakeRuntimeScript& sc) {
      sc.eyePoses[0] = {{0, 0, 0, 1}, {-0.04f, 1.5f, 0.1f}};
      sc.eyePoses[1] = {{0, 0, 0, 1}, {0.02f, 1.7f, 0.3f}};
      sc.locations["VIEW in LOCAL"] = {c.flags, {{0, 0.6f, 0, 0.8f}, {c.x, 1.4f, 0.25f}}};
    }));
    ASSERT_TRUE(s.host.WaitFrame());
    s.host.LocateViews();
    const EyeView& head = s.host.views[2];
    // The fallback is the mean of the two eyes: x = (-0.04 + 0.02) / 2 = -0.01, y = (1.5 + 1.7) /
    // 2 = 1.6 and z = (0.1 + 0.3) / 2 = 0.2.
    const std::array<float, 3> position =
        c.positionTaken ? std::array<float, 3>{c.x, 1.4f, 0.25f} : std::array<float, 3>{-0.01f, 1.6f, 0.2f};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(head.position[i], position[i], 1e-6f) << i;
    EXPECT_NEAR(head.orientation[1], c.orientationTaken ? 0.6f : 0.0f, 1e-6f);
    // The eyes both face straight ahead, so the orientation half way between them is the identity,
    // with w = 1.
    EXPECT_NEAR(head.orientation[3], c.orientationTaken ? 0.8f : 1.0f, 1e-6f);
  }
}

TEST(FrameViews, AnUnlocatedHeadSitsBetweenTheEyes) {
  // Half of 170 degrees in radians, as a quaternion needs it. The eyes get +170 and -170 degrees
  // of yaw, so the fallback has to take the shorter arc through 180 degrees here too.
  const float h = 170.0f * 3.14159265f / 360.0f;
  SessionRig s;
  ASSERT_TRUE(s.StartFocused([&](FakeRuntimeScript& sc) {
    sc.eyePoses[0] = {{0, std::sin(h), 0, std::cos(h)}, {-0.04f, 1.5f, 0.1f}};
    sc.eyePoses[1] = {{0, -std::sin(h), 0, std::cos(h)}, {0.02f, 1.7f, 0.3f}};
  }));
  ASSERT_TRUE(s.host.WaitFrame());
  s.host.LocateViews();
  const EyeView& head = s.host.views[2];
  EXPECT_NEAR(head.position[0], -0.01f, 1e-6f);
  EXPECT_NEAR(head.position[1], 1.6f, 1e-6f);
  EXPECT_NEAR(head.position[2], 0.2f, 1e-6f);
  EXPECT_NEAR(std::fabs(head.orientation[1]), 1.0f, 1e-5f);
  EXPECT_NEAR(head.orientation[3], 0.0f, 1e-5f);
}

// The order is what the wearer sees: the runtime composes later layers over earlier ones, so the
// HUD must come last to stay on top of both the scene and the virtual screen.
TEST(FrameEnd, LayersInOrderAllInLocal) {
  SessionRig s;
  ASSERT_TRUE(s.StartFocused());
  ASSERT_TRUE(s.host.WaitFrame());
  ASSERT_TRUE(s.host.BeginFrame());
  FrameLayers layers;
  layers.projection = true;
  layers.eyes[0].position = {-0.03f, 0, 0};
  layers.eyes[0].angles = {-0.8f, 0.7f, 0.75f, -0.85f};
  layers.eyes[1].position = {0.03f, 0, 0};
  layers.screen = true;
  // A zero quaternion, as from a pose that was not filled in. A runtime may refuse the whole frame
  // for an orientation that is not of unit length, so it must go out as the identity.
  layers.screenOrientation = {0, 0, 0, 0};
  layers.screenPosition = {0, 1, -3};
  layers.hud = true;
  // Of length 2, to show that the HUD's orientation is normalised on its way out as well.
  layers.hudOrientation = {0, 0, 0, 2};
  layers.hudWidth = 1.4f;
  layers.hudHeight = 0.7875f;
  s.host.EndFrame(layers);
  EXPECT_FALSE(s.host.frameOpen);
  EXPECT_EQ(s.host.framesSubmitted, 1u);
  const auto& frames = s.runtime().record.frames;
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].blendMode, XR_ENVIRONMENT_BLEND_MODE_OPAQUE);
  // The frame must carry the time its own wait predicted, since the runtime uses it to reproject
  // the images.
  EXPECT_EQ(frames[0].displayTime, s.host.predictedDisplayTime);
  const auto& l = frames[0].layers;
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0].type, XR_TYPE_COMPOSITION_LAYER_PROJECTION);
  EXPECT_EQ(l[1].type, XR_TYPE_COMPOSITION_LAYER_QUAD);
  EXPECT_EQ(l[2].type, XR_TYPE_COMPOSITION_LAYER_QUAD);
  for (const auto& layer : l) EXPECT_EQ(layer.space, "LOCAL");
  ASSERT_EQ(l[0].images.size(), 2u);
  EXPECT_EQ(l[0].images[0].swapchain, 0);
  EXPECT_EQ(l[0].images[1].swapchain, 1);
  EXPECT_EQ(l[0].images[0].rect.extent.width, static_cast<std::int32_t>(s.host.swapchains[0].width));
  EXPECT_EQ(l[0].images[0].rect.offset.x, 0);
  EXPECT_FLOAT_EQ(l[0].poses[0].position.x, -0.03f);
  EXPECT_FLOAT_EQ(l[0].fovs[0].angleLeft, -0.8f);
  EXPECT_FLOAT_EQ(l[0].fovs[0].angleDown, -0.85f);
  EXPECT_EQ(l[0].flags, 0u);
  // The screen, then the HUD; only the HUD blends by its alpha.
  EXPECT_EQ(l[1].images[0].swapchain, 3);
  EXPECT_EQ(l[1].flags, 0u);
  EXPECT_EQ(l[1].eyeVisibility, XR_EYE_VISIBILITY_BOTH);
  EXPECT_FLOAT_EQ(l[1].poses[0].orientation.w, 1.0f);
  EXPECT_FLOAT_EQ(l[1].poses[0].position.z, -3.0f);
  // The test sets no screen size, so these are the defaults of FrameLayers, in metres and 16:9.
  EXPECT_FLOAT_EQ(l[1].size.width, 3.2f);
  EXPECT_FLOAT_EQ(l[1].size.height, 1.8f);
  EXPECT_EQ(l[2].images[0].swapchain, 2);
  EXPECT_EQ(l[2].flags, static_cast<XrCompositionLayerFlags>(XR_COMPOSITION_LAYER_BLEND_TEXTURE_SOURCE_ALPHA_BIT));
  EXPECT_EQ(l[2].images[0].rect.extent.width, 1920);
  EXPECT_EQ(l[2].images[0].rect.extent.height, 1080);
  EXPECT_FLOAT_EQ(l[2].poses[0].orientation.w, 1.0f);
  EXPECT_FLOAT_EQ(l[2].size.width, 1.4f);
  EXPECT_FLOAT_EQ(l[2].size.height, 0.7875f);
}

TEST(FrameEnd, ShouldRenderFalseSendsNoLayerAndEveryEndClosesTheFrame) {
  SessionRig s;
  // A frame that should not render must still be waited for, begun and ended, or the runtime's
  // frame loop stalls. Only its layers are left out, even though the caller asks for two.
  ASSERT_TRUE(s.StartFocused([](FakeRuntimeScript& sc) { sc.shouldRender = {false}; }));
  FrameLayers layers;
  layers.hud = true;
  layers.projection = true;
  ASSERT_TRUE(s.host.WaitFrame());
  EXPECT_FALSE(s.host.ShouldRender());
  ASSERT_TRUE(s.host.BeginFrame());
  s.host.EndFrame(layers);
  EXPECT_FALSE(s.host.frameOpen);
  // Only a frame that went out with layers counts as submitted, although the runtime did receive
  // this one.
  EXPECT_EQ(s.host.framesSubmitted, 0u);
  ASSERT_EQ(s.runtime().record.frames.size(), 1u);
  EXPECT_THAT(s.runtime().record.frames[0].layers, IsEmpty());
  // A failing end closes the frame too and counts nothing.
  s.runtime().script.shouldRender = {true};
  s.runtime().script.results["xrEndFrame"] = XR_ERROR_RUNTIME_FAILURE;
  ASSERT_TRUE(s.host.WaitFrame());
  ASSERT_TRUE(s.host.BeginFrame());
  s.host.EndFrame(layers);
  // The flag clears even on failure. If it stayed set, the host would treat the failed frame as
  // still open in the next round.
  EXPECT_FALSE(s.host.frameOpen);
  EXPECT_EQ(s.host.framesSubmitted, 0u);
  s.runtime().script.results.erase("xrEndFrame");
  // Without an open frame nothing is sent.
  const std::size_t before = s.runtime().record.frames.size();
  // The second end for the same frame must not reach the runtime, which would reject it as out of
  // order.
  s.host.EndFrame(layers);
  EXPECT_EQ(s.runtime().record.frames.size(), before);
}

TEST(FrameImages, AcquireTargetNamesTheAcquiredImage) {
  SessionRig s;
  ASSERT_TRUE(s.StartFocused());
  VrTarget target;
  SwapchainImages& hud = s.host.swapchains[2];
  ASSERT_TRUE(s.host.AcquireTarget(hud, {0.0f, 0.0f, 1.0f, 1.0f}, target));
  EXPECT_TRUE(hud.acquired);
  // Image and view are both taken at the index the runtime chose, which need not follow a fixed
  // rotation.
  EXPECT_EQ(target.image, hud.images[hud.acquiredIndex]);
  EXPECT_EQ(target.view, hud.views[hud.acquiredIndex]);
  EXPECT_EQ(target.format, 43u);
  EXPECT_EQ(target.width, 1920u);
  EXPECT_EQ(target.height, 1080u);
  s.host.ReleaseImage(hud);
  EXPECT_FALSE(hud.acquired);
  s.host.ReleaseImage(hud);  // nothing acquired: nothing sent
  // A rectangle covering only the right half is handed through as given; it is the part of the
  // image to draw into and does not change the target's size.
  ASSERT_TRUE(s.host.AcquireTarget(s.host.swapchains[0], {0.5f, 0.0f, 0.5f, 1.0f}, target));
  EXPECT_EQ(target.rectangle, (std::array<float, 4>{0.5f, 0.0f, 0.5f, 1.0f}));
  s.host.ReleaseImage(s.host.swapchains[0]);
  // Here the acquire itself succeeds and only the wait after it fails. The image may still be in
  // use by the compositor, so it must not be offered for drawing.
  s.runtime().script.results["xrWaitSwapchainImage"] = XR_ERROR_RUNTIME_FAILURE;
  EXPECT_FALSE(s.host.AcquireImage(s.host.swapchains[1]));
  EXPECT_FALSE(s.host.swapchains[1].acquired);
  s.runtime().script.results.erase("xrWaitSwapchainImage");
  const auto released = std::count(s.runtime().record.calls.begin(), s.runtime().record.calls.end(),
                                   std::string("xrReleaseSwapchainImage"));
  // One release for the HUD and one for the left eye. The second release of the HUD and the failed
  // image of the right eye add none.
  EXPECT_EQ(released, 2);
}

TEST(FrameImages, AFailedWaitKeepsTheImageAndTheNextFrameWaitsOnIt) {
  SessionRig s;
  ASSERT_TRUE(s.StartFocused());
  SwapchainImages& hud = s.host.swapchains[2];
  const auto count = [&](const char* name) {
    return std::count(s.runtime().record.calls.begin(), s.runtime().record.calls.end(), std::string(name));
  };
  // Looks the swapchain up afresh on each use, as the runtime sees it. Its acquired field is the
  // index lent out, or -1 for none, while the host's flag of the same name is true only once the
  // wait has succeeded too.
  const auto chain = [&]() -> const hv::test::xr::FakeSwapchain& {
    const auto& all = s.runtime().record.swapchains;
    const auto it = std::find_if(all.begin(), all.end(), [&](const auto& c) { return c.handle == hud.handle; });
    EXPECT_NE(it, all.end());
    return *it;
  };
  VrTarget target;
  // Ten rounds on a swapchain of three images, so an image lost per failure would use them up well
  // before the end.
  for (int frame = 0; frame < 10; ++frame) {
    const auto acquiresBefore = count("xrAcquireSwapchainImage");
    s.runtime().script.results["xrWaitSwapchainImage"] = XR_ERROR_RUNTIME_FAILURE;
    EXPECT_FALSE(s.host.AcquireTarget(hud, {0.0f, 0.0f, 1.0f, 1.0f}, target)) << frame;
    EXPECT_FALSE(hud.acquired) << frame;
    // The host reports nothing acquired while the runtime still counts the image as lent. This
    // index is what the retry has to come back to.
    const std::int64_t held = chain().acquired;
    ASSERT_GE(held, 0) << "the runtime still lends the image, frame " << frame;
    s.runtime().script.results.erase("xrWaitSwapchainImage");

    // The next frame waits on the same image without acquiring another,
    // which the runtime would refuse while one is held.
    ASSERT_TRUE(s.host.AcquireTarget(hud, {0.0f, 0.0f, 1.0f, 1.0f}, target)) << frame;
    // One acquire for the whole round, made by the failed attempt; the retry adds none.
    EXPECT_EQ(count("xrAcquireSwapchainImage"), acquiresBefore + 1) << frame;
    EXPECT_EQ(hud.acquiredIndex, static_cast<std::uint32_t>(held)) << frame;
    EXPECT_EQ(target.image, hud.images[static_cast<std::size_t>(held)]) << frame;
    ASSERT_FALSE(chain().waited.empty());
    EXPECT_EQ(chain().waited.back(), held) << frame;
    s.host.ReleaseImage(hud);
    // After the release neither side holds the image, so the next round begins with a fresh
    // acquire.
    EXPECT_EQ(chain().acquired, -1) << frame;
  }
  // The record lists only waits that succeeded: one for each round, with the ten failed ones left
  // out.
  EXPECT_EQ(chain().waited.size(), 10u);
}

}  // namespace
}  // namespace hv::xr

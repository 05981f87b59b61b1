// Frame timing over made-up times: the spike line and its budget, the status
// line with frozen time left out, the UI's rates with frame generation, the
// memory back-off's changes, and the pacing limit and target.
#include "app/loop/frame_timing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/ui/game_ui.h"
#include "render/scene/frame_timing.h"
#include "support/common/log_capture.h"

namespace hv {
namespace {

// Timestamps here are invented nanosecond counts passed in by hand, so no result depends on a real
// clock. MeasureFrame closes a frame's part times and may log a spike, StatusFrame collects a
// period and logs the status line, and FpsCounter::Frame updates the rates at half-second windows.
// The first call to any of them only opens an interval, which is why tests make one before the
// calls they measure. Logged lines are read back through a LogCapture that is set up before the
// object under test. The back-off step runs on hooks that record their calls, and the pacing
// functions are checked by plain arguments and results.
constexpr std::uint64_t kMs = 1'000'000ull;
constexpr std::uint64_t kS = 1'000'000'000ull;

TEST(FrameTiming, PartsListAndLargestPart) {
  FrameParts parts{};
  // Parts print with one decimal, so 1.24 reads 1.2, and parts never set still print as 0.0.
  parts[kPartTicks] = 1.24;
  parts[kPartBuild] = 3.0;
  parts[kPartPresent] = 3.0;
  EXPECT_EQ(FrameBreakdownLine(parts),
            "ticks 1.2, loop 0.0, fps cap 0.0, fence 0.0, reflex 0.0, acquire 0.0, build 3.0, vfx 0.0, record 0.0, "
            "end record 0.0, submit 0.0, present 3.0");
  EXPECT_EQ(LargestFramePart(parts), kPartBuild);  // the first on a tie
}

// With nothing measured the list keeps all its entries instead of shrinking or coming back empty.
TEST(FrameTiming, BreakdownOfTwelveZeros) {
  EXPECT_EQ(FrameBreakdownLine(FrameParts{}),
            "ticks 0.0, loop 0.0, fps cap 0.0, fence 0.0, reflex 0.0, acquire 0.0, build 0.0, vfx 0.0, record 0.0, "
            "end record 0.0, submit 0.0, present 0.0");
}

// A frame's length is the distance between two MeasureFrame calls: 151 - 100 = 51 ms, just over
// the budget. The parts set by hand add up to 42 ms, and the 9 ms left over are reported as loop,
// which the test never sets. The last argument is the GPU time that the line prints.
TEST(FrameTiming, SlowFrameLogsOneSpikeNamingTheLargestPart) {
  test::LogCapture log;
  FrameTiming timing(true);
  timing.MeasureFrame(1, 100 * kMs, 0.0);  // sets the mark only
  timing.parts()[kPartTicks] = 2.0;
  timing.parts()[kPartBuild] = 40.0;
  timing.MeasureFrame(2, 151 * kMs, 4.5);
  const auto lines = log.LinesStartingWith("frame spike:");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "frame spike: 51.0 ms at frame 2, build 40.0 ms (ticks 2.0, loop 9.0, fps cap 0.0, fence 0.0, reflex 0.0, "
            "acquire 0.0, build 40.0, vfx 0.0, record 0.0, end record 0.0, submit 0.0, present 0.0; gpu 4.50 ms two "
            "frames back)");
  // The parts were cleared: a fast frame next logs nothing.
  timing.MeasureFrame(3, 160 * kMs, 0.0);
  // The third call comes 9 ms after the second, so both the line count and the over-budget count
  // stay at one.
  EXPECT_EQ(log.LinesStartingWith("frame spike:").size(), 1u);
  EXPECT_EQ(timing.framesOver50(), 1);
}

// Nine frames of 60 ms span 540 ms, and no status line starts a new period among them. Spike lines
// stop after eight in a period, while framesOver50 goes on counting.
TEST(FrameTiming, NinthSpikeInAPeriodIsOnlyCounted) {
  test::LogCapture log;
  FrameTiming timing(true);
  std::uint64_t now = kS;
  // This opening call measures nothing, so the loop below gives exactly nine measured frames.
  timing.MeasureFrame(0, now, 0.0);
  for (int i = 1; i <= 9; ++i) {
    now += 60 * kMs;
    timing.MeasureFrame(static_cast<std::uint64_t>(i), now, 0.0);
  }
  EXPECT_EQ(log.LinesStartingWith("frame spike:").size(), 8u);
  EXPECT_EQ(timing.framesOver50(), 9);
}

// The constructor's flag turns off the log lines only: the 80 ms frame is still counted.
TEST(FrameTiming, NoStatusLineNoSpikeLines) {
  test::LogCapture log;
  FrameTiming timing(false);
  timing.MeasureFrame(0, kS, 0.0);
  timing.MeasureFrame(1, kS + 80 * kMs, 0.0);
  EXPECT_TRUE(log.LinesStartingWith("frame spike:").empty());
  EXPECT_EQ(timing.framesOver50(), 1);
}

TEST(FrameTiming, StatusLineLeavesFrozenTimeOutAndRestartsThePeriod) {
  test::LogCapture log;
  FrameTiming timing(true);
  StatusFacts facts;
  facts.vramUsedMb = 512;
  facts.vramBudgetMb = 4096;
  facts.width = 1920;
  facts.height = 1080;
  facts.upscaler = "none";
  facts.upscalerMode = "quality";
  facts.frameGeneration = "off";
  facts.fpsLimit = 60;
  facts.floor = "f1";
  // The two callbacks run on different occasions, so each has its own counter: pacing also runs on
  // the very first frame, ends only together with the line.
  int pacing = 0, ends = 0;
  GpuFrameTimes gpu;
  gpu.frameMs = 2.0;
  std::uint64_t now = kS;
  // 20 frames, then 30 s frozen in the background, then 10 s later the line.
  for (int i = 0; i < 20; ++i, now += 100 * kMs) {
    // StatusFrame returns whether it wrote the line. These calls run from 1.0 s to 2.9 s, well
    // short of a full period.
    EXPECT_FALSE(timing.StatusFrame(now, gpu, [&] { return facts; }, [&] { ++pacing; }, [&] { ++ends; }));
  }
  // Frozen time is taken off the period before it is compared with 10 s and before the rate is
  // worked out. From 1 s to 41 s is 40 s, less 30 s leaves exactly 10 s, so the line is due. The
  // rate is 21 / 10 = 2.1, printed as 2; dividing by the full 40 s would give about 0.5.
  timing.AddFrozenSeconds(30.0);
  now = kS + 40 * kS;
  EXPECT_TRUE(timing.StatusFrame(now, gpu, [&] { return facts; }, [&] { ++pacing; }, [&] { ++ends; }));
  const auto lines = log.LinesStartingWith("status:");
  ASSERT_EQ(lines.size(), 1u);
  // 21 frames over 40 s less 30 s frozen.
  EXPECT_EQ(lines[0],
            "status: 2 fps, gpu 2.00 ms (shadows 0.00, mirror 0.00, gbuffer 0.00, lighting 0.00 [velocity 0.00, "
            "occlusion 0.00, rt ao 0.00, probes 0.00, lights 0.00, sss 0.00], compose 0.00, post 0.00), vram 512 of "
            "4096 MB, 1920x1080, upscaler none quality, frame generation off, vsync off, fps limit 60, floor f1, "
            "30.0 s "
            "frozen in the background (not counted)");
  EXPECT_EQ(pacing, 2);  // the first frame and the tenth second
  EXPECT_EQ(ends, 1);
  // A new period: nothing frozen, the line waits another 10 s.
  EXPECT_FALSE(timing.StatusFrame(now + 9 * kS, gpu, [&] { return facts; }));
}

TEST(FrameTiming, StatusLineCarriesCpuFrameAndExtraPassGroups) {
  test::LogCapture log;
  FrameTiming timing(true);
  GpuFrameTimes gpu;
  // Index 1 is the bounce light. One value above zero is enough to print the whole ultra tier
  // group, its zeros included.
  gpu.ultra[1] = 1.0;
  timing.MeasureFrame(0, kS, 0.0);
  // The empty facts callback is accepted, and this call opens the period at 1 s, so the line falls
  // due at 11 s.
  timing.StatusFrame(kS, gpu, {});
  // Parts belong to the frame that the next MeasureFrame closes: of its 10 ms, 4 are ticks and the
  // remaining 6 become loop. With a single measured frame the average and the worst are the same.
  timing.parts()[kPartTicks] = 4.0;
  timing.MeasureFrame(1, kS + 10 * kMs, 0.0);
  ASSERT_TRUE(timing.StatusFrame(11 * kS, gpu, {}));
  const std::string line = log.LinesStartingWith("status:").at(0);
  EXPECT_NE(line.find(", ultra tier [classify 0.00, bounce light 1.00, glossy 0.00, resolve 0.00])"),
            std::string::npos)
      << line;
  // All path tracing times are zero, so that group is left out entirely.
  EXPECT_EQ(line.find("path traced"), std::string::npos);
  EXPECT_NE(line.find("; cpu frame 10.00 ms (ticks 4.0, loop 6.0,"), std::string::npos) << line;
  EXPECT_NE(line.find("worst 10.0 ms (ticks 4.0, loop 6.0,"), std::string::npos) << line;
  EXPECT_NE(line.find(", 0 frames over 50 ms"), std::string::npos) << line;
}

// The scene renderer's pass times reach the status line, each in its place
// (a window's line once read "gpu 0.00 ms" where a headless run had them).
TEST(FrameTiming, TheSceneRenderersTimesFillTheStatusLine) {
  // Each pass gets a different number, so two fields swapped in GpuTimesOf or in the printed order
  // would show up as a mismatch.
  PassTimings t;
  t.gpu = 30.0f;
  t.shadows = 1.0f, t.mirror = 2.0f, t.gbuffer = 3.0f, t.lighting = 4.0f, t.velocity = 5.0f, t.ssao = 6.0f;
  t.rtAo = 7.0f, t.probes = 8.0f, t.lights = 9.0f, t.sss = 10.0f, t.compose = 11.0f, t.post = 12.0f;
  t.rtClassify = 13.0f, t.rtGi = 14.0f, t.rtGlossy = 15.0f, t.rtResolve = 16.0f;
  t.ptDirect = 17.0f, t.ptIndirect = 18.0f, t.ptDenoise = 19.0f, t.ptLayers = 20.0f;
  test::LogCapture log;
  FrameTiming timing(true);
  timing.StatusFrame(kS, GpuTimesOf(t), {});
  ASSERT_TRUE(timing.StatusFrame(11 * kS, GpuTimesOf(t), {}));
  const std::string line = log.LinesStartingWith("status:").at(0);
  EXPECT_NE(line.find("gpu 30.00 ms (shadows 1.00, mirror 2.00, gbuffer 3.00, lighting 4.00 [velocity 5.00, "
                      "occlusion 6.00, rt ao 7.00, probes 8.00, lights 9.00, sss 10.00], compose 11.00, post 12.00, "
                      "ultra tier [classify 13.00, bounce light 14.00, glossy 15.00, resolve 16.00], path traced "
                      "[direct 17.00, indirect 18.00, denoise 19.00, layers 20.00])"),
            std::string::npos)
      << line;
}

// Fourteen frames 33 ms apart, the last at 462 ms, and one at 500 ms make 15 frames in half a
// second, hence 30 rendered. Setting 1 doubles that, while setting 2 multiplies by presented over
// calls: 45 / 15 = 3 gives 90.
TEST(FpsCounter, RatesWithAndWithoutFrameGeneration) {
  struct Case {
    const char* name;
    bool generating;
    int setting;
    FrameGenerationCounts second;
    int shown;
  };
  const Case cases[] = {
      {"off", false, 2, {0, 0}, 30},
      {"active, setting 1: twice", true, 1, {0, 0}, 60},
      {"active, setting 2: measured ratio", true, 2, {15, 45}, 90},
      {"active, setting 2, no calls: ratio 1", true, 2, {0, 0}, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FpsCounter fps;
    fps.Frame(0, {}, c.generating, c.setting);
    for (int i = 1; i < 15; ++i) fps.Frame(static_cast<std::uint64_t>(i) * 33 * kMs, {}, c.generating, c.setting);
    // The counts are passed only on the frame that closes the window, so all their growth falls
    // into this one update.
    fps.Frame(500 * kMs, c.second, c.generating, c.setting);
    EXPECT_EQ(fps.rendered(), 30);
    EXPECT_EQ(fps.shown(), c.shown);
  }
}

// A steady stream reads its own rate from the first window on: the frame
// that opens a window is not one of the frames inside it.
TEST(FpsCounter, ASteadyRateReadsItselfInEveryWindow) {
  for (const std::uint64_t rate : {30ull, 60ull, 144ull, 240ull}) {
    SCOPED_TRACE(rate);
    FpsCounter fps;
    std::vector<int> readings;
    int last = 0;
    // The loop covers 1.5 s, three windows of half a second. Multiplying before dividing keeps
    // each timestamp within a nanosecond of its true place, so rounding does not pile up over the
    // frames.
    for (std::uint64_t i = 0; i <= 3 * rate / 2; ++i) {
      fps.Frame(i * kS / rate, {}, false, 0);
      // Only changes are recorded, starting from 0. A single entry therefore proves that the first
      // window already read the full rate and that no later window differed.
      if (fps.rendered() != last) readings.push_back(last = fps.rendered());
    }
    EXPECT_EQ(readings, std::vector<int>{static_cast<int>(rate)});
  }
}

// The counter as the corner shows it, left to right.
std::string CounterText(const FpsCounter& fps) {
  const std::vector<game::FrameRateItem> items = game::FrameRateItems(fps.rendered(), fps.shown());
  std::string text;
  // The items come right to left, as they are laid out from the corner, so they are joined in
  // reverse to read normally.
  for (auto it = items.rbegin(); it != items.rend(); ++it) text += it->text;
  return text;
}

// Thirty frames in half a second render at 60; the frame-generation counters
// start at 0 and read `counts` at the update.
TEST(FpsCounter, ShownRateAndTextAtSixty) {
  // The text shows a second number only when the shown rate differs from the rendered one. The
  // ratio may be fractional, as 150 / 60 = 2.5 gives 150, but it never drops below 1.
  struct Case {
    const char* name;
    bool generating;
    int setting;
    FrameGenerationCounts counts;
    int shown;
    const char* text;
  };
  const Case cases[] = {
      {"no frame generation", false, 0, {}, 60, "60 FPS"},
      {"not active: the counters do not count", false, 2, {60, 120}, 60, "60 FPS"},
      {"active, setting 2, 60 calls and 120 presented", true, 2, {60, 120}, 120, "60/120 FPS"},
      {"active, setting 2, 60 calls and 150 presented", true, 2, {60, 150}, 150, "60/150 FPS"},
      {"active, setting 1: twice the rate", true, 1, {}, 120, "60/120 FPS"},
      {"active, setting 2, no calls: ratio 1", true, 2, {0, 40}, 60, "60 FPS"},
      {"active, setting 2, fewer presented than calls: ratio 1", true, 2, {60, 30}, 60, "60 FPS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FpsCounter fps;
    fps.Frame(0, {}, c.generating, c.setting);
    for (std::uint64_t i = 1; i < 30; ++i) fps.Frame(i * kS / 60, {}, c.generating, c.setting);
    fps.Frame(500 * kMs, c.counts, c.generating, c.setting);
    EXPECT_EQ(fps.rendered(), 60);
    EXPECT_EQ(fps.shown(), c.shown);
    EXPECT_EQ(CounterText(fps), c.text);
  }
}

// The ratio is the growth since the previous update: counters that were
// already high at the first update do not carry into the next.
TEST(FpsCounter, TheRatioFollowsTheCountersGrowth) {
  FpsCounter fps;
  // Both counters begin at the same high value, so the first update gives a ratio of 1.
  fps.Frame(0, {1000, 1000}, true, 2);
  for (std::uint64_t i = 1; i < 30; ++i) fps.Frame(i * kS / 60, {1000, 1000}, true, 2);
  fps.Frame(500 * kMs, {1000, 1000}, true, 2);
  EXPECT_EQ(fps.shown(), 60);
  // The new counts arrive here, but the last of these frames is at about 983 ms, before the second
  // window closes.
  for (std::uint64_t i = 1; i < 30; ++i) fps.Frame(500 * kMs + i * kS / 60, {1030, 1060}, true, 2);
  EXPECT_EQ(fps.shown(), 60) << "between updates the shown rate stays";
  // This window grew by 30 calls and 60 presented, a ratio of 2, hence 120. The totals 1060 / 1030
  // would have given about 62. It lasts 501 ms, and 30 frames over that still round to 60.
  fps.Frame(1000 * kMs + kMs, {1030, 1060}, true, 2);
  EXPECT_EQ(fps.rendered(), 60);
  EXPECT_EQ(fps.shown(), 120);
  // Frame generation stops: the rendered rate again, at once.
  fps.Frame(1000 * kMs + 2 * kMs, {1030, 1060}, false, 2);
  EXPECT_EQ(fps.shown(), 60);
  EXPECT_EQ(CounterText(fps), "60 FPS");
}

TEST(MemoryBackOffStep, ReportsGoingLowAndRecoveringOnce) {
  test::LogCapture log;
  // The hooks capture this flag and the event list by reference, so the test can change the answer
  // after the step has been built. Both must outlive the step.
  bool low = false;
  std::vector<std::string> events;
  MemoryBackOffHooks hooks;
  hooks.deviceMemory = [](std::uint64_t& used, std::uint64_t& budget) {
    // The device reports bytes and the low hook receives megabytes: 3 << 30 bytes arrive as 3072.
    used = 3ull << 30;
    budget = 4ull << 30;
  };
  hooks.low = [&](double usedMb, double budgetMb) {
    EXPECT_DOUBLE_EQ(usedMb, 3072.0);
    EXPECT_DOUBLE_EQ(budgetMb, 4096.0);
    return low;
  };
  hooks.allowPrefetch = [&](bool allowed) { events.push_back(allowed ? "allow" : "forbid"); };
  hooks.dropPrefetch = [&] { events.push_back("drop"); };
  hooks.reportVideoMemory = [&](const std::string& reason) { events.push_back("report " + reason); };
  MemoryBackOffStep step(hooks);
  step.Frame(0);
  low = true;
  step.Frame(1 * kS);  // within 2 s: not asked
  EXPECT_TRUE(events.empty());
  step.Frame(2 * kS);
  step.Frame(4 * kS);  // still low: no change
  low = false;
  step.Frame(6 * kS);
  step.Frame(8 * kS);
  // The order counts: prefetching is forbidden before what was prefetched is dropped, and the
  // report follows. Two low readings in a row yield one set of events, and so do two good ones.
  EXPECT_EQ(events, (std::vector<std::string>{"forbid", "drop", "report memory low", "allow"}));
  EXPECT_EQ(log.LinesStartingWith("memory: room again, backing off ends").size(), 1u);
}

// A menu caps the rate at 60, and a setting of 0, meaning no limit, also becomes 60 there. A lower
// setting such as 30 is kept. Without a window only the first argument counts, and in VR the
// result is 0 whatever the menu or the setting says.
TEST(FramePacing, MenuPacingAndLimits) {
  EXPECT_EQ(FrameRateLimit(0, true, false, true, 30), 30);
  EXPECT_EQ(FrameRateLimit(0, true, false, true, 0), 60);
  EXPECT_EQ(FrameRateLimit(0, true, false, true, 144), 60);
  EXPECT_EQ(FrameRateLimit(0, true, false, false, 144), 144);  // the menu closed
  EXPECT_EQ(FrameRateLimit(0, true, false, false, 0), 0);
  EXPECT_EQ(FrameRateLimit(25, false, false, true, 144), 25);  // headless
  EXPECT_EQ(FrameRateLimit(0, true, true, true, 30), 0);       // VR
  // Any one of the first three flags is enough, but the fourth overrules them all.
  EXPECT_TRUE(MenuPacing(true, false, false, false));
  EXPECT_TRUE(MenuPacing(false, true, false, false));
  EXPECT_TRUE(MenuPacing(false, false, true, false));
  EXPECT_FALSE(MenuPacing(true, true, true, true));  // photo mode is exempt
  EXPECT_FALSE(MenuPacing(false, false, false, false));
}

TEST(FramePacing, TargetAndStreamlineLimit) {
  EXPECT_EQ(PaceTarget(kS, 0, kS), std::nullopt);  // HV_HEADLESS_FPS_LIMIT=0: never sleeps
  // The target is the previous mark plus 1e9 / 60 ns, cut to 16'666'666, and is returned only
  // while it still lies ahead of the current time, here 1 ms after the mark.
  EXPECT_EQ(PaceTarget(kS, 60, kS + 1 * kMs), kS + 16'666'666ull);
  EXPECT_EQ(PaceTarget(kS, 60, kS + 20 * kMs), std::nullopt);  // already behind
  // The same interval in whole microseconds, 1'000'000 / 60 cut to 16666. A result of 0 stands for
  // no limit, both for a rate of 0 and when the flag is false.
  EXPECT_EQ(StreamlineFrameLimitUs(60, true), 16666u);
  EXPECT_EQ(StreamlineFrameLimitUs(0, true), 0u);
  EXPECT_EQ(StreamlineFrameLimitUs(60, false), 0u);
}

// DLSS Frame Generation paces with Streamline loaded and outside menu
// pacing, whether it runs on the Vulkan upscale host or in the DirectX 12
// presenter.
TEST(FrameTiming, DlssFrameGenerationPacesOnEitherApiOutsideMenus) {
  struct Case {
    const char* name;
    bool loaded, menuPacing, vulkanActive, d3d12Active;
    bool paces;
  };
  const Case cases[] = {
      {"Vulkan active", true, false, true, false, true},
      {"DirectX 12 active", true, false, false, true, true},
      {"neither active", true, false, false, false, false},
      {"DirectX 12 active under menu pacing", true, true, false, true, false},
      {"Vulkan active under menu pacing", true, true, true, false, false},
      {"DirectX 12 active, Streamline not loaded", false, false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DlssFrameGenerationPaces(c.loaded, c.menuPacing, c.vulkanActive, c.d3d12Active), c.paces);
  }
}

TEST(FrameTiming, PartsTable) {
  std::vector<PartsRow> rows(2);
  rows[1].waitMs = 1.5;
  // The frame number goes into the tick column, while the column headed frame holds the row's
  // index. That is why this row begins with 1 and shows 7 further on.
  rows[1].frame = 7;
  rows[1].loopMs = 0.25;
  EXPECT_EQ(PartsTableText(rows),
            "frame,wait_ms,build_ms,vfx_ms,render_ms,submit_ms,tick,loop_ms\n"
            "0,0.0000,0.0000,0.0000,0.0000,0.0000,0,0.0000\n"
            "1,1.5000,0.0000,0.0000,0.0000,0.0000,7,0.2500\n");
}

}  // namespace
}  // namespace hv

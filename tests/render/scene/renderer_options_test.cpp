// The renderer's options from the environment, the timing points and the
// timing reports.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>
#include <sstream>
#include <string>

#include "render/scene/frame_timing.h"
#include "render/scene/renderer_options.h"
#include "support/common/scratch.h"

namespace hv {
namespace {

// Runs the reader over a map standing in for the process environment. A name absent from the map
// gives nullptr and a name mapped to "" gives an empty string, so unset and empty stay two
// separate inputs. The returned pointers point into env, which outlives the call.
SceneRenderOptions Read(const std::map<std::string, std::string>& env) {
  SceneRenderOptions o;
  ReadSceneRenderOptions(
      [&](const char* name) -> const char* {
        const auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
      },
      o);
  return o;
}

// Words are found as substrings of the value, in lower case. An unset variable, an empty one and
// one with no matching word leave the toggles at their defaults.
TEST(SceneRenderOptions, RenderOffWords) {
  const RendererToggles on;
  EXPECT_EQ(Read({}).toggles, on);
  EXPECT_EQ(Read({{"HV_RENDER_OFF", ""}}).toggles, on);
  EXPECT_EQ(Read({{"HV_RENDER_OFF", "Bloom"}}).toggles, on);  // case-sensitive
  RendererToggles motion;
  motion.motionblur = 0;
  motion.blur = 0;  // "motionblur" holds "blur"
  EXPECT_EQ(Read({{"HV_RENDER_OFF", "motionblur"}}).toggles, motion);
  // The words may be parted by a comma or a space. Lights is not named, so it must keep its 1.
  const RendererToggles some = Read({{"HV_RENDER_OFF", "shadows,lut quon"}}).toggles;
  EXPECT_EQ(some.shadows, 0);
  EXPECT_EQ(some.lut, 0);
  EXPECT_EQ(some.quon, 0);
  EXPECT_EQ(some.lights, 1);
}

TEST(SceneRenderOptions, ValuesAndRanges) {
  struct Case {
    const char* name;
    const char* value;
    // A predicate instead of an expected value, because the fields differ in type and some rows
    // look at two fields at once.
    std::function<bool(const SceneRenderOptions&)> check;
  };
  // Bad input is handled per variable. A debug view outside 0 to 16 falls back to 0 and is not
  // clamped, so 17 gives 0. Ray counts clamp to 1 at the low end and 64 at the high end, and the
  // reach is capped at 10. A reach of "nan" reads 0.75 and so doesn't slip through the range
  // comparisons. The cull words are case-sensitive: "None" gives 16, the value of an unset
  // variable, while "none" gives 0.
  const Case cases[] = {
      {"HV_DEBUG_VIEW", "5", [](const SceneRenderOptions& o) { return o.debugView == 5; }},
      {"HV_DEBUG_VIEW", "17", [](const SceneRenderOptions& o) { return o.debugView == 0; }},
      {"HV_DEBUG_VIEW", "-1", [](const SceneRenderOptions& o) { return o.debugView == 0; }},
      {"HV_DEBUG_VIEW", "abc", [](const SceneRenderOptions& o) { return o.debugView == 0; }},
      {"HV_RT_CULL", "none", [](const SceneRenderOptions& o) { return o.rtCull == 0; }},
      {"HV_RT_CULL", "front", [](const SceneRenderOptions& o) { return o.rtCull == 32; }},
      {"HV_RT_CULL", "None", [](const SceneRenderOptions& o) { return o.rtCull == 16; }},
      {"HV_RT_AO_RAYS", "0", [](const SceneRenderOptions& o) { return o.aoRays == 1; }},
      {"HV_RT_AO_RAYS", "100", [](const SceneRenderOptions& o) { return o.aoRays == 64; }},
      {"HV_RT_AO_REACH", "99", [](const SceneRenderOptions& o) { return o.aoReach == 10.0f; }},
      {"HV_RT_AO_REACH", "nan", [](const SceneRenderOptions& o) { return o.aoReach == 0.75f; }},
      {"HV_RT_AO_FRAMES", "0", [](const SceneRenderOptions& o) { return o.aoFrames == 1.0f; }},
      {"HV_RT_CONTACT_REACH", "0.5", [](const SceneRenderOptions& o) { return o.contactReach == 0.5f; }},
      {"HV_CONTACT_LEGACY", "2", [](const SceneRenderOptions& o) { return o.contactLegacy == 1; }},
      {"HV_TIMING_LAST", "-5", [](const SceneRenderOptions& o) { return o.timingLastSet && o.timingLast == 0; }},
      {"HV_TIMING_LAST", "200000", [](const SceneRenderOptions& o) { return o.timingLast == 100000; }},
      {"HV_EXPOSURE", "2.5", [](const SceneRenderOptions& o) { return o.exposureSet && o.exposure == 2.5f; }},
  };
  // Each case is read with its own variable alone set, so no row depends on another. The streamed
  // name and value tell which row failed, as the predicate's result is just true or false.
  for (const Case& c : cases) EXPECT_TRUE(c.check(Read({{c.name, c.value}}))) << c.name << " = " << c.value;
  // timingLastSet is what separates an unset variable from one that was clamped to 0, as "-5" is
  // above.
  const SceneRenderOptions defaults = Read({});
  EXPECT_EQ(defaults.rtCull, 16);
  EXPECT_EQ(defaults.aoRays, 2);
  EXPECT_FALSE(defaults.timingLastSet);
}

TEST(SceneRenderOptions, DebugViewNames) {
  // Seventeen names take the indices 0 to 16, which is why 17 is the first HV_DEBUG_VIEW value
  // refused above. A new view has to change both tests.
  EXPECT_EQ(DebugViewList().size(), 17u);
  EXPECT_EQ(DebugViewList()[12], "ambient (probes)");
  // The combo text: 17 NUL-terminated items and an empty one.
  const char* p = DebugViewNames();
  int items = 0;
  while (*p != '\0') {
    if (items == 16) {
      EXPECT_STREQ(p, "mirror capture");
    }
    // Steps over the item and its NUL. After the last item p lands on the empty one, whose first
    // character is the NUL that ends the loop.
    p += std::strlen(p) + 1;
    ++items;
  }
  EXPECT_EQ(items, 17);
  EXPECT_FALSE(DebugViewReplacesPost(0));
  EXPECT_FALSE(DebugViewReplacesPost(12));
  EXPECT_TRUE(DebugViewReplacesPost(5));
}

TEST(FrameTiming, TimestampsToPassTimings) {
  std::array<std::uint64_t, kTimingPoints> t{};
  // Point i holds i + 1 thousand ticks, so at 1000 ns a tick neighbouring points lie 1 ms apart,
  // and an untouched span reads as the difference of its indices.
  for (std::uint32_t i = 0; i < kTimingPoints; ++i) t[i] = 1000 * (i + 1);
  t[6] = 100000;
  t[1] = 0;  // written out of order: shadows read 0, not a huge value
  const PassTimings p = TimingsFromTimestamps(t, 1000.0);  // a tick is 1 µs
  // From point 0 at 1000 ticks to point 6 at 100000 is 99000 ticks, or 99 ms.
  EXPECT_FLOAT_EQ(p.gpu, 99.0f);
  EXPECT_EQ(p.shadows, 0.0f);
  EXPECT_FLOAT_EQ(p.gbuffer, 1.0f);
  EXPECT_FLOAT_EQ(p.velocity, 9.0f);  // d(3, 12)
  EXPECT_FLOAT_EQ(p.rtResolve, 2.0f);
  // rt_ao loses the Full tier's work inside it, down to 0.
  EXPECT_EQ(p.rtAo, 0.0f);
  // Index 40 must count as out of range. Were it a filled point it would hold 41000, and the span
  // at 1 ns a tick would be 0.04 ms, not 0.
  EXPECT_EQ(TimestampMs(t, 0, 40, 1.0), 0.0f);
}

// A timestamp pair's milliseconds: an end before its start (a counter that
// wrapped, as on devices with fewer than 64 valid bits) reads 0, never the
// unsigned underflow of about 1.8e13 ms.
TEST(FrameTiming, TimestampSpans) {
  struct Case {
    std::uint64_t start, end;
    double periodNs, ms;
  };
  // Ticks times the period give nanoseconds, and a million of those make one millisecond: 2000000
  // ticks of 52 ns are 104 ms. The wrapped pair is really 32 ticks apart, but the span isn't
  // rebuilt from the counter's width; it reads 0.
  const Case cases[] = {
      {1000, 3000, 1.0, 0.002},
      {0, 2000000, 52.0, 104.0},
      {0xFFFFFFFF0, 0x10, 1.0, 0.0},  // wrapped 36-bit counter
      {10, 0, 1.0, 0.0},
      {5000, 5000, 1.0, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(TimestampSpanMs(c.start, c.end, c.periodNs), c.ms) << c.start << " " << c.end;
  }
}

// The post chain's marks: span k belongs to the pass that mark k started, a
// pass in two spans sums them, points written out of order read 0, and a
// mark with no end point counts nothing.
TEST(FrameTiming, PostPassesFromMarks) {
  // Six marks bound five spans: 2000, 500, 4000, -500 and 2000 ticks. The third and fifth both
  // belong to motion blur, giving 4 + 2 ms. The negative one falls to grading, and the sixth mark
  // just closes the fifth span.
  const std::vector<std::uint64_t> marks{1000, 3000, 3500, 7500, 7000, 9000};
  const std::vector<PostPass> passes{PostPass::Bloom, PostPass::Tonemap, PostPass::MotionBlur, PostPass::Grading,
                                     PostPass::MotionBlur, PostPass::ScreenEffects};
  const PostPassTimings t = PostTimingsFromMarks(marks, passes, 1000.0);  // a tick is 1 µs
  EXPECT_FLOAT_EQ(t.Of(PostPass::Bloom), 2.0f);
  EXPECT_FLOAT_EQ(t.Of(PostPass::Tonemap), 0.5f);
  EXPECT_FLOAT_EQ(t.Of(PostPass::MotionBlur), 4.0f + 2.0f);
  EXPECT_EQ(t.Of(PostPass::Grading), 0.0f);        // 7500 -> 7000
  EXPECT_EQ(t.Of(PostPass::ScreenEffects), 0.0f);  // no point ends it
  EXPECT_EQ(t.Of(PostPass::Fxaa), 0.0f);
  // Passes without any marks must yield zeros, so the pass list's length can't be what drives the
  // reads of marks.
  EXPECT_EQ(PostTimingsFromMarks({}, passes, 1.0).Of(PostPass::Bloom), 0.0f);
  // The text has its own fixed order, not the order of the marks: bloom ran first here but is
  // printed after screen effects. Passes that didn't run are still listed, with 0.00.
  EXPECT_EQ(FormatPostPasses(t),
            "tone map 0.50, FXAA 0.00, grading 0.00, accumulation 0.00, persistence blur 0.00, banding 0.00, "
            "screen effects 0.00, bloom 2.00, motion blur 6.00, depth of field 0.00, other 0.00");
}

TEST(FrameTiming, RingAndCsv) {
  TimingRing ring;
  ring.Reset(300);
  // Pushing 1000 entries into room for 300 overwrites the oldest 700, so frames 700 to 999 remain,
  // and Ordered must give them oldest first wherever the write position stands.
  for (std::uint64_t f = 0; f < 1000; ++f) {
    TimingEntry e;
    e.frame = f;
    e.timings.gpu = static_cast<float>(f);
    ring.Push(e);
  }
  const std::vector<TimingEntry> kept = ring.Ordered();
  // An assertion that stops the test, since front() and back() on an empty vector are undefined.
  ASSERT_EQ(kept.size(), 300u);
  EXPECT_EQ(kept.front().frame, 700u);
  EXPECT_EQ(kept.back().frame, 999u);

  test::ScratchDir dir;
  ASSERT_TRUE(WriteTimingCsv(dir / "timing.csv", kept));
  std::istringstream text(test::ReadFileText(dir / "timing.csv"));
  std::string line;
  std::getline(text, line);
  // rfind with position 0 can match at the start alone, so this is a prefix test.
  EXPECT_EQ(line.rfind("gpu,shadows,mirror,", 0), 0u);
  EXPECT_NE(line.find(",sss,device_mb,frame,rt_classify,"), std::string::npos);
  std::getline(text, line);
  // Pins column order and number formats together: times have four decimals, device_mb one, and
  // frame is a plain integer. Frame 700 shows up twice, as its gpu time and as its frame number.
  EXPECT_EQ(line, "700.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,"
                  "0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0,700,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,"
                  "0.0000");
  // Starts at 1 because the first data row has already been read; the header isn't counted.
  int lines = 1;
  while (std::getline(text, line)) ++lines;
  EXPECT_EQ(lines, 300);

  TimingRing empty;
  // A ring of no capacity must accept a push and stay empty, without indexing into its empty
  // storage.
  empty.Reset(0);
  empty.Push(TimingEntry{});
  EXPECT_TRUE(empty.Ordered().empty());

  // The row has seven values for eight columns: the leading frame number isn't part of it and is 0
  // for the first row. pipeline_ms is written with three decimals, the other times with four.
  ASSERT_TRUE(WriteFrameCsv(dir / "frames.csv", {FrameRow{1.5f, 16.6f, 3, 2, 40, 1, 0.25f}}));
  EXPECT_EQ(test::ReadFileText(dir / "frames.csv"),
            "frame,cpu_ms,interval_ms,lights,shadow_views,draws,pipelines,pipeline_ms\n"
            "0,1.5000,16.6000,3,2,40,1,0.250\n");
  // The parent directory doesn't exist, and the writer must report that as false even when there
  // are no rows to write.
  EXPECT_FALSE(WriteFrameCsv(dir / "missing" / "frames.csv", {}));
}

}  // namespace
}  // namespace hv

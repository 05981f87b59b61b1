// A floor change in a headless `hv --render-all` run of the synthetic game:
// the built hv runs as a child process on lavapipe at 320 x 180, an input
// script starts the game, and once the opening demo has ended the game's own
// GameFloorLevel.GoNextFloor (given with --lua) moves it on from f000 to the
// next floor, as a floor's exit trap does. (The synthetic doorway's trap
// names no demo, so walking through it changes no floor.) Every frame is
// rendered and recorded in the HV_FRAME_CSV report.
// The frames of the switch run from the frame that logs "floor: GoNextFloor"
// to a few frames after the last stage line that follows it (the stages load
// on the loader thread, so none of these frames should wait on a load). The
// counter "worst_over_median" is the longest frame of the switch over the
// median frame of the whole run (the aim is at most 1.5); "switch_frames" is
// how many frames were looked at. On a loaded machine the software renderer's
// frames wander by more than that on their own, so "quiet_worst_over_median"
// reads the same figure for the run's stretches of as many frames outside the
// switch (the median over all of them, from frame 20 on, past the start-up):
// a switch that adds work to a frame stands out above it. The run is checked: it ends with code 0,
// logs the floor change, and its report holds one row per frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/support/scratch_folder.h"
#include "support/common/test_driver.h"
#include "support/common/scratch.h"
#include "support/vfs/synthetic_game.h"
#include "support/vfs/synthetic_player.h"

namespace {

constexpr const char* kLavapipe = hv::test::TestVulkanIcd();
constexpr int kFrames = 260;
// The frame the floor change is asked for: the opening demo (120 frames from
// about frame 20) has ended.
constexpr int kSwitchFrame = 170;
// Frames after the last stage line still counted as the switch: the new
// stage's first draws (its uploads and pipelines) land there.
constexpr int kSettleFrames = 10;

// The frame number of a line logged with HV_LOG_TICKS ("... #<frame> ..."),
// or -1.
long LineFrame(std::string_view line) {
  const std::size_t hash = line.find(" #");
  if (hash == std::string_view::npos) return -1;
  long frame = -1;
  const char* begin = line.data() + hash + 2;
  const auto [end, ec] = std::from_chars(begin, line.data() + line.size(), frame);
  return ec == std::errc() && end != begin ? frame : -1;
}

// The interval column (the time from one frame's start to the next, which
// holds the game's tick, the stage work and the rendering) of each row.
std::optional<std::vector<double>> FrameIntervals(const std::string& csv) {
  std::vector<double> ms;
  const std::vector<std::string> rows = hv::test::SplitLines(csv);
  if (rows.empty() || rows[0].rfind("frame,cpu_ms,interval_ms,", 0) != 0) return std::nullopt;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    if (rows[i].empty()) continue;
    const std::size_t a = rows[i].find(',');
    const std::size_t b = a == std::string::npos ? a : rows[i].find(',', a + 1);
    const std::size_t c = b == std::string::npos ? b : rows[i].find(',', b + 1);
    if (c == std::string::npos) return std::nullopt;
    ms.push_back(std::strtod(rows[i].c_str() + b + 1, nullptr));
  }
  return ms;
}

void BM_FloorChangeRenderAll(benchmark::State& state) {
  hv::bench::ScratchFolder dir{"hv-bench-floor-change"};
  std::string error;
  // The folder make_synthetic_game writes: the player's body and walk motions
  // included, so that the scripted walk moves.
  hv::test::SyntheticGame game = hv::test::DefaultSyntheticGame();
  hv::test::AddPlayerBody(game);
  if (!hv::test::WriteSyntheticGame(game, dir / "game", &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::filesystem::path exe = hv::test::InstallHvCopy(dir / "bin");
  hv::test::WriteFileText(dir / "route.txt",
                          "1 sstep 13\n"
                          "1 sgamestep StartGame\n"
                          "1 sstep 15\n");
  const std::vector<std::string> args = {"--headless",    "--virtual-pads", "--game",         (dir / "game").string(),
                                         "--start-floor", "f000",           "--frames",       std::to_string(kFrames),
                                         "--render-all",  "--input-script", (dir / "route.txt").string(),
                                         "--lua",         std::to_string(kSwitchFrame) + ":GameFloorLevel.GoNextFloor()",
                                         "--width",       "320",            "--height",       "180"};
  hv::test::RunOptions options{dir.path(), exe};
  options.env = {{"DISPLAY", std::nullopt},
                 {"WAYLAND_DISPLAY", std::nullopt},
                 {"SDL_VIDEODRIVER", "dummy"},
                 {"SDL_AUDIODRIVER", "dummy"},
                 {"APPDATA", (dir / "appdata").string()},
                 {"XDG_RUNTIME_DIR", hv::test::PrivateRuntimeFolder(dir / "runtime").string()},
                 {"VK_LOADER_LAYERS_DISABLE", std::nullopt},
                 {"VK_ICD_FILENAMES", kLavapipe},
                 {"HV_SYSTEM_LANGUAGE", "en-US"},
                 {"HV_MEMORY_GATE", "0"},
                 {"HV_LOG_TICKS", "1"},
                 {"HV_FRAME_CSV", (dir / "frames.csv").string()}};
  options.timeLimitMs = 600000;

  double worstOverMedian = 0.0;
  long switchFrames = 0;
  for (auto _ : state) {
    const hv::test::RunResult run = hv::test::RunProgram(args, options);
    const std::string log = hv::test::ReadFileText(dir / "hv.log");
    if (run.exitCode != 0) {
      state.SkipWithError(("hv ended with code " + std::to_string(run.exitCode) + ": " + run.err).c_str());
      return;
    }
    const std::optional<std::vector<double>> ms = FrameIntervals(hv::test::ReadFileText(dir / "frames.csv"));
    if (!ms || ms->size() != static_cast<std::size_t>(kFrames)) {
      state.SkipWithError("the frame report does not hold one row per frame");
      return;
    }
    long first = -1, last = -1;
    bool nextFloor = false;
    for (const std::string& line : hv::test::SplitLines(log)) {
      if (first < 0) {
        if (line.find("floor: GoNextFloor from f000") != std::string::npos) first = last = LineFrame(line);
        continue;
      }
      if (line.find("floor: NextFloor f000 -> ") != std::string::npos) nextFloor = true;
      // "stage: ..." and "stage <path>: ..." lines, after the frame field.
      if (line.find(" stage: ") != std::string::npos || line.find(" stage /") != std::string::npos)
        last = std::max(last, LineFrame(line));
    }
    if (first < 1 || !nextFloor) {
      state.SkipWithError("the run did not change floor");
      return;
    }
    last = std::min<long>(last + kSettleFrames, kFrames - 1);
    if (last >= kFrames - 1) {
      state.SkipWithError("the switch did not settle before the run ended");
      return;
    }
    // Row 0 has no interval; the median is of the frames that have one.
    std::vector<double> sorted(ms->begin() + 1, ms->end());
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    const double median = sorted[sorted.size() / 2];
    const double worst = *std::max_element(ms->begin() + first, ms->begin() + last + 1);
    if (!(median > 0.0)) {
      state.SkipWithError("the frame report has no frame times");
      return;
    }
    // The same figure for every equally long stretch outside the switch.
    const long span = last - first + 1;
    std::vector<double> quiet;
    for (long at = 20; at + span <= kFrames; ++at) {
      if (at + span > first && at <= last) continue;
      quiet.push_back(*std::max_element(ms->begin() + at, ms->begin() + at + span) / median);
    }
    if (!quiet.empty()) {
      std::nth_element(quiet.begin(), quiet.begin() + static_cast<std::ptrdiff_t>(quiet.size() / 2), quiet.end());
      state.counters["quiet_worst_over_median"] = quiet[quiet.size() / 2];
    }
    worstOverMedian = worst / median;
    switchFrames = last - first + 1;
    state.counters["median_ms"] = median;
    state.counters["worst_ms"] = worst;
  }
  state.counters["worst_over_median"] = worstOverMedian;
  state.counters["switch_frames"] = static_cast<double>(switchFrames);
}
BENCHMARK(BM_FloorChangeRenderAll)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

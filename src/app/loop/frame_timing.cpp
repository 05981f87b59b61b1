/*
 * Turns the times a frame loop hands in into log lines, a frames-per-second figure and pacing
 * values. FrameTiming works in two steps that share one period's sums: MeasureFrame closes the
 * frame since the last mark and adds its parts, then StatusFrame adds the GPU times and, once 10 s
 * have passed, logs the averages and zeroes the sums. The text builders keep no state and read
 * parts and passes by array position, so their order must match wherever they are filled.
 * FpsCounter and MemoryBackOffStep run windows of their own, apart from the status period.
 */
#include "app/loop/frame_timing.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/log.h"
#include "render/scene/frame_timing.h"

namespace hv {
namespace {

// Indexed by FramePart, so the order must follow the enum. One name too few would still compile
// and leave a null pointer at the end.
constexpr std::array<const char*, kFramePartCount> kPartNames = {
    "ticks", "loop",  "fps cap", "fence",      "reflex", "acquire",
    "build", "vfx",   "record",  "end record", "submit", "present"};

constexpr std::uint64_t kStatusPeriodNs = 10'000'000'000ull;
constexpr double kSpikeMs = 50.0;
// Caps the log lines only; slow frames past the eighth still count in over50_.
constexpr int kSpikeLinesPerPeriod = 8;

double Sum(const double* values, std::size_t n) {
  double s = 0.0;
  for (std::size_t i = 0; i < n; ++i) s += values[i];
  return s;
}

}  // namespace

const char* FramePartName(std::size_t part) { return part < kFramePartCount ? kPartNames[part] : "?"; }

std::string FrameBreakdownLine(const FrameParts& parts) {
  std::string out;
  for (std::size_t i = 0; i < kFramePartCount; ++i) {
    out += fmt::format("{}{} {:.1f}", i == 0 ? "" : ", ", kPartNames[i], parts[i]);
  }
  return out;
}

std::size_t LargestFramePart(const FrameParts& parts) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < kFramePartCount; ++i) {
    if (parts[i] > parts[best]) best = i;
  }
  return best;
}

// The "frame" column is the row's index, while "tick" holds the stored frame counter. That counter
// is a float, exact for whole numbers up to 16,777,216.
std::string PartsTableText(const std::vector<PartsRow>& rows) {
  std::string out = "frame,wait_ms,build_ms,vfx_ms,render_ms,submit_ms,tick,loop_ms\n";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const PartsRow& r = rows[i];
    out += fmt::format("{},{:.4f},{:.4f},{:.4f},{:.4f},{:.4f},{:.0f},{:.4f}\n", i, r.waitMs, r.buildMs, r.vfxMs,
                       r.renderMs, r.submitMs, r.frame, r.loopMs);
  }
  return out;
}

GpuFrameTimes GpuTimesOf(const PassTimings& t) {
  GpuFrameTimes g;
  g.frameMs = t.gpu;
  // GpuBreakdownText prints these by index: 3 is lighting, and 4 to 9 go into the brackets behind
  // it. A pass moved here must move there too.
  g.passes = {t.shadows, t.mirror, t.gbuffer, t.lighting, t.velocity, t.ssao,
              t.rtAo,    t.probes, t.lights,  t.sss,      t.compose,  t.post};
  g.ultra = {t.rtClassify, t.rtGi, t.rtGlossy, t.rtResolve};
  g.pathTraced = {t.ptDirect, t.ptIndirect, t.ptDenoise, t.ptLayers};
  return g;
}

std::string GpuBreakdownText(const GpuFrameTimes& a) {
  const auto& p = a.passes;
  std::string out = fmt::format(
      " (shadows {:.2f}, mirror {:.2f}, gbuffer {:.2f}, lighting {:.2f} [velocity {:.2f}, occlusion {:.2f}, "
      "rt ao {:.2f}, probes {:.2f}, lights {:.2f}, sss {:.2f}], compose {:.2f}, post {:.2f}",
      p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11]);
  if (Sum(a.ultra.data(), a.ultra.size()) > 0.0) {
    out += fmt::format(", ultra tier [classify {:.2f}, bounce light {:.2f}, glossy {:.2f}, resolve {:.2f}]",
                       a.ultra[0], a.ultra[1], a.ultra[2], a.ultra[3]);
  }
  if (Sum(a.pathTraced.data(), a.pathTraced.size()) > 0.0) {
    out += fmt::format(", path traced [direct {:.2f}, indirect {:.2f}, denoise {:.2f}, layers {:.2f}]",
                       a.pathTraced[0], a.pathTraced[1], a.pathTraced[2], a.pathTraced[3]);
  }
  out += ")";
  return out;
}

void FrameTiming::MeasureFrame(std::uint64_t frame, std::uint64_t nowNs, double gpuFrameMs) {
  // A mark of 0 means there is nothing to measure from, as on the first frame or after ClearMark;
  // such a frame only sets the new mark.
  if (markNs_ != 0 && nowNs >= markNs_) {
    const double frameMs = static_cast<double>(nowNs - markNs_) * 1e-6;
    double others = 0.0;
    for (std::size_t i = 0; i < kFramePartCount; ++i) {
      if (i != kPartLoop) others += parts_[i];
    }
    // The loop part is what remains: a 16.7 ms frame whose other parts sum to 15.2 ms gets 1.5 ms.
    // Parts that add up to more than the frame give 0, not a negative time.
    parts_[kPartLoop] = std::max(0.0, frameMs - others);
    for (std::size_t i = 0; i < kFramePartCount; ++i) partSums_[i] += parts_[i];
    frameSum_ += frameMs;
    ++measured_;
    if (frameMs > worst_) {
      worst_ = frameMs;
      worstParts_ = parts_;
    }
    if (frameMs > kSpikeMs) {
      ++over50_;
      if (statusLine_ && spikeLines_ < kSpikeLinesPerPeriod) {
        ++spikeLines_;
        const std::size_t big = LargestFramePart(parts_);
        LogInfo("frame spike: {:.1f} ms at frame {}, {} {:.1f} ms ({}; gpu {:.2f} ms two frames back)", frameMs, frame,
                kPartNames[big], parts_[big], FrameBreakdownLine(parts_), gpuFrameMs);
      }
    }
  }
  markNs_ = nowNs;
  // Cleared even when the frame was not measured, so its parts cannot leak into the next one.
  parts_ = {};
}

bool FrameTiming::StatusFrame(std::uint64_t nowNs, const GpuFrameTimes& gpu,
                              const std::function<StatusFacts()>& facts, const std::function<void()>& logPacing,
                              const std::function<void()>& periodEnd) {
  if (!statusLine_) return false;
  // True on the first counted call only, since a finished period stores a new start instead of
  // clearing it. It makes logPacing run at once, whatever the clock reads.
  const bool first = !periodStartNs_.has_value();
  if (first) periodStartNs_ = nowNs;
  ++counted_;
  gpuSum_ += gpu.frameMs;
  // The frame's total goes into gpuSum_, so passSums_.frameMs stays 0 and must not be read as an
  // average.
  for (std::size_t i = 0; i < gpu.passes.size(); ++i) passSums_.passes[i] += gpu.passes[i];
  for (std::size_t i = 0; i < 4; ++i) {
    passSums_.ultra[i] += gpu.ultra[i];
    passSums_.pathTraced[i] += gpu.pathTraced[i];
  }
  if (logPacing && (first || nowNs - lastPacingNs_ >= kStatusPeriodNs)) {
    lastPacingNs_ = nowNs;
    logPacing();
  }
  if (nowNs - *periodStartNs_ < kStatusPeriodNs) return false;

  const StatusFacts f = facts ? facts() : StatusFacts{};
  std::string cpu;
  // Measured and counted frames are separate tallies and may differ, so each average divides by
  // its own. With none measured the cpu text is left out; counted_ is at least 1 here.
  if (measured_ > 0) {
    const double n = static_cast<double>(measured_);
    FrameParts average = partSums_;
    for (double& v : average) v /= n;
    cpu = fmt::format("cpu frame {:.2f} ms ({}), worst {:.1f} ms ({}), {} frames over 50 ms", frameSum_ / n,
                      FrameBreakdownLine(average), worst_, FrameBreakdownLine(worstParts_), over50_);
  }
  const double n = static_cast<double>(counted_);
  GpuFrameTimes average = passSums_;
  for (double& v : average.passes) v /= n;
  for (double& v : average.ultra) v /= n;
  for (double& v : average.pathTraced) v /= n;
  const std::string frozen =
      frozenSeconds_ > 0.05 ? fmt::format(", {:.1f} s frozen in the background (not counted)", frozenSeconds_) : "";
  const double seconds = static_cast<double>(nowNs - *periodStartNs_) * 1e-9;
  LogInfo(
      "status: {:.0f} fps, gpu {:.2f} ms{}, vram {:.0f} of {:.0f} MB, {}x{}, upscaler {} {}, frame generation {}, "
      "vsync {}, fps limit {}, floor {}{}{}{}{}",
      n / std::max(0.001, seconds - frozenSeconds_), gpuSum_ / n, GpuBreakdownText(average), f.vramUsedMb,
      f.vramBudgetMb, f.width, f.height, f.upscaler, f.upscalerMode, f.frameGeneration, f.vsync ? "on" : "off",
      f.fpsLimit, f.floor, f.menuOpen ? ", menu open" : "", frozen, cpu.empty() ? "" : "; ", cpu);
  // Runs before the reset, so the callback can still read the finished period's counts through the
  // accessors.
  if (periodEnd) periodEnd();

  periodStartNs_ = nowNs;
  measured_ = 0;
  partSums_ = {};
  frameSum_ = 0.0;
  worst_ = 0.0;
  worstParts_ = {};
  over50_ = 0;
  spikeLines_ = 0;
  counted_ = 0;
  gpuSum_ = 0.0;
  passSums_ = {};
  frozenSeconds_ = 0.0;
  return true;
}

void FpsCounter::Frame(std::uint64_t nowNs, FrameGenerationCounts counts, bool generating, int setting) {
  // The first frame opens the window: only the frames after it count, as in
  // every later window.
  if (!lastNs_) {
    lastNs_ = nowNs;
  } else {
    ++count_;
  }
  const double elapsed = static_cast<double>(nowNs - *lastNs_) * 1e-9;
  if (elapsed >= 0.5) {
    // Divides by the real elapsed time, as a window rarely ends at exactly 0.5 s: 33 frames in
    // 0.55 s give 60.
    rendered_ = static_cast<int>(std::lround(static_cast<double>(count_) / elapsed));
    count_ = 0;
    lastNs_ = nowNs;
    const std::uint64_t calls = counts.calls - snapshot_.calls;
    const std::uint64_t presented = counts.presented - snapshot_.presented;
    // Uses this window's share of the running totals: 30 calls and 90 presented frames give 3.
    // Without calls, or with fewer presented than called, the ratio is 1.
    ratio_ = calls == 0 ? 1.0 : std::max(1.0, static_cast<double>(presented) / static_cast<double>(calls));
    snapshot_ = counts;
  }
  // Worked out on every frame, so switching generation on or off shows at once, without waiting
  // for the window to end.
  if (!generating) {
    shown_ = rendered_;
  } else if (setting == 2) {
    shown_ = static_cast<int>(std::lround(rendered_ * ratio_));
  } else {
    shown_ = rendered_ * 2;
  }
}

void MemoryBackOffStep::Frame(std::uint64_t nowNs) {
  constexpr std::uint64_t kEveryNs = 2'000'000'000ull;
  // The first call has no earlier check and asks at once.
  if (lastCheckNs_ && nowNs - *lastCheckNs_ < kEveryNs) return;
  lastCheckNs_ = nowNs;
  std::uint64_t used = 0, budget = 0;
  if (hooks_.deviceMemory) hooks_.deviceMemory(used, budget);
  constexpr double kMb = 1.0 / 1048576.0;
  const bool low = hooks_.low && hooks_.low(static_cast<double>(used) * kMb, static_cast<double>(budget) * kMb);
  // low_ starts false, so a first answer of "not low" triggers nothing.
  if (low == low_) return;
  low_ = low;
  // Prefetching is disallowed before the drop below, and allowed again when memory recovers.
  if (hooks_.allowPrefetch) hooks_.allowPrefetch(!low);
  if (low) {
    if (hooks_.dropPrefetch) hooks_.dropPrefetch();
    if (hooks_.reportVideoMemory) hooks_.reportVideoMemory("memory low");
  } else {
    LogInfo("memory: room again, backing off ends");
  }
}

int FrameRateLimit(int headlessLimit, bool window, bool vr, bool menuPacing, int settingsLimit) {
  if (!window || vr) return headlessLimit;
  // For example 30 stays 30, while 144 and 0 (no limit) both become 60.
  if (menuPacing) return settingsLimit >= 1 && settingsLimit <= 59 ? settingsLimit : 60;
  return std::max(0, settingsLimit);
}

bool MenuPacing(bool menuOpen, bool settingsShown, bool paused, bool photoMode) {
  return (menuOpen || settingsShown || paused) && !photoMode;
}

// The division drops the fraction: a limit of 144 gives 6944.
std::uint32_t StreamlineFrameLimitUs(int limit, bool dlssPaces) {
  return dlssPaces && limit > 0 ? static_cast<std::uint32_t>(1'000'000 / limit) : 0u;
}

bool DlssFrameGenerationPaces(bool streamlineLoaded, bool menuPacing, bool vulkanActive, bool d3d12Active) {
  return streamlineLoaded && !menuPacing && (vulkanActive || d3d12Active);
}

// The interval counts from the frame's start, so work already done shortens the wait. At a limit
// of 60 the target lies 16,666,666 ns after the start: a frame 10 ms in gets it, one 20 ms in gets
// none. Rejecting limits of 0 and below first also keeps the division valid.
std::optional<std::uint64_t> PaceTarget(std::uint64_t frameStartNs, int limit, std::uint64_t nowNs) {
  if (limit <= 0) return std::nullopt;
  const std::uint64_t target = frameStartNs + 1'000'000'000ull / static_cast<std::uint64_t>(limit);
  if (target <= nowNs) return std::nullopt;
  return target;
}

}  // namespace hv

// Frame timing after a frame is presented: where the frame's time went, the
// spike lines for slow frames, the status line every 10 s, the parts table
// of HV_PARTS_CSV, the frames-per-second counter of the UI, the memory
// back-off and the frame-rate pacing.
//
// Every time is handed in (nanoseconds from one steady clock, milliseconds
// for the parts), and sleeping goes through the caller: nothing here reads a
// clock or waits, so tests drive it with made-up times. Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace hv {

struct PassTimings;

// The twelve parts of a frame, in milliseconds, in this order.
enum FramePart : std::size_t {
  kPartTicks,
  kPartLoop,  // what the other eleven do not cover
  kPartFpsCap,  // the pacing sleep that ended the previous frame
  kPartFence,
  kPartReflex,
  kPartAcquire,
  kPartBuild,
  kPartVfx,
  kPartRecord,
  kPartEndRecord,
  kPartSubmit,
  kPartPresent,
  kFramePartCount
};
using FrameParts = std::array<double, kFramePartCount>;
const char* FramePartName(std::size_t part);

// "ticks 1.2, loop 0.3, ..., present 0.1": every part with one decimal.
std::string FrameBreakdownLine(const FrameParts& parts);
// The largest part; the first one on a tie.
std::size_t LargestFramePart(const FrameParts& parts);

// The scene renderer's GPU times of a frame (ms): the frame, the twelve main
// passes, the four ultra-tier and the four path-traced passes.
struct GpuFrameTimes {
  double frameMs = 0.0;
  std::array<double, 12> passes{};
  std::array<double, 4> ultra{};
  std::array<double, 4> pathTraced{};
};

// The status line's GPU times of a frame from the scene renderer's timings
// (the frame, then the passes in the order above).
GpuFrameTimes GpuTimesOf(const PassTimings& timings);

// What the status line reports besides the measured times; asked for only
// when a line is written.
struct StatusFacts {
  double vramUsedMb = 0.0;
  double vramBudgetMb = 0.0;
  int width = 0;
  int height = 0;
  std::string upscaler;
  std::string upscalerMode;
  std::string frameGeneration;
  bool vsync = false;
  int fpsLimit = 0;
  std::string floor;
  bool menuOpen = false;
};

// One row of the HV_PARTS_CSV table (parts_recorder.h), in milliseconds but
// for the frame counter, which is kept as a float like the rest.
struct PartsRow {
  float waitMs = 0.0f;
  float buildMs = 0.0f;
  float vfxMs = 0.0f;
  float renderMs = 0.0f;
  float submitMs = 0.0f;
  float frame = 0.0f;
  float loopMs = 0.0f;
};
// The table as written at exit: the header, then one line per row.
std::string PartsTableText(const std::vector<PartsRow>& rows);

// The gpu breakdown of the status line from a period's average pass times:
// " (shadows ..., post ...)" with the ultra-tier and path-traced groups only
// when their sums are above 0.
std::string GpuBreakdownText(const GpuFrameTimes& average);

// The frame parts, spike lines and status period.
class FrameTiming {
 public:
  // `statusLine`: a window exists, or HV_STATUS_LOG is set.
  explicit FrameTiming(bool statusLine) : statusLine_(statusLine) {}

  // The frame being measured; the loop adds its own parts (ticks, fps cap,
  // build, ...) and the renderer's.
  FrameParts& parts() { return parts_; }

  // A paused run in the background: the next frame has no mark to measure from.
  void ClearMark() { markNs_ = 0; }
  void AddFrozenSeconds(double seconds) { frozenSeconds_ += seconds; }

  // Steps 1 and 2 for a presented normal frame at `nowNs`: the parts go
  // into the period, a slow frame into the spike count and (at most 8 per
  // period) a spike line; then the parts are cleared.
  void MeasureFrame(std::uint64_t frame, std::uint64_t nowNs, double gpuFrameMs);

  // The status line for a frame that reached the upkeep: counts the frame
  // and its GPU times; `logPacing` runs on the period's first frame and
  // every 10 s; after 10 s the line is logged with `facts()` and the
  // period starts again. True when a line was written.
  bool StatusFrame(std::uint64_t nowNs, const GpuFrameTimes& gpu, const std::function<StatusFacts()>& facts,
                   const std::function<void()>& logPacing = {}, const std::function<void()>& periodEnd = {});

  int spikeLines() const { return spikeLines_; }
  int framesOver50() const { return over50_; }
  std::uint64_t measuredFrames() const { return measured_; }

 private:
  bool statusLine_;
  FrameParts parts_{};
  std::uint64_t markNs_ = 0;
  // The status period.
  std::uint64_t measured_ = 0;
  FrameParts partSums_{};
  double frameSum_ = 0.0;
  double worst_ = 0.0;
  FrameParts worstParts_{};
  int over50_ = 0;
  int spikeLines_ = 0;
  std::uint64_t counted_ = 0;
  double gpuSum_ = 0.0;
  GpuFrameTimes passSums_;
  std::optional<std::uint64_t> periodStartNs_;
  std::uint64_t lastPacingNs_ = 0;
  double frozenSeconds_ = 0.0;
};

// The frame-generation counters as one snapshot: calls and presented frames.
struct FrameGenerationCounts {
  std::uint64_t calls = 0;
  std::uint64_t presented = 0;
};

// The UI's frames-per-second counter: the rendered rate every 0.5 s, and the
// shown rate, which counts generated frames when frame generation is active.
class FpsCounter {
 public:
  // One frame at `nowNs`. `setting` is the frame-generation setting (2: the
  // measured ratio of presented to rendered frames, else twice the rate).
  void Frame(std::uint64_t nowNs, FrameGenerationCounts counts, bool generating, int setting);
  int rendered() const { return rendered_; }
  int shown() const { return shown_; }

 private:
  std::uint64_t count_ = 0;
  std::optional<std::uint64_t> lastNs_;
  int rendered_ = 0;
  int shown_ = 0;
  double ratio_ = 1.0;
  FrameGenerationCounts snapshot_;
};

// The memory back-off: asked at most every 2 s; only a change of the answer
// acts. `low` evaluates the memory state from the device's video memory
// used and budget (MB).
struct MemoryBackOffHooks {
  std::function<void(std::uint64_t& usedBytes, std::uint64_t& budgetBytes)> deviceMemory;
  std::function<bool(double usedMb, double budgetMb)> low;
  std::function<void(bool allowed)> allowPrefetch;
  std::function<void()> dropPrefetch;
  std::function<void(const std::string& reason)> reportVideoMemory;
};
class MemoryBackOffStep {
 public:
  explicit MemoryBackOffStep(MemoryBackOffHooks hooks) : hooks_(std::move(hooks)) {}
  void Frame(std::uint64_t nowNs);
  bool low() const { return low_; }

 private:
  MemoryBackOffHooks hooks_;
  std::optional<std::uint64_t> lastCheckNs_;
  bool low_ = false;
};

// The frame-rate limit of a frame. Without a window or in VR it is the
// headless limit; otherwise the settings' limit, except with `menuPacing`,
// where a limit of 1 to 59 stays and anything else becomes 60.
int FrameRateLimit(int headlessLimit, bool window, bool vr, bool menuPacing, int settingsLimit);
// Menu pacing: a menu, the settings window or the pause is up and photo
// mode is off.
bool MenuPacing(bool menuOpen, bool settingsShown, bool paused, bool photoMode);
// Streamline's frame limit in microseconds: 1,000,000 / limit while DLSS
// Frame Generation paces the frames and there is a limit, else 0.
std::uint32_t StreamlineFrameLimitUs(int limit, bool dlssPaces);
// Whether DLSS Frame Generation paces the frames: Streamline is loaded, no
// menu pacing (the generation pauses under it) and an active DLSS Frame
// Generation, either the Vulkan upscale host's object or the DirectX 12
// presenter's.
bool DlssFrameGenerationPaces(bool streamlineLoaded, bool menuPacing, bool vulkanActive, bool d3d12Active);
// The pacing target of a frame that started at `frameStartNs`: empty without
// a limit or when the target already lies behind `nowNs`.
std::optional<std::uint64_t> PaceTarget(std::uint64_t frameStartNs, int limit, std::uint64_t nowNs);

}  // namespace hv

// GPU timing of a frame: the pass timings from the 29 timestamp points of a
// frame slot, the post chain's own passes from the marks it writes after
// them, the ring of recent frames' timings and the two CSV reports
// (HV_TIMING_CSV, HV_FRAME_CSV).
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace hv {

inline constexpr std::uint32_t kTimingPoints = 29;

// The post chain's passes as its timing marks name them. Other holds what
// belongs to none of them (the flare layer, the subliminal text, the
// backdrop).
enum class PostPass : std::uint8_t {
  Tonemap,
  Fxaa,
  Grading,
  Accumulation,
  PersistenceBlur,
  Banding,
  ScreenEffects,
  Bloom,
  MotionBlur,
  DepthOfField,
  Other,
};
inline constexpr std::uint32_t kPostPassCount = 11;
// Timestamp points a frame's post chain may write after the frame's own: one
// per pass it starts and one that ends the last pass.
inline constexpr std::uint32_t kPostMarks = 32;

// The name in the log and the overlay ("tone map", "FXAA", ...).
const char* PostPassName(PostPass pass);

// Milliseconds per post pass; a pass that runs in several spans (motion blur
// before and after the grading) is their sum.
struct PostPassTimings {
  std::array<float, kPostPassCount> ms{};
  float Of(PostPass pass) const { return ms[static_cast<std::size_t>(pass)]; }
};

// Span k runs from marks[k] to marks[k + 1] and belongs to passes[k]; marks
// holds one point more than passes (fewer points: the spans with both ends).
PostPassTimings PostTimingsFromMarks(std::span<const std::uint64_t> marks, std::span<const PostPass> passes,
                                     double periodNs);
// "tone map 1.20, FXAA 0.40, ..., other 0.00": every pass, in enum order.
std::string FormatPostPasses(const PostPassTimings& timings);

// Milliseconds: the GPU total, then the 27 pass timings in CSV order, then the
// post chain by its passes (not in the CSV).
struct PassTimings {
  float gpu = 0, shadows = 0, mirror = 0, gbuffer = 0, lighting = 0, compose = 0, post = 0, forward = 0,
        effects = 0, upscaleInputs = 0, reflections = 0, upscaler = 0, bloom = 0, velocity = 0, ssao = 0, rtAo = 0,
        probes = 0, lights = 0, sss = 0, rtClassify = 0, rtGi = 0, rtGlossy = 0, rtResolve = 0, ptDirect = 0,
        ptIndirect = 0, ptDenoise = 0, ptLayers = 0;
  PostPassTimings postPasses;
};

// (end - start) x period x 1e-6 ms, or 0 when end < start (a counter that
// wrapped or a pair written out of order): never the unsigned underflow.
double TimestampSpanMs(std::uint64_t start, std::uint64_t end, double periodNs);
// d(a, b) = TimestampSpanMs(t(a), t(b)), or 0 when a or b is out of range.
float TimestampMs(std::span<const std::uint64_t> t, std::uint32_t a, std::uint32_t b, double periodNs);
PassTimings TimingsFromTimestamps(std::span<const std::uint64_t, kTimingPoints> t, double periodNs);

struct TimingEntry {
  PassTimings timings;
  float deviceMb = 0.0f;
  std::uint64_t frame = 0;
};

// The last N frames' timings (N from HV_TIMING_LAST; 0 keeps nothing).
class TimingRing {
 public:
  // Makes the ring `size` entries long, all zero, and forgets the count.
  void Reset(std::uint32_t size);
  void Push(const TimingEntry& entry);
  std::size_t Size() const { return entries_.size(); }
  std::uint64_t Written() const { return written_; }
  // The kept entries, oldest first.
  std::vector<TimingEntry> Ordered() const;

 private:
  std::vector<TimingEntry> entries_;
  std::uint64_t written_ = 0;
};

// One frame's row of HV_FRAME_CSV.
struct FrameRow {
  float cpuMs = 0.0f;
  float intervalMs = 0.0f;
  std::uint32_t lights = 0, shadowViews = 0, draws = 0, pipelines = 0;
  float pipelineMs = 0.0f;
};

// Write the CSV files; false (and no file) when it cannot be opened.
bool WriteTimingCsv(const std::filesystem::path& path, const std::vector<TimingEntry>& entries);
bool WriteFrameCsv(const std::filesystem::path& path, const std::vector<FrameRow>& rows);

}  // namespace hv

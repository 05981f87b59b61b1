// GPU timing of a frame: the pass timings from the 29 timestamp points of a
// frame slot, the ring of recent frames' timings and the two CSV reports
// (HV_TIMING_CSV, HV_FRAME_CSV).
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace hv {

inline constexpr std::uint32_t kTimingPoints = 29;

// Milliseconds: the GPU total, then the 27 pass timings in CSV order.
struct PassTimings {
  float gpu = 0, shadows = 0, mirror = 0, gbuffer = 0, lighting = 0, compose = 0, post = 0, forward = 0,
        effects = 0, upscaleInputs = 0, reflections = 0, upscaler = 0, bloom = 0, velocity = 0, ssao = 0, rtAo = 0,
        probes = 0, lights = 0, sss = 0, rtClassify = 0, rtGi = 0, rtGlossy = 0, rtResolve = 0, ptDirect = 0,
        ptIndirect = 0, ptDenoise = 0, ptLayers = 0;
};

// d(a, b) = (t(b) - t(a)) x period x 1e-6 ms, or 0 when t(b) < t(a).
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

/*
 * Turns raw GPU timestamps into milliseconds per pass, keeps the latest frames in a fixed-size
 * ring and writes the results as text or CSV. Every span goes through TimestampSpanMs, so a pair
 * that runs backwards counts as zero. The ring returns its entries oldest first, in the vector
 * form the timing CSV writer takes.
 */
#include "render/scene/frame_timing.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include <fmt/format.h>

namespace hv {

// The test comes before the unsigned subtraction, which would otherwise wrap to a huge span. With
// a period of 1 ns, 1000 to 251000 is 250000 ns, or 0.25 ms.
double TimestampSpanMs(std::uint64_t start, std::uint64_t end, double periodNs) {
  return end < start ? 0.0 : static_cast<double>(end - start) * periodNs * 1e-6;
}

float TimestampMs(std::span<const std::uint64_t> t, std::uint32_t a, std::uint32_t b, double periodNs) {
  if (a >= t.size() || b >= t.size()) return 0.0f;
  return static_cast<float>(TimestampSpanMs(t[a], t[b], periodNs));
}

// Point numbers are not in time order, and spans overlap: 4 to 7 and 7 to 5 split compose, while
// the chain 3, 12, 13, 14, 15, 16, 4 splits lighting. Adding all fields together would count time
// twice.
PassTimings TimingsFromTimestamps(std::span<const std::uint64_t, kTimingPoints> ts, double period) {
  const std::span<const std::uint64_t> t(ts);
  const auto d = [&](std::uint32_t a, std::uint32_t b) { return TimestampMs(t, a, b, period); };
  PassTimings p;
  p.gpu = d(0, 6);
  p.shadows = d(0, 1);
  p.mirror = d(1, 2);
  p.gbuffer = d(2, 3);
  p.lighting = d(3, 4);
  p.compose = d(4, 5);
  p.post = d(5, 6);
  p.forward = d(4, 7);
  p.effects = d(7, 5);
  p.upscaleInputs = d(5, 8);
  p.reflections = d(8, 9);
  p.upscaler = d(9, 10);
  p.bloom = d(10, 11);
  p.velocity = d(3, 12);
  p.ssao = d(12, 13);
  // Classify, GI and glossy together span 17 to 20 and have their own fields, so that time is
  // taken out here: 5 ms less 3 ms leaves 2 ms. The clamp keeps the result from going negative.
  p.rtAo = std::max(0.0f, d(13, 14) - d(17, 20));
  p.probes = d(14, 15);
  p.lights = d(15, 16);
  p.sss = d(16, 4);
  p.rtClassify = d(17, 18);
  p.rtGi = d(18, 19);
  p.rtGlossy = d(19, 20);
  // Two separate spans; the time between points 22 and 23 is left out.
  p.rtResolve = d(21, 22) + d(23, 24);
  p.ptDirect = d(18, 25);
  p.ptIndirect = d(25, 26);
  p.ptDenoise = d(26, 27);
  p.ptLayers = d(27, 28);
  return p;
}

const char* PostPassName(PostPass pass) {
  // Indexed by the enum's value, so the names must follow the order of PostPass.
  static constexpr std::array<const char*, kPostPassCount> kNames = {
      "tone map", "FXAA",  "grading",     "accumulation",    "persistence blur", "banding",
      "screen effects", "bloom", "motion blur", "depth of field", "other"};
  const auto i = static_cast<std::size_t>(pass);
  return i < kNames.size() ? kNames[i] : "?";
}

// Marks k and k + 1 enclose passes[k], and a pass that occurs again adds to its total. Marks at 0,
// 1, 3 and 4 ms around bloom, grading, bloom give 2 ms each. Surplus marks or passes are ignored.
PostPassTimings PostTimingsFromMarks(std::span<const std::uint64_t> marks, std::span<const PostPass> passes,
                                     double periodNs) {
  PostPassTimings out;
  const std::size_t spans = marks.empty() ? 0 : std::min(passes.size(), marks.size() - 1);
  for (std::size_t k = 0; k < spans; ++k) {
    const auto i = static_cast<std::size_t>(passes[k]);
    if (i < kPostPassCount) out.ms[i] += TimestampMs(marks, static_cast<std::uint32_t>(k),
                                                     static_cast<std::uint32_t>(k + 1), periodNs);
  }
  return out;
}

std::string FormatPostPasses(const PostPassTimings& timings) {
  std::string out;
  for (std::uint32_t i = 0; i < kPostPassCount; ++i) {
    if (i != 0) out += ", ";
    out += fmt::format("{} {:.2f}", PostPassName(static_cast<PostPass>(i)), timings.ms[i]);
  }
  return out;
}

// A size of 0 switches the ring off: Push and Ordered then return early, before taking a remainder
// by zero.
void TimingRing::Reset(std::uint32_t size) {
  entries_.assign(size, TimingEntry{});
  written_ = 0;
}

void TimingRing::Push(const TimingEntry& entry) {
  if (entries_.empty()) return;
  entries_[written_ % entries_.size()] = entry;
  // Counts every push and does not wrap at the ring's size, which lets Ordered tell a partly
  // filled ring from a full one.
  ++written_;
}

std::vector<TimingEntry> TimingRing::Ordered() const {
  std::vector<TimingEntry> out;
  if (entries_.empty()) return out;
  const std::size_t size = entries_.size();
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, written_));
  // With size 4 and 6 pushes, n is 4 and the slots read are 2, 3, 0, 1: oldest first. Adding
  // before subtracting n keeps the unsigned sum from wrapping.
  for (std::size_t i = 0; i < n; ++i) out.push_back(entries_[(written_ + i - n) % size]);
  return out;
}

namespace {
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;
}  // namespace

// The header, the format string and the argument list share one column order, so a new column has
// to go into all three at the same place.
bool WriteTimingCsv(const std::filesystem::path& path, const std::vector<TimingEntry>& entries) {
  File f(std::fopen(path.c_str(), "w"));
  if (!f) return false;
  std::fputs("gpu,shadows,mirror,gbuffer,lighting,compose,post,forward,effects,upscale_inputs,reflections,upscaler,"
             "bloom,velocity,ssao,rt_ao,probes,lights,sss,device_mb,frame,rt_classify,rt_gi,rt_glossy,rt_resolve,"
             "hv_direct,hv_indirect,hv_denoise,hv_layers\n",
             f.get());
  for (const TimingEntry& e : entries) {
    const PassTimings& p = e.timings;
    std::fprintf(f.get(),
                 "%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.1f,"
                 "%llu,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f\n",
                 p.gpu, p.shadows, p.mirror, p.gbuffer, p.lighting, p.compose, p.post, p.forward, p.effects,
                 p.upscaleInputs, p.reflections, p.upscaler, p.bloom, p.velocity, p.ssao, p.rtAo, p.probes, p.lights,
                 p.sss, e.deviceMb, static_cast<unsigned long long>(e.frame), p.rtClassify, p.rtGi, p.rtGlossy,
                 p.rtResolve, p.ptDirect, p.ptIndirect, p.ptDenoise, p.ptLayers);
  }
  return std::ferror(f.get()) == 0;
}

bool WriteFrameCsv(const std::filesystem::path& path, const std::vector<FrameRow>& rows) {
  File f(std::fopen(path.c_str(), "w"));
  if (!f) return false;
  std::fputs("frame,cpu_ms,interval_ms,lights,shadow_views,draws,pipelines,pipeline_ms\n", f.get());
  // The frame column is the row's index in the vector, not a stored frame number.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const FrameRow& r = rows[i];
    std::fprintf(f.get(), "%zu,%.4f,%.4f,%u,%u,%u,%u,%.3f\n", i, r.cpuMs, r.intervalMs, r.lights, r.shadowViews,
                 r.draws, r.pipelines, r.pipelineMs);
  }
  return std::ferror(f.get()) == 0;
}

}  // namespace hv

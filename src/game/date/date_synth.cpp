/*
 * Makes short 16-bit clips, either by cutting and fading given PCM or by computing samples from
 * formulas. Each synthesised sound fills a zeroed float buffer of fixed length and hands it to
 * FloatToPcm16, which applies the gain and clamps once at the end. The heartbeat and the shutter
 * also mix in decaying tones through AddThump, which adds to what the buffer already holds.
 */
#include "game/date/date_synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace hv::game {
namespace {

constexpr double kRate = kDateSynthRate;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// The clamp must come before the cast, as converting an out-of-range double to an integer is
// undefined.
std::int16_t Clamp16(double v) { return static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0)); }

}  // namespace

NerithDatePcm ClipDateSound(const NerithDatePcm& pcm, float length, float gain, float release) {
  NerithDatePcm out;
  if (pcm.channels == 0 || pcm.sampleRate == 0) return out;
  out.channels = pcm.channels;
  out.sampleRate = pcm.sampleRate;
  // A negative or NaN length becomes 0 here; the 9.0e18 cap below keeps a huge one convertible to
  // 64 bits.
  const double wanted = std::max(0.0, std::trunc(static_cast<double>(length) * pcm.sampleRate));
  const std::uint64_t count = std::min<std::uint64_t>(PcmFrameCount(pcm), static_cast<std::uint64_t>(
                                                                              std::min(wanted, 9.0e18)));
  const double m = 0.02 * pcm.sampleRate;
  const double r = std::max(1.0, static_cast<double>(release) * pcm.sampleRate);
  const std::size_t c = pcm.channels;
  out.samples.resize(count * c);
  for (std::uint64_t i = 0; i < count; ++i) {
    // Counted back from the clip's real end, so a source shorter than `length` still fades out.
    // With r = 4 the last four frames are scaled by 1, 9/16, 1/4 and 1/16.
    const double q = static_cast<double>(count - i);
    const double u = std::min(static_cast<double>(i) / m, 1.0) * gain;
    const double v = q < r ? (q / r) * (q / r) * u : u;
    for (std::size_t ch = 0; ch < c; ++ch) out.samples[i * c + ch] = Clamp16(pcm.samples[i * c + ch] * v);
  }
  return out;
}

void AddThump(std::span<float> buffer, float start, float from, float to, float decay, float gain) {
  const auto s = static_cast<std::int64_t>(std::trunc(static_cast<double>(start) * kRate));
  // After six decay times the envelope is down to e^-6, about 0.25 %, so stopping there leaves no
  // audible step.
  const auto n = static_cast<std::int64_t>(std::trunc(6.0 * decay * kRate));
  const auto size = static_cast<std::int64_t>(buffer.size());
  double phase = 0.0;
  for (std::int64_t i = 0; i < n && s + i >= 0 && s + i < size; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double f = (static_cast<double>(from) - to) * std::exp(-t / 0.04) + to;
    // The phase is summed frame by frame because f changes; sin(2πft) with a moving f would give
    // the wrong pitch.
    phase += kTwoPi * f / kRate;
    const double attack = std::min(t / 0.006, 1.0);
    const double envelope = std::exp(-t / decay) * attack * gain;
    buffer[static_cast<std::size_t>(s + i)] += static_cast<float>((std::sin(phase) + 0.45 * std::sin(2.0 * phase)) *
                                                                  envelope);
  }
}

NerithDatePcm FloatToPcm16(std::span<const float> buffer, float gain) {
  NerithDatePcm pcm;
  pcm.channels = 1;
  pcm.sampleRate = kDateSynthRate;
  pcm.samples.resize(buffer.size());
  for (std::size_t i = 0; i < buffer.size(); ++i) {
    pcm.samples[i] = Clamp16(static_cast<double>(buffer[i]) * gain * 32767.0);
  }
  return pcm;
}

NerithDatePcm SynthHeartbeat(float gain) {
  std::vector<float> buffer(kHeartbeatSamples, 0.0f);
  AddThump(buffer, 0.0f, 85.0f, 52.0f, 0.045f, 0.7f);
  // The first thump lasts 6 x 0.045 = 0.27 s, so this one overlaps its tail. It ends near 0.43 s,
  // inside the buffer.
  AddThump(buffer, 0.22f, 95.0f, 58.0f, 0.035f, 0.45f);
  return FloatToPcm16(buffer, gain);
}

NerithDatePcm SynthSadNote(float gain) {
  std::vector<float> buffer(kSadNoteSamples, 0.0f);
  double phase = 0.0;
  for (std::size_t i = 0; i < buffer.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double vibrato = std::sin(28.274334 * t);  // 4.5 Hz
    const double decay = std::exp(-t / 0.75);
    // 196 Hz, falling by a semitone between 0.3 s and 1.7 s.
    const double fall = std::clamp((t - 0.3) / 1.4, 0.0, 1.0);
    // 1231.5044 is 2π x 196; at full fall the factor 0.9439 gives about 185 Hz.
    const double omega = (1.0 - 0.0561 * fall) * 1231.5044;
    const double depth = 0.004 * std::min(t / 0.8, 1.0);
    phase += omega * (1.0 + depth * vibrato) / kRate;
    // The 2.4 must match kSadNoteSamples / kRate: in a longer buffer the last factor would turn
    // negative and the tone would swell again.
    const double amplitude = std::min(t / 0.04, 1.0) * decay * std::min((2.4 - t) / 0.2, 1.0);
    const double tone = 0.8 * std::sin(phase) + 0.18 * std::sin(2.0 * phase) + 0.06 * std::sin(3.0 * phase);
    buffer[i] = static_cast<float>(amplitude * tone);
  }
  return FloatToPcm16(buffer, gain);
}

NerithDatePcm SynthShutter(float gain) {
  std::vector<float> buffer(kShutterSamples, 0.0f);
  std::uint32_t r = 6168350u;
  double previous = 0.0;
  for (std::size_t i = 0; i < buffer.size(); ++i) {
    r = r * 1664525u + 1013904223u;
    const double w = static_cast<double>(r >> 8) * (1.0 / 8388608.0) - 1.0;
    // The difference of neighbouring noise values favours high frequencies, which makes the clicks
    // sharper than the whirr, which uses w itself.
    const double d = w - previous;
    previous = w;
    const double t = static_cast<double>(i) / kRate;
    double s = 0.0;
    if (t >= 0.004) s += d * std::exp(-(t - 0.004) / 0.004);          // the first click
    if (t >= 0.074) s += 0.75 * d * std::exp(-(t - 0.074) / 0.004);   // the second click
    if (t > 0.01 && t < 0.07) s += 0.05 * w * std::sin((t - 0.01) * std::numbers::pi / 0.06);  // the whirr
    buffer[i] = static_cast<float>(0.5 * s);
  }
  // The thumps must follow the loop, which assigns the samples and would overwrite them.
  AddThump(buffer, 0.004f, 420.0f, 260.0f, 0.008f, 0.35f);
  AddThump(buffer, 0.074f, 380.0f, 240.0f, 0.008f, 0.28f);
  return FloatToPcm16(buffer, gain);
}

}  // namespace hv::game

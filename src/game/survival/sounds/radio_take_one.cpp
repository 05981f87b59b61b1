// The radio's take one: two words cut from the game's own recordings, made to
// sound like a broadcast over the game's radio noise.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "audio/media/biquad.h"
#include "core/log.h"
#include "game/survival/sounds/synthesis.h"

namespace hv::game::survival_sounds {
namespace {

constexpr float kRate = 48000.0f;
constexpr float kTwoPi = 6.28318530718f;
constexpr float kTanh16 = 0.9216685f;  // tanh(1.6)

// Shortest recordings the take can be cut from (25.3 s of the riddle, the
// radio line up to its second word, 2 s of the bed).
constexpr std::size_t kRiddleSamples = 1214400;
constexpr std::size_t kLineSamples = 225599;
constexpr std::size_t kBedSamples = 96000;

constexpr std::size_t kVoiceGap = 3360;     // 70 ms between the words
constexpr std::size_t kVoiceStart = 26400;  // 0.55 s into the broadcast
constexpr std::size_t kExtra = 50400;       // the broadcast is 1.05 s longer than the voice
constexpr std::size_t kBedOffset = 48000;   // the bed is read from 1 s on

// A recording resampled to more than ten minutes is cut there: a media of a
// few hertz would otherwise ask for billions of samples. The take needs the
// first half-minute at most.
constexpr std::size_t kMaxMonoSamples = 600 * 48000;

// floor(seconds x 48000); 0 for a negative or NaN time, and held at 2^50
// so that no time converts out of range.
std::size_t Index(float seconds) {
  const float x = seconds * kRate;
  if (!(x > 0.0f)) return 0;
  return x < 0x1p50f ? static_cast<std::size_t>(x) : std::size_t{1} << 50;
}

// One section in direct form I, its last two inputs and outputs held in
// locals of the caller's loop.
struct Section {
  hv::audio::BiquadCoefficients c;
  float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
  float Run(float x) {
    const float y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.c1 * y1 - c.c2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

// Four sections in series, each from rest, in one pass: every sample goes
// through the sections in order, so each section sees the same inputs and
// does the same arithmetic as in a pass of its own, while the sections'
// running sums, which do not wait on each other, overlap.
void RunSections(std::vector<float>& v, const hv::audio::BiquadCoefficients& first,
                 const hv::audio::BiquadCoefficients& second, const hv::audio::BiquadCoefficients& third,
                 const hv::audio::BiquadCoefficients& fourth) {
  Section a{first}, b{second}, c{third}, d{fourth};
  for (float& s : v) s = d.Run(c.Run(b.Run(a.Run(s))));
}

// The survival noise as a value in [-1, 1) of a generator state.
float Unit(std::uint32_t x) { return static_cast<float>(x >> 8) * 0x1p-23f - 1.0f; }

}  // namespace

std::vector<float> DecodeMono(const hv::audio::Media& media) {
  // Only the frames the ten minutes kept can read are decoded: a packed
  // Vorbis count may claim billions of frames of silence. Resampling reads up
  // to the frame after floor((kMaxMonoSamples - 1) x d).
  const std::uint32_t rate = media.Wave().sampleRate;
  const std::uint64_t keep =
      rate == 48000 ? kMaxMonoSamples : std::uint64_t{rate} * (kMaxMonoSamples / 48000) + 2;
  std::vector<float> all = media.DecodeAll(keep);
  const std::size_t channels = std::max<std::size_t>(1, media.Wave().channels);
  const std::size_t frames = all.size() / channels;
  std::vector<float> mono;
  if (channels == 1) {
    // The average of one channel is the channel itself.
    mono = std::move(all);
  } else {
    mono.resize(frames);
    for (std::size_t i = 0; i < frames; ++i) {
      float sum = 0.0f;
      for (std::size_t c = 0; c < channels; ++c) sum += all[i * channels + c];
      mono[i] = sum / static_cast<float>(channels);
    }
  }
  if (rate == 0 || rate == 48000 || mono.empty()) return mono;
  // Linear interpolation at the position i x d of the recording (double: a
  // float position would lose the fraction half a minute in).
  const double d = static_cast<double>(rate) / 48000.0;
  const std::size_t count = static_cast<std::size_t>(
      std::min(std::floor(static_cast<double>(frames) / d), static_cast<double>(kMaxMonoSamples)));
  const std::size_t last = frames - 1;
  std::vector<float> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double pos = static_cast<double>(i) * d;
    const std::size_t j = std::min(static_cast<std::size_t>(std::floor(pos)), last);
    const float f = static_cast<float>(pos - static_cast<double>(j));
    out[i] = (1.0f - f) * mono[j] + f * mono[std::min(j + 1, last)];
  }
  return out;
}

std::vector<float> Cut(const std::vector<float>& samples, float from, float to) {
  const std::size_t n = samples.size();
  const std::size_t a = std::min(n, Index(from));
  const std::size_t b = std::max(a, std::min(n, Index(to)));
  std::vector<float> out(samples.begin() + static_cast<std::ptrdiff_t>(a),
                         samples.begin() + static_cast<std::ptrdiff_t>(b));
  const std::size_t k = out.size();
  if (k >= 2) {
    // Both ends faded to 0 so the word starts and stops without a click.
    const std::size_t e = std::min<std::size_t>(k / 2, 288);
    for (std::size_t i = 0; i < e; ++i) {
      const float g = static_cast<float>(i) / static_cast<float>(e);
      out[i] *= g;
      out[k - 1 - i] *= g;
    }
  }
  return out;
}

std::vector<float> Splice(std::vector<float> first, const std::vector<float>& second) {
  const std::size_t o = std::min({first.size(), second.size(), std::size_t{384}});
  const std::size_t base = first.size() - o;
  for (std::size_t i = 0; i < o; ++i) first[base + i] += second[i];
  first.insert(first.end(), second.begin() + static_cast<std::ptrdiff_t>(o), second.end());
  return first;
}

float Peak(std::span<const float> samples) {
  // Eight running maxima, whose compares do not wait on each other, then
  // the largest of them: a maximum in any order is the same, and a NaN is
  // passed over by every compare as by one running maximum.
  std::array<float, 8> lanes{};
  const std::size_t whole = samples.size() / lanes.size() * lanes.size();
  for (std::size_t i = 0; i < whole; i += lanes.size())
    for (std::size_t k = 0; k < lanes.size(); ++k) lanes[k] = std::max(lanes[k], std::fabs(samples[i + k]));
  float peak = 0.0f;
  for (const float lane : lanes) peak = std::max(peak, lane);
  for (std::size_t i = whole; i < samples.size(); ++i) peak = std::max(peak, std::fabs(samples[i]));
  return peak;
}

std::vector<float> TakeOneVoice(const std::vector<float>& riddle, const std::vector<float>& line, int variant) {
  const std::vector<float> first = Cut(riddle, 3.975f, 4.222f);
  std::vector<float> second;
  if (variant == 3) {
    second = Cut(line, 4.33f, 4.61f);
  } else if (variant == 2) {
    second = Cut(line, 4.31f, 4.61f);
  } else {
    // Two syllables of the riddle made one word.
    second = Splice(Cut(riddle, 22.236f, 22.302f), Cut(riddle, 25.068f, 25.212f));
  }
  const float scale = Peak(first) / std::max(Peak(second), 0.000001f);
  for (float& s : second) s *= scale;

  std::vector<float> voice = first;
  voice.resize(first.size() + kVoiceGap, 0.0f);
  voice.insert(voice.end(), second.begin(), second.end());
  return voice;
}

MediaPtr RadioTakeOne(const MediaPtr& riddle, const MediaPtr& line, const MediaPtr& bed, int variant) {
  if (!riddle || !line || !bed) return nullptr;
  const std::vector<float> r = DecodeMono(*riddle);
  const std::vector<float> l = DecodeMono(*line);
  const std::vector<float> b = DecodeMono(*bed);
  if (r.size() < kRiddleSamples || l.size() < kLineSamples || b.size() < kBedSamples) return nullptr;

  std::vector<float> v = TakeOneVoice(r, l, variant);

  // The radio's band: twice a high-pass at 380 Hz, twice a low-pass at 3100 Hz.
  hv::audio::BiquadCoefficients high, low;
  hv::audio::DesignBiquad(high, static_cast<std::uint32_t>(hv::audio::BiquadKind::HighPass), 380.0f, 0.7071f, 0.0f);
  hv::audio::DesignBiquad(low, static_cast<std::uint32_t>(hv::audio::BiquadKind::LowPass), 3100.0f, 0.7071f, 0.0f);
  RunSections(v, high, high, low, low);

  // The set's colour: a soft clip, a 7.3 Hz wobble and a short drop-out.
  const float g = 1.6f / std::max(Peak(v), 0.000001f);
  for (std::size_t i = 0; i < v.size(); ++i) {
    const float t = static_cast<float>(i) / kRate;
    v[i] = std::tanh(v[i] * g) / kTanh16 * (0.85f + 0.15f * std::sin(45.867256f * t + 1.1f));
    if (t >= 0.43f && t < 0.455f) v[i] *= 0.25f;
  }

  // Crackle: forty raised-cosine blips of 30 samples.
  if (v.size() > 32) {
    std::uint32_t state = 2203;
    for (int blip = 0; blip < 40; ++blip) {
      const std::uint32_t x1 = state * 1664525u + 1013904223u;
      const std::uint32_t x2 = x1 * 1664525u + 1013904223u;
      state = x2;
      const std::size_t p =
          static_cast<std::size_t>((0.5f * Unit(x1) + 0.5f) * static_cast<float>(v.size() - 32));
      const float a = 0.125f * Unit(x2);
      for (std::size_t k = 0; k < 30; ++k) {
        v[p + k] += a * (1.0f - std::cos(kTwoPi * static_cast<float>(k) / 29.0f));
      }
    }
  }

  // The voice over the looping bed, a burst of noise just before it.
  const std::size_t n = v.size() + kExtra;
  const float seconds = static_cast<float>(n) / kRate;
  const float bedGain = 0.6f / std::max(Peak(b), 0.000001f);
  // Each sample's time first, in a pass of divisions alone that goes several
  // samples at a time; the mix then reads it back and writes over it. The
  // take is a second or two long, so its indices convert exactly through
  // 32 bits.
  std::vector<float> out(n);
  for (std::size_t k = 0; k < n; ++k) out[k] = static_cast<float>(static_cast<std::int32_t>(k)) / kRate;
  std::size_t at = kBedOffset % b.size();  // (k + 48000) mod the bed's size, stepped along
  for (std::size_t k = 0; k < n; ++k, at = at + 1 == b.size() ? 0 : at + 1) {
    const float t = out[k];
    const float env = SmoothStep(t / 0.15f) * (1.0f - SmoothStep((t - seconds + 0.25f) * 4.0f));
    const float noise = b[at] * bedGain;
    const float burst = (t >= 0.37f && t < 0.55f) ? 1.6f : 0.0f;
    if (k >= kVoiceStart && k < kVoiceStart + v.size()) {
      out[k] = noise * (0.225f * env + burst) + v[k - kVoiceStart];
    } else {
      out[k] = noise * (0.5f * env + burst);
    }
  }
  Normalize(out.data(), out.data() + out.size(), 0.85f);
  LogInfo("survival: the radio's take one made from the riddle and Play_radio_voice_08 (variant {}, {:.2f} s)",
          variant, seconds);
  return Make(std::move(out), 1);
}

}  // namespace hv::game::survival_sounds

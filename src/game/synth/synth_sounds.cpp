/*
 * Builds piecewise-linear brightness curves and renders them, or a fixed pair of notes, into
 * 16-bit PCM. The curve makers append points through a builder whose cursor moves forward in time.
 * Hum and static then read such a curve sample by sample as their loudness, while the chime needs
 * no curve. The renderers work in float buffers, scale them with NormalizePeak and convert last
 * with ToPcm16. Random draws come one after another from a single stream per call, so adding,
 * dropping or reordering a draw changes everything generated after it. The level meters, the flash
 * counter and the seeded roll are independent helpers.
 */
#include "game/synth/synth_sounds.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace hv::audio {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Builds a curve with a time cursor: hold keeps the last level, ramp goes to
// a new one, both ending `d` seconds later.
struct CurveBuilder {
  LinearCurve curve;
  // The cursor in seconds, equal to the time of the newest point once one is added. Code that
  // calls Point directly must move it by hand, as the lit phase of the ring does.
  float c = 0.0f;

  float Last() const { return curve.points.empty() ? 0.0f : curve.points.back().second; }
  void Point(float t, float v) { curve.points.emplace_back(t, v); }
  void Hold(float d) {
    c += d;
    Point(c, Last());
  }
  void Ramp(float d, float v) {
    c += d;
    Point(c, v);
  }
};

}  // namespace

// Not symmetric: `a` is also shifted into the sum, so swapping the arguments generally gives
// another seed.
std::uint32_t MixSeed(std::uint32_t a, std::uint32_t b) {
  std::uint32_t x = a ^ (b + 0x9E3779B9u + (a << 6) + (a >> 2));
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

float SeedStream::Next() {
  state_ ^= state_ << 13;
  state_ ^= state_ >> 17;
  state_ ^= state_ << 5;
  // Dropping 8 bits leaves a 24-bit integer, which a float holds exactly. The largest result is
  // 16777215 / 16777216, so rounding cannot reach 1.
  return static_cast<float>(state_ >> 8) / 16777216.0f;
}

float CurveEnd(const LinearCurve& curve) { return curve.points.empty() ? 0.0f : curve.points.back().first; }

LinearCurve MakeRingCurve(std::uint32_t seed, float* litSeconds) {
  SeedStream rng = SeedStream::For(seed, kRingTag);
  CurveBuilder b;
  b.Point(0.0f, 0.0f);
  // Three rising flashes.
  b.Ramp(0.06f, 0.25f + 0.1f * rng.Next());
  b.Hold(0.10f + 0.06f * rng.Next());
  b.Ramp(0.06f, 0.0f);
  b.Hold(0.55f + 0.15f * rng.Next());
  b.Ramp(0.06f, 0.5f + 0.1f * rng.Next());
  b.Hold(0.18f);
  b.Ramp(0.07f, 0.08f);
  b.Hold(0.3f + 0.1f * rng.Next());
  b.Ramp(0.15f, 1.0f);
  b.Hold(0.7f + 0.2f * rng.Next());
  b.Ramp(0.06f, 0.0f);
  b.Hold(0.8f + 0.3f * rng.Next());
  b.Ramp(0.2f, 0.55f);
  b.Ramp(0.45f, 0.92f);
  // The lit phase: flickering near full, with one dip when there is room.
  const float start = b.c;
  const float lit = 6.0f + 4.0f * rng.Next();
  // The dip is due 35 to 60 % into the lit phase. With lit = 6 that is 2.1 to 3.6 s after its
  // start.
  const float dipAt = start + lit * (0.35f + 0.25f * rng.Next());
  const float end = start + lit;
  // Flicker points stop 0.3 s before the end, so the closing ramp is at least that long.
  const float limit = end - 0.3f;
  bool dipped = false;
  for (;;) {
    // 0.38 is the dip's whole length, 0.08 + 0.12 + 0.18 s, so it has to finish by the limit. The
    // dip starts at the first flicker point at or after dipAt.
    if (!dipped && b.c >= dipAt && b.c + 0.38f <= limit) {
      b.Ramp(0.08f, 0.45f);
      b.Hold(0.12f);
      b.Ramp(0.18f, 0.93f);
      dipped = true;
      continue;
    }
    // Flicker points lie 0.45 to 0.70 s apart. The draw is spent even when the step is rejected,
    // so the after-flashes' draws come after it.
    const float next = b.c + 0.45f + 0.25f * rng.Next();
    if (next > limit) break;
    b.Point(next, 0.86f + 0.14f * rng.Next());
    b.c = next;
  }
  // Lands exactly on `end`, which keeps the lit phase at the length reported through litSeconds.
  b.Ramp(end - b.c, 0.95f);
  if (litSeconds != nullptr) *litSeconds = lit;
  // After-flashes.
  b.Ramp(0.06f, 0.0f);
  b.Hold(0.4f + 0.1f * rng.Next());
  b.Ramp(0.06f, 0.7f);
  b.Hold(0.22f);
  b.Ramp(0.06f, 0.0f);
  b.Hold(0.55f + 0.1f * rng.Next());
  b.Ramp(0.06f, 0.4f);
  b.Hold(0.12f);
  b.Ramp(0.08f, 0.0f);
  b.Hold(0.1f);
  // A member is not moved implicitly on return, so without std::move the point list would be
  // copied.
  return std::move(b.curve);
}

LinearCurve MakeCrackleCurve(std::uint32_t seed) {
  SeedStream rng = SeedStream::For(seed, kCrackleTag);
  CurveBuilder b;
  b.Point(0.0f, 0.0f);
  b.Ramp(0.05f, 0.45f + 0.1f * rng.Next());
  b.Hold(0.08f);
  b.Ramp(0.06f, 0.05f);
  b.Hold(0.23f + 0.08f * rng.Next());
  b.Ramp(0.05f, 0.3f);
  b.Hold(0.08f);
  b.Ramp(0.06f, 0.0f);
  b.Hold(0.05f);
  return std::move(b.curve);
}

game::NerithDatePcm SynthesizeChime(float peak) {
  constexpr std::size_t kLength = 132000;
  std::vector<float> buffer(kLength, 0.0f);
  struct Partial {
    double ratio, amplitude;
  };
  constexpr Partial kPartials[] = {{1.0, 1.0}, {2.0, 0.22}, {3.0, 0.07}, {4.16, 0.05}};
  struct Note {
    std::size_t start;
    double base;
    std::size_t length;
    double decay;
    double glideCents;
  };
  // Starts and lengths are in samples. The second note enters at 0.62 s, while the first lasts
  // until 0.75 s, so they overlap. It ends at 29760 + 98400 = 128160, inside the 132000 samples;
  // the loops below do not check bounds, so start + length must stay within kLength.
  constexpr Note kNotes[] = {{0, 659.26, 36000, 0.42, 0.0}, {29760, 523.25, 98400, 1.05, -18.0}};
  constexpr double kDetunes[] = {-7.0, 5.0};
  for (const Note& note : kNotes) {
    const double length = static_cast<double>(note.length) / kSynthRate;
    for (const Partial& partial : kPartials) {
      for (double detune : kDetunes) {
        double phase = 0.0;
        for (std::size_t k = 0; k < note.length; ++k) {
          const double t = static_cast<double>(k) / kSynthRate;
          // Cents become a factor of 2^(cents / 1200). The second note glides from 523.25 Hz to
          // about 517.8 Hz before detuning. Summing the phase step by step keeps the wave
          // continuous while the frequency moves.
          const double f = partial.ratio * note.base * std::exp2((note.glideCents * t / length + detune) / 1200.0);
          phase += kTwoPi * f / kSynthRate;
          const double attack = std::min(t / 0.006, 1.0);
          const double release = std::min((length - t) / 0.06, 1.0);
          // Higher partials die away faster: ratio 3 gives 1 + 0.6 * 2 = 2.2 times the decay rate
          // of the fundamental.
          const double fall = std::exp(-t * (1.0 + 0.6 * (partial.ratio - 1.0)) / note.decay);
          buffer[note.start + k] +=
              static_cast<float>(std::sin(phase) * attack * release * fall * partial.amplitude * 0.5);
        }
      }
    }
  }
  // The strike: a little decaying noise at each note's start.
  SeedStream noise(kChimeNoiseState);
  for (const Note& note : kNotes) {
    for (std::size_t k = 0; k < note.length; ++k) {
      const double t = static_cast<double>(k) / kSynthRate;
      buffer[note.start + k] += static_cast<float>(0.012 * std::exp(-t / note.decay) * (2.0 * noise.Next() - 1.0));
    }
  }
  // Band-limit to a small speaker (280 Hz to 3200 Hz), then soft clipping.
  float l1 = 0.0f;
  float l2 = 0.0f;
  for (float& x : buffer) {
    // l1 follows the slow part of the signal, and subtracting it leaves the high-pass. l2 then
    // low-passes the remainder.
    l1 += (x - l1) * 0.03598839f;
    const float h = x - l1;
    l2 += (h - l2) * 0.34221625f;
    x = std::tanh(1.3f * l2);
  }
  NormalizePeak(buffer, peak);
  return ToPcm16(buffer);
}

std::vector<HumClick> HumClicks(const LinearCurve& curve) {
  std::vector<HumClick> clicks;
  // Must match the length in SynthesizeHum, which compares these sample indices with its own loop
  // counter.
  const auto length = static_cast<std::size_t>((CurveEnd(curve) + 0.1f) * kSynthRate);
  // Starting from 0 means a curve that begins at 0.2 or more clicks at sample 0.
  float previous = 0.0f;
  for (std::size_t i = 0; i < length; ++i) {
    const float u = curve.Evaluate(static_cast<float>(static_cast<double>(i) / kSynthRate));
    if (previous < 0.2f && u >= 0.2f) clicks.push_back({i, 1.0f});
    else if (previous >= 0.2f && u < 0.2f) clicks.push_back({i, 0.55f});
    previous = u;
  }
  return clicks;
}

game::NerithDatePcm SynthesizeHum(const LinearCurve& curve, std::uint32_t seed, float peak) {
  SeedStream rng = SeedStream::For(seed, kHumTag);
  const auto length = static_cast<std::size_t>((CurveEnd(curve) + 0.1f) * kSynthRate);
  std::vector<float> main(length, 0.0f);
  std::vector<float> clicks(length, 0.0f);
  const std::vector<HumClick> switches = HumClicks(curve);
  std::size_t nextSwitch = 0;
  float smooth = 0.0f;
  float a1 = 0.0f;
  float a2 = 0.0f;
  for (std::size_t i = 0; i < length; ++i) {
    const double t = static_cast<double>(i) / kSynthRate;
    const float u = curve.Evaluate(static_cast<float>(t));
    // The loudness trails the curve with a time constant of about 8 ms when rising and 25 ms when
    // falling, which rounds off the steps.
    smooth += (u - smooth) * (u > smooth ? 0.0026007891f : 0.00083297491f);
    const double tone = 0.5 * std::sin(kTwoPi * 100.0 * t) + 0.28 * std::sin(kTwoPi * 200.0 * t + 0.4) +
                        0.16 * std::sin(kTwoPi * 300.0 * t + 1.1) + 0.08 * std::sin(kTwoPi * 50.0 * t);
    const float n = 2.0f * rng.Next() - 1.0f;
    a1 += (n - a1) * 0.17827505f;
    a2 += ((n - a1) - a2) * 0.4802974f;
    // The sixth power narrows the rectified 50 Hz sine to short peaks, 100 a second, that gate the
    // band-passed noise.
    const double buzz = std::pow(std::fabs(std::sin(kTwoPi * 50.0 * t)), 6.0) * 0.35 * a2;
    // The power of 1.5 makes low levels quieter still: 0.25 becomes 0.125. Curve levels must not
    // be negative, as the power of a negative base would be NaN.
    main[i] = static_cast<float>(std::pow(static_cast<double>(smooth), 1.5) *
                                 (0.9 + 0.1 * std::sin(kTwoPi * 0.7 * t)) * (tone + buzz));
    // A switch click starts here: its noise comes right after this sample's.
    if (nextSwitch < switches.size() && switches[nextSwitch].sample == i) {
      const float strength = switches[nextSwitch++].strength;
      // Up to 40 ms of noise with a 12 ms decay, cut at the buffer's end. These draws come from
      // the same stream as the hum's noise.
      for (std::size_t j = 0; j < 1920 && i + j < length; ++j)
        clicks[i + j] += std::exp(-static_cast<float>(j) / 576.0f) * strength * (2.0f * rng.Next() - 1.0f);
    }
  }
  // Scaling the hum to 0.45 and the clicks to 1 before adding them fixes their balance, whatever
  // level each had. The last scaling sets the final peak.
  NormalizePeak(main, 0.45f);
  float low = 0.0f;
  for (float& x : clicks) {
    low += (x - low) * 0.08755714f;
    x -= low;
  }
  NormalizePeak(clicks, 1.0f);
  for (std::size_t i = 0; i < length; ++i) main[i] += clicks[i];
  NormalizePeak(main, peak);
  return ToPcm16(main);
}

game::NerithDatePcm SynthesizeStatic(const LinearCurve& curve, std::uint32_t seed, float peak) {
  SeedStream rng = SeedStream::For(seed, kStaticTag);
  const float end = CurveEnd(curve);
  const auto length = static_cast<std::size_t>((end + 0.25f) * kSynthRate);
  std::vector<float> out(length, 0.0f);
  float burst = 0.0f;
  std::uint32_t burstLeft = 0;
  float q1 = 0.0f;
  float q2 = 0.0f;
  for (std::size_t i = 0; i < length; ++i) {
    const double t = static_cast<double>(i) / kSynthRate;
    // Past the end the level falls from the 0.15 floor with a 60 ms time constant. A curve ending
    // at or below 0.15 therefore passes into the fade without a jump.
    const float level = t > end ? static_cast<float>(0.15 * std::exp(-(t - end) / 0.06))
                                : std::max(0.15f, curve.Evaluate(static_cast<float>(t)));
    // The chance is drawn only between bursts, because && stops early while one is running.
    // 0.00145833 * 48000 is 70.
    if (burstLeft == 0 && rng.Next() < 0.0014583333f) {  // about 70 bursts a second
      burst = 0.4f + 0.6f * rng.Next();
      // A burst lasts 2 to 8 ms, about 96 to 384 samples.
      burstLeft = static_cast<std::uint32_t>((0.002f + 0.006f * rng.Next()) * kSynthRate);
    }
    const float burstValue = burstLeft > 0 ? burst : 0.0f;
    if (burstLeft > 0) --burstLeft;
    const float n = 2.0f * rng.Next() - 1.0f;
    q1 += (n - q1) * 0.11113483f;
    q2 += ((n - q1) - q2) * 0.5440619f;
    double sample = level * (0.35f + 1.6f * burstValue) * q2;
    // A 120 Hz thump opens the sound and fades linearly to nothing within 40 ms.
    if (t < 0.04) sample += (1.0 - t / 0.04) * 0.4 * std::sin(kTwoPi * 120.0 * t);
    out[i] = static_cast<float>(sample);
  }
  NormalizePeak(out, peak);
  return ToPcm16(out);
}

void NormalizePeak(std::span<float> samples, float peak) {
  float largest = 0.0f;
  for (float x : samples) largest = std::max(largest, std::fabs(x));
  const float gain = largest > 1e-9f ? peak / largest : 0.0f;
  for (float& x : samples) x *= gain;
}

game::NerithDatePcm ToPcm16(std::span<const float> samples) {
  game::NerithDatePcm pcm;
  pcm.channels = 1;
  pcm.sampleRate = kSynthRate;
  pcm.samples.reserve(samples.size());
  for (float x : samples) {
    // NaN is handled first, since clamp would pass it on and converting it to an integer is
    // undefined.
    const float clamped = std::isnan(x) ? 0.0f : std::clamp(x, -1.0f, 1.0f);
    pcm.samples.push_back(static_cast<std::int16_t>(std::round(clamped * 32767.0f)));
  }
  return pcm;
}

std::uint32_t Fnv1a32(std::string_view bytes) {
  std::uint32_t h = 0x811C9DC5u;
  for (char c : bytes) {
    // char may be signed; the cast keeps bytes above 0x7F from setting the upper 24 bits.
    h ^= static_cast<std::uint8_t>(c);
    h *= 0x01000193u;
  }
  return h;
}

bool SeededRoll(std::uint32_t seed, std::string_view text, std::int32_t number, float chance) {
  const std::uint32_t x = MixSeed(MixSeed(seed, Fnv1a32(text)), static_cast<std::uint32_t>(number));
  // The strict comparison makes a chance of 0 always fail and a chance of 1 always succeed,
  // because the draw stays below 1.
  return chance > static_cast<float>(x >> 8) / 16777216.0f;
}

float PeakDbfs(const game::NerithDatePcm& pcm) {
  int largest = 0;
  for (std::int16_t s : pcm.samples) largest = std::max(largest, std::abs(static_cast<int>(s)));
  if (largest == 0) return -120.0f;
  return static_cast<float>(20.0 * std::log10(largest / 32767.0));
}

float RmsDbfs(const game::NerithDatePcm& pcm) {
  double sum = 0.0;
  for (std::int16_t s : pcm.samples) sum += static_cast<double>(s) * s;
  if (pcm.samples.empty() || sum == 0.0) return -120.0f;
  return static_cast<float>(20.0 * std::log10(std::sqrt(sum / static_cast<double>(pcm.samples.size())) / 32767.0));
}

int CountFlashes(const LinearCurve& curve, float hysteresis) {
  const double end = CurveEnd(curve);
  std::vector<double> transitions;
  bool rising = true;
  // The lowest level since the last fall while rising is awaited, otherwise the highest since the
  // last rise. A change counts once the level leaves this extreme by more than the hysteresis, so
  // smaller wobbles are ignored.
  float extreme = curve.Evaluate(0.0f);
  for (std::size_t k = 0;; ++k) {
    const double t = static_cast<double>(k) * 0.001;
    if (t > end + 0.001) break;
    const float v = curve.Evaluate(static_cast<float>(t));
    if (rising) {
      extreme = std::min(extreme, v);
      if (v > extreme + hysteresis) {
        transitions.push_back(t);
        rising = false;
        extreme = v;
      }
    } else {
      extreme = std::max(extreme, v);
      if (v < extreme - hysteresis) {
        transitions.push_back(t);
        rising = true;
        extreme = v;
      }
    }
  }
  int most = 0;
  std::size_t first = 0;
  // A sliding window over the ascending times: `first` skips transitions that are 1 s old or
  // older, and those from first to i are counted. Times 0.0, 0.4 and 1.0 give at most 2, since 0.0
  // drops out when 1.0 is reached.
  for (std::size_t i = 0; i < transitions.size(); ++i) {
    while (transitions[first] <= transitions[i] - 1.0) ++first;
    most = std::max(most, static_cast<int>(i - first + 1));
  }
  return most;
}

}  // namespace hv::audio

namespace hv::game {

float IntercomFloorChance(std::string_view floorName) {
  return floorName == "f050" || floorName == "f090" || floorName == "f160" ? 0.2f : 0.1f;
}

}  // namespace hv::game

// The intercom's light and sound, made from a seed: two level curves (a ring
// and a short crackle) that drive the screen's brightness, and three mono
// 48 kHz sounds (a two-note chime, a mains hum and crackling static) written
// into a 16-bit PCM record. The same seed always gives the same curve and
// the same samples, so a replayed run looks and sounds the same.
//
// Each seeded generator draws from one xorshift32 stream started from
// MixSeed(seed, tag); the tags are four-character codes read big-endian.
// Main thread; nothing here keeps state between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "game/date/nerith_date_pcm.h"
#include "game/scripts/linear_curve.h"

namespace hv::audio {

inline constexpr std::uint32_t kRingTag = 0x52494E47;     // "RING"
inline constexpr std::uint32_t kCrackleTag = 0x43524B4C;  // "CRKL"
inline constexpr std::uint32_t kHumTag = 0x48554D21;      // "HUM!"
inline constexpr std::uint32_t kStaticTag = 0x53544154;   // "STAT"
inline constexpr std::uint32_t kChimeNoiseState = 0x50494E47;  // "PING", used unmixed
inline constexpr std::int32_t kSynthRate = 48000;

// Mixes two values into one well-spread seed (a hash step, then lowbias32).
std::uint32_t MixSeed(std::uint32_t a, std::uint32_t b);

// A seeded xorshift32 (13, 17, 5) stream; a state of 0 would stay 0, so it
// starts from 0x9E3779B9 instead.
class SeedStream {
 public:
  explicit SeedStream(std::uint32_t state) : state_(state != 0 ? state : 0x9E3779B9u) {}
  // The stream of a generator: MixSeed(seed, tag) as its state.
  static SeedStream For(std::uint32_t seed, std::uint32_t tag) { return SeedStream(MixSeed(seed, tag)); }
  // The next draw in [0, 1): the top 24 bits of the advanced state.
  float Next();
  std::uint32_t State() const { return state_; }

 private:
  std::uint32_t state_;
};

// The time of a curve's last point; 0 for an empty curve.
float CurveEnd(const LinearCurve& curve);

// The ring: three rising flashes, a lit phase of 6 to 10 s (its length goes
// to `litSeconds` when given) with at most one dip, then after-flashes.
LinearCurve MakeRingCurve(std::uint32_t seed, float* litSeconds = nullptr);
// A short crackle of two weak flashes, 0.66 to 0.74 s long.
LinearCurve MakeCrackleCurve(std::uint32_t seed);

// The two-note chime (2.75 s, 132000 samples); it takes no seed.
game::NerithDatePcm SynthesizeChime(float peak);
// A mains hum whose loudness follows `curve`, with a switch click where the
// curve crosses 0.2; (curve end + 0.1) s long.
game::NerithDatePcm SynthesizeHum(const LinearCurve& curve, std::uint32_t seed, float peak);
// Crackling static at the curve's level (never below 0.15), fading out over
// 0.25 s after its end.
game::NerithDatePcm SynthesizeStatic(const LinearCurve& curve, std::uint32_t seed, float peak);

// A switch click of the hum: the sample where it starts and its strength.
struct HumClick {
  std::size_t sample = 0;
  float strength = 0.0f;
};
// Where the hum over `curve` clicks: 1.0 where the curve rises to 0.2 or
// above, 0.55 where it falls back below.
std::vector<HumClick> HumClicks(const LinearCurve& curve);

// Scales the samples so that the largest magnitude becomes `peak`; all to 0
// when every magnitude is at most 1e-9.
void NormalizePeak(std::span<float> samples, float peak);
// One channel at 48 kHz: each sample clamped to [-1, 1], times 32767,
// rounded half away from zero.
game::NerithDatePcm ToPcm16(std::span<const float> samples);

// 32-bit FNV-1a.
std::uint32_t Fnv1a32(std::string_view bytes);
// A seeded yes/no of probability `chance`, the same for the same seed, text
// and number.
bool SeededRoll(std::uint32_t seed, std::string_view text, std::int32_t number, float chance);

// Levels of a record in dB of full scale; -120 for an empty or silent one.
float PeakDbfs(const game::NerithDatePcm& pcm);
float RmsDbfs(const game::NerithDatePcm& pcm);
// The most light transitions (rises and falls of more than `hysteresis`,
// sampled every millisecond) that fall within one second.
int CountFlashes(const LinearCurve& curve, float hysteresis);

}  // namespace hv::audio

namespace hv::game {

// The chance that the intercom rings on a floor: 0.2 on "f050", "f090" and
// "f160", 0.1 elsewhere.
float IntercomFloorChance(std::string_view floorName);

}  // namespace hv::game

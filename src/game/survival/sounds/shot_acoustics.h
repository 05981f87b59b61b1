// Gunshots heard through the street. A shot is not a plain sample: it gets
// echoes from the walls around the shooter and a reverberation tail whose
// length follows how enclosed the spot is.
//
// - MakeSource prepares a shot take once, at load: its stereo frames, four
//   progressively duller copies of its first 0.2 s (for the echoes) and its
//   energy in three bands.
// - Survey casts 59 rays from the shooter over the upper hemisphere and turns
//   the hits into a Space: wall, flutter and scatter echoes (delay, gain, pan,
//   dullness band) and the late reverberation's figures.
// - Render makes a stereo 48 kHz media of a source heard in a space, mixed on
//   the fly by its reader: the dry take resampled to the shot's pitch, one
//   delayed and panned dull copy per echo, and a tail of looping band-limited
//   noise that decays with the space's RT60.
//
// MakeSource, Survey and Render run on the game thread; the media's readers
// on the mixing thread (each reader on one thread at a time, several readers
// of one media on several threads at once).
#pragma once

#include <glm/vec3.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/media/media.h"
#include "game/survival/sounds/survival_sounds.h"

namespace hv::game::survival_acoustics {

// A shot take prepared for rendering. Not used when `stereo` is null or empty.
struct Source {
  std::shared_ptr<const std::vector<float>> stereo;  // interleaved left, right
  // The take's first 0.2 s low-passed at 7000, 4200, 2400 and 1100 Hz.
  std::array<std::shared_ptr<const std::vector<float>>, 4> bands;
  // Sums of squares of the mono take below 250 Hz, 250 to 2500 Hz, above 2500 Hz.
  std::array<float, 3> energy{};
};

struct Echo {
  float delay = 0.0f;  // seconds
  float gain = 0.0f;
  float pan = 0.0f;  // -1 left to +1 right
  std::uint8_t band = 0;  // which of the source's bands it plays
};

struct Space {
  std::vector<Echo> echoes;  // at most 120
  float enclosure = 0.0f;    // 0 to 1
  float freePath = 0.0f;     // metres
  float rt60 = 0.0f;         // seconds
  float lateLevel = 0.0f;
  float lateOnset = 0.0f;  // seconds

  // "{} echoes, enclosure {:.2f}, free path {:.1f} m, RT60 {:.2f} s, late
  // {:.3f} from {:.0f} ms".
  std::string Describe() const;
};

// The first surface along a ray within `maxDistance`: true with its distance
// and normal when there is one.
using RayCast = std::function<bool(const glm::vec3& origin, const glm::vec3& direction, float maxDistance,
                                   float& distance, glm::vec3& normal)>;

// The take's samples and channel count in the form Render needs; an empty
// source when the take has no samples.
Source MakeSource(const survival_sounds::Take& take);

// `samples` through two second-order low-pass sections (Q 0.707) at `cutoffHz`.
std::shared_ptr<const std::vector<float>> LowPassTwice(const std::vector<float>& samples, float cutoffHz);

// The echoes and late figures heard at `origin`, facing `forward` with
// `right` to the right (world space, y up).
Space Survey(const RayCast& cast, const glm::vec3& origin, const glm::vec3& forward, const glm::vec3& right);

// `source` heard in `space` at a linear `gain` and a `rate` (held to 0.5 ..
// 2): a 2-channel 48 kHz media of at most 4.5 s, or null when the source has
// no stereo samples. `seed` (the shot count) picks where the tail starts in
// the shared noise, so consecutive shots differ.
std::shared_ptr<const hv::audio::Media> Render(const Source& source, const Space& space, float gain, float rate,
                                               unsigned seed);

// What Render fixes for a media, and the tail's shared noise: exposed for the
// tests.
namespace detail {

struct Tap {
  std::uint32_t leftDelay = 0;  // samples
  std::uint32_t rightDelay = 0;
  float leftGain = 0.0f;
  float rightGain = 0.0f;
  std::uint8_t band = 0;
};

struct Plan {
  std::shared_ptr<const std::vector<float>> stereo;
  std::array<std::shared_ptr<const std::vector<float>>, 4> bands;
  std::vector<Tap> taps;
  float gain = 1.0f;
  double rate = 1.0;
  std::uint64_t length = 0;     // frames
  std::uint64_t lateStart = 0;  // frame
  float lateFade = 1.0f;        // samples
  std::array<float, 3> lateAmplitudes{};
  std::array<float, 3> lateDecays{};
  std::array<std::uint32_t, 6> noiseOffsets{};
};

// Render's plan; null when the source has no stereo samples.
std::shared_ptr<const Plan> MakePlan(const Source& source, const Space& space, float gain, float rate,
                                     unsigned seed);

inline constexpr std::size_t kNoiseFrames = 96000;

// The six noise tables (band 0 left, band 0 right, band 1 left, ...), each
// looping seamlessly with an RMS of 1; built once per process (the first
// Render builds them on the game thread, so no mixing thread ever waits for
// them).
const std::array<std::vector<float>, 6>& LateNoise();
bool LateNoiseBuilt();

}  // namespace detail

}  // namespace hv::game::survival_acoustics

// The survival night's sound sets and the records its media are made of:
// a set of takes played with a random choice and a random spread of gain and
// pitch, the capsule segments of a body's skeleton, the street's obstacle
// boxes that gunshots echo from, and the process-wide sound switches.
//
// Threads: main thread (the night's load and tick).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

#include "formats/model/submesh_mask.h"
#include "game/audio_interface/game_audio.h"
#include "game/survival/sounds/survival_sounds.h"

namespace hv::game {

// One sound set: the variants and how each play spreads them.
struct SoundSet {
  std::vector<survival_sounds::Take> variants;
  float gainDb = 0.0f;        // added to every play
  float gainSpreadDb = 0.0f;  // a play adds a uniform amount in [-spread, +spread] dB
  float pitch = 1.0f;
  float pitchSpread = 0.0f;  // a play scales the pitch by 1 + a uniform amount in [-spread, +spread]
  std::int32_t lastIndex = -1;  // the variant played last
};

// The numbered sets: 3 to 32 as the mode plays them, 33 and 34 the two
// double taps. 0 to 2 stay empty.
inline constexpr std::size_t kSoundSetCount = 35;

// The number of the set that other parts of the mode name by what it plays
// ("swingSounds", "flareBounceSounds", ...); 0 for a name it does not know.
std::uint8_t SoundSetByName(std::string_view name);

// Every media of `media` that has frames as a decoded take, in order.
SoundSet MakeSoundSet(const std::vector<survival_sounds::MediaPtr>& media, float gainDb, float gainSpreadDb,
                      float pitch, float pitchSpread);
// The game's media of `ids` in order, decoded only when the set varies its
// pitch; an id the game sound has no media for is skipped and logged. Empty
// without game sound.
SoundSet MakeGameMediaSet(GameAudio* sound, std::span<const std::uint32_t> ids, float gainDb, float gainSpreadDb,
                          float pitch, float pitchSpread);

// A capsule between two bones of a skeleton.
struct BodyCapsule {
  std::int32_t a = 0, b = 0;  // bone indices
  float radius = 0.0f;        // metres
};

// An oriented box: its centre, three unit axes and the half extents along them.
struct ObstacleBox {
  glm::vec3 centre{0.0f};
  glm::vec3 axes[3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
  glm::vec3 half{0.0f};
};

// The nearest entry of the ray into `box` within `maxDistance` (a slab test
// on the box's three axes): its distance and the face's outward normal. An
// origin inside the box gives no hit.
bool RayHitsBox(const ObstacleBox& box, const glm::vec3& origin, const glm::vec3& direction, float maxDistance,
                float& distance, glm::vec3& normal);

// The number of the take one's variant: HV_SURVIVAL_TAKE_ONE read once per
// process with atoi; 1 when unset.
int TakeOneFromEnvironment();
// Whether HV_SURVIVAL_SOUND_LOG is set at all; read once per process.
bool SoundLogFromEnvironment();
// HV_SHOT_DUMP's folder, empty when unset; read once per process.
std::string ShotDumpFromEnvironment();
// The gunshots rendered in this process so far (every rendered shot, from 0);
// a shot's render is seeded with it.
std::uint32_t ShotsRendered();

// `frames` interleaved stereo float frames as a 48 kHz IEEE-float WAVE file.
std::vector<std::uint8_t> StereoFloatWave(std::span<const float> frames);

}  // namespace hv::game

// The lights a running night adds to every rendered view, after the stage's
// own: the muzzle flash, the glow of an animated or reloading weapon skin,
// the flashlight's burst, the five street lamps, the task's lights, two
// lights per burning flare, the flare struck in the hand, small lights over
// the nearest pickups, and the lights that shape the player's weapon and
// body (fill, glint, edge, near, sheen, hair) so that the first-person arms
// and the body seen from outside are not lost in the dark.
//
// Every light carries the tag "SURV" (0x53555256) in its upper half and its
// kind below (the k constants), so the renderer can match a light with the
// same light of the frame before. Nothing here writes the night: each value
// comes from the night's parts as they stand this frame (Parts: the rules'
// clock and red light, the player's state, the weapons' flashes and
// strokes, the arms' flare tip, the street things' pickups, the held pose,
// the task things, the lamps, the flares and the game's view). The frame
// loop's scene build calls Add through its night-lights hook.
//
// Tunables (read once per process, on the first call that needs each):
// HV_SURVIVAL_MUZZLE, _LAMP, _FILL, _GLINT, _EDGE, _NEAR, _SHEEN, _HAIR scale
// their lights (one decimal; a text that does not parse counts 0);
// HV_SURVIVAL_FILL_AT and _GLINT_AT ("x y z", the held weapon's frame) and
// _EDGE_AT ("side up forward", the camera's frame) move theirs (fields that
// do not parse keep their defaults).
//
// Threads: main thread only, inside the frame's scene build. Street world
// space, metres, seconds; intensities are linear colour times strength.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <glm/vec3.hpp>

namespace hv {
struct SceneLighting;
}  // namespace hv

namespace hv::game {

class Game;
class NightHeldPose;
class StreetLamps;
class SurvivalFlares;
class SurvivalTaskThings;
struct NightArmsState;
struct NightPlayerState;
struct NightRulesState;
struct NightStreetThingsState;
struct NightWeaponsState;

// The default point light of the night's lights is taskdraws'
// AddPointLight (survival_task_things.h).

class SurvivalNightLights {
 public:
  // The night's parts the lights read.
  struct Parts {
    const NightRulesState& rules;            // active, clock, dead, the red light
    const NightPlayerState& player;          // caught, waking, the sights
    const NightWeaponsState& weapons;        // the weapon, flashes, reloads, strokes, the flare's throw
    const NightArmsState& arms;              // the flare's tip in the hand
    const NightStreetThingsState& things;    // the pickups
    const NightHeldPose& heldPose;           // the held weapon's pose, the camera mode, the reload style
    const SurvivalTaskThings& taskThings;    // the task's lights, the studio
    const StreetLamps& lamps;                // the lamps' levels and tint
    const SurvivalFlares& flares;            // the burning flares
    const Game& game;                        // the player's body and the view camera
  };

  static constexpr std::uint64_t kTags = 0x53555256ull << 32;
  // The lower half of each light's tag.
  // The renderer follows a light from frame to frame by its tag, so no two
  // lights of a frame may share one: the single lights each have their own.
  static constexpr std::uint32_t kMuzzle = 0x1, kBurst = 0x2, kSkinGlow = 0x3, kGlint = 0x4, kNear = 0x5,
                                 kEdge = 0x6, kSheen = 0x7, kHair = 0x8, kFill = 0x9;
  static constexpr std::uint32_t kPickup = 0x10;       // + k, the k-th nearest pickup (0..7)
  static constexpr std::uint32_t kLamp = 0x20;         // + the lamp (0..4)
  static constexpr std::uint32_t kFlareInHand = 0x2F;
  // A burning flare's low and high lights: each its own range of 2^28 tags
  // (the range in bits 31..28, as the draw tags' groups), the flare's id
  // wrapping inside it. Flare ids come from the night's shared id counter,
  // which debris and blood run on by dozens a hit, so two burning flares
  // share a tag only when their ids lie 2^28 apart, which a night's live
  // flares never do.
  static constexpr std::uint32_t kFlareIdBits = 28;
  static constexpr std::uint32_t kFlareIdMask = (1u << kFlareIdBits) - 1u;
  static constexpr std::uint32_t kFlareLow = 0x1u << kFlareIdBits;   // + the flare's id modulo 2^28
  static constexpr std::uint32_t kFlareHigh = 0x2u << kFlareIdBits;  // + the flare's id modulo 2^28
  static constexpr std::size_t kMostPickupLights = 8;
  static constexpr std::size_t kMostFlareLights = 6;  // only the first flares thrown are lit
  static constexpr float kLampReach = 40.0f;          // m on the ground plane from the player
  static constexpr const char* kLampName = "SurvivalLamp";

  // Appends this frame's night lights to `lighting` in the order listed
  // above; nothing while the night is not active.
  static void Add(const Parts& night, SceneLighting& lighting);

  // The held weapon's worn skin (0 with the flashlight or an unowned choice).
  static std::int32_t HeldSkin(const Parts& night);
  // The reload effect of the held weapon: 0 with the flashlight, else the
  // reload style it reloads with, its finish's own or the one chosen for it
  // (3, the telekinetic reload, makes the skin glow while reloading).
  static std::uint8_t HeldReloadEffect(const Parts& night);

  // The tunables' text forms: one decimal (leading blanks skipped, an
  // optional sign; 0 when nothing parses), or up to three decimals apart by
  // blanks, where the fields from the first that does not parse on keep
  // `fallback`'s.
  static float ParseScale(std::string_view text);
  static glm::vec3 ParseTriple(std::string_view text, const glm::vec3& fallback);
};

// The single lights' tags are apart from each other and lie below the
// pickups' range.
static_assert([] {
  using L = SurvivalNightLights;
  const std::array<std::uint32_t, 9> single = {L::kMuzzle, L::kBurst, L::kSkinGlow, L::kGlint, L::kNear,
                                               L::kEdge,   L::kSheen, L::kHair,     L::kFill};
  for (std::size_t i = 0; i < single.size(); ++i) {
    if (single[i] == 0 || single[i] >= L::kPickup) return false;
    for (std::size_t j = 0; j < i; ++j)
      if (single[i] == single[j]) return false;
  }
  return true;
}());

}  // namespace hv::game

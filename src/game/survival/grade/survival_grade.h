// The night's grade of the frame's lighting: the stage's lights, probes,
// fog, moon and colour scale reshaped for a running night, after the
// atmosphere and the night's own lights are in. The steps, in order: the
// wide shadow selection, the focus pull, the floor colour by the red light,
// the night's focus request, the studio's dark, the fog, the warm shift,
// stage lights near the ground turned into fill lights, the red light's
// tint, the flashlight pushed out into the dark with its battery flicker,
// everything dimmed with the street's light level, and the cold fog once
// all lamps are out.
//
// Lights fall in classes (Classify): the special ones (the hint glint, the
// intercom, the flashlight, the mirror light, the flashlight's
// reflections), character spots (a name holding "ChrSpot"), ordinary ones
// (any other named light) and unnamed ones (the night's own lights but the
// street lamps). Only ordinary lights are tinted, warmed or darkened;
// character spots and unnamed lights are never touched.
//
// Tunables, each read once per process on its first use: HV_SURVIVAL_FILM
// (one decimal, 0.4: the fill lights' share of their intensity),
// HV_SURVIVAL_BLACKOUT_TORCH (one decimal, 32: how much the flashlight and
// its reflections brighten as the street goes dark),
// HV_SURVIVAL_BLACKOUT_REACH ("inner outer", 5 45: the flashlight's range in
// the dark), HV_SURVIVAL_COLD_FOG (one decimal, 6: the cold fog's strength).
// A field that does not parse keeps its default.
//
// Threads: main thread only, inside the frame's scene build (the tunables'
// first reads are safe against concurrent callers). Metres, seconds.
#pragma once

#include <cstdint>
#include <string_view>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace hv {
struct SceneLight;
struct SceneLighting;
}  // namespace hv

namespace hv::game {

class Game;
class NightHeldPose;
class StreetLamps;
class SurvivalTaskThings;
struct NightLookState;
struct NightPlayerState;
struct NightRulesState;

class SurvivalGrade {
 public:
  enum class LightClass : std::uint8_t { Unnamed, Ordinary, Special, CharacterSpot };

  // What the grade reads: the night's rules, player and look, the task
  // things' studio, the street's lamps, the held pose's camera mode, and the
  // game's view camera and player body. The night is all of the first three
  // and the held pose, and holds the task things, the lamps and its game.
  struct Parts {
    const NightRulesState& rules;
    const NightPlayerState& player;
    const NightLookState& look;
    const SurvivalTaskThings& taskThings;
    const StreetLamps& lamps;
    const NightHeldPose& heldPose;
    const Game& game;
  };

  // The night's values the grade reads, taken from its parts by From.
  struct Inputs {
    bool active = false;
    float redLight = 0.0f;
    float fogLevel = 0.0f;
    float warmLevel = 0.0f;
    double clock = 0.0;  // the night's clock
    std::int32_t lampsOut = 0;
    bool studioOn = false;
    bool playerDown = false;
    bool wakeUp = false;
    glm::vec3 torchColour{1.0f};
    float torchCharge = 1.0f, torchCapacity = 1.0f;
    float focusWeight = 0.0f, focusDistance = 0.0f;
    std::int32_t focusPull = 0, focusPullEnd = -1;
    float focusPullIn = 0.0f, focusPullOut = 0.0f;
    // The street's light (the lamps').
    float streetLevel = 1.0f, outageLevel = 1.0f, lampsOnFraction = 1.0f;
    glm::vec3 streetLampTint{1.0f};
    // The body seen from outside, and the distance along the view to the
    // point 1.2 m up the body (at least 0.5).
    bool bodySeen = false;
    float bodyFocusDistance = 0.5f;
  };

  // Grades `lighting` for the night; nothing while it is not active.
  static void GradeLighting(const Parts& night, SceneLighting& lighting);
  static Inputs From(const Parts& night);
  static void Apply(const Inputs& in, SceneLighting& lighting);

  static LightClass Classify(const SceneLight& light);
  // The flashlight's battery flicker at the night's clock: 1 after a fall,
  // in the wake-up, without a battery or at a quarter of the charge or more.
  static float BatteryFlicker(const Inputs& in);
  // The tunables' text forms: one decimal, or two apart by blanks; what does
  // not parse keeps `fallback`.
  static float ParseNumber(std::string_view text, float fallback);
  static glm::vec2 ParsePair(std::string_view text, const glm::vec2& fallback);
};

}  // namespace hv::game

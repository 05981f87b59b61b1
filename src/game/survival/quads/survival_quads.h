// The survival night's own textured quads, which the effects scene asks for
// once per frame while it prepares its render list: three groups appended
// after the console game's effects.
//
//   shadows (group blend 3): a dark patch on the ground under the street's
//     parked cars (a fixed table, then the street scene's demo cars), under
//     the player's body seen from outside and under the enemies on their feet;
//   mist (group blend 0): 24 puffs of smoke rising from each burning flare,
//     and the blood mist of hits, lit by the chest flashlight's beam;
//   glows (group blend 1): three camera-facing billboards over each burning
//     flare, the flare being struck in the hand, and the green glows.
//
// Every quad carries the texture rectangle (0, 0, 1, 1) twice, flags
// kQuadSoft, no second texture and p0 (the soft factor) as given; a group
// holds the farthest depth of its quads along the camera's view and is
// appended only when it holds quads. A group whose texture is missing (0) is
// left out; without the person-shadow texture no shadow at all is made, and
// without the car-shadow texture no car patch.
// Nothing is made unless the night runs. What the quads read is the night's
// parts (Parts: the rules' clock, the player's wake, the flare's throw and
// tip, the effect textures, the bits, the enemies, the body's feet and chest
// light, the flares) and the game's player, aim and demo cars; the effects
// scene's preparation calls AddEffectQuads.
//
// HV_SURVIVAL_POSE_LOG (any value, read once per process) logs the mist
// group's size and first quad each frame it is not empty.
//
// Threads: main thread (the frame's effects preparation); keeps nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace hv {
struct Camera;
}  // namespace hv

namespace hv::vfx {
struct RenderList;
}  // namespace hv::vfx

namespace hv::game {

class Game;
class NightBodyPose;
class NightDraws;
class NightHeldPose;
class SurvivalFlares;
struct Bit;
struct NightArmsState;
struct NightEnemiesState;
struct NightPlayerState;
struct NightRulesState;
struct NightStreetThingsState;
struct NightWeaponsState;

// The group kinds (the quad group's blend mode) of the night's quads.
inline constexpr std::uint8_t kMistGroup = 0;    // premultiplied alpha
inline constexpr std::uint8_t kGlowGroup = 1;    // additive
inline constexpr std::uint8_t kShadowGroup = 3;  // multiplied into the scene

// Puffs of smoke per burning flare.
inline constexpr int kSmokePuffs = 24;

class SurvivalQuads {
 public:
  // The night's parts the quads read.
  struct Parts {
    const NightRulesState& rules;          // active, clock, dead
    const NightPlayerState& player;        // the wake-up
    const NightWeaponsState& weapons;      // the flare's throw
    const NightArmsState& arms;            // the effect textures, the flashlight's lens, the flare's tip
    const NightStreetThingsState& things;  // the bits
    const NightEnemiesState& enemies;      // the enemies on their feet
    const NightHeldPose& heldPose;         // the camera mode
    const NightBodyPose& bodyPose;         // the chest flashlight on the body
    const NightDraws& draws;               // the body's feet
    const SurvivalFlares& flares;          // the burning flares
    const Game& game;                      // the player, the aim, the demo cars
  };

  // The quads of the night's `parts`, which outlive this object.
  explicit SurvivalQuads(const Parts& parts) : night_(parts) {}

  // One group's step: the list, the camera's frame, the group's texture and
  // the farthest depth of the quads appended so far.
  struct Step {
    vfx::RenderList& list;
    glm::vec3 eye{0.0f};
    glm::vec3 forward{0.0f, 0.0f, -1.0f};
    glm::vec3 right{1.0f, 0.0f, 0.0f};
    glm::vec3 up{0.0f, 1.0f, 0.0f};
    std::uint32_t texture = 0;
    float farthest = 0.0f;
  };
  static Step MakeStep(vfx::RenderList& list, const Camera& camera, std::uint32_t texture);

  // The shadows, the mist and the glows for `camera`, in that order; nothing
  // unless the night runs.
  void AddEffectQuads(vfx::RenderList& list, const Camera& camera) const;
  // The ground shadows and their group: the fixed car patches in table
  // order, one per visible demo car, the player's seen from outside (not
  // fallen, not waking), one per enemy on its feet; nothing without the
  // person-shadow texture, no car patch without the car-shadow texture.
  void AddGroundShadows(vfx::RenderList& list, const Camera& camera) const;
  // One car patch centred on `centre` (its depth taken there) lying at
  // height 0.02 along the ground direction (fx, fz); step.texture is the
  // car shadow's.
  void AddCarShadow(Step& step, const glm::vec3& centre, float fx, float fz) const;
  // The live green-glow bits the mist's pass over the night's bits met, in
  // the bits' order, so that the glows need not pass over them again; past
  // its capacity, or when the mist made no such pass (no smoke texture), the
  // glows look for themselves.
  struct GlowBits {
    std::array<const Bit*, 32> found{};
    std::size_t count = 0;
    bool overflow = false;
    bool complete = false;  // set once the pass over every bit has run
  };
  // The smoke of the burning flares and the blood mist, and their group;
  // `seen`, when given, gets the green glows met on the way.
  void AddMist(vfx::RenderList& list, const Camera& camera, GlowBits* seen = nullptr) const;
  // The glows of the flares, the flare in the hand and the green glows, and
  // their group; the green glows from `seen` when given and complete.
  void AddGlows(vfx::RenderList& list, const Camera& camera, const GlowBits* seen = nullptr) const;
  // A camera-facing square of side `size` centred on `centre`, its edges
  // along the camera's right and up, p0 = 1 / softness, step.texture.
  void AddGlowBillboard(Step& step, const glm::vec3& centre, float size, const glm::vec4& colour,
                        float softness) const;

 private:
  Parts night_;
};

}  // namespace hv::game

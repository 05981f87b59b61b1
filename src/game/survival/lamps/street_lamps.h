// The street's light during a night: the five street lamps and the order
// they fail in over the waves, the street-wide outages, the one light level
// the rest of the night and the scene build read, the lamps' colour as the
// red light rises, whether a place stands in lamplight, how far a place is
// from it, the per-tick fade of a failing lamp, and the dimming of the
// street's glowing materials (lamp heads, lit windows) in the texture
// manager's material table.
//
// The night keeps the clocks this reads: `lampsOut`, `lampFailClock` (the
// fading lamp's time, -1 when none fades), `lampFailAt` (the wave clock of the
// next failure, -1 when none is due), `waveTime` (the wave clock, advanced
// only while fighting), `waveState`, `blackoutClock` and `blackoutLength` (the
// outage), the boss's `bossFlash`, `north` (the street's closed end) and
// `hellLevel` (the red light). This part owns the glow bookkeeping: which
// glowing materials it dimmed, with their undimmed glow, how far the table is
// scanned, and the level and tint it last dimmed to.
//
// Randomness is the shaders' hash, fract(sin(v) * 43758.547) in single
// precision, so a night on the same seed flickers and dims the same way.
//
// Reads the rules' clocks, the boss's flash and the thrown flares; writes
// the rules' lamp clocks and plays through the media. The night's tick calls
// UpdateOutage, the night's DimStreetMaterials (survival_night.cpp) the
// dimming; the dark, the enemies, the grade and the scene build read it.
//
// Threads: main thread only (the game's tick and frame); no locks. Street
// world space, metres, seconds.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace hv {
class TextureManager;
}  // namespace hv

namespace hv::game {

class NightMedia;
class SurvivalBoss;
class SurvivalFlares;
struct NightRulesState;

// One street lamp: its ground point (x, z) and the height of its head.
struct StreetLamp {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

// A glowing material as it was before the street dimmed it.
struct GlowSave {
  std::uint32_t material = 0;
  float strength = 0.0f;     // the record's self-lit intensity
  glm::vec4 colour{0.0f};    // the record's self-lit colour, fourth component as stored
};

class StreetLamps {
 public:
  static constexpr std::int32_t kLampCount = 5;
  static constexpr std::array<StreetLamp, kLampCount> kLamps{{{4.28f, 7.1f, 99.75f},
                                                              {-8.88f, 7.1f, 109.71f},
                                                              {4.28f, 7.1f, 143.9f},
                                                              {-8.88f, 7.1f, 62.69f},
                                                              {4.28f, 7.1f, 53.7f}}};
  // The n-th lamp of this order is out once `lampsOut` exceeds n.
  static constexpr std::array<std::int32_t, kLampCount> kFailOrder{4, 2, 3, 1, 0};
  // Two lamps at the street's ends that light it but never fail; they count
  // only among the lit points.
  static constexpr std::array<glm::vec2, 2> kSteadyPoints{{{4.28f, 26.57f}, {-8.88f, 164.76f}}};
  // The night's sound sets of a lamp going: it stutters, then it dies.
  static constexpr std::uint8_t kFailingSet = 28, kDiesSet = 29;
  static constexpr float kFadeLength = 1.5f;  // s a failing lamp flickers before it is out
  static constexpr float kLightRadius = 12.0f;  // m of a lamp's (and a flare's) circle of light
  static constexpr float kNoLight = 1e9f;       // the darkness distance with no light anywhere

  // Keeps the references; reads none of them until a call.
  StreetLamps(NightRulesState& rules, const SurvivalBoss& boss, const SurvivalFlares& flares, NightMedia& media,
              std::vector<std::string_view>& tickSteps);
  StreetLamps(const StreetLamps&) = delete;
  StreetLamps& operator=(const StreetLamps&) = delete;

  // fract(sin(v) * 43758.547), single precision.
  static float Hash(float v);

  // The brightness of lamp `lamp` (0..4): 0 once out, 1 before its turn or
  // while nothing fades, flickering down toward 0.4 while it fails.
  float LampLevel(std::int32_t lamp) const;
  // The street's light left by the lamps out (0.15 with all five out).
  float LampOutDimming() const;
  // The outage's light: 1 without one, a stutter down, 0.02 in the dark (a
  // boss flash lifts it), a stutter back.
  float OutageLevel() const;
  // The darker of the two.
  float StreetLightLevel() const;
  // The share of lamp light left, for the glowing materials.
  float LampsOnFraction() const;
  // White, turning a deep over-bright red with the red light.
  glm::vec3 StreetLampTint() const;
  // A lamp over level 0.5 whose ground point lies strictly within `radius`
  // of `position` on the ground plane; never while the street is dark.
  bool IsLitByStreetLamp(const glm::vec3& position, float radius) const;
  // The lit lamps' (x, z) in lamp order, then the two steady points, without
  // those past the street's closed end; empty while the street is dark.
  std::vector<glm::vec2> LitLampPoints() const;
  // 0 with a burning flare within 12 m; else the ground distance from
  // `position` to the nearest lit point's 12 m circle (0 inside one), 1e9
  // with none lit.
  float DarknessDistance(const glm::vec3& position) const;
  // One tick: the fading lamp's fade, or the due failure's start; noted
  // in the night's tickSteps as "UpdateLampOutage".
  void UpdateOutage(float dt);

  // Dims the glowing materials of `textures` (null: no table) to `level`
  // and `tint`, leaving the hand-held light's lens (`lensMaterial`, negative
  // for none) and the night's own ranges alone; gives them back their own
  // glow once the street is normal after an outage. Rewrites only when the
  // level or tint moved, or the table grew while dimmed.
  void DimMaterials(TextureManager* textures, std::int32_t lensMaterial, float level, const glm::vec3& tint);
  // The half-open range of material indices the night's own models added
  // (its props and arms), in place of all the ranges named before.
  void SetOwnMaterials(std::uint32_t begin, std::uint32_t end) {
    own_.clear();
    AddOwnMaterials(begin, end);
  }
  // One more such range, for what the night adds later (the task things'
  // models and the lanterns' glowing glass); an empty one adds nothing.
  void AddOwnMaterials(std::uint32_t begin, std::uint32_t end) {
    if (begin < end) own_.push_back({begin, end});
  }

  // With HV_GLOW_TRACE set: logs the digest of every glowing material the
  // night has dimmed, as `textures` holds them now ("glow trace: ..."). The
  // first dimming logs it before it writes; the night's stop after it gave
  // the glow back, so that a run shows the table came back as it was.
  void TraceGlow(const TextureManager* textures, const char* when) const;

  const std::vector<GlowSave>& GlowSaves() const { return glowSaves_; }
  std::uint32_t GlowScanned() const { return glowScanned_; }
  float LastGlowLevel() const { return lastGlowLevel_; }
  const glm::vec3& LastGlowTint() const { return lastGlowTint_; }

 private:
  // Where `lamp` stands in the failing order (5 when absent).
  static std::int32_t FailPosition(std::int32_t lamp);
  // The smoothed share of the fading lamp (0 when none fades).
  float FadeShare() const;
  // Whether material `i` lies in one of the night's own ranges.
  bool Own(std::uint32_t i) const;

  NightRulesState& rules_;
  const SurvivalBoss& boss_;
  const SurvivalFlares& flares_;
  NightMedia& media_;
  std::vector<std::string_view>& tickSteps_;
  std::vector<GlowSave> glowSaves_;
  std::uint32_t glowScanned_ = 0;
  struct OwnRange {
    std::uint32_t begin = 0, end = 0;
  };
  std::vector<OwnRange> own_;  // the night's own materials, each half-open
  float lastGlowLevel_ = 1.0f;
  glm::vec3 lastGlowTint_{1.0f};
  bool trace_ = false;
  std::vector<std::uint32_t> traced_;  // every material dimmed this night, when tracing
};

}  // namespace hv::game

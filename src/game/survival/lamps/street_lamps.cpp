/*
 * Derives the street's light from a few values in the night's rules: how many lamps are out, the
 * clock of the one failing and the clock of a blackout. UpdateOutage moves the lamp failures
 * along, one lamp at a time in kFailOrder, and the level queries recompute their answers from
 * those values on each call. The lit-point and darkness queries build on the levels. DimMaterials
 * carries a level and tint over to the glowing materials, keeping their original glow so it can be
 * given back.
 */
#include "game/survival/lamps/street_lamps.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <glm/geometric.hpp>

#include "core/log.h"
#include "game/animation/pose_math.h"
#include "game/survival/boss/survival_boss.h"
#include "game/survival/flares/survival_flares.h"
#include "game/survival/media/night_media.h"
#include "game/survival/rules/night_rules.h"
#include "render/textures/texture_manager.h"

namespace hv::game {
namespace {

// Closer than this, a level or a tint has not moved.
constexpr float kGlowStep = 0.001f;
// The street counts as dark below this level.
constexpr float kLitLevel = 0.5f;

}  // namespace

// Tracing is switched on by the variable merely being present, even with an empty value, and is
// decided once here.
StreetLamps::StreetLamps(NightRulesState& rules, const SurvivalBoss& boss, const SurvivalFlares& flares,
                         NightMedia& media, std::vector<std::string_view>& tickSteps)
    : rules_(rules),
      boss_(boss),
      flares_(flares),
      media_(media),
      tickSteps_(tickSteps),
      trace_(std::getenv("HV_GLOW_TRACE") != nullptr) {}

// A repeatable pseudo-random value from 0 up to 1. The same clock gives the same value, so callers
// within one tick see the same flicker.
float StreetLamps::Hash(float v) {
  const float s = std::sin(v) * 43758.547f;
  return s - std::floor(s);
}

// The lamp's place in the failing order, compared with `lampsOut`: lower places are dark, the
// equal one is next or failing, higher ones still burn. A lamp absent from the order gets
// kLampCount.
std::int32_t StreetLamps::FailPosition(std::int32_t lamp) {
  for (std::int32_t k = 0; k < kLampCount; ++k)
    if (kFailOrder[static_cast<std::size_t>(k)] == lamp) return k;
  return kLampCount;
}

// The part of the failing lamp already lost, 0 when none is failing. Added to `lampsOut` it keeps
// the totals smooth: the share nears 1 just before the count goes up and the share drops to 0.
float StreetLamps::FadeShare() const {
  return rules_.lampFailClock >= 0.0f ? anim::Smoothstep(rules_.lampFailClock / kFadeLength) : 0.0f;
}

// With two lamps out, places 0 and 1 give 0, place 2 follows the fade and later places give 1.
// Halfway through the fade the lamp switches between 0.7 and 0.07.
float StreetLamps::LampLevel(std::int32_t lamp) const {
  const std::int32_t k = FailPosition(lamp);
  if (k < rules_.lampsOut) return 0.0f;
  if (k > rules_.lampsOut) return 1.0f;
  const float fade = rules_.lampFailClock;
  if (fade < 0.0f) return 1.0f;
  // It flickers between full and a tenth of a level falling to 0.4.
  return (1.0f - 0.6f * fade / kFadeLength) * (Hash(41.0f * fade) > 0.4f ? 1.0f : 0.1f);
}

// One lamp out and another half faded gives 1 - 0.17 * 1.5 = 0.745. Three out give 0.49, just
// under kLitLevel, at which point the street counts as dark for the queries below.
float StreetLamps::LampOutDimming() const {
  return 1.0f - 0.17f * (static_cast<float>(rules_.lampsOut) + FadeShare());
}

float StreetLamps::LampsOnFraction() const {
  return std::max(0.0f, 1.0f - (static_cast<float>(rules_.lampsOut) + FadeShare()) / 5.0f);
}

// A blackout by its clock: 1.2 s of failing flicker, `blackoutLength` seconds at 0.02, then 1.5 s
// of flickering return. With a length of 10 the dark lasts from 1.2 to 11.2 s and the light is
// steady again at 12.7 s.
float StreetLamps::OutageLevel() const {
  const float t = rules_.blackoutClock;
  if (t < 0.0f) return 1.0f;
  const float flash = boss_.bossFlash;
  // A boss flash overrides every phase of the blackout: it lights the street to 0.75 and fades
  // over its last 0.1, so a flash of 0.05 gives 0.375.
  if (flash > 0.0f) return std::min(flash / 0.1f, 1.0f) * 0.75f;
  if (t < 1.2f) return (1.0f - 0.5f * t / 1.2f) * (Hash(37.0f * t) > 0.45f ? 1.0f : 0.15f);
  const float back = t - 1.2f - rules_.blackoutLength;
  if (back < 0.0f) return 0.02f;
  // The return starts at 0.3 and reaches full strength after 1.05 s; the flicker goes on until 1.5
  // s.
  if (back < 1.5f) return std::min(back / 1.5f + 0.3f, 1.0f) * (Hash(29.0f * back) > 0.45f ? 1.0f : 0.15f);
  return 1.0f;
}

// The darker cause wins; the two are not multiplied.
float StreetLamps::StreetLightLevel() const { return std::min(LampOutDimming(), OutageLevel()); }

glm::vec3 StreetLamps::StreetLampTint() const {
  const float a = anim::Smoothstep(rules_.hellLevel);
  return {1.0f - a + 1.9f * a, 1.0f - a + 0.1f * a, 1.0f - a + 0.06f * a};
}

// Distance is measured on the ground plane, so height does not matter. A failing lamp drops in and
// out with its flicker, as it must be above kLitLevel at that moment.
bool StreetLamps::IsLitByStreetLamp(const glm::vec3& position, float radius) const {
  if (StreetLightLevel() < kLitLevel) return false;
  for (std::int32_t i = 0; i < kLampCount; ++i) {
    const StreetLamp& lamp = kLamps[static_cast<std::size_t>(i)];
    if (LampLevel(i) > kLitLevel && glm::length(glm::vec2(position.x - lamp.x, position.z - lamp.z)) < radius)
      return true;
  }
  return false;
}

std::vector<glm::vec2> StreetLamps::LitLampPoints() const {
  std::vector<glm::vec2> points;
  if (StreetLightLevel() < kLitLevel) return points;
  for (std::int32_t i = 0; i < kLampCount; ++i) {
    const StreetLamp& lamp = kLamps[static_cast<std::size_t>(i)];
    if (LampLevel(i) > kLitLevel) points.emplace_back(lamp.x, lamp.z);
  }
  // The steady points need no lamp, but the early return above drops them too when the whole
  // street is dark.
  points.insert(points.end(), kSteadyPoints.begin(), kSteadyPoints.end());
  const float end = rules_.north - 1.0f;
  // These points hold world z in their `y`, so this removes the lights beyond 1 m short of
  // `north`.
  std::erase_if(points, [end](const glm::vec2& p) { return p.y > end; });
  return points;
}

// Metres from the edge of the nearest light: 0 near a burning flare or within kLightRadius of a
// lit point, and never more than kNoLight.
float StreetLamps::DarknessDistance(const glm::vec3& position) const {
  if (flares_.BurningNear(position) != nullptr) return 0.0f;
  const std::vector<glm::vec2> points = LitLampPoints();
  if (points.empty()) return kNoLight;
  float nearest = kNoLight;
  for (const glm::vec2& p : points)
    nearest = std::min(nearest, std::max(0.0f, glm::length(glm::vec2(position.x, position.z) - p) - kLightRadius));
  return nearest;
}

// A fade in progress is finished before another can start, so at most one lamp is failing. The
// fade clock is -1 when idle.
void StreetLamps::UpdateOutage(float dt) {
  tickSteps_.push_back("UpdateLampOutage");
  if (rules_.lampFailClock >= 0.0f) {
    rules_.lampFailClock += dt;
    if (rules_.lampFailClock < kFadeLength) return;
    rules_.lampFailClock = -1.0f;
    // Looked up before the count goes up, since `lampsOut` is the failing lamp's place in the
    // order until then. The clamp keeps the index inside the table.
    const StreetLamp& lamp = kLamps[static_cast<std::size_t>(kFailOrder[static_cast<std::size_t>(
        std::clamp(rules_.lampsOut, 0, kLampCount - 1))])];
    ++rules_.lampsOut;
    const glm::vec3 head(lamp.x, lamp.y, lamp.z);
    media_.PlayRandomVariant(kDiesSet, &head, 0.0f, 1.0f);
    return;
  }
  // A negative `lampFailAt` means no failure is due. The bounds on `lampsOut` also protect the
  // kFailOrder lookup below.
  if (!(rules_.lampFailAt >= 0.0f && rules_.waveState == WaveState::Fighting &&
        rules_.waveTime >= rules_.lampFailAt && rules_.lampsOut >= 0 && rules_.lampsOut < kLampCount))
    return;
  rules_.lampFailClock = 0.0f;
  // Cleared so that one scheduled time takes out one lamp.
  rules_.lampFailAt = -1.0f;
  const StreetLamp& lamp = kLamps[static_cast<std::size_t>(kFailOrder[static_cast<std::size_t>(rules_.lampsOut)])];
  const glm::vec3 head(lamp.x, lamp.y, lamp.z);
  media_.PlayRandomVariant(kFailingSet, &head, 0.0f, 1.0f);
  LogInfo("survival: the street lamp at ({:.1f} {:.1f}) goes out ({} of {})", lamp.x, lamp.z, rules_.lampsOut + 1,
          kLampCount);
}

bool StreetLamps::Own(std::uint32_t i) const {
  return std::any_of(own_.begin(), own_.end(), [i](const OwnRange& r) { return i >= r.begin && i < r.end; });
}

// Sets the glow from the saved originals, never from the current values, so repeated calls do not
// compound. The last level and tint are stored only when the call gets past the early return, so a
// slow drift adds up until it passes kGlowStep.
void StreetLamps::DimMaterials(TextureManager* textures, std::int32_t lensMaterial, float level,
                               const glm::vec3& tint) {
  const bool normal = level >= 1.0f - kGlowStep && glm::distance(tint, glm::vec3(1.0f)) <= kGlowStep;
  const bool changed =
      std::abs(level - lastGlowLevel_) >= kGlowStep || glm::distance(tint, lastGlowTint_) >= kGlowStep;
  const bool outage = rules_.blackoutClock >= 0.0f;
  if (textures == nullptr) {
    // No material table: nothing glows to dim.
    lastGlowLevel_ = level;
    lastGlowTint_ = tint;
    return;
  }
  const std::vector<MaterialRecord>& table = textures->Materials();
  const auto size = static_cast<std::uint32_t>(table.size());
  // A steady street costs these comparisons alone: a normal street rewrites
  // only to give saved glow back after an outage, a dimmed one only to take
  // in materials the table gained.
  if (!changed && (normal ? glowSaves_.empty() || outage : glowScanned_ == size)) return;

  if (!normal) {
    const bool first = glowSaves_.empty();
    // Only the entries added since the last scan: the table only grows while
    // the street is dimmed, and a saved material is never saved twice.
    for (std::uint32_t i = std::min(glowScanned_, size); i < size; ++i) {
      // The lens and the materials in the `own_` ranges are never saved, so they keep their glow
      // on a dark street.
      if (lensMaterial >= 0 && i == static_cast<std::uint32_t>(lensMaterial)) continue;
      if (Own(i)) continue;
      const MaterialRecord& record = table[i];
      if (record.shadingKind == 1 && record.selfIntensity > 0.0f)
        glowSaves_.push_back({i, record.selfIntensity, record.color});
    }
    glowScanned_ = size;
    if (trace_ && first && !glowSaves_.empty()) {
      for (const GlowSave& save : glowSaves_)
        if (std::find(traced_.begin(), traced_.end(), save.material) == traced_.end())
          traced_.push_back(save.material);
      // Runs before the writes below, so the digest covers the materials as they were.
      TraceGlow(textures, "before dimming");
    }
  }

  const float strength = std::min(1.0f, level);
  for (const GlowSave& save : glowSaves_) {
    if (save.material >= textures->Materials().size()) continue;
    // Starts from the current record and replaces only glow and colour, so other changes made to
    // the material since it was saved survive. A saved intensity of 2 at level 0.66 becomes 1.32.
    MaterialRecord record = textures->Materials()[save.material];
    record.selfIntensity = save.strength * strength;
    record.color = glm::vec4(glm::vec3(save.colour) * tint, save.colour.w);
    textures->SetMaterial(save.material, record);
  }

  // The loop above has just written the full glow back, so the saves can go. During a blackout
  // they are kept even if the level touches 1, because the flicker will need them again.
  if (!outage && normal) {
    if (!glowSaves_.empty()) {
      LogInfo("survival: the street's {} glowing materials lit again", glowSaves_.size());
      glowSaves_.clear();
    }
    // The next dimming scans the whole table: the street may have loaded more.
    glowScanned_ = 0;
  } else if (level < 1.0f - kGlowStep && lastGlowLevel_ >= 1.0f - kGlowStep && rules_.blackoutClock < 0.1f) {
    LogInfo("survival: the street's {} glowing materials dimmed", glowSaves_.size());
  }
  lastGlowLevel_ = level;
  lastGlowTint_ = tint;
}

// Equal digests from two calls show that the traced materials hold the same bytes. Entries no
// longer in the table are skipped and not counted.
void StreetLamps::TraceGlow(const TextureManager* textures, const char* when) const {
  if (!trace_) return;
  // FNV-1a over the whole records, in the order they were first dimmed.
  std::uint64_t digest = 0xcbf29ce484222325ull;
  std::size_t counted = 0;
  for (const std::uint32_t i : traced_) {
    if (textures == nullptr || i >= textures->Materials().size()) continue;
    unsigned char bytes[sizeof(MaterialRecord)];
    std::memcpy(bytes, &textures->Materials()[i], sizeof bytes);
    for (const unsigned char b : bytes) digest = (digest ^ b) * 0x100000001b3ull;
    ++counted;
  }
  LogInfo("glow trace: {} glowing materials {}, digest {:016x}", counted, when, digest);
}

}  // namespace hv::game

// ---- the night's dimming of the street's glowing materials: its model cache's
// table and the hand-held light's lens, which the tick and the stop hand over.
namespace hv::game {

}  // namespace hv::game

// The survival night's tables, read-outs, the least tick and the services
// the night set-up and the HUD need.
#include <algorithm>
#include <array>
#include <cmath>

#include "core/log.h"
#include "game/survival/survival_night.h"

namespace hv::game {

namespace {

constexpr std::array<DifficultyRow, 5> kDifficulty{{
    {0.75f, 0.6f, 0.88f, 0.8f, 1.35f, 1.35f, 75.0f, 120.0f},
    {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 60.0f, 100.0f},
    {1.25f, 1.5f, 1.07f, 1.3f, 0.75f, 1.25f, 45.0f, 100.0f},
    {1.5f, 2.0f, 1.13f, 1.5f, 0.55f, 1.4f, 35.0f, 100.0f},
    {1.7f, 2.5f, 1.18f, 1.6f, 0.42f, 1.5f, 30.0f, 100.0f},
}};

constexpr std::array<WeaponRow, 6> kWeapons{{
    {"pc_survival_flashlight", 0, 8.0f, 1, 0.0f, 7.0f, 0.0f, 12.0f, 0.0f, 0, 0, 0, 0.0f},
    {"pc_survival_handgun", 15, 22.0f, 1, 0.012f, 0.26f, 1.35f, 70.0f, 0.03f, 45, 12, 84, 0.18f},
    {"pc_survival_shotgun", 6, 24.0f, 9, 0.045f, 0.75f, 0.5f, 34.0f, 0.08f, 10, 4, 26, 0.15f},
    {"pc_survival_magnum", 6, 135.0f, 1, 0.006f, 0.55f, 2.2f, 100.0f, 0.11f, 8, 4, 24, 0.6f},
    {"pc_survival_lever", 7, 100.0f, 1, 0.004f, 0.58f, 0.42f, 110.0f, 0.10f, 10, 5, 30, 0.55f},
    {"pc_survival_double", 2, 26.0f, 12, 0.07f, 0.22f, 1.7f, 26.0f, 0.10f, 8, 4, 26, 0.2f},
}};

std::uint32_t LcgStep(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state;
}

}  // namespace

const DifficultyRow& DifficultyRowOf(int difficulty) {
  return kDifficulty[static_cast<std::size_t>(std::clamp(difficulty, 0, 4))];
}

const WeaponRow& SurvivalNight::WeaponInfo(std::uint8_t slot) { return kWeapons[std::min<std::size_t>(slot, 5)]; }

WeaponRow SurvivalNight::WeaponStats(std::uint8_t slot) const { return WeaponInfo(slot); }

float SurvivalNight::Smoothstep(float x) {
  const float t = std::clamp(x, 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

float SurvivalNight::PlayerBodyLevel() const { return active && !dead ? runBlend : 0.0f; }

float SurvivalNight::PlayerBodyBlend() const {
  return Smoothstep(std::clamp((PlayerBodyLevel() - 0.30303028f) / 0.69696975f, 0.0f, 1.0f));
}

float SurvivalNight::RunLevel() const {
  return active && !dead ? std::clamp((moveSpeed - 1.0f) / 1.65f, 0.0f, 1.0f) : 0.0f;
}

float SurvivalNight::SprintLevel() const { return std::clamp((moveSpeed - 1.5f) / 1.15f, 0.0f, 1.0f); }

float SurvivalNight::ScaleOf(std::uint8_t kind) { return kind == 5 ? 1.9f : 1.0f; }

void SurvivalNight::Update(float dt, const InputState& /*input*/, const Camera& /*camera*/) {
  if (!active) return;
  // The clocks only: the catch, the player, the waves and the enemies come
  // with their own parts.
  clock += dt;
  if (!dead) aliveTime += dt;
  hud.aliveTime = aliveTime;
  hud.waveState = static_cast<std::uint8_t>(waveState);
  hud.countdown = countdown;
}

float SurvivalNight::NextRandom() { return static_cast<float>(LcgStep(rngState) >> 8) * (1.0f / 16777216.0f); }

float SurvivalNight::NextWaveRandom() {
  return static_cast<float>(LcgStep(waveRngState) >> 8) * (1.0f / 16777216.0f);
}

std::uint32_t SurvivalNight::WaveSeed(std::uint32_t a, std::uint32_t b) const {
  std::uint32_t h = (a * 0x9E3779B9u) ^ (b * 0x85EBCA6Bu) ^ nightSeed ^ 0x6E164Bu;
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  h ^= h >> 16;
  return h;
}

void SurvivalNight::StartCountdown(float seconds) {
  countdown = seconds;
  countdownShown = static_cast<std::int32_t>(std::ceil(seconds));
  if (waveState != WaveState::Break) waveState = WaveState::Countdown;
}

void SurvivalNight::ShowNotice(std::string_view key, std::int32_t argument, float seconds) {
  hud.noticeKey = std::string(key);
  hud.noticeArg = argument;
  hud.noticeTime = seconds;
}

void SurvivalNight::Warn(std::string_view key, float seconds) {
  hud.warningKey = std::string(key);
  hud.warningTime = seconds;
}

float SurvivalNight::NorthLimitForTier(std::int32_t tier) {
  if (tier < 3) return 189.0f;
  return std::max(189.0f - 35.0f * static_cast<float>(tier - 2), 70.0f);
}

void SurvivalNight::PrepareArmoryModels(int shownItem) {
  const int slot = std::clamp(shownItem, 1, kFlashlightSlot);
  if (models == nullptr || (armory.read_flags & (1u << slot)) != 0) return;
  survival_files::ReadSurvivalFiles(survivalFolder(), *models, armory, true, false, slot);
}

void SurvivalNight::ApplyLooks(bool on) {
  looksApplied = on;
  if (!on) return;
  LogInfo("survival: looks applied (skins {}/{}/{}/{}/{}, torch {})", equippedSkins[0], equippedSkins[1],
          equippedSkins[2], equippedSkins[3], equippedSkins[4], torchColour);
}

void SurvivalNight::Act(const std::string& text) { LogInfo("survival: act {}", text); }

}  // namespace hv::game

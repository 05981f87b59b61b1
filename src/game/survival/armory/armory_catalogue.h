// The armory's fixed data: the 64 weapon skins with their rarities, reload
// styles, patterns, prices, free unlocks and colours; the five flashlight
// colours; the eight daily mutators and the mutator of a calendar day; the
// text keys of rarities and reload styles; and the credits a finished run pays.
//
// Everything is compiled in; nothing is read from files and nothing fails:
// every lookup clamps its id into its table. The skin records are filled once,
// on first use, safely when several threads ask together; after that every
// table is read-only and may be read from any thread.
//
// Colours are sRGB-encoded, srm triples (specular level, roughness, third
// value) linear; every skin value lies in 0..1. Flashlight colours are linear
// and may exceed 1.
#pragma once

#include <cstdint>
#include <glm/vec3.hpp>

namespace hv::game::survival_armory {

inline constexpr int kSkinCount = 64;
inline constexpr int kTorchColourCount = 5;
inline constexpr int kDailyMutatorCount = 8;

namespace SkinRarity {
inline constexpr std::uint8_t Factory = 0;
inline constexpr std::uint8_t Tactical = 1;
inline constexpr std::uint8_t Artisan = 2;
inline constexpr std::uint8_t Horror = 3;
inline constexpr std::uint8_t Mythic = 4;  // animated skins
}  // namespace SkinRarity

namespace ReloadStyle {
inline constexpr std::uint8_t Standard = 0;
inline constexpr std::uint8_t Tactical = 1;
inline constexpr std::uint8_t Gunslinger = 2;
inline constexpr std::uint8_t Telekinetic = 3;
}  // namespace ReloadStyle

// Which metal formula the skin painter uses.
namespace SkinPattern {
inline constexpr std::uint8_t Factory = 0;
inline constexpr std::uint8_t Solid = 1;
inline constexpr std::uint8_t Weave = 2;
inline constexpr std::uint8_t Digital = 3;
inline constexpr std::uint8_t Blotch = 4;
inline constexpr std::uint8_t Tiger = 5;
inline constexpr std::uint8_t Hex = 6;
inline constexpr std::uint8_t Splinter = 7;
inline constexpr std::uint8_t Hazard = 8;
inline constexpr std::uint8_t Damascus = 9;
inline constexpr std::uint8_t CaseHardened = 10;
inline constexpr std::uint8_t Filigree = 11;
inline constexpr std::uint8_t Marble = 12;
inline constexpr std::uint8_t Blood = 13;
inline constexpr std::uint8_t Corrosion = 14;
inline constexpr std::uint8_t Tile = 15;
inline constexpr std::uint8_t Static = 16;
inline constexpr std::uint8_t GlowCracks = 17;
inline constexpr std::uint8_t Fade = 18;
inline constexpr std::uint8_t Crackle = 19;
}  // namespace SkinPattern

struct WeaponSkin {
  std::int32_t id = 0;                 // equal to the record's index
  const char* name = "";               // shown verbatim; not a text key
  std::uint8_t rarity = 0;             // SkinRarity
  std::uint8_t reload_style = 0;       // ReloadStyle that comes with the skin
  std::uint8_t pattern = 0;            // SkinPattern
  std::int32_t price = 0;              // credits; 0 only for skin 0, which needs no purchase
  std::int32_t unlock_wave = 0;        // wave whose clearing grants it free; 0 = none
  std::int32_t unlock_daily_wins = 0;  // won daily nights that grant it free; 0 = none
  glm::vec3 metal_a{0.0f};
  glm::vec3 metal_b{0.0f};
  glm::vec3 grip_a{0.0f};  // grip and wood
  glm::vec3 grip_b{0.0f};
  glm::vec3 accent{0.0f};
  glm::vec3 metal_srm{0.0f};
  glm::vec3 grip_srm{0.0f};
  glm::vec3 accent_srm{0.0f};
  glm::vec3 glow{0.0f};  // SkinGlowAt's answer for every skin below mythic
};

// The name callers of the armory showcase know the skin record by.
using SkinRecord = WeaponSkin;

struct TorchColour {
  std::int32_t id = 0;
  const char* name_key = "";
  std::int32_t price = 0;  // 0 only for white, which needs no purchase
  std::int32_t unlock_wave = 0;
  std::int32_t unlock_daily_wins = 0;
  glm::vec3 light{1.0f};  // linear; may exceed 1
};

// One daily night's rules. The multipliers (1 = unchanged) and flags are
// applied by the survival night.
struct DailyMutator {
  std::int32_t id = 0;
  const char* name_key = "";
  const char* note_key = "";       // one-line description
  float credit_multiplier = 1.0f;  // replaces the difficulty multiplier of the payout
  float enemy_speed = 1.0f;
  float enemy_health = 1.0f;
  float horde_size = 1.0f;
  float player_health = 1.0f;
  float weapon_damage = 1.0f;
  float headshot_damage = 1.0f;
  float reload_speed = 1.0f;  // reload times are divided by it
  float fire_rate = 1.0f;     // the pause between shots is divided by it
  float ammo_capacity = 1.0f;
  float flashlight_power = 1.0f;
  bool crimson_lamps = false;
  bool half_lamps_out = false;
  bool dense_fog = false;
  bool start_with_revolver_and_shotgun = false;
  bool ghost_every_wave = false;
  std::int32_t start_boon = 0;  // boon index 0..19, granted one rank at the night's start
};

// What a finished run hands to the payout. Negative counts count as 0.
struct RunTally {
  std::int32_t waves = 0;
  std::int32_t kills = 0;
  std::int32_t headshots = 0;
  std::int32_t best_chain = 0;
  std::int32_t tasks_done = 0;
  std::int32_t bosses_down = 0;
  std::int32_t difficulty = 1;  // 0 Easy, 1 Normal, 2 Hard, 3 Nightmare, 4 Insanity
  bool daily = false;
  std::int32_t mutator_id = 0;
  bool daily_cleared = false;
  std::int32_t daily_streak = 0;
};

struct RunPayout {
  std::int32_t wave_credits = 0;    // saturated at the 32-bit maximum
  std::int32_t combat_credits = 0;  // saturated at the 32-bit maximum
  float multiplier = 1.0f;
  std::int32_t daily_bonus = 0;
  std::int32_t total = 0;
};

// Fills the skin records; the body runs once per process, later callers wait
// for the first. SkinById calls it.
void BuildSkinCatalogue();

// The record of the id clamped into its table.
const WeaponSkin& SkinById(int id);
const TorchColour& TorchById(int id);
const DailyMutator& DailyMutatorById(int id);
// The reload style that comes with a skin (ReloadStyle), as the profile
// asks for it.
inline std::uint8_t SkinReloadStyle(std::int32_t skin) { return SkinById(skin).reload_style; }

// Tonight's mutator for a day number (the local date as year × 10000 +
// month × 100 + day); 0 and negative days give mutator 0.
const DailyMutator& DailyMutatorForDay(int day);

// The first record of each table; the rest follow it.
const TorchColour* AllTorchColours();
const DailyMutator* AllDailyMutators();

// Text keys; values outside the table give the first key.
const char* RarityKey(std::uint8_t rarity);
const char* ReloadStyleKey(std::uint8_t style);

// The credits of a finished run. Every part is computed without overflow: a
// scaled sum that does not fit 32 bits pays nothing but the daily bonus.
RunPayout ComputeRunPayout(const RunTally& tally);

}  // namespace hv::game::survival_armory

/*
 * Holds the survival armory's fixed tables (weapon skins, torch colours, daily mutators and text
 * keys) and works out the credits a finished run pays. Lookups by id go straight to a table
 * position, so a row's place has to equal its id, and ids out of range are clamped to the nearest
 * end. The skin table is filled on first use, behind a once flag that the skin lookup passes
 * through; the other tables are compile-time constants and need no setup. The payout reads a
 * tally, takes its multiplier from the difficulty or the day's mutator, and touches no stored
 * state.
 */
#include "game/survival/armory/armory_catalogue.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <mutex>

namespace hv::game::survival_armory {
namespace {

namespace R = SkinRarity;
namespace S = ReloadStyle;
namespace P = SkinPattern;

// Turns one table row into a skin, purely by position. The three counts after the pattern share a
// type, and so do the nine triples, so two swapped neighbours still compile and merely give a
// wrong price or colour. A new field has to be added here, in the assignments and in every row.
WeaponSkin MakeSkin(std::int32_t id, const char* name, std::uint8_t rarity, std::uint8_t reloadStyle,
                    std::uint8_t pattern, std::int32_t price, std::int32_t unlockWave, std::int32_t unlockDailyWins,
                    glm::vec3 metalA, glm::vec3 metalB, glm::vec3 gripA, glm::vec3 gripB, glm::vec3 accent,
                    glm::vec3 metalSrm, glm::vec3 gripSrm, glm::vec3 accentSrm, glm::vec3 glow) {
  // Built by assigning named members instead of by an aggregate list, so the order in which the
  // type declares its fields does not matter to the rows.
  WeaponSkin s;
  s.id = id;
  s.name = name;
  s.rarity = rarity;
  s.reload_style = reloadStyle;
  s.pattern = pattern;
  s.price = price;
  s.unlock_wave = unlockWave;
  s.unlock_daily_wins = unlockDailyWins;
  s.metal_a = metalA;
  s.metal_b = metalB;
  s.grip_a = gripA;
  s.grip_b = gripB;
  s.accent = accent;
  s.metal_srm = metalSrm;
  s.grip_srm = gripSrm;
  s.accent_srm = accentSrm;
  s.glow = glow;
  return s;
}

// Filled once by BuildSkinCatalogue, read-only afterwards.
std::array<WeaponSkin, kSkinCount> gSkins{};
// Guards the fill of the array above. Code that reads the array without going through
// BuildSkinCatalogue first may find blank entries.
std::once_flag gSkinsBuilt;

// Each row: id, name, rarity, reload style, pattern, price, free-at wave, free-at daily wins, then metal A and B,
// grip A and B, accent, the metal, grip and accent srm triples, and the glow.
void FillSkins() {
  // Rows must stay in id order with no gaps, because SkinById uses the id as the array index and
  // the progress record's skin choices are tested as bit positions by the same number. Inserting a
  // row in the middle would shift those after it; a new skin belongs at the end. The rarities run
  // in blocks: 0 to 11 Factory, 12 to 25 Tactical, 26 to 39 Artisan, 40 to 53 Horror and 54 to 63
  // Mythic. Six rows set a free-at wave or daily win count: 1, 2, 28, 40, 41 and 54.
  gSkins = {{
      MakeSkin(0, "Factory Standard", R::Factory, S::Standard, P::Factory, 0, 0, 0, {0.28f, 0.28f, 0.30f},
               {0.18f, 0.18f, 0.20f}, {0.32f, 0.20f, 0.13f}, {0.20f, 0.12f, 0.07f}, {0.50f, 0.44f, 0.32f},
               {0.74f, 0.34f, 0.14f}, {0.26f, 0.68f, 0.03f}, {0.82f, 0.28f, 0.18f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(1, "Blued Steel", R::Factory, S::Standard, P::Solid, 300, 25, 0, {0.26f, 0.40f, 0.66f},
               {0.16f, 0.26f, 0.46f}, {0.36f, 0.21f, 0.13f}, {0.22f, 0.12f, 0.07f}, {0.56f, 0.68f, 0.86f},
               {0.78f, 0.36f, 0.24f}, {0.28f, 0.62f, 0.04f}, {0.84f, 0.28f, 0.28f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(2, "Brushed Nickel", R::Factory, S::Standard, P::Solid, 400, 75, 0, {0.72f, 0.72f, 0.70f},
               {0.46f, 0.46f, 0.45f}, {0.34f, 0.21f, 0.13f}, {0.21f, 0.12f, 0.07f}, {0.86f, 0.84f, 0.80f},
               {0.76f, 0.36f, 0.18f}, {0.27f, 0.65f, 0.03f}, {0.83f, 0.28f, 0.22f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(3, "Matte Obsidian", R::Factory, S::Standard, P::Solid, 200, 0, 0, {0.22f, 0.23f, 0.26f},
               {0.14f, 0.15f, 0.17f}, {0.34f, 0.21f, 0.13f}, {0.21f, 0.12f, 0.07f}, {0.42f, 0.44f, 0.48f},
               {0.76f, 0.36f, 0.18f}, {0.27f, 0.65f, 0.03f}, {0.83f, 0.28f, 0.22f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(4, "Parkered Olive", R::Factory, S::Standard, P::Solid, 250, 0, 0, {0.32f, 0.38f, 0.25f},
               {0.20f, 0.24f, 0.16f}, {0.34f, 0.21f, 0.13f}, {0.21f, 0.12f, 0.07f}, {0.48f, 0.46f, 0.32f},
               {0.76f, 0.36f, 0.18f}, {0.27f, 0.65f, 0.03f}, {0.83f, 0.28f, 0.22f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(5, "Desert Sand", R::Factory, S::Standard, P::Solid, 250, 0, 0, {0.62f, 0.52f, 0.38f},
               {0.40f, 0.33f, 0.24f}, {0.34f, 0.21f, 0.13f}, {0.21f, 0.12f, 0.07f}, {0.74f, 0.62f, 0.44f},
               {0.76f, 0.36f, 0.18f}, {0.27f, 0.65f, 0.03f}, {0.83f, 0.28f, 0.22f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(6, "Slate Titanium", R::Factory, S::Standard, P::Solid, 300, 0, 0, {0.42f, 0.46f, 0.52f},
               {0.27f, 0.29f, 0.33f}, {0.34f, 0.21f, 0.13f}, {0.21f, 0.12f, 0.07f}, {0.64f, 0.68f, 0.74f},
               {0.76f, 0.36f, 0.18f}, {0.27f, 0.65f, 0.03f}, {0.83f, 0.28f, 0.22f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(7, "Gunmetal Ash", R::Factory, S::Standard, P::Solid, 250, 0, 0, {0.36f, 0.35f, 0.34f},
               {0.23f, 0.22f, 0.22f}, {0.34f, 0.21f, 0.13f}, {0.21f, 0.12f, 0.07f}, {0.56f, 0.54f, 0.50f},
               {0.76f, 0.36f, 0.18f}, {0.27f, 0.65f, 0.03f}, {0.83f, 0.28f, 0.22f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(8, "Midnight Navy", R::Factory, S::Standard, P::Solid, 300, 0, 0, {0.20f, 0.30f, 0.52f},
               {0.13f, 0.19f, 0.33f}, {0.34f, 0.21f, 0.13f}, {0.21f, 0.12f, 0.07f}, {0.52f, 0.62f, 0.80f},
               {0.76f, 0.36f, 0.18f}, {0.27f, 0.65f, 0.03f}, {0.83f, 0.28f, 0.22f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(9, "Forest Ranger", R::Factory, S::Standard, P::Solid, 300, 0, 0, {0.20f, 0.38f, 0.26f},
               {0.13f, 0.24f, 0.17f}, {0.34f, 0.21f, 0.13f}, {0.21f, 0.12f, 0.07f}, {0.60f, 0.52f, 0.32f},
               {0.76f, 0.36f, 0.18f}, {0.27f, 0.65f, 0.03f}, {0.83f, 0.28f, 0.22f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(10, "Cold Iron", R::Factory, S::Standard, P::Solid, 220, 0, 0, {0.40f, 0.43f, 0.46f},
               {0.26f, 0.28f, 0.29f}, {0.34f, 0.21f, 0.13f}, {0.21f, 0.12f, 0.07f}, {0.58f, 0.60f, 0.64f},
               {0.76f, 0.36f, 0.18f}, {0.27f, 0.65f, 0.03f}, {0.83f, 0.28f, 0.22f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(11, "Police Service", R::Factory, S::Standard, P::Solid, 350, 0, 0, {0.22f, 0.26f, 0.34f},
               {0.14f, 0.17f, 0.22f}, {0.34f, 0.21f, 0.13f}, {0.21f, 0.12f, 0.07f}, {0.82f, 0.82f, 0.85f},
               {0.76f, 0.36f, 0.18f}, {0.27f, 0.65f, 0.03f}, {0.83f, 0.28f, 0.22f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(12, "Carbon Fiber", R::Tactical, S::Tactical, P::Weave, 650, 0, 0, {0.34f, 0.36f, 0.40f},
               {0.14f, 0.15f, 0.18f}, {0.24f, 0.25f, 0.28f}, {0.13f, 0.14f, 0.16f}, {0.68f, 0.70f, 0.76f},
               {0.80f, 0.26f, 0.24f}, {0.54f, 0.40f, 0.10f}, {0.88f, 0.20f, 0.32f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(13, "Urban Digital", R::Tactical, S::Standard, P::Digital, 450, 0, 0, {0.42f, 0.44f, 0.47f},
               {0.27f, 0.28f, 0.30f}, {0.24f, 0.25f, 0.28f}, {0.13f, 0.14f, 0.16f}, {0.66f, 0.68f, 0.71f},
               {0.62f, 0.46f, 0.12f}, {0.50f, 0.44f, 0.08f}, {0.86f, 0.24f, 0.28f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(14, "Woodland Camo", R::Tactical, S::Standard, P::Blotch, 450, 0, 0, {0.28f, 0.40f, 0.22f},
               {0.18f, 0.26f, 0.14f}, {0.24f, 0.25f, 0.28f}, {0.13f, 0.14f, 0.16f}, {0.46f, 0.36f, 0.22f},
               {0.62f, 0.46f, 0.12f}, {0.50f, 0.44f, 0.08f}, {0.86f, 0.24f, 0.28f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(15, "Arctic Ghost", R::Tactical, S::Tactical, P::Blotch, 600, 0, 0, {0.84f, 0.87f, 0.90f},
               {0.54f, 0.56f, 0.58f}, {0.24f, 0.25f, 0.28f}, {0.13f, 0.14f, 0.16f}, {0.28f, 0.32f, 0.38f},
               {0.62f, 0.46f, 0.12f}, {0.50f, 0.44f, 0.08f}, {0.86f, 0.24f, 0.28f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(16, "Night Tiger", R::Tactical, S::Tactical, P::Tiger, 650, 0, 0, {0.36f, 0.40f, 0.46f},
               {0.23f, 0.26f, 0.29f}, {0.24f, 0.25f, 0.28f}, {0.13f, 0.14f, 0.16f}, {0.58f, 0.62f, 0.70f},
               {0.62f, 0.46f, 0.12f}, {0.50f, 0.44f, 0.08f}, {0.86f, 0.24f, 0.28f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(17, "Crimson Tiger", R::Tactical, S::Tactical, P::Tiger, 800, 0, 0, {0.30f, 0.30f, 0.34f},
               {0.19f, 0.19f, 0.22f}, {0.24f, 0.25f, 0.28f}, {0.13f, 0.14f, 0.16f}, {0.84f, 0.18f, 0.16f},
               {0.62f, 0.46f, 0.12f}, {0.50f, 0.44f, 0.08f}, {0.86f, 0.24f, 0.28f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(18, "Desert Storm", R::Tactical, S::Standard, P::Blotch, 480, 0, 0, {0.66f, 0.56f, 0.40f},
               {0.42f, 0.36f, 0.26f}, {0.24f, 0.25f, 0.28f}, {0.13f, 0.14f, 0.16f}, {0.82f, 0.72f, 0.52f},
               {0.62f, 0.46f, 0.12f}, {0.50f, 0.44f, 0.08f}, {0.86f, 0.24f, 0.28f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(19, "Hex Spec-Ops", R::Tactical, S::Tactical, P::Hex, 850, 0, 0, {0.26f, 0.30f, 0.38f},
               {0.17f, 0.19f, 0.24f}, {0.24f, 0.25f, 0.28f}, {0.13f, 0.14f, 0.16f}, {0.26f, 0.66f, 0.96f},
               {0.62f, 0.46f, 0.12f}, {0.50f, 0.44f, 0.08f}, {0.86f, 0.24f, 0.28f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(20, "Hazard Stripe", R::Tactical, S::Standard, P::Hazard, 550, 0, 0, {0.32f, 0.32f, 0.36f},
               {0.20f, 0.20f, 0.23f}, {0.24f, 0.25f, 0.28f}, {0.13f, 0.14f, 0.16f}, {0.94f, 0.74f, 0.14f},
               {0.62f, 0.46f, 0.12f}, {0.50f, 0.44f, 0.08f}, {0.86f, 0.24f, 0.28f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(21, "Stealth Splinter", R::Tactical, S::Tactical, P::Splinter, 750, 0, 0, {0.34f, 0.38f, 0.44f},
               {0.22f, 0.24f, 0.28f}, {0.24f, 0.25f, 0.28f}, {0.13f, 0.14f, 0.16f}, {0.58f, 0.64f, 0.70f},
               {0.62f, 0.46f, 0.12f}, {0.50f, 0.44f, 0.08f}, {0.86f, 0.24f, 0.28f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(22, "Moss Swamp", R::Tactical, S::Standard, P::Blotch, 500, 0, 0, {0.26f, 0.36f, 0.24f},
               {0.17f, 0.23f, 0.15f}, {0.24f, 0.25f, 0.28f}, {0.13f, 0.14f, 0.16f}, {0.40f, 0.50f, 0.28f},
               {0.62f, 0.46f, 0.12f}, {0.50f, 0.44f, 0.08f}, {0.86f, 0.24f, 0.28f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(23, "Copper Tactical", R::Tactical, S::Tactical, P::Tiger, 780, 0, 0, {0.28f, 0.27f, 0.30f},
               {0.18f, 0.17f, 0.19f}, {0.24f, 0.25f, 0.28f}, {0.13f, 0.14f, 0.16f}, {0.84f, 0.48f, 0.26f},
               {0.62f, 0.46f, 0.12f}, {0.50f, 0.44f, 0.08f}, {0.86f, 0.24f, 0.28f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(24, "Phosphor Night", R::Tactical, S::Tactical, P::Hex, 880, 0, 0, {0.22f, 0.28f, 0.26f},
               {0.14f, 0.18f, 0.17f}, {0.24f, 0.25f, 0.28f}, {0.13f, 0.14f, 0.16f}, {0.34f, 0.96f, 0.48f},
               {0.62f, 0.46f, 0.12f}, {0.50f, 0.44f, 0.08f}, {0.86f, 0.24f, 0.28f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(25, "Ballistic Kevlar", R::Tactical, S::Tactical, P::Weave, 900, 0, 0, {0.42f, 0.38f, 0.28f},
               {0.27f, 0.24f, 0.18f}, {0.24f, 0.25f, 0.28f}, {0.13f, 0.14f, 0.16f}, {0.78f, 0.70f, 0.50f},
               {0.80f, 0.26f, 0.24f}, {0.50f, 0.44f, 0.08f}, {0.86f, 0.24f, 0.28f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(26, "Damascus Steel", R::Artisan, S::Gunslinger, P::Damascus, 1500, 0, 0, {0.64f, 0.66f, 0.70f},
               {0.41f, 0.42f, 0.45f}, {0.30f, 0.16f, 0.10f}, {0.18f, 0.09f, 0.05f}, {0.82f, 0.82f, 0.85f},
               {0.92f, 0.16f, 0.48f}, {0.40f, 0.36f, 0.10f}, {0.96f, 0.10f, 0.58f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(27, "Case Hardened", R::Artisan, S::Gunslinger, P::CaseHardened, 1800, 0, 0, {0.28f, 0.46f, 0.78f},
               {0.18f, 0.29f, 0.50f}, {0.30f, 0.16f, 0.10f}, {0.18f, 0.09f, 0.05f}, {0.86f, 0.70f, 0.32f},
               {0.92f, 0.16f, 0.48f}, {0.40f, 0.36f, 0.10f}, {0.96f, 0.10f, 0.58f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(28, "Solid Gold", R::Artisan, S::Gunslinger, P::Solid, 2200, 100, 0, {0.88f, 0.70f, 0.26f},
               {0.68f, 0.52f, 0.18f}, {0.88f, 0.86f, 0.78f}, {0.70f, 0.66f, 0.56f}, {0.98f, 0.84f, 0.38f},
               {0.94f, 0.14f, 0.52f}, {0.42f, 0.34f, 0.10f}, {0.96f, 0.10f, 0.58f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(29, "Mirror Chrome", R::Artisan, S::Gunslinger, P::Solid, 1700, 0, 0, {0.86f, 0.88f, 0.90f},
               {0.70f, 0.72f, 0.76f}, {0.18f, 0.18f, 0.21f}, {0.11f, 0.11f, 0.13f}, {0.95f, 0.97f, 0.99f},
               {0.96f, 0.10f, 0.62f}, {0.50f, 0.26f, 0.14f}, {0.98f, 0.08f, 0.68f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(30, "Rose Gold Filigree", R::Artisan, S::Gunslinger, P::Filigree, 2000, 0, 0, {0.84f, 0.56f, 0.48f},
               {0.54f, 0.36f, 0.31f}, {0.30f, 0.16f, 0.10f}, {0.18f, 0.09f, 0.05f}, {0.96f, 0.76f, 0.66f},
               {0.92f, 0.16f, 0.48f}, {0.40f, 0.36f, 0.10f}, {0.96f, 0.10f, 0.58f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(31, "Silver Engraving", R::Artisan, S::Gunslinger, P::Filigree, 1650, 0, 0, {0.78f, 0.80f, 0.82f},
               {0.50f, 0.51f, 0.52f}, {0.30f, 0.16f, 0.10f}, {0.18f, 0.09f, 0.05f}, {0.26f, 0.26f, 0.30f},
               {0.92f, 0.16f, 0.48f}, {0.40f, 0.36f, 0.10f}, {0.96f, 0.10f, 0.58f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(32, "Royal Ivory", R::Artisan, S::Standard, P::Marble, 1250, 0, 0, {0.88f, 0.85f, 0.78f},
               {0.56f, 0.54f, 0.50f}, {0.30f, 0.16f, 0.10f}, {0.18f, 0.09f, 0.05f}, {0.84f, 0.66f, 0.28f},
               {0.92f, 0.16f, 0.48f}, {0.40f, 0.36f, 0.10f}, {0.96f, 0.10f, 0.58f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(33, "Emerald Marble", R::Artisan, S::Standard, P::Marble, 1400, 0, 0, {0.18f, 0.50f, 0.34f},
               {0.12f, 0.32f, 0.22f}, {0.30f, 0.16f, 0.10f}, {0.18f, 0.09f, 0.05f}, {0.88f, 0.72f, 0.30f},
               {0.92f, 0.16f, 0.48f}, {0.40f, 0.36f, 0.10f}, {0.96f, 0.10f, 0.58f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(34, "Obsidian & Gold", R::Artisan, S::Gunslinger, P::Filigree, 2400, 0, 0, {0.20f, 0.20f, 0.24f},
               {0.13f, 0.13f, 0.15f}, {0.30f, 0.16f, 0.10f}, {0.18f, 0.09f, 0.05f}, {0.94f, 0.76f, 0.26f},
               {0.92f, 0.16f, 0.48f}, {0.40f, 0.36f, 0.10f}, {0.96f, 0.10f, 0.58f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(35, "Cobalt Anodized", R::Artisan, S::Tactical, P::Solid, 1200, 0, 0, {0.18f, 0.42f, 0.88f},
               {0.12f, 0.27f, 0.56f}, {0.30f, 0.16f, 0.10f}, {0.18f, 0.09f, 0.05f}, {0.62f, 0.78f, 0.98f},
               {0.92f, 0.16f, 0.48f}, {0.40f, 0.36f, 0.10f}, {0.96f, 0.10f, 0.58f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(36, "Amethyst Anodized", R::Artisan, S::Tactical, P::Solid, 1250, 0, 0, {0.54f, 0.24f, 0.80f},
               {0.35f, 0.15f, 0.51f}, {0.30f, 0.16f, 0.10f}, {0.18f, 0.09f, 0.05f}, {0.84f, 0.66f, 0.96f},
               {0.92f, 0.16f, 0.48f}, {0.40f, 0.36f, 0.10f}, {0.96f, 0.10f, 0.58f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(37, "Ruby Lacquer", R::Artisan, S::Gunslinger, P::Solid, 1450, 0, 0, {0.76f, 0.14f, 0.18f},
               {0.49f, 0.09f, 0.12f}, {0.30f, 0.16f, 0.10f}, {0.18f, 0.09f, 0.05f}, {0.90f, 0.74f, 0.36f},
               {0.92f, 0.16f, 0.48f}, {0.40f, 0.36f, 0.10f}, {0.96f, 0.10f, 0.58f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(38, "Bronze Patina", R::Artisan, S::Standard, P::Corrosion, 1150, 0, 0, {0.60f, 0.42f, 0.24f},
               {0.38f, 0.27f, 0.15f}, {0.30f, 0.16f, 0.10f}, {0.18f, 0.09f, 0.05f}, {0.28f, 0.62f, 0.52f},
               {0.92f, 0.16f, 0.48f}, {0.40f, 0.36f, 0.10f}, {0.96f, 0.10f, 0.58f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(39, "Copper Damascus", R::Artisan, S::Gunslinger, P::Damascus, 1950, 0, 0, {0.82f, 0.48f, 0.26f},
               {0.52f, 0.31f, 0.17f}, {0.30f, 0.16f, 0.10f}, {0.18f, 0.09f, 0.05f}, {0.92f, 0.58f, 0.32f},
               {0.92f, 0.16f, 0.48f}, {0.40f, 0.36f, 0.10f}, {0.96f, 0.10f, 0.58f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(40, "Bloodstained", R::Horror, S::Tactical, P::Blood, 1600, 0, 1, {0.38f, 0.38f, 0.42f},
               {0.24f, 0.24f, 0.27f}, {0.26f, 0.24f, 0.22f}, {0.16f, 0.14f, 0.13f}, {0.68f, 0.08f, 0.08f},
               {0.42f, 0.64f, 0.05f}, {0.22f, 0.78f, 0.02f}, {0.70f, 0.40f, 0.12f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(41, "Silent Rust", R::Horror, S::Gunslinger, P::Corrosion, 2000, 0, 3, {0.52f, 0.25f, 0.13f},
               {0.33f, 0.16f, 0.08f}, {0.26f, 0.24f, 0.22f}, {0.16f, 0.14f, 0.13f}, {0.68f, 0.32f, 0.14f},
               {0.42f, 0.64f, 0.05f}, {0.22f, 0.78f, 0.02f}, {0.70f, 0.40f, 0.12f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(42, "Fog & Ash", R::Horror, S::Standard, P::Crackle, 1650, 0, 0, {0.72f, 0.74f, 0.76f},
               {0.46f, 0.47f, 0.49f}, {0.26f, 0.24f, 0.22f}, {0.16f, 0.14f, 0.13f}, {0.34f, 0.35f, 0.38f},
               {0.42f, 0.64f, 0.05f}, {0.22f, 0.78f, 0.02f}, {0.70f, 0.40f, 0.12f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(43, "Red Hallway", R::Horror, S::Tactical, P::Marble, 2400, 0, 0, {0.58f, 0.10f, 0.10f},
               {0.37f, 0.06f, 0.06f}, {0.26f, 0.24f, 0.22f}, {0.16f, 0.14f, 0.13f}, {0.94f, 0.18f, 0.16f},
               {0.42f, 0.64f, 0.05f}, {0.22f, 0.78f, 0.02f}, {0.70f, 0.40f, 0.12f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(44, "Nerith's Dress", R::Horror, S::Tactical, P::Blood, 2200, 0, 0, {0.76f, 0.74f, 0.70f},
               {0.50f, 0.48f, 0.46f}, {0.26f, 0.24f, 0.22f}, {0.16f, 0.14f, 0.13f}, {0.64f, 0.08f, 0.08f},
               {0.46f, 0.62f, 0.05f}, {0.22f, 0.76f, 0.02f}, {0.84f, 0.14f, 0.24f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(45, "Torn Photograph", R::Horror, S::Standard, P::Corrosion, 1750, 0, 0, {0.60f, 0.50f, 0.36f},
               {0.38f, 0.32f, 0.23f}, {0.26f, 0.24f, 0.22f}, {0.16f, 0.14f, 0.13f}, {0.74f, 0.16f, 0.14f},
               {0.42f, 0.64f, 0.05f}, {0.22f, 0.78f, 0.02f}, {0.70f, 0.40f, 0.12f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(46, "Fetus Sink", R::Horror, S::Standard, P::Blood, 1900, 0, 0, {0.86f, 0.84f, 0.80f},
               {0.55f, 0.54f, 0.51f}, {0.26f, 0.24f, 0.22f}, {0.16f, 0.14f, 0.13f}, {0.66f, 0.10f, 0.10f},
               {0.42f, 0.64f, 0.05f}, {0.22f, 0.78f, 0.02f}, {0.70f, 0.40f, 0.12f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(47, "Asylum Tile", R::Horror, S::Standard, P::Tile, 1850, 0, 0, {0.66f, 0.72f, 0.64f},
               {0.42f, 0.46f, 0.41f}, {0.26f, 0.24f, 0.22f}, {0.16f, 0.14f, 0.13f}, {0.38f, 0.22f, 0.14f},
               {0.42f, 0.64f, 0.05f}, {0.22f, 0.78f, 0.02f}, {0.70f, 0.40f, 0.12f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(48, "Hanging Lamp", R::Horror, S::Gunslinger, P::Damascus, 2300, 0, 0, {0.74f, 0.50f, 0.22f},
               {0.47f, 0.32f, 0.14f}, {0.26f, 0.24f, 0.22f}, {0.16f, 0.14f, 0.13f}, {0.94f, 0.70f, 0.30f},
               {0.42f, 0.64f, 0.05f}, {0.22f, 0.78f, 0.02f}, {0.70f, 0.40f, 0.12f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(49, "Paper Bag", R::Horror, S::Standard, P::Crackle, 1700, 0, 0, {0.58f, 0.44f, 0.28f},
               {0.40f, 0.30f, 0.18f}, {0.42f, 0.31f, 0.19f}, {0.26f, 0.18f, 0.11f}, {0.22f, 0.18f, 0.14f},
               {0.28f, 0.80f, 0.02f}, {0.22f, 0.82f, 0.02f}, {0.36f, 0.68f, 0.03f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(50, "Chandelier Bone", R::Horror, S::Tactical, P::Crackle, 2100, 0, 0, {0.86f, 0.82f, 0.72f},
               {0.55f, 0.52f, 0.46f}, {0.26f, 0.24f, 0.22f}, {0.16f, 0.14f, 0.13f}, {0.30f, 0.22f, 0.16f},
               {0.42f, 0.64f, 0.05f}, {0.22f, 0.78f, 0.02f}, {0.70f, 0.40f, 0.12f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(51, "Plague Copper", R::Horror, S::Standard, P::Corrosion, 1950, 0, 0, {0.32f, 0.56f, 0.40f},
               {0.20f, 0.36f, 0.26f}, {0.26f, 0.24f, 0.22f}, {0.16f, 0.14f, 0.13f}, {0.62f, 0.38f, 0.20f},
               {0.42f, 0.64f, 0.05f}, {0.22f, 0.78f, 0.02f}, {0.70f, 0.40f, 0.12f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(52, "Noir Detective", R::Horror, S::Gunslinger, P::Filigree, 2600, 0, 0, {0.80f, 0.80f, 0.82f},
               {0.51f, 0.51f, 0.52f}, {0.26f, 0.24f, 0.22f}, {0.16f, 0.14f, 0.13f}, {0.16f, 0.16f, 0.20f},
               {0.42f, 0.64f, 0.05f}, {0.22f, 0.78f, 0.02f}, {0.70f, 0.40f, 0.12f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(53, "Siren Warning", R::Horror, S::Tactical, P::Hazard, 2500, 0, 0, {0.30f, 0.28f, 0.30f},
               {0.19f, 0.18f, 0.19f}, {0.26f, 0.24f, 0.22f}, {0.16f, 0.14f, 0.13f}, {0.92f, 0.18f, 0.12f},
               {0.42f, 0.64f, 0.05f}, {0.22f, 0.78f, 0.02f}, {0.70f, 0.40f, 0.12f}, {0.95f, 0.18f, 0.14f}),
      MakeSkin(54, "204863 Static", R::Mythic, S::Telekinetic, P::Static, 5000, 0, 7, {0.62f, 0.64f, 0.68f},
               {0.16f, 0.16f, 0.20f}, {0.28f, 0.11f, 0.12f}, {0.14f, 0.06f, 0.07f}, {1.00f, 0.16f, 0.14f},
               {0.88f, 0.18f, 0.40f}, {0.44f, 0.42f, 0.12f}, {0.96f, 0.10f, 0.54f}, {1.00f, 0.16f, 0.14f}),
      MakeSkin(55, "Eclipse", R::Mythic, S::Telekinetic, P::GlowCracks, 5200, 0, 0, {0.20f, 0.20f, 0.26f},
               {0.13f, 0.13f, 0.17f}, {0.20f, 0.18f, 0.22f}, {0.11f, 0.10f, 0.12f}, {1.00f, 0.78f, 0.22f},
               {0.90f, 0.16f, 0.44f}, {0.43f, 0.41f, 0.12f}, {0.96f, 0.10f, 0.55f}, {1.00f, 0.76f, 0.22f}),
      MakeSkin(56, "Crimson Void", R::Mythic, S::Telekinetic, P::GlowCracks, 5500, 0, 0, {0.22f, 0.11f, 0.14f},
               {0.14f, 0.07f, 0.09f}, {0.20f, 0.18f, 0.22f}, {0.11f, 0.10f, 0.12f}, {1.00f, 0.12f, 0.18f},
               {0.90f, 0.16f, 0.44f}, {0.43f, 0.41f, 0.12f}, {0.96f, 0.10f, 0.55f}, {1.00f, 0.12f, 0.20f}),
      MakeSkin(57, "Spectral UV", R::Mythic, S::Telekinetic, P::Fade, 4800, 0, 0, {0.14f, 0.84f, 0.98f},
               {0.30f, 0.24f, 0.82f}, {0.16f, 0.26f, 0.40f}, {0.10f, 0.14f, 0.24f}, {0.74f, 0.28f, 1.00f},
               {0.92f, 0.14f, 0.46f}, {0.42f, 0.40f, 0.12f}, {0.96f, 0.10f, 0.56f}, {0.26f, 0.86f, 1.00f}),
      MakeSkin(58, "Magma Core", R::Mythic, S::Telekinetic, P::GlowCracks, 5400, 0, 0, {0.26f, 0.21f, 0.20f},
               {0.17f, 0.13f, 0.13f}, {0.20f, 0.18f, 0.22f}, {0.11f, 0.10f, 0.12f}, {1.00f, 0.44f, 0.08f},
               {0.90f, 0.16f, 0.44f}, {0.43f, 0.41f, 0.12f}, {0.96f, 0.10f, 0.55f}, {1.00f, 0.46f, 0.10f}),
      MakeSkin(59, "Prism Fade", R::Mythic, S::Telekinetic, P::Fade, 6000, 0, 0, {0.48f, 0.22f, 0.96f},
               {0.31f, 0.14f, 0.61f}, {0.20f, 0.18f, 0.22f}, {0.11f, 0.10f, 0.12f}, {1.00f, 0.82f, 0.24f},
               {0.90f, 0.16f, 0.44f}, {0.43f, 0.41f, 0.12f}, {0.96f, 0.10f, 0.55f}, {0.90f, 0.32f, 0.98f}),
      MakeSkin(60, "Radioactive", R::Mythic, S::Telekinetic, P::GlowCracks, 4600, 0, 0, {0.22f, 0.26f, 0.22f},
               {0.14f, 0.17f, 0.14f}, {0.20f, 0.18f, 0.22f}, {0.11f, 0.10f, 0.12f}, {0.42f, 1.00f, 0.20f},
               {0.90f, 0.16f, 0.44f}, {0.43f, 0.41f, 0.12f}, {0.96f, 0.10f, 0.55f}, {0.40f, 1.00f, 0.22f}),
      MakeSkin(61, "Astral Gold", R::Mythic, S::Telekinetic, P::Filigree, 6500, 0, 0, {0.18f, 0.22f, 0.48f},
               {0.12f, 0.14f, 0.31f}, {0.20f, 0.18f, 0.22f}, {0.11f, 0.10f, 0.12f}, {1.00f, 0.84f, 0.32f},
               {0.90f, 0.16f, 0.44f}, {0.43f, 0.41f, 0.12f}, {0.96f, 0.10f, 0.55f}, {0.98f, 0.84f, 0.36f}),
      MakeSkin(62, "Blood Moon", R::Mythic, S::Telekinetic, P::Damascus, 6200, 0, 0, {0.82f, 0.14f, 0.16f},
               {0.52f, 0.09f, 0.10f}, {0.20f, 0.18f, 0.22f}, {0.11f, 0.10f, 0.12f}, {0.94f, 0.92f, 0.96f},
               {0.90f, 0.16f, 0.44f}, {0.43f, 0.41f, 0.12f}, {0.96f, 0.10f, 0.55f}, {0.98f, 0.18f, 0.20f}),
      MakeSkin(63, "The Dawn (204863)", R::Mythic, S::Telekinetic, P::Filigree, 8500, 0, 0, {0.94f, 0.92f, 0.88f},
               {0.74f, 0.70f, 0.64f}, {0.88f, 0.84f, 0.78f}, {0.68f, 0.62f, 0.56f}, {1.00f, 0.78f, 0.26f},
               {0.96f, 0.10f, 0.58f}, {0.58f, 0.26f, 0.18f}, {0.98f, 0.08f, 0.64f}, {1.00f, 0.86f, 0.46f}),
  }};
}

// The first number of a row equals its position, which TorchById relies on. The colour triples are
// not limited to 0 to 1: the red row has 1.70 in its first channel and 0.26 in its last, so code
// that uses them must cope with values above 1. Row 0 is plain white, and a negative id also lands
// there. Rows are filled in the order the struct declares its members, so reordering those would
// shift the values.
constexpr std::array<TorchColour, kTorchColourCount> kTorches = {{
    {0, "pc_torch_white", 0, 0, 0, {1.00f, 1.00f, 1.00f}},
    {1, "pc_torch_amber", 800, 50, 0, {1.15f, 0.86f, 0.55f}},
    {2, "pc_torch_red", 1500, 100, 0, {1.70f, 0.32f, 0.26f}},
    {3, "pc_torch_uv", 1000, 0, 2, {0.52f, 0.84f, 1.48f}},
    {4, "pc_torch_emerald", 1200, 0, 5, {0.48f, 1.32f, 0.62f}},
}};

// Columns: credit, enemy speed, enemy health, horde, player health, weapon damage, headshot damage, reload speed,
// fire rate, ammo, flashlight; crimson lamps, half lamps out, dense fog, revolver and shotgun, ghost every wave;
// start boon.
constexpr std::array<DailyMutator, kDailyMutatorCount> kMutators = {{
    {0,
     "pc_daily_mut_bloodmoon",
     "pc_daily_mut_bloodmoon_note",
     1.5f,
     1.2f,
     1.0f,
     1.05f,
     1.0f,
     1.0f,
     2.0f,
     1.0f,
     1.0f,
     1.0f,
     1.0f,
     true,
     false,
     false,
     false,
     false,
     2},
    {1,
     "pc_daily_mut_blackout",
     "pc_daily_mut_blackout_note",
     1.4f,
     1.05f,
     0.95f,
     1.0f,
     1.0f,
     1.0f,
     1.15f,
     1.0f,
     1.0f,
     1.0f,
     2.0f,
     false,
     true,
     false,
     false,
     false,
     6},
    {2,
     "pc_daily_mut_glass",
     "pc_daily_mut_glass_note",
     1.5f,
     1.05f,
     1.0f,
     1.0f,
     0.6f,
     1.5f,
     1.25f,
     1.25f,
     1.05f,
     1.0f,
     1.0f,
     false,
     false,
     false,
     false,
     false,
     0},
    {3,
     "pc_daily_mut_iron",
     "pc_daily_mut_iron_note",
     1.4f,
     1.05f,
     1.15f,
     1.05f,
     1.0f,
     1.35f,
     1.15f,
     1.0f,
     1.0f,
     0.85f,
     1.0f,
     false,
     false,
     false,
     true,
     false,
     3},
    {4,
     "pc_daily_mut_nerith",
     "pc_daily_mut_nerith_note",
     1.6f,
     1.08f,
     1.0f,
     1.0f,
     1.0f,
     1.1f,
     1.1f,
     1.08f,
     1.0f,
     1.15f,
     1.15f,
     false,
     false,
     false,
     false,
     true,
     7},
    {5,
     "pc_daily_mut_fog",
     "pc_daily_mut_fog_note",
     1.4f,
     1.12f,
     0.75f,
     1.15f,
     1.0f,
     1.0f,
     1.15f,
     1.0f,
     1.0f,
     1.1f,
     1.2f,
     false,
     false,
     true,
     false,
     false,
     1},
    {6,
     "pc_daily_mut_trigger",
     "pc_daily_mut_trigger_note",
     1.4f,
     1.08f,
     1.0f,
     1.3f,
     1.0f,
     1.0f,
     1.0f,
     1.15f,
     1.35f,
     1.4f,
     1.0f,
     false,
     false,
     false,
     false,
     false,
     1},
    {7,
     "pc_daily_mut_echo",
     "pc_daily_mut_echo_note",
     2.0f,
     1.22f,
     1.12f,
     1.2f,
     0.85f,
     1.25f,
     1.35f,
     1.15f,
     1.1f,
     1.15f,
     1.2f,
     true,
     false,
     true,
     false,
     true,
     12},
}};

// The position is the rarity's numeric value, so the order has to follow the SkinRarity constants.
// A new rarity needs its key added here, or RarityKey will answer with the first one.
constexpr std::array<const char*, 5> kRarityKeys = {"pc_skin_rarity_factory", "pc_skin_rarity_tactical",
                                                    "pc_skin_rarity_artisan", "pc_skin_rarity_horror",
                                                    "pc_skin_rarity_mythic"};
// Indexed by the reload style's numeric value in the same way, so the order has to follow the
// ReloadStyle constants.
constexpr std::array<const char*, 4> kReloadStyleKeys = {"pc_reload_standard", "pc_reload_tactical",
                                                         "pc_reload_gunslinger", "pc_reload_telekinetic"};

// Easy, Normal, Hard, Nightmare, Insanity.
constexpr std::array<float, 5> kDifficultyMultipliers = {0.8f, 1.0f, 1.4f, 2.0f, 3.0f};

// Held as a 64-bit value so that it can be compared with the 64-bit sums directly, without
// narrowing them first.
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// Narrows to 32 bits and caps the upper end only: 3,000,000,000 becomes 2,147,483,647. There is no
// lower cap, so a caller must not pass anything below the 32-bit minimum; the three uses in the
// payout pass values of 0 or more.
std::int32_t Saturate(std::int64_t v) { return static_cast<std::int32_t>(std::min(v, kInt32Max)); }
// Treats a negative tally as 0, so a bad count cannot take credits away. It also widens to 64 bits
// before any multiplication: a billion kills at 4 credits each is 4,000,000,000, which a 32-bit
// product could not hold.
std::int64_t Count(std::int32_t v) { return std::max<std::int64_t>(v, 0); }

}  // namespace

// The first call fills the table and later ones return without touching it. If two threads arrive
// together, one fills and the other waits until it has finished, so neither sees a half-filled
// table.
void BuildSkinCatalogue() { std::call_once(gSkinsBuilt, FillSkins); }

// Builds the catalogue itself, so a caller needs no setup call. An id out of range gives a real
// skin rather than an error: -1 gives the first and a too large id the last. The reference stays
// valid for the life of the program, since the array is static and is not refilled.
const WeaponSkin& SkinById(int id) {
  BuildSkinCatalogue();
  return gSkins[static_cast<std::size_t>(std::clamp(id, 0, kSkinCount - 1))];
}

// Clamps like SkinById, but needs no build step because its table is a compile-time constant. An
// id of -3 gives the white torch in row 0 and an id of 99 the last row.
const TorchColour& TorchById(int id) {
  return kTorches[static_cast<std::size_t>(std::clamp(id, 0, kTorchColourCount - 1))];
}

// Also clamps to the table's ends, so a stale or damaged mutator id still gives a usable row, with
// that row's credit multiplier in the payout.
const DailyMutator& DailyMutatorById(int id) {
  return kMutators[static_cast<std::size_t>(std::clamp(id, 0, kDailyMutatorCount - 1))];
}

// Picks the mutator from the day number alone, with no random state, so the same day gives the
// same row on any machine. Changing the multiplier, the fold or the order of the rows changes
// which mutator belongs to a given day.
const DailyMutator& DailyMutatorForDay(int day) {
  // Zero and negative days all count as day 0, which hashes to 0 and so picks row 0. It also keeps
  // a negative number out of the unsigned multiplication.
  const std::uint32_t d = day > 0 ? static_cast<std::uint32_t>(day) : 0u;
  // Unsigned arithmetic wraps at 32 bits by definition, and the hash relies on that; a signed
  // product would overflow, which is undefined.
  const std::uint32_t h = d * 0x9E3779B1u;
  // The product's low three bits depend only on the day's low three bits, so without the fold the
  // rows would repeat every eight days. Mixing in the upper half breaks that: day 1 gives
  // 0x9E3779B1, whose low bits 1 and 7 combine to row 6, while day 9 gives 0x8FF34739, with 1 and
  // 3 combining to row 2. The mask of 7 fits the table's eight rows exactly. It does not follow
  // the count constant: a ninth row would not be picked, and with fewer rows the index could pass
  // the end.
  return kMutators[(h ^ (h >> 16)) & 7u];
}

// Returns a bare pointer to the first row with no length, so a caller walks it with
// kTorchColourCount. The table is static, so the pointer does not expire and must not be freed.
const TorchColour* AllTorchColours() { return kTorches.data(); }
// Walked in the same way, with kDailyMutatorCount as its bound.
const DailyMutator* AllDailyMutators() { return kMutators.data(); }

// An unknown rarity falls back to the first key, unlike the id lookups, which clamp a large value
// to the last row: a rarity of 9 reads as factory, not mythic. The type is unsigned, so one
// comparison covers the whole range.
const char* RarityKey(std::uint8_t rarity) {
  return rarity < kRarityKeys.size() ? kRarityKeys[rarity] : kRarityKeys[0];
}

// The same fallback for reload styles: a value of 4 or more reads as the standard style.
const char* ReloadStyleKey(std::uint8_t style) {
  return style < kReloadStyleKeys.size() ? kReloadStyleKeys[style] : kReloadStyleKeys[0];
}

// Adds wave and combat credits, scales the sum, then adds a flat bonus for a cleared daily. For 10
// waves, 100 kills, 20 headshots, a best chain of 8, 3 tasks and 1 boss on Hard, the waves give
// 1010 and combat gives 400 + 160 + 120 + 360 + 350 = 1390. The sum of 2400 times 1.4 pays 3360.
// The same tally as a cleared daily with mutator 0 and a streak of 3 pays 2400 * 1.5 + 1400 =
// 5000.
RunPayout ComputeRunPayout(const RunTally& tally) {
  // The daily bonus is assigned in one branch only but read for the total on every path, so an
  // ordinary run adds whatever default the type gives it. That default has to stay 0.
  RunPayout out;
  // 64-bit throughout: the wave term passes 32 bits near 19,000 waves, the
  // combat term with large tallies, the bonus with a long streak and the total
  // with a bonus on top of a large scaled sum; the parts are stored saturated.
  // Past 2^20 waves the wave term is far beyond 32 bits either way: the cap
  // keeps the square inside 64 bits.
  const std::int64_t w = std::min<std::int64_t>(Count(tally.waves), std::int64_t{1} << 20);
  // Each further wave is worth 12 more than the one before: the totals for 1, 2, 3 and 4 waves are
  // 47, 106, 177 and 260, in steps of 59, 71 and 83. The squared part is zero for the first two
  // waves. No waves, or a negative count, pays 0.
  const std::int64_t waves = w >= 1 ? 59 * w + 6 * (w - 1) * (w - 2) - 12 : 0;
  // The weights add up to 497, so even with all five tallies at the 32-bit maximum the sum is near
  // 10^12 and stays well inside 64 bits.
  const std::int64_t combat = 4 * Count(tally.kills) + 8 * Count(tally.headshots) + 15 * Count(tally.best_chain) +
                              120 * Count(tally.tasks_done) + 350 * Count(tally.bosses_down);
  // The two stored parts are the amounts before the multiplier, so they do not add up to the
  // total: 1010 and 1390 on Hard go with a total of 3360. The calculation goes on with the
  // unsaturated values, not with these.
  out.wave_credits = Saturate(waves);
  out.combat_credits = Saturate(combat);

  // A daily run takes its multiplier from the mutator alone and ignores the difficulty. Otherwise
  // the difficulty is clamped into the table: -1 pays as Easy at 0.8 and 9 as Insanity at 3.0. The
  // factor used is kept in the result beside the credits.
  out.multiplier = tally.daily ? DailyMutatorById(tally.mutator_id).credit_multiplier
                               : kDifficultyMultipliers[static_cast<std::size_t>(std::clamp(tally.difficulty, 0, 4))];

  // A sum or a scaled result that does not fit 32 bits pays nothing.
  std::int64_t scaled = 0;
  // The raw sum is tested before scaling. At 3,000,000,000 the scaled part stays 0 even if the
  // multiplier is below 1 and would have brought it back into range; a daily bonus can still be
  // added to it.
  if (waves + combat <= kInt32Max) {
    // The product is computed in float, which holds whole numbers exactly only up to 16,777,216,
    // so larger payouts can be off by a few credits. Halves round away from zero: one wave on Easy
    // is 47 * 0.8 = 37.6 and gives 38.
    const float r = std::round(static_cast<float>(waves + combat) * out.multiplier);
    // The upper bound is strict because the largest 32-bit integer has no exact float; the nearest
    // is 2147483648, one too many. The range is tested before the cast, as converting NaN or
    // infinity to an integer is undefined. A sum of 2,000,000,000 on Hard scales to 2.8 billion
    // and leaves 0.
    if (std::isfinite(r) && r >= -2147483648.0f && r < 2147483648.0f) scaled = static_cast<std::int64_t>(r);
  }

  // A daily that was played but not cleared keeps its mutator's multiplier and gets no bonus.
  if (tally.daily && tally.daily_cleared) {
    // A streak of 1, 0 or less counts as 1, so clearing a daily pays at least the first step.
    const std::int64_t s = tally.daily_streak >= 2 ? tally.daily_streak : 1;
    // A streak of 1 gives 1000, 3 gives 1400 and 6 reaches the cap of 2000, where it stays. The
    // product is taken in 64 bits, so a huge streak meets the cap instead of wrapping.
    out.daily_bonus = static_cast<std::int32_t>(std::min<std::int64_t>(800 + 200 * s, 2000));
  }
  // The bonus is added after scaling, so the multiplier does not raise it. The sum can pass 32
  // bits even when the scaled part fits: 2,147,483,000 plus 2000 is stored as 2,147,483,647.
  out.total = Saturate(std::max<std::int64_t>(0, scaled + out.daily_bonus));
  return out;
}

}  // namespace hv::game::survival_armory

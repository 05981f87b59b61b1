/*
 * Pins the armory catalogue to tables written out by hand here: skins, torch colours, daily
 * mutators, and the text keys that name them. Expected colours are kept as text and parsed at
 * check time, while rarity, style and pattern are kept as names and turned into numbers by their
 * place in a list. The tests then read the catalogue through its lookups by id and compare field
 * by field. Further tests cover rules over the whole table, out-of-range ids, the mutator picked
 * for a day, and eight threads asking for the catalogue at once. A change to catalogue data
 * therefore needs the matching row here changed with it.
 */
#include "game/survival/armory/armory_catalogue.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <latch>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/threads.h"
#include "text/text_tables.h"

namespace hv::game::survival_armory {
namespace {

// "0.28 0.28 0.30" as a colour.
glm::vec3 Triple(const char* text) {
  // Starts at -1, which lies outside the 0 to 1 range of the skin colours, so a channel that fails
  // to parse cannot pass for a real value. For "0.28 0.28" the scan returns 2, the check reports
  // the text, and z is still -1.
  glm::vec3 v{-1.0f};
  EXPECT_EQ(std::sscanf(text, "%f %f %f", &v.x, &v.y, &v.z), 3) << text;
  return v;
}

// Compares with a tolerance of a few float steps, because the catalogue's value and the parsed one
// may be rounded along different paths. The checks do not stop the test, so one wrong colour
// reports each of its bad channels, with the wanted triple beside them.
void ExpectTriple(const glm::vec3& got, const char* want, const std::string& what) {
  const glm::vec3 w = Triple(want);
  for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(got[c], w[c]) << what << " channel " << c << " (want " << want << ")";
}

// The position in the list is the number the catalogue must store, so the order here is part of
// the check: "Horror" gives 3 and "Mythic" gives 4. The same numbers index the price bands further
// down.
std::uint8_t RarityOf(std::string_view name) {
  constexpr std::array<std::string_view, 5> kNames = {"Factory", "Tactical", "Artisan", "Horror", "Mythic"};
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) return static_cast<std::uint8_t>(i);
  }
  // A misspelt name in a row fails here by name. The 255 returned afterwards matches no rarity in
  // the list, so the caller's comparison does not pass by accident either.
  ADD_FAILURE() << "rarity " << name;
  return 255;
}

// Works as RarityOf does: "Gunslinger" gives 2. "Tactical" stands in both lists, as rarity 1 and
// as reload style 1, so a row that swaps the two columns is caught only when its two names differ.
std::uint8_t StyleOf(std::string_view name) {
  constexpr std::array<std::string_view, 4> kNames = {"Standard", "Tactical", "Gunslinger", "Telekinetic"};
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) return static_cast<std::uint8_t>(i);
  }
  ADD_FAILURE() << "reload style " << name;
  return 255;
}

// The twenty names run from 0 for "Factory" to 19 for "Crackle"; "CaseHardened" gives 10. A
// pattern inserted in the middle of the enumeration shifts the numbers after it, so it has to go
// into the same place here.
std::uint8_t PatternOf(std::string_view name) {
  constexpr std::array<std::string_view, 20> kNames = {"Factory",      "Solid",    "Weave",      "Digital", "Blotch",
                                                       "Tiger",        "Hex",      "Splinter",   "Hazard",  "Damascus",
                                                       "CaseHardened", "Filigree", "Marble",     "Blood",   "Corrosion",
                                                       "Tile",         "Static",   "GlowCracks", "Fade",    "Crackle"};
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) return static_cast<std::uint8_t>(i);
  }
  ADD_FAILURE() << "pattern " << name;
  return 255;
}

// One skin as readable text. Only two of its nine triples are kept, the first metal colour and the
// accent; the other seven are compared just for the skins in kFullRows. An unlock value of 0 means
// the row has no unlock of that kind.
struct SkinRow {
  int id;
  const char* name;
  const char* rarity;
  const char* style;
  const char* pattern;
  int price;
  int unlockWave;
  int unlockDailyWins;
  const char* metalA;
  const char* accent;
};

// Every skin as the armory's design lists it.
constexpr SkinRow kSkinRows[] = {
    {0, "Factory Standard", "Factory", "Standard", "Factory", 0, 0, 0, "0.28 0.28 0.30", "0.50 0.44 0.32"},
    {1, "Blued Steel", "Factory", "Standard", "Solid", 300, 25, 0, "0.26 0.40 0.66", "0.56 0.68 0.86"},
    {2, "Brushed Nickel", "Factory", "Standard", "Solid", 400, 75, 0, "0.72 0.72 0.70", "0.86 0.84 0.80"},
    {3, "Matte Obsidian", "Factory", "Standard", "Solid", 200, 0, 0, "0.22 0.23 0.26", "0.42 0.44 0.48"},
    {4, "Parkered Olive", "Factory", "Standard", "Solid", 250, 0, 0, "0.32 0.38 0.25", "0.48 0.46 0.32"},
    {5, "Desert Sand", "Factory", "Standard", "Solid", 250, 0, 0, "0.62 0.52 0.38", "0.74 0.62 0.44"},
    {6, "Slate Titanium", "Factory", "Standard", "Solid", 300, 0, 0, "0.42 0.46 0.52", "0.64 0.68 0.74"},
    {7, "Gunmetal Ash", "Factory", "Standard", "Solid", 250, 0, 0, "0.36 0.35 0.34", "0.56 0.54 0.50"},
    {8, "Midnight Navy", "Factory", "Standard", "Solid", 300, 0, 0, "0.20 0.30 0.52", "0.52 0.62 0.80"},
    {9, "Forest Ranger", "Factory", "Standard", "Solid", 300, 0, 0, "0.20 0.38 0.26", "0.60 0.52 0.32"},
    {10, "Cold Iron", "Factory", "Standard", "Solid", 220, 0, 0, "0.40 0.43 0.46", "0.58 0.60 0.64"},
    {11, "Police Service", "Factory", "Standard", "Solid", 350, 0, 0, "0.22 0.26 0.34", "0.82 0.82 0.85"},
    {12, "Carbon Fiber", "Tactical", "Tactical", "Weave", 650, 0, 0, "0.34 0.36 0.40", "0.68 0.70 0.76"},
    {13, "Urban Digital", "Tactical", "Standard", "Digital", 450, 0, 0, "0.42 0.44 0.47", "0.66 0.68 0.71"},
    {14, "Woodland Camo", "Tactical", "Standard", "Blotch", 450, 0, 0, "0.28 0.40 0.22", "0.46 0.36 0.22"},
    {15, "Arctic Ghost", "Tactical", "Tactical", "Blotch", 600, 0, 0, "0.84 0.87 0.90", "0.28 0.32 0.38"},
    {16, "Night Tiger", "Tactical", "Tactical", "Tiger", 650, 0, 0, "0.36 0.40 0.46", "0.58 0.62 0.70"},
    {17, "Crimson Tiger", "Tactical", "Tactical", "Tiger", 800, 0, 0, "0.30 0.30 0.34", "0.84 0.18 0.16"},
    {18, "Desert Storm", "Tactical", "Standard", "Blotch", 480, 0, 0, "0.66 0.56 0.40", "0.82 0.72 0.52"},
    {19, "Hex Spec-Ops", "Tactical", "Tactical", "Hex", 850, 0, 0, "0.26 0.30 0.38", "0.26 0.66 0.96"},
    {20, "Hazard Stripe", "Tactical", "Standard", "Hazard", 550, 0, 0, "0.32 0.32 0.36", "0.94 0.74 0.14"},
    {21, "Stealth Splinter", "Tactical", "Tactical", "Splinter", 750, 0, 0, "0.34 0.38 0.44", "0.58 0.64 0.70"},
    {22, "Moss Swamp", "Tactical", "Standard", "Blotch", 500, 0, 0, "0.26 0.36 0.24", "0.40 0.50 0.28"},
    {23, "Copper Tactical", "Tactical", "Tactical", "Tiger", 780, 0, 0, "0.28 0.27 0.30", "0.84 0.48 0.26"},
    {24, "Phosphor Night", "Tactical", "Tactical", "Hex", 880, 0, 0, "0.22 0.28 0.26", "0.34 0.96 0.48"},
    {25, "Ballistic Kevlar", "Tactical", "Tactical", "Weave", 900, 0, 0, "0.42 0.38 0.28", "0.78 0.70 0.50"},
    {26, "Damascus Steel", "Artisan", "Gunslinger", "Damascus", 1500, 0, 0, "0.64 0.66 0.70", "0.82 0.82 0.85"},
    {27, "Case Hardened", "Artisan", "Gunslinger", "CaseHardened", 1800, 0, 0, "0.28 0.46 0.78", "0.86 0.70 0.32"},
    {28, "Solid Gold", "Artisan", "Gunslinger", "Solid", 2200, 100, 0, "0.88 0.70 0.26", "0.98 0.84 0.38"},
    {29, "Mirror Chrome", "Artisan", "Gunslinger", "Solid", 1700, 0, 0, "0.86 0.88 0.90", "0.95 0.97 0.99"},
    {30, "Rose Gold Filigree", "Artisan", "Gunslinger", "Filigree", 2000, 0, 0, "0.84 0.56 0.48", "0.96 0.76 0.66"},
    {31, "Silver Engraving", "Artisan", "Gunslinger", "Filigree", 1650, 0, 0, "0.78 0.80 0.82", "0.26 0.26 0.30"},
    {32, "Royal Ivory", "Artisan", "Standard", "Marble", 1250, 0, 0, "0.88 0.85 0.78", "0.84 0.66 0.28"},
    {33, "Emerald Marble", "Artisan", "Standard", "Marble", 1400, 0, 0, "0.18 0.50 0.34", "0.88 0.72 0.30"},
    {34, "Obsidian & Gold", "Artisan", "Gunslinger", "Filigree", 2400, 0, 0, "0.20 0.20 0.24", "0.94 0.76 0.26"},
    {35, "Cobalt Anodized", "Artisan", "Tactical", "Solid", 1200, 0, 0, "0.18 0.42 0.88", "0.62 0.78 0.98"},
    {36, "Amethyst Anodized", "Artisan", "Tactical", "Solid", 1250, 0, 0, "0.54 0.24 0.80", "0.84 0.66 0.96"},
    {37, "Ruby Lacquer", "Artisan", "Gunslinger", "Solid", 1450, 0, 0, "0.76 0.14 0.18", "0.90 0.74 0.36"},
    {38, "Bronze Patina", "Artisan", "Standard", "Corrosion", 1150, 0, 0, "0.60 0.42 0.24", "0.28 0.62 0.52"},
    {39, "Copper Damascus", "Artisan", "Gunslinger", "Damascus", 1950, 0, 0, "0.82 0.48 0.26", "0.92 0.58 0.32"},
    {40, "Bloodstained", "Horror", "Tactical", "Blood", 1600, 0, 1, "0.38 0.38 0.42", "0.68 0.08 0.08"},
    {41, "Silent Rust", "Horror", "Gunslinger", "Corrosion", 2000, 0, 3, "0.52 0.25 0.13", "0.68 0.32 0.14"},
    {42, "Fog & Ash", "Horror", "Standard", "Crackle", 1650, 0, 0, "0.72 0.74 0.76", "0.34 0.35 0.38"},
    {43, "Red Hallway", "Horror", "Tactical", "Marble", 2400, 0, 0, "0.58 0.10 0.10", "0.94 0.18 0.16"},
    {44, "Nerith's Dress", "Horror", "Tactical", "Blood", 2200, 0, 0, "0.76 0.74 0.70", "0.64 0.08 0.08"},
    {45, "Torn Photograph", "Horror", "Standard", "Corrosion", 1750, 0, 0, "0.60 0.50 0.36", "0.74 0.16 0.14"},
    {46, "Fetus Sink", "Horror", "Standard", "Blood", 1900, 0, 0, "0.86 0.84 0.80", "0.66 0.10 0.10"},
    {47, "Asylum Tile", "Horror", "Standard", "Tile", 1850, 0, 0, "0.66 0.72 0.64", "0.38 0.22 0.14"},
    {48, "Hanging Lamp", "Horror", "Gunslinger", "Damascus", 2300, 0, 0, "0.74 0.50 0.22", "0.94 0.70 0.30"},
    {49, "Paper Bag", "Horror", "Standard", "Crackle", 1700, 0, 0, "0.58 0.44 0.28", "0.22 0.18 0.14"},
    {50, "Chandelier Bone", "Horror", "Tactical", "Crackle", 2100, 0, 0, "0.86 0.82 0.72", "0.30 0.22 0.16"},
    {51, "Plague Copper", "Horror", "Standard", "Corrosion", 1950, 0, 0, "0.32 0.56 0.40", "0.62 0.38 0.20"},
    {52, "Noir Detective", "Horror", "Gunslinger", "Filigree", 2600, 0, 0, "0.80 0.80 0.82", "0.16 0.16 0.20"},
    {53, "Siren Warning", "Horror", "Tactical", "Hazard", 2500, 0, 0, "0.30 0.28 0.30", "0.92 0.18 0.12"},
    {54, "204863 Static", "Mythic", "Telekinetic", "Static", 5000, 0, 7, "0.62 0.64 0.68", "1.00 0.16 0.14"},
    {55, "Eclipse", "Mythic", "Telekinetic", "GlowCracks", 5200, 0, 0, "0.20 0.20 0.26", "1.00 0.78 0.22"},
    {56, "Crimson Void", "Mythic", "Telekinetic", "GlowCracks", 5500, 0, 0, "0.22 0.11 0.14", "1.00 0.12 0.18"},
    {57, "Spectral UV", "Mythic", "Telekinetic", "Fade", 4800, 0, 0, "0.14 0.84 0.98", "0.74 0.28 1.00"},
    {58, "Magma Core", "Mythic", "Telekinetic", "GlowCracks", 5400, 0, 0, "0.26 0.21 0.20", "1.00 0.44 0.08"},
    {59, "Prism Fade", "Mythic", "Telekinetic", "Fade", 6000, 0, 0, "0.48 0.22 0.96", "1.00 0.82 0.24"},
    {60, "Radioactive", "Mythic", "Telekinetic", "GlowCracks", 4600, 0, 0, "0.22 0.26 0.22", "0.42 1.00 0.20"},
    {61, "Astral Gold", "Mythic", "Telekinetic", "Filigree", 6500, 0, 0, "0.18 0.22 0.48", "1.00 0.84 0.32"},
    {62, "Blood Moon", "Mythic", "Telekinetic", "Damascus", 6200, 0, 0, "0.82 0.14 0.16", "0.94 0.92 0.96"},
    {63, "The Dawn (204863)", "Mythic", "Telekinetic", "Filigree", 8500, 0, 0, "0.94 0.92 0.88", "1.00 0.78 0.26"},
};

// A skin with all nine triples written out. The id is stored because these rows are a selection:
// the second row is skin 1 and the third is skin 12, so position says nothing about id.
struct FullRow {
  int id;
  // The order must agree with TriplesOf and with the field names in the test, since the three are
  // matched by index alone. Index 5, for example, is the metal srm triple in all of them.
  std::array<const char*, 9> triples;  // metal A, B, grip A, B, accent, metal, grip, accent srm, glow
};

// The rows whose nine colours the design fixes.
constexpr FullRow kFullRows[] = {
    {0,
     {"0.28 0.28 0.30", "0.18 0.18 0.20", "0.32 0.20 0.13", "0.20 0.12 0.07", "0.50 0.44 0.32", "0.74 0.34 0.14",
      "0.26 0.68 0.03", "0.82 0.28 0.18", "0.95 0.18 0.14"}},
    {1,
     {"0.26 0.40 0.66", "0.16 0.26 0.46", "0.36 0.21 0.13", "0.22 0.12 0.07", "0.56 0.68 0.86", "0.78 0.36 0.24",
      "0.28 0.62 0.04", "0.84 0.28 0.28", "0.95 0.18 0.14"}},
    {12,
     {"0.34 0.36 0.40", "0.14 0.15 0.18", "0.24 0.25 0.28", "0.13 0.14 0.16", "0.68 0.70 0.76", "0.80 0.26 0.24",
      "0.54 0.40 0.10", "0.88 0.20 0.32", "0.95 0.18 0.14"}},
    {28,
     {"0.88 0.70 0.26", "0.68 0.52 0.18", "0.88 0.86 0.78", "0.70 0.66 0.56", "0.98 0.84 0.38", "0.94 0.14 0.52",
      "0.42 0.34 0.10", "0.96 0.10 0.58", "0.95 0.18 0.14"}},
    {29,
     {"0.86 0.88 0.90", "0.70 0.72 0.76", "0.18 0.18 0.21", "0.11 0.11 0.13", "0.95 0.97 0.99", "0.96 0.10 0.62",
      "0.50 0.26 0.14", "0.98 0.08 0.68", "0.95 0.18 0.14"}},
    {44,
     {"0.76 0.74 0.70", "0.50 0.48 0.46", "0.26 0.24 0.22", "0.16 0.14 0.13", "0.64 0.08 0.08", "0.46 0.62 0.05",
      "0.22 0.76 0.02", "0.84 0.14 0.24", "0.95 0.18 0.14"}},
    {49,
     {"0.58 0.44 0.28", "0.40 0.30 0.18", "0.42 0.31 0.19", "0.26 0.18 0.11", "0.22 0.18 0.14", "0.28 0.80 0.02",
      "0.22 0.82 0.02", "0.36 0.68 0.03", "0.95 0.18 0.14"}},
    {54,
     {"0.62 0.64 0.68", "0.16 0.16 0.20", "0.28 0.11 0.12", "0.14 0.06 0.07", "1.00 0.16 0.14", "0.88 0.18 0.40",
      "0.44 0.42 0.12", "0.96 0.10 0.54", "1.00 0.16 0.14"}},
    {57,
     {"0.14 0.84 0.98", "0.30 0.24 0.82", "0.16 0.26 0.40", "0.10 0.14 0.24", "0.74 0.28 1.00", "0.92 0.14 0.46",
      "0.42 0.40 0.12", "0.96 0.10 0.56", "0.26 0.86 1.00"}},
    {63,
     {"0.94 0.92 0.88", "0.74 0.70 0.64", "0.88 0.84 0.78", "0.68 0.62 0.56", "1.00 0.78 0.26", "0.96 0.10 0.58",
      "0.58 0.26 0.18", "0.98 0.08 0.64", "1.00 0.86 0.46"}},
};

// A glow colour keyed by skin id, needed because Mythic skins do not share one glow as the lower
// rarities do.
struct MythicGlow {
  int id;
  const char* glow;
};

// Covers ids 54 to 63, the ten Mythic rows at the end of the skin table. Adding a Mythic skin
// means adding its glow here, as the test walks this list and not the catalogue for the individual
// glows.
constexpr MythicGlow kMythicGlows[] = {
    {54, "1.00 0.16 0.14"}, {55, "1.00 0.76 0.22"}, {56, "1.00 0.12 0.20"}, {57, "0.26 0.86 1.00"},
    {58, "1.00 0.46 0.10"}, {59, "0.90 0.32 0.98"}, {60, "0.40 1.00 0.22"}, {61, "0.98 0.84 0.36"},
    {62, "0.98 0.18 0.20"}, {63, "1.00 0.86 0.46"},
};

// Flattens the named members into an array so that loops can reach them by index. The order is the
// one kFullRows is written in; swapping two entries here would compare, say, a grip colour with a
// metal colour.
std::array<glm::vec3, 9> TriplesOf(const WeaponSkin& s) {
  return {s.metal_a, s.metal_b, s.grip_a, s.grip_b, s.accent, s.metal_srm, s.grip_srm, s.accent_srm, s.glow};
}

TEST(ArmoryCatalogue, EverySkinMatchesItsRow) {
  // A fatal check, so the row loop runs only when both sides have the same number of skins.
  // Without it a catalogue longer than this table would pass with its extra skins unchecked.
  ASSERT_EQ(std::size(kSkinRows), static_cast<std::size_t>(kSkinCount));
  for (const SkinRow& row : kSkinRows) {
    const WeaponSkin& s = SkinById(row.id);
    SCOPED_TRACE(row.name);
    // The lookup clamps, so a row whose id lies past the end would get the last skin back and not
    // an error. Comparing the stored id exposes that, and also a skin filed under the wrong index.
    EXPECT_EQ(s.id, row.id);
    // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
    EXPECT_STREQ(s.name, row.name);
    EXPECT_EQ(s.rarity, RarityOf(row.rarity));
    EXPECT_EQ(s.reload_style, StyleOf(row.style));
    EXPECT_EQ(s.pattern, PatternOf(row.pattern));
    EXPECT_EQ(s.price, row.price);
    EXPECT_EQ(s.unlock_wave, row.unlockWave);
    EXPECT_EQ(s.unlock_daily_wins, row.unlockDailyWins);
    ExpectTriple(s.metal_a, row.metalA, "metal_a");
    ExpectTriple(s.accent, row.accent, "accent");
  }
}

TEST(ArmoryCatalogue, FullRowsHoldAllNineColours) {
  // Labels for failure messages only, so a wrong value reads like "skin 12 grip_a channel 1". They
  // still have to follow the order of TriplesOf, or the message names the wrong member.
  constexpr std::array<const char*, 9> kFields = {"metal_a",   "metal_b",  "grip_a",     "grip_b", "accent",
                                                  "metal_srm", "grip_srm", "accent_srm", "glow"};
  for (const FullRow& row : kFullRows) {
    const std::array<glm::vec3, 9> got = TriplesOf(SkinById(row.id));
    for (std::size_t f = 0; f < kFields.size(); ++f) {
      ExpectTriple(got[f], row.triples[f], "skin " + std::to_string(row.id) + " " + kFields[f]);
    }
  }
}

TEST(ArmoryCatalogue, GlowIsSharedBelowMythicAndOwnForMythic) {
  int below = 0;
  for (int id = 0; id < kSkinCount; ++id) {
    const WeaponSkin& s = SkinById(id);
    // Chooses by the stored rarity and not by id. A skin given the wrong rarity is thus judged by
    // the wrong rule and also upsets the count below.
    if (s.rarity != SkinRarity::Mythic) {
      ExpectTriple(s.glow, "0.95 0.18 0.14", "skin " + std::to_string(id) + " glow");
      ++below;
    }
  }
  // Ids 0 to 53 are the skins below Mythic. The count keeps the loop from passing with skins left
  // out: if one of them were marked Mythic, it would skip the glow check but leave 53 here.
  EXPECT_EQ(below, 54);
  for (const MythicGlow& m : kMythicGlows) {
    EXPECT_EQ(SkinById(m.id).rarity, SkinRarity::Mythic) << m.id;
    ExpectTriple(SkinById(m.id).glow, m.glow, "skin " + std::to_string(m.id) + " glow");
  }
}

TEST(ArmoryCatalogue, RulesOverTheWholeTable) {
  struct Band {
    int low;
    int high;
  };
  // Lowest and highest price for each rarity, indexed by rarity number. The ends are prices in
  // use: the Factory band runs from skin 3 at 200 to skin 2 at 400. The Artisan and Horror bands
  // overlap, so a price between 1600 and 2400 does not tell which of the two a skin belongs to.
  constexpr std::array<Band, 5> kBands = {{{200, 400}, {450, 900}, {1150, 2400}, {1600, 2600}, {4600, 8500}}};
  for (int id = 0; id < kSkinCount; ++id) {
    const WeaponSkin& s = SkinById(id);
    SCOPED_TRACE(s.name);
    // Must come before the band lookup and must be fatal. The rarity is used as an index into five
    // bands, and a larger number would read past the end of the array.
    ASSERT_LE(s.rarity, SkinRarity::Mythic);
    // The rule runs one way: a Mythic skin must have the telekinetic reload. That no lower rarity
    // uses it is left to the row by row comparison.
    if (s.rarity == SkinRarity::Mythic) {
      EXPECT_EQ(s.reload_style, ReloadStyle::Telekinetic);
    }
    EXPECT_LE(s.reload_style, ReloadStyle::Telekinetic);
    EXPECT_LE(s.pattern, SkinPattern::Crackle);
    // The first skin costs nothing and so falls outside the Factory band, which starts at 200. It
    // is held to exactly 0 instead.
    if (id == 0) {
      EXPECT_EQ(s.price, 0);
    } else {
      EXPECT_GE(s.price, kBands[s.rarity].low);
      EXPECT_LE(s.price, kBands[s.rarity].high);
    }
    // Takes in the srm triples as well as the colours, so all nine keep to the same range and
    // precision.
    for (const glm::vec3& t : TriplesOf(s)) {
      for (int c = 0; c < 3; ++c) {
        EXPECT_GE(t[c], 0.0f);
        EXPECT_LE(t[c], 1.0f);
        // Scales to hundredths and measures the distance to the nearest whole number. 0.28 gives
        // about 28 and passes; 0.285 gives about 28.5, half a step away, and fails. The tolerance
        // is there because most two-decimal values have no exact float form.
        EXPECT_NEAR(t[c] * 100.0f, std::round(t[c] * 100.0f), 1e-4f) << "not two decimals: " << t[c];
      }
    }
  }
}

// Collects the ids that have a wave or a daily-win unlock and compares the whole list. Because ids
// are visited in rising order, one comparison catches both an unlock that went missing and one
// that was added to another row.
TEST(ArmoryCatalogue, FreeUnlocksAreExactlyTheListedRows) {
  std::vector<int> skins;
  for (int id = 0; id < kSkinCount; ++id) {
    if (SkinById(id).unlock_wave != 0 || SkinById(id).unlock_daily_wins != 0) skins.push_back(id);
  }
  // Skins 1, 2 and 28 unlock by wave, at 25, 75 and 100. Skins 40, 41 and 54 unlock by daily wins,
  // at 1, 3 and 7.
  EXPECT_EQ(skins, (std::vector<int>{1, 2, 28, 40, 41, 54}));
  std::vector<int> torches;
  for (int id = 0; id < kTorchColourCount; ++id) {
    if (TorchById(id).unlock_wave != 0 || TorchById(id).unlock_daily_wins != 0) torches.push_back(id);
  }
  // White, id 0, has no unlock condition and a price of 0, so it is not in the list.
  EXPECT_EQ(torches, (std::vector<int>{1, 2, 3, 4}));
}

// Has no id member: the row's position is the torch id. The English name is used by the text test,
// the remaining members by the torch test.
struct TorchRow {
  const char* key;
  const char* english;
  int price;
  int unlockWave;
  int unlockDailyWins;
  const char* light;
};

// Rows must stay in id order. Light channels may go above 1, as red's 1.70 does, so the 0 to 1
// rule for skin triples does not apply to them.
constexpr TorchRow kTorchRows[] = {
    {"pc_torch_white", "White", 0, 0, 0, "1.00 1.00 1.00"},
    {"pc_torch_amber", "Amber", 800, 50, 0, "1.15 0.86 0.55"},
    {"pc_torch_red", "Red", 1500, 100, 0, "1.70 0.32 0.26"},
    {"pc_torch_uv", "Cold Blue (UV)", 1000, 0, 2, "0.52 0.84 1.48"},
    {"pc_torch_emerald", "Emerald", 1200, 0, 5, "0.48 1.32 0.62"},
};

TEST(ArmoryCatalogue, TorchColours) {
  ASSERT_EQ(std::size(kTorchRows), static_cast<std::size_t>(kTorchColourCount));
  for (int id = 0; id < kTorchColourCount; ++id) {
    const TorchRow& row = kTorchRows[id];
    const TorchColour& t = AllTorchColours()[id];
    // Compares addresses, so the array and the lookup must hand out the same object. Two equal
    // copies would fail.
    EXPECT_EQ(&t, &TorchById(id));
    EXPECT_EQ(t.id, id);
    EXPECT_STREQ(t.name_key, row.key);
    EXPECT_EQ(t.price, row.price) << row.key;
    EXPECT_EQ(t.unlock_wave, row.unlockWave) << row.key;
    EXPECT_EQ(t.unlock_daily_wins, row.unlockDailyWins) << row.key;
    ExpectTriple(t.light, row.light, row.key);
  }
}

// One daily mutator, again without an id because its position is the id. The scales and flags are
// unnamed columns, so their order has to match the arrays the test builds from the catalogue's
// members.
struct MutatorRow {
  const char* key;
  const char* name;
  const char* note;
  std::array<float, 11> scales;  // credit, speed, health, horde, player, damage, head, reload, fire, ammo, flashlight
  std::array<bool, 5> flags;     // crimson lamps, half lamps out, dense fog, revolver and shotgun, ghost every wave
  int startBoon;
};

// A scale of 1 leaves its quantity unchanged. The notes repeat some of the scales in words: "+20%
// enemy speed" goes with 1.2 and "-25% HP" with 0.75. When such a scale changes, its note and the
// English text need the same change. Smaller adjustments, like Blood Moon's horde size of 1.05,
// are not mentioned in the notes.
constexpr MutatorRow kMutatorRows[] = {
    {"pc_daily_mut_bloodmoon",
     "Blood Moon",
     "Crimson lamps, +20% enemy speed, 2x headshot damage, x1.5 Credits",
     {1.5f, 1.2f, 1, 1.05f, 1, 1, 2, 1, 1, 1, 1},
     {true, false, false, false, false},
     2},
    {"pc_daily_mut_blackout",
     "Blackout",
     "Half lamps out, 2x flashlight stun & recharge, x1.4 Credits",
     {1.4f, 1.05f, 0.95f, 1, 1, 1, 1.15f, 1, 1, 1, 2},
     {false, true, false, false, false},
     6},
    {"pc_daily_mut_glass",
     "Glass Cannon",
     "60% health, +50% weapon damage & +25% reload speed, x1.5 Credits",
     {1.5f, 1.05f, 1, 1, 0.6f, 1.5f, 1.25f, 1.25f, 1.05f, 1, 1},
     {false, false, false, false, false},
     0},
    {"pc_daily_mut_iron",
     "Heavy Iron",
     "Start with Revolver & Shotgun, +35% damage, x1.4 Credits",
     {1.4f, 1.05f, 1.15f, 1.05f, 1, 1.35f, 1.15f, 1, 1, 0.85f, 1},
     {false, false, false, true, false},
     3},
    {"pc_daily_mut_nerith",
     "She Never Leaves",
     "Nerith stalks every wave, extra radio offerings, x1.6 Credits",
     {1.6f, 1.08f, 1, 1, 1, 1.1f, 1.1f, 1.08f, 1, 1.15f, 1.15f},
     {false, false, false, false, true},
     7},
    {"pc_daily_mut_fog",
     "Silent Fog",
     "Dense fog, fragile enemies (-25% HP), x1.4 Credits",
     {1.4f, 1.12f, 0.75f, 1.15f, 1, 1, 1.15f, 1, 1, 1.1f, 1.2f},
     {false, false, true, false, false},
     1},
    {"pc_daily_mut_trigger",
     "Trigger Happy",
     "+35% fire rate, +40% ammo cap, +30% horde size, x1.4 Credits",
     {1.4f, 1.08f, 1, 1.3f, 1, 1, 1, 1.15f, 1.35f, 1.4f, 1},
     {false, false, false, false, false},
     1},
    {"pc_daily_mut_echo",
     "204863 Echo",
     "Crimson fog & relentless speed, x2.0 Credits",
     {2, 1.22f, 1.12f, 1.2f, 0.85f, 1.25f, 1.35f, 1.15f, 1.1f, 1.15f, 1.2f},
     {true, false, true, false, true},
     12},
};

TEST(ArmoryCatalogue, DailyMutators) {
  ASSERT_EQ(std::size(kMutatorRows), static_cast<std::size_t>(kDailyMutatorCount));
  for (int id = 0; id < kDailyMutatorCount; ++id) {
    const MutatorRow& row = kMutatorRows[id];
    const DailyMutator& m = AllDailyMutators()[id];
    SCOPED_TRACE(row.key);
    EXPECT_EQ(&m, &DailyMutatorById(id));
    EXPECT_EQ(m.id, id);
    EXPECT_STREQ(m.name_key, row.key);
    // Ties the two keys together by a naming rule, so the row needs only one of them:
    // "pc_daily_mut_fog" must be paired with "pc_daily_mut_fog_note".
    EXPECT_EQ(std::string(m.note_key), std::string(row.key) + "_note");
    // Gathers the members in the column order of MutatorRow. A failure gives the column number,
    // counted from 0, so "column 6" is headshot damage.
    const std::array<float, 11> scales = {m.credit_multiplier, m.enemy_speed,   m.enemy_health,    m.horde_size,
                                          m.player_health,     m.weapon_damage, m.headshot_damage, m.reload_speed,
                                          m.fire_rate,         m.ammo_capacity, m.flashlight_power};
    for (std::size_t i = 0; i < scales.size(); ++i) EXPECT_FLOAT_EQ(scales[i], row.scales[i]) << "column " << i;
    const std::array<bool, 5> flags = {m.crimson_lamps, m.half_lamps_out, m.dense_fog,
                                       m.start_with_revolver_and_shotgun, m.ghost_every_wave};
    // Compares all five flags in one go; a failure prints both arrays, and the position shows
    // which flag differs.
    EXPECT_EQ(flags, row.flags);
    EXPECT_EQ(m.start_boon, row.startBoon);
  }
}

// Turns a key with no row into a visible marker instead of reading through a null pointer. A lost
// key then fails as "<missing pc_torch_red>" beside the expected text, and the test goes on to the
// other keys.
std::string English(const char* key) {
  const text::Row* row = text::FindRow(text::kEnglish, key);
  return row ? std::string(row->text) : std::string("<missing ") + key + ">";
}

TEST(ArmoryCatalogue, TextKeysResolveToTheirEnglish) {
  // These are the words shown to the player, not the short names RarityOf accepts: the last one
  // reads "Mythic (204863)" here and plain "Mythic" in the skin rows.
  constexpr std::array<const char*, 5> kRarities = {"Factory", "Tactical", "Artisan", "Horror", "Mythic (204863)"};
  for (std::size_t i = 0; i < kRarities.size(); ++i) {
    EXPECT_EQ(English(RarityKey(static_cast<std::uint8_t>(i))), kRarities[i]);
  }
  constexpr std::array<const char*, 4> kStyles = {"Standard reload", "Tactical quick-flick reload",
                                                  "Gunslinger spin / flip reload", "204863 Telekinetic reload"};
  for (std::size_t i = 0; i < kStyles.size(); ++i) {
    EXPECT_EQ(English(ReloadStyleKey(static_cast<std::uint8_t>(i))), kStyles[i]);
  }
  for (int id = 0; id < kTorchColourCount; ++id) EXPECT_EQ(English(TorchById(id).name_key), kTorchRows[id].english);
  for (int id = 0; id < kDailyMutatorCount; ++id) {
    EXPECT_EQ(English(DailyMutatorById(id).name_key), kMutatorRows[id].name);
    EXPECT_EQ(English(DailyMutatorById(id).note_key), kMutatorRows[id].note);
  }
}

TEST(ArmoryCatalogue, LookupsClampAndKeysFallBack) {
  // An id out of range is pulled to the nearest end: -5 gives the first skin, 64 and 1000 give the
  // last one, id 63. Torches and mutators follow the same rule at their own ends.
  EXPECT_STREQ(SkinById(-5).name, "Factory Standard");
  EXPECT_STREQ(SkinById(64).name, "The Dawn (204863)");
  EXPECT_STREQ(SkinById(1000).name, "The Dawn (204863)");
  EXPECT_STREQ(TorchById(9).name_key, "pc_torch_emerald");
  EXPECT_STREQ(TorchById(-3).name_key, "pc_torch_white");
  EXPECT_STREQ(DailyMutatorById(-1).name_key, "pc_daily_mut_bloodmoon");
  EXPECT_STREQ(DailyMutatorById(8).name_key, "pc_daily_mut_echo");
  // Keys treat bad input differently from the lookups: a number past the end falls back to the
  // first key, not the last. Rarity 5 gives the Factory key, while 4, the last valid number, still
  // gives Mythic.
  EXPECT_STREQ(RarityKey(7), "pc_skin_rarity_factory");
  EXPECT_STREQ(RarityKey(5), "pc_skin_rarity_factory");
  EXPECT_STREQ(RarityKey(4), "pc_skin_rarity_mythic");
  EXPECT_STREQ(ReloadStyleKey(4), "pc_reload_standard");
  EXPECT_STREQ(ReloadStyleKey(255), "pc_reload_standard");
  EXPECT_STREQ(ReloadStyleKey(3), "pc_reload_telekinetic");
  // The array starts at the object for id 0, and the last elements are compared too, so indexing
  // the array and looking up by id reach the same storage at both ends.
  EXPECT_EQ(AllTorchColours(), &TorchById(0));
  EXPECT_EQ(AllDailyMutators(), &DailyMutatorById(0));
  EXPECT_EQ(&AllTorchColours()[4], &TorchById(4));
  EXPECT_EQ(&AllDailyMutators()[7], &DailyMutatorById(7));
}

TEST(ArmoryCatalogue, MutatorOfTheDay) {
  // Pairs of day and expected mutator id. Zero and negative days give 0, down to the smallest int,
  // which is written as a subtraction because 2147483648 does not fit an int. Id 0 is also an
  // ordinary result, as day 5 shows, so it cannot be read as a sign of a bad day.
  const std::vector<std::pair<int, int>> cases = {
      {1, 6}, {2, 4},  {3, 5},        {4, 1},        {5, 0},        {6, 2},        {7, 3},
      {0, 0}, {-5, 0}, {20260101, 5}, {20260102, 6}, {20261217, 6}, {20251231, 1}, {-2147483647 - 1, 0}};
  for (const auto& [day, index] : cases) EXPECT_EQ(DailyMutatorForDay(day).id, index) << "day " << day;
}

TEST(ArmoryCatalogue, BuiltOnceWhenEightThreadsAskTogether) {
  // The count must equal the number of threads started. With fewer threads arriving than the latch
  // expects, those waiting would never be released.
  std::latch start(8);
  std::array<const WeaponSkin*, 8> seen{};
  std::array<std::string, 8> names;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // The index is captured by value because the loop goes on changing it while the thread runs.
    // The rest is captured by reference, which holds because the threads are joined before these
    // locals go away.
    threads.push_back(StartThread([&, i] {
      start.arrive_and_wait();
      BuildSkinCatalogue();
      // Each thread writes only its own slot, so the arrays need no lock. The ids are 0, 9, 18 and
      // so on up to 63, which spreads the reads from the first skin to the last.
      seen[static_cast<std::size_t>(i)] = &SkinById(i * 9);
      // Copies the text while the other threads may still be running, so a name seen before it was
      // filled in would be kept and show up in the comparison later.
      names[static_cast<std::size_t>(i)] = SkinById(i * 9).name;
    }));
  }
  // Joining makes the threads' writes visible here, so the slots can be read without further
  // synchronisation.
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < 8; ++i) {
    // The address seen during the rush must still be the current one. A second build that placed
    // the skins elsewhere would leave a different pointer in some slot.
    EXPECT_EQ(seen[static_cast<std::size_t>(i)], &SkinById(i * 9));
    EXPECT_EQ(names[static_cast<std::size_t>(i)], kSkinRows[i * 9].name);
  }
}

}  // namespace
}  // namespace hv::game::survival_armory

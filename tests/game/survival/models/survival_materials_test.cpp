// BuildMaterials on a recording texture table: the 46 records against the
// material table written out again here, the second call, the stipple's
// index, a full material table and textures that cannot be created.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "game/survival/models/survival_materials.h"
#include "support/common/log_capture.h"
#include "texture_table_fake.h"

namespace hv::game::survival_materials {
namespace {

using test::RecordingTable;

// The kind picks the branch of Expected, and so which fields of a record differ from the defaults.
// Lit, Stippled, Pool and Facade rows have a specular texture; Pool, Facade and Flash rows have a
// base texture; Glow and Flash rows have shading kind 1 and a self intensity.
enum class Kind { Lit, Stippled, Glow, Pool, Facade, Flash };

// The floats a, b and c are the first three channels of the specular texture on a 0 to 1 scale,
// read only when srm is set. Glow and Flash rows leave srm null and the three at zero.
struct Row {
  const char* member;
  // A function rather than a pointer to member, because a pointer to member cannot name a single
  // array element such as blood_pool[1].
  std::uint32_t (*get)(const SurvivalMaterials&);
  Kind kind;
  const char* srm;  // lit kinds: the specular texture's material name
  float a, b, c;
  glm::vec3 colour;
  float intensity = 0.0f;
  float extra = 0.0f;
  const char* base = nullptr;  // the base texture's name
};

// Expands to the first two initialisers of a Row: the member's spelling for failure messages, and
// a lambda without captures, which converts to the plain function pointer.
#define M(x) #x, [](const SurvivalMaterials& m) { return m.x; }

// Row order is part of the test: row i is compared with the i-th record added and with index
// firstMaterial + i. Extra rows do not compile, but a missing one leaves a last row whose get is
// null, and calling it would crash. The literal counts further down (46, 92, 28, 39) have to move
// with this table.
const Row kRows[kMaterialCount] = {
    {M(polymer), Kind::Lit, "polymer", 0.22f, 0.7f, 0.0f, {0.03f, 0.03f, 0.032f}},
    {M(grip), Kind::Stippled, "grip", 0.18f, 0.82f, 0.0f, {0.032f, 0.032f, 0.034f}},
    {M(nitride), Kind::Lit, "nitride", 0.45f, 0.4f, 0.03f, {0.04f, 0.04f, 0.043f}},
    {M(steel), Kind::Lit, "steel", 0.75f, 0.32f, 0.08f, {0.16f, 0.16f, 0.17f}},
    {M(stainless), Kind::Lit, "stainless", 0.8f, 0.3f, 0.06f, {0.13f, 0.13f, 0.14f}},
    {M(brass), Kind::Lit, "brass", 0.8f, 0.3f, 0.08f, {0.5f, 0.35f, 0.13f}},
    {M(copper), Kind::Lit, "copper", 0.75f, 0.34f, 0.06f, {0.45f, 0.22f, 0.11f}},
    {M(rubber), Kind::Stippled, "rubber", 0.08f, 0.9f, 0.0f, {0.022f, 0.022f, 0.022f}},
    {M(olive), Kind::Lit, "olive", 0.3f, 0.6f, 0.02f, {0.12f, 0.13f, 0.075f}},
    {M(case_body), Kind::Lit, "case", 0.35f, 0.45f, 0.05f, {0.62f, 0.62f, 0.6f}},
    {M(hull), Kind::Lit, "hull", 0.35f, 0.45f, 0.02f, {0.4f, 0.05f, 0.04f}},
    {M(rust), Kind::Stippled, "rust", 0.22f, 0.86f, 0.0f, {0.12f, 0.06f, 0.035f}},
    {M(tape), Kind::Lit, "tape", 0.3f, 0.55f, 0.0f, {0.018f, 0.018f, 0.02f}},
    {M(flare), Kind::Lit, "flare", 0.2f, 0.7f, 0.0f, {0.55f, 0.05f, 0.04f}},
    {M(flare_light), Kind::Glow, nullptr, 0, 0, 0, {1.0f, 0.46f, 0.3f}, 1800.0f, 2.5f},
    {M(box_paint), Kind::Lit, "box_paint", 0.35f, 0.55f, 0.03f, {0.19f, 0.2f, 0.19f}},
    {M(label), Kind::Lit, "label", 0.3f, 0.5f, 0.0f, {0.62f, 0.48f, 0.06f}},
    {M(photo), Kind::Lit, "photo", 0.55f, 0.25f, 0.06f, {0.36f, 0.04f, 0.035f}},
    {M(iron), Kind::Lit, "iron", 0.4f, 0.6f, 0.02f, {0.03f, 0.028f, 0.026f}},
    {M(red_lamp), Kind::Glow, nullptr, 0, 0, 0, {1.0f, 0.07f, 0.045f}, 40.0f},
    {M(dead_glass), Kind::Lit, "dead_glass", 0.9f, 0.08f, 0.2f, {0.05f, 0.004f, 0.003f}},
    {M(lantern_flame), Kind::Glow, nullptr, 0, 0, 0, {1.0f, 0.45f, 0.18f}, 260.0f},
    {M(wood), Kind::Lit, "wood", 0.2f, 0.62f, 0.02f, {0.055f, 0.032f, 0.02f}},
    {M(wood_panel), Kind::Lit, "wood_panel", 0.25f, 0.55f, 0.03f, {0.045f, 0.026f, 0.016f}},
    {M(dim_red), Kind::Glow, nullptr, 0, 0, 0, {0.32f, 0.02f, 0.015f}, 3.0f},
    {M(green_lamp), Kind::Glow, nullptr, 0, 0, 0, {0.3f, 1.0f, 0.4f}, 60.0f},
    {M(blood), Kind::Lit, "blood", 0.75f, 0.12f, 0.15f, {0.045f, 0.003f, 0.002f}},
    {M(blood_pool[0]), Kind::Pool, "blood", 0.75f, 0.12f, 0.15f, {1, 1, 1}, 0, 0, "survival_blood_pool_0"},
    {M(blood_pool[1]), Kind::Pool, "blood", 0.75f, 0.12f, 0.15f, {1, 1, 1}, 0, 0, "survival_blood_pool_1"},
    {M(blood_pool[2]), Kind::Pool, "blood", 0.75f, 0.12f, 0.15f, {1, 1, 1}, 0, 0, "survival_blood_pool_2"},
    {M(fresh_blood), Kind::Lit, "fresh_blood", 0.85f, 0.1f, 0.2f, {0.085f, 0.0055f, 0.0045f}},
    {M(wound), Kind::Lit, "wound", 0.8f, 0.08f, 0.2f, {0.035f, 0.002f, 0.002f}},
    {M(blood_glow), Kind::Glow, nullptr, 0, 0, 0, {0.62f, 0.03f, 0.02f}, 30.0f},
    {M(dark), Kind::Lit, "dark", 0.2f, 0.7f, 0.0f, {0.012f, 0.012f, 0.013f}},
    {M(facade), Kind::Facade, "facade", 0.05f, 0.92f, 0.0f, {1, 1, 1}, 0, 0, "survival_facade"},
    {M(backdrop_ground), Kind::Lit, "backdrop_ground", 0.1f, 0.9f, 0.0f, {0.022f, 0.021f, 0.02f}},
    {M(bore), Kind::Lit, "bore", 0.0f, 1.0f, 0.0f, {0, 0, 0}},
    {M(green_glow), Kind::Glow, nullptr, 0, 0, 0, {0.35f, 1.0f, 0.45f}, 55.0f},
    {M(amber_glow), Kind::Glow, nullptr, 0, 0, 0, {1.0f, 0.45f, 0.08f}, 45.0f},
    {M(red_glow), Kind::Glow, nullptr, 0, 0, 0, {1.0f, 0.08f, 0.06f}, 70.0f},
    {M(warm_glow), Kind::Glow, nullptr, 0, 0, 0, {1.0f, 0.62f, 0.26f}, 110.0f},
    {M(spark_light), Kind::Glow, nullptr, 0, 0, 0, {1.0f, 0.42f, 0.14f}, 260.0f, 2.5f},
    {M(tracer_light), Kind::Glow, nullptr, 0, 0, 0, {1.0f, 0.85f, 0.6f}, 500.0f},
    {M(white_glow), Kind::Glow, nullptr, 0, 0, 0, {1.0f, 0.96f, 0.88f}, 60.0f},
    {M(flash_front), Kind::Flash, nullptr, 0, 0, 0, {1, 1, 1}, 420.0f, 3.0f, "survival_flash_front"},
    {M(flash_side), Kind::Flash, nullptr, 0, 0, 0, {1, 1, 1}, 420.0f, 3.0f, "survival_flash_side"},
};

#undef M

// The big generated textures, held already under indices of their own, so
// that only the one-texel srm textures are painted.
constexpr std::uint32_t kStipple = 100;
// The order fixes the indices HeldTable hands out: survival_blood_pool_0 gets 101, survival_facade
// 104 and survival_car_contact 110. The second-call test also uses the list as the names that must
// have been painted.
const char* const kHeldTextures[] = {
    "survival_blood_pool_0", "survival_blood_pool_1", "survival_blood_pool_2", "survival_facade",
    "survival_flash_front",  "survival_flash_side",   "survival_blood_mist",   "survival_flare_glow",
    "survival_contact",      "survival_car_contact",
};

// The indices are all different, so a record that took the wrong texture shows a wrong number. The
// specular textures are not held and are created from index 7 up; 28 of them end at 34, well clear
// of 100.
RecordingTable HeldTable(std::uint32_t stipple = kStipple) {
  RecordingTable table;
  table.held["survival_stipple"] = stipple;
  std::uint32_t index = 101;
  for (const char* name : kHeldTextures) table.held[name] = index++;
  return table;
}

// Reads the held map directly, so the lookup is not recorded in finds, whose order is tested.
// Create adds its texture to held, so after a build this also answers for the painted ones; a
// failed or unknown name gives 0.
std::uint32_t HeldOrZero(const RecordingTable& table, const std::string& name) {
  const auto it = table.held.find(name);
  return it != table.held.end() ? it->second : 0;
}

// The record that row `row` must be, given the table's textures.
MaterialRecord Expected(const Row& row, const RecordingTable& table, std::uint32_t stipple) {
  MaterialRecord r;
  // Set before the switch because the branches rebuild the whole record and carry only this colour
  // over. Alpha is 1 for every row.
  r.color = glm::vec4(row.colour, 1.0f);
  // The specular textures get their index during BuildMaterials, so Expected gives the right
  // answer only when called after the build.
  const std::uint32_t srm = row.srm != nullptr ? HeldOrZero(table, std::string("survival_srm_") + row.srm) : 0;
  const std::uint32_t base = row.base != nullptr ? HeldOrZero(table, row.base) : 0;
  switch (row.kind) {
    case Kind::Lit:
      r = {.normalTexture = 1, .specularTexture = srm, .flags = 0x80, .color = r.color};
      break;
    case Kind::Stippled:
      // A usable stipple becomes the normal texture and adds bit 0x2 to the lit flags: stipple 100
      // gives normal 100 and flags 0x82.
      r = {.normalTexture = stipple, .specularTexture = srm, .flags = 0x82, .color = r.color};
      // With index 1, the flat normal, or 0, no texture at all, the record is the same as a Lit
      // one: normal 1 and flags 0x80.
      if (stipple == 1 || stipple == 0) {
        r.normalTexture = 1;
        r.flags = 0x80;
      }
      break;
    case Kind::Glow:
      // No texture is named, so those fields keep the record's defaults. Only flare_light and
      // spark_light have a nonzero extra, 2.5.
      r = {.shadingKind = 1, .color = r.color, .selfIntensity = row.intensity, .selfExtra = row.extra};
      break;
    case Kind::Pool:
      // Each pool has its own base texture but shares the specular texture of plain blood. This is
      // the one kind that sets flag0Unit.
      r = {.baseTexture = base, .normalTexture = 1, .specularTexture = srm, .flags = 0x801, .color = r.color,
           .flag0Unit = 1.0f};
      break;
    case Kind::Facade:
      // The flags are 0 here even though the record has a normal and a specular texture, unlike
      // the 0x80 of the Lit rows.
      r = {.baseTexture = base, .normalTexture = 1, .specularTexture = srm, .flags = 0, .color = r.color};
      break;
    case Kind::Flash:
      // The intensity and extra are spelled out here and not read from the row, so a change to the
      // 420 or 3 in the flash rows has to be made here too.
      r = {.baseTexture = base, .flags = 0x4000000, .shadingKind = 1, .color = r.color, .selfIntensity = 420.0f,
           .selfExtra = 3.0f};
      break;
  }
  return r;
}

// Uses EXPECT throughout, so one run reports every field that differs. Fields that no kind sets
// are compared with a fixed zero instead of with want. Floats are compared exactly, since they
// should be stored as given and not computed.
void ExpectRecord(const MaterialRecord& got, const MaterialRecord& want) {
  EXPECT_EQ(got.baseTexture, want.baseTexture);
  EXPECT_EQ(got.normalTexture, want.normalTexture);
  EXPECT_EQ(got.specularTexture, want.specularTexture);
  EXPECT_EQ(got.flags, want.flags);
  EXPECT_EQ(got.texture4, 0u);
  EXPECT_EQ(got.texture5, 0u);
  EXPECT_EQ(got.shadingKind, want.shadingKind);
  EXPECT_EQ(got.texture7, 0u);
  EXPECT_EQ(got.color, want.color);
  EXPECT_EQ(got.flag0Unit, want.flag0Unit);
  EXPECT_EQ(got.selfIntensity, want.selfIntensity);
  EXPECT_EQ(got.incidenceRoughness, 0.0f);
  EXPECT_EQ(got.selfExtra, want.selfExtra);
  EXPECT_EQ(got.parameterIndices, glm::vec4(0.0f));
  EXPECT_EQ(got.extra, glm::vec4(0.0f));
}

TEST(SurvivalMaterials, RecordsFollowTheTableInOrderWithConsecutiveIndices) {
  RecordingTable table = HeldTable();
  // A start other than the default 1 shows that the members take what AddMaterial answers and do
  // not count for themselves.
  table.firstMaterial = 12;
  SurvivalMaterials out;
  BuildMaterials(out, table);
  // Stops the test here on a wrong count, since the loop indexes materials without a bounds check.
  ASSERT_EQ(table.materials.size(), 46u);
  for (int i = 0; i < kMaterialCount; ++i) {
    const Row& row = kRows[i];
    SCOPED_TRACE(row.member);
    // Polymer, row 0, must be 12, grip 13, and flash_side, the last row, 57.
    EXPECT_EQ(row.get(out), 12u + static_cast<std::uint32_t>(i));
    ExpectRecord(table.materials[i], Expected(row, table, kStipple));
    if (row.srm != nullptr) {
      // The specular texture holds the truncated bytes of its three values.
      const test::RecordedTexture* srm = table.Created(std::string("survival_srm_") + row.srm);
      // Ends the test when the texture was never created, because the next statement dereferences
      // the pointer.
      ASSERT_NE(srm, nullptr);
      // The vector comparison also fixes the size at four bytes, the last one 255. Truncation
      // matters: nitride's 0.45 gives 114.75 and is stored as 114, and its 0.03 gives 7.65 and is
      // stored as 7; rounding would store 115 and 8.
      EXPECT_EQ(srm->levels[0].bytes,
                (std::vector<std::uint8_t>{static_cast<std::uint8_t>(static_cast<int>(row.a * 255.0f)),
                                           static_cast<std::uint8_t>(static_cast<int>(row.b * 255.0f)),
                                           static_cast<std::uint8_t>(static_cast<int>(row.c * 255.0f)), 255}));
    }
  }
  // One srm texture per lit name: the pools found the blood's.
  EXPECT_EQ(table.created.size(), 28u);
  // These four are texture indices, not materials, so kRows does not cover them. The held table
  // makes them 107 to 110 in this order.
  EXPECT_EQ(out.blood_mist_texture, HeldOrZero(table, "survival_blood_mist"));
  EXPECT_EQ(out.flare_glow_texture, HeldOrZero(table, "survival_flare_glow"));
  EXPECT_EQ(out.contact_texture, HeldOrZero(table, "survival_contact"));
  EXPECT_EQ(out.car_contact_texture, HeldOrZero(table, "survival_car_contact"));
  // The stipple is asked for first and the four textures last, in order.
  ASSERT_GE(table.finds.size(), 5u);
  // The size check before this keeps front() and end() - 4 valid, and five names are enough that
  // the first and the last four do not overlap.
  EXPECT_EQ(table.finds.front(), "survival_stipple");
  EXPECT_EQ(std::vector<std::string>(table.finds.end() - 4, table.finds.end()),
            (std::vector<std::string>{"survival_blood_mist", "survival_flare_glow", "survival_contact",
                                      "survival_car_contact"}));
}

TEST(SurvivalMaterials, GripRubberAndRustTakeTheStippleWhenItIsNotTheFlatNormal) {
  struct Case {
    std::uint32_t stipple;  // Find's answer; 0: not held, and its Create fails
    std::uint32_t normal, flags;
  };
  // The index 2 sits right beside the flat normal's 1, so a test for "greater than some built-in
  // index" would fail on it. The last case reaches normal 1 by way of a failed creation.
  constexpr Case kCases[] = {{1, 1, 0x80}, {77, 77, 0x82}, {2, 2, 0x82}, {0, 1, 0x80}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.stipple);
    RecordingTable table = HeldTable(c.stipple);
    // HeldTable has stored the name with index 0; erasing it makes Find miss for real, and
    // failCreate then makes the attempt to paint it answer 0. The specular textures fail as well,
    // which this test does not look at.
    if (c.stipple == 0) {
      table.held.erase("survival_stipple");
      table.failCreate = true;
    }
    SurvivalMaterials out;
    BuildMaterials(out, table);
    for (const std::uint32_t index : {out.grip, out.rubber, out.rust}) {
      // Subtracting firstMaterial turns a material index back into a position in the recorded
      // list. A member left at 0 would wrap to a huge position, and at() would throw instead of
      // reading out of bounds.
      const MaterialRecord& record = table.materials.at(index - table.firstMaterial);
      EXPECT_EQ(record.normalTexture, c.normal);
      EXPECT_EQ(record.flags, c.flags);
    }
    // A Lit material keeps the flat normal in every case, so the stipple stays with the three
    // stippled ones.
    EXPECT_EQ(table.materials.at(out.polymer - table.firstMaterial).normalTexture, 1u);
  }
}

// The result is in kRows order, so entry i belongs to kRows[i]. The four texture members are not
// included.
std::vector<std::uint32_t> Members(const SurvivalMaterials& m) {
  std::vector<std::uint32_t> out;
  for (const Row& row : kRows) out.push_back(row.get(m));
  return out;
}

TEST(SurvivalMaterials, ASecondCallAddsItsOwnRecordsOnTheSameTextures) {
  // Nothing is held at the start, so the first build has to paint every texture itself.
  RecordingTable table;
  SurvivalMaterials first;
  BuildMaterials(first, table);
  // Everything painted once: 28 srm textures and the eleven others.
  EXPECT_EQ(table.created.size(), 39u);
  // As many distinct names as creations means that no name was painted twice.
  std::set<std::string> names;
  for (const test::RecordedTexture& t : table.created) names.insert(t.name);
  EXPECT_EQ(names.size(), 39u);
  for (const char* name : kHeldTextures) EXPECT_EQ(names.count(name), 1u) << name;
  EXPECT_EQ(names.count("survival_stipple"), 1u);

  // The pixel store is reached without naming a table and may already hold entries from other
  // tests, so its size is compared before and after and not with a fixed number.
  const std::size_t stored = GeneratedPixels().size();
  SurvivalMaterials second;
  BuildMaterials(second, table);
  EXPECT_EQ(table.created.size(), 39u);
  EXPECT_EQ(GeneratedPixels().size(), stored);
  ASSERT_EQ(table.materials.size(), 92u);

  // With the default start the first set takes 1 to 46 and the second 47 to 92. A set of 92 shows
  // that no index is shared within a build or between the two.
  std::set<std::uint32_t> indices;
  for (const std::uint32_t i : Members(first)) indices.insert(i);
  for (const std::uint32_t i : Members(second)) indices.insert(i);
  EXPECT_EQ(indices.size(), 92u);
  EXPECT_EQ(first.blood_mist_texture, second.blood_mist_texture);
  EXPECT_EQ(first.flare_glow_texture, second.flare_glow_texture);
  EXPECT_EQ(first.contact_texture, second.contact_texture);
  EXPECT_EQ(first.car_contact_texture, second.car_contact_texture);
  // Without this, two builds that both failed to get the texture would pass the equalities above
  // as 0 == 0.
  EXPECT_NE(first.blood_mist_texture, 0u);
  for (int i = 0; i < kMaterialCount; ++i) {
    SCOPED_TRACE(kRows[i].member);
    const MaterialRecord& a = table.materials[i];
    // The second set starts at position 46, so both records belong to the same member.
    const MaterialRecord& b = table.materials[46 + i];
    EXPECT_EQ(a.baseTexture, b.baseTexture);
    EXPECT_EQ(a.normalTexture, b.normalTexture);
    EXPECT_EQ(a.specularTexture, b.specularTexture);
    EXPECT_EQ(a.flags, b.flags);
  }
  EXPECT_NE(table.materials[0].specularTexture, 0u);
}

TEST(SurvivalMaterials, AFullTableGivesTheDefaultMaterialEverywhere) {
  RecordingTable table = HeldTable();
  // The first ten AddMaterial calls succeed and the rest answer 0, so polymer to case_body get 1
  // to 10 and hull onward gets 0.
  table.materialRoom = 10;
  SurvivalMaterials out;
  BuildMaterials(out, table);
  const std::vector<std::uint32_t> members = Members(out);
  for (int i = 0; i < kMaterialCount; ++i) {
    EXPECT_EQ(members[i], i < 10 ? table.firstMaterial + i : 0u) << kRows[i].member;
  }
  // Textures are still looked up after materials have been refused.
  EXPECT_EQ(out.blood_mist_texture, HeldOrZero(table, "survival_blood_mist"));
}

TEST(SurvivalMaterials, TheManagersFullTableWarnsOnceAndGivesZero) {
  TextureManager manager;  // no device: its textures cannot be made, its table can fill
  // As many adds as there are slots fill the table whether or not it started with entries.
  for (std::uint32_t i = 0; i < TextureManager::kMaxMaterials; ++i) manager.AddMaterial(MaterialRecord{});
  // Starts after the fill, so only lines logged from here on are counted.
  hv::test::LogCapture log;
  SurvivalMaterials out;
  BuildMaterials(out, manager);
  EXPECT_EQ(manager.MaterialsInUse(), TextureManager::kMaxMaterials);
  for (const std::uint32_t m : Members(out)) EXPECT_EQ(m, 0u);
  int warnings = 0;
  for (const std::string& line : log.Lines("warn")) warnings += line.find("material table full") != std::string::npos;
  EXPECT_LE(warnings, 1);  // once per process: an earlier test may have had it
}

TEST(SurvivalMaterials, TexturesThatCannotBeMadeLeaveZeroAndAreNotRetried) {
  RecordingTable table;
  // The fake still records each attempt but answers 0 and does not hold the name, so a repeated
  // request would appear as a second entry in created.
  table.failCreate = true;
  SurvivalMaterials out;
  BuildMaterials(out, table);
  ASSERT_EQ(table.materials.size(), 46u);
  for (int i = 0; i < kMaterialCount; ++i) {
    SCOPED_TRACE(kRows[i].member);
    EXPECT_EQ(table.materials[i].baseTexture, 0u);
    EXPECT_EQ(table.materials[i].specularTexture, 0u);
    // A missing texture does not cost the material its slot: the indices still run on from
    // firstMaterial.
    EXPECT_EQ(kRows[i].get(out), table.firstMaterial + i);
  }
  EXPECT_EQ(out.blood_mist_texture, 0u);
  EXPECT_EQ(out.flare_glow_texture, 0u);
  EXPECT_EQ(out.contact_texture, 0u);
  EXPECT_EQ(out.car_contact_texture, 0u);
  // Each texture was asked for once: the pools did not try the blood's again.
  std::set<std::string> names;
  // Blood and its three pools want the same specular texture. If each pool tried again after the
  // failure, there would be 42 attempts under the same 39 names.
  for (const test::RecordedTexture& t : table.created) names.insert(t.name);
  EXPECT_EQ(names.size(), table.created.size());
  EXPECT_EQ(table.created.size(), 39u);
}

}  // namespace
}  // namespace hv::game::survival_materials

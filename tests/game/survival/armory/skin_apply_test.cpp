/*
 * Checks how skins, torch colours and mythic motes change a material table, with an in-memory
 * table in place of the texture manager. A test gives a gun skin slots, each pairing an untouched
 * base record with an index into the table, calls the function under test, and compares the live
 * record with the base plus the expected changes. Created textures are found again by name, which
 * is how repeated calls avoid painting twice. Baked skins also go through a cache that outlives a
 * single test, so the fixture empties it before and after its tests.
 */
#include "game/survival/armory/skin_apply.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glm/gtc/matrix_transform.hpp>

#include "game/survival/armory/armory_catalogue.h"
#include "game/survival/armory/mythic_frame.h"
#include "game/survival/armory/pattern_noise.h"
#include "game/survival/armory/skin_glow.h"
#include "game/survival/models/gun_models.h"
#include "game/survival/models/survival_materials.h"
#include "render/scene/gpu_mesh.h"
#include "render/scene/scene_lighting.h"

namespace hv::game::survival_armory {
namespace {

using glm::vec3;
using glm::vec4;

// A texture manager's material table and texture names: Find answers from
// the names created (or planted), Create hands out indices from 100 (or 0
// for a name told to fail), and every call is counted.
class FakeLooks final : public LookTextureTable {
 public:
  // One Create call as it was received. A refused name is recorded too, with index 0, so the list
  // counts attempts and not textures that exist.
  struct Made {
    std::string name;
    gpu::Format format = gpu::Format::UNDEFINED;
    std::uint32_t side = 0;
    std::vector<std::uint8_t> bytes;  // level 0's, except for bakes
    std::uint32_t index = 0;
  };

  std::uint32_t Find(std::string_view name) override {
    // Counted before the lookup, so misses show as well. Tests read this count to see how often a
    // texture set was asked for.
    ++finds[std::string(name)];
    const auto it = held.find(std::string(name));
    return it != held.end() ? it->second : 0;
  }
  std::uint32_t Create(std::string_view name, gpu::Format format, std::span<const TextureLevel> levels) override {
    Made& m = made.emplace_back();
    m.name = std::string(name);
    m.format = format;
    // An empty level list leaves the side 0 and the bytes empty, since there is no levels[0] to
    // read.
    m.side = levels.empty() ? 0 : levels[0].width;
    if (!levels.empty() && !m.name.starts_with("survival_bake_")) {
      const auto* b = static_cast<const std::uint8_t*>(levels[0].data);
      m.bytes.assign(b, b + levels[0].size);
    }
    // Left before the name is held, so a refused texture stays unknown to Find and uses up no
    // index.
    if (failing.contains(m.name)) return 0;
    m.index = next++;
    held[m.name] = m.index;
    return m.index;
  }
  std::uint32_t AddMaterial(const MaterialRecord& record) override {
    materials.push_back(record);
    // The index is the position in the table, so the first record a test adds gets index 0.
    return static_cast<std::uint32_t>(materials.size() - 1);
  }
  // References are not tracked here: AddRef only echoes the index and Release does nothing. Who
  // holds a bake is read from the bake cache instead.
  std::uint32_t AddRef(std::uint32_t index) override { return index; }
  std::uint64_t Release(std::uint32_t) override { return 0; }
  int& ReleasableCreations() override { return releasable; }
  void SetMaterial(std::uint32_t index, const MaterialRecord& record) override {
    // Counted even when the index is past the table and the write is dropped, so a count of 0
    // proves that no write was attempted.
    ++sets;
    if (index < materials.size()) materials[index] = record;
  }
  const std::vector<MaterialRecord>& Materials() const override { return materials; }

  std::uint32_t Held(const std::string& name) const {
    const auto it = held.find(name);
    return it != held.end() ? it->second : 0;
  }
  // Gives the first record of that name. A second creation under it would go unnoticed here, which
  // is why tests also compare the size of made. The pointer goes into a vector, so it is good only
  // until the next Create.
  const Made* Named(const std::string& name) const {
    for (const Made& m : made)
      if (m.name == name) return &m;
    return nullptr;
  }

  std::map<std::string, std::uint32_t> held;
  std::map<std::string, int> finds;
  std::set<std::string> failing;
  std::vector<Made> made;
  std::vector<MaterialRecord> materials;
  // Starts above the texture numbers Loaded puts in a record (10, 20 and 30 plus a small seed), so
  // a created texture cannot be mistaken for a record's own.
  std::uint32_t next = 100;
  int releasable = 0;
  int sets = 0;
};

// A loaded record with every field the looks may touch set to something.
MaterialRecord Loaded(std::uint32_t seed) {
  // The seed sets the three texture numbers apart from slot to slot, so a record written to the
  // wrong slot shows. The flags hold 0x02, 0x08, 0x80 and 0x4000000: the tests expect some of
  // these to be cleared and the others to survive.
  MaterialRecord r;
  r.baseTexture = 10 + seed;
  r.normalTexture = 20 + seed;
  r.specularTexture = 30 + seed;
  r.flags = 0x8A | 0x4000000;
  r.texture4 = 7;
  r.color = vec4(0.3f, 0.4f, 0.5f, 0.6f);
  r.selfIntensity = 1.5f;
  r.incidenceRoughness = 0.25f;
  r.selfExtra = 0.75f;
  r.extra = vec4(9.0f);
  return r;
}

// Compares every byte, so a field changed by mistake fails a test without being named there.
// Floats must agree to the last bit, and 0.0 and -0.0 count as different.
bool Same(const MaterialRecord& a, const MaterialRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// One triangle over a corner of texture space: a small bake.
std::shared_ptr<SkinBakeSource> Source(const std::string& name, int channel) {
  auto s = std::make_shared<SkinBakeSource>();
  s->name = name;
  s->channel = channel;
  s->positions = {{0.0f, 0.0f, 0.0f}, {0.02f, 0.0f, 0.0f}, {0.0f, 0.02f, 0.0f}};
  s->normals = {{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}};
  s->uvs = {{0.0f, 0.0f}, {0.01f, 0.0f}, {0.0f, 0.01f}};
  return s;
}
// A source without triangles: its bake gives nothing.
std::shared_ptr<SkinBakeSource> EmptySource(const std::string& name) {
  auto s = std::make_shared<SkinBakeSource>();
  s->name = name;
  return s;
}

class SkinApplyTest : public ::testing::Test {
 protected:
  // The bake cache lives outside the fixture, and its entries hold texture numbers from one test's
  // table. An entry left over could hand a later test numbers that its own table never gave out.
  void SetUp() override { ResetBakeCacheForTesting(); }
  void TearDown() override { ResetBakeCacheForTesting(); }

  // Adds a slot whose material is a fresh record of the table; the slots
  // of a gun stay where they are for up to eight.
  SkinSlot& AddSlot(GunRig& gun, std::uint8_t channel, std::shared_ptr<SkinBakeSource> source = nullptr) {
    // Callers keep references to earlier slots while they add more. Reserving 8 up front keeps the
    // vector from moving them; a ninth slot would leave those references dangling.
    gun.skin_slots.reserve(8);
    SkinSlot& slot = gun.skin_slots.emplace_back();
    // The table size is the seed, so slots get different texture numbers. base stays as the copy
    // to compare with, while the record in the table is the one that gets rewritten.
    slot.base = Loaded(static_cast<std::uint32_t>(looks.materials.size()));
    slot.material = looks.AddMaterial(slot.base);
    slot.channel = channel;
    slot.source = std::move(source);
    return slot;
  }
  const MaterialRecord& RecordOf(const SkinSlot& slot) const { return looks.materials[slot.material]; }
  int References(int skin, const SkinBakeSource& source) const {
    // -1 means the cache has no such entry, 0 means the entry is there but nobody holds it. The
    // tests need to tell the two apart.
    const BakeEntry* e = FindBake(BakeKey(skin, source));
    return e != nullptr ? e->references : -1;
  }

  FakeLooks looks;
};

// ---------------------------------------------------------------- ApplySkin

TEST_F(SkinApplyTest, ASkinOnEverySlotByItsSourceOrChannel) {
  looks.AddMaterial({});  // the default material
  GunRig gun;
  const SkinSlot& baked = AddSlot(gun, 0, Source("Slide_1", 0));
  const SkinSlot& failed = AddSlot(gun, 1, EmptySource("Grip_2"));  // bake gives nothing: the grip textures
  const SkinSlot& accent = AddSlot(gun, 2);
  const SkinSlot& odd = AddSlot(gun, 5);  // any other channel: metal
  looks.failing = {"survival_skin_12_as"};  // a texture that is not made keeps the record's own

  ApplySkin(looks, gun, 12);

  const BakeEntry* bake = FindBake(BakeKey(12, *baked.source));
  ASSERT_NE(bake, nullptr);
  // A slot and the two textures its record must end up with; the rest of the record is worked out
  // from the slot's base.
  struct Expect {
    const SkinSlot* slot;
    std::uint32_t albedo, srm;
  };
  for (const Expect& e : {Expect{&baked, static_cast<std::uint32_t>(bake->albedo), static_cast<std::uint32_t>(bake->srm)},
                          Expect{&failed, looks.Held("survival_skin_12_ga"), looks.Held("survival_skin_12_gs")},
                          Expect{&accent, looks.Held("survival_skin_12_aa"), accent.base.specularTexture},
                          Expect{&odd, looks.Held("survival_skin_12_ma"), looks.Held("survival_skin_12_ms")}}) {
    SCOPED_TRACE(e.slot->material);
    // Built from base, so a field that is not set below has to come through unchanged.
    MaterialRecord want = e.slot->base;
    want.flags = 0x02 | 0x4000000;  // 0x08 and 0x80 cleared
    want.color = vec4(1.0f);
    want.baseTexture = e.albedo;
    want.specularTexture = e.srm;
    EXPECT_NE(e.albedo, 0u);
    EXPECT_TRUE(Same(RecordOf(*e.slot), want));
  }
  // The painted set is asked for once, however many slots take it.
  EXPECT_EQ(looks.finds["survival_skin_12_ma"], 1);
  // The second call looks the set up again, so the count grows by one. The baked slot must still
  // hold a single reference: putting the same skin on again may not add another.
  ApplySkin(looks, gun, 12);
  EXPECT_EQ(looks.finds["survival_skin_12_ma"], 2);
  // Only the slot that shows its bake holds it.
  EXPECT_EQ(References(12, *baked.source), 1);
  // A bake that gave nothing leaves no entry in the cache.
  EXPECT_EQ(FindBake(BakeKey(12, *failed.source)), nullptr);
}

TEST_F(SkinApplyTest, SkinZeroOrBelowRestoresEverySlotAndLetsTheBakeGo) {
  for (const int off : {0, -3}) {
    SCOPED_TRACE(off);
    // Each pass takes a new fake whose indices begin at 100 again, so bakes cached in the previous
    // pass would point at textures this one never made.
    ResetBakeCacheForTesting();
    looks = FakeLooks{};
    GunRig gun;
    const SkinSlot& baked = AddSlot(gun, 0, Source("Slide_1", 0));
    const SkinSlot& plain = AddSlot(gun, 1);
    ApplySkin(looks, gun, 30);
    ASSERT_EQ(References(30, *baked.source), 1);
    ApplySkin(looks, gun, off);
    EXPECT_TRUE(Same(RecordOf(baked), baked.base));
    EXPECT_TRUE(Same(RecordOf(plain), plain.base));
    // The reference is gone but the entry stays in the cache, hence 0 and not -1.
    EXPECT_EQ(References(30, *baked.source), 0);
  }
  // No slots: nothing written.
  const int before = looks.sets;
  ApplySkin(looks, GunRig{}, 12);
  ApplySkin(looks, GunRig{}, 0);
  AnimateSkin(looks, GunRig{}, 57, 1.0f);
  EXPECT_EQ(looks.sets, before);
}

TEST_F(SkinApplyTest, ASkinIdPastTheTableHoldsTheBakeItShows) {
  // Ids above 63 wear skin 63; the slot must count as showing that bake, or
  // the cache could let its textures go while the gun still draws them.
  GunRig gun;
  const SkinSlot& baked = AddSlot(gun, 1, Source("Stock_3", 1));
  ApplySkin(looks, gun, 70);
  EXPECT_EQ(References(63, *baked.source), 1);
  EXPECT_EQ(RecordOf(baked).baseTexture, static_cast<std::uint32_t>(FindBake(BakeKey(63, *baked.source))->albedo));
}

// ---------------------------------------------------------------- the built-in guns

// The handgun, shotgun and revolver built in code, each on its own material
// set: their metal and grip materials are skin slots, so a skin goes on them
// as on a gun read from a node file, and nothing else of the table moves.
struct BuiltGunCase {
  const char* name;
  void (*build)(const MeshUpload&, const SurvivalMaterials&, GunRig&, std::vector<std::unique_ptr<GpuMesh>>&);
};

class BuiltGunSkins : public SkinApplyTest, public ::testing::WithParamInterface<BuiltGunCase> {};

TEST_P(BuiltGunSkins, WearTheirSkinsOnTheMetalAndGripAndGiveTheRecordsBack) {
  looks.AddMaterial({});  // the default material
  SurvivalMaterials materials;
  survival_materials::BuildMaterials(materials, looks);
  // Takes the place of an upload to the GPU: it copies the name, the submeshes and the bounds, and
  // no vertex data.
  const MeshUpload upload = [](const MeshData& data) {
    auto mesh = std::make_unique<GpuMesh>();
    mesh->name = data.name;
    mesh->submeshes = data.submeshes;
    mesh->boundsMin = data.boundsMin;
    mesh->boundsMax = data.boundsMax;
    return mesh;
  };
  GunRig gun;
  std::vector<std::unique_ptr<GpuMesh>> meshes;
  GetParam().build(upload, materials, gun, meshes);
  ASSERT_NE(gun.body, nullptr);
  AddBuiltInSkinSlots(looks.materials, materials, gun);
  // Copied after the slots are added and before any skin goes on; the comparisons further down are
  // all with this state.
  const std::vector<MaterialRecord> built = looks.materials;
  // Checks the table size as well: a skin may rewrite records but must not add one. A failed
  // ASSERT leaves only the lambda, and the test itself goes on.
  const auto asBuilt = [&](const char* when) {
    ASSERT_EQ(looks.materials.size(), built.size()) << when;
    for (std::size_t i = 0; i < built.size(); ++i) EXPECT_TRUE(Same(looks.materials[i], built[i])) << when << " " << i;
  };
  const auto slotted = [&](std::uint32_t material) {
    return std::any_of(gun.skin_slots.begin(), gun.skin_slots.end(),
                       [&](const SkinSlot& slot) { return slot.material == material; });
  };
  int metal = 0, grip = 0;
  for (const SkinSlot& slot : gun.skin_slots) {
    EXPECT_TRUE(Same(slot.base, built[slot.material])) << slot.material;
    EXPECT_EQ(slot.source, nullptr);
    // Only channels 0 and 1 may occur, or the two-way count below would put another channel down
    // as grip.
    EXPECT_LE(slot.channel, 1);
    (slot.channel == 0 ? metal : grip) += 1;
  }
  EXPECT_GE(metal, 2);
  EXPECT_GE(grip, 1);

  // No skin has been on yet, so writing the bases back must change nothing.
  ApplySkin(looks, gun, 0);
  asBuilt("skin 0");

  // Blued Steel: the painted metal and grip textures in place of the
  // records' own colour; every other record as built.
  ApplySkin(looks, gun, 1);
  for (const SkinSlot& slot : gun.skin_slots) {
    SCOPED_TRACE(slot.material);
    const std::string kind = slot.channel == 0 ? "m" : "g";
    MaterialRecord want = slot.base;
    // Only 0x08 and 0x80 go. These records come from the material set and not from Loaded, so
    // their other bits are kept as they are instead of being written out as a fixed value.
    want.flags &= ~0x88u;
    want.color = vec4(1.0f);
    want.baseTexture = looks.Held("survival_skin_1_" + kind + "a");
    want.specularTexture = looks.Held("survival_skin_1_" + kind + "s");
    EXPECT_NE(want.baseTexture, 0u);
    EXPECT_NE(want.baseTexture, slot.base.baseTexture);
    EXPECT_NE(slot.base.flags & 0x80u, 0u);  // as built, the colour came from the record
    EXPECT_TRUE(Same(RecordOf(slot), want));
  }
  for (std::uint32_t i = 0; i < built.size(); ++i) {
    if (!slotted(i)) {
      EXPECT_TRUE(Same(looks.materials[i], built[i])) << i;
    }
  }

  ApplySkin(looks, gun, 0);
  asBuilt("skin 1 taken off");

  // A mythic skin runs its metal frames on the built gun as on a file gun's.
  const std::string prefix = "survival_mythic_57_";
  for (const float t : {0.05f, 0.45f}) {
    SCOPED_TRACE(t);
    // There is no ApplySkin for 57 first: animating has to put the whole skin on by itself.
    AnimateSkin(looks, gun, 57, t);
    const int frame = MythicFrameAt(57, t);
    for (const SkinSlot& slot : gun.skin_slots) {
      const MaterialRecord& now = RecordOf(slot);
      EXPECT_NE(now.flags & 0x08u, 0u);
      EXPECT_EQ(glm::vec3(now.color), SkinGlowAt(57, t));
      // Of these two channels only the metal has frames. The grip keeps its still albedo and
      // changes through the glow colour alone.
      const std::string albedo = slot.channel == 0 ? prefix + "m" + std::to_string(frame) : "survival_skin_57_ga";
      EXPECT_EQ(now.baseTexture, looks.Held(albedo));
      EXPECT_NE(now.baseTexture, 0u);
    }
    for (std::uint32_t i = 0; i < built.size(); ++i) {
      if (!slotted(i)) {
        EXPECT_TRUE(Same(looks.materials[i], built[i])) << i;
      }
    }
  }
  // Guards the loop above: if both times fell on one frame, it would not show that the texture
  // moves on.
  EXPECT_NE(MythicFrameAt(57, 0.05f), MythicFrameAt(57, 0.45f));
  ApplySkin(looks, gun, 0);
  asBuilt("the mythic skin taken off");
}

// The case name becomes the end of the test name, so it must be unique and made of letters, digits
// or underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Guns, BuiltGunSkins,
                         ::testing::Values(BuiltGunCase{"handgun", &BuildHandgun}, BuiltGunCase{"shotgun", &BuildShotgun},
                                           BuiltGunCase{"revolver", &BuildRevolver}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- AnimateSkin

TEST(MythicFrame, FramesFollowEachSkinsRate) {
  struct Case {
    int skin;
    float time;
    int frame;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The same moment falls on frame 2 for skin 54 and frame 0 for skin 56, as the skins run at
  // different rates. Id 70 lies past the table and still gives a frame, while times below zero or
  // not finite give frame 0.
  for (const Case& c : {Case{54, 1.0f, 2}, Case{56, 1.0f, 0}, Case{57, 1.05f, 10}, Case{57, -3.0f, 0},
                        Case{70, 1.05f, 10}, Case{55, 0.35f, 3}, Case{57, nan, 0}, Case{57, inf, 0}}) {
    EXPECT_EQ(MythicFrameAt(c.skin, c.time), c.frame) << c.skin << " at " << c.time;
  }
  // 3.0e9 is already more than a 32-bit int can hold, so converting such a time straight to int
  // would be undefined. Floats of this size are 256 apart, so only the range 0 to 11 is checked
  // and not an exact frame.
  const int late = MythicFrameAt(57, 3.0e9f);
  EXPECT_GE(late, 0);
  EXPECT_LT(late, 12);
}

TEST_F(SkinApplyTest, ANonMythicSkinAnimatesAsItIsApplied) {
  GunRig gun;
  AddSlot(gun, 0, Source("Slide_1", 0));
  AddSlot(gun, 1);
  AddSlot(gun, 2);
  ApplySkin(looks, gun, 12);
  const std::vector<MaterialRecord> applied = looks.materials;
  // The records are wiped so that AnimateSkin has to write them all again. Without this the test
  // would pass even if the call did nothing.
  for (const SkinSlot& slot : gun.skin_slots) looks.materials[slot.material] = MaterialRecord{};
  AnimateSkin(looks, gun, 12, 2.75f);
  ASSERT_EQ(looks.materials.size(), applied.size());
  for (std::size_t i = 0; i < applied.size(); ++i) EXPECT_TRUE(Same(looks.materials[i], applied[i])) << i;
}

TEST_F(SkinApplyTest, AMythicSkinGlowsAndShowsItsFrame) {
  // The five slots cover the ways an albedo is chosen: a baked frame, a baked still image, and the
  // painted grip, accent and metal textures.
  GunRig gun;
  const SkinSlot& bakedMetal = AddSlot(gun, 0, Source("Slide_1", 0));  // frames baked
  const SkinSlot& bakedGrip = AddSlot(gun, 1, Source("Grip_2", 1));    // no frames: the still albedo
  const SkinSlot& grip = AddSlot(gun, 1);
  const SkinSlot& accent = AddSlot(gun, 2);
  const SkinSlot& metal = AddSlot(gun, 0);
  const float t = 1.05f;  // frame 10 of skin 57
  AnimateSkin(looks, gun, 57, t);

  const vec3 glow = SkinGlowAt(57, t);
  // The pulse behind the alpha, running from 0 to 1. At 1.05 s it is 0.5 + 0.5 × sin(3.57) =
  // 0.292, so the grip slots get 0.32 + 0.073 = 0.393 and the others 0.62 + 0.102 = 0.722.
  const float h = 0.5f + 0.5f * std::sin(3.4f * t);
  const BakeEntry* metalBake = FindBake(BakeKey(57, *bakedMetal.source));
  const BakeEntry* gripBake = FindBake(BakeKey(57, *bakedGrip.source));
  ASSERT_NE(metalBake, nullptr);
  ASSERT_NE(gripBake, nullptr);
  ASSERT_NE(metalBake->frames[10], 0);
  // 0 marks a frame that was not baked; the slot then falls back to the albedo of the same bake.
  EXPECT_EQ(gripBake->frames[10], 0);
  const std::string prefix = "survival_mythic_57_";
  struct Expect {
    const SkinSlot* slot;
    std::uint32_t albedo, srm;
  };
  for (const Expect& e :
       {Expect{&bakedMetal, static_cast<std::uint32_t>(metalBake->frames[10]), static_cast<std::uint32_t>(metalBake->srm)},
        Expect{&bakedGrip, static_cast<std::uint32_t>(gripBake->albedo), static_cast<std::uint32_t>(gripBake->srm)},
        Expect{&grip, looks.Held("survival_skin_57_ga"), looks.Held("survival_skin_57_gs")},
        Expect{&accent, looks.Held(prefix + "a10"), looks.Held("survival_skin_57_as")},
        Expect{&metal, looks.Held(prefix + "m10"), looks.Held("survival_skin_57_ms")}}) {
    SCOPED_TRACE(e.slot->material);
    MaterialRecord want = e.slot->base;
    // A plain skin clears 0x08, but a mythic one must have it set while it glows.
    want.flags = 0x02 | 0x08 | 0x4000000;  // 0x80 cleared, 0x08 set
    want.color = vec4(glow, e.slot->channel == 1 ? 0.32f + 0.25f * h : 0.62f + 0.35f * h);
    want.incidenceRoughness = 2.1f;
    want.baseTexture = e.albedo;
    want.specularTexture = e.srm;
    EXPECT_NE(e.albedo, 0u);
    EXPECT_TRUE(Same(RecordOf(*e.slot), want));
  }
  EXPECT_EQ(References(57, *bakedMetal.source), 1);
  // The mythic set is made once per call.
  EXPECT_EQ(looks.finds[prefix + "m0"], 1);
}

// ---------------------------------------------------------------- the textures

TEST_F(SkinApplyTest, MythicTexturesArePaintedOnceAndFoundByName) {
  // Skin 12 is not mythic, so the set comes back all zero and nothing is created, not even that
  // skin's ordinary painted textures.
  const MythicTextureSet none = MakeMythicTextures(looks, 12);
  for (const std::uint32_t f : none.metal_frames) EXPECT_EQ(f, 0u);
  EXPECT_EQ(none.metal_srm_texture, 0u);
  EXPECT_EQ(none.grip_albedo_texture, 0u);
  EXPECT_TRUE(looks.made.empty());

  const MythicTextureSet set = MakeMythicTextures(looks, 57);
  const WeaponSkin& skin = SkinById(57);
  for (int f = 0; f < 12; ++f) {
    SCOPED_TRACE(f);
    const FakeLooks::Made* m = looks.Named(fmt::format("survival_mythic_57_m{}", f));
    const FakeLooks::Made* a = looks.Named(fmt::format("survival_mythic_57_a{}", f));
    ASSERT_NE(m, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(set.metal_frames[static_cast<std::size_t>(f)], m->index);
    EXPECT_EQ(set.accent_frames[static_cast<std::size_t>(f)], a->index);
    EXPECT_EQ(static_cast<int>(m->format), 43);
    EXPECT_EQ(static_cast<int>(a->format), 43);
    ASSERT_EQ(m->side, 96u);
    ASSERT_EQ(a->side, 4u);
    ASSERT_EQ(m->bytes.size(), 96u * 96u * 4u);
    // Row 70, column 5: rows are stored top first.
    const vec3 texel = PaintMythicFrame(skin, 5.5f / 96.0f, 70.5f / 96.0f, f, 5, 70);
    const std::uint8_t* at = &m->bytes[(70u * 96u + 5u) * 4u];
    EXPECT_EQ(at[0], BakeByte(texel.x));
    EXPECT_EQ(at[1], BakeByte(texel.y));
    EXPECT_EQ(at[2], BakeByte(texel.z));
    EXPECT_EQ(at[3], 255);
    // The twelve accent frames are spread over 2.4 seconds of glow: frame 6 shows the colour at
    // 1.2 s. The texture is one flat colour, so all of its texels are compared with it.
    const vec3 g = SkinGlowAt(57, static_cast<float>(f) / 12.0f * 2.4f);
    for (std::size_t i = 0; i < a->bytes.size(); i += 4) {
      EXPECT_EQ(a->bytes[i], BakeByte(g.x));
      EXPECT_EQ(a->bytes[i + 1], BakeByte(g.y));
      EXPECT_EQ(a->bytes[i + 2], BakeByte(g.z));
      EXPECT_EQ(a->bytes[i + 3], 255);
    }
  }
  // The still textures are shared with the ordinary skin, so they are found under survival_skin
  // names and not under survival_mythic ones.
  EXPECT_EQ(set.metal_srm_texture, looks.Held("survival_skin_57_ms"));
  EXPECT_EQ(set.grip_albedo_texture, looks.Held("survival_skin_57_ga"));
  EXPECT_EQ(set.grip_srm_texture, looks.Held("survival_skin_57_gs"));
  EXPECT_EQ(set.accent_srm_texture, looks.Held("survival_skin_57_as"));
  EXPECT_NE(set.accent_srm_texture, 0u);

  // The second call must find everything by name: nothing new is created and the same indices come
  // back.
  const std::size_t made = looks.made.size();
  const MythicTextureSet again = MakeMythicTextures(looks, 57);
  EXPECT_EQ(looks.made.size(), made);
  EXPECT_EQ(again.metal_frames, set.metal_frames);
  EXPECT_EQ(again.accent_frames, set.accent_frames);
}

TEST_F(SkinApplyTest, TorchTexturesForTheFourColours) {
  // Asked directly for a colour outside 1 to 4, MakeTorchTextures gives zeros. ApplyTorchColour
  // behaves differently: it takes 9 as colour 4.
  for (const int none : {0, 5, -1}) {
    const TorchTextures t = MakeTorchTextures(looks, none);
    EXPECT_EQ(t.first, 0u);
    EXPECT_EQ(t.second, 0u);
  }
  EXPECT_TRUE(looks.made.empty());

  // Amber's ends and srm row, written out here from the colour table.
  const vec3 dark(0.28f, 0.17f, 0.06f), bright(0.50f, 0.32f, 0.12f);
  for (int c = 1; c <= 4; ++c) {
    SCOPED_TRACE(c);
    const TorchTextures t = MakeTorchTextures(looks, c);
    const FakeLooks::Made* albedo = looks.Named(fmt::format("survival_torch_{}_alb", c));
    const FakeLooks::Made* srm = looks.Named(fmt::format("survival_torch_{}_srm", c));
    ASSERT_NE(albedo, nullptr);
    ASSERT_NE(srm, nullptr);
    EXPECT_EQ(t.first, albedo->index);
    EXPECT_EQ(t.second, srm->index);
    EXPECT_EQ(static_cast<int>(albedo->format), 43);
    EXPECT_EQ(static_cast<int>(srm->format), 37);
    ASSERT_EQ(albedo->side, 128u);
    ASSERT_EQ(albedo->bytes.size(), 128u * 128u * 4u);
    ASSERT_EQ(srm->bytes.size(), 128u * 128u * 4u);
    for (std::size_t i = 0; i < srm->bytes.size(); i += 4) {
      // The limits go through BakeByte too, so a value clamped to exactly 0.14 or 0.72 still
      // counts as inside after rounding.
      ASSERT_GE(srm->bytes[i + 1], BakeByte(0.14f));
      ASSERT_LE(srm->bytes[i + 1], BakeByte(0.72f));
      ASSERT_EQ(albedo->bytes[i + 3], 255);
    }
    if (c == 1) {
      // Row 90, column 17, at byte 90 x 512 + 17 x 4.
      const float u = 17.5f / 128.0f, v = 90.5f / 128.0f;
      // n mixes a stretched grain with fractal noise. With n = 0.5, o is 0.675, so red comes to
      // 0.28 + 0.22 × 0.675 = 0.4285 and srm byte 1 stands for 0.36. A larger n brightens the
      // albedo and lowers that byte.
      const float n = 0.65f * TileNoise(u * 0.5f, v * 4.0f, 16, 110) + 0.35f * TileFbm(u, v, 6, 3, 139);
      const float o = std::clamp(0.65f * n + 0.35f, 0.0f, 1.0f);
      const vec3 want = dark + (bright - dark) * o;
      const std::uint8_t* a = &albedo->bytes[90u * 512u + 17u * 4u];
      const std::uint8_t* s = &srm->bytes[90u * 512u + 17u * 4u];
      EXPECT_EQ(a[0], BakeByte(want.x));
      EXPECT_EQ(a[1], BakeByte(want.y));
      EXPECT_EQ(a[2], BakeByte(want.z));
      EXPECT_EQ(s[0], BakeByte(0.72f));
      EXPECT_EQ(s[1], BakeByte(std::clamp(0.36f + 0.1f * (0.5f - n), 0.14f, 0.72f)));
      EXPECT_EQ(s[2], BakeByte(0.22f));
      EXPECT_EQ(s[3], 255);
    }
  }
  const std::size_t made = looks.made.size();
  const TorchTextures again = MakeTorchTextures(looks, 3);
  EXPECT_EQ(looks.made.size(), made);
  EXPECT_EQ(again.first, looks.Held("survival_torch_3_alb"));
  EXPECT_EQ(again.second, looks.Held("survival_torch_3_srm"));
}

// ---------------------------------------------------------------- ApplyTorchColour

class TorchColourTest : public SkinApplyTest {
 protected:
  void SetUp() override {
    // The base SetUp empties the bake cache, and an override that did not call it would lose that.
    SkinApplyTest::SetUp();
    // Takes index 0, which in lens_glow_material means that the torch has no lens.
    looks.AddMaterial({});
    for (const int channel : {0, 1}) {
      SkinSlot& slot = armory.flashlight.skin_slots.emplace_back();
      slot.base = Loaded(static_cast<std::uint32_t>(channel));
      slot.material = looks.AddMaterial(slot.base);
      slot.channel = static_cast<std::uint8_t>(channel);
    }
    // The armory keeps the lens's original record beside the table, much as a slot keeps its base.
    // The copy in the table is the one that gets recoloured.
    armory.lens_glow_record.shadingKind = 1;
    armory.lens_glow_record.color = vec4(1.0f, 0.96f, 0.88f, 1.0f);
    armory.lens_glow_record.selfIntensity = 60.0f;
    armory.lens_glow_record.extra = vec4(4.0f);
    armory.lens_glow_material = looks.AddMaterial(armory.lens_glow_record);
  }
  const MaterialRecord& Lens() const { return looks.materials[armory.lens_glow_material]; }
  void ExpectSlotsWear(int colour) {
    for (const SkinSlot& slot : armory.flashlight.skin_slots) {
      MaterialRecord want = slot.base;
      // 0x08 stays set here, while a plain skin on a gun clears it.
      want.flags = 0x0A | 0x4000000;  // 0x80 cleared
      want.color = vec4(1.0f);
      want.baseTexture = looks.Held(fmt::format("survival_torch_{}_alb", colour));
      want.specularTexture = looks.Held(fmt::format("survival_torch_{}_srm", colour));
      EXPECT_NE(want.baseTexture, 0u);
      EXPECT_TRUE(Same(looks.materials[slot.material], want));
    }
  }

  ArmoryModels armory;
};

TEST_F(TorchColourTest, AmberRecolorsTheSlotsAndTheLens) {
  ApplyTorchColour(looks, armory, 1, 60.0f);
  ExpectSlotsWear(1);
  MaterialRecord want = armory.lens_glow_record;
  want.selfIntensity = 60.0f;
  // The lens gets the colour's light divided by its largest component: red becomes 1 and the other
  // two keep their proportion to it. Brightness is left to selfIntensity, which takes the strength
  // passed in.
  EXPECT_NEAR(Lens().color.r, 1.0f, 5e-4f);
  EXPECT_NEAR(Lens().color.g, 0.748f, 5e-4f);
  EXPECT_NEAR(Lens().color.b, 0.478f, 5e-4f);
  // The colour was checked above with a tolerance, so the live value is taken over, and the byte
  // comparison then covers the remaining fields.
  want.color = Lens().color;
  EXPECT_TRUE(Same(Lens(), want));
  // The torch textures are painted once, found by name for the second slot.
  EXPECT_EQ(looks.finds["survival_torch_1_alb"], 2);

  // Colour 0 puts the slots back and the lens in its plain colour.
  ApplyTorchColour(looks, armory, 0, 3.4f);
  for (const SkinSlot& slot : armory.flashlight.skin_slots) EXPECT_TRUE(Same(looks.materials[slot.material], slot.base));
  want.color = vec4(1.0f, 0.96f, 0.88f, 1.0f);
  want.selfIntensity = 3.4f;
  EXPECT_TRUE(Same(Lens(), want));
}

TEST_F(TorchColourTest, AColourPastTheTableIsEmeraldAndALenslessTorchKeepsItsGlow) {
  ApplyTorchColour(looks, armory, 9, 190.0f);
  ExpectSlotsWear(4);
  const vec3 emerald = TorchById(4).light;
  // Green is the largest component of emerald, so it is the divisor and comes out as 1.
  EXPECT_FLOAT_EQ(Lens().color.r, emerald.r / emerald.g);
  EXPECT_FLOAT_EQ(Lens().color.g, 1.0f);
  EXPECT_FLOAT_EQ(Lens().color.b, emerald.b / emerald.g);
  EXPECT_FLOAT_EQ(Lens().selfIntensity, 190.0f);

  // Copied before the index is set to 0, because Lens() reads through lens_glow_material.
  const MaterialRecord lens = Lens();
  const std::uint32_t at = armory.lens_glow_material;
  armory.lens_glow_material = 0;
  ApplyTorchColour(looks, armory, 2, 5.0f);
  ExpectSlotsWear(2);
  // With index 0 the glow has to be skipped: neither the old lens record nor the default record at
  // index 0 may be written. The slots are recoloured all the same.
  EXPECT_TRUE(Same(looks.materials[at], lens));
  EXPECT_TRUE(Same(looks.materials[0], MaterialRecord{}));
}

// ---------------------------------------------------------------- AddMythicMotes

constexpr float kPi = std::numbers::pi_v<float>;

// fmod keeps the sign of x, so a negative remainder is lifted by 1: -0.25 gives 0.75.
float Fract(float x) {
  const float r = std::fmod(x, 1.0f);
  return r < 0.0f ? r + 1.0f : r;
}

// One mote's offset, turn and scale and opacity, from the formulas of the
// three styles; false when the mote sits this frame out.
struct Mote {
  vec3 offset{0.0f};
  glm::mat4 turn{1.0f};
  vec3 scale{1.0f};
  float alpha = 1.0f;
};
bool ExpectedMote(int k, float t, int i, vec3 half, Mote& m) {
  const float fi = static_cast<float>(i);
  // a and b stay fixed for a mote over time: the large factor leaves only the low digits of a
  // sine, which scatters neighbouring motes. b also depends on the skin, a does not. The factor
  // turns an error of 1e-7 in the sine into several thousandths, far above the 1e-5 the placement
  // test allows, so this must stay in float arithmetic, step for step.
  const float a = Fract(std::sin(78.233f * fi + 1.91f) * 24634.635f);
  const float b = Fract(std::sin(7.13f * static_cast<float>(k) + 12.9898f * fi) * 43758.547f);
  if (k == 54) {
    // The mote is left out while q is under -0.15. At that limit alpha is 0.45 - 0.0825 = 0.3675,
    // so it goes out at once and does not fade.
    const float q = std::sin(t * (9.0f * a + 16.0f) + 2.3f * fi);
    if (q < -0.15f) return false;
    // floor turns p into a whole step number, so a mote stays in place and then jumps, 7 to 12
    // times a second depending on b.
    const float p = std::floor(t * (5.0f * b + 7.0f) + 1.37f * fi);
    m.offset = {std::sin(3.17f * p + 2.1f * fi) * (half.x + 0.032f), std::cos(4.71f * p + 1.7f * fi) * (half.y + 0.028f),
                std::sin(2.39f * p + 3.3f * fi) * 0.92f * half.z};
    m.scale = {0.6f + 1.1f * a, 0.5f + 0.6f * b, 0.8f + 1.8f * b};
    m.alpha = std::clamp(0.45f + 0.55f * q, 0.0f, 1.0f);
  } else if (k == 55 || k == 58 || k == 60) {
    // phi is the mote's way up, from 0 towards 1 and then over again. With half.y = 0.03 it climbs
    // from -0.006 to just under 0.0955. Alpha is sin(pi × phi), which is zero at both ends, so the
    // jump back down is not seen.
    const float phi = std::fmod((0.35f * b + 0.55f) * t + a, 1.0f);
    m.offset = {0.012f * std::sin(3.5f * t + fi) + (2.0f * a - 1.0f) * (half.x + 0.014f),
                phi * (1.55f * half.y + 0.055f) - 0.2f * half.y, (2.0f * b - 1.0f) * 0.88f * half.z};
    // The axis is divided by its length to make it a unit vector: 4 + 100 + 9 = 113. The other
    // turning style does the same with 25 + 9 + 1 = 35.
    m.turn = glm::rotate(glm::mat4(1.0f), 3.0f * t + fi, vec3(2.0f, 10.0f, 3.0f) / std::sqrt(113.0f));
    m.scale = vec3((0.7f + 0.6f * b) * (0.55f + 0.75f * std::sin(kPi * phi)));
    m.alpha = std::sin(kPi * phi);
  } else {
    // Sixteen motes starting pi / 8 apart make one full circle. b adds up to 0.6 radians a second
    // to a mote's speed, so the even spacing loosens with time. Skin 56 circles faster than the
    // others in this branch.
    const float theta = (0.6f * b + (k == 56 ? 2.6f : 1.7f)) * t + fi * kPi / 8.0f;
    m.offset = {std::cos(theta) * (half.x + 0.022f + 0.014f * a), std::sin(theta) * (half.y + 0.02f + 0.014f * b),
                0.85f * half.z * std::sin(0.85f * t + 0.9f * fi)};
    m.turn = glm::rotate(glm::mat4(1.0f), 1.5f * theta, vec3(5.0f, 3.0f, 1.0f) / std::sqrt(35.0f));
    // w swings between 0 and 1, which takes the scale from 0.65 to 1.3 and alpha from 0.55 to 1.
    const float w = 0.5f + 0.5f * std::sin(5.0f * t + 1.9f * fi);
    m.scale = vec3(0.65f + 0.65f * w);
    m.alpha = 0.55f + 0.45f * w;
  }
  return true;
}

class MythicMotesTest : public SkinApplyTest {
 protected:
  void SetUp() override {
    SkinApplyTest::SetUp();
    looks.AddMaterial({});
    MaterialRecord glow;
    glow.shadingKind = 1;
    glow.color = vec4(1.0f, 0.25f, 0.2f, 0.92f);
    glow.selfIntensity = 8.0f;
    glow.selfExtra = 2.2f;
    glow.extra = vec4(3.0f);
    armory.mythic_material = looks.AddMaterial(glow);
    armory.mythic_mote_mesh = std::make_unique<GpuMesh>();
    armory.mythic_bar_mesh = std::make_unique<GpuMesh>();
    // A body thinner than the floors in y: its half sizes are (0.1, 0.03, 0.2).
    body.boundsMin = vec3(-0.1f, 0.0f, 0.1f);
    body.boundsMax = vec3(0.1f, 0.01f, 0.5f);
    gun.body = &body;
    // The gun is turned as well as moved, so offsets applied on the wrong side of its matrix would
    // land elsewhere and fail the comparison.
    world = glm::translate(glm::mat4(1.0f), vec3(1.0f, 2.0f, 3.0f)) *
            glm::rotate(glm::mat4(1.0f), 0.7f, vec3(0.0f, 1.0f, 0.0f));
  }
  std::vector<DrawItem> Motes(int skin, double t, float strength = 4.2f) {
    std::vector<DrawItem> draws(1);  // a draw already in the list stays
    AddMythicMotes(looks, armory, gun, world, skin, t, 2, 1, 0, strength, draws);
    EXPECT_EQ(draws.front().tag, 0u);
    draws.erase(draws.begin());
    return draws;
  }

  ArmoryModels armory;
  GpuMesh body;
  GunRig gun;
  glm::mat4 world{1.0f};
};

TEST_F(MythicMotesTest, EveryMythicSkinPlacesItsMotesByItsStyle) {
  // The centre comes from the true bounds, (0 + 0.01) / 2 = 0.005 in y, while the half size there
  // is the floor of 0.03 and not the body's own 0.005.
  const vec3 centre(0.0f, 0.005f, 0.3f), half(0.1f, 0.03f, 0.2f);
  for (int k = 54; k <= 63; ++k) {
    for (const float t : {0.4f, 2.35f}) {
      SCOPED_TRACE(fmt::format("skin {} at {}", k, t));
      const std::vector<DrawItem> draws = Motes(k, t);
      std::size_t next = 0;
      for (int i = 0; i < 16; ++i) {
        Mote m;
        // A skipped mote takes up no draw, so next moves only for motes that show, while the tag
        // below still carries the mote's own number i.
        if (!ExpectedMote(k, t, i, half, m)) continue;
        ASSERT_LT(next, draws.size());
        const DrawItem& d = draws[next++];
        EXPECT_EQ(d.tag, 0x4D59544800000000ull + static_cast<std::uint64_t>(i));
        EXPECT_EQ(d.mesh, k == 54 ? armory.mythic_bar_mesh.get() : armory.mythic_mote_mesh.get());
        // Read from the right: scale, turn, move to the mote's place around the body's centre,
        // then apply the gun's own matrix.
        const glm::mat4 want =
            world * glm::translate(glm::mat4(1.0f), centre + m.offset) * m.turn * glm::scale(glm::mat4(1.0f), m.scale);
        for (int c = 0; c < 4; ++c)
          for (int r = 0; r < 4; ++r) EXPECT_NEAR(d.world[c][r], want[c][r], 1e-5f) << "mote " << i;
        EXPECT_NEAR(d.tint.a, m.alpha, 1e-6f) << "mote " << i;
      }
      // Together with the size check inside the loop this fixes the count: no mote is missing and
      // no draw is left over.
      EXPECT_EQ(next, draws.size());
      if (k != 54) {
        EXPECT_EQ(draws.size(), 16u);
      }
    }
  }
  // Skin 54 skips some motes at some time: its count changes.
  std::set<std::size_t> counts;
  for (int step = 0; step < 20; ++step) counts.insert(Motes(54, 0.13f * static_cast<float>(step)).size());
  EXPECT_GT(counts.size(), 1u);
  // Without its bar mesh skin 54 flickers with the mote mesh.
  armory.mythic_bar_mesh.reset();
  for (const DrawItem& d : Motes(54, 0.4f)) EXPECT_EQ(d.mesh, armory.mythic_mote_mesh.get());
}

TEST_F(MythicMotesTest, EachDrawCarriesTheFlagsTheTagAndNothingElse) {
  std::vector<DrawItem> draws;
  AddMythicMotes(looks, armory, gun, world, 57, 1.0f, 1, 1, 0, 190.0f, draws);
  ASSERT_EQ(draws.size(), 16u);
  for (std::size_t i = 0; i < draws.size(); ++i) {
    DrawItem want;  // every field as a new draw has it, but those the mote writes
    want.mesh = armory.mythic_mote_mesh.get();
    // The matrix and the alpha are taken from the draw itself, because the test of the styles
    // checks them against the formulas. The tint stays white, since the colour comes from the
    // shared material.
    want.world = draws[i].world;
    want.tint = vec4(1.0f, 1.0f, 1.0f, draws[i].tint.a);
    want.materialOverride = -1;
    want.hideMask = 1;
    want.unread = 1;
    want.handy = 1;
    want.survival = 0;
    // Skin 57 leaves no mote out, so here the place in the list and the mote's number agree.
    want.tag = 0x4D59544800000000ull + i;
    const DrawItem& d = draws[i];
    EXPECT_EQ(d.flags, 0u);
    EXPECT_EQ(std::memcmp(&d.world, &want.world, sizeof want.world), 0);
    EXPECT_EQ(d.mesh, want.mesh);
    EXPECT_EQ(d.tint, want.tint);
    EXPECT_EQ(d.materialOverride, -1);
    EXPECT_EQ(d.bones, nullptr);
    EXPECT_EQ(d.boneCount, 0u);
    EXPECT_EQ(d.boneStamp, 0u);
    EXPECT_EQ(d.hiddenSubmeshes, want.hiddenSubmeshes);
    EXPECT_EQ(d.visibleGroups, want.visibleGroups);
    EXPECT_EQ(d.emissive, 0.0f);
    EXPECT_EQ(d.hideMask, 1);
    EXPECT_EQ(d.chase, false);
    EXPECT_EQ(d.unread, 1);
    EXPECT_EQ(d.handy, 1);
    EXPECT_EQ(d.survival, 0);
    EXPECT_EQ(d.armExclusion, 0);
    EXPECT_EQ(d.tag, want.tag);
    EXPECT_EQ(d.modelKey, 0u);
    EXPECT_EQ(d.secondKey, 0u);
    EXPECT_EQ(d.viewAttached, 0);
    EXPECT_EQ(d.bodyAttached, 0);
  }
}

TEST_F(MythicMotesTest, TheSharedMaterialGlowsInTheSkinsColour) {
  MaterialRecord want = looks.materials[armory.mythic_material];
  for (const int k : {54, 59}) {
    const double t = 0.8;  // the clock's seconds, taken as a double
    Motes(k, t, 190.0f);
    want.color = vec4(SkinGlowAt(k, t), 0.92f);
    // The strength swings between 0.56 and 1.0 times the value passed in. For skin 59 at 0.8 s it
    // is 0.78 + 0.22 × sin(3.36) = 0.732, so 190 becomes about 139. The sine is taken in double,
    // like the clock; in float the last bits could differ and the byte comparison would fail.
    want.selfIntensity = 190.0f * (0.78f + 0.22f * static_cast<float>(std::sin((k == 54 ? 19.0f : 4.2f) * t)));
    want.selfExtra = 2.2f;
    EXPECT_TRUE(Same(looks.materials[armory.mythic_material], want)) << k;
  }
}

TEST_F(MythicMotesTest, NothingWithoutAMythicSkinABodyAMoteOrItsMaterial) {
  const std::vector<MaterialRecord> before = looks.materials;
  const auto none = [&](const char* why) {
    EXPECT_TRUE(Motes(57, 1.0f).empty()) << why;
    // sets is not reset between the cases, so a write in one of them also shows in the checks that
    // follow.
    EXPECT_EQ(looks.sets, 0) << why;
  };
  EXPECT_TRUE(Motes(12, 1.0f).empty());
  EXPECT_TRUE(Motes(0, 1.0f).empty());
  EXPECT_EQ(looks.sets, 0);
  // Each case takes one thing away and puts it back before the next, so that only the missing
  // piece can explain the empty list.
  gun.body = nullptr;
  none("no body");
  gun.body = &body;
  const std::uint32_t material = armory.mythic_material;
  armory.mythic_material = 0;
  none("no material");
  armory.mythic_material = material;
  armory.mythic_mote_mesh.reset();
  none("no mote mesh");
  armory.mythic_mote_mesh = std::make_unique<GpuMesh>();
  // A material past the table: the motes draw, nothing is written.
  armory.mythic_material = static_cast<std::uint32_t>(looks.materials.size());
  EXPECT_EQ(Motes(57, 1.0f).size(), 16u);
  // The fake counts writes past the table too, so 0 here means the index was checked before
  // SetMaterial could be called.
  EXPECT_EQ(looks.sets, 0);
  for (std::size_t i = 0; i < before.size(); ++i) EXPECT_TRUE(Same(looks.materials[i], before[i]));
}

}  // namespace
}  // namespace hv::game::survival_armory

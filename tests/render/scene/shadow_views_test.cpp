// Shadow caster selection and the atlas placement: the limits, the priority
// rule, the tile search, the records and views made for spot and point
// lights, and the ray-traced shadow word.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "render/scene/frame_constants.h"
#include "render/scene/shadow_views.h"
#include "render/scene/view_record.h"

namespace hv {
namespace {

// Copies the bytes out because the block is plain byte storage with no promise of alignment for T.
// Nothing checks the range: at plus the size of T must stay inside the block.
template <class T>
T Read(const std::vector<std::uint8_t>& block, std::size_t at) {
  T v{};
  std::memcpy(&v, block.data() + at, sizeof v);
  return v;
}

// The index is the light's position in culled.lights, not its rank among the chosen casters.
std::size_t Record(std::uint32_t i) { return kLightRecordsOffset + static_cast<std::size_t>(i) * kLightRecordBytes; }

// Culled lights with their records, all seen from the origin.
struct Lights {
  std::vector<SceneLight> storage;
  // Entry i of lights, entry i of bounds and light record i in block all describe the same light;
  // Cull fills the three together.
  CulledLights culled;
  std::vector<std::uint8_t> block = std::vector<std::uint8_t>(kFrameConstantsBytes, 0);
  ViewSetup camera;  // zero frustum: every box is in view

  // The reference is good only until the next Add, which may move the storage. Brightness goes
  // into all three colour channels, so the colour sum that scoring uses is three times this value.
  SceneLight& Add(const std::string& name, glm::vec3 at, float brightness, bool spot = false) {
    SceneLight l;
    l.name = name;
    l.position = at;
    l.colour = glm::vec3(brightness);
    l.castShadow = 1;
    l.outerRange = 2.0f;
    l.spot = spot ? 1 : 0;
    l.direction = {0, 0, -1};
    l.up = {0, 1, 0};
    l.coneCosine = 0.5f;
    l.shadowConeAngle = 1.0f;
    l.innerRange = 0.1f;
    storage.push_back(l);
    return storage.back();
  }
  // Culls every light in (after all Add calls: the pointers stay valid).
  void Cull() {
    culled.Clear();
    for (const SceneLight& l : storage) {
      // The list's size before the push is the index of the light about to be added, which keeps
      // record and pointer in step.
      WriteLightRecord(block, static_cast<std::uint32_t>(culled.lights.size()), l, glm::vec3(1.0f), false);
      culled.lights.push_back(&l);
      culled.bounds.push_back(LightBox(l));
    }
  }
  ShadowCasterInputs Inputs(std::map<std::string, std::string>* reasons = nullptr) {
    ShadowCasterInputs in;
    in.lights = &culled;
    in.frameConstants = block;
    in.view = &camera;
    in.reasons = reasons;
    return in;
  }
  // Keeps the order of the candidates, so comparing names also checks the ranking.
  std::vector<std::string> Names(const std::vector<ShadowCandidate>& chosen) const {
    std::vector<std::string> out;
    for (const ShadowCandidate& c : chosen) out.push_back(culled.lights[c.light]->name);
    return out;
  }
};

TEST(ShadowViews, Limits) {
  struct Case {
    bool more, legacy;
    std::uint32_t normal, total;
  };
  // The legacy flag wins over the other one: with it set, both values of more give 4 and 12.
  const Case cases[] = {{false, false, 3, 8}, {true, false, 10, 15}, {false, true, 4, 12}, {true, true, 4, 12}};
  for (const Case& c : cases) {
    const ShadowLimits l = CameraShadowLimits(c.more, c.legacy);
    EXPECT_EQ(l.normal, c.normal);
    EXPECT_EQ(l.total, c.total);
  }
  EXPECT_EQ(kMirrorShadowLimits.normal, 2u);
  EXPECT_EQ(kMirrorShadowLimits.total, 4u);
}

TEST(ShadowViews, ScoresLimitsAndReasons) {
  Lights f;
  f.Add("far", {0, 0, -10}, 1.0f);
  f.Add("near", {0, 0, -2}, 1.0f);
  f.Add("mid", {0, 0, -4}, 1.0f);
  f.Add("mid2", {0, 0, -5}, 1.0f);
  f.Add("off", {0, 0, -1}, 1.0f).castShadow = 0;
  // The exclusion is a mask of views: 1 hides a light from the default camera and 2 from a view
  // whose viewMask is 2, as the two selections below show.
  f.Add("hidden", {0, 0, -1}, 1.0f).viewExclusion = 1;
  f.Add("mirror only", {0, 0, -1}, 1.0f).viewExclusion = 2;
  f.Cull();
  // Shadow LOD 0 for "far": its record's shadow strength.
  const float zero = 0.0f;
  // This must follow Cull, which writes the record and would overwrite the zero. It also shows
  // that selection takes the strength from the constants block and not from the SceneLight.
  std::memcpy(f.block.data() + Record(0) + kLightRecordScales + 8, &zero, sizeof zero);

  std::map<std::string, std::string> reasons;
  std::vector<ShadowCandidate> sorted;
  ShadowCasterInputs in = f.Inputs(&reasons);
  in.sortedOut = &sorted;
  std::vector<ShadowCandidate> chosen;
  // All colour sums are 3, so the scores at distances 1, 2, 4 and 5 are 3, 0.75, 0.1875 and 0.12.
  // A normal limit of 2 keeps the first two.
  SelectShadowCasters(in, 2, 8, chosen);
  EXPECT_EQ(f.Names(chosen), (std::vector<std::string>{"mirror only", "near"}));
  // The sorted list is taken before the limits apply, so it still holds mid and mid2, but not the
  // lights that were ruled out.
  EXPECT_EQ(f.Names(sorted), (std::vector<std::string>{"mirror only", "near", "mid", "mid2"}));
  EXPECT_EQ(reasons["far"], "shadow LOD scale 0");
  EXPECT_EQ(reasons["off"], "no castShadow");
  EXPECT_EQ(reasons["hidden"], "hidden in the view");
  // Only the start of the text is compared, because the score follows it.
  EXPECT_EQ(reasons["mid"].rfind("over the normal limit (score ", 0), 0u) << reasons["mid"];
  // Score: colour sum over the squared distance.
  EXPECT_NEAR(sorted[1].score, 3.0f / 4.0f, 1e-6f);

  // The total limit.
  reasons.clear();
  SelectShadowCasters(in, 8, 2, chosen);
  EXPECT_EQ(chosen.size(), 2u);
  EXPECT_EQ(reasons["mid"], "over the total limit");

  // Reasons belong to the camera view only.
  ViewSetup mirror;
  mirror.viewMask = 2;
  in.view = &mirror;
  reasons.clear();
  SelectShadowCasters(in, 2, 4, chosen);
  EXPECT_TRUE(reasons.empty());
  // The masks now work the other way round: "hidden" is visible to this view and "mirror only" is
  // not. The normal limit of 2 again cuts the list after "near".
  EXPECT_EQ(f.Names(chosen), (std::vector<std::string>{"hidden", "near"}));
  EXPECT_EQ(chosen[0].viewMask, 2);
}

TEST(ShadowViews, PriorityAndTies) {
  Lights f;
  f.Add("a", {0, 0, -3}, 1.0f);
  f.Add("b", {0, 0, -3}, 1.0f);  // ties with a: culled order
  f.Add("urgent", {0, 0, -9}, 1.0f).shadowPriority = 0x80;
  // Also at distance 3, so it scores the same 1/3 as a and b. As the third of them in culled order
  // it is the one that the normal limit of 2 drops.
  f.Add("c", {3, 0, 0}, 1.0f);
  // This has the highest score of all, 3, yet it ranks behind every 0x40 light and finds the
  // normal limit already used up.
  f.Add("low", {0, 0, -1}, 1.0f).shadowPriority = 0x41;
  f.Cull();
  std::vector<ShadowCandidate> chosen;
  SelectShadowCasters(f.Inputs(), 2, 8, chosen);
  // Priority 0x40 first by score, then 0x41, then the uncounted 0x80.
  EXPECT_EQ(f.Names(chosen), (std::vector<std::string>{"a", "b", "urgent"}));
  // The total limit does count 0x80 lights. As they are ranked last, "urgent" is the one to go
  // when the total is 2.
  SelectShadowCasters(f.Inputs(), 2, 2, chosen);
  EXPECT_EQ(f.Names(chosen), (std::vector<std::string>{"a", "b"}));
}

// Every ordered comparison with NaN is false, so sorting on the bare score would have no
// consistent order. The light must rank as the lowest, although it is the nearest, and it is still
// chosen when the limits leave room.
TEST(ShadowViews, BrokenColourRanksLast) {
  Lights f;
  f.Add("a", {0, 0, -3}, 1.0f);
  f.Add("nan", {0, 0, -1}, NAN);
  f.Add("b", {0, 0, -2}, 1.0f);
  f.Cull();
  std::vector<ShadowCandidate> chosen;
  SelectShadowCasters(f.Inputs(), 3, 8, chosen);
  EXPECT_EQ(f.Names(chosen), (std::vector<std::string>{"b", "a", "nan"}));
}

TEST(ShadowViews, ThreePointsAndASpotFillTheAtlas) {
  Lights f;
  f.Add("p1", {0, 0, -2}, 4.0f);
  f.Add("spot", {0, 0, -2}, 1.0f, true);
  f.Add("p2", {0, 0, -2}, 3.0f);
  f.Add("p3", {0, 0, -2}, 2.0f);
  f.Cull();
  std::vector<ShadowCandidate> chosen;
  // At equal distance the brightness decides, so the order is p1, p2, p3, spot, with scores 3,
  // 2.25, 1.5 and 0.75.
  SelectShadowCasters(f.Inputs(), 10, 15, chosen);
  ASSERT_EQ(chosen.size(), 4u);

  // Two view records count as taken already, so the new ones are 2 to 8 and the count ends at 2 +
  // 7 = 9.
  std::uint32_t viewCount = 2;
  std::vector<ShadowView> views;
  ShadowAtlasInputs atlas{f.block, &f.culled, 4096, false};
  PlaceShadowViews(atlas, chosen, viewCount, views);
  ASSERT_EQ(views.size(), 7u);
  EXPECT_EQ(viewCount, 9u);
  struct Tile {
    std::uint32_t light;
    std::int32_t x, y;
    std::uint32_t cull;
  };
  // The first column is the culled index, so the spot is light 1 although it is placed last. Each
  // point light takes two neighbouring tiles with opposite cull modes; the spot takes one.
  const Tile want[] = {{0, 0, 0, 2},    {0, 1024, 0, 1},    {2, 2048, 0, 2}, {2, 3072, 0, 1},
                       {3, 0, 1024, 2}, {3, 1024, 1024, 1}, {1, 2048, 1024, 1}};
  for (std::size_t i = 0; i < views.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(views[i].lightIndex, want[i].light);
    EXPECT_EQ(views[i].tileX, want[i].x);
    EXPECT_EQ(views[i].tileY, want[i].y);
    EXPECT_EQ(views[i].tileWidth, 1024u);
    EXPECT_EQ(views[i].cullMode, want[i].cull);
    EXPECT_EQ(views[i].viewIndex, 2u + i);
  }
  EXPECT_EQ(views[6].frustumTest, 1);
  EXPECT_EQ(views[0].frustumTest, 0);
  EXPECT_EQ(Read<std::int32_t>(f.block, Record(0) + kLightRecordInfo), 0);
  // The word holds the index of the light's first tile, counted along rows of four: p3 starts at
  // column 0 of row 1, which is 4, and the spot at column 2 of row 1, which is 6.
  EXPECT_EQ(Read<std::int32_t>(f.block, Record(3) + kLightRecordInfo), 4);
  EXPECT_EQ(Read<std::int32_t>(f.block, Record(1) + kLightRecordInfo), 6);
  // The rectangle is x, y, width and height divided by the atlas size of 4096. For p3 the width
  // spans both tiles, 2048 / 4096 = 0.5; the spot's spans one, 0.25.
  EXPECT_EQ(Read<glm::vec4>(f.block, Record(3) + kLightRecordAtlas), glm::vec4(0.0f, 0.25f, 0.5f, 0.25f));
  EXPECT_EQ(Read<glm::vec4>(f.block, Record(1) + kLightRecordAtlas), glm::vec4(0.5f, 0.25f, 0.25f, 0.25f));

  // Point light: translation matrix, cone terms and the two hemisphere records.
  const float farPrime = 2.0f * 1.0019569f;
  EXPECT_EQ(Read<glm::mat4>(f.block, Record(0) + kLightRecordShadowMatrix),
            glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 2)));
  const glm::vec4 cone = Read<glm::vec4>(f.block, Record(0) + kLightRecordCone);
  EXPECT_FLOAT_EQ(cone.x, 2.0f - farPrime);
  EXPECT_FLOAT_EQ(cone.y, 0.5f);
  EXPECT_FLOAT_EQ(cone.z, 1.0f / farPrime);
  EXPECT_EQ(cone.w, -1.0f);
  // Both records of a point light share its position; only the sign in w tells the two halves
  // apart.
  EXPECT_EQ(ReadViewVec4(f.block, 2, kViewRecordEye), glm::vec4(0, 0, -2, -1));
  EXPECT_EQ(ReadViewVec4(f.block, 3, kViewRecordEye), glm::vec4(0, 0, -2, 1));
  EXPECT_EQ(ReadViewMatrix(f.block, 2, kViewRecordViewProjection), glm::mat4(1.0f));
  EXPECT_FLOAT_EQ(ReadViewVec4(f.block, 2, 272).x, 1.0f / farPrime);
  EXPECT_EQ(ReadViewVec4(f.block, 2, kViewRecordProjectionScale), glm::vec4(1, 1, 0.05f, 2.0f));

  // Spot: its record's matrix is the half-texel shifted view-projection.
  const glm::mat4 view = glm::lookAtRH(glm::vec3(0, 0, -2), glm::vec3(0, 0, -3), glm::vec3(0, 1, 0));
  // Matrices are compared exactly, so the expected value must be built by the same calls in the
  // same order; an equivalent formula could differ in the last bits.
  const glm::mat4 vp = PerspectiveReverseZ(1.0f, 0.1f, 2.0f) * view;
  EXPECT_EQ(ReadViewMatrix(f.block, 8, kViewRecordViewProjection), vp);
  EXPECT_EQ(ReadViewMatrix(f.block, 8, kViewRecordForwardView), view);
  glm::mat4 shift(1.0f);
  // Clip space is 2 wide over a tile of 1024 texels, so half a texel is 1/1024. The shift
  // multiplies from the left and so acts after the projection. Only the light record has it; the
  // view record keeps the plain matrix.
  shift[3][0] = shift[3][1] = 1.0f / 1024.0f;
  EXPECT_EQ(Read<glm::mat4>(f.block, Record(1) + kLightRecordShadowMatrix), shift * vp);
  EXPECT_EQ(ReadViewVec4(f.block, 8, kViewRecordUp), glm::vec4(0, 1, 0, 1));
}

TEST(ShadowViews, FullAtlasAndViewLimit) {
  Lights f;
  // Each light is one unit farther than the one before, so the ranking follows the index and p8 is
  // the first to find no tile.
  for (int i = 0; i < 10; ++i) f.Add("p" + std::to_string(i), {0, 0, -2.0f - static_cast<float>(i)}, 1.0f);
  f.Cull();
  std::vector<ShadowCandidate> chosen;
  SelectShadowCasters(f.Inputs(), 10, 15, chosen);
  std::uint32_t viewCount = 0;
  std::vector<ShadowView> views;
  PlaceShadowViews({f.block, &f.culled, 2048, false}, chosen, viewCount, views);
  EXPECT_EQ(views.size(), 16u);  // eight point lights fill the sixteen tiles
  EXPECT_EQ(Read<std::int32_t>(f.block, Record(8) + kLightRecordInfo), -1);

  views.clear();
  viewCount = 62;  // one more record may be made, then no more
  // The first call has already cut chosen down to the eight placed lights, with p0 still in front.
  // From a count of 62, p0 gets both of its views and no other light gets any.
  PlaceShadowViews({f.block, &f.culled, 2048, false}, chosen, viewCount, views);
  EXPECT_EQ(views.size(), 2u);
}

// Casters past a full atlas or the view record limit get no tile: they
// leave the selected list and keep the record of a light without a shadow
// (index -1, no atlas rectangle, the identity matrix); the placed ones get
// their tiles as before.
TEST(ShadowViews, CastersWithoutATileLeaveTheSelection) {
  struct Case {
    const char* what;
    int spots;
    int points;
    std::uint32_t firstView;
    std::size_t placed;
    // A point light uses two tiles, so caster 3 starts at tile 6; a spot uses one, so caster 3
    // sits at tile 3.
    std::int32_t tileStep;  // tile index of placed caster k: k times this
  };
  const Case cases[] = {
      {"seventeen spots in sixteen tiles", 17, 0, 0, 16, 1},
      {"nine point lights in eight pairs", 0, 9, 0, 8, 2},
      {"records for three more views", 5, 0, 60, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Lights f;
    std::vector<std::string> names;
    for (int i = 0; i < c.spots + c.points; ++i) {
      names.push_back("l" + std::to_string(i));
      f.Add(names.back(), {0, 0, -2}, 40.0f - static_cast<float>(i), i < c.spots);  // brightest first
    }
    f.Cull();
    std::vector<ShadowCandidate> chosen;
    // Limits of 32 exceed the 17 lights of the largest case, so only the placement can drop a
    // caster.
    SelectShadowCasters(f.Inputs(), 32, 32, chosen);
    ASSERT_EQ(chosen.size(), names.size());

    std::uint32_t viewCount = c.firstView;
    std::vector<ShadowView> views;
    PlaceShadowViews({f.block, &f.culled, 4096, false}, chosen, viewCount, views);
    // Placement shortens the caller's list in place, and what remains is the brightest casters in
    // their old order.
    EXPECT_EQ(f.Names(chosen), std::vector<std::string>(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(c.placed)));
    EXPECT_EQ(views.size(), c.placed * (c.points > 0 ? 2 : 1));
    for (std::uint32_t i = 0; i < names.size(); ++i) {
      SCOPED_TRACE(names[i]);
      const std::int32_t info = Read<std::int32_t>(f.block, Record(i) + kLightRecordInfo);
      if (i < c.placed) {
        EXPECT_EQ(info, static_cast<std::int32_t>(i) * c.tileStep);
        // Even the caster at tile 0 differs from all zeros, because its width and height are not
        // zero.
        EXPECT_NE(Read<glm::vec4>(f.block, Record(i) + kLightRecordAtlas), glm::vec4(0.0f));
      } else {
        EXPECT_EQ(info, -1);
        EXPECT_EQ(Read<glm::vec4>(f.block, Record(i) + kLightRecordAtlas), glm::vec4(0.0f));
        EXPECT_EQ(Read<glm::mat4>(f.block, Record(i) + kLightRecordShadowMatrix), glm::mat4(1.0f));
      }
    }
  }
}

TEST(ShadowViews, PerspectiveReverseZ) {
  // The angle is a right angle, so both scales have size 1; y is negated. Depth runs backwards:
  // the near distance 1 maps to 1 and the far distance 3 to 0.
  const glm::mat4 p = PerspectiveReverseZ(1.5707964f, 1.0f, 3.0f);
  EXPECT_NEAR(p[0][0], 1.0f, 1e-6f);
  EXPECT_NEAR(p[1][1], -1.0f, 1e-6f);
  const glm::vec4 nearPoint = p * glm::vec4(0, 0, -1, 1);
  const glm::vec4 farPoint = p * glm::vec4(0, 0, -3, 1);
  EXPECT_FLOAT_EQ(nearPoint.z / nearPoint.w, 1.0f);
  EXPECT_NEAR(farPoint.z / farPoint.w, 0.0f, 1e-6f);
}

TEST(ShadowViews, RayTracedWord) {
  // The first argument sits above the low byte and the second in it, with one mode bit on top: 16
  // * 256 + 1 + 65536 = 69633. When the flag is true, a last argument of 5 selects 524288, while 0
  // and -1 select 131072.
  EXPECT_EQ(RayTracedShadowWord(16, 1, false, 0), 16 * 256 | 1 | 65536);
  EXPECT_EQ(RayTracedShadowWord(0, 32, true, 0), 32 | 131072);
  EXPECT_EQ(RayTracedShadowWord(32, 2, true, 5), 32 * 256 | 2 | 524288);
  EXPECT_EQ(RayTracedShadowWord(16, 1, true, -1), 16 * 256 | 1 | 131072);
}

TEST(ShadowViews, SettingsFromTheEnvironment) {
  EXPECT_EQ(ReadShadowSettings(nullptr, nullptr).tracePeriod, 0u);
  EXPECT_EQ(ReadShadowSettings("7", nullptr).tracePeriod, 7u);
  // The text "1" does not mean a period of 1: it gives 120, as does text that is not a number.
  EXPECT_EQ(ReadShadowSettings("1", nullptr).tracePeriod, 120u);
  EXPECT_EQ(ReadShadowSettings("abc", nullptr).tracePeriod, 120u);
  EXPECT_TRUE(ReadShadowSettings(nullptr, "1").legacy);
  // The match is exact, so a trailing space leaves the setting off.
  EXPECT_FALSE(ReadShadowSettings(nullptr, "1 ").legacy);
}

}  // namespace
}  // namespace hv

/*
 * Tests the baking of weapon skins onto model parts, from whole bakes in the cache down to single
 * painted bytes. The cache tests call BakeSkin and SetSlotBake against a counting texture table
 * and a clock moved by hand, then read the log, the cache entries and the table's counts. They
 * share one process-wide bake cache, so the fixture empties it around each test. The lower-level
 * tests build a texel map with BuildBakeMap, hand it to PaintBake and compare the result with
 * values worked out here independently. The last test hashes painted bytes against recorded
 * numbers, so a change in the output of one skin shows up even where no other test looks.
 */
#include "game/survival/armory/skin_bake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "../../../formats/image/png_fixture.h"
#include "game/survival/armory/armory_catalogue.h"
#include "game/survival/armory/mythic_frame.h"
#include "game/survival/armory/skin_painter.h"
#include "mods/modset/overrides.h"
#include "support/common/log_capture.h"

namespace hv::game::survival_armory {
namespace {

using glm::vec2;
using glm::vec3;

// Counts Create, AddRef and Release and notes what each Create was handed;
// the Create calls numbered in `refused` (0 the first) fail as when video
// memory or the texture table is full, and are not noted.
class CountingTable final : public BakeTextureTable {
 public:
  struct Made {
    std::string name;
    gpu::Format format = gpu::Format::UNDEFINED;
    // Side of each mip level handed over, largest first; a chain down to 1 from 1024 has eleven
    // entries.
    std::vector<std::uint32_t> sides;
    // Value of the table's releasable counter while this Create ran. It has to be noted during the
    // call, since the counter is back at 0 by the time a test can look.
    int releasableAtCreate = 0;
    std::uint32_t index = 0;
  };
  std::uint32_t Create(std::string_view name, gpu::Format format, std::span<const TextureLevel> levels) override {
    // The call is counted before it is judged, so refused calls use up a number too. With
    // `refused` = {1}, the first Create succeeds, the second returns 0, and a retry's calls are
    // numbers 2 and 3.
    if (refused.contains(calls++)) return 0;
    Made& m = made.emplace_back();
    m.name = std::string(name);
    m.format = format;
    for (const TextureLevel& l : levels) {
      // Levels must be square with four tightly packed bytes per texel: a 512 level has a size of
      // 512 x 512 x 4 = 1048576.
      EXPECT_EQ(l.width, l.height);
      EXPECT_EQ(l.size, std::uint64_t{l.width} * l.height * 4);
      m.sides.push_back(l.width);
    }
    m.releasableAtCreate = releasable;
    // Numbers are handed out once and not reused after a Release, so two different indices in a
    // test prove two different creations. Starting at 100 keeps a real index apart from 0, the
    // value for failure.
    m.index = next++;
    return m.index;
  }
  std::uint32_t AddRef(std::uint32_t index) override {
    ++refs[index];
    return index;
  }
  std::uint64_t Release(std::uint32_t index) override {
    ++releases[index];
    // AddRef and Release share this count: 1 means held, 0 means given back. A release without a
    // matching AddRef would show as -1.
    --refs[index];
    return 1;
  }
  int& ReleasableCreations() override { return releasable; }

  // Finds the first texture made under the name, which matters when a retry makes the same name
  // twice. The pointer leads into `made`, so a later Create may leave it dangling.
  const Made* Named(const std::string& name) const {
    for (const Made& m : made) {
      if (m.name == name) return &m;
    }
    return nullptr;
  }

  std::set<int> refused;
  int calls = 0;
  std::vector<Made> made;
  std::map<std::uint32_t, int> refs;
  // Written by Release alone. Unlike `refs`, which tests read with [] and so may fill with zero
  // entries, this map can be compared whole against the expected releases.
  std::map<std::uint32_t, int> releases;
  int releasable = 0;
  std::uint32_t next = 100;
};

// One triangle over a corner of texture space: small, so a 1024 bake paints
// few texels.
SkinBakeSource SmallSource(const std::string& name = "Slide_412", int channel = 0) {
  // The legs are 0.01 of texture space, about ten texels of a 1024 bake. The channel picks the
  // kind of surface: 0 is the metal, the one that gets animated frames.
  SkinBakeSource s;
  s.name = name;
  s.channel = channel;
  s.positions = {{0.0f, 0.0f, 0.0f}, {0.02f, 0.0f, 0.0f}, {0.0f, 0.02f, 0.0f}};
  s.normals = {{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}};
  s.uvs = {{0.0f, 0.0f}, {0.01f, 0.0f}, {0.0f, 0.01f}};
  return s;
}

// A triangle whose texel box covers every texel of [0,1)^2 and more, lying in
// the plane z = 0 with positions (u, v, 0) times `scale`.
SkinBakeSource CoveringSource(vec3 normal = {0.0f, 0.0f, 1.0f}, float scale = 1.0f) {
  SkinBakeSource s;
  s.name = "Cover_1";
  // The long side runs along u + v = 2.09. The far corner (1, 1) has the sum 2, so it still lies
  // inside, and the other two sides start 0.01 before the square.
  s.uvs = {{-0.01f, -0.01f}, {2.1f, -0.01f}, {-0.01f, 2.1f}};
  // Positions follow the uvs linearly, so the position a texel should get is its centre's (u, v)
  // times `scale`.
  for (const vec2& uv : s.uvs) s.positions.push_back(vec3(uv.x, uv.y, 0.0f) * scale);
  s.normals = {normal, normal, normal};
  return s;
}

// Expected colours go through the same rounding as the painted ones; BakeByte itself is checked
// against fixed numbers in TexelBytesClampAndNanGivesZero.
std::uint8_t Byte(float v) { return BakeByte(v); }

// Gives each cache test an empty cache, its own table and a clock that stands still until the test
// changes now_. Delays can thus be tested to the nanosecond without waiting.
class SkinBakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetBakeCacheForTesting();
    // The callback holds `this` and reads now_ at call time, so a test moves the clock by
    // assigning to now_.
    SetBakeClockForTesting([this] { return now_; });
  }
  void TearDown() override {
    ResetBakeCacheForTesting();
    // The clock callback points into this fixture and has to go before the fixture is destroyed,
    // or a later bake would read a dead object.
    SetBakeClockForTesting({});
  }

  // Nanoseconds: the tests start at 1000 s.
  std::int64_t now_ = 1'000'000'000'000;
  CountingTable table_;
};

TEST_F(SkinBakeTest, SkinZeroOrNoTrianglesBakesNothing) {
  const SkinBakeSource empty = [] {
    SkinBakeSource s;
    s.name = "Empty_3";
    return s;
  }();
  struct Case {
    int skin;
    const SkinBakeSource* source;
  };
  const SkinBakeSource small = SmallSource();
  // Zero and a negative id stand for no skin; the third case has a real skin but no vertices. All
  // three ask for animation as well, so the frames must stay 0 too.
  for (const Case& c : {Case{0, &small}, Case{-5, &small}, Case{12, &empty}}) {
    test::LogCapture log;
    const BakeTextures t = BakeSkin(table_, *c.source, c.skin, true);
    EXPECT_EQ(t.albedo, 0);
    EXPECT_EQ(t.srm, 0);
    for (const std::int32_t f : t.frames) EXPECT_EQ(f, 0);
    EXPECT_TRUE(log.LinesStartingWith("survival:").empty());
  }
  EXPECT_TRUE(table_.made.empty());
  EXPECT_EQ(BakedTotal(), 0);
}

TEST_F(SkinBakeTest, FirstBakeCreatesTwoReleasableChainsThenHits) {
  const SkinBakeSource src = SmallSource();
  const std::string key = "survival_bake_12_Slide_412";
  test::LogCapture log;
  // Call 0 makes the albedo and call 1 the srm, an order the tests with refused creations build
  // on.
  const BakeTextures t = BakeSkin(table_, src, 12, false);
  ASSERT_EQ(table_.made.size(), 2u);
  const std::vector<std::uint32_t> sides = {1024, 512, 256, 128, 64, 32, 16, 8, 4, 2, 1};
  const CountingTable::Made& a = table_.made[0];
  const CountingTable::Made& s = table_.made[1];
  EXPECT_EQ(a.name, key + "_a");
  EXPECT_EQ(static_cast<int>(a.format), 43);
  EXPECT_EQ(s.name, key + "_s");
  EXPECT_EQ(static_cast<int>(s.format), 37);
  EXPECT_EQ(a.sides, sides);
  EXPECT_EQ(s.sides, sides);
  // The counter stood at 1 while both textures were made and is 0 again afterwards. If it stayed
  // raised, later creations unrelated to baking would be counted as releasable too.
  EXPECT_EQ(a.releasableAtCreate, 1);
  EXPECT_EQ(s.releasableAtCreate, 1);
  EXPECT_EQ(table_.releasable, 0);
  // The cache holds one table reference on each texture. This is apart from BakeEntry::references,
  // which counts the slots showing the bake and is still 0 below.
  EXPECT_EQ(table_.refs[a.index], 1);
  EXPECT_EQ(table_.refs[s.index], 1);
  EXPECT_EQ(t.albedo, static_cast<std::int32_t>(a.index));
  EXPECT_EQ(t.srm, static_cast<std::int32_t>(s.index));
  const BakeEntry* e = FindBake(key);
  ASSERT_NE(e, nullptr);
  // The counted size is the two top levels plus a third for the mips, rounded down: 2 x 1024 x
  // 1024 x 4 x 4/3 = 11184810. The levels really add up to 11184808, so summing them would not
  // match this figure.
  EXPECT_EQ(e->bytes, 11184810);
  EXPECT_EQ(BakedTotal(), 11184810);
  EXPECT_EQ(e->references, 0);
  EXPECT_EQ(log.LinesStartingWith("survival:"),
            std::vector<std::string>{"survival: skin 12 baked onto Slide_412 (1 triangles) in 0 ms, 10 MB baked"});

  // Copied out now, as the next call may rewrite the entry that `e` points to.
  const std::uint64_t firstUse = e->last_use;
  const std::uint64_t painted = BakePainterCalls();
  const BakeTextures again = BakeSkin(table_, src, 12, true);  // not mythic: the flag changes nothing
  EXPECT_EQ(BakePainterCalls(), painted);
  EXPECT_EQ(table_.made.size(), 2u);
  EXPECT_EQ(again.albedo, t.albedo);
  EXPECT_EQ(again.srm, t.srm);
  // The test clock has not moved between the two calls, yet last_use must grow. It therefore
  // cannot be a reading of that clock; with equal values the order of letting go would be
  // undecided.
  EXPECT_GT(FindBake(key)->last_use, firstUse);
  EXPECT_EQ(log.LinesStartingWith("survival:").size(), 1u);
}

TEST_F(SkinBakeTest, MythicFramesOnlyOnMetal) {
  const int mythic = 54;
  // Guards the test's premise: were this skin no longer mythic in the catalogue, the frame checks
  // below would fail for a misleading reason.
  ASSERT_EQ(SkinById(mythic).rarity, SkinRarity::Mythic);
  const SkinBakeSource metal = SmallSource("Slide_412", 0);
  // The still pair is baked first, so that the animated call has to add frames to an existing
  // entry and keep its two textures.
  const BakeTextures still = BakeSkin(table_, metal, mythic, false);
  ASSERT_EQ(table_.made.size(), 2u);
  // Held by pointer so that this capture can be ended partway, before the loop below opens its
  // own.
  auto log = std::make_unique<test::LogCapture>();
  const BakeTextures animated = BakeSkin(table_, metal, mythic, true);
  EXPECT_EQ(animated.albedo, still.albedo);
  EXPECT_EQ(animated.srm, still.srm);
  ASSERT_EQ(table_.made.size(), 14u);
  const std::string key = "survival_bake_54_Slide_412";
  for (int f = 0; f < 12; ++f) {
    // Creations 0 and 1 are the still pair, so frame f is creation 2 + f.
    const CountingTable::Made& m = table_.made[static_cast<std::size_t>(2 + f)];
    EXPECT_EQ(m.name, fmt::format("{}_f{}", key, f));
    EXPECT_EQ(m.format, gpu::Format::R8G8B8A8_SRGB);
    EXPECT_EQ(m.sides.front(), 512u);
    EXPECT_EQ(m.sides.size(), 10u);
    EXPECT_EQ(animated.frames[static_cast<std::size_t>(f)], static_cast<std::int32_t>(m.index));
    EXPECT_EQ(table_.refs[m.index], 1);
  }
  // Twelve frames of 512 x 512 x 4 bytes plus a third for mips: 12 x 1048576 x 4/3 = 16777216.
  // With the still pair that makes 27962026 bytes, which the log line below shows as 26 MB.
  EXPECT_EQ(FindBake(key)->bytes, 11184810 + 16777216);
  EXPECT_EQ(BakedTotal(), 11184810 + 16777216);
  EXPECT_EQ(log->LinesStartingWith("survival:"),
            std::vector<std::string>{"survival: skin 54 baked onto Slide_412 (1 triangles, animated) in 0 ms, 26 MB baked"});
  log.reset();
  // A third, animated call is a hit.
  BakeSkin(table_, metal, mythic, true);
  EXPECT_EQ(table_.made.size(), 14u);

  // Grip and accent parts of a mythic skin get the still pair alone. The log line still says
  // "animated", as it follows the request and not the textures made.
  for (const int channel : {1, 2}) {
    const SkinBakeSource other = SmallSource(fmt::format("Grip_{}", channel), channel);
    test::LogCapture lines;
    const std::size_t before = table_.made.size();
    const BakeTextures t = BakeSkin(table_, other, mythic, true);
    EXPECT_EQ(table_.made.size(), before + 2) << channel;
    for (const std::int32_t f : t.frames) EXPECT_EQ(f, 0);
    EXPECT_EQ(lines.LinesStartingWith("survival:").size(), 1u);
    EXPECT_TRUE(lines.Contains(fmt::format("baked onto Grip_{} (1 triangles, animated)", channel)));
    // Without frames to show for it, the entry must still count as complete, or every animated
    // draw of this part would try to bake again.
    BakeSkin(table_, other, mythic, true);
    EXPECT_EQ(table_.made.size(), before + 2) << channel;
  }
}

// A still bake whose albedo or srm cannot be created gives back what it
// made, is neither cached nor counted, and is painted again only after the
// retry delay, when it succeeds.
TEST_F(SkinBakeTest, StillBakeWithoutItsTexturesIsRetriedLater) {
  const SkinBakeSource src = SmallSource();
  const std::string key = "survival_bake_5_Slide_412";
  // Both textures refused, then the albedo alone, then the srm alone. The last two leave one
  // texture made, which must not leak.
  for (const std::set<int>& refused : {std::set<int>{0, 1}, std::set<int>{0}, std::set<int>{1}}) {
    SCOPED_TRACE(::testing::PrintToString(refused));
    // The cache goes together with the table. The new table counts from 100 again, and an entry
    // left from the previous round would be a hit that makes no Create at all.
    ResetBakeCacheForTesting();
    table_ = CountingTable{};
    table_.refused = refused;
    test::LogCapture log;
    const BakeTextures failed = BakeSkin(table_, src, 5, false);
    EXPECT_EQ(failed.albedo, 0);
    EXPECT_EQ(failed.srm, 0);
    EXPECT_EQ(FindBake(key), nullptr);
    EXPECT_EQ(BakedTotal(), 0);
    // A texture made by the failed try must end without a holder; for {0} that is the srm, for {1}
    // the albedo.
    for (const CountingTable::Made& m : table_.made) EXPECT_EQ(table_.refs[m.index], 0) << m.name;
    // The whole log is compared, so a failed bake may not report success as well.
    EXPECT_EQ(log.LevelLines(), std::vector<std::string>{
                                    "warn survival: skin 5 not baked onto Slide_412: its textures could not be created"});

    // Asked again within the delay: nothing painted or created.
    const std::uint64_t painted = BakePainterCalls();
    // Exactly at the delay the bake is still held back, and one nanosecond later it is tried. The
    // ask in between must not restart the wait, or a part drawn each frame would never be retried.
    now_ += kBakeRetryDelayNs;
    EXPECT_EQ(BakeSkin(table_, src, 5, false).albedo, 0);
    EXPECT_EQ(BakePainterCalls(), painted);
    // Two calls even where the albedo was refused: the srm is attempted regardless of how the
    // first creation went.
    EXPECT_EQ(table_.calls, 2);

    now_ += 1;
    const BakeTextures baked = BakeSkin(table_, src, 5, false);
    // The retry's calls are numbers 2 and 3, which no `refused` set here contains.
    EXPECT_EQ(table_.calls, 4);
    ASSERT_NE(baked.albedo, 0);
    // The last two made: a texture made by the failed try was given back.
    ASSERT_GE(table_.made.size(), 2u);
    const CountingTable::Made& a = table_.made[table_.made.size() - 2];
    EXPECT_EQ(a.name, key + "_a");
    EXPECT_EQ(baked.albedo, static_cast<std::int32_t>(a.index));
    EXPECT_EQ(baked.srm, static_cast<std::int32_t>(table_.made.back().index));
    ASSERT_NE(FindBake(key), nullptr);
    EXPECT_EQ(BakedTotal(), 11184810);
    EXPECT_TRUE(log.Contains("survival: skin 5 baked onto Slide_412"));
    EXPECT_EQ(BakeSkin(table_, src, 5, false).albedo, baked.albedo);
    EXPECT_EQ(table_.calls, 4);
  }
}

// Mythic frames that cannot all be created leave the still bake cached and
// counted alone, and are baked again after the retry delay.
TEST_F(SkinBakeTest, FramesWithoutTheirTexturesAreRetriedLater) {
  const SkinBakeSource metal = SmallSource();
  const std::string key = "survival_bake_54_Slide_412";
  // Calls 0 and 1 are the still pair and frame f is call 2 + f, so call 5 is frame 3.
  table_.refused = {5};  // frame 3
  test::LogCapture log;
  const BakeTextures still = BakeSkin(table_, metal, 54, true);
  ASSERT_NE(still.albedo, 0);
  EXPECT_NE(still.srm, 0);
  for (const std::int32_t f : still.frames) EXPECT_EQ(f, 0);
  EXPECT_EQ(table_.calls, 6);  // the frames stop at the first that fails
  // Frames 0 to 2 were made before the failure and are given back: a partial animation is not
  // kept.
  for (int f = 0; f < 3; ++f) EXPECT_EQ(table_.refs[table_.Named(fmt::format("{}_f{}", key, f))->index], 0) << f;
  const BakeEntry* e = FindBake(key);
  ASSERT_NE(e, nullptr);
  // The entry remembers that its frames are still owed; this is what lets a later animated call
  // try again while the still pair keeps being served.
  EXPECT_FALSE(e->frames_baked);
  EXPECT_EQ(e->bytes, 11184810);
  EXPECT_EQ(BakedTotal(), 11184810);
  EXPECT_TRUE(log.Contains("survival: skin 54 baked onto Slide_412 (1 triangles, animated)"));
  EXPECT_EQ(log.Lines("warn"), std::vector<std::string>{
                                   "survival: skin 54 frames not baked onto Slide_412: their textures could not be created"});

  // Every frame of the animation asks again: within the delay the still
  // pair is handed out without painting.
  const std::uint64_t painted = BakePainterCalls();
  const BakeTextures soon = BakeSkin(table_, metal, 54, true);
  EXPECT_EQ(soon.albedo, still.albedo);
  EXPECT_EQ(soon.frames, still.frames);
  EXPECT_EQ(BakePainterCalls(), painted);
  EXPECT_EQ(table_.calls, 6);

  now_ += kBakeRetryDelayNs + 1;
  const BakeTextures animated = BakeSkin(table_, metal, 54, true);
  EXPECT_EQ(animated.albedo, still.albedo);
  // Six earlier calls plus twelve: the retry makes all the frames anew and does not resume at
  // frame 3, as the first three were released.
  EXPECT_EQ(table_.calls, 18);
  for (const std::int32_t f : animated.frames) EXPECT_NE(f, 0);
  EXPECT_TRUE(FindBake(key)->frames_baked);
  EXPECT_EQ(BakedTotal(), 11184810 + 16777216);
}

TEST_F(SkinBakeTest, BudgetLetsGoLeastRecentlyUsedUnreferencedBake) {
  const SkinBakeSource src = SmallSource();
  test::LogCapture log;
  for (int skin = 1; skin <= 36; ++skin) BakeSkin(table_, src, skin, false);
  // 36 still bakes come to 402653160 bytes and fit the budget; the 37th goes over it.
  EXPECT_EQ(BakedTotal(), 36 * std::int64_t{11184810});
  EXPECT_FALSE(log.Contains("let go"));
  BakeSkin(table_, src, 1, false);  // skin 1 used again: skin 2 is now the oldest
  BakeSkin(table_, src, 37, false);
  EXPECT_EQ(FindBake("survival_bake_2_Slide_412"), nullptr);
  EXPECT_NE(FindBake("survival_bake_1_Slide_412"), nullptr);
  EXPECT_NE(FindBake("survival_bake_37_Slide_412"), nullptr);
  const std::int64_t total = 36 * std::int64_t{11184810};
  EXPECT_EQ(BakedTotal(), total);
  EXPECT_EQ(log.LinesStartingWith("survival: skin bake"),
            std::vector<std::string>{fmt::format("survival: skin bake survival_bake_2_Slide_412 let go ({} MB baked)",
                                                 total >> 20)});
  // One pending entry stands for the whole bake, although its release below covers two textures.
  EXPECT_EQ(PendingReleaseCount(), 1u);

  // The let-go textures are released at the first bake call 1.5 s later, each once.
  const std::uint32_t a = table_.Named("survival_bake_2_Slide_412_a")->index;
  // Both indices are looked up by name because the cache entry that held them is gone.
  const std::uint32_t s = table_.Named("survival_bake_2_Slide_412_s")->index;
  now_ += 1'499'999'999;
  // Skin 0 bakes nothing, but the call still goes through the pending releases, so it serves to
  // move them along.
  BakeSkin(table_, src, 0, false);
  EXPECT_TRUE(table_.releases.empty());
  // Now exactly 1.5 s after the bake was let go, and the release is due. This limit includes its
  // last instant, unlike the retry delay, which has to be exceeded.
  now_ += 1;
  BakeSkin(table_, src, 0, false);
  // Compares the whole map, so releasing a texture of a bake still in the cache would fail here
  // too.
  EXPECT_EQ(table_.releases, (std::map<std::uint32_t, int>{{a, 1}, {s, 1}}));
  EXPECT_EQ(table_.refs[a], 0);
  SetSlotBake(table_, 9, nullptr, 0);
  EXPECT_EQ(table_.releases.size(), 2u);
  EXPECT_EQ(PendingReleaseCount(), 0u);
}

// A bake asked for again is found without its key; what that finds is never
// a bake of another name, one without its frames, or one let go.
TEST_F(SkinBakeTest, ABakeAskedAgainIsTheOneItsKeyNames) {
  SkinBakeSource src = SmallSource();
  const BakeTextures first = BakeSkin(table_, src, 2, false);
  // The same request again straight away; the third one below has to return the same textures
  // without painting.
  BakeSkin(table_, src, 2, false);
  std::uint64_t painted = BakePainterCalls();
  EXPECT_EQ(BakeSkin(table_, src, 2, false).albedo, first.albedo);
  EXPECT_EQ(BakePainterCalls(), painted);
  const BakeTextures third = BakeSkin(table_, src, 3, false);  // another skin of the same source
  EXPECT_NE(third.albedo, first.albedo);
  EXPECT_EQ(BakeSkin(table_, src, 3, false).albedo, third.albedo);
  EXPECT_EQ(BakeSkin(table_, src, 2, false).albedo, first.albedo);

  // Renamed in place: the object's address, its vertices and the skin id stay the same, so a
  // shortcut that compares those alone would return the wrong textures.
  src.name = "Slide_413";  // the same source renamed is another bake
  const BakeTextures renamed = BakeSkin(table_, src, 2, false);
  EXPECT_NE(renamed.albedo, first.albedo);
  EXPECT_NE(FindBake("survival_bake_2_Slide_413"), nullptr);
  src.name = "Slide_412";
  EXPECT_EQ(BakeSkin(table_, src, 2, false).albedo, first.albedo);

  // A still bake found again, then asked with its frames: they are baked.
  const BakeTextures still = BakeSkin(table_, src, 54, false);
  // Asked for twice as a still, so that a remembered hit exists which lacks frames. The animated
  // call must not be answered from it.
  BakeSkin(table_, src, 54, false);
  const BakeTextures animated = BakeSkin(table_, src, 54, true);
  EXPECT_EQ(animated.albedo, still.albedo);
  EXPECT_NE(animated.frames[0], 0);
  EXPECT_EQ(BakeSkin(table_, src, 54, true).frames, animated.frames);

  // Skin 2's bake let go under the budget, then asked again: baked anew.
  for (int skin = 4; skin <= 40; ++skin) BakeSkin(table_, src, skin, false);
  // The 37 bakes of skins 4 to 40 exceed the budget on their own, so skin 2's, used longer ago
  // than any of them, must have gone.
  ASSERT_EQ(FindBake("survival_bake_2_Slide_412"), nullptr);
  painted = BakePainterCalls();
  const BakeTextures again = BakeSkin(table_, src, 2, false);
  EXPECT_GT(BakePainterCalls(), painted);
  // The table does not reuse numbers, so a different index shows a new texture and not the one
  // that was let go.
  EXPECT_NE(again.albedo, first.albedo);
  EXPECT_NE(FindBake("survival_bake_2_Slide_412"), nullptr);
}

TEST_F(SkinBakeTest, ReferencedBakesAreNeverLetGo) {
  const SkinBakeSource src = SmallSource();
  for (int skin = 1; skin <= 36; ++skin) {
    BakeSkin(table_, src, skin, false);
    // The slot is set after the bake exists, since a slot pointed at a bake not yet made takes no
    // reference.
    SetSlotBake(table_, 100 + skin, &src, skin);
    EXPECT_EQ(FindBake(BakeKey(skin, src))->references, 1);
  }
  test::LogCapture log;
  BakeSkin(table_, src, 37, false);
  EXPECT_FALSE(log.Contains("let go"));
  // Nothing could be let go: 36 bakes are held by slots, and skin 37, though unreferenced, is the
  // bake just being returned. The budget therefore gives way, and the total stays above it.
  EXPECT_EQ(BakedTotal(), 37 * std::int64_t{11184810});
  EXPECT_GT(BakedTotal(), kBakeBudgetBytes);
  // Taking skin 5 off its slot lets that bake go at once.
  SetSlotBake(table_, 105, nullptr, 0);
  // Dropping the last reference applies the budget at once. Skins 5 and 37 are both unreferenced
  // then; skin 5 was used longer ago and goes, which is enough to stop.
  EXPECT_EQ(FindBake(BakeKey(5, src)), nullptr);
  EXPECT_EQ(BakedTotal(), 36 * std::int64_t{11184810});
}

TEST_F(SkinBakeTest, TheKeyFormedInABufferIsTheBakeKey) {
  const SkinBakeSource src = SmallSource();
  std::string buffer = "an older and much longer key that the next one replaces whole";
  // The ids cover one and two digits and both ends of int. The lowest is written as a subtraction
  // because the literal 2147483648 does not fit an int and would spoil the deduced type of the
  // list.
  for (const int id : {1, 9, 10, 63, 64, 2147483647, -2147483647 - 1}) {
    EXPECT_EQ(FormBakeKey(buffer, id, src), BakeKey(id, src)) << id;
    // The returned reference is the caller's buffer, so a key can be formed again and again
    // without a new string.
    EXPECT_EQ(&FormBakeKey(buffer, id, src), &buffer);
  }
}

TEST_F(SkinBakeTest, SetSlotBakeMovesOneReference) {
  const SkinBakeSource src = SmallSource();
  // The slot shows skin 3 before its bake exists: no reference to drop later.
  SetSlotBake(table_, 7, &src, 3);
  BakeSkin(table_, src, 3, false);
  BakeSkin(table_, src, 4, false);
  const std::string keyA = BakeKey(3, src), keyB = BakeKey(4, src);
  // Looks both entries up afresh at each call, so no pointer into the cache is kept across the
  // slot changes.
  const auto refs = [&] { return std::pair{FindBake(keyA)->references, FindBake(keyB)->references}; };
  EXPECT_EQ(refs(), (std::pair{0, 0}));
  SetSlotBake(table_, 7, &src, 4);
  // Slot 7 already showed skin 3, but without a reference. Moving it on must not drop one it never
  // took, which would leave A at -1.
  EXPECT_EQ(refs(), (std::pair{0, 1}));  // A stays at 0
  SetSlotBake(table_, 7, &src, 3);
  EXPECT_EQ(refs(), (std::pair{1, 0}));
  // Setting what the slot already shows is no change; taking a reference each time would keep the
  // bake alive for good.
  SetSlotBake(table_, 7, &src, 3);
  EXPECT_EQ(refs(), (std::pair{1, 0}));
  for (int i = 0; i < 3; ++i) {
    SetSlotBake(table_, 7, &src, 4);
    SetSlotBake(table_, 7, &src, 3);
  }
  EXPECT_EQ(refs(), (std::pair{1, 0}));
  SetSlotBake(table_, 8, &src, 3);
  EXPECT_EQ(refs(), (std::pair{2, 0}));
  // Two ways to empty a slot: no source, whatever the skin id says, or skin 0 with a source.
  SetSlotBake(table_, 7, nullptr, 3);
  SetSlotBake(table_, 8, &src, 0);
  EXPECT_EQ(refs(), (std::pair{0, 0}));
  // Emptying an empty slot must not count below zero.
  SetSlotBake(table_, 8, &src, 0);
  EXPECT_EQ(refs(), (std::pair{0, 0}));
}

// --- the bake map against a map computed here ---

struct RefMap {
  // Index of the triangle that owns the texel, -1 for none.
  std::vector<int> tri;
  // Weights of the triangle's three corners at the texel centre; meaningful only where `tri` is
  // not -1.
  std::vector<vec3> w;
};

// Builds the expected map the slow and plain way: each triangle is tested against every texel in
// double precision, then the covered area is grown six times. Cost is texels times triangles, so
// keep `n` small.
RefMap ReferenceMap(const SkinBakeSource& s, int n) {
  RefMap m{std::vector<int>(static_cast<std::size_t>(n * n), -1), std::vector<vec3>(static_cast<std::size_t>(n * n))};
  for (std::size_t i = 0; i < s.uvs.size() / 3; ++i) {
    const glm::dvec2 a = glm::dvec2(s.uvs[i * 3]) * double(n), b = glm::dvec2(s.uvs[i * 3 + 1]) * double(n),
                     c = glm::dvec2(s.uvs[i * 3 + 2]) * double(n);
    // Twice the signed area in texel units. The weights below are divided by it, so its sign
    // cancels and both windings work.
    const double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    if (!std::isfinite(area) || std::fabs(area) < 1e-8) continue;
    for (int r = 0; r < n; ++r) {
      for (int col = 0; col < n; ++col) {
        const glm::dvec2 p{col + 0.5, r + 0.5};
        const double w0 = ((b.x - p.x) * (c.y - p.y) - (b.y - p.y) * (c.x - p.x)) / area;
        const double w1 = ((c.x - p.x) * (a.y - p.y) - (c.y - p.y) * (a.x - p.x)) / area;
        const double w2 = 1.0 - w0 - w1;
        // The small tolerance lets a centre that lies on a shared edge, or a hair outside, count
        // as covered, so neighbouring triangles leave no pinholes between them.
        if (w0 >= -0.0001 && w1 >= -0.0001 && w2 >= -0.0001) {
          // Written unconditionally, so where triangles overlap the later one wins.
          m.tri[static_cast<std::size_t>(r * n + col)] = static_cast<int>(i);
          m.w[static_cast<std::size_t>(r * n + col)] = vec3(float(w0), float(w1), float(w2));
        }
      }
    }
  }
  for (int pass = 0; pass < 6; ++pass) {
    // Neighbours are read from a copy of the state before the pass. Reading `m` itself would let a
    // value run along the scan direction and grow the area by more than one texel per pass.
    const RefMap before = m;
    for (int r = 0; r < n; ++r) {
      for (int col = 0; col < n; ++col) {
        const auto at = [&](int rr, int cc) { return static_cast<std::size_t>(rr * n + cc); };
        if (before.tri[at(r, col)] >= 0) continue;
        // Right, left, below, above: the first covered neighbour decides, so this order is part of
        // the expected result.
        std::vector<std::pair<int, int>> order = {{r, col + 1}, {r, col - 1}, {r + 1, col}, {r - 1, col}};
        for (const auto& [rr, cc] : order) {
          if (rr < 0 || cc < 0 || rr >= n || cc >= n || before.tri[at(rr, cc)] < 0) continue;
          m.tri[at(r, col)] = before.tri[at(rr, cc)];
          // The weights are copied unchanged, so a dilated texel repeats its neighbour's surface
          // point and does not extrapolate past the edge.
          m.w[at(r, col)] = before.w[at(rr, cc)];
          break;
        }
      }
    }
  }
  return m;
}

SkinBakeSource FromUvs(const std::vector<vec2>& uvs) {
  SkinBakeSource s;
  s.name = "Map_0";
  s.uvs = uvs;
  for (const vec2& uv : uvs) {
    s.positions.push_back(vec3(uv, 0.0f));
    s.normals.push_back(vec3(0.0f, 0.0f, 1.0f));
  }
  return s;
}

void ExpectMapsEqual(const BakeMap& got, const RefMap& want) {
  ASSERT_EQ(got.triangle.size(), want.tri.size());
  for (std::size_t t = 0; t < want.tri.size(); ++t) {
    // The weights are compared only once the triangle agrees, since weights of two different
    // triangles say nothing about each other.
    ASSERT_EQ(got.triangle[t], want.tri[t]) << "texel " << t;
    if (want.tri[t] >= 0) {
      EXPECT_NEAR(got.weights[t].x, want.w[t].x, 1e-4f) << t;
      EXPECT_NEAR(got.weights[t].y, want.w[t].y, 1e-4f) << t;
      EXPECT_NEAR(got.weights[t].z, want.w[t].z, 1e-4f) << t;
    }
  }
}

TEST(SkinBakeMap, EdgeTexelCoveredAndSixDilationPasses) {
  constexpr int n = 32;
  // The left edge lies at column 10.5 + d: the centres of column 10 sit just
  // outside it, by a weight of -0.00005.
  const float d = 0.00005f * 10.0f / (1.0f - 0.00005f);
  // d is about 0.0005 texels and the triangle is about 10 texels wide, so a centre at 10.5 gets
  // -0.0005 / 10 = -0.00005 for its right corner. That lies within the tolerance of 0.0001.
  const float x0 = (10.5f + d) / n;
  const SkinBakeSource s = FromUvs({{x0, 10.0f / n}, {20.5f / n, 10.0f / n}, {x0, 20.0f / n}});
  const BakeMap map = BuildBakeMap(s, n);
  EXPECT_EQ(map.size, n);
  ExpectMapsEqual(map, ReferenceMap(s, n));
  // Row 12, column 10: a texel accepted through the tolerance alone.
  const std::size_t edge = 12 * n + 10;
  ASSERT_EQ(map.triangle[edge], 0);
  EXPECT_NEAR(std::min({map.weights[edge].x, map.weights[edge].y, map.weights[edge].z}), -0.00005f, 2e-5f);
  // Row 12 is covered up to column 17 (the hypotenuse); six texels further
  // on are dilated, the seventh is not.
  int last = -1;
  // The centre of row 12 is at y = 12.5, a quarter of the way up from 10 to 20, so the long side
  // is at x = 10.5 + 0.75 x 10 = 18. Column 17 (centre 17.5) is inside and column 18 is not.
  for (int c = 0; c < n; ++c) {
    if (map.triangle[12 * n + c] >= 0) last = c;
  }
  EXPECT_EQ(last, 17 + 6);
  EXPECT_EQ(map.triangle[12 * n + 4], 0);   // six left of column 10
  EXPECT_EQ(map.triangle[12 * n + 3], -1);  // seven
  EXPECT_EQ(map.triangle[3 * n + 12], -1);  // seven above row 10
  EXPECT_EQ(map.triangle[4 * n + 12], 0);
  // A source without an image gets a factor of 1.0 everywhere, which leaves the paint unchanged.
  for (const float v : map.detail) ASSERT_EQ(v, 1.0f);
}

TEST(SkinBakeMap, DilationPrefersRightThenLeftThenBelowThenAbove) {
  constexpr int n = 32;
  // Triangle 0 ends left of column 10, triangle 1 starts right of it and
  // triangle 2 lies below: column 10 takes triangle 1 (right first).
  const SkinBakeSource s = FromUvs({{2.0f / n, 2.0f / n}, {9.9f / n, 2.0f / n}, {9.9f / n, 30.0f / n},
                                    {10.9f / n, 2.0f / n}, {18.0f / n, 2.0f / n}, {10.9f / n, 30.0f / n},
                                    {20.0f / n, 20.0f / n}, {30.0f / n, 20.0f / n}, {20.0f / n, 30.0f / n}});
  const BakeMap map = BuildBakeMap(s, n);
  ExpectMapsEqual(map, ReferenceMap(s, n));
  // In row 20 the centre of column 10 (10.5) falls in the gap between 9.9 and 10.9, while columns
  // 9 and 11 are covered by triangles 0 and 1. Both could fill it, and the right one does.
  EXPECT_EQ(map.triangle[20 * n + 10], 1);
}

TEST(SkinBakeMap, LaterTriangleWinsAndTinyOrBrokenTrianglesAreSkipped) {
  constexpr int n = 16;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // 0 and 1 overlap; 2 has a doubled area of 3.6e-9 texels around centre
  // (5.5, 5.5); 3 and 4 carry non-finite values.
  std::vector<vec2> uvs = {{0.0f, 0.0f}, {0.5f, 0.0f}, {0.0f, 0.5f}, {0.0f, 0.0f}, {0.25f, 0.0f}, {0.0f, 0.25f},
                           {(5.5f - 3e-5f) / n, (5.5f - 3e-5f) / n}, {(5.5f + 3e-5f) / n, (5.5f - 3e-5f) / n},
                           {(5.5f - 3e-5f) / n, (5.5f + 3e-5f) / n}, {0.6f, 0.6f}, {nan, 0.6f}, {0.6f, 0.9f},
                           {0.6f, 0.6f}, {0.9f, 0.6f}, {0.6f, 0.9f}};
  SkinBakeSource s = FromUvs(uvs);
  // Vertex 13 belongs to triangle 13 / 3 = 4. Its uvs are fine, so this checks that a bad position
  // alone is enough to drop a triangle.
  s.positions[13].y = inf;
  const BakeMap map = BuildBakeMap(s, n);
  // Covered by triangles 0 and 1 alike; the later one owns it.
  EXPECT_EQ(map.triangle[1 * n + 1], 1);
  // The centre (6.5, 1.5) lies exactly on triangle 0's long side, x + y = 8, and counts as
  // covered. Triangle 1 ends at x + y = 4.
  EXPECT_EQ(map.triangle[1 * n + 6], 0);
  // Nothing but 0 and 1 (and their dilation) reaches the far corner.
  for (std::size_t t = 0; t < map.triangle.size(); ++t) ASSERT_TRUE(map.triangle[t] == -1 || map.triangle[t] <= 1) << t;
  // Triangle 0 covers texels with row + column up to 7, and six passes reach 13; this corner has
  // 30.
  EXPECT_EQ(map.triangle[15 * n + 15], -1);
  // The same without the broken triangles gives the reference map.
  s.uvs.resize(9);
  // Nine vertices keep triangles 0 to 2. ReferenceMap drops triangle 2 by its area, but it looks
  // at uvs alone and would accept triangle 4, so that one has to be cut off here.
  s.positions.resize(9);
  s.normals.resize(9);
  ExpectMapsEqual(map, ReferenceMap(s, n));
}

TEST(SkinBakeMap, TexelBytesClampAndNanGivesZero) {
  struct Case {
    float v;
    std::uint8_t byte;
  };
  // 0.5 x 255 = 127.5 rounds up to 128. NaN needs a result of its own because converting it to an
  // integer is undefined in C++.
  for (const Case& c : {Case{0.0f, 0}, Case{1.0f, 255}, Case{0.5f, 128}, Case{-3.0f, 0}, Case{7.0f, 255},
                        Case{std::numeric_limits<float>::quiet_NaN(), 0},
                        Case{std::numeric_limits<float>::infinity(), 255}}) {
    EXPECT_EQ(BakeByte(c.v), c.byte) << c.v;
  }
}

// --- paint ---

WeaponSkin Distinct(std::uint8_t pattern, std::uint8_t rarity = SkinRarity::Artisan) {
  // Starts from a catalogue skin and overrides what the paint tests compare. The colour components
  // differ from each other, so swapped channels or a mix-up of the two metals would be noticed.
  WeaponSkin s = SkinById(21);
  s.pattern = pattern;
  s.rarity = rarity;
  s.metal_a = {0.80f, 0.20f, 0.30f};
  s.metal_b = {0.30f, 0.75f, 0.25f};
  s.metal_srm = {0.60f, 0.40f, 0.20f};
  return s;
}

// Reads a texel's first three bytes from a row-major image of four bytes per texel; alpha is left
// to the caller.
vec3 At(const std::vector<std::uint8_t>& img, int n, int r, int c) {
  const std::size_t i = (static_cast<std::size_t>(r) * n + c) * 4;
  return vec3(img[i], img[i + 1], img[i + 2]);
}

void ExpectTexel(const std::vector<std::uint8_t>& img, int n, int r, int c, vec3 value) {
  const vec3 got = At(img, n, r, c);
  // One step of slack per byte, as the expected value is computed along a separate float path and
  // may round the other way. Alpha has no such slack.
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], Byte(value[k]), 1.0f) << "texel " << r << "," << c << " ch " << k;
  EXPECT_EQ(img[(static_cast<std::size_t>(r) * n + c) * 4 + 3], 255);
}

// Position within a repeating tile, also for negative input: -0.25 gives 0.75, where a plain
// truncation would mirror the pattern at the origin.
float Fr(float x) { return x - std::floor(x); }

// The srm as written with a detail of 1.0: the roughness clamped.
vec3 Rough(vec3 srm) {
  // Roughness is the y component; the other two are written as they are.
  srm.y = std::clamp(srm.y, 0.05f, 0.95f);
  return srm;
}

TEST(SkinBakePaint, TileSizes) {
  struct Case {
    std::uint8_t pattern;
    std::uint8_t rarity;
    int channel;
    float size;
  };
  // The metal rows vary the pattern. The rows of channel 1 keep pattern 2 and vary the rarity: 1
  // and 4 give 0.06, 3 and 0 give 0.25. Pattern 200 shows that a high number still gets a usable
  // size and not 0, by which positions are divided.
  const Case cases[] = {{0, 2, 0, 0.2f},   {2, 2, 0, 0.12f},  {9, 2, 0, 0.15f},  {11, 2, 0, 0.11f}, {15, 2, 2, 0.15f},
                        {16, 2, 0, 0.3f},  {19, 2, 0, 0.3f},  {200, 2, 0, 0.3f}, {6, 2, 2, 0.2f},  {2, 1, 1, 0.06f},
                        {2, 4, 1, 0.06f},  {2, 3, 1, 0.25f},  {2, 0, 1, 0.25f}};
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(BakeTileSize(Distinct(c.pattern, c.rarity), c.channel), c.size)
        << int(c.pattern) << " " << int(c.rarity) << " " << c.channel;
  }
}

// Recomputes a few texels by hand: the surface point from the corner weights, one sample per axis,
// then a blend by the fourth power of the normal.
TEST(SkinBakePaint, TriplanarSamplesAndBlends) {
  constexpr int n = 16;
  const WeaponSkin skin = Distinct(SkinPattern::Marble);
  const float s = BakeTileSize(skin, 0);
  // One axis, two equal axes, one that drops out and a mix. For (1, 0.3, 0) the powers are 1 and
  // 0.0081, so y has a share of 0.008 and is skipped.
  for (const vec3 normal : {vec3(0, 0, 1), vec3(1, 1, 0), vec3(1, 0.3f, 0), vec3(0.2f, 1, 0.7f)}) {
    SkinBakeSource src = CoveringSource(normal, 0.37f);
    for (vec3& p : src.positions) p.z = p.x * 0.5f + 0.1f;  // a slanted plane, so every axis has its own values
    const BakeMap map = BuildBakeMap(src, n);
    std::vector<std::uint8_t> albedo, srm;
    PaintBake(map, skin, src, -1, albedo, &srm);
    for (const auto& [r, c] : {std::pair{0, 0}, std::pair{5, 9}, std::pair{15, 15}, std::pair{11, 2}}) {
      const std::size_t t = static_cast<std::size_t>(r * n + c);
      ASSERT_EQ(map.triangle[t], 0);
      const vec3 w = map.weights[t];
      const vec3 p = src.positions[0] * w.x + src.positions[1] * w.y + src.positions[2] * w.z;
      const vec3 nn = glm::normalize(normal);
      vec3 wt = nn * nn * nn * nn;
      wt /= wt.x + wt.y + wt.z;
      // Texture coordinates of the three projections, in tiles: along x the surface is seen as (z,
      // y), along y as (x, z), along z as (x, y). Swapping a pair would turn the pattern on that
      // side.
      const vec2 uv[3] = {{p.z / s, p.y / s}, {p.x / s, p.z / s}, {p.x / s, p.y / s}};
      SkinTexel sum;
      float used = 0.0f;
      for (int a = 0; a < 3; ++a) {
        // Shares below 0.02 are not sampled. `used` gathers what remains, and dividing by it keeps
        // the brightness: without that, (1, 0.3, 0) would come out about 0.8 percent too dark.
        if (wt[a] < 0.02f) continue;
        const SkinTexel t1 = PaintMetal(skin, Fr(uv[a].x), Fr(uv[a].y));
        sum.albedo += t1.albedo * wt[a];
        sum.srm += t1.srm * wt[a];
        used += wt[a];
      }
      ExpectTexel(albedo, n, r, c, sum.albedo / used);
      ExpectTexel(srm, n, r, c, Rough(sum.srm / used));
    }
  }
}

// The filigree pattern is projected along a single axis for the whole part instead of being
// blended from three. Checks how that axis is chosen, when there is none (-1), and how the pattern
// fades on surfaces turned away from it.
TEST(SkinBakePaint, FiligreeAxisAndFade) {
  const WeaponSkin fil = Distinct(SkinPattern::Filigree);
  // Lays the covering triangle into the plane at 0 on the given axis; the normals are passed
  // separately, so shape and shading can disagree.
  const auto plane = [](int axis, vec3 normal) {
    SkinBakeSource s = CoveringSource(normal);
    for (vec3& p : s.positions) {
      const vec3 q = p;
      p = axis == 0 ? vec3(0, q.x, q.y) : axis == 1 ? vec3(q.x, 0, q.y) : vec3(q.x, q.y, 0);
    }
    return s;
  };
  // The normals point along x in all three cases, yet the answer follows the plane: the axis comes
  // from the triangle positions.
  for (int axis = 0; axis < 3; ++axis) EXPECT_EQ(FiligreeAxis(fil, plane(axis, vec3(1, 0, 0)), -1), axis);
  SkinBakeSource facing = plane(0, vec3(1, 0, 0));
  EXPECT_EQ(FiligreeAxis(Distinct(SkinPattern::Marble), facing, -1), -1);
  // A frame number of 0 or more means animated paint, which has no filigree axis; neither does the
  // grip channel tested next.
  EXPECT_EQ(FiligreeAxis(fil, facing, 3), -1);
  facing.channel = 1;
  EXPECT_EQ(FiligreeAxis(fil, facing, -1), -1);
  // Equal y and z sums, both above x: y.
  SkinBakeSource tie = plane(1, vec3(0, 1, 0));
  // A second triangle of the same size facing z, appended to the one facing y, makes the two axes
  // weigh the same.
  const SkinBakeSource zs = plane(2, vec3(0, 0, 1));
  tie.positions.insert(tie.positions.end(), zs.positions.begin(), zs.positions.end());
  tie.normals.insert(tie.normals.end(), zs.normals.begin(), zs.normals.end());
  tie.uvs.insert(tie.uvs.end(), zs.uvs.begin(), zs.uvs.end());
  EXPECT_EQ(FiligreeAxis(fil, tie, -1), 1);

  constexpr int n = 8;
  // Normals along x: the full pattern (the x projection alone).
  {
    const SkinBakeSource src = plane(0, vec3(1, 0, 0));
    const BakeMap map = BuildBakeMap(src, n);
    std::vector<std::uint8_t> albedo, srm;
    PaintBake(map, fil, src, -1, albedo, &srm);
    const vec3 w = map.weights[3 * n + 5];
    const vec3 p = src.positions[0] * w.x + src.positions[1] * w.y + src.positions[2] * w.z;
    const float s = BakeTileSize(fil, 0);
    // The same (z, y) view as the x projection in the triplanar test, unblended.
    const SkinTexel t = PaintMetal(fil, Fr(p.z / s), Fr(p.y / s));
    ExpectTexel(albedo, n, 3, 5, t.albedo);
    ExpectTexel(srm, n, 3, 5, Rough(t.srm));
  }
  // |nx| = 0.6 on an x-facing surface: A and S.
  {
    // The shape still faces x, so the axis is x, but the shading normal leans away. (0.6, 0.8, 0)
    // has length 1, so normalising leaves |nx| at 0.6, where the pattern has faded fully to the
    // plain first metal.
    SkinBakeSource src = plane(0, vec3(1, 0, 0));
    for (vec3& nrm : src.normals) nrm = vec3(0.6f, 0.8f, 0.0f);
    const BakeMap map = BuildBakeMap(src, n);
    std::vector<std::uint8_t> albedo, srm;
    PaintBake(map, fil, src, -1, albedo, &srm);
    for (int r = 0; r < n; ++r) {
      for (int c = 0; c < n; ++c) {
        ExpectTexel(albedo, n, r, c, fil.metal_a);
        ExpectTexel(srm, n, r, c, Rough(fil.metal_srm));
      }
    }
  }
}

TEST(SkinBakePaint, UncoveredTexelsTakeTheBackground) {
  constexpr int n = 32;
  const WeaponSkin skin = Distinct(SkinPattern::Tiger);
  const SkinBakeSource src = FromUvs({{0.1f, 0.1f}, {0.2f, 0.1f}, {0.1f, 0.2f}});
  const BakeMap map = BuildBakeMap(src, n);
  // The triangle ends near texel 6 and dilation adds six more, so the far corner is surely
  // uncovered.
  ASSERT_EQ(map.triangle[31 * n + 31], -1);
  std::vector<std::uint8_t> albedo, srm;
  PaintBake(map, skin, src, -1, albedo, &srm);
  // The background is the pattern at the middle of its tile, one flat colour for all uncovered
  // texels. Both sides round the same floats, so the comparison is exact.
  const SkinTexel bg = PaintMetal(skin, 0.5f, 0.5f);
  for (const int t : {31 * n + 31, 20 * n + 0}) {
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(albedo[static_cast<std::size_t>(t) * 4 + k], Byte(bg.albedo[k]));
      EXPECT_EQ(srm[static_cast<std::size_t>(t) * 4 + k], Byte(bg.srm[k]));  // unchanged: no clamp
    }
  }
}

// A grey PNG of `w` x `h` whose column x has grey level grey(x).
template <typename F>
std::vector<std::uint8_t> GreyColumns(std::uint32_t w, std::uint32_t h, F grey) {
  // All rows are alike and opaque, so the image varies along x alone.
  std::vector<std::uint8_t> rgba;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const auto g = static_cast<std::uint8_t>(grey(x));
      rgba.insert(rgba.end(), {g, g, g, 255});
    }
  }
  return test::WriteRgbaPng(w, h, rgba);
}

TEST(SkinBakePaint, DetailFromTheSurfaceImage) {
  constexpr int n = 16;
  SkinBakeSource src = CoveringSource();
  src.image = "skin_bake_test/detail_bands";
  // Columns of texels 0-1 black, 2-13 grey 40, 14-15 white; boxes of 2 x 2
  // pixels. The mean is 61.875 / 255: the bands give 0.2 (clamped), 40 /
  // 61.875 and 2.0 (clamped).
  mods::RegisterOverride(src.image + ".png",
                         GreyColumns(32, 32, [](std::uint32_t x) { return x < 4 ? 0 : x < 28 ? 40 : 255; }));
  // The image is 32 wide and the map 16, so each texel averages a 2 x 2 box, which never straddles
  // two bands. The mean is (4 x 0 + 24 x 40 + 4 x 255) / 32 = 61.875.
  const BakeMap map = BuildBakeMap(src, n);
  const float mid = 40.0f / 61.875f;
  for (int r = 0; r < n; ++r) {
    EXPECT_FLOAT_EQ(map.detail[static_cast<std::size_t>(r * n + 0)], 0.2f);
    EXPECT_NEAR(map.detail[static_cast<std::size_t>(r * n + 7)], mid, 1e-4f);
    EXPECT_FLOAT_EQ(map.detail[static_cast<std::size_t>(r * n + 15)], 2.0f);
  }
  const WeaponSkin skin = Distinct(SkinPattern::Solid);
  std::vector<std::uint8_t> albedo, srm;
  PaintBake(map, skin, src, -1, albedo, &srm);
  // The same surface without an image has a detail of 1.0, so its bytes are the plain paint that
  // the bands below are compared with.
  const BakeMap flat = BuildBakeMap(CoveringSource(), n);
  std::vector<std::uint8_t> flatAlbedo, flatSrm;
  PaintBake(flat, skin, CoveringSource(), -1, flatAlbedo, &flatSrm);
  for (const auto& [c, d] : {std::pair{0, 0.2f}, std::pair{7, mid}, std::pair{15, 2.0f}}) {
    const vec3 base = At(flatAlbedo, n, 4, c) / 255.0f;
    const vec3 baseSrm = At(flatSrm, n, 4, c) / 255.0f;
    // The factor for the paint is clamped more tightly than the detail itself: 0.2 counts as 0.3
    // and gives 0.405, 2.0 counts as 1.06 and gives 1.051. A detail of 1.0 gives exactly 1.
    const vec3 want = base * (0.15f + 0.85f * std::clamp(d, 0.3f, 1.06f));
    const vec3 got = At(albedo, n, 4, c);
    // Wider slack than elsewhere, because the base was already rounded to a byte before it is
    // scaled here.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k] * 255.0f, 1.5f) << c;
    // Dark spots become rougher and bright ones smoother: 0.2 adds 0.096, 2.0 takes away 0.12. The
    // x component is not touched by detail.
    EXPECT_NEAR(At(srm, n, 4, c).y, std::clamp(baseSrm.y + 0.12f * (1.0f - d), 0.05f, 0.95f) * 255.0f, 1.5f) << c;
    EXPECT_NEAR(At(srm, n, 4, c).x, baseSrm.x * 255.0f, 1.0f) << c;
  }
}

TEST(SkinBakePaint, MissingOrUnusableImageGivesFlatDetail) {
  constexpr int n = 8;
  test::PngFixture wide;
  wide.width = 8193;
  wide.height = 1;
  wide.colourType = 0;
  wide.pixels.assign(8193, 90);
  struct Case {
    const char* image;
    std::vector<std::uint8_t> bytes;
  };
  // An image nobody supplies, bytes that are no PNG, a very wide image and no image name. None of
  // them may stop the bake; the detail falls back to 1.0.
  const std::vector<Case> cases = {
      {"skin_bake_test/none", {}},
      {"skin_bake_test/garbage", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'}},
      {"skin_bake_test/too_wide", test::WritePng(wide)},
      {"", {}},
  };
  for (const Case& c : cases) {
    SkinBakeSource src = CoveringSource();
    src.image = c.image;
    // Cases without bytes are not registered, so their lookup finds nothing.
    if (!c.bytes.empty()) mods::RegisterOverride(std::string(c.image) + ".png", c.bytes);
    const BakeMap map = BuildBakeMap(src, n);
    for (const float v : map.detail) ASSERT_EQ(v, 1.0f) << c.image;
  }
}

TEST(SkinBakePaint, FramesPaintTheMythicFrameAlbedo) {
  constexpr int n = 16;
  const WeaponSkin& skin = SkinById(57);
  const SkinBakeSource src = CoveringSource(vec3(0, 0, 1), 0.41f);
  const BakeMap map = BuildBakeMap(src, n);
  const float s = BakeTileSize(skin, 0);
  // The first, a middle and the last of the twelve frames. No srm is asked for, as the frames
  // replace the albedo alone.
  for (const int f : {0, 7, 11}) {
    std::vector<std::uint8_t> albedo;
    PaintBake(map, skin, src, f, albedo, nullptr);
    for (const auto& [r, c] : {std::pair{1, 1}, std::pair{9, 4}, std::pair{14, 13}}) {
      const vec3 w = map.weights[static_cast<std::size_t>(r * n + c)];
      const vec3 p = src.positions[0] * w.x + src.positions[1] * w.y + src.positions[2] * w.z;
      // The normal is exactly z, so the (x, y) projection is the one that counts.
      const float u = Fr(p.x / s), v = Fr(p.y / s);
      ExpectTexel(albedo, n, r, c,
                  PaintMythicFrame(skin, u, v, f, static_cast<int>(n * u), static_cast<int>(n * v)));
    }
  }
}

// --- mip chains and the pool ---

TEST(SkinBakeMips, SrgbAveragesInLinearLightLinearInIntegers) {
  // Two black texels with alpha 0 and two white ones with alpha 255, one of each per row.
  const std::vector<std::uint8_t> block = {0, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 255, 255, 255, 255};
  const auto srgb = BakeMipChain(block, 2, true);
  ASSERT_EQ(srgb.size(), 2u);
  // Half of full light is 188 once encoded as sRGB; averaging the bytes directly would give 128
  // and darken distant surfaces. Alpha is no colour and is averaged as it stands: 127.5 becomes
  // 128.
  EXPECT_EQ(srgb[1], (std::vector<std::uint8_t>{188, 188, 188, 128}));
  const auto linear = BakeMipChain(block, 2, false);
  ASSERT_EQ(linear.size(), 2u);
  EXPECT_EQ(linear[1], (std::vector<std::uint8_t>{128, 128, 128, 128}));
  // (a + b + c + d + 2) / 4: a sum of 2 rounds up, 1 down.
  const std::vector<std::uint8_t> halves = {0, 1, 2, 3, 2, 0, 2, 3, 0, 0, 2, 3, 0, 0, 2, 3};
  // By channel the sums are 2, 1, 8 and 12: (2 + 2) / 4 = 1, (1 + 2) / 4 = 0, (8 + 2) / 4 = 2, (12
  // + 2) / 4 = 3.
  EXPECT_EQ(BakeMipChain(halves, 2, false)[1], (std::vector<std::uint8_t>{1, 0, 2, 3}));
  // The chain includes the input as its first level: 16, 8, 4, 2, 1.
  EXPECT_EQ(BakeMipChain(std::vector<std::uint8_t>(16 * 16 * 4, 9), 16, true).size(), 5u);
}

TEST(SkinBakePool, ChunkedPaintMatchesOneChunk) {
  constexpr int n = 128;
  // A second triangle with a different normal at each corner is added below, so that interpolated
  // normals and the seam between triangles also fall across chunk borders.
  SkinBakeSource src = CoveringSource(vec3(0.3f, 0.5f, 0.8f), 0.9f);
  const SkinBakeSource more = FromUvs({{0.6f, 0.1f}, {0.9f, 0.1f}, {0.6f, 0.5f}});
  src.positions.insert(src.positions.end(), more.positions.begin(), more.positions.end());
  src.normals.insert(src.normals.end(), {vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, 0, 1)});
  src.uvs.insert(src.uvs.end(), more.uvs.begin(), more.uvs.end());
  for (const int skinId : {21, 57}) {
    const WeaponSkin& skin = SkinById(skinId);
    const BakeMap map = BuildBakeMap(src, n);
    for (const int frame : {-1, 3}) {
      std::vector<std::uint8_t> a1, s1, a32, s32;
      // The last argument is the number of chunks. Splitting the work must not change a byte, so a
      // texel may not depend on what another chunk has painted.
      PaintBake(map, skin, src, frame, a1, &s1, 1);
      PaintBake(map, skin, src, frame, a32, &s32, 32);
      EXPECT_EQ(a1, a32) << skinId << " " << frame;
      EXPECT_EQ(s1, s32) << skinId << " " << frame;
    }
  }
  // A one-texel map runs inline.
  const BakeMap one = BuildBakeMap(src, 1);
  std::vector<std::uint8_t> a, s;
  PaintBake(one, SkinById(21), src, -1, a, &s, 32);
  EXPECT_EQ(a.size(), 4u);
  EXPECT_EQ(a[3], 255);
}

// --- the painted bytes of every skin ---

std::uint64_t Fnv1a(std::uint64_t h, const std::vector<std::uint8_t>& bytes) {
  // The running hash comes in and goes out, so several buffers can be chained; the order of the
  // buffers then counts as much as their bytes.
  for (const std::uint8_t b : bytes) {
    h ^= b;
    h *= 1099511628211ull;
  }
  return h;
}

// A patch of a sphere of radius 0.7 around the origin (positions on both
// sides of every axis, normals leaning along each of them), laid out over
// the middle of texture space so a border stays uncovered, and one triangle
// so far out that its positions over a tile size are not finite.
SkinBakeSource Dome(int channel) {
  SkinBakeSource s;
  s.name = "Dome_3";
  s.channel = channel;
  constexpr int q = 12;
  // Corners are computed from the grid indices alone, so cells that share a corner get identical
  // values and meet without a gap. The normal is the unit direction, and the position is that
  // times the radius.
  const auto corner = [](int i, int j, vec3& p, vec3& nrm, vec2& uv) {
    const float lon = -1.3f + 2.6f * static_cast<float>(i) / q;
    const float lat = -1.2f + 2.4f * static_cast<float>(j) / q;
    nrm = vec3(std::cos(lat) * std::sin(lon), std::sin(lat), std::cos(lat) * std::cos(lon));
    p = nrm * 0.7f;
    uv = vec2(0.2f + 0.6f * static_cast<float>(i) / q, 0.2f + 0.6f * static_cast<float>(j) / q);
  };
  for (int j = 0; j < q; ++j) {
    for (int i = 0; i < q; ++i) {
      // Two triangles per cell, sharing the diagonal from (i, j) to (i + 1, j + 1); with q = 12
      // that makes 288.
      const int order[6][2] = {{i, j}, {i + 1, j}, {i + 1, j + 1}, {i, j}, {i + 1, j + 1}, {i, j + 1}};
      for (const auto& o : order) {
        vec3 p, nrm;
        vec2 uv;
        corner(o[0], o[1], p, nrm, uv);
        s.positions.push_back(p);
        s.normals.push_back(nrm);
        s.uvs.push_back(uv);
      }
    }
  }
  // Still a finite float, but divided by a tile size such as 0.3 it exceeds the float range and
  // becomes infinite. Painting must give the same bytes for it as for any other input.
  const float far = 3.0e38f;
  s.positions.insert(s.positions.end(), {vec3(far, far, far), vec3(far, far, far), vec3(far, -far, far)});
  s.normals.insert(s.normals.end(), {vec3(0.3f, 0.2f, 0.9f), vec3(0.3f, 0.2f, 0.9f), vec3(0.3f, 0.2f, 0.9f)});
  s.uvs.insert(s.uvs.end(), {vec2(0.02f, 0.9f), vec2(0.1f, 0.9f), vec2(0.02f, 0.98f)});
  return s;
}

// Pins the exact output of PaintBake for the whole catalogue. The hashes depend on the Dome
// geometry, both map sizes, the detail formula and the order of hashing as well as on the painter,
// so touching any of these moves many numbers at once.
TEST(SkinBakePaint, EveryBakeKeepsItsRecordedBytes) {
  // Skins 1 and up: the still bakes of the metal, grip and accent channels
  // (albedo and srm); then each mythic skin's twelve frames on the metal.
  const std::uint64_t kStill[kSkinCount] = {
      0,  // skin 0 bakes nothing
      0x4f1d6e5a9fa7ca99ull,  // 1
      0x7e1abbd4ee041fb5ull,  // 2
      0x105835412a6a9249ull,  // 3
      0x4753a99f5e397cfdull,  // 4
      0x84f6e939f6e8db58ull,  // 5
      0x1a3e3f1d85042192ull,  // 6
      0xe18467bed94b9fe3ull,  // 7
      0xaa93df48e9e032eaull,  // 8
      0xa0895225271fb4ecull,  // 9
      0x5c81adb939a70c49ull,  // 10
      0x370a3dce95f9a7abull,  // 11
      0x9f2b7ce9f06eee79ull,  // 12
      0x8188c84ca2560f9full,  // 13
      0x3ce2e858f378e00dull,  // 14
      0x34e9a0d1adbfe6acull,  // 15
      0xb2fdc3411825d714ull,  // 16
      0xf19642643b8fb881ull,  // 17
      0xb81fa0d03f5fd274ull,  // 18
      0x9b7f0e90e52dc461ull,  // 19
      0x737d9c1224d82027ull,  // 20
      0x5ea2ae633382bf17ull,  // 21
      0x31ccb6e1a78a4f61ull,  // 22
      0xc29425ea9e4cdcdeull,  // 23
      0x3a415927f2030502ull,  // 24
      0xee90c7182b3a08d9ull,  // 25
      0x9b1e1a6f6d68c862ull,  // 26
      0x5ab69b330750ae9dull,  // 27
      0xbcf050b016d4b7b2ull,  // 28
      0x3735db98bd75236dull,  // 29
      0x5055f7cdcaf647c7ull,  // 30
      0x7ef98c02a42594c9ull,  // 31
      0x2f6d9fe630336af3ull,  // 32
      0x4901ab4e3a307910ull,  // 33
      0x5f1d7eb7fd849c13ull,  // 34
      0xdbe1fe54088e9fbdull,  // 35
      0x1fe672dc8606e1fcull,  // 36
      0x8cfb43ab7e630634ull,  // 37
      0x7ea9267b1546dd92ull,  // 38
      0xe96036659f1e0830ull,  // 39
      0x30fa3c7c9ff71087ull,  // 40
      0x14375c7449d805a2ull,  // 41
      0x6c6df233d9078bb3ull,  // 42
      0xe1999a7f107d1985ull,  // 43
      0xc065635f5ca530f6ull,  // 44
      0x62f2946ae1cbfe7full,  // 45
      0xe44a900115ae1baeull,  // 46
      0x6c9aadcc9cfa2f75ull,  // 47
      0x273aa839af61f8a5ull,  // 48
      0xcbb7bc94a280420full,  // 49
      0x7f288ef2bfdbc8c0ull,  // 50
      0x7091c4d3582b9213ull,  // 51
      0xf848f39181dfecd0ull,  // 52
      0x1a34d2273cdcda2eull,  // 53
      0xac2040910f05f8d3ull,  // 54
      0x8f2ab13d880de279ull,  // 55
      0x11b4ee5e6e152ce9ull,  // 56
      0xed361087cd78adabull,  // 57
      0xb856dd016ddd27b9ull,  // 58
      0x373f4a9ff8b29cd8ull,  // 59
      0xbceeea04246e84deull,  // 60
      0xda02ff6748117e2dull,  // 61
      0xcd8575cf5a5b3fd3ull,  // 62
      0x79af3afa1f8e6e3dull,  // 63
  };
  // Ordered by position among the mythic skins, not by id: a new mythic skin with a lower id would
  // shift the rows after it.
  const std::uint64_t kFrames[] = {
      0xefd18a968b43a06full,  // frames of 54
      0x3e89ddf45859b7ceull,  // frames of 55
      0x25328397cb64fe1aull,  // frames of 56
      0x796fe9878ffc1379ull,  // frames of 57
      0xf7f489fcfdfe523eull,  // frames of 58
      0xa5540019f88eb4b6ull,  // frames of 59
      0x5e802d031606b237ull,  // frames of 60
      0xcfff8b4467e7550cull,  // frames of 61
      0xfc23b61914f492ebull,  // frames of 62
      0x622426db7a68614eull,  // frames of 63
  };
  constexpr int n = 40;
  constexpr int frameN = 24;
  std::vector<SkinBakeSource> sources;
  std::vector<BakeMap> maps;
  for (int channel = 0; channel < 3; ++channel) {
    sources.push_back(Dome(channel));
    maps.push_back(BuildBakeMap(sources.back(), n));
    // Detail factors across their whole range, so the brightness and
    // roughness terms are not the plain ones.
    std::vector<float>& d = maps.back().detail;
    // Steps through the range from 0.2 to 2.0 in a scattered but repeatable way: texel 1 gets
    // 1.31, texel 2 gets 0.62. Neighbouring texels thus differ strongly.
    for (std::size_t t = 0; t < d.size(); ++t) d[t] = 0.2f + 1.8f * Fr(static_cast<float>(t) * 0.618034f);
  }
  // Makes sure that the background colour is part of the hashed bytes.
  ASSERT_EQ(maps[0].triangle[0], -1);
  // Built apart from the maps above, so its detail stays at 1.0.
  const BakeMap frameMap = BuildBakeMap(sources[0], frameN);

  std::ostringstream table;
  bool allMatch = true;
  // Records each hash as a row in the form of the arrays above, matching or not, so a mismatch can
  // print the complete set at the end. EXPECT_EQ lets the run go on past the first difference.
  const auto note = [&](std::uint64_t got, std::uint64_t want, const std::string& what) {
    table << "      0x" << std::hex << std::setw(16) << std::setfill('0') << got << "ull,  // " << what << "\n";
    if (got != want) allMatch = false;
    EXPECT_EQ(got, want) << what;
  };
  for (int id = 1; id < kSkinCount; ++id) {
    // One hash per skin, carried through metal, grip and accent, albedo before srm each time.
    std::uint64_t h = 14695981039346656037ull;
    for (std::size_t channel = 0; channel < 3; ++channel) {
      std::vector<std::uint8_t> albedo, srm;
      PaintBake(maps[channel], SkinById(id), sources[channel], -1, albedo, &srm);
      h = Fnv1a(Fnv1a(h, albedo), srm);
    }
    note(h, kStill[id], std::to_string(id));
  }
  std::size_t mythic = 0;
  for (int id = 1; id < kSkinCount; ++id) {
    if (SkinById(id).rarity != SkinRarity::Mythic) continue;
    std::uint64_t h = 14695981039346656037ull;
    for (int f = 0; f < kBakeFrameCount; ++f) {
      std::vector<std::uint8_t> albedo;
      PaintBake(frameMap, SkinById(id), sources[0], f, albedo, nullptr);
      h = Fnv1a(h, albedo);
    }
    // With more mythic skins than recorded rows the expected value is 0, which reports the extra
    // skin instead of reading past the array. The count check after the loop catches too few.
    note(h, mythic < std::size(kFrames) ? kFrames[mythic] : 0, "frames of " + std::to_string(id));
    ++mythic;
  }
  EXPECT_EQ(mythic, std::size(kFrames));
  if (!allMatch) ADD_FAILURE() << "hashes now:\n" << table.str();
}

}  // namespace
}  // namespace hv::game::survival_armory

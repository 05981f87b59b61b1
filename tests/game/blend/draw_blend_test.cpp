// The frame's draw list between ticks: matching by draw key and order,
// teleports, bone blending in the output store, view attachment and the
// render trace line.
#include "game/blend/draw_blend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <glm/gtc/matrix_transform.hpp>

#include "formats/anim/skeleton.h"
#include "game/blend/render_trace.h"
#include "core/math/transform_blend.h"
#include "support/common/log_capture.h"
#include "support/game/running_demos.h"

namespace hv {
namespace {

glm::mat4 At(float x, float y = 0.0f, float z = 0.0f) { return glm::translate(glm::mat4(1.0f), glm::vec3(x, y, z)); }

DrawItem Item(std::uint64_t key, const glm::mat4& world, std::uint64_t second = 0) {
  DrawItem d;
  d.modelKey = key;
  d.secondKey = second;
  d.world = world;
  return d;
}

struct Ticks {
  game::TickBlend snapshot;
  std::vector<DrawItem> list;
  std::vector<glm::mat4> store;
  void Capture(const std::vector<DrawItem>& previous) { snapshot.CaptureDraws(previous); }
};

TEST(DrawBlendTest, FactorOneLeavesEveryItemAsBuilt) {
  Ticks ticks;
  ticks.Capture({Item(5, At(0.0f))});
  ticks.list = {Item(5, At(0.5f))};
  ticks.store.resize(3);
  const std::vector<DrawItem> built = ticks.list;
  BlendDrawList(ticks.snapshot, ticks.list, 1.0f, ticks.store);
  EXPECT_TRUE(ticks.store.empty());
  EXPECT_EQ(ticks.list[0].world, built[0].world);
}

TEST(DrawBlendTest, MovedItemsBlendAndTeleportsStay) {
  Ticks ticks;
  ticks.Capture({Item(1, At(0.0f)), Item(2, At(0.0f)), Item(0, At(0.0f)), Item(3, At(0.0f))});
  ticks.list = {Item(1, At(0.8f)), Item(2, At(1.5f)), Item(0, At(0.8f)), Item(4, At(0.8f))};
  BlendDrawList(ticks.snapshot, ticks.list, 0.25f, ticks.store);
  EXPECT_FLOAT_EQ(ticks.list[0].world[3].x, 0.2f);  // blended
  EXPECT_FLOAT_EQ(ticks.list[1].world[3].x, 1.5f);  // jumped over 1 unit
  EXPECT_FLOAT_EQ(ticks.list[2].world[3].x, 0.8f);  // no identity
  EXPECT_FLOAT_EQ(ticks.list[3].world[3].x, 0.8f);  // no match
}

TEST(DrawBlendTest, IdenticalPropsMatchByOrder) {
  Ticks ticks;
  ticks.Capture({Item(9, At(0.0f), 4), Item(9, At(10.0f), 4)});
  ticks.list = {Item(9, At(0.4f), 4), Item(9, At(10.4f), 4)};
  BlendDrawList(ticks.snapshot, ticks.list, 0.5f, ticks.store);
  EXPECT_FLOAT_EQ(ticks.list[0].world[3].x, 0.2f);
  EXPECT_FLOAT_EQ(ticks.list[1].world[3].x, 10.2f);
}

// The list's draws find the snapshot's n-th draw of their keys whatever
// the order, also when the list leaves the snapshot's order part-way (the
// blend reads the matches of an unchanged order without hashing).
TEST(DrawBlendTest, ListsThatLeaveTheSnapshotsOrderStillMatchByKeyAndCount) {
  const std::vector<std::uint64_t> before = {1, 2, 2, 3, 0, 2, 4};
  struct Case {
    const char* name;
    std::vector<std::uint64_t> keys;
  };
  const Case cases[] = {
      {"same order", {1, 2, 2, 3, 0, 2, 4}},
      {"two draws swap places midway", {1, 2, 3, 2, 0, 2, 4}},
      {"a new draw in front", {5, 1, 2, 2, 3, 0, 2, 4}},
      {"a draw gone", {1, 2, 3, 0, 2, 4}},
      {"a draw more at the end", {1, 2, 2, 3, 0, 2, 4, 4}},
      {"a keyless draw takes a key", {1, 2, 2, 3, 7, 2, 4}},
      {"reversed", {4, 2, 0, 3, 2, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ticks ticks;
    std::vector<DrawItem> previous;
    for (std::size_t i = 0; i < before.size(); ++i) previous.push_back(Item(before[i], At(10.0f * i)));
    ticks.Capture(previous);
    // The n-th draw of a key in the list belongs to the n-th of the snapshot.
    std::vector<float> expected;
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      const std::uint64_t key = c.keys[i];
      const auto seen = std::count(c.keys.begin(), c.keys.begin() + static_cast<std::ptrdiff_t>(i), key);
      std::ptrdiff_t match = -1;
      for (std::size_t j = 0, n = 0; key != 0 && j < before.size(); ++j) {
        if (before[j] != key) continue;
        if (static_cast<std::ptrdiff_t>(n++) == seen) {
          match = static_cast<std::ptrdiff_t>(j);
          break;
        }
      }
      const float x = match >= 0 ? 10.0f * static_cast<float>(match) + 0.4f : 100.0f + static_cast<float>(i);
      ticks.list.push_back(Item(key, At(x)));
      expected.push_back(match >= 0 ? x - 0.2f : x);
    }
    BlendDrawList(ticks.snapshot, ticks.list, 0.5f, ticks.store);
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(ticks.list[i].world[3].x, expected[i], 1e-4f) << i;
  }
}

// A skinned draw (key 7) captured at `prevWorld` with `before`, then built at
// `nowWorld` with `after`, blended at t = 0.5.
struct Skinned {
  Ticks ticks;
  DrawItem prev;
  Skinned(const glm::mat4& prevWorld, std::vector<glm::mat4>& before, const glm::mat4& nowWorld,
          std::vector<glm::mat4>& after) {
    prev = Item(7, prevWorld);
    prev.bones = before.data();
    prev.boneCount = static_cast<std::uint32_t>(before.size());
    ticks.Capture({prev});
    DrawItem now = Item(7, nowWorld);
    now.bones = after.data();
    now.boneCount = static_cast<std::uint32_t>(after.size());
    ticks.list = {now};
    BlendDrawList(ticks.snapshot, ticks.list, 0.5f, ticks.store);
  }
  const DrawItem& blended() const { return ticks.list[0]; }
};

TEST(DrawBlendTest, UnchangedTransformWithAnimatedBonesGetsLinearBones) {
  std::vector<glm::mat4> before = {At(0.0f), At(1.0f)}, after = {At(0.0f), At(3.0f)};
  const glm::mat4 turned = glm::rotate(glm::mat4(1.0f), 0.5f, glm::vec3(0, 1, 0));
  const Skinned s(turned, before, turned, after);
  ASSERT_EQ(s.ticks.store.size(), 2u);
  EXPECT_EQ(s.blended().bones, s.ticks.store.data());
  EXPECT_EQ(s.blended().world, turned);
  EXPECT_FLOAT_EQ(s.blended().bones[1][3].x, 2.0f);
  EXPECT_EQ(after[1], At(3.0f));  // the frame's own bones stay untouched
}

TEST(DrawBlendTest, MovedSkinnedItemBlendsItsBonesInWorldSpace) {
  // The palettes are in the world, as the renderer skins. The item moves by
  // 0.5 and its single bone by 1 in item space: in the world the bone goes
  // from 0 to 1.5, so at t = 0.5 it stands at 0.75 (0.5 under the blended
  // item at 0.25), the same world place the item's own space gives.
  std::vector<glm::mat4> before = {At(0.0f)}, after = {At(1.5f)};
  const Skinned s(At(0.0f), before, At(0.5f), after);
  EXPECT_FLOAT_EQ(s.blended().world[3].x, 0.25f);
  EXPECT_FLOAT_EQ(s.blended().bones[0][3].x, 0.75f);

  // Turned and moved away from the origin: the blended bone is the world
  // blend of the two ticks' world bones, not one under the item again.
  const glm::mat4 from = At(10.0f, 0.0f, 4.0f), to = glm::rotate(At(10.4f, 0.0f, 4.0f), 0.2f, glm::vec3(0, 1, 0));
  const glm::mat4 skin = At(0.0f, 1.0f);
  std::vector<glm::mat4> placedBefore = {from * skin}, placedAfter = {to * skin};
  const Skinned turned(from, placedBefore, to, placedAfter);
  const glm::mat4 wanted = LerpColumns(from * skin, to * skin, 0.5f);
  for (int c = 0; c < 4; ++c)
    EXPECT_NEAR(glm::distance(turned.blended().bones[0][c], wanted[c]), 0.0f, 1e-5f) << c;
  EXPECT_NEAR(turned.blended().bones[0][3].x, 10.2f, 1e-5f);
}

// The look-ahead turn of the third-person body: its transform and its world
// palette turn together; other draws and their palettes stay.
TEST(DrawBlendTest, TheBodyTurnsWithItsPalette) {
  const glm::mat4 pose = glm::translate(glm::mat4(1.0f), glm::vec3(3.0f, 0.0f, 1.0f)) *
                         glm::rotate(glm::mat4(1.0f), 0.3f, glm::vec3(0, 1, 0)) *
                         glm::translate(glm::mat4(1.0f), glm::vec3(-3.0f, 0.0f, -1.0f));
  std::vector<glm::mat4> body = {At(3.0f, 0.0f, 1.0f), At(3.0f, 1.0f, 1.0f)}, other = {At(8.0f)};
  std::vector<DrawItem> list = {Item(1, At(3.0f, 0.0f, 1.0f)), Item(2, At(8.0f)), Item(3, At(3.5f))};
  list[0].bodyAttached = 1;
  list[0].bones = body.data();
  list[0].boneCount = 2;
  list[0].boneStamp = 44;
  list[1].bones = other.data();
  list[1].boneCount = 1;
  list[1].boneStamp = 45;
  list[2].bodyAttached = 1;  // the prop in the hand: no palette
  std::vector<glm::mat4> store = {At(99.0f)};
  TurnBodyAttached(list, pose, store);
  ASSERT_EQ(store.size(), 2u);
  EXPECT_EQ(list[0].world, pose * At(3.0f, 0.0f, 1.0f));
  EXPECT_EQ(list[0].bones, store.data());
  EXPECT_EQ(list[0].boneCount, 2u);
  EXPECT_EQ(list[0].boneStamp, 0u);  // new matrices
  for (std::size_t b = 0; b < 2; ++b) EXPECT_EQ(list[0].bones[b], pose * body[b]) << b;
  EXPECT_EQ(body[1], At(3.0f, 1.0f, 1.0f));  // the producer's own palette stays
  EXPECT_EQ(list[1].world, At(8.0f));
  EXPECT_EQ(list[1].bones, other.data());
  EXPECT_EQ(list[1].boneStamp, 45u);
  EXPECT_EQ(list[2].world, pose * At(3.5f));
  EXPECT_EQ(list[2].bones, nullptr);
}

TEST(DrawBlendTest, BoneCountMismatchLeavesTheBones) {
  std::vector<glm::mat4> before = {At(0.0f)}, after = {At(1.0f), At(2.0f)};
  const Skinned s(At(0.0f), before, At(0.0f), after);
  EXPECT_EQ(s.blended().bones, after.data());
}

// A stamp that is not 0 and has not changed names the captured matrices,
// wherever they are stored now, so they are not compared; a changed stamp
// or no stamp compares them.
TEST(DrawBlendTest, BoneStampsSkipOnlyTheMatricesTheyName) {
  struct Case {
    const char* name;
    std::uint64_t capturedStamp, nowStamp;
    bool sameStorage;
    bool blended;
  };
  const Case cases[] = {
      {"same storage, same stamp: taken as unwritten", 5, 5, true, false},
      {"same storage, new stamp", 5, 6, true, true},
      {"same storage, no stamp", 0, 0, true, true},
      {"a copy with the same stamp", 5, 5, false, false},
      {"other storage, new stamp", 5, 6, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<glm::mat4> palette = {At(0.0f), At(1.0f)};
    // A copy of the palette as captured, or (with a new stamp) rewritten.
    std::vector<glm::mat4> other = {At(0.0f), c.nowStamp == c.capturedStamp ? At(1.0f) : At(3.0f)};
    Ticks ticks;
    DrawItem d = Item(7, At(0.0f));
    d.bones = palette.data();
    d.boneCount = 2;
    d.boneStamp = c.capturedStamp;
    ticks.Capture({d});
    // The producer writes its palette after the capture.
    palette[1] = At(3.0f);
    d.bones = c.sameStorage ? palette.data() : other.data();
    d.boneStamp = c.nowStamp;
    ticks.list = {d};
    BlendDrawList(ticks.snapshot, ticks.list, 0.5f, ticks.store);
    if (c.blended) {
      ASSERT_EQ(ticks.store.size(), 2u);
      EXPECT_FLOAT_EQ(ticks.list[0].bones[1][3].x, 2.0f);
    } else {
      EXPECT_TRUE(ticks.store.empty());
      EXPECT_EQ(ticks.list[0].bones, d.bones);
    }
  }
}

// The stamps only save reading the bones: a frame whose producers give
// stamps blends to the same bits as the same frame without them.
TEST(DrawBlendTest, StampedBonesBlendLikeComparedOnes) {
  constexpr int kDraws = 12, kBones = 5;
  std::vector<glm::mat4> captured(kDraws * kBones), now(kDraws * kBones);
  std::vector<DrawItem> previous, built;
  for (int i = 0; i < kDraws; ++i) {
    for (int b = 0; b < kBones; ++b) {
      captured[i * kBones + b] = glm::rotate(At(0.1f * b), 0.05f * (i + b), glm::vec3(0, 1, 0));
      // Every third draw's bones were written with other values.
      now[i * kBones + b] = i % 3 == 0 ? glm::rotate(captured[i * kBones + b], 0.1f, glm::vec3(1, 0, 0))
                                       : captured[i * kBones + b];
    }
    DrawItem d = Item(10 + i, glm::rotate(At(0.2f * i), 0.1f * i, glm::vec3(0, 1, 0)));
    d.bones = captured.data() + i * kBones;
    d.boneCount = kBones;
    d.boneStamp = 100 + i;
    previous.push_back(d);
    // Every other draw moved; the bones now live in new storage.
    if (i % 2 == 0) d.world = glm::rotate(glm::translate(d.world, glm::vec3(0.1f, 0, 0)), 0.2f, glm::vec3(0, 0, 1));
    d.bones = now.data() + i * kBones;
    d.boneStamp = i % 3 == 0 ? 200 + i : 100 + i;
    built.push_back(d);
  }
  Ticks fast, plain;
  fast.Capture(previous);
  plain.Capture(previous);
  fast.list = built;
  plain.list = built;
  for (DrawItem& d : plain.list) d.boneStamp = 0;
  BlendDrawList(fast.snapshot, fast.list, 0.4f, fast.store);
  BlendDrawList(plain.snapshot, plain.list, 0.4f, plain.store);
  EXPECT_EQ(fast.store.size(), plain.store.size());
  for (int i = 0; i < kDraws; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(std::memcmp(&fast.list[i].world, &plain.list[i].world, sizeof(glm::mat4)), 0);
    EXPECT_EQ(fast.list[i].bones == now.data() + i * kBones, i % 3 != 0);
    EXPECT_EQ(std::memcmp(fast.list[i].bones, plain.list[i].bones, sizeof(glm::mat4) * kBones), 0);
  }
}

TEST(DrawBlendTest, TheStoreIsReservedOnceAndItsPointersStay) {
  // Many skinned items in turn: with any growth of the store the earlier
  // items' pointers would dangle, which ASan reports on the reads below.
  constexpr int kItems = 64;
  std::vector<std::vector<glm::mat4>> before(kItems), after(kItems);
  std::vector<DrawItem> previous;
  Ticks ticks;
  for (int i = 0; i < kItems; ++i) {
    before[i].assign(3 + i % 5, At(0.0f));
    after[i].assign(3 + i % 5, At(0.5f));
    DrawItem d = Item(100 + i, At(0.0f));
    d.bones = before[i].data();
    d.boneCount = static_cast<std::uint32_t>(before[i].size());
    previous.push_back(d);
    d.bones = after[i].data();
    ticks.list.push_back(d);
  }
  ticks.Capture(previous);
  BlendDrawList(ticks.snapshot, ticks.list, 0.5f, ticks.store);
  const glm::mat4* data = ticks.store.data();
  EXPECT_EQ(ticks.store.capacity(), ticks.store.size());
  for (const DrawItem& d : ticks.list) {
    ASSERT_GE(d.bones, data);
    ASSERT_LT(d.bones, data + ticks.store.size());
    for (std::uint32_t b = 0; b < d.boneCount; ++b) EXPECT_FLOAT_EQ(d.bones[b][3].x, 0.25f);
  }
}

TEST(DrawBlendTest, ViewAttachmentRoundTripsAndCanBeOff) {
  Camera tickCamera;
  tickCamera.position = glm::vec3(1.0f, 2.0f, 3.0f);
  tickCamera.yaw = 0.3f;
  Camera frameCamera = tickCamera;
  frameCamera.yaw = 0.5f;
  frameCamera.position.x = 1.2f;
  const glm::vec3 ahead = tickCamera.position + tickCamera.Forward();
  std::vector<DrawItem> list = {Item(1, At(ahead.x, ahead.y, ahead.z)), Item(2, At(5.0f))};
  list[0].viewAttached = 1;
  const std::vector<DrawItem> built = list;

  AttachToView(list, tickCamera, true);
  const glm::vec4 inView = list[0].world[3];
  EXPECT_NEAR(inView.z, -1.0f, 1e-5f);  // one unit ahead of the eye
  EXPECT_EQ(list[1].world, built[1].world);
  DetachFromView(list, frameCamera, true);
  // It keeps its place relative to the view: one unit ahead of the new camera.
  const glm::vec3 expected = frameCamera.position + frameCamera.Forward();
  EXPECT_NEAR(list[0].world[3].x, expected.x, 1e-5f);
  EXPECT_NEAR(list[0].world[3].z, expected.z, 1e-5f);

  std::vector<DrawItem> off = built;
  AttachToView(off, tickCamera, false);
  DetachFromView(off, frameCamera, false);
  EXPECT_EQ(off[0].world, built[0].world);

  EXPECT_FALSE(ParseViewAttachDisabled(nullptr));
  EXPECT_TRUE(ParseViewAttachDisabled("0"));
  EXPECT_TRUE(ParseViewAttachDisabled("0ff"));
  EXPECT_FALSE(ParseViewAttachDisabled("1"));
  EXPECT_FALSE(ParseViewAttachDisabled(""));
}

TEST(RenderTraceTest, OneLinePerFrameWithTheDemoHeads) {
  anim::Skeleton skeleton;
  skeleton.names = {"SKL_000_WAIST", "SKL_004_HEAD"};
  skeleton.parents = {-1, 0};
  skeleton.bindOffsets = {glm::vec3(0.0f), glm::vec3(0.0f, 1.5f, 0.0f)};
  skeleton.bindPositions = {glm::vec3(0.0f), glm::vec3(0.0f, 1.5f, 0.0f)};
  game::RunningDemo demo = test::StartedDemo("d010");
  demo.seconds = 2.5;
  game::DemoActor model;
  model.name = "nerith";
  model.drawn = true;
  model.skeleton = std::make_shared<anim::Skeleton>(skeleton);
  model.modelKey = 42;
  model.world = At(10.0f);
  model.boneMatrices = {At(0.0f), At(0.0f, 1.5f, 0.0f)};
  demo.actors.push_back(model);
  game::RunningDemo stopped = demo;
  stopped.name = "d020";
  stopped.finished = true;
  std::vector<std::unique_ptr<game::RunningDemo>> both;
  both.push_back(std::make_unique<game::RunningDemo>(demo));
  both.push_back(std::make_unique<game::RunningDemo>(stopped));
  std::vector<std::unique_ptr<game::RunningDemo>> one;
  one.push_back(std::make_unique<game::RunningDemo>(demo));

  // The drawn item's skinning matrix for the head is its bone matrix moved
  // back by the bind position, in the world as the renderer skins; the item
  // is drawn 0.1 behind the tick.
  std::vector<glm::mat4> skin = {At(9.9f), At(9.9f)};
  DrawItem drawn = Item(42, At(9.9f));
  drawn.bones = skin.data();
  drawn.boneCount = 2;

  Camera camera;
  camera.fieldOfView = 1.0f;
  test::LogCapture log;
  LogRenderTrace(17, 2, 0.5f, camera, both, {drawn});
  LogRenderTrace(18, 1, 0.25f, camera, one, {});
  const auto lines = log.LinesStartingWith("render trace ");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "render trace 17: ticks 2 t 0.5000 camera (0.0000 0.0000 0.0000) yaw 0.0000 pitch 0.0000 roll 0.0000 vfov "
            "57.2958 d010@2.500 nerith.head drawn (9.9000 1.5000 0.0000) tick (10.0000 1.5000 0.0000)");
  EXPECT_NE(lines[1].find("nerith.head drawn (10.0000 1.5000 0.0000) tick (10.0000 1.5000 0.0000)"),
            std::string::npos);
  // A model without a head is traced at its last bone.
  anim::Skeleton box;
  box.names = {"root", "arm"};
  box.parents = {-1, 0};
  box.bindOffsets = box.bindPositions = {glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f)};
  one[0]->actors[0].skeleton = std::make_shared<anim::Skeleton>(box);
  one[0]->actors[0].boneMatrices = {At(0.0f), At(0.0f, 1.0f, 0.0f)};
  LogRenderTrace(19, 1, 1.0f, camera, one, {});
  EXPECT_TRUE(log.Contains("nerith.arm drawn (10.0000 1.0000 0.0000) tick (10.0000 1.0000 0.0000)"));
}

}  // namespace
}  // namespace hv

// The UI animation player: frames, playing state, covering, holding, and the
// values it writes into an instance's node overrides.
#include <cmath>

#include <gtest/gtest.h>

#include "core/name_hash.h"
#include "formats/ui/uia_player.h"
#include "support/ui/fake_uif_instance.h"
#include "support/ui/ui_writers.h"

namespace hv::ui {
namespace {

using test::ui::FakeUifInstance;

UiaTrack Constant(std::uint32_t key, glm::vec4 value) {
  UiaTrack t;
  t.key = key;
  t.components = 4;
  t.times = {0};
  t.values = {value};
  return t;
}

UiaAnimation Animation(std::int32_t frames, std::vector<UiaGroup> groups) {
  UiaAnimation a;
  a.frameCount = frames;
  a.groups = std::move(groups);
  return a;
}

TEST(UiaPlayer, FramesOfLoopingAndStoppingEntries) {
  const UiaAnimation a = Animation(30, {{1, {Constant(kUiaScale, glm::vec4(1))}}});
  UiaPlayer looping;
  looping.Play(&a, 1.0f, true);
  looping.Advance(0.75f);
  EXPECT_FLOAT_EQ(looping.CurrentFrame(&a), 15.0f);
  EXPECT_TRUE(looping.IsPlaying(&a));

  UiaPlayer once;
  once.Play(&a, 1.0f, false);
  once.Advance(0.25f);
  EXPECT_FLOAT_EQ(once.CurrentFrame(&a), 15.0f);
  EXPECT_TRUE(once.IsPlaying(&a));
  once.Advance(0.25f);  // 30 frames reached
  EXPECT_FALSE(once.IsPlaying(&a));
  EXPECT_FALSE(once.AnyPlaying());
  EXPECT_EQ(once.CurrentFrame(&a), -1.0f);
  EXPECT_EQ(once.Entries().size(), 1u);  // a finished entry stays

  UiaPlayer fast;
  fast.Play(&a, 2.0f, true);
  fast.Advance(0.375f);  // 45 frames into a 30-frame loop
  EXPECT_FLOAT_EQ(fast.CurrentFrame(&a), 15.0f);

  UiaPlayer none;
  EXPECT_FALSE(none.IsPlaying(&a));
  EXPECT_EQ(none.CurrentFrame(&a), -1.0f);
  none.Play(nullptr, 1.0f, false);
  EXPECT_TRUE(none.Entries().empty());
}

TEST(UiaPlayer, PlayReplacesTheAnimationsItCovers) {
  const UiaAnimation moveK = Animation(10, {{7, {Constant(kUiaTranslation, glm::vec4(1))}}});
  const UiaAnimation moveK2 = Animation(10, {{7, {Constant(kUiaTranslation, glm::vec4(2))}}});
  const UiaAnimation moveAndScaleK =
      Animation(10, {{7, {Constant(kUiaTranslation, glm::vec4(3)), Constant(kUiaScale, glm::vec4(3))}}});
  const UiaAnimation moveOther = Animation(10, {{8, {Constant(kUiaTranslation, glm::vec4(4))}}});
  const UiaAnimation nothing = Animation(10, {});

  UiaPlayer player;
  player.Play(&moveAndScaleK, 1.0f, false);
  player.Play(&moveOther, 1.0f, false);
  player.Play(&nothing, 1.0f, false);
  player.Play(&moveK, 1.0f, false);  // covers `nothing`, not the others
  ASSERT_EQ(player.Entries().size(), 3u);
  EXPECT_EQ(player.Entries()[0].animation, &moveAndScaleK);
  EXPECT_EQ(player.Entries()[1].animation, &moveOther);
  EXPECT_EQ(player.Entries()[2].animation, &moveK);

  player.Play(&moveK2, 1.0f, false);  // covers moveK
  ASSERT_EQ(player.Entries().size(), 3u);
  EXPECT_EQ(player.Entries()[2].animation, &moveK2);

  player.Advance(0.05f);
  player.Play(&moveK2, 2.0f, true);  // restarts itself
  ASSERT_EQ(player.Entries().size(), 3u);
  EXPECT_EQ(player.Entries()[2].elapsed, 0.0f);
  EXPECT_EQ(player.Entries()[2].speed, 2.0f);

  player.Play(&moveAndScaleK, 1.0f, false);  // covers everything on key 7
  ASSERT_EQ(player.Entries().size(), 2u);
  EXPECT_EQ(player.Entries()[0].animation, &moveOther);

  player.Stop(&moveOther);
  EXPECT_EQ(player.Entries().size(), 1u);
  player.Clear();
  EXPECT_TRUE(player.Entries().empty());
}

TEST(UiaPlayer, HoldFreezesAnEntry) {
  const UiaAnimation a = Animation(30, {{1, {Constant(kUiaScale, glm::vec4(1))}}});
  const UiaAnimation b = Animation(30, {{1, {Constant(kUiaScale, glm::vec4(2))}}});
  UiaPlayer player;
  player.Play(&a, 2.0f, true);
  player.Advance(0.1f);
  player.Hold(&a, 7.0f);
  ASSERT_EQ(player.Entries().size(), 1u);
  EXPECT_TRUE(player.Entries()[0].held);
  EXPECT_EQ(player.Entries()[0].speed, 2.0f);
  EXPECT_FLOAT_EQ(player.Entries()[0].elapsed, 0.1f);
  EXPECT_FALSE(player.IsPlaying(&a));
  EXPECT_EQ(player.CurrentFrame(&a), -1.0f);
  player.Advance(1.0f);
  EXPECT_FLOAT_EQ(player.Entries()[0].elapsed, 0.1f);

  player.Hold(&b, 3.0f);  // new entry, covering a
  ASSERT_EQ(player.Entries().size(), 1u);
  EXPECT_EQ(player.Entries()[0].animation, &b);
  EXPECT_TRUE(player.Entries()[0].held);
  EXPECT_EQ(player.Entries()[0].holdFrame, 3.0f);
  EXPECT_EQ(player.Entries()[0].speed, 1.0f);
}

// A looping entry's frame moves by the step's frames however long it has
// run: a menu left open for hours at a high refresh rate once took steps of
// the wrong size and then none. A wrap keeps the frame it would have had.
TEST(UiaPlayer, LoopingFramesKeepTheirStepAfterLongRuns) {
  struct Case {
    const char* what;
    std::int32_t frames;
    float speed;
    float start;  // seconds run before the checked steps
    float step;
  };
  const Case cases[] = {
      {"36 h at 144 Hz", 60, 1.0f, 131072.5f, 1.0f / 144.0f},
      {"18 h at 360 Hz", 60, 1.0f, 65536.5f, 1.0f / 360.0f},
      {"4.5 h at 144 Hz", 60, 1.0f, 16384.5f, 1.0f / 144.0f},
      {"11 h at 240 Hz, faster loop", 50, 2.5f, 40000.3f, 1.0f / 240.0f},
      {"just before the loop's end", 60, 1.0f, 0.99f, 0.02f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const UiaAnimation a = Animation(c.frames, {{1, {Constant(kUiaScale, glm::vec4(1))}}});
    const float count = static_cast<float>(c.frames);
    const float period = count / (60.0f * c.speed);
    UiaPlayer player;
    player.Play(&a, c.speed, true);
    player.Advance(c.start);
    for (int i = 0; i < 3; ++i) {
      const float before = player.CurrentFrame(&a);
      player.Advance(c.step);
      const float after = player.CurrentFrame(&a);
      EXPECT_NEAR(std::fmod(after - before + count, count), c.step * 60.0f * c.speed, 1e-3f) << "step " << i;
      EXPECT_LT(player.Entries()[0].elapsed, period) << "step " << i;
    }
  }

  // Right after a wrap the frame is the one the unwrapped time gives.
  const UiaAnimation a = Animation(60, {{1, {Constant(kUiaScale, glm::vec4(1))}}});
  UiaPlayer player;
  player.Play(&a, 1.0f, true);
  player.Advance(0.99f);
  player.Advance(0.02f);
  EXPECT_NEAR(player.CurrentFrame(&a), std::fmod((0.99 + 0.02) * 60.0, 60.0), 1e-3);
  EXPECT_NEAR(player.Entries()[0].elapsed, 0.01f, 1e-5f);

  // An entry that does not loop keeps its time and stays on its last frame;
  // one at speed 0 stays on its first.
  UiaPlayer once;
  once.Play(&a, 1.0f, false);
  once.Advance(131072.5f);
  EXPECT_EQ(once.Entries()[0].elapsed, 131072.5f);
  EXPECT_FALSE(once.IsPlaying(&a));
  UiaPlayer still;
  still.Play(&a, 0.0f, true);
  still.Advance(2.0f);
  EXPECT_EQ(still.Entries()[0].elapsed, 2.0f);
  EXPECT_EQ(still.CurrentFrame(&a), 0.0f);
}

// A model with a mesh node "panel" (mesh name "panelMesh", vertex group
// "corner") and a plain node "label".
UifModel PanelModel() {
  test::ui::UifContent fixture;
  fixture.names = {HashName48("panel"), HashName48("label"), HashName48("panelMesh"), HashName48("corner")};
  test::ui::UifNodeSpec panel;
  panel.kind = 2;
  panel.positions = {{0, 0}, {1, 0}, {1, 1}};
  panel.indices = {0, 1, 2};
  panel.groups = {{3, 1, false, {2}, {1, 1}}};
  panel.meshNameIndex = 2;
  test::ui::UifNodeSpec label;
  label.id = 1;
  fixture.nodes = {panel, label};
  UifModel model;
  EXPECT_TRUE(model.Load(ByteSpan(test::ui::WriteUif(fixture).bytes)));
  return model;
}

TEST(UiaPlayer, ApplyWritesEveryKindOfTrack) {
  const UifModel model = PanelModel();
  const int blendMask = UifParamSlot(HashName48("Blend_MaskTex"));
  UiaTrack moving;
  moving.key = kUiaTranslation;
  moving.times = {0, 10};
  moving.values = {{0, 0, 0, 0}, {10, 20, 30, 40}};
  const UiaAnimation a =
      Animation(10, {{HashName32("panelMesh"),
                      {moving, Constant(kUiaScale, {2, 3, 4, 5}), Constant(kUiaColour, {0.1f, 0.2f, 0.3f, 0.4f}),
                       Constant(HashName32("Blend_MaskTex"), {0.75f, 0, 0, 0}), Constant(0x12345678, {9, 9, 9, 9})}},
                     {HashName32("corner"), {moving}},
                     {HashName32("nobody"), {Constant(kUiaScale, {7, 7, 7, 7})}}});
  UiaPlayer player;
  player.Play(&a, 1.0f, false);
  player.Advance(5.0f / 60.0f);
  FakeUifInstance instance(model);
  player.Apply(instance);

  const UifNodeOverrides& panel = instance.States()[0];
  EXPECT_TRUE(panel.translationSet);
  EXPECT_NEAR(panel.translation.x, 5.0f, 1e-4f);
  EXPECT_NEAR(panel.translation.z, 15.0f, 1e-4f);
  EXPECT_TRUE(panel.scaleSet);
  EXPECT_EQ(panel.scale, glm::vec3(2, 3, 4));
  EXPECT_TRUE(panel.colourSet);
  EXPECT_EQ(panel.colour, glm::vec4(0.1f, 0.2f, 0.3f, 0.4f));
  EXPECT_TRUE(panel.paramsSet);
  std::array<float, kUifParamCount> params = model.nodes[0].params;  // copied from the model first
  params[blendMask] = 0.75f;
  EXPECT_EQ(panel.params, params);
  ASSERT_EQ(panel.vertexGroupTargets.size(), 1u);
  EXPECT_EQ(panel.vertexGroupTargets[0].group, 0u);
  EXPECT_NEAR(panel.vertexGroupTargets[0].point.x, 5.0f, 1e-4f);
  EXPECT_NEAR(panel.vertexGroupTargets[0].point.y, 10.0f, 1e-4f);

  const UifNodeOverrides& label = instance.States()[1];
  EXPECT_FALSE(label.translationSet || label.scaleSet || label.colourSet || label.paramsSet);
}

TEST(UiaPlayer, TheEntryStartedLastWinsAndFramesResetBetweenApplies) {
  const UifModel model = PanelModel();
  const UiaAnimation first = Animation(10, {{HashName32("label"), {Constant(kUiaScale, {1, 1, 1, 1})}}});
  const UiaAnimation second = Animation(
      10, {{HashName32("label"), {Constant(kUiaScale, {2, 2, 2, 2}), Constant(kUiaColour, {1, 1, 1, 1})}}});
  UiaPlayer player;
  player.Play(&second, 1.0f, false);
  player.Play(&first, 1.0f, false);  // covers nothing of `second` beyond scale: both stay
  ASSERT_EQ(player.Entries().size(), 2u);
  FakeUifInstance instance(model);
  player.Apply(instance);
  EXPECT_EQ(instance.States()[1].scale, glm::vec3(1, 1, 1));

  // Parameters are copied from the model on the first write of each frame.
  const UiaAnimation shift = Animation(10, {{HashName32("panel"), {Constant(HashName32("UShift_BaseTex"), {0.5f, 0, 0, 0})}}});
  UiaPlayer shifting;
  shifting.Play(&shift, 1.0f, false);
  shifting.Apply(instance);
  instance.ResetFrame();
  EXPECT_FALSE(instance.States()[0].paramsSet);
  shifting.Apply(instance);
  EXPECT_EQ(instance.States()[0].params[0], 0.5f);  // UCenter_BaseTex from the model
  EXPECT_EQ(instance.States()[0].params[2], 0.5f);  // UShift_BaseTex from the track

  FakeUifInstance noModel;
  player.Apply(noModel);  // nothing to write, nothing happens
}

}  // namespace
}  // namespace hv::ui

// The saving / loading icon over fixture files: its start-up warnings, the
// show that silences its texts, the fixed 1/30 s steps, the two seconds
// shown, the set-out and the restart, and where it draws.
#include "game/ui/save_icon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/name_hash.h"
#include "game/ui_assets/ui_assets.h"
#include "render/textures/texture_manager.h"
#include "support/common/log_capture.h"
#include "support/formats/ftex_writer.h"
#include "support/gpu/fake_device.h"
#include "support/ui/ui_writers.h"
#include "ui/canvas/ui_canvas.h"
#include "ui/draw/ui_draw_list.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

using test::ui::UiaBlockSpec;
using test::ui::UiaNodeSpec;
using test::ui::UiaTrackSpec;

// The set-in, loop and set-out paths serve twice, as strings in the table Layout() writes and as
// the names PutAll() stores the files under. The two uses must agree, or the layout names an
// animation that is not there.
constexpr const char* kSetIn = "/Assets/qorv/ui/LayoutAsset/sys_loading/setin.uia";
constexpr const char* kLoop = "/Assets/qorv/ui/LayoutAsset/sys_loading/lp.uia";
constexpr const char* kSetOut = "/Assets/qorv/ui/LayoutAsset/sys_loading/setout.uia";
// IconModel() names this picture but no test stores it, so a request for it leaves a log line that
// a test can look for.
constexpr const char* kPicture = "/Assets/qorv/ui/ModelAsset/sys_loadicon/Pictures/icon_alp";

// Node 0: a mesh square (corners at +-1); node 1: a text node.
std::vector<std::uint8_t> IconModel() {
  test::ui::UifContent file;
  file.names = {HashName48("n0"), HashName48("n1")};
  file.texturePaths = {kPicture};
  test::ui::UifNodeSpec mesh;
  mesh.id = 0;
  mesh.kind = 2;
  // The corners run clockwise from the top left with y up, while v grows downwards. The indices
  // below cut the square along the diagonal from corner 0 to corner 2.
  mesh.positions = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
  mesh.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  mesh.indices = {0, 1, 2, 0, 2, 3};
  test::ui::UifNodeSpec text;
  // ShowSilencesTheTextsAndStartsTheAnimations reaches this node as NodeState(1), so the id has to
  // stay 1.
  text.id = 1;
  text.kind = 3;
  text.textBoxSecond = glm::vec4(4, 1, 0, 0);
  file.nodes = {mesh, text};
  return test::ui::WriteUif(file).bytes;
}

// An animation of `frames` frames on one channel of node n0 (each of the
// icon's animations its own, so that none replaces another).
std::vector<std::uint8_t> Animation(std::uint32_t frames, std::uint32_t channel = ui::kUiaTranslation) {
  UiaTrackSpec track;
  // The key's frame is a single byte, so a length above 255 would wrap while the block's own frame
  // count would not. The lengths used here are 6, 11 and 30.
  track.keys = {{0, {0, 0, 0, 0}}, {static_cast<std::uint8_t>(frames), {1, 0, 0, 0}}};
  UiaNodeSpec node;
  node.key = HashName32("n0");
  node.block = UiaBlockSpec{frames, {{channel, 0, {track}}}, std::nullopt};
  return test::ui::WriteUia({node}).bytes;
}

// The layout: one element at (3, -2) and the entries named in `names`
// (set-in, loop and set-out by default), each with its own file.
std::vector<std::uint8_t> Layout(const std::vector<std::string>& names = {"UI_sys_loadicon_setin", "UI_sys_loadicon_lp",
                                                                          "UI_sys_loadicon_setout"}) {
  test::ui::UilbSpec file;
  // The order matters: the element takes string 0 as its model, and the entries below pick strings
  // 1 to 3 as their animation files.
  file.strings = {SaveIcon::kModelPath.data(), kSetIn, kLoop, kSetOut};
  test::ui::UilbElementSpec element;
  element.modelPathIndex = 0;
  element.position = glm::vec3(3.0f, -2.0f, 0.0f);
  file.elements = {element};
  for (const std::string& name : names) {
    file.names.push_back(HashName48(name));
    test::ui::UilbAnimationSpec entry;
    // The name was pushed just before, so the last index is its own. With the default names the
    // entries get name indices 0, 1, 2 and path indices 1, 2, 3.
    entry.nameIndex = static_cast<std::uint16_t>(file.names.size() - 1);
    // The file is chosen by the name's ending, not by its place in the list, so a shortened list
    // still pairs each name with its own file. A name with neither of the first two endings gets
    // the set-out.
    entry.firstPathIndex = name.ends_with("setin") ? 1 : name.ends_with("_lp") ? 2 : 3;
    file.animations.push_back(entry);
  }
  return test::ui::WriteUilb(file).bytes;
}

// The fixture starts with an empty file set. A test stores what it needs first and then calls Init
// on its own icon, since Init is where the files are looked up.
class SaveIconTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device.info.maxStageSamplers = 1u << 20;
    device.info.maxStageSampledImages = 1u << 20;
    ASSERT_TRUE(textures.Init(&device));
    // The vfs and the textures share this one set, so a later Put through files reaches both
    // without setting the overrides again.
    files = std::make_shared<test::MemoryOverrides>();
    vfs.SetOverrides(files);
    textures.SetOverrides(files);
    (void)assets.Init(&vfs, &textures);  // without fonts; the icon needs none
  }

  // Model, layout and animations; the set-out's 11 frames end in its sixth step.
  void PutAll() {
    files->Put(SaveIcon::kModelPath, IconModel());
    files->Put(SaveIcon::kLayoutPath, Layout());
    files->Put(kSetIn, Animation(6));
    files->Put(kLoop, Animation(30, ui::kUiaColour));
    files->Put(kSetOut, Animation(11, ui::kUiaScale));
  }

  void Steps(SaveIcon& icon, int count) {
    for (int i = 0; i < count; ++i) icon.Update(SaveIcon::kStep);
  }

  // Members are destroyed in reverse order: assets go before the vfs and textures they were given,
  // and textures before the device. Keep this order when adding members.
  test::FakeDevice device;
  TextureManager textures;
  std::shared_ptr<test::MemoryOverrides> files;
  Vfs vfs;
  UiAssets assets;
};

TEST_F(SaveIconTest, InitWarnsOfWhatIsMissing) {
  struct Case {
    const char* name;
    std::function<void(test::MemoryOverrides&)> damage;
    bool result;
    std::vector<std::string> warnings;  // the icon's own, in order
  };
  const std::string layoutPath(SaveIcon::kLayoutPath);
  // A missing model is the one case where Init returns false, and it ends the warnings there; an
  // empty file counts as missing. The layout cases still return true and expect a single "lacks"
  // line, for the first gap in the order set-in, loop, set-out: with the set-in alone, the loop is
  // reported and the set-out is not.
  const std::vector<Case> cases = {
      {"complete", [](test::MemoryOverrides&) {}, true, {}},
      {"no model", [](test::MemoryOverrides& f) { f.Put(SaveIcon::kModelPath, {}); }, false,
       {"ui: save icon model " + std::string(SaveIcon::kModelPath) + " not found"}},
      {"no layout", [](test::MemoryOverrides&) {}, true,
       {"ui: save icon layout " + layoutPath + ": not found", "ui: save icon layout lacks set-in"}},
      {"bad layout", [](test::MemoryOverrides& f) { f.Put(SaveIcon::kLayoutPath, {1, 2, 3}); }, true,
       {"ui: save icon layout " + layoutPath + ": not a UILB file", "ui: save icon layout lacks set-in"}},
      {"set-in only",
       [](test::MemoryOverrides& f) { f.Put(SaveIcon::kLayoutPath, Layout({"UI_sys_loadicon_setin"})); }, true,
       {"ui: save icon layout lacks loop"}},
      {"no set-in",
       [](test::MemoryOverrides& f) {
         f.Put(SaveIcon::kLayoutPath, Layout({"UI_sys_loadicon_lp", "UI_sys_loadicon_setout"}));
       },
       true, {"ui: save icon layout lacks set-in"}},
      {"no set-out",
       [](test::MemoryOverrides& f) {
         f.Put(SaveIcon::kLayoutPath, Layout({"UI_sys_loadicon_setin", "UI_sys_loadicon_lp"}));
       },
       true, {"ui: save icon layout lacks set-out"}},
      {"animations", [](test::MemoryOverrides& f) { f.Put(kSetOut, {9, 9, 9, 9}); }, true,
       {std::string("ui: save icon animation ") + kSetOut + ": not a UIA file"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto fresh = std::make_shared<test::MemoryOverrides>();
    files = fresh;
    vfs.SetOverrides(files);
    PutAll();
    // Here the layout must be absent, and damage can merely put files into the set it is handed.
    // So a new set with the model alone is built, and the vfs has to be pointed at it or it would
    // go on reading the complete one.
    if (std::string(c.name) == "no layout") {
      fresh = std::make_shared<test::MemoryOverrides>();
      fresh->Put(SaveIcon::kModelPath, IconModel());
      files = fresh;
      vfs.SetOverrides(files);
    }
    c.damage(*files);
    // Assets of the case's own keep it apart from whatever earlier cases loaded.
    UiAssets own;
    (void)own.Init(&vfs, &textures);
    // The capture starts after the assets' Init, and the prefix below filters out other lines,
    // such as those about the missing texture.
    test::LogCapture log;
    SaveIcon icon;
    EXPECT_EQ(icon.Init(own, vfs), c.result);
    EXPECT_EQ(log.LinesStartingWith("ui: save icon"), c.warnings);
  }
}

TEST_F(SaveIconTest, InitFindsThePairsThePositionAndThePictures) {
  PutAll();
  test::LogCapture log;
  SaveIcon icon;
  ASSERT_TRUE(icon.Init(assets, vfs));
  // These are ASSERTs because the set-in pair is dereferenced below.
  ASSERT_NE(icon.SetIn(), nullptr);
  ASSERT_NE(icon.Loop(), nullptr);
  ASSERT_NE(icon.SetOut(), nullptr);
  EXPECT_NE(icon.SetIn()->first, nullptr);
  EXPECT_EQ(icon.SetIn()->second, nullptr);  // an entry with one file
  EXPECT_EQ(icon.RootTranslation(), glm::vec2(3.0f, -2.0f));
  // The model's picture is asked for at once (here it is missing).
  EXPECT_TRUE(log.Contains(std::string("ui: texture ") + kPicture));
  EXPECT_EQ(icon.Phase(), 0u);
}

TEST_F(SaveIconTest, ShowSilencesTheTextsAndStartsTheAnimations) {
  PutAll();
  SaveIcon icon;
  ASSERT_TRUE(icon.Init(assets, vfs));
  // A text is set beforehand so that the empty one found after Show proves it was overwritten.
  icon.Instance().NodeState(1).text = "Saving...";
  test::LogCapture log;
  // The argument picks the phase: false gives 1 (saving), true gives 2 (loading). Set-in and loop
  // start together in either case.
  icon.Show(false);
  EXPECT_EQ(icon.Phase(), 1u);
  EXPECT_TRUE(icon.Instance().NodeState(1).textSet);
  EXPECT_EQ(icon.Instance().NodeState(1).text, "");
  EXPECT_TRUE(icon.PairPlaying(icon.SetIn()));
  EXPECT_TRUE(icon.PairPlaying(icon.Loop()));
  EXPECT_FALSE(icon.PairPlaying(icon.SetOut()));
  icon.Show(true);
  EXPECT_EQ(icon.Phase(), 2u);
  EXPECT_EQ(log.Lines("info"),
            (std::vector<std::string>{"ui: save icon shows (saving)", "ui: save icon shows (loading)"}));
}

TEST_F(SaveIconTest, UpdateStepsInThirtiethsAndKeepsTheRemainder) {
  PutAll();
  SaveIcon icon;
  ASSERT_TRUE(icon.Init(assets, vfs));
  // Time passed while hidden must not be saved up either: were this 0.1 s kept, the next update
  // would make six steps instead of three.
  icon.Update(0.1f);  // hidden: nothing
  EXPECT_EQ(icon.ShownTime(), 0.0f);
  icon.Show(false);
  icon.Update(0.1f);  // three steps, the third let through by the tolerance
  EXPECT_NEAR(icon.ShownTime(), 3.0f / 30.0f, 1e-6f);
  EXPECT_NEAR(icon.StepRemainder(), 0.0f, 1e-4f);
  icon.Update(0.02f);
  EXPECT_NEAR(icon.ShownTime(), 3.0f / 30.0f, 1e-6f);
  EXPECT_NEAR(icon.StepRemainder(), 0.02f, 1e-4f);
  icon.Update(0.02f);  // 0.04 s waiting: one step, 0.0067 s kept
  EXPECT_NEAR(icon.ShownTime(), 4.0f / 30.0f, 1e-6f);
  EXPECT_NEAR(icon.StepRemainder(), 0.04f - 1.0f / 30.0f, 1e-4f);
  // The set-in's 6 frames at 60 per second end after three steps of it.
  EXPECT_FALSE(icon.PairPlaying(icon.SetIn()));
  // Four steps are 8 of the loop's 30 frames, so it is still in its first round here.
  EXPECT_TRUE(icon.PairPlaying(icon.Loop()));
}

TEST_F(SaveIconTest, TheIconStaysSixtyOneStepsThenSetsOutAndHides) {
  PutAll();
  SaveIcon icon;
  ASSERT_TRUE(icon.Init(assets, vfs));
  icon.Show(true);
  Steps(icon, 60);
  EXPECT_EQ(icon.Phase(), 2u);
  Steps(icon, 1);
  EXPECT_EQ(icon.Phase(), 3u);
  EXPECT_TRUE(icon.PairPlaying(icon.SetOut()));
  // Started after Show, so that the "shows" line stays out of the exact comparison below.
  test::LogCapture log;
  Steps(icon, 5);  // 10 of the set-out's 11 frames
  EXPECT_EQ(icon.Phase(), 3u);
  Steps(icon, 1);
  EXPECT_EQ(icon.Phase(), 0u);
  // The loop has no end of its own to wait for, so hiding must clear it from the player as well.
  EXPECT_TRUE(icon.Player().Entries().empty());
  EXPECT_EQ(log.Lines("info"), (std::vector<std::string>{"ui: save icon hidden"}));
  Steps(icon, 3);  // hidden: no more steps
  EXPECT_EQ(icon.Phase(), 0u);
}

TEST_F(SaveIconTest, WithoutASetOutTheLastPhaseEndsAtItsFirstStep) {
  PutAll();
  // This replaces the layout PutAll stored and must come before Init. The lack of a set-out is a
  // warning, so Init still succeeds.
  files->Put(SaveIcon::kLayoutPath, Layout({"UI_sys_loadicon_setin", "UI_sys_loadicon_lp"}));
  SaveIcon icon;
  ASSERT_TRUE(icon.Init(assets, vfs));
  icon.Show(false);
  // Phase 3 is entered at step 61 even with nothing to play, and step 62 finds nothing to wait for
  // and hides the icon.
  Steps(icon, 61);
  EXPECT_EQ(icon.Phase(), 3u);
  Steps(icon, 1);
  EXPECT_EQ(icon.Phase(), 0u);
}

TEST_F(SaveIconTest, AShowWhileSettingOutStartsOver) {
  PutAll();
  SaveIcon icon;
  ASSERT_TRUE(icon.Init(assets, vfs));
  icon.Show(false);
  // Step 61 enters phase 3 and step 62 plays 2 of the set-out's 11 frames, so the second Show
  // interrupts it midway.
  Steps(icon, 62);
  ASSERT_EQ(icon.Phase(), 3u);
  icon.Show(true);
  EXPECT_EQ(icon.Phase(), 2u);
  EXPECT_EQ(icon.ShownTime(), 0.0f);
  EXPECT_TRUE(icon.PairPlaying(icon.SetIn()));
  EXPECT_TRUE(icon.PairPlaying(icon.Loop()));
  EXPECT_FALSE(icon.PairPlaying(icon.SetOut()));
  Steps(icon, 60);
  EXPECT_EQ(icon.Phase(), 2u);  // the two seconds count again
  Steps(icon, 1);
  EXPECT_EQ(icon.Phase(), 3u);
}

TEST_F(SaveIconTest, DrawOnlyWhileShownAtTheLayoutsFirstElement) {
  PutAll();
  SaveIcon icon;
  ASSERT_TRUE(icon.Init(assets, vfs));
  ui::UiDrawList list;
  const ui::UiCanvas canvas = FitUiCanvas(1280, 720);
  list.BeginFrame({1280, 720});
  icon.Draw(list, canvas);
  EXPECT_TRUE(list.Commands().empty());
  icon.Show(false);
  // No Update runs between Show and Draw, so the set-in still stands at its first key, a
  // translation of zero. After a step the square would have moved and the positions below would
  // not match.
  icon.Draw(list, canvas);
  ASSERT_FALSE(list.Commands().empty());
  float left = 1e9f, top = 1e9f;
  for (const ui::UiVertex& v : list.Vertices()) {
    left = std::min(left, v.position.x);
    top = std::min(top, v.position.y);
  }
  // The square's corner (-1, 1) moved by (3, -2): model (2, -1).
  EXPECT_FLOAT_EQ(left, 640.0f + 10.0f * 2.0f);
  // The canvas centre is (640, 360) with 10 pixels to a model unit. Screen y grows downwards, so
  // the model's top edge at y = -1 lands below the centre, at 370; the left edge at x = 2 lands at
  // 660.
  EXPECT_FLOAT_EQ(top, 360.0f + 10.0f * 1.0f);
}

TEST_F(SaveIconTest, WithoutAModelNothingDraws) {
  SaveIcon icon;
  EXPECT_FALSE(icon.Init(assets, vfs));
  // Show and Draw must remain callable after a failed Init.
  icon.Show(false);
  ui::UiDrawList list;
  list.BeginFrame({1280, 720});
  icon.Draw(list, FitUiCanvas(1280, 720));
  EXPECT_TRUE(list.Commands().empty());
}

}  // namespace
}  // namespace hv::game

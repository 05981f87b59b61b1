// The loop's hooks: the stage-sound hook, the overlay and the UI-layer
// query around the photo-mode screen, the effects' filter query and the
// installation only with an effects pass; and the survival-visions folder.
#include "app/loop/loop_hooks.h"

#include <gtest/gtest.h>

#include <vector>

#include "settings/settings.h"
#include "game/audio_interface/game_audio.h"
#include "support/common/scratch.h"
#include "support/gpu/fake_device.h"

namespace hv {
namespace {

// Keeps the address of each stage it is asked to load, in call order, and answers the other calls
// with zero or false, so a test can compare pointers without reading a stage.
struct StageSounds final : game::GameAudio {
  std::vector<const game::Stage*> loaded;
  game::PlayingId PostEvent(std::string_view, game::GameObject) override { return 0; }
  game::PlayingId PostEventId(std::uint32_t, game::GameObject) override { return 0; }
  bool IsEventPlaying(std::string_view) override { return false; }
  bool IsPlaying(game::PlayingId) override { return false; }
  void SetListener(const game::Vec3&, const game::Vec3&, const game::Vec3&) override {}
  void Update(double) override {}
  void LoadStageSounds(const game::Stage& stage) override { loaded.push_back(&stage); }
};

TEST(LoopHooks, TheStageSoundHookLoadsThroughTheSound) {
  StageSounds sound;
  game::Stage* stage = reinterpret_cast<game::Stage*>(&sound);  // only its address is passed on
  MakeStageSoundHook(&sound)(*stage);
  EXPECT_EQ(sound.loaded, (std::vector<const game::Stage*>{stage}));
  MakeStageSoundHook(nullptr)(*stage);  // no sound: nothing
}

TEST(LoopHooks, TheUiLayerIsEmptyUnderThePhotoScreen) {
  game::GameUi ui;
  ui.drewContent = true;
  bool photoScreen = true;
  // The query is built once from addresses, so the flag changes below alter its answer without
  // building it again; ui and photoScreen must outlive it.
  const auto query = MakeUiLayerQuery(&ui, &photoScreen);
  // The photo screen wins: the answer is false although drewContent is true.
  EXPECT_FALSE(query());
  photoScreen = false;
  EXPECT_TRUE(query());
  ui.drewContent = false;
  EXPECT_FALSE(query());
}

TEST(LoopHooks, TheOverlayRecordsThePhotoScreenOrTheUiWithTheSettings) {
  using Part = game::GameUi::Part;
  game::GameUi ui;
  game::GameUi::RecordTrace trace;
  ui.trace = &trace;
  Settings settings;
  settings.display.letterbox = 1;
  settings.display.subtitle_scale = 1.5f;
  settings.accessibility.subtitle_size = 2;
  settings.accessibility.subtitle_bg = 1;
  settings.accessibility.reduced_flashing = true;
  bool photoScreen = false;
  PhotoPanelView model;
  // The hook reads the flag and the settings through these pointers on each call, which is why the
  // later changes to photoScreen and letterbox take effect without a new hook.
  const OverlayHook overlay = MakeOverlayHook(&ui, &photoScreen, &model, &settings);
  test::FakeCommandList commands;
  gpu::CommandList* cmd = &commands;
  overlay(*cmd, {}, {1920, 1080}, Renderer::OverlayPart::kUiLayerOnly);
  EXPECT_EQ(trace.parts, (std::vector<Part>{Part::Upper}));
  EXPECT_FLOAT_EQ(ui.letterboxAspect, 0.0f);  // the upper part copies nothing
  // This call copies the settings into the UI as well as recording the lower part: letterbox
  // choice 1 arrives as the ratio 2.39.
  overlay(*cmd, {}, {1920, 1080}, Renderer::OverlayPart::kWithoutUiLayer);
  EXPECT_EQ(trace.parts.back(), Part::Lower);
  EXPECT_FLOAT_EQ(ui.letterboxAspect, 2.39f);
  EXPECT_FLOAT_EQ(ui.subtitleScale, 1.5f);
  EXPECT_EQ(ui.subtitleSize, 2);
  EXPECT_EQ(ui.subtitleBackground, 1);
  EXPECT_EQ(ui.reducedFlashing, 1);
  overlay(*cmd, {}, {1920, 1080}, Renderer::OverlayPart::kAll);
  EXPECT_EQ(trace.parts.back(), Part::Whole);
  photoScreen = true;
  // Emptied first, so that the empty list after the next call proves the photo screen was recorded
  // in place of a UI part, not in addition to one.
  trace.parts.clear();
  settings.display.letterbox = 2;
  overlay(*cmd, {}, {1920, 1080}, Renderer::OverlayPart::kWithoutUiLayer);
  EXPECT_EQ(ui.photoScreens, 1);
  EXPECT_TRUE(trace.parts.empty());
  EXPECT_FLOAT_EQ(ui.letterboxAspect, 1.85f);
  settings.display.letterbox = 3;
  // The ratio was 1.85 just before, so reading 0 here shows that choice 3 is written as 0 and not
  // merely skipped.
  CopyOverlaySettings(settings, ui);
  EXPECT_FLOAT_EQ(ui.letterboxAspect, 0.0f);
}

TEST(LoopHooks, TheGroupQueryAsksForTheSpacesOfTheList) {
  VfxPass pass;
  EXPECT_FALSE(HasFilterStage(pass, 3));  // nothing handed over
  vfx::RenderList list;
  list.groups.resize(2);
  list.groups[0].space = vfx::kSpaceWorld;
  list.groups[1].space = vfx::kSpaceScreen;
  pass.SetList(list);
  struct Case {
    unsigned bits;
    bool answer;
  };
  // With a world and a screen group in the list, 1 finds nothing although the world group is
  // there, 2 finds a match, and 3 is true because one matching bit is enough.
  for (const Case c : {Case{0, false}, Case{1, false}, Case{2, true}, Case{3, true}}) {
    SCOPED_TRACE(c.bits);
    EXPECT_EQ(HasFilterStage(pass, c.bits), c.answer);
  }
}

// Has no base class, so the install and clear functions have to be templates that reach these
// members by name; a member renamed here no longer compiles with them.
struct FakeSceneRenderer {
  std::function<void(const SceneVfxContext&)> forwardEffects;
  std::function<void(const SceneVfxContext&)> depthEffects;
  std::function<void(const SceneFilterContext&)> filterEffects;
  std::function<bool(unsigned)> effectsPhase;
  const vfx::RenderList* effectList = nullptr;
  // AllSet and NoneSet are not opposites: a half-installed set fails both, so a single forgotten
  // hook shows up after installing and after clearing.
  bool AllSet() const { return forwardEffects && depthEffects && filterEffects && effectsPhase && effectList; }
  bool NoneSet() const {
    return !forwardEffects && !depthEffects && !filterEffects && !effectsPhase && effectList == nullptr;
  }
};

TEST(LoopHooks, AllFiveEffectHooksAreInstalledOnlyWithAnEffectsPass) {
  FakeSceneRenderer scene;
  InstallEffectHooks(scene, nullptr);
  EXPECT_TRUE(scene.NoneSet());
  const EffectHooks none = MakeEffectHooks(nullptr);
  EXPECT_FALSE(none.world || none.liquidDepth || none.filter || none.groupQuery || none.list);

  VfxPass pass;
  InstallEffectHooks(scene, &pass);
  EXPECT_TRUE(scene.AllSet());
  // The renderer gets the address of the pass's own list, not of a copy, so the pass has to
  // outlive the installed hooks.
  EXPECT_EQ(scene.effectList, &pass.List());
  EXPECT_EQ(MakeEffectHooks(&pass).list(), &pass.List());
  // Without a device the recording hooks record nothing.
  test::FakeCommandList commands;
  SceneVfxContext world;
  world.commandList = &commands;
  scene.forwardEffects(world);
  scene.depthEffects(world);
  SceneFilterContext filter;
  filter.commandList = &commands;
  scene.filterEffects(filter);
  EXPECT_TRUE(commands.commands.empty());
  // No list was handed to this pass, so even asking for both bits answers false.
  EXPECT_FALSE(scene.effectsPhase(3));
  ClearEffectHooks(scene);
  EXPECT_TRUE(scene.NoneSet());
}

TEST(LoopObjects, SurvivalVisionsLiveUnderTheCurrentFolder) {
  test::ScratchDir dir;
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const std::filesystem::path visions = SurvivalVisionsDir();
  // The working folder belongs to the whole process, so it is put back before the check; otherwise
  // later tests would run inside the scratch folder.
  std::filesystem::current_path(before);
  // The current folder is reported with symbolic links resolved, so the scratch path is made
  // canonical before the two are compared.
  EXPECT_EQ(visions, std::filesystem::canonical(dir.path()) / "data" / "survival-visions-v2");
}

TEST(LoopObjectsDeathTest, SurvivalVisionsOfARemovedWorkingFolderAreRelative) {
  // This style runs the test anew in a child process, whose change of working folder does not
  // reach the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  test::ScratchDir dir;
  const std::filesystem::path gone = dir / "gone";
  // The child deletes the folder it stands in, which leaves no absolute path to ask for. Code 7
  // marks the relative fallback, apart from 1 for another path and 0 for an ordinary exit.
  EXPECT_EXIT(
      {
        std::filesystem::create_directory(gone);
        std::filesystem::current_path(gone);
        std::filesystem::remove(gone);
        std::exit(SurvivalVisionsDir() == std::filesystem::path("data/survival-visions-v2") ? 7 : 1);
      },
      testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace hv

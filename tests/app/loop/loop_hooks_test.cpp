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
  const auto query = MakeUiLayerQuery(&ui, &photoScreen);
  EXPECT_FALSE(query());
  photoScreen = false;
  EXPECT_TRUE(query());
  ui.drewContent = false;
  EXPECT_FALSE(query());
}

TEST(LoopHooks, TheOverlayRecordsThePhotoScreenOrTheUiWithTheSettings) {
  game::GameUi ui;
  Settings settings;
  settings.display.letterbox = 1;
  settings.display.subtitle_scale = 1.5f;
  settings.accessibility.subtitle_size = 2;
  settings.accessibility.subtitle_bg = 1;
  settings.accessibility.reduced_flashing = true;
  bool photoScreen = false;
  game::PhotoScreenModel model;
  const OverlayHook overlay = MakeOverlayHook(&ui, &photoScreen, &model, &settings);
  test::FakeCommandList commands;
  gpu::CommandList* cmd = &commands;
  overlay(*cmd, {}, {1920, 1080}, Renderer::OverlayPart::kUiLayerOnly);
  EXPECT_EQ(ui.lastMode, 2);
  EXPECT_FLOAT_EQ(ui.letterboxAspect, 0.0f);  // the layer copies nothing
  overlay(*cmd, {}, {1920, 1080}, Renderer::OverlayPart::kWithoutUiLayer);
  EXPECT_EQ(ui.lastMode, 1);
  EXPECT_FLOAT_EQ(ui.letterboxAspect, 2.39f);
  EXPECT_FLOAT_EQ(ui.subtitleScale, 1.5f);
  EXPECT_EQ(ui.subtitleSize, 2);
  EXPECT_EQ(ui.subtitleBackground, 1);
  EXPECT_EQ(ui.reducedFlashing, 1);
  overlay(*cmd, {}, {1920, 1080}, Renderer::OverlayPart::kAll);
  EXPECT_EQ(ui.lastMode, 0);
  photoScreen = true;
  ui.lastMode = -1;
  settings.display.letterbox = 2;
  overlay(*cmd, {}, {1920, 1080}, Renderer::OverlayPart::kWithoutUiLayer);
  EXPECT_EQ(ui.photoScreens, 1);
  EXPECT_EQ(ui.lastMode, -1);
  EXPECT_FLOAT_EQ(ui.letterboxAspect, 1.85f);
  settings.display.letterbox = 3;
  CopyOverlaySettings(settings, ui);
  EXPECT_FLOAT_EQ(ui.letterboxAspect, 0.0f);
}

TEST(LoopHooks, TheFilterQueryAsksForTheStagesOfThePreparedEffects) {
  VfxPass pass;
  EXPECT_FALSE(HasFilterStage(pass, 3));  // nothing prepared
  pass.prepared.emplace_back().filterStage = 2;
  pass.prepared.emplace_back().filterStage = 7;  // no stage
  struct Case {
    unsigned bits;
    bool answer;
  };
  for (const Case c : {Case{0, false}, Case{1, false}, Case{2, true}, Case{3, true}}) {
    SCOPED_TRACE(c.bits);
    EXPECT_EQ(HasFilterStage(pass, c.bits), c.answer);
  }
  pass.prepared.emplace_back().filterStage = 1;
  EXPECT_TRUE(HasFilterStage(pass, 1));
}

struct FakeSceneRenderer {
  std::function<void(const SceneVfxContext&)> forwardEffects;
  std::function<void(const SceneVfxContext&)> depthEffects;
  std::function<bool(unsigned)> effectsPhase;
};

TEST(LoopHooks, WithoutAnEffectsPassNoEffectHookIsInstalled) {
  FakeSceneRenderer scene;
  InstallEffectHooks(scene, nullptr);
  EXPECT_FALSE(scene.forwardEffects);
  EXPECT_FALSE(scene.depthEffects);
  EXPECT_FALSE(scene.effectsPhase);
  const EffectHooks none = MakeEffectHooks(nullptr);
  EXPECT_FALSE(none.particles || none.sceneCopy || none.filters || none.filterQuery || none.renderList);

  VfxPass pass;
  InstallEffectHooks(scene, &pass);
  EXPECT_TRUE(scene.forwardEffects && scene.depthEffects && scene.effectsPhase);
  EXPECT_EQ(MakeEffectHooks(&pass).renderList(), &pass.renderList);
  ClearEffectHooks(scene);
  EXPECT_FALSE(scene.forwardEffects || scene.depthEffects || scene.effectsPhase);
}

TEST(LoopObjects, SurvivalVisionsLiveUnderTheCurrentFolder) {
  test::ScratchDir dir;
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const std::filesystem::path visions = SurvivalVisionsDir();
  std::filesystem::current_path(before);
  EXPECT_EQ(visions, std::filesystem::canonical(dir.path()) / "data" / "survival-visions-v2");
}

}  // namespace
}  // namespace hv

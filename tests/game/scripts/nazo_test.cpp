#include "game/scripts/nazo.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "formats/entity/zelk2.h"
#include "game/scripts/script_host.h"
#include "game/stages/stage.h"
#include "game/stages/stage_content.h"
#include "support/common/log_capture.h"
#include "support/formats/zelk2_writer.h"

namespace hv::game {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

class NazoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nazo.hooks.playSound = [this](std::uint32_t event, const glm::vec3*) { sounds.push_back(event); };
    nazo.hooks.zoomHeld = [this] { return zoom; };
    nazo.hooks.findStage = [this](std::uint32_t id) { return loaded && id == stage.id ? &stage : nullptr; };
    ScriptHost::Hooks hooks;
    hooks.nazo = &nazo;
    ASSERT_TRUE(host.Init(std::move(hooks)));
  }
  bool Run(std::string_view text) { return host.Lua().RunChunk(Bytes(text), "nazo.lua"); }

  // A stage whose NazoManageData names "XMark" (a plain entity) and "XMarkInit".
  void LoadStage() {
    test::Zelk2Writer w;
    test::Zelk2Entity& mark = w.AddEntity("Locator", 0x10);
    mark.staticProperties.push_back(w.Strings("name", {"mark"}));
    test::Zelk2Entity& init = w.AddEntity("Locator", 0x20);
    init.staticProperties.push_back(w.Strings("name", {"init"}));
    test::Zelk2Entity& manage = w.AddEntity("NazoManageData", 0x30);
    const std::string keys[] = {"XMark", "XMarkInit"};
    std::vector<std::uint8_t> refs(16);
    const std::uint64_t a = 0x10, b = 0x20;
    std::memcpy(refs.data(), &a, 8);
    std::memcpy(refs.data() + 8, &b, 8);
    manage.staticProperties.push_back(w.Keyed("controlAsset", 13, keys, refs, 8));
    auto set = std::make_shared<zelk2::DataSetFile>();
    ASSERT_TRUE(set->Load("nazo.zelk2", w.Write().bytes));
    markEntity = set->FindEntity("mark");
    stage.id = 3;
    stage.contents.push_back(BuildStageContent(set, "/Assets/nazo.fpk"));
    nazo.Register(stage);
  }

  Nazo nazo;
  ScriptHost host;
  Stage stage;
  bool loaded = true;
  bool zoom = false;
  const zelk2::Entity* markEntity = nullptr;
  std::vector<std::uint32_t> sounds;
};

TEST_F(NazoTest, ActivationKeepsPhotoPiecesAndSkipsClearedPuzzles) {
  nazo.words[Nazo::kPhoto] = 0x88;
  nazo.Activate(Nazo::kPhoto);
  EXPECT_EQ(nazo.words[Nazo::kPhoto], 0x8Cu);
  EXPECT_EQ(nazo.activeMask, 1u << Nazo::kPhoto);

  nazo.cleared[Nazo::kXMark] = true;
  test::LogCapture log;
  nazo.Activate(Nazo::kXMark);
  EXPECT_EQ(nazo.words[Nazo::kXMark], 0u);
  EXPECT_TRUE(log.Lines().empty());
  nazo.Activate(7);  // out of range: nothing
}

TEST_F(NazoTest, XMarkConditionSolvesOnTheTickAndSwitchesAssets) {
  LoadStage();
  ASSERT_EQ(nazo.assets["XMark"].size(), 1u);
  ASSERT_TRUE(Run("QorvNazoManager.SetCondition('XMark')"));
  EXPECT_EQ(nazo.words[Nazo::kXMark], 0u);  // not active: left alone
  nazo.Activate(Nazo::kXMark);
  ASSERT_TRUE(Run("QorvNazoManager.SetCondition('XMark') QorvNazoManager.SetCondition('Unknown')"));
  EXPECT_EQ(nazo.words[Nazo::kXMark], 8u);
  nazo.Tick(0.1f);
  EXPECT_TRUE(nazo.cleared[Nazo::kXMark]);
  EXPECT_EQ(nazo.activeMask, 0u);
  EXPECT_FALSE(stage.EntitySwitches(markEntity).enable);  // solved: the mark itself is off
  nazo.Tick(3.0f);
  EXPECT_EQ(sounds, (std::vector<std::uint32_t>{0xA5FDFC86, 0xF27DAC95}));
  glm::vec3 at;
  EXPECT_TRUE(nazo.AssetPosition("XMark", at));
  loaded = false;
  EXPECT_FALSE(nazo.AssetPosition("XMark", at));
  nazo.SetAsset("XMark", true);  // stage gone: skipped
  loaded = true;
  nazo.ForgetStage(stage);
  EXPECT_TRUE(nazo.assets["XMark"].empty());
}

TEST_F(NazoTest, ZoomHoldAction) {
  nazo.Activate(Nazo::kPhoto);
  test::LogCapture log;
  nazo.SetCondition("PhotoTree", glm::vec3(1.0f));
  nazo.SetCondition("PhotoGap", glm::vec3(2.0f));  // one armed already: kept
  EXPECT_EQ(nazo.actionFlag, 0x10u);
  zoom = true;
  nazo.Tick(1.0f);
  zoom = false;
  nazo.Tick(0.99f);
  EXPECT_FALSE(nazo.actionArmed);
  EXPECT_TRUE(log.Contains("nazo: action released after 1.99 s, before the 2 s hold (state 3, flag 0x10)"));
  nazo.SetCondition("PhotoGap", glm::vec3(0.0f));
  zoom = true;
  nazo.Tick(2.5f);
  EXPECT_TRUE(log.Contains("nazo: action held 2.50 s, committed (state 3, flag 0x20)"));
}

TEST_F(NazoTest, SolvedResetAndDebugLine) {
  nazo.SetSolved(Nazo::kPeephole);
  EXPECT_EQ(nazo.words[Nazo::kPeephole], 0x10u);
  EXPECT_TRUE(nazo.cleared[Nazo::kPeephole]);
  nazo.jinglePending = false;
  nazo.SetSolved(Nazo::kPeephole);  // already cleared: no second jingle
  EXPECT_FALSE(nazo.jinglePending);
  ASSERT_TRUE(Run("GameFloorLevel.StartNazoTrueEnd()"));
  EXPECT_EQ(nazo.words[Nazo::kTrueEnd], 1u);
  nazo.ResetAll();
  nazo.DeactivateUnset();
  EXPECT_EQ(nazo.DebugLine(),
            "active 0x0 armed false state 0 flag 0x0 steps 0 hide 0 voice false jack false words"
            " 0x1/false 0x1/false 0x1/false 0x1/false 0x1/false");
}

TEST_F(NazoTest, PeepholeViewWhileTheTheaterRunsAndStepsWhileTheTrueEndCounts) {
  glm::mat4 view;
  EXPECT_FALSE(nazo.PeepholeView(view));  // no asset
  nazo.words[Nazo::kPeephole] = 0x8;
  EXPECT_FALSE(nazo.PeepholeTheaterRuns());  // not active
  nazo.Activate(Nazo::kPeephole);
  EXPECT_FALSE(nazo.PeepholeTheaterRuns());
  nazo.words[Nazo::kPeephole] |= 0x4 | 0x8;
  EXPECT_TRUE(nazo.PeepholeTheaterRuns());

  // Steps count only in the True End's first phase.
  nazo.CountStep();
  EXPECT_EQ(nazo.trueEndSteps, 0);
  nazo.Activate(Nazo::kTrueEnd);
  nazo.CountStep();
  nazo.CountStep();
  EXPECT_EQ(nazo.trueEndSteps, 2);
  nazo.words[Nazo::kTrueEnd] = 0x8;
  nazo.CountStep();
  EXPECT_EQ(nazo.trueEndSteps, 2);

  nazo.VoiceOn();
  nazo.jackHeard = true;
  nazo.ResetVoice();
  EXPECT_FALSE(nazo.voiceOn);
  EXPECT_FALSE(nazo.jackHeard);
}

}  // namespace
}  // namespace hv::game

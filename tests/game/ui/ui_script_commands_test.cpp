// The input script's UI operations over a real session and a loaded game UI
// (the synthetic option menu, no GPU): the op table as one table of (op,
// argument, numbers) against what the game and the UI's next input are left
// with, the words that are no op, the ops without a game UI, and the forms
// and order of "demoui".
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/input_script/input_script.h"
#include "game/script_devices/script_devices.h"
#include "game/scripts/nazo.h"
#include "game/session/game.h"
#include "game/ui/game_ui.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/formats/ftex_writer.h"
#include "support/ui/option_menu_files.h"
#include "support/ui/ui_writers.h"
#include "support/vfs/synthetic_game.h"
#include "ui/graphs/ui_graph_store.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

class UiScriptCommands : public testing::Test {
 protected:
  void SetUp() override {
    test::SyntheticGame content;
    std::string error;
    ASSERT_TRUE(test::WriteSyntheticGame(content, dir_.path(), &error)) << error;
    ASSERT_TRUE(vfs_.MountGame(dir_.path()));
    const auto overrides = std::make_shared<test::MemoryOverrides>();
    for (auto& [path, bytes] : test::ui::OptionMenuFiles({.pictures = false})) overrides->Put(path, std::move(bytes));
    // A demo UI graph with a start event and one keyed event, no layouts.
    test::ui::UigbSpec graph;
    graph.names = test::ui::UigbClassNames();
    graph.nodes = {test::ui::StartEvent(0), test::ui::KeyedEvent(1, 0x1234)};
    overrides->Put("/ui/demo.uigb", test::ui::WriteUigb(graph).bytes);
    vfs_.SetOverrides(overrides);
    Fresh();
  }
  void Fresh() {
    ui_.reset();
    game_ = std::make_unique<Game>(vfs_, nullptr);
    ui_ = std::make_unique<GameUi>();
    ui_->pipelineSetup = [](ui::UiDrawList&, Renderer*, TextureManager*) { return true; };
    ui_->resourceLoad = [](UiAssets& assets, Vfs* vfs, TextureManager* textures) {
      (void)assets.Init(vfs, textures);
      return true;
    };
    ASSERT_TRUE(ui_->Init(nullptr, nullptr, &vfs_));
    ASSERT_TRUE(ui_->optionMenu.Built());
  }
  void TearDown() override {
    if (ui_) ui_->Shutdown();
  }
  bool Run(std::string_view op, std::string_view argument = {}, std::vector<float> numbers = {}) {
    return game_->RunUiCommand(op, argument, numbers);
  }

  test::ScratchDir dir_;
  Vfs vfs_;
  std::unique_ptr<Game> game_;
  std::unique_ptr<GameUi> ui_;
};

UiInput Flag(int flag) {
  UiInput in;
  in.flags[static_cast<std::size_t>(flag)] = 1;
  return in;
}

TEST_F(UiScriptCommands, EveryOpOfTheTableActsAndLogsItsLine) {
  struct Case {
    std::string op, argument;
    std::vector<float> numbers;
    std::function<void(Game&, GameUi&)> check;
  };
  using In = UiInput;
  const auto pending = [](In want) { return [want](Game&, GameUi& ui) { EXPECT_EQ(ui.pendingInput, want); }; };
  In up;
  up.directionHold = 0x1000;
  In tapDown;
  tapDown.directionTap = 0x2000;
  In music;
  music.music = 8;
  In armory;
  armory.armory[2] = 1;
  In point;
  point.hasPointer = 1;
  point.pointerX = 3.0f;
  point.pointerY = -2.0f;
  In click = point;
  click.clicks[0] = 1;
  In wheel;
  wheel.wheel = 2.5f;
  const auto colour = [](float r, float g, float b, float a) {
    return [=](Game& game, GameUi&) {
      EXPECT_EQ(game.fade.colour, (ScreenFade::Colour{r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f}));
    };
  };
  const std::vector<Case> cases = {
      {"menukey", "up", {}, pending(up)},
      {"menutap", "down", {}, pending(tapDown)},
      {"menukey", "accept", {}, pending(Flag(ui_flag::kAccept))},
      {"menutap", "survivalpromo", {}, pending(Flag(ui_flag::kSurvivalPromo))},
      {"menukey", "tabnext", {}, pending(Flag(ui_flag::kTabNext))},
      {"menutap", "musicloop", {}, pending(music)},
      {"menukey", "armoryall", {}, pending(armory)},
      {"menukey", "sideways", {}, pending(In{})},
      {"menupoint", "", {3.0f, -2.0f}, pending(point)},
      {"menuclick", "", {3.0f, -2.0f}, pending(click)},
      {"menuwheel", "", {2.5f}, pending(wheel)},
      {"support", "", {}, [](Game&, GameUi& ui) { EXPECT_TRUE(ui.supportScriptUse); }},
      {"notice", "x", {5.0f}, [](Game&, GameUi& ui) {
         ASSERT_EQ(ui.notices.queue().size(), 1u);
         EXPECT_EQ(ui.notices.queue().front(), "x\x1f" "5");
       }},
      {"notice", "", {}, [](Game&, GameUi& ui) { EXPECT_TRUE(ui.notices.queue().empty()); }},
      {"subtitle", "tria0010", {2.0f}, [](Game&, GameUi& ui) {
         ASSERT_EQ(ui.scriptSubtitles.size(), 1u);
         EXPECT_EQ(ui.scriptSubtitles[0].name, "tria0010");
         EXPECT_EQ(ui.scriptSubtitles[0].value, 2.0f);
       }},
      {"fade", "in", {}, [](Game& game, GameUi&) {
         EXPECT_EQ(game.fade.mode, 1);
         EXPECT_FLOAT_EQ(game.fade.remaining, 1.0f);
       }},
      {"fade", "strong", {3.0f}, [](Game& game, GameUi&) {
         EXPECT_EQ(game.fade.mode, 2);
         EXPECT_TRUE(game.fade.strong);
         EXPECT_FLOAT_EQ(game.fade.remaining, 3.0f);
       }},
      {"fade", "out", {2.0f}, [](Game& game, GameUi&) {
         EXPECT_EQ(game.fade.mode, 2);
         EXPECT_FALSE(game.fade.strong);
         EXPECT_FLOAT_EQ(game.fade.remaining, 2.0f);
       }},
      {"fadecolor", "", {255.0f}, colour(255, 0, 0, 255)},
      {"fadecolor", "", {}, colour(0, 0, 0, 255)},
      {"fadecolor", "", {10.0f, 20.0f}, colour(10, 20, 0, 255)},
      {"fadecolor", "", {10.0f, 20.0f, 30.0f}, colour(10, 20, 30, 255)},
      {"fadecolor", "", {10.0f, 20.0f, 30.0f, 40.9f}, colour(10, 20, 30, 40)},
      {"fadecolor", "", {1000.0f, -5.0f}, colour(255, 0, 0, 255)},
      {"subs", "", {1.0f, 3.0f}, [](Game& game, GameUi&) {
         EXPECT_TRUE(game.options.subtitles);
         EXPECT_EQ(game.options.language, 3);
       }},
      {"subs", "", {0.0f}, [](Game& game, GameUi&) {
         EXPECT_FALSE(game.options.subtitles);
         EXPECT_EQ(game.options.language, 0) << "only the switch changes";
       }},
      {"brightness", "", {12.0f}, [](Game& game, GameUi&) { EXPECT_EQ(game.options.brightness, 10); }},
      {"brightness", "", {-3.0f}, [](Game& game, GameUi&) { EXPECT_EQ(game.options.brightness, 0); }},
      {"brightness", "", {7.9f}, [](Game& game, GameUi&) { EXPECT_EQ(game.options.brightness, 7); }},
      {"subliminal", "", {2.0f, 1.0f}, [](Game& game, GameUi&) {
         EXPECT_EQ(game.fade.frameOption, 2);
         EXPECT_TRUE(game.fade.frameFlag);
         EXPECT_FALSE(game.fade.frameShort);
       }},
      {"overlay", "holl_01", {}, [](Game& game, GameUi&) { EXPECT_EQ(game.fade.overlayTexture, "holl_01"); }},
      {"caption", "hello", {}, [](Game& game, GameUi&) { EXPECT_EQ(game.fade.captionId, 0x4FA7C4BDu); }},
      {"caption", "preface", {}, [](Game& game, GameUi&) { EXPECT_EQ(game.fade.captionId, 0xD62FBBDAu); }},
      {"caption", "goodbye", {}, [](Game& game, GameUi&) { EXPECT_EQ(game.fade.captionId, 0u); }},
      {"streetlight", "", {}, [](Game&, GameUi&) {}},
  };
  for (const Case& c : cases) {
    Fresh();
    test::LogCapture log;
    EXPECT_TRUE(Run(c.op, c.argument, c.numbers)) << c.op;
    c.check(*game_, *ui_);
    EXPECT_TRUE(log.Contains("ui script: " + c.op + " " + c.argument)) << c.op << " " << c.argument;
  }
}

TEST_F(UiScriptCommands, WordsOutsideTheTableAreNoOpAndSayNothing) {
  const ScreenFade::Colour before = game_->fade.colour;
  test::LogCapture log;
  for (const char* word : {"men", "menuclickxyz", "nosuch", "Menu", "fadecolors", "", "photoactivex"}) {
    EXPECT_FALSE(Run(word, "x", {1.0f})) << word;
  }
  EXPECT_FALSE(log.Contains("ui script:"));
  EXPECT_EQ(game_->fade.colour, before);
}

TEST_F(UiScriptCommands, MenuOpensTheFirstPageAndDoesNothingWhileOpen) {
  EXPECT_TRUE(Run("menu"));
  EXPECT_NE(ui_->optionMenu.state, OptionMenu::kClosed);
  EXPECT_EQ(ui_->optionMenu.page, 0);
  EXPECT_TRUE(game_->paused);
  const int state = ui_->optionMenu.state;
  EXPECT_TRUE(Run("menu", "pc"));
  EXPECT_EQ(ui_->optionMenu.state, state);
  EXPECT_EQ(ui_->optionMenu.page, 0) << "an open menu is left alone";
}

TEST_F(UiScriptCommands, TapResumeClosesTheMenuAndTapPcOpensThePcPageWithoutItsFlag) {
  class NoRows final : public PcSettingsSource {
   public:
    void BuildSettingsUi(std::vector<Page>&) override {}
    void ApplyChoice(std::int32_t, std::int32_t) override {}
    void ActivateRow(std::int32_t) override {}
  } source;
  ui_->optionMenu.source = &source;
  ASSERT_TRUE(Run("menu"));
  // The menu takes input only once it is open.
  for (int i = 0; i < 120 && ui_->optionMenu.state != OptionMenu::kOpen; ++i) {
    ui_->Update(*game_, InputState{}, 1.0f / 60.0f);
    ui_->optionMenu.Advance(1.0f / 60.0f);
  }
  ASSERT_EQ(ui_->optionMenu.state, OptionMenu::kOpen);
  EXPECT_TRUE(Run("menutap", "pc"));
  EXPECT_EQ(ui_->optionMenu.targetPage, 1);
  EXPECT_EQ(ui_->pendingInput, UiInput{}) << "the pc flag is cleared before the merge";
  EXPECT_TRUE(Run("menutap", "resume"));
  EXPECT_EQ(ui_->optionMenu.state, OptionMenu::kClosing);
  ui_->optionMenu.source = nullptr;
}

// Opened by the pad's options button the menu shows its console page; a tap
// of "pc" switches to the PC page from the first frame of the opening, as
// the page's own PC button does (it was dropped until the opening's end), and
// warns when there is no console page to leave.
TEST_F(UiScriptCommands, TapPcSwitchesPagesFromTheOpeningOfAPadOpenedMenu) {
  class NoRows final : public PcSettingsSource {
   public:
    void BuildSettingsUi(std::vector<Page>&) override {}
    void ApplyChoice(std::int32_t, std::int32_t) override {}
    void ActivateRow(std::int32_t) override {}
  } source;
  ui_->optionMenu.source = &source;
  {
    test::LogCapture log;
    EXPECT_TRUE(Run("menutap", "pc"));
    EXPECT_TRUE(log.Contains("input script: sui menutap pc found no console page of an open option menu to leave"));
  }
  InputState options;
  options.pause_pressed = 1;
  ui_->Update(*game_, options, 1.0f / 60.0f);
  ASSERT_EQ(ui_->optionMenu.state, OptionMenu::kOpening);
  ASSERT_EQ(ui_->optionMenu.page, 0);
  {
    test::LogCapture log;
    EXPECT_TRUE(Run("menutap", "pc"));
    EXPECT_EQ(ui_->optionMenu.targetPage, 1);
    EXPECT_GE(ui_->optionMenu.pageTimer, 0.0f) << "the switch began";
    EXPECT_FALSE(log.Contains("found no console page")) << log.Text();
  }
  // A second tap while the switch runs has no console page to leave.
  test::LogCapture log;
  EXPECT_TRUE(Run("menutap", "pc"));
  EXPECT_TRUE(log.Contains("found no console page"));
  ui_->optionMenu.source = nullptr;
}

TEST_F(UiScriptCommands, FailedPcRowsWarnAndStillCount) {
  test::LogCapture log;
  EXPECT_TRUE(Run("pcset", "pc_vsync", {1.0f}));
  EXPECT_TRUE(Run("pcfocus", "pc some row"));
  EXPECT_TRUE(log.Contains("input script: sui pcset pc_vsync found no PC settings row"));
  EXPECT_TRUE(log.Contains("input script: sui pcfocus pc some row found no PC settings row"));
  EXPECT_TRUE(log.Contains("ui script: pcfocus pc some row"));
}

TEST_F(UiScriptCommands, RowsOfTheSourceAreSetAndFocusedByTheirLabels) {
  class TwoRows final : public PcSettingsSource {
   public:
    void BuildSettingsUi(std::vector<Page>& out) override {
      Page page;
      page.title = "pc_section_display";
      page.items.emplace_back(3, "pc_vsync", std::vector<std::string>{"pc_off", "pc_on"}, vsync, "");
      page.items.emplace_back(4, "pc_fps_limit", std::vector<std::string>{"30", "60", "off"}, 2, "");
      out = {page};
    }
    void ApplyChoice(std::int32_t row, std::int32_t value) override {
      applied.emplace_back(row, value);
      if (row == 3) vsync = value;
    }
    void ActivateRow(std::int32_t) override {}
    std::int32_t vsync = 1;
    std::vector<std::pair<std::int32_t, std::int32_t>> applied;
  } source;
  ui_->optionMenu.pcMenu.Attach(&source);
  EXPECT_TRUE(Run("pcfocus", "pc_fps_limit"));
  EXPECT_EQ(ui_->optionMenu.pcMenu.Focus(), 1);
  test::LogCapture log;
  EXPECT_TRUE(Run("pcset", "pc_vsync", {0.9f}));
  EXPECT_EQ(source.applied, (std::vector<std::pair<std::int32_t, std::int32_t>>{{3, 0}}));
  EXPECT_FALSE(log.Contains("found no PC settings row"));
  ui_->optionMenu.pcMenu.Attach(nullptr);
}

TEST_F(UiScriptCommands, WithoutAGameUiTheUiOpsDoNothingAndTheGameOpsStillAct) {
  ui_->Shutdown();
  ASSERT_EQ(GameUi::Active(), nullptr);
  test::LogCapture log;
  EXPECT_TRUE(Run("menu"));
  EXPECT_TRUE(Run("menukey", "up"));
  EXPECT_TRUE(Run("notice", "x"));
  EXPECT_TRUE(Run("demoui", "start"));
  EXPECT_EQ(ui_->optionMenu.state, OptionMenu::kClosed);
  EXPECT_EQ(ui_->pendingInput, UiInput{});
  EXPECT_TRUE(ui_->notices.queue().empty());
  EXPECT_TRUE(log.Contains("ui script: menu "));
  EXPECT_TRUE(log.Contains("ui script: demoui start"));
  EXPECT_FALSE(log.Contains("start before create"));
  EXPECT_TRUE(Run("brightness", "", {4.0f}));
  EXPECT_EQ(game_->options.brightness, 4);
  EXPECT_TRUE(Run("pcset", "pc_vsync"));
  EXPECT_TRUE(log.Contains("input script: sui pcset pc_vsync found no PC settings row"));
}

TEST_F(UiScriptCommands, PhotoActiveActivatesThePhotoPuzzle) {
  ASSERT_NE(game_->puzzles, nullptr);
  EXPECT_TRUE(Run("photoactive"));
  EXPECT_EQ(game_->puzzles->words[Nazo::kPhoto] & 7u, 4u) << "the photo puzzle's active state";
}

TEST_F(UiScriptCommands, DemoUiFormsInTheirOrder) {
  ASSERT_NE(ui_->demoUi, nullptr) << "the game UI owns its demo UI";
  test::LogCapture log;
  // "start" before any graph: the store's own line.
  EXPECT_TRUE(Run("demoui", "start"));
  EXPECT_TRUE(log.Contains("ui: demo graph 0x1 start before create"));
  // A path: graph 1 from that file; a missing file makes none.
  EXPECT_TRUE(Run("demoui", "/Assets/qorv/ui/none.uigb"));
  EXPECT_TRUE(log.Contains("/Assets/qorv/ui/none.uigb: not found"));
  EXPECT_TRUE(ui_->demoUi->DemoGraphs().empty());
  EXPECT_TRUE(Run("demoui", "/ui/demo.uigb"));
  ASSERT_NE(ui_->demoUi->FindDemoGraph(1), nullptr);
  EXPECT_TRUE(Run("demoui", "start"));
  EXPECT_TRUE(ui_->demoUi->FindDemoGraph(1)->started);
  // A package path is no graph path, even with a leading "/".
  EXPECT_TRUE(Run("demoui", "/Assets/qorv/pack/none.fpkd"));
  EXPECT_FALSE(log.Contains("none.fpkd: not found"));
  // A hexadecimal code is an event for graph 1, "0x" or not; reading stops
  // at the first other character.
  EXPECT_TRUE(Run("demoui", "1234"));
  EXPECT_TRUE(log.Contains("ui: demo graph 0x1 event 0x1234 (0 actions)")) << log.Text();
  EXPECT_TRUE(Run("demoui", "0x1234"));
  EXPECT_NE(log.Text().find("event 0x1234 (0 actions)"), log.Text().rfind("event 0x1234 (0 actions)"))
      << "the 0x form sends the same code";
  // The bug screen's event code goes to graph 1 like any other.
  EXPECT_TRUE(Run("demoui", "90ba012e9d3e"));
  EXPECT_TRUE(log.Contains("ui: bug screen ")) << log.Text();
  EXPECT_TRUE(Run("demoui", "12zz"));
  EXPECT_TRUE(log.Contains("ui: demo graph 0x1 has no event 0x12")) << log.Text();
  EXPECT_TRUE(Run("demoui", "clear"));
  EXPECT_TRUE(ui_->demoUi->DemoGraphs().empty());
  EXPECT_TRUE(log.Contains("ui script: demoui 90ba012e9d3e"));
}

// The whole path of a scripted PC row change: the script's sui lines reach
// RunUiCommand through the hooks, the row is focused by its label, a tap
// steps it through the option menu's PC page input, and the script's
// checks read it back from the game UI.
TEST_F(UiScriptCommands, AScriptFocusesAPcRowByItsLabelStepsItAndChecksIt) {
  class Display final : public PcSettingsSource {
   public:
    void BuildSettingsUi(std::vector<Page>& out) override {
      Page page;
      page.title = "pc_section_display";
      page.items.emplace_back(2, "pc_fullscreen", std::vector<std::string>{"pc_off", "pc_on"}, 0, "");
      PcSettingsSource::Item vsyncRow(3, "pc_vsync", std::vector<std::string>{"pc_off", "pc_on"}, vsync, "");
      vsyncRow.wraps = false;
      page.items.push_back(vsyncRow);
      out = {page};
    }
    void ApplyChoice(std::int32_t row, std::int32_t value) override {
      applied.emplace_back(row, value);
      if (row == 3) vsync = value;
    }
    void ActivateRow(std::int32_t) override {}
    std::int32_t vsync = 1;
    std::vector<std::pair<std::int32_t, std::int32_t>> applied;
  } source;
  class Hooks final : public ScriptGameHooks {
   public:
    explicit Hooks(Game& game) : game_(game) {}
    bool RunUiScriptOp(std::string_view op, std::string_view argument, const std::vector<float>& numbers) override {
      return game_.RunUiCommand(op, argument, numbers);
    }

   private:
    Game& game_;
  } hooks(*game_);
  ui_->optionMenu.source = &source;
  InputScript script;
  PadScriptDevices devices(nullptr, nullptr);
  script.SetGameHooks(&hooks);
  script.SetDevices(&devices);
  script.SetClock([] { return 0.0; });
  ASSERT_TRUE(script.Parse("1 sui menu pc\n1 swait 10\n1 sui pcfocus pc_vsync\n1 sexpect pcvalue pc_vsync 1\n"
                           "1 sui menutap right\n1 swait 3\n1 sexpect pcvalue pc_vsync 1\n"
                           "1 sui menutap left\n1 swait 3\n1 sexpect pcvalue pc_vsync 0\n1 sexpect pcrow pc_vsync\n"));
  test::LogCapture log;
  InputState input;
  for (std::uint64_t frame = 1; frame <= 40; ++frame) {
    script.Apply(frame, *game_, input);
    ui_->Update(*game_, input, 1.0f / 60.0f);
    ui_->optionMenu.Advance(1.0f / 60.0f);
  }
  EXPECT_TRUE(script.Finished());
  EXPECT_EQ(devices.ExpectationsCounted(), 4) << log.Text();
  EXPECT_EQ(devices.ExpectationsFailed(), 0) << log.Text();
  // Right at the last choice of a row that does not wrap changes nothing;
  // left applies the one step, once.
  EXPECT_EQ(source.applied, (std::vector<std::pair<std::int32_t, std::int32_t>>{{3, 0}}));
  EXPECT_TRUE(log.Contains("PC setting pc_vsync = 0 (pc_off)")) << log.Text();
  ui_->optionMenu.source = nullptr;
}


// A player's way to a PC row, scripted: the pad's options button opens the
// menu on its console page, a tap of "pc" begins the switch to the PC page,
// the row is focused and accepted. The switch takes 11 of the menu's ticks
// (22 frames at 60 Hz), in which the menu reads no input: an accept within
// it is lost, one after it runs the row. A menu opened with "menu pc" shows
// its PC page at once, with no switch to wait for.
TEST_F(UiScriptCommands, APadOpenedMenuRunsAPcRowOnceItsPageSwitchHasEnded) {
  class Extras final : public PcSettingsSource {
   public:
    void BuildSettingsUi(std::vector<Page>& out) override {
      Page page;
      page.title = "pc_extras";
      for (const auto& [id, label] : {std::pair{70, "pc_loop_browser"}, std::pair{79, "pc_survival"}}) {
        Item row(id, label, {}, 0, "");
        row.isAction = true;
        page.items.push_back(row);
      }
      out = {page};
    }
    void ApplyChoice(std::int32_t, std::int32_t) override {}
    void ActivateRow(std::int32_t row) override { activated.push_back(row); }
    std::vector<std::int32_t> activated;
  };
  class Hooks final : public ScriptGameHooks {
   public:
    explicit Hooks(Game& game) : game_(game) {}
    bool RunUiScriptOp(std::string_view op, std::string_view argument, const std::vector<float>& numbers) override {
      return game_.RunUiCommand(op, argument, numbers);
    }
    std::optional<bool> MenuOpen() override {
      const GameUi* ui = GameUi::Active();
      if (ui == nullptr) return std::nullopt;
      return ui->optionMenu.state != OptionMenu::kClosed;
    }

   private:
    Game& game_;
  };
  struct Case {
    std::string open;       // the script's lines up to the menu's first page
    int wait;               // frames between the "pc" tap and the accept
    std::vector<std::int32_t> activated;
  };
  const std::vector<Case> cases = {
      {"1 smenu 1\n1 sui menutap pc\n", 30, {79}},
      {"1 smenu 1\n1 swait 30\n1 sui menutap pc\n", 30, {79}},
      {"1 smenu 1\n1 sui menutap pc\n", 10, {}},
      {"1 sui menu pc\n1 smenu 1\n", 10, {79}},
  };
  for (const Case& c : cases) {
    Fresh();
    Extras source;
    Hooks hooks(*game_);
    ui_->optionMenu.source = &source;
    InputScript script;
    PadScriptDevices devices(nullptr, nullptr);
    script.SetGameHooks(&hooks);
    script.SetDevices(&devices);
    script.SetClock([] { return 0.0; });
    ASSERT_TRUE(script.Parse(c.open + "1 swait " + std::to_string(c.wait) +
                             "\n1 sui pcfocus pc_survival\n1 sui menutap accept\n1 swait 3\n"));
    const bool byThePad = !c.open.starts_with("1 sui menu pc");
    test::LogCapture log;
    for (std::uint64_t frame = 1; frame <= 120; ++frame) {
      InputState input;
      // The pad's options button, pressed on the first frame.
      if (byThePad && frame == 1) input.pause_pressed = 1;
      script.Apply(frame, *game_, input);
      ui_->Update(*game_, input, 1.0f / 60.0f);
      ui_->optionMenu.Advance(1.0f / 60.0f);
    }
    EXPECT_TRUE(script.Finished()) << c.open;
    EXPECT_EQ(source.activated, c.activated) << c.open << "wait " << c.wait << "\n" << log.Text();
    EXPECT_EQ(ui_->optionMenu.page, 1) << c.open;
    EXPECT_FALSE(log.Contains("found no")) << log.Text();
    ui_->optionMenu.source = nullptr;
  }
}

}  // namespace
}  // namespace hv::game

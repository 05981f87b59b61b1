// Tool modes: which one runs when several are asked for, their exit codes, and
// the --list-pads sequence; the capture preparations' order; the headless
// decisions and the hand-over.
#include "app/launch/run_modes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sdl.h"

namespace hv {
namespace {

// Tools that record that they ran and return their own code.
struct Recorder {
  // The tools below append here through a captured this, so the Recorder must outlive the tool
  // sets it returns.
  std::vector<std::string> calls;

  // The set is filled by position, so the lambdas must stay in the order voice test, voice listen,
  // pad list. Each returns a different code, which lets a test tell from the code alone whose
  // result was passed on.
  ToolsWithoutGameFiles Early() {
    return {
        [this](const std::filesystem::path& p) {
          calls.push_back("voice-test " + p.string());
          return 11;
        },
        [this](float s, const std::string& device) {
          // The cast makes 5 seconds read "5". std::to_string on the float would give "5.000000".
          calls.push_back("voice-listen " + std::to_string(static_cast<int>(s)) + " " + device);
          return 12;
        },
        [this] {
          calls.push_back("list-pads");
          return 13;
        },
    };
  }
  // animResult is returned unchanged so that a case can play each outcome: a negative value means
  // the animation test does not apply, and 0 or more is its exit code.
  ToolsWithGameFiles WithFiles(int animResult) {
    return {
        [this, animResult] {
          calls.push_back("anim");
          return animResult;
        },
        [this] {
          calls.push_back("script");
          return 22;
        },
        [this](const std::string& package) {
          calls.push_back("zelk2 " + package);
          return 23;
        },
    };
  }
};

TEST(ToolModes, WithoutGameFilesTheFirstThatAppliesRunsAlone) {
  struct Case {
    const char* what;
    Options options;
    std::vector<std::string> calls;
    int code;  // -1: no tool
    const char* option;
  };
  // Each set of options is the one before it without its winner: all has every tool, listen drops
  // the voice test, pads drops the listening too, and negative drops the pad list. This shows the
  // next tool in rank taking over each time.
  Options all;
  all.voiceTest = "words.txt";
  all.voiceListenSeconds = 5;
  all.listPads = true;
  Options listen = all;
  listen.voiceTest.clear();
  listen.voiceDevice = "mic";
  Options pads = listen;
  pads.voiceListenSeconds = 0;
  Options negative = pads;
  // Only a positive number of seconds asks for listening, so -3 must behave like 0.
  negative.voiceListenSeconds = -3;
  negative.listPads = false;
  const std::vector<Case> cases = {
      {"voice test beats the others", all, {"voice-test words.txt"}, 11, "--voice-test"},
      {"listen beats the pad list", listen, {"voice-listen 5 mic"}, 12, "--voice-listen"},
      {"pad list", pads, {"list-pads"}, 13, "--list-pads"},
      {"no seconds is no listening", negative, {}, -1, ""},
      {"none", Options{}, {}, -1, ""},
  };
  for (const auto& c : cases) {
    Recorder r;
    const auto run = RunToolWithoutGameFiles(c.options, r.Early());
    EXPECT_EQ(r.calls, c.calls) << c.what;
    // A case with code -1 expects an empty result, which tells "no tool ran" apart from a tool
    // that returned 0.
    ASSERT_EQ(run.has_value(), c.code >= 0) << c.what;
    if (run) {
      EXPECT_EQ(run->code, c.code) << c.what;
      EXPECT_EQ(run->option, c.option) << c.what;
    }
  }
}

TEST(ToolModes, WithGameFilesTheAnimationTestDecidesFirst) {
  Options both;
  both.scriptTest = true;
  both.zelk2Test = "p_st00";
  Options zelk2Only;
  zelk2Only.zelk2Test = "p_st00";
  struct Case {
    const char* what;
    Options options;
    int animResult;
    std::vector<std::string> calls;
    int code;
    const char* option;
  };
  // The animation tool is called in every row, even with default options, because its own result
  // says whether it applies. With 0 or 4 it decides and the script test never runs. With -1 the
  // choice goes on to the script test, then to the entity test.
  const std::vector<Case> cases = {
      {"anim test with script test", both, 0, {"anim"}, 0, "--anim-test"},
      {"anim test failing still decides", both, 4, {"anim"}, 4, "--anim-test"},
      {"script test beats the entity test", both, -1, {"anim", "script"}, 22, "--script-test"},
      {"entity test", zelk2Only, -1, {"anim", "zelk2 p_st00"}, 23, "--zelk2-test"},
      {"none", Options{}, -1, {"anim"}, -1, ""},
  };
  for (const auto& c : cases) {
    Recorder r;
    const auto run = RunToolWithGameFiles(c.options, r.WithFiles(c.animResult));
    EXPECT_EQ(r.calls, c.calls) << c.what;
    ASSERT_EQ(run.has_value(), c.code >= 0) << c.what;
    if (run) {
      EXPECT_EQ(run->code, c.code) << c.what;
      EXPECT_EQ(run->option, c.option) << c.what;
    }
  }
}

TEST(ToolModes, PadListQuitsSdlEitherWayAndFailsOnlyWhenTheSubsystemDoesNotStart) {
  // A failed init still has to be followed by quit. Only the listing between them is left out, and
  // the code becomes 1.
  for (const bool starts : {true, false}) {
    std::vector<std::string> calls;
    const int code = ListPadsMode({
        [&] {
          calls.push_back("init");
          return starts;
        },
        [&](int ms) { calls.push_back("list " + std::to_string(ms)); },
        [&] { calls.push_back("quit"); },
    });
    EXPECT_EQ(code, starts ? 0 : 1);
    const std::vector<std::string> expected =
        starts ? std::vector<std::string>{"init", "list 3000", "quit"} : std::vector<std::string>{"init", "quit"};
    EXPECT_EQ(calls, expected);
  }
}

TEST(RunKinds, CapturePreparationsNameTheFolderOptionsGivenInTheirFixedOrder) {
  using Folder = std::filesystem::path Options::*;
  struct Case {
    // The last two rows set the survival option first but expect it last, which proves that the
    // order comes from CapturePreparations and not from how the options were set.
    std::vector<Folder> given;  // in the order they are set
    std::vector<std::string_view> named;
  };
  const Case cases[] = {
      {{}, {}},
      {{&Options::makeLoopPreviews}, {"--make-loop-previews"}},
      {{&Options::makeMuseumPreviews}, {"--make-museum-previews"}},
      {{&Options::makeSurvivalVisions}, {"--make-survival-visions"}},
      // More than one is a refused run; the refusal names them in this order.
      {{&Options::makeSurvivalVisions, &Options::makeLoopPreviews},
       {"--make-loop-previews", "--make-survival-visions"}},
      {{&Options::makeSurvivalVisions, &Options::makeMuseumPreviews},
       {"--make-museum-previews", "--make-survival-visions"}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    Options o;
    // Applies a pointer to member, so one loop can fill whichever folder options the row names.
    // The path itself is never compared.
    for (const Folder folder : cases[i].given) o.*folder = "f";
    EXPECT_EQ(CapturePreparations(o), cases[i].named);
  }
}

TEST(RunKinds, HeadlessLeavesOutVideoAndBoxesAndAloneHasTheMemoryGate) {
  Options windowed;
  Options headless;
  headless.headless = true;
  EXPECT_EQ(SdlInitFlags(windowed), sdl::kInitVideo);
  // Headless asks for no SDL subsystem at all, while a windowed run asks for exactly the video
  // one.
  EXPECT_EQ(SdlInitFlags(headless), 0u);
  EXPECT_FALSE(MemoryGateApplies(windowed));
  EXPECT_TRUE(MemoryGateApplies(headless));
  EXPECT_TRUE(ShowsMessageBoxes(windowed));
  EXPECT_FALSE(ShowsMessageBoxes(headless));
}

TEST(RunKinds, ViewerOnlyWithAStageOrTextureToShow) {
  Options o;
  EXPECT_EQ(HandOverFor(o), HandOver::Game);
  o.stage = "p_st00";
  EXPECT_EQ(HandOverFor(o), HandOver::Viewer);
  // Cleared so that the texture alone has to lead to the viewer. With the stage still set, the
  // next check would pass without testing it.
  o.stage.clear();
  o.textureTest = "tex";
  EXPECT_EQ(HandOverFor(o), HandOver::Viewer);
  EXPECT_EQ(HandOverName(HandOver::Viewer), "viewer");
  EXPECT_EQ(HandOverName(HandOver::Game), "game");
}

}  // namespace
}  // namespace hv

// The survival automation agent on a night over the street: linking, the
// step rate, answers (held input, view angles, stale and missing answers,
// lines of any length, numbers that are not finite), the commands, and the
// state line read back by our JSON parser and by Python's.
//
// The agent's clock is the test's: each read of it is a moment at which an
// outside program would act, so the test appends answers there and never
// waits in real time.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "core/json.h"
#include "game/session/game.h"
#include "game/stages/player_controller.h"
#include "game/survival/armory/armory_catalogue.h"
#include "game/survival/survival_agent.h"
#include "game/survival/survival_night.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/survival/night_street.h"

namespace hv::game {
namespace {

namespace fs = std::filesystem;

class SurvivalAgentTest : public ::testing::Test {
 protected:
  SurvivalAgentTest() {
    game.survivalSeed = 7;
    night.Start(0, 1, NightStart::FirstWave);
    game.player->Warp({-1.0f, 0.0f, 100.0f}, 0.0f);
    game.player->body.position = {-1.0f, 0.0f, 100.0f};
    env["HV_SURVIVAL_AGENT"] = folder.string();
    Answer("");  // the commands file exists
  }

  // An agent over the test's environment and clock. Each read of the clock
  // runs `onClock` first and then moves the clock on by `clockStep` seconds.
  SurvivalAgent& Agent() {
    if (!agent) {
      agent.emplace(
          [this](const char* name) {
            const auto it = env.find(name);
            return it != env.end() ? std::optional<std::string>(it->second) : std::nullopt;
          },
          [this] {
            ++clockReads;
            if (onClock) onClock();
            now += clockStep;
            return now;
          });
    }
    return *agent;
  }
  // Appends `text` as it is to the commands file.
  void Answer(const std::string& text) {
    std::ofstream out(folder / "commands.txt", std::ios::binary | std::ios::app);
    out << text;
  }
  std::vector<std::string> StateLines() const {
    std::vector<std::string> lines;
    std::ifstream in(folder / "state.jsonl", std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // One tick's call on a fresh input record.
  InputState Tick() {
    InputState input;
    Agent().Step(night, input);
    return input;
  }

  test::NightStreet street;
  Game& game = street.game;
  SurvivalNight& night = street.Night();
  test::ScratchDir scratch;
  fs::path folder = scratch / "agent";
  bool madeFolder = fs::create_directories(folder);
  std::map<std::string, std::string> env;
  std::optional<SurvivalAgent> agent;
  double now = 1000.0, clockStep = 0.001;
  int clockReads = 0;
  std::function<void()> onClock;
};

TEST_F(SurvivalAgentTest, WithoutTheVariableTheAgentIsOffAndWritesNothing) {
  env.clear();
  const InputState input = Tick();
  EXPECT_FALSE(Agent().linked());
  EXPECT_EQ(input.stick_move, 0);
  EXPECT_FALSE(fs::exists(folder / "state.jsonl"));
  // The process's agent reads the test's environment, which has no folder.
  InputState own;
  StepSurvivalAgent(night, own);
  EXPECT_EQ(own.stick_move, 0);
}

TEST_F(SurvivalAgentTest, AFolderThatCannotBeOpenedIsWarnedOfOnceAndTriedAgainEveryFewSeconds) {
  // A folder that does not exist, and one without the commands file.
  for (const bool made : {false, true}) {
    SCOPED_TRACE(made ? "no commands file" : "no folder");
    agent.reset();
    const fs::path later = scratch / (made ? "later" : "missing");
    if (made) fs::create_directories(later);
    env["HV_SURVIVAL_AGENT"] = later.string();
    test::LogCapture log;
    // Tries at the first call and then every kRelinkTicks calls.
    for (int tick = 0; tick <= 2 * SurvivalAgent::kRelinkTicks; ++tick) ASSERT_EQ(Tick().stick_move, 0) << tick;
    EXPECT_FALSE(Agent().linked());
    EXPECT_EQ(log.Lines("warn"), (std::vector<std::string>{"survival agent: no link in " + later.string()}));
    if (made) {
      // The state file alone opens: it is closed again and left empty.
      EXPECT_EQ(test::ReadFileText(later / "state.jsonl"), "");
    } else {
      EXPECT_FALSE(fs::exists(later));
    }

    // Once the files are there, the next try links.
    fs::create_directories(later);
    std::ofstream(later / "commands.txt") << "1 0.5 -0.25 - - 3 1 -\n";
    int ticks = 1;
    for (; ticks < SurvivalAgent::kRelinkTicks; ++ticks) ASSERT_EQ(Tick().stick_move, 0) << ticks;
    const InputState linked = Tick();
    EXPECT_TRUE(Agent().linked());
    EXPECT_TRUE(log.Contains("survival agent: linked in " + later.string() + ", every 6 ticks"));
    EXPECT_EQ(log.Lines("warn").size(), 1u);
    EXPECT_EQ(Agent().sequence(), 1u);
    EXPECT_EQ(linked.move, (std::array<float, 2>{0.5f, -0.25f}));
    EXPECT_EQ(linked.stick_move, 1);
    EXPECT_EQ(linked.survival, 3u);
    EXPECT_EQ(linked.survival_pressed, 1u);
  }
}

TEST_F(SurvivalAgentTest, StepsComeEveryFewTicksAndTicksBetweenHoldTheInputWithoutPresses) {
  struct Case {
    std::optional<std::string> every;
    int ticks;
  };
  const Case cases[] = {{"0", 1}, {"1", 1}, {"-3", 1}, {"6", 6}, {std::nullopt, 6}, {"2", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.every.value_or("unset"));
    agent.reset();
    fs::remove(folder / "state.jsonl");
    fs::remove(folder / "commands.txt");
    if (c.every)
      env["HV_SURVIVAL_AGENT_EVERY"] = *c.every;
    else
      env.erase("HV_SURVIVAL_AGENT_EVERY");
    for (int s = 1; s <= 14; ++s) Answer(std::to_string(s) + " 0 1 - - 8 " + std::to_string(s) + " -\n");
    for (int tick = 0; tick < 13; ++tick) {
      const InputState input = Tick();
      const bool step = tick % c.ticks == 0;
      EXPECT_EQ(StateLines().size(), static_cast<std::size_t>(tick / c.ticks + 1)) << tick;
      EXPECT_EQ(input.move, (std::array<float, 2>{0.0f, 1.0f})) << tick;
      EXPECT_EQ(input.survival, 8u) << tick;
      EXPECT_EQ(input.survival_pressed, step ? static_cast<std::uint32_t>(tick / c.ticks + 1) : 0u) << tick;
    }
    EXPECT_EQ(Agent().every(), c.ticks);
  }
}

TEST_F(SurvivalAgentTest, AnswersSetTheHeldInputAndTheView) {
  PlayerController& player = *game.player;
  struct Case {
    const char* answer;
    std::array<float, 2> move;
    std::uint32_t held;
    std::optional<float> yaw, pitch;  // none: the view is left as it was
  };
  const Case cases[] = {
      {"1 0 0 - - 0 0 -", {0.0f, 0.0f}, 0, std::nullopt, std::nullopt},
      {"1 0 0 0", {0.0f, 0.0f}, 0, 0.0f, 0.0f},
      {"1 0.5 1 0.75 2.0 0 0", {0.5f, 1.0f}, 0, 0.75f, 1.2217305f},
      {"1 0 0 -1.5 -3.0 6 0 -", {0.0f, 0.0f}, 6, -1.5f, -0.9599311f},
      {"1 0 0 - 0.5", {0.0f, 0.0f}, 0, std::nullopt, 0.5f},
      // Not finite: unreadable, like any text that is not a number. Reading
      // stops at an unreadable move, so nothing after it counts either.
      {"1 0.5 0 nan inf 5 0 -", {0.5f, 0.0f}, 5, 0.0f, 0.0f},
      {"1 inf 1 0.3 0.3 5 0 -", {0.0f, 0.0f}, 0, 0.0f, 0.0f},
      {"1 0.25 nan 0.3 0.3 5 0 -", {0.25f, 0.0f}, 0, 0.0f, 0.0f},
      {"1 0 0 turn 0.2x 4 0 -", {0.0f, 0.0f}, 4, 0.0f, 0.2f},
      // A move is held to the stick's range, however far past it.
      {"1 1e17 0 - - 0 0 -", {1.0f, 0.0f}, 0, std::nullopt, std::nullopt},
      {"1 -1e17 3e38 - - 0 0 -", {-1.0f, 1.0f}, 0, std::nullopt, std::nullopt},
      {"1 1.5 -1.0001 - - 0 0 -", {1.0f, -1.0f}, 0, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    agent.reset();
    fs::remove(folder / "commands.txt");
    Answer(std::string(c.answer) + "\n");
    player.viewYaw = player.targetYaw = 2.5f;
    player.viewPitch = player.targetPitch = 0.4f;
    for (int tick = 0; tick < 3; ++tick) {
      const InputState input = Tick();
      EXPECT_EQ(input.move, c.move);
      EXPECT_EQ(input.survival, c.held);
      EXPECT_EQ(player.viewYaw, c.yaw.value_or(2.5f));
      EXPECT_EQ(player.targetYaw, c.yaw.value_or(2.5f));
      EXPECT_EQ(player.viewPitch, c.pitch.value_or(0.4f));
      EXPECT_EQ(player.targetPitch, c.pitch.value_or(0.4f));
      // Numeric angles hold the view on every tick, whatever moved it between.
      player.viewYaw = player.targetYaw = 2.5f;
      player.viewPitch = player.targetPitch = 0.4f;
    }
    EXPECT_EQ(Agent().sequence(), 1u);
  }
}

TEST_F(SurvivalAgentTest, StaleAnswersAreSkippedAndTheFirstOfTwoIsTaken) {
  env["HV_SURVIVAL_AGENT_EVERY"] = "1";
  Answer("1 1 0 - - 1 0 -\n1 0 1 - - 2 0 -\n");
  EXPECT_EQ(Tick().survival, 1u);
  // Step 2 skips the second answer to step 1 and a line without a sequence.
  Answer("seven 0 0 - - 4 0 -\n2 0 0 - - 8 0 -\n");
  EXPECT_EQ(Tick().survival, 8u);
  // Only stale lines: the wait gives up.
  clockStep = 7.0;
  Answer("2 0 0 - - 16 0 -\n\n");
  test::LogCapture log;
  EXPECT_EQ(Tick().survival, 0u);
  EXPECT_EQ(log.Lines("warn"), (std::vector<std::string>{"survival agent: no answer to 3, playing on"}));
}

TEST_F(SurvivalAgentTest, NoAnswerWithinAMinutePlaysOnWithANeutralMove) {
  env["HV_SURVIVAL_AGENT_EVERY"] = "2";
  Answer("1 0.5 0.5 0.25 0.1 3 1 -\n");
  Tick();
  Tick();
  clockStep = 1.0;  // the wait ends once 60 s of the clock have passed
  test::LogCapture log;
  const int before = clockReads;
  const InputState input = Tick();
  EXPECT_GE(clockReads - before, 61);
  EXPECT_LE(clockReads - before, 63);
  EXPECT_EQ(log.Lines("warn"), (std::vector<std::string>{"survival agent: no answer to 2, playing on"}));
  EXPECT_EQ(input.move, (std::array<float, 2>{0.0f, 0.0f}));
  EXPECT_EQ(input.survival, 0u);
  EXPECT_EQ(input.survival_pressed, 0u);
  // The angles keep the last answer's values.
  EXPECT_EQ(game.player->viewYaw, 0.25f);
  EXPECT_FLOAT_EQ(game.player->viewPitch, 0.1f);
  // The next step writes the next number and takes its answer.
  Tick();
  clockStep = 0.001;
  Answer("3 0 1 - - 2 0 -\n");
  EXPECT_EQ(Tick().survival, 2u);
  const std::vector<std::string> lines = StateLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[2].starts_with("{\"s\":3,")) << lines[2];
}

TEST_F(SurvivalAgentTest, LinesOfAnyLengthAreReadWholeOnceTheirNewlineArrives) {
  env["HV_SURVIVAL_AGENT_EVERY"] = "1";
  clockStep = 61.0;  // any wait for more than one read would give up
  test::LogCapture log;
  // A line far longer than any buffer, then the next step's answer.
  Answer("1 0.5 0 - - 1 0 -" + std::string(10000, ' ') + "\n2 0 0.5 - - 2 0 -\n");
  EXPECT_EQ(Tick().move, (std::array<float, 2>{0.5f, 0.0f}));
  EXPECT_EQ(Tick().move, (std::array<float, 2>{0.0f, 0.5f}));
  EXPECT_TRUE(log.Lines("warn").empty());

  // A line still being written is not taken until its newline comes.
  clockStep = 0.001;
  Answer("3 1 1 - - 4 0 -");
  int reads = 0;
  onClock = [&] {
    if (++reads == 5) Answer(std::string(6000, ' ') + "\n");
  };
  EXPECT_EQ(Tick().survival, 4u);
  EXPECT_GE(reads, 5);
  EXPECT_TRUE(log.Lines("warn").empty());
}

TEST_F(SurvivalAgentTest, CommandsOfAnAnswer) {
  const std::int32_t style12 = survival_armory::SkinById(12).reload_style;
  const ProgressRecord fresh = game.survivalProfile;
  struct Case {
    const char* commands;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"quit;shot=a.png",
       [&] {
         EXPECT_TRUE(game.stopRequested);
         EXPECT_EQ(game.shotQueue, (std::vector<std::string>{"a.png"}));
       }},
      {"mortal", [&] { EXPECT_FALSE(night.unhurt); }},
      {"info+",
       [&] {
         EXPECT_EQ(night.actHeld, 0x800u);
         EXPECT_FALSE(game.stopRequested);
       }},
      {"skin=0,12",
       [&] {
         const ProgressRecord& r = game.survivalProfile;
         EXPECT_EQ(r.skins, fresh.skins | (1ull << 12));
         EXPECT_EQ(r.reloads, fresh.reloads | (1u << style12));
         EXPECT_EQ(r.wskins, (std::array<std::int32_t, 6>{0, 12, 12, 12, 12, 12}));
         EXPECT_TRUE(game.survivalProfileChanged);
       }},
      {"skin=3,12",
       [&] { EXPECT_EQ(game.survivalProfile.wskins, (std::array<std::int32_t, 6>{0, 0, 0, 12, 0, 0})); }},
      {"skin=7,12",
       [&] {
         const ProgressRecord& r = game.survivalProfile;
         EXPECT_EQ(r.skins, fresh.skins | (1ull << 12));
         EXPECT_EQ(r.reloads, fresh.reloads | (1u << style12));
         EXPECT_EQ(r.wskins, fresh.wskins);
       }},
      {"skin=1,64",
       [&] {
         EXPECT_EQ(game.survivalProfile.skins, fresh.skins);
         EXPECT_EQ(game.survivalProfile.wskins, fresh.wskins);
         EXPECT_FALSE(game.survivalProfileChanged);
       }},
      {"skin=1", [&] { EXPECT_FALSE(game.survivalProfileChanged); }},
      {"torch=9",
       [&] {
         EXPECT_EQ(game.survivalProfile.torch, 4);
         EXPECT_EQ(game.survivalProfile.torches, fresh.torches | (1u << 4));
         EXPECT_EQ(night.torchLight, survival_armory::TorchById(4).light);  // worn at once
       }},
      {"torch=-2",
       [&] {
         EXPECT_EQ(game.survivalProfile.torch, 0);
         EXPECT_EQ(game.survivalProfile.torches, fresh.torches | 1u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commands);
    agent.reset();
    fs::remove(folder / "commands.txt");
    game.stopRequested = false;
    game.shotQueue.clear();
    game.survivalProfile = fresh;
    game.survivalProfileChanged = false;
    night.unhurt = true;
    night.actHeld = 0;
    Answer(std::string("1 0 0 - - 0 0 ") + c.commands + "\n");
    Tick();
    c.check();
  }
}

TEST_F(SurvivalAgentTest, ArmoryCommandsApplyTheLooks) {
  struct Case {
    const char* commands;
    const char* looks;  // the looks line, empty when none is applied
  };
  const Case cases[] = {
      {"skin=0,12", "survival: looks applied (skins 12/12/12/12/12, torch 0)"},
      {"skin=7,12", "survival: looks applied (skins 0/0/0/0/0, torch 0)"},
      {"skin=1,64", ""},
      {"skin=-1,5", "survival: looks applied (skins 0/0/0/0/0, torch 0)"},
      {"torch=9", "survival: looks applied (skins 0/0/0/0/0, torch 4)"},
  };
  const ProgressRecord fresh = game.survivalProfile;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commands);
    agent.reset();
    fs::remove(folder / "commands.txt");
    game.survivalProfile = fresh;
    Answer(std::string("1 0 0 - - 0 0 ") + c.commands + "\n");
    test::LogCapture log;
    Tick();
    EXPECT_EQ(log.LinesStartingWith("survival: looks applied"),
              *c.looks != 0 ? std::vector<std::string>{c.looks} : std::vector<std::string>{});
  }
}

TEST_F(SurvivalAgentTest, ProbesAndTheWayMap) {
  night.BuildStreetWays();
  test::LogCapture log;
  Answer("1 0 0 - - 0 0 probe=-1,1,100,0,-1,0;probe=0,1,0,0,-1,0;probe=1,2,3;map=" + (folder / "m.txt").string() +
         "\n");
  Tick();
  const std::vector<std::string> probes = log.LinesStartingWith("survival agent: probe");
  ASSERT_EQ(probes.size(), 3u) << log.Text();
  // 1 m above the street, straight down over 2 m: the street's top, seen from its front.
  EXPECT_TRUE(std::regex_match(probes[0], std::regex(R"(survival agent: probe \(-1\.00 1\.00 100\.00\) along \(0\.00 -1\.00 0\.00\): )"
                                                     R"(hit at 1\.00 \(-1\.00 0\.00 100\.00\) normal \(0\.00 1\.00 0\.00\) )"
                                                     R"(triangle \d+, front hit at 1\.00)")))
      << probes[0];
  // Beside the street nothing lies within 2 m.
  EXPECT_TRUE(probes[1].starts_with("survival agent: probe (0.00 1.00 0.00) along (0.00 -1.00 0.00): clear at ")) << probes[1];
  EXPECT_TRUE(probes[1].ends_with(", front clear at 2.00")) << probes[1];
  // Fewer than six numbers: no origin and direction to cast from.
  EXPECT_EQ(log.Lines("warn"), (std::vector<std::string>{"survival agent: probe needs an origin and a direction, six "
                                                         "numbers: probe=1,2,3"}));
  const std::string map = test::ReadFileText(folder / "m.txt");
  EXPECT_NE(map.find("links 0 "), std::string::npos);
}

// The keys of the state line, in order.
const std::vector<std::string> kKeys = {
    "s",      "t",     "ph",    "w",     "left",    "cd",       "wt",    "hp",     "maxhp",   "st",     "winded",
    "dead",   "deadt", "retry", "caught", "wpn",    "clip",     "res",   "rel",    "swap",    "shot",   "aim",
    "sights", "spr",   "burst", "flares", "pipe",   "kills",    "score", "ev",     "blk",     "fog",    "fear",
    "night",  "mid",   "north", "lampsout", "tospawn", "boss",  "feet",  "eye",    "yaw",     "pitch",  "zelkyaw",
    "tp",     "own",   "en",    "pk",    "task",    "diff",     "cause", "hs",     "skin",    "torch",  "dark",
    "lamps",  "flares_lit", "sup", "offers", "offer", "banner", "omen",  "notice"};

TEST_F(SurvivalAgentTest, TheStateLineIsJsonWithItsKeysInOrder) {
  // A wall across the street at z 94 between the eye and an enemy behind it.
  street.AddToCollision({{{-6.0f, 0.0f, 94.0f}, {4.0f, 4.0f, 95.0f}}});
  Camera eye;
  game.ViewCamera(eye, true);
  const auto standing = [&](std::uint32_t id, std::uint8_t kind, const glm::vec3& at) {
    SurvivalNight::Enemy e;
    e.id = id;
    e.kind = kind;
    e.position = at;
    e.hp = e.maxHp = 40.0f;
    e.state = static_cast<std::uint8_t>(SurvivalNight::EnemyState::Approaching);
    night.enemies.push_back(e);
  };
  standing(21761, 0, {-1.0f, 0.0f, 108.0f});                            // ahead in the open
  standing(21762, 1, {-1.0f, 0.0f, 90.0f});                             // behind the wall
  standing(21763, 0, eye.position - glm::vec3(0.0f, 1.15f, 0.0f));      // at the eye
  night.enemies.back().perched = true;
  night.AddPickup({0.0f, 0.0f, 104.0f}, 1, 0);
  night.tasks.task.things = {{1.0f, 0.0f, 120.0f}, {2.0f, 0.0f, 130.0f}};
  night.tasks.task.taken = {false, true};
  night.weapons[1] = {true, 12, 30};
  night.weapon = 1;
  night.hud.banner = "pc_survival_wave";
  night.hud.bannerTime = 2.0f;
  night.hud.omen = "pc_survival_omen_fog";
  night.hud.omenTime = 0.0f;  // shown no more
  night.offerCards = 2;
  night.hud.offerBoons = {4, 9, 0};
  night.countdown = std::nanf("");  // a number the line cannot hold reads as 0
  game.survivalProfile.wskins[1] = 12;  // chosen but not owned

  const std::string line = night.AgentStateLine(5);
  ASSERT_TRUE(line.ends_with("}\n")) << line;
  EXPECT_EQ(line.find('\n'), line.size() - 1);

  json::Value v;
  std::string error;
  ASSERT_TRUE(json::Parse(line, v, &error)) << error << "\n" << line;
  ASSERT_EQ(v.kind, json::Kind::Object);
  std::vector<std::string> keys;
  for (const json::Member& m : v.object) keys.emplace_back(m.first);
  EXPECT_EQ(keys, kKeys);
  EXPECT_EQ(v.Number("s", -1), 5);
  EXPECT_EQ(v.Number("cd", -1), 0);
  EXPECT_EQ(v.Number("skin", -1), 0);
  EXPECT_EQ(v.Number("wpn", -1), 1);
  EXPECT_EQ(v.Number("clip", -1), 12);
  EXPECT_EQ(v.Number("res", -1), 30);
  EXPECT_EQ(v.String("banner", "?"), "pc_survival_wave");
  EXPECT_EQ(v.String("omen", "?"), "");
  const json::Value* feet = v.Find("feet");
  ASSERT_NE(feet, nullptr);
  ASSERT_EQ(feet->array.size(), 3u);
  EXPECT_EQ(feet->array[2].number, 100.0);
  EXPECT_NE(line.find("\"feet\":[-1.000,0.000,100.000]"), std::string::npos) << line;
  const json::Value* en = v.Find("en");
  ASSERT_NE(en, nullptr);
  ASSERT_EQ(en->array.size(), 3u);
  const auto sight = [&](std::size_t i) { return en->array[i].array.back().number; };
  EXPECT_EQ(sight(0), 1) << line;
  EXPECT_EQ(sight(1), 0) << line;
  EXPECT_EQ(sight(2), 1) << line;
  EXPECT_EQ(en->array[2].array[12].number, 1);  // perched
  EXPECT_EQ(v.Find("pk")->array.size(), 1u);
  EXPECT_EQ(v.Find("own")->array.size(), 6u);
  EXPECT_EQ(v.Find("task")->Find("spots")->array.size(), 2u);
  EXPECT_EQ(v.Find("task")->Find("spots")->array[0].array[3].number, 0);
  EXPECT_EQ(v.Find("task")->Find("spots")->array[1].array[3].number, 1);  // taken
  EXPECT_EQ(v.Find("offers")->array.size(), 2u);
  EXPECT_EQ(v.Find("offers")->array[1].number, 9);

  // Owned, the chosen skin is in force.
  game.survivalProfile.skins |= 1ull << 12;
  json::Value owned;
  ASSERT_TRUE(json::Parse(night.AgentStateLine(6), owned, nullptr));
  EXPECT_EQ(owned.Number("skin", -1), 12);

  // Python's parser reads every line of a state file the same way: the
  // night above, and one with no enemies, pickups or spots.
  std::string file = line + night.AgentStateLine(6);
  night.enemies.clear();
  night.pickups.clear();
  night.tasks.task = SurvivalTask{};
  night.offerCards = 0;
  file += night.AgentStateLine(7);
  test::WriteFileText(folder / "state.jsonl", file);
  test::RunOptions options;
  options.workDir = folder;
  options.program = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  const test::RunResult r = test::RunProgram(
      {"-c",
       "import json, sys\n"
       "for line in open(sys.argv[1], encoding='utf-8'):\n"
       "    v = json.loads(line)\n"
       "    print(' '.join(v.keys()), len(v['en']), len(v['pk']), len(v['task']['spots']), len(v['offers']))\n",
       (folder / "state.jsonl").string()},
      options);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string joined;
  for (const std::string& k : kKeys) joined += (joined.empty() ? "" : " ") + k;
  EXPECT_EQ(r.out, joined + " 3 1 2 2\n" + joined + " 3 1 2 2\n" + joined + " 0 0 0 0\n");
}

// "flares_lit" lists every flare in the world in throw order, flying or
// lying, burning or in its last second: its centre, seconds left and id.
TEST_F(SurvivalAgentTest, TheStateLineListsTheFlaresInTheWorld) {
  json::Value none;
  ASSERT_TRUE(json::Parse(night.AgentStateLine(1), none, nullptr));
  ASSERT_NE(none.Find("flares_lit"), nullptr);
  EXPECT_TRUE(none.Find("flares_lit")->array.empty());

  Flare lying;
  lying.id = 41;
  lying.position = {-1.25f, 0.015f, 104.5f};
  lying.age = 3.5f;
  lying.landed = true;
  Flare last = lying;
  last.id = 57;
  last.position = {2.0f, 1.75f, 96.0f};
  last.age = 23.6f;
  night.litFlares.Place(lying);
  night.litFlares.Place(last);
  const std::string line = night.AgentStateLine(2);
  EXPECT_NE(line.find("\"flares_lit\":[[-1.25,0.01,104.50,20.50,41],[2.00,1.75,96.00,0.40,57]]"), std::string::npos)
      << line;
  json::Value v;
  ASSERT_TRUE(json::Parse(line, v, nullptr)) << line;
  ASSERT_EQ(v.Find("flares_lit")->array.size(), 2u);
}

TEST_F(SurvivalAgentTest, AStepWritesTheStateLineOfItsSequence) {
  Answer("1 0 0 - - 0 0 -\n");
  Tick();
  const std::vector<std::string> lines = StateLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0] + "\n", night.AgentStateLine(1));
}

}  // namespace
}  // namespace hv::game

// The VR view over a recording host: the test fills the host's views,
// controllers, floor, recentre counter and should-render, and reads the
// layers it was sent, the game's input and the log.
#include "app/vr/vr_view.h"

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include "game/cutscenes/demo_player.h"
#include "game/cutscenes/running_demo.h"
#include "game/scripts/game_objects.h"
#include "game/session/game.h"
#include "game/stages/stage.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/game/collision_reference.h"
#include "support/xr/recording_host.h"
#include "vfs/vfs.h"

namespace hv {
namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kDeg = kPi / 180.0f;

std::array<float, 4> Q(const glm::quat& q) { return {q.x, q.y, q.z, q.w}; }
glm::quat G(const std::array<float, 4>& q) { return glm::quat(q[3], q[0], q[1], q[2]); }
glm::quat Yaw(float a) { return glm::angleAxis(a, glm::vec3(0, 1, 0)); }
glm::quat Pitch(float a) { return glm::angleAxis(a, glm::vec3(1, 0, 0)); }
glm::quat Roll(float a) { return glm::angleAxis(a, glm::vec3(0, 0, 1)); }
glm::vec3 V(const std::array<float, 3>& p) { return {p[0], p[1], p[2]}; }

// The view over a recording host and the game of an empty folder.
struct ViewTest : ::testing::Test {
  Vfs vfs;
  game::Game game{vfs, nullptr};
  Settings settings;
  test::xr::RecordingHost host;
  VrView view{host, settings};
  InputState input;

  // The scripts' player commands reach the player, as Game::Init connects them.
  ViewTest() { game.objects->hooks.player = game.player.get(); }

  // One frame start; with `map`, the controllers into `input` (fresh).
  void Frame(bool map = true, bool ui = false, float dt = 1.0f / 60.0f) {
    bool running = true;
    view.BeginVrFrame(running);
    if (!map) return;
    input = InputState{};
    const bool screen = view.ChooseMode(game);
    view.MapInput(game, input, ui, screen, dt);
  }
  void SetHead(const glm::vec3& p, const glm::quat& q = glm::quat(1, 0, 0, 0)) {
    host.views[2].position = {p.x, p.y, p.z};
    host.views[2].orientation = Q(q);
    for (int eye = 0; eye < 2; ++eye) {
      const glm::vec3 offset = q * glm::vec3(eye == 0 ? -0.032f : 0.032f, 0.0f, 0.0f);
      host.views[eye].position = {p.x + offset.x, p.y + offset.y, p.z + offset.z};
      host.views[eye].orientation = Q(q);
    }
  }
  // A recentre of LOCAL as the host records it, taking effect at `changeTime`.
  void Recentre(std::int64_t changeTime = 0) {
    ++host.recentreCount;
    ++host.localRecentreCount;
    host.localRecentreTime = changeTime;
  }
  // The game-world position of a real point, as the view maps it.
  glm::vec3 World(const glm::vec3& p) const {
    return view.base + view.scale * (Yaw(WrapVrAngle(view.worldYaw - view.headYawAtCentring)) * (p - view.anchor)) +
           view.push;
  }
  bool Eyes(VrFrame& frame, bool menu = false, float dt = 1.0f / 60.0f) {
    return view.PrepareEyes(game, glm::vec3(0.0f, 1.6f, 0.0f), dt, menu, false, frame);
  }
};

// --- QuatToEuler ---------------------------------------------------------------

TEST(VrQuatToEuler, Table) {
  struct Case {
    const char* name;
    glm::quat q;
    float yaw, pitch, roll;
  };
  const Case cases[] = {
      {"identity", glm::quat(1, 0, 0, 0), 0, 0, 0},
      {"yaw 90", Yaw(90 * kDeg), 90 * kDeg, 0, 0},
      {"pitch 89.99", Yaw(30 * kDeg) * Pitch(89.99f * kDeg), 30 * kDeg, 89.99f * kDeg, 0},
      {"pitch -89.99", Yaw(-40 * kDeg) * Pitch(-89.99f * kDeg), -40 * kDeg, -89.99f * kDeg, 0},
      {"pitch 90", Yaw(30 * kDeg) * Pitch(90 * kDeg), 30 * kDeg, 90 * kDeg, 0},
      {"pitch -90", Yaw(-40 * kDeg) * Pitch(-90 * kDeg), -40 * kDeg, -90 * kDeg, 0},
      {"roll", Roll(25 * kDeg), 0, 0, 25 * kDeg},
  };
  for (const Case& c : cases) {
    const VrEuler e = QuatToEuler(Q(c.q));
    EXPECT_NEAR(e.yaw, c.yaw, 2e-3f) << c.name;
    EXPECT_NEAR(e.pitch, c.pitch, 2e-3f) << c.name;
    EXPECT_NEAR(e.roll, c.roll, 2e-3f) << c.name;
    EXPECT_TRUE(std::isfinite(e.yaw) && std::isfinite(e.pitch) && std::isfinite(e.roll)) << c.name;
  }
}

TEST(VrQuatToEuler, RoundTripsWithPitchWithin85Degrees) {
  std::mt19937 random(228);
  std::uniform_real_distribution<float> angle(-kPi + 1e-3f, kPi - 1e-3f), pitch(-85 * kDeg, 85 * kDeg);
  for (int i = 0; i < 500; ++i) {
    const float y = angle(random), p = pitch(random), r = angle(random);
    const VrEuler e = QuatToEuler(Q(Yaw(y) * Pitch(p) * Roll(r)));
    EXPECT_NEAR(e.yaw, y, 1e-3f);
    EXPECT_NEAR(e.pitch, p, 1e-3f);
    EXPECT_NEAR(e.roll, r, 1e-3f);
  }
}

// --- frame start, mode, rumble -------------------------------------------------------

TEST_F(ViewTest, BeginVrFrameEndsAnOpenFrameEmptyFirst) {
  Frame(false);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"poll", "wait", "begin", "locate", "sync"}));
  EXPECT_TRUE(view.frameToDraw);
  host.calls.clear();
  Frame(false);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"end empty", "poll", "wait", "begin", "locate", "sync"}));
  // A refused wait or begin leaves nothing to draw.
  host.waitOk = false;
  Frame(false);
  EXPECT_FALSE(view.frameToDraw);
  host.waitOk = true;
  host.beginOk = false;
  host.calls.clear();
  Frame(false);
  EXPECT_FALSE(view.frameToDraw);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"poll", "wait", "begin"}));
}

TEST_F(ViewTest, AnExitTheRuntimeAsksForEndsTheLoop) {
  test::LogCapture log;
  bool running = true;
  view.BeginVrFrame(running);
  EXPECT_TRUE(running);
  host.exitRequested = true;
  view.BeginVrFrame(running);
  EXPECT_FALSE(running);
  EXPECT_EQ(log.Lines("info"), (std::vector<std::string>{"vr: session ended by the runtime, quitting"}));
}

TEST_F(ViewTest, RumbleSendsTheStrongerMotorToBothHands) {
  view.Rumble(255, 128);
  ASSERT_EQ(host.vibrations.size(), 2u);
  for (int hand = 0; hand < 2; ++hand) {
    EXPECT_EQ(host.vibrations[hand].hand, hand);
    EXPECT_FLOAT_EQ(host.vibrations[hand].amplitude, 1.0f);
    EXPECT_FLOAT_EQ(host.vibrations[hand].seconds, 0.05f);
  }
  view.Rumble(0, 51);
  ASSERT_EQ(host.vibrations.size(), 4u);
  EXPECT_FLOAT_EQ(host.vibrations[3].amplitude, 0.2f);
  view.Rumble(0, 0);
  EXPECT_EQ(host.vibrations.size(), 4u) << "both motors still: nothing sent";
}

TEST_F(ViewTest, VibrationOffKeepsTheControllersStill) {
  settings.input.rumble = false;
  view.Rumble(255, 128);
  EXPECT_TRUE(host.vibrations.empty());
  settings.input.rumble = true;  // switched on in the menu: at once
  view.Rumble(255, 128);
  EXPECT_EQ(host.vibrations.size(), 2u);
}

TEST_F(ViewTest, ChooseModeLogsEachChangeOnce) {
  test::LogCapture log;
  EXPECT_FALSE(view.ChooseMode(game));
  game.date = std::make_unique<game::NerithDate>(nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(view.ChooseMode(game));
  EXPECT_TRUE(view.ChooseMode(game));
  game.date.reset();
  EXPECT_FALSE(view.ChooseMode(game));
  EXPECT_EQ(log.Lines("info"), (std::vector<std::string>{"vr: virtual screen (a camera the game frames)",
                                                         "vr: stereo view"}));
}

// --- MapInput ----------------------------------------------------------------------

TEST_F(ViewTest, CentringHappensOnceOnTheFirstFrameWithViews) {
  test::LogCapture log;
  host.viewsValid = false;
  host.anyInputActive = true;
  host.turn = {0.9f, 0.0f};
  Frame();
  EXPECT_FALSE(view.centred);
  EXPECT_EQ(input.headset_pose, 0) << "no head-look before the centring";
  EXPECT_FLOAT_EQ(view.worldYaw, 0.0f) << "no turn before the centring";
  host.viewsValid = true;
  host.turn = {0.0f, 0.0f};
  SetHead({0.1f, 1.6f, -0.2f}, Yaw(20 * kDeg));
  game.player->SetView(0.5f, 0.0f);
  Frame();
  EXPECT_TRUE(view.centred);
  EXPECT_EQ(view.anchor, glm::vec3(0.1f, 1.6f, -0.2f));
  EXPECT_NEAR(view.headYawAtCentring, 20 * kDeg, 1e-5f);
  EXPECT_NEAR(view.worldYaw, 0.5f, 1e-6f);
  EXPECT_EQ(game.pendingTurn, 0.0f) << "the camera's yaw already holds the turns made before the centring";
  SetHead({0.5f, 1.6f, 0.0f});
  Frame();
  EXPECT_EQ(view.anchor, glm::vec3(0.1f, 1.6f, -0.2f)) << "once per run";
  EXPECT_EQ(log.Lines("info"),
            (std::vector<std::string>{"vr: centred on the head at (0.100 1.600 -0.200), world yaw 28.6"}));
}

TEST_F(ViewTest, MoveIsLimitedToLengthOneBeforeTheStickCompare) {
  struct Case {
    const char* name;
    std::array<float, 2> controller, pad, expected;
    std::uint8_t stickFlag;
  };
  const Case cases[] = {
      {"(1, 1) scaled to length 1 beats a resting pad", {1, 1}, {0, 0}, {0.70710678f, 0.70710678f}, 1},
      {"a pad stick pushed further wins", {1, 1}, {0.75f, 0.75f}, {0.75f, 0.75f}, 0},
      {"a shorter move loses", {0.2f, 0}, {0, 0.5f}, {0, 0.5f}, 0},
  };
  host.anyInputActive = true;
  for (const Case& c : cases) {
    host.move = c.controller;
    bool running = true;
    view.BeginVrFrame(running);
    InputState in;
    in.move = c.pad;
    view.MapInput(game, in, false, false, 0.016f);
    EXPECT_NEAR(in.move[0], c.expected[0], 1e-5f) << c.name;
    EXPECT_NEAR(in.move[1], c.expected[1], 1e-5f) << c.name;
    EXPECT_EQ(in.stick_move, c.stickFlag) << c.name;
  }
}

TEST_F(ViewTest, WithTheUiTheMoveIsADirectionPad) {
  struct Case {
    std::array<float, 2> move;
    std::uint32_t bits;
  };
  const Case cases[] = {{{0, 0.61f}, 0x1000}, {{0, -0.61f}, 0x2000}, {{0.61f, 0}, 0x8000}, {{-0.61f, 0}, 0x4000},
                        {{0.6f, 0}, 0},       {{0, -0.6f}, 0},       {{0.7f, 0.7f}, 0x9000}};
  host.anyInputActive = true;
  for (const Case& c : cases) {
    host.move = c.move;
    view.previousButtons = 0;
    Frame(true, true);
    EXPECT_EQ(input.raw, c.bits) << c.move[0] << " " << c.move[1];
    EXPECT_EQ(input.raw_pressed, c.bits);
    EXPECT_EQ(input.move, (std::array<float, 2>{0, 0})) << "the stick is not moved with the UI";
  }
}

TEST_F(ViewTest, ButtonsReachBothMasks) {
  struct Case {
    xr::Button button;
    std::uint32_t bit;
  };
  const Case cases[] = {{xr::kInteract, 0x2}, {xr::kBack, 0x4},  {xr::kMenu, 0x100},
                        {xr::kZoom, 0x800},   {xr::kGouge, 0x1}, {xr::kTriangle, 0x8}};
  host.anyInputActive = true;
  for (const Case& c : cases) {
    host.buttons = {};
    host.buttons[c.button] = true;
    view.previousButtons = 0;
    Frame();
    EXPECT_EQ(input.raw, c.bit) << c.bit;
    EXPECT_EQ(input.raw_pressed, c.bit) << c.bit;
    EXPECT_EQ(input.held, RawToGameButtons(c.bit)) << c.bit;
    const std::uint32_t gouge = c.bit == 0x1 ? game_button::kXPressed : 0u;
    EXPECT_EQ(input.pressed, RawToGameButtons(c.bit) | gouge) << c.bit;
    EXPECT_EQ(input.x_pressed, c.bit == 0x1 ? 1 : 0) << c.bit;
    EXPECT_EQ(input.pause_pressed, c.bit == 0x100 ? 1 : 0) << c.bit;
    EXPECT_EQ(input.device_used, 1);
    EXPECT_EQ(input.pad_active, 1);
    EXPECT_EQ(input.prompts, (PromptFamily{PromptFamily::kXbox, {'A', 'B', 'X', 'Y'}}));
    // Held into the next frame: held, not new.
    Frame();
    EXPECT_EQ(input.raw, c.bit);
    EXPECT_EQ(input.raw_pressed, 0u);
    EXPECT_EQ(input.pressed, 0u);
    EXPECT_EQ(input.x_pressed, 0);
  }
  // The settings button presses once per push.
  host.buttons = {};
  host.buttons[xr::kSettings] = true;
  Frame();
  EXPECT_EQ(input.panel_toggle, 1);
  Frame();
  EXPECT_EQ(input.panel_toggle, 0);
}

TEST_F(ViewTest, OnTheVirtualScreenTurnIsTheRightStick) {
  host.anyInputActive = true;
  host.turn = {0.5f, 0.4f};
  game.date = std::make_unique<game::NerithDate>(nullptr, nullptr, nullptr, nullptr);
  Frame();
  EXPECT_EQ(input.look, (std::array<float, 2>{0.5f, -0.4f}));
  const float yaw = view.worldYaw;
  host.turn = {0.9f, 0.0f};
  Frame();
  EXPECT_EQ(view.worldYaw, yaw) << "no turning on the screen";
}

TEST_F(ViewTest, SnapTurnsOnceUntilTheStickComesBack) {
  host.anyInputActive = true;
  Frame();  // centred
  const float start = view.worldYaw;
  const float xs[] = {0.9f, 0.9f, 0.5f, 0.9f, 0.29f, 0.9f, -0.9f, 0.0f, -0.9f};
  const float turns[] = {-30, -30, -30, -30, -30, -60, -60, -60, -30};
  for (std::size_t i = 0; i < std::size(xs); ++i) {
    host.turn = {xs[i], 0.0f};
    Frame();
    EXPECT_NEAR(WrapVrAngle(view.worldYaw - start), turns[i] * kDeg, 1e-5f) << "step " << i;
  }
}

TEST_F(ViewTest, SmoothTurnRaisesTheWorldYaw) {
  settings.vr.turn = 1;
  settings.vr.smooth_speed = 90.0f;
  host.anyInputActive = true;
  Frame();
  const float start = view.worldYaw;
  host.turn = {-1.0f, 0.0f};
  for (int i = 0; i < 50; ++i) Frame(true, false, 0.01f);
  EXPECT_NEAR(view.worldYaw - start, kPi / 4, 1e-4f);
  host.turn = {0.15f, 0.0f};
  Frame(true, false, 0.5f);
  EXPECT_NEAR(view.worldYaw - start, kPi / 4, 1e-4f) << "inside the dead zone";
}

TEST_F(ViewTest, TheViewFollowsTheGamesTurns) {
  test::LogCapture log;
  Frame();  // centred
  const float start = view.worldYaw;
  game.pendingTurn = 0.5f * kDeg;
  Frame();
  EXPECT_NEAR(view.worldYaw - start, 0.5f * kDeg, 1e-6f) << "a small turn turns, unlogged";
  EXPECT_EQ(game.pendingTurn, 0.0f);
  for (int i = 0; i < 25; ++i) {
    game.pendingTurn = 2 * kDeg;
    Frame();
  }
  EXPECT_EQ(log.LinesStartingWith("vr: game turned").size(), 20u);
  EXPECT_EQ(log.LinesStartingWith("vr: game turned")[0], "vr: game turned the player 2.0 degrees, view follows");
  // Head-look: the head in the world's rotation.
  SetHead({0, 1.6f, 0}, Yaw(10 * kDeg) * Pitch(20 * kDeg));
  Frame();
  EXPECT_EQ(input.headset_pose, 1);
  EXPECT_NEAR(input.head_yaw, WrapVrAngle(view.worldYaw + 10 * kDeg), 1e-4f);
  EXPECT_NEAR(input.head_pitch, 20 * kDeg, 1e-4f);
}

// What the game's own logic turns, the view is to follow: every call that
// places or aims the player adds the turn it made to the pending turn.
TEST_F(ViewTest, TheGamesOwnTurnsAddToThePendingTurn) {
  game.player->SetView(0.0f, 0.0f);
  game.pendingTurn = 0.0f;
  game.demos->hooks.setViewAngles(0.4f, 0.1f);
  EXPECT_NEAR(game.pendingTurn, 0.4f, 1e-6f);
  game.demos->hooks.setViewAngles(-3.0f, 0.0f);
  EXPECT_NEAR(game.pendingTurn, 0.4f + WrapVrAngle(-3.4f), 1e-5f) << "the shorter way round";
  game.player->eye = glm::vec3(0.0f);
  game.player->SetView(0.0f, 0.0f);
  game.pendingTurn = 0.0f;
  game.LookAt(glm::vec3(-1.0f, 0.0f, -1.0f));  // 45 degrees to the left
  EXPECT_NEAR(game.pendingTurn, kPi / 4, 1e-5f);

  // Each call below turns the player away from a view yaw of 0.5.
  game::Stage stage;
  stage.entityLists = {{game::StageEntity{"QorvPlayer", {}, glm::mat4(1.0f)}}};
  const int playerId = game::GameObjects::ObjectId("QorvPlayer", "Player");
  const game::ObjectCommand warp{"Warp", {{"rotY", 1.0}}};
  struct Case {
    const char* name;
    std::function<void()> turn;
  };
  const Case cases[] = {
      {"set view", [&] { game.player->SetView(-2.0f, 0.0f); }},
      {"warp", [&] { game.player->Warp(glm::vec3(0.0f), 2.5f); }},
      {"warp keeping the walk", [&] { game.player->WarpKeepWalkState(glm::vec3(0.0f), -1.0f); }},
      {"camera hand-back", [&] { game.player->HandBackCamera(glm::vec3(0.0f), 1.2f, 0.0f, false); }},
      {"the script's player warp", [&] { game.objects->SendCommand(playerId, warp); }},
      {"stage spawn", [&] { game.PlacePlayerFromStage(stage); }},
      {"demo placement", [&] { game.demos->hooks.placePlayer(glm::vec3(0.0f), 0.3f); }},
      {"demo hand-back", [&] { game.demos->hooks.takeView(glm::vec3(0.0f), -0.6f, 0.0f, false); }},
  };
  for (const Case& c : cases) {
    game.player->SetView(0.5f, 0.0f);
    game.pendingTurn = 0.0f;
    c.turn();
    const float turned = WrapVrAngle(game.player->viewYaw - 0.5f);
    EXPECT_GT(std::fabs(turned), 0.1f) << c.name << ": the case turns the player";
    EXPECT_NEAR(game.pendingTurn, turned, 1e-5f) << c.name;
  }
}

TEST_F(ViewTest, ALockOrADemoHoldStopsTurnFollowingAndHeadLook) {
  Frame();  // centred
  const auto check = [&](const char* name) {
    game.pendingTurn = 0.3f;
    const float yaw = view.worldYaw;
    Frame();
    EXPECT_EQ(view.worldYaw, yaw) << name;
    EXPECT_EQ(game.pendingTurn, 0.3f) << name << ": the turn waits";
    EXPECT_EQ(input.headset_pose, 0) << name;
  };
  game.player->padLocks.Set('B', "test", 2);
  check("lock bit 2");
  game.player->padLocks.Clear('B', "test");
  auto demo = std::make_unique<game::RunningDemo>();
  demo->holdsPlayer = true;
  game.demos->demos.push_back(std::move(demo));
  check("a demo holds the player");
}

// A game turn reaches the player through both the view (its world turns,
// so the head yaw carries it) and the player's head-set step (which absorbs
// what the game turned since the last head frame): it must count once.
struct GameTurnCase {
  const char* source;
  float degrees;
};

struct GameTurnRig : ViewTest {
  // One frame: the view maps the head into `input`, the player ticks its view.
  float Step() {
    Frame();
    game.player->UpdateView(1.0f / 60.0f, input, game::PlayerControl{});
    return game.player->viewYaw;
  }
  // How far the game's view yaw is from the yaw the head-set draws.
  float Apart() {
    VrFrame frame;
    EXPECT_TRUE(Eyes(frame));
    return WrapVrAngle(game.player->viewYaw - frame.head.yaw);
  }
  // The game turns the player by `turn` the way `source` does.
  void Turn(const std::string& source, float turn) {
    game::PlayerController& p = *game.player;
    const float target = p.viewYaw + turn;
    if (source == "demo placement") {
      game.demos->hooks.placePlayer(p.body.position, target - kPi);  // the body faces away from the view
    } else if (source == "look at") {
      game.LookAt(p.eye + glm::vec3(-std::sin(target), 0.0f, -std::cos(target)));
    } else if (source == "script warp") {
      game.objects->SendCommand(game::GameObjects::ObjectId("QorvPlayer", "Player"),
                                game::ObjectCommand{"Warp", {{"rotY", static_cast<double>(target - kPi)}}});
    } else if (source == "warp") {
      p.Warp(p.body.position, target - kPi);  // the street, the survival catch, the loop browser
    } else {
      game.demos->hooks.takeView(p.eye, target, 0.0f, false);
    }
  }
};

class GameTurnOnce : public GameTurnRig, public ::testing::WithParamInterface<GameTurnCase> {};

TEST_P(GameTurnOnce, TheViewYawMovesByTheTurnAndStays) {
  const GameTurnCase& c = GetParam();
  const float turn = c.degrees * kDeg;
  SetHead({0.0f, 1.6f, 0.0f}, Yaw(15 * kDeg));
  game.player->SetView(0.7f, 0.0f);
  Step();  // centred
  const float before = Step();
  EXPECT_NEAR(Apart(), 0.0f, 1e-4f) << c.source;
  Turn(c.source, turn);
  EXPECT_NEAR(WrapVrAngle(Step() - before), WrapVrAngle(turn), 1e-4f) << c.source << " " << c.degrees;
  for (int i = 0; i < 10; ++i) {
    EXPECT_NEAR(WrapVrAngle(Step() - before), WrapVrAngle(turn), 1e-4f) << c.source << " frame " << i;
    EXPECT_NEAR(Apart(), 0.0f, 1e-4f) << c.source << " " << c.degrees << ": the head-set shows the turn, frame " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, GameTurnOnce,
    ::testing::Values(GameTurnCase{"demo placement", 0.5f}, GameTurnCase{"demo placement", 30.0f},
                      GameTurnCase{"demo placement", 90.0f}, GameTurnCase{"demo placement", -170.0f},
                      GameTurnCase{"look at", 0.5f}, GameTurnCase{"look at", 30.0f}, GameTurnCase{"look at", 90.0f},
                      GameTurnCase{"look at", -170.0f}, GameTurnCase{"script warp", 0.5f},
                      GameTurnCase{"script warp", 30.0f}, GameTurnCase{"script warp", -170.0f},
                      GameTurnCase{"warp", 30.0f}, GameTurnCase{"warp", 90.0f}, GameTurnCase{"warp", -170.0f},
                      GameTurnCase{"camera hand-back", 0.5f}, GameTurnCase{"camera hand-back", 30.0f},
                      GameTurnCase{"camera hand-back", 90.0f}, GameTurnCase{"camera hand-back", -170.0f}));

// A new floor's stage places the player that already looks through the
// head-set: the spawn's facing is shown and walked in.
TEST_F(GameTurnRig, AStageSpawnOnTheLookingPlayerIsFollowed) {
  SetHead({0.0f, 1.6f, 0.0f}, Yaw(-40 * kDeg));
  game.player->SetView(0.3f, 0.0f);
  Step();  // centred
  Step();
  game::Stage stage;
  stage.entityLists = {{game::StageEntity{"QorvPlayer", {}, glm::mat4(1.0f)}}};
  game.PlacePlayerFromStage(stage);
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(WrapVrAngle(Step() - kPi), 0.0f, 1e-4f) << "frame " << i;
    EXPECT_NEAR(Apart(), 0.0f, 1e-4f) << "frame " << i;
  }
}

// A turn the view does not follow at once (the view lock, a demo holding
// the player) still counts once when head-look comes back.
TEST_F(GameTurnRig, ATurnWhileTheViewIsHeldCountsOnce) {
  SetHead({0.0f, 1.6f, 0.0f}, Yaw(-25 * kDeg));
  Step();  // centred
  for (const char* hold : {"lock bit 2", "a demo holds the player"}) {
    const float before = Step();
    if (std::string(hold) == "lock bit 2") {
      game.player->padLocks.Set('B', "test", 2);
    } else {
      auto demo = std::make_unique<game::RunningDemo>();
      demo->holdsPlayer = true;
      game.demos->demos.push_back(std::move(demo));
    }
    Turn("camera hand-back", 40 * kDeg);
    Step();
    EXPECT_EQ(input.headset_pose, 0) << hold;
    EXPECT_NEAR(WrapVrAngle(game.player->viewYaw - before), 40 * kDeg, 1e-4f) << hold << ": the game's turn stands";
    if (std::string(hold) == "lock bit 2") {
      game.player->padLocks.Clear('B', "test");
    } else {
      game.demos->demos.clear();
    }
    for (int i = 0; i < 10; ++i) {
      EXPECT_NEAR(WrapVrAngle(Step() - before), 40 * kDeg, 1e-4f) << hold << " frame " << i;
    }
    EXPECT_EQ(input.headset_pose, 1) << hold;
  }
}

TEST_F(ViewTest, TheHandFlashlightIsOnWhileTheHandIsValid) {
  settings.vr.flashlight = 1;
  settings.vr.flashlight_hand = 1;
  Frame();  // centred
  VrFrame frame;
  ASSERT_TRUE(Eyes(frame));  // the eye height becomes known
  host.hands[1].valid = true;
  host.hands[1].position = {0.2f, 1.2f, -0.3f};
  host.hands[1].orientation = Q(Yaw(90 * kDeg));
  Frame();
  EXPECT_TRUE(game.handyAim.explicitOn);
  const glm::vec3 expected = World({0.2f, 1.2f, -0.3f});
  EXPECT_NEAR(glm::distance(game.handyAim.explicitOrigin, expected), 0.0f, 1e-5f);
  EXPECT_NEAR(glm::distance(game.handyAim.explicitDirection,
                            Yaw(WrapVrAngle(view.worldYaw - view.headYawAtCentring)) * glm::vec3(-1, 0, 0)),
              0.0f, 1e-5f);
  host.hands[1].valid = false;
  Frame();
  EXPECT_FALSE(game.handyAim.explicitOn) << "the chosen hand lost";
  host.hands[1].valid = true;
  settings.vr.flashlight_hand = 0;  // the left hand, not tracked
  Frame();
  EXPECT_FALSE(game.handyAim.explicitOn);
}

// --- the world mapping -----------------------------------------------------------------

TEST_F(ViewTest, RotateWorldKeepsTheHeadInPlace) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> angle(-4.0f, 4.0f), metre(-2.0f, 2.0f);
  for (int i = 0; i < 200; ++i) {
    view.anchor = {metre(random), metre(random), metre(random)};
    view.worldYaw = angle(random);
    view.headYawAtCentring = angle(random);
    view.scale = 1.3f;
    const glm::vec3 head(metre(random), 1.0f + metre(random), metre(random));
    SetHead(head);
    const glm::vec3 before = World(head);
    view.RotateWorld(angle(random));
    EXPECT_NEAR(glm::distance(World(head), before), 0.0f, 1e-5f) << i;
  }
}

// --- PrepareEyes ------------------------------------------------------------------------

TEST_F(ViewTest, TheEyesShareOneFrustumAndEachCoversItsOwnPart) {
  test::LogCapture log;
  host.views[0].tangents = {-1.0f, 0.8f, 0.9f, -1.1f};
  host.views[1].tangents = {-0.8f, 1.0f, 0.9f, -1.1f};
  host.views[0].angles = {std::atan(-1.0f), std::atan(0.8f), std::atan(0.9f), std::atan(-1.1f)};
  Frame();
  VrFrame frame;
  ASSERT_TRUE(Eyes(frame));
  // hx 1.0 and hy 1.1 at 800 pixels per tangent unit: 2 x 1.0 x 800 wide,
  // and 2 x 1.1f x 800 high, 1.1f being a little above 1.1.
  EXPECT_EQ(frame.width, 1600u);
  EXPECT_EQ(frame.height, 1761u);
  // The shared frustum fits the image's aspect: t = hx / aspect.
  const float t = 1761.0f / 1600.0f;
  EXPECT_NEAR(view.frusta[0].ty, t, 1e-6f);
  EXPECT_NEAR(view.frusta[0].tx, 1.0f, 1e-6f);
  EXPECT_NEAR(frame.left.fieldOfView, 2 * std::atan(t), 1e-6f);
  const std::array<float, 4> left{0.0f, (t - 0.9f) / (2 * t), 0.9f, 2.0f / (2 * t)},
      right{0.1f, (t - 0.9f) / (2 * t), 0.9f, 2.0f / (2 * t)};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(view.frusta[0].rectangle[i], left[i], 1e-6f) << i;
    EXPECT_NEAR(view.frusta[1].rectangle[i], right[i], 1e-6f) << i;
  }
  EXPECT_EQ(frame.leftTarget.rectangle, view.frusta[0].rectangle);
  EXPECT_EQ(frame.hudTarget.rectangle, (std::array<float, 4>{0, 0, 1, 1}));
  EXPECT_EQ(log.LinesStartingWith("vr: eyes drawn"),
            (std::vector<std::string>{"vr: eyes drawn at 1600x1761 for 1440x1600 images (fields L -45.0 R 38.7 U 42.0 "
                                      "D -47.7 degrees, left eye)"}));
}

TEST_F(ViewTest, TheRenderSizeIsClampedAndDecidedOnce) {
  // Square eyes of tangent 1 render at the image size.
  struct Case {
    const char* name;
    std::uint32_t image, size;
  };
  const Case cases[] = {{"tiny", 10, 16}, {"at the floor", 17, 17}, {"huge", 10000, 8192}};
  for (const Case& c : cases) {
    test::xr::RecordingHost h;
    VrView v(h, settings);
    for (int eye = 0; eye < 2; ++eye) h.views[eye].tangents = {-1, 1, 1, -1};
    h.swapchains[0].width = h.swapchains[0].height = c.image;
    bool running = true;
    v.BeginVrFrame(running);
    v.centred = true;
    VrFrame frame;
    ASSERT_TRUE(v.PrepareEyes(game, glm::vec3(0.0f), 0.016f, false, false, frame)) << c.name;
    EXPECT_EQ(frame.width, c.size) << c.name;
    EXPECT_EQ(frame.height, c.size) << c.name;
    h.views[0].tangents = {-2, 2, 2, -2};
    v.SubmitStereo(frame);
    v.BeginVrFrame(running);
    ASSERT_TRUE(v.PrepareEyes(game, glm::vec3(0.0f), 0.016f, false, false, frame));
    EXPECT_EQ(frame.width, c.size) << c.name << ": decided once";
  }
}

// A tangent that is not finite would make the size's cast undefined: the
// size stays undecided and the frame is not drawn, until finite tangents
// come.
TEST_F(ViewTest, ATangentThatIsNotFiniteLeavesTheSizeUndecided) {
  const float bad[] = {std::nanf(""), INFINITY, -INFINITY};
  Frame();
  for (float b : bad) {
    host.views[1].tangents = {-1.0f, 1.0f, b, -1.0f};
    VrFrame frame;
    EXPECT_FALSE(Eyes(frame)) << b;
    EXPECT_EQ(view.renderWidth, 0u);
    EXPECT_EQ(host.acquired, 0);
  }
  host.views[1].tangents = {-1.0f, 1.0f, 1.0f, -1.0f};
  host.swapchains[0].width = 3.0e9;  // a density far beyond any size
  VrFrame frame;
  EXPECT_TRUE(Eyes(frame));
  EXPECT_EQ(view.renderWidth, 8192u);
}

TEST_F(ViewTest, TheWorldScaleIsMeasuredOverTheFirst45Frames) {
  // The world size divides the measured scale; the size in use is the
  // setting limited to 0.5..2 (1 when not finite).
  struct Case {
    const char* name;
    bool floor;
    float height, worldSize, used, scale;
    std::string line;
  };
  const std::string standing =
      "vr: eye 1.70 m above the floor: the protagonist's 1.645 m eye there, 0.968 units per metre";
  const std::string noFloor = "vr: world at real size, 1.000 units per metre (the runtime reports no floor)";
  const Case cases[] = {
      {"standing", true, 1.7f, 1, 1, 1.645f / 1.7f, standing},
      {"tall", true, 2.5f, 1, 1, 1.645f / 2.1f,
       "vr: eye 2.50 m above the floor: the protagonist's 1.645 m eye there, 0.783 units per metre"},
      {"seated", true, 1.1f, 1, 1, 1.0f,
       "vr: eye 1.10 m above the floor, seated: world at real size, 1.000 units per metre"},
      {"no floor", false, 1.7f, 1, 1, 1.0f, noFloor},
      {"world size 2", false, 1.7f, 2, 2, 0.5f, noFloor},
      {"world size 5 acts as 2", false, 1.7f, 5, 2, 0.5f, noFloor},
      {"standing, world size 2", true, 1.7f, 2, 2, 1.645f / 1.7f / 2.0f, standing},
      {"standing, world size 5 acts as 2", true, 1.7f, 5, 2, 1.645f / 1.7f / 2.0f, standing},
      {"standing, world size not a number", true, 1.7f, std::nanf(""), 1, 1.645f / 1.7f, standing},
      {"short, world size 0.5", true, 1.3f, 0.5f, 0.5f, 1.645f / 1.3f / 0.5f,
       "vr: eye 1.30 m above the floor: the protagonist's 1.645 m eye there, 1.265 units per metre"},
  };
  for (const Case& c : cases) {
    test::LogCapture log;
    Settings s;
    s.vr.world_size = c.worldSize;
    test::xr::RecordingHost h;
    h.floorKnown = c.floor;
    h.headHeight = c.height;
    VrView v(h, s);
    for (int i = 0; i < 44; ++i) v.UpdateWorldScale();
    EXPECT_TRUE(log.LinesStartingWith("vr: ").empty()) << c.name;
    EXPECT_FALSE(v.scaleDecided);
    v.UpdateWorldScale();
    EXPECT_TRUE(v.scaleDecided);
    EXPECT_NEAR(v.scale, c.scale, 1e-6f) << c.name;
    EXPECT_EQ(log.LinesStartingWith("vr: "), (std::vector<std::string>{c.line})) << c.name;
    h.headHeight = 1.0f;  // held once decided
    for (int i = 0; i < 100; ++i) v.UpdateWorldScale();
    EXPECT_NEAR(v.scale, c.scale, 1e-6f) << c.name;
    EXPECT_EQ(log.LinesStartingWith("vr: ").size(), 1u);
    // A recentre measures again.
    h.headHeight = 1.645f;
    ++h.recentreCount;
    for (int i = 0; i < 45; ++i) v.UpdateWorldScale();
    EXPECT_EQ(log.LinesStartingWith("vr: ").size(), 2u) << c.name;
    if (c.floor) {
      EXPECT_NEAR(v.scale, 1.0f / c.used, 1e-6f) << c.name;
    }
  }
}

// A room-walk case's own game of an empty folder with the player spawned,
// and its own view over its own host. Centre maps the first frame, which
// centres the view, and keeps the feet and the anchor it leaves;
// `theaterRuns` stands for the archive theater showing its replay.
struct RoomWalk {
  explicit RoomWalk(const Settings& settings) : view(host, settings) { game.player->spawned = 1; }
  bool Centre() {
    view.BeginVrFrame(running);
    InputState in;
    view.MapInput(game, in, false, false, 0.016f);
    feet = game.player->body.position;
    anchor = view.anchor;
    return view.centred;
  }
  // The head at `head` in the room; the eyes of the frame.
  bool Eyes(const glm::vec3& head, bool menu, VrFrame& frame) {
    host.views[2].position = {head.x, head.y, head.z};
    return view.PrepareEyes(game, glm::vec3(0.0f, 1.6f, 0.0f), 0.016f, menu, theaterRuns, frame);
  }
  // The frame sent and the next one begun.
  void Next(const VrFrame& frame) {
    view.SubmitStereo(frame);
    view.BeginVrFrame(running);
  }

  Vfs vfs;
  game::Game game{vfs, nullptr};
  test::xr::RecordingHost host;
  VrView view;
  bool running = true;
  bool theaterRuns = false;
  glm::vec3 feet{0.0f};
  glm::vec3 anchor{0.0f};
};

// The option menu, photo mode's pause, the free camera and the archive
// theater's replay hold the player: the anchor stays, so the head's
// view follows the head, and once the hold ends the player does not walk
// what the head walked during it.
TEST_F(ViewTest, WalkingInTheRoomWalksThePlayer) {
  struct Case {
    const char* name;
    bool menu, lock, demo, paused, freeCamera, theaterRuns, walks;
  };
  const Case cases[] = {{"walks", false, false, false, false, false, false, true},
                        {"menu", true, false, false, false, false, false, false},
                        {"lock bit 1", false, true, false, false, false, false, false},
                        {"demo hold", false, false, true, false, false, false, false},
                        {"paused", false, false, false, true, false, false, false},
                        {"free camera", false, false, false, false, true, false, false},
                        {"theater runs", false, false, false, false, false, true, false}};
  for (const Case& c : cases) {
    RoomWalk w(settings);
    if (c.lock) w.game.player->padLocks.Set('B', "test", 1);
    if (c.demo) {
      auto demo = std::make_unique<game::RunningDemo>();
      demo->holdsPlayer = true;
      w.game.demos->demos.push_back(std::move(demo));
    }
    w.game.paused = c.paused;
    w.game.freeCamera = c.freeCamera;
    w.theaterRuns = c.theaterRuns;
    ASSERT_TRUE(w.Centre());
    // The head 0.3 m to the right and 0.01 m up in the room.
    VrFrame frame;
    ASSERT_TRUE(w.Eyes({0.3f, 1.61f, 0.0f}, c.menu, frame)) << c.name;
    const glm::vec3 moved = w.game.player->body.position - w.feet;
    if (c.walks) {
      EXPECT_NEAR(moved.x, 0.3f, 1e-4f) << c.name;
      EXPECT_NEAR(moved.z, 0.0f, 1e-4f) << c.name;
      EXPECT_NEAR(w.view.anchor.x, w.anchor.x + 0.3f, 1e-4f) << "the anchor follows the move";
      EXPECT_NEAR(frame.head.position.x, 0.3f, 1e-4f) << "the head stays where the player is";
    } else {
      EXPECT_EQ(moved, glm::vec3(0.0f)) << c.name;
      EXPECT_EQ(w.view.anchor, w.anchor) << c.name << ": the anchor stays";
    }
    // A step of 0.02 m or less never walks.
    w.Next(frame);
    const glm::vec3 feet2 = w.game.player->body.position;
    ASSERT_TRUE(w.Eyes({w.view.anchor.x + 0.015f, 1.61f, w.view.anchor.z + 0.01f}, c.menu, frame));
    EXPECT_EQ(w.game.player->body.position, feet2) << c.name;
  }
}

// Under a hold the view keeps following the head, sideways too, and the hold
// ending with the head away from the anchor walks nothing; a step after that
// walks as usual.
TEST_F(ViewTest, AHoldKeepsTheViewOnTheHeadAndWalksNothingOnceItEnds) {
  struct Case {
    const char* name;
    bool menu, paused, freeCamera, theaterRuns;
  };
  const Case cases[] = {{"menu", true, false, false, false},
                        {"paused", false, true, false, false},
                        {"free camera", false, false, true, false},
                        {"theater runs", false, false, false, true}};
  for (const Case& c : cases) {
    RoomWalk w(settings);
    w.game.paused = c.paused;
    w.game.freeCamera = c.freeCamera;
    w.theaterRuns = c.theaterRuns;
    ASSERT_TRUE(w.Centre()) << c.name;
    VrFrame frame;
    const auto step = [&](float x, bool menu) {
      EXPECT_TRUE(w.Eyes(w.anchor + glm::vec3(x, 0.0f, 0.0f), menu, frame)) << c.name;
      w.Next(frame);
    };
    step(0.01f, c.menu);
    EXPECT_NEAR(frame.head.position.x, 0.01f, 1e-4f) << c.name;
    step(0.03f, c.menu);
    EXPECT_NEAR(frame.head.position.x, 0.03f, 1e-4f) << c.name << ": no jump back past 2 cm";
    EXPECT_EQ(w.game.player->body.position, w.feet) << c.name;
    // The hold ends with the head still there.
    w.game.paused = w.game.freeCamera = w.theaterRuns = false;
    step(0.03f, false);
    EXPECT_EQ(w.game.player->body.position, w.feet) << c.name << ": no walk once it ends";
    // A step after that walks.
    step(0.33f, false);
    EXPECT_NEAR(w.game.player->body.position.x - w.feet.x, 0.3f, 1e-4f) << c.name;
  }
}

// A recentre from the runtime moves LOCAL's origin, and its forward, to the
// head. The view centres again: the player neither walks back to where the
// room walk began nor turns, whether or not the head turned in the room
// since the first centring; walking goes on from the new centre.
struct RecentreCase {
  const char* name;
  float yawAtCentring, yawAtRecentre;  // the head's real yaw, degrees
};

class RecentreAfterAWalk : public ViewTest, public ::testing::WithParamInterface<RecentreCase> {};

TEST_P(RecentreAfterAWalk, NeitherWalksThePlayerNorTurnsTheView) {
  const RecentreCase& c = GetParam();
  game.player->spawned = 1;
  game.player->SetView(0.5f, 0.0f);
  VrFrame frame;
  const auto step = [&] {
    Frame();
    ASSERT_TRUE(Eyes(frame));
    view.SubmitStereo(frame);
  };
  SetHead({0.0f, 1.6f, 0.0f}, Yaw(c.yawAtCentring * kDeg));
  step();  // centred
  // One metre ahead in the room, the protagonist one metre with it.
  const glm::vec3 start = game.player->body.position;
  SetHead(Yaw(c.yawAtCentring * kDeg) * glm::vec3(0.0f, 0.0f, -1.0f) + glm::vec3(0.0f, 1.6f, 0.0f),
          Yaw(c.yawAtRecentre * kDeg));
  step();
  ASSERT_NEAR(glm::distance(game.player->body.position, start), 1.0f, 1e-4f);
  step();
  const glm::vec3 feet = game.player->body.position;
  const glm::vec3 head = frame.head.position;
  const float yaw = input.head_yaw;
  ASSERT_EQ(input.headset_pose, 1);

  Recentre();
  SetHead({0.0f, 1.6f, 0.0f});
  step();
  EXPECT_NEAR(glm::distance(game.player->body.position, feet), 0.0f, 1e-4f) << c.name << ": no walk back";
  // Across the room only: the eye height settles on its own, frame by frame.
  EXPECT_NEAR(frame.head.position.x, head.x, 1e-4f) << c.name;
  EXPECT_NEAR(frame.head.position.z, head.z, 1e-4f) << c.name;
  EXPECT_NEAR(WrapVrAngle(input.head_yaw - yaw), 0.0f, 1e-4f) << c.name << ": the view keeps its yaw";
  EXPECT_NEAR(view.hudYaw, 0.0f, 1e-5f) << c.name << ": the HUD is placed ahead of the head again";
  EXPECT_EQ(view.scaleFrames, 1u) << c.name << ": the scale is measured again";

  // 0.3 m to the head's right in the new space walks 0.3 m to the view's right.
  SetHead({0.3f, 1.6f, 0.0f});
  step();
  const glm::vec3 right = Yaw(yaw) * glm::vec3(0.3f, 0.0f, 0.0f);
  EXPECT_NEAR(glm::distance(game.player->body.position - feet, right), 0.0f, 1e-4f) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, RecentreAfterAWalk,
                         ::testing::Values(RecentreCase{"FacingAsAtTheCentring", 30.0f, 30.0f},
                                           RecentreCase{"TurnedInTheRoomSince", 30.0f, 70.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

// The runtime announces a recentre ahead of the display time it takes
// effect at, and the views until then are still in the old space: the view
// centres again on the first frame displayed at or after that time, so
// neither the old-space frames nor the first new one walk or turn the
// player. A change time already past takes effect on the next frame.
struct AnnouncedRecentreCase {
  const char* name;
  int changeInFrames;  // the change time, in display periods after the frame before the announcement
  int oldSpaceFrames;  // the frames still located in the old space
  // Announced before the first centring, `changeInFrames` after it: that
  // centring is in the old space, and the change still centres again.
  bool beforeCentring = false;
};

class ARecentreAnnouncedAhead : public ViewTest, public ::testing::WithParamInterface<AnnouncedRecentreCase> {};

TEST_P(ARecentreAnnouncedAhead, CentresAgainWhenItTakesEffect) {
  const AnnouncedRecentreCase& c = GetParam();
  constexpr std::int64_t kPeriod = 11111111;
  game.player->spawned = 1;
  game.player->SetView(0.5f, 0.0f);
  VrFrame frame;
  host.predictedDisplayTime = 1000000000;
  const auto step = [&] {
    host.predictedDisplayTime += kPeriod;
    Frame();
    ASSERT_TRUE(Eyes(frame));
    view.SubmitStereo(frame);
  };
  if (c.beforeCentring) Recentre(host.predictedDisplayTime + c.changeInFrames * kPeriod);
  SetHead({0.0f, 1.6f, 0.0f}, Yaw(30 * kDeg));
  step();  // centred
  // One metre ahead in the room, the head turned since.
  SetHead(Yaw(30 * kDeg) * glm::vec3(0.0f, 0.0f, -1.0f) + glm::vec3(0.0f, 1.6f, 0.0f), Yaw(70 * kDeg));
  step();
  step();
  const glm::vec3 feet = game.player->body.position;
  const glm::vec3 head = frame.head.position;
  const float yaw = input.head_yaw;
  ASSERT_EQ(input.headset_pose, 1);

  if (!c.beforeCentring) Recentre(host.predictedDisplayTime + c.changeInFrames * kPeriod);
  for (int i = 0; i < c.oldSpaceFrames; ++i) {
    step();
    EXPECT_NEAR(glm::distance(game.player->body.position, feet), 0.0f, 1e-4f) << c.name << ": old space " << i;
    EXPECT_NEAR(WrapVrAngle(input.head_yaw - yaw), 0.0f, 1e-4f) << c.name << ": old space " << i;
  }
  SetHead({0.0f, 1.6f, 0.0f});
  step();  // the first view in the new space
  EXPECT_NEAR(glm::distance(game.player->body.position, feet), 0.0f, 1e-4f) << c.name << ": no walk back";
  EXPECT_NEAR(frame.head.position.x, head.x, 1e-4f) << c.name;
  EXPECT_NEAR(frame.head.position.z, head.z, 1e-4f) << c.name;
  EXPECT_NEAR(WrapVrAngle(input.head_yaw - yaw), 0.0f, 1e-4f) << c.name << ": the view keeps its yaw";
  EXPECT_NEAR(view.hudYaw, 0.0f, 1e-5f) << c.name << ": the HUD is placed ahead of the head again";
}

INSTANTIATE_TEST_SUITE_P(Table, ARecentreAnnouncedAhead,
                         ::testing::Values(AnnouncedRecentreCase{"TwoFramesAhead", 2, 1},
                                           AnnouncedRecentreCase{"AlreadyPast", -5, 0},
                                           AnnouncedRecentreCase{"BeforeTheFirstCentring", 4, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewTest, TheHeadStopsBeforeAWall) {
  // A wall across x = 0.3, facing -x.
  std::vector<game::CollisionMesh::Triangle> wall;
  test::AddQuad(wall, {0.3f, 0.0f, -5.0f}, {0.3f, 0.0f, 5.0f}, {0.3f, 5.0f, 5.0f}, {0.3f, 5.0f, -5.0f});
  test::BuildMesh(game.walkCollision, wall);
  Frame();  // centred at (0, 1.6, 0)
  SetHead({1.0f, 1.6f, 0.0f});
  VrFrame frame;
  ASSERT_TRUE(Eyes(frame));
  EXPECT_NEAR(frame.head.position.x, 0.3f - 0.12f, 1e-4f);
  EXPECT_NEAR(frame.head.position.y, 1.6f, 1e-4f);
  EXPECT_NEAR(view.push.x, 0.18f - 1.0f, 1e-4f);
  EXPECT_NEAR(frame.left.position.x, 1.0f - 0.032f + view.push.x, 1e-4f) << "the eyes get the same push";
  EXPECT_NEAR(frame.right.position.x, 1.0f + 0.032f + view.push.x, 1e-4f);
  // Without the wall the head still stays within 0.5 sideways of base.
  game.walkCollision.Clear();
  game.walkCollision.BuildGrid();
  SetHead({0.0f, 1.6f, 1.0f});
  view.SubmitStereo(frame);
  Frame(false);
  ASSERT_TRUE(Eyes(frame));
  EXPECT_NEAR(frame.head.position.z, 0.5f, 1e-4f);
  EXPECT_NEAR(frame.head.position.x, 0.0f, 1e-4f);
}

TEST_F(ViewTest, AFailedAcquisitionReleasesAllThree) {
  for (int failing = 0; failing < 3; ++failing) {
    test::xr::RecordingHost h;
    h.failAcquireOf = failing;
    VrView v(h, settings);
    bool running = true;
    v.BeginVrFrame(running);
    v.centred = true;
    h.calls.clear();
    VrFrame frame;
    EXPECT_FALSE(v.PrepareEyes(game, glm::vec3(0.0f), 0.016f, false, false, frame)) << failing;
    EXPECT_EQ(h.acquired, 0) << failing;
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(h.swapchains[i].acquired) << failing;
  }
}

TEST_F(ViewTest, NothingIsDrawnUnlessTheFrameIsWantedAndCentred) {
  VrFrame frame;
  EXPECT_FALSE(Eyes(frame)) << "no frame begun";
  Frame(false);
  EXPECT_FALSE(Eyes(frame)) << "not centred";
  view.centred = true;
  host.shouldRender = false;
  EXPECT_FALSE(Eyes(frame));
  host.shouldRender = true;
  host.viewsValid = false;
  EXPECT_FALSE(Eyes(frame));
  EXPECT_EQ(host.acquired, 0);
}

// --- the HUD and the layers ---------------------------------------------------------------

TEST_F(ViewTest, TheHudLagsBeyondItsDeadZone) {
  const glm::vec3 at(0.0f, 1.6f, 0.0f);
  view.PlaceHud(at, 0.0f, false, 0.016f);
  EXPECT_TRUE(view.hudPlaced);
  EXPECT_NEAR(glm::distance(view.hudPosition, glm::vec3(0.0f, 1.52f, -1.6f)), 0.0f, 1e-6f);
  view.PlaceHud(at, 15 * kDeg, false, 0.016f);
  EXPECT_EQ(view.hudYaw, 0.0f) << "15 degrees stay inside";
  struct Case {
    float dt, moved;
  };
  for (const Case c : {Case{0.1f, 0.3f}, Case{1.0f / 3.0f, 1.0f}, Case{1.0f, 1.0f}, Case{-1.0f, 0.0f}}) {
    view.hudYaw = 0.0f;
    view.PlaceHud(at, 30 * kDeg, false, c.dt);
    EXPECT_NEAR(view.hudYaw, c.moved * (30 * kDeg - 0.349f), 1e-5f) << c.dt;
  }
  view.hudYaw = 0.0f;
  view.PlaceHud(at, -30 * kDeg, false, 0.1f);
  EXPECT_NEAR(view.hudYaw, -0.3f * (30 * kDeg - 0.349f), 1e-5f);
  // Opening the menu re-centres it, once per opening.
  view.PlaceHud(at, 100 * kDeg, true, 0.0f);
  EXPECT_NEAR(view.hudYaw, 100 * kDeg, 1e-6f);
  view.PlaceHud(at, 130 * kDeg, true, 0.0f);
  EXPECT_NEAR(view.hudYaw, 100 * kDeg, 1e-6f);
  const glm::vec3 ahead = Yaw(100 * kDeg) * glm::vec3(0.0f, -0.08f, -1.6f);
  EXPECT_NEAR(glm::distance(view.hudPosition, at + ahead), 0.0f, 1e-5f);
}

TEST_F(ViewTest, SubmitStereoSendsTheProjectionAndTheHud) {
  test::LogCapture log;
  settings.vr.height_offset = 0.2f;
  Frame();
  SetHead({0.0f, 1.6f, 0.0f}, Yaw(45 * kDeg));
  for (int i = 0; i < 3; ++i) {
    VrFrame frame;
    ASSERT_TRUE(Eyes(frame));
    view.SubmitStereo(frame);
    ASSERT_EQ(host.ended.size(), static_cast<std::size_t>(i + 1));
    const xr::FrameLayers& l = host.ended.back();
    EXPECT_TRUE(l.projection);
    EXPECT_FALSE(l.screen);
    EXPECT_EQ(l.eyes[0].position, host.views[0].position);
    EXPECT_EQ(l.eyes[1].tangents, host.views[1].tangents);
    EXPECT_TRUE(l.hud);
    EXPECT_FLOAT_EQ(l.hudWidth, 1.4f);
    EXPECT_FLOAT_EQ(l.hudHeight, 0.7875f);
    EXPECT_NEAR(glm::distance(V(l.hudPosition), glm::vec3(0.0f, 1.8f, 0.0f) +
                                                     Yaw(45 * kDeg) * glm::vec3(0.0f, -0.08f, -1.6f)),
                0.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(glm::dot(G(l.hudOrientation), Yaw(45 * kDeg))), 1.0f, 1e-6f);
    EXPECT_EQ(host.acquired, 0) << "all images released";
    Frame(false);
  }
  EXPECT_EQ(view.stereoFrames, 3u);
  EXPECT_EQ(log.LinesStartingWith("vr: first stereo"), (std::vector<std::string>{"vr: first stereo frame submitted"}));
}

TEST_F(ViewTest, TheVirtualScreenIsPlacedOnEachEntryAndThenStays) {
  settings.vr.height_offset = 0.9f;  // clamped to 0.5
  game.date = std::make_unique<game::NerithDate>(nullptr, nullptr, nullptr, nullptr);
  Frame();
  SetHead({0.5f, 1.6f, 0.0f}, Yaw(90 * kDeg) * Pitch(30 * kDeg));
  xr::VrTarget target;
  ASSERT_TRUE(view.PrepareScreen(target));
  EXPECT_EQ(target.rectangle, (std::array<float, 4>{0, 0, 1, 1}));
  view.SubmitScreen();
  const xr::FrameLayers& l = host.ended.back();
  EXPECT_TRUE(l.screen);
  EXPECT_FALSE(l.projection || l.hud);
  EXPECT_FLOAT_EQ(l.screenWidth, 2.8f);
  EXPECT_FLOAT_EQ(l.screenHeight, 1.575f);
  const glm::vec3 placed = glm::vec3(0.5f - 2.5f, 1.6f + 0.5f, 0.0f);
  EXPECT_NEAR(glm::distance(V(l.screenPosition), placed), 0.0f, 1e-5f);
  EXPECT_NEAR(std::fabs(glm::dot(G(l.screenOrientation), Yaw(90 * kDeg))), 1.0f, 1e-6f);
  // The head moves: the screen stays.
  SetHead({0.0f, 1.6f, 0.0f});
  Frame();
  ASSERT_TRUE(view.PrepareScreen(target));
  view.SubmitScreen();
  EXPECT_NEAR(glm::distance(V(host.ended.back().screenPosition), placed), 0.0f, 1e-5f);
  // A recentre of the runtime's space: placed again, ahead of the head there.
  Recentre();
  SetHead({0.0f, 1.6f, 0.0f}, Yaw(-90 * kDeg));
  Frame();
  ASSERT_TRUE(view.PrepareScreen(target));
  view.SubmitScreen();
  EXPECT_NEAR(glm::distance(V(host.ended.back().screenPosition), glm::vec3(2.5f, 2.1f, 0.0f)), 0.0f, 1e-5f);
  SetHead({0.0f, 1.6f, 0.0f});
  // Back to the stereo view and in again: placed again, ahead of the head.
  game.date.reset();
  Frame();
  game.date = std::make_unique<game::NerithDate>(nullptr, nullptr, nullptr, nullptr);
  Frame();
  ASSERT_TRUE(view.PrepareScreen(target));
  view.SubmitScreen();
  EXPECT_NEAR(glm::distance(V(host.ended.back().screenPosition), glm::vec3(0.0f, 2.1f, -2.5f)), 0.0f, 1e-5f);
  // Not wanted by the runtime: nothing acquired.
  Frame();
  host.shouldRender = false;
  EXPECT_FALSE(view.PrepareScreen(target));
  EXPECT_EQ(host.acquired, 0);
}

}  // namespace
}  // namespace hv

/*
 * Checks the services a session offers to the rest of the game by calling them directly from C++,
 * without scripts. Sound calls are followed through the log and a recording front end, and the
 * random numbers and the tier through the session fields they read or change. The camera tests set
 * up competing sources of the view, such as a cutscene, the peephole and the override camera, and
 * check which one wins. Body matrix and panic shake are compared with the formulas written out in
 * the tests.
 */
#include <cmath>
#include <numbers>
#include <set>

#include "core/name_hash.h"
#include "session_fixture.h"
#include "support/game/running_demos.h"

namespace hv::test {
namespace {

using game::Game;

// The session is a plain member here and starts without a sound front end; tests that need one
// attach their own.
class ServicesTest : public SessionTest {
 protected:
  ServicesTest() : session(vfs_, nullptr) {}

  // The puzzles run the peephole theater with the hole at `at`.
  void RunPeepholeTheater(const glm::vec3& at) {
    // The hook looks stages up in this fixture's session, and the steps below depend on each
    // other: the stage is stored and registered before the puzzle is activated, and the flag bits
    // are set last.
    session.puzzles->hooks.findStage = [this](std::uint32_t id) { return session.stages->FindStageById(id); };
    session.puzzles->Register(StoreAssetStage(*session.stages, "Peephole", at));
    session.puzzles->Activate(game::Nazo::kPeephole);
    session.puzzles->words[game::Nazo::kPeephole] |= 0x4 | 0x8;  // armed, the theater runs
  }

  Game session;
};

TEST_F(ServicesTest, PlaySoundLogsAndPosts) {
  RecordingAudio audio;
  session.SetAudio(&audio);
  audio.calls.clear();  // the captions' (empty) callback
  LogCapture log;
  // An empty name is a silent no-op: it returns 0, logs nothing and never reaches the front end.
  EXPECT_EQ(session.PlaySound("", glm::vec3(1, 2, 3)), 0u);
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_TRUE(audio.calls.empty());

  EXPECT_EQ(session.PlaySound("Play_a", glm::vec3(1.0f, 2.5f, -3.0f)), 1u);
  EXPECT_EQ(session.PlaySound("Play_b"), 2u);
  // Ids are logged in hexadecimal: 696 = 2 * 256 + 11 * 16 + 8 = 0x2b8.
  EXPECT_EQ(session.PlaySoundId(696), 3u);
  EXPECT_EQ(session.PlaySoundIdAt(696, {1.0f, 2.5f, -3.0f}), 4u);
  EXPECT_EQ(session.PlaySoundIdOnNerith(0x10, {0, 0, 1}), 5u);
  // Moves channel 1, the one the Nerith sound was posted on, without a log line. That is why five
  // lines stand against six recorded calls.
  session.PlaceNerithEmitter({0, 1, 0});
  EXPECT_EQ(log.Lines("info"), (std::vector<std::string>{
                                   "sound: Play_a at (1.00 2.50 -3.00)",
                                   "sound: Play_b",
                                   "sound: id 0x2b8",
                                   "sound: id 0x2b8 at (1.00 2.50 -3.00)",
                                   "sound: id 0x10 on Nerith at (0.00 0.00 1.00)",
                               }));
  EXPECT_EQ(audio.calls, (std::vector<std::string>{
                             "PostEvent Play_a at (1.00 2.50 -3.00)",
                             "PostEvent Play_b",
                             "PostEventId 0x2b8",
                             "PostEventId 0x2b8 at (1.00 2.50 -3.00)",
                             "PostEventIdOnChannel 1 0x10 at (0.00 0.00 1.00)",
                             "SetChannelPosition 1 at (0.00 1.00 0.00)",
                         }));
}

TEST_F(ServicesTest, WithoutAudioTheIdCallsLogAndReturnZero) {
  LogCapture log;
  EXPECT_EQ(session.PlaySoundIdAt(696, {1, 2, 3}), 0u);
  EXPECT_EQ(session.PlaySoundId(1), 0u);
  EXPECT_EQ(session.PlaySound("Play_c"), 0u);
  session.PlaceNerithEmitter({0, 0, 0});
  // One line for each of the three play calls; placing the emitter adds none.
  EXPECT_EQ(log.Lines("info").size(), 3u);
  game::PlayingId held = 5;
  // The id is taken by reference and cleared even when there is nothing to stop it with, so the
  // caller does not hold on to a stale id.
  session.StopSound(held, 1.0f);
  EXPECT_EQ(held, 0u);
}

TEST_F(ServicesTest, ReplacedAudioLosesItsCaptionCallback) {
  RecordingAudio first, second;
  // Switched on before a front end exists; the setting is remembered and applied when one is
  // attached.
  session.SetSoundCaptions(true);
  session.SetAudio(&first);
  EXPECT_EQ(first.calls, std::vector<std::string>{"SetCaptionCallback set"});
  session.SetAudio(&first);  // the same front end keeps it
  EXPECT_EQ(first.calls, (std::vector<std::string>{"SetCaptionCallback set", "SetCaptionCallback set"}));
  first.calls.clear();
  session.SetAudio(&second);
  // The replaced front end has to lose its callback, or it could go on calling into a session it
  // no longer belongs to.
  EXPECT_EQ(first.calls, std::vector<std::string>{"SetCaptionCallback empty"});
  EXPECT_EQ(second.calls, std::vector<std::string>{"SetCaptionCallback set"});
  second.calls.clear();
  session.SetSoundCaptions(false);
  EXPECT_EQ(second.calls, std::vector<std::string>{"SetCaptionCallback empty"});
  session.SetAudio(nullptr);
  // Detaching empties the callback again although it was empty already. With parentheses the
  // constructor takes a count and a value, so this is a list of two equal entries.
  EXPECT_EQ(second.calls, (std::vector<std::string>(2, "SetCaptionCallback empty")));
  // Without a front end only the captions switch.
  session.SetSoundCaptions(true);
  EXPECT_TRUE(session.soundCaptions.Enabled());
  EXPECT_EQ(second.calls.size(), 2u);
}

TEST_F(ServicesTest, RandomIntRangesAndAdvance) {
  // A fixed seed makes the draws repeatable, and 2000 draws over ten values are plenty for both
  // ends to turn up.
  session.seed = 99;
  std::set<int> up, down;
  for (int i = 0; i < 2000; ++i) up.insert(session.RandomInt(10, 0));
  for (int i = 0; i < 2000; ++i) down.insert(session.RandomInt(0, 10));
  // The first argument is the excluded bound and the second the included one: (10, 0) gives 0 to
  // 9, while (0, 10) gives 1 to 10.
  EXPECT_EQ(*up.begin(), 0);
  EXPECT_EQ(*up.rbegin(), 9);
  EXPECT_EQ(*down.begin(), 1);
  EXPECT_EQ(*down.rbegin(), 10);
  const std::uint32_t before = session.seed;
  // Equal bounds leave one possible result, yet the seed still advances by one step, so the
  // sequence does not depend on the bounds passed.
  EXPECT_EQ(session.RandomInt(7, 7), 7);
  EXPECT_NE(session.seed, before);
  // The step is the 32-bit xorshift (13, 17, 5).
  std::uint32_t s = before;
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  EXPECT_EQ(session.seed, s);
}

TEST_F(ServicesTest, RegisteringAKeyTwiceKeepsTheSecondName) {
  session.RegisterAnimSound("walk_l", "Play_one");
  session.RegisterAnimSound("walk_l", "Play_two");
  ASSERT_EQ(session.animSounds.size(), 1u);
  // The map is keyed by the hash of the name, not by its text, so lookups have to hash the same
  // way.
  EXPECT_EQ(session.animSounds.at(HashName48("walk_l")), "Play_two");
}

// HV_GAMEPLUS_TIER is read once per process, so each case runs in a process of its own.
TEST_F(ServicesTest, GamePlusTierFromTheEnvironment) {
  // In this style the child runs the test program afresh instead of carrying on from a plain fork,
  // so it cannot inherit a value that was already read.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* text;
    bool on, unlocked;
    int stored, expected;
  };
  // With game plus on and unlocked, "2" overrides the stored 5, "-3" falls back to the stored 5,
  // and "abc" gives 0. If either flag is off the result is 0, whatever the variable says.
  const Case cases[] = {{"2", false, true, 5, 0}, {"2", true, true, 5, 2},  {"-3", true, true, 5, 5},
                        {"-3", true, false, 5, 0}, {"abc", true, true, 5, 0}, {"", true, true, 4, 4},
                        {nullptr, true, true, 3, 3}};
  for (const Case& c : cases) {
    // The statement runs in the child, so its changes to the environment and the session do not
    // reach the next case. The exit code is the only thing that brings the result back.
    EXPECT_EXIT(
        {
          if (c.text)
            setenv("HV_GAMEPLUS_TIER", c.text, 1);
          else
            unsetenv("HV_GAMEPLUS_TIER");
          session.gamePlusInForce = c.on;
          session.finished = c.unlocked;
          session.finishes = static_cast<std::uint32_t>(c.stored);
          std::exit(session.GamePlusTier() == c.expected ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << (c.text ? c.text : "unset");
  }
}

TEST(CameraTest, ForwardAndUp) {
  Camera camera;
  EXPECT_NEAR(glm::length(camera.Forward() - glm::vec3(0, 0, -1)), 0.0f, 1e-6f);
  // Angles are in radians. A quarter turn of pitch looks straight up, and a quarter turn of yaw
  // looks along -x, so positive yaw turns left from -z.
  camera.pitch = std::numbers::pi_v<float> / 2;
  EXPECT_NEAR(glm::length(camera.Forward() - glm::vec3(0, 1, 0)), 0.0f, 1e-6f);
  camera.pitch = 0;
  camera.yaw = std::numbers::pi_v<float> / 2;
  EXPECT_NEAR(glm::length(camera.Forward() - glm::vec3(-1, 0, 0)), 0.0f, 1e-6f);
  EXPECT_NEAR(glm::length(camera.Up() - glm::vec3(0, 1, 0)), 0.0f, 1e-6f);
}

TEST_F(ServicesTest, OverrideCameraIgnoresLookLockAndCutscenes) {
  game::RunningDemo demo = test::StartedDemo("");
  demo.cameraActive = true;
  demo.cameraPosition = {7, 7, 7};
  test::AddRunningDemo(*session.demos, demo);
  RunPeepholeTheater({0, 0, 0});
  Camera current;
  session.CurrentCamera(current);
  EXPECT_EQ(current.position, glm::vec3(7, 7, 7));  // the cutscene drives the view

  // With the cutscene gone the peephole takes over. Its hole is at the origin and the default
  // camera looks along -z, which gives (0, 0, -1).
  session.demos->demos.clear();
  session.CurrentCamera(current);
  EXPECT_NEAR(glm::length(current.position - glm::vec3(0, 0, -1)), 0.0f, 1e-6f);  // one unit ahead of the lock

  // The cutscene is put back so that both rivals are active when the override camera has to win.
  test::AddRunningDemo(*session.demos, demo);
  session.overrideCameraOn = true;
  session.overrideCamera.position = {1, 2, 3};
  session.overrideCamera.yaw = 0.25f;
  Camera view;
  session.ViewCamera(view, true);
  EXPECT_EQ(view.position, glm::vec3(1, 2, 3));
  EXPECT_EQ(view.yaw, 0.25f);
  Camera peephole;
  // With the override on, the view passes through unchanged; the peephole would have moved it to
  // one unit ahead of the origin.
  session.ApplyPeepholeLook(peephole, view);
  EXPECT_EQ(peephole.position, view.position);
}

TEST_F(ServicesTest, PeepholeLookPutsTheViewAheadOfTheTransform) {
  RunPeepholeTheater({2, 1, 0});
  Camera camera;
  camera.yaw = 0.3f;
  Camera out;
  session.ApplyPeepholeLook(out, camera);
  EXPECT_NEAR(out.yaw, 0.3f, 1e-6f);
  // The out camera keeps the yaw of the one passed in and stands one unit along its view direction
  // from the hole.
  EXPECT_NEAR(glm::length(out.position - (glm::vec3(2, 1, 0) + camera.Forward())), 0.0f, 1e-6f);
}

TEST_F(ServicesTest, BodyMatrixLean) {
  session.player->body.position = {1, 0, 2};
  session.player->bodyYaw = 0.7f;
  const glm::mat4 pose = session.player->PoseMatrix();
  glm::mat4 body;
  // Without lean the pose comes back exactly, so no rounding enters and an exact comparison holds.
  EXPECT_EQ(game::PlayerBodyMatrix(*session.player, body), pose);
  session.player->bodyLean = 0.5f;
  game::PlayerBodyMatrix(*session.player, body);
  // glm stores columns, so 0 is the body's x axis and 3 its position. Leaning turns the body about
  // its own x axis, which leaves both untouched.
  EXPECT_EQ(body[0], pose[0]);
  EXPECT_EQ(body[3], pose[3]);
  EXPECT_NEAR(glm::length(glm::vec3(body[1] - (std::cos(0.5f) * pose[1] + std::sin(0.5f) * pose[2]))), 0.0f, 1e-6f);
  // A NaN lean must not be taken for no lean: it has to show up in the matrix.
  session.player->bodyLean = std::nanf("");
  game::PlayerBodyMatrix(*session.player, body);
  EXPECT_TRUE(std::isnan(body[1][0]) || std::isnan(body[1][1]) || std::isnan(body[1][2]));
  session.player->bodyLean = 0.0f;
  session.player->offsetMode = true;
  session.player->modeOffset = {0, 1, 0};
  game::PlayerBodyMatrix(*session.player, body);
  // The mode offset is added to the position: (1, 0, 2) + (0, 1, 0) = (1, 1, 2).
  EXPECT_EQ(glm::vec3(body[3]), glm::vec3(1, 1, 2));
}

TEST(PanicShakeTest, DependsOnTheTickCounterOnly) {
  float yaw1 = 0, pitch1 = 0, yaw2 = 0, pitch2 = 0;
  game::PanicShake(1.0f, 123, yaw1, pitch1);
  game::PanicShake(1.0f, 123, yaw2, pitch2);
  EXPECT_EQ(yaw1, yaw2);
  EXPECT_EQ(pitch1, pitch2);
  // Ticks count at 60 a second, so 123 ticks are 2.05 seconds. The yaw is a sum of two sines and
  // stays within 1.6 * 0.018 = 0.0288 at full strength.
  const double t = 123.0 / 60.0;
  EXPECT_NEAR(yaw1, (std::sin(37 * t) + 0.6 * std::sin(23.3 * t + 1.7)) * 0.018, 1e-6);
  float yaw3 = 0, pitch3 = 0;
  game::PanicShake(0.0f, 123, yaw3, pitch3);
  EXPECT_EQ(yaw3, 0.0f);
}

}  // namespace
}  // namespace hv::test

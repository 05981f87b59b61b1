// The first-person arms' diagnostics: the wrist and arm lines of
// HV_SURVIVAL_ARM_LOG and the hand dump files of HV_SURVIVAL_HAND_DUMP,
// written from AddArmDraws under a recording pose that answers with bones
// and a palette of the test's choosing. The switches are read once a
// process, so every run with one set is a child process.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <glm/gtc/matrix_transform.hpp>
#include <limits>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "formats/anim/fmdl_skeleton.h"
#include "game/animation/player_animator.h"
#include "game/session/game.h"
#include "game/stages/player_controller.h"
#include "game/survival/arms/left_hand_target.h"
#include "game/survival/survival_night.h"
#include "render/models/model_cache.h"
#include "render/scene/gpu_mesh.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/anim/player_body.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/formats/obj_summary.h"
#include "support/gpu/fake_model_gpu.h"
#include "support/vfs/fake_overrides.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

namespace fs = std::filesystem;
using Actions = SurvivalNight::ArmActions;

// The fake overrides serve a synthetic body model under this path, and the player's model file is
// set to it.
constexpr char kBodyPath[] = "/Assets/qorv/synthetic/arm_log_body.fmdl";
constexpr float kPi = std::numbers::pi_v<float>;
// Marks an expected angle that a case does not check. NaN compares unequal even to itself, so the
// test loop has to ask std::isnan and cannot compare with ==.
constexpr float kAny = std::numeric_limits<float>::quiet_NaN();

std::size_t BoneIndex(const char* name) { return static_cast<std::size_t>(anim::FindPlayerBone(name)); }

// Indices and weights pair up slot by slot. The weights are bytes that add up to 255 in the meshes
// here, and an unused slot holds index 0 with weight 0.
Vertex At(glm::vec3 p, std::array<std::uint8_t, 4> indices, std::array<std::uint8_t, 4> weights) {
  Vertex v;
  v.position = p;
  v.boneIndices = indices;
  v.boneWeights = weights;
  return v;
}

// A newline at the end adds no empty last line, and an empty text gives an empty list, so the size
// of the result is the number of written lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Reads floats after `skipWords` words and stops at the first word that is no number. With "hand 1
// 0 0" and a skip of 1 it returns {1, 0, 0}; on a joints line it returns the three position values
// and stops at the first axis letter. Callers check the count before they index.
std::vector<float> Numbers(const std::string& line, std::size_t skipWords) {
  std::istringstream in(line);
  std::string word;
  for (std::size_t i = 0; i < skipWords; ++i) in >> word;
  std::vector<float> out;
  for (float f; in >> f;) out.push_back(f);
  return out;
}

// The tolerance is absolute and holds for each coordinate by itself, not for the distance between
// the points.
void ExpectNear(const glm::vec3& got, const glm::vec3& want, const std::string& what, float tolerance = 2e-5f) {
  EXPECT_NEAR(got.x, want.x, tolerance) << what;
  EXPECT_NEAR(got.y, want.y, tolerance) << what;
  EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

// The folder a dump child writes into: named by the test process, which is
// the child's parent, so that both sides know it.
fs::path DumpFolder(pid_t testProcess) {
  return test::ScratchParent() / fmt::format("hv_hand_dump_{}", static_cast<long>(testProcess));
}

// Removes the dump folder of this test process when the test ends.
struct DumpFolderRemoval {
  // Runs in the test process on an early return from a failed ASSERT too. remove_all also takes a
  // plain file, which the last test leaves under this name. A child leaves through _Exit, so its
  // own copy of this object never runs.
  ~DumpFolderRemoval() { fs::remove_all(DumpFolder(::getpid())); }
};

// In the child: a fresh, empty dump folder of the test process, named in
// the switch.
void SetDumpSwitch() {
  // The parent's id is used here because the test process reads the files back under its own
  // getpid(). The folder is cleared first, so a file left by an earlier process with the same id
  // cannot pass for this run's output.
  const fs::path folder = DumpFolder(::getppid());
  fs::remove_all(folder);
  fs::create_directories(folder);
  ::setenv("HV_SURVIVAL_HAND_DUMP", folder.c_str(), 1);
}

// Ends a child process: 0 when `failures` is empty, else 1 with them on
// the error stream (the death test shows it).
[[noreturn]] void EndChild(const std::string& failures) {
  // Failures travel as text and an exit code because an EXPECT that fails in the child would not
  // reach the parent's result.
  std::fputs(failures.c_str(), stderr);
  std::fflush(stderr);
  // _Exit runs no destructors or exit handlers, so the fixture is not torn down in the child. It
  // need not flush open streams either, so the dump has to have closed its files by the time Draw
  // returns.
  std::_Exit(failures.empty() ? 0 : 1);
}

// Builds a night with a humanoid skeleton, two arm meshes and a pose callback that copies `bones`
// and `palette` on each call. A test changes the pose by editing those two members before it calls
// Draw, and gets its expected positions from Rig and InItem.
class ArmLogTest : public ::testing::Test, public hv::test::FakeModelGpu {
 protected:
  void SetUp() override {
    // The motion set is shared by the whole process, so it is cleared here and again in TearDown
    // to keep one test's skeleton out of the next.
    anim::PlayerMotionSet& set = anim::PlayerMotionSet::Shared();
    set.Clear();
    anim::Skeleton skeleton;
    ASSERT_TRUE(anim::ReadFmdlSkeleton(skeleton, test::player::HumanoidFmdl()));
    set.BindRigAndSkeleton(anim::Rig{}, std::move(skeleton));
    const anim::Skeleton& sk = set.skeleton;
    bones.assign(sk.BoneCount(), glm::mat4(1.0f));
    // Each bone is a pure translation to its bind position. With no rotation in any bone, the
    // hands' axes line up with the model's, and the expected wrist angles come out as zero.
    for (std::size_t i = 0; i < bones.size(); ++i) bones[i] = glm::translate(glm::mat4(1.0f), sk.bindPositions[i]);
    palette.assign(30,
                   glm::mat4(1.0f));  // fewer than the bones: the rig file stops at its end

    overrides = std::make_shared<test::FakeOverrides>();
    overrides->Set(kBodyPath, test::player::HumanoidBodyFmdl());
    vfs.SetOverrides(overrides);
    ASSERT_TRUE(texturesStarted);
    cache = std::make_unique<ModelCache>(vfs, scene, textures);
    owner = std::make_unique<Game>(vfs, cache.get());
    owner->demos->playerPartsLoaded = true;
    owner->demos->playerModelFile = kBodyPath;
    night = std::make_unique<SurvivalNight>(*owner);
    night->models = cache.get();

    player = owner->player.get();
    player->Warp(glm::vec3(1.0f, 0.0f, 3.0f), 0.4f);
    // The eye sits at (0, 1.62, 0.08) in the body's frame and the camera shares its place and the
    // body's yaw of 0.4. Rig() undoes this transform to get the same local eye back.
    player->eye = glm::vec3(player->BodyTransform() * glm::vec4(0.0f, 1.62f, 0.08f, 1.0f));
    camera.position = player->eye;
    camera.yaw = 0.4f;
    camera.pitch = 0.1f;
    camera.fieldOfView = 1.2f;

    night->rightArmModel = &meshes[0];
    night->leftArmModel = &meshes[1];
    // The weapon's number turns up again as the 1 in the dump names "hand_1_..." and as the index
    // of the gun whose press key DumpMeshes sets.
    night->weapon = 1;
    // Stands in for the real posing. It captures the fixture, not copies of the lists, so a later
    // change to `bones` shows in the next draw.
    night->armPoser = [this](anim::PlayerAnimator& a, const SurvivalNight::ArmPoseCall&, std::vector<glm::mat4>& out) {
      a.BoneMatrices() = bones;
      out = palette;
      return true;
    };
  }
  void TearDown() override {
    // Taken down in the reverse order of building: the night was made from *owner and points at
    // the cache, and the owner was given the cache's pointer.
    night.reset();
    owner.reset();
    cache.reset();
    anim::PlayerMotionSet::Shared().Clear();
  }

  // The arm rig for the fixture's camera and player, worked out apart from the draw. Model points
  // times this matrix are world points, and the tests compare the logged and dumped positions with
  // them.
  glm::mat4 Rig() const {
    const glm::vec3 eye(glm::inverse(player->BodyTransform()) * glm::vec4(player->eye, 1.0f));
    return night->ArmRig(camera, eye);
  }
  std::vector<DrawItem> Draw(const Actions& actions = {}) {
    std::vector<DrawItem> out;
    night->AddArmDraws(out, camera, item, actions);
    return out;
  }
  // A bone's posed point in the held item's frame under `rig`.
  glm::vec3 InItem(const glm::mat4& rig, const glm::vec3& model) const {
    return glm::vec3(glm::inverse(item) * rig * glm::vec4(model, 1.0f));
  }

  std::shared_ptr<test::FakeOverrides> overrides;
  Vfs vfs;
  std::unique_ptr<ModelCache> cache;
  std::unique_ptr<Game> owner;
  std::unique_ptr<SurvivalNight> night;
  PlayerController* player = nullptr;
  Camera camera;
  // Moved and turned but not scaled, so a missing or swapped inverse shows up in the dumped
  // positions while lengths stay the same in the item's frame.
  glm::mat4 item = glm::translate(glm::mat4(1.0f), glm::vec3(1.1f, 1.4f, 2.6f)) *
                   glm::rotate(glm::mat4(1.0f), 0.3f, glm::normalize(glm::vec3(0.2f, 1.0f, 0.1f)));
  std::array<GpuMesh, 2> meshes;
  // One matrix per skeleton bone. A test may shorten the list to take bones away.
  std::vector<glm::mat4> bones;
  // All identity, so a skinned vertex stays at its bind point. Its 30 entries are fewer than the
  // bones, which leaves bone 40, for example, with a posed matrix but no palette entry.
  std::vector<glm::mat4> palette;
};

// ---- the wrist's angles

TEST(ArmLogWristTest, TheAnglesFollowTheHandsTurnAboutItsOwnAxes) {
  // The forearm runs along +x to the wrist. The right hand in line with it
  // has its -x along the forearm, the left its +x.
  const glm::mat4 forearm = glm::translate(glm::mat4(1.0f), glm::vec3(0.2f, 1.0f, -0.3f));
  // The wrist lies 0.25 along +x from the forearm's point, and that offset is the line the angles
  // are measured against.
  const glm::mat4 wrist = glm::translate(glm::mat4(1.0f), glm::vec3(0.45f, 1.0f, -0.3f));
  // Half a turn about y points the hand's own x back up the arm, so its -x runs along the forearm.
  const glm::mat4 rightInLine = wrist * glm::rotate(glm::mat4(1.0f), kPi, glm::vec3(0, 1, 0));
  const glm::vec3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
  struct Case {
    const char* name;
    bool left;
    glm::mat4 hand;
    float bend, palm,
        side;  // degrees; kAny where the turn leaves the angle undefined
  };
  // Multiplies on the right, so the turn is about the hand's own axis and the wrist point stays
  // where it is.
  const auto turned = [](const glm::mat4& hand, float degrees, const glm::vec3& axis) {
    return glm::rotate(hand, degrees * kPi / 180.0f, axis);
  };
  // Seen from the hand's own axes, the forearm's line is -x for a right hand in line. After 90
  // about z it is +y: bend 90, palm 90, and nothing is left in the x-z plane to give a side angle.
  // After 90 about y it is -z: side -90 and no palm angle. The left hand mirrors this from +x, so
  // the same turns give -90 and 90. Its bend is left unchecked, as the left wrist's log line does
  // not carry one.
  const Case cases[] = {
      {"right in line", false, rightInLine, 0.0f, 0.0f, 0.0f},
      {"right rolled about its x", false, turned(rightInLine, 90.0f, x), 0.0f, 0.0f, 0.0f},
      {"right 90 about its z", false, turned(rightInLine, 90.0f, z), 90.0f, 90.0f, kAny},
      {"right 45 about its z", false, turned(rightInLine, 45.0f, z), 45.0f, 45.0f, 0.0f},
      {"right 90 about its y", false, turned(rightInLine, 90.0f, y), 90.0f, kAny, -90.0f},
      {"left in line", true, wrist, kAny, 0.0f, 0.0f},
      {"left 90 about its z", true, turned(wrist, 90.0f, z), kAny, -90.0f, kAny},
      {"left 45 about its z", true, turned(wrist, 45.0f, z), kAny, -45.0f, 0.0f},
      {"left 90 about its y", true, turned(wrist, 90.0f, y), kAny, kAny, 90.0f},
      {"left turned like the right in line", true, rightInLine, kAny, 180.0f, kAny},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SurvivalNight::WristAngles w = SurvivalNight::MeasureWrist(forearm, c.hand, c.left);
    if (!std::isnan(c.bend)) {
      EXPECT_NEAR(w.bend, c.bend, 1e-3f);
    }
    if (!std::isnan(c.palm)) {
      EXPECT_NEAR(w.palm, c.palm, 1e-3f);
    }
    if (!std::isnan(c.side)) {
      EXPECT_NEAR(w.side, c.side, 1e-3f);
    }
  }
  // A hand on the forearm's point has no line to measure.
  const SurvivalNight::WristAngles none = SurvivalNight::MeasureWrist(forearm, forearm, false);
  EXPECT_EQ(none.bend, 0.0f);
  EXPECT_EQ(none.palm, 0.0f);
  EXPECT_EQ(none.side, 0.0f);
}

// ---- the arm log

TEST_F(ArmLogTest, TheLinesComeEveryFrameOrEveryThirtiethAsTheSwitchSays) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* value;
    std::vector<std::uint64_t> frames;  // the frames of 29..61 that log
  };
  // The range holds 33 frames and takes in both neighbours of 30 and of 60, so a rhythm that is
  // off by one frame fails.
  std::vector<std::uint64_t> all;
  for (std::uint64_t f = 29; f <= 61; ++f) all.push_back(f);
  const Case cases[] = {{"every", all}, {"1", {30, 60}}, {"yes", {30, 60}}};
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          ::setenv("HV_SURVIVAL_ARM_LOG", c.value, 1);
          std::string failures;
          for (std::uint64_t frame = 29; frame <= 61; ++frame) {
            owner->tickCount = frame;
            // A new capture per frame, so the counts start from zero each time.
            test::LogCapture log;
            Draw();
            const bool logs = std::find(c.frames.begin(), c.frames.end(), frame) != c.frames.end();
            // The three are the right wrist's line and two "survival arm: " lines, one for the
            // target and one for the left arm.
            const std::size_t want = logs ? 3 : 0;  // no left-hand action: no left wrist line
            const std::size_t got = log.LinesStartingWith("survival wrist: ").size() +
                                    log.LinesStartingWith("survival left wrist: ").size() +
                                    log.LinesStartingWith("survival arm: ").size();
            if (got != want) failures += fmt::format("frame {}: {} lines, not {}\n", frame, got, want);
          }
          EndChild(failures);
        },
        ::testing::ExitedWithCode(0), "")
        << "HV_SURVIVAL_ARM_LOG=" << c.value;
  }
}

TEST_F(ArmLogTest, TheLinesComeInOrderWithTheirValuesAndAMissingBoneDropsOnlyItsLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto child = [&] {
    ::setenv("HV_SURVIVAL_ARM_LOG", "every", 1);
    std::string failures;
    // Collects instead of stopping, so one run reports all mismatches. Code that depends on a
    // check has to test it again, as the line count is before `lines` is indexed.
    const auto expect = [&](bool ok, const std::string& what) {
      if (!ok) failures += what + "\n";
    };
    night->aim = 0.25f;
    night->reloadTimer = 0.5f;
    night->reloadPoseWeight = 0.75f;
    // 0.125 is exact in binary and lies halfway between 0.12 and 0.13. The formatter rounds such a
    // tie to the even digit, hence "sights 0.12" below.
    night->sightsBlend = 0.125f;
    night->moveSpeed = 1.5f;
    night->armShift = {0.01f, -0.02f, 0.03f};
    Actions support;
    support.supportWeight = 0.5f;
    // Taken before the draw, because Draw updates armShift. The positions are expected under this
    // rig, while the shift and twist in the text are read after the draw.
    const glm::mat4 rig = Rig();
    {
      test::LogCapture log;
      Draw(support);
      std::vector<std::string> lines;
      for (const std::string& l : log.Lines("info"))
        if (l.starts_with("survival wrist: ") || l.starts_with("survival left wrist: ") ||
            l.starts_with("survival arm: "))
          lines.push_back(l);
      expect(lines.size() == 4, fmt::format("{} lines:\n{}", lines.size(), log.Text()));
      if (lines.size() == 4) {
        // The bind pose: both hands straight out of their forearms, the
        // bones unturned (the right hand's -x and the left's +x along the arm).
        expect(lines[0] ==
                   "survival wrist: 0.0 deg palm 0.0 side 0.0 aim 0.25 "
                   "reload 0.50 tilt 0.75",
               lines[0]);
        expect(lines[1] ==
                   "survival left wrist: palm 0.0 side 0.0 aim 0.25 "
                   "sights 0.12 reload 0.50",
               lines[1]);
        // Column 3 of a matrix is its translation with w = 1, so the product is the bone's world
        // position.
        const glm::vec3 hand(rig * bones[BoneIndex("SKL_023_RHAND")][3]);
        const glm::vec3 elbow(rig * bones[BoneIndex("SKL_022_RFARM")][3]);
        const glm::vec3 left(rig * bones[BoneIndex("SKL_013_LHAND")][3]);
        const glm::vec3 shoulder(rig * bones[BoneIndex("SKL_011_LUARM")][3]);
        const glm::vec3 right(rig * bones[BoneIndex("SKL_021_RUARM")][3]);
        const auto v = [](const glm::vec3& p) { return fmt::format("({:.3f} {:.3f} {:.3f})", p.x, p.y, p.z); };
        expect(lines[2].starts_with("survival arm: target ("), lines[2]);
        // The values after "target (" are not compared. The hand, elbow and shoulder must follow
        // in this order, each to three decimals.
        expect(lines[2].find(" hand " + v(hand) + " elbow " + v(elbow) + " shoulder " + v(right)) != std::string::npos,
               lines[2]);
        // The shift and twist after this frame's correction.
        const std::string tail = fmt::format(
            " aim 0.25 speed 1.50 shift ({:.3f} {:.3f} {:.3f}) "
            "twist {:.3f} right shoulder z {:.3f}",
            night->armShift.x, night->armShift.y, night->armShift.z, night->armTwist,
            glm::dot(right - camera.position, camera.Forward()));
        // The left hand's target: the grip on the gun half blended in from
        // the rest place, where the left-hand function puts it.
        LeftHandInputs in;
        in.camera = camera;
        in.item = item;
        in.rig = rig;
        in.gripWeight = 0.5f;
        const glm::vec3 target(LeftHandWorld(in)[3]);
        // Makes sure the "off" distance is a real one. With the target on the hand it would read
        // 0.000 and prove little.
        expect(glm::length(target - left) > 0.01f, "the target is the hand itself");
        expect(lines[3] == fmt::format("survival arm: left 0.50 target {} hand "
                                       "{} off {:.3f} shoulder {} reach {:.3f}",
                                       v(target), v(left), glm::length(target - left), v(shoulder),
                                       glm::length(target - shoulder)) +
                               tail,
               lines[3]);
      }
    }
    // Without the right hand's bone only the wrist line goes; without
    // the left forearm's only the left wrist line.
    struct Cut {
      const char* bone;
      std::size_t wrist, left, arm;
    };
    // Wanted line counts after each cut. The cuts add up, because the second one shortens the list
    // the first has already cut, so the right hand is still gone and its wrist line stays at 0.
    // The order matters too: the later bone goes first, since a resize to a higher index would add
    // matrices instead of removing them.
    for (const Cut& cut : {Cut{"SKL_023_RHAND", 0, 1, 2}, Cut{"SKL_012_LFARM", 0, 0, 2}}) {
      // The new size is the bone's own index, so that bone and those after it are gone.
      bones.resize(BoneIndex(cut.bone));
      test::LogCapture log;
      Draw(support);
      expect(log.LinesStartingWith("survival wrist: ").size() == cut.wrist, std::string("wrist, cut at ") + cut.bone);
      expect(log.LinesStartingWith("survival left wrist: ").size() == cut.left,
             std::string("left, cut at ") + cut.bone);
      expect(log.LinesStartingWith("survival arm: ").size() == cut.arm, std::string("arm, cut at ") + cut.bone);
    }
    EndChild(failures);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// ---- the dump's state

TEST_F(ArmLogTest, TheDumpStateNamesTheReloadTheMeleeOrTheAim) {
  struct Case {
    const char* name;
    float reload, poseTime, melee, aim, sights;
    std::uint64_t frame;
    const char* state;
  };
  // The reload's number is the pose time in thousandths, cut off and not rounded: 0.4567 gives
  // 456. A melee action adds 2000, so 0.25 gives 2250, and a time of 0 already counts as one while
  // -1 means none. A reload wins over a melee action. Both need an even frame, and the aim states
  // need a multiple of 30. Exactly 0.98 is not enough for either the aim or the sights.
  const Case cases[] = {
      {"a reload", 0.3f, 0.4567f, -1.0f, 0.5f, 0.0f, 2, "r456"},
      {"a reload on an odd frame", 0.3f, 0.4567f, -1.0f, 0.5f, 0.0f, 3, ""},
      {"a reload during a melee action", 0.3f, 0.125f, 0.25f, 0.5f, 0.0f, 4, "r125"},
      {"a melee action", 0.0f, 0.4567f, 0.25f, 0.5f, 0.0f, 4, "r2250"},
      {"a melee action's start", 0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 6, "r2000"},
      {"a melee action on an odd frame", 0.0f, 0.0f, 0.25f, 0.5f, 0.0f, 7, ""},
      {"the sights", 0.0f, 0.0f, -1.0f, 0.99f, 0.99f, 30, "sights"},
      {"aimed, the sights not all up", 0.0f, 0.0f, -1.0f, 0.99f, 0.98f, 60, "ads"},
      {"aimed, off the thirtieth frame", 0.0f, 0.0f, -1.0f, 0.99f, 0.99f, 32, ""},
      {"at the hip", 0.0f, 0.0f, -1.0f, 0.01f, 0.0f, 90, "hip"},
      {"aim exactly 0.98", 0.0f, 0.0f, -1.0f, 0.98f, 1.0f, 30, ""},
      {"half aimed", 0.0f, 0.0f, -1.0f, 0.5f, 0.0f, 30, ""},
  };
  // The state is asked for directly, with no switch and no file involved, so these cases run in
  // the test process itself.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    night->reloadTimer = c.reload;
    night->reloadPoseTime = c.poseTime;
    night->meleeTime = c.melee;
    night->aim = c.aim;
    night->sightsBlend = c.sights;
    owner->tickCount = c.frame;
    EXPECT_EQ(night->HandDumpState(), c.state);
  }
}

// ---- the dump's files

// Right: a hand vertex, one shared by two bones, one whose bones all lie
// outside the palette and the bone list, one outside the palette only, and
// one the gun's press moves; left: a triangle on the left hand.
void DumpMeshes(SurvivalNight& night) {
  // Vertices hold bone indices as bytes, so the bone's index has to stay below 256.
  const auto i = [](const char* name) { return static_cast<std::uint8_t>(BoneIndex(name)); };
  MeshData& right = night.armDumpMeshes[0];
  // The second vertex splits its weight 127 to 128, so the right hand is its dominant bone by one
  // step. Bones 200 and 201 are in neither list. Bone 40 has a name but no palette entry, so its
  // vertex gets no position from the skinning.
  right.vertices = {At({-0.7f, 1.45f, 0.02f}, {i("SKL_023_RHAND"), 0, 0, 0}, {255, 0, 0, 0}),
                    At({-0.72f, 1.46f, 0.0f}, {i("SKL_022_RFARM"), i("SKL_023_RHAND"), 0, 0}, {127, 128, 0, 0}),
                    At({-0.6f, 1.4f, 0.0f}, {200, 201, 0, 0}, {100, 155, 0, 0}),
                    At({-0.65f, 1.42f, 0.01f}, {40, 0, 0, 0}, {255, 0, 0, 0}),
                    At({-0.68f, 1.44f, -0.01f}, {i("SKL_022_RFARM"), 0, 0, 0}, {255, 0, 0, 0})};
  right.indices = {0, 1, 2, 1, 3, 4};
  MeshData& left = night.armDumpMeshes[1];
  left.vertices = {At({0.7f, 1.45f, 0.0f}, {i("SKL_013_LHAND"), 0, 0, 0}, {255, 0, 0, 0}),
                   At({0.72f, 1.46f, 0.0f}, {i("SKL_013_LHAND"), 0, 0, 0}, {255, 0, 0, 0}),
                   At({0.71f, 1.44f, 0.02f}, {i("SKL_013_LHAND"), 0, 0, 0}, {255, 0, 0, 0})};
  left.indices = {0, 2, 1};
  // The key is a point followed by an offset. It lies exactly on the fifth vertex, which moves up
  // by 0.01 from y 1.44 to 1.45. The first vertex, about 0.037 away, is expected to stay put.
  night.armory.guns[1].right_press = {HandPressKey{{-0.68f, 1.44f, -0.01f, 0.0f, 0.01f, 0.0f}}};
}

TEST_F(ArmLogTest, TheDumpWritesTheHandsBonesAndRigInTheItemsFrame) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // All this set-up comes before the death test because the threadsafe style starts the test again
  // in the child, which has to reach the same state by itself.
  DumpMeshes(*night);
  night->aim = 0.01f;
  night->reloadPoseTime = 0.125f;
  night->cylinderOpen = 0.25f;
  night->breakOpen = 0.5f;
  // Frame 30 is a multiple of thirty and the aim is 0.01, so the state is "hip" and the files are
  // named hand_1_hip.
  owner->tickCount = 30;
  Actions support;
  support.supportWeight = 0.5f;
  const DumpFolderRemoval removal;
  const auto child = [&] {
    SetDumpSwitch();
    Draw(support);
    EndChild("");
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
  // Draw ran in the child only, so this process still has its starting state and gets the rig the
  // child began its draw with.
  const glm::mat4 rig = Rig();
  const std::string base = (DumpFolder(::getpid()) / "hand_1_hip").string();
  const glm::mat4 fromWorld = glm::inverse(item);

  // .parts: the reload values, the camera and the left hand in the item's
  // frame.
  const std::vector<std::string> parts = Lines(test::ReadFileText(base + ".parts"));
  ASSERT_EQ(parts.size(), 3u) << "no reload: no item lines";
  EXPECT_EQ(parts[0],
            "at 0.1250 swing 0.2500 open 0.5000 left 0.5000 hand 0.0000 away "
            "0.0000 item 0.0000 seat 0.0000 spent 0.0000");
  ASSERT_TRUE(parts[1].starts_with("eye ")) << parts[1];
  const std::vector<float> eye = Numbers(parts[1], 1);
  ASSERT_EQ(eye.size(), 10u);
  // The eye is a point and is transformed with w = 1. The two directions after it use w = 0, so
  // the item's position does not shift them.
  ExpectNear({eye[0], eye[1], eye[2]}, glm::vec3(fromWorld * glm::vec4(camera.position, 1.0f)), "the eye");
  ExpectNear({eye[3], eye[4], eye[5]}, glm::vec3(fromWorld * glm::vec4(camera.Forward(), 0.0f)), "forward");
  ExpectNear({eye[6], eye[7], eye[8]}, glm::vec3(fromWorld * glm::vec4(camera.Up(), 0.0f)), "up");
  EXPECT_NEAR(eye[9], 1.2f, 1e-5f);
  ASSERT_TRUE(parts[2].starts_with("hand ")) << parts[2];
  const std::vector<float> hand = Numbers(parts[2], 1);
  ASSERT_EQ(hand.size(), 16u);
  // The matrix is written column by column, so element (c, r) is number c * 4 + r.
  const glm::mat4 leftHand = glm::inverse(item) * rig * bones[BoneIndex("SKL_013_LHAND")];
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(hand[static_cast<std::size_t>(c * 4 + r)], leftHand[c][r], 2e-6f) << c << r;

  // .obj through an independent reader: both hands, every face in range, an
  // identity palette's vertex at its bind point (the pressed one moved).
  const test::ObjSummary obj = test::ReadObjSummary(base + ".obj");
  ASSERT_TRUE(obj.read) << obj.error;
  EXPECT_EQ(obj.objects, (std::vector<std::string>{"right", "left"}));
  ASSERT_EQ(obj.vertices.size(), 8u);
  EXPECT_EQ(obj.faces, 3u);
  EXPECT_EQ(obj.outside, 0u);
  // Five right vertices, then three left ones. The third and fourth have no usable palette entry
  // and are expected at the item's origin; the fifth has y 1.45 from the press.
  const std::vector<glm::vec3> want = {InItem(rig, {-0.7f, 1.45f, 0.02f}),
                                       InItem(rig, {-0.72f, 1.46f, 0.0f}),
                                       glm::vec3(0.0f),
                                       glm::vec3(0.0f),
                                       InItem(rig, {-0.68f, 1.45f, -0.01f}),
                                       InItem(rig, {0.7f, 1.45f, 0.0f}),
                                       InItem(rig, {0.72f, 1.46f, 0.0f}),
                                       InItem(rig, {0.71f, 1.44f, 0.02f})};
  for (std::size_t v = 0; v < want.size(); ++v) ExpectNear(obj.vertices[v], want[v], fmt::format("vertex {}", v));
  const std::string objText = test::ReadFileText(base + ".obj");
  // OBJ counts vertices from 1 through the whole file. The right triangles 0 1 2 and 1 3 4 become
  // 1 2 3 and 2 4 5. The left one, 0 2 1, is moved on by the five right vertices and becomes 6 8
  // 7.
  EXPECT_NE(objText.find("f 1 2 3\nf 2 4 5\no left\n"), std::string::npos) << objText;
  EXPECT_NE(objText.find("f 6 8 7\n"), std::string::npos) << "the left hand's faces follow the right's vertices";

  // .bones: the dominant bone of each vertex, "?" outside the bone list.
  const std::vector<std::string> names = Lines(test::ReadFileText(base + ".bones"));
  EXPECT_EQ(names,
            (std::vector<std::string>{"SKL_023_RHAND", "SKL_023_RHAND", "?", test::player::HumanoidBones()[40].name,
                                      "SKL_022_RFARM", "SKL_013_LHAND", "SKL_013_LHAND", "SKL_013_LHAND"}));

  // .rig: the bones inside the palette, then both meshes as the model has them.
  const std::vector<std::string> rigLines = Lines(test::ReadFileText(base + ".rig"));
  std::size_t boneLines = 0, vertexLines = 0, faceLines = 0;
  for (const std::string& l : rigLines) {
    boneLines += l.starts_with("bone ");
    vertexLines += l.starts_with("vertex ");
    faceLines += l.starts_with("face ");
  }
  EXPECT_EQ(boneLines, 30u) << "the palette's length";
  EXPECT_EQ(vertexLines, 8u);
  EXPECT_EQ(faceLines, 3u);
  ASSERT_GE(rigLines.size(), 12u);
  // A bone line starts with its index, its name and its parent's index, -1 for the root. Those are
  // the four words skipped below.
  EXPECT_TRUE(rigLines[0].starts_with("bone 0 SKL_000_WAIST -1 ")) << rigLines[0];
  EXPECT_TRUE(rigLines[7].starts_with("bone 7 SKL_012_LFARM 6 ")) << rigLines[7];
  // Its matrix in the item's frame, then inverse(posed) × palette: the
  // inverse bind of an identity palette.
  const std::vector<float> lfarm = Numbers(rigLines[7], 4);
  // Two matrices of 16 numbers, column by column. The first one's translation is at 12 to 14, the
  // second one's at 16 + 12 = 28 to 30. The bind position is (0.45, 1.45, 0), so the inverse bind
  // holds its negative.
  ASSERT_EQ(lfarm.size(), 32u);
  ExpectNear({lfarm[12], lfarm[13], lfarm[14]}, InItem(rig, {0.45f, 1.45f, 0.0f}), "the left forearm", 2e-6f);
  ExpectNear({lfarm[28], lfarm[29], lfarm[30]}, {-0.45f, -1.45f, 0.0f}, "its inverse bind", 2e-6f);
  // Here the position is the model's own, before rig and press, followed by four bone indices and
  // four weights.
  EXPECT_NE(std::find(rigLines.begin(), rigLines.end(),
                      fmt::format("vertex 0 -0.70000 1.45000 0.02000 {} 0 0 0 255 0 0 0", BoneIndex("SKL_023_RHAND"))),
            rigLines.end());
  // The mesh's number comes first, then its own indices counted from 0, unlike the faces of the
  // .obj.
  EXPECT_NE(std::find(rigLines.begin(), rigLines.end(), "face 1 0 2 1"), rigLines.end());

  // .joints: the hands, the forearms, the twenty finger bones and, by the
  // ninth and tenth letters, the feet ("SKL_032_LFOOT").
  const std::vector<std::string> joints = Lines(test::ReadFileText(base + ".joints"));
  EXPECT_EQ(joints.size(), 26u) << test::ReadFileText(base + ".joints");
  std::string jointNames;
  // The space after each name lets the searches below match its end, so a longer name with the
  // same beginning does not count.
  for (const std::string& l : joints) jointNames += l.substr(0, l.find(' ')) + " ";
  for (const char* in : {"SKL_012_LFARM ", "SKL_013_LHAND ", "SKL_022_RFARM ", "SKL_023_RHAND ", "SKL_101_LF10 ",
                         "SKL_130_RF52 ", "SKL_042_RFOOT "})
    EXPECT_NE(jointNames.find(in), std::string::npos) << in << jointNames;
  for (const char* out : {"SKL_004_HEAD ", "SKL_202_LELBOW_HELP ", "SKL_011_LUARM "})
    EXPECT_EQ(jointNames.find(out), std::string::npos) << out;
  const auto rhand =
      std::find_if(joints.begin(), joints.end(), [](const std::string& l) { return l.starts_with("SKL_023_RHAND "); });
  ASSERT_NE(rhand, joints.end());
  const std::vector<float> at = Numbers(*rhand, 1);
  ASSERT_EQ(at.size(), 3u) << "the position, then the axes after their letters";
  ExpectNear({at[0], at[1], at[2]}, InItem(rig, {-0.7f, 1.45f, 0.0f}), "the right hand", 2e-5f);
}

TEST_F(ArmLogTest, WithoutTheSupportTheLeftHandIsNotDumped) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  DumpMeshes(*night);
  night->aim = 0.99f;
  night->sightsBlend = 0.99f;
  owner->tickCount = 60;
  Actions support;
  // The left mesh is filled in as before, so this weight alone keeps it out. 0.5 dumps the left
  // hand and 0.02 does not.
  support.supportWeight = 0.02f;
  const DumpFolderRemoval removal;
  const auto child = [&] {
    SetDumpSwitch();
    Draw(support);
    EndChild("");
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
  const fs::path folder = DumpFolder(::getpid());
  const test::ObjSummary obj = test::ReadObjSummary(folder / "hand_1_sights.obj");
  ASSERT_TRUE(obj.read) << obj.error;
  EXPECT_EQ(obj.objects, (std::vector<std::string>{"right"}));
  EXPECT_EQ(obj.vertices.size(), 5u);
  EXPECT_EQ(obj.faces, 2u);
  EXPECT_EQ(Lines(test::ReadFileText(folder / "hand_1_sights.bones")).size(), 5u);
}

TEST_F(ArmLogTest, AFolderThatCannotBeWrittenSkipsTheFilesAndChangesNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const DumpFolderRemoval removal;
  DumpMeshes(*night);
  night->aim = 0.01f;
  Actions support;
  support.supportWeight = 0.5f;
  const auto child = [&] {
    // The dump folder's name given to a plain file.
    const fs::path plain = DumpFolder(::getppid());
    fs::remove_all(plain);
    test::WriteFileText(plain, "a file, not a folder");
    ::setenv("HV_SURVIVAL_HAND_DUMP", plain.c_str(), 1);
    std::string failures;
    // The same frame twice from the same start, once with a dump due
    // (frame 30) and once without (31): the same pose and draws.
    const auto frame = [&](std::uint64_t tick, std::vector<glm::mat4>& palette, glm::vec3& shift) {
      // Draw changes the shift and the twist, so both are set back to zero. Otherwise the second
      // frame would start from the first one's result and differ without any dump.
      owner->tickCount = tick;
      night->armShift = glm::vec3(0.0f);
      night->armTwist = 0.0f;
      std::vector<DrawItem> out = Draw(support);
      palette = night->armDrawPalette;
      shift = night->armShift;
      return out;
    };
    // Neither frame may log a line, so the folder that cannot be written has to be passed over in
    // silence.
    test::LogCapture log;
    std::vector<glm::mat4> dumped, plainPalette;
    glm::vec3 dumpedShift, plainShift;
    const std::vector<DrawItem> a = frame(30, dumped, dumpedShift);
    const std::vector<DrawItem> b = frame(31, plainPalette, plainShift);
    if (a.size() != b.size()) failures += "the draws differ in number\n";
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
      if (a[i].mesh != b[i].mesh || a[i].world != b[i].world || a[i].tag != b[i].tag)
        failures += fmt::format("draw {} differs\n", i);
    // Compared exactly, without a tolerance, because both frames do the same arithmetic on the
    // same input.
    if (dumped != plainPalette || dumpedShift != plainShift) failures += "the pose differs\n";
    if (!log.Text().empty()) failures += "logged: " + log.Text();
    EndChild(failures);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
  // Checked from the parent after the child is gone: the dump must neither replace the file with a
  // folder nor write into it.
  EXPECT_TRUE(fs::is_regular_file(DumpFolder(::getpid())));
  EXPECT_EQ(test::ReadFileText(DumpFolder(::getpid())), "a file, not a folder");
}

}  // namespace
}  // namespace hv::game

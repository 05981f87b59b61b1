/*
 * Runs Lua chunks through a real ScriptHost against a GameObjects instance, then checks the
 * records, the player controller, the log and the calls made to the hooks. The fixture replaces
 * sound and ghost control with lambdas that append to vectors, so a test can compare what was
 * requested and in what order. The low byte of a gimmick id is the index of its record: a command
 * sent to 0x0A03 shows up in records[3].
 */
#include "game/scripts/game_objects.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

#include "core/name_hash.h"
#include "game/scripts/script_host.h"
#include "game/stages/player_controller.h"
#include "support/common/log_capture.h"

namespace hv::game {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Scripts drive the records through the real host.
class GameObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    objects.hooks.postSound = [this](int slot, std::string_view event, const glm::vec3&) {
      posted.push_back(std::to_string(slot) + ":" + std::string(event));
      // The playing id is the number of sounds posted so far, so the first sound gets 1; the stop
      // check in the last test relies on that.
      return static_cast<std::uint32_t>(posted.size());
    };
    objects.hooks.stopSound = [this](std::uint32_t playing) { stopped.push_back(playing); };
    objects.hooks.ghostControl = [this](int state) { ghostStates.push_back(state); };
    ScriptHost::Hooks hooks;
    hooks.objects = &objects;
    ASSERT_TRUE(host.Init(std::move(hooks)));
  }
  bool Run(std::string_view text) { return host.Lua().RunChunk(Bytes(text), "objects.lua"); }
  // Hidden meshes are stored as 48-bit name hashes, so the name has to be hashed the same way
  // before the lookup.
  bool Hidden(int index, std::string_view mesh) {
    return objects.records[static_cast<std::size_t>(index)].hiddenMeshes.count(HashName48(mesh)) == 1;
  }

  // Declared before the host, which is given a pointer to it: members are destroyed in reverse
  // order, so the records outlive the Lua state.
  GameObjects objects{nullptr};
  ScriptHost host;
  std::vector<std::string> posted;
  std::vector<std::uint32_t> stopped;
  std::vector<int> ghostStates;
};

// Names are case-sensitive: 'bag' finds nothing and gives NULL_ID, while 'Bag' gives 0x0A04,
// record 4. A call without arguments also gives NULL_ID instead of raising an error.
TEST_F(GameObjectsTest, ObjectIds) {
  EXPECT_TRUE(Run(R"(
    assert(GameObject.GetGameObjectId('QorvGimmick', 'bag') == 0xFFFF and GameObject.NULL_ID == 65535)
    assert(GameObject.GetGameObjectId('QorvGimmick', 'Bag') == 0x0A04)
    assert(GameObject.GetGameObjectId('QorvGimmick', 'Baby') == 0x0A00)
    assert(GameObject.GetGameObjectId('QorvPlayer', 'Player') == 0x0200)
    assert(GameObject.GetGameObjectId() == 0xFFFF)
  )"));
}

TEST_F(GameObjectsTest, StageLightSwitchesTheLampMeshes) {
  test::LogCapture log;
  ASSERT_TRUE(Run("GameObject.SendCommand(0x0A02, {id = 'StageLight', switch = true, isRed = true})"));
  EXPECT_TRUE(Hidden(2, "MESH_off") && Hidden(2, "MESH_on_ST") && !Hidden(2, "MESH_on_red_ST"));
  // The lamp was red before this command, so a missing isRed means not red; it does not keep the
  // last colour.
  ASSERT_TRUE(Run("GameObject.SendCommand(0x0A02, {id = 'StageLight'})"));
  EXPECT_TRUE(Hidden(2, "MESH_off") && Hidden(2, "MESH_on_red_ST") && !Hidden(2, "MESH_on_ST"));
  EXPECT_TRUE(objects.records[2].effectFlags[1]);
  ASSERT_TRUE(Run("GameObject.SendCommand(0x0A02, {id = 'StageLight', switch = false})"));
  EXPECT_TRUE(!Hidden(2, "MESH_off") && Hidden(2, "MESH_on_ST") && Hidden(2, "MESH_on_red_ST"));
  EXPECT_TRUE(log.Contains("gameobject: CeilLamp StageLight { switch=false }"));
}

TEST_F(GameObjectsTest, CommandsAreBuiltFromTheTable) {
  test::LogCapture log;
  ASSERT_TRUE(Run(R"(
    GameObject.SendCommand(0x0A01, {id = 5})
    GameObject.SendCommand(0x0A00, {id = 'Warp', x = 1, flag = true, sub = {}, [3] = 'n'})
    GameObject.SendCommand(0x0A05, {id = 'PlayMotion'})
    GameObject.SendCommand(0x0A00, 'not a table')
  )"));
  // An id that is not a string leaves the command name empty, hence the two spaces, and the 5
  // stays as an ordinary parameter.
  EXPECT_TRUE(log.Contains("gameobject: Ocho  { id=5 }"));
  EXPECT_TRUE(log.Contains("gameobject: unhandled gimmick command "));
  // Parameters print in name order, not in the order of the table. The nested table and the entry
  // with a numeric key are dropped.
  EXPECT_TRUE(log.Contains("gameobject: Baby Warp { flag=true, x=1 }"));
  // 0x0A05 is one past the last record. The command is logged and the script carries on.
  EXPECT_TRUE(log.Contains("gameobject: command PlayMotion { } to unknown id 0xa05"));
  // A target id of the wrong type is a Lua error and fails the chunk, unlike a second argument
  // that is not a table, which the chunk above survives.
  EXPECT_FALSE(Run("GameObject.SendCommand('x', {})"));
  // A NaN from a script is no value; an infinite angle turns nothing.
  ASSERT_TRUE(Run("GameObject.SendCommand(0x0A00, {id = 'Warp', rotY = 0/0, x = 2})"));
  EXPECT_TRUE(log.Contains("gameobject: Baby Warp { x=2 }")) << log.Text();
  ASSERT_TRUE(Run("GameObject.SendCommand(0x0A00, {id = 'Warp', rotY = math.huge})"));
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_TRUE(std::isfinite(objects.records[0].world[c][r])) << c << r;
  // This element is the cosine of the heading, so 1 means the record has not turned.
  EXPECT_EQ(objects.records[0].world[0][0], 1.0f);
  ObjectCommand warp{"Warp", {{"rotY", 1.5}}};
  EXPECT_EQ(warp.Describe(), "Warp { rotY=1.5 }");
  EXPECT_FALSE(objects.SendCommand(0x0B00, warp));
}

// A Warp angle beyond float's range is no angle: the player's and the
// gimmick's headings stay finite, and a normal angle still turns them.
TEST_F(GameObjectsTest, WarpAngleOutOfFloatRangeTurnsNothing) {
  // Commands to 0x0200 reach this controller through the player hook.
  PlayerController player{MovementSettings{}};
  objects.hooks.player = &player;
  struct Case {
    const char* rotY;
    float applied;
  };
  // 1e300 and -1e39 are finite as Lua doubles but exceed float's limit of about 3.4e38. The valid
  // angle comes last because the player and the record carry over from case to case.
  for (const Case& c : {Case{"1e300", 0.0f}, Case{"-1e39", 0.0f}, Case{"math.huge", 0.0f}, Case{"0.5", 0.5f}}) {
    SCOPED_TRACE(c.rotY);
    const std::string rotY = std::string("rotY = ") + c.rotY;
    ASSERT_TRUE(Run("GameObject.SendCommand(0x0200, {id = 'Warp', " + rotY + "})"));
    EXPECT_TRUE(std::isfinite(player.bodyYaw) && std::isfinite(player.viewYaw));
    EXPECT_NEAR(player.bodyYaw, c.applied, 1e-6f);
    // The view yaw is half a turn from the body yaw: 0.5 gives about 3.64.
    EXPECT_NEAR(player.viewYaw, c.applied + 3.14159265f, 1e-5f);
    ASSERT_TRUE(Run("GameObject.SendCommand(0x0A00, {id = 'Warp', " + rotY + "})"));
    for (int col = 0; col < 4; ++col)
      for (int row = 0; row < 4; ++row) EXPECT_TRUE(std::isfinite(objects.records[0].world[col][row]));
    EXPECT_NEAR(objects.records[0].world[0][0], std::cos(c.applied), 1e-6f);
  }
  // A lamp strength beyond float's range keeps the one it had.
  ASSERT_TRUE(Run("GameObject.SendCommand(0x0200, {id = 'SetHandyLight', lumen = 1e300})"));
  // No earlier command set a strength, so 0.1 is the controller's initial value.
  EXPECT_EQ(player.handyLightLumen, 0.1f);
  ASSERT_TRUE(Run("GameObject.SendCommand(0x0200, {id = 'SetHandyLight', lumen = 2})"));
  EXPECT_EQ(player.handyLightLumen, 2.0f);
}

TEST_F(GameObjectsTest, EnablingMotionsSoundsAndLogic) {
  ASSERT_TRUE(Run(R"(
    Gimmick.AddMotionPath({key = 'FreezerStrong', path = 'motion/fs.gani'})
    GameObject.SendCommand(0x0A03, {id = 'SetEnabled', enabled = true})
    GameObject.SendCommand(0x0A03, {id = 'PostSoundEvent', soundId = 'Play_freezer'})
    GameObject.SendCommand(0x0A03, {id = 'PlayMotion', motionKey = 'Open'})
    GameObject.SendCommand(0x0A01, {id = 'LogicControl', state = 'Chase'})
    GameObject.SendCommand(0x0A00, {id = 'LogicControl', state = 'Kill'})
  )"));
  const GimmickRecord& freezer = objects.records[3];
  EXPECT_TRUE(freezer.enabled && freezer.shown && freezer.effectFlags[0]);
  // The slot passed to the sound hook is the record index.
  EXPECT_EQ(posted, std::vector<std::string>{"3:Play_freezer"});
  EXPECT_EQ(freezer.motionKey, "Open");
  // The script's PlayMotion gave no return flag, and the record goes back to idle by default.
  EXPECT_TRUE(freezer.returnToIdle);
  EXPECT_EQ(objects.records[1].logicStateName, "Chase");
  // Two LogicControl commands were sent, but only one reaches the ghost hook.
  EXPECT_EQ(ghostStates, std::vector<int>{2});
  ASSERT_NE(objects.MotionPath("FreezerStrong"), nullptr);
  objects.PlayMotion(3, "FreezerStrong", false);
  EXPECT_TRUE(objects.records[3].strong && objects.records[3].registeredMotionStarted);

  // With isAll the command applies to every record, whichever id it was sent to, and a missing
  // enabled counts as false.
  ASSERT_TRUE(Run("GameObject.SendCommand(0x0A03, {id = 'SetEnabled', isAll = true})"));
  for (const GimmickRecord& r : objects.records) EXPECT_FALSE(r.enabled) << r.name;
  // Disabling the freezer stops the sound it posted earlier, by the id the hook returned, and
  // forgets it.
  EXPECT_EQ(stopped, std::vector<std::uint32_t>{1});
  EXPECT_TRUE(objects.records[3].playingSounds.empty());
}

}  // namespace
}  // namespace hv::game

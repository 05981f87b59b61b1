#include "game/scripts/entity_bindings.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cstdlib>
#include <memory>
#include <string>

#include "formats/entity/zelk2.h"
#include "formats/params/lua_api.h"
#include "game/scripts/script_host.h"
#include "game/stages/stage.h"
#include "game/stages/stage_content.h"
#include "support/common/log_capture.h"
#include "support/formats/zelk2_writer.h"

namespace hv::game {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// A stage of one data set: a SpotLight "lamp" at (1, 2, 3) with a one-element
// and a two-element property and a Vector3, and a group "box" whose children
// are the lamp and an unnamed entity.
class EntityBindingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::Zelk2Writer w;
    test::Zelk2Entity& tr = w.AddEntity("TransformEntity", 0x101);
    tr.staticProperties.push_back(w.Vectors("transform_translation", {{1, 2, 3, 0}}));
    tr.staticProperties.push_back(w.Vectors("transform_rotation_quat", {{0, 0, 0, 1}}));
    tr.staticProperties.push_back(w.Vectors("transform_scale", {{1, 1, 1, 0}}));
    test::Zelk2Entity& lamp = w.AddEntity("SpotLight", 0x100);
    lamp.staticProperties.push_back(w.Strings("name", {"lamp"}));
    lamp.staticProperties.push_back(w.Refs("transform", {0x101}));
    lamp.staticProperties.push_back(w.Values<float>("power", 8, {2.5f}));
    lamp.staticProperties.push_back(w.Values<std::int32_t>("pair", 4, {7, 9}));
    lamp.staticProperties.push_back(w.Vectors("offset", {{4, 5, 6, 0}}, 14));
    lamp.staticProperties.push_back(w.Vectors("plain", {{4, 5, 6, 7}}, 15));
    lamp.staticProperties.push_back(w.Values<std::uint8_t>("isVisible", 10, {1}));
    w.AddEntity("Data", 0x200);
    test::Zelk2Entity& box = w.AddEntity("Group", 0x300);
    box.staticProperties.push_back(w.Strings("name", {"box"}));
    box.staticProperties.push_back(w.Refs("children", {0x100, 0x200}));
    auto set = std::make_shared<zelk2::DataSetFile>();
    ASSERT_TRUE(set->Load("stage.zelk2", w.Write().bytes));
    stage.id = 7;
    stage.contents.push_back(BuildStageContent(set, "/Assets/stage.fpk"));
    lampEntity = set->FindEntity("lamp");
    boxEntity = set->FindEntity("box");
    ASSERT_NE(lampEntity, nullptr);

    ScriptHost::Hooks hooks;
    hooks.findStage = [this](std::uint32_t id) { return loaded && id == stage.id ? &stage : nullptr; };
    hooks.switchChanged = [this](int kind) { changes.push_back(kind); };
    ASSERT_TRUE(host.Init(std::move(hooks)));
  }

  // Sets global `name` to a handle of `entity`.
  void Expose(const char* name, const zelk2::Entity* entity, std::uint8_t kind = 0) {
    PushEntity(host.Lua().L(), stage, entity, kind);
    lua_setglobal(host.Lua().L(), name);
  }
  bool Run(std::string_view text) { return host.Lua().RunChunk(Bytes(text), "entity.lua"); }

  Stage stage;
  bool loaded = true;
  const zelk2::Entity* lampEntity = nullptr;
  const zelk2::Entity* boxEntity = nullptr;
  ScriptHost host;
  std::vector<int> changes;
};

TEST_F(EntityBindingsTest, HandlesReadNamesPropertiesAndClasses) {
  Expose("lamp", lampEntity);
  Expose("body", lampEntity, 1);
  Expose("box", boxEntity);
  EXPECT_TRUE(Run(R"(
    assert(lamp.name == 'lamp' and tostring(lamp) == 'SpotLight(lamp)' and tostring(body) == 'SpotLightBody(lamp)')
    assert(lamp:GetClassName() == 'SpotLight' and body:GetClassName() == 'SpotLightBody')
    assert(lamp.power == 2.5 and lamp.pair[1] == 7 and lamp.pair[2] == 9 and lamp.missing == nil)
    assert(tostring(lamp.offset) == 'Vector3(4.0000, 5.0000, 6.0000)' and lamp.offset:GetY() == 5)
    assert(lamp.plain.w == 7 and getmetatable(lamp.plain) == nil)
    assert(lamp:IsKindOf('Light') and body:IsKindOf('Light') and lamp:IsKindOf('Entity'))
    assert(body:IsKindOf('SpotLightBody') and not lamp:IsKindOf('SpotLightBody') and not lamp:IsKindOf('Group'))
    assert(lamp:GetDataBody() == body and lamp ~= body)
    local t = lamp.worldTransform
    assert(t.translation.x == 1 and t.translation.z == 3 and t.rotQuat.w == 1 and t.scale.y == 1)
    local c = box:GetChildren()
    assert(c.lamp == lamp and c[1]:GetClassName() == 'Data' and c[2] == nil)
    assert(not Entity.IsNull(lamp) and Entity.IsNull(nil) and Entity.IsNull({}))
  )"));
}

// Entity matrices are in the stage's file coordinates, so a script sees them
// through the stage's placement, where the models are drawn, not through the
// world matrix of its origin. The current stage stands at its own origin.
TEST_F(EntityBindingsTest, WorldTransformUsesThePlacement) {
  stage.origin = glm::translate(glm::mat4(1.0f), glm::vec3(10.0f, 0.0f, 0.0f));
  stage.world = stage.origin;
  stage.placement = glm::mat4(1.0f);
  Expose("lamp", lampEntity);
  EXPECT_TRUE(Run(R"(
    local a, b = lamp.worldTransform, lamp:GetWorldTransform()
    assert(a.translation.x == 1 and a.translation.y == 2 and a.translation.z == 3)
    assert(b.translation.x == 1 and b.translation.y == 2 and b.translation.z == 3)
  )"));
  stage.placement = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 5.0f, 0.0f));
  EXPECT_TRUE(Run("assert(lamp.worldTransform.translation.y == 7 and lamp:GetWorldTransform().translation.y == 7)"));
}

TEST_F(EntityBindingsTest, SwitchesReadOnBodiesAndWriteOnBoth) {
  Expose("lamp", lampEntity);
  Expose("body", lampEntity, 1);
  test::LogCapture log;
  EXPECT_TRUE(Run(R"(
    assert(lamp.isVisible == true and body.isVisible == true)  -- property, then switch
    lamp.isVisible = false
    assert(body.isVisible == false and lamp.isVisible == true)
    lamp.isVisible = false  -- unchanged: no second change
    body.isGeomActive = false
    lamp:Visible()
    lamp.colour = 5
  )"));
  EXPECT_EQ(changes, (std::vector<int>{1, 2, 1}));
  EXPECT_TRUE(log.Contains("body: SpotLight lamp visible = false"));
  EXPECT_TRUE(log.Contains("lua: ignored write SpotLight.colour"));
}

// A handle whose stage unloaded is never followed: null, nil, ignored.
TEST_F(EntityBindingsTest, StaleHandlesAreNull) {
  Expose("lamp", lampEntity);
  Expose("body", lampEntity, 1);
  loaded = false;
  EXPECT_TRUE(Run(R"(
    assert(Entity.IsNull(lamp) and lamp.name == nil and tostring(lamp) == 'Entity(null)')
    lamp.isVisible = false
    assert(lamp:GetClassName() == nil and lamp:IsKindOf('Entity') == false and lamp:GetDataBody() == nil)
    assert(lamp:GetWorldTransform() == nil and next(lamp:GetChildren()) == nil)
  )"));
  EXPECT_TRUE(changes.empty());
  loaded = true;
  EXPECT_TRUE(Run("assert(body.isVisible == true)"));
}

TEST_F(EntityBindingsTest, VectorAndQuatValues) {
  EXPECT_TRUE(Run(R"(
    local v = Vector3(1, 2)
    assert(v.x == 1 and v.y == 2 and v.z == 0 and tostring(v) == 'Vector3(1.0000, 2.0000, 0.0000)')
    assert(tostring(Quat()) == 'Quat(0.0000, 0.0000, 0.0000, 1.0000)' and Quat(1, 2, 3, 4):GetZ() == 3)
  )"));
  lua_State* L = host.Lua().L();
  ASSERT_TRUE(Run("good = Vector3(1, 2, 3) bad = {x = 1, y = 'a', z = 3}"));
  lua_getglobal(L, "good");
  EXPECT_EQ(ReadVector(L, -1), glm::vec3(1, 2, 3));
  lua_getglobal(L, "bad");
  EXPECT_FALSE(ReadVector(L, -1).has_value());
  lua_pushnumber(L, 1);
  EXPECT_FALSE(ReadVector(L, -1).has_value());
  // A NaN, an infinity or a number past the float range names no place.
  ASSERT_TRUE(Run("nan = {x = 0/0, y = 0, z = 0} inf = {x = 0, y = 1/0, z = 0} far = {x = 0, y = 0, z = 1e300}"));
  for (const char* name : {"nan", "inf", "far"}) {
    lua_getglobal(L, name);
    EXPECT_FALSE(ReadVector(L, -1).has_value()) << name;
    lua_pop(L, 1);
  }
  EXPECT_EQ(lua_gettop(L), 3);
  lua_settop(L, 0);
  test::LogCapture log;
  EXPECT_FALSE(Run("local v = Vector3('x')"));
  EXPECT_TRUE(log.Contains("bad argument"));
}

// No script can give a value a finalizer: newproxy is not there and the
// handles' metatable is hidden. A finalizer would run at whatever collection
// step comes next, with the hooks off, and often outside every protected
// call (the engine's own pushes between calls step the collector, as the
// full collection here does): its error would reach Lua's panic, which ends
// the process. So each attempt runs in a child of its own.
TEST_F(EntityBindingsTest, AReplacementScriptCannotSetAFinalizer) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* cases[] = {
      "local p = newproxy(true) getmetatable(p).__gc = function() error('finalizer ran') end",
      "getmetatable(lamp).__gc = function() error('finalizer ran') end lamp = nil",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EXIT(
        {
          Expose("lamp", lampEntity);
          const bool ran = host.Lua().RunModChunk(Bytes(text), "as/qorv/scripts/game_state.lua", "gc");
          lua_gc(host.Lua().L(), LUA_GCCOLLECT, 0);
          Expose("lamp", lampEntity);
          std::_Exit(!ran && Run("assert(lamp.name == 'lamp' and getmetatable(lamp) == false)") ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
  }
}

TEST_F(EntityBindingsTest, TrapExecSeesHandlesOfTheTrap) {
  ASSERT_TRUE(Run(R"(
    s010_trap = { Exec = function(t)
      return t.trapHandle.name == 'lamp' and t.trapBodyHandle:GetClassName() == 'SpotLightBody'
        and t.conditionHandle == nil and t.trapFlagString == 'GEO_TRAP_S_ENTER'
    end }
    box_msg = { OnMessage = function(box, body, sender, message)
      return box.name == 'box' and body:IsKindOf('DataBody') and sender == 'a' and message == 'b'
    end })"));
  EXPECT_EQ(host.CallTrapExec("as/s010_trap.lua", stage, lampEntity, nullptr, TrapFlag::Enter), 1);
  EXPECT_EQ(host.CallOnMessage("box_msg.lua", stage, boxEntity, "a", "b"), 1);
  EXPECT_EQ(lua_gettop(host.Lua().L()), 0);
}

}  // namespace
}  // namespace hv::game

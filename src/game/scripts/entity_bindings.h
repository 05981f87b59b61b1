// The values that cross the Lua boundary: entity handles (metatable
// "hv.Entity"), vectors ("hv.Vector3") and quaternions ("hv.Quat").
//
// A handle holds a stage id, an entity pointer and a kind (0 the entity, 1
// its runtime body). It owns nothing: on every use the stage is looked up
// again through the EntityHost, and the pointer is only followed once it is
// found among that loaded stage's entities. A handle whose stage unloaded is
// therefore null ("Entity(null)", name nil, writes ignored), never a dangling
// read. A script cannot reach the handles' metatable (getmetatable gives
// false), so it cannot give handles a finalizer. Main thread only.
#pragma once

#include <cstdint>
#include <optional>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "game/scripts/lua_state.h"

namespace hv::zelk2 {
struct Entity;
class DataSetFile;
}  // namespace hv::zelk2

namespace hv::game {

class Stage;

// How the entity bindings reach the game.
class EntityHost {
 public:
  virtual ~EntityHost() = default;
  // The loaded stage with that id, or null.
  virtual Stage* FindStage(std::uint32_t stageId) = 0;
  // A script changed switch `kind` (0 enable, 1 visible, 2 geometry).
  virtual void BodyChanged(Stage& stage, const zelk2::Entity& entity, int kind) = 0;
  virtual void RegisterMessageBox(Stage& stage, const zelk2::Entity& entity) = 0;
};

struct EntityHandle {
  std::uint32_t stageId = 0;
  const zelk2::Entity* entity = nullptr;
  std::uint8_t kind = 0;  // 0 the entity, 1 its data body
};

// A handle found again in its loaded stage; every member null when not.
struct ResolvedEntity {
  EntityHandle* handle = nullptr;
  Stage* stage = nullptr;
  const zelk2::DataSetFile* dataSet = nullptr;
  const zelk2::Entity* entity = nullptr;  // set only when found among the stage's entities
};

void RegisterEntityBindings(LuaState& lua, EntityHost& host);

// Pushes a handle, or nil for a null entity.
void PushEntity(lua_State* L, const Stage& stage, const zelk2::Entity* entity, std::uint8_t kind);
EntityHandle* ToEntity(lua_State* L, int index);
// True unless the value is a handle whose stage is loaded.
bool IsNullEntity(lua_State* L, int index);
ResolvedEntity ResolveEntity(lua_State* L, int index);

void PushVector3(lua_State* L, const glm::vec3& v);
void PushQuat(lua_State* L, const glm::quat& q);
// A table whose fields x, y and z are all numbers; none otherwise.
std::optional<glm::vec3> ReadVector(lua_State* L, int index);
// {translation = Vector3, rotQuat = Quat, scale = Vector3} of the matrix.
void PushTransform(lua_State* L, const glm::mat4& m);

}  // namespace hv::game

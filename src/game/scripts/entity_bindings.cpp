/*
 * Gives Lua scripts access to the entities of loaded stages and to vector and quaternion values.
 * An entity reaches Lua as a userdata handle with a stage id, a raw pointer and a kind, where kind
 * 1 is the entity's body. Entity methods look the handle up again through the host kept in the
 * registry, so a handle whose stage has gone behaves as null. Reads fall through from methods to
 * fixed names, body switches and data set properties, while writes reach only the switches.
 * RegisterEntityBindings must run before anything is pushed, because it creates the metatables and
 * stores the host.
 */
#include "game/scripts/entity_bindings.h"

#include <array>
#include <cmath>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <glm/gtx/matrix_decompose.hpp>

#include "core/log.h"
#include "formats/entity/zelk2.h"
#include "formats/params/lua_api.h"
#include "game/stages/stage.h"
#include "game/stages/stage_content.h"

namespace hv::game {

namespace {

// All four are keys in the Lua registry: the first holds the host's address, the others the
// metatables.
constexpr const char* kHostKey = "hv.EntityHost";
constexpr const char* kEntityMeta = "hv.Entity";
constexpr const char* kVectorMeta = "hv.Vector3";
constexpr const char* kQuatMeta = "hv.Quat";

// Gives null when no host was registered, as the missing field is nil and has no userdata address.
// Callers test for that.
EntityHost* HostOf(lua_State* L) {
  lua_getfield(L, LUA_REGISTRYINDEX, kHostKey);
  auto* host = static_cast<EntityHost*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return host;
}

// A SpotLight handle reads "SpotLight" with kind 0 and "SpotLightBody" with kind 1.
std::string ClassText(const EntityHandle& handle, const zelk2::Entity& entity) {
  std::string name(entity.className);
  if (handle.kind == 1) name += "Body";
  return name;
}

// The length is passed along, so a zero byte inside the text does not cut it short.
void PushStdString(lua_State* L, const std::string& text) { lua_pushlstring(L, text.data(), text.size()); }

// A table of the first `count` of the fields x, y, z, w, with the metatable
// `meta` from the registry, or none when it is null.
void PushComponents(lua_State* L, const std::array<float, 4>& v, int count, const char* meta) {
  static constexpr const char* kKeys[] = {"x", "y", "z", "w"};
  lua_createtable(L, 0, count);
  for (int i = 0; i < count; ++i) {
    lua_pushnumber(L, v[static_cast<std::size_t>(i)]);
    lua_setfield(L, -2, kKeys[i]);
  }
  if (!meta) return;
  luaL_getmetatable(L, meta);
  lua_setmetatable(L, -2);
}

// --- property values -----------------------------------------------------------------

void PushPropertyElement(lua_State* L, const Stage& stage, const zelk2::DataSetFile& set,
                         const zelk2::Property& p, std::size_t i) {
  using namespace zelk2;
  // Pushes one value or none at all. None means the element has no script form or its reference
  // leads nowhere, and PushProperty notices this by the unchanged stack top.
  switch (p.type) {
    case kI8: lua_pushnumber(L, p.GetI8(i)); return;
    case kU8: lua_pushnumber(L, p.GetU8(i)); return;
    case kI16: lua_pushnumber(L, p.GetI16(i)); return;
    case kU16: lua_pushnumber(L, p.GetU16(i)); return;
    case kI32: lua_pushnumber(L, p.GetI32(i)); return;
    case kU32: lua_pushnumber(L, p.GetU32(i)); return;
    // 64-bit values go through double and are exact only up to 2^53: 9007199254740993 arrives as
    // 9007199254740992.
    case kU64: lua_pushnumber(L, static_cast<double>(p.GetU64(i))); return;
    // The raw 64 bits are read unsigned and then taken as signed, so all bits set gives -1.
    case kI64: lua_pushnumber(L, static_cast<double>(static_cast<std::int64_t>(p.GetU64(i)))); return;
    case kF32: lua_pushnumber(L, p.GetF32(i)); return;
    case kF64: lua_pushnumber(L, p.GetF64(i)); return;
    case kBool: lua_pushboolean(L, p.GetU8(i) != 0); return;
    case kString:
    case kPath:
    case kFilePtr: PushStdString(L, set.StringElement(p, i)); return;
    case kEntityPtr:
    case kEntityHandle:
    case kEntityLink:
      if (const Entity* target = set.ResolveEntityRef(p, i)) PushEntity(L, stage, target, 0);
      return;
    default:
      break;
  }
  // Four-float elements: read through the element width, 0 past it.
  const auto f = [&](std::size_t k) {
    // With 12-byte elements, y of element 2 lies at 2 * 12 + 4 = 28. Asking such an element for a
    // fourth float gives 0 rather than the x of the next element.
    const std::size_t at = i * p.width + k * 4;
    if (p.width < (k + 1) * 4 || at + 4 > p.data.size()) return 0.0f;
    float value = 0.0f;
    // Copied byte by byte because the offset need not be aligned for a float.
    std::memcpy(&value, p.data.data() + at, 4);
    return value;
  };
  switch (p.type) {
    case kVec3:
    case kColor: PushVector3(L, {f(0), f(1), f(2)}); return;
    // The data holds x, y, z, w, but this constructor takes w first.
    case kQuat: PushQuat(L, glm::quat(f(3), f(0), f(1), f(2))); return;
    case kVec4:
    case kVector2:
      // These become plain tables without methods. An element of 8 bytes still gets z and w, both
      // 0.
      PushComponents(L, {f(0), f(1), f(2), f(3)}, 4, nullptr);
      return;
    default:
      return;  // no script form: no value
  }
}

void PushProperty(lua_State* L, const Stage& stage, const zelk2::DataSetFile& set, const zelk2::Property& p) {
  const std::size_t count = p.Count();
  // A single element outside a container is pushed bare; an empty or longer property becomes a
  // table. Either way exactly one value is left on the stack.
  if (p.container == 0 && count == 1) {
    const int top = lua_gettop(L);
    PushPropertyElement(L, stage, set, p, 0);
    if (lua_gettop(L) == top) lua_pushnil(L);
    return;
  }
  // Only a size hint, capped so that a large count does not reserve a huge table up front; the
  // table still grows as needed.
  lua_createtable(L, 0, static_cast<int>(std::min<std::size_t>(count, 1024)));
  int sequence = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const int top = lua_gettop(L);
    PushPropertyElement(L, stage, set, p, i);
    // An element without a value uses up no number, so the sequence has no holes. If only elements
    // 0 and 2 of three give a value, they land at 1 and 2.
    if (lua_gettop(L) == top) continue;
    if (p.container == 2) {
      const std::string key = set.MapKey(p, i);
      lua_setfield(L, -2, key.c_str());
    } else {
      lua_rawseti(L, -2, ++sequence);
    }
  }
}

// --- entity methods ------------------------------------------------------------------

void SetEntitySwitch(lua_State* L, const ResolvedEntity& r, int kind, bool value) {
  EntitySwitchRecord& record = r.stage->EntitySwitches(r.entity);
  bool& slot = kind == 0 ? record.enable : kind == 1 ? record.visible : record.geom;
  // The host hears only of real changes. The record is written before the call, so the host finds
  // the new value when it looks.
  if (slot == value) return;
  slot = value;
  if (EntityHost* host = HostOf(L)) host->BodyChanged(*r.stage, *r.entity, kind);
}

int GetDataBody(lua_State* L) {
  const ResolvedEntity r = ResolveEntity(L, 1);
  // Returning no values reads as nil in the script.
  if (!r.entity) return 0;
  // The body is the same entity pointer under kind 1; no separate object is made.
  PushEntity(L, *r.stage, r.entity, 1);
  return 1;
}

int GetChildren(lua_State* L) {
  const ResolvedEntity r = ResolveEntity(L, 1);
  lua_newtable(L);
  // A script can always loop over the result: a null handle, or an entity with neither property,
  // gives an empty table.
  if (!r.entity) return 1;
  const zelk2::Property* p = r.dataSet->FindProperty(*r.entity, "children");
  if (!p) p = r.dataSet->FindProperty(*r.entity, "members");
  if (!p) return 1;
  int sequence = 0;
  for (std::size_t i = 0; i < p->Count(); ++i) {
    const zelk2::Entity* child = r.dataSet->ResolveEntityRef(*p, i);
    if (!child) continue;
    PushEntity(L, *r.stage, child, 0);
    const std::string name = r.dataSet->EntityName(*child);
    // Unnamed children are numbered from 1 and named ones are stored under their name. Of two
    // children with the same name the later one stays.
    if (name.empty()) {
      lua_rawseti(L, -2, ++sequence);
    } else {
      lua_setfield(L, -2, name.c_str());
    }
  }
  return 1;
}

bool KindOf(const EntityHandle& handle, const zelk2::Entity& entity, std::string_view name) {
  const std::string_view cls = entity.className;
  if (name == cls) return true;
  // For a body the class name plus "Body" matches too: "SpotLightBody" has 9 + 4 characters,
  // starts with the class and ends in "Body". The length test comes first so that both substr
  // calls stay in range.
  if (handle.kind == 1 && name.size() == cls.size() + 4 && name.substr(0, cls.size()) == cls &&
      name.substr(cls.size()) == "Body") {
    return true;
  }
  if (name == "Data" || name == "Entity") return true;
  if (name == "DataBody" && handle.kind == 1) return true;
  // The kind is not looked at here, so the body of a spot light is a "Light" as well.
  if (name == "Light") return cls == "SpotLight" || cls == "PointLight";
  return false;
}

int IsKindOf(lua_State* L) {
  const char* name = luaL_checkstring(L, 2);
  // The class name is read only from an entity found in its loaded stage.
  const ResolvedEntity r = ResolveEntity(L, 1);
  // A null handle is of no kind, and KindOf is not called for it.
  lua_pushboolean(L, r.entity && KindOf(*r.handle, *r.entity, name));
  return 1;
}

int GetWorldTransform(lua_State* L) {
  const ResolvedEntity r = ResolveEntity(L, 1);
  if (!r.entity) return 0;
  // The stage's placement goes on the left, so the entity is first placed within its stage and
  // then moved along with the stage.
  PushTransform(L, r.stage->placement * r.dataSet->WorldTransform(*r.entity));
  return 1;
}

int Visible(lua_State* L) {
  const ResolvedEntity r = ResolveEntity(L, 1);
  if (r.entity) SetEntitySwitch(L, r, 1, true);
  return 0;
}

int Invisible(lua_State* L) {
  const ResolvedEntity r = ResolveEntity(L, 1);
  if (r.entity) SetEntitySwitch(L, r, 1, false);
  return 0;
}

int SetupMessageBox(lua_State* L) {
  const ResolvedEntity r = ResolveEntity(L, 1);
  if (r.entity) {
    if (EntityHost* host = HostOf(L)) host->RegisterMessageBox(*r.stage, *r.entity);
  }
  return 0;
}

int GetClassName(lua_State* L) {
  const ResolvedEntity r = ResolveEntity(L, 1);
  if (!r.entity) return 0;
  PushStdString(L, ClassText(*r.handle, *r.entity));
  return 1;
}

// --- metamethods ---------------------------------------------------------------------

int SwitchKindOf(std::string_view key) {
  // These numbers are the same ones SetEntitySwitch takes and passes on to the host, so the three
  // places have to change together.
  if (key == "enable") return 0;
  if (key == "isVisible") return 1;
  if (key == "isGeomActive") return 2;
  return -1;
}

// The order of the lookups decides which meaning of a key wins: a method hides a property of the
// same name, and so do "worldTransform" and "name".
int EntityIndex(lua_State* L) {
  const char* key = luaL_checkstring(L, 2);
  if (lua_getmetatable(L, 1)) {
    lua_getfield(L, -1, "methods");
    lua_getfield(L, -1, key);
    // Only the top value is returned; Lua drops the two tables left under it.
    if (!lua_isnil(L, -1)) return 1;
    // Takes off the nil, the methods table and the metatable, so the stack is as before for what
    // follows.
    lua_pop(L, 3);
  }
  const ResolvedEntity r = ResolveEntity(L, 1);
  if (!r.entity) return 0;
  const std::string_view k = key;
  if (k == "worldTransform") {
    PushTransform(L, r.stage->placement * r.dataSet->WorldTransform(*r.entity));
    return 1;
  }
  if (k == "name") {
    PushStdString(L, r.dataSet->EntityName(*r.entity));
    return 1;
  }
  // Only a body handle reads the switches. On a kind 0 handle "enable" goes on to the data set and
  // gives the stored property.
  if (r.handle->kind == 1) {
    if (const int kind = SwitchKindOf(k); kind >= 0) {
      const EntitySwitchRecord& record = r.stage->EntitySwitches(r.entity);
      lua_pushboolean(L, kind == 0 ? record.enable : kind == 1 ? record.visible : record.geom);
      return 1;
    }
  }
  const zelk2::Property* p = r.dataSet->FindProperty(*r.entity, k);
  if (!p) return 0;
  const int top = lua_gettop(L);
  PushProperty(L, *r.stage, *r.dataSet, *p);
  return lua_gettop(L) - top;
}

int EntityNewIndex(lua_State* L) {
  const char* key = luaL_checkstring(L, 2);
  const ResolvedEntity r = ResolveEntity(L, 1);
  if (!r.entity) return 0;
  // This follows Lua's idea of truth: nil and false are false, but the number 0 is true.
  const bool value = lua_toboolean(L, 3) != 0;
  // The kind is not checked for writes, so a switch can be set through the entity's own handle as
  // well as through its body.
  if (const int kind = SwitchKindOf(key); kind >= 0) {
    SetEntitySwitch(L, r, kind, value);
    return 0;
  }
  LogDebug("lua: ignored write {}.{}", ClassText(*r.handle, *r.entity), key);
  return 0;
}

// Each push makes a new userdata, so two handles to one entity are different objects and need this
// comparison. An entity and its body differ in kind and are not equal. No stage is looked up, so
// handles to an unloaded stage still compare.
int EntityEq(lua_State* L) {
  const EntityHandle* a = ToEntity(L, 1);
  const EntityHandle* b = ToEntity(L, 2);
  lua_pushboolean(L, a && b && a->stageId == b->stageId && a->entity == b->entity && a->kind == b->kind);
  return 1;
}

int EntityToString(lua_State* L) {
  const ResolvedEntity r = ResolveEntity(L, 1);
  if (!r.entity) {
    lua_pushliteral(L, "Entity(null)");
    return 1;
  }
  PushStdString(L, fmt::format("{}({})", ClassText(*r.handle, *r.entity), r.dataSet->EntityName(*r.entity)));
  return 1;
}

int EntityIsNull(lua_State* L) {
  lua_pushboolean(L, IsNullEntity(L, 1));
  return 1;
}

// --- Vector3 and Quat ----------------------------------------------------------------

float FieldNumber(lua_State* L, int index, const char* key, float fallback) {
  lua_getfield(L, index, key);
  // lua_isnumber also takes a string that reads as a number, so "1.5" gives 1.5. Anything else
  // gives the fallback.
  const float value = lua_isnumber(L, -1) ? static_cast<float>(lua_tonumber(L, -1)) : fallback;
  lua_pop(L, 1);
  return value;
}

// GetX, GetY, GetZ: the field named by upvalue 1.
int GetComponent(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_gettable(L, 1);
  return 1;
}

// Argument 1 is the global table itself, handed in by __call, so the components start at 2. A
// missing one is 0.
int NewVector3(lua_State* L) {
  const glm::vec3 v(static_cast<float>(luaL_optnumber(L, 2, 0)), static_cast<float>(luaL_optnumber(L, 3, 0)),
                    static_cast<float>(luaL_optnumber(L, 4, 0)));
  PushVector3(L, v);
  return 1;
}

int NewQuat(lua_State* L) {
  const float x = static_cast<float>(luaL_optnumber(L, 2, 0));
  const float y = static_cast<float>(luaL_optnumber(L, 3, 0));
  const float z = static_cast<float>(luaL_optnumber(L, 4, 0));
  // w defaults to 1, which makes Quat() the identity rotation.
  const float w = static_cast<float>(luaL_optnumber(L, 5, 1));
  PushQuat(L, glm::quat(w, x, y, z));
  return 1;
}

int Vector3ToString(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  PushStdString(L, fmt::format("Vector3({:.4f}, {:.4f}, {:.4f})", FieldNumber(L, 1, "x", 0),
                               FieldNumber(L, 1, "y", 0), FieldNumber(L, 1, "z", 0)));
  return 1;
}

int QuatToString(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  PushStdString(L, fmt::format("Quat({:.4f}, {:.4f}, {:.4f}, {:.4f})", FieldNumber(L, 1, "x", 0),
                               FieldNumber(L, 1, "y", 0), FieldNumber(L, 1, "z", 0), FieldNumber(L, 1, "w", 0)));
  return 1;
}

void RegisterValueType(lua_State* L, const char* global, const char* meta, lua_CFunction constructor,
                       lua_CFunction toString) {
  luaL_newmetatable(L, meta);
  lua_pushcfunction(L, toString);
  lua_setfield(L, -2, "__tostring");
  lua_createtable(L, 0, 3);
  // One C function serves all three getters; each closure carries its own field name as upvalue 1.
  for (const char* key : {"x", "y", "z"}) {
    lua_pushstring(L, key);
    lua_pushcclosure(L, GetComponent, 1);
    lua_setfield(L, -2, key[0] == 'x' ? "GetX" : key[0] == 'y' ? "GetY" : "GetZ");
  }
  // Asked only for keys the value table lacks. x, y and z are stored in the table itself, so plain
  // field reads do not come here.
  lua_setfield(L, -2, "__index");
  lua_pop(L, 1);

  // The global is an empty table whose metatable has __call, which is what lets a script write
  // Vector3(1, 2, 3).
  lua_newtable(L);
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, constructor);
  lua_setfield(L, -2, "__call");
  lua_setmetatable(L, -2);
  lua_setglobal(L, global);
}

}  // namespace

void PushEntity(lua_State* L, const Stage& stage, const zelk2::Entity* entity, std::uint8_t kind) {
  if (!entity) {
    lua_pushnil(L);
    return;
  }
  // The memory belongs to Lua and no destructor runs when it is collected, so EntityHandle must
  // stay a plain type that owns nothing.
  auto* handle = static_cast<EntityHandle*>(lua_newuserdata(L, sizeof(EntityHandle)));
  *handle = EntityHandle{stage.id, entity, kind};
  luaL_getmetatable(L, kEntityMeta);
  lua_setmetatable(L, -2);
}

EntityHandle* ToEntity(lua_State* L, int index) {
  // lua_getmetatable pushes nothing when it fails, so this early return leaves the stack as it
  // was. It also ignores the __metatable field that hides the table from scripts.
  if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index)) return nullptr;
  luaL_getmetatable(L, kEntityMeta);
  // The userdata is taken for a handle only if it bears this very metatable; the cast below relies
  // on that.
  const bool same = lua_rawequal(L, -1, -2) != 0;
  lua_pop(L, 2);
  return same ? static_cast<EntityHandle*>(lua_touserdata(L, index)) : nullptr;
}

bool IsNullEntity(lua_State* L, int index) {
  const EntityHandle* handle = ToEntity(L, index);
  // A value that is no entity handle at all counts as null too.
  if (!handle || !handle->entity) return true;
  EntityHost* host = HostOf(L);
  // Asks only whether the stage is still found; ResolveEntity also requires the entity to be in
  // one of its contents.
  return !host || !host->FindStage(handle->stageId);
}

// entity is set last, so a caller that finds it non-null may use handle, stage and dataSet without
// further tests. On failure handle or stage may already be filled in while entity is still null.
ResolvedEntity ResolveEntity(lua_State* L, int index) {
  ResolvedEntity r;
  r.handle = ToEntity(L, index);
  if (!r.handle || !r.handle->entity) return r;
  EntityHost* host = HostOf(L);
  if (!host) return r;
  r.stage = host->FindStage(r.handle->stageId);
  if (!r.stage) return r;
  // The pointer is compared with the stage's entity arrays, never followed,
  // until it is found there.
  const StageContent* content = r.stage->FindContentOfEntity(r.handle->entity);
  if (!content) return r;
  r.dataSet = content->dataSet.get();
  r.entity = r.handle->entity;
  return r;
}

void PushVector3(lua_State* L, const glm::vec3& v) { PushComponents(L, {v.x, v.y, v.z, 0.0f}, 3, kVectorMeta); }

void PushQuat(lua_State* L, const glm::quat& q) { PushComponents(L, {q.x, q.y, q.z, q.w}, 4, kQuatMeta); }

std::optional<glm::vec3> ReadVector(lua_State* L, int index) {
  if (!lua_istable(L, index)) return std::nullopt;
  // The pushes below would shift a negative index, so it is made absolute first: -1 with 5 values
  // on the stack becomes 5.
  const int t = index > 0 ? index : lua_gettop(L) + index + 1;
  lua_getfield(L, t, "x");
  lua_getfield(L, t, "y");
  lua_getfield(L, t, "z");
  std::optional<glm::vec3> out;
  // Stricter than FieldNumber: a string such as "1" is refused, and a single bad field means no
  // vector at all.
  if (lua_type(L, -3) == LUA_TNUMBER && lua_type(L, -2) == LUA_TNUMBER && lua_type(L, -1) == LUA_TNUMBER) {
    const glm::vec3 v(static_cast<float>(lua_tonumber(L, -3)), static_cast<float>(lua_tonumber(L, -2)),
                      static_cast<float>(lua_tonumber(L, -1)));
    // A NaN, or a number past the float range, names no place.
    if (std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) out = v;
  }
  lua_pop(L, 3);
  return out;
}

void PushTransform(lua_State* L, const glm::mat4& m) {
  glm::vec3 scale(1.0f), translation(0.0f), skew(0.0f);
  glm::vec4 perspective(0.0f);
  glm::quat rotation(1.0f, 0.0f, 0.0f, 0.0f);
  if (!glm::decompose(m, scale, rotation, translation, skew, perspective)) {
    // Only a matrix whose last element is 0 fails; give the identity parts.
    scale = glm::vec3(1.0f);
    rotation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    translation = glm::vec3(0.0f);
  }
  // Skew and perspective are dropped; a script sees only the translation, the rotation and the
  // scale.
  lua_createtable(L, 0, 3);
  PushVector3(L, translation);
  lua_setfield(L, -2, "translation");
  PushQuat(L, rotation);
  lua_setfield(L, -2, "rotQuat");
  PushVector3(L, scale);
  lua_setfield(L, -2, "scale");
}

void RegisterEntityBindings(LuaState& lua, EntityHost& host) {
  lua_State* L = lua.L();
  if (!L) return;
  // Only the address is stored, so the host has to outlive every script call that uses an entity.
  lua_pushlightuserdata(L, &host);
  lua_setfield(L, LUA_REGISTRYINDEX, kHostKey);

  luaL_newmetatable(L, kEntityMeta);
  const luaL_Reg methods[] = {
      {"GetDataBodyWithReferrer", GetDataBody},
      {"GetDataBody", GetDataBody},
      {"GetChildren", GetChildren},
      {"IsKindOf", IsKindOf},
      {"GetWorldTransform", GetWorldTransform},
      {"Visible", Visible},
      {"Invisible", Invisible},
      {"SetupMessageBox", SetupMessageBox},
      {"GetClassName", GetClassName},
  };
  const luaL_Reg metamethods[] = {
      {"__index", EntityIndex},
      {"__newindex", EntityNewIndex},
      {"__eq", EntityEq},
      {"__tostring", EntityToString},
  };
  // Expects the table to fill on top of the stack and leaves it there.
  const auto setFunctions = [L](std::span<const luaL_Reg> list) {
    for (const luaL_Reg& m : list) {
      lua_pushcfunction(L, m.func);
      lua_setfield(L, -2, m.name);
    }
  };
  lua_createtable(L, 0, static_cast<int>(std::size(methods)));
  setFunctions(methods);
  // EntityIndex looks for the table under this name. Storing it also takes it off the stack, so
  // the metatable is on top again and the next call fills that one.
  lua_setfield(L, -2, "methods");
  setFunctions(metamethods);
  // Hidden from scripts: getmetatable gives false. A __gc set on it would
  // run, unbounded and perhaps outside every protected call, whenever a
  // handle is collected (see OpenRestrictedLibraries on newproxy).
  lua_pushboolean(L, 0);
  lua_setfield(L, -2, "__metatable");
  lua_pop(L, 1);

  const LuaState::FunctionEntry entity[] = {{"IsNull", EntityIsNull}, {nullptr, nullptr}};
  lua.RegisterFunctions("Entity", entity);

  RegisterValueType(L, "Vector3", kVectorMeta, NewVector3, Vector3ToString);
  RegisterValueType(L, "Quat", kQuatMeta, NewQuat, QuatToString);
}

}  // namespace hv::game

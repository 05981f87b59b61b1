#include "mods/lua/mod_lua.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "formats/params/lua_api.h"
#include "formats/params/parameter_tables.h"
#include "mods/lua/metered_strings.h"
#include "mods/lua/metered_tables.h"
#include "platform/cpu_time.h"

namespace hv {

namespace {

constexpr std::string_view kEventNames[ModLua::kEventCount] = {"FloorEnter", "StepChange", "Tick", "Message"};
constexpr const char* kBudgetReason = "instruction budget exceeded (an endless loop?)";
constexpr const char* kMemoryReason = "out of memory (the mods' limit is 64 MB)";
constexpr const char* kOffSuffix = "; this mod's hooks are off until the next start";
constexpr const char* kLogFullSuffix = " (further Mod.Log output of this mod is not written)";
constexpr std::size_t kFloorNameBytes = 63;

// The state's own functions a mod gets as they are (pcall and xpcall already
// carry the sticky budget).
constexpr const char* kSharedFunctions[] = {"assert", "error",    "ipairs",   "next",     "pairs",  "pcall",
                                            "rawequal", "rawget", "rawset",   "select",   "tonumber", "tostring",
                                            "type",   "unpack",   "xpcall",   "setmetatable"};
constexpr const char* kCopiedLibraries[] = {LUA_STRLIBNAME, LUA_TABLIBNAME, LUA_MATHLIBNAME, LUA_COLIBNAME};
constexpr const char* kOsFunctions[] = {"clock", "time", "date", "difftime"};

// getmetatable for mods: a table's metatable, or its "__metatable" field when
// it has one; nil for anything else, so the strings' shared metatable (and the
// state's string table behind it) stays out of reach.
int SafeGetmetatable(lua_State* L) {
  if (lua_type(L, 1) != LUA_TTABLE || !lua_getmetatable(L, 1)) {
    lua_pushnil(L);
    return 1;
  }
  lua_pushliteral(L, "__metatable");
  lua_rawget(L, -2);
  if (lua_isnil(L, -1)) lua_pop(L, 1);
  return 1;
}

void OpenLibrary(lua_State* L, lua_CFunction open, const char* name) {
  lua_pushcfunction(L, open);
  lua_pushstring(L, name);
  lua_call(L, 1, 0);
}

// Pushes a fresh table holding every entry of the global table `name` (empty
// when there is none).
void PushLibraryCopy(lua_State* L, const char* name) {
  lua_newtable(L);
  const int copy = lua_gettop(L);
  lua_getfield(L, LUA_GLOBALSINDEX, name);
  if (lua_istable(L, -1)) {
    const int source = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, source) != 0) {
      lua_pushvalue(L, -2);
      lua_insert(L, -2);
      lua_rawset(L, copy);
    }
  }
  lua_settop(L, copy);
}

std::string_view Text(lua_State* L, int index) {
  std::size_t len = 0;
  const char* text = lua_tolstring(L, index, &len);
  return {text, len};
}

void AppendCapped(std::string& out, std::string_view text) {
  if (out.size() < ModLua::kLogTextBytes) out.append(text.substr(0, ModLua::kLogTextBytes - out.size()));
}

}  // namespace

struct ModLua::Load {
  ModLua* self;
  std::size_t index;
  std::string chunkName;
  std::span<const std::uint8_t> source;
  bool ran = false;
};

struct ModLua::Delivery {
  ModLua* self;
  std::size_t index;
  Event event;
  PushArguments push;
  const void* arguments;
};

std::string_view ModLua::EventName(int index) {
  return index >= 0 && index < kEventCount ? kEventNames[index] : std::string_view();
}

ModLua::ModLua(LogSink sink) : sink_(std::move(sink)) {
  L_ = lua_newstate(&Allocate, this);
  if (!L_) return;
  const auto install = [](lua_State* L) {
    Of(L).InstallSandbox();
    return 0;
  };
  if (lua_cpcall(L_, install, nullptr) != 0) {
    lua_close(L_);
    L_ = nullptr;
    return;
  }
  lua_sethook(L_, &CountHook, LUA_MASKCOUNT | LUA_MASKCALL, kHookInterval);
}

ModLua::~ModLua() {
  if (L_) lua_close(L_);
}

ModLua& ModLua::Of(lua_State* L) {
  void* self = nullptr;
  lua_getallocf(L, &self);
  return *static_cast<ModLua*>(self);
}

void* ModLua::Allocate(void* selfPointer, void* block, std::size_t oldSize, std::size_t newSize) {
  return static_cast<ModLua*>(selfPointer)->heap_.Resize(block, oldSize, newSize, true);
}

// The position is that of the nearest script function at `level` or above:
// C functions between (table.sort calling its comparison) have none.
void ModLua::RaiseBudget(lua_State* L, int level) {
  constexpr int kLevelsSearched = 32;
  for (int up = level; up < level + kLevelsSearched; ++up) {
    lua_Debug ar;
    if (!lua_getstack(L, up, &ar)) break;
    if (lua_getinfo(L, "l", &ar) != 0 && ar.currentline > 0) {
      level = up;
      break;
    }
  }
  luaL_where(L, level);
  lua_pushstring(L, kBudgetReason);
  lua_concat(L, 2);
  lua_error(L);
}

bool ModLua::OverBudget() {
  if (instructions_ > kInstructionBudget) return true;
  const std::uint64_t now = ThreadCpuNanoseconds();
  if (now - callStartCpuNs_ <= kCpuLimitNs) return false;
  // Time spent is budget spent: from here on the call stays over it.
  instructions_ = kInstructionBudget + 1;
  return true;
}

// A count event runs inside the Lua function being counted, so level 0 is the
// script's position; a call event runs in the function being called, so the
// caller (level 1) is. Calls are not charged: they only give C functions that
// call others in a loop (table.foreach) a point where the clock is read.
// The host's own protected entries (a load, a delivery, a release) raise call
// events too; between a mod's calls the counters are the last call's, so
// nothing is judged there.
void ModLua::CountHook(lua_State* L, lua_Debug* ar) {
  ModLua& self = Of(L);
  if (!self.inCall_) return;
  if (ar->event == LUA_HOOKCOUNT) {
    self.instructions_ += kHookInterval;
    self.callsSinceClock_ = 0;
    if (self.OverBudget()) RaiseBudget(L, 0);
    self.CollectBeforeTheLimit(L);
    return;
  }
  if (++self.callsSinceClock_ < kCallsPerClockCheck) return;
  self.callsSinceClock_ = 0;
  if (self.OverBudget()) RaiseBudget(L, 1);
}

// The heap's collection rule (LuaHeap::CollectionDue), run here, between
// instructions, where Lua allows a collection.
void ModLua::CollectBeforeTheLimit(lua_State* L) {
  if (!heap_.CollectionDue(0)) return;
  lua_gc(L, LUA_GCCOLLECT, 0);
  heap_.heldAfterCollection = heap_.bytesInUse;
}

bool IsModLuaState(lua_State* L) { return lua_getallocf(L, nullptr) == &ModLua::Allocate; }

void ChargeBudget(lua_State* L, std::uint64_t units) {
  if (!IsModLuaState(L)) {
    ChargeStateBudget(L, units);
    return;
  }
  ModLua& self = ModLua::Of(L);
  const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - self.instructions_;
  self.instructions_ += std::min(units, room);
  if (self.instructions_ > ModLua::kInstructionBudget) ModLua::RaiseBudget(L, 1);
}

// pcall, xpcall and coroutine.resume catch every error, the budget's too; once
// the budget is spent inside them they raise it again in their caller, so a
// script cannot go on by catching it.
int ModLua::StickyBudget(lua_State* L) {
  const int results = lua_tocfunction(L, lua_upvalueindex(1))(L);
  if (Of(L).instructions_ > kInstructionBudget) RaiseBudget(L, 1);
  return results;
}

// xpcall with its message handler behind a guard: the handler runs only while
// the budget lasts, and then with the hook counting it as usual.
int ModLua::StickyXpcall(lua_State* L) {
  if (lua_isfunction(L, 2)) {
    lua_pushvalue(L, 2);
    lua_pushcclosure(L, GuardedHandler, 1);
    lua_replace(L, 2);
  }
  return StickyBudget(L);
}

// Lua calls a message handler where the error was raised; for the budget
// error that is inside the count hook, where hooks are off. Once the budget
// is spent the error goes on as it is, without the script's handler.
int ModLua::GuardedHandler(lua_State* L) {
  if (Of(L).instructions_ > kInstructionBudget) return lua_gettop(L);
  const int arguments = lua_gettop(L);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, arguments, LUA_MULTRET);
  return lua_gettop(L);
}

void ModLua::InstallSandbox() {
  lua_State* L = L_;
  game::OpenRestrictedLibraries(L);
  OpenLibrary(L, luaopen_os, LUA_OSLIBNAME);
  InstallMeteredStrings(L);
  InstallMeteredTables(L);
  WrapCFunction(L, LUA_GLOBALSINDEX, "pcall", StickyBudget);
  WrapCFunction(L, LUA_GLOBALSINDEX, "xpcall", StickyXpcall);
  lua_getfield(L, LUA_GLOBALSINDEX, LUA_COLIBNAME);
  if (lua_istable(L, -1)) WrapCFunction(L, lua_gettop(L), "resume", StickyBudget);
  lua_pop(L, 1);
}

void ModLua::BuildEnvironment(std::size_t index) {
  lua_State* L = L_;
  lua_createtable(L, 0, 32);
  const int env = lua_gettop(L);
  for (const char* name : kSharedFunctions) {
    lua_getfield(L, LUA_GLOBALSINDEX, name);
    lua_setfield(L, env, name);
  }
  lua_pushcfunction(L, SafeGetmetatable);
  lua_setfield(L, env, "getmetatable");
  lua_pushliteral(L, "Lua 5.1");
  lua_setfield(L, env, "_VERSION");
  for (const char* name : kCopiedLibraries) {
    PushLibraryCopy(L, name);
    lua_setfield(L, env, name);
  }
  lua_newtable(L);
  lua_getfield(L, LUA_GLOBALSINDEX, LUA_OSLIBNAME);
  if (lua_istable(L, -1)) {
    for (const char* name : kOsFunctions) {
      lua_getfield(L, -1, name);
      lua_setfield(L, -3, name);
    }
  }
  lua_pop(L, 1);
  lua_setfield(L, env, LUA_OSLIBNAME);

  lua_newtable(L);
  const int mod = lua_gettop(L);
  lua_pushinteger(L, static_cast<lua_Integer>(index));
  lua_pushcclosure(L, ModLog, 1);
  lua_pushvalue(L, -1);
  lua_setfield(L, env, "print");
  lua_setfield(L, mod, "Log");
  lua_pushinteger(L, static_cast<lua_Integer>(index));
  lua_pushcclosure(L, ModOn, 1);
  lua_setfield(L, mod, "On");
  lua_pushcfunction(L, ModFloor);
  lua_setfield(L, mod, "Floor");
  lua_pushcfunction(L, ModLoop);
  lua_setfield(L, mod, "Loop");
  lua_pushcfunction(L, ModStep);
  lua_setfield(L, mod, "Step");
  const std::string& name = mods_[index].name;
  lua_pushlstring(L, name.data(), name.size());
  lua_setfield(L, mod, "Name");
  lua_setfield(L, env, "Mod");
  lua_pushvalue(L, env);
  lua_setfield(L, env, "_G");
}

bool ModLua::LoadMod(std::string_view name, std::string_view chunkLabel, std::span<const std::uint8_t> source) {
  const std::size_t index = mods_.size();
  mods_.push_back(ModState{std::string(name), LUA_NOREF});
  if (!L_) {
    Disable(index, "the mods' Lua state could not be created");
    return false;
  }
  if (source.size() > 3 && std::memcmp(source.data(), LUA_SIGNATURE, 4) == 0) {
    Disable(index, std::string(chunkLabel) + ": precompiled Lua is not loaded, ship the source");
    return false;
  }
  Load load{this, index, "@" + std::string(chunkLabel), source};
  const int status = lua_cpcall(L_, &LoadInState, &load);
  if (status != 0) {
    HostFailure(index, status);
    return false;
  }
  if (!load.ran) return false;
  CollectGarbage();
  return true;
}

int ModLua::LoadInState(lua_State* L) {
  Load& load = *static_cast<Load*>(lua_touserdata(L, 1));
  ModLua& self = *load.self;
  if (luaL_loadbuffer(L, reinterpret_cast<const char*>(load.source.data()), load.source.size(),
                      load.chunkName.c_str()) != 0) {
    const std::string reason(lua_type(L, -1) == LUA_TSTRING ? Text(L, -1) : "cannot be loaded");
    lua_pop(L, 1);
    self.Disable(load.index, reason);
    return 0;
  }
  lua_newtable(L);
  self.mods_[load.index].handlersRef = luaL_ref(L, LUA_REGISTRYINDEX);
  self.BuildEnvironment(load.index);
  lua_setfenv(L, -2);
  load.ran = self.ProtectedCall(load.index, 0);
  return 0;
}

bool ModLua::ProtectedCall(std::size_t index, int arguments) {
  instructions_ = 0;
  callsSinceClock_ = 0;
  callStartCpuNs_ = ThreadCpuNanoseconds();
  const bool outer = std::exchange(inCall_, true);
  const int status = lua_pcall(L_, arguments, 0, 0);
  inCall_ = outer;
  if (status == 0) return true;
  std::string reason;
  if (status == LUA_ERRMEM)
    reason = kMemoryReason;
  else if (lua_type(L_, -1) == LUA_TSTRING || lua_type(L_, -1) == LUA_TNUMBER)
    reason = Text(L_, -1);
  else
    reason = "error object is not a string";
  lua_pop(L_, 1);
  Disable(index, reason);
  return false;
}

void ModLua::HostFailure(std::size_t index, int status) {
  std::string reason;
  if (status == LUA_ERRMEM)
    reason = kMemoryReason;
  else if (lua_type(L_, -1) == LUA_TSTRING)
    reason = Text(L_, -1);
  else
    reason = "error object is not a string";
  lua_pop(L_, 1);
  Disable(index, reason);
}

void ModLua::CollectGarbage(std::uint64_t room) {
  if (!L_) return;
  // A collection may resize the string table, which allocates: protected,
  // so a refusal there cannot reach Lua's panic.
  const auto collect = [](lua_State* L) {
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
  };
  const std::uint64_t limit = std::exchange(heap_.limit, heap_.limit + room);
  if (lua_cpcall(L_, collect, nullptr) != 0) lua_pop(L_, 1);
  heap_.limit = limit;
}

void ModLua::Disable(std::size_t index, std::string_view reason) {
  ModState& mod = mods_[index];
  if (mod.disabled) return;
  mod.disabled = true;
  for (int e = 0; e < kEventCount; ++e) {
    if (mod.hooked[e]) --hookedMods_[e];
    mod.hooked[e] = false;
  }
  std::string text(reason.substr(0, kLogTextBytes));
  text += kOffSuffix;
  Log(index, true, text);
  if (!L_) return;
  // The mod's memory goes back with its handler table and the collection
  // after it. Both run protected, and both need a little memory first (the
  // protected call's closure, the registry's free-list slot, which the first
  // release in the state adds): with the state at the limit they would be
  // refused and the mod would keep all it holds, starving the others. So they
  // may take kReleaseRoom bytes past the limit.
  int ref = std::exchange(mod.handlersRef, LUA_NOREF);
  const auto release = [](lua_State* L) {
    const int held = *static_cast<const int*>(lua_touserdata(L, 1));
    if (held != LUA_NOREF) luaL_unref(L, LUA_REGISTRYINDEX, held);
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
  };
  const std::uint64_t limit = std::exchange(heap_.limit, heap_.limit + kReleaseRoom);
  if (lua_cpcall(L_, release, &ref) != 0) lua_pop(L_, 1);
  heap_.limit = limit;
}

void ModLua::Log(std::size_t index, bool isError, std::string_view text) {
  if (!sink_ || index >= mods_.size()) return;
  ModState& mod = mods_[index];
  if (!isError && mod.logLines >= kLogLinesPerMod) return;
  std::string line = mod.name + ": ";
  line += text;
  if (!isError && ++mod.logLines == kLogLinesPerMod) line += kLogFullSuffix;
  sink_(isError, line);
}

int ModLua::ModLog(lua_State* L) {
  ModLua& self = Of(L);
  const auto index = static_cast<std::size_t>(lua_tointeger(L, lua_upvalueindex(1)));
  const int n = lua_gettop(L);
  lua_getfield(L, LUA_GLOBALSINDEX, "tostring");
  std::string text;
  for (int i = 1; i <= n; ++i) {
    lua_pushvalue(L, n + 1);
    lua_pushvalue(L, i);
    lua_call(L, 1, 1);
    if (i > 1) AppendCapped(text, " ");
    const int type = lua_type(L, -1);
    AppendCapped(text, type == LUA_TSTRING || type == LUA_TNUMBER ? Text(L, -1) : std::string_view("?"));
    lua_pop(L, 1);
  }
  self.Log(index, false, text);
  return 0;
}

int ModLua::ModOn(lua_State* L) {
  ModLua& self = Of(L);
  const auto index = static_cast<std::size_t>(lua_tointeger(L, lua_upvalueindex(1)));
  std::size_t len = 0;
  const char* name = luaL_checklstring(L, 1, &len);
  luaL_checktype(L, 2, LUA_TFUNCTION);
  const auto found = std::find(std::begin(kEventNames), std::end(kEventNames), std::string_view(name, len));
  if (found == std::end(kEventNames))
    return luaL_error(L, "Mod.On: unknown event '%s' (FloorEnter, StepChange, Tick, Message)", name);
  const auto event = static_cast<int>(found - std::begin(kEventNames));
  if (index >= self.mods_.size() || self.mods_[index].disabled) return 0;
  lua_rawgeti(L, LUA_REGISTRYINDEX, self.mods_[index].handlersRef);
  if (!lua_istable(L, -1)) return 0;
  const int handlers = lua_gettop(L);
  lua_pushvalue(L, 1);
  lua_rawget(L, handlers);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, 1);
    lua_pushvalue(L, -2);
    lua_rawset(L, handlers);
  }
  lua_pushvalue(L, 2);
  lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2)) + 1);
  ModState& mod = self.mods_[index];
  if (!mod.hooked[event]) {
    mod.hooked[event] = true;
    ++self.hookedMods_[event];
  }
  return 0;
}

int ModLua::ModFloor(lua_State* L) {
  const ModLua& self = Of(L);
  const std::string name = self.providers_.floorName ? self.providers_.floorName() : std::string();
  lua_pushlstring(L, name.data(), std::min(name.size(), kFloorNameBytes));
  return 1;
}

int ModLua::ModLoop(lua_State* L) {
  const ModLua& self = Of(L);
  lua_pushinteger(L, self.providers_.loop ? self.providers_.loop() : 0);
  return 1;
}

int ModLua::ModStep(lua_State* L) {
  const ModLua& self = Of(L);
  lua_pushinteger(L, self.providers_.step ? self.providers_.step() : 0);
  return 1;
}

int ModLua::DeliverInState(lua_State* L) {
  const Delivery& d = *static_cast<const Delivery*>(lua_touserdata(L, 1));
  ModLua& self = *d.self;
  lua_rawgeti(L, LUA_REGISTRYINDEX, self.mods_[d.index].handlersRef);
  if (!lua_istable(L, -1)) return 0;
  const std::string_view name = EventName(static_cast<int>(d.event));
  lua_pushlstring(L, name.data(), name.size());
  lua_rawget(L, -2);
  if (!lua_istable(L, -1)) return 0;
  const int list = lua_gettop(L);
  // Handlers registered from here on first run at the next delivery.
  const int count = static_cast<int>(lua_objlen(L, list));
  for (int j = 1; j <= count && !self.mods_[d.index].disabled; ++j) {
    lua_rawgeti(L, list, j);
    if (!lua_isfunction(L, -1)) {
      lua_pop(L, 1);
      continue;
    }
    self.ProtectedCall(d.index, d.push(L, d.arguments));
  }
  return 0;
}

void ModLua::Deliver(Event event, PushArguments push, const void* arguments) {
  const int e = static_cast<int>(event);
  if (!L_ || dispatching_ || hookedMods_[e] == 0) return;
  struct Dispatching {
    bool& flag;
    explicit Dispatching(bool& f) : flag(f) { flag = true; }
    ~Dispatching() { flag = false; }
  } dispatching(dispatching_);
  const int top = lua_gettop(L_);
  for (std::size_t i = 0; i < mods_.size(); ++i) {
    if (!mods_[i].hooked[e]) continue;
    Delivery delivery{this, i, event, push, arguments};
    const int status = lua_cpcall(L_, &DeliverInState, &delivery);
    if (status != 0) HostFailure(i, status);
    lua_settop(L_, top);
    // A handler that failed switched its mod off while the delivery still
    // held the mod's handler list (and through it all the mod keeps), so the
    // release's collection could not free it: collect again now, before the
    // next mod runs.
    if (status == 0 && mods_[i].disabled) CollectGarbage(kReleaseRoom);
  }
}

void ModLua::FloorEnter(std::string_view floorName, int loop) {
  const struct {
    std::string_view floor;
    int loop;
  } arguments{floorName, loop};
  Deliver(Event::FloorEnter, [](lua_State* L, const void* a) {
    const auto& args = *static_cast<const decltype(arguments)*>(a);
    lua_pushlstring(L, args.floor.data(), args.floor.size());
    lua_pushinteger(L, args.loop);
    return 2;
  }, &arguments);
}

void ModLua::StepChange(int from, int to) {
  const int arguments[2] = {from, to};
  Deliver(Event::StepChange, [](lua_State* L, const void* a) {
    const int* steps = static_cast<const int*>(a);
    lua_pushinteger(L, steps[0]);
    lua_pushinteger(L, steps[1]);
    return 2;
  }, arguments);
}

void ModLua::DeliverTick(float seconds) {
  Deliver(Event::Tick, [](lua_State* L, const void* a) {
    lua_pushnumber(L, *static_cast<const float*>(a));
    return 1;
  }, &seconds);
}

void ModLua::Message(std::string_view message, std::string_view sender) {
  const std::string_view arguments[2] = {message, sender};
  Deliver(Event::Message, [](lua_State* L, const void* a) {
    const auto* texts = static_cast<const std::string_view*>(a);
    lua_pushlstring(L, texts[0].data(), texts[0].size());
    lua_pushlstring(L, texts[1].data(), texts[1].size());
    return 2;
  }, arguments);
}

}  // namespace hv

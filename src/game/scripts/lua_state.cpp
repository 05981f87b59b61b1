#include "game/scripts/lua_state.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "formats/params/lua_api.h"

#include "core/log.h"
#include "formats/params/parameter_tables.h"
#include "mods/lua/lua_heap.h"
#include "mods/lua/metered_strings.h"
#include "mods/lua/metered_tables.h"
#include "platform/cpu_time.h"

namespace hv::game {

// The bound on the code of mods' files (see lua_state.h).
struct LuaMeter {
  struct Origin {
    std::string mod;
    std::string file;
    std::string loaded;    // the chunk name of every chunk its code loads
    bool stopped = false;  // it ran past its budget once
  };
  struct SourceHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // Function sources of mods' code: "@" + the chunk name of a mod's file, and
  // the one chunk name of the chunks its code loads. Two per file, however
  // much the file's code loads: the table is outside the memory limit.
  std::unordered_map<std::string, std::shared_ptr<Origin>, SourceHash, std::equal_to<>> sources;
  std::function<std::uint64_t()> clock = [] { return ThreadCpuNanoseconds(); };
  int depth = 0;                   // protected calls from outside Lua under way
  std::shared_ptr<Origin> active;  // the mod file whose bound the running call is under
  std::uint64_t instructions = 0;  // counted since it came under the bound
  std::uint64_t startNs = 0;
  bool overrun = false;
  bool lastOverrun = false;
  // Units the string and table calls charged outside a bound since the stack
  // was last looked at.
  std::uint64_t pending = 0;
  std::uint64_t stackWalks = 0;  // OnStack calls, for tests

  // The memory limit (see lua_state.h).
  LuaHeap heap{LuaState::kMemoryLimit};
  int guarded = 0;  // loads and calls under way, inside which alone the limit holds

  // The origin of the nearest function at `level` or above that comes from a
  // mod's code, or null.
  std::shared_ptr<Origin> OnStack(lua_State* L, int level) {
    ++stackWalks;
    lua_Debug ar;
    for (; lua_getstack(L, level, &ar) != 0; ++level) {
      if (lua_getinfo(L, "S", &ar) == 0 || ar.source == nullptr) continue;
      if (const auto it = sources.find(std::string_view(ar.source)); it != sources.end()) return it->second;
    }
    return nullptr;
  }
};

namespace {

constexpr const char* kMeterKey = "hv.lua_state.meter";
constexpr const char* kMemoryReason = "out of memory (the scripts' limit is 64 MB)";
// The least growth after which a state near the limit is collected again.
constexpr std::uint64_t kCollectionGrowth = 1u << 20;

// The state's allocator. Growth past the limit is refused only inside a load
// or a call, where Lua turns the refusal into a memory error of the script
// that runs. The engine's own pushes between calls run outside any
// protected call, where a refusal would reach Lua's panic, which ends the
// process: they are few and small, and let through. Shrinking always
// succeeds, as Lua relies on.
void* Allocate(void* meterPointer, void* block, std::size_t oldSize, std::size_t newSize) {
  LuaMeter& m = *static_cast<LuaMeter*>(meterPointer);
  return m.heap.Resize(block, oldSize, newSize, m.guarded > 0);
}

// The heap's collection rule (LuaHeap::CollectionDue), with kCollectionGrowth
// at least between two collections made here.
bool CollectionDue(LuaMeter& m) { return m.heap.CollectionDue(kCollectionGrowth); }

// A full collection from outside Lua, protected: shrinking the string table
// allocates.
void CollectProtected(lua_State* L, LuaMeter& m) {
  const auto collect = [](lua_State* s) {
    lua_gc(s, LUA_GCCOLLECT, 0);
    return 0;
  };
  if (lua_cpcall(L, collect, nullptr) != 0) lua_pop(L, 1);
  m.heap.heldAfterCollection = m.heap.bytesInUse;
}

// Counts a load or a call into the state as under way while it lives.
struct Guarded {
  LuaMeter& meter;
  explicit Guarded(LuaMeter& m) : meter(m) { ++meter.guarded; }
  ~Guarded() { --meter.guarded; }
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;
};

int OpenState(lua_State* L) {
  OpenRestrictedLibraries(L);
  return 0;
}

LuaMeter& MeterOf(lua_State* L) {
  lua_getfield(L, LUA_REGISTRYINDEX, kMeterKey);
  auto* meter = static_cast<LuaMeter*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return *meter;
}

// Raises the budget error at the nearest script position at `level` or above.
[[noreturn]] void RaiseBudget(lua_State* L, int level) {
  const LuaMeter& meter = MeterOf(L);
  for (int up = level; up < level + 32; ++up) {
    lua_Debug ar;
    if (lua_getstack(L, up, &ar) == 0) break;
    if (lua_getinfo(L, "l", &ar) != 0 && ar.currentline > 0) {
      level = up;
      break;
    }
  }
  luaL_where(L, level);
  const std::string text = meter.active ? meter.active->file + " of mod " + meter.active->mod +
                                              " ran past its instruction budget (an endless loop?)"
                                        : std::string("a mod's script ran past its instruction budget");
  lua_pushlstring(L, text.data(), text.size());
  lua_concat(L, 2);
  lua_error(L);
  std::abort();  // lua_error does not return
}

// Every kModHookInterval instructions, in every coroutine: a collection when
// one is due, as the state nears its memory limit. And a call comes under
// a mod file's bound when a function of the file is on its stack, and ends
// once the bound is spent (at once for a file that overran before).
void MeterHook(lua_State* L, lua_Debug*) {
  LuaMeter& m = MeterOf(L);
  // Between instructions, where Lua allows a collection.
  if (CollectionDue(m)) {
    lua_gc(L, LUA_GCCOLLECT, 0);
    m.heap.heldAfterCollection = m.heap.bytesInUse;
  }
  if (m.sources.empty()) return;
  if (!m.active) {
    m.active = m.OnStack(L, 0);
    if (!m.active) return;
    m.instructions = 0;
    m.startNs = m.clock();
  } else {
    m.instructions += LuaState::kModHookInterval;
  }
  if (!m.overrun && !m.active->stopped && m.instructions <= LuaState::kModInstructionBudget &&
      m.clock() - m.startNs <= LuaState::kModCpuLimitNs) {
    return;
  }
  m.overrun = true;
  m.active->stopped = true;
  RaiseBudget(L, 0);
}

// The string and table calls that work in C, past the hook, charge their
// work here. It counts only under a mod file's bound, so the game's own
// scripts stay unbounded; a call that starts in the file's code comes under
// its bound here as at the hook. Outside a bound the units wait and the
// stack is looked at once per kModHookInterval of them, as at the hook: the
// game's own scripts make many small calls, and a walk per call would cost
// more than the call.
void ChargeMeter(lua_State* L, std::uint64_t units) {
  LuaMeter& m = MeterOf(L);
  if (m.sources.empty()) return;
  if (!m.active) {
    m.pending += std::min(units, std::numeric_limits<std::uint64_t>::max() - m.pending);
    if (m.pending < static_cast<std::uint64_t>(LuaState::kModHookInterval)) return;
    units = m.pending;
    m.pending = 0;
    m.active = m.OnStack(L, 0);
    if (!m.active) return;
    m.instructions = 0;
    m.startNs = m.clock();
  }
  m.instructions += std::min(units, std::numeric_limits<std::uint64_t>::max() - m.instructions);
  if (!m.overrun && !m.active->stopped && m.instructions <= LuaState::kModInstructionBudget) return;
  m.overrun = true;
  m.active->stopped = true;
  RaiseBudget(L, 1);
}

// Whether a call working here would be charged: under a mod file's bound, or
// with a function of a mod's code on the stack.
bool ChargeNeeded(lua_State* L) {
  LuaMeter& m = MeterOf(L);
  return !m.sources.empty() && (m.active || m.OnStack(L, 0));
}

// pcall, xpcall and coroutine.resume catch every error, the budget's too:
// once it is spent they raise it again in their caller.
int StickyBudget(lua_State* L) {
  const int results = lua_tocfunction(L, lua_upvalueindex(1))(L);
  LuaState::RaiseIfOverBudget(L);
  return results;
}

// An xpcall message handler runs where the error was raised, for the budget
// error inside the hook, where hooks are off: it would run unbounded. Once
// the budget is spent the error goes on without the script's handler.
int GuardedHandler(lua_State* L) {
  if (MeterOf(L).overrun) return lua_gettop(L);
  const int arguments = lua_gettop(L);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, arguments, LUA_MULTRET);
  return lua_gettop(L);
}

int StickyXpcall(lua_State* L) {
  if (lua_isfunction(L, 2)) {
    lua_pushvalue(L, 2);
    lua_pushcclosure(L, GuardedHandler, 1);
    lua_replace(L, 2);
  }
  return StickyBudget(L);
}

// load and loadstring: a chunk that a mod's code loads is that mod's code.
// It is loaded under the chunk name the meter knows for the loading file,
// whatever name the caller gave: a name per chunk would have to be kept for
// the state's life (loadstring names a chunk by its whole text).
int LoadAsCaller(lua_State* L) {
  LuaMeter& m = MeterOf(L);
  if (!m.sources.empty()) {
    if (const std::shared_ptr<LuaMeter::Origin> origin = m.OnStack(L, 1)) {
      lua_settop(L, 2);
      lua_pushlstring(L, origin->loaded.data(), origin->loaded.size());
      lua_replace(L, 2);
    }
  }
  return lua_tocfunction(L, lua_upvalueindex(1))(L);
}

int InstallMeter(lua_State* L) {
  lua_pushlightuserdata(L, lua_touserdata(L, 1));
  lua_setfield(L, LUA_REGISTRYINDEX, kMeterKey);
  // The depth-limited matcher and the charged string and table calls, for
  // every script: the game's own run as before, as their work is not charged.
  InstallMeteredStrings(L);
  InstallMeteredTables(L);
  SetBudgetCharge(L, ChargeMeter, ChargeNeeded);
  WrapCFunction(L, LUA_GLOBALSINDEX, "pcall", StickyBudget);
  WrapCFunction(L, LUA_GLOBALSINDEX, "xpcall", StickyXpcall);
  WrapCFunction(L, LUA_GLOBALSINDEX, "load", LoadAsCaller);
  WrapCFunction(L, LUA_GLOBALSINDEX, "loadstring", LoadAsCaller);
  lua_getfield(L, LUA_GLOBALSINDEX, "coroutine");
  if (lua_istable(L, -1)) WrapCFunction(L, lua_gettop(L), "resume", StickyBudget);
  lua_pop(L, 1);
  return 0;
}

}  // namespace

int CheckedInt(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (value <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

LuaState::LuaState() : meter_(std::make_unique<LuaMeter>()) {
  L_ = lua_newstate(Allocate, meter_.get());
  if (!L_) {
    LogError("lua: no memory for a Lua state");
    return;
  }
  // Opened in protected mode: running out of memory here is a log line.
  if (lua_cpcall(L_, OpenState, nullptr) != 0 || lua_cpcall(L_, InstallMeter, meter_.get()) != 0) {
    LogError("lua: the libraries cannot be opened: {}", ValueToString(L_, -1));
    lua_close(L_);
    L_ = nullptr;
    return;
  }
  // Coroutines made later take the hook from the state.
  lua_sethook(L_, MeterHook, LUA_MASKCOUNT, kModHookInterval);
}

LuaState::~LuaState() {
  if (L_) lua_close(L_);
}

LuaState::LuaState(LuaState&& other) noexcept
    : L_(std::exchange(other.L_, nullptr)), meter_(std::move(other.meter_)) {}

LuaState& LuaState::operator=(LuaState&& other) noexcept {
  if (this != &other) {
    if (L_) lua_close(L_);
    L_ = std::exchange(other.L_, nullptr);
    meter_ = std::move(other.meter_);
  }
  return *this;
}

bool LuaState::RunModChunk(std::span<const std::uint8_t> bytes, std::string_view name, std::string_view mod) {
  const std::string chunk = std::string(name) + " (mod " + std::string(mod) + ")";
  if (meter_) {
    auto origin = std::make_shared<LuaMeter::Origin>();
    origin->mod = mod;
    origin->file = name;
    origin->loaded = "@" + std::string(name) + " (mod " + std::string(mod) + ", loaded)";
    meter_->sources.insert_or_assign(origin->loaded, origin);
    meter_->sources.insert_or_assign("@" + chunk, std::move(origin));
  }
  return RunChunk(bytes, chunk);
}

void LuaState::RaiseIfOverBudget(lua_State* L) {
  if (MeterOf(L).overrun) RaiseBudget(L, 1);
}

bool LuaState::LastCallOverBudget() const { return meter_ && meter_->lastOverrun; }

std::uint64_t LuaState::StackWalksForTesting() const { return meter_ ? meter_->stackWalks : 0; }

std::size_t LuaState::SourcesForTesting() const { return meter_ ? meter_->sources.size() : 0; }

void LuaState::SetModClock(std::function<std::uint64_t()> clock) {
  if (meter_) meter_->clock = std::move(clock);
}

std::string LuaState::ValueToString(lua_State* L, int index) {
  switch (lua_type(L, index)) {
    case LUA_TSTRING:
    case LUA_TNUMBER: {
      std::size_t length = 0;
      // lua_tolstring turns a number slot into a string; copy it first so the
      // caller's value stays a number.
      lua_pushvalue(L, index);
      const char* text = lua_tolstring(L, -1, &length);
      std::string out(text, length);
      lua_pop(L, 1);
      return out;
    }
    case LUA_TBOOLEAN:
      return lua_toboolean(L, index) ? "true" : "false";
    case LUA_TNIL:
      return "nil";
    default:
      return lua_typename(L, lua_type(L, index));
  }
}

int LuaState::TracebackHandler(lua_State* L) {
  const char* message = lua_tostring(L, 1);
  lua_getfield(L, LUA_REGISTRYINDEX, kTracebackRegistryKey);
  if (!lua_isfunction(L, -1)) {
    lua_pop(L, 1);
    return 1;
  }
  if (message) {
    lua_pushvalue(L, 1);
  } else {
    lua_pushliteral(L, "(error object is not a string)");
  }
  lua_pushinteger(L, 2);
  lua_call(L, 2, 1);
  return 1;
}

bool LuaState::RunChunk(std::span<const std::uint8_t> bytes, std::string_view name) {
  if (!L_) {
    LogError("lua: no state to run {}", name);
    return false;
  }
  if (!bytes.empty() && bytes.front() == static_cast<std::uint8_t>(LUA_SIGNATURE[0])) {
    LogError("lua: load {}: precompiled chunks are refused", name);
    return false;
  }
  const std::string chunkName = "@" + std::string(name);
  if (meter_->depth == 0 && CollectionDue(*meter_)) CollectProtected(L_, *meter_);
  int status = 0;
  {
    const Guarded guarded(*meter_);
    status = luaL_loadbuffer(L_, reinterpret_cast<const char*>(bytes.data()), bytes.size(), chunkName.c_str());
  }
  if (status != 0) {
    LogError("lua: load {}: {}", name, status == LUA_ERRMEM ? std::string(kMemoryReason) : ValueToString(L_, -1));
    lua_pop(L_, 1);
    return false;
  }
  return ProtectedCall(0, 0);
}

bool LuaState::ProtectedCall(int argCount, int resultCount) {
  const int base = lua_gettop(L_) - argCount;
  lua_pushcfunction(L_, TracebackHandler);
  lua_insert(L_, base);
  LuaMeter& meter = *meter_;
  if (meter.depth == 0 && CollectionDue(meter)) CollectProtected(L_, meter);
  if (meter.depth++ == 0) {
    meter.active = nullptr;
    meter.overrun = false;
    meter.pending = 0;
  }
  int status = 0;
  {
    const Guarded guarded(meter);
    status = lua_pcall(L_, argCount, resultCount, base);
  }
  if (--meter.depth == 0) {
    meter.lastOverrun = meter.overrun;
    meter.active = nullptr;
  }
  lua_remove(L_, base);
  if (status != 0) {
    LogError("lua: {}", status == LUA_ERRMEM ? std::string(kMemoryReason) : ValueToString(L_, -1));
    lua_pop(L_, 1);
    // The failed call's garbage goes now, before the next call needs room.
    if (status == LUA_ERRMEM) CollectProtected(L_, meter);
    return false;
  }
  return true;
}

bool LuaState::CallFunction(std::string_view table, std::string_view function, int argCount, int resultCount,
                            const std::function<void(lua_State*)>& pushArgs, int* firstResult) {
  if (!L_) return false;
  lua_pushlstring(L_, table.data(), table.size());
  lua_rawget(L_, LUA_GLOBALSINDEX);
  if (!lua_istable(L_, -1)) {
    lua_pop(L_, 1);
    return false;
  }
  lua_pushlstring(L_, function.data(), function.size());
  lua_rawget(L_, -2);
  lua_remove(L_, -2);
  if (!lua_isfunction(L_, -1)) {
    lua_pop(L_, 1);
    return false;
  }
  const int top = lua_gettop(L_) - 1;
  if (pushArgs) pushArgs(L_);
  if (lua_gettop(L_) != top + 1 + argCount) {
    LogError("lua: {}.{} was handed {} values instead of {}", table, function, lua_gettop(L_) - top - 1, argCount);
    lua_settop(L_, top);
    return false;
  }
  if (!ProtectedCall(argCount, resultCount)) return false;
  if (firstResult) *firstResult = lua_gettop(L_) - resultCount + 1;
  return true;
}

void LuaState::PushGlobalTable(std::string_view name) {
  lua_pushlstring(L_, name.data(), name.size());
  lua_rawget(L_, LUA_GLOBALSINDEX);
  if (lua_istable(L_, -1)) return;
  lua_pop(L_, 1);
  lua_newtable(L_);
  lua_pushlstring(L_, name.data(), name.size());
  lua_pushvalue(L_, -2);
  lua_rawset(L_, LUA_GLOBALSINDEX);
}

void LuaState::RegisterFunctions(std::string_view table, std::span<const FunctionEntry> functions) {
  if (!L_) return;
  PushGlobalTable(table);
  for (const FunctionEntry& entry : functions) {
    if (!entry.name) break;
    lua_pushstring(L_, entry.name);
    lua_pushcfunction(L_, entry.function);
    lua_rawset(L_, -3);
  }
  lua_pop(L_, 1);
}

void LuaState::SetNumberField(std::string_view table, std::string_view key, double value) {
  if (!L_) return;
  PushGlobalTable(table);
  lua_pushlstring(L_, key.data(), key.size());
  lua_pushnumber(L_, value);
  lua_rawset(L_, -3);
  lua_pop(L_, 1);
}

}  // namespace hv::game

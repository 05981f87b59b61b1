#include "mods/lua/metered_tables.h"

#include <algorithm>
#include <cstdint>

#include "formats/params/lua_api.h"
#include "mods/lua/metered_strings.h"

namespace hv {
namespace {

// Entries walked between two charges of maxn's walk.
constexpr std::uint64_t kWalkStep = 4096;

lua_CFunction Original(lua_State* L) { return lua_tocfunction(L, lua_upvalueindex(1)); }

std::uint64_t Length(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  return lua_objlen(L, 1);
}

// table.insert(t, [pos,] value): the entries from pos to the end move up one.
int ChargeInsert(lua_State* L) {
  const std::uint64_t n = Length(L);
  if (lua_gettop(L) == 3) ChargeBudget(L, TableInsertMoves(n, luaL_checkinteger(L, 2)));
  return Original(L)(L);
}

// table.remove(t [, pos]): the entries after pos move down one.
int ChargeRemove(lua_State* L) {
  const std::uint64_t n = Length(L);
  if (n > 0 && !lua_isnoneornil(L, 2)) ChargeBudget(L, TableRemoveMoves(n, luaL_checkinteger(L, 2)));
  return Original(L)(L);
}

// Lua 5.1's maxn: the largest positive numeric key, 0 for none.
int MeteredMaxn(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  lua_Number max = 0;
  std::uint64_t walked = 0;
  lua_pushnil(L);
  while (lua_next(L, 1) != 0) {
    lua_pop(L, 1);
    if (lua_type(L, -1) == LUA_TNUMBER) max = std::max(max, lua_tonumber(L, -1));
    if (++walked == kWalkStep) {
      ChargeBudget(L, walked);
      walked = 0;
    }
  }
  ChargeBudget(L, walked);
  lua_pushnumber(L, max);
  return 1;
}

// Lua's `<` on the two arguments, charged one unit plus, for two strings, the
// bytes of the shorter one (what comparing them may read).
int MeteredLess(lua_State* L) {
  std::uint64_t units = 1;
  if (lua_type(L, 1) == LUA_TSTRING && lua_type(L, 2) == LUA_TSTRING)
    units += std::min(lua_objlen(L, 1), lua_objlen(L, 2));
  ChargeBudget(L, units);
  lua_pushboolean(L, lua_lessthan(L, 1, 2));
  return 1;
}

// Without a comparator the sort compares inline unless its work is charged.
int ChargeSort(lua_State* L) {
  if (lua_isnoneornil(L, 2) && BudgetChargeNeeded(L)) {
    lua_settop(L, 1);
    lua_pushcfunction(L, MeteredLess);
  }
  return Original(L)(L);
}

}  // namespace

// Lua 5.1 takes the length and the position as C ints (a position of 2^32 + 1
// is 1) and moves t[i] = t[i - 1] for i from length + 1 down to pos + 1, so a
// negative position moves more entries than the table has.
std::uint64_t TableInsertMoves(std::uint64_t length, std::int64_t pos) {
  const std::int64_t end = std::int64_t{static_cast<int>(length)} + 1;
  const std::int64_t p = static_cast<int>(pos);
  return p < end ? static_cast<std::uint64_t>(end - p) : 0;
}

// Lua 5.1 removes only for 1 <= pos <= length (both as C ints) and then moves
// t[i] = t[i + 1] for i from pos up to length - 1.
std::uint64_t TableRemoveMoves(std::uint64_t length, std::int64_t pos) {
  const std::int64_t end = static_cast<int>(length);
  const std::int64_t p = static_cast<int>(pos);
  return p >= 1 && p <= end ? static_cast<std::uint64_t>(end - p) : 0;
}

void InstallMeteredTables(lua_State* L) {
  lua_getglobal(L, LUA_TABLIBNAME);
  if (lua_istable(L, -1)) {
    const int tables = lua_gettop(L);
    WrapCFunction(L, tables, "insert", ChargeInsert);
    WrapCFunction(L, tables, "remove", ChargeRemove);
    WrapCFunction(L, tables, "sort", ChargeSort);
    lua_getfield(L, tables, "maxn");
    const bool hasMaxn = lua_iscfunction(L, -1);
    lua_pop(L, 1);
    if (hasMaxn) {
      lua_pushcfunction(L, MeteredMaxn);
      lua_setfield(L, tables, "maxn");
    }
  }
  lua_pop(L, 1);
}

}  // namespace hv

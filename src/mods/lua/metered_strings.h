// String work of the mods' Lua state, charged to the caller's instruction
// budget. Work done inside C functions does not pass the count hook, so a
// script could spend seconds in a few instructions: Lua 5.1's own pattern
// matcher recurses once per pattern item without limit and takes exponential
// time on patterns such as ("a*"):rep(30).."b", and a loop of string calls on
// a 50 MB subject copies megabytes per instruction.
//
// InstallMeteredStrings replaces, in the state's global "string" table (the
// table that strings' metatable indexes, so s:find is covered too):
// - find, match, gmatch, gsub (and gfind where the library has it) with a
//   matcher of ours that keeps Lua 5.1's pattern rules and messages, refuses
//   patterns nested deeper than 200 items ("pattern too complex") and charges
//   each matching step (a step through a [set] its length);
// - byte, char, dump, format, lower, reverse, sub and upper with wrappers
//   that charge the bytes they return; rep is charged its count times its
//   length before it runs;
// and table.concat with a wrapper that charges the bytes it returns.
// Call it once after the libraries are open and before any copy of these
// tables is made.
#pragma once

#include <cstdint>

struct lua_State;

namespace hv {

// Adds `units` to the running call's instruction count and raises the Lua
// error "instruction budget exceeded (an endless loop?)", with the calling
// script's position, once the count is over the budget. Defined by the
// state's owner (hv::ModLua); a state that is no ModLua charges through the
// function SetBudgetCharge gave it instead.
void ChargeBudget(lua_State* L, std::uint64_t units);
// Whether the state is a ModLua's (its allocator is the ModLua's). Defined by
// hv::ModLua.
bool IsModLuaState(lua_State* L);

// How a state that is no ModLua charges the metered calls: `charge` adds the
// units to its own count and raises its own error. A state with none charges
// nothing. `needed` (optional) tells whether a call working now would be
// charged at all, so that work can skip its metering when not.
using BudgetCharge = void (*)(lua_State* L, std::uint64_t units);
using BudgetNeeded = bool (*)(lua_State* L);
void SetBudgetCharge(lua_State* L, BudgetCharge charge, BudgetNeeded needed = nullptr);
// Calls the state's BudgetCharge, when it has one.
void ChargeStateBudget(lua_State* L, std::uint64_t units);
// Whether the running call's work is charged: always in a ModLua's state,
// else as the state's BudgetNeeded says (true with a charge and no
// BudgetNeeded, false with no charge).
bool BudgetChargeNeeded(lua_State* L);

void InstallMeteredStrings(lua_State* L);

// Replaces the C function at `table[name]` (table: a stack index) with a
// closure of `wrapper` whose one upvalue is the old function; does nothing
// when the field is not a C function.
void WrapCFunction(lua_State* L, int table, const char* name, int (*wrapper)(lua_State*));

}  // namespace hv

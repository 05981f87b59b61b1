// Table work of the mods' Lua state, charged to the caller's instruction
// budget. A table library call walks its table in C, past the count hook: a
// loop of table.insert(t, 1, x) on a table of a million entries moves a
// million slots per instruction.
//
// InstallMeteredTables replaces, in the state's global "table" table:
// - insert and remove with wrappers that charge the entries they move (an
//   insert at position p of a table of length n moves n - p + 1, a remove
//   n - p, with p taken as Lua takes it, a C int; appending and removing the
//   last entry cost nothing extra);
// - maxn with a walk of ours that charges every entry it passes;
// - sort, when it is given no comparison, with Lua's own comparison through
//   a function that charges each comparison the bytes two strings may need.
// Call it once after the libraries are open and before any copy of the
// table is made.
#pragma once

#include <cstdint>

struct lua_State;

namespace hv {

void InstallMeteredTables(lua_State* L);

// The entries table.insert(t, pos, v) and table.remove(t, pos) move in a table
// of `length` entries, as Lua 5.1's loops count them: what the wrappers charge.
std::uint64_t TableInsertMoves(std::uint64_t length, std::int64_t pos);
std::uint64_t TableRemoveMoves(std::uint64_t length, std::int64_t pos);

}  // namespace hv

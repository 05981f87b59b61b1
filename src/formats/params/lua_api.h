// The Lua 5.1 headers for the program's one Lua library, Debian's C++ build
// (pkg-config lua5.1-c++). That build raises script errors as C++ exceptions,
// so a luaL_check* error in a C function unwinds the function's C++ locals.
// Its symbols have C++ linkage: include these headers, never <lua.hpp>, whose
// extern "C" would not link against it.
#pragma once

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

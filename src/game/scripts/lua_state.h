// The Lua 5.1 state that runs the console game's scripts, with the standard
// libraries open. Only script text runs: precompiled chunks are refused.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

struct lua_State;

namespace hv::game {

class LuaState {
 public:
  LuaState();
  ~LuaState();
  LuaState(const LuaState&) = delete;
  LuaState& operator=(const LuaState&) = delete;

  lua_State* L() const { return L_; }
  // Runs the bytes as a chunk named `chunkName`. False, with the reason in the
  // log, when there is no state, the bytes are precompiled, or the chunk does
  // not compile or fails.
  bool RunChunk(std::span<const std::uint8_t> bytes, std::string_view chunkName);

 private:
  lua_State* L_ = nullptr;
};

}  // namespace hv::game

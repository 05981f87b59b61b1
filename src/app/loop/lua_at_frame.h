// "--lua <frame:code>": Lua code that runs in the game's Lua state when the
// frame counter reaches a frame. Read once at start; main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

// The code of every argument that names `frame` (the counter before this
// frame's increment), in the given order: an argument beginning with the
// frame's decimal text and ":" runs the rest.
std::vector<std::string_view> LuaAtFrame(const std::vector<std::string>& arguments, std::uint64_t frame);

}  // namespace hv

/*
 * Selects the arguments whose text starts with the frame number and a colon.
 */
#include "app/loop/lua_at_frame.h"

#include <string>

namespace hv {

std::vector<std::string_view> LuaAtFrame(const std::vector<std::string>& arguments, std::uint64_t frame) {
  // For frame 12 the prefix "12:" does not match "120:x".
  const std::string prefix = std::to_string(frame) + ":";
  std::vector<std::string_view> out;
  for (const std::string& argument : arguments) {
    if (argument.compare(0, prefix.size(), prefix) == 0) {
      // A view into `arguments`, which must outlive the result.
      out.push_back(std::string_view(argument).substr(prefix.size()));
    }
  }
  return out;
}

}  // namespace hv

// Fuzz target: an outside program's command file through the survival
// automation agent's reading of its answer lines. Every number read is
// finite, a move lies in [-1, 1], and the commands are one field without
// blanks.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "game/survival/agent/agent_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const hv::game::AgentAnswer a = hv::game::ReadAgentAnswer(text.substr(at, end - at));
    if (!std::isfinite(a.move[0]) || !std::isfinite(a.move[1])) __builtin_trap();
    if (std::abs(a.move[0]) > 1.0f || std::abs(a.move[1]) > 1.0f) __builtin_trap();
    if ((a.yaw && !std::isfinite(*a.yaw)) || (a.pitch && !std::isfinite(*a.pitch))) __builtin_trap();
    if (a.commands.find_first_of(" \t\r\v\f\n") != std::string::npos) __builtin_trap();
    at = end + 1;
  }
  return 0;
}

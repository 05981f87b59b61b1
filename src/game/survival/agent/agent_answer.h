// One answer line of the survival automation agent (survival_agent.h):
//
//   <sequence> <move x> <move y> <yaw|-> <pitch|-> <held bits> <pressed bits> <commands|->
//
// read as whitespace-separated fields. Pure text work, so that the reading
// of the outside program's lines is tested and fuzzed on its own.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hv::game {

// One answer line as read: fields that do not parse read as 0 or empty
// (reading stops at the first of them), numbers that are not finite do not
// parse, a move is held to [-1, 1], and an angle is none for "-", else its
// text's leading number (0 when it has none).
struct AgentAnswer {
  std::uint64_t sequence = 0;
  std::array<float, 2> move{};
  std::optional<float> yaw, pitch;
  std::uint32_t held = 0, pressed = 0;
  std::string commands;  // ";"-separated; empty or "-" for none
};
AgentAnswer ReadAgentAnswer(std::string_view line);

}  // namespace hv::game

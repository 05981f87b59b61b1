// The answer lines of the survival automation agent, read field by field.
#include "game/survival/agent/agent_answer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace hv::game {
namespace {

// The whitespace-separated fields of an answer line.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> out;
  constexpr std::string_view kBlank = " \t\r\v\f";
  std::size_t at = line.find_first_not_of(kBlank);
  while (at != std::string_view::npos) {
    const std::size_t end = std::min(line.find_first_of(kBlank, at), line.size());
    out.push_back(line.substr(at, end - at));
    at = line.find_first_not_of(kBlank, end);
  }
  return out;
}

// An unsigned decimal number from the field's leading digits (an optional
// "+" first), saturated at `limit`; none when it does not begin with one.
std::optional<std::uint64_t> LeadingUnsigned(std::string_view field, std::uint64_t limit) {
  std::size_t i = 0;
  if (i < field.size() && field[i] == '+') ++i;
  if (i >= field.size() || field[i] < '0' || field[i] > '9') return std::nullopt;
  std::uint64_t value = 0;
  for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
    const auto digit = static_cast<std::uint64_t>(field[i] - '0');
    value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
  }
  return value;
}

// A decimal floating-point number from the field's start; none when it
// does not begin with one, and none for "nan" and "inf", which would carry
// into the input and the view and never leave them.
std::optional<float> LeadingFloat(std::string_view field) {
  const std::string copy(field);
  char* end = nullptr;
  const float value = std::strtof(copy.c_str(), &end);
  if (end == copy.c_str() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// A view angle of an answer: none for "-", else the text's leading number,
// 0 when it has none.
std::optional<float> Angle(std::string_view text) {
  if (text == "-") return std::nullopt;
  return LeadingFloat(text).value_or(0.0f);
}

}  // namespace

AgentAnswer ReadAgentAnswer(std::string_view line) {
  const std::vector<std::string_view> fields = Fields(line);
  AgentAnswer a;
  std::string_view yaw, pitch;
  // Reading stops at the first field that does not parse: it and every
  // field after it read as 0 or empty.
  [&] {
    constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();
    const auto field = [&](std::size_t k) { return k < fields.size() ? fields[k] : std::string_view(); };
    const std::optional<std::uint64_t> sequence = LeadingUnsigned(field(0), std::numeric_limits<std::uint64_t>::max());
    if (!sequence) return;
    a.sequence = *sequence;
    for (std::size_t k = 0; k < 2; ++k) {
      const std::optional<float> v = LeadingFloat(field(k + 1));
      if (!v) return;
      // The stick's range: a larger push is no faster, and the pad reading
      // must never see a value far outside it.
      a.move[k] = std::clamp(*v, -1.0f, 1.0f);
    }
    yaw = field(3);
    pitch = field(4);
    if (fields.size() < 5) return;
    const std::optional<std::uint64_t> held = LeadingUnsigned(field(5), kMax32);
    if (!held) return;
    a.held = static_cast<std::uint32_t>(*held);
    const std::optional<std::uint64_t> pressed = LeadingUnsigned(field(6), kMax32);
    if (!pressed) return;
    a.pressed = static_cast<std::uint32_t>(*pressed);
    a.commands = std::string(field(7));
  }();
  a.yaw = Angle(yaw);
  a.pitch = Angle(pitch);
  return a;
}

}  // namespace hv::game

// Numbers of a glTF document used as indices, counts, offsets and lengths.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

#include "core/json.h"

namespace hv::mods {

// The number truncated toward zero when it is finite and lies in [0, max];
// otherwise no value (NaN, infinities and huge values would be undefined
// behaviour as integers, and a negative index is out of range anyway).
// Compared as an integer: a double cannot hold 2^64 - 1, and
// double(UINT64_MAX) rounds up to 2^64, which no 64-bit integer holds.
inline std::optional<std::uint64_t> WholeNumber(double value, std::uint64_t max) {
  if (!std::isfinite(value)) return std::nullopt;
  const double t = std::trunc(value);
  constexpr double kTwoTo64 = 18446744073709551616.0;
  if (t < 0.0 || t >= kTwoTo64) return std::nullopt;
  const auto whole = static_cast<std::uint64_t>(t);
  if (whole > max) return std::nullopt;
  return whole;
}

// The array member `key` of an object, or null when it is missing or no array.
inline const json::Value* ArrayMember(const json::Value& object, std::string_view key) {
  const json::Value* v = object.Find(key);
  return v != nullptr && v->kind == json::Kind::Array ? v : nullptr;
}

// Item `index` (a document number) of an array member, or null.
inline const json::Value* Item(const json::Value& object, std::string_view key, double index) {
  const json::Value* array = ArrayMember(object, key);
  if (array == nullptr || array->array.empty()) return nullptr;
  const auto i = WholeNumber(index, array->array.size() - 1);
  return i ? &array->array[*i] : nullptr;
}

}  // namespace hv::mods

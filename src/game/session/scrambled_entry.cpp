#include "game/session/scrambled_entry.h"

#include <string>

#include "app/core/name_hash.h"

namespace hv::game {

namespace {
// The rule that turns the name code into the mask: the code is mixed with
// these two constants and the mask is its eight bytes, lowest first.
constexpr std::uint64_t kEntryMaskMultiplier = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t kEntryMaskSalt = 0xA5C3D2E1F0B49687ull;
}  // namespace

bool IsScrambledEntry(std::span<const std::uint8_t> bytes) {
  return !bytes.empty() && (bytes[0] == 0x1B || bytes[0] == 0x1C);
}

std::array<std::uint8_t, 8> EntryMask(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const std::uint64_t mixed = (HashName48(name) ^ kEntryMaskSalt) * kEntryMaskMultiplier;
  std::array<std::uint8_t, 8> mask{};
  for (int i = 0; i < 8; ++i) mask[i] = static_cast<std::uint8_t>(mixed >> (8 * i));
  return mask;
}

bool DescrambleEntry(std::span<const std::uint8_t> bytes, std::string_view path, std::vector<std::uint8_t>& out) {
  if (!IsScrambledEntry(bytes)) return false;
  std::array<std::uint8_t, 8> mask = EntryMask(path);
  out.assign(bytes.size() - 1, 0);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<std::uint8_t>(mask[i % 8] ^ bytes[i + 1]);
    mask[i % 8] = out[i];
  }
  if (out.empty() || out.back() != 0) return false;
  out.pop_back();
  return true;
}

}  // namespace hv::game

/*
 * Maps UI texture and parameter slots to names, and name codes back to slots. The lookups share
 * one table set, whose constructor hashes the same text UifParamName returns, so names and codes
 * cannot drift apart.
 */
#include "formats/ui/ui_names.h"

#include <array>
#include <unordered_map>

#include <fmt/format.h>

#include "core/name_hash.h"

namespace hv::ui {
namespace {

// The order here and in kLayers fixes the slot numbers; reordering either would renumber slots.
constexpr std::array<const char*, 6> kParamWords = {"UCenter", "VCenter", "UShift", "VShift", "URepeat", "VRepeat"};
constexpr std::array<const char*, 4> kLayers = {"BaseTex", "LayerTex", "MaskTex", "ScreenTex"};
constexpr std::array<const char*, 4> kTextureSlotNames = {"Base_Texture", "Layer_Texture", "Mask_Texture",
                                                          "Screen_Texture"};

struct NameTables {
  std::unordered_map<std::uint64_t, int> textureSlots;
  std::unordered_map<std::uint64_t, int> paramSlots;
  // Serves AnimationParameterSlot, whose 32-bit keys cannot be looked up in a map keyed by whole
  // codes.
  std::array<std::uint64_t, kUifParamCount> paramCodes{};  // by slot

  NameTables() {
    for (int i = 0; i < kUifTextureSlotCount; ++i) textureSlots.emplace(HashName48(kTextureSlotNames[i]), i);
    for (int slot = 0; slot < kUifParamCount; ++slot) {
      paramCodes[slot] = HashName48(UifParamName(slot));
      paramSlots.emplace(paramCodes[slot], slot);
    }
  }
};

const NameTables& Tables() {
  static const NameTables tables;
  return tables;
}

constexpr std::uint64_t kMask48 = 0xFFFFFFFFFFFFULL;

}  // namespace

std::string UifParamName(int slot) {
  if (slot < 0 || slot >= kUifParamCount) return {};
  if (slot >= 24) return fmt::format("Blend_{}", kLayers[slot - 24]);
  // Slot 13 has word 13 % 6 = 1 and layer 13 / 6 = 2, giving "VCenter_MaskTex".
  return fmt::format("{}_{}", kParamWords[slot % 6], kLayers[slot / 6]);
}

int UifTextureSlot(std::uint64_t code48) {
  const auto& map = Tables().textureSlots;
  // Masking lets callers pass a word whose top 16 bits hold other data.
  const auto it = map.find(code48 & kMask48);
  return it == map.end() ? -1 : it->second;
}

int UifParamSlot(std::uint64_t code48) {
  const auto& map = Tables().paramSlots;
  const auto it = map.find(code48 & kMask48);
  return it == map.end() ? -1 : it->second;
}

int AnimationParameterSlot(std::uint32_t key) {
  const auto& codes = Tables().paramCodes;
  for (int slot = 0; slot < kUifParamCount; ++slot) {
    // Should two codes share their low 32 bits, the lowest slot wins.
    if (static_cast<std::uint32_t>(codes[slot]) == key) return slot;
  }
  return -1;
}

}  // namespace hv::ui

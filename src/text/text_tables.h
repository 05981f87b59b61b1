// The built-in text tables: English, and one table per translated language
// (1 French .. 13 Polish), generated from the files in data/ by
// scripts/gen_text_tables.py into text_tables.cpp.
//
// Each table is an array of {key, text} rows with an open-addressing index:
// the FNV-1a hash of a key, masked, gives the first slot; slots hold row
// numbers plus one, 0 for an empty slot, probed linearly. Keys are unique.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace hv::text {

struct Row {
  std::string_view key;
  std::string_view text;
};

struct Table {
  const Row* rows = nullptr;
  std::size_t count = 0;
  const std::uint16_t* slots = nullptr;
  std::uint32_t mask = 0;  // slot count - 1; the slot count is a power of two
};

// 32-bit FNV-1a of the bytes of `key`.
constexpr std::uint32_t HashKey(std::string_view key) {
  std::uint32_t h = 2166136261u;
  for (const char c : key) {
    h ^= static_cast<std::uint8_t>(c);
    h *= 16777619u;
  }
  return h;
}

// The row of `key`, whose HashKey is `hash`, in `table`, or null.
inline const Row* FindRow(const Table& table, std::string_view key, std::uint32_t hash) {
  if (table.count == 0) return nullptr;
  for (std::uint32_t i = hash & table.mask;; i = (i + 1) & table.mask) {
    const std::uint16_t slot = table.slots[i];
    if (slot == 0) return nullptr;
    const Row& row = table.rows[slot - 1];
    if (row.key.size() == key.size() && row.key == key) return &row;
  }
}

inline const Row* FindRow(const Table& table, std::string_view key) { return FindRow(table, key, HashKey(key)); }

extern const Table kEnglish;
// Index 1..13; entry 0 is an empty table.
extern const Table kTranslations[14];

}  // namespace hv::text

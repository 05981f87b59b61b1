// Named locks on the player's controls in three tables: 'A' the buttons, 'B'
// the sticks (bit 0 the move stick, bit 1 the view), 'C' set and cleared with
// the other two by the owners that lock everything. Each owner sets and
// clears only its own reason, so overlapping locks never release each other.
// A table's mask is the OR of its reasons' masks; -1 locks every bit.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace hv::game {

class PadLocks {
 public:
  // Sets or replaces the reason's mask. Tables other than 'A', 'B', 'C' are ignored.
  void Set(char table, std::string_view reason, std::int32_t mask);
  // Removes the reason; nothing when it is absent.
  void Clear(char table, std::string_view reason);
  std::int32_t Mask(char table) const;
  // The mask without the given reason's share.
  std::int32_t MaskExcept(char table, std::string_view reason) const;
  bool Has(char table, std::string_view reason) const;
  // Every reason of 'A', 'B' and 'C' in that order, each table in key order,
  // each followed by one space; empty without locks.
  std::string Describe() const;

 private:
  using Table = std::map<std::string, std::int32_t, std::less<>>;
  const Table* Find(char table) const;
  Table* Find(char table) { return const_cast<Table*>(static_cast<const PadLocks*>(this)->Find(table)); }

  std::array<Table, 3> tables_;
};

// The player's lock names for read-outs: every reason of the three tables in
// order, each followed by one blank.
inline std::string PlayerLockText(const PadLocks& locks) { return locks.Describe(); }

}  // namespace hv::game

/*
 * Keeps one map from reason to mask per table; Set and Clear touch a single entry, and masks are
 * OR-ed afresh at each query, so no combined mask can go stale.
 */
#include "game/stages/pad_locks.h"

namespace hv::game {

const PadLocks::Table* PadLocks::Find(char table) const {
  if (table < 'A' || table > 'C') return nullptr;
  return &tables_[static_cast<std::size_t>(table - 'A')];
}

void PadLocks::Set(char table, std::string_view reason, std::int32_t mask) {
  Table* t = Find(table);
  if (t == nullptr) return;
  const auto it = t->find(reason);
  if (it != t->end())
    it->second = mask;
  else
    t->emplace(std::string(reason), mask);
}

void PadLocks::Clear(char table, std::string_view reason) {
  Table* t = Find(table);
  if (t == nullptr) return;
  const auto it = t->find(reason);
  if (it != t->end()) t->erase(it);
}

std::int32_t PadLocks::Mask(char table) const { return MaskExcept(table, {}); }

// An empty reason leaves nothing out, which is how Mask gets the full OR. With "Demo" at -1 and
// another reason at 1, leaving out "Demo" gives 1.
std::int32_t PadLocks::MaskExcept(char table, std::string_view reason) const {
  const Table* t = Find(table);
  std::int32_t mask = 0;
  if (t == nullptr) return mask;
  for (const auto& [name, m] : *t)
    if (reason.empty() || name != reason) mask |= m;
  return mask;
}

bool PadLocks::Has(char table, std::string_view reason) const {
  const Table* t = Find(table);
  return t != nullptr && t->find(reason) != t->end();
}

std::string PadLocks::Describe() const {
  std::string out;
  for (const Table& t : tables_)
    for (const auto& [name, mask] : t) {
      out += name;
      out += ' ';
    }
  return out;
}

}  // namespace hv::game

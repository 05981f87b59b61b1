// Reasons that lock parts of the pad, per table ('A', 'B', 'C'), each with a bit mask.
// Least form until the stages subsystem lands.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace hv::game {

class PadLocks {
 public:
  void Set(char table, std::string_view reason, std::int32_t mask) { tables_[table][std::string(reason)] = mask; }
  void Clear(char table, std::string_view reason) {
    const auto t = tables_.find(table);
    if (t == tables_.end()) return;
    const auto r = t->second.find(reason);
    if (r != t->second.end()) t->second.erase(r);
  }
  // The OR of the masks of every reason in the table.
  std::int32_t Mask(char table) const {
    std::int32_t mask = 0;
    const auto t = tables_.find(table);
    if (t != tables_.end())
      for (const auto& [reason, m] : t->second) mask |= m;
    return mask;
  }
  bool Has(char table, std::string_view reason) const {
    const auto t = tables_.find(table);
    return t != tables_.end() && t->second.find(reason) != t->second.end();
  }

 private:
  std::map<char, std::map<std::string, std::int32_t, std::less<>>> tables_;
};

}  // namespace hv::game

// Asset overrides that count the lookups of every path: how often a file or a
// package entry was read.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/vfs/fake_overrides.h"

namespace hv::game {

// Counts the lookups of every path.
class CountingOverrides : public test::FakeOverrides {
 public:
  std::optional<std::vector<std::uint8_t>> FindOverride(std::string_view path) const override {
    {
      std::lock_guard lock(mutex_);
      ++counts_[std::string(path)];
    }
    return FakeOverrides::FindOverride(path);
  }
  int Count(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const auto it = counts_.find(path);
    return it == counts_.end() ? 0 : it->second;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::map<std::string, int> counts_;
};

}  // namespace hv::game

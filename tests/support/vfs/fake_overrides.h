// A stand-in for the mods' asset overrides: replacement files registered by
// the test, looked up by the exact path the reader asks for.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "vfs/asset_overrides.h"

namespace hv::test {

class FakeOverrides : public AssetOverrides {
 public:
  void Set(std::string path, std::vector<std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    files_[std::move(path)] = std::move(bytes);
  }
  std::optional<std::vector<std::uint8_t>> FindOverride(std::string_view gamePath) const override {
    ++asked_;
    std::lock_guard lock(mutex_);
    ++askedFor_[std::string(gamePath)];
    const auto it = files_.find(std::string(gamePath));
    if (it == files_.end()) return std::nullopt;
    return it->second;
  }
  // How many lookups were made.
  int Asked() const { return asked_; }
  // How many lookups asked for exactly `path`.
  int AskedFor(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const auto it = askedFor_.find(path);
    return it == askedFor_.end() ? 0 : it->second;
  }
  // Forgets the replacement of `path`.
  void Remove(const std::string& path) {
    std::lock_guard lock(mutex_);
    files_.erase(path);
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<std::uint8_t>> files_;
  mutable std::atomic<int> asked_{0};
  mutable std::map<std::string, int> askedFor_;
};

}  // namespace hv::test

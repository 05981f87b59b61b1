/*
 * Holds the pointer through which hooks and window procedure find the running State, the result
 * words, and the locked access to the target version.
 */
#include "updater/win_updater/state.h"

#include <array>
#include <utility>

namespace hv::setup::win_updater {

std::atomic<State*> CurrentState{nullptr};

std::string_view OutcomeWord(std::int32_t code) {
  static constexpr std::array<std::string_view, 6> kWords = {
      "PASS updated", "FAIL failed", "FAIL rolled-back", "FAIL broken", "PASS elevated", "PASS unconfirmed",
  };
  if (code < 0 || code >= static_cast<std::int32_t>(kWords.size())) return kWords[Outcome::kFailed];
  return kWords[static_cast<std::size_t>(code)];
}

std::string State::Version() const {
  // Returns a copy made under the lock, so the caller's string stays valid when SetVersion
  // replaces the original.
  std::lock_guard<std::mutex> lock(versionMutex_);
  return version_;
}

void State::SetVersion(std::string version) {
  std::lock_guard<std::mutex> lock(versionMutex_);
  version_ = std::move(version);
}

}  // namespace hv::setup::win_updater

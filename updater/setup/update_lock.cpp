#include "updater/setup/update_lock.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "core/log.h"
#include "platform/files.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

struct Hold {
  ExclusiveFileLock lock;
  std::uint32_t owner = 0;  // the process that took it; a forked child finds its parent's id
  int count = 0;
};

std::mutex& HoldsMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

// Never destroyed: a hold may outlive the static objects of a program that
// ends with it.
std::map<std::string, Hold>& Holds() {
  static auto* holds = new std::map<std::string, Hold>;
  return *holds;
}

}  // namespace

fs::path UpdateLockPath(const fs::path& installation) { return installation / "data" / "update.lock"; }

InstallUpdateLock InstallUpdateLock::Take(const fs::path& installation) {
  std::error_code ec;
  const fs::path data = installation / "data";
  if (!fs::is_directory(fs::symlink_status(data, ec)) || ec) return {};
  fs::path file = fs::weakly_canonical(UpdateLockPath(installation), ec);
  if (ec) file = fs::absolute(UpdateLockPath(installation), ec);
  const std::string key = file.string();

  std::lock_guard<std::mutex> guard(HoldsMutex());
  auto& holds = Holds();
  if (auto found = holds.find(key); found != holds.end()) {
    if (found->second.owner == CurrentProcessId()) {
      ++found->second.count;
      InstallUpdateLock joined;
      joined.key_ = key;
      return joined;
    }
    // The parent's hold, copied by fork: closing this copy of the descriptor
    // leaves the parent's lock as it is.
    holds.erase(found);
  }
  // The last hold removes the file before it unlocks it (so a run leaves
  // nothing behind); a lock taken on a file removed meanwhile is taken again
  // on the one the path names now.
  ExclusiveFileLock lock = ExclusiveFileLock::TryTake(file);
  for (int tries = 0; lock.Held() && !lock.IsFileAt(file) && tries < 8; ++tries) {
    lock = ExclusiveFileLock::TryTake(file);
  }
  if (lock.state() == ExclusiveFileLock::State::HeldByOther) throw std::runtime_error(kUpdateRunning);
  if (!lock.Held()) {
    LogWarn("setup: cannot lock {}: {}", PathUtf8(file), lock.error());
    return {};
  }
  holds[key] = Hold{std::move(lock), CurrentProcessId(), 1};
  InstallUpdateLock taken;
  taken.key_ = key;
  return taken;
}

InstallUpdateLock::InstallUpdateLock(InstallUpdateLock&& other) noexcept : key_(std::move(other.key_)) {
  other.key_.clear();
}

InstallUpdateLock& InstallUpdateLock::operator=(InstallUpdateLock&& other) noexcept {
  if (this != &other) {
    Release();
    key_ = std::move(other.key_);
    other.key_.clear();
  }
  return *this;
}

InstallUpdateLock::~InstallUpdateLock() { Release(); }

void InstallUpdateLock::Release() {
  if (key_.empty()) return;
  std::lock_guard<std::mutex> guard(HoldsMutex());
  auto& holds = Holds();
  if (auto found = holds.find(key_); found != holds.end() && found->second.owner == CurrentProcessId()) {
    if (--found->second.count == 0) {
      std::error_code ec;
      fs::remove(fs::path(key_), ec);
      holds.erase(found);
    }
  }
  key_.clear();
}

}  // namespace hv::setup

// A scripted device system for the device-start tests: SDL's answers are
// set by the test, time is a number that only delays and timed waits move,
// and chosen delays hold their thread until the test releases them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "devices/device_threads.h"

namespace hv::test {

class FakeDevices final : public DeviceSystem {
 public:
  // How timed waits behave: kAdvance lets the whole wait pass at once (time
  // moves on by its length); kBlock waits for a wake-up without moving time.
  enum class Waits { kAdvance, kBlock };
  std::atomic<Waits> waits{Waits::kBlock};

  // Answers; set before the start.
  bool gamepadsStart = true;
  bool audioStarts = true;
  std::string error = "no such device";
  int gamepads = 0;
  DirectInputEnumeration directInput;
  std::map<std::string, bool> hintSwitches;  // HintIsTrue answers; others get the fallback

  // A delay of `ms` blocks until Release(ms).
  void Hold(std::uint32_t ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    held_.insert(ms);
  }
  void Release(std::uint32_t ms) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      held_.erase(ms);
    }
    changed_.notify_all();
  }
  // Waits until a thread sits in a held delay of `ms`; false after the hang guard.
  bool WaitUntilHeld(std::uint32_t ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kHangGuard, [&] { return holding_.count(ms) > 0; });
  }
  // QuitGamepads blocks until ReleaseQuit.
  void HoldQuit() {
    std::lock_guard<std::mutex> lock(mutex_);
    holdQuit_ = true;
  }
  void ReleaseQuit() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      holdQuit_ = false;
    }
    changed_.notify_all();
  }
  // Waits until the thread of that name ended; false after the hang guard.
  bool WaitForThreadEnd(std::string_view name) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kHangGuard, [&] { return ended_.count(std::string(name)) > 0; });
  }

  std::vector<std::string> Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  bool Called(const std::string& call) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& c : calls_) {
      if (c == call) return true;
    }
    return false;
  }
  double Time() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
  }
  int WaitCount() const { return waitCount_; }

  bool InitGamepads() override {
    Record("init gamepads");
    return gamepadsStart;
  }
  void QuitGamepads() override {
    std::unique_lock<std::mutex> lock(mutex_);
    calls_.push_back("quit gamepads");
    changed_.wait(lock, [&] { return !holdQuit_; });
  }
  // Like SDL, the audio is up from its first start to the last matching quit.
  bool InitAudio() override {
    Record("init audio");
    if (audioStarts) ++audioStartsHeld_;
    return audioStarts;
  }
  bool AudioIsUp() override { return audioStartsHeld_ > 0; }
  // Another part of the program (the controller route) starting and
  // quitting the audio on its own.
  void OtherPartStartsAudio() { ++audioStartsHeld_; }
  void OtherPartQuitsAudio() {
    if (audioStartsHeld_ > 0) --audioStartsHeld_;
  }
  std::string Error() override { return error; }
  void SetHint(const char* name, const char* value) override {
    Record(std::string("hint ") + name + "=" + value);
  }
  void SetHintOverride(const char* name, const char* value) override {
    Record(std::string("hint ") + name + "=" + value + " (override)");
  }
  bool HintIsTrue(const char* name, bool fallback) override {
    const auto it = hintSwitches.find(name);
    return it == hintSwitches.end() ? fallback : it->second;
  }
  void LockJoysticks() override { Record("lock joysticks"); }
  void UnlockJoysticks() override { Record("unlock joysticks"); }
  int CountGamepads() override { return gamepads; }
  std::string AudioDriver() override { return "dummy"; }
  std::string AudioDriverList() override { return "pulseaudio, disk, dummy"; }
  DirectInputEnumeration EnumerateDirectInput() override {
    Record("enumerate directinput");
    return directInput;
  }

  double Now() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
  }
  void Delay(std::uint32_t ms) override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (ms != 1) calls_.push_back("delay " + std::to_string(ms));
    if (held_.count(ms)) {
      holding_.insert(ms);
      changed_.notify_all();
      changed_.wait(lock, [&] { return held_.count(ms) == 0; });
      holding_.erase(ms);
    }
    now_ += ms / 1000.0;
  }
  void WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, double seconds) override {
    ++waitCount_;
    if (waits == Waits::kAdvance) {
      std::lock_guard<std::mutex> guard(mutex_);
      now_ += seconds;
      return;
    }
    cv.wait_for(lock, kHangGuard);
  }

  std::uint32_t ThreadId() override { return 4242; }
  void ReserveCrashStack() override { Record("reserve stack"); }
  void CheckStartFault(std::string_view step) override { Record("check " + std::string(step)); }
  void ThreadEnds(std::string_view name) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ended_.insert(std::string(name));
    }
    changed_.notify_all();
  }

 private:
  static constexpr std::chrono::seconds kHangGuard{30};

  void Record(std::string call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  double now_ = 0.0;
  std::vector<std::string> calls_;
  std::set<std::uint32_t> held_;
  std::set<std::uint32_t> holding_;
  std::set<std::string> ended_;
  bool holdQuit_ = false;
  std::atomic<int> audioStartsHeld_{0};
  std::atomic<int> waitCount_{0};
};

}  // namespace hv::test

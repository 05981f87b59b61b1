// The program's runtime seam on this system and the choice of the current one.
#include "gpu/d3d12/runtime.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/windows_services.h"

namespace hv::d3d12 {

Runtime::~Runtime() = default;

// The clock's starting point is unspecified, so only differences between two readings mean
// anything.
std::uint64_t Runtime::SteadyNanoseconds() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// The qualifier is needed: a bare WindowsBuild() would find this method and call itself without
// end.
std::uint32_t Runtime::WindowsBuild() { return hv::WindowsBuild(); }

namespace {

// An auto-reset event of the process, for a seam without a system one.
struct ProcessEvent {
  std::mutex mutex;
  std::condition_variable changed;
  bool signalled = false;
};

class LinuxRuntime final : public Runtime {
 public:
  bool Load(EntryPoints& out, std::string& error) override {
    out = {};
    error = "DirectX 12 exists only on Windows";
    return false;
  }

  // The handle is the address of a heap object that the caller owns until CloseWaitEvent deletes
  // it.
  HANDLE CreateWaitEvent() override { return new ProcessEvent; }
  void ResetWaitEvent(HANDLE event) override {
    auto* e = static_cast<ProcessEvent*>(event);
    std::lock_guard lock(e->mutex);
    e->signalled = false;
  }
  WaitResult WaitForEvent(HANDLE event, std::uint32_t milliseconds) override {
    auto* e = static_cast<ProcessEvent*>(event);
    if (e == nullptr) return WaitResult::kFailed;
    std::unique_lock lock(e->mutex);
    // The predicate ignores spurious wake-ups and is tested first, so an event already signalled
    // returns at once, even with 0 milliseconds.
    if (!e->changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return e->signalled; })) {
      return WaitResult::kTimedOut;
    }
    // Cleared under the lock that saw it set, so one signal releases one waiter.
    e->signalled = false;
    return WaitResult::kSignalled;
  }
  void CloseWaitEvent(HANDLE event) override { delete static_cast<ProcessEvent*>(event); }

  // Same clock as SteadyNanoseconds, cut to whole milliseconds: 1,999,999 ns reads as 1.
  std::uint64_t TickCount64() override {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
  }
  void Sleep(std::uint32_t milliseconds) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }

  std::wstring LoadedModulePath(std::wstring_view) override { return {}; }
};

Runtime* current = nullptr;

}  // namespace

Runtime& SystemRuntime() {
  static LinuxRuntime runtime;
  return runtime;
}

// The choice is made anew on each call, so a reference obtained before UseRuntime still names the
// earlier runtime.
Runtime& CurrentRuntime() { return current != nullptr ? *current : SystemRuntime(); }

void UseRuntime(Runtime* runtime) { current = runtime; }

}  // namespace hv::d3d12

// The thread that writes queued HID output reports to a controller over
// Bluetooth: SBC speaker reports 0x17 to a DualShock 4, paced at one report
// per 16 ms (four 4 ms SBC frames each), or haptics reports 0x32 to a
// DualSense, written as they come.
//
// Threads: Push, Clear and Stop come from one thread (the main thread); the
// worker writes to the device with the mutex released, so the caller never
// waits for the device. The queue holds at most 8 reports (128 ms of speaker
// sound); a ninth replaces the oldest. A failed write marks the sender failed
// for good; the device must outlive the sender (it is closed only after Stop).
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "platform/sdl_hid.h"

namespace hv {

// Where the sender writes: an open HID device.
class HidReportDevice {
 public:
  virtual ~HidReportDevice() = default;
  // Writes one output report; the bytes written, or -1.
  virtual int Write(std::span<const std::uint8_t> report) = 0;
  // The text of the last failure.
  virtual std::string LastError() = 0;
};

// An SDL HID device (not owned).
class SdlHidReportDevice final : public HidReportDevice {
 public:
  explicit SdlHidReportDevice(sdl::HidDevice* device) : device_(device) {}
  int Write(std::span<const std::uint8_t> report) override;
  std::string LastError() override;

 private:
  sdl::HidDevice* device_;
};

// The sender's time: the performance counter in nanoseconds and a timed wait
// on the sender's condition variable.
class SenderClock {
 public:
  virtual ~SenderClock() = default;
  virtual std::int64_t NowNs() = 0;
  // Waits on `cv` with `lock` held until `deadlineNs` or a wake-up (which may
  // be spurious); the caller checks its conditions again.
  virtual void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                         std::int64_t deadlineNs) = 0;
};

// std::chrono::steady_clock.
SenderClock& SteadySenderClock();

inline constexpr std::size_t kBluetoothReportMax = 462;  // the DualShock 4's report 0x17
inline constexpr std::size_t kBluetoothQueueMax = 8;
inline constexpr std::int64_t kSpeakerReportIntervalNs = 16'000'000;

struct BluetoothReport {
  std::array<std::uint8_t, kBluetoothReportMax> bytes{};
  std::size_t size = 0;
};

enum class BluetoothSenderMode : int {
  DualSenseHaptics = 0,  // unpaced
  DualShockSpeaker = 1,  // one report per 16 ms
};

class BluetoothReportSender {
 public:
  // Starts a thread running `body`; throws std::system_error when it cannot.
  using ThreadStart = std::function<std::thread(std::function<void()> body)>;

  // Starts the worker at once through `start` (empty: StartThread); throws
  // std::system_error when the thread cannot be started. `clock` defaults to
  // the steady clock.
  BluetoothReportSender(HidReportDevice& device, BluetoothSenderMode mode, SenderClock* clock = nullptr,
                        const ThreadStart& start = {});
  ~BluetoothReportSender();
  BluetoothReportSender(const BluetoothReportSender&) = delete;
  BluetoothReportSender& operator=(const BluetoothReportSender&) = delete;

  // Queues a copy of the report; false when it is longer than 462 bytes or
  // the sender has failed.
  bool Push(std::span<const std::uint8_t> report);
  // Drops every queued report and frees the queue's storage.
  void Clear();
  // Ends the worker; queued reports are never written. Idempotent.
  void Stop();
  // Whether a write failed (never cleared).
  bool Failed() const { return failed_.load(); }

 private:
  void Run();
  const char* Name() const;

  HidReportDevice& device_;
  const BluetoothSenderMode mode_;
  SenderClock& clock_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<BluetoothReport> queue_;  // guarded by mutex_
  std::atomic<bool> failed_{false};
  bool stop_ = false;        // guarded by mutex_
  std::uint64_t dropped_ = 0;  // guarded by mutex_
  bool backlogWarned_ = false;  // guarded by mutex_
  std::thread worker_;
};

}  // namespace hv

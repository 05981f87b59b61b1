/*
 * Moves reports from the pushing thread to a worker that writes them to the device. Push adds to a
 * bounded queue under the mutex and wakes Run, which takes one report at a time and writes it with
 * the mutex released. In speaker mode Run also holds each report back until a deadline. Clear and
 * Stop use the same condition variable, so they interrupt that wait too.
 */
#include "audio/controller_reports/bluetooth_sender.h"

#include <algorithm>
#include <chrono>

#include "core/log.h"
#include "platform/sdl.h"
#include "platform/threads.h"

namespace hv {
namespace {

// Both methods count from the steady clock's own epoch, so a deadline computed from NowNs can be
// turned back into a time point.
class SteadyClock final : public SenderClock {
 public:
  std::int64_t NowNs() override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, std::int64_t deadlineNs) override {
    cv.wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadlineNs)));
  }
};

}  // namespace

int SdlHidReportDevice::Write(std::span<const std::uint8_t> report) { return sdl::HidWrite(device_, report); }

std::string SdlHidReportDevice::LastError() { return sdl::GetError(); }

SenderClock& SteadySenderClock() {
  static SteadyClock clock;
  return clock;
}

BluetoothReportSender::BluetoothReportSender(HidReportDevice& device, BluetoothSenderMode mode, SenderClock* clock,
                                             const ThreadStart& start)
    : device_(device), mode_(mode), clock_(clock ? *clock : SteadySenderClock()) {
  // Started in the body, when all other members are initialised, because Run may use them at once.
  worker_ = start ? start([this] { Run(); }) : StartThread([this] { Run(); });
}

BluetoothReportSender::~BluetoothReportSender() { Stop(); }

const char* BluetoothReportSender::Name() const {
  return mode_ == BluetoothSenderMode::DualShockSpeaker ? "DualShock 4 speaker" : "DualSense haptics";
}

bool BluetoothReportSender::Push(std::span<const std::uint8_t> report) {
  if (report.size() > kBluetoothReportMax || failed_.load()) return false;
  bool warn = false;
  {
    std::lock_guard lock(mutex_);
    if (queue_.size() >= kBluetoothQueueMax) {
      // A full queue of 8 loses its front and stays at 8, which favours recent sound over complete
      // sound.
      queue_.pop_front();
      ++dropped_;
      if (mode_ == BluetoothSenderMode::DualShockSpeaker && !backlogWarned_) {
        backlogWarned_ = true;
        warn = true;
      }
    }
    BluetoothReport& r = queue_.emplace_back();
    std::copy(report.begin(), report.end(), r.bytes.begin());
    r.size = report.size();
  }
  wake_.notify_one();
  // Logged after the mutex is released, so the worker is not held up by it, and at most once per
  // sender.
  if (warn) LogWarn("input: DualShock 4 speaker link backlog; dropping old audio packets");
  return true;
}

void BluetoothReportSender::Clear() {
  {
    std::lock_guard lock(mutex_);
    // Swapping with a temporary releases the storage, which clear() need not do. A report the
    // worker has already taken is still written.
    std::deque<BluetoothReport>().swap(queue_);
  }
  wake_.notify_one();
}

void BluetoothReportSender::Stop() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that the worker cannot miss it between testing its condition and
    // going to sleep. The join then waits for a write in progress.
    stop_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
  std::lock_guard lock(mutex_);
  std::deque<BluetoothReport>().swap(queue_);
}

void BluetoothReportSender::Run() {
  const bool paced = mode_ == BluetoothSenderMode::DualShockSpeaker;
  std::unique_lock lock(mutex_);
  std::int64_t deadline = clock_.NowNs();
  bool first = true;
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (stop_) return;
    // Each Push also wakes this wait, hence the loop. The report stays queued meanwhile, so it can
    // still be dropped or cleared; an empty queue leads back to the untimed wait.
    if (paced) {
      while (!stop_ && !queue_.empty() && clock_.NowNs() < deadline) clock_.WaitUntil(wake_, lock, deadline);
      if (stop_) return;
      if (queue_.empty()) continue;
    }
    // Copied out, because the queue may change as soon as the mutex is released.
    const BluetoothReport report = queue_.front();
    queue_.pop_front();
    lock.unlock();

    const int written = device_.Write(std::span<const std::uint8_t>(report.bytes.data(), report.size));
    if (written != static_cast<int>(report.size)) {
      LogInfo("input: {} Bluetooth report failed ({}/{} bytes): {}", Name(), written, report.size,
              device_.LastError());
      // Only Push looks at this flag: the loop goes on and still tries reports that are already
      // queued.
      failed_.store(true);
    } else if (paced && first) {
      LogInfo("input: DualShock 4 first speaker SBC report written (0x17, {} bytes, 32 kHz, target 0x02)",
              report.size);
      first = false;
    }
    // With a deadline of 100 ms, a write done at 105 makes the next one due at 116, so small
    // delays do not add up. One done at 130 makes it due at 130, so a long stall is not followed
    // by a burst.
    if (paced) deadline = std::max(deadline + kSpeakerReportIntervalNs, clock_.NowNs());
    lock.lock();
  }
}

}  // namespace hv

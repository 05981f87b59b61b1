// The microphone: mono signed 16-bit audio recorded from a recording device
// chosen by part of its name, opened on the calling thread (Open) or on a
// short-lived opener thread that the owner polls without blocking
// (OpenAsync), read by polling (everything recorded since the last read),
// and optionally echoed to the default playback device (monitoring).
//
// The device name is matched case-insensitively (A to Z only) as a part of
// the devices' names, the first match in SDL's order winning; an empty name,
// or one that matches nothing, takes the default recording device.
//
// Threads: a Microphone belongs to one thread (the frame loop or a tool).
// Each asynchronous open runs one opener thread that shares only its
// PendingOpen with the owner: done, closed and the stream are read and
// written under that record's mutex. The owner keeps its reference to the
// record (pending or retired) until it has joined the opener, so a stream the
// opener obtains after Close is destroyed by the opener and never reaches the
// owner. At most one open is in flight; abandoned ones are only reaped.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/sdl_devices.h"

namespace hv {

// A stream of the audio layer: a recording stream (Available, Take) or the
// monitor's playback stream (Put, Queued, Clear). Destroying it closes its
// device.
class MicrophoneStream {
 public:
  virtual ~MicrophoneStream() = default;
  // Starts the stream's device, which opens paused.
  virtual bool Resume() = 0;
  // Bytes recorded and not yet taken.
  virtual int Available() = 0;
  // Takes up to `count` samples into `samples`; the number taken, -1 on
  // failure.
  virtual int Take(std::int16_t* samples, int count) = 0;
  // False once the recording's device was removed: it records nothing
  // again.
  virtual bool DevicePresent() { return true; }
  virtual bool Put(std::span<const std::int16_t> samples) = 0;
  // Bytes waiting to be played, counted as 16-bit mono samples.
  virtual int Queued() = 0;
  virtual bool Clear() = 0;
};

// What the microphone asks of SDL and of the device start. Every call may be
// made from any thread (the opener thread calls the device calls, Error and
// LogReport); Error is the calling thread's error text.
class MicrophoneAudio {
 public:
  virtual ~MicrophoneAudio() = default;
  virtual bool AudioStartRunning() = 0;
  // False while the boot-time audio start runs or SDL's audio cannot start.
  virtual bool EnsureAudioStarted() = 0;
  virtual std::string DriverList() = 0;
  virtual std::string Error() = 0;
  virtual std::vector<sdl::AudioDeviceId> RecordingDevices() = 0;
  virtual std::optional<std::string> DeviceName(sdl::AudioDeviceId id) = 0;
  // Signed 16-bit mono at `rate` on the device (sdl::kDefaultRecordingDevice
  // for the default), paused; null on failure (Error says why).
  virtual std::unique_ptr<MicrophoneStream> OpenRecording(sdl::AudioDeviceId device, int rate) = 0;
  // Signed 16-bit mono at `rate` to the default playback device, paused.
  virtual std::unique_ptr<MicrophoneStream> OpenMonitor(int rate) = 0;
  // The audio report with the recording devices.
  virtual void LogReport() = 0;
  // The last step of an opener thread: frees what the audio system keeps
  // for that thread.
  virtual void ThreadEnds() {}
};

// SDL's audio, the process's device start and the platform report.
std::shared_ptr<MicrophoneAudio> ProcessMicrophoneAudio();

class Microphone {
 public:
  // Shared between the owner and one opener thread.
  struct PendingOpen {
    std::mutex mutex;
    std::thread thread;  // owner only; joined before the owner lets go
    bool done = false;   // under `mutex`: the opener has finished
    bool closed = false; // under `mutex`: the owner gave the open up
    std::unique_ptr<MicrophoneStream> stream;  // under `mutex`: the result, null on failure
  };

  explicit Microphone(std::shared_ptr<MicrophoneAudio> audio = ProcessMicrophoneAudio());
  // Close, then waits for every abandoned opener.
  ~Microphone();
  Microphone(const Microphone&) = delete;
  Microphone& operator=(const Microphone&) = delete;

  // Opens on the calling thread, after closing and waiting for every
  // abandoned opener; true when a stream is open.
  bool Open(int rate, const std::string& device);
  // Polled until it gives 1 or 2: 0 while the open is under way (or cannot
  // start yet because an abandoned opener still runs), 1 when a stream is
  // open, 2 when the open failed. Never waits for the device.
  int OpenAsync(int rate, const std::string& device);
  // Replaces `samples` with everything recorded since the previous read;
  // the number of samples. With monitoring on they are also played. A
  // recording whose device was removed is closed (logged), so that the
  // owner opens anew.
  int Read(std::vector<std::int16_t>& samples);
  // Whether monitoring is in the asked-for state: on needs an open stream
  // (a monitor that cannot start is logged; recording goes on); off always
  // succeeds.
  bool SetMonitoring(bool on);
  // Closes everything; an open in flight is abandoned.
  void Close();

  bool IsOpen() const { return stream_ != nullptr; }
  bool OpenPending() const { return pending_ != nullptr; }
  bool Monitoring() const { return monitor_ != nullptr; }

 private:
  void ReapRetired(bool force);
  void LogAudioUnavailable();

  std::shared_ptr<MicrophoneAudio> audio_;
  std::unique_ptr<MicrophoneStream> stream_;
  std::unique_ptr<MicrophoneStream> monitor_;
  std::shared_ptr<PendingOpen> pending_;
  std::vector<std::shared_ptr<PendingOpen>> retired_;
  int sampleRate_ = 0;
};

}  // namespace hv

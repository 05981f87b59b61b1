#include "voice/microphone.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "core/log.h"
#include "platform/sdl_recording_stream.h"
#include "platform/threads.h"

namespace hv {
namespace {

std::string LowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The recording stream of both opens: the device chosen by name, opened,
// started and logged with the audio report. Runs on the owner's thread or
// on an opener thread.
std::unique_ptr<MicrophoneStream> OpenRecordingDevice(MicrophoneAudio& audio, int rate, const std::string& name) {
  const auto start = std::chrono::steady_clock::now();
  sdl::AudioDeviceId device = sdl::kDefaultRecordingDevice;
  if (!name.empty()) {
    // The settings store a listed device's whole name, while a hand-typed
    // name may be only part of one: a device named exactly so wins over an
    // earlier one whose name merely holds it, so "Microphone (USB Audio)"
    // never opens "Headset Microphone (USB Audio)".
    const std::string wanted = LowerAscii(name);
    std::optional<std::pair<sdl::AudioDeviceId, std::string>> whole;
    std::optional<std::pair<sdl::AudioDeviceId, std::string>> part;
    for (const sdl::AudioDeviceId id : audio.RecordingDevices()) {
      const std::optional<std::string> deviceName = audio.DeviceName(id);
      if (!deviceName) continue;
      const std::string lowered = LowerAscii(*deviceName);
      if (lowered == wanted) {
        whole.emplace(id, *deviceName);
        break;
      }
      if (!part && lowered.find(wanted) != std::string::npos) part.emplace(id, *deviceName);
    }
    if (const auto& chosen = whole ? whole : part) {
      LogInfo("microphone: using {}", chosen->second);
      device = chosen->first;
    } else {
      LogWarn("microphone: no device matches '{}', using default", name);
    }
  }
  std::unique_ptr<MicrophoneStream> stream = audio.OpenRecording(device, rate);
  if (stream) {
    stream->Resume();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    LogInfo("microphone: recording at {} Hz (opened in {:.2f} s)", rate, seconds);
  } else {
    LogWarn("microphone: no recording device: {}", audio.Error());
  }
  audio.LogReport();
  return stream;
}

// The opener thread: its result goes to the shared record unless the owner
// gave the open up meanwhile, when the opener destroys it itself.
void PendingOpenMain(std::shared_ptr<Microphone::PendingOpen> state, std::shared_ptr<MicrophoneAudio> audio, int rate,
                     std::string name) {
  std::unique_ptr<MicrophoneStream> stream = OpenRecordingDevice(*audio, rate, name);
  std::unique_ptr<MicrophoneStream> abandoned;
  {
    std::lock_guard lock(state->mutex);
    if (state->closed) abandoned = std::move(stream);
    state->stream = std::move(stream);
    state->done = true;
  }
  abandoned.reset();  // outside the lock: closing a device can take long
  audio->ThreadEnds();
}

}  // namespace

Microphone::Microphone(std::shared_ptr<MicrophoneAudio> audio) : audio_(std::move(audio)) {}

Microphone::~Microphone() {
  Close();
  ReapRetired(true);
}

void Microphone::LogAudioUnavailable() {
  LogError("microphone: SDL audio init failed: {} (audio drivers built in: {})",
           audio_->AudioStartRunning() ? std::string("the audio devices are still starting") : audio_->Error(),
           audio_->DriverList());
}

bool Microphone::Open(int rate, const std::string& device) {
  Close();
  ReapRetired(true);
  sampleRate_ = rate;
  if (!audio_->EnsureAudioStarted()) {
    LogAudioUnavailable();
    return false;
  }
  stream_ = OpenRecordingDevice(*audio_, rate, device);
  return stream_ != nullptr;
}

int Microphone::OpenAsync(int rate, const std::string& device) {
  ReapRetired(false);
  if (stream_) return 1;
  if (pending_) {
    std::unique_lock lock(pending_->mutex);
    if (!pending_->done) return 0;
    stream_ = std::move(pending_->stream);
    lock.unlock();
    std::shared_ptr<PendingOpen> finished = std::move(pending_);
    if (finished->thread.joinable()) finished->thread.join();
    return stream_ ? 1 : 2;
  }
  if (!retired_.empty()) return 0;
  sampleRate_ = rate;
  if (!audio_->EnsureAudioStarted()) {
    LogAudioUnavailable();
    return 2;
  }
  auto state = std::make_shared<PendingOpen>();
  try {
    state->thread = StartThread(PendingOpenMain, state, audio_, rate, device);
  } catch (const std::system_error& e) {
    // Without an opener the open can never finish: it fails now instead.
    LogWarn("microphone: no recording device: the opener thread cannot start ({})", e.what());
    return 2;
  }
  pending_ = std::move(state);
  return 0;
}

void Microphone::ReapRetired(bool force) {
  for (auto it = retired_.begin(); it != retired_.end();) {
    bool done = false;
    {
      std::lock_guard lock((*it)->mutex);
      done = (*it)->done;
    }
    if (!force && !done) {
      ++it;
      continue;
    }
    if ((*it)->thread.joinable()) (*it)->thread.join();
    it = retired_.erase(it);
  }
}

void Microphone::Close() {
  if (pending_) {
    std::unique_ptr<MicrophoneStream> stream;
    {
      std::lock_guard lock(pending_->mutex);
      pending_->closed = true;
      stream = std::move(pending_->stream);
    }
    retired_.push_back(std::move(pending_));
    pending_.reset();
  }
  ReapRetired(false);
  SetMonitoring(false);
  stream_.reset();
}

bool Microphone::SetMonitoring(bool on) {
  if (on && stream_) {
    if (monitor_) return true;
    monitor_ = audio_->OpenMonitor(sampleRate_);
    if (monitor_) {
      monitor_->Resume();
    } else {
      LogWarn("microphone: monitoring unavailable: {}", audio_->Error());
    }
    return monitor_ != nullptr;
  }
  monitor_.reset();
  return !on;
}

int Microphone::Read(std::vector<std::int16_t>& samples) {
  samples.clear();
  if (!stream_) return 0;
  if (!stream_->DevicePresent()) {
    // An unplugged device stays stopped even when it comes back: closed, the
    // owner's next open finds the device again by its name, or the default.
    LogWarn("microphone: the recording device was removed");
    Close();
    return 0;
  }
  const int bytes = stream_->Available();
  if (bytes <= 0) return 0;
  samples.resize(static_cast<std::size_t>(bytes / 2));
  const int taken = stream_->Take(samples.data(), static_cast<int>(samples.size()));
  samples.resize(taken > 0 ? std::min(static_cast<std::size_t>(taken), samples.size()) : 0);
  if (monitor_ && !samples.empty()) {
    // More than half a second waiting to be played: drop it, so the echo
    // stays close behind the voice.
    if (monitor_->Queued() > sampleRate_) monitor_->Clear();
    monitor_->Put(samples);
  }
  return static_cast<int>(samples.size());
}

}  // namespace hv

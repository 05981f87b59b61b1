// The render entry and the block loop: the only place where the engine's
// clock moves. One call applies the queued commands, renders blocks of at
// most 256 frames (each runs the work due before its end, then voices, buses
// and the output), and hands ended playing ids, notifications and statistics
// to the game side, each under its own mutex held for one swap or copy.
#include <algorithm>
#include <utility>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "audio/engine/sound_engine.h"
#include "audio/media/motion_generator.h"

namespace hv::audio {
namespace {

// Flushes denormal results to zero and reads denormal inputs as zero for the
// life of the object; the caller's mode comes back afterwards.
class DenormalsOff {
 public:
#if defined(__SSE__) || defined(__x86_64__)
  DenormalsOff() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040u); }  // FTZ | DAZ
  ~DenormalsOff() { _mm_setcsr(saved_); }

 private:
  unsigned saved_;
#elif defined(__aarch64__)
  DenormalsOff() {
    asm volatile("mrs %0, fpcr" : "=r"(saved_));
    const unsigned long flushed = saved_ | (1ul << 24);  // FZ
    asm volatile("msr fpcr, %0" : : "r"(flushed));
  }
  ~DenormalsOff() { asm volatile("msr fpcr, %0" : : "r"(saved_)); }

 private:
  unsigned long saved_ = 0;
#else
  DenormalsOff() = default;
#endif
  DenormalsOff(const DenormalsOff&) = delete;
  DenormalsOff& operator=(const DenormalsOff&) = delete;
};

constexpr float kPeakFall = 0.95f;  // per block

bool IsOutputLayout(std::uint32_t channels) { return channels == 2 || channels == 6 || channels == 8; }

// Moves every entry that `due` accepts from `pending` to `taken` (a taken
// entry's place gets the last entry), then sorts `taken` by time and serial.
template <class T, class Due, class Time>
void TakeDue(std::vector<T>& pending, std::vector<T>& taken, Due due, Time time) {
  for (std::size_t i = 0; i < pending.size();) {
    if (!due(pending[i])) {
      ++i;
      continue;
    }
    taken.push_back(std::move(pending[i]));
    if (i + 1 != pending.size()) pending[i] = std::move(pending.back());
    pending.pop_back();
  }
  std::sort(taken.begin(), taken.end(), [&](const T& a, const T& b) {
    const std::uint64_t ta = time(a);
    const std::uint64_t tb = time(b);
    return ta != tb ? ta < tb : a.serial < b.serial;
  });
}

}  // namespace

void SoundEngine::Render(float* out, std::uint32_t frames, std::uint32_t channels) {
  // A buffer of fewer than two channels is too small for any layout this
  // engine writes: it gets silence of its own size.
  if (channels < 2) {
    std::fill_n(out, static_cast<std::size_t>(frames) * channels, 0.0f);
    return;
  }
  if (!IsOutputLayout(channels)) channels = 2;
  if (muted_.load(std::memory_order_acquire)) {
    std::fill_n(out, static_cast<std::size_t>(frames) * channels, 0.0f);
    rumbleWord_.store(0, std::memory_order_release);
    return;
  }
  const DenormalsOff denormalsOff;

  {
    std::lock_guard lock(commandMutex_);
    std::swap(pendingCommands_, workingCommands_);
  }
  for (EngineCommand& command : workingCommands_) ApplyCommand(command);
  workingCommands_.clear();

  std::uint64_t played = 0;
  for (std::uint32_t offset = 0; offset < frames; offset += static_cast<std::uint32_t>(kBlockFrames)) {
    const auto n = std::min(static_cast<std::uint32_t>(kBlockFrames), frames - offset);
    blockOffset_ = offset;
    const std::uint64_t blockStart = now_;
    MixBlock(out + static_cast<std::size_t>(offset) * channels, n, channels);
    // A block that began inside the fade-out of a pause of everything is one
    // its pausing voices rendered whole.
    if (!allPaused_ || blockStart < allPausedFadeEnd_) played += n;
  }
  blockOffset_ = 0;
  if (played != 0) framesPlayed_.fetch_add(played, std::memory_order_acq_rel);
  HandOver();
}

void SoundEngine::RenderWithObjects(float* out, std::uint32_t frames, AudioObjectMix& mix) {
  mix.count = 0;
  objectMix_ = &mix;
  objectFrames_ = frames;
  Render(out, frames, 8);
  // The bed got the master volume in the output stage; the objects leave the
  // engine here and need it too. The volume changes only when Render applies
  // the queued commands, before any block, so one factor holds for the whole
  // buffer. Clamping is the spatial output's job, as it is for the bed.
  const float volume = masterVolume_;
  if (volume != 1.0f)
    for (std::uint32_t i = 0; i < mix.count && i < mix.objects.size(); ++i)
      for (float& sample : mix.objects[i].samples) sample *= volume;
  objectMix_ = nullptr;
  objectFrames_ = 0;
}

void SoundEngine::HandOver() {
  if (!finishedPlayingIds_.empty()) {
    std::lock_guard lock(playingMutex_);
    for (const std::uint32_t playingId : finishedPlayingIds_) {
      const auto playing = playingEvents_.find(playingId);
      if (playing == playingEvents_.end()) continue;
      const auto count = eventCounts_.find(playing->second);
      if (count != eventCounts_.end() && count->second > 0 && --count->second == 0) eventCounts_.erase(count);
      playingEvents_.erase(playing);
    }
  }
  finishedPlayingIds_.clear();
  if (!callbackNotifications_.empty()) {
    std::lock_guard lock(notificationMutex_);
    for (EngineNotification& notification : callbackNotifications_) notifications_.push_back(std::move(notification));
  }
  callbackNotifications_.clear();
  std::uint32_t active = 0;
  std::uint32_t virtualVoices = 0;
  for (const auto& voice : voices_) {
    if (!voice->started || voice->ending) continue;
    ++active;
    if (voice->isVirtual) ++virtualVoices;
  }
  std::lock_guard lock(statisticsMutex_);
  statistics_.playingIds = static_cast<std::uint32_t>(playingRecords_.size());
  statistics_.containerPlayers = static_cast<std::uint32_t>(containerPlayers_.size());
  statistics_.musicPlayers = static_cast<std::uint32_t>(musicPlayers_.size());
  statistics_.activeVoices = active;
  statistics_.virtualVoices = virtualVoices;
}

void SoundEngine::MixBlock(float* out, std::uint32_t n, std::uint32_t channels) {
  blockEnd_ = now_ + n;
  voiceStarts_ = 0;
  motorSums_ = {};
  capture_.BeginBlock(n);
  for (BusState* bus : busOrder_) {
    std::fill_n(bus->left.begin(), n, 0.0f);
    std::fill_n(bus->right.begin(), n, 0.0f);
    bus->receivedInput = false;
  }
  for (std::size_t c = 0; c < 8; ++c) std::fill_n(renderBuffers_[c].begin(), n, 0.0f);

  RunDueWork(blockEnd_);
  UpdateBuses();
  RunVoicePass(n);
  capture_.EndBlock();
  MixOutput(out, n, channels);
  RemoveEnded();

  for (auto it = pendingRemovals_.begin(); it != pendingRemovals_.end();) {
    if (PlaysOnGameObject(*it)) {
      ++it;
      continue;
    }
    gameObjects_.erase(*it);
    it = pendingRemovals_.erase(it);
  }

  rumbleWord_.store(static_cast<std::uint16_t>(MotorByte(motorSums_[1]) * 256 + MotorByte(motorSums_[0])),
                    std::memory_order_release);
  now_ = blockEnd_;
  frameClock_.store(now_, std::memory_order_release);
  std::lock_guard lock(statisticsMutex_);
  statistics_.peakLeft = std::max(blockPeak_[0], statistics_.peakLeft * kPeakFall);
  statistics_.peakRight = std::max(blockPeak_[1], statistics_.peakRight * kPeakFall);
}

int SoundEngine::RunDueWork(std::uint64_t until) {
  const auto actionDue = [until](const DelayedAction& a) { return !a.paused && a.due < until; };
  const auto actionTime = [](const DelayedAction& a) { return a.due; };
  const auto stepDue = [until](const ScheduledStep& s) { return s.time < until; };
  const auto stepTime = [](const ScheduledStep& s) { return s.time; };
  int passes = 0;
  while (passes < kMaxDuePasses) {
    ++passes;
    dueActions_.clear();  // what the previous pass ran, with its media
    dueRun_ = 0;
    TakeDue(delayedActions_, dueActions_, actionDue, actionTime);
    // A Stop or Pause that runs first can take an action due after it: one
    // it paused, or that a resume since moved past `until`, waits again.
    while (dueRun_ < dueActions_.size()) {
      DelayedAction& delayed = dueActions_[dueRun_++];
      if (!actionDue(delayed)) {
        delayedActions_.push_back(std::move(delayed));
        continue;
      }
      if (!delayed.cancelled) {
        BeginDispatch();
        ExecuteAction(*delayed.action, delayed.playingId, delayed.gameObject, std::max(now_, delayed.due),
                      delayed.media);
      }
      ReleasePlayingId(delayed.playingId);
    }

    dueSteps_.clear();
    TakeDue(steps_, dueSteps_, stepDue, stepTime);
    if (dueSteps_.empty()) {
      if (dueActions_.empty()) break;
      continue;
    }
    for (const ScheduledStep& step : dueSteps_) {
      BeginDispatch();
      const std::uint64_t time = std::max(now_, step.time);
      if (stepRunner_) {
        stepRunner_(*this, step, time);
      } else {
        RunScheduledStep(step, time);
      }
    }
  }
  dueActions_.clear();
  dueRun_ = 0;
  dueSteps_.clear();
  return passes;
}

std::array<std::span<DelayedAction>, 2> SoundEngine::WaitingActions() {
  return {std::span<DelayedAction>(delayedActions_), std::span<DelayedAction>(dueActions_).subspan(dueRun_)};
}

void SoundEngine::ScheduleStep(std::uint64_t time, std::uint8_t kind, std::uint32_t playerId) {
  steps_.push_back(ScheduledStep{time, scheduleSerial_++, kind, playerId});
}

}  // namespace hv::audio

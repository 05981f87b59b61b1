// The voice recogniser: its owner feeds 16 kHz mono 16-bit audio, and a
// worker thread loads the speech models, measures each 32 ms chunk with an
// automatic gain, asks the VAD for a speech probability, cuts the audio into
// spoken segments, has each closed segment decoded and judged, and publishes
// the results that the owner polls.
//
// Threads: the owner's thread calls every public operation; the worker runs
// the segmentation and the decoding. One mutex guards the queue, the
// requests (stop, reset, flush), busy, lastText and the results; the worker
// swaps the whole queue out under it and processes the batch unlocked, so
// Feed never waits for decoding. State, detail and the counters are atomics
// the owner reads without the lock. Stop must not be called from the worker.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "voice/segment_decoder.h"
#include "voice/speech_models.h"
#include "voice/voice_detail.h"
#include "voice/voice_tuning.h"

namespace hv {

enum class VoiceState : std::int32_t {
  Off = 0,       // no worker
  Starting = 1,  // the worker loads the models
  Ready = 2,     // listening
  Failed = 3,
};

// The speech library's file in the voice folder, which Start requires.
inline constexpr const char* kWhisperLibraryFile = "libwhisper.so";

// Most samples the queue holds (8 s); a longer backlog drops its oldest.
inline constexpr std::size_t kVoiceQueueLimit = 128000;
// Most published results kept; a newer one drops the oldest.
inline constexpr std::size_t kVoiceResultLimit = 64;
// Levels of chunks outside segments that the automatic gain looks back on.
inline constexpr std::size_t kVoiceLevelHistory = 93;

class VoiceRecognizer {
 public:
  VoiceRecognizer() = default;
  ~VoiceRecognizer();
  VoiceRecognizer(const VoiceRecognizer&) = delete;
  VoiceRecognizer& operator=(const VoiceRecognizer&) = delete;

  // Stops a running worker; applies HV_VOICE_TUNE, HV_VOICE_PROMPT and
  // HV_VOICE_RESCUE_MODEL to the tuning; checks the speech model, the VAD
  // model and the speech library in `folder` (the first missing one logs
  // "voice: {file} is missing from {folder}" and fails with FilesMissing);
  // then starts the worker. True when the worker was started; when its
  // thread cannot be created, logs "voice: the recogniser's thread cannot
  // start (<why>)" and fails with RuntimeFailed.
  bool Start(const std::filesystem::path& folder, const std::string& word);
  // Ends the worker (aborting a running decode) and returns to Off. The
  // segmentation is kept; Reset clears it.
  void Stop();
  // Drops queued audio, asks the worker to forget the segmentation and
  // empties lastText. A decode under way is not published, and a heard
  // result not yet told is not told.
  void Reset();
  // Queues `samples`; false and nothing queued while Off or Failed. True
  // when a heard utterance was published since the previous Feed, Drain or
  // Flush.
  bool Feed(std::span<const std::int16_t> samples);
  // Waits until the worker has nothing left to do (or is Off or Failed),
  // then answers as Feed of nothing does.
  bool Drain();
  // Asks the worker to finish the partial chunk (zero-padded) and close an
  // open segment as cut, then Drain.
  bool Flush();

  std::string LastText() const;
  std::vector<VoiceResult> TakeResults();

  VoiceState state() const { return state_.load(); }
  VoiceDetail detail() const { return detail_.load(); }
  const std::string& word() const { return word_; }
  // The tuning the worker uses; set it before Start (which applies the
  // environment over it).
  VoiceTuning& tuning() { return tuning_; }

  // Starts a thread running `body`; throws std::system_error when it cannot.
  using ThreadStart = std::function<std::thread(std::function<void()> body)>;
  // Replaces StartThread as the way Start starts the worker, so that tests
  // can make the start fail; empty restores StartThread. Call it while no
  // worker is there.
  void SetThreadStartForTesting(ThreadStart start) { threadStart_ = std::move(start); }

 private:
  void WorkerMain(std::filesystem::path folder);
  void ForgetSegmentation();
  void VadStep(std::span<const float> chunk);
  void CloseSegment(bool cut);

  ThreadStart threadStart_;  // empty: StartThread
  VoiceTuning tuning_;
  std::string word_;
  std::thread worker_;
  mutable std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable idle_;
  std::vector<std::int16_t> queue_;
  bool stop_ = false;
  bool reset_ = false;
  bool flush_ = false;
  bool busy_ = false;
  std::atomic<VoiceState> state_{VoiceState::Off};
  std::atomic<VoiceDetail> detail_{VoiceDetail::None};
  std::atomic<bool> cancel_{false};
  std::atomic<std::int32_t> utteranceCount_{0};
  std::atomic<std::int32_t> heardCount_{0};
  std::int32_t lastSeenHeard_ = 0;  // owner's thread; Reset sets it under the mutex
  std::uint64_t generation_ = 0;    // Reset's count, under the mutex
  std::string lastText_;
  std::vector<VoiceResult> results_;

  // The worker's own state.
  SpeechModels models_;
  std::vector<std::int16_t> batch_;
  std::uint64_t batchGeneration_ = 0;  // generation_ when batch_ was taken
  std::vector<float> pending_;
  std::vector<float> waiting_;
  std::vector<float> segment_;
  std::vector<float> gained_;
  std::deque<float> levels_;
  std::vector<float> sortedLevels_;
  float gain_ = 1.0f;
  bool inSpeech_ = false;
  std::int32_t startRun_ = 0;
  std::int32_t bridgeUsed_ = 0;
  std::int32_t runVoiced_ = 0;
  std::int32_t silence_ = 0;
  std::int32_t voiced_ = 0;
};

}  // namespace hv

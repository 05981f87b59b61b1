/*
 * Turns the owner's 16-bit samples into decoded utterances on one worker thread. Feed appends to
 * queue_; WorkerMain swaps that into batch_, scales it into pending_ and passes whole chunks to
 * VadStep. VadStep holds recent audio in waiting_ until a run of speech opens a segment, then
 * grows segment_ until silence, the length limit or a flush makes CloseSegment decode it. Results
 * return under mutex_, and heardCount_ tells the owner's next poll that the word was heard. Start
 * and Stop bracket the worker's life, so a second Start begins with a full Stop.
 */
#include "voice/voice_recognizer.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "core/log.h"
#include "platform/threads.h"
#include "voice/speech_runtime.h"

namespace hv {

namespace {

namespace fs = std::filesystem;

// Maps 16-bit samples into [-1, 1): -32768 becomes -1.0 and 16384 becomes 0.5.
constexpr float kSampleScale = 1.0f / 32768.0f;

// A regular file; an error while asking (access denied, say) counts as missing.
bool IsRegularFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error) && !error;
}

// The worker decodes below normal priority when asked, so that a slow
// decode never takes the frame loop's processor time.
void SetWorkerPriority(std::int32_t prio) {
  // Any negative value gives the same nice level, 10. Linux keeps nice values per thread, so
  // passing the thread id slows the worker without touching the frame loop. The call's result is
  // ignored: a refusal leaves the priority as it was.
  const int nice = prio < 0 ? 10 : 0;
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), nice);
}

}  // namespace

// Destroying a joinable std::thread ends the process, so the worker must be joined before the
// members go.
VoiceRecognizer::~VoiceRecognizer() { Stop(); }

bool VoiceRecognizer::Start(const fs::path& folder, const std::string& word) {
  // The worker reads tuning_ without a lock, and assigning to a joinable worker_ would terminate
  // the process, so the old worker has to be gone before anything below changes.
  Stop();
  word_ = word;
  ApplyVoiceTune(tuning_);
  // These two override whatever the owner put in the tuning, and a variable that is set but empty
  // overrides it with an empty string.
  if (const char* prompt = std::getenv("HV_VOICE_PROMPT"); prompt != nullptr) tuning_.prompt = prompt;
  if (const char* rescue = std::getenv("HV_VOICE_RESCUE_MODEL"); rescue != nullptr) tuning_.rescueModel = rescue;

  const std::string required[] = {SpeechModelName(), kVadModelFile, kWhisperLibraryFile};
  for (const std::string& file : required) {
    if (!IsRegularFile(folder / file)) {
      LogError("voice: {} is missing from {}", file, folder.string());
      // Detail is stored before state, so a reader that sees Failed also finds the reason.
      detail_.store(VoiceDetail::FilesMissing);
      state_.store(VoiceState::Failed);
      return false;
    }
  }
  {
    std::lock_guard lock(mutex_);
    stop_ = false;
  }
  detail_.store(VoiceDetail::None);
  // Set before the thread exists; afterwards it could overwrite the worker's own Ready or Failed.
  // From here on Feed accepts audio, which waits in the queue while the models load.
  state_.store(VoiceState::Starting);
  try {
    // The folder is captured by value because the worker may outlive the caller's path.
    std::function<void()> body = [this, folder] { WorkerMain(folder); };
    worker_ = threadStart_ ? threadStart_(std::move(body)) : StartThread(std::move(body));
  } catch (const std::exception& e) {
    // Too many threads or too little memory: no worker will ever leave
    // Starting, so the recogniser fails here and Feed and Drain stop waiting.
    LogError("voice: the recogniser's thread cannot start ({})", e.what());
    detail_.store(VoiceDetail::RuntimeFailed);
    {
      std::lock_guard lock(mutex_);
      state_.store(VoiceState::Failed);
    }
    idle_.notify_all();
    return false;
  }
  return true;
}

// The order matters: request the stop, cancel the decode, wake the worker, join, and only then
// clear the flags. Clearing stop_ or cancel_ before the join could hide the request from a worker
// still busy with a batch. Published results, lastText_ and the counters survive.
void VoiceRecognizer::Stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  cancel_.store(true);
  work_.notify_all();
  if (worker_.joinable()) worker_.join();
  std::lock_guard lock(mutex_);
  stop_ = false;
  cancel_.store(false);
  queue_.clear();
  busy_ = false;
  reset_ = false;
  flush_ = false;
  detail_.store(VoiceDetail::None);
  state_.store(VoiceState::Off);
  idle_.notify_all();
}

void VoiceRecognizer::Reset() {
  {
    std::lock_guard lock(mutex_);
    queue_.clear();
    // The segmentation belongs to the worker, which uses it unlocked, so it is cleared there when
    // the request is taken.
    reset_ = true;
    lastText_.clear();
    // A decode under way belongs to the audio before the reset: its result
    // is dropped, and a heard one published but not yet told is forgotten.
    ++generation_;
    // CloseSegment checks the generation and counts a heard result in one hold of this mutex. A
    // result is therefore either counted already and skipped here, or it meets the new generation
    // and is dropped.
    lastSeenHeard_ = heardCount_.load();
  }
  work_.notify_all();
}

bool VoiceRecognizer::Feed(std::span<const std::int16_t> samples) {
  const VoiceState state = state_.load();
  if (state == VoiceState::Off || state == VoiceState::Failed) return false;
  if (!samples.empty()) {
    std::size_t dropped = 0;
    {
      std::lock_guard lock(mutex_);
      queue_.insert(queue_.end(), samples.begin(), samples.end());
      // With 127500 samples queued, feeding 1024 makes 128524, so the oldest 524 go. The reset
      // keeps audio from before the gap from being joined to audio after it. generation_ stays, so
      // a decode under way is still published.
      if (queue_.size() > kVoiceQueueLimit) {
        dropped = queue_.size() - kVoiceQueueLimit;
        queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(dropped));
        reset_ = true;
      }
    }
    if (dropped > 0) {
      LogWarn("voice: microphone backlog dropped {:.2f} s of audio (kept {:.2f} s queued); resetting VAD segment",
              static_cast<double>(dropped) / kVoiceSampleRate, static_cast<double>(kVoiceQueueLimit) / kVoiceSampleRate);
    }
    work_.notify_one();
  }
  // Comparing counts merges several hits into one answer: if the count went from 3 to 5 since the
  // last poll, this returns true once.
  const std::int32_t heard = heardCount_.load();
  const bool fresh = heard != lastSeenHeard_;
  lastSeenHeard_ = heard;
  return fresh;
}

bool VoiceRecognizer::Drain() {
  {
    std::unique_lock lock(mutex_);
    for (;;) {
      const VoiceState state = state_.load();
      if (state == VoiceState::Off || state == VoiceState::Failed) break;
      // An empty queue is not enough: busy_ covers a batch already swapped out, and the two flags
      // cover requests the worker has yet to take. While Starting, the wait goes on even with
      // nothing queued.
      if (state == VoiceState::Ready && !busy_ && queue_.empty() && !flush_ && !reset_) break;
      idle_.wait(lock);
    }
  }
  return Feed({});
}

bool VoiceRecognizer::Flush() {
  {
    std::lock_guard lock(mutex_);
    // The worker takes this flag together with the queue, so the flush applies after all audio fed
    // before it.
    flush_ = true;
  }
  work_.notify_one();
  return Drain();
}

std::string VoiceRecognizer::LastText() const {
  std::lock_guard lock(mutex_);
  return lastText_;
}

std::vector<VoiceResult> VoiceRecognizer::TakeResults() {
  std::lock_guard lock(mutex_);
  return std::exchange(results_, {});
}

void VoiceRecognizer::WorkerMain(fs::path folder) {
  SetWorkerPriority(tuning_.prio);
  const bool loaded = LoadSpeechModels(models_, tuning_, folder, detail_);
  // Releases whatever a load that failed partway had already set up.
  if (!loaded) FreeSpeechModels(models_);
  {
    // The state changes under the mutex so that Drain cannot check it, miss the notification and
    // then sleep for good.
    std::lock_guard lock(mutex_);
    state_.store(loaded ? VoiceState::Ready : VoiceState::Failed);
  }
  idle_.notify_all();
  if (!loaded) return;

  for (;;) {
    bool reset = false;
    bool flush = false;
    {
      std::unique_lock lock(mutex_);
      // This is the wake-up for Drain after a batch, since clearing busy_ below does not notify. A
      // woken Drain gets the mutex once the wait releases it.
      idle_.notify_all();
      work_.wait(lock, [this] { return stop_ || reset_ || flush_ || !queue_.empty(); });
      if (stop_) break;
      // batch_ is empty here, so the swap empties the queue while both buffers keep their capacity
      // for reuse.
      batch_.swap(queue_);
      reset = std::exchange(reset_, false);
      flush = std::exchange(flush_, false);
      batchGeneration_ = generation_;
      busy_ = true;
    }
    // Must precede the batch: the samples taken with a reset request are the ones that came after
    // the break.
    if (reset) ForgetSegmentation();

    pending_.reserve(pending_.size() + batch_.size());
    for (const std::int16_t sample : batch_) pending_.push_back(static_cast<float>(sample) * kSampleScale);
    // Rounds down to whole chunks: 1300 pending samples give 1024 to process, and 276 stay for the
    // next batch.
    const std::size_t whole = pending_.size() / kVoiceChunkSamples * kVoiceChunkSamples;
    for (std::size_t at = 0; at < whole; at += kVoiceChunkSamples) {
      VadStep(std::span<const float>(pending_).subspan(at, kVoiceChunkSamples));
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(whole));

    if (flush) {
      if (!pending_.empty()) {
        pending_.resize(kVoiceChunkSamples, 0.0f);
        VadStep(pending_);
        pending_.clear();
      }
      // Checked after the padded chunk, which may itself have opened or closed a segment.
      if (inSpeech_) CloseSegment(true);
    }
    {
      std::lock_guard lock(mutex_);
      // Cleared only after CloseSegment has published, so a Drain that sees the worker idle also
      // sees the new heard count.
      busy_ = false;
    }
    batch_.clear();
  }
  FreeSpeechModels(models_);
}

void VoiceRecognizer::ForgetSegmentation() {
  pending_.clear();
  waiting_.clear();
  segment_.clear();
  levels_.clear();
  gain_ = 1.0f;
  inSpeech_ = false;
  startRun_ = 0;
  bridgeUsed_ = 0;
  runVoiced_ = 0;
  silence_ = 0;
  voiced_ = 0;
  // Detection runs through the no-reset call, which carries the model's memory from chunk to
  // chunk; without this, old audio would colour the first new probabilities.
  if (models_.vad != nullptr) Whisper().whisper_vad_reset_state(models_.vad);
}

void VoiceRecognizer::VadStep(std::span<const float> chunk) {
  double sum = 0.0;
  for (const float s : chunk) sum += static_cast<double>(s) * s;
  // Mean power in dB relative to full scale: a steady amplitude of 0.1 gives -20. The 1e-12 keeps
  // the logarithm finite, so digital silence reads -120.
  const float level = static_cast<float>(10.0 * std::log10(sum / kVoiceChunkSamples + 1e-12));

  // The automatic gain lifts the noise floor (the 10th percentile of recent
  // levels) to the tuning's floor, and holds still while a segment is open
  // so that a segment is levelled as one.
  if (!inSpeech_) {
    levels_.push_back(level);
    if (levels_.size() > kVoiceLevelHistory) levels_.pop_front();
    sortedLevels_.assign(levels_.begin(), levels_.end());
    // With the full 93 levels this is index 9, the tenth lowest; with fewer than ten it is the
    // minimum. The copy is needed because nth_element reorders, while levels_ must stay in time
    // order.
    const auto at = sortedLevels_.begin() + static_cast<std::ptrdiff_t>(sortedLevels_.size() / 10);
    std::nth_element(sortedLevels_.begin(), at, sortedLevels_.end());
    const float noise = std::max(*at, -100.0f);
    // Noise at -75 dB against a floor of -62 asks for 13 dB, a factor of about 4.5. The inner max
    // keeps a negative maxgain from giving clamp an upper bound below its lower one.
    const float gainDb = std::clamp(tuning_.floor - noise, 0.0f, std::max(0.0f, tuning_.maxgain));
    gain_ = std::pow(10.0f, gainDb / 20.0f);
  }
  gained_.resize(chunk.size());
  // The gained copy goes to the VAD alone; waiting_ and segment_ store the chunk as it came, so
  // the decoder gets unamplified audio.
  for (std::size_t i = 0; i < chunk.size(); ++i) gained_[i] = std::clamp(chunk[i] * gain_, -1.0f, 1.0f);

  // Stays 0 when detection fails or yields nothing, which the default thresholds treat as silence.
  float p = 0.0f;
  const WhisperApi& api = Whisper();
  if (api.whisper_vad_detect_speech_no_reset(models_.vad, gained_.data(), static_cast<int>(gained_.size())) &&
      api.whisper_vad_n_probs(models_.vad) >= 1) {
    p = api.whisper_vad_probs(models_.vad)[0];
  }

  const std::int32_t startChunks = StartChunks(tuning_);
  const std::int32_t endChunks = EndChunks(tuning_);
  if (VoiceDiagnosticsOn()) {
    LogInfo("voice: VAD p={:.3f} gain={:.2f} speech={} start={}/{} silence={}/{} voiced={:.3f}s", p, gain_,
            inSpeech_ ? 1 : 0, startRun_, startChunks, silence_, endChunks,
            static_cast<double>(voiced_) * kVoiceChunkSamples / kVoiceSampleRate);
  }

  if (inSpeech_) {
    segment_.insert(segment_.end(), chunk.begin(), chunk.end());
    if (p >= tuning_.endp) {
      silence_ = 0;
      ++voiced_;
    } else if (++silence_ >= endChunks) {
      CloseSegment(false);
      return;
    }
    // Opened from a full 5312-sample waiting buffer, a segment reaches the default limit of 80000
    // after 146 more chunks, at 80064 samples.
    if (static_cast<std::int64_t>(segment_.size()) >= MaxSegmentSamples(tuning_)) CloseSegment(true);
    return;
  }

  // The current chunk is added before the speech test, so the audio that opens a segment is part
  // of it.
  waiting_.insert(waiting_.end(), chunk.begin(), chunk.end());
  const std::int64_t keep = std::max<std::int64_t>(0, WaitingBufferSamples(tuning_));
  if (static_cast<std::int64_t>(waiting_.size()) > keep) {
    waiting_.erase(waiting_.begin(), waiting_.end() - keep);
  }
  // startRun_ counts strong chunks, runVoiced_ also the bridged ones. By default, probabilities
  // 0.6, 0.3, 0.7 open a segment: 0.3 reaches half of startp and bridges, leaving startRun_ 2 and
  // runVoiced_ 3. A second weak chunk in a row ends the run, while a strong one makes the bridge
  // available again.
  if (p >= tuning_.startp) {
    runVoiced_ = startRun_ > 0 ? runVoiced_ + 1 : 1;
    ++startRun_;
    bridgeUsed_ = 0;
    if (startRun_ < startChunks) return;
  } else if (startRun_ > 0 && tuning_.bridge && bridgeUsed_ == 0 && p >= tuning_.startp * 0.5f) {
    bridgeUsed_ = 1;
    ++runVoiced_;
    if (startRun_ < startChunks) return;
  } else {
    startRun_ = 0;
    bridgeUsed_ = 0;
    runVoiced_ = 0;
    return;
  }
  inSpeech_ = true;
  segment_.swap(waiting_);
  waiting_.clear();
  silence_ = 0;
  // The opening run counts towards the minimum voiced length that CloseSegment checks.
  voiced_ = runVoiced_;
  bridgeUsed_ = 0;
}

void VoiceRecognizer::CloseSegment(bool cut) {
  inSpeech_ = false;
  startRun_ = 0;
  bridgeUsed_ = 0;
  runVoiced_ = 0;
  std::vector<float> samples = std::exchange(segment_, {});

  const std::int32_t minChunks = MinSpeechChunks(tuning_);
  // With the default minimum of 3, a click that opens a segment with two voiced chunks and then
  // falls silent is dropped undecoded.
  if (voiced_ < minChunks) {
    if (VoiceDiagnosticsOn()) {
      LogInfo("voice: discarded short VAD segment ({:.3f}s voiced < {:.3f}s, {:.3f}s captured, {} silence chunks{})",
              static_cast<double>(voiced_) * kVoiceChunkSamples / kVoiceSampleRate,
              static_cast<double>(minChunks) * kVoiceChunkSamples / kVoiceSampleRate,
              static_cast<double>(samples.size()) / kVoiceSampleRate, silence_, cut ? ", forced close" : "");
    }
    return;
  }
  // Keep 0.2 s of the closing silence: enough for the decoder to hear the
  // word end, not so much that it invents words in the quiet.
  constexpr std::size_t kKeptSilence = 3200;
  const std::size_t silent = static_cast<std::size_t>(silence_) * kVoiceChunkSamples;
  // A default close has 11 silent chunks, 5632 samples, so 2432 are trimmed. A cut segment is left
  // whole.
  if (!cut && silent > kKeptSilence && samples.size() > silent) samples.resize(samples.size() - (silent - kKeptSilence));

  // Decoding runs without the mutex, so the owner can go on feeding or resetting meanwhile.
  const VoiceResult result = DecodeSegment(models_, tuning_, cancel_, std::move(samples));
  if (result.text.empty() && result.decodeMs == 0.0f) return;
  std::lock_guard lock(mutex_);
  // The owner reset since this batch was taken: the audio is stale, so the
  // log says so rather than telling a word the game never hears of.
  if (generation_ != batchGeneration_) {
    LogInfo("voice: utterance ({:.2f} s{}) decoded in {:.0f} ms dropped: listening was reset", result.duration,
            cut ? ", cut" : "", result.decodeMs);
    return;
  }
  const std::int32_t number = utteranceCount_.fetch_add(1) + 1;
  LogInfo("voice: utterance {} ({:.2f} s{}) heard '{}', p(jack) {:.3f}, decoded in {:.0f} ms{}", number,
          result.duration, cut ? ", cut" : "", result.text, result.p, result.decodeMs,
          result.heard ? ": the word" : "");
  // An utterance decoded to nothing is still listed, but leaves the previous text in place.
  if (!result.text.empty()) lastText_ = result.text;
  results_.push_back(result);
  if (results_.size() > kVoiceResultLimit) results_.erase(results_.begin());
  // Counted once the result is in the list, so an owner told of a new
  // heard result finds it there.
  if (result.heard) heardCount_.fetch_add(1);
}

}  // namespace hv

// The program's side of the voice loop (voice_loop.h): the test sound of
// HV_VOICE_INPUT, the keyboard fallback key, the recogniser's runtime folder,
// and the microphone and recogniser this build has. The recogniser is
// hv::VoiceRecognizer over the speech runtime of the voice folder; the
// microphone is the program's (voice/microphone.h); the key or both triggers
// stand in for the word. The status goes to the application record's
// microphone values, which the PC settings page shows.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/loop/voice_loop.h"
#include "voice/microphone.h"
#include "voice/voice_recognizer.h"

namespace hv {

// HV_VOICE_INPUT_LIVE: exactly "1" (null: unset).
bool VoiceInputLive(const char* value);

// The WAV file of HV_VOICE_INPUT as 16-bit mono samples at 16 kHz, logging
// "voice: HV_VOICE_INPUT {} ({:.2f} s) replaces the microphone"; empty after
// "voice: cannot read HV_VOICE_INPUT {}: {}" (SDL's reason) when it cannot be
// read or converted. An empty path: nothing, no line.
std::vector<std::int16_t> LoadVoiceTestSound(const std::string& path);

// The scancode of the settings' voice key name: 0 for an empty name (no
// line) and for a name SDL does not know ("voice: keyboard fallback key '{}'
// is invalid"); else logs "voice: keyboard fallback key '{}' resolved to {}".
int VoiceKeyScancode(const std::string& name);

// "voice" under the current folder when it exists, else "data/voice" there.
std::string VoiceRuntimeFolder();

// The failure reason the loop shows for a recogniser's detail: 1 files
// missing, 2 the speech library, 3 the processor, 4 a model; 0 none.
int VoiceFailureReason(VoiceDetail detail);

// The voice recogniser as the loop reaches it: its states as they are (2
// ready, 3 failed), its detail as the failure reason, its last text as the
// heard text and its word as the latest word.
class RuntimeRecognizer final : public SpeechRecognizer {
 public:
  void Start(const std::string& runtimeFolder, std::string_view word) override;
  void Reset() override { recognizer_.Reset(); }
  int State() override { return static_cast<int>(recognizer_.state()); }
  int FailureReason() override { return VoiceFailureReason(recognizer_.detail()); }
  bool Feed(std::span<const std::int16_t> samples) override { return recognizer_.Feed(samples); }
  bool Drain() override { return recognizer_.Drain(); }
  std::string LatestWord() override { return recognizer_.word(); }
  std::string HeardText() override { return recognizer_.LastText(); }

 private:
  VoiceRecognizer recognizer_;
};

// The voice loop's microphone: the program's microphone opened
// asynchronously, its reads appended.
class ProgramMicrophone final : public VoiceMicrophone {
 public:
  explicit ProgramMicrophone(std::shared_ptr<MicrophoneAudio> audio = ProcessMicrophoneAudio())
      : mic_(std::move(audio)) {}
  int Open(int rate, const std::string& device) override { return mic_.OpenAsync(rate, device); }
  bool IsOpen() override { return mic_.IsOpen(); }
  bool OpenPending() override { return mic_.OpenPending(); }
  void Close() override { mic_.Close(); }
  bool SetMonitoring(bool on) override { return mic_.SetMonitoring(on); }
  void Read(std::vector<std::int16_t>& samples) override {
    if (mic_.Read(read_) > 0) samples.insert(samples.end(), read_.begin(), read_.end());
  }

 private:
  Microphone mic_;
  std::vector<std::int16_t> read_;
};

// The values the settings page reads, as the application record keeps them,
// and the test's two flags, which the page sets and the loop clears (each
// frame's step takes them in and gives them back; null: no test page).
struct VoiceOutputs {
  std::string& noteKey;
  std::string& stateKey;
  float& levelDb;
  std::string& text;
  bool* testActive = nullptr;
  bool* monitor = nullptr;
};

// One voice step per frame: the loop over the given microphone and
// recogniser maker, the page state it keeps between frames, and the
// published values copied out.
class VoiceUpkeep {
 public:
  using RecognizerMaker = std::function<std::unique_ptr<SpeechRecognizer>()>;
  VoiceUpkeep(VoiceMicrophone& microphone, RecognizerMaker makeRecognizer,
              std::function<void(std::string_view word)> heard, std::vector<std::int16_t> testSound, bool live);

  // `inputOn` and `device`: the settings' microphone switch and device.
  void Frame(const VoiceFrame& frame, bool inputOn, const std::string& device, const VoiceOutputs& out);
  // An idle frame: the microphone closed, the recogniser reset and kept.
  void Idle() { loop_.Idle(); }
  // Closes the microphone and drops the recogniser (the end of the loop).
  void Close();

  const VoicePage& page() const { return page_; }
  bool hasRecognizer() const { return loop_.hasRecognizer(); }

 private:
  VoiceLoop loop_;
  VoicePage page_;
};

}  // namespace hv

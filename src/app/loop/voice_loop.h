// Speech recognition of the spoken word in the frame loop: keeps the
// recogniser and the microphone in step with the settings, the game's
// request and the microphone-test page; feeds the recogniser; measures the
// level; hands a heard word (or the key or both triggers standing in for
// it) to the riddle; and publishes the page's status.
//
// The microphone, the recogniser and the riddle are reached through the
// interfaces below. Main thread only; the recogniser decodes on its own
// worker and Drain waits for it (used only with a test sound that is not
// live, so such runs are reproducible frame by frame).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/loop/voice_status.h"

namespace hv {

class VoiceMicrophone {
 public:
  virtual ~VoiceMicrophone() = default;
  // 0: the open is pending; 1: open; 2: no device could be opened. Called
  // again while pending, which is how the open completes.
  virtual int Open(int rate, const std::string& device) = 0;
  virtual bool IsOpen() = 0;
  virtual bool OpenPending() = 0;
  virtual void Close() = 0;
  virtual bool SetMonitoring(bool on) = 0;
  virtual void Read(std::vector<std::int16_t>& samples) = 0;  // appends what is available
};

class SpeechRecognizer {
 public:
  virtual ~SpeechRecognizer() = default;
  virtual void Start(const std::string& runtimeFolder, std::string_view word) = 0;
  virtual void Reset() = 0;
  virtual int State() = 0;          // 2 ready, 3 failed, else loading
  virtual int FailureReason() = 0;  // when failed
  virtual bool Feed(std::span<const std::int16_t> samples) = 0;  // true: a new result
  virtual bool Drain() = 0;                                     // true: a new result
  virtual std::string LatestWord() = 0;
  virtual std::string HeardText() = 0;
};

// The settings and page values shared with the PC settings.
struct VoicePage {
  bool inputOn = false;
  std::string device;  // empty: the system default
  bool testPageOpen = false;
  bool monitoringRequested = false;
  // Published.
  VoiceStatusKeys status{"pc_mic_disabled", "pc_off"};
  float levelDb = kSilentLevelDb;
  std::string text;
};

// What the frame brings.
struct VoiceFrame {
  double seconds = 0.0;
  bool keyPressed = false;      // the trigger key, this frame
  bool triggersPressed = false; // both triggers of one pad
  bool devices = false;         // a window exists or scripted virtual pads are on
  bool window = false;
  bool keyAssigned = false;     // a trigger key is assigned
  bool gameAsks = false;        // the riddle asks for voice recognition
  bool paused = false;
  bool menuOpen = false;
  bool menuShowsPcSettings = false;
  bool overlayShown = false;    // the debug panel or the settings window
};

class VoiceLoop {
 public:
  // `testSound`: HV_VOICE_INPUT's samples (16 kHz mono; empty: none); `live`:
  // HV_VOICE_INPUT_LIVE is "1".
  VoiceLoop(VoiceMicrophone& microphone, std::function<std::unique_ptr<SpeechRecognizer>()> makeRecognizer,
            std::function<void(std::string_view word)> heard, std::string runtimeFolder,
            std::vector<std::int16_t> testSound = {}, bool live = false);
  void Frame(VoicePage& page, const VoiceFrame& frame);
  // A frame that skips everything (the game frozen in the background): the
  // microphone is closed, an open under way given up too, and the
  // recogniser is reset but kept, so that nothing heard during the freeze
  // counts after it; the next listening frame opens the device again.
  void Idle();
  // The end of the loop: the microphone closed, the recogniser gone.
  void Close();

  bool hasRecognizer() const { return recognizer_ != nullptr; }
  double silenceSeconds() const { return silence_; }

 private:
  void CloseAndReset();
  void Publish(VoicePage& page, bool openPending);

  VoiceMicrophone& mic_;
  std::function<std::unique_ptr<SpeechRecognizer>()> make_;
  std::function<void(std::string_view)> heard_;
  std::string runtimeFolder_;
  std::vector<std::int16_t> testSound_;
  bool live_;
  std::size_t testAt_ = 0;
  double accumulator_ = 0.0;
  std::unique_ptr<SpeechRecognizer> recognizer_;
  std::vector<std::int16_t> samples_;
  std::vector<std::int16_t> levelTail_;  // the samples of the unfinished level window
  double silence_ = 0.0;
  bool micFailed_ = false;
  bool appliedInput_ = false;
  bool appliedOnce_ = false;
  std::string appliedDevice_;
  bool appliedTestPage_ = false;
};

}  // namespace hv

#include "app/loop/voice_loop.h"

#include <cstddef>

#include "core/log.h"

namespace hv {

VoiceLoop::VoiceLoop(VoiceMicrophone& microphone, std::function<std::unique_ptr<SpeechRecognizer>()> makeRecognizer,
                     std::function<void(std::string_view)> heard, std::string runtimeFolder,
                     std::vector<std::int16_t> testSound, bool live)
    : mic_(microphone), make_(std::move(makeRecognizer)), heard_(std::move(heard)),
      runtimeFolder_(std::move(runtimeFolder)), testSound_(std::move(testSound)), live_(live) {}

void VoiceLoop::CloseAndReset() {
  mic_.Close();
  if (recognizer_) recognizer_->Reset();
}

void VoiceLoop::Idle() { CloseAndReset(); }

void VoiceLoop::Close() {
  mic_.Close();
  recognizer_.reset();
}

void VoiceLoop::Frame(VoicePage& page, const VoiceFrame& f) {
  // 1. The key or both triggers instead of the word.
  if ((f.keyPressed || f.triggersPressed) && f.devices && f.keyAssigned && f.gameAsks && !f.paused && !f.menuOpen &&
      !f.overlayShown && !page.testPageOpen) {
    LogInfo("voice: fallback Jack from {}", f.triggersPressed ? "controller" : "keyboard");
    heard_("jack");
  }
  // 2. The test page exists only on the PC settings pages.
  if (!f.menuOpen || !f.menuShowsPcSettings) {
    page.testPageOpen = false;
    page.monitoringRequested = false;
  }
  // 3. The input switched.
  if (!appliedOnce_ || page.inputOn != appliedInput_) {
    const bool first = !appliedOnce_;
    appliedOnce_ = true;
    CloseAndReset();
    page.monitoringRequested = false;
    page.levelDb = kSilentLevelDb;
    levelTail_.clear();
    page.text.clear();
    appliedInput_ = page.inputOn;
    if (!first) LogInfo("voice: microphone input {}", page.inputOn ? "on" : "off");
    micFailed_ = false;
  }
  // 4. The device or the test page changed. A word heard on the test page
  // stays there: the recogniser drops what it holds of the page it leaves
  // (a decode under way, a word not yet told). Reopening the microphone
  // would reset it too, but a test sound is never reopened.
  if (page.device != appliedDevice_ || page.testPageOpen != appliedTestPage_) {
    if (page.testPageOpen != appliedTestPage_) {
      CloseAndReset();
    } else {
      mic_.Close();
    }
    appliedDevice_ = page.device;
    appliedTestPage_ = page.testPageOpen;
    levelTail_.clear();
    micFailed_ = false;
  }
  // 5. The recogniser and whether to listen.
  const bool testSound = !testSound_.empty();
  if (!page.inputOn) {
    page.status = {"pc_mic_disabled", "pc_off"};
    page.levelDb = kSilentLevelDb;
    page.text.clear();
  }
  // The recogniser lives while the game asks for the word or the test page
  // is open; otherwise it goes with its models, and one that failed to
  // start is made anew when it is next needed.
  if (page.inputOn && (testSound || f.window) && (f.gameAsks || page.testPageOpen)) {
    const bool wanted = page.testPageOpen || !f.paused;
    if (!recognizer_) {
      recognizer_ = make_();
      recognizer_->Start(runtimeFolder_, "jack");
    }
    // Listening stops: an open still under way is given up too, so that a
    // device it opens records nothing until the next listening frame opens
    // it again.
    if (!wanted) {
      if (mic_.IsOpen() || mic_.OpenPending()) CloseAndReset();
      micFailed_ = false;
      return;
    }
  } else {
    // The microphone closes, an open under way given up too, and the
    // recogniser goes; with neither there is nothing to close.
    if (recognizer_ || mic_.IsOpen() || mic_.OpenPending()) mic_.Close();
    recognizer_.reset();
    micFailed_ = false;
    return;
  }
  // 6. Opening: asked for, then polled every frame while it is under way
  // (0) until the device is open (1) or has failed (2). A 0 is also the
  // answer while an open given up earlier still ends, with no open of ours
  // under way yet: the page waits either way.
  bool openPending = false;
  if (!mic_.IsOpen() && !testSound && !micFailed_) {
    const int result = mic_.Open(16000, page.device);
    openPending = result == 0;
    if (result != 0) {
      if (recognizer_) recognizer_->Reset();
      silence_ = 0.0;
      levelTail_.clear();
      micFailed_ = result == 2;
      if (micFailed_) LogError("voice: no microphone to listen with");
    }
  }
  // 7. Status.
  Publish(page, openPending);
  // 8. Samples.
  samples_.clear();
  if (testSound) {
    accumulator_ += f.seconds * 16000.0;
    while (accumulator_ >= 1.0) {
      samples_.push_back(testSound_[testAt_]);
      testAt_ = (testAt_ + 1) % testSound_.size();
      accumulator_ -= 1.0;
    }
  } else if (!mic_.IsOpen()) {
    return;
  }
  // 9. Monitoring, then the microphone's samples.
  if (!mic_.SetMonitoring(page.monitoringRequested && page.testPageOpen)) page.monitoringRequested = false;
  if (!testSound) mic_.Read(samples_);
  // 10. Level; 11. silence. The level is measured in whole 10 ms windows;
  // a read can be shorter than one (small capture pieces at a high frame
  // rate), so the unfinished window is kept and completed by the next reads
  // rather than dropped, which would show a voice as silence.
  levelTail_.insert(levelTail_.end(), samples_.begin(), samples_.end());
  const float peak = VoicePeakDb(levelTail_);
  levelTail_.erase(levelTail_.begin(),
                   levelTail_.end() - static_cast<std::ptrdiff_t>(levelTail_.size() % kVoiceLevelWindow));
  page.levelDb = NextVoiceLevelDb(page.levelDb, peak, f.seconds);
  silence_ = NextSilenceSeconds(silence_, !samples_.empty(), peak, f.seconds);
  // 12. Recognition; a word heard on the test page stays there.
  bool result = recognizer_->Feed(samples_);
  if (testSound && !live_) result = recognizer_->Drain() || result;
  if (result && !page.testPageOpen) heard_(recognizer_->LatestWord());
  // 13. The text.
  page.text = ShortHeardText(recognizer_->HeardText());
}

void VoiceLoop::Publish(VoicePage& page, bool openPending) {
  VoiceSituation s;
  s.inputOn = page.inputOn;
  s.openPending = openPending;
  s.micFailed = micFailed_;
  s.recognizerState = recognizer_ ? recognizer_->State() : 0;
  s.failureReason = recognizer_ ? recognizer_->FailureReason() : 0;
  s.silentSeconds = silence_;
  s.heardText = !page.text.empty();
  page.status = VoiceStatusFor(s);
}

}  // namespace hv

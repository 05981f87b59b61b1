#include "app/loop/update_step.h"

#include "core/log.h"

namespace hv {

void UpdateStep::TakeResult() {
  if (record_.resultTaken || !services_.CheckDone()) return;
  record_.resultTaken = true;
  release_ = services_.NewRelease();
  if (!release_) return;
  const update::Release& release = *release_;
  const bool noted = !release.notes.empty();
  LogInfo("update: version {} available at {}{}{}", release.version, release.url, noted ? ": " : "",
          noted ? release.notes : std::string());
  if (release.downloadBytes != 0) {
    LogInfo("update: the in-game update downloads about {} bytes", release.downloadBytes);
  }
  if (release.packaged) services_.DetectInGameUpdate();
  // There is no game UI in this build to show or ask with: the notice waits
  // in the record for it.
  record_.notice = services_.AvailableMessage(release);
}

bool UpdateStep::Frame(std::uint64_t frame, int language) {
  TakeResult();
  bool fired = false;
  if (updateNow_ && !started_ && release_ && services_.CanUpdateAutomatically(release_->packaged)) {
    started_ = true;
    record_.updateAtExit = true;
    record_.updaterLanguage = language;
    LogInfo("update: --update-now, updating to {}", release_->version);
    fired = true;
  }
  if (frame >= 1) services_.MarkFirstFrame();
  return fired;
}

bool UpdateStep::TakeStartQuestion(bool uiRunning) {
  if (questionDecided_ || !record_.resultTaken) return false;
  questionDecided_ = true;
  if (!release_ || !uiRunning || updateNow_ || record_.updateAtExit || record_.questionPending == nullptr) return false;
  if (!services_.CanUpdateAutomatically(release_->packaged)) return false;
  *record_.questionPending = true;
  LogInfo("update: asking at the start to update to {}", release_->version);
  return true;
}

}  // namespace hv

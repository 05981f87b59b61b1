/*
 * Takes the result of an update check once and turns it into an update at exit, a question at the
 * start or a notice. Frame fills release_, which TakeStartQuestion reads, and ShowNotice does
 * nothing until TakeStartQuestion has decided, so they are called in that order. The choices leave
 * through the references in the record.
 */
#include "app/loop/update_step.h"

#include "core/log.h"
#include "game/ui/game_ui.h"

namespace hv {

void UpdateStep::TakeResult() {
  if (record_.resultTaken || !services_.CheckDone()) return;
  // Set before the release is known, so finding none also ends the polling.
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
  // Kept until the start question is decided (ShowNotice).
  record_.notice = services_.AvailableMessage(release);
}

bool UpdateStep::Frame(std::uint64_t frame, int language) {
  TakeResult();
  bool fired = false;
  // release_ outlives the frame that took it, so this is tried again each frame until started_
  // stops it.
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
  // A refusal below is final too: if the UI is not running at this call, a later call does not
  // ask.
  questionDecided_ = true;
  if (!release_ || !uiRunning || updateNow_ || record_.updateAtExit || record_.questionPending == nullptr) return false;
  if (!services_.CanUpdateAutomatically(release_->packaged)) return false;
  *record_.questionPending = true;
  record_.notice.clear();  // the question is asked instead
  LogInfo("update: asking at the start to update to {}", release_->version);
  return true;
}

void UpdateStep::ShowNotice(game::GameUi& ui) {
  if (!questionDecided_ || !ui.ready) return;
  ui.PostNoticeOnce(record_.notice);
}

}  // namespace hv

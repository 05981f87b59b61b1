/*
 * Applies an installation's queued reports to the wizard's status area and runs the worker that
 * posts the last of them. The worker's thread reaches the window only through WizardQueue;
 * HandleSetupMessage then changes the view on the window's thread. BeginInstallView belongs before
 * the worker starts, because it clears WizardCancel and would otherwise wipe out a cancel already
 * requested.
 */
#include "updater/entry/setup_status.h"

#include <exception>
#include <utility>

#include "platform/threads.h"
#include "updater/entry/entry.h"

namespace hv::setup {

void PostStatusText(const std::string& text) {
  if (WindowQueue* queue = WizardQueue.load()) queue->PostValue(kWizardStatusMessage, 0, text);
}

void RefreshStatusLine(SetupStatusView& view) {
  view.statusLine = view.statusPercent < 0 ? view.statusText
                                           : view.statusText + " " + std::to_string(view.statusPercent) + "%";
}

void SetProgressMarquee(SetupStatusView& view, bool on) {
  view.bar.marquee = on;
  // Switching the marquee on leaves range and position as they were; only switching it off resets
  // them.
  if (on) return;
  view.bar.rangeMin = 0;
  view.bar.rangeMax = kProgressRangeMax;
  view.bar.position = 0;
  view.bar.positionsSet.push_back(0);
}

void SetProgressPosition(SetupStatusView& view, std::int64_t thousandths) {
  // Ending the marquee also widens the range to 0..1001, which leaves room for the extra step at
  // 1000.
  if (view.bar.marquee) SetProgressMarquee(view, false);
  // One past the value and back: the bar jumps to the value instead of
  // easing towards it.
  view.bar.positionsSet.push_back(thousandths + 1);
  view.bar.positionsSet.push_back(thousandths);
  view.bar.position = thousandths;
}

void HandleSetupMessage(SetupStatusView& view, const WindowMessage& message) {
  switch (message.message) {
    case kWizardStatusMessage:
      // Without a string payload the former text stays, whereas the end message below clears it.
      if (const std::string* text = message.PayloadAs<std::string>()) view.statusText = *text;
      RefreshStatusLine(view);
      break;
    case kWizardEndedMessage: {
      const std::string* text = message.PayloadAs<std::string>();
      view.statusText = text != nullptr ? *text : std::string();
      view.statusPercent = -1;
      RefreshStatusLine(view);
      SetProgressMarquee(view, false);
      view.lastSucceeded = message.wParam == 1;
      // The marquee call above left the bar at 0, so a failed installation stays there.
      if (view.lastSucceeded) SetProgressPosition(view, 1000);
      view.installing = false;
      break;
    }
    case kWizardProgressMessage: {
      // Compared while still unsigned, so a huge wParam becomes 1000 instead of a negative
      // position.
      const std::int64_t thousandths = message.wParam > 1000 ? 1000 : static_cast<std::int64_t>(message.wParam);
      SetProgressPosition(view, thousandths);
      // Whole division: 999 shows 99%, and 100% appears only at 1000.
      view.statusPercent = static_cast<std::int32_t>(thousandths / 10);
      RefreshStatusLine(view);
      break;
    }
    default:
      break;
  }
}

void BeginInstallView(SetupStatusView& view) {
  view.installing = true;
  WizardCancel.store(false);
  view.statusPercent = -1;
  WizardLastPermille.store(-1);
  SetProgressMarquee(view, true);
}

void RunInstallWork(const std::function<std::string()>& install) {
  std::string text;
  std::uint64_t success = 0;
  try {
    text = install();
    // Reached only when install returned; a throw leaves 0.
    success = 1;
  } catch (const std::exception& e) {
    text = e.what();
  }
  if (WindowQueue* queue = WizardQueue.load()) queue->PostValue(kWizardEndedMessage, success, std::move(text));
}

void InstallThread::Start(std::function<std::string()> install) {
  // Assigning to a joinable std::thread ends the process, so this waits for the previous run
  // first.
  Join();
  thread_ = StartThread([work = std::move(install)] { RunInstallWork(work); });
}

void InstallThread::Join() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace hv::setup

// What the setup wizard shows of a running installation, and how reports
// reach it: the status line with its percentage, the progress bar (a model
// of its marquee flag, range and position, which the window draws), the
// posting of status texts from the install thread, and the install worker
// that runs one installation and posts its end.
//
// Messages of the wizard's queue (entry.h):
//   kWizardStatusMessage    payload std::string    the status text; the line refreshed
//   kWizardEndedMessage     wParam 1 returned, 0 failed; payload the result text
//   kWizardProgressMessage  wParam thousandths 0..1000: the bar's position, the percent
// HandleSetupMessage applies them on the window's thread.
//
// Threads: SetupStatusView belongs to the window's thread. PostStatusText
// and the worker post only; the worker's thread never touches the view.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "updater/entry/window_queue.h"

namespace hv::setup {

inline constexpr std::int64_t kProgressRangeMax = 1001;  // one above the last position

// The progress bar as the window draws it.
struct ProgressBarModel {
  bool marquee = false;             // runs as a marquee (no position shown)
  std::int64_t rangeMin = 0;
  std::int64_t rangeMax = 100;      // a new bar's range until the marquee first ends
  std::int64_t position = 0;
  std::vector<std::int64_t> positionsSet;  // every position set, in order (the bar animates between them)
};

// The wizard's status area.
struct SetupStatusView {
  std::string statusText;        // the status text last received
  std::int32_t statusPercent = -1;  // shown after the text; -1 for none
  std::string statusLine;        // what the line shows
  ProgressBarModel bar;
  bool installing = false;       // an installation runs
  bool lastSucceeded = false;    // how the last one ended
};

// Posts `text` to the wizard's queue as a status message; dropped while no
// wizard window exists. Any thread.
void PostStatusText(const std::string& text);

// The line: the text alone while the percent is negative, else the text, a
// blank, the percent and "%".
void RefreshStatusLine(SetupStatusView& view);

// On: the bar runs as a marquee. Off: the marquee stops, the range becomes
// 0..1001 and the position 0.
void SetProgressMarquee(SetupStatusView& view, bool on);

// The marquee off first when it runs; then the position set to
// thousandths + 1 and at once to thousandths, so the bar shows the value
// without animating towards it.
void SetProgressPosition(SetupStatusView& view, std::int64_t thousandths);

// Applies one message of the wizard's queue; other messages are ignored.
// The end of an installation: the result text as status, no percent, the
// marquee off, the bar at 1000 when it succeeded, the install no longer
// running.
void HandleSetupMessage(SetupStatusView& view, const WindowMessage& message);

// The window's side of the start of an installation: running, the cancel
// flag cleared, no percent, the last posted position forgotten, the marquee
// on.
void BeginInstallView(SetupStatusView& view);

// The install worker's body: runs `install`, which returns the result text
// (throws to fail), and posts kWizardEndedMessage with 1 and that text, or
// with 0 and the exception's message. Posts nothing while no wizard window
// exists.
void RunInstallWork(const std::function<std::string()>& install);

// The one install thread of the wizard: a new one starts only after the
// last has been joined; joined when destroyed. Start throws the
// std::system_error of a thread that cannot be created.
class InstallThread {
 public:
  InstallThread() = default;
  InstallThread(const InstallThread&) = delete;
  InstallThread& operator=(const InstallThread&) = delete;
  ~InstallThread() { Join(); }

  void Start(std::function<std::string()> install);
  void Join();
  bool Running() const { return thread_.joinable(); }

 private:
  std::thread thread_;
};

}  // namespace hv::setup

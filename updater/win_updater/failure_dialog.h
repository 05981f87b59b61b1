// The dialog that explains a failed in-game update (outcomes 1, 2 and 3) and
// can open the release page. It is built as a record and shown through the
// updater's message boxes (updater/entry/message_box.h): the instruction
// above the content, the first button the one that Return presses, the
// buttons right to left for the Arabic texts.
//
//   title        the window title text
//   instruction  "restored" for outcome 2, "could not be completed or
//                undone" for 3, "could not be installed" otherwise
//   content      the "download instead" line, the page on its own line when
//                there is one, a blank line and "Details: " + detail
//   buttons      with a page: "Open the release page" (kOpenPageButton,
//                the default) and "Close" (kCloseButton); without: "Close"
//
// Only an "https://" page is opened, and only when its button was pressed;
// any other address is shown but never opened. Nothing is reported when the
// dialog or the opening fails.
//
// Threads: the window's thread, after the worker has been joined.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "updater/entry/message_box.h"
#include "updater/win_updater/state.h"

namespace hv::setup::win_updater {

inline constexpr int kOpenPageButton = 100;
inline constexpr int kCloseButton = 8;

struct FailureDialog {
  std::string title;
  std::string instruction;
  std::string content;
  std::vector<BoxButton> buttons;
  int defaultButton = kCloseButton;
  bool rightToLeft = false;
};

// The dialog for the outcome in the State's language.
FailureDialog BuildFailureDialog(const State& state, const Outcome& outcome);

// The message box of the dialog.
Box FailureDialogBox(const FailureDialog& dialog);

// Shows the dialog and opens the page when asked to.
void ShowFailureDialog(const State& state, const Outcome& outcome);

// Test seams: the shower gets the record and answers with the pressed
// button's id (empty: the message boxes); the opener gets the page (empty:
// sdl::OpenURL). Set before any dialog is shown.
using FailureDialogShower = std::function<int(const FailureDialog& dialog)>;
using PageOpener = std::function<void(const std::string& page)>;
void SetFailureDialogSeams(FailureDialogShower shower, PageOpener opener);

}  // namespace hv::setup::win_updater

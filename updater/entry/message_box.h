// The updater's message boxes: every question, notice and error box of the
// updater goes through ShowBox, which shows it with the message box program
// (platform/sdl.h). When no box can be shown (no display), the box's title
// and text go to standard error instead, so the message is not lost; the
// call then answers as if the box had been closed without a button.
//
// Tests replace the showing with SetMessageBoxSeam: the seam receives the box
// exactly as the message box program would and gives its answer.
// Any thread may show a box; the call waits until it is answered.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/message_box_process.h"

namespace hv::setup {

enum class BoxIcon { Information, Question, Warning, Error };

struct BoxButton {
  int id = 0;
  std::string text;
};

struct Box {
  std::string title;
  std::string text;
  BoxIcon icon = BoxIcon::Information;
  std::vector<BoxButton> buttons;  // empty: the one OK button of a simple box
  int defaultId = 0;               // the button that Return presses; none when no button has it
  bool rightToLeft = false;        // buttons laid out from right to left, for right-to-left texts
};

// The id that a simple box's OK gives, and the answer of a box closed without
// a button (or not shown at all).
inline constexpr int kBoxOk = 1;
inline constexpr int kBoxClosed = -1;

// The request that the message box program receives for `box`: texts through
// Utf8ToWide, the icon's flag, the button order's flag, and the return key on
// the default button.
sdl::MessageBoxRequest BoxRequest(const Box& box);

// Shows the box and waits: the id of the button pressed, kBoxOk for a simple
// box, kBoxClosed when it was closed without a button or could not be shown
// (then the title and text are on standard error).
int ShowBox(const Box& box);

// Replaces the message box program for tests: the seam gets the request and
// answers with a button id, or with nothing for "no box could be shown".
// An empty seam restores the program.
using MessageBoxSeam = std::function<std::optional<int>(const sdl::MessageBoxRequest& request)>;
void SetMessageBoxSeam(MessageBoxSeam seam);

}  // namespace hv::setup

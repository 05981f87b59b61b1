// Message boxes shown by a program of their own.
//
// SDL2 shows a box on X11 in a fork of the calling process and runs setlocale,
// malloc and Xlib in that fork. In a process with other threads (controllers,
// audio, read-ahead) the fork can inherit a lock that one of them held, and
// then it blocks for ever. So the program never shows a box itself: the
// wrappers of sdl.h start the message box program (kMessageBoxProgram, next
// to the running executable) with posix_spawn, hand it the box as arguments
// and read its answer from its output. That program has one thread, where
// SDL's fork is safe.
//
// Arguments, in this order: "simple" (SDL_ShowSimpleMessageBox's box with
// its one OK button) or "buttons"; the flags in decimal; the title; the
// message; then for every button its flags, its id (both decimal) and its
// text.
// Output: one line "answer <id>" when the box was shown (the id of the button
// pressed, -1 when it was closed without one), or "error <text>" when no box
// could be shown. SDL and Xlib may write lines of their own to the same
// output; the last answer or error line counts.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sdl.h"

namespace hv::sdl {

// File name of the message box program in the program's folder.
inline constexpr const char* kMessageBoxProgram = "hv_message_box";

struct MessageBoxRequest {
  bool simple = true;  // one OK button (SDL_ShowSimpleMessageBox); `buttons` unused
  std::uint32_t flags = 0;
  std::string title;
  std::string message;
  std::vector<MessageBoxButton> buttons;
};

struct MessageBoxAnswer {
  std::optional<int> pressed;  // set when the box was shown
  std::string error;           // why no box was shown
};

std::vector<std::string> MessageBoxProgramArguments(const MessageBoxRequest& request);
// The request of the arguments (without the program's own name); empty when
// they do not follow the layout above.
std::optional<MessageBoxRequest> ParseMessageBoxProgramArguments(const std::vector<std::string>& arguments);

// The output line of an answer, with its line break. Line breaks in an error
// text become spaces.
std::string MessageBoxAnswerLine(const MessageBoxAnswer& answer);
// The last answer or error line of the program's output; empty when there is
// none.
std::optional<MessageBoxAnswer> FindMessageBoxAnswer(std::string_view output);

// The message with line breaks put in so that no line is wider than
// `maxWidth` as `widthOf` measures it (in pixels of the box's font). Lines
// break at spaces, which the break takes; a word wider than a line breaks
// between its characters (never inside a UTF-8 sequence). The message's own
// line breaks stay. A `maxWidth` below 1 leaves the text as it is.
std::string WrapMessageText(std::string_view message, int maxWidth,
                            const std::function<int(std::string_view)>& widthOf);

// SDL's X11 box is as wide as its longest line and never wraps, so a long
// line makes a box wider than the screen. The message wrapped to fit the
// usable width of the X display that the box opens on, measured in the font
// SDL draws with; unchanged without an X display. Only for the message box
// program (message_box_x11.cpp, which it alone links with Xlib).
std::string FitMessageToDisplay(const std::string& message);

// Shows the box with SDL in the calling process and waits for it. Only for
// the message box program: see above for why no other process may call it.
MessageBoxAnswer ShowMessageBoxInThisProcess(const MessageBoxRequest& request);

}  // namespace hv::sdl

// Foreground, focus and display-HDR questions about the game window.
//
// Linux lets a program know only its own windows: the foreground questions
// are answered through SDL's keyboard focus, so another program's window in
// front reads as "no foreground window". Windows' HDR (advanced colour)
// switch and the DXGI output description do not exist here: those answers
// are "not available on this system" (false, not found).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct SDL_Window;

namespace hv {

// The game window's handle for these helpers.
using NativeWindow = SDL_Window*;

// What the HDR helpers stand for on this system, for messages.
inline constexpr std::string_view kNotAvailableOnThisSystem = "not available on this system";

struct ForegroundWindowInfo {
  NativeWindow window = nullptr;   // null when no window of ours has the focus
  std::uint32_t processId = 0;     // 0 when there is no foreground window
  std::string title;               // filled only on request, at most 255 characters
  std::string className;           // filled only on request (none on this system)
  std::string executableName;      // filled only on request: the program's file name
};

ForegroundWindowInfo QueryForegroundWindow(bool withDetails);
// False for a null window; otherwise whether it has the input focus.
bool IsForegroundWindow(NativeWindow window);
// Whether any window of this process has the input focus.
bool IsOwnProcessInForeground();
// Restores a minimised window and asks for it to be raised and focused; true
// when it has the focus afterwards (the window manager may grant it later).
bool BringWindowToFront(NativeWindow window);
// Nothing to do here: the window system shows the window's background until
// the first picture.
void FillWindowBlack(NativeWindow window);
// Linux window managers keep no foreground lock to lift: always true.
bool AllowForegroundSwitch(std::uint32_t processId);

struct OutputHdrInfo {
  bool hdrActive = false;
  float maxLuminanceNits = 0.0f;
  float minLuminanceNits = 0.0f;
  bool found = false;
};

// Windows' HDR switch: not available on this system (false).
bool WindowsHdrSupported(NativeWindow window);
bool SetWindowsHdr(NativeWindow window, bool on);
// Sets `info.found` to false and leaves the other fields as they are.
void QueryOutputHdr(NativeWindow window, OutputHdrInfo& info);
// Empty: no output description on this system.
std::optional<bool> IsOutputInHdr(NativeWindow window);

}  // namespace hv

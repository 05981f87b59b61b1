/*
 * Answers focus questions from SDL's state for this process's own windows, and gives fixed answers
 * where the system has no counterpart. The queries that take no window first check that SDL's
 * video part is running. BringWindowToFront uses IsForegroundWindow both to skip a needless raise
 * and to report the outcome.
 */
#include "platform/window_state.h"

#include <SDL.h>

#include "platform/files.h"

namespace hv {

ForegroundWindowInfo QueryForegroundWindow(bool withDetails) {
  ForegroundWindowInfo info;
  info.window = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetKeyboardFocus() : nullptr;
  // The remaining fields keep their defaults, so process id 0 goes with a null window.
  if (info.window == nullptr) return info;
  info.processId = CurrentProcessId();
  if (withDetails) {
    const char* title = SDL_GetWindowTitle(info.window);
    info.title = title ? std::string(title) : std::string();
    if (info.title.size() > 255) info.title.resize(255);
    info.executableName = ExecutablePath().filename().string();
  }
  return info;
}

bool IsForegroundWindow(NativeWindow window) {
  if (window == nullptr) return false;
  return (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

bool IsOwnProcessInForeground() { return SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetKeyboardFocus() != nullptr; }

bool BringWindowToFront(NativeWindow window) {
  if (window == nullptr) return false;
  if (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(window);
  if (IsForegroundWindow(window)) return true;
  SDL_RaiseWindow(window);
  // Focus changes arrive as events; without pumping them, the flag read next could still be the
  // old one.
  SDL_PumpEvents();
  return IsForegroundWindow(window);
}

void FillWindowBlack(NativeWindow) {}

bool AllowForegroundSwitch(std::uint32_t) { return true; }

bool WindowsHdrSupported(NativeWindow) { return false; }

bool SetWindowsHdr(NativeWindow, bool) { return false; }

void QueryOutputHdr(NativeWindow, OutputHdrInfo& info) { info.found = false; }

std::optional<bool> IsOutputInHdr(NativeWindow) { return std::nullopt; }

}  // namespace hv

// Thin wrappers over SDL2 shaped like the SDL3 calls the program uses, so a
// move to SDL3 changes only this layer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct SDL_Window;
struct VkInstance_T;
struct VkSurfaceKHR_T;

namespace hv::sdl {

using MainFunction = int (*)(int argc, char** argv);

// SDL3's SDL_RunApp: prepares SDL's main and calls `main` with the process's
// UTF-8 arguments, returning its result.
int RunApp(int argc, char** argv, MainFunction main);

// Subsystem flags for Init (SDL's values).
inline constexpr std::uint32_t kInitVideo = 0x00000020u;
inline constexpr std::uint32_t kInitAudio = 0x00000010u;
inline constexpr std::uint32_t kInitJoystick = 0x00000200u;
inline constexpr std::uint32_t kInitGamepad = 0x00002000u;

// SDL_Init: true on success (SDL3's bool result).
bool Init(std::uint32_t flags);
void Quit();
// SDL_GetError's text.
std::string GetError();
// SDL_SetHint with normal priority.
bool SetHint(const char* name, const char* value);

inline constexpr std::uint32_t kMessageBoxError = 0x00000010u;
inline constexpr std::uint32_t kMessageBoxWarning = 0x00000020u;
inline constexpr std::uint32_t kMessageBoxInformation = 0x00000040u;

// Message boxes are shown by the message box program, never in this process
// (platform/message_box_process.h says why); the calls wait for it and may
// come from any thread.
// SDL_ShowSimpleMessageBox without a parent window; false when no box could
// be shown (no display; GetError says why).
bool ShowSimpleMessageBox(std::uint32_t flags, const std::string& title, const std::string& message);

// Buttons of ShowMessageBox, in the order given, or in the reverse order (for
// texts that read from right to left).
inline constexpr std::uint32_t kMessageBoxButtonsLeftToRight = 0x00000080u;
inline constexpr std::uint32_t kMessageBoxButtonsRightToLeft = 0x00000100u;
inline constexpr std::uint32_t kButtonReturnDefault = 0x00000001u;
inline constexpr std::uint32_t kButtonEscapeDefault = 0x00000002u;

struct MessageBoxButton {
  std::uint32_t flags = 0;  // kButtonReturnDefault, kButtonEscapeDefault
  int id = 0;
  std::string text;
};

// SDL_ShowMessageBox without a parent window and without a colour scheme.
// Empty when no box could be shown (GetError says why); otherwise the id of
// the button pressed, or -1 when the box was closed without a button.
std::optional<int> ShowMessageBox(std::uint32_t flags, const std::string& title, const std::string& message,
                                  const std::vector<MessageBoxButton>& buttons);

// Window flags for CreateWindow (SDL3's values).
inline constexpr std::uint64_t kWindowFullscreen = 0x0000000000000001u;  // borderless, SDL3's meaning
inline constexpr std::uint64_t kWindowHidden = 0x0000000000000008u;
inline constexpr std::uint64_t kWindowResizable = 0x0000000000000020u;
inline constexpr std::uint64_t kWindowMinimized = 0x0000000000000040u;
inline constexpr std::uint64_t kWindowInputFocus = 0x0000000000000200u;
inline constexpr std::uint64_t kWindowHighPixelDensity = 0x0000000000002000u;
inline constexpr std::uint64_t kWindowVulkan = 0x0000000010000000u;

// SDL_CreateWindow; null on failure (GetError says why).
SDL_Window* CreateWindow(const std::string& title, int width, int height, std::uint64_t flags);
void DestroyWindow(SDL_Window* window);
void ShowWindow(SDL_Window* window);
void RaiseWindow(SDL_Window* window);
// SDL_MinimizeWindow; false for a null window.
bool MinimizeWindow(SDL_Window* window);

// SDL_OpenURL: hands the address to the system's handler (its web browser
// for http and https); false when it cannot be started (GetError says why).
// On Linux the handler is xdg-open, started in the background: true means it
// was started, not that a page is shown.
bool OpenURL(const std::string& url);

// Puts a quit event into SDL's event queue.
bool PushQuitEvent();

// SDL_GetCurrentVideoDriver, or an empty text.
std::string CurrentVideoDriver();

// SDL_QuitSubSystem: ends the subsystems of `flags` that Init started and
// keeps the others and the hints (SDL_Quit would clear the hints).
void QuitSubSystem(std::uint32_t flags);
// SDL3's SDL_CleanupTLS: frees what SDL keeps for the calling thread (its
// error text and thread-local values). SDL does this itself only for threads
// it made; a thread of ours that called into SDL calls it as its last step.
void CleanupThreadState();

// SDL_SetWindowTitle.
void SetWindowTitle(SDL_Window* window, const std::string& title);

// Takes every waiting event from SDL's queue; true when one of them asked to
// quit or to close a window.
bool PumpCloseRequests();

// SDL3's nanosecond tick clock: a steady clock's nanoseconds.
std::uint64_t TicksNs();

// A filter of ShowOpenFileDialog, as SDL3's SDL_DialogFileFilter: a name and
// its extensions separated by ";" ("pkg"), or "*" for every file.
struct DialogFileFilter {
  std::string name;
  std::string pattern;
};

struct DialogResult {
  bool available = false;                     // a dialog could be shown
  std::optional<std::filesystem::path> path;  // the choice; empty when cancelled
};

// SDL3's SDL_ShowOpenFileDialog and SDL_ShowOpenFolderDialog for one file or
// folder, waited for. SDL2 has no dialogs; as SDL3 does on a Linux desktop
// without a portal, the desktop's zenity (from PATH) shows them. Without it
// the result is not available. Blocks the calling thread.
DialogResult ShowOpenFileDialog(const std::string& title, const std::vector<DialogFileFilter>& filters);
DialogResult ShowOpenFolderDialog(const std::string& title);

// The program the dialogs run: the first `program` that is a regular
// executable file in a folder of PATH, taken in order; relative and empty
// entries are passed over. Empty when none holds one.
std::filesystem::path FindInPath(const char* program);

// Vulkan windows (made with kWindowVulkan). The handle types are Vulkan's
// own (VkInstance, VkSurfaceKHR on 64-bit systems), declared here so that
// this header needs no Vulkan headers.
// SDL_Vulkan_GetInstanceExtensions: the instance extensions the window's
// surface needs, appended to `out`; false (GetError says why) when SDL cannot
// tell.
bool VulkanInstanceExtensions(SDL_Window* window, std::vector<std::string>& out);
// SDL_Vulkan_CreateSurface; false (GetError says why) on failure.
bool CreateVulkanSurface(SDL_Window* window, VkInstance_T* instance, VkSurfaceKHR_T** surface);

}  // namespace hv::sdl

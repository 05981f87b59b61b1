#include "platform/sdl.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <SDL_vulkan.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string_view>

#include "platform/child_process.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/message_box_process.h"

namespace hv::sdl {

static_assert(kInitVideo == SDL_INIT_VIDEO && kInitAudio == SDL_INIT_AUDIO && kInitJoystick == SDL_INIT_JOYSTICK &&
              kInitGamepad == SDL_INIT_GAMECONTROLLER);
static_assert(kMessageBoxError == SDL_MESSAGEBOX_ERROR && kMessageBoxWarning == SDL_MESSAGEBOX_WARNING &&
              kMessageBoxInformation == SDL_MESSAGEBOX_INFORMATION);

int RunApp(int argc, char** argv, MainFunction main) {
  // SDL2 has no app runner: mark main as ready and call it directly. Linux
  // hands the arguments over as UTF-8 bytes already.
  SDL_SetMainReady();
  return main(argc, argv);
}

bool Init(std::uint32_t flags) {
  const bool videoWasUp = SDL_WasInit(SDL_INIT_VIDEO) != 0;
  if (SDL_Init(flags) != 0) return false;
  // SDL2's video start turns text input on, SDL3's leaves it off. While it is
  // on, an input method (IBus or fcitx, the Windows IME) sees the keys first,
  // and those it takes for a composition never arrive as key-downs: off until
  // a text field asks for it (SetTextInput).
  if ((flags & SDL_INIT_VIDEO) != 0 && !videoWasUp) SDL_StopTextInput();
  return true;
}

void Quit() { SDL_Quit(); }

std::string GetError() {
  const char* e = SDL_GetError();
  return e ? std::string(e) : std::string();
}

bool SetHint(const char* name, const char* value) { return SDL_SetHint(name, value) == SDL_TRUE; }

std::filesystem::path FindInPath(const char* program) {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::string_view rest(path);
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    // An empty or relative entry names a folder below the working folder,
    // which is whatever the player started from: never run a program there.
    if (folder.empty() || folder.front() != '/') continue;
    std::filesystem::path candidate = std::filesystem::path(std::string(folder)) / program;
    // access(X_OK) also holds for a folder; only a regular file can be run.
    struct stat st {};
    if (::stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

namespace {

// Runs a program that asks the player something and waits for it as long as
// it takes; `text` gets its standard output and error. They go to a file of
// the temporary folder that this call makes under a name of its own (mode
// 0600, never one that existed or a link) and unlinks at once: nobody else
// can have made it first or reach it by name, so what is read back through
// the descriptor is the program's own answer.
ProcessRunResult RunDialogProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                  std::string& text) {
  std::error_code ec;
  std::string name = (std::filesystem::temp_directory_path(ec) / "hv-dialog-XXXXXX").native();
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return {};
  ::unlink(name.c_str());
  const ProcessRunResult run = RunProcessOnto(program, arguments, {}, fd, nullptr, UINT64_MAX);
  if (::lseek(fd, 0, SEEK_SET) == 0) {
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
      if (got > 0) text.append(buffer, static_cast<std::size_t>(got));
    }
  }
  ::close(fd);
  return run;
}

// Shows a box with the message box program (message_box_process.h): the id
// of the button pressed, or empty with SDL's error set to why no box was
// shown.
std::optional<int> ShowInMessageBoxProgram(const MessageBoxRequest& request) {
  const std::filesystem::path program = ProgramFolder() / kMessageBoxProgram;
  std::string text;
  const ProcessRunResult run = RunDialogProgram(program, MessageBoxProgramArguments(request), text);
  const std::optional<MessageBoxAnswer> answer = FindMessageBoxAnswer(text);
  std::string error;
  if (!run.started) {
    error = "the message box program " + PathUtf8(program) + " could not be started";
  } else if (!answer) {
    error = "the message box program ended without an answer (exit code " + std::to_string(run.exitCode) + ")";
  } else if (!answer->pressed) {
    error = answer->error;
  } else {
    return answer->pressed;
  }
  SDL_SetError("%s", error.c_str());
  return std::nullopt;
}

// Runs zenity's file selection with `arguments`; its answer is the last line
// that is an absolute path (GTK may write warnings to the same output).
DialogResult RunZenity(std::vector<std::string> arguments) {
  DialogResult result;
  const std::filesystem::path zenity = FindInPath("zenity");
  if (zenity.empty()) return result;
  arguments.insert(arguments.begin(), "--file-selection");
  std::string text;
  const ProcessRunResult run = RunDialogProgram(zenity, arguments, text);
  // zenity answers 0 with a choice, 1 when cancelled; anything else means it
  // could not show the dialog (no display, for one).
  if (!run.started || (run.exitCode != 0 && run.exitCode != 1)) return result;
  result.available = true;
  if (run.exitCode != 0) return result;
  std::size_t end = text.size();
  while (end > 0) {
    const std::size_t start = text.rfind('\n', end - 1);
    const std::size_t from = start == std::string::npos ? 0 : start + 1;
    const std::string line = text.substr(from, end - from);
    if (!line.empty() && line.front() == '/') {
      result.path = std::filesystem::path(line);
      break;
    }
    if (start == std::string::npos) break;
    end = start;
  }
  return result;
}

}  // namespace

bool ShowSimpleMessageBox(std::uint32_t flags, const std::string& title, const std::string& message) {
  return ShowInMessageBoxProgram({true, flags, title, message, {}}).has_value();
}

static_assert(kMessageBoxButtonsLeftToRight == SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT &&
              kMessageBoxButtonsRightToLeft == SDL_MESSAGEBOX_BUTTONS_RIGHT_TO_LEFT &&
              kButtonReturnDefault == SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT &&
              kButtonEscapeDefault == SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT);
static_assert(kWindowFullscreen == SDL_WINDOW_FULLSCREEN && kWindowHidden == SDL_WINDOW_HIDDEN &&
              kWindowResizable == SDL_WINDOW_RESIZABLE && kWindowMinimized == SDL_WINDOW_MINIMIZED &&
              kWindowHighPixelDensity == SDL_WINDOW_ALLOW_HIGHDPI && kWindowVulkan == SDL_WINDOW_VULKAN);

std::optional<int> ShowMessageBox(std::uint32_t flags, const std::string& title, const std::string& message,
                                  const std::vector<MessageBoxButton>& buttons) {
  return ShowInMessageBoxProgram({false, flags, title, message, buttons});
}

SDL_Window* CreateWindow(const std::string& title, int width, int height, std::uint64_t flags) {
  // SDL3's fullscreen flag means a borderless window over the desktop, which
  // SDL2 calls "fullscreen desktop"; the other flags share their values.
  Uint32 sdl2Flags = static_cast<Uint32>(flags & ~kWindowFullscreen);
  if (flags & kWindowFullscreen) sdl2Flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  return SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height, sdl2Flags);
}

void DestroyWindow(SDL_Window* window) {
  if (window) SDL_DestroyWindow(window);
}

void ShowWindow(SDL_Window* window) {
  if (window) SDL_ShowWindow(window);
}

void RaiseWindow(SDL_Window* window) {
  if (window) SDL_RaiseWindow(window);
}

bool MinimizeWindow(SDL_Window* window) {
  if (window == nullptr) return false;
  SDL_MinimizeWindow(window);
  return true;
}

bool OpenURL(const std::string& url) { return SDL_OpenURL(url.c_str()) == 0; }

bool PushQuitEvent() {
  SDL_Event e{};
  e.type = SDL_QUIT;
  return SDL_PushEvent(&e) == 1;
}

std::string CurrentVideoDriver() {
  const char* d = SDL_GetCurrentVideoDriver();
  return d ? std::string(d) : std::string();
}

void QuitSubSystem(std::uint32_t flags) { SDL_QuitSubSystem(flags); }

void CleanupThreadState() { SDL_TLSCleanup(); }

void SetWindowTitle(SDL_Window* window, const std::string& title) {
  if (window) SDL_SetWindowTitle(window, title.c_str());
}

bool PumpCloseRequests() {
  bool close = false;
  SDL_Event e;
  while (SDL_PollEvent(&e) == 1) {
    if (e.type == SDL_QUIT) close = true;
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) close = true;
  }
  return close;
}

std::uint64_t TicksNs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}


DialogResult ShowOpenFileDialog(const std::string& title, const std::vector<DialogFileFilter>& filters) {
  std::vector<std::string> arguments = {"--title=" + title};
  for (const auto& filter : filters) {
    std::string patterns;
    std::string_view rest(filter.pattern);
    while (!rest.empty()) {
      const std::size_t semicolon = rest.find(';');
      const std::string_view extension = rest.substr(0, semicolon);
      rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
      if (extension.empty()) continue;
      patterns += patterns.empty() ? "" : " ";
      patterns += extension == "*" ? std::string("*") : "*." + std::string(extension);
    }
    arguments.push_back("--file-filter=" + filter.name + " | " + patterns);
  }
  return RunZenity(std::move(arguments));
}

DialogResult ShowOpenFolderDialog(const std::string& title) {
  return RunZenity({"--directory", "--title=" + title});
}

bool VulkanInstanceExtensions(SDL_Window* window, std::vector<std::string>& out) {
  unsigned count = 0;
  if (!SDL_Vulkan_GetInstanceExtensions(window, &count, nullptr)) return false;
  std::vector<const char*> names(count);
  if (!SDL_Vulkan_GetInstanceExtensions(window, &count, names.data())) return false;
  for (unsigned i = 0; i < count; ++i) out.emplace_back(names[i]);
  return true;
}

bool CreateVulkanSurface(SDL_Window* window, VkInstance_T* instance, VkSurfaceKHR_T** surface) {
  return SDL_Vulkan_CreateSurface(window, instance, surface) == SDL_TRUE;
}

}  // namespace hv::sdl

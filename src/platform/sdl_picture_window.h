// A window that shows a picture drawn by the program itself, through SDL's
// renderer with a streaming texture (SDL3-shaped, over SDL2): for small
// windows whose contents are drawn in memory (the updater's progress
// window). Its events come out as the few kinds such a window acts on.
// Main thread (the thread that made it) only, but for Wake.
#pragma once

#include <cstdint>
#include <span>
#include <string>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace hv::sdl {

// What a picture window hears from the display.
enum class PictureWindowEvent {
  None,           // nothing (more) waiting
  CloseRequested, // the close box, or the desktop asked the window to close
  EscapePressed,  // Esc went down
  Quit,           // the application is asked to quit
  Other,          // anything else (taken and dropped)
};

class PictureWindow {
 public:
  PictureWindow() = default;
  ~PictureWindow();
  PictureWindow(const PictureWindow&) = delete;
  PictureWindow& operator=(const PictureWindow&) = delete;

  // Starts SDL's video when it is not running (Close ends it then); false
  // with SDL's reason.
  bool StartVideo(std::string& error);

  // The first display's DPI / 96 as SDL reports it; 1 when SDL's video is
  // not running or the DPI is unknown.
  static double DisplayScale();

  // Starts SDL's video when needed and opens a shown, fixed-size window of
  // `width` x `height` titled `title` (UTF-8). False with SDL's reason.
  bool Open(const std::string& title, int width, int height, std::string& error);
  void Close();
  bool IsOpen() const { return window_ != nullptr; }

  // Shows an 8-bit RGB picture of the window's size, rows top down. False
  // when it is not of that size or SDL fails (GetError says why).
  bool Present(std::span<const std::uint8_t> rgb, int width, int height);

  // The next waiting event of any window, None when the queue is empty.
  // With `waitMs` above 0 it waits up to that long for one.
  PictureWindowEvent NextEvent(int waitMs = 0);

  SDL_Window* Window() const { return window_; }

  // Ends a wait of NextEvent on the window's thread early (it then returns
  // Other). Any thread; nothing before SDL's video has started.
  static void Wake();

 private:
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  bool startedVideo_ = false;
};

}  // namespace hv::sdl

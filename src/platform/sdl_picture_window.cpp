/*
 * Shows pictures drawn in memory in a window, by way of one streaming texture that has the
 * window's size. Open starts video if needed and builds window, renderer and texture; Present then
 * copies a picture into the texture and shows it, and NextEvent reduces SDL's events to a few
 * kinds. Close undoes all of it and may run more than once. startedVideo_ remembers whether this
 * object brought video up, so that Close ends only what it began.
 */
#include "platform/sdl_picture_window.h"

#include <SDL.h>

#include "platform/sdl.h"

namespace hv::sdl {

PictureWindow::~PictureWindow() { Close(); }

bool PictureWindow::StartVideo(std::string& error) {
  // Closing the window is the window's own event, not a request to quit.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
    if (!Init(kInitVideo)) {
      error = SDL_GetError();
      return false;
    }
    startedVideo_ = true;
  }
  return true;
}

double PictureWindow::DisplayScale() {
  float dpi = 0.0f;
  // The comparison is written so that a NaN also counts as unknown. A display of 144 DPI gives
  // 1.5.
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || SDL_GetDisplayDPI(0, &dpi, nullptr, nullptr) != 0 || !(dpi > 0.0f)) {
    return 1.0;
  }
  return static_cast<double>(dpi) / 96.0;
}

bool PictureWindow::Open(const std::string& title, int width, int height, std::string& error) {
  // A window already open goes; the video this object started stays for the new one.
  const bool started = startedVideo_;
  // Close would shut video down if the flag were set, so it is hidden during the call and put back
  // afterwards. StartVideo then finds video running and leaves the flag as it is.
  startedVideo_ = false;
  Close();
  startedVideo_ = started;
  if (!StartVideo(error)) return false;
  window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                             SDL_WINDOW_SHOWN);
  // The software renderer: the picture is drawn in memory, and a window this
  // small needs no GPU.
  if (window_ != nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (renderer_ != nullptr) {
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, width, height);
  }
  // Each step runs only if the one before it worked, so a null texture stands for a failure of any
  // of the three. The reason is copied before Close, whose SDL calls could replace it.
  if (texture_ == nullptr) {
    error = SDL_GetError();
    Close();
    return false;
  }
  width_ = width;
  height_ = height;
  return true;
}

void PictureWindow::Close() {
  // Destroying a renderer also frees its textures, so the texture must go first, and the window
  // that the renderer draws to goes last.
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  width_ = height_ = 0;
  if (startedVideo_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  startedVideo_ = false;
}

bool PictureWindow::Present(std::span<const std::uint8_t> rgb, int width, int height) {
  // The size must match exactly, since SDL reads height rows of width * 3 bytes from the data: 320
  // x 200 needs 192000 bytes.
  if (texture_ == nullptr || width != width_ || height != height_ ||
      rgb.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3) {
    return false;
  }
  if (SDL_UpdateTexture(texture_, nullptr, rgb.data(), width * 3) != 0) return false;
  if (SDL_RenderCopy(renderer_, texture_, nullptr, nullptr) != 0) return false;
  SDL_RenderPresent(renderer_);
  return true;
}

void PictureWindow::Wake() {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
  SDL_Event e{};
  e.type = SDL_USEREVENT;
  (void)SDL_PushEvent(&e);  // a full queue wakes the loop as well
}

PictureWindowEvent PictureWindow::NextEvent(int waitMs) {
  SDL_Event e;
  // Either call takes the event out of the queue that the whole program shares, so no other reader
  // sees it afterwards.
  const int got = waitMs > 0 ? SDL_WaitEventTimeout(&e, waitMs) : SDL_PollEvent(&e);
  if (got != 1) return PictureWindowEvent::None;
  if (e.type == SDL_QUIT) return PictureWindowEvent::Quit;
  if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) return PictureWindowEvent::CloseRequested;
  // Key repeats are not filtered, so holding Esc can report it several times.
  if (e.type == SDL_KEYDOWN && e.key.keysym.scancode == SDL_SCANCODE_ESCAPE) return PictureWindowEvent::EscapePressed;
  return PictureWindowEvent::Other;
}

}  // namespace hv::sdl

#include "updater/wizard/wizard_run.h"

#include <SDL.h>

#include <chrono>
#include <deque>
#include <vector>

#include "platform/sdl_picture_window.h"
#include "updater/wizard/frame_event_gate.h"
#include "updater/wizard/wizard_draw.h"

namespace hv::setup {
namespace {

using Clock = std::chrono::steady_clock;

// How long the loop waits for an event: a marquee step while the bar runs
// as one, else long enough to be idle (a post wakes it at once either way).
constexpr int kMarqueeWaitMs = 30;
constexpr int kIdleWaitMs = 100;

// The window and its renderer, gone with the run.
struct Screen {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  bool startedVideo = false;
  ~Screen() {
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    if (window != nullptr) SDL_DestroyWindow(window);
    if (startedVideo) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
};

// Return, as in a dialog, presses the default button (Install) while it can
// be pressed, wherever the keyboard focus is.
bool IsDefaultButtonKey(const SDL_Event& e) {
  return e.type == SDL_KEYDOWN && e.key.repeat == 0 &&
         (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER);
}

bool IsCloseRequest(const SDL_Event& e) {
  return e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE);
}

}  // namespace

int RunWizard(const WizardRunOptions& options, std::string& error) {
  Screen screen;
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      error = SDL_GetError();
      return kExitFailure;
    }
    screen.startedVideo = true;
  }
  WizardWindow wizard;
  wizard.seams = options.seams;
  BuildWizardControls(wizard, WizardScale(sdl::PictureWindow::DisplayScale()));
  const int width = WizardUnits(kWizardClientWidth, wizard.scale);
  const int height = WizardUnits(kWizardClientHeight, wizard.scale);
  screen.window =
      SDL_CreateWindow(kSetupTitle, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height, SDL_WINDOW_HIDDEN);
  if (screen.window != nullptr) screen.renderer = SDL_CreateRenderer(screen.window, -1, SDL_RENDERER_SOFTWARE);
  if (screen.renderer == nullptr) {
    error = SDL_GetError();
    return kExitFailure;
  }
  WizardCanvas canvas;
  if (!canvas.Open(screen.renderer, screen.window, options.fontsFolder, wizard.scale, error)) return kExitFailure;

  {
    const WizardScope published(wizard);
    wizard.queue.SetWake([] { sdl::PictureWindow::Wake(); });
    if (options.startCheck) {
      options.startCheck(wizard.checker);
    } else {
      wizard.checker.Start({}, nullptr);
    }
    wizard.timerRunning = true;
    SDL_ShowWindow(screen.window);

    Clock::time_point lastTimer = Clock::now();
    Clock::time_point lastFrame = Clock::now();
    // Events the gate held back for a later frame, oldest first.
    std::deque<SDL_Event> held;
    FrameEventGate gate;
    while (!wizard.quitPosted) {
      SDL_Event e;
      const int waitMs = wizard.status.bar.marquee ? kMarqueeWaitMs : kIdleWaitMs;
      if (held.empty() && SDL_WaitEventTimeout(&e, waitMs) == 1) held.push_back(e);
      while (SDL_PollEvent(&e) == 1) held.push_back(e);
      gate.NextFrame();
      while (!wizard.quitPosted && !held.empty() && gate.Admit(held.front())) {
        const SDL_Event next = held.front();
        held.pop_front();
        (void)canvas.ProcessEvent(&next);
        if (IsCloseRequest(next)) (void)WizardWndProc(wizard, WindowMessage{kWizardClose, 0, 0, nullptr});
        if (IsDefaultButtonKey(next) && wizard.Control(kInstallButton).enabled) {
          (void)WizardWndProc(wizard, WindowMessage{kWizardCommand, kInstallButtonId, 0, nullptr});
        }
      }
      (void)PumpWizardQueue(wizard);
      const Clock::time_point now = Clock::now();
      if (wizard.timerRunning && now - lastTimer >= std::chrono::milliseconds(kUpdateCheckTimerMs)) {
        lastTimer = now;
        (void)WizardWndProc(wizard, WindowMessage{kWizardTimer, kUpdateCheckTimerId, 0, nullptr});
      }
      if (wizard.quitPosted) break;
      const float seconds = std::chrono::duration<float>(now - lastFrame).count();
      lastFrame = now;
      (void)SDL_SetRenderDrawColor(screen.renderer, 255, 255, 255, 255);
      (void)SDL_RenderClear(screen.renderer);
      const std::vector<int> pressed = canvas.Frame(wizard, seconds);
      if (options.afterFrame) options.afterFrame(wizard, screen.renderer);
      SDL_RenderPresent(screen.renderer);
      for (const int id : pressed)
        (void)WizardWndProc(wizard, WindowMessage{kWizardCommand, static_cast<std::uint64_t>(id), 0, nullptr});
    }
    wizard.queue.SetWake({});
  }  // the install thread is joined here, before the queue is withdrawn
  canvas.Close();
  return kExitSuccess;
}

}  // namespace hv::setup

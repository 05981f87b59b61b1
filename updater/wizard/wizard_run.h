// The setup wizard shown on the display: the window made at the display's
// scale (its DPI / 96, 1 when unknown), the background update check started
// and asked every 500 ms, then the loop until the window is gone: the
// display's events (the close box asks to close, as Close does), the
// messages that the install thread and the setup hooks post (Return
// presses Install while it is enabled, as a dialog's default button), the update
// check's timer, and a frame drawn whenever something may have changed,
// whose pressed buttons go to WizardWndProc as commands. After the loop the
// install thread is joined.
//
// Threads: the main thread (SDL's video belongs to it); the install thread
// and the check's thread only post.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "updater/wizard/wizard.h"

struct SDL_Renderer;

namespace hv::setup {

struct WizardRunOptions {
  std::filesystem::path fontsFolder;  // empty: ProgramFontsFolder()
  WizardSeams seams;
  // Starts the background update check (empty: Checker::Start with the
  // program's HTTP client and no installation folder).
  std::function<void(update::Checker& checker)> startCheck;
  // Called after each frame is drawn and before it is shown, with the
  // record and the renderer that drew it (tests look and press here).
  std::function<void(WizardWindow& window, SDL_Renderer* renderer)> afterFrame;
};

// Runs the wizard; 0 once its window is gone, 1 when no window could be
// opened (`error` says why).
int RunWizard(const WizardRunOptions& options, std::string& error);

}  // namespace hv::setup

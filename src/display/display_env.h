// What kind of display environment the process runs in: inside gamescope
// (the compositor of a handheld's game mode) or on an ordinary desktop.
// The answer changes the window mode of the run and the first start's
// choice of borderless fullscreen; the evidence and the display variables
// go to the log for diagnosis.
#pragma once

#include <array>
#include <functional>
#include <string>

namespace hv {

struct GamescopeDetection {
  bool inSession = false;
  // The assignments that showed it ("NAME=value", joined with ", " in the
  // order found); empty when inSession is false.
  std::string evidence;
};

// Reads one environment variable: its value, empty when unset or empty.
using EnvironmentReader = std::function<std::string(const char* name)>;

// The variables written to the log, in this order.
inline constexpr std::array<const char*, 8> kDisplayVariables = {
    "GAMESCOPE_WAYLAND_DISPLAY", "WAYLAND_DISPLAY", "DISPLAY",        "XDG_CURRENT_DESKTOP",
    "XDG_SESSION_TYPE",          "SteamDeck",       "SteamGamepadUI", "SteamOS"};

// Inside gamescope when GAMESCOPE_WAYLAND_DISPLAY is set, when
// XDG_CURRENT_DESKTOP names gamescope (any case), or when SteamGamepadUI and
// SteamDeck are both "1" and no desktop is named. Pure apart from the reader.
GamescopeDetection DetectGamescope(const EnvironmentReader& read);

// The set display variables as "NAME=value" joined with ", ", or "none of
// the display variables".
std::string DisplayVariablesText(const EnvironmentReader& read);

// Runs the detection and logs "display: SDL driver ..., gamescope ...,
// environment: ..." with SDL's current video driver ("none" without one).
GamescopeDetection DetectAndLogDisplayEnvironment(const EnvironmentReader& read);

// The program's reader: hv::GetEnv.
EnvironmentReader ProcessEnvironment();

// Fills the application's `gamescope` and `gamescopeEvidence` and writes the
// display line. Called once by the start-up after SDL's video subsystem is up
// and hv.ini is read, in every run except a headless one.
template <class AppT>
void DetectDisplayEnvironment(AppT& app) {
  GamescopeDetection d = DetectAndLogDisplayEnvironment(ProcessEnvironment());
  app.gamescope = d.inSession;
  app.gamescopeEvidence = std::move(d.evidence);
}

}  // namespace hv

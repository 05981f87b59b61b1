/*
 * Decides from environment variables whether the process runs inside gamescope and reports it in
 * one log line. The variables are read through the EnvironmentReader passed in, so the same code
 * runs over a made-up environment as over the real one. Each sign that holds adds its assignment
 * to the evidence, and the log line shows that evidence in parentheses after the yes.
 */
#include "display/display_env.h"

#include <string_view>

#include "core/log.h"
#include "platform/env.h"
#include "platform/sdl.h"

namespace hv {
namespace {

void Append(std::string& evidence, std::string_view name, std::string_view value) {
  if (!evidence.empty()) evidence += ", ";
  evidence += name;
  evidence += '=';
  evidence += value;
}

// Changes A to Z only, whatever the locale; other bytes, such as those of UTF-8 text, pass through
// as they are.
std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

GamescopeDetection DetectGamescope(const EnvironmentReader& read) {
  GamescopeDetection d;
  const std::string wayland = read("GAMESCOPE_WAYLAND_DISPLAY");
  if (!wayland.empty()) {
    d.inSession = true;
    Append(d.evidence, "GAMESCOPE_WAYLAND_DISPLAY", wayland);
  }
  const std::string desktop = read("XDG_CURRENT_DESKTOP");
  const std::string lowered = LowerAscii(desktop);
  // The lowered copy serves the search alone and the evidence keeps the original spelling:
  // "KDE:Gamescope" matches and is logged like that. The name has nine letters, so shorter text
  // cannot hold it.
  if (lowered.size() >= 9 && lowered.find("gamescope") != std::string::npos) {
    d.inSession = true;
    Append(d.evidence, "XDG_CURRENT_DESKTOP", desktop);
  }
  // The handheld's game-mode variables alone count only where no desktop is
  // named: a desktop session started from game mode keeps them set.
  if (read("SteamGamepadUI") == "1" && read("SteamDeck") == "1" && desktop.empty()) {
    d.inSession = true;
    Append(d.evidence, "SteamGamepadUI", "1");
    Append(d.evidence, "SteamDeck", "1");
  }
  return d;
}

std::string DisplayVariablesText(const EnvironmentReader& read) {
  std::string text;
  for (const char* name : kDisplayVariables) {
    const std::string value = read(name);
    if (value.empty()) continue;
    text += fmt::format("{}{}={}", text.empty() ? "" : ", ", name, value);
  }
  return text.empty() ? std::string("none of the display variables") : text;
}

GamescopeDetection DetectAndLogDisplayEnvironment(const EnvironmentReader& read) {
  GamescopeDetection d = DetectGamescope(read);
  const std::string environment = DisplayVariablesText(read);
  std::string driver = sdl::CurrentVideoDriver();
  if (driver.empty()) driver = "none";
  // Without a session the evidence is empty, so the three pieces shrink to "gamescope no";
  // otherwise they read like "gamescope yes (XDG_CURRENT_DESKTOP=gamescope)".
  LogInfo("display: SDL driver {}, gamescope {}{}{}, environment: {}", driver, d.inSession ? "yes (" : "no",
          d.evidence, d.inSession ? ")" : "", environment);
  return d;
}

EnvironmentReader ProcessEnvironment() {
  return [](const char* name) { return GetEnv(name); };
}

}  // namespace hv

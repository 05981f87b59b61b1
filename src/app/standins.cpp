#include "app/standins.h"

#include <cstring>

#include "app/core/log.h"
#include "app/core/process.h"
#include "platform/sdl.h"

namespace hv {

namespace update {
bool FinishInterruptedUpdate(const Options&) { return false; }
}  // namespace update

namespace crash {
void InstallHandler(const std::filesystem::path&, const std::string&) { InstallExitLineHook(); }
void SendPendingReports(const std::filesystem::path&, std::string_view, bool) {}
}  // namespace crash

void UseVirtualPadsOnly() {
  for (const char* hint : {"SDL_JOYSTICK_HIDAPI", "SDL_JOYSTICK_RAWINPUT", "SDL_JOYSTICK_DIRECTINPUT",
                           "SDL_XINPUT_ENABLED", "SDL_JOYSTICK_WGI", "SDL_JOYSTICK_GAMEINPUT"}) {
    sdl::SetHint(hint, "0");
  }
  sdl::SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
}

void FindGameDir(std::filesystem::path& folder, const Options& options, std::string& howFound, bool& playerQuit) {
  folder = options.gameDir;
  howFound = options.gameDirGiven ? "--game" : "the default folder";
  playerQuit = false;
}

namespace {
int NotAvailable(const char* what) {
  LogError("{}: not available in this build yet", what);
  return 1;
}
}  // namespace

int VoiceTest(const std::filesystem::path&) { return NotAvailable("voice test"); }
int VoiceListen(float, const std::string&) { return NotAvailable("voice listen"); }
int ListGamepadsMode() { return NotAvailable("pads"); }

int AnimSelfTest(int argc, char** argv, Vfs&) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--anim-test") == 0) return NotAvailable("anim test");
  }
  return -1;
}

int ScriptTest(Vfs&) { return NotAvailable("script test"); }
int Zelk2Test(Vfs&, const std::string&) { return NotAvailable("zelk2 test"); }

int RunGame(App& app, Vfs&) {
  if (app.options.headless) {
    LogInfo("frame loop: not available in this build yet; the headless run ends after the start-up");
    return 0;
  }
  LogError("startup failed: the game window and renderer are not available in this build yet");
  return 1;
}

}  // namespace hv

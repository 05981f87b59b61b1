#include "app/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <system_error>

#include "app/app.h"
#include "app/core/log.h"
#include "app/core/process.h"
#include "app/options.h"
#include "app/paths.h"
#include "app/standins.h"
#include "platform/env.h"
#include "platform/sdl.h"
#include "vfs/vfs.h"

namespace hv {
namespace {

// The build's source revision, handed to the crash reporter.
#ifndef HV_SOURCE_REVISION
#define HV_SOURCE_REVISION "0000000"
#endif

// A start phase finished: "boot: <label>[ (<detail>)]".
void BootMark(std::string_view label, std::string_view detail = {}) {
  if (detail.empty()) {
    LogInfo("boot: {}", label);
  } else {
    LogInfo("boot: {} ({})", label, detail);
  }
}

bool HeadlessOnlyRefuses() {
  const char* v = std::getenv("HV_HEADLESS_ONLY");
  return v != nullptr && v[0] != '\0' && std::strcmp(v, "0") != 0;
}

// The previous run's log is kept as hv-previous.log beside the log before the
// log is truncated.
void KeepPreviousLog(const std::filesystem::path& logPath) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(logPath, ec)) return;
  const std::filesystem::path previous = ParentFolder(logPath) / "hv-previous.log";
  std::filesystem::copy_file(logPath, previous, std::filesystem::copy_options::overwrite_existing, ec);
}

// The data folder must exist as a real, writable folder. Returns the reasons
// it cannot be used (empty when usable).
std::vector<std::string> PrepareDataFolder(const std::filesystem::path& folder) {
  std::vector<std::string> reasons;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const auto status = std::filesystem::symlink_status(folder, ec);
  if (ec || !std::filesystem::is_directory(status)) {
    reasons.push_back("User data destination must be a real directory: '" + folder.string() + "'");
    return reasons;
  }
  const std::filesystem::path probe = folder / ".hv-write-test";
  std::FILE* f = std::fopen(probe.c_str(), "wb");
  if (!f) {
    reasons.push_back("User data directory is not writable");
    return reasons;
  }
  std::fclose(f);
  std::filesystem::remove(probe, ec);
  return reasons;
}

// Crash tests driven by HV_TEST_CRASH.
struct PureBase {
  PureBase() { CallPure(); }
  virtual ~PureBase() = default;
  virtual void Pure() = 0;
  void CallPure() { Pure(); }
};
struct PureDerived : PureBase {
  void Pure() override {}
};

void RunCrashTest(const std::string& value) {
  LogInfo("crash test: {}", value);
  if (value == "access") {
    volatile int* p = nullptr;
    *p = 1;
  } else if (value == "throw") {
    throw std::system_error(std::error_code(1113, std::system_category()), "crash test");
  } else if (value == "terminate") {
    std::terminate();
  } else if (value == "abort") {
    std::abort();
  } else if (value == "purecall") {
    PureDerived d;
  }
}

void ShowGameFileBox(const std::string& text) { sdl::ShowSimpleMessageBox(sdl::kMessageBoxError, "Halvane", text); }

}  // namespace
}  // namespace hv

int SDL_main(int argc, char** argv) {
  using namespace hv;

  // 1. A probe of the voice library's CPU variant runs in a child of ours
  //    with this first argument; it is not a game start.
  if (argc >= 4 && std::strcmp(argv[1], "--voice-cpu-probe") == 0) return 2;

  // 2. Linux always has its standard streams; there is no console to attach.
  // 3.
  RememberMainThread();

  // 4-5. The application record and its options.
  auto app = std::make_unique<App>();
  app->options = ParseOptions(argc, argv);
  Options& options = app->options;

  // 6. Capture preparations belong to the diagnostics tools (not built yet).

  // 7-8. Kind of run and the log's place.
  const bool toolRun = IsToolRun(options);
  const std::filesystem::path logPath = ChooseLogPath(options, toolRun);
  SetLogPaths(logPath);

  // 9-10. Previous log, then the log itself.
  if (!toolRun) KeepPreviousLog(logPath);
  OpenLog(logPath);

  // 11. Interrupted self-update.
  if (update::FinishInterruptedUpdate(options)) {
    LogExit(0, "restarted after an interrupted update was undone");
    return 0;
  }

  // 12. Windowed runs refused.
  if (HeadlessOnlyRefuses() && OpensWindow(options)) {
    LogError("refused: HV_HEADLESS_ONLY set, run would open a window");
    std::fputs("refused: HV_HEADLESS_ONLY set and this run would open a window\n", stderr);
    return 3;
  }

  // 13. User data.
  if (!toolRun) {
    const std::filesystem::path dataDir = CurrentDataDir();
    const std::vector<std::string> reasons = PrepareDataFolder(dataDir);
    if (!reasons.empty()) {
      std::string message = "Halvane cannot prepare its data folder:\n" + dataDir.string();
      for (const auto& r : reasons) message += "\n" + r;
      message += "\nChoose a writable installation folder. Your existing settings and saves have not been removed.";
      LogError("{}", message);
      std::fprintf(stderr, "%s\n", message.c_str());
      if (!options.headless) sdl::ShowSimpleMessageBox(sdl::kMessageBoxError, "Halvane data folder", message);
      return 1;
    }
    LogInfo("user data: {}", dataDir);
  }

  // 14.
  LogInfo("hv-port version {} ({}), Vantry Engine", VersionText(), PlatformName());
  BootMark("data folder");

  // 15. From here on every end of the process has an exit line.
  crash::InstallHandler(LogFolder(), HV_SOURCE_REVISION);

  // 16-17. Crash-report and crash tests.
  if (EnvIsSet("HV_CRASH_UPLOAD_TEST")) {
    crash::SendPendingReports(LogFolder().empty() ? std::filesystem::path(".") : LogFolder(), VersionText(), false);
  }
  if (const char* crashTest = std::getenv("HV_TEST_CRASH")) RunCrashTest(crashTest);

  // 20. Tool modes that need no game files.
  if (!options.voiceTest.empty()) {
    const int code = VoiceTest(options.voiceTest);
    LogExit(code, "voice test ended");
    return code;
  }
  if (options.voiceListenSeconds > 0) {
    const int code = VoiceListen(options.voiceListenSeconds, options.voiceDevice);
    LogExit(code, "voice listen ended");
    return code;
  }
  if (options.listPads) {
    const int code = ListGamepadsMode();
    LogExit(code, "pad list ended");
    return code;
  }

  // 21-22.
  if (options.virtualPads) UseVirtualPadsOnly();
  BootMark("crash reporting");

  // 23. Game files.
  int exitCode = 0;
  {
    Vfs vfs;
    app->vfs = &vfs;
    std::filesystem::path gameDir;
    std::string howFound;
    bool playerQuit = false;
    FindGameDir(gameDir, options, howFound, playerQuit);
    std::error_code ec;
    if (gameDir != options.gameDir) LogInfo("game files found at {}", gameDir);
    BootMark("game folder", howFound);
    const bool mounted = !playerQuit && vfs.MountGame(gameDir);
    BootMark("game archives");
    std::filesystem::path absoluteGame = std::filesystem::absolute(gameDir, ec);
    if (ec) absoluteGame = gameDir;
    if (!mounted) {
      LogError("startup failed: no game files in {}", absoluteGame);
      if (!options.headless && !playerQuit) {
        ShowGameFileBox("The Halvane game files were not found in\n" + absoluteGame.string() +
                        "\n\nStart Halvane again and pick your extracted Halvane game folder (it contains "
                        "chunk1.psarc and texture.qar; its name does not matter), put that folder next to hv, or "
                        "start hv with --game <folder>.");
      }
      LogExit(1, "the game files were not found");
      return 1;
    }
    const int missing = CountMissingCorePackages(vfs);
    if (missing > 0 && !options.headless) {
      LogError(
          "startup failed: the game files in {} are not a complete Halvane: {} of the 12 core packages are missing "
          "from chunk1.psarc",
          absoluteGame, missing);
      ShowGameFileBox("The game files in\n" + absoluteGame.string() + "\nare not a complete Halvane: " +
                      std::to_string(missing) +
                      " of the 12 packages every loop needs are missing from chunk1.psarc.\n\nRun the setup again "
                      "and pick your own Halvane package (the .pkg) or a full dump of your game. Files from "
                      "another game, a partial download or a repacked archive do not work.\n\nDetails are in " +
                      LogPath().string() + "; please attach that file when you report this.");
      LogExit(1, "the game files are incomplete");
      return 1;
    }
    options.gameDir = absoluteGame;

    // 24. Tool modes that need the game files.
    if (const int anim = AnimSelfTest(argc, argv, vfs); anim >= 0) {
      LogExit(anim, "animation test ended");
      return anim;
    }
    if (options.scriptTest) {
      const int code = ScriptTest(vfs);
      LogExit(code, "script test ended");
      return code;
    }
    if (!options.zelk2Test.empty()) {
      const int code = Zelk2Test(vfs, options.zelk2Test);
      LogExit(code, "zelk2 test ended");
      return code;
    }

    // 26. SDL: video for a windowed run, nothing for a headless one.
    if (!sdl::Init(options.headless ? 0u : sdl::kInitVideo)) {
      const std::string error = sdl::GetError();
      LogError("SDL_Init: {}", error);
      LogExit(1, "no window can be opened: " + error);
      return 1;
    }
    BootMark("video");

    // 32. Hand-over.
    LogInfo("startup: {}", "game");
    exitCode = RunGame(*app, vfs);
    sdl::Quit();
  }

  LogExit(exitCode, exitCode == 0 ? "normal end" : "the game ended with an error");
  return exitCode;
}

// The game program's command line: one fixed table of options (name, number
// of arguments, help) drives both the parser and the usage text.
//
// ParseOptions runs before the log exists: every error goes to the console
// streams, and a bad command line ends the process with exit code 2.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

namespace game {
struct MainSessionOptions;
}
namespace update {
struct RestartOptions;
}

// Button prompts forced with --prompts.
struct PromptOverride {
  std::uint8_t style = 0;  // 0 follow the pad in use, 1 PlayStation, 2 Xbox, 3 Nintendo
  char letters[4] = {};    // south, east, west, north; all zero when the style has none
};

struct Options {
  std::filesystem::path gameDir = "game/CUSA58203";
  bool gameDirGiven = false;
  bool gameDirFromEnvironment = false;  // given by HV_GAME_DIR, not --game
  bool headless = false;
  bool debugPanel = false;
  bool devUi = false;
  bool validation = false;
  bool vsync = true;
  std::filesystem::path screenshot;
  std::int32_t frames = 3;
  bool scriptTest = false;
  bool animTest = false;
  std::filesystem::path voiceTest;
  float voiceListenSeconds = 0.0f;
  std::string voiceDevice;
  std::string zelk2Test;
  std::string stage;
  std::string textureTest;
  bool cameraGiven = false;
  std::array<float, 4> camera = {0, 0, 0, 0};  // x, y, z, yaw
  bool topView = false;
  std::filesystem::path inputScript;
  std::string inputInline;
  std::string startFloor;
  std::int32_t seed = 0;
  std::int32_t f160Light = 0;
  std::int32_t bugScreen = -1;
  std::vector<std::string> luaAtFrame;
  bool noSave = false;
  bool audioOffline = false;
  std::int32_t audioPeriod = 0;
  std::filesystem::path audioCapture;
  std::filesystem::path saveDir;
  float demoRate = 1.0f;
  float tickRate = 60.0f;
  float displayRate = 0.0f;
  bool trapLog = false;
  bool optionsMenu = false;
  std::int32_t width = 1600;
  std::int32_t height = 900;
  bool sizeGiven = false;
  bool vsyncGiven = false;
  bool renderAll = false;
  std::int32_t shotWarmup = 0;
  bool shotSettle = false;
  std::filesystem::path settingsFile;
  std::filesystem::path logFile;
  bool virtualPads = false;
  bool listPads = false;
  std::optional<PromptOverride> prompts;
  std::filesystem::path modsDir;
  bool noMods = false;
  bool noUpdateCheck = false;
  std::string fakeUpdate;
  bool updateNow = false;
  std::vector<std::string> restartArgs;
  std::int32_t streetOffer = 0;
  bool releaseLocks = true;
  bool thirdPerson = false;
  std::filesystem::path makeLoopPreviews;
  std::filesystem::path makeMuseumPreviews;
  std::filesystem::path museumPreviews;
  std::filesystem::path makeSurvivalVisions;
  bool vr = false;
  bool noVr = false;
  std::string backend;
};

struct OptionRow {
  const char* name;
  int argCount;  // arguments the option consumes; -1: one optional argument
  const char* help;
};

// The option table, in usage order.
const std::vector<OptionRow>& OptionTable();

// Argument count of the row named exactly `name`; -2 when there is none.
int OptionArgCount(std::string_view name);

// Writes the usage text to `stream`.
void PrintUsage(std::FILE* stream);

// The outcome of parsing: either the options, or how the process must end.
struct ParseResult {
  bool ok = false;
  Options options;
  int exitCode = 0;       // when !ok: 0 after --help, 2 for a bad command line
  std::string out;        // text for the standard output stream
  std::string err;        // text for the standard error stream
};

// Parses without ending the process (for tests and for ParseOptions).
// `env` reads an environment variable (empty when unset).
ParseResult ParseCommandLine(int argc, const char* const* argv);

// Parses the command line; prints the usage and ends the process on --help
// (exit code 0) or on a bad command line (exit code 2).
Options ParseOptions(int argc, const char* const* argv);

// Writes "Halvane: <reason>", an empty line and the usage to the error
// stream and ends the process with exit code 2.
[[noreturn]] void UsageError(const std::string& reason);

// What the main session and the update steps take of the options: small
// records, so the game and the update code need not know the whole command
// line.
game::MainSessionOptions MainSessionOptionsOf(const Options& options);
update::RestartOptions RestartOptionsOf(const Options& options);

}  // namespace hv

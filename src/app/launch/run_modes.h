// The kinds of run the command line asks for besides the game: the tool modes
// that branch off the start-up and their exit codes, the capture
// preparations, the headless omissions that the start-up asks about, and the
// hand-over to the game or the viewer. Pure decisions over the options; the
// modes themselves are handed in, so a test can put fakes in their places.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/options.h"

namespace hv {

// A tool mode that ran: its exit code and its option, for the exit line.
struct ToolRun {
  int code = 0;
  std::string_view option;  // "--voice-test", "--anim-test", ...
};

// The tool modes that need no game files.
struct ToolsWithoutGameFiles {
  std::function<int(const std::filesystem::path& path)> voiceTest;
  std::function<int(float seconds, const std::string& device)> voiceListen;
  std::function<int()> listPads;
};

// Runs the first that applies, in this order: --voice-test with a path,
// --voice-listen with more than 0 seconds, --list-pads. Empty when none does.
std::optional<ToolRun> RunToolWithoutGameFiles(const Options& options, const ToolsWithoutGameFiles& tools);

// The tool modes that need the mounted game files.
struct ToolsWithGameFiles {
  // Looks at the raw arguments itself: negative when --anim-test is not among them.
  std::function<int()> animSelfTest;
  std::function<int()> scriptTest;
  std::function<int(const std::string& package)> zelk2Test;
};

// The animation self-test when it applies (result 0 or more), else
// --script-test, else --zelk2-test with a package. Empty when none does.
std::optional<ToolRun> RunToolWithGameFiles(const Options& options, const ToolsWithGameFiles& tools);

// --list-pads: start SDL's gamepad subsystem, list the pads when it started,
// shut SDL down in both cases. 0 when the subsystem started, else 1.
struct PadListServices {
  std::function<bool()> initGamepads;
  std::function<void(int milliseconds)> listGamepads;
  std::function<void()> quit;
};
int ListPadsMode(const PadListServices& services);

// The capture options given a folder, in this order: "--make-loop-previews",
// "--make-museum-previews", "--make-survival-visions". A run makes one
// capture: PrepareCaptureRuns refuses more than one, naming them in this
// order.
std::vector<std::string_view> CapturePreparations(const Options& options);

// The memory gate applies to headless runs only.
bool MemoryGateApplies(const Options& options);

// SDL's subsystems at start: video for a windowed run, none for a headless one.
std::uint32_t SdlInitFlags(const Options& options);

// The mode the start-up hands over to once the graphics objects are up.
enum class HandOver { Game, Viewer };
// The viewer when --stage or --texture-test names something.
HandOver HandOverFor(const Options& options);
// "game" or "viewer", as the hand-over line writes it.
std::string_view HandOverName(HandOver handOver);

// A headless run asks no question and shows no message box; it logs instead.
bool ShowsMessageBoxes(const Options& options);

}  // namespace hv

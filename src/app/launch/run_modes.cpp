/*
 * Maps the command-line options to what the run does: a tool in place of the game, the viewer or
 * the game itself, and with or without video and message boxes. The tools are passed in as
 * callables; the first one that applies runs at once and its result is returned with its option's
 * name, while nullopt means that none ran.
 */
#include "app/launch/run_modes.h"

#include "platform/sdl.h"

namespace hv {

std::optional<ToolRun> RunToolWithoutGameFiles(const Options& options, const ToolsWithoutGameFiles& tools) {
  if (!options.voiceTest.empty()) return ToolRun{tools.voiceTest(options.voiceTest), "--voice-test"};
  if (options.voiceListenSeconds > 0) {
    return ToolRun{tools.voiceListen(options.voiceListenSeconds, options.voiceDevice), "--voice-listen"};
  }
  if (options.listPads) return ToolRun{tools.listPads(), "--list-pads"};
  return std::nullopt;
}

std::optional<ToolRun> RunToolWithGameFiles(const Options& options, const ToolsWithGameFiles& tools) {
  // This tool decides for itself whether it was asked for, so it is called before any option is
  // tested: a negative answer means no and moves on, 0 or more is its result.
  if (const int anim = tools.animSelfTest(); anim >= 0) return ToolRun{anim, "--anim-test"};
  if (options.scriptTest) return ToolRun{tools.scriptTest(), "--script-test"};
  if (!options.zelk2Test.empty()) return ToolRun{tools.zelk2Test(options.zelk2Test), "--zelk2-test"};
  return std::nullopt;
}

int ListPadsMode(const PadListServices& services) {
  const bool started = services.initGamepads();
  if (started) services.listGamepads(3000);
  // Called after a failed start as well; only the listing depends on success.
  services.quit();
  return started ? 0 : 1;
}

std::vector<std::string_view> CapturePreparations(const Options& options) {
  std::vector<std::string_view> out;
  if (!options.makeLoopPreviews.empty()) out.push_back("--make-loop-previews");
  if (!options.makeMuseumPreviews.empty()) out.push_back("--make-museum-previews");
  if (!options.makeSurvivalVisions.empty()) out.push_back("--make-survival-visions");
  return out;
}

bool MemoryGateApplies(const Options& options) { return options.headless; }

std::uint32_t SdlInitFlags(const Options& options) { return options.headless ? 0u : sdl::kInitVideo; }

HandOver HandOverFor(const Options& options) {
  return !options.stage.empty() || !options.textureTest.empty() ? HandOver::Viewer : HandOver::Game;
}

std::string_view HandOverName(HandOver handOver) { return handOver == HandOver::Viewer ? "viewer" : "game"; }

bool ShowsMessageBoxes(const Options& options) { return !options.headless; }

}  // namespace hv

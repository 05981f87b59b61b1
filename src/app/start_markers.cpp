/*
 * Keeps small text files on disk while a risky graphics start is under way and judges a leftover
 * one at the next start. EvaluateD3d12StartMarker turns the file and the crash evidence into
 * settings, and BlockD3d12AfterCrash acts on the stage stored there. It has to run before
 * MarkD3d12DeviceStart and MarkD3d12DeviceStarted, which overwrite the same file with stages 2 and
 * 3. GuardStreamlineStart judges and rewrites its own marker in one call, while frame generation
 * is judged from the previous run's log.
 */
#include "app/start_markers.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "core/log.h"
#include "display/gpu_adapters.h"
#include "app/paths.h"
#include "settings/rendering_api.h"
#include "upscale/selection/upscale_selection.h"
#include "upscale/streamline/streamline.h"
#include "app/rendering_api_choice.h"
#include "app/startup_texts.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/sdl.h"

namespace hv {
namespace {

// Allocated once and never deleted, so the path is still valid for code that runs during static
// destruction.
std::filesystem::path& MarkerPathStorage() {
  static auto* path = new std::filesystem::path;
  return *path;
}

// With an empty path there is no hv.ini: the changed settings then hold for this run only.
void Save(Settings& settings, const std::filesystem::path& settingsPath) {
  if (!settingsPath.empty()) SaveSettings(settingsPath, settings);
}

// The error_code overload does not throw on a file system error, and a missing file is no error at
// all.
void RemoveFile(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::filesystem::path DefaultPreviousLog() { return LogFolder() / "hv-previous.log"; }

// HV_STREAMLINE as an integer (atoi); 0 when unset.
int StreamlineForced() {
  const char* v = std::getenv("HV_STREAMLINE");
  return v ? std::atoi(v) : 0;
}

}  // namespace

// ---------------------------------------------------------------- DirectX 12 marker

std::filesystem::path D3d12StartMarkerPathFor(const std::filesystem::path& settingsPath) {
  // An empty result means "no marker": writing, removing and evaluating all return early on it.
  if (settingsPath.empty()) return {};
  return settingsPath.parent_path() / "d3d12-starting.txt";
}

void SetD3d12StartMarkerPath(std::filesystem::path path) { MarkerPathStorage() = std::move(path); }

const std::filesystem::path& D3d12StartMarkerPath() { return MarkerPathStorage(); }

// The stage has to stay the first word of the text, because ParseD3d12StartStage reads nothing
// behind it.
std::string D3d12StartMarkerText(int stage, long pid) {
  return fmt::format(
      "{}\npid {}\nhv.exe is starting DirectX 12. If this file stays, the next start looks for a crash of this "
      "start.\n",
      stage, pid);
}

void WriteD3d12StartMarker(int stage) {
  const std::filesystem::path& path = D3d12StartMarkerPath();
  if (path.empty()) return;
  // Truncating lets a later stage replace the earlier one, so the file names the last stage that
  // was reached.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << D3d12StartMarkerText(stage, static_cast<long>(::getpid()));
}

// Falls back to 1, the earliest stage, for anything but a whole first word from 1 to 3. "2\npid
// 41" gives 2; "2x" gives 1 because the number ends at the x; "7" and an empty text give 1 as
// well.
int ParseD3d12StartStage(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  long long stage = 0;
  const char* first = text.data() + i;
  const auto [end, ec] = std::from_chars(first, text.data() + text.size(), stage);
  // The whole first word must be the number.
  const bool wordEnds = end == text.data() + text.size() || std::isspace(static_cast<unsigned char>(*end));
  if (ec != std::errc() || !wordEnds || stage < 1 || stage > 3) return 1;
  return static_cast<int>(stage);
}

int ReadD3d12StartStageFrom(const std::filesystem::path& marker) {
  std::ifstream in(marker, std::ios::binary);
  if (!in) return 1;
  // A marker shorter than 256 bytes makes read() set the fail bit, which is expected here;
  // gcount() tells how many bytes arrived and the resize cuts off the zero padding.
  std::string text(256, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return ParseD3d12StartStage(text);
}

int ReadD3d12StartStage() { return ReadD3d12StartStageFrom(D3d12StartMarkerPath()); }

void RemoveD3d12StartMarker() {
  if (!D3d12StartMarkerPath().empty()) RemoveFile(D3d12StartMarkerPath());
}

// Takes the stage from a marker or from hv.ini's d3d12_crashed, which BlockD3d12AfterCrash passes
// on unchecked; values other than 2 and 3 get the text of stage 1.
const char* D3d12StopMessage(int stage) {
  switch (stage) {
    case 2:
      return "DirectX 12 stopped the game while its device was starting at an earlier start";
    case 3:
      return "DirectX 12 stopped the game in its first frames at an earlier start";
    default:
      return "DirectX 12 stopped the game while the game checked whether it runs here, at an earlier start";
  }
}

D3d12MarkerOutcome EvaluateD3d12StartMarker(Settings& settings, const std::filesystem::path& settingsPath,
                                            const std::filesystem::path& previousLog,
                                            const std::filesystem::path& dumpFolder,
                                            std::vector<std::string>& notices, const EvidenceServices& services) {
  D3d12MarkerOutcome outcome;
  const std::filesystem::path& marker = D3d12StartMarkerPath();
  std::error_code ec;
  if (marker.empty() || !std::filesystem::exists(marker, ec)) return outcome;
  outcome.stage = ReadD3d12StartStageFrom(marker);
  // A process id in the file may belong to a copy that is still alive, so this is settled before
  // the marker is read as a sign of failure.
  const MarkerCopy copy = MarkerCopyOf(marker, ReadMarkerProcessId(marker), services.isRunningCopy, false, services.now);
  if (copy == MarkerCopy::StartingNow) {
    outcome.decision = D3d12MarkerDecision::RunningCopy;
    // The file is that copy's: this start neither writes nor removes a
    // DirectX 12 marker, which would overwrite that copy's and then take it
    // away when this start is done with DirectX 12.
    SetD3d12StartMarkerPath({});
    return outcome;
  }
  EvidenceServices evidenceServices = services;
  evidenceServices.copyHangs = copy == MarkerCopy::Hung;
  outcome.evidence = FindCrashEvidence(marker, previousLog, dumpFolder, evidenceServices);
  // Removed only after the evidence search, which is given the marker's path, and before the
  // decision, so that no outcome leaves the old file to be judged a second time.
  RemoveFile(marker);

  auto& display = settings.display;
  const CrashEvidence& evidence = outcome.evidence;
  // An own exit also ends a row of interrupted starts: the next unexplained end counts as the
  // first again.
  if (EndedByOwnExit(evidence)) {
    display.d3d12_interrupted = 0;
    LogInfo(
        "rendering api: the DirectX 12 start marker (stage {}) was left by a start that ended with its own exit; not "
        "a crash, DirectX 12 stays as hv.ini has it",
        outcome.stage);
    outcome.decision = D3d12MarkerDecision::OwnExit;
  } else if (!evidence.found && display.d3d12_interrupted <= 0) {
    // First unexplained end: 0 becomes 1 and DirectX 12 gets another try. If the next start ends
    // the same way, it finds 1 here and takes the crash branch below. 120 drawn frames in between
    // set the flag back to 0 (StartMarkerUpkeep::AfterPacing).
    display.d3d12_interrupted = 1;
    LogWarn(
        "rendering api: the last start ended while DirectX 12 started (stage {}) with no sign of a crash, evidence: "
        "{}; it was closed or ended from outside: this start tries DirectX 12 again, a second such start in a row "
        "switches to Vulkan (hv.ini d3d12_interrupted = 1)",
        outcome.stage, evidence.text);
    outcome.decision = D3d12MarkerDecision::TryAgain;
  } else {
    if (!evidence.found) {
      LogWarn(
          "rendering api: the second start in a row ended while DirectX 12 started (stage {}) with no sign of a "
          "crash, evidence: {}; treated as a crash",
          outcome.stage, evidence.text);
    } else {
      LogWarn("rendering api: the last start ended while DirectX 12 started (stage {}), evidence of a crash: {}",
              outcome.stage, evidence.text);
    }
    // Must be read before rendering_api is overwritten. It decides whether AfterPacing may later
    // switch back to DirectX 12: a player whose hv.ini already said Vulkan, and who ran DirectX 12
    // another way, stays on Vulkan.
    const bool wasD3d12 = ParseRenderingApi(display.rendering_api) == kRenderingApiD3d12;
    display.d3d12_interrupted = 0;
    // Holds the stage, 1 to 3, rather than a plain flag, so later starts can still say where it
    // stopped; 0 means no crash.
    display.d3d12_crashed = outcome.stage;
    display.rendering_api = "vulkan";
    display.rendering_api_asked = true;
    if (wasD3d12) display.d3d12_auto_fallback = true;
    LogWarn(
        "rendering api: {}: hv.ini is set to Vulkan{}, and DirectX 12 stays off until the player chooses it in the "
        "settings or --backend d3d12 runs",
        D3d12StopMessage(outcome.stage),
        wasD3d12 ? " (d3d12_auto_fallback = 1: back to DirectX 12 once it runs again)" : "");
    notices.push_back("pc_notice_d3d12_crashed");
    outcome.decision = D3d12MarkerDecision::Crash;
  }
  // Reached by the own exit, the retry and the crash alike; the early returns above changed no
  // settings and need no save.
  Save(settings, settingsPath);
  return outcome;
}

bool BlockD3d12AfterCrash(const Settings& settings, const Options& options, int& crashCount) {
  // A --backend d3d12 on the command line overrides the block for this run but leaves
  // d3d12_crashed set. On a block, crashCount receives the stored stage; otherwise it is left as
  // it was.
  const int crashed = settings.display.d3d12_crashed;
  if (crashed == 0 || ParseRenderingApi(options.backend) == kRenderingApiD3d12) return false;
  BlockD3d12(D3d12StopMessage(crashed));
  crashCount = crashed;
  LogInfo("rendering api: DirectX 12 off, hv.ini [display] d3d12_crashed = {}", crashed);
  return true;
}

// ---------------------------------------------------------------- frame generation

FrameGenerationLoss FindFrameGenerationDeviceLoss(std::istream& log, double windowSeconds) {
  // Remembers the last frame generation that had the swapchain made again and measures the time to
  // the first device loss after it. With a 20 s window, a swapchain at 12.000 and a loss at 32.000
  // give 20000 ms, which is found; a loss at 32.001 is not.
  static constexpr std::string_view kSwapPrefix = "frame generation: ";
  static constexpr std::string_view kSwapSuffix = " on DirectX 12, the swapchain is made again";
  FrameGenerationLoss loss;
  std::string name;
  double rebuiltAt = 0.0;
  for (std::string line; std::getline(log, line);) {
    const std::optional<ParsedLogLine> parsed = ParseLogLine(line);
    if (!parsed) continue;
    const std::string_view message = parsed->message;
    // The length test keeps prefix and suffix from sharing a character. "frame generation: on
    // DirectX 12, the swapchain is made again" passes both other tests with one common space, and
    // the unsigned subtraction below would wrap around.
    if (message.substr(0, kSwapPrefix.size()) == kSwapPrefix && EndsWith(message, kSwapSuffix) &&
        message.size() >= kSwapPrefix.size() + kSwapSuffix.size()) {
      const std::string_view named =
          message.substr(kSwapPrefix.size(), message.size() - kSwapPrefix.size() - kSwapSuffix.size());
      // Once frame generation is off, a later device loss is not put down to it, until another one
      // is named.
      if (named == "off") {
        name.clear();
      } else {
        name = std::string(named);
        rebuiltAt = parsed->seconds;
      }
    } else if (!name.empty() && IsDeviceLostMessage(message)) {
      // The log writes milliseconds: compare whole milliseconds, so that a
      // loss exactly at the window's end is inside it.
      const long long ms = std::llround((parsed->seconds - rebuiltAt) * 1000.0);
      // The time is filled in even when the loss lies outside the window; the name is set only for
      // a loss inside it. Either way the search ends at this first loss.
      loss.seconds = static_cast<double>(ms) / 1000.0;
      loss.found = ms <= std::llround(windowSeconds * 1000.0);
      if (loss.found) loss.frameGeneration = name;
      return loss;
    }
  }
  return loss;
}

bool CheckFrameGenerationLoss(Settings& settings, const std::filesystem::path& settingsPath, bool settingsLoaded,
                              const std::filesystem::path& previousLog, std::vector<std::string>& notices) {
  // The test for "off" also keeps one loss from being reported twice: after the change below, the
  // next start returns here.
  if (!settingsLoaded || settings.upscaling.frame_generation == "off") return false;
  std::ifstream log(previousLog);
  if (!log) return false;
  const FrameGenerationLoss loss = FindFrameGenerationDeviceLoss(log, 20.0);
  if (!loss.found) return false;
  LogWarn(
      "frame generation: the last run lost the graphics device {:.1f} s after {} made its swapchain "
      "(hv-previous.log): frame generation is off now (hv.ini frame_generation = off); the player may turn it on "
      "again",
      loss.seconds, loss.frameGeneration);
  settings.upscaling.frame_generation = "off";
  Save(settings, settingsPath);
  notices.push_back("pc_notice_fg_start_lost");
  return true;
}

// ---------------------------------------------------------------- Streamline

std::filesystem::path GuardStreamlineStart(App& app, bool d3d12, const StreamlineServices& services) {
  // HV_STREAMLINE loads Streamline whatever the window, adapter or selection, and such a start
  // neither judges nor writes a marker. Otherwise a window is needed, plus an NVIDIA adapter on
  // DirectX 12 or DLSS Frame Generation selected on Vulkan.
  const bool forced = StreamlineForced() != 0;
  bool wanted = forced;
  if (!wanted && app.window != nullptr) {
    const bool nvidia = d3d12 && (services.hasNvidiaAdapter ? services.hasNvidiaAdapter() : HasNvidiaAdapter());
    wanted = nvidia || (!d3d12 && app.upscaleSelection.frameGeneration == FrameGenerationKind::Dlss);
  }
  if (!wanted) return {};

  std::filesystem::path folder;
  if (forced) {
    std::error_code ec;
    folder = std::filesystem::current_path(ec);
    if (ec) folder = CurrentDataDir();
  } else {
    folder = app.settingsPath.empty() ? CurrentDataDir() : app.settingsPath.parent_path();
  }
  const std::filesystem::path marker = folder / "streamline-starting.txt";

  // Another copy of the game starting now owns the marker there: it stays as
  // it is, and this start loads Streamline without a marker of its own.
  bool otherCopy = false;
  if (!forced) {
    std::error_code ec;
    // No file counts as Ended; the second exists() test below then skips the judging, and the
    // start goes on to write a new marker.
    const MarkerCopy copy = std::filesystem::exists(marker, ec)
                                ? MarkerCopyOf(marker, ReadMarkerProcessId(marker), services.isRunningCopy, false)
                                : MarkerCopy::Ended;
    if (copy == MarkerCopy::StartingNow) {
      otherCopy = true;
    } else if (std::filesystem::exists(marker, ec)) {
      const std::filesystem::path previousLog = services.previousLog ? services.previousLog() : DefaultPreviousLog();
      const std::filesystem::path dumpFolder = services.dumpFolder ? services.dumpFolder() : LogFolder();
      EvidenceServices evidenceServices;
      evidenceServices.copyHangs = copy == MarkerCopy::Hung;
      const CrashEvidence evidence = FindCrashEvidence(marker, previousLog, dumpFolder, evidenceServices);
      int& interrupted = app.settings.upscaling.dlssg_interrupted;
      // An exit line of the process-exit hook is an exit() from Streamline or
      // the driver: an interrupted start, not the game's own exit.
      const bool ownExit = EndedByOwnExit(evidence);
      // No evidence and an own exit: load again, counter untouched. No evidence and a counter of
      // 0: set it to 1 and load again. Evidence of a crash, or a counter already at 1: DLSS Frame
      // Generation goes off. StreamlineFrame sets the counter back to 0 after 600 frames.
      if (!evidence.found && (ownExit || interrupted <= 0)) {
        std::string suffix;
        if (!ownExit) {
          interrupted = 1;
          suffix =
              " (a second such start in a row turns DLSS Frame Generation off, hv.ini dlssg_interrupted = 1)";
        }
        LogWarn("streamline: the last start ended in Streamline's first frames with no sign of a crash, evidence: "
                "{}; it loads again{}",
                evidence.text, suffix);
        SaveAppSettings(app);
      } else if (std::filesystem::exists(marker, ec)) {
        interrupted = 0;
        LogWarn("streamline: last DLSS-G start died in its first frames, DLSS Frame Generation off");
        RemoveFile(marker);
        // Off in three places: the upscale host, this start's selection and, below, hv.ini.
        UpscaleHost::Instance().SetDlssFrameGenerationFailed(true);
        app.dlssgStoppedAtStart = true;
        if (app.upscaleSelection.frameGeneration == FrameGenerationKind::Dlss) {
          app.upscaleSelection.frameGeneration = FrameGenerationKind::Off;
        }
        // Only DLSS Frame Generation goes off in hv.ini: the running selection
        // also holds what this start forced (a VR start's upscaler and frame
        // generation off, HV_RR's ray reconstruction), which hv.ini must not take.
        std::string& stored = app.settings.upscaling.frame_generation;
        FrameGenerationKind storedKind = FrameGenerationKind::Off;
        if (ParseFrameGeneration(stored, storedKind) && storedKind == FrameGenerationKind::Dlss) {
          stored = FrameGenerationName(FrameGenerationKind::Off);
        }
        SaveAppSettings(app);
        // Streamline is not loaded in this start, and the empty path tells the caller that there
        // is no marker to remove later.
        return {};
      }
    }
  }
  if (!forced && !otherCopy) {
    // Has to be on disk before the load below, so that a process that dies inside Streamline
    // leaves it behind.
    std::ofstream(marker, std::ios::binary | std::ios::trunc)
        << fmt::format("pid {}\nhv.exe is starting NVIDIA Streamline (DLSS Frame Generation). If this file stays "
                       "and the start crashed, the next start leaves it off.\n",
                       static_cast<long>(::getpid()));
  }

  std::string reason;
  const std::filesystem::path logFolder = folder / "streamline";
  const bool loaded =
      services.load ? services.load(logFolder, reason, d3d12) : streamline::Load(logFolder, reason, d3d12);
  if (!loaded) {
    LogWarn("streamline: not loaded: {}", reason);
    // A load that fails with a reason is no crash; a marker left here would be judged as one at
    // the next start.
    if (!forced && !otherCopy) RemoveFile(marker);
    return {};
  }
  if (!d3d12) app.streamlineGetInstanceProcAddr = streamline::InstanceProcAddr();
  // The caller keeps the path until enough frames are drawn. Empty means loaded without a marker,
  // which StreamlineFrame ignores.
  return forced || otherCopy ? std::filesystem::path() : marker;
}

// ---------------------------------------------------------------- renderer creation

void MarkD3d12DeviceStart(App& app) {
  // The pending flag is what lets AfterPacing remove the marker at frame 120. It stays set through
  // stage 3, so an end in the first frames still leaves the file.
  if (app.renderingApi != kRenderingApiD3d12) return;
  WriteD3d12StartMarker(2);
  app.d3d12MarkerPending = true;
}

void MarkD3d12DeviceStarted(App& app) {
  if (app.renderingApi == kRenderingApiD3d12) WriteD3d12StartMarker(3);
}

std::string OnRendererFailed(App& app, bool onlyBasicRenderDriver) {
  // A failure that is reported here is not a crash, so the marker goes before the next start can
  // take it for one.
  RemoveD3d12StartMarker();
  app.d3d12MarkerPending = false;
  std::string text = "The graphics device could not be set up (Vulkan).";
  if (app.renderingApi == kRenderingApiD3d12) {
    text = "The graphics device could not be set up (DirectX 12).";
    // Only a choice from hv.ini is changed; an API named with --backend leaves the file alone.
    // d3d12_crashed is not set either, so the player can choose DirectX 12 again without a block.
    if (app.options.backend.empty() && !app.settingsPath.empty()) {
      app.settings.display.rendering_api = "vulkan";
      if (SaveAppSettings(app)) {
        LogWarn("rendering api: DirectX 12 did not start; hv.ini is set to Vulkan for the next start");
        text = "The graphics device could not be set up (DirectX 12). The next start uses Vulkan.";
      } else {
        // hv.ini still names DirectX 12: promising Vulkan would send the
        // player into the same failure, so name the way that does work.
        LogWarn(
            "rendering api: DirectX 12 did not start and hv.ini could not be written, so the next start tries "
            "DirectX 12 again (--backend vulkan chooses Vulkan)");
        text =
            "The graphics device could not be set up (DirectX 12). hv.ini could not be written, so the next start "
            "tries DirectX 12 again: start with --backend vulkan to use Vulkan.";
      }
    }
  }
  // Replaces whichever text was chosen above, since neither API helps without a driver; a switch
  // to Vulkan already saved stays.
  if (onlyBasicRenderDriver) {
    text = "No graphics driver is installed: Windows draws the screen with its Microsoft Basic Render Driver, which "
           "cannot run the game.";
  }
  return text;
}

std::string OnRendererFailed(App& app) { return OnRendererFailed(app, OnlyBasicRenderDriver()); }

void ReportRendererFailure(App& app, const std::string& failure, const StartFailureReporter& reporter,
                           const std::filesystem::path& logPath,
                           const std::function<void(const std::string&, const std::string&)>& errorBox) {
  // The special message is for one case: Vulkan failed while an earlier crash keeps DirectX 12
  // off, so advice to change the API would lead nowhere. Other failures and headless runs go to
  // the reporter.
  const int crashed = app.settings.display.d3d12_crashed;
  if (app.renderingApi == kRenderingApiD3d12 || crashed == 0 || app.options.headless) {
    reporter.Report(failure, std::string(kGraphicsAdvice));
    return;
  }
  LogError(
      "startup failed: no graphics API starts here: Vulkan could not set up its device and DirectX 12 is off (hv.ini "
      "d3d12_crashed = {})",
      crashed);
  // The log line above is written even when messages are turned off.
  if (NoStartMessages()) return;
  const int language = std::clamp(startup_text::PlayerLanguageOfFolder(CurrentDataDir()), 0, 13);
  const std::filesystem::path absolute = AbsoluteOrAsGiven(logPath);
  std::string title;
  std::string text;
  startup_text::LocalizeWithArgs(title, "pc_start_died_title", language, {}, true);
  startup_text::LocalizeWithArgs(text, "pc_start_no_api", language, {PathUtf8(absolute)}, true);
  if (errorBox) {
    errorBox(title, text);
  } else {
    sdl::ShowSimpleMessageBox(sdl::kMessageBoxError, title, text);
  }
}

bool NoStartMessages() {
  const char* v = std::getenv("HV_NO_START_MESSAGES");
  // Looks at the first character only: "1" and "10" turn the messages off, while "0", "true" and
  // an empty value leave them on.
  return v != nullptr && v[0] == '1';
}

}  // namespace hv

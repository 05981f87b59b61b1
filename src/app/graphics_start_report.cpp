/*
 * Turns a leftover start marker into a decision about the implicit Vulkan layers and carries that
 * decision out in two later steps. ReportLastGraphicsStart reads the marker, leaves it alone if
 * its owner is still starting, weighs the crash evidence and only then removes the file. Its
 * LastStartDecision goes to ApplyImplicitLayerEnvironment, which changes this process's
 * environment and so has to run before the Vulkan loader reads it. RecordLayersOffAfterDevice
 * takes the retry flag once a device exists. What one start learns reaches the next through
 * vulkan_implicit_layers in the settings file.
 */
#include "app/graphics_start_report.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "core/log.h"
#include "app/paths.h"
#include "settings/settings.h"
#include "app/start_evidence.h"
#include "app/settings_file.h"
#include "app/start_markers.h"
#include "app/startup_texts.h"
#include "gpu/vk/layer_policy.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/sdl.h"

namespace hv {
namespace {

// The marker's first kGraphicsStartMarkerReadLimit bytes; false for an empty
// path or a file that cannot be read.
bool ReadMarkerText(const std::filesystem::path& path, std::string& text) {
  if (path.empty()) return false;
  // The guard writes a few short lines; whatever lies past this is not ours
  // and is not read into memory.
  text.assign(kGraphicsStartMarkerReadLimit, '\0');
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the limit sets the stream's fail bit at its end although its bytes are
  // good, so the count decides and not the stream's state: a 60-byte marker leaves 60 characters
  // and drops the zero filling. An empty file gives an empty text and still returns true, so it
  // counts as a marker.
  text.resize(static_cast<std::size_t>(in.gcount()));
  return true;
}

void RemoveMarker(const std::filesystem::path& path) {
  // The error_code overload does not throw: a marker that is already gone or cannot be removed
  // does not stop the start.
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

}  // namespace

std::filesystem::path GraphicsStartMarkerPathFor(const std::filesystem::path& settingsPath) {
  if (settingsPath.empty()) return {};
  return settingsPath.parent_path() / "graphics-starting.txt";
}

GraphicsStartMarker ParseGraphicsStartMarker(std::string_view text) {
  GraphicsStartMarker marker;
  marker.present = true;
  // Takes one line off the front per turn. The last line needs no line feed: find then gives npos,
  // substr takes the rest and `text` becomes empty, which ends the loop. A repeated key overwrites
  // the earlier value, so "step=instance" followed by "step=device" leaves "device".
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line[0] == ';') continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, eq);
    const std::string_view value = line.substr(eq + 1);
    if (key == "api") {
      marker.api = std::string(value);
    } else if (key == "step") {
      marker.step = std::string(value);
    } else if (key == "time") {
      marker.time = std::string(value);
    } else if (key == "pid") {
      // The copy gives atoi the terminating zero that a string_view lacks. A value that does not
      // begin with a number gives 0.
      marker.pid = std::atoi(std::string(value).c_str());
    } else if (key == "layers_off") {
      marker.layersOff = value == "1";
    }
  }
  // assign(1, '?') rather than = "?": GCC 12's optimiser warns wrongly
  // (-Wrestrict) about the string literal's copy.
  if (marker.step.empty()) marker.step.assign(1, '?');
  return marker;
}

// Reading consumes the marker: a second call finds no file and returns one with `present` false.
// ReportLastGraphicsStart goes through ReadMarkerText instead, because it needs the file to stay
// until the evidence is weighed.
GraphicsStartMarker ReadGraphicsStartMarker(const std::filesystem::path& path) {
  std::string text;
  if (!ReadMarkerText(path, text)) return {};
  RemoveMarker(path);
  return ParseGraphicsStartMarker(text);
}

bool IsVulkanLoaderStep(std::string_view step) {
  return step == "instance" || step == "devices" || step == "window" || step == "device";
}

LastStartDecision ReportLastGraphicsStart(Settings& settings, const std::filesystem::path& settingsPath,
                                          const std::filesystem::path& markerPath,
                                          const std::filesystem::path& logFolder, const LastStartServices& services) {
  LastStartDecision decision;
  // The answer when nothing else is learned: each early return below hands it on with `retry`
  // false.
  decision.layersOff = settings.display.vulkan_implicit_layers == 0;
  std::string markerText;
  if (!ReadMarkerText(markerPath, markerText)) return decision;
  const GraphicsStartMarker marker = ParseGraphicsStartMarker(markerText);
  const MarkerCopy copy = MarkerCopyOf(markerPath, marker.pid, services.isRunningCopy, /*rewrittenPerStep=*/true);
  if (copy == MarkerCopy::StartingNow) {
    decision.otherCopyStarting = true;
    return decision;
  }

  // The evidence is weighed while the marker is still there: its time dates
  // the crash dumps that count.
  const std::filesystem::path previousLog = logFolder / "hv-previous.log";
  EvidenceServices evidenceServices;
  evidenceServices.queryEvents = services.queryEvents;
  evidenceServices.copyHangs = copy == MarkerCopy::Hung;
  const CrashEvidence evidence = FindCrashEvidence(markerPath, previousLog, logFolder, evidenceServices);
  // Removed before the outcomes below part ways, so that the next start does not report the same
  // death again. What they still need is in `marker` and `evidence`.
  RemoveMarker(markerPath);

  // Ended from outside during the start (Ctrl+C, a closed terminal, a logout):
  // the crash handler logs the game's exit and the signal ends the process
  // before the exit handlers remove the marker. Not a death in a start step.
  // An exit() from a driver or a layer inside a step logs an exit line too,
  // after its own note: that one is a death in the step.
  if (EndedByOwnExit(evidence)) {
    LogInfo(
        "start: the last start (pid {}, {}, {}) ended inside '{}' by its own exit, not a crash; the implicit Vulkan "
        "layers stay as hv.ini has them",
        marker.pid, marker.time, marker.api, marker.step);
    return decision;
  }

  LogWarn(
      "start: the last start (pid {}, {}, {}{}) ended inside '{}' before its graphics device was ready, without the "
      "game's own exit; its log is hv-previous.log",
      marker.pid, marker.time, marker.api, marker.layersOff ? ", implicit Vulkan layers off" : "", marker.step);
  // Calling an empty std::function throws, hence the test before the choice. Both sources are
  // asked for the last 48 hours and at most 4 reports.
  const std::vector<std::string> reports =
      services.queryEvents ? services.queryEvents(48.0, 4) : QueryApplicationErrorEvents(48.0, 4);
  for (const std::string& report : reports) LogWarn("start: Windows error report {}", report);

  const bool vulkan = marker.api == "vulkan";
  // A death in a later step, or under another api, leaves the layers as the settings have them.
  // Within the loader steps, a marker with layers_off=0 and a setting of 1 gives layersOff and
  // retry; with a setting of 0 neither branch runs, so layersOff stays true and retry false.
  if (vulkan && IsVulkanLoaderStep(marker.step)) {
    if (!marker.layersOff && !decision.layersOff) {
      LogWarn(
          "start: the Vulkan loader loads the drivers and the implicit layers in '{}': this start runs without the "
          "implicit layers; hv.ini keeps them off if it gets its graphics device",
          marker.step);
      decision.layersOff = true;
      decision.retry = true;
    } else if (marker.layersOff) {
      LogWarn(
          "start: it ended there without the implicit layers too: they are not the cause; the graphics driver is "
          "the next suspect");
      // A retry that dies before RecordLayersOffAfterDevice leaves the setting non-zero; layersOff
      // is then false already and nothing has to be saved. With the setting at 0, both it and the
      // decision are turned back, so this very start loads the layers again.
      if (settings.display.vulkan_implicit_layers == 0) {
        settings.display.vulkan_implicit_layers = 1;
        if (!settingsPath.empty()) SaveSettings(settingsPath, settings);
        LogInfo("start: hv.ini vulkan_implicit_layers = 1 again");
        decision.layersOff = false;
      }
    }
  }

  // The log lines are written by now, so switching the start messages off loses only the box.
  if (vulkan && !NoStartMessages()) {
    // The index is kept within 0 to 13, whatever the folder yields: -1 becomes 0 and 20 becomes
    // 13.
    const int language = std::clamp(startup_text::PlayerLanguageOfFolder(CurrentDataDir()), 0, 13);
    std::string text;
    startup_text::LocalizeWithArgs(text, "pc_start_died", language,
                                   {marker.step, PathUtf8(AbsoluteOrAsGiven(previousLog))}, true);
    if (decision.retry) {
      std::string retry;
      startup_text::LocalizeWithArgs(retry, "pc_start_retry_layers", language, {}, true);
      text += "\n\n" + retry;
    }
    std::string title;
    startup_text::LocalizeWithArgs(title, "pc_start_died_title", language, {}, true);
    LogInfo("start: message about the last start shown");
    if (services.warningBox) {
      services.warningBox(title, text);
    } else {
      sdl::ShowSimpleMessageBox(sdl::kMessageBoxWarning, title, text);
    }
  }
  return decision;
}

// Keeps the entries already set for the process: "" gives "~implicit~" and "A,B" gives
// "A,B,~implicit~". An entry that is already there is not looked for and would be repeated.
std::string LoaderLayersDisableValue(std::string_view current) {
  std::string value(current);
  if (!value.empty()) value += ",";
  value += "~implicit~";
  return value;
}

void ApplyImplicitLayerEnvironment(const LastStartDecision& decision) {
  if (decision.layersOff) {
    // The old value has to be built into the new one first, since setenv with 1 replaces the
    // variable.
    const std::string value = LoaderLayersDisableValue(GetEnv("VK_LOADER_LAYERS_DISABLE"));
    ::setenv("VK_LOADER_LAYERS_DISABLE", value.c_str(), 1);
    LogInfo("vulkan: VK_LOADER_LAYERS_DISABLE={} for this process ({})", value,
            decision.retry ? "the last start ended inside the Vulkan loader" : "hv.ini vulkan_implicit_layers = 0");
  }
  // Runs whether or not the layers were switched off, and after the variable is set.
  LogImplicitLayers(ApplyImplicitLayerPolicy());
}

bool RecordLayersOffAfterDevice(Settings& settings, const std::filesystem::path& settingsPath,
                                RunOnlyDisplay& runOnly, bool retry) {
  // Without a retry the setting already says what this start did. Without a settings path the
  // value in memory stays unchanged too, and false tells the caller that nothing was recorded.
  if (!retry || settingsPath.empty()) return false;
  settings.display.vulkan_implicit_layers = 0;
  SaveProgramSettings(settingsPath, settings, runOnly);
  LogWarn(
      "start: the graphics device started without the implicit Vulkan layers after the last start ended inside the "
      "loader; hv.ini vulkan_implicit_layers = 0 keeps them off (1 loads them again)");
  return true;
}

}  // namespace hv

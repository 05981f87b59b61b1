/*
 * Turns a capture option into the settings of a headless run. PrepareCaptureRuns first refuses a
 * mix of captures, then goes through the three wrappers, which share Prepare. Prepare gets the
 * run's settings from PrepareCaptureRun and lets Apply overwrite the options only when that
 * succeeded. An option left empty counts as success and changes nothing.
 */
#include "app/capture/capture_drivers.h"

#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "app/launch/run_modes.h"
#include "platform/files.h"
#include "tools/capture/capture_runs.h"

namespace hv {
namespace {

// The options of the table, over what the command line gave.
void Apply(const capture::CaptureRunOptions& run, Options& o) {
  o.headless = true;
  o.noSave = true;
  o.audioOffline = true;
  o.frames = run.frames;
  o.demoRate = run.demoRate;
  o.shotWarmup = run.shotWarmup;
  o.shotSettle = true;
  o.width = run.width;
  o.height = run.height;
  o.sizeGiven = true;
  o.streetOffer = -1;  // never
  o.seed = capture::kCaptureSeed;
  // These three replace the command line's value only when the run sets them; otherwise what was
  // given stays.
  if (run.f160Light) o.f160Light = *run.f160Light;
  if (run.bugScreen) o.bugScreen = *run.bugScreen;
  if (run.releaseLocks) o.releaseLocks = *run.releaseLocks;
  if (!run.startFloor.empty()) o.startFloor = run.startFloor;
  o.inputScript = run.inputScript;
  o.settingsFile = run.settingsFile;
  // Here the order is reversed: a log file named on the command line wins over the run's own.
  if (o.logFile.empty()) o.logFile = run.logFile;
}

bool Prepare(capture::CaptureKind kind, std::filesystem::path& folder, Options& options, std::string& error) {
  if (folder.empty()) return true;
  std::string reason;
  const std::optional<capture::CaptureRunOptions> run = capture::PrepareCaptureRun(kind, folder, reason);
  if (!run) {
    error = fmt::format("{} {}: {}", capture::CaptureOption(kind), PathUtf8(folder), reason);
    return false;
  }
  Apply(*run, options);
  // The reference points at a member of `options`, so this stores the prepared path where later
  // code reads it. Apply leaves that member alone, and a failed preparation returns before either
  // step.
  folder = run->folder;
  return true;
}

}  // namespace

bool PrepareLoopPreviewRun(Options& options, std::string& error) {
  return Prepare(capture::CaptureKind::LoopPreviews, options.makeLoopPreviews, options, error);
}

bool PrepareMuseumPreviewRun(Options& options, std::string& error) {
  return Prepare(capture::CaptureKind::MuseumPreviews, options.makeMuseumPreviews, options, error);
}

bool PrepareSurvivalVisionsRun(Options& options, std::string& error) {
  return Prepare(capture::CaptureKind::SurvivalVisions, options.makeSurvivalVisions, options, error);
}

bool PrepareCaptureRuns(Options& options, std::string& error) {
  // Each driver rewrites the same options and the run drives one capture
  // script: a second capture would overwrite the first's options and leave
  // its folder prepared but never filled.
  const std::vector<std::string_view> given = CapturePreparations(options);
  if (given.size() > 1) {
    error = "one capture a run: ";
    for (std::size_t i = 0; i < given.size(); ++i) error += fmt::format("{}{}", i ? ", " : "", given[i]);
    return false;
  }
  // The && chain stops at the first failure and leaves its reason in `error`. A wrapper whose
  // folder is empty returns true at once, so a run without captures passes through unchanged.
  return PrepareLoopPreviewRun(options, error) && PrepareMuseumPreviewRun(options, error) &&
         PrepareSurvivalVisionsRun(options, error);
}

}  // namespace hv

/*
 * Sets up headless capture runs and starts the child processes that perform them. A command-line
 * run goes through PrepareCaptureRun, which writes the folder's files and returns the options to
 * use. The loop browser's job writes the script itself and spells out every option to its child,
 * while the survival visions job passes only the kind's option and leaves the preparation to the
 * child. In each path the script has to be on disk before the run that reads it begins.
 */
#include "tools/capture/capture_runs.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "core/log.h"
#include "platform/files.h"
#include "settings/settings.h"
#include "tools/capture/capture_scripts.h"
#include "tools/capture/survival_visions.h"
#include "tools/capture/vision_stills.h"

namespace hv::capture {
namespace fs = std::filesystem;

namespace {

// Replaces any earlier file; a failure is not reported (see the file comment).
void WriteText(const fs::path& path, const std::string& text) {
  // The stream closes when the function returns, so the text is flushed before a child is started.
  // If the file cannot be opened, the output below does nothing.
  std::ofstream out(path, std::ios::trunc);
  out << text;
}

void WritePreviewSettings(const fs::path& folder) {
  Settings preview;
  SaveSettings(folder / "preview.ini", preview);
}

// The museum script depends on what the folder holds at this moment: thumbnails already there are
// left out, so a repeated run carries on where an earlier one stopped. Loop previews are listed in
// full, 0 to 17, whatever exists.
std::string ScriptFor(CaptureKind kind, const fs::path& folder) {
  switch (kind) {
    case CaptureKind::LoopPreviews: {
      std::vector<int> all;
      for (int n = 0; n < kLoopPreviewEntries; ++n) all.push_back(n);
      return BuildLoopPreviewScript(all, folder);
    }
    case CaptureKind::MuseumPreviews: return BuildMuseumPreviewScript(folder, MissingMuseumPreviews(folder));
    case CaptureKind::SurvivalVisions: return BuildSurvivalVisionsScript(folder);
  }
  // Reached only with a value outside the enum. The switch has no default, so a compiler can warn
  // when a new kind is not handled.
  return {};
}

}  // namespace

// CaptureChildArguments hands this same text to a child, so the spelling has to stay the one the
// command line accepts.
std::string_view CaptureOption(CaptureKind kind) {
  switch (kind) {
    case CaptureKind::LoopPreviews: return "--make-loop-previews";
    case CaptureKind::MuseumPreviews: return "--make-museum-previews";
    case CaptureKind::SurvivalVisions: return "--make-survival-visions";
  }
  return {};
}

int CaptureVersion(CaptureKind kind) {
  switch (kind) {
    case CaptureKind::LoopPreviews: return kLoopPreviewsVersion;
    case CaptureKind::MuseumPreviews: return kMuseumPreviewsVersion;
    case CaptureKind::SurvivalVisions: return kSurvivalVisionsVersion;
  }
  return 0;
}

// Fields a kind does not assign keep their defaults. Museum previews, for instance, leave
// f160Light and bugScreen empty, and loop previews leave releaseLocks empty, so the command line's
// values stand there.
CaptureRunOptions CaptureRunOptionsFor(CaptureKind kind, const fs::path& folder) {
  CaptureRunOptions o;
  o.folder = folder;
  o.inputScript = folder / "capture.txt";
  o.settingsFile = folder / "preview.ini";
  o.logFile = folder / "capture.log";
  switch (kind) {
    // LoopPreviewJobArguments repeats these values as text (120000 frames, rate 20, warm-up 30,
    // 640 by 360, both switches at 1). Change them in both places, or pictures from the two ways
    // in will differ.
    case CaptureKind::LoopPreviews:
      o.frames = 120000;
      o.demoRate = 20.0f;
      o.shotWarmup = 30;
      o.width = 640;
      o.height = 360;
      o.f160Light = 1;  // red
      o.bugScreen = 1;
      break;
    case CaptureKind::MuseumPreviews:
      o.frames = 200000;
      o.demoRate = 1.0f;
      o.shotWarmup = 20;
      o.width = 480;
      o.height = 270;
      o.releaseLocks = false;
      break;
    case CaptureKind::SurvivalVisions:
      o.frames = 20000;
      o.demoRate = 20.0f;
      o.shotWarmup = 30;
      o.width = 640;
      o.height = 880;
      o.releaseLocks = false;
      o.startFloor = "f010";
      break;
  }
  return o;
}

std::optional<CaptureRunOptions> PrepareCaptureRun(CaptureKind kind, const fs::path& folder, std::string& error) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(folder, ec);
  if (ec) {
    error = fmt::format("the folder cannot be made absolute ({})", ec.message());
    return std::nullopt;
  }
  // Tested on the absolute path, since a working folder can bring in a ';' that the given folder
  // lacks, and before anything is created or written.
  if (!ScriptFolderFits(absolute)) {
    error = "the folder's path holds a ';' or a line break, which would cut the capture script's shot paths";
    return std::nullopt;
  }
  // The error_code form keeps a failure from throwing; the code is not looked at, and the writes
  // below are tried anyway.
  fs::create_directories(absolute, ec);
  WriteText(absolute / "capture.txt", ScriptFor(kind, absolute));
  WriteText(absolute / "version.txt", fmt::format("{}\n", CaptureVersion(kind)));
  WritePreviewSettings(absolute);
  if (kind == CaptureKind::SurvivalVisions) {
    // The last argument, 1, replaces a value inherited from the shell. The variables stay set for
    // the rest of the process.
    for (const EnvironmentValue& variable : kSurvivalVisionsEnvironment) ::setenv(variable.name, variable.value, 1);
  }
  return CaptureRunOptionsFor(kind, absolute);
}

// An option and its value are separate elements. The seed has to stay equal to kCaptureSeed, which
// is not used here.
std::vector<std::string> LoopPreviewJobArguments(const fs::path& gameFolder, const fs::path& folder) {
  return {"--headless",
          "--no-save",
          "--audio-offline",
          "--game",
          PathUtf8(gameFolder),
          "--frames",
          "120000",
          "--demo-rate",
          "20",
          "--street-offer",
          "never",
          "--seed",
          "2014",
          "--bug-screen",
          "1",
          "--f160-light",
          "1",
          "--shot-warmup",
          "30",
          "--shot-settle",
          "--width",
          "640",
          "--height",
          "360",
          "--input-script",
          PathUtf8(folder / "capture.txt"),
          "--settings",
          PathUtf8(folder / "preview.ini"),
          "--log",
          PathUtf8(folder / "capture.log")};
}

// Unlike PrepareCaptureRun, this neither creates the folder nor makes it absolute: the folder must
// already exist for capture.txt to be written, and a relative path goes into the script as it is.
bool StartLoopPreviewJob(const fs::path& program, const fs::path& gameFolder, const fs::path& folder,
                         std::span<const int> missing, ChildProcess& process) {
  if (!ScriptFolderFits(folder)) {
    LogError("loop previews: {} holds a ';' or a line break, which would cut the capture script's shot paths; "
             "no capture",
             PathUtf8(folder));
    return false;
  }
  WriteText(folder / "capture.txt", BuildLoopPreviewScript(missing, folder));
  WritePreviewSettings(folder);
  return process.Start(program, LoopPreviewJobArguments(gameFolder, folder), {});
}

// No script or settings file is named, because the kind's option makes the child prepare them
// itself.
std::vector<std::string> CaptureChildArguments(CaptureKind kind, const fs::path& gameFolder, const fs::path& folder) {
  return {"--game", PathUtf8(gameFolder), std::string(CaptureOption(kind)), PathUtf8(folder), "--log",
          PathUtf8(folder / "capture.log")};
}

// A running child ends the step at once; an ended one is logged and the same step may start the
// next. With a folder that stays incomplete, attempts go 0, 1, 2 and then no further child starts.
void SurvivalVisionsJob::Update(const VisionsJobRun& run) {
  if (child_.Holds()) {
    int exitCode = 0;
    if (child_.Poll(&exitCode)) return;
    LogInfo("survival visions: capture finished (exit {})", exitCode);
  }
  // Tested after the poll, so the last child is still watched to its end, and before the folder,
  // so a finished job no longer inspects it.
  if (attempts_ >= kMaxAttempts || run.headless || run.scripted) return;
  if (SurvivalVisionsComplete(run.folder)) {
    // Using up the attempts makes Finished() true. Attempts() then returns 2 even if no child was
    // ever started.
    attempts_ = kMaxAttempts;
    return;
  }
  // Counted before the start, so that a program that cannot be started uses up its attempts
  // instead of being tried at every step.
  ++attempts_;
  if (child_.Start(run.program, CaptureChildArguments(CaptureKind::SurvivalVisions, run.gameFolder, run.folder), {})) {
    LogInfo("survival visions: capture started ({})", PathUtf8(run.folder));
  } else {
    LogWarn("survival visions: capture could not start ({})", PathUtf8(run.program));
  }
}

}  // namespace hv::capture

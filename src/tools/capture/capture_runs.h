// Headless capture runs: the game makes its own pictures (loop-browser
// previews, museum thumbnails, survival visions) by running itself headless
// with a generated input script and a settings file of default values, so
// that the player's own settings never reach the pictures.
//
// A capture folder holds:
//   capture.txt   the input script (capture_scripts.h, survival_visions.h)
//   version.txt   the kind's format version and a line break; the game's own
//                 folder of that kind carries the version in its name, so a
//                 new format lands in a new folder
//   preview.ini   hv.ini of a default settings record
//   capture.log   the run's log, unless its command line named one
//   the pictures  written by the script's shots
//
// Two ways in: the command line (--make-loop-previews and its siblings: the
// start-up rewrites the run's options from CaptureRunOptions), and the jobs
// the running game starts as a child process while pictures are missing
// (the loop browser's, the survival visions'). The parent never waits for a
// child: each job polls it the next time it runs.
//
// Failures to create the folder or write its files are not reported: the run
// then goes on with what is there, and missing pictures lead to a new job the
// next time the game looks. Main thread only (the jobs, the environment).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_process.h"

namespace hv::capture {

enum class CaptureKind : std::uint8_t { LoopPreviews, MuseumPreviews, SurvivalVisions };

inline constexpr int kLoopPreviewsVersion = 5;
inline constexpr int kMuseumPreviewsVersion = 3;
inline constexpr int kSurvivalVisionsVersion = 2;

// The kind's command-line option ("--make-loop-previews", ...) and format
// version (5, 3, 2).
std::string_view CaptureOption(CaptureKind kind);
int CaptureVersion(CaptureKind kind);

// The values a capture run gives the run's options, each as the named
// command-line option would set it. Every kind also turns on --headless,
// --no-save, --audio-offline and --shot-settle, answers the street offer
// "never" and seeds with 2014 (kCaptureSeed); a value left empty here
// leaves the command line's.
struct CaptureRunOptions {
  std::filesystem::path folder;  // absolute
  std::int32_t frames = 0;
  float demoRate = 1.0f;
  std::int32_t shotWarmup = 0;
  std::int32_t width = 0;  // marked as given on the command line
  std::int32_t height = 0;
  std::optional<std::int32_t> f160Light;
  std::optional<std::int32_t> bugScreen;
  std::optional<bool> releaseLocks;
  std::string startFloor;  // empty: unchanged
  std::filesystem::path inputScript;   // the folder's capture.txt
  std::filesystem::path settingsFile;  // the folder's preview.ini
  std::filesystem::path logFile;       // the folder's capture.log: only when the command line names none
};
inline constexpr std::int32_t kCaptureSeed = 2014;

// The variables a survival-visions run sets for its own process, which
// survival mode reads: a script that holds the night still, unhurt and
// unarmed, and neither HUD nor events in the pictures.
struct EnvironmentValue {
  const char* name;
  const char* value;
};
inline constexpr EnvironmentValue kSurvivalVisionsEnvironment[] = {
    {"HV_SURVIVAL_SCRIPT", "0.1:hold 0.15:unhurt 0.3:weapon=0"},
    {"HV_SURVIVAL_HUD", "0"},
    {"HV_SURVIVAL_EVENTS", "0"},
};

// The options of a capture run of `kind` into the absolute `folder`.
CaptureRunOptions CaptureRunOptionsFor(CaptureKind kind, const std::filesystem::path& folder);

// A command-line capture run's preparation: makes `folder` absolute
// (against the working folder), creates it, writes capture.txt with the
// kind's script (loop previews: all 18 entries; museum: only the missing
// thumbnails; survival visions: the whole set), version.txt and preview.ini,
// and, for survival visions, sets the environment above. Nothing, with the
// reason in `error`, when the folder cannot be made absolute (the working
// folder cannot be read) or its path holds a ';' or a line break
// (ScriptFolderFits); nothing is written then.
std::optional<CaptureRunOptions> PrepareCaptureRun(CaptureKind kind, const std::filesystem::path& folder,
                                                   std::string& error);

// The thirty arguments of the loop browser's capture child, in order: the
// capture options one by one, the game folder, the folder's capture.txt,
// preview.ini and capture.log (paths as UTF-8).
std::vector<std::string> LoopPreviewJobArguments(const std::filesystem::path& gameFolder,
                                                 const std::filesystem::path& folder);

// The loop browser's job: writes capture.txt for the `missing` entries and
// preview.ini into `folder` (no version.txt: the folder is the game's own,
// versioned by its name), then starts `program` with the thirty arguments in
// `process`, in the current working folder. True when it started; a file that
// cannot be written still lets it start. A folder whose path holds a ';' or a
// line break (ScriptFolderFits) is refused with an error line: no file is
// written and nothing starts.
bool StartLoopPreviewJob(const std::filesystem::path& program, const std::filesystem::path& gameFolder,
                         const std::filesystem::path& folder, std::span<const int> missing, ChildProcess& process);

// The six arguments of a child that runs the museum or survival visions
// capture itself: "--game", the game folder, the kind's option, the folder,
// "--log", the folder's capture.log.
std::vector<std::string> CaptureChildArguments(CaptureKind kind, const std::filesystem::path& gameFolder,
                                               const std::filesystem::path& folder);

// What one step of the survival visions job reads of the run.
struct VisionsJobRun {
  bool headless = false;
  bool scripted = false;  // the run replays an input script
  std::filesystem::path gameFolder;
  std::filesystem::path program;  // the child's program
  std::filesystem::path folder;   // the game's visions folder
};

// The survival visions job of one run of the game: while a survival night
// runs (or the loop browser offers it) and the folder lacks a still, it
// starts a capture child, at most twice a run. Attempts count, not
// successes: two starts or two failed starts end it, and so does a complete
// folder (even if stills are deleted later). Never in a headless run or one
// with an input script: a capture run starts no captures of its own.
class SurvivalVisionsJob {
 public:
  static constexpr int kMaxAttempts = 2;
  // One step: notices an ended child ("survival visions: capture finished
  // (exit N)"), then starts the next when it should.
  void Update(const VisionsJobRun& run);
  int Attempts() const { return attempts_; }
  bool ChildRunning() const { return child_.Holds(); }
  // Nothing is left to do in this run: no child to watch, no start to come.
  bool Finished() const { return attempts_ >= kMaxAttempts && !child_.Holds(); }

 private:
  ChildProcess child_;
  int attempts_ = 0;
};

}  // namespace hv::capture

// Start markers of the risky graphics features and the fallbacks they drive.
// A marker is written before a risky stretch and removed after it; a marker
// found at the next start means the earlier process died inside that stretch.
// The next start weighs the evidence of a crash, and either tries once more
// or switches the feature off in hv.ini and tells the player.
//
// d3d12-starting.txt, beside hv.ini:
//   "<stage>\npid <decimal pid>\nhv.exe is starting DirectX 12. If this file
//   stays, the next start looks for a crash of this start.\n"
//   stage 1: the probe that checks whether DirectX 12 runs here;
//   stage 2: device creation; stage 3: the first 120 frames.
// streamline-starting.txt, beside hv.ini (or in the data folder):
//   "pid <decimal pid>\nhv.exe is starting NVIDIA Streamline (DLSS Frame
//   Generation). If this file stays and the start crashed, the next start
//   leaves it off.\n"
//
// DirectX 12 across starts (C = d3d12_crashed, I = d3d12_interrupted):
//   marker of another copy that is starting now           -> left alone, no change
//   (a running copy's marker older than the start watchdog's time is that
//   of a copy hung in its start: weighed like the rows below, without its
//   log, which is not hv-previous.log)
//   marker, no evidence, that start logged its own exit -> I = 0
//   marker, no evidence, I <= 0                          -> I = 1, try again
//   marker, no evidence, I >= 1                          -> crash steps
//   marker, evidence                                     -> crash steps
//   crash steps: C = stage, I = 0, rendering_api = vulkan, asked = 1, and
//   d3d12_auto_fallback = 1 when it had been d3d12; notice for the player.
//   C != 0 blocks DirectX 12 unless --backend names it.
// Every change of the settings is saved at once (not without a settings path).
#pragma once

#include <filesystem>
#include <functional>
#include <istream>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/start_evidence.h"

namespace hv {

// ---------------------------------------------------------------- DirectX 12 marker

// d3d12-starting.txt beside the settings file; empty without a settings path.
std::filesystem::path D3d12StartMarkerPathFor(const std::filesystem::path& settingsPath);
// The process-wide marker path; with an empty path no marker is written,
// read or removed.
void SetD3d12StartMarkerPath(std::filesystem::path path);
const std::filesystem::path& D3d12StartMarkerPath();

std::string D3d12StartMarkerText(int stage, long pid);
void WriteD3d12StartMarker(int stage);
// The first whitespace-separated integer of the marker; 1 when it is missing,
// unreadable or outside 1..3.
int ReadD3d12StartStage();
int ReadD3d12StartStageFrom(const std::filesystem::path& marker);
int ParseD3d12StartStage(std::string_view text);
void RemoveD3d12StartMarker();
// Why DirectX 12 is off, for a stage (stage 1's text for any value but 2 and 3).
const char* D3d12StopMessage(int stage);

enum class D3d12MarkerDecision {
  NoMarker,
  RunningCopy,  // the live marker of another copy that is starting now: left alone, and this start writes none
  OwnExit,   // that start ended with its own exit: not a crash
  TryAgain,  // first interrupted start without evidence
  Crash,     // evidence, or the second interrupted start in a row
};

struct D3d12MarkerOutcome {
  D3d12MarkerDecision decision = D3d12MarkerDecision::NoMarker;
  int stage = 0;
  CrashEvidence evidence;
};

// Evaluates and removes the DirectX 12 marker (the process-wide path) with
// the previous run's log and the crash dumps in `dumpFolder` (the crash
// handler's folder); changes and saves the settings as the table above says
// and queues "pc_notice_d3d12_crashed" after a crash.
D3d12MarkerOutcome EvaluateD3d12StartMarker(Settings& settings, const std::filesystem::path& settingsPath,
                                            const std::filesystem::path& previousLog,
                                            const std::filesystem::path& dumpFolder,
                                            std::vector<std::string>& notices, const EvidenceServices& services = {});

// Blocks DirectX 12 for this run when d3d12_crashed is set and --backend does
// not name DirectX 12; `crashCount` keeps the value. True when blocked.
bool BlockD3d12AfterCrash(const Settings& settings, const Options& options, int& crashCount);

// ---------------------------------------------------------------- frame generation

struct FrameGenerationLoss {
  bool found = false;
  std::string frameGeneration;  // the name the log gave
  double seconds = 0.0;         // from the swapchain rebuild to the device loss
};

// Scans a previous log for the first lost device after a frame-generation
// swapchain rebuild; found when it came within `windowSeconds`.
FrameGenerationLoss FindFrameGenerationDeviceLoss(std::istream& log, double windowSeconds);

// When hv.ini was loaded and frame generation is on: a device lost within 20 s
// of frame generation making its swapchain at the last run turns frame
// generation off (saved) and queues "pc_notice_fg_start_lost". True then.
bool CheckFrameGenerationLoss(Settings& settings, const std::filesystem::path& settingsPath, bool settingsLoaded,
                              const std::filesystem::path& previousLog, std::vector<std::string>& notices);

// ---------------------------------------------------------------- Streamline

struct StreamlineServices {
  std::function<bool(const std::filesystem::path& logFolder, std::string& reason, bool d3d12)> load;
  std::function<bool()> hasNvidiaAdapter;
  std::function<std::filesystem::path()> previousLog;  // hv-previous.log
  std::function<std::filesystem::path()> dumpFolder;   // the crash dumps' folder
  // Whether a pid is another running copy of this program; empty: the system's answer.
  std::function<bool(long pid)> isRunningCopy;
};

// Guards the Streamline start (run after the window exists): weighs an old
// marker, writes a new one, loads Streamline. Returns the marker path for the
// frame loop to remove, empty when there is none. The live marker of another
// copy that is starting now is left as it is, and this start writes none.
std::filesystem::path GuardStreamlineStart(App& app, bool d3d12, const StreamlineServices& services = {});

// ---------------------------------------------------------------- renderer creation

// Just before the renderer is created with DirectX 12: the stage-2 marker.
void MarkD3d12DeviceStart(App& app);
// The renderer was created: stage 3 for DirectX 12.
void MarkD3d12DeviceStarted(App& app);
// The renderer failed: the marker goes, a DirectX 12 failure moves hv.ini to
// Vulkan when allowed. Returns the failure text for the report (the basic
// render driver's text when that is the only adapter); it promises Vulkan
// only when hv.ini was written, and names --backend vulkan otherwise.
std::string OnRendererFailed(App& app);
std::string OnRendererFailed(App& app, bool onlyBasicRenderDriver);

// Reports a renderer that failed: the report with the failure text, or, when
// Vulkan failed while DirectX 12 is off after a crash, the "no graphics API
// starts here" message instead.
void ReportRendererFailure(App& app, const std::string& failure, const StartFailureReporter& reporter,
                           const std::filesystem::path& logPath,
                           const std::function<void(const std::string&, const std::string&)>& errorBox = {});

// HV_NO_START_MESSAGES begins with "1".
bool NoStartMessages();

}  // namespace hv

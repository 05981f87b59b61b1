// The DirectX 12 and Streamline start markers across starts, the check for a
// device lost right after frame generation started, and what a failed
// renderer changes and reports.
#include "app/start_markers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <utility>

#include <fmt/format.h>

#include "app/rendering_api_choice.h"
#include "guard_test_support.h"
#include "upscale/streamline/streamline.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using test::GuardLog;
using test::LoadedSettings;
using test::LogLineText;
using test::ReadFileText;
using test::ScopedEnv;
using test::ScratchDir;
using test::WriteFileText;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// The process-wide marker path pointed at a scratch folder for one test.
class MarkerFolder {
 public:
  // Members are initialised before this body runs, although they are declared further down, so
  // settingsPath is ready here.
  MarkerFolder() { SetD3d12StartMarkerPath(D3d12StartMarkerPathFor(settingsPath)); }
  // The path is shared by the whole process. Clearing it keeps a later test from writing into a
  // folder that no longer exists; this body runs before dir is destroyed.
  ~MarkerFolder() { SetD3d12StartMarkerPath({}); }

  ScratchDir dir;
  // The order dir, settingsPath, marker matters, since the later members are built from the first.
  // The marker's name must equal the one that D3d12StartMarkerPathFor puts beside hv.ini.
  std::filesystem::path settingsPath = dir / "hv.ini";
  std::filesystem::path marker = dir / "d3d12-starting.txt";
  std::filesystem::path previousLog = dir / "hv-previous.log";
};

TEST(D3d12Marker, TextStageAndPath) {
  // The stage stands alone on the first line and the pid on the second, because both are read back
  // by the next start; the sentence after them is for a person who finds the file.
  EXPECT_EQ(D3d12StartMarkerText(2, 77),
            "2\npid 77\nhv.exe is starting DirectX 12. If this file stays, the next start looks for a crash of this "
            "start.\n");
  EXPECT_EQ(D3d12StartMarkerPathFor("/a/b/hv.ini"), std::filesystem::path("/a/b/d3d12-starting.txt"));
  // No settings path gives no marker path, not a file name in the current directory.
  EXPECT_TRUE(D3d12StartMarkerPathFor({}).empty());

  MarkerFolder f;
  WriteD3d12StartMarker(3);
  EXPECT_THAT(ReadFileText(f.marker), HasSubstr("3\npid "));
  EXPECT_EQ(ReadD3d12StartStage(), 3);
  RemoveD3d12StartMarker();
  EXPECT_FALSE(std::filesystem::exists(f.marker));
  RemoveD3d12StartMarker();  // already gone: not an error

  struct Case {
    const char* text;
    int stage;
  };
  // Reading skips blanks before the number and ignores what follows it, so "  3 pid" is 3.
  // Anything outside 1 to 3, and text without a leading number, counts as stage 1, the earliest
  // one.
  for (const Case c : {Case{"2\npid 1\n", 2}, Case{"  3 pid", 3}, Case{"0\n", 1}, Case{"4\n", 1}, Case{"-2", 1},
                       Case{"", 1}, Case{"x 2", 1}}) {
    WriteFileText(f.marker, c.text);
    EXPECT_EQ(ReadD3d12StartStage(), c.stage) << c.text;
  }
  std::filesystem::remove(f.marker);
  EXPECT_EQ(ReadD3d12StartStage(), 1);  // unreadable
}

TEST(D3d12Marker, NoSettingsPathNoMarker) {
  ScratchDir dir;
  // An empty path switches the marker off: the write below does nothing and is not an error.
  SetD3d12StartMarkerPath({});
  WriteD3d12StartMarker(2);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  Settings settings;
  std::vector<std::string> notices;
  // Without a marker there is nothing to weigh, whatever the settings or the previous log say.
  EXPECT_EQ(EvaluateD3d12StartMarker(settings, {}, dir / "hv-previous.log", dir.path(), notices).decision,
            D3d12MarkerDecision::NoMarker);
}

TEST(D3d12Marker, StopMessages) {
  EXPECT_STREQ(D3d12StopMessage(2), "DirectX 12 stopped the game while its device was starting at an earlier start");
  EXPECT_STREQ(D3d12StopMessage(3), "DirectX 12 stopped the game in its first frames at an earlier start");
  // Only 2 and 3 have their own text. Every other number gets the text of the first stage, so a
  // damaged value from hv.ini still yields a usable message.
  for (const int stage : {1, 0, 4, -1, 99}) {
    EXPECT_STREQ(D3d12StopMessage(stage),
                 "DirectX 12 stopped the game while the game checked whether it runs here, at an earlier start");
  }
}

// One row of the state table: the settings and previous log before, the
// settings after.
struct MarkerCase {
  const char* name;
  int stage;
  std::string renderingApi;
  // How many starts in a row had already ended during the DirectX 12 start without a sign of a
  // crash, as hv.ini holds it before this start.
  int interrupted;
  std::vector<std::string> previousLog;  // messages
  D3d12MarkerDecision decision;
  // In the crash rows this is the marker's stage, which later picks the message of
  // D3d12StopMessage; otherwise it stays 0.
  int crashedAfter;
  int interruptedAfter;
  std::string apiAfter;
  // True only if the crash changed the choice from DirectX 12 to Vulkan. A player who had already
  // chosen Vulkan is not moved to DirectX 12 later.
  bool autoFallbackAfter;
  // May be just a part of the line, as in the rows that begin with "evidence:". Null leaves the
  // log unchecked for that row.
  const char* logLine;
  bool runningCopy = false;  // pid 99 is another running copy
  bool old = false;          // the marker was written ten minutes ago
};

TEST(D3d12Marker, StateAcrossStarts) {
  // The rows follow the order of the decision. A running owner ends it at once; then the game's
  // own exit clears the count; then evidence makes it a crash at once. Without any of these the
  // count decides: 0 becomes 1 and DirectX 12 is tried again, 1 becomes a crash and goes back to
  // 0.
  const MarkerCase cases[] = {
      {"own exit", 3, "d3d12", 1, {"exit: code 0 (normal end)"}, D3d12MarkerDecision::OwnExit, 0, 0, "d3d12", false,
       "info rendering api: the DirectX 12 start marker (stage 3) was left by a start that ended with its own exit; "
       "not a crash, DirectX 12 stays as hv.ini has it"},
      {"first interruption", 2, "d3d12", 0, {}, D3d12MarkerDecision::TryAgain, 0, 1, "d3d12", false,
       "warn rendering api: the last start ended while DirectX 12 started (stage 2) with no sign of a crash, "
       "evidence: none (no dump, no crash, hang or lost device line, no Windows error report); it was closed or "
       "ended from outside: this start tries DirectX 12 again, a second such start in a row switches to Vulkan "
       "(hv.ini d3d12_interrupted = 1)"},
      {"second interruption", 2, "d3d12", 1, {}, D3d12MarkerDecision::Crash, 2, 0, "vulkan", true,
       "warn rendering api: the second start in a row ended while DirectX 12 started (stage 2) with no sign of a "
       "crash, evidence: none (no dump, no crash, hang or lost device line, no Windows error report); treated as a "
       "crash"},
      {"evidence", 1, "d3d12", 0, {"crash: access violation"}, D3d12MarkerDecision::Crash, 1, 0, "vulkan", true,
       "warn rendering api: DirectX 12 stopped the game while the game checked whether it runs here, at an earlier "
       "start: hv.ini is set to Vulkan (d3d12_auto_fallback = 1: back to DirectX 12 once it runs again), and "
       "DirectX 12 stays off until the player chooses it in the settings or --backend d3d12 runs"},
      {"evidence, display name", 3, "DirectX 12", 0, {"hang: x"}, D3d12MarkerDecision::Crash, 3, 0, "vulkan", true,
       nullptr},
      {"evidence, vulkan chosen", 3, "vulkan", 0, {"hang: x"}, D3d12MarkerDecision::Crash, 3, 0, "vulkan", false,
       "warn rendering api: DirectX 12 stopped the game in its first frames at an earlier start: hv.ini is set to "
       "Vulkan, and DirectX 12 stays off until the player chooses it in the settings or --backend d3d12 runs"},
      {"path text is no evidence", 2, "d3d12", 0, {"game files found at /g/ crash: /x"}, D3d12MarkerDecision::TryAgain,
       0, 1, "d3d12", false, nullptr},
      // exit() from a library or the driver inside a start step: the exit
      // handlers' own exit line after the note is not the game's exit.
      {"exit() from the driver inside a step", 2, "d3d12", 0,
       {"exit: the process ended inside start step 'device' without the game's own exit (exit() from a library or "
        "the driver); no dump is possible",
        "exit: code -1 (exit without a recorded code)"},
       D3d12MarkerDecision::TryAgain, 0, 1, "d3d12", false,
       "evidence: none (exit() from a library or the driver inside a start step, no dump, no Windows error report)"},
      // exit() from the driver in the first frames, outside any start step:
      // only the exit hook's line.
      {"exit() from the driver in the first frames", 3, "d3d12", 0, {"exit: code -1 (exit without a recorded code)"},
       D3d12MarkerDecision::TryAgain, 0, 1, "d3d12", false,
       "evidence: none (an exit() without the game's own exit line, no dump, no Windows error report)"},
      // A second copy started while the first is still starting DirectX 12.
      {"another copy starting now", 2, "d3d12", 1, {}, D3d12MarkerDecision::RunningCopy, 0, 1, "d3d12", false,
       "info start: d3d12-starting.txt belongs to another copy of the game that is starting now (pid 99): left "
       "alone, this start changes nothing for it",
       true},
      // The marker was written ten minutes ago: a DirectX 12 marker stays for
      // many frames after its last stage (a minimised window draws none), so
      // its age says nothing and the running copy's marker is still left
      // alone.
      {"another copy's marker written long ago", 3, "d3d12", 0, {}, D3d12MarkerDecision::RunningCopy, 0, 0, "d3d12",
       false,
       "info start: d3d12-starting.txt belongs to another copy of the game that is starting now (pid 99): left "
       "alone, this start changes nothing for it",
       true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MarkerFolder f;
    GuardLog log;
    // Unset for the test, so a value in the developer's own environment cannot change the result.
    ScopedEnv watchdog("HV_START_WATCHDOG_SECONDS", std::nullopt);
    // All rows use pid 99, the process that the fake below reports as running in the running-copy
    // rows.
    WriteFileText(f.marker, D3d12StartMarkerText(c.stage, 99));
    if (c.old) {
      std::filesystem::last_write_time(f.marker, std::filesystem::file_time_type::clock::now() - 10min);
    }
    const bool startingNow = c.runningCopy;
    std::string previous;
    // Each message gets the full form of a log line, with time and level, because evidence counts
    // only at the start of a message. That is why "crash: " inside a path in one row is no
    // evidence.
    for (const auto& m : c.previousLog) previous += LogLineText(1.0, "info", m) + "\n";
    WriteFileText(f.previousLog, previous);
    Settings settings;
    settings.display.rendering_api = c.renderingApi;
    settings.display.d3d12_interrupted = c.interrupted;
    std::vector<std::string> notices;

    EvidenceServices services;
    // Answers for pid 99 alone, so a running-copy row passes only if the pid was really read from
    // the marker.
    services.isRunningCopy = [&](long pid) { return c.runningCopy && pid == 99; };

    const D3d12MarkerOutcome outcome =
        EvaluateD3d12StartMarker(settings, f.settingsPath, f.previousLog, f.dir.path(), notices, services);
    EXPECT_EQ(outcome.decision, c.decision);
    EXPECT_EQ(outcome.stage, c.stage);
    // The other copy's marker stays as it wrote it.
    EXPECT_EQ(std::filesystem::exists(f.marker), startingNow);
    if (startingNow) {
      EXPECT_EQ(ReadFileText(f.marker), D3d12StartMarkerText(c.stage, 99));
      // This start's own DirectX 12 stages neither overwrite nor remove it.
      WriteD3d12StartMarker(3);
      EXPECT_EQ(ReadFileText(f.marker), D3d12StartMarkerText(c.stage, 99));
      RemoveD3d12StartMarker();
      EXPECT_EQ(ReadFileText(f.marker), D3d12StartMarkerText(c.stage, 99));
    }
    // Every other row saves, and the file holds what the record holds.
    EXPECT_EQ(std::filesystem::exists(f.settingsPath), !startingNow);
    // Nothing is saved for a running copy, so there the record in memory is compared; in the other
    // rows the file is read back to show that the change was stored.
    const Settings saved = startingNow ? settings : LoadedSettings(f.settingsPath);
    EXPECT_EQ(saved.display.d3d12_crashed, c.crashedAfter);
    EXPECT_EQ(saved.display.d3d12_interrupted, c.interruptedAfter);
    EXPECT_EQ(saved.display.rendering_api, c.apiAfter);
    EXPECT_EQ(saved.display.d3d12_auto_fallback, c.autoFallbackAfter);
    const bool crash = c.decision == D3d12MarkerDecision::Crash;
    // Set together with a crash and in no other row, like the notice for the player in the next
    // check.
    EXPECT_EQ(saved.display.rendering_api_asked, crash);
    EXPECT_EQ(notices, crash ? std::vector<std::string>{"pc_notice_d3d12_crashed"} : std::vector<std::string>{});
    if (c.logLine) { EXPECT_EQ(log.Count(c.logLine), 1) << c.logLine; }
  }
}

TEST(D3d12Marker, DumpOfThatStartIsEvidence) {
  MarkerFolder f;
  WriteFileText(f.marker, D3d12StartMarkerText(2, 99));
  // The number at the end of the name is the pid from the marker. That ties the dump to this start
  // and not to some other run.
  WriteFileText(f.dir / "hv-crash-20240101-000000-99.dmp", "dump");
  // Gives the dump a time 30 s from the marker's, so the match does not depend on how fast the
  // test writes its two files.
  test::SetTimeRelativeTo(f.dir / "hv-crash-20240101-000000-99.dmp", f.marker, 30s);
  Settings settings;
  std::vector<std::string> notices;
  const auto outcome = EvaluateD3d12StartMarker(settings, f.settingsPath, f.previousLog, f.dir.path(), notices);
  EXPECT_EQ(outcome.decision, D3d12MarkerDecision::Crash);
  // The count of interrupted starts was 0, so only the dump can have led to the crash decision;
  // its file name is kept as the reason.
  EXPECT_EQ(outcome.evidence.text, "dump hv-crash-20240101-000000-99.dmp");
}

TEST(D3d12Marker, WithoutSettingsPathNothingIsSaved) {
  ScratchDir dir;
  SetD3d12StartMarkerPath(dir / "d3d12-starting.txt");
  // A marker with a stage but no pid line. It can still be weighed and counts as an interrupted
  // start.
  WriteFileText(dir / "d3d12-starting.txt", "2\n");
  Settings settings;
  std::vector<std::string> notices;
  EvaluateD3d12StartMarker(settings, {}, dir / "none.log", dir.path(), notices);
  // Done by hand because this test has no MarkerFolder, and before the checks, so the shared path
  // does not outlast the test.
  SetD3d12StartMarkerPath({});
  // The record in memory is changed even though there is no file to save it to, so the rest of
  // this start sees the new count.
  EXPECT_EQ(settings.display.d3d12_interrupted, 1);
  // An empty folder shows two things at once: the marker was removed and no hv.ini appeared.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(D3d12Marker, CrashBlocksDirectX12UnlessTheCommandLineAsksForIt) {
  struct Case {
    int crashed;
    const char* backend;
    bool blocked;
  };
  // Any value but 0 blocks, including -1. Only a backend that names DirectX 12 lifts the block,
  // and "DX12" is accepted as such a name; asking for Vulkan leaves it in place.
  for (const Case c : {Case{3, "", true}, Case{3, "vulkan", true}, Case{3, "d3d12", false}, Case{3, "DX12", false},
                       Case{0, "", false}, Case{-1, "", true}}) {
    GuardLog log;
    // This probe succeeds, so a false from D3d12CanRun below can only come from the block. Setting
    // it again each round also replaces the block of the row before; without that the third row
    // could not pass.
    SetD3d12Probe([](std::string& reason) {
      reason = "probe ran";
      return true;
    });
    Settings settings;
    settings.display.d3d12_crashed = c.crashed;
    Options options;
    options.backend = c.backend;
    int count = 0;
    EXPECT_EQ(BlockD3d12AfterCrash(settings, options, count), c.blocked) << c.crashed << c.backend;
    std::string reason;
    EXPECT_EQ(D3d12CanRun(reason), !c.blocked);
    if (c.blocked) {
      // The stored value is handed back through count, and the same value picks the reason text.
      // For -1 that is the text of the first stage.
      EXPECT_EQ(count, c.crashed);
      EXPECT_EQ(reason, D3d12StopMessage(c.crashed));
      EXPECT_EQ(log.Count(fmt::format("info rendering api: DirectX 12 off, hv.ini [display] d3d12_crashed = {}",
                                      c.crashed)),
                1);
    } else {
      // Left at 0 when nothing is blocked, also in the rows where hv.ini still holds a crash that
      // the command line overrules.
      EXPECT_EQ(count, 0);
    }
  }
}

// ---------------------------------------------------------------- frame generation

std::string FgLog(const std::vector<std::pair<double, std::string>>& lines) {
  std::string text;
  // Writes one full log line per pair, in the order given. The time in front is what the scan
  // measures with.
  for (const auto& [t, m] : lines) text += LogLineText(t, "info", m) + "\n";
  return text;
}

TEST(FrameGenerationLoss, WindowAndScanRules) {
  const std::string rebuild = "frame generation: DLSS Frame Generation on DirectX 12, the swapchain is made again";
  const std::string off = "frame generation: off on DirectX 12, the swapchain is made again";
  const std::string lost = "d3d12 backend: device lost at present: removed";
  struct Case {
    const char* name;
    std::vector<std::pair<double, std::string>> lines;
    bool found;
    // Compared only in rows that expect a find; in the others it merely notes the distance.
    double seconds;
  };
  // The limit itself counts: 12.345 to 32.345 is 20.0 s and is found, 32.445 is not. The distance
  // runs from the latest rebuild, so 25.0 to 30.0 gives 5.0 s. The first loss after a rebuild
  // settles it: in the row with 1.0 and 30.0 the later pair at 31.0 and 32.0 is not looked at.
  const Case cases[] = {
      {"20.0 s is inside", {{12.345, rebuild}, {32.345, lost}}, true, 20.0},
      {"20.1 s is outside", {{12.345, rebuild}, {32.445, lost}}, false, 20.1},
      {"loss before any rebuild", {{1.0, lost}, {2.0, rebuild}}, false, 0.0},
      {"last rebuild named off", {{1.0, rebuild}, {2.0, off}, {3.0, lost}}, false, 0.0},
      {"first loss after a rebuild only", {{1.0, rebuild}, {30.0, lost}, {31.0, rebuild}, {32.0, lost}}, false, 29.0},
      {"latest rebuild counts", {{1.0, rebuild}, {25.0, rebuild}, {30.0, "vulkan: device lost at submit"}}, true, 5.0},
      {"a name in a path is no rebuild",
       {{1.0, "vfs: /frame generation: x on DirectX 12, the swapchain is made again"}, {2.0, lost}}, false, 0.0},
      {"a loss in a path is no loss", {{1.0, rebuild}, {2.0, "vfs: mounted /device lost at/chunk1.psarc"}}, false, 0.0},
  };
  for (const auto& c : cases) {
    std::istringstream in(FgLog(c.lines));
    const FrameGenerationLoss loss = FindFrameGenerationDeviceLoss(in, 20.0);
    EXPECT_EQ(loss.found, c.found) << c.name;
    if (loss.found) {
      // The name is taken from the rebuild line, between "frame generation: " and " on DirectX
      // 12", and is shown to the player's log later. The name "off" means that no frame generation
      // was running.
      EXPECT_EQ(loss.frameGeneration, "DLSS Frame Generation") << c.name;
      EXPECT_DOUBLE_EQ(loss.seconds, c.seconds) << c.name;
    }
  }
}

TEST(FrameGenerationLoss, TurnsFrameGenerationOffOnlyWhenItWasOnAndLoaded) {
  // A loss 2.5 s after the rebuild, well inside the window. The loss line comes from the Vulkan
  // side, which counts like the DirectX 12 one.
  const std::string log = FgLog({{1.0, "frame generation: FSR on DirectX 12, the swapchain is made again"},
                                 {3.5, "vulkan: device lost at present"}});
  struct Case {
    bool loaded;
    const char* frameGeneration;
    bool turnedOff;
  };
  // Only the first row has both conditions. With loaded false the setting in memory is not known
  // to come from hv.ini, and with "off" there is nothing left to turn off.
  for (const Case c : {Case{true, "fsr3", true}, Case{false, "fsr3", false}, Case{true, "off", false}}) {
    ScratchDir dir;
    GuardLog guardLog;
    WriteFileText(dir / "hv-previous.log", log);
    Settings settings;
    settings.upscaling.frame_generation = c.frameGeneration;
    std::vector<std::string> notices;
    // Returns true only when it changed the setting. The same call saves hv.ini and adds the
    // notice, so the caller has nothing more to store.
    EXPECT_EQ(CheckFrameGenerationLoss(settings, dir / "hv.ini", c.loaded, dir / "hv-previous.log", notices),
              c.turnedOff);
    if (c.turnedOff) {
      EXPECT_EQ(settings.upscaling.frame_generation, "off");
      EXPECT_EQ(LoadedSettings(dir / "hv.ini").upscaling.frame_generation, "off");
      EXPECT_THAT(notices, ElementsAre("pc_notice_fg_start_lost"));
      EXPECT_EQ(guardLog.Count("warn frame generation: the last run lost the graphics device 2.5 s after FSR made "
                               "its swapchain (hv-previous.log): frame generation is off now (hv.ini "
                               "frame_generation = off); the player may turn it on again"),
                1);
    } else {
      EXPECT_EQ(settings.upscaling.frame_generation, c.frameGeneration);
      // No file appears in the unchanged rows: a loss in the log alone is no reason to write
      // hv.ini.
      EXPECT_FALSE(std::filesystem::exists(dir / "hv.ini"));
      EXPECT_THAT(notices, IsEmpty());
    }
  }
}

// ---------------------------------------------------------------- Streamline

class StreamlineGuard : public testing::Test {
 protected:
  // Sets up a start that wants DLSS Frame Generation, both in the running selection and in the
  // settings. Tests then take away or change one condition at a time.
  StreamlineGuard() {
    app_.settingsPath = dir_ / "hv.ini";
    app_.upscaleSelection.frameGeneration = FrameGenerationKind::Dlss;
    // The guard only needs a window pointer that is not null. This one points at a single char, so
    // it must never reach an SDL call.
    app_.window = reinterpret_cast<SDL_Window*>(&windowStandIn_);
    app_.settings.upscaling.frame_generation = "dlss";
    // The host is one object for the whole process, so a flag set by an earlier test would still
    // be there.
    UpscaleHost::Instance().dlssgFailedAtStart = false;
  }
  // Takes the made-up pointer away before app_ is destroyed, so that the App's own clean-up does
  // not see it.
  ~StreamlineGuard() override { app_.window = nullptr; }

  StreamlineServices Services(bool loads) {
    StreamlineServices s;
    // Notes at the moment of loading whether the marker is on disk. Checking after the call could
    // not show the order of the two steps.
    s.load = [this, loads](const std::filesystem::path& folder, std::string& reason, bool) {
      loadFolders_.push_back(folder);
      markerWhileLoading_ = std::filesystem::exists(marker_);
      if (!loads) reason = "sl.interposer.dll is missing next to hv.exe";
      return loads;
    };
    // No NVIDIA adapter by default, so a test whose result depends on one has to say so itself.
    s.hasNvidiaAdapter = [] { return false; };
    s.previousLog = [this] { return dir_ / "hv-previous.log"; };
    s.dumpFolder = [this] { return dir_.path(); };
    return s;
  }

  // Unset for each test of this class, because the variable forces the load past the usual
  // conditions. Tests that need it set their own value on top.
  ScopedEnv streamlineUnset_{"HV_STREAMLINE", std::nullopt};
  // Must stay before marker_, which is built from it.
  ScratchDir dir_;
  App app_;
  char windowStandIn_ = 0;
  std::filesystem::path marker_ = dir_ / "streamline-starting.txt";
  std::vector<std::filesystem::path> loadFolders_;
  bool markerWhileLoading_ = false;
};

TEST_F(StreamlineGuard, NotWantedWithoutDlssFrameGenerationOrWindow) {
  app_.upscaleSelection.frameGeneration = FrameGenerationKind::Fsr3;
  EXPECT_TRUE(GuardStreamlineStart(app_, false, Services(true)).empty());
  app_.upscaleSelection.frameGeneration = FrameGenerationKind::Dlss;
  app_.window = nullptr;
  EXPECT_TRUE(GuardStreamlineStart(app_, false, Services(true)).empty());
  // The second argument makes no difference here: without a window the answer stays no.
  EXPECT_TRUE(GuardStreamlineStart(app_, true, Services(true)).empty());
  // Covers all three calls above: not one of them reached the loader.
  EXPECT_THAT(loadFolders_, IsEmpty());
  EXPECT_FALSE(std::filesystem::exists(marker_));
}

TEST_F(StreamlineGuard, MarkerWrittenBeforeLoadingAndKeptForTheFrameLoop) {
  // The returned path tells the frame loop which file to remove once enough frames were drawn; an
  // empty path means there is none.
  EXPECT_EQ(GuardStreamlineStart(app_, false, Services(true)), marker_);
  // The marker has to be there first, because a crash inside the load would otherwise leave no
  // trace for the next start.
  EXPECT_TRUE(markerWhileLoading_);
  EXPECT_THAT(loadFolders_, ElementsAre(dir_ / "streamline"));
  EXPECT_THAT(ReadFileText(marker_), HasSubstr("\nhv.exe is starting NVIDIA Streamline (DLSS Frame Generation). If "
                                               "this file stays and the start crashed, the next start leaves it off.\n"));
  // rfind with position 0 tests only the start of the text: the pid must come first, since the
  // next start reads it to see whether the writer still runs.
  EXPECT_EQ(ReadFileText(marker_).rfind("pid ", 0), 0u);
}

TEST_F(StreamlineGuard, FailedLoadRemovesTheMarker) {
  GuardLog log;
  EXPECT_TRUE(GuardStreamlineStart(app_, false, Services(false)).empty());
  EXPECT_TRUE(markerWhileLoading_);
  // A load that failed in an orderly way is no interrupted start. If the marker stayed, the next
  // start would count it as one.
  EXPECT_FALSE(std::filesystem::exists(marker_));
  EXPECT_EQ(log.Count("warn streamline: not loaded: sl.interposer.dll is missing next to hv.exe"), 1);
}

TEST_F(StreamlineGuard, FirstInterruptedStartLoadsAgainSecondTurnsItOff) {
  GuardLog log;
  WriteFileText(marker_, "pid 5\n");
  // The old marker is weighed first and then written anew for this start, so the call returns a
  // marker again although one was found.
  EXPECT_EQ(GuardStreamlineStart(app_, false, Services(true)), marker_);
  EXPECT_EQ(app_.settings.upscaling.dlssg_interrupted, 1);
  // Saved before the library loads its first frames, so the count survives if this start dies too.
  EXPECT_EQ(LoadedSettings(app_.settingsPath).upscaling.dlssg_interrupted, 1);
  EXPECT_EQ(log.Count("it loads again (a second such start in a row turns DLSS Frame Generation off, hv.ini "
                      "dlssg_interrupted = 1)"),
            1);

  // The marker stayed again: the second start in a row. The mark probes
  // again for the adapter the host knows.
  UpscaleHost& host = UpscaleHost::Instance();
  // With a known adapter in the host, turning the feature off also has to renew its status, which
  // carries the reason and the note that the settings page can show.
  host.d3d12Adapter = {true, 0x10DE, 0x2684, 0};
  // No marker is written by hand here. The one left by the first call is found again, and with the
  // count already at 1 this is the second interruption in a row.
  EXPECT_TRUE(GuardStreamlineStart(app_, false, Services(true)).empty());
  EXPECT_EQ(host.dlssgStatus.reason, "could not start and was turned off");
  EXPECT_EQ(host.dlssgStatus.noteKey, "pc_note_dlssg_failed");
  // Put back because the host outlives this test.
  host.d3d12Adapter = {};
  host.dlssgStatus = {};
  EXPECT_EQ(loadFolders_.size(), 1u);  // not loaded this time
  EXPECT_FALSE(std::filesystem::exists(marker_));
  EXPECT_EQ(app_.upscaleSelection.frameGeneration, FrameGenerationKind::Off);
  EXPECT_TRUE(app_.dlssgStoppedAtStart);
  EXPECT_TRUE(UpscaleHost::Instance().dlssgFailedAtStart);
  const Settings saved = LoadedSettings(app_.settingsPath);
  EXPECT_EQ(saved.upscaling.frame_generation, "off");
  // The count starts again at 0 once the feature is off, so a player who turns it on later gets
  // the full two tries.
  EXPECT_EQ(saved.upscaling.dlssg_interrupted, 0);
  EXPECT_EQ(log.Count("warn streamline: last DLSS-G start died in its first frames, DLSS Frame Generation off"), 1);
}

// The count is 0 here, so a first interruption would normally load again. The crash line in the
// previous log skips that second try.
TEST_F(StreamlineGuard, EvidenceTurnsItOffAtOnce) {
  WriteFileText(marker_, "pid 5\n");
  WriteFileText(dir_ / "hv-previous.log", LogLineText(1.0, "error", "crash: access violation") + "\n");
  EXPECT_TRUE(GuardStreamlineStart(app_, false, Services(true)).empty());
  EXPECT_THAT(loadFolders_, IsEmpty());
  EXPECT_EQ(app_.settings.upscaling.frame_generation, "off");
}

// The guard turns off DLSS Frame Generation alone in hv.ini: the running
// selection also holds what this start forced (a VR start's upscaler and
// frame generation off, HV_RR's ray reconstruction), and hv.ini keeps the
// player's own values.
TEST_F(StreamlineGuard, TurningItOffStoresOnlyTheFrameGeneration) {
  struct Case {
    const char* name;
    // The value as the player left it in hv.ini. It can differ from the running selection, which a
    // VR start overrides.
    const char* frameGeneration;  // hv.ini's
    bool vr;
    const char* stored;
  };
  const Case cases[] = {
      {"a VR start, DLSS Frame Generation", "dlss", true, "off"},
      {"a VR start, another frame generation", "xess", true, "xess"},
      {"without VR, DLSS Frame Generation", "dlssg", false, "off"},
  };
  // Forces ray reconstruction off in the running selection while the settings say on. Saving the
  // whole selection would therefore store false, which the check below would catch.
  ScopedEnv rr("HV_RR", "0");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpscaleHost::Instance().dlssgFailedAtStart = false;
    Settings::Upscaling& u = app_.settings.upscaling;
    u.upscaler = "dlss";
    u.quality = "dlaa";
    u.frame_generation = c.frameGeneration;
    u.ray_reconstruction = true;
    // Loaded from the settings first and then overridden for VR, in the same order as a start that
    // forces its own values.
    app_.upscaleSelection = UpscaleSelection::LoadFrom(app_.settings);
    if (c.vr) {
      app_.upscaleSelection.upscaler = UpscalerKind::Off;
      app_.upscaleSelection.frameGeneration = FrameGenerationKind::Off;
    }
    // Copied before the guard runs, with the one allowed change put in. Comparing whole records
    // catches a change in any other value without naming it.
    Settings::Upscaling expected = u;
    expected.frame_generation = c.stored;
    WriteFileText(marker_, "pid 5\n");
    WriteFileText(dir_ / "hv-previous.log", LogLineText(1.0, "error", "crash: access violation") + "\n");
    StreamlineServices services = Services(true);
    // An adapter is reported as present, so the missing hardware cannot be the cause of the
    // result.
    services.hasNvidiaAdapter = [] { return true; };
    EXPECT_TRUE(GuardStreamlineStart(app_, true, services).empty());
    EXPECT_TRUE(app_.dlssgStoppedAtStart);
    EXPECT_EQ(app_.upscaleSelection.frameGeneration, FrameGenerationKind::Off);
    const Settings::Upscaling saved = LoadedSettings(app_.settingsPath).upscaling;
    // Both the record in memory and the one read back are checked; a difference would show up as a
    // changed setting at the next save.
    for (const Settings::Upscaling* record : {&std::as_const(u), &saved}) {
      EXPECT_EQ(record->upscaler, "dlss");
      // "dlssg" is turned off like "dlss", so the spelling does not matter, while "xess" stays
      // because the start that died did not run because of it.
      EXPECT_EQ(record->frame_generation, c.stored);
      EXPECT_TRUE(record->ray_reconstruction);
      EXPECT_TRUE(*record == expected) << "the other [upscaling] values stay as hv.ini had them";
    }
  }
  // The crash line decides before any loading, in all three rows.
  EXPECT_THAT(loadFolders_, IsEmpty());
}

TEST_F(StreamlineGuard, OwnExitLoadsAgainWithoutCounting) {
  GuardLog log;
  WriteFileText(marker_, "pid 5\n");
  WriteFileText(dir_ / "hv-previous.log", LogLineText(1.0, "info", "exit: code 0 (normal end)") + "\n");
  // One more counted interruption would turn the feature off, so this start value makes a wrong
  // count visible at once.
  app_.settings.upscaling.dlssg_interrupted = 1;
  EXPECT_EQ(GuardStreamlineStart(app_, false, Services(true)), marker_);
  // Neither raised nor cleared: an own exit says nothing about whether Streamline works. The count
  // is cleared once enough frames were drawn.
  EXPECT_EQ(app_.settings.upscaling.dlssg_interrupted, 1);
  EXPECT_EQ(log.Count("evidence: none (that start logged its own exit); it loads again"), 1);
}

// Streamline or the driver calling exit() in the first frames: the exit hook
// writes the only exit line, which is no sign of the game's own exit, so it
// counts as an interrupted start (a second one in a row turns it off).
TEST_F(StreamlineGuard, AnExitFromOutsideTheGameCountsAsAnInterruptedStart) {
  GuardLog log;
  // A line that begins with "exit: " like the game's own one. The code -1 with its text is what
  // sets it apart.
  const std::string hookLine = LogLineText(1.0, "info", "exit: code -1 (exit without a recorded code)") + "\n";
  WriteFileText(marker_, "pid 5\n");
  WriteFileText(dir_ / "hv-previous.log", hookLine);
  EXPECT_EQ(GuardStreamlineStart(app_, false, Services(true)), marker_);
  EXPECT_EQ(app_.settings.upscaling.dlssg_interrupted, 1);
  EXPECT_EQ(log.Count("evidence: none (an exit() without the game's own exit line, no dump, no Windows error "
                      "report); it loads again (a second such start in a row"),
            1);

  // The marker from the first call is still there, and the log again holds the hook's line alone.
  // With the count at 1 this is the second such start, so it is turned off and the count returns
  // to 0.
  WriteFileText(dir_ / "hv-previous.log", hookLine);
  EXPECT_TRUE(GuardStreamlineStart(app_, false, Services(true)).empty());
  // Still the one load from the first call.
  EXPECT_EQ(loadFolders_.size(), 1u);
  EXPECT_EQ(app_.upscaleSelection.frameGeneration, FrameGenerationKind::Off);
  EXPECT_EQ(LoadedSettings(app_.settingsPath).upscaling.dlssg_interrupted, 0);
}

TEST_F(StreamlineGuard, AnotherCopyStartingNowKeepsItsMarker) {
  // A second copy started while the first is in Streamline's first frames,
  // after an interrupted start: the first's marker is neither weighed nor
  // taken over, and DLSS Frame Generation stays on. The marker is written
  // once and stays until that copy has drawn its frames, which a minimised
  // window does not, so one written ten minutes ago is no different.
  for (const std::chrono::minutes age : {0min, 10min}) {
    SCOPED_TRACE(age.count());
    GuardLog log;
    ScopedEnv watchdog("HV_START_WATCHDOG_SECONDS", std::nullopt);
    // The test object is shared by both rounds, so what the first one may have changed is put back
    // before the second.
    loadFolders_.clear();
    UpscaleHost::Instance().dlssgFailedAtStart = false;
    app_.upscaleSelection.frameGeneration = FrameGenerationKind::Dlss;
    WriteFileText(marker_, "pid 4242\n");
    std::filesystem::last_write_time(marker_, std::filesystem::file_time_type::clock::now() - age);
    app_.settings.upscaling.dlssg_interrupted = 1;
    StreamlineServices services = Services(true);
    // Answers only for the pid in the marker, so the result depends on that number being read.
    services.isRunningCopy = [](long pid) { return pid == 4242; };
    // Empty although Streamline was loaded: the marker belongs to the other copy, and a returned
    // path would let this copy's frame loop remove it.
    EXPECT_TRUE(GuardStreamlineStart(app_, false, services).empty());
    EXPECT_EQ(loadFolders_.size(), 1u);
    EXPECT_EQ(ReadFileText(marker_), "pid 4242\n");
    EXPECT_EQ(app_.upscaleSelection.frameGeneration, FrameGenerationKind::Dlss);
    // The count stays at 1. If the other copy's marker were weighed, this would be the second
    // interruption and would turn the feature off.
    EXPECT_EQ(app_.settings.upscaling.dlssg_interrupted, 1);
    EXPECT_FALSE(app_.dlssgStoppedAtStart);
    EXPECT_FALSE(UpscaleHost::Instance().dlssgFailedAtStart);
    // Nothing changed, so nothing is saved; the other copy may be using the same hv.ini.
    EXPECT_FALSE(std::filesystem::exists(app_.settingsPath));
    EXPECT_EQ(log.Count("info start: streamline-starting.txt belongs to another copy of the game that is starting "
                        "now (pid 4242)"),
              1);
  }
}

TEST_F(StreamlineGuard, ForcedByTheEnvironmentWritesNoMarker) {
  ScopedEnv forced("HV_STREAMLINE", "1");
  // No window, which would normally end the guard before loading. The forced start loads all the
  // same.
  app_.window = nullptr;
  EXPECT_TRUE(GuardStreamlineStart(app_, false, Services(true)).empty());
  // The forced start takes the folder from the current directory, not from beside hv.ini as the
  // normal one does.
  EXPECT_THAT(loadFolders_, ElementsAre(std::filesystem::current_path() / "streamline"));
  // The loader did run, so this false is a real observation: no marker was on disk while it
  // loaded. The empty path above likewise gives the frame loop nothing to remove.
  EXPECT_FALSE(markerWhileLoading_);
}

TEST_F(StreamlineGuard, TheRuntimeIsMissingHereAndTheStartGoesOn) {
  ScopedEnv forced("HV_STREAMLINE", "1");
  GuardLog log;
  // Called without services, so the real loader runs and does not find the library where the tests
  // run. The guard has to turn that into a warning, not a failed start.
  EXPECT_TRUE(GuardStreamlineStart(app_, false).empty());
  EXPECT_EQ(log.Count("warn streamline: not loaded: sl.interposer.dll is missing next to hv"), 1);
  // After a failed load all three ways to ask must agree that Streamline is absent, since later
  // code picks its Vulkan entry point by them.
  EXPECT_EQ(app_.streamlineGetInstanceProcAddr, nullptr);
  EXPECT_EQ(streamline::InstanceProcAddr(), nullptr);
  EXPECT_FALSE(streamline::Loaded());
}

// ---------------------------------------------------------------- renderer creation

TEST(RendererOutcome, FailureTextsAndTheMoveToVulkan) {
  // Where hv.ini lives: nowhere, in the scratch folder, or under a regular
  // file, where it cannot be written (even as root, unlike permissions).
  enum class Ini { None, Writable, Unwritable };
  struct Case {
    // 1 is DirectX 12 and 0 is Vulkan, as in App::renderingApi.
    int api;
    const char* backend;
    Ini ini;
    const char* text;
    const char* apiAfter;
    const char* logLine;
  };
  // Only a DirectX 12 failure can move hv.ini to Vulkan, and only if no backend was given on the
  // command line and there is a settings path. With "--backend d3d12" the player asked for this
  // one start, so the stored choice stays. If saving fails, the text must not promise Vulkan for
  // the next start.
  const Case cases[] = {
      {0, "", Ini::Writable, "The graphics device could not be set up (Vulkan).", "d3d12", nullptr},
      {1, "", Ini::Writable, "The graphics device could not be set up (DirectX 12). The next start uses Vulkan.",
       "vulkan", "warn rendering api: DirectX 12 did not start; hv.ini is set to Vulkan for the next start"},
      {1, "d3d12", Ini::Writable, "The graphics device could not be set up (DirectX 12).", "d3d12", nullptr},
      {1, "", Ini::None, "The graphics device could not be set up (DirectX 12).", "d3d12", nullptr},
      {1, "", Ini::Unwritable,
       "The graphics device could not be set up (DirectX 12). hv.ini could not be written, so the next start tries "
       "DirectX 12 again: start with --backend vulkan to use Vulkan.",
       "vulkan",
       "warn rendering api: DirectX 12 did not start and hv.ini could not be written, so the next start tries "
       "DirectX 12 again (--backend vulkan chooses Vulkan)"},
  };
  for (const auto& c : cases) {
    MarkerFolder f;
    GuardLog log;
    App app;
    app.renderingApi = c.api;
    app.options.backend = c.backend;
    app.settings.display.rendering_api = "d3d12";
    const std::filesystem::path blocker = f.dir / "not-a-folder";
    if (c.ini == Ini::Writable) app.settingsPath = f.settingsPath;
    if (c.ini == Ini::Unwritable) {
      WriteFileText(blocker, "a file\n");
      // A path below a regular file. No folder can be made there, so the save fails for any user.
      app.settingsPath = blocker / "hv.ini";
    }
    MarkD3d12DeviceStart(app);
    EXPECT_EQ(app.d3d12MarkerPending, c.api == 1);
    EXPECT_EQ(std::filesystem::exists(f.marker), c.api == 1);
    // Stage 2 stands for the device being created; it goes on disk before the attempt that may end
    // the process.
    if (c.api == 1) { EXPECT_EQ(ReadD3d12StartStage(), 2); }
    EXPECT_EQ(OnRendererFailed(app), c.text);
    EXPECT_FALSE(app.d3d12MarkerPending);
    // The failure was reported in an orderly way, so the marker must go, or the next start would
    // also weigh it as an interrupted one.
    EXPECT_FALSE(std::filesystem::exists(f.marker));
    // In the unwritable row the record in memory already says "vulkan" although the file could not
    // be written. The warning and the text are therefore the only signs that the next start will
    // differ.
    EXPECT_EQ(app.settings.display.rendering_api, c.apiAfter);
    // The file exists only where the switch was really stored; the rows that keep DirectX 12 do
    // not write it at all.
    EXPECT_EQ(std::filesystem::exists(f.settingsPath), c.ini == Ini::Writable && std::string(c.apiAfter) == "vulkan");
    if (c.logLine) { EXPECT_EQ(log.Count(c.logLine), 1) << c.text; }
    // Expects the line in the second row alone. It guards against the unwritable row logging a
    // success next to its warning.
    EXPECT_EQ(log.Count("hv.ini is set to Vulkan for the next start"), c.ini == Ini::Writable && c.logLine ? 1 : 0);
  }
}

TEST(RendererOutcome, CreatedDirectX12StartMovesToStageThree) {
  MarkerFolder f;
  App app;
  app.renderingApi = 1;
  MarkD3d12DeviceStart(app);
  // Rewrites the marker from stage 2 to 3: from here on, an ended process counts as stopped in its
  // first frames.
  MarkD3d12DeviceStarted(app);
  EXPECT_EQ(ReadD3d12StartStage(), 3);
  app.renderingApi = 0;
  // Removes what the DirectX 12 half left, so the last check shows that neither call writes a
  // marker for Vulkan.
  std::filesystem::remove(f.marker);
  MarkD3d12DeviceStart(app);
  MarkD3d12DeviceStarted(app);
  EXPECT_FALSE(std::filesystem::exists(f.marker));
}

TEST(RendererOutcome, NoGraphicsApiWhenVulkanFailsAndDirectX12IsOff) {
  struct Case {
    int crashed;
    bool headless;
    const char* noStartMessages;
    bool noApiLine;
    int boxes;
  };
  // The special line needs a stored DirectX 12 crash and a start that is not headless.
  // HV_NO_START_MESSAGES takes away only the box, not the line. With crashed at 0 DirectX 12 is
  // not off, so the given text is reported as it is, with its box.
  for (const Case c : {Case{2, false, nullptr, true, 1}, Case{2, false, "1", true, 0}, Case{2, true, nullptr, false, 0},
                       Case{0, false, nullptr, false, 1}}) {
    GuardLog log;
    // Fixes the language, because the title compared below is a translated text.
    ScopedEnv english("HV_SYSTEM_LANGUAGE", "en-US");
    // An empty optional unsets the variable for this row, which is not the same as setting it to
    // an empty text.
    ScopedEnv messages("HV_NO_START_MESSAGES", c.noStartMessages ? std::optional<std::string>(c.noStartMessages)
                                                                 : std::nullopt);
    App app;
    app.options.headless = c.headless;
    app.settings.display.d3d12_crashed = c.crashed;
    // Only quoted in the message, so the folder does not have to exist.
    const std::filesystem::path logPath = "/var/hv/hv.log";
    std::vector<std::pair<std::string, std::string>> boxes;
    // The same fake goes to the reporter and to the function itself, so the count shows that the
    // two together open one box at most.
    const auto box = [&](const std::string& title, const std::string& text) { boxes.emplace_back(title, text); };
    const StartFailureReporter reporter(app.options, logPath, box);
    ReportRendererFailure(app, "The graphics device could not be set up (Vulkan).", reporter, logPath, box);
    EXPECT_EQ(log.Count("error startup failed: no graphics API starts here: Vulkan could not set up its device and "
                        "DirectX 12 is off (hv.ini d3d12_crashed = 2)"),
              c.noApiLine ? 1 : 0);
    EXPECT_EQ(log.Count("error startup failed: The graphics device could not be set up (Vulkan)."),
              c.noApiLine ? 0 : 1);
    // ASSERT and not EXPECT, because boxes[0] is read below and must exist.
    ASSERT_EQ(static_cast<int>(boxes.size()), c.boxes);
    if (c.noApiLine && c.boxes == 1) {
      EXPECT_EQ(boxes[0].first, "Halvane could not start");
      // The log's path stands on a line of its own, so a player can find and copy it.
      EXPECT_THAT(boxes[0].second, HasSubstr("\n/var/hv/hv.log\n"));
    }
  }
}

}  // namespace
}  // namespace hv

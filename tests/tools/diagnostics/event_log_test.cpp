// The diagnostics recorder's event log: its header, the marker rows and
// their log lines, and which frame changes write which markers in each mode.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/output/renderer.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "tools/diagnostics/lamp_diagnostics.h"

namespace hv {
namespace {

using test::LogCapture;
using test::ReadFileText;
using test::ScratchDir;
using test::SplitLines;

// The columns of one events.csv row after the seconds.
std::string AfterSeconds(const std::string& row) { return row.substr(row.find(',') + 1); }

// Drops the header and any empty line, and cuts off the seconds, which differ from run to run, so
// the rest can be compared exactly.
std::vector<std::string> EventRows(const ScratchDir& dir) {
  std::vector<std::string> rows = SplitLines(ReadFileText(dir / "events.csv"));
  std::vector<std::string> out;
  for (std::size_t i = 1; i < rows.size(); ++i)
    if (!rows[i].empty()) out.push_back(AfterSeconds(rows[i]));
  return out;
}

// One frame of the table's scene: floor, pipeline, menu and phase.
struct SceneFrame {
  // The order of the fields matters: the tables fill them by position, so {"", false, true} is no
  // floor, original pipeline, menu open. Fields left out keep these defaults.
  std::string floor;
  bool enhanced = false;
  bool menu = false;
  const char* phase = "gameplay";
};

// Feeds one frame to the recorder, which raises its sequence number by one. The pipeline goes in
// through the renderer, so it is set before the call; the camera and lighting stay at their
// defaults and cannot cause a marker.
void Frame(LampDiagnostics& recorder, Renderer& renderer, const SceneFrame& frame) {
  renderer.pipelineMode = frame.enhanced ? 1 : 0;
  Camera camera;
  SceneLighting lighting;
  recorder.UpdateFrame(1, frame.floor, camera, lighting, {}, {}, 16.0f / 9.0f, false, renderer, nullptr, frame.menu,
                       false, frame.phase);
}

TEST(LampEventLog, BeginsWithItsHeaderAndAMarkerBeforeTheFirstFrameShowsTheStartState) {
  ScratchDir dir;
  // The folder object is declared before the recorder and so outlives it.
  LampDiagnostics recorder(dir.path(), false);
  EXPECT_EQ(ReadFileText(dir / "events.csv"), "seconds,sequence,floor,pipeline,menu_open,event\n");
  recorder.Mark("early");
  // Flushed at once: the file holds the row while the recorder still runs.
  const std::vector<std::string> rows = SplitLines(ReadFileText(dir / "events.csv"));
  // Must stop the test when the row is missing, because rows[1] is read next.
  ASSERT_GE(rows.size(), 2u);
  // Before a frame arrives the sequence is 0, the floor is empty, the pipeline is original and the
  // menu is closed.
  EXPECT_EQ(AfterSeconds(rows[1]), "0,,original,0,early");
  const std::string seconds = rows[1].substr(0, rows[1].find(','));
  ASSERT_NE(seconds.find('.'), std::string::npos);
  // Counts the characters after the point: "0.000123" has length 8 with the point at 1, which
  // leaves 6.
  EXPECT_EQ(seconds.size() - seconds.find('.') - 1, 6u) << "six decimals: " << seconds;
}

TEST(LampEventLog, TheLogLineNamesTheModeTheSequenceAndTheScene) {
  for (const bool frameMode : {true, false}) {
    ScratchDir dir;
    LogCapture log;
    Renderer renderer;
    LampDiagnostics recorder(dir.path(), frameMode);
    // Twelve frames give sequence 12. The first also writes a scene marker, so the check below
    // looks at the last row only.
    for (int i = 0; i < 12; ++i) Frame(recorder, renderer, {"f030", true, false});
    recorder.Mark("player-F5");
    // With a null argument this must add no other row, since player-F5 is still expected to be the
    // last one.
    recorder.OnManualMarker(nullptr);
    // The log line spells the pipeline "Enhanced", the CSV row "enhanced".
    const std::string expected = std::string(frameMode ? "frame" : "lamp") +
                                 " marker: player-F5 at sequence 12 (f030, Enhanced)";
    EXPECT_TRUE(log.Contains(expected)) << log.Text();
    EXPECT_EQ(EventRows(dir).back(), "12,f030,enhanced,0,player-F5");
  }
}

// Markers over two consecutive frames, in each mode.
struct MarkerCase {
  // Becomes the end of the test's name, so it must be unique in the table and hold only letters
  // and digits.
  const char* name;
  bool frameMode;
  SceneFrame first;
  SceneFrame second;
  std::vector<std::string> rows;  // after the seconds
};

class LampMarkers : public testing::TestWithParam<MarkerCase> {};

TEST_P(LampMarkers, TwoFramesWriteTheirMarkers) {
  const MarkerCase& c = GetParam();
  ScratchDir dir;
  Renderer renderer;
  LampDiagnostics recorder(dir.path(), c.frameMode);
  Frame(recorder, renderer, c.first);
  Frame(recorder, renderer, c.second);
  // Compares the complete list, so an extra marker fails as surely as a missing one.
  EXPECT_EQ(EventRows(dir), c.rows);
}

// The first frame is compared with the recorder's start state, not just taken as given: a menu
// already open writes settings-open at sequence 1, while an empty floor with a closed menu writes
// nothing. A phase is written in frame mode only, and only when it changes.
INSTANTIATE_TEST_SUITE_P(
    Frames, LampMarkers,
    testing::Values(
        MarkerCase{"FirstFrameNamingAFloor", false, {"f030"}, {"f030"}, {"1,f030,original,0,scene"}},
        MarkerCase{"FirstFrameWithoutFloorOrMenu", false, {""}, {""}, {}},
        MarkerCase{"ChangedFloor", false, {"f030"}, {"f040"}, {"1,f030,original,0,scene", "2,f040,original,0,scene"}},
        MarkerCase{"ChangedPipeline", false, {"f030"}, {"f030", true},
                   {"1,f030,original,0,scene", "2,f030,enhanced,0,scene"}},
        MarkerCase{"MenuOpenedAndClosed", false, {"", false, true}, {""},
                   {"1,,original,1,settings-open", "2,,original,0,settings-closed"}},
        MarkerCase{"PhasesInFrameMode", true, {"", false, false, "title"}, {"", false, false, "gameplay"},
                   {"1,,original,0,title", "2,,original,0,gameplay"}},
        MarkerCase{"NoPhasesInLampMode", false, {"", false, false, "title"}, {"", false, false, "gameplay"}, {}},
        MarkerCase{"SamePhaseOnce", true, {"", false, false, "loading"}, {"", false, false, "loading"},
                   {"1,,original,0,loading"}}),
    [](const testing::TestParamInfo<MarkerCase>& info) { return std::string(info.param.name); });

TEST(LampEventLog, WindowEventsAreMarkersInFrameModeOnly) {
  for (const bool frameMode : {true, false}) {
    ScratchDir dir;
    LampDiagnostics recorder(dir.path(), frameMode);
    // No frame has been fed, so both events carry sequence 0; they do not advance it themselves.
    recorder.WindowEvent("FOCUS_LOST");
    recorder.WindowEvent("RESTORED");
    const std::vector<std::string> expected =
        frameMode ? std::vector<std::string>{"0,,original,0,FOCUS_LOST", "0,,original,0,RESTORED"}
                  : std::vector<std::string>{};
    EXPECT_EQ(EventRows(dir), expected);
  }
}

TEST(LampEventLog, AFolderThatCannotHoldTheLogLosesTheRowsNotTheLines) {
  ScratchDir dir;
  LogCapture log;
  // The constructor does not create the folder, unlike MakeLampDiagnostics below. The log file
  // cannot be opened, and Mark must still reach the program's log.
  LampDiagnostics recorder(dir / "missing", true);
  recorder.Mark("player-F5");
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
  EXPECT_TRUE(log.Contains("frame marker: player-F5 at sequence 0 (, Original)")) << log.Text();
}

TEST(LampDiagnosticsStart, TheEnvironmentChoosesTheModeAndMakesTheFolder) {
  ScratchDir dir;
  // With both folders empty no recorder is made, so callers must expect null.
  EXPECT_EQ(MakeLampDiagnostics("", ""), nullptr);
  // The second argument chooses frame mode, the first lamp mode.
  const auto frames = MakeLampDiagnostics("", (dir / "frames").string());
  ASSERT_NE(frames, nullptr);
  EXPECT_TRUE(frames->frameMode());
  // The file exists as soon as the recorder is made, before any marker.
  EXPECT_TRUE(std::filesystem::exists(dir / "frames" / "events.csv"));
  const auto lamps = MakeLampDiagnostics((dir / "lamps").string(), "");
  ASSERT_NE(lamps, nullptr);
  EXPECT_FALSE(lamps->frameMode());
  EXPECT_TRUE(std::filesystem::exists(dir / "lamps" / "events.csv"));
}

}  // namespace
}  // namespace hv

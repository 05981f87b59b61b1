// The diagnostics recorder's sample logs: the file numbers of the
// generations, which sequences go to which file, the headers word for word,
// and a log that cannot be made.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/common/unprivileged.h"
#include "tools/diagnostics/lamp_diagnostics.h"

namespace hv {
namespace {

using test::LogCapture;
using test::ReadFileText;
using test::ScratchDir;
using test::WriteFileText;

// Transcribed from the column lists the logs promise, not from the recorder.
const std::string kFrames =
    "sequence,scene_seconds,tick,floor,cam_x,cam_y,cam_z,yaw,pitch,fov,ev,exposure,light_count,light_power,"
    "display_headroom,jitter_x,jitter_y,pipeline,menu_open,paused,metered_luminance,kind,width,height,region,x,y,"
    "side,source_depth,source_alpha,nearby_light_id,nearby_light_intensity,mean_nits,peak_nits,paper_nits,"
    "pixels_over_paper,mean_pixel_change_nits,pixels_changed_over_20_nits,focus_m,focal_length_mm,aperture,"
    "scene_dof,dof_flags,bloom_size,camera_roll,lens_distortion,fixture_primary_present,fixture_secondary_present,"
    "fixture_primary_power,fixture_secondary_power,grain_enabled,grain_strength,grain_offset_x,grain_offset_y\n";
// The rotation test compares whole files with this text, so the newline at the end counts, and a
// log with no samples must hold this one line and nothing more.
const std::string kStages = "sequence,stage,region,x,y,side,width,height,unit,mean,peak,mean_abs_pixel_step\n";
const std::string kScreen =
    "sequence,scene_seconds,tick,floor,phase,pipeline,menu_open,headroom,kind,swapchain,width,height,unit,"
    "samples,black_pixels,invalid_pixels,mean_r,mean_g,mean_b,peak_luma,rgb_hash,grid_luma\n";

TEST(LampLogRotation, GenerationsNumberTheirFilesZeroThenOneAndTwo) {
  // File 0 belongs to the first generation alone. After it the generations take turns: 1 and 3
  // share file 1, 2 and 4 share file 2. The start of a run therefore survives later rotations,
  // along with the newest blocks.
  const std::uint32_t expected[] = {0, 1, 2, 1, 2};
  for (std::int64_t g = 0; g < 5; ++g) EXPECT_EQ(LampDiagnostics::LogSuffix(g), expected[g]) << "generation " << g;
}

// Sequences count from 1, so the generation is (sequence - 1) / 2048, rounded down. 2048 still
// gives 0 and 2049 gives 1; 6145 gives 6144 / 2048 = 3, and 8192 gives 8191 / 2048, still 3. The
// calls below step over both ends of each block.
TEST(LampLogRotation, EachBlockOf2048SequencesWritesItsFileAndTheFourthTruncatesTheSecond) {
  ScratchDir dir;
  // The second argument picks the mode: false for lamp mode with its frames, stages and tiles
  // files, true for frame mode with its screen file.
  LampDiagnostics recorder(dir.path(), false);
  EXPECT_FALSE(std::filesystem::exists(dir / "frames-0.csv")) << "no sample log before the first rotation";
  recorder.RotateLogs(1);
  EXPECT_EQ(recorder.openGeneration(), 0);
  recorder.RotateLogs(2048);
  EXPECT_EQ(recorder.openGeneration(), 0);
  recorder.RotateLogs(2049);
  EXPECT_EQ(recorder.openGeneration(), 1);
  recorder.RotateLogs(4096);
  EXPECT_EQ(recorder.openGeneration(), 1);
  recorder.RotateLogs(4097);
  EXPECT_EQ(recorder.openGeneration(), 2);
  // Something left in the second block's file is gone when the fourth block
  // opens it again.
  WriteFileText(dir / "frames-1.csv", kFrames + "old row\n");
  // Generation 3 maps back to file 1. Opening for append would keep the old row and a second
  // header, and the comparison of the whole file below would show it.
  recorder.RotateLogs(6145);
  EXPECT_EQ(recorder.openGeneration(), 3);
  recorder.RotateLogs(8192);
  EXPECT_EQ(recorder.openGeneration(), 3);
  // Ends the last generation before the reads, so the comparisons see finished files.
  recorder.CloseLogs();
  for (const char* n : {"0", "1", "2"}) {
    EXPECT_EQ(ReadFileText(dir / (std::string("frames-") + n + ".csv")), kFrames) << n;
    EXPECT_EQ(ReadFileText(dir / (std::string("stages-") + n + ".csv")), kStages) << n;
    // Unlike the two CSV files, the tile file gets no header when it is opened, so without samples
    // it stays empty.
    EXPECT_EQ(ReadFileText(dir / (std::string("tiles-") + n + ".pgm")), "") << n;
  }
  // Four generations were opened, but the file number wraps from 2 to 1 and never reaches 3.
  EXPECT_FALSE(std::filesystem::exists(dir / "frames-3.csv"));
  EXPECT_FALSE(std::filesystem::exists(dir / "screen-0.csv")) << "lamp mode writes no drawable log";
}

TEST(LampLogRotation, FrameModeWritesTheDrawableLogOnly) {
  ScratchDir dir;
  LampDiagnostics recorder(dir.path(), true);
  recorder.RotateLogs(1);
  // Frame mode uses the same block length, so 2049 starts generation 1 here too and opens
  // screen-1.csv.
  recorder.RotateLogs(2049);
  recorder.CloseLogs();
  EXPECT_EQ(ReadFileText(dir / "screen-0.csv"), kScreen);
  EXPECT_EQ(ReadFileText(dir / "screen-1.csv"), kScreen);
  EXPECT_FALSE(std::filesystem::exists(dir / "frames-0.csv"));
  EXPECT_FALSE(std::filesystem::exists(dir / "stages-0.csv"));
}

// A log that cannot be made turns the readback off for good; markers go on.
void ExpectReadbackOffForGood(LampDiagnostics& recorder, const LogCapture& log, const char* warning,
                              const std::filesystem::path& events) {
  // The logs are opened by the first rotation, not by the constructor, so this is the call that
  // meets the obstacle the caller has set up.
  recorder.RotateLogs(1);
  EXPECT_TRUE(recorder.readbackDisabled());
  // -1 stands for no open generation; 0 would already mean the first block's files.
  EXPECT_EQ(recorder.openGeneration(), -1);
  // Comparing the full list also proves that no other warning was logged, for instance one for
  // each file of the generation.
  EXPECT_EQ(log.Lines("warn"), std::vector<std::string>{warning}) << log.Text();
  // 2049 would normally begin generation 1. The disabled state has to win over the block change,
  // or each new block would try again and warn again.
  recorder.RotateLogs(2049);
  EXPECT_EQ(recorder.openGeneration(), -1) << "no later generation opens";
  EXPECT_EQ(log.Lines("warn").size(), 1u) << "one warn line";
  // Markers go to events.csv, which does not depend on the sample logs. The text is looked for
  // straight after the call, without closing anything, so a marker must reach the file at once.
  recorder.Mark("player-F5");
  EXPECT_NE(ReadFileText(events).find(",player-F5\n"), std::string::npos);
}

TEST(LampLogRotation, AFolderInPlaceOfTheLogTurnsTheReadbackOff) {
  for (const bool frameMode : {false, true}) {
    ScratchDir dir;
    // A directory cannot be opened as a file for writing, whatever the user's rights, so this
    // obstacle also works for root. In lamp mode it blocks only the stages file: one failure among
    // the generation's files is enough to turn the readback off.
    std::filesystem::create_directory(dir / (frameMode ? "screen-0.csv" : "stages-0.csv"));
    LogCapture log;
    LampDiagnostics recorder(dir.path(), frameMode);
    ExpectReadbackOffForGood(recorder, log,
                             frameMode ? "frame diagnostics: cannot open drawable log"
                                       : "lamp diagnostics: cannot open frame log",
                             dir / "events.csv");
  }
}

TEST(LampLogRotation, AReadOnlyFolderTurnsTheReadbackOff) {
  ScratchDir dir;
  const std::filesystem::path folder = dir / "diagnostics";
  std::filesystem::create_directory(folder);
  // Root ignores the permission bits of a folder, so under root the chmod below would block
  // nothing and the logs would open.
  test::RunUnprivileged(
      [&] {
        LogCapture log;
        // Built while the folder is still writable: events.csv has to exist before the chmod,
        // because no new file can be made afterwards, though one already there can still be
        // written.
        LampDiagnostics recorder(folder, false);
        // 0555 leaves reading and searching but takes away the right to create entries. A failed
        // ASSERT returns from this lambda only, not from the test.
        ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
        ExpectReadbackOffForGood(recorder, log, "lamp diagnostics: cannot open frame log", folder / "events.csv");
        EXPECT_FALSE(std::filesystem::exists(folder / "frames-0.csv"));
        // Removing the entries of a folder needs write permission on it, so the permission is
        // given back before the scratch folder is cleaned up.
        chmod(folder.c_str(), 0755);
      },
      {dir.path()});
}

}  // namespace
}  // namespace hv

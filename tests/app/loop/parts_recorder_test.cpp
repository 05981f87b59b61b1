// The parts file of HV_PARTS_CSV: the row of a frame from its readings, and
// the file that the exit writer leaves (or does not), each run in a child
// because the switch is read once per process.
#include "app/loop/parts_recorder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/common/scratch.h"

namespace hv {
namespace {

constexpr std::uint64_t kMs = 1'000'000ull;

FramePartStamps Stamps(std::uint64_t start, std::uint64_t frame) {
  FramePartStamps s;
  s.beforeBegin = start;
  s.afterBegin = start + 1 * kMs;
  s.afterBuild = start + 3 * kMs;
  s.afterVfx = start + 6 * kMs;
  s.beforeEnd = start + 10 * kMs;
  s.stored = start + 15 * kMs;
  s.frame = frame;
  return s;
}

TEST(PartsRecorder, RowOfAFrame) {
  const PartsRow first = MakePartsRow(Stamps(100 * kMs, 7), std::nullopt);
  EXPECT_FLOAT_EQ(first.waitMs, 1.0f);
  EXPECT_FLOAT_EQ(first.buildMs, 2.0f);
  EXPECT_FLOAT_EQ(first.vfxMs, 3.0f);
  EXPECT_FLOAT_EQ(first.renderMs, 4.0f);
  EXPECT_FLOAT_EQ(first.submitMs, 5.0f);
  EXPECT_EQ(first.frame, 7.0f);
  EXPECT_EQ(first.loopMs, 0.0f);  // the first row
  // The loop time runs from the previous row's storing to this frame's wait.
  const PartsRow second = MakePartsRow(Stamps(120 * kMs + kMs / 2, 8), 115 * kMs);
  EXPECT_FLOAT_EQ(second.loopMs, 5.5f);
  // The first row may come at clock reading 0 too.
  EXPECT_FLOAT_EQ(MakePartsRow(Stamps(0, 1), 0).loopMs, 0.0f);
}

std::vector<std::string> FileLines(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(PartsRecorderDeathTest, FileWrittenAtExit) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child writes into this scratch folder
  test::ScratchDir dir;
  const std::filesystem::path path = dir.path() / "parts.csv";
  EXPECT_EXIT(
      {
        setenv("HV_PARTS_CSV", path.c_str(), 1);
        RecordFrameParts(Stamps(1000 * kMs, 16'777'217));  // a count a float cannot hold exactly
        RecordFrameParts(Stamps(1020 * kMs, 16'777'218));
        std::exit(FramePartsRows().size() == 2 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(FileLines(path), (std::vector<std::string>{
                                 "frame,wait_ms,build_ms,vfx_ms,render_ms,submit_ms,tick,loop_ms",
                                 "0,1.0000,2.0000,3.0000,4.0000,5.0000,16777216,0.0000",
                                 "1,1.0000,2.0000,3.0000,4.0000,5.0000,16777218,5.0000",
                             }));
}

TEST(PartsRecorderDeathTest, NoFileWithoutARowOrWithoutTheSwitch) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child writes into this scratch folder
  test::ScratchDir dir;
  const std::filesystem::path path = dir.path() / "parts.csv";
  // Set, but no frame drawn.
  EXPECT_EXIT(
      {
        setenv("HV_PARTS_CSV", path.c_str(), 1);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_FALSE(std::filesystem::exists(path));
  // Unset at the first frame: no rows are kept.
  EXPECT_EXIT(
      {
        unsetenv("HV_PARTS_CSV");
        RecordFrameParts(Stamps(0, 1));
        setenv("HV_PARTS_CSV", path.c_str(), 1);
        RecordFrameParts(Stamps(20 * kMs, 2));
        std::exit(FramePartsRows().empty() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_FALSE(std::filesystem::exists(path));
  // Cleared before the exit: nothing is written.
  EXPECT_EXIT(
      {
        setenv("HV_PARTS_CSV", path.c_str(), 1);
        RecordFrameParts(Stamps(0, 1));
        unsetenv("HV_PARTS_CSV");
        std::exit(FramePartsRows().size() == 1 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace hv

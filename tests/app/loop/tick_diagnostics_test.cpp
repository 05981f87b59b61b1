// Tick diagnostics: the counter conversion, the I/O line of a tick and the
// tick timing file, which is written at process exit and so is checked
// after a child process ends.
#include "app/loop/tick_diagnostics.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/io_accounting.h"
#include "core/process.h"
#include "core/log.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"

namespace hv {
namespace {

TEST(TickDiagnostics, CounterToNs) {
  struct Case {
    std::uint64_t count, frequency, ns;
  };
  const Case cases[] = {
      {24'000'000ull * 3 + 12'000'000ull, 24'000'000ull, 3'500'000'000ull},
      {12'345ull, 10'000'000ull, 1'234'500ull},
      {3'000'000ull, 3'000'000ull, 1'000'000'000ull},
      // Large counts do not overflow: a year at 3 GHz.
      {3'000'000'000ull * 31'536'000ull + 1'500'000'000ull, 3'000'000'000ull, 31'536'000'500'000'000ull},
      {5, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(CounterToNs(c.count, c.frequency), c.ns) << c.count << " at " << c.frequency;
}

TEST(TickDiagnostics, CsvText) {
  EXPECT_EQ(TickCsvText({{1.0f, 0.5f, 0.25f, 0.0f}, {2.0f, 0.0f, 0.0f, 0.125f}}),
            "tick,game_ms,vfx_ms,ui_ms,audio_ms\n0,1.0000,0.5000,0.2500,0.0000\n1,2.0000,0.0000,0.0000,0.1250\n");
}

std::vector<std::string> FileLines(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The switches are read once per process, so each case runs in a child.
TEST(TickDiagnosticsDeathTest, TickCsvIsWrittenAtExit) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child writes into this scratch folder
  test::ScratchDir dir;
  const std::filesystem::path path = dir.path() / "ticks.csv";
  EXPECT_EXIT(
      {
        setenv("HV_TICK_CSV", path.c_str(), 1);
        for (std::uint64_t i = 0; i < 600; ++i) RecordTickTiming({i * 10'000'000, i * 10'000'000 + 2'000'000, 0, 0, 0});
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  const auto lines = FileLines(path);
  ASSERT_EQ(lines.size(), 601u);
  EXPECT_EQ(lines[0], "tick,game_ms,vfx_ms,ui_ms,audio_ms");
  EXPECT_EQ(lines[1], "0,2.0000,0.0000,0.0000,0.0000");
  EXPECT_EQ(lines[600].substr(0, 4), "599,");
}

TEST(TickDiagnosticsDeathTest, NoCsvWithoutTheSwitchOrAWritablePath) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child writes into this scratch folder
  test::ScratchDir dir;
  const std::filesystem::path path = dir.path() / "missing" / "ticks.csv";
  EXPECT_EXIT(
      {
        setenv("HV_TICK_CSV", path.c_str(), 1);
        RecordTickTiming({0, 1, 2, 3, 4});
        std::exit(TickTimingRows().size() == 1 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EXIT(
      {
        unsetenv("HV_TICK_CSV");
        RecordTickTiming({0, 1, 2, 3, 4});
        std::exit(TickTimingRows().empty() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(TickDiagnosticsDeathTest, IoLineOfATick) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child writes into this scratch folder
  test::ScratchDir dir;
  const std::filesystem::path out = dir.path() / "lines.txt";
  EXPECT_EXIT(
      {
        setenv("HV_IO_LOG", "1", 1);
        RememberMainThread();
        std::ofstream lines(out);
        {
          test::LogCapture log;
          TakeMainThreadIo();
          for (int i = 0; i < 3; ++i) RecordMainThreadRead(2048, 1.0, 0.5);
          const float ms = TickIoLine(7, {1'000'000, 0, 0, 5'000'000, 0});
          TickIoLine(8, {0, 0, 0, 1'000'000, 0});  // no reads: no line
          for (const std::string& l : log.LinesStartingWith("io:")) lines << l << "\n";
          lines << ms << "\n";
        }
        lines.close();
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(FileLines(out),
            (std::vector<std::string>{
                "io: frame 7: the main thread read 3 files, 6.0 KB in 3.0 ms (archive locks 1.5 ms); tick 4.0 ms",
                "4"}));
}

}  // namespace
}  // namespace hv

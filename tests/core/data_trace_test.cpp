/*
 * Drives a DataTrace against scratch folders and reads the resulting text file back. A trace does
 * nothing until Open succeeds; after that File and Prop add one tab-separated line per distinct
 * content, and Intern turns a name into the index that Prop expects. The last part covers the free
 * functions that work on one process-wide trace, and the use of a single trace from several
 * threads.
 */
#include "core/data_trace.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/common/scratch.h"

namespace hv {
namespace {

TEST(DataTrace, SettingNamesAFolderOrAFile) {
  test::ScratchDir dir;
  EXPECT_EQ(DataTrace::FileFor(dir.path(), 4242), dir / "data_trace_4242.txt");
  EXPECT_EQ(DataTrace::FileFor(dir / "trace.txt", 4242), dir / "trace.txt");
  // A link to a folder counts as the folder.
  std::filesystem::create_directory_symlink(dir.path(), dir / "link");
  EXPECT_EQ(DataTrace::FileFor(dir / "link", 7), dir / "link" / "data_trace_7.txt");
}

TEST(DataTrace, WritesEachDistinctLineOncePerRun) {
  test::ScratchDir dir;
  {
    // The inner scope ends the trace before the second read of the file, so the content is checked
    // both while the trace is open and after it is gone.
    DataTrace trace;
    ASSERT_TRUE(trace.Open(dir.path().string(), 99));
    trace.File("textures/a.dds");
    trace.File("textures/a.dds");
    trace.File("stage/b.fpk");
    const unsigned entity = trace.Intern("ent/door.zelk2");
    trace.Prop(entity, "Door", "locked");
    trace.Prop(entity, "Door", "locked");
    // Six calls so far give four lines: each repeat of a.dds and of the locked Door is dropped.
    trace.Prop(12345, "Door", "open");  // unknown index: empty file field
    // The line is visible at once (flushed per line).
    EXPECT_EQ(test::SplitLines(test::ReadFileText(dir / "data_trace_99.txt")).size(), 4u);
  }
  const auto lines = test::SplitLines(test::ReadFileText(dir / "data_trace_99.txt"));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "file\ttextures/a.dds");
  EXPECT_EQ(lines[1], "file\tstage/b.fpk");
  EXPECT_EQ(lines[2], "prop\tent/door.zelk2\tDoor\tlocked");
  EXPECT_EQ(lines[3], "prop\t\tDoor\topen");
}

TEST(DataTrace, SuccessiveRunsAppend) {
  test::ScratchDir dir;
  for (int run = 0; run < 2; ++run) {
    // A new trace has no memory of lines from the run before, so "x" is written again, and opening
    // keeps what the file already holds.
    DataTrace trace;
    ASSERT_TRUE(trace.Open((dir / "trace.txt").string(), 1));
    trace.File("x");
  }
  EXPECT_EQ(test::ReadFileText(dir / "trace.txt"), "file\tx\nfile\tx\n");
}

TEST(DataTrace, InternGivesStableIndicesAndZeroWhenOff) {
  DataTrace off;
  EXPECT_EQ(off.Intern("a"), 0u);
  EXPECT_EQ(off.Intern("b"), 0u);
  off.File("nothing happens");
  EXPECT_FALSE(off.IsOpen());

  test::ScratchDir dir;
  DataTrace on;
  ASSERT_TRUE(on.Open((dir / "t.txt").string(), 1));
  // Zero is also the first real index, so a zero from Intern can't tell whether the trace is on;
  // IsOpen can.
  EXPECT_EQ(on.Intern("a"), 0u);
  EXPECT_EQ(on.Intern("b"), 1u);
  EXPECT_EQ(on.Intern("a"), 0u);
}

TEST(DataTrace, UnopenableOrEmptySettingLeavesItOff) {
  test::ScratchDir dir;
  DataTrace trace;
  // The folder "missing" is not there, and Open fails instead of creating it.
  EXPECT_FALSE(trace.Open((dir / "missing" / "t.txt").string(), 1));
  EXPECT_FALSE(trace.IsOpen());
  EXPECT_FALSE(trace.Open("", 1));
  trace.File("x");
  trace.Prop(0, "a", "b");
}

TEST(DataTrace, ProcessTraceIsOffWithoutTheVariable) {
  // The off state can be checked only when the environment leaves the process-wide trace unset.
  if (std::getenv("HV_DATA_TRACE") != nullptr) GTEST_SKIP() << "HV_DATA_TRACE is set";
  EXPECT_FALSE(DataTraceEnabled());
  EXPECT_EQ(DataTraceIntern("a"), 0u);
  EXPECT_EQ(DataTraceIntern("b"), 0u);
  DataTraceFile("a");
  DataTraceProp(0, "c", "p");
  WriteDataTraceLine("line");
}

TEST(DataTrace, ConcurrentWritersWriteEachLineOnceAndWhole) {
  test::ScratchDir dir;
  DataTrace trace;
  ASSERT_TRUE(trace.Open((dir / "t.txt").string(), 1));
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&trace, t] {
      for (int i = 0; i < 200; ++i) {
        trace.File("file_" + std::to_string(i));
        const unsigned index = trace.Intern("entity_" + std::to_string(i % 10));
        trace.Prop(index, "Class" + std::to_string(t % 2), "prop");
      }
    });
  }
  for (auto& th : threads) th.join();
  const auto lines = test::SplitLines(test::ReadFileText(dir / "t.txt"));
  // Eight threads repeat the same 200 file names, giving 200 lines. Ten entities (i % 10) times
  // two classes (t % 2) add 20, so 3200 calls leave 220 lines.
  EXPECT_EQ(lines.size(), 200u + 10u * 2u);
  std::set<std::string> unique(lines.begin(), lines.end());
  EXPECT_EQ(unique.size(), lines.size());
  for (const auto& line : lines) {
    EXPECT_TRUE(line.rfind("file\tfile_", 0) == 0 || line.rfind("prop\tentity_", 0) == 0) << line;
  }
}

}  // namespace
}  // namespace hv

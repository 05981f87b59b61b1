// A long log line whose allocation fails: operator new calls the new-handler,
// whose memory report logs a line of its own on the same thread, from inside
// LogLine. The report must be written, not wait for a lock LogLine holds.
#include <cstdint>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "core/log.h"
#include "core/memory_watch.h"
#include "support/common/scratch.h"
#include "failing_new.h"

namespace hv {
namespace {

TEST(LogAllocation, ALongLineWhoseAllocationFailsLetsTheMemoryReportThrough) {
  test::ScratchDir dir;
  OpenLog(dir / "hv.log");
  const std::string text(2000, 'z');  // past the line's stack buffer
  InstallAllocationFailureReport();
  test::FailAllocationsFrom(1024);
  EXPECT_THROW(LogLine(kLogInfo, text), std::bad_alloc);
  test::FailAllocationsFrom(SIZE_MAX);
  EXPECT_EQ(std::get_new_handler(), nullptr);  // the report ran and took itself off

  LogLine(kLogInfo, text);  // with memory back the same line is written whole
  const auto lines = test::SplitLines(test::ReadFileText(dir / "hv.log"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("error memory: allocation failed (0 bytes)"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1].substr(lines[1].size() - text.size()), text);
  OpenLog(dir / "missing-folder" / "x.log");  // closes the file before the folder goes
}

}  // namespace
}  // namespace hv

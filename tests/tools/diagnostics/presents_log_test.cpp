// The presentation timing log: its files and their rotation, the columns of
// the queued and displayed rows, the display-timing line, and a file that
// cannot be made. The context is a plain record here: the log reads only
// its swapchain number, present mode and display-timing flag.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "tools/diagnostics/lamp_diagnostics.h"

namespace hv {
namespace {

using test::LogCapture;
using test::ReadFileText;
using test::ScratchDir;

// Twelve columns. A queued row leaves the last three empty, a displayed row the six from sequence
// to result.
const std::string kHeader =
    "event,present_id,swapchain,sequence,kind,image,present_mode,submit_seconds,result,actual_ns,earliest_ns,"
    "margin_ns\n";

// Keeps empty fields, which the column counts below depend on: "a,,b" gives three parts, and text
// ending in the separator gives a last empty part.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

TEST(PresentsLog, FirstPresentationOpensTheLogAndSaysDisplayTimingIsUnavailable) {
  ScratchDir dir;
  LogCapture log;
  vk::Context context;
  context.swapchainNumber = 3;
  context.presentMode = VK_PRESENT_MODE_MAILBOX_KHR;
  LampDiagnostics recorder(dir.path(), true);
  // Present ID 1, image 2, submitted at 1.25 seconds with result 0. The swapchain number and
  // present mode come from the context.
  recorder.LogQueuedPresent(context, 1, 2, "rendered", 1.25, 0);
  // From here on the row takes its sequence from the current samples: the first row has 0, the
  // next one 41.
  recorder.mutableSamples().count = 12;
  recorder.mutableSamples().sequence = 41;
  // A present that returned an error is logged as well, with its result written as the plain
  // number.
  recorder.LogQueuedPresent(context, 2, 0, "generated", 1.5, -1000001004);
  // The logs are closed before the file is read, so rows still held in a buffer are not missed.
  recorder.CloseLogs();
  EXPECT_EQ(log.Lines("info"),
            std::vector<std::string>{
                "lamp diagnostics: display timing unavailable; presentation IDs are paired with scene frames"});
  const std::vector<std::string> lines = Split(ReadFileText(dir / "presents-0.csv"), '\n');
  // The header, two rows and the empty part after the last newline.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0] + "\n", kHeader);
  EXPECT_EQ(lines[1], "queued,1,3,0,rendered,2,1,1.250000,0,,,") << "no regions: sequence 0";
  EXPECT_EQ(lines[2], "queued,2,3,41,generated,0,1,1.500000,-1000001004,,,");
  EXPECT_EQ(Split(lines[1], ',').size(), 12u);
  EXPECT_EQ(lines[3], "");
}

TEST(PresentsLog, DisplayedRowsFillTheirFiveColumnsWithTheCurrentSwapchain) {
  ScratchDir dir;
  LogCapture log;
  vk::Context context;
  context.displayTimingExt = true;
  context.swapchainNumber = 1;
  LampDiagnostics recorder(dir.path(), false);
  recorder.LogQueuedPresent(context, 1, 0, "rendered", 0.5, 0);
  // The displayed row must show 2 although present 1 was queued under swapchain 1: the number is
  // read from the context at the time of the report, not looked up by present ID.
  context.swapchainNumber = 2;  // remade since the present was queued
  VkPastPresentationTimingGOOGLE timing{};
  timing.presentID = 1;
  timing.actualPresentTime = 123456789012ull;
  timing.earliestPresentTime = 123456000000ull;
  timing.presentMargin = 250000;
  // The timing for present 1 goes into the same file as its queued row, and the shared present ID
  // is what joins the two.
  recorder.PastPresentation(context, timing);
  recorder.CloseLogs();
  EXPECT_TRUE(log.Contains("lamp diagnostics: display timing available;")) << log.Text();
  const std::vector<std::string> lines = Split(ReadFileText(dir / "presents-0.csv"), '\n');
  ASSERT_EQ(lines.size(), 4u);
  const std::vector<std::string> fields = Split(lines[2], ',');
  ASSERT_EQ(fields.size(), 12u) << lines[2];
  // Event, ID and swapchain are filled, six columns stay empty, and the three timing values
  // follow.
  const std::vector<std::string> expected = {"displayed", "1", "2", "", "", "", "", "", "", "123456789012",
                                             "123456000000", "250000"};
  EXPECT_EQ(fields, expected);
}

// Generations of 4096 presentations: 1 opens presents-0, 4097 presents-1,
// 8193 presents-2 and 12289 presents-1 again, truncated.
TEST(PresentsLog, EveryBlockOf4096PresentationsOpensTheNextFile) {
  ScratchDir dir;
  LogCapture log;
  vk::Context context;
  LampDiagnostics recorder(dir.path(), false);
  // The block is (id - 1) / 4096: ID 4096 gives 0, 4097 gives 1 and 12289 gives 3. The first file
  // is not reused, so the start of a run survives while later blocks take turns in the other two.
  for (std::uint32_t id = 1; id <= 12290; ++id) recorder.LogQueuedPresent(context, id, 0, "rendered", 0.0, 0);
  recorder.CloseLogs();
  const auto rows = [&](const char* name) { return Split(ReadFileText(dir / name), '\n'); };
  const std::vector<std::string> first = rows("presents-0.csv");
  // 4096 rows, the header and the empty part after the last newline.
  ASSERT_EQ(first.size(), 4096u + 2u);
  EXPECT_EQ(first[0] + "\n", kHeader);
  EXPECT_EQ(first[1].rfind("queued,1,", 0), 0u);
  EXPECT_EQ(first[4096].rfind("queued,4096,", 0), 0u);
  const std::vector<std::string> second = rows("presents-1.csv");
  // The rows from 4097 to 8192 are gone, because reopening for block 3 truncated the file.
  ASSERT_EQ(second.size(), 4u) << "12289 and 12290 only";
  EXPECT_EQ(second[0] + "\n", kHeader);
  EXPECT_EQ(second[1].rfind("queued,12289,", 0), 0u);
  const std::vector<std::string> third = rows("presents-2.csv");
  ASSERT_EQ(third.size(), 4096u + 2u);
  EXPECT_EQ(third[1].rfind("queued,8193,", 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir / "presents-3.csv"));
  EXPECT_EQ(log.Lines("info").size(), 1u) << "the display-timing line comes once";
}

// A presents file that cannot be made drops its rows; the sample logs and
// their readback are untouched, and the next block tries again.
TEST(PresentsLog, AFileThatCannotBeOpenedDropsRowsWithoutTouchingTheReadback) {
  ScratchDir dir;
  LogCapture log;
  vk::Context context;
  // A folder with the log's name makes opening the file fail.
  std::filesystem::create_directory(dir / "presents-0.csv");
  LampDiagnostics recorder(dir.path(), false);
  recorder.LogQueuedPresent(context, 1, 0, "rendered", 0.0, 0);
  VkPastPresentationTimingGOOGLE timing{};
  recorder.LogDisplayedPresent(context, timing);
  // A second row in the same block is dropped in the same quiet way.
  recorder.LogQueuedPresent(context, 2, 0, "rendered", 0.0, 0);
  EXPECT_FALSE(recorder.readbackDisabled());
  // Rotates the sample logs, which have a generation of their own. It must still be 0 afterwards,
  // unaffected by the failed presents file.
  recorder.RotateLogs(1);
  EXPECT_EQ(recorder.openGeneration(), 0);
  // ID 4097 starts block 1, whose file name is free, so logging resumes.
  recorder.LogQueuedPresent(context, 4097, 0, "rendered", 0.0, 0);
  recorder.CloseLogs();
  EXPECT_TRUE(std::filesystem::is_directory(dir / "presents-0.csv"));
  // The context was left at its defaults, which show here as swapchain 0 and present mode 2. The
  // header comes first although the earlier file never opened.
  EXPECT_EQ(ReadFileText(dir / "presents-1.csv"), kHeader + "queued,4097,0,0,rendered,0,2,0.000000,0,,,\n");
  EXPECT_TRUE(log.Lines("warn").empty()) << log.Text();
}

}  // namespace
}  // namespace hv

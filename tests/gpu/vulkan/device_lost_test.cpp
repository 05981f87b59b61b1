// The device-lost report: nothing for other results; for a lost device the
// report's lines, the fatal line and exit code 3 (in child processes).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gpu/vulkan/context.h"
#include "support/gpu/log_capture.h"
#include "support/vulkan/vulkan_context.h"

namespace hv::vk {
namespace {

using ::testing::IsEmpty;

// Runs on a Context that was never created, with one capture open across all four calls, so a
// single stray line for any of these results fails the check after the loop.
TEST(DeviceLost, OtherResultsAreNotReported) {
  Context c;
  test::LogCapture log;
  for (VkResult r : {VK_SUCCESS, VK_TIMEOUT, VK_ERROR_OUT_OF_DEVICE_MEMORY, VK_ERROR_SURFACE_LOST_KHR}) {
    c.ReportDeviceLost(r, "frame submit");
  }
  EXPECT_THAT(log.Lines(), IsEmpty());
}

// EXPECT_EXIT runs the braces in a child process and checks both its exit code and its stderr. The
// place passed in has to show up twice, in the first line and again in brackets in the fatal line.
TEST(DeviceLostDeathTest, ReportsAndEndsWithExitCodeThree) {
  // The threadsafe style starts the test binary anew for the child instead of only forking, so
  // threads already running in the parent can't leave locks held in it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Context c;
        c.ReportDeviceLost(VK_ERROR_DEVICE_LOST, "HV_TEST_CRASH");
      },
      ::testing::ExitedWithCode(3),
      "error vulkan: device lost at HV_TEST_CRASH\n"
      "\\[ *[0-9.]+\\] error fatal: the graphics device was lost \\(HV_TEST_CRASH\\)\\. The GPU driver stopped or "
      "reset the device: a driver timeout, an unstable overclock or a fault in a pass\\.\n"
      ".*exit: code 3");
}

// The pattern joins the first line to the fatal line with a bare newline, so a fault or checkpoint
// line between them would fail the match. A context that can't be created ends the child with code
// 1, which can't pass for the expected 3.
TEST(DeviceLostDeathTest, DeviceWithoutFaultReportsOrCheckpointsLogsOnlyTheFirstLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        test::TestContext t;
        if (!t.Create()) std::_Exit(1);
        t.context.ReportDeviceLost(VK_ERROR_DEVICE_LOST, "frame fence wait");
      },
      ::testing::ExitedWithCode(3),
      "error vulkan: device lost at frame fence wait\n\\[ *[0-9.]+\\] error fatal: the graphics device was lost "
      "\\(frame fence wait\\)");
}

// Codes 0 to 6 have their own text and 7, the first past them, takes the fallback.
TEST(DeviceFaultTexts, AddressKindsAndDataFileName) {
  EXPECT_STREQ(FaultAddressTypeName(0), "none");
  EXPECT_STREQ(FaultAddressTypeName(1), "read of an invalid address");
  EXPECT_STREQ(FaultAddressTypeName(2), "write to an invalid address");
  EXPECT_STREQ(FaultAddressTypeName(3), "execution of an invalid address");
  EXPECT_STREQ(FaultAddressTypeName(4), "instruction pointer (unknown)");
  EXPECT_STREQ(FaultAddressTypeName(5), "instruction pointer (invalid)");
  EXPECT_STREQ(FaultAddressTypeName(6), "instruction pointer at the fault");
  EXPECT_STREQ(FaultAddressTypeName(7), "unknown kind");
  std::tm t{};
  t.tm_year = 2024 - 1900;
  // Months count from 0 in std::tm, so 2 is March and prints as 03.
  t.tm_mon = 2;
  t.tm_mday = 9;
  t.tm_hour = 7;
  t.tm_min = 5;
  t.tm_sec = 3;
  EXPECT_EQ(FaultDataFileName("dev", t), "hv-gpu-fault-dev-20240309-070503.bin");
}

}  // namespace
}  // namespace hv::vk

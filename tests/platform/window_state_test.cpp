#include "platform/window_state.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

TEST(WindowState, NullWindowAndNoFocus) {
  EXPECT_FALSE(IsForegroundWindow(nullptr));
  EXPECT_FALSE(BringWindowToFront(nullptr));
  FillWindowBlack(nullptr);
  // Without a video subsystem no window of ours can have the focus.
  EXPECT_FALSE(IsOwnProcessInForeground());
  const ForegroundWindowInfo info = QueryForegroundWindow(true);
  EXPECT_EQ(info.window, nullptr);
  EXPECT_EQ(info.processId, 0u);
  EXPECT_TRUE(info.title.empty());
  EXPECT_TRUE(info.executableName.empty());
  EXPECT_TRUE(AllowForegroundSwitch(0));
}

TEST(WindowState, WindowsHdrIsNotAvailable) {
  EXPECT_FALSE(WindowsHdrSupported(nullptr));
  EXPECT_FALSE(SetWindowsHdr(nullptr, true));
  EXPECT_EQ(IsOutputInHdr(nullptr), std::nullopt);
  OutputHdrInfo info;
  info.hdrActive = true;
  info.maxLuminanceNits = 600.0f;
  info.minLuminanceNits = 0.5f;
  info.found = true;
  QueryOutputHdr(nullptr, info);
  EXPECT_FALSE(info.found);
  // The value fields keep what the caller put in.
  EXPECT_TRUE(info.hdrActive);
  EXPECT_EQ(info.maxLuminanceNits, 600.0f);
  EXPECT_EQ(info.minLuminanceNits, 0.5f);
  EXPECT_EQ(kNotAvailableOnThisSystem, "not available on this system");
}

}  // namespace
}  // namespace hv

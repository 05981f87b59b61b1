/*
 * Checks that pad locks are kept per table letter and reason, and that a table's mask joins the
 * masks of its reasons bit by bit.
 */
#include "game/stages/pad_locks.h"

#include <gtest/gtest.h>

namespace hv::game {
namespace {

// Masks 1 and 3 share bit 0; clearing the first leaves 3, not 2.
TEST(PadLocksTest, TwoOwnersOfOneBitEachReleaseOnlyTheirOwn) {
  PadLocks locks;
  locks.Set('B', "SetDisableLeftStick", 1);
  locks.Set('B', "SurvivalWake", 3);
  locks.Clear('B', "SetDisableLeftStick");
  EXPECT_EQ(locks.Mask('B'), 3);
  locks.Clear('B', "SurvivalWake");
  EXPECT_EQ(locks.Mask('B'), 0);
  locks.Clear('B', "SurvivalWake");  // absent: nothing
  EXPECT_EQ(locks.Mask('B'), 0);
}

// The result is 4, not 1 | 4 = 5, and the reason is listed once.
TEST(PadLocksTest, SettingAReasonAgainReplacesItsMask) {
  PadLocks locks;
  locks.Set('A', "Survival", 1);
  locks.Set('A', "Survival", 4);
  EXPECT_EQ(locks.Mask('A'), 4);
  EXPECT_EQ(locks.Describe(), "Survival ");
}

// -1 has all bits set, so joining 1 to it still gives -1.
TEST(PadLocksTest, MaskExceptLeavesTheNamedReasonOut) {
  PadLocks locks;
  locks.Set('B', "Demo", -1);
  EXPECT_EQ(locks.MaskExcept('B', "Demo"), 0);
  locks.Set('B', "SetDisableLeftStick", 1);
  EXPECT_EQ(locks.MaskExcept('B', "Demo"), 1);
  EXPECT_EQ(locks.Mask('B'), -1);
}

// Order follows table letter, then reason name, not the order of the Set calls.
TEST(PadLocksTest, DescribeListsTheTablesInOrderWithATrailingSpace) {
  PadLocks locks;
  EXPECT_EQ(locks.Describe(), "");
  for (const char table : {'C', 'B', 'A'}) locks.Set(table, "Demo", -1);
  EXPECT_EQ(locks.Describe(), "Demo Demo Demo ");
  locks.Set('A', "Beta", 1);
  locks.Set('C', "Alpha", 1);
  EXPECT_EQ(locks.Describe(), "Beta Demo Demo Alpha Demo ");
}

}  // namespace
}  // namespace hv::game

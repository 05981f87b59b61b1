// The street's obstacle footprints.
#include <gtest/gtest.h>

#include "game/stages/street_footprints.h"

namespace hv::game {
namespace {

TEST(StreetFootprints, TenRowsEachHoldingItsCentre) {
  ASSERT_EQ(BlockedAreas().size(), 10u);
  for (const BlockedArea& a : BlockedAreas()) EXPECT_TRUE(a.Contains(a.centreX, a.centreZ)) << a.centreX;
  // Row 0 and row 9 as the table gives them.
  EXPECT_FLOAT_EQ(BlockedAreas()[0].centreZ, 98.931f);
  EXPECT_FLOAT_EQ(BlockedAreas()[9].halfWidth, 0.74f);
}

// Row 8 is axis-aligned (across = x, along = z): its edges are exact.
TEST(StreetFootprints, PointsOnAnEdgeAreOutside) {
  const BlockedArea& a = BlockedAreas()[8];  // centre (6.6, 28.5), half width 0.5, along -0.5..0.5
  struct Case {
    float x, z;
    bool inside;
  };
  for (const Case& c : {Case{6.6f + 0.5f, 28.5f, false}, Case{6.6f - 0.5f, 28.5f, false},
                        Case{6.6f, 28.5f + 0.5f, false}, Case{6.6f, 28.5f - 0.5f, false},
                        Case{6.6f + 0.49f, 28.5f + 0.49f, true}, Case{6.6f, 30.0f, false}}) {
    EXPECT_EQ(a.Contains(c.x, c.z), c.inside) << c.x << " " << c.z;
  }
}

// A turned car: a point along its length is inside, one beside it is not.
TEST(StreetFootprints, ATurnedFootprintFollowsItsAxis) {
  const BlockedArea& a = BlockedAreas()[4];  // across (-0.966, -0.259)
  const float bx = -a.axisZ, bz = a.axisX;   // along axis
  EXPECT_TRUE(a.Contains(a.centreX + 2.7f * bx, a.centreZ + 2.7f * bz));
  EXPECT_FALSE(a.Contains(a.centreX + 2.9f * bx, a.centreZ + 2.9f * bz));
  EXPECT_FALSE(a.Contains(a.centreX + 1.4f * a.axisX, a.centreZ + 1.4f * a.axisZ));
}

}  // namespace
}  // namespace hv::game

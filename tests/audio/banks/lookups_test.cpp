// The look-ups the sound engine asks of the bank records: properties and
// ranges by id (the first entry counts), state properties, attenuation curve
// slots and state-group transition times.
#include <gtest/gtest.h>

#include <vector>

#include "audio/banks/bank.h"
#include "audio/banks/prop_list.h"
#include "audio/banks/structure_objects.h"

namespace {

using namespace hv::audio;

// Id 5 is stored twice, as 60 and 70, and the earlier entry wins.
TEST(PropList, FirstEntryOfAnIdOrTheFallback) {
  const std::vector<PropValue> props = {{5, 60.0f}, {13, 25.0f}, {5, 70.0f}};
  const PropList list{props};
  ASSERT_NE(list.Find(5), nullptr);
  EXPECT_EQ(*list.Find(5), 60.0f);
  // Comparing addresses shows that the list points into the caller's vector instead of copying it,
  // so props has to outlive the list and the pointers Find returns.
  EXPECT_EQ(list.Find(5), &props[0].value);
  EXPECT_EQ(list.Find(6), nullptr);
  EXPECT_EQ(list.Get(13, 1.0f), 25.0f);
  EXPECT_EQ(list.Get(6, 50.0f), 50.0f);
  EXPECT_EQ(PropList{}.Get(5, -1.0f), -1.0f);

  const std::vector<PropRange> ranges = {{14, 1.0f, 2.0f}, {14, 3.0f, 4.0f}};
  const RangedPropList ranged{ranges};
  EXPECT_EQ(ranged.Find(14), &ranges[0]);
  EXPECT_EQ(ranged.Find(15), nullptr);
}

TEST(StateObject, FindPropByItsWideId) {
  StateObject state;
  state.props = {{0, -6.0f}, {22, 3.0f}, {0, -9.0f}};
  ASSERT_NE(state.FindProp(0), nullptr);
  EXPECT_EQ(*state.FindProp(0), -6.0f);
  EXPECT_EQ(*state.FindProp(22), 3.0f);
  EXPECT_EQ(state.FindProp(2), nullptr);
  // Cut to one byte, 0x100 would be 0 and match the first entry. A null answer means the whole id
  // is compared.
  EXPECT_EQ(state.FindProp(0x100), nullptr);
}

TEST(AttenuationObject, CurveAtFollowsTheSlotTable) {
  AttenuationObject att;
  att.curves.resize(2);
  att.curveIndices = {1, 0xFF, 0, 2, 0x80};  // 0xFF is -1, 0x80 is -128
  struct Case {
    std::uint32_t slot;
    const AttenuationCurve* curve;
  };
  // The expected pointers go into att.curves, so that vector must not be resized after this line.
  // Slot 0 holds 1 and gives curves[1]. Slot 3 holds 2, one past the two curves, and gives null
  // like the negative entries. Slots 5 and 0xFFFFFFFF lie outside the five-entry table.
  const Case cases[] = {{0, &att.curves[1]}, {1, nullptr}, {2, &att.curves[0]},  {3, nullptr},
                        {4, nullptr},        {5, nullptr}, {0xFFFFFFFF, nullptr}};
  for (const Case& c : cases) EXPECT_EQ(att.CurveAt(c.slot), c.curve) << c.slot;
}

TEST(StateGroupSettings, TransitionTimeOfTheFirstMatchOrTheDefault) {
  StateGroupSettings group;
  group.defaultTransitionTime = 500;
  // The pair is ordered, so (1, 2) and (2, 1) have times of their own, and the second (1, 2) entry
  // is never reached.
  group.transitions = {{1, 2, 100}, {2, 1, 200}, {1, 2, 300}};
  EXPECT_EQ(group.TransitionTime(1, 2), 100u);
  EXPECT_EQ(group.TransitionTime(2, 1), 200u);
  EXPECT_EQ(group.TransitionTime(1, 3), 500u);
  EXPECT_EQ(group.TransitionTime(0, 0), 500u);
}

}  // namespace

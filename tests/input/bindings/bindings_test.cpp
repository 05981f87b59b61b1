// The binding table: its defaults, rebinding with the swap inside a group,
// the hv.ini texts both ways, and the key names that prompts show.
#include "input/bindings/bindings.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/common/log_capture.h"

namespace hv {
namespace {

class BindingsTest : public testing::Test {
 protected:
  void SetUp() override { ResetBindings(); }
  void TearDown() override { ResetBindings(); }
  static Binding Primary(std::uint8_t action) { return *FindBinding(action, false); }
};

TEST_F(BindingsTest, DefaultsHoldFiftyTwoEntriesWithFastWalkFifth) {
  const auto& table = Bindings();
  ASSERT_EQ(table.size(), 52u);
  EXPECT_EQ(table[4], (Binding{17, 225, 0}));
  EXPECT_EQ(table[5], (Binding{17, 229, 0}));
  EXPECT_EQ(Primary(action::kAct), (Binding{9, 0, 1}));
  EXPECT_EQ(*FindBinding(action::kAct, true), (Binding{9, 40, 0}));
  EXPECT_EQ(Primary(action::kZoom), (Binding{8, 0, 3}));
  EXPECT_FALSE(FindBinding(46, false).has_value());
}

TEST_F(BindingsTest, RebindingSwapsInsideTheGroupOnly) {
  ASSERT_TRUE(Rebind(action::kWalkForward, 22, 0));  // S
  EXPECT_EQ(Primary(action::kWalkForward).scancode, 22);
  EXPECT_EQ(Primary(action::kWalkBack).scancode, 26) << "walk_back takes W";

  ResetBindings();
  ASSERT_TRUE(Rebind(41, 22, 0));  // survival_use to S: another group
  EXPECT_EQ(Primary(action::kWalkBack).scancode, 22);

  ResetBindings();
  ASSERT_TRUE(Rebind(action::kZoom, 0, 1));  // zoom to the left mouse button
  EXPECT_EQ(Primary(action::kAct), (Binding{9, 0, 3})) << "act takes the right button";

  ResetBindings();
  const std::vector<Binding> before = Bindings();
  EXPECT_FALSE(Rebind(action::kAct, 41, 0));  // Escape
  EXPECT_FALSE(Rebind(action::kAct, 0, 0));   // nothing
  EXPECT_FALSE(Rebind(action::kAct, 8, 2));   // a key and a button
  EXPECT_FALSE(Rebind(46, 8, 0));             // no such action
  EXPECT_EQ(Bindings(), before);
}

// Act's further default keys are in group 0 too: another action rebound to
// one of them takes it from act alone, and act keeps its other entries.
TEST_F(BindingsTest, RebindingToAnotherActionsFurtherKeyTakesItFromThatAction) {
  struct Case {
    std::uint8_t action;
    std::uint16_t scancode;
    const char* what;
  };
  const Case cases[] = {{action::kWalkForward, 44, "walk_forward to Space"},
                        {action::kWalkLeft, 8, "walk_left to E"},
                        {action::kZoom, 40, "zoom to Return"}};
  for (const Case& c : cases) {
    ResetBindings();
    ASSERT_TRUE(Rebind(c.action, c.scancode, 0)) << c.what;
    EXPECT_EQ(Primary(c.action).scancode, c.scancode) << c.what;
    int actEntries = 0;
    for (const Binding& b : Bindings()) {
      actEntries += b.action == action::kAct;
      const bool otherOfGroup = b.action != c.action && (b.action <= action::kWalkRight || b.action == action::kZoom ||
                                                         b.action == action::kAct);
      EXPECT_FALSE(otherOfGroup && b.scancode == c.scancode) << c.what << ": action " << int{b.action} << " too";
    }
    EXPECT_EQ(Primary(action::kAct), (Binding{9, 0, 1})) << c.what;
    EXPECT_EQ(actEntries, 3) << c.what;
    // Confirm is in no group and survival_use in the other one: both keep their keys.
    EXPECT_EQ(std::count(Bindings().begin(), Bindings().end(), Binding{action::kConfirm, c.scancode, 0}), 1) << c.what;
    EXPECT_EQ(Primary(41).scancode, 8) << c.what;
    // What the next start replays gives the same table.
    const std::vector<Binding> now = Bindings();
    LoadBindings(SaveBindings());
    EXPECT_EQ(Bindings(), now) << c.what;
  }
}

// A further key taken by another action comes back to act once no action of
// the group holds it, in the session as at the next start: after any rebinding
// the table is the one the saved [keys] lines load.
TEST_F(BindingsTest, AFurtherKeyComesBackOnceFreeAndTheTableIsWhatTheSavedLinesLoad) {
  struct Step {
    std::uint8_t action;
    std::uint16_t scancode;
    std::uint8_t mouse;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<Binding> act;  // act's entries afterwards, in order
  };
  const Binding mouse1{9, 0, 1}, ret{9, 40, 0}, e{9, 8, 0}, space{9, 44, 0};
  const Case cases[] = {
      {"walk_forward to Return and back to W", {{0, 40, 0}, {0, 26, 0}}, {mouse1, ret, e, space}},
      {"zoom to E and back to the right button", {{8, 8, 0}, {8, 0, 3}}, {mouse1, ret, e, space}},
      {"walk_left to Space, then walk_left to Return", {{2, 44, 0}, {2, 40, 0}}, {mouse1, e, space}},
      {"walk_forward to Space, walk_back takes it by the swap",
       {{0, 44, 0}, {1, 44, 0}, {0, 26, 0}},
       {mouse1, ret, e}},
      {"walk_forward to Return, then act to Return itself",
       {{0, 40, 0}, {9, 40, 0}},
       {{9, 40, 0}, ret, e, space}},
      {"zoom to Return, walk_right to Return by the swap, both back",
       {{8, 40, 0}, {3, 40, 0}, {3, 7, 0}, {8, 0, 3}},
       {mouse1, ret, e, space}},
  };
  for (const Case& c : cases) {
    ResetBindings();
    for (const Step& s : c.steps) ASSERT_TRUE(Rebind(s.action, s.scancode, s.mouse)) << c.what;
    std::vector<Binding> act;
    for (const Binding& b : Bindings()) {
      if (b.action == action::kAct) act.push_back(b);
    }
    EXPECT_EQ(act, c.act) << c.what;
    EXPECT_EQ(std::count(Bindings().begin(), Bindings().end(), Binding{action::kConfirm, 40, 0}), 1) << c.what;
    const std::vector<Binding> now = Bindings();
    LoadBindings(SaveBindings());
    EXPECT_EQ(Bindings(), now) << c.what;
  }
  ResetBindings();
  ASSERT_TRUE(Rebind(action::kWalkForward, 40, 0));
  ASSERT_TRUE(Rebind(action::kWalkForward, 26, 0));
  EXPECT_TRUE(SaveBindings().empty());
  EXPECT_EQ(Bindings().size(), 52u) << "every default entry is back";
}

// Keys SDL gives no name (the ISO key beside left Shift, International1,
// Lang1) or a name that reads back as another key (Return2 is "Return", 40)
// are bound and come back as the same key after a save and a load.
TEST_F(BindingsTest, KeysWithoutAFaithfulNameBindAndSurviveARestart) {
  for (const std::uint16_t scancode : {100, 135, 144, 158}) {
    ResetBindings();
    EXPECT_TRUE(Rebind(action::kWalkForward, scancode, 0)) << scancode;
    const std::map<std::string, std::string> saved = SaveBindings();
    ResetBindings();
    LoadBindings(saved);
    EXPECT_EQ(Primary(action::kWalkForward).scancode, scancode)
        << scancode << " saved as " << (saved.contains("walk_forward") ? saved.at("walk_forward") : "nothing");
  }
  for (const char* text : {"key:#0", "key:#99999", "key:#x", "key:#40 ", "key:#-5", "key:#512"}) {
    EXPECT_FALSE(ParseBindingString(text).has_value()) << text;
  }
  EXPECT_EQ(ParseBindingString("key:#511"), (std::pair<std::uint16_t, std::uint8_t>{511, 0}));
  // "#" alone is SDL's own name of the non-US '#' key, and stays that key.
  EXPECT_EQ(BindingString({0, 50, 0}), "key:#");
  EXPECT_EQ(ParseBindingString("key:#"), (std::pair<std::uint16_t, std::uint8_t>{50, 0}));
}

TEST_F(BindingsTest, TextsBothWaysAndWhatLoadSkips) {
  EXPECT_EQ(BindingString({0, 26, 0}), "key:W");
  EXPECT_EQ(BindingString({0, 0, 4}), "mouse:4");
  EXPECT_EQ(BindingString({0, 0, 0}), "");
  struct Case {
    const char* text;
    bool ok;
    std::uint16_t scancode;
    std::uint8_t mouse;
  };
  const Case cases[] = {{"key:W", true, 26, 0},     {"mouse:5", true, 0, 5},  {"mouse:6", false, 0, 0},
                        {"mouse:12", false, 0, 0},  {"key:NoSuchKey", false, 0, 0}, {"W", false, 0, 0},
                        {"key:Left Shift", true, 225, 0}, {"", false, 0, 0}};
  for (const Case& c : cases) {
    const auto parsed = ParseBindingString(c.text);
    ASSERT_EQ(parsed.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(*parsed, (std::pair<std::uint16_t, std::uint8_t>{c.scancode, c.mouse})) << c.text;
    }
  }
  EXPECT_EQ(ActionFromName("survival_info"), std::optional<std::uint8_t>(45));
  EXPECT_FALSE(ActionFromName("pause").has_value());

  LoadBindings({{"walk_left", "mouse:6"}, {"walk_right", "key:Nope"}, {"pause", "key:P"}, {"act", "key:F"}});
  EXPECT_EQ(Primary(action::kWalkLeft).scancode, 4) << "the default A stays";
  EXPECT_EQ(Primary(action::kWalkRight).scancode, 7);
  EXPECT_EQ(Primary(action::kAct), (Binding{9, 9, 0}));
  EXPECT_EQ(SaveBindings(), (std::map<std::string, std::string>{{"act", "key:F"}}));
  // Act's other default entries keep working.
  int actEntries = 0;
  for (const Binding& b : Bindings()) actEntries += b.action == action::kAct;
  EXPECT_EQ(actEntries, 4);
}

// Lines of [keys] that bind nothing keep the defaults and are each said
// once, with the line and the reason; a line that binds says nothing.
TEST_F(BindingsTest, UnbindableKeysLinesAreEachLoggedOnce) {
  test::LogCapture log;
  LoadBindings({{"act", "banana"},
                {"walk_left", "key:NoSuchKey"},
                {"walk_back", "mouse:99"},
                {"walk_right", "key:Escape"},
                {"pause", "key:P"},
                {"zoom", "key:Z"}});
  EXPECT_EQ(Primary(action::kAct), (Binding{9, 0, 1}));
  EXPECT_EQ(Primary(action::kWalkLeft).scancode, 4);
  EXPECT_EQ(Primary(action::kWalkBack).scancode, 22);
  EXPECT_EQ(Primary(action::kWalkRight).scancode, 7);
  EXPECT_EQ(Primary(action::kZoom), (Binding{8, 29, 0}));
  const std::vector<std::string> warnings = log.Lines("warn");
  const char* const expected[] = {
      R"(keys: line "act = banana" in hv.ini ignored: a binding is key:<key name> or mouse:<1 to 5>)",
      R"(keys: line "pause = key:P" in hv.ini ignored: pause is not an action that can be bound)",
      R"(keys: line "walk_back = mouse:99" in hv.ini ignored: the mouse buttons are mouse:1 to mouse:5)",
      R"(keys: line "walk_left = key:NoSuchKey" in hv.ini ignored: no key is named NoSuchKey)",
      R"(keys: line "walk_right = key:Escape" in hv.ini ignored: that key cannot be bound)",
  };
  ASSERT_EQ(warnings.size(), std::size(expected)) << log.Text();
  for (std::size_t i = 0; i < warnings.size(); ++i) EXPECT_NE(warnings[i].find(expected[i]), std::string::npos) << warnings[i];
  // The skipped lines are not part of what the next save writes.
  EXPECT_EQ(SaveBindings(), (std::map<std::string, std::string>{{"zoom", "key:Z"}}));
}

TEST_F(BindingsTest, DisplayNames) {
  EXPECT_EQ(KeyDisplayName({0, 0, 1}), "Left mouse button");
  EXPECT_EQ(KeyDisplayName({0, 0, 7}), "Mouse button");
  EXPECT_EQ(KeyDisplayName({0, 88, 0}), "Enter");
  EXPECT_EQ(KeyDisplayName({0, 229, 0}), "Shift");
  EXPECT_EQ(KeyDisplayName({0, 78, 0}), "PgDn");
}

}  // namespace
}  // namespace hv

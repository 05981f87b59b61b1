#include "app/loop/game_keys.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

TEST(GameKeys, ActOnThePressEdgeOnly) {
  GameKeys keys;
  GameKeysInput in;
  in.keyboardOwned = true;
  in.modsLoaded = true;
  in.fDown = true;
  GameKeyActions a = keys.Frame(in);
  EXPECT_TRUE(a.flashlight);
  EXPECT_FALSE(a.inspector);
  a = keys.Frame(in);  // still held
  EXPECT_FALSE(a.flashlight);
  in.fDown = false;
  in.f8Down = true;
  a = keys.Frame(in);
  EXPECT_FALSE(a.flashlight);
  EXPECT_TRUE(a.inspector);
  in.f8Down = false;
  (void)keys.Frame(in);
  in.fDown = true;
  EXPECT_TRUE(keys.Frame(in).flashlight);  // pressed again
}

TEST(GameKeys, ConditionsOfEachKey) {
  struct Case {
    const char* what;
    bool owned, photo, mods;
    bool flashlight, inspector;
  };
  const Case cases[] = {
      {"all allowed", true, false, true, true, true},
      {"keyboard elsewhere", false, false, true, false, false},
      {"photo mode keeps the flashlight", true, true, true, false, true},
      {"no mods: no inspector", true, false, false, true, false},
  };
  for (const Case& c : cases) {
    GameKeys keys;
    GameKeysInput in{true, true, c.owned, c.photo, c.mods};
    const GameKeyActions a = keys.Frame(in);
    EXPECT_EQ(a.flashlight, c.flashlight) << c.what;
    EXPECT_EQ(a.inspector, c.inspector) << c.what;
  }
}

TEST(GameKeys, AKeyHeldWhileNotAllowedDoesNotActLater) {
  GameKeys keys;
  GameKeysInput in;
  in.fDown = true;
  in.modsLoaded = true;
  EXPECT_FALSE(keys.Frame(in).flashlight);  // the keyboard is elsewhere
  in.keyboardOwned = true;
  EXPECT_FALSE(keys.Frame(in).flashlight);  // still the same press
}

// The frame's flags as the session hands them over, through to the action.
TEST(GameKeys, FrameFlagsDecideWhetherFActs) {
  // F (the flashlight) waits while the game does not run; F8 (the mod
  // inspector) works over the pause and photo mode, wherever the keyboard
  // is the game keys'.
  struct Case {
    const char* what;
    bool focused, extras, paused, menu, photo;
    bool flashlight, inspector;
  };
  const Case cases[] = {
      {"playing", true, true, false, false, false, true, true},
      {"paused by the menu", true, true, true, true, false, false, true},
      {"paused by a script", true, true, true, false, false, false, true},
      {"menu fading out, game running", true, true, false, true, false, false, true},
      {"photo mode", true, true, true, false, true, false, true},
      {"window without focus", false, true, false, false, false, false, false},
      {"developer panels take the keys", true, false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    GameKeysFrame frame;
    frame.focused = c.focused;
    frame.extrasKeys = c.extras;
    frame.paused = c.paused;
    frame.menuOpen = c.menu;
    frame.photoMode = c.photo;
    frame.fDown = true;
    frame.f8Down = true;
    frame.modsLoaded = true;
    GameKeys keys;
    const GameKeyActions actions = keys.Frame(GameKeysInputFor(frame));
    EXPECT_EQ(actions.flashlight, c.flashlight) << c.what;
    EXPECT_EQ(actions.inspector, c.inspector) << c.what;
  }
}

// A press made while paused does not act when the menu closes with F held.
TEST(GameKeys, FHeldThroughThePauseDoesNotActAfterIt) {
  GameKeys keys;
  GameKeysFrame frame;
  frame.focused = frame.extrasKeys = true;
  frame.paused = frame.menuOpen = true;
  frame.fDown = true;
  EXPECT_FALSE(keys.Frame(GameKeysInputFor(frame)).flashlight);
  frame.paused = frame.menuOpen = false;
  EXPECT_FALSE(keys.Frame(GameKeysInputFor(frame)).flashlight);
  frame.fDown = false;
  (void)keys.Frame(GameKeysInputFor(frame));
  frame.fDown = true;
  EXPECT_TRUE(keys.Frame(GameKeysInputFor(frame)).flashlight);
}

}  // namespace
}  // namespace hv

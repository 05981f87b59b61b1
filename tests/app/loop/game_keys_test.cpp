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

}  // namespace
}  // namespace hv

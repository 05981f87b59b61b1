// The controller speaker route's upkeep over a scripted route: attempts every
// 2 s while wanted, one warning per new reason, and what closes the route.
#include "app/loop/controller_route.h"

#include <gtest/gtest.h>

#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "support/common/log_capture.h"

namespace hv {
namespace {

struct FakeRoute {
  std::vector<std::string> reasons = {"busy"};  // the answers of Open, the last repeats
  int opens = 0, closes = 0, flushes = 0;
  bool open = false;
  bool opensFine = false;  // Open succeeds
  // Kind() reports this only while the route is open and 0 otherwise. The tests get haptics with
  // kinds 2 and 3 but not with 1.
  int kind = 2;            // the kind an open route has
  bool alive = true;
  bool speakerPath = false;
  std::vector<std::pair<bool, std::string>> pathWishes;
  int writes = 0;
  bool writeWorks = true;
  std::string label = "DualSense Wireless Controller";
  // The answer is picked by the number of earlier calls, so with five reasons the third call
  // (opens is 2) gives the third one and a sixth call would repeat the fifth. The list must not be
  // empty, or size() - 1 wraps around. Failed tries count in opens too.
  bool Open(const ControllerPad*, std::string* error) {
    *error = opensFine ? "" : reasons[std::min<std::size_t>(static_cast<std::size_t>(opens), reasons.size() - 1)];
    ++opens;
    open = opensFine;
    return opensFine;
  }
  void Close() {
    ++closes;
    open = false;
  }
  bool IsOpen() const { return open; }
  bool IsAlive() const { return open && alive; }
  // No test here changes the pad while a route is open, so one fixed answer is enough.
  bool StillServes(const ControllerPad*) const { return false; }
  int Kind() const { return open ? kind : 0; }
  const std::string& Label() const { return label; }
  std::string LastError() const { return "device error"; }
  // Each wish is kept in order, so a test can check both how often the path was set and what was
  // asked last.
  void SetDualSenseAudioPath(bool toSpeaker, std::string_view main) {
    pathWishes.emplace_back(toSpeaker, std::string(main));
    speakerPath = toSpeaker;
  }
  bool SpeakerPathActive() const { return speakerPath; }
  void Flush() { ++flushes; }
  // A failing write is counted as well, which lets a test see that no second write follows it.
  bool WriteCapturedBlock(const audio::ControllerPcmBlock&, bool, bool, float, float) {
    ++writes;
    return writeWorks;
  }
};

// The sound system's controller taps as the drain uses them.
struct FakeSound {
  // Only the lengths of the event lists are kept; 0 means that the tap was given an empty list.
  std::size_t speakerEvents = 0, hapticEvents = 0;
  int blocks = 0;  // blocks waiting
  void SetControllerSpeakerEvents(std::span<const std::uint32_t> ids) { speakerEvents = ids.size(); }
  void SetControllerHapticsEvents(std::span<const std::uint32_t> ids) { hapticEvents = ids.size(); }
  // False ends the drain's loop. Only the frame count of the block is filled in, as FakeRoute
  // ignores the samples.
  bool PopControllerBlock(audio::ControllerPcmBlock& block) {
    if (blocks == 0) return false;
    --blocks;
    block.frames = 256;
    return true;
  }
};

// Inputs under which a route is wanted by the haptics alone, with the speaker setting left at its
// default. The tests start from here and change just what they are about.
ControllerRouteInputs DualSense() {
  ControllerRouteInputs in;
  in.pad = 7;
  in.padKind = 2;
  in.allowed = true;
  in.soundUp = true;
  in.haptics = true;
  return in;
}

// The tries fall on frames 0, 120, 240, 360 and 480: the first comes at once, and 120 frames of
// 16,666,667 ns are 2,000,000,040 ns, just past the pause. The last "busy" is logged again because
// a reason is compared with the one before it, not with all those seen so far.
TEST(ControllerRouteTest, FailingRouteIsTriedEveryTwoSecondsAndEachReasonLoggedOnce) {
  test::LogCapture log;
  FakeRoute route;
  route.reasons = {"busy", "busy", "gone", "gone", "busy"};
  ControllerRoute<FakeRoute> upkeep(route);
  ControllerRouteInputs in = DualSense();
  for (int frame = 0; frame < 600; ++frame) {  // 10 s at 60 frames a second
    in.nowNs = static_cast<std::uint64_t>(frame) * 16'666'667u;
    upkeep.Update(in);
  }
  EXPECT_EQ(route.opens, 5);
  EXPECT_EQ(log.Lines("warn"), (std::vector<std::string>{"input: controller PCM unavailable: busy",
                                                         "input: controller PCM unavailable: gone",
                                                         "input: controller PCM unavailable: busy"}));
}

TEST(ControllerRouteTest, NothingIsTriedWithoutTheWishOrWhileFrozen) {
  struct Case {
    const char* what;
    void (*change)(ControllerRouteInputs&);
  };
  const Case cases[] = {
      {"no pad", [](ControllerRouteInputs& in) { in.pad = 0; }},
      {"no sound", [](ControllerRouteInputs& in) { in.soundUp = false; }},
      {"frozen", [](ControllerRouteInputs& in) { in.frozen = true; }},
      {"not allowed", [](ControllerRouteInputs& in) { in.allowed = false; }},
      {"volume 0", [](ControllerRouteInputs& in) { in.volume = 0.0f; }},
      {"an Xbox pad without the speaker", [](ControllerRouteInputs& in) { in.padKind = 0; }},
  };
  // A new route and upkeep for each case, so the pause after an earlier try cannot be what keeps
  // opens at 0.
  for (const Case& c : cases) {
    FakeRoute route;
    ControllerRoute<FakeRoute> upkeep(route);
    ControllerRouteInputs in = DualSense();
    c.change(in);
    upkeep.Update(in);
    EXPECT_EQ(route.opens, 0) << c.what;
  }
}

// One route taken through three states without moving the clock: speaker and haptics, haptics
// alone, then neither. An open route follows changed inputs at the next update; the two second
// pause applies to opening only.
TEST(ControllerRouteTest, AnOpenDualSenseFollowsTheWishAndTheMixTakesItsEvents) {
  FakeRoute route;
  route.opensFine = true;
  ControllerRoute<FakeRoute> upkeep(route);
  ControllerRouteInputs in = DualSense();
  in.speakerSetting = true;
  in.mainOutputName = "Speakers";
  FakeSound sound;
  sound.blocks = 3;
  upkeep.Update(in);
  ASSERT_TRUE(route.open);
  ASSERT_EQ(route.pathWishes.size(), 1u);
  EXPECT_EQ(route.pathWishes[0], std::make_pair(true, std::string("Speakers")));
  EXPECT_TRUE(upkeep.Active());
  EXPECT_TRUE(upkeep.SpeakerStream());
  upkeep.Drain(sound, in);
  EXPECT_EQ(sound.speakerEvents, 9u);
  EXPECT_EQ(sound.hapticEvents, 7u);
  EXPECT_EQ(route.writes, 3);

  // The game's own sound plays on this controller: the jack, no speaker stream.
  in.mainOutputName = route.label;
  // The main output now has the route's own label, which is how the upkeep tells that the game
  // already plays on this controller.
  upkeep.Update(in);
  EXPECT_EQ(route.pathWishes.back(), std::make_pair(false, route.label));
  EXPECT_FALSE(upkeep.SpeakerStream());
  EXPECT_TRUE(upkeep.Active()) << "the haptics still play";

  // Without haptics nor a speaker stream the route idles: no events, blocks dropped.
  in.haptics = false;
  upkeep.Update(in);
  EXPECT_FALSE(upkeep.Active());
  sound.blocks = 2;
  // The waiting blocks must still be popped when nothing plays, or they would pile up and sound
  // late once the route is used again. The write count therefore stays at the 3 of the first
  // drain.
  upkeep.Drain(sound, in);
  EXPECT_EQ(sound.speakerEvents, 0u);
  EXPECT_EQ(sound.hapticEvents, 0u);
  EXPECT_EQ(sound.blocks, 0);
  EXPECT_EQ(route.writes, 4 - 1);
  EXPECT_GE(route.flushes, 1);
}

TEST(ControllerRouteTest, AFailedWriteClosesTheRouteUntilTwoSecondsLater) {
  test::LogCapture log;
  FakeRoute route;
  route.opensFine = true;
  route.kind = 3;
  route.writeWorks = false;
  ControllerRoute<FakeRoute> upkeep(route);
  ControllerRouteInputs in = DualSense();
  FakeSound sound;
  upkeep.Update(in);
  ASSERT_TRUE(route.open);
  EXPECT_TRUE(upkeep.Haptics()) << "haptics stay on for the Bluetooth haptics route";
  sound.blocks = 2;
  upkeep.Drain(sound, in);
  // Two blocks were waiting, but the first failed write ends the writing.
  EXPECT_EQ(route.writes, 1) << "the route is closed after the first failure";
  EXPECT_FALSE(route.open);
  EXPECT_EQ(log.Lines("warn"),
            std::vector<std::string>{"input: controller PCM write failed for 'DualSense Wireless Controller': device error"});
  // The clock has stood still since the opening, so this lands 1 ns short of two seconds. The next
  // step reaches exactly 2,000,000,000 ns, which is already enough for a new try.
  in.nowNs += 1'999'999'999u;
  upkeep.Update(in);
  EXPECT_EQ(route.opens, 1);
  in.nowNs += 1;
  upkeep.Update(in);
  EXPECT_EQ(route.opens, 2);
}

// The pad is still a DualSense and haptics are wanted, yet a route of kind 1 carries only the
// speaker stream: the route's kind decides, not the pad's.
TEST(ControllerRouteTest, OtherRoutesGetNoHapticsAndAGoneRouteIsClosed) {
  FakeRoute route;
  route.opensFine = true;
  route.kind = 1;
  ControllerRoute<FakeRoute> upkeep(route);
  ControllerRouteInputs in = DualSense();
  in.speakerSetting = true;
  upkeep.Update(in);
  EXPECT_FALSE(upkeep.Haptics());
  EXPECT_TRUE(upkeep.SpeakerStream());
  // The fake still counts as open here, so the upkeep has to ask IsAlive() to notice the loss.
  // Opening would succeed again, so the closed route below also shows that the same update does
  // not reopen it.
  route.alive = false;
  test::LogCapture log;
  upkeep.Update(in);
  EXPECT_FALSE(route.open);
  EXPECT_TRUE(log.Contains("input: controller route 'DualSense Wireless Controller' is gone"));
}

}  // namespace
}  // namespace hv

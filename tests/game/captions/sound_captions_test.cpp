// Sound captions: the table against its ids and texts, posting with its
// replacement rules and log lines, skip-once, the trace, sides, the fade,
// ageing and the rumble pulse. No time passes but what Update is given.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "text/localize.h"
#include "audio/media/audio_names.h"
#include "game/captions/sound_captions.h"
#include "support/common/log_capture.h"

namespace hv::game {
namespace {

constexpr std::uint32_t kBabyLaugh = 0xBA6F9BBE;  // priority 2, light rumble, no place
const std::uint32_t kPhone = audio::HashName32("Play_tel_10_call");        // 2, place
const std::uint32_t kBabyCry1 = audio::HashName32("Play_voice_f030_baby_cry_s_lp");  // 1, place
// Another event whose row has the same caption key as kBabyCry1, so posting both shows that a
// shown caption is matched by its key and not by its event id.
const std::uint32_t kBabyCry2 = audio::HashName32("Play_voice_f060_baby_cry_m_lp");
const std::uint32_t kDoorOpen = audio::HashName32("Play_sfx_door_open_01");  // 0, place
const std::uint32_t kDoorSlam = audio::HashName32("Play_sfx_door_close_01");  // 0
const std::uint32_t kLightsOff = audio::HashName32("Play_sfx_light_off_01");  // 0, no place
const std::uint32_t kKnock = audio::HashName32("Play_sfx_door_struck_01");    // 1
const std::uint32_t kWindow = audio::HashName32("Play_sfx_windows_break");    // 2, strong rumble

SoundPlace At(float x, float z) { return SoundPlace{x, 0.0f, z, true}; }

// The keys come in list order, oldest first, so comparing against the result checks the order of
// the captions as well as their presence.
std::vector<std::string> Keys(const SoundCaptions& captions) {
  std::vector<std::string> keys;
  for (const SoundCaptions::Shown& s : captions.ShownCaptions()) keys.push_back(s.caption->key);
  return keys;
}

// Posts show nothing until captions are enabled. HV_LOG_SOUND_POSTS is read within this function
// too, which is why the trace test sets the variable only around the call.
SoundCaptions On() {
  SoundCaptions captions;
  captions.SetEnabled(true);
  return captions;
}

TEST(SoundCaptionTable, RowsIdsAndKeys) {
  const auto table = CaptionTable();
  ASSERT_EQ(table.size(), 59u);
  std::set<std::uint32_t> ids;
  std::set<std::string> keys;
  int named = 0;
  for (const SoundCaptions::Caption& row : table) {
    ids.insert(row.eventId);
    keys.insert(row.key);
    // Compares addresses, so the lookup must return the row of the table itself. Two rows with one
    // id would fail here for one of them.
    EXPECT_EQ(CaptionFor(row.eventId), &row);
    if (row.eventName) {
      ++named;
      EXPECT_EQ(row.eventId, audio::HashName32(row.eventName)) << row.eventName;
    }
    // The built-in English table holds every key, bracketed.
    const std::string_view english = Localize(row.key, kLanguageEnglish);
    // Rejects a lookup that only hands the key back in place of a text.
    EXPECT_NE(english, row.key);
    EXPECT_EQ(english.front(), '[') << row.key;
  }
  // 59 distinct ids mean no event has two rows. With 52 rows named, 7 are known by id alone, and
  // 37 keys over 59 rows mean that several events share a caption.
  EXPECT_EQ(ids.size(), 59u);
  EXPECT_EQ(named, 52);
  EXPECT_EQ(keys.size(), 37u);
  // The loop above checks the table against the same hash function, so fixed values are needed to
  // pin the function itself. The upper-case spelling gives the same id: letter case does not
  // count.
  EXPECT_EQ(audio::HashName32("Play_tel_10_call"), 0x70FEA2B2u);
  EXPECT_EQ(audio::HashName32("Play_sfx_clock_bell"), 0x0C683F5Cu);
  EXPECT_EQ(audio::HashName32("PLAY_SFX_CLOCK_BELL"), 0x0C683F5Cu);
  EXPECT_EQ(CaptionFor(0x12345678), nullptr);
  EXPECT_EQ(Localize("pc_cap_phone", kLanguageEnglish), "[Phone ringing]");
  for (const char* side : {"pc_cap_ahead", "pc_cap_left", "pc_cap_right", "pc_cap_behind"}) {
    EXPECT_NE(Localize(side, kLanguageEnglish), side);
  }
}

TEST(SoundCaptions, PostShowsAndLogs) {
  SoundCaptions captions = On();
  test::LogCapture log;
  captions.Post(kPhone, At(3, 4));
  captions.Post(kLightsOff, At(3, 4));  // a row without a place
  captions.Post(kBabyLaugh, SoundPlace{});
  captions.Post(0x12345678, At(1, 1));  // no row: nothing
  EXPECT_EQ(Keys(captions), (std::vector<std::string>{"pc_cap_phone", "pc_cap_lights_off", "pc_cap_baby_laugh"}));
  EXPECT_TRUE(captions.ShownCaptions()[0].place.valid);
  EXPECT_FALSE(captions.ShownCaptions()[1].place.valid);
  // The suffix follows the place that was kept, not the one posted: the lights-off row was given
  // At(3, 4) but logs none.
  EXPECT_EQ(log.LinesStartingWith("sound caption:"),
            (std::vector<std::string>{"sound caption: pc_cap_phone (Play_tel_10_call) with a place",
                                      "sound caption: pc_cap_lights_off (Play_sfx_light_off_01)",
                                      "sound caption: pc_cap_baby_laugh (unnamed event)"}));
}

TEST(SoundCaptions, ASecondPostOfAShownKeyRefreshesIt) {
  SoundCaptions captions = On();
  captions.Post(kBabyCry1, At(5, 0));
  // Ages the caption to 1.5 s, so the return to 0 after the second post can be seen.
  captions.Update(1.5f, {0, 0, 0}, {0, 0, 1});
  (void)captions.Rumble(1.0f);  // the first pulse is over
  test::LogCapture log;
  captions.Post(kBabyCry2, At(-5, 0));
  ASSERT_EQ(captions.ShownCaptions().size(), 1u);
  const SoundCaptions::Shown& shown = captions.ShownCaptions()[0];
  // The entry takes over the new event's row and place although the key is the same.
  EXPECT_EQ(shown.caption, CaptionFor(kBabyCry2));
  EXPECT_EQ(shown.elapsed, 0.0f);
  EXPECT_EQ(shown.place.x, -5.0f);
  EXPECT_TRUE(log.LinesStartingWith("sound caption:").empty());
  // Refreshing starts no new pulse, just as it writes no log line.
  EXPECT_EQ(captions.Rumble(0.0f), (std::array<std::uint8_t, 2>{0, 0}));
}

TEST(SoundCaptions, AFullListReplacesTheFirstLowestPriority) {
  struct Case {
    std::vector<std::uint32_t> shown;
    std::uint32_t posted;
    std::vector<std::string> after;
  };
  // The list holds three captions. In the first case both doors have priority 0 and the open door
  // is the earlier, so it is removed, the slam moves up and the new caption goes to the end. In
  // the second the lowest shown priority is 1, above the posted 0, so nothing changes.
  const Case cases[] = {
      // Priorities 2, 0, 0: a priority-0 caption replaces the second.
      {{kPhone, kDoorOpen, kDoorSlam}, kLightsOff, {"pc_cap_phone", "pc_cap_door_slam", "pc_cap_lights_off"}},
      // All at 1 or 2: a priority-0 caption is dropped.
      {{kPhone, kKnock, kBabyCry1}, kLightsOff, {"pc_cap_phone", "pc_cap_knock", "pc_cap_baby_cry"}},
      // An equal priority replaces.
      {{kPhone, kKnock, kBabyCry1}, kWindow, {"pc_cap_phone", "pc_cap_baby_cry", "pc_cap_window"}},
  };
  for (const Case& c : cases) {
    SoundCaptions captions = On();
    for (const std::uint32_t id : c.shown) captions.Post(id, At(2, 2));
    captions.Post(c.posted, At(2, 2));
    EXPECT_EQ(Keys(captions), c.after);
  }
}

TEST(SoundCaptions, SkipOnceAndOff) {
  SoundCaptions captions = On();
  captions.skipOnceId = kPhone;
  // A post of another id leaves the skip armed; only the matching post uses it up, setting it back
  // to 0.
  captions.Post(kBabyLaugh, {});
  EXPECT_EQ(captions.skipOnceId, kPhone);
  captions.Post(kPhone, {});
  EXPECT_EQ(captions.skipOnceId, 0u);
  EXPECT_EQ(Keys(captions), (std::vector<std::string>{"pc_cap_baby_laugh"}));
  captions.Post(kPhone, {});
  EXPECT_EQ(captions.ShownCaptions().size(), 2u);

  // Off: every post is swallowed, the skip-once id still consumed.
  captions.SetEnabled(false);
  EXPECT_TRUE(captions.ShownCaptions().empty());
  captions.skipOnceId = kWindow;
  captions.Post(kWindow, {});
  EXPECT_EQ(captions.skipOnceId, 0u);
  captions.Post(kPhone, {});
  EXPECT_TRUE(captions.ShownCaptions().empty());
  // The phone post above began a pulse that no Rumble call has aged, so zeros here show that
  // switching off ends it.
  EXPECT_EQ(captions.Rumble(0.0f), (std::array<std::uint8_t, 2>{0, 0}));
}

TEST(SoundCaptions, TraceLogsEveryPost) {
  ::setenv("HV_LOG_SOUND_POSTS", "", 1);
  SoundCaptions captions = On();
  ::unsetenv("HV_LOG_SOUND_POSTS");
  // The variable counts as set even when its value is empty, and the trace stays on after it is
  // removed from the environment.
  EXPECT_TRUE(captions.Trace());
  test::LogCapture log;
  captions.Post(0x00ABCDEF, {});
  captions.Post(kPhone, {});
  const std::vector<std::string> lines = log.LinesStartingWith("sound caption: post");
  // Ids are printed as eight upper-case hex digits with leading zeros, also for events without a
  // row. The longer prefix keeps the phone's own caption line out of the result.
  EXPECT_EQ(lines, (std::vector<std::string>{"sound caption: post 00ABCDEF", "sound caption: post 70FEA2B2 (has a caption)"}));
  captions.SetEnabled(false);
  EXPECT_FALSE(captions.Trace());
  SoundCaptions quiet = On();
  EXPECT_FALSE(quiet.Trace());
}

TEST(SoundCaptions, Directions) {
  struct Case {
    glm::vec3 forward;
    SoundPlace place;
    std::uint8_t side;
  };
  const glm::vec3 ahead(0, 0, 1);
  // The diagonals belong to ahead and behind, so left and right cover only what lies strictly
  // between them.
  const Case cases[] = {
      {ahead, At(0, 0.9f), kCaptionNoSide},              // under 1 m
      {{0, 1, 0}, At(0, 5), kCaptionNoSide},             // forward straight up
      {{0, -1, 0}, At(0, 5), kCaptionNoSide},            // or down
      {ahead, At(0, 5), kCaptionAhead},
      {ahead, At(5, 5), kCaptionAhead},                  // 45 degrees counts as ahead
      {ahead, At(0, -5), kCaptionBehind},
      {ahead, At(-5, -5), kCaptionBehind},
      {ahead, At(5, 0), kCaptionLeft},                   // cross = f.x d.z - d.x f.z = -1
      {ahead, At(-5, 0), kCaptionRight},
      {{2, 7, 0}, At(0, -5), kCaptionLeft},              // y is ignored
  };
  for (const Case& c : cases) {
    // The listener stands at height 3 and the places at 0, so the case at 0.9 m gets no side only
    // because distance, too, is measured in x and z alone.
    EXPECT_EQ(CaptionDirection({0, 3, 0}, c.forward, c.place), c.side) << c.place.x << ", " << c.place.z;
  }
}

TEST(SoundCaptions, UpdateSetsSidesAndRemovesAtTheDuration) {
  SoundCaptions captions = On();
  captions.Post(kPhone, At(0, -5));       // 4 s, place
  captions.Post(kLightsOff, At(0, -5));  // 2.5 s, no place
  captions.Update(1.0f, {0, 0, 0}, {0, 0, 1});
  ASSERT_EQ(captions.ShownCaptions().size(), 2u);
  EXPECT_EQ(captions.ShownCaptions()[0].direction, kCaptionBehind);
  EXPECT_EQ(captions.ShownCaptions()[1].direction, kCaptionNoSide);
  EXPECT_EQ(SoundCaptions::Opacity(captions.ShownCaptions()[1]), 1.0f);
  // 1 + 1.25 = 2.25 s of 2.5 s have passed. Half opacity with 0.25 s left fits a linear fade over
  // the last half second.
  captions.Update(1.25f, {0, 0, 0}, {0, 0, 1});
  EXPECT_FLOAT_EQ(SoundCaptions::Opacity(captions.ShownCaptions()[1]), 0.5f);
  // These steps add up exactly in binary, so the caption must go when its age equals the duration,
  // not only once it is past it. The phone likewise ends at 1 + 1.25 + 0.25 + 1.5 = 4 s.
  captions.Update(0.25f, {0, 0, 0}, {0, 0, 1});  // 2.5 s: the lights caption ends
  EXPECT_EQ(Keys(captions), (std::vector<std::string>{"pc_cap_phone"}));
  captions.Update(1.5f, {0, 0, 0}, {0, 0, 1});
  EXPECT_TRUE(captions.ShownCaptions().empty());
}

TEST(SoundCaptions, RumblePulses) {
  SoundCaptions captions = On();
  captions.Post(kBabyLaugh, {});  // light
  // Rumble returns the strength at the start of the step and then takes the step off the pulse.
  // Here that is the full 0.35 x 255 = 89.25, cut to 89. The 0.15 in the next call is what 0.1 s
  // leaves of a 0.25 s pulse, and 0.21 x 255 = 53.55 gives 53.
  EXPECT_EQ(captions.Rumble(0.1f), (std::array<std::uint8_t, 2>{0, 89}));
  // a = 4 x 0.15 x 0.35 = 0.21
  EXPECT_EQ(captions.Rumble(0.2f), (std::array<std::uint8_t, 2>{0, 53}));
  // The step of 0.2 s was longer than the 0.15 s left, so the pulse is over and the result is zero
  // rather than negative.
  EXPECT_EQ(captions.Rumble(0.1f), (std::array<std::uint8_t, 2>{0, 0}));
  captions.Post(kWindow, {});  // strong
  // A strong pulse drives both values, the first at a third of the second; a light one leaves the
  // first at 0.
  EXPECT_EQ(captions.Rumble(0.05f), (std::array<std::uint8_t, 2>{59, 178}));
  // A new pulse replaces one in progress.
  captions.Post(kPhone, {});
  // The newer pulse wins even when it is the weaker one: the strong values do not linger or add to
  // it.
  EXPECT_EQ(captions.Rumble(0.0f), (std::array<std::uint8_t, 2>{0, 89}));
  captions.SetEnabled(false);
  EXPECT_EQ(captions.Rumble(0.0f), (std::array<std::uint8_t, 2>{0, 0}));
  // A caption without rumble leaves the pulse alone.
  SoundCaptions quiet = On();
  quiet.Post(kLightsOff, {});
  EXPECT_EQ(quiet.Rumble(0.0f), (std::array<std::uint8_t, 2>{0, 0}));
}

}  // namespace
}  // namespace hv::game

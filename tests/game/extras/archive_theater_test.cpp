// The archive theater's kinds, start, tick and phase rules, driven through a
// scripted session and a recording sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "game/extras/archive_theater.h"
#include "scripted_theater.h"
#include "support/common/log_capture.h"

namespace hv::game {
namespace {

// Throws on an unknown id, so a mistyped entry fails the test with its name instead of
// dereferencing null. The case tables keep pointers to what this returns.
const ArchiveEntry& Entry(std::string_view id) {
  const ArchiveEntry* entry = FindArchiveEntry(id);
  if (entry == nullptr) throw std::runtime_error("no entry " + std::string(id));
  return *entry;
}

// Builds an entry by hand for combinations of variant and floor that a test wants to choose
// itself. The id "made" is what the theater then prints in its log lines.
ArchiveEntry Demo(std::string_view variant, std::string_view floor) {
  ArchiveEntry e;
  e.id = "made";
  e.kind = ArchiveKind::Demo;
  e.asset = "gc_made";
  e.variant = variant;
  e.floor = floor;
  return e;
}

// The variant text alone does not decide the kind. The handmade demo with variant "Kill" stays a
// Demo while the entry "kill" is a Kill, and an empty variant is a Demo too.
TEST(ArchiveTheater, KindOfEachEntry) {
  const ArchiveEntry kill = Demo("Kill", "f040");
  const ArchiveEntry none = Demo("", "f010");
  const struct {
    const ArchiveEntry* entry;
    TheaterKind kind;
  } cases[] = {
      {&Entry("preface"), TheaterKind::Preface},  {&Entry("opening"), TheaterKind::Opening},
      {&Entry("door"), TheaterKind::Room},        {&Entry("kill"), TheaterKind::Kill},
      {&Entry("ending"), TheaterKind::Ending},    {&Entry("teaser"), TheaterKind::Teaser},
      {&Entry("gc_p01_050"), TheaterKind::Demo},  // "lit"
      {&none, TheaterKind::Demo},                 {&kill, TheaterKind::Demo},
      {&Entry("nerith_stand"), TheaterKind::Model},  // a model with the variant "OchoStop"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.entry->id) + " " + std::string(c.entry->variant));
    EXPECT_EQ(TheaterKindOf(*c.entry), c.kind);
  }
}

// Compares the whole event list, so both the order and the absence of extra events count: the
// session is initialised before the rate and sound are set, and the UI is entered last.
TEST(ArchiveTheater, StartBuildsTheReplaySession) {
  test::LogCapture log;
  ScriptedParts parts;
  TheaterOptions options;
  options.soundOn = true;
  options.soundFlag = true;
  options.volume = 0.25f;
  options.demoRate = 1.5f;
  {
    // The theater lives in an inner scope while parts and log outlive it, so what its destructor
    // does can still be read after the brace.
    ArchiveTheater theater(parts, Entry("preface"), options);
    ASSERT_TRUE(theater.Start());
    EXPECT_EQ(theater.phase(), TheaterPhase::Waiting);
    const Events want = {"init f000",        "first boot cleared", "preface 1",     "opening 0",
                         "rate 1.500000",    "sound made",         "sound init 1 Eng 0",
                         "volume 0.250000",  "audio attached",     "ui enter"};
    EXPECT_EQ(parts.events, want);
    // A preface enters no loop, so the session gets no walk script.
    EXPECT_TRUE(parts.session->script.empty());
    EXPECT_TRUE(log.Contains("theater: preface (gc_p02_500) starts on f000"));
    // Drops the start events, leaving only those of the teardown for the comparison below.
    parts.events.clear();
  }
  // Destruction: the audio detached, the sound shut down, the session and
  // the UI's theater state gone, then the closed line.
  const Events gone = {"audio detached", "sound shutdown", "sound destroyed", "session destroyed", "ui leave"};
  // The order matters here: the session lets go of the audio before the sound is shut down and
  // destroyed, so it never holds a pointer to a dead sound.
  EXPECT_EQ(parts.events, gone);
  EXPECT_TRUE(log.Contains("theater: preface closed"));
}

// A kind that enters a loop starts one floor early and walks in: f040 gives loop 5 with a start on
// f030, and f030 gives loop 4 with a start on f020. The other rows report loop -1 and start on
// f010, or on f000 for the room that is set there.
TEST(ArchiveTheater, StartFloorAndLoopByKind) {
  const ArchiveEntry noFloor = Demo("room", "");
  const struct {
    const ArchiveEntry* entry;
    const char* initFloor;
    std::int32_t loop;
    bool opening;
  } cases[] = {
      {&Entry("door"), "f010", -1, false},        // Room: no loop looked up
      {&Entry("first_exit"), "f000", -1, false},  // Room on f000 starts there
      {&noFloor, "f010", -1, false},
      {&Entry("opening"), "f010", -1, true},
      {&Entry("kill"), "f030", 5, false},                 // loop 5 on f040 starts on the floor before it
      {&Entry("gc_p01_011"), "f020", 4, false},           // f030
      {&Entry("nerith_stand"), "f010", -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.entry->id));
    ScriptedParts parts;
    ArchiveTheater theater(parts, *c.entry, TheaterOptions{});
    ASSERT_TRUE(theater.Start());
    // Taking the front event also proves that nothing is recorded before the session's init.
    EXPECT_EQ(parts.events.front(), std::string("init ") + c.initFloor);
    EXPECT_EQ(theater.loopIndex(), c.loop);
    EXPECT_EQ(parts.Has("opening 1"), c.opening);
    EXPECT_FALSE(parts.Has("sound made"));  // no sound asked for
    // The walk script goes with the loop: a row with loop 5 or 4 must carry the script, a row with
    // -1 an empty one.
    const bool scripted = c.loop >= 1;
    EXPECT_EQ(parts.session->script, scripted ? std::string(kTheaterWalkScript) : std::string());
  }
}

TEST(ArchiveTheater, TheWalkScriptIsTenLines) {
  const std::string text(kTheaterWalkScript);
  // Counts line ends rather than lines, so the last command must be terminated as well: seven in
  // the first literal and three in the second.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 10);
  EXPECT_EQ(text,
            "20 sstep 15\n20 swait 5\n20 sfree\n20 goto 0 0 12.5 900\n20 swait 10\n20 sfree\n20 sbrowsed 900\n"
            "20 sstep 15\n20 swait 5\n20 sfree\n");
}

// Covers two ways to fail. A demo whose floor yields no loop is refused before a session exists; a
// session whose init fails has already been made and must be released again.
TEST(ArchiveTheater, StartRefusals) {
  const ArchiveEntry startRoom = Demo("", "f000");
  const ArchiveEntry nowhere = Demo("kill", "f999");
  for (const ArchiveEntry* entry : {&startRoom, &nowhere}) {
    test::LogCapture log;
    ScriptedParts parts;
    ArchiveTheater theater(parts, *entry, TheaterOptions{});
    EXPECT_FALSE(theater.Start());
    EXPECT_TRUE(parts.events.empty());  // no session made
    EXPECT_TRUE(log.Contains("theater: made has no loop to enter for floor " + std::string(entry->floor)));
  }
  test::LogCapture log;
  ScriptedParts parts;
  // The session is created but its init reports failure, so the steps after init, such as clearing
  // the first boot and entering the UI, must not run.
  parts.initWorks = false;
  {
    ArchiveTheater theater(parts, Entry("door"), TheaterOptions{});
    EXPECT_FALSE(theater.Start());
    EXPECT_FALSE(parts.Has("first boot cleared"));
    EXPECT_FALSE(parts.Has("ui enter"));
    EXPECT_TRUE(parts.Has("session destroyed"));  // released at once
    // Cleared after the release was seen, so the empty list checked after the scope proves that
    // neither the tick nor the destructor touches the session a second time.
    parts.events.clear();
    theater.Tick(1.0f / 60.0f);  // a failed start ticks nothing
    EXPECT_EQ(theater.tickCount(), 0u);
  }
  EXPECT_TRUE(parts.events.empty());
  EXPECT_TRUE(log.Contains("theater: session start failed for door"));
  // The closed line belongs to a theater that did start; a failed start logs its own line only.
  EXPECT_FALSE(log.Contains("theater: door closed"));
}

// A sound that cannot be initialised does not fail the start. The sound object is destroyed and
// the session's audio pointer stays null, so the replay runs without it.
TEST(ArchiveTheater, FailingSoundLeavesTheSessionSilent) {
  ScriptedParts parts;
  parts.soundWorks = false;
  TheaterOptions options;
  options.soundOn = true;
  ArchiveTheater theater(parts, Entry("door"), options);
  EXPECT_TRUE(theater.Start());
  EXPECT_TRUE(parts.Has("sound init 0 Eng 0"));
  EXPECT_TRUE(parts.Has("sound destroyed"));
  EXPECT_FALSE(parts.Has("audio attached"));
  EXPECT_EQ(parts.session->audio, nullptr);
}

TEST(ArchiveTheater, TickCopiesDisplayEntersTheLoopOnceAndKeepsThePlayersInputOut) {
  ScriptedParts parts;
  // The update number passed to drive counts from 1, so updates 1 and 2 leave the step at 0 and
  // update 3 raises it to 1.
  parts.drive = [](ScriptedSession& s, int update) { s.step = update >= 3 ? 1 : 0; };
  TheaterOptions options;
  options.display = {3, true, 9};
  ArchiveTheater theater(parts, Entry("kill"), options);
  ASSERT_TRUE(theater.Start());
  for (int i = 0; i < 6; ++i) theater.Tick(1.0f / 60.0f);
  EXPECT_EQ(parts.session->displayCopies, 6);
  EXPECT_EQ(parts.session->display, options.display);
  // The step rose above 0 in the third update: the loop is entered before the fourth.
  EXPECT_EQ(std::count_if(parts.events.begin(), parts.events.end(),
                          [](const std::string& e) { return e.rfind("enter loop", 0) == 0; }),
            1);
  // The event carries the number of updates done so far. Entering between the third and fourth
  // update therefore reads as 3, and 5 is the loop found for f040.
  EXPECT_TRUE(parts.Has("enter loop 5 at update 3"));
  // The script is stepped once per tick with a frame number that starts at 1, including the ticks
  // before the loop is entered.
  EXPECT_EQ(parts.session->scriptFrames, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(parts.session->inputs, std::vector<std::uint32_t>(6, 2u));  // the script's own

  // A kind without a script ticks with the default input and enters no loop.
  ScriptedParts plain;
  // The step is above 0 from the first update, which would trigger the loop entry for a kind that
  // has one. It shows that the missing loop, not the step, keeps the room out.
  plain.drive = [](ScriptedSession& s, int) { s.step = 5; };
  ArchiveTheater room(plain, Entry("door"), TheaterOptions{});
  ASSERT_TRUE(room.Start());
  for (int i = 0; i < 3; ++i) room.Tick(1.0f / 60.0f);
  EXPECT_EQ(plain.session->inputs, std::vector<std::uint32_t>(3, 0u));
  EXPECT_TRUE(plain.session->scriptFrames.empty());
  EXPECT_FALSE(std::any_of(plain.events.begin(), plain.events.end(),
                           [](const std::string& e) { return e.rfind("enter loop", 0) == 0; }));
}

// One scripted session per row: the theater runs until Done (or the tick
// bound) and ends with the reason at the tick given.
struct PhaseCase {
  // A row's doneTick is exact in both directions. Ending earlier makes the tick count differ, and
  // ending later leaves the phase short of Done when the bound stops the loop.
  const char* name;
  const char* entry;
  std::function<void(ScriptedSession&, int)> drive;
  float dt;
  const char* reason;  // empty: not Done within the bound
  int doneTick;        // or the tick bound
  TheaterPhase phase;  // the phase at the end
};

// GoogleTest finds this by argument lookup and prints the row's name in failure messages instead
// of the raw bytes of the struct.
void PrintTo(const PhaseCase& c, std::ostream* os) { *os << c.name; }

// Both steps have to read 15 before a room or model counts a tick as ready; the model row below
// drops only controllerStep to 14 and loses that tick.
void InPlay(ScriptedSession& s) { s.step = s.controllerStep = 15; }

// Time limits are passed only when exceeded: at 1 s per tick, 90 ticks still wait and the 91st
// ends it. Once Playing, the clock restarts. An ending that plays from tick 1 without starting its
// demo is thus at 90 s on tick 91 and ends on tick 92.
const PhaseCase kPhaseCases[] = {
    {"waiting beyond 90 s", "door", [](ScriptedSession&, int) {}, 1.0f, "the session never reached its picture", 91,
     TheaterPhase::Done},
    {"waiting exactly 90 s", "door", [](ScriptedSession&, int) {}, 1.0f, "", 90, TheaterPhase::Waiting},
    // The preface: Playing at step 8, no time limit there, ends at 11.
    {"preface", "preface",
     [](ScriptedSession& s, int t) {
       // Step 9 from tick 5 starts Playing, and step 11 at tick 300 ends it. That is far more than
       // 90 s of playing, so a time limit in this phase would break the row.
       s.step = t < 5 ? 7 : t < 300 ? 9 : 11;
       // The cutscene stops at tick 200, yet the preface goes on for another 100 ticks: its step
       // decides the end, not the running flag.
       s.running = t >= 6 && t < 200;
     },
     1.0f, "the preface ended", 300, TheaterPhase::Done},
    {"preface at 15 goes on", "preface", [](ScriptedSession& s, int) { s.step = 15; }, 1.0f, "", 200,
     TheaterPhase::Playing},
    {"opening", "opening", [](ScriptedSession& s, int t) { s.step = t < 4 ? 11 : t < 8 ? 12 : 14; }, 0.5f,
     "the opening ended", 8, TheaterPhase::Done},
    // Room: the 10th ready tick, across a fade between (ticks 5 to 9 fade);
    // then never started after 15 s of Playing.
    {"room never started", "door",
     [](ScriptedSession& s, int t) {
       InPlay(s);
       // The fade pauses the ready count without clearing it. Ticks 1 to 4 and 10 to 15 make ten,
       // so Playing begins at tick 15. The clock then reads 15 s at tick 30 and first exceeds the
       // limit at tick 31.
       s.fadeMode = t >= 5 && t < 10 ? 2 : 0;
     },
     1.0f, "the demo never started", 15 + 16, TheaterPhase::Done},
    {"room half faded is not ready", "door",
     [](ScriptedSession& s, int) {
       InPlay(s);
       // Even this small alpha blocks readiness. Fifty ticks of 0.1 s are only 5 s, so the theater
       // is still waiting and has not run into the 90 s limit.
       s.fadeAlpha = 0.004f;
     },
     0.1f, "", 50, TheaterPhase::Waiting},
    {"room played", "door",
     [](ScriptedSession& s, int t) {
       InPlay(s);
       // Playing starts at tick 10 with nothing running. Ticks 10 and 11 do not count as an end,
       // because the demo must have been seen running before its stop at tick 20 finishes the
       // room.
       s.running = t >= 12 && t < 20;
     },
     1.0f, "the demo ended", 20, TheaterPhase::Done},
    {"model on its 10th ready tick", "nerith_stand",
     [](ScriptedSession& s, int t) {
       if (t != 4) InPlay(s);
       // The step keeps its 15 from tick 3, so only controllerStep spoils this tick. Ticks 1 to 3
       // and 5 to 11 make ten ready ones, hence the model view at tick 11.
       if (t == 4) s.controllerStep = 14;
     },
     1.0f, "", 11, TheaterPhase::ModelView},
    // Demo: the 30th tick with the script done and the entry settled.
    {"demo never started", "clock",
     [](ScriptedSession& s, int t) {
       s.step = 15;
       s.scriptFinished = t > 10;
       s.settled = t > 20;
       // One held tick is skipped, not a restart of the count. Ticks 21 to 24 give 4 and ticks 26
       // to 51 the other 26, so Playing starts at 51 and the 15 s limit is passed at 67. Clearing
       // the count would delay this by four ticks.
       s.holds = t == 25;
     },
     1.0f, "the demo never started", 20 + 1 + 30 + 16, TheaterPhase::Done},
    {"kill played", "kill",
     [](ScriptedSession& s, int t) {
       s.step = 15;
       s.scriptFinished = s.settled = true;
       // Playing starts at tick 30, and at 0.5 s per tick only 5 s have passed by tick 40, so the
       // run that begins at 41 comes within the 15 s limit.
       s.running = t > 40 && t <= 45;
     },
     0.5f, "the demo ended", 46, TheaterPhase::Done},
    {"ending restart", "ending",
     [](ScriptedSession& s, int t) {
       InPlay(s);
       // Step 29 ends the ending at once, although its cutscene was never seen running.
       if (t > 3) s.step = 29;
     },
     1.0f, "the ending ended", 4, TheaterPhase::Done},
    {"ending seen and stopped", "ending",
     [](ScriptedSession& s, int t) {
       InPlay(s);
       if (t > 1) s.step = 20;
       // Ticks 2 to 5 are not running and must not end it; only the stop at tick 9, after running
       // was seen, does.
       s.running = t > 5 && t < 9;
     },
     1.0f, "the ending ended", 9, TheaterPhase::Done},
    {"ending never started", "ending", [](ScriptedSession& s, int t) { InPlay(s); if (t > 1) s.step = 20; }, 1.0f,
     "the ending never started", 92, TheaterPhase::Done},
};

class ArchiveTheaterPhases : public testing::TestWithParam<PhaseCase> {};

TEST_P(ArchiveTheaterPhases, EndsByTheRules) {
  const PhaseCase& c = GetParam();
  test::LogCapture log;
  ScriptedParts parts;
  parts.drive = c.drive;
  ArchiveTheater theater(parts, Entry(c.entry), TheaterOptions{});
  ASSERT_TRUE(theater.Start());
  int ticks = 0;
  // The bound keeps a theater that never finishes from hanging the test run.
  while (theater.phase() != TheaterPhase::Done && ticks < c.doneTick) {
    theater.Tick(c.dt);
    ++ticks;
  }
  EXPECT_EQ(theater.phase(), c.phase);
  EXPECT_EQ(ticks, c.doneTick);
  const std::vector<std::string> done = log.LinesStartingWith("theater: " + std::string(c.entry) + " done");
  if (*c.reason != '\0') {
    // Comparing the full list of matching lines checks the reason and also that it was logged
    // exactly once.
    EXPECT_EQ(done, std::vector<std::string>{"theater: " + std::string(c.entry) + " done (" + c.reason + ")"});
  } else {
    EXPECT_TRUE(done.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ArchiveTheaterPhases, testing::ValuesIn(kPhaseCases),
                         [](const testing::TestParamInfo<PhaseCase>& info) {
                           std::string name = info.param.name;
                           // GoogleTest accepts only letters, digits and underscores in a
                           // parameter name, so "waiting beyond 90 s" becomes
                           // "waiting_beyond_90_s". Row names must stay distinct after this
                           // replacement, and plain ASCII, since isalnum is undefined for negative
                           // char values.
                           std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
                           return name;
                         });

TEST(ArchiveTheater, EndingAndTeaserGoToTheEndingOnce) {
  for (const char* id : {"ending", "teaser"}) {
    ScriptedParts parts;
    parts.drive = [](ScriptedSession& s, int t) {
      // The controller is at 15 from the start but the session reaches 15 only at tick 3, so the
      // change may not happen in the first two ticks.
      s.step = t < 3 ? 14 : 15;
      s.controllerStep = 15;
    };
    ArchiveTheater theater(parts, Entry(id), TheaterOptions{});
    ASSERT_TRUE(theater.Start());
    for (int i = 0; i < 5; ++i) theater.Tick(0.1f);
    EXPECT_EQ(theater.phase(), TheaterPhase::Playing);
    EXPECT_EQ(std::count(parts.events.begin(), parts.events.end(), "change GotoEnding"), 1);
    EXPECT_TRUE(parts.Has("floor ending"));
    // Ticks 4 and 5 add 0.1 s each to the restarted clock; without the restart it would read 0.5.
    EXPECT_NEAR(theater.elapsed(), 0.2, 1e-6);  // reset at tick 3
  }
}

TEST(ArchiveTheater, TeaserRunsFastAndSilentToItsPart) {
  ScriptedParts parts;
  parts.drive = [](ScriptedSession& s, int t) {
    InPlay(s);
    s.running = t >= 2;
    // Frame 0 lasts through tick 2, frame 1200 covers ticks 3 to 5 and frame 2410 starts at tick
    // 6, which gives one tick before the fast run, three inside it and one after.
    s.frame = t < 3 ? 0.0 : t < 6 ? 1200.0 : 2410.0;
  };
  TheaterOptions options;
  options.soundOn = true;
  options.volume = 0.5f;
  options.demoRate = 1.25f;
  ArchiveTheater theater(parts, Entry("teaser"), options);
  ASSERT_TRUE(theater.Start());
  theater.Tick(0.1f);  // to Playing
  theater.Tick(0.1f);  // frame 0: not yet
  EXPECT_FALSE(theater.fastForward());
  EXPECT_TRUE(theater.ShowsPicture());
  parts.events.clear();
  theater.Tick(0.1f);  // frame 1200
  EXPECT_TRUE(theater.fastForward());
  EXPECT_FALSE(theater.ShowsPicture());
  EXPECT_EQ(parts.events, (Events{"rate 30.000000", "volume 0.000000"}));
  EXPECT_FLOAT_EQ(parts.session->demoRate, 30.0f);
  parts.events.clear();
  theater.Tick(0.1f);
  theater.Tick(0.1f);
  // Rate and volume are sent only on the change into the fast run, not again on each tick inside
  // it.
  EXPECT_TRUE(parts.events.empty());
  theater.Tick(0.1f);  // frame 2410
  EXPECT_FALSE(theater.fastForward());
  EXPECT_TRUE(theater.ShowsPicture());
  // The order keeps the jump inaudible: the rate returns to the option's 1.25, the sound is moved
  // to the picture's frame while still at volume 0, and only then does the volume come back.
  EXPECT_EQ(parts.events, (Events{"rate 1.250000", "sound moved gc_p06_010_final 2410", "volume 0.500000"}));
}

// A volume changed while the teaser runs fast and silent waits for the end of
// that run; the ending's own part then plays at it.
TEST(ArchiveTheater, AVolumeChangedInTheTeasersSilentRunAppliesAtItsEnd) {
  ScriptedParts parts;
  parts.drive = [](ScriptedSession& s, int t) {
    InPlay(s);
    s.running = t >= 2;
    s.frame = t < 3 ? 0.0 : t < 5 ? 1200.0 : 2410.0;
  };
  TheaterOptions options;
  options.soundOn = true;
  options.volume = 0.5f;
  ArchiveTheater theater(parts, Entry("teaser"), options);
  ASSERT_TRUE(theater.Start());
  theater.Tick(0.1f);
  theater.Tick(0.1f);
  // Outside the fast run a new volume reaches the sound at once; this is the counterpart to the
  // deferred call below.
  theater.SetSoundOutput(0.75f, "");
  EXPECT_EQ(parts.events.back(), "volume 0.750000");
  theater.Tick(0.1f);  // frame 1200: silent
  ASSERT_TRUE(theater.fastForward());
  parts.events.clear();
  theater.SetSoundOutput(0.25f, "");
  theater.Tick(0.1f);
  // The volume must be kept back here, or the silent run would become audible. The tick after the
  // call must not let it through either.
  EXPECT_TRUE(parts.events.empty());
  theater.Tick(0.1f);  // frame 2410
  EXPECT_FALSE(theater.fastForward());
  EXPECT_EQ(parts.events.back(), "volume 0.250000");
  EXPECT_EQ(std::count(parts.events.begin(), parts.events.end(), "sound reopen"), 0);
}

TEST(ArchiveTheater, ShowsPictureByKind) {
  // Model: in the model view only.
  {
    ScriptedParts parts;
    parts.drive = [](ScriptedSession& s, int) { InPlay(s); };
    ArchiveTheater theater(parts, Entry("nerith_stand"), TheaterOptions{});
    ASSERT_TRUE(theater.Start());
    // Nine ready ticks are one short of the ten needed, so the picture is still hidden; the next
    // tick switches to the model view.
    for (int i = 0; i < 9; ++i) theater.Tick(0.1f);
    EXPECT_FALSE(theater.ShowsPicture());
    theater.Tick(0.1f);
    EXPECT_TRUE(theater.ShowsPicture());
  }
  // Opening: from step 12, also while still Waiting.
  {
    ScriptedParts parts;
    parts.drive = [](ScriptedSession& s, int t) { s.step = t < 2 ? 11 : 12; };
    ArchiveTheater theater(parts, Entry("opening"), TheaterOptions{});
    // Asked before Start, so the check must not reach for a session that does not exist.
    EXPECT_FALSE(theater.ShowsPicture());  // no session yet
    ASSERT_TRUE(theater.Start());
    theater.Tick(0.1f);
    EXPECT_FALSE(theater.ShowsPicture());
    theater.Tick(0.1f);
    EXPECT_TRUE(theater.ShowsPicture());
  }
  // Preface: once its cutscene was seen.
  {
    ScriptedParts parts;
    parts.drive = [](ScriptedSession& s, int t) {
      s.step = 9;
      // Running for tick 3 alone, so the check after tick 4 proves that having seen the cutscene
      // is remembered rather than read from the current state.
      s.running = t == 3;
    };
    ArchiveTheater theater(parts, Entry("preface"), TheaterOptions{});
    ASSERT_TRUE(theater.Start());
    theater.Tick(0.1f);
    theater.Tick(0.1f);
    EXPECT_FALSE(theater.ShowsPicture());
    theater.Tick(0.1f);
    theater.Tick(0.1f);
    EXPECT_TRUE(theater.ShowsPicture());
  }
  // Room: while Playing.
  {
    ScriptedParts parts;
    parts.drive = [](ScriptedSession& s, int) { InPlay(s); };
    ArchiveTheater theater(parts, Entry("door"), TheaterOptions{});
    ASSERT_TRUE(theater.Start());
    for (int i = 0; i < 9; ++i) theater.Tick(0.1f);
    EXPECT_FALSE(theater.ShowsPicture());
    theater.Tick(0.1f);
    EXPECT_TRUE(theater.ShowsPicture());
    // Leaving moves the theater to Done, which hides the picture although the session still
    // reports step 15.
    theater.Leave();
    EXPECT_FALSE(theater.ShowsPicture());
  }
}

// The first finish wins. Later calls to Finish or Leave neither replace the reason "left" nor log
// a second line.
TEST(ArchiveTheater, FinishOnceAndLeaveFromWaiting) {
  test::LogCapture log;
  ScriptedParts parts;
  ArchiveTheater theater(parts, Entry("door"), TheaterOptions{});
  ASSERT_TRUE(theater.Start());
  theater.Tick(0.1f);
  theater.Leave();
  EXPECT_EQ(theater.phase(), TheaterPhase::Done);
  theater.Finish("the demo ended");
  theater.Leave();
  // Taken after Leave, so the comparison shows that a tick in Done does not update the session.
  const int updates = parts.session->updates;
  theater.Tick(0.1f);  // Done ticks nothing
  EXPECT_EQ(parts.session->updates, updates);
  EXPECT_EQ(log.LinesStartingWith("theater: door done"), std::vector<std::string>{"theater: door done (left)"});
}

}  // namespace
}  // namespace hv::game

// The date's music control and sound moods on a date with no ghost model:
// loading the music from data packs made here (WAVE files of a 90 s and an
// 80 s piece at a low rate), starting, switching and releasing it, the
// reader's seam, outro and end lines, and the sweet, dread and scare moods
// against a recording game audio whose ids can be made to end or to fail.
// The test plays the reader's part by writing the music state.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "date_sound_audio.h"
#include "game/date/date_wave.h"
#include "game/date/nerith_date.h"
#include "game/date/nerith_music.h"
#include "support/common/log_capture.h"
#include "support/vfs/archive_writers.h"
#include "vfs/data_pack.h"
#include "vfs/data_pack_writer.h"

namespace hv::game {
namespace {

// At 4000 frames a second each millisecond is 4 whole frames, so the loop points in seconds
// convert without rounding: 33.553 s is frame 134212. The products with 33553 and 86583 below also
// stay within 32 bits.
constexpr std::uint32_t kRate = 4000;

// One channel, so samples and frames count the same: 90 s gives 360000 of either. The values run
// from 0 to 1999 and are the same on each call.
NerithDatePcm Piece(double seconds) {
  NerithDatePcm pcm{1, kRate, {}};
  pcm.samples.resize(static_cast<std::size_t>(seconds * kRate));
  for (std::size_t i = 0; i < pcm.samples.size(); ++i) pcm.samples[i] = static_cast<std::int16_t>((i * 37) % 2000);
  return pcm;
}

// With 0 seconds the pack holds the script alone, which gives LoadMusic a readable pack without a
// music file.
DataPack PackWithMusic(double seconds) {
  DataPackWriter writer;
  std::string error;
  if (seconds > 0.0) {
    EXPECT_TRUE(writer.Add("music.wav", WriteWave(Piece(seconds)), &error)) << error;
  }
  EXPECT_TRUE(writer.Add("script.txt", test::ToBytes("say nerith l1\n"), &error)) << error;
  return DataPack::Open(ArchiveSource::FromMemory(writer.Build(), "date.hvdp"), nullptr);
}

class DateMusicControlTest : public ::testing::Test {
 protected:
  // A running date over a pack with a piece of `seconds` (0: none), its
  // music loaded.
  NerithDate& Make(double seconds, GameAudio* with) {
    // The date keeps a pointer to this member, not to a copy. Each call refills the pack and
    // replaces the date, so a reference returned by an earlier Make dangles afterwards; finish
    // with one date before making the next.
    pack = PackWithMusic(seconds);
    date = std::make_unique<NerithDate>(nullptr, nullptr, nullptr, with);
    date->SetDataPack(&pack);
    date->phase = NerithDatePhase::Running;
    // LoadMusic comes after SetDataPack because the piece is read from that pack. It starts no
    // sound, so a test sees its first PlayMedia only from PlayMusic or a tick.
    date->LoadMusic();
    return *date;
  }
  NerithDate& Make(double seconds = 90.0) { return Make(seconds, &audio); }
  // The driver's tick at total time `t`.
  void At(float t) {
    // The time is set, not advanced, so a test can jump over seconds in one call and land exactly
    // on a limit such as 4 s after a mood switch.
    date->totalTime = t;
    date->UpdateMusic();
  }
  std::size_t Mark() const { return log.Lines("info").size(); }
  // Gives the info lines logged since a Mark(). The min keeps the start within the list, so a mark
  // past its end gives an empty result instead of an invalid range.
  std::vector<std::string> InfoAfter(std::size_t mark) const {
    const std::vector<std::string> lines = log.Lines("info");
    return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(mark, lines.size())), lines.end()};
  }

  // Members are destroyed in reverse order: the date goes first, while the pack, audio and log it
  // may still use are alive. Keep the date last.
  test::LogCapture log;
  test::DateSoundAudio audio;
  DataPack pack;
  std::unique_ptr<NerithDate> date;
};

TEST_F(DateMusicControlTest, LoadingLogsTheLoopOrThatThePieceIsTooShort) {
  NerithDate& d = Make(90.0);
  EXPECT_TRUE(log.Contains("nerith date: music loop 33.553 s to 86.583 s, crossfade 1.5 s, outro to 90.000 s"))
      << log.Text();
  ASSERT_NE(d.musicPcm, nullptr);
  // In frames: the loop runs from 134212 to 346332 with a crossfade of 6000, which is 1.5 s at
  // 4000 frames a second.
  EXPECT_EQ(d.musicLoop, (NerithMusicLoop{33553 * kRate / 1000, 86583 * kRate / 1000, 6000}));

  NerithDate& shorter = Make(80.0);
  // The loop would end at 86.583 s, past the end of an 80 s piece. The samples are kept all the
  // same, since the piece can still be played whole.
  EXPECT_TRUE(log.Contains("nerith date: music too short for its loop (80.0 s), played whole and posted again"));
  EXPECT_NE(shorter.musicPcm, nullptr);

  NerithDate& none = Make(0.0);
  EXPECT_EQ(none.musicPcm, nullptr);
  // Without samples PlayMusic must return before it reaches the audio. None of the dates above
  // played anything either, so the shared recording has to be empty.
  none.PlayMusic("date");
  EXPECT_TRUE(audio.Starting("PlayMedia").size() == 0);
}

TEST_F(DateMusicControlTest, PlayingStartsOnceSwitchesWithAFadeAndMakesTheSlowCopyOnce) {
  NerithDate& d = Make();
  std::size_t mark = Mark();
  d.PlayMusic("date");
  // The length is 2 to the power of 40 frames, about 8.7 years at this rate, so the media does not
  // run out by its stated length.
  EXPECT_EQ(audio.calls, std::vector<std::string>{"PlayMedia 1099511627776 frames"});  // looping: endless
  EXPECT_EQ(InfoAfter(mark), std::vector<std::string>{"nerith date: music date (playing id 1)"});
  // Holding the first state keeps its memory in use. Otherwise the next state could be given the
  // same address and the comparison further down would prove nothing.
  const std::shared_ptr<NerithMusicState> first = d.musicState;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(d.musicFrames, 90u * kRate);
  EXPECT_EQ(d.loopInUse, d.musicLoop);

  // The same name while it plays: nothing at all.
  mark = Mark();
  d.PlayMusic("date");
  EXPECT_EQ(audio.calls.size(), 1u);
  EXPECT_TRUE(InfoAfter(mark).empty());

  // Another name: the old fades over 0.4 s; the slowed copy is made once.
  first->seams.store(3);
  // The reader counts seams in the shared state and the date counts those it has logged. Both must
  // return to 0 on a new start; with the logged count left at 3, the new reader's first seams
  // would look already reported.
  d.loggedSeams = 3;
  d.PlayMusic("slow");
  EXPECT_EQ(audio.calls, (std::vector<std::string>{"PlayMedia 1099511627776 frames", "StopPlaying 1 0.40",
                                                   "PlayMedia 1099511627776 frames"}));
  ASSERT_NE(d.slowPcm, nullptr);
  EXPECT_EQ(d.musicFrames, PcmFrameCount(*d.slowPcm));
  // The loop is looked up in the slowed copy itself, as its frame numbers differ from those of the
  // piece at full speed.
  EXPECT_EQ(d.loopInUse, FindDateMusicLoop(*d.slowPcm, 0.82));
  EXPECT_NE(d.musicState, first);  // a fresh state
  EXPECT_EQ(d.musicState->seams.load(), 0);
  EXPECT_EQ(d.loggedSeams, 0);
  // An unchanged address after going to date and back shows that the copy was reused. The four
  // starts so far took ids 1 to 4, hence the id checked below.
  const NerithDatePcm* slow = d.slowPcm.get();
  d.PlayMusic("date");
  d.PlayMusic("slow");
  EXPECT_EQ(d.slowPcm.get(), slow);
  EXPECT_EQ(d.musicName, "slow");
  EXPECT_EQ(d.musicId, 4u);

  // A start after the release begins released.
  d.ReleaseMusic();
  // The release belongs to the date, not to one playback: PlayMusic has to carry it into the fresh
  // state, or the new reader would loop on for ever.
  d.PlayMusic("date");
  EXPECT_TRUE(d.musicState->released.load());
}

TEST_F(DateMusicControlTest, ReleasingLogsThePositionAndTheRemainderToTheEnd) {
  struct Case {
    const char* name;
    std::uint64_t position;
    const char* line;
  };
  // B - X = 85.083 s; inside the crossfade the reader still jumps back once.
  const std::vector<Case> cases = {
      {"before the crossfade", 40 * kRate,
       "nerith date: music released at 40.000 s of the file, to its end in 50.0 s"},
      {"inside the crossfade", 86 * kRate,
       "nerith date: music released at 86.000 s of the file, to its end in 57.0 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NerithDate& d = Make();
    d.PlayMusic("date");
    d.musicState->position.store(c.position);
    d.ReleaseMusic();
    EXPECT_TRUE(d.musicState->released.load());
    EXPECT_TRUE(log.Contains(c.line)) << log.Text();
  }
}

TEST_F(DateMusicControlTest, RunningOutNeedsAReleasedPlayingMusicBeforeItsEnd) {
  struct Case {
    const char* name;
    std::function<void(NerithDate&)> change;
    bool runningOut;
  };
  // Each case starts from released, playing music and takes away one condition, so a false result
  // can be put down to that condition alone. The case that marks an id as stopped comes last and
  // cannot affect a later one.
  const std::vector<Case> cases = {
      {"released and playing", [](NerithDate&) {}, true},
      {"not released", [](NerithDate& d) { d.musicReleased = false; }, false},
      {"no id", [](NerithDate& d) { d.musicId = 0; }, false},
      {"no state", [](NerithDate& d) { d.musicState.reset(); }, false},
      {"ended", [](NerithDate& d) { d.musicState->ended.store(true); }, false},
      {"no longer plays", [this](NerithDate& d) { audio.stopped.insert(d.musicId); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NerithDate& d = Make();
    d.PlayMusic("date");
    d.ReleaseMusic();
    c.change(d);
    EXPECT_EQ(d.IsMusicRunningOut(), c.runningOut);
  }
}

// The pause menu restarts the sounds; the music goes on from the frame of its
// file its reader had reached. Released, it runs out in what was left of it,
// so the ending title waits no longer than it would have.
TEST_F(DateMusicControlTest, RestartingTheSoundsGoesOnWhereTheMusicStood) {
  struct Case {
    const char* name;
    std::uint64_t position;
    bool released;
    std::uint64_t toTheEnd;  // frames the new reader gives to the end; 0: it loops on
    bool crossfading;
  };
  // F = B - X = 85.083 s, B = 86.583 s, N = 90 s.
  const std::vector<Case> cases = {
      {"released before the loop's end", 40 * kRate, true, 50 * kRate, false},
      {"released in the outro", 88 * kRate, true, 2 * kRate, false},
      {"looping", 40 * kRate, false, 0, false},
      {"looping inside the crossfade", 86 * kRate, false, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The recording audio outlives each date, so the list is emptied to leave two entries per
    // case: the first start and the one made by RestartSounds.
    audio.medias.clear();
    NerithDate& d = Make();
    d.wantedMusic = "date";
    At(0.0f);
    // The test stands in for the reader here. RestartSounds has to take this position from the old
    // state before it puts a new one in its place.
    d.musicState->position.store(c.position);
    if (c.released) d.ReleaseMusic();
    d.RestartSounds();
    ASSERT_EQ(audio.medias.size(), 2u);
    ASSERT_NE(d.musicState, nullptr);
    // Checked before any reader is opened: the new state must already hold the old position,
    // because a release or a second restart may come before the first read.
    EXPECT_EQ(d.musicState->position.load(), c.position);
    EXPECT_EQ(d.IsMusicRunningOut(), c.released);

    // The last media is the restarted one. Its reader shares the state with the date, so reading
    // it to the end also sets the ended flag checked below. The cast gives access to the file
    // position and the crossfade.
    std::unique_ptr<audio::MediaReader> opened = audio.medias.back()->OpenReader();
    auto* reader = dynamic_cast<NerithMusicReader*>(opened.get());
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->FilePosition(), c.position);
    EXPECT_EQ(reader->Crossfading(), c.crossfading);
    // A looping reader has no end to count to, so these cases stop after the position and
    // crossfade checks.
    if (c.toTheEnd == 0) continue;
    std::vector<float> buffer(4096);
    std::uint64_t frames = 0;
    // Starting with got = 1 enters the loop, and a read of 0 frames ends it. The limit of 360000
    // frames, the whole file, makes a reader that wrongly loops fail the count instead of hanging
    // the test. Released at 88 s, the count is 2 * 4000 = 8000.
    for (std::uint32_t got = 1; got != 0 && frames <= 90 * kRate;) {
      got = reader->Read(buffer.data(), 4096);
      frames += got;
    }
    EXPECT_EQ(frames, c.toTheEnd);
    EXPECT_TRUE(d.musicState->ended.load());
  }
}

// Released music that has run out is not started again by a restart: the
// ending title does not wait for it a second time.
TEST_F(DateMusicControlTest, RestartingTheSoundsLeavesReleasedMusicThatRanOut) {
  NerithDate& d = Make();
  d.wantedMusic = "date";
  At(0.0f);
  d.ReleaseMusic();
  d.musicState->position.store(90 * kRate);
  d.musicState->ended.store(true);
  // The ended flag comes from the reader, while the stopped set is what the audio reports about
  // the id. Music that has run out shows both, so the test sets both.
  audio.stopped.insert(d.musicId);
  audio.calls.clear();
  d.RestartSounds();
  // The tick matters as much as the restart: the wanted name is still "date", and the driver must
  // not take the missing playback as a reason to start it.
  At(1.0f);
  EXPECT_TRUE(audio.calls.empty());
  EXPECT_FALSE(d.IsMusicRunningOut());
}

TEST_F(DateMusicControlTest, TheReadersSeamOutroAndEndAreLoggedOnceEach) {
  NerithDate& d = Make();
  d.wantedMusic = "date";
  At(0.0f);
  ASSERT_NE(d.musicState, nullptr);
  // Taken after the first tick so that the lines about the start are left out of the count.
  const std::size_t mark = Mark();
  d.musicState->seams.store(1);
  At(1.0f);
  // A tick with no change in the state must add no line. The flags and the count stay set, so the
  // date has to remember what it has already reported.
  At(2.0f);
  d.musicState->seams.store(2);
  // A seam and the outro seen in the same tick are logged in the order they happen in the music:
  // seam first, then outro.
  d.musicState->outro.store(true);
  At(3.0f);
  d.musicState->ended.store(true);
  At(4.0f);
  At(5.0f);
  EXPECT_EQ(InfoAfter(mark).size(), 4u);
  EXPECT_EQ(InfoAfter(mark), (std::vector<std::string>{
                                 "nerith date: music seam 1 (B 86.583 s to A 33.553 s)",
                                 "nerith date: music seam 2 (B 86.583 s to A 33.553 s)",
                                 "nerith date: music outro, the pass runs past B 86.583 s to the end",
                                 "nerith date: music ended (90.000 s, the end of its file)",
                             }));
}

TEST_F(DateMusicControlTest, ReleasedMusicThatRanOutIsNotStartedAgain) {
  NerithDate& d = Make();
  d.wantedMusic = "date";
  At(0.0f);
  d.ReleaseMusic();
  d.musicState->ended.store(true);
  audio.stopped.insert(d.musicId);
  At(1.0f);
  At(2.0f);
  // The wanted name is still set and the mood is still sweet, so only the release keeps the driver
  // from starting the piece again.
  EXPECT_EQ(audio.Starting("PlayMedia").size(), 1u);
}

TEST_F(DateMusicControlTest, AShortPieceIsStartedAgainAfterEachEndInTheSweetMood) {
  NerithDate& d = Make(80.0);
  d.wantedMusic = "date";
  At(0.0f);
  for (int end = 0; end < 2; ++end) {
    // After each restart musicState is a new object, so the flag is set on the current playback
    // each time. Two ends give three starts and two end lines, as the third playback is never
    // ended.
    d.musicState->ended.store(true);
    audio.stopped.insert(d.musicId);
    At(static_cast<float>(end + 1));
  }
  EXPECT_EQ(audio.Starting("PlayMedia"),
            (std::vector<std::string>(3, "PlayMedia 320000 frames")));  // the file whole, not endless
  EXPECT_EQ(log.LinesStartingWith("nerith date: music date (playing id "),
            (std::vector<std::string>{"nerith date: music date (playing id 1)", "nerith date: music date (playing id 2)",
                                      "nerith date: music date (playing id 3)"}));
  EXPECT_EQ(log.LinesStartingWith("nerith date: music ended (80.000 s").size(), 2u);
}

TEST_F(DateMusicControlTest, TheCuesStatesGiveTheDesiredMood) {
  struct Case {
    const char* name;
    std::function<void(NerithDate&)> set;
    NerithSoundMood mood;
  };
  const std::vector<Case> cases = {
      {"a calm scene", [](NerithDate&) {}, NerithSoundMood::Sweet},
      {"stare", [](NerithDate& d) { d.expression = "stare"; }, NerithSoundMood::Dread},
      {"creepy", [](NerithDate& d) { d.expression = "creepy"; }, NerithSoundMood::Dread},
      {"shy", [](NerithDate& d) { d.expression = "shy"; }, NerithSoundMood::Sweet},
      {"glitch light", [](NerithDate& d) { d.lightName = "glitch"; }, NerithSoundMood::Dread},
      {"dark light", [](NerithDate& d) { d.lightName = "dark"; }, NerithSoundMood::Dread},
      {"dusk light", [](NerithDate& d) { d.lightName = "dusk"; }, NerithSoundMood::Sweet},
      {"tear", [](NerithDate& d) { d.tear = 1.0f; }, NerithSoundMood::Dread},
      {"glitch", [](NerithDate& d) { d.glitch = 1.0f; }, NerithSoundMood::Dread},
      {"flicker", [](NerithDate& d) { d.flicker = true; }, NerithSoundMood::Dread},
      {"scare flag", [](NerithDate& d) { d.scare = true; }, NerithSoundMood::Scare},
      {"scare over dread", [](NerithDate& d) {
         d.scare = true;
         d.flicker = true;
       }, NerithSoundMood::Scare},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The mood is derived from the date's own fields, so no audio, pack or tick is needed. A new
    // date per case keeps one case's fields out of the next.
    NerithDate d(nullptr, nullptr, nullptr, nullptr);
    c.set(d);
    EXPECT_EQ(d.DesiredSoundMood(), c.mood);
  }
}

TEST_F(DateMusicControlTest, MoodsRiseOnTheTickAndFallOnlyAfterFourSeconds) {
  NerithDate& d = Make();
  d.wantedMusic = "date";
  At(0.0f);  // sweet: the date music
  EXPECT_EQ(audio.calls, std::vector<std::string>{"PlayMedia 1099511627776 frames"});

  audio.calls.clear();
  d.ApplyCue({DateCommandKind::Expression, "stare"});
  At(1.0f);
  EXPECT_EQ(d.mood, NerithSoundMood::Dread);
  // A mood switch fades over 1.5 s, unlike the 0.4 s between two music names. The recorder writes
  // event ids in lower case and the log in upper case, so the two expected texts differ for the
  // same id.
  EXPECT_EQ(audio.calls, (std::vector<std::string>{"StopPlaying 1 1.50", "PostEventId 0x1a95368d"}));
  EXPECT_TRUE(log.Contains("nerith date: sound sweet -> dread"));
  EXPECT_TRUE(log.Contains("nerith date: the ambient bed 0x1A95368D (playing id 2)"));

  // The ambient bed is posted again when it ends.
  audio.calls.clear();
  At(2.0f);
  EXPECT_TRUE(audio.calls.empty());
  // Id 1 was the music and 2 the bed. Marking 2 as stopped makes the bed look ended; its new post
  // gets id 3, which is the one stopped when the mood relaxes.
  audio.stopped.insert(2);
  At(3.0f);
  EXPECT_EQ(audio.calls, std::vector<std::string>{"PostEventId 0x1a95368d"});

  // Relaxing waits for more than 4 s since the switch.
  audio.calls.clear();
  d.ApplyCue({DateCommandKind::Expression, "smile"});
  // The switch to dread was at 1.0 s, so this is exactly 4 s later and still too early. At 5.25 s
  // the limit is passed.
  At(5.0f);
  EXPECT_EQ(d.mood, NerithSoundMood::Dread);
  EXPECT_TRUE(audio.calls.empty());
  At(5.25f);
  EXPECT_EQ(d.mood, NerithSoundMood::Sweet);
  EXPECT_EQ(audio.calls, (std::vector<std::string>{"StopPlaying 3 1.50", "PlayMedia 1099511627776 frames"}));
  EXPECT_EQ(d.ambientId, 0u);

  // The violent twitch: scare at once, for the rest of the date.
  audio.calls.clear();
  d.ApplyCue({DateCommandKind::Effect, "twitch_violent"});
  // Only 0.25 s after the last switch: a rise in mood does not wait as a fall does. The effect's
  // own sound takes id 5, so the unrest music gets 6.
  At(5.5f);
  EXPECT_EQ(d.mood, NerithSoundMood::Scare);
  EXPECT_EQ(audio.calls, (std::vector<std::string>{"PostEventId 0xd567dd28", "StopPlaying 4 1.50",
                                                   "PostEvent Play_bgm_unrest01"}));
  EXPECT_TRUE(log.Contains("nerith date: Play_bgm_unrest01 (playing id 6)"));
  audio.calls.clear();
  d.ApplyCue({DateCommandKind::Effect, "twitch_off"});
  d.ApplyCue({DateCommandKind::Light, "dark"});
  // Fourteen ticks, far more than 4 s, with the twitch switched off and a light that alone would
  // give dread: scare must not fall back, and nothing may be posted while id 6 plays.
  for (float t = 6.0f; t < 20.0f; t += 1.0f) At(t);
  audio.stopped.insert(6);
  At(20.0f);
  EXPECT_EQ(d.mood, NerithSoundMood::Scare);
  EXPECT_EQ(audio.calls, std::vector<std::string>{"PostEvent Play_bgm_unrest01"});  // posted again once it ended

  EXPECT_EQ(log.LinesStartingWith("nerith date: sound "),
            (std::vector<std::string>{"nerith date: sound sweet -> dread", "nerith date: sound dread -> sweet",
                                      "nerith date: sound sweet -> scare"}));
}

// A failed post leaves id 0, which looks the same as nothing playing. Unless the driver remembers
// the attempt, it would post and log again on each tick.
TEST_F(DateMusicControlTest, ALoopingSoundWhosePostGivesNoIdIsNotPostedAgain) {
  struct Case {
    const char* name;
    std::function<void(NerithDate&)> set;
    const char* call;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"the ambient bed", [](NerithDate& d) { d.flicker = true; }, "PostEventId 0x1a95368d",
       "nerith date: the ambient bed 0x1A95368D (playing id 0)"},
      {"the unrest music", [](NerithDate& d) { d.scare = true; }, "PostEvent Play_bgm_unrest01",
       "nerith date: Play_bgm_unrest01 (playing id 0)"},
  };
  audio.failingEventIds.insert(0x1A95368Du);
  audio.failingEvents.insert("Play_bgm_unrest01");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    audio.calls.clear();
    NerithDate& d = Make();
    // No music name is wanted here, so no music start or stop gets into the recorded calls and the
    // single post stands alone.
    c.set(d);
    for (int t = 0; t < 5; ++t) At(static_cast<float>(t));
    EXPECT_EQ(audio.calls, std::vector<std::string>{c.call});
    EXPECT_EQ(log.LinesStartingWith(c.line).size(), 1u);
  }
}

TEST_F(DateMusicControlTest, WithoutAWantedNameTheSweetMoodStopsTheMusic) {
  NerithDate& d = Make();
  d.wantedMusic = "date";
  At(0.0f);
  d.ApplyCue({DateCommandKind::Music, "stop"});
  At(1.0f);
  // The second tick shows that the stop is sent once: the id is 0 by then, so there is nothing
  // left to fade.
  At(2.0f);
  EXPECT_EQ(audio.calls, (std::vector<std::string>{"PlayMedia 1099511627776 frames", "StopPlaying 1 1.20"}));
  EXPECT_EQ(d.musicId, 0u);
  EXPECT_TRUE(d.musicName.empty());
}

TEST_F(DateMusicControlTest, TheDriverRestsWhileEndingAndWithoutGameAudio) {
  NerithDate& ending = Make();
  ending.wantedMusic = "date";
  ending.phase = NerithDatePhase::Ending;
  At(0.0f);
  EXPECT_TRUE(audio.calls.empty());

  // The music is still loaded from the pack; only the audio is null. So it is the missing audio,
  // not missing samples, that keeps PlayMusic quiet.
  NerithDate& silent = Make(90.0, nullptr);
  silent.wantedMusic = "date";
  silent.scare = true;
  const std::size_t mark = Mark();
  At(0.0f);
  silent.PlayMusic("date");
  silent.RestartSounds();
  silent.ApplyCue({DateCommandKind::Effect, "scare"});
  // The scare flag is set, yet the mood stays as it began: without audio the driver leaves before
  // it switches moods, so no switch is recorded that nobody could hear.
  EXPECT_EQ(silent.mood, NerithSoundMood::Sweet);
  EXPECT_EQ(silent.musicId, 0u);
  for (const std::string& line : InfoAfter(mark)) EXPECT_EQ(line.find("playing id"), std::string::npos) << line;
}

}  // namespace
}  // namespace hv::game

/*
 * Sets a MuseumMusic's entry, playing and paused fields by hand, then checks that Stop clears what
 * is held and says so, with an audio object and without one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/extras/museum_music.h"
#include "support/common/log_capture.h"
#include "support/game/recording_audio.h"

namespace hv::game {
namespace {

TEST(MuseumMusicTest, StopFadesOutWhatPlaysAndForgetsTheExhibit) {
  test::LogCapture log;
  test::RecordingAudio audio;
  MuseumMusic music;
  EXPECT_EQ(music.sampleRate, 48000);
  const ArchiveEntry* entry = &ArchiveEntries().front();
  music.entry = entry;
  music.playing = 9;
  EXPECT_TRUE(music.Playing());
  music.paused = true;
  EXPECT_FALSE(music.Playing());
  music.paused = false;
  music.Stop(&audio);
  EXPECT_EQ(audio.calls, (std::vector<std::string>{"StopPlaying 9 0.05"}));
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"museum: " + std::string(entry->id) + " stops"}));
  EXPECT_EQ(music.entry, nullptr);
  EXPECT_EQ(music.playing, 0u);
  EXPECT_FALSE(music.Playing());
  // Nothing held: no sound call and no line; without a sound the entry still goes.
  music.Stop(&audio);
  EXPECT_EQ(audio.calls.size(), 1u);
  music.entry = entry;
  music.playing = 4;
  music.Stop(nullptr);
  EXPECT_EQ(music.entry, nullptr);
  // One line comes from the first Stop and one from the last; the middle Stop, with nothing held,
  // added none. A null audio drops the sound call but not the log line.
  EXPECT_EQ(log.Lines().size(), 2u);
}

}  // namespace
}  // namespace hv::game

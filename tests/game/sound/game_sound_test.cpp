// The game sound front end over the real sound system, rendered offline on
// writer-made banks in a synthetic game folder: its fixed objects, the
// one-shot pool, area sends, Archive marks, voice subtitles, the muted
// effect event, the listener and the sound captions. Registrations,
// positions and sends are read from the sound system's game-object records.
#include "game/sound/game_sound.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "audio/banks/sound_package.h"
#include "audio/media/audio_names.h"
#include "display/scoped_env.h"
#include "game/captions/sound_captions.h"
#include "game/session/game.h"
#include "support/audio/package_writer.h"
#include "support/audio/riff_writer.h"
#include "support/audio/test_media.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/ui/subp_writer.h"
#include "support/vfs/fake_overrides.h"
#include "support/vfs/synthetic_game.h"
#include "support/vfs/synthetic_subtitles.h"
#include "ui/subtitles/subtitle_table.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

using Bytes = std::vector<std::uint8_t>;
using audio::HashName32;

// The voice line's marker labels: one with a subtitle (an Archive voice
// line, written in upper case), one without.
constexpr const char* kVoiceLabel = "TRIA1000_101010";
constexpr const char* kSilentLabel = "no_such_line";
constexpr std::uint32_t kToneMedia = 0x501;
constexpr std::uint32_t kVoiceMedia = 0x502;

// A 0.2 s 16-bit voice line with the two labelled cues at 0.05 and 0.1 s.
Bytes VoiceWave() {
  std::vector<std::int16_t> samples(9600, 1000);
  return test::WriteRiffWave({test::FmtChunk({}), test::DataChunk(test::Pcm16Bytes(samples)),
                              test::CueChunk({{1, 2400}, {2, 4800}}),
                              test::AdtlList({test::LablChunk(1, kVoiceLabel), test::LablChunk(2, kSilentLabel)})});
}

// Events by name, each playing a two-second tone on the master bus, and
// "Play_voice_line" the voice line.
Bytes EventPackage() {
  const std::uint32_t master = HashName32("Master Audio Bus");
  const std::vector<std::string> names = {"Play_door", "Stop_door", "Play", "Play_Peephole_Theater",
                                          "Play_radio_riddle_01", "Play_tel_10_call", "Play_fx_spark",
                                          "Play_fx_drip"};
  std::vector<test::audio::PackageFileEntry> entries;
  std::uint32_t n = 0;
  for (const std::string& name : names) {
    test::audio::EventBankSpec bank{.bankId = 0x100 + n, .eventId = HashName32(name), .actionId = 0x200 + n,
                                    .soundId = 0x300 + n, .busId = master, .mediaId = kToneMedia,
                                    .withMasterBus = false};
    if (n == 0) bank.media = {{kToneMedia, test::audio::SineWave({.frequency = 440.0, .frames = 96000})}};
    entries.push_back({"bnk", test::audio::WriteEventBank(bank)});
    ++n;
  }
  test::audio::EventBankSpec voice{.bankId = 0x1FF, .eventId = HashName32("Play_voice_line"), .actionId = 0x2FF,
                                   .soundId = 0x3FF, .busId = master, .mediaId = kVoiceMedia,
                                   .media = {{kVoiceMedia, VoiceWave()}}, .withMasterBus = false};
  entries.push_back({"bnk", test::audio::WriteEventBank(voice)});
  return test::audio::WritePackage(entries);
}

// The synthetic game with the events above in bg_common and a subtitle for
// the voice label in the English table.
test::SyntheticGame Content() {
  test::SyntheticGame content = test::DefaultSyntheticGame();
  for (auto& file : content.archiveFiles)
    if (file.path == audio::ResidentPackages()[1]) file.data = EventPackage();
  std::vector<test::SubpRecord> records = test::SyntheticSubtitleRecords("Eng");
  records.push_back({SubtitleId(kVoiceLabel), 1, 0, 1, {{0, 100}}, "A voice on the radio"});
  for (auto& package : content.packages)
    for (auto& file : package.files)
      if (file.path == test::SyntheticSubtitleFilePath("Eng")) file.data = test::WriteSubp(records);
  return content;
}

class GameSoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.Unset("HV_SOLO_EVENT").Unset("HV_SET_RTPC").Unset("HV_SUBTITLE_DUMP").Set("SDL_AUDIODRIVER", "dummy");
    std::string error;
    ASSERT_TRUE(test::WriteSyntheticGame(Content(), dir.path(), &error)) << error;
    ASSERT_TRUE(vfs.MountGame(dir.path()));
    game = std::make_unique<Game>(vfs, nullptr);
    sound = std::make_unique<GameSound>(*game);
  }
  void Start() { ASSERT_TRUE(sound->Init(false, "Eng", false)); }
  void Render(std::uint32_t frames) {
    std::vector<float> out(std::size_t{frames} * 2);
    sound->System().RenderOffline(out.data(), frames);
  }
  const audio::SoundSystem::GameObjectRecord& Object(std::uint64_t id) {
    const auto* record = sound->System().FindGameObject(id);
    EXPECT_NE(record, nullptr) << fmt::format("object {:#x}", id);
    static const audio::SoundSystem::GameObjectRecord none;
    return record != nullptr ? *record : none;
  }
  static audio::Vec3 V(float x, float y, float z) { return {x, y, z}; }

  test::ScopedEnv env;
  test::ScratchDir dir;
  Vfs vfs;
  std::unique_ptr<Game> game;
  std::unique_ptr<GameSound> sound;
};

TEST_F(GameSoundTest, InitRegistersTheFixedObjectsInOrder) {
  test::LogCapture log;
  Start();
  EXPECT_TRUE(sound->Ready());
  EXPECT_TRUE(log.Contains("sound: ready (device false)"));
  std::vector<std::string> expected = {"0x0 Global", "0x200 Player", "0x300 Gimmick"};
  for (int c = 0; c < 8; ++c) expected.push_back(fmt::format("{:#x} Gimmick", 0x310 + c));
  for (int i = 0; i < 48; ++i) expected.push_back(fmt::format("{:#x} OneShot", 0x10000 + i));
  std::vector<std::string> registered;
  for (const auto& record : sound->System().GameObjects())
    registered.push_back(fmt::format("{:#x} {}", record.id, record.name));
  EXPECT_EQ(registered, expected);
  EXPECT_EQ(sound->OneShotLists().size(), 48u);
}

TEST_F(GameSoundTest, AFailedInitLeavesItSilentButTheCaptionCallbackReachesTheSoundSystem) {
  auto files = std::make_shared<test::FakeOverrides>();  // no Init.bnk
  Vfs empty;
  empty.SetOverrides(files);
  Game other(empty, nullptr);
  GameSound silent(other);
  test::LogCapture log;
  EXPECT_FALSE(silent.Init(false, "Eng", false));
  EXPECT_FALSE(silent.Ready());
  EXPECT_EQ(log.Lines("error").back(), "sound: init failed");
  EXPECT_EQ(silent.FindMedia(kToneMedia), nullptr);
  const Vec3 where{1, 0, 0};
  EXPECT_EQ(silent.PostEvent("Play_door", nullptr), 0u);
  EXPECT_EQ(silent.PostEvent("Play_door", &where), 0u);
  EXPECT_EQ(silent.PlayWav(test::audio::SineWave({.frames = 480}), &where), 0u);
  EXPECT_FALSE(silent.IsEventIdPlaying(HashName32("Play_door")));
  silent.SetCaptionCallback([](std::uint32_t, std::optional<Vec3>) {});
  EXPECT_TRUE(silent.System().HasPostObserver());
  silent.SetCaptionCallback({});
  EXPECT_FALSE(silent.System().HasPostObserver());
  silent.Update(1.0 / 60.0);
  silent.Shutdown();
}

TEST_F(GameSoundTest, FortyNineOverlappingPostsGrowThePool) {
  Start();
  std::vector<PlayingId> ids;
  for (int i = 0; i < 49; ++i) {
    const Vec3 where{static_cast<float>(i), 0, 0};
    ids.push_back(sound->PostEvent("Play_door", &where));
    ASSERT_NE(ids.back(), 0u);
  }
  ASSERT_EQ(sound->OneShotLists().size(), 49u);
  for (std::size_t i = 0; i < 49; ++i) EXPECT_EQ(sound->OneShotLists()[i], std::vector<PlayingId>{ids[i]}) << i;
  // The 49th object was registered before it was placed: its record holds
  // the place (an unregistered object would have none).
  const auto& grown = Object(0x10030);
  EXPECT_EQ(grown.name, "OneShot");
  EXPECT_TRUE(grown.positioned);
  EXPECT_EQ(grown.position, V(48, 0, 0));
  EXPECT_EQ(grown.front, V(0, 0, 1));
  EXPECT_EQ(sound->System().GameObjects().back().id, 0x10030u);

  // A reset leaves 48 empty lists; the grown object stays registered.
  sound->Reset();
  EXPECT_EQ(sound->OneShotLists().size(), 48u);
  for (const auto& list : sound->OneShotLists()) EXPECT_TRUE(list.empty());
  EXPECT_EQ(sound->NextOneShot(), 0u);
  EXPECT_NE(sound->System().FindGameObject(0x10030), nullptr);
}

TEST_F(GameSoundTest, ABusyNextObjectIsPassedForALaterFreeOne) {
  Start();
  std::vector<PlayingId> ids;
  for (int i = 0; i < 48; ++i) {
    const Vec3 where{0, 0, static_cast<float>(i)};
    ids.push_back(sound->PostEvent("Play_door", &where));
  }
  EXPECT_EQ(sound->NextOneShot(), 48u);  // wraps to object 0, which is busy
  sound->StopPlaying(ids[1], 0.0f);
  Render(1024);
  ASSERT_FALSE(sound->IsPlaying(ids[1]));
  const Vec3 where{5, 5, 5};
  const PlayingId again = sound->PostEvent("Play_door", &where);
  ASSERT_NE(again, 0u);
  EXPECT_EQ(sound->OneShotLists()[1], std::vector<PlayingId>{again});  // the stopped id was dropped
  EXPECT_EQ(Object(0x10001).position, V(5, 5, 5));
  EXPECT_EQ(sound->NextOneShot(), 2u);
  EXPECT_EQ(sound->OneShotLists().size(), 48u);
}

TEST(GameSoundMarks, PlayEventMarks) {
  struct Case {
    const char* name;
    std::optional<std::string> mark;
  };
  const Case cases[] = {{"Play_door", "event:Play_door"}, {"Stop_door", std::nullopt}, {"Play", std::nullopt},
                        {"Play_", "event:Play_"},        {"play_door", std::nullopt}, {"", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(PlayEventMark(c.name), c.mark) << c.name;
}

TEST_F(GameSoundTest, PostsMarkTheArchiveEventsThatPlay) {
  Start();
  ASSERT_NE(sound->PostEvent("Play_Peephole_Theater", nullptr), 0u);
  EXPECT_EQ(game->archiveReached.count("event:Play_Peephole_Theater"), 1u);
  // By id: the Archive's event names are known by their ids.
  ASSERT_NE(sound->PostEventId(HashName32("Play_radio_riddle_01"), nullptr), 0u);
  EXPECT_EQ(game->archiveReached.count("event:Play_radio_riddle_01"), 1u);
  EXPECT_EQ(game->archiveReached.size(), 2u);

  // Channel 8 is no emitter channel: an ordinary post, mark included.
  game->archiveReached.clear();
  const Vec3 where{1, 2, 3};
  ASSERT_NE(sound->PostEventOnChannel(8, "Play_Peephole_Theater", &where), 0u);
  EXPECT_EQ(game->archiveReached.count("event:Play_Peephole_Theater"), 1u);
  EXPECT_EQ(sound->OneShotLists()[0].size(), 1u);

  // Channel 1 places its emitter with the area's sends and marks nothing.
  game->archiveReached.clear();
  StageSoundArea hall;
  hall.name = "hall";
  hall.shapes = {glm::scale(glm::mat4(1.0f), glm::vec3(10.0f))};
  hall.auxSends = {{"Reverb_Hall", 0.7f}};
  sound->Areas().push_back(hall);
  ASSERT_NE(sound->PostEventOnChannel(1, "Play_Peephole_Theater", &where), 0u);
  ASSERT_NE(sound->PostEventIdOnChannel(1, HashName32("Play_radio_riddle_01"), &where), 0u);
  EXPECT_TRUE(game->archiveReached.empty());
  const auto& channel = Object(0x311);
  EXPECT_EQ(channel.position, V(1, 2, 3));
  EXPECT_EQ(channel.front, V(0, 0, 1));
  EXPECT_EQ(channel.auxSends, (std::vector<std::pair<std::string, float>>{{"Reverb_Hall", 0.7f}}));
  EXPECT_EQ(sound->OneShotLists()[1].size(), 0u);  // no one-shot object was taken
}

TEST_F(GameSoundTest, VoiceMarkersQueueSubtitlesAndMarkTheVoiceLine) {
  Start();
  test::LogCapture log;
  const PlayingId voice = sound->PostEvent("Play_voice_line", nullptr);
  ASSERT_NE(voice, 0u);
  Render(9600 + 512);
  EXPECT_TRUE(game->speechQueue.empty());  // markers wait for the tick's update
  sound->Update(1.0 / 60.0);
  EXPECT_EQ(log.LinesStartingWith("sound: marker"),
            (std::vector<std::string>{fmt::format("sound: marker {} -> subtitle {}", kVoiceLabel, kVoiceLabel),
                                      fmt::format("sound: marker {} -> subtitle none", kSilentLabel)}));
  ASSERT_EQ(game->speechQueue.size(), 1u);
  EXPECT_EQ(game->speechQueue[0].name, kVoiceLabel);
  EXPECT_EQ(game->speechQueue[0].start, 0.0f);
  EXPECT_EQ(game->speechQueue[0].playingId, voice);
  EXPECT_FALSE(game->speechQueue[0].place.valid);  // the global object plays at the listener
  EXPECT_EQ(game->archiveReached.count("voice:tria1000_101010"), 1u);
}

// A voice posted at a place queues its line with that place, so that a line
// with a distance limit can be measured against the listener.
TEST_F(GameSoundTest, VoiceMarkersCarryThePlaceOfTheirVoice) {
  Start();
  const Vec3 at{1, 2, 3};
  const PlayingId voice = sound->PostEvent("Play_voice_line", &at);
  ASSERT_NE(voice, 0u);
  Render(9600 + 512);
  sound->Update(1.0 / 60.0);
  ASSERT_EQ(game->speechQueue.size(), 1u);
  const SoundPlace& place = game->speechQueue[0].place;
  EXPECT_TRUE(place.valid);
  EXPECT_EQ(V(place.x, place.y, place.z), V(1, 2, 3));
}

// Only the game UI's tick takes the speech queue; without it the queue holds
// the newest lines up to its limit.
TEST_F(GameSoundTest, TheSpeechQueueKeepsTheNewestLinesWhenNothingTakesThem) {
  Start();
  std::vector<PlayingId> voices;
  // Rounds of eight, so the lines kept are whole rounds whatever the order
  // of the markers within one.
  for (std::size_t round = 0; round < 10; ++round) {
    for (int i = 0; i < 8; ++i) {
      voices.push_back(sound->PostEvent("Play_voice_line", nullptr));
      ASSERT_NE(voices.back(), 0u);
    }
    Render(9600 + 512);
    sound->Update(1.0 / 60.0);
    EXPECT_LE(game->speechQueue.size(), GameSound::kSpeechQueueLimit);
  }
  ASSERT_EQ(game->speechQueue.size(), GameSound::kSpeechQueueLimit);
  const std::vector<PlayingId> newest(voices.end() - GameSound::kSpeechQueueLimit, voices.end());
  std::vector<PlayingId> queued;
  for (const PendingSubtitle& line : game->speechQueue) queued.push_back(line.playingId);
  std::sort(queued.begin(), queued.end());
  std::vector<PlayingId> expected = newest;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(queued, expected);
}

TEST_F(GameSoundTest, TheMutedEffectEventNeverPlays) {
  env.Set("HV_MUTE_EVENT", "Play_Peephole_Theater");
  Start();
  EXPECT_EQ(sound->PostUnlessMuted("Play_Peephole_Theater", 0), 0u);
  EXPECT_TRUE(game->archiveReached.empty());
  EXPECT_FALSE(sound->IsEventPlaying("Play_Peephole_Theater"));
  EXPECT_NE(sound->PostUnlessMuted("Play_radio_riddle_01", 0), 0u);
  EXPECT_EQ(game->archiveReached.count("event:Play_radio_riddle_01"), 1u);
  EXPECT_TRUE(sound->IsEventPlaying("Play_radio_riddle_01"));
}

TEST(GameSoundAreas, TheSmallestPriorityAmongTheContainingAreasWins) {
  const auto box = [](glm::vec3 centre, float size) {
    return glm::scale(glm::translate(glm::mat4(1.0f), centre), glm::vec3(size));
  };
  std::vector<StageSoundArea> areas(5);
  areas[0].name = "empty";  // no shapes: never contains
  areas[0].priority = -10;
  areas[1].name = "wide";
  areas[1].priority = 5;
  areas[1].shapes = {box({0, 0, 0}, 100)};
  areas[2].name = "room";
  areas[2].priority = 1;
  areas[2].shapes = {box({50, 0, 0}, 2), box({0, 0, 0}, 4)};
  areas[3].name = "room twin";  // the same priority later: the earlier stays
  areas[3].priority = 1;
  areas[3].shapes = {box({0, 0, 0}, 4)};
  areas[4].name = "turned";
  areas[4].priority = 0;
  areas[4].shapes = {glm::rotate(box({20, 0, 0}, 2), glm::radians(45.0f), glm::vec3(0, 1, 0))};
  struct Case {
    Vec3 at;
    const char* area;  // null: none
  };
  const Case cases[] = {{{0, 0, 0}, "room"},       {{1.9f, 0, 0}, "room"},   {{2.1f, 0, 0}, "wide"},
                        {{50, 0.9f, 0}, "room"},   {{20, 0, 0}, "turned"},   {{21.3f, 0, 0}, "turned"},
                        {{20.9f, 0, 0.9f}, "wide"}, {{0, 0, 51}, nullptr}};
  for (const Case& c : cases) {
    const StageSoundArea* found = FindArea(areas, c.at);
    if (c.area == nullptr) {
      EXPECT_EQ(found, nullptr) << c.at.z;
    } else {
      ASSERT_NE(found, nullptr) << c.area;
      EXPECT_EQ(found->name, c.area) << c.at.x << " " << c.at.y << " " << c.at.z;
    }
  }
}

TEST_F(GameSoundTest, PositionedPostsTakeTheSendsOfTheirArea) {
  Start();
  StageSoundArea room;
  room.shapes = {glm::scale(glm::mat4(1.0f), glm::vec3(4.0f))};
  room.auxSends = {{"Reverb_Room", 0.5f}, {"Echo", 0.25f}};
  sound->Areas().push_back(room);
  const Vec3 inside{1, 1, 1}, outside{9, 0, 0};
  ASSERT_NE(sound->PostEvent("Play_door", &inside), 0u);
  ASSERT_NE(sound->PostEvent("Play_door", &outside), 0u);
  EXPECT_EQ(Object(0x10000).auxSends,
            (std::vector<std::pair<std::string, float>>{{"Reverb_Room", 0.5f}, {"Echo", 0.25f}}));
  EXPECT_TRUE(Object(0x10001).auxSends.empty());
  EXPECT_TRUE(Object(0x10001).positioned);
}

TEST_F(GameSoundTest, TheListenerAndThePlayerObject) {
  // Not ready: the position is kept all the same.
  sound->SetListener({1, 2, 3}, {0, 0, -1}, {0, 1, 0});
  EXPECT_EQ(sound->ListenerPosition(), Vec3(1, 2, 3));
  Start();
  game->player->body.position = {4, 0, 6};
  game->player->viewYaw = glm::radians(90.0f);
  sound->SetListener({4, 1.6f, 6}, {-1, 0, 0}, {0, 1, 0});
  EXPECT_EQ(sound->ListenerPosition(), Vec3(4, 1.6f, 6));
  const auto& player = Object(0x200);
  EXPECT_EQ(player.position, V(4, 0, 6));
  const glm::vec3 flat = game->player->FlatForward();
  EXPECT_EQ(player.front, V(flat.x, flat.y, flat.z));
}

TEST_F(GameSoundTest, OwnedArgumentsAreReleasedAlsoWhenNothingPlays) {
  // Not started: every slot that takes something over drops it.
  auto owner = std::make_shared<int>(0);
  const SharedMedia media(owner, reinterpret_cast<const audio::Media*>(owner.get()));
  const Vec3 where{};
  EXPECT_EQ(sound->PlayMedia(media, &where), 0u);
  EXPECT_EQ(sound->PlayMediaAs(media, 5, &where), 0u);
  EXPECT_EQ(owner.use_count(), 2);  // the test's own copy and `media`
  EXPECT_EQ(sound->PlayWav({1, 2, 3}, &where), 0u);
  EXPECT_EQ(sound->PlayWavAs({1, 2, 3}, "Play_door", &where), 0u);
  EXPECT_EQ(sound->PostEventWithMedia("Play_door", {1, 2}, &where), 0u);
  // Started: a WAV that is no sound plays nothing and is dropped too.
  Start();
  test::LogCapture log;
  EXPECT_EQ(sound->PlayWav({1, 2, 3}, &where), 0u);
  EXPECT_TRUE(sound->OneShotLists()[0].empty());
}

TEST_F(GameSoundTest, CaptionsFollowTheSettingAndTheFrontEnd) {
  Start();
  game->SetAudio(sound.get());
  game->SetSoundCaptions(true);
  EXPECT_TRUE(sound->System().HasPostObserver());
  const Vec3 where{3, 0, -2};
  ASSERT_NE(sound->PostEvent("Play_tel_10_call", &where), 0u);
  ASSERT_EQ(game->soundCaptions.ShownCaptions().size(), 1u);
  const SoundCaptions::Shown& shown = game->soundCaptions.ShownCaptions()[0];
  EXPECT_STREQ(shown.caption->eventName, "Play_tel_10_call");
  EXPECT_TRUE(shown.place.valid);
  EXPECT_EQ(shown.place.x, 3.0f);
  EXPECT_EQ(shown.place.z, -2.0f);

  // Off: the callback goes; a post shows nothing.
  game->SetSoundCaptions(false);
  EXPECT_FALSE(sound->System().HasPostObserver());
  EXPECT_TRUE(game->soundCaptions.ShownCaptions().empty());

  // Another front end takes the callback from the first.
  game->SetSoundCaptions(true);
  GameSound second(*game);
  game->SetAudio(&second);
  EXPECT_FALSE(sound->System().HasPostObserver());
  EXPECT_TRUE(second.System().HasPostObserver());

  // Without audio only the captions' own state switches.
  game->SetAudio(nullptr);
  EXPECT_FALSE(second.System().HasPostObserver());
  game->SetSoundCaptions(false);
  EXPECT_FALSE(game->soundCaptions.Enabled());
  game->SetSoundCaptions(true);
  EXPECT_TRUE(game->soundCaptions.Enabled());
  EXPECT_FALSE(second.System().HasPostObserver());
}

}  // namespace
}  // namespace hv::game

// The survival night's media and sounds on the test street: the load and its
// log, the body capsules, the gunshot files and their sources, the sound
// sets of the game's media, random variants with their gain, pitch and
// draws, plain sounds under the radio's ducking, the radio's voice queue, the
// clock's tolls and the gunshot with its WAVE dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "audio/media/media.h"
#include "formats/anim/skeleton.h"
#include "game/survival/sounds/survival_sounds.h"
#include "game/survival/survival_night.h"
#include "render/models/model_cache.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/survival/night_street.h"

namespace hv::game {
namespace {

using survival_sounds::MediaPtr;

constexpr float kTick = 1.0f / 60.0f;

// The recording audio that also plays media (kept with their place and
// donor) and answers media look-ups from a bank of its own.
class MediaAudio final : public test::RecordingAudio {
 public:
  struct Play {
    SharedMedia media;
    std::optional<glm::vec3> at;
    std::uint32_t donor = 0;
    PlayingId id = 0;
  };
  PlayingId PlayMedia(SharedMedia media, GameObject object) override { return Keep(std::move(media), object, 0); }
  PlayingId PlayMediaAs(SharedMedia media, std::uint32_t donor, GameObject object) override {
    return Keep(std::move(media), object, donor);
  }
  SharedMedia FindMedia(std::uint32_t id) override {
    const auto it = bank.find(id);
    return it != bank.end() ? it->second : anyMedia;
  }

  std::vector<Play> played;
  std::map<std::uint32_t, SharedMedia> bank;
  SharedMedia anyMedia;  // the answer for an id not in the bank

 private:
  PlayingId Keep(SharedMedia media, GameObject object, std::uint32_t donor) {
    const PlayingId id = nextId++;
    calls.push_back(fmt::format("PlayMedia {}", id));
    played.push_back({std::move(media), object ? std::optional<glm::vec3>(*object) : std::nullopt, donor, id});
    return id;
  }
};

// Every sample of the media through one reader.
std::vector<float> Samples(const hv::audio::Media& media) {
  std::vector<float> out;
  std::unique_ptr<hv::audio::MediaReader> reader = media.OpenReader();
  const std::uint32_t channels = std::max<std::uint32_t>(media.Wave().channels, 1);
  std::vector<float> block(1024 * channels);
  while (reader) {
    const std::uint32_t got = reader->Read(block.data(), 1024);
    if (got == 0) break;
    out.insert(out.end(), block.begin(), block.begin() + got * channels);
  }
  return out;
}

// A mono media of `frames` samples of `value`.
MediaPtr Flat(std::size_t frames, float value) { return survival_sounds::Make(std::vector<float>(frames, value), 1); }

// A mono 16-bit 48 kHz WAVE media of `frames` samples of `value`, which
// decodes like a recording of the game's banks.
MediaPtr Recorded(std::uint32_t frames, std::int16_t value) {
  auto image = std::make_shared<std::vector<std::uint8_t>>();
  const auto put = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) image->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  const auto tag = [&](const char* t) {
    for (int i = 0; i < 4; ++i) image->push_back(static_cast<std::uint8_t>(t[i]));
  };
  tag("RIFF");
  put(36 + frames * 2, 4);
  tag("WAVE");
  tag("fmt ");
  put(16, 4);
  put(1, 2);
  put(1, 2);
  put(48000, 4);
  put(96000, 4);
  put(2, 2);
  put(16, 2);
  tag("data");
  put(frames * 2, 4);
  for (std::uint32_t i = 0; i < frames; ++i) put(static_cast<std::uint16_t>(value), 2);
  const std::uint64_t size = image->size();
  return hv::audio::MakeMedia(1, image, 0, size, nullptr);
}

// The next value of the sound generator from `state`, as the night draws it.
float Draw(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return static_cast<float>(state >> 8) / 16777216.0f;
}

std::uint32_t U32(const std::vector<unsigned char>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint16_t U16(const std::vector<unsigned char>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

class SurvivalMediaTest : public ::testing::Test {
 protected:
  SurvivalMediaTest() { game.SetAudio(&audio); }
  ~SurvivalMediaTest() override { game.SetAudio(nullptr); }

  SurvivalNight& Night() { return street.Night(); }
  SurvivalNight& Started() {
    SurvivalNight& night = Night();
    game.player->Warp({0.0f, 0.0f, 60.0f}, 0.0f);
    night.Start(0, 1, NightStart::FirstWave);
    return night;
  }
  std::size_t Calls(std::string_view line) const {
    return static_cast<std::size_t>(std::count(audio.calls.begin(), audio.calls.end(), std::string(line)));
  }

  test::NightStreet street;
  Game& game = street.game;
  MediaAudio audio;
};

// ---- loading

TEST_F(SurvivalMediaTest, TheFirstStartLoadsTheMediaOnceAndSaysWhatIsMissing) {
  test::LogCapture log;
  SurvivalNight& night = Started();
  night.Start(0, 1, NightStart::FirstWave);
  const std::string line = fmt::format(
      "survival: Nerith {} (missing), the doll dol0 missing (poser missing), the walk 0 frames 0.00 m",
      game.GhostModel().name);
  const std::vector<std::string> lines = log.Lines("info");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1);

  // Without files every gunshot is one synthesised shot with its source,
  // every handling sound falls back to its recipe.
  for (std::size_t slot = 1; slot <= 5; ++slot) {
    ASSERT_EQ(night.gunshotSets[slot].variants.size(), 1u) << slot;
    EXPECT_EQ(night.shotSources[slot].size(), 1u) << slot;
    EXPECT_EQ(night.gunshotSets[slot].gainDb, 6.0f);
    EXPECT_EQ(night.gunshotSets[slot].gainSpreadDb, 0.7f);
    EXPECT_EQ(night.gunshotSets[slot].pitchSpread, 0.012f);
  }
  EXPECT_TRUE(night.gunshotSets[0].variants.empty());
  // The handgun's recipe: 6 x 0.035 + 4 x 0.24 s in single precision.
  EXPECT_EQ(night.gunshotSets[1].variants[0].media->FrameCount(), 56159u);
  EXPECT_EQ(night.handlingSounds.size(), 10u);
  for (const auto& [name, media] : night.handlingSounds) EXPECT_NE(media, nullptr) << name;
  EXPECT_NE(night.sirenSound, nullptr);
  EXPECT_NE(night.tickSound, nullptr);
  // The take one needs the game's three recordings, which this bank lacks.
  EXPECT_EQ(night.takeOne, nullptr);

  // The synthesised sets hold one media each; sets 13 and 27 share theirs.
  for (int n : {3, 4, 5, 6, 7, 8, 12, 13, 17, 22, 27}) EXPECT_EQ(night.soundSets[n].variants.size(), 1u) << n;
  EXPECT_EQ(night.soundSets[13].variants[0].media, night.soundSets[27].variants[0].media);
  EXPECT_EQ(night.soundSets[27].pitch, 0.88f);
  // The game's media are not in the bank: every id is skipped and named.
  EXPECT_TRUE(night.soundSets[32].variants.empty());
  EXPECT_EQ(std::count(lines.begin(), lines.end(), fmt::format("survival: Halvane's media {} is not loaded", 0x36F61B8Bu)),
            1);
}

TEST_F(SurvivalMediaTest, GunshotFilesGiveTheirVariantsAndSources) {
  test::ScratchDir dir;
  std::filesystem::create_directories(dir.path() / "survival" / "sounds");
  const std::vector<float> stereo(2 * 4800, 0.25f);
  const std::vector<std::uint8_t> file = StereoFloatWave(stereo);
  for (const char* name : {"shot_handgun_1.wav", "shot_handgun_2.wav"}) {
    std::ofstream(dir.path() / "survival" / "sounds" / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  SurvivalNight& night = Night();
  night.LoadMedia();
  std::filesystem::current_path(before);

  ASSERT_EQ(night.gunshotSets[1].variants.size(), 2u);
  EXPECT_EQ(night.shotSources[1].size(), 2u);
  EXPECT_EQ(night.gunshotSets[1].variants[0].channels, 2u);
  EXPECT_EQ(night.gunshotSets[1].variants[0].media->FrameCount(), 4800u);
  EXPECT_EQ(night.gunshotSets[2].variants.size(), 1u);  // the shotgun's own recipe
}

TEST_F(SurvivalMediaTest, WithoutAFileTheTakeOneIsCutFromTheGamesRecordings) {
  // Long enough for the cut: the riddle, the radio line and the noise bed.
  audio.bank[0x20E008E4] = Recorded(1214400, 9000);
  audio.bank[0x20487A36] = Recorded(225600, 9000);
  audio.bank[0x063F220D] = Recorded(96000, 3000);
  SurvivalNight& night = Night();
  night.LoadMedia();
  ASSERT_NE(night.takeOne, nullptr);
  EXPECT_GT(night.takeOne->FrameCount(), 0u);

  test::NightStreet quiet;
  quiet.game.SetAudio(nullptr);
  quiet.Night().LoadMedia();
  EXPECT_EQ(quiet.Night().takeOne, nullptr);
  EXPECT_TRUE(quiet.Night().soundSets[9].variants.empty());
  EXPECT_EQ(quiet.Night().soundSets[3].variants.size(), 1u);
}

TEST_F(SurvivalMediaTest, GameMediaSetsTakeTheIdsTheBankHas) {
  audio.bank[0x17F76EE4] = Flat(100, 0.5f);
  audio.bank[0x25A45D64] = Flat(100, 0.5f);
  const std::uint32_t ids[] = {0x17F76EE4, 0x3797B198, 0x25A45D64};
  test::LogCapture log;
  const SoundSet plain = MakeGameMediaSet(&audio, ids, 1.0f, 2.0f, 1.0f, 0.0f);
  ASSERT_EQ(plain.variants.size(), 2u);
  EXPECT_EQ(plain.variants[0].samples, nullptr);  // no pitch change: not decoded
  EXPECT_EQ(log.Lines("info"), std::vector<std::string>{fmt::format("survival: Halvane's media {} is not loaded",
                                                                    0x3797B198u)});
  const SoundSet varied = MakeGameMediaSet(&audio, ids, -3.5f, 1.0f, 1.22f, 0.04f);
  ASSERT_EQ(varied.variants.size(), 2u);
  ASSERT_NE(varied.variants[0].samples, nullptr);
  EXPECT_EQ(varied.variants[0].samples->size(), 100u);
  EXPECT_EQ(varied.lastIndex, -1);

  test::LogCapture quiet;
  EXPECT_TRUE(MakeGameMediaSet(nullptr, ids, 0.0f, 0.0f, 1.0f, 0.0f).variants.empty());
  EXPECT_TRUE(quiet.Lines().empty());
}

TEST(SurvivalSoundSetNames, NamedSetsMapToTheirNumbers) {
  struct Case {
    const char* name;
    std::uint8_t number;
  };
  for (const Case& c : {Case{"swingSounds", 22}, Case{"flareBounceSounds", 17}, Case{"nerithSounds", 18},
                        Case{"lampFailSounds", 28}, Case{"tollSounds", 32}, Case{"noSuchSounds", 0}}) {
    EXPECT_EQ(SoundSetByName(c.name), c.number) << c.name;
  }
}

TEST(SurvivalBodyCapsules, ASkeletonWithoutALeftForearmSkipsItsTwoPairs) {
  anim::Skeleton rig;
  for (const char* name : {"SKL_000_WAIST", "SKL_001_SPINE", "SKL_002_CHEST", "SKL_003_NECK", "SKL_004_HEAD",
                           "SKL_011_LUARM", "SKL_012_LFARM", "SKL_013_LHAND", "SKL_021_RUARM", "SKL_022_RFARM",
                           "SKL_023_RHAND", "SKL_030_LTHIGH", "SKL_031_LLEG", "SKL_032_LFOOT", "SKL_033_LTOE",
                           "SKL_040_RTHIGH", "SKL_041_RLEG", "SKL_042_RFOOT", "SKL_043_RTOE"}) {
    rig.names.push_back(name);
    rig.parents.push_back(-1);
  }
  const std::vector<BodyCapsule> whole = SurvivalNight::BodyCapsules(rig);
  ASSERT_EQ(whole.size(), 16u);
  EXPECT_EQ(rig.names[static_cast<std::size_t>(whole[3].b)], "SKL_004_HEAD");
  EXPECT_FLOAT_EQ(whole[3].radius, 0.075f);

  rig.names[6] = "SKL_012_OTHER";
  const std::vector<BodyCapsule> lacking = SurvivalNight::BodyCapsules(rig);
  ASSERT_EQ(lacking.size(), 14u);
  for (const BodyCapsule& c : lacking) {
    EXPECT_NE(c.a, 6);
    EXPECT_NE(c.b, 6);
  }
  EXPECT_FLOAT_EQ(lacking[6].radius, 0.07f);  // the right upper arm follows at once
  EXPECT_EQ(rig.names[static_cast<std::size_t>(lacking[6].a)], "SKL_021_RUARM");
}

// ---- random variants

TEST_F(SurvivalMediaTest, VariantsNeverRepeatWithTwoAndRepeatWithOne) {
  SurvivalNight& night = Started();
  night.soundSets[3] = MakeSoundSet({Flat(100, 0.1f), Flat(200, 0.1f)}, 0.0f, 0.0f, 1.0f, 0.0f);
  night.soundSets[4] = MakeSoundSet({Flat(100, 0.1f)}, 0.0f, 0.0f, 1.0f, 0.0f);
  std::int32_t last = -1;
  for (int i = 0; i < 40; ++i) {
    ASSERT_NE(night.PlayRandomVariant(3, nullptr, 0.0f, 1.0f), 0u);
    EXPECT_NE(night.soundSets[3].lastIndex, last);
    last = night.soundSets[3].lastIndex;
  }
  for (int i = 0; i < 5; ++i) {
    night.PlayRandomVariant(4, nullptr, 0.0f, 1.0f);
    EXPECT_EQ(night.soundSets[4].lastIndex, 0);
  }
  // An empty set and an unknown number play nothing.
  night.soundSets[5] = SoundSet{};
  EXPECT_EQ(night.PlayRandomVariant(5, nullptr, 0.0f, 1.0f), 0u);
  EXPECT_EQ(night.PlayRandomVariant(200, nullptr, 0.0f, 1.0f), 0u);
}

TEST_F(SurvivalMediaTest, AVariantDrawsIndexGainAndPitchFromTheSoundStreamOnly) {
  SurvivalNight& night = Started();
  night.soundSets[3] = MakeSoundSet({Flat(1001, 0.5f), Flat(1001, 0.5f), Flat(1001, 0.5f)}, -6.0f, 2.0f, 1.0f, 0.1f);
  night.soundGain = -3.0f;
  const std::uint32_t rng = night.rngState, wave = night.waveRngState;
  const std::int32_t ids = night.nextId;
  std::uint32_t s = night.soundRng;
  const float index = Draw(s), gain = Draw(s), pitch = Draw(s);
  const glm::vec3 at{1.0f, 2.0f, 3.0f};
  ASSERT_NE(night.PlayRandomVariant(3, &at, 1.5f, 0.5f), 0u);
  EXPECT_EQ(night.soundRng, s);
  EXPECT_EQ(night.rngState, rng);
  EXPECT_EQ(night.waveRngState, wave);
  EXPECT_EQ(night.nextId, ids);

  EXPECT_EQ(night.soundSets[3].lastIndex, static_cast<std::int32_t>(3.0f * index) % 3);
  ASSERT_EQ(audio.played.size(), 1u);
  const MediaAudio::Play& play = audio.played.back();
  EXPECT_EQ(play.donor, 0x35BC649Du);
  ASSERT_TRUE(play.at.has_value());
  EXPECT_EQ(*play.at, at);
  const float db = 1.5f - 6.0f - 3.0f + (2.0f * gain - 1.0f) * 2.0f;
  const float rate = 0.5f * (1.0f + (2.0f * pitch - 1.0f) * 0.1f);
  EXPECT_EQ(play.media->FrameCount(), static_cast<std::uint64_t>(std::floor(1000.0 / static_cast<double>(rate))));
  EXPECT_NEAR(Samples(*play.media)[0], 0.5f * std::pow(10.0f, db / 20.0f), 1e-6f);

  // Without game sound nothing plays and nothing is drawn.
  game.SetAudio(nullptr);
  EXPECT_EQ(night.PlayRandomVariant(3, nullptr, 0.0f, 1.0f), 0u);
  EXPECT_EQ(night.soundRng, s);
}

// ---- plain sounds, events and the radio

TEST_F(SurvivalMediaTest, PlainSoundsDuckOnlyWithoutAnIdAskedFor) {
  SurvivalNight& night = Started();
  const MediaPtr media = Flat(50, 1.0f);
  night.soundGain = -8.0f;
  const PlayingId ducked = night.PlaySound2D(media);
  ASSERT_NE(ducked, 0u);
  EXPECT_NE(audio.played.back().media, media);
  EXPECT_NEAR(Samples(*audio.played.back().media)[0], std::pow(10.0f, -8.0f / 20.0f), 1e-6f);
  EXPECT_FALSE(audio.played.back().at.has_value());

  PlayingId kept = 0;
  EXPECT_EQ(night.PlaySound2D(media, nullptr, &kept), kept);
  EXPECT_EQ(audio.played.back().media, media);
  EXPECT_EQ(audio.played.back().id, kept);

  const glm::vec3 at{4.0f, 0.0f, 9.0f};
  EXPECT_NE(night.PlayEvent("Play_sfx_x", &at), 0u);
  EXPECT_EQ(audio.calls.back(), "PostEvent Play_sfx_x at (4.00 0.00 9.00)");
  game.SetAudio(nullptr);
  kept = 7;
  EXPECT_EQ(night.PlaySound2D(media, nullptr, &kept), 0u);
  EXPECT_EQ(kept, 0u);
  EXPECT_EQ(night.PlayEvent("Play_sfx_x", nullptr), 0u);
}

TEST_F(SurvivalMediaTest, TheSoundLogNamesHandlingSoundsAndTheTakeOne) {
  SurvivalNight& night = Started();
  night.soundLog = true;
  night.takeOne = Flat(10, 0.1f);
  night.clock = 12.5f;
  test::LogCapture log;
  night.PlaySound2D(night.handlingSounds.at("pump"));
  night.PlaySound2D(night.handlingSounds.at("swap"));
  night.PlaySound2D(night.takeOne);
  EXPECT_EQ(log.Lines("info"),
            (std::vector<std::string>{"survival sound: pump at 12.50 s", "survival sound: take_one at 12.50 s"}));
}

// Every handling sound the weapons ask for is heard: each action starts the
// handling media of its name unpositioned, at its own level (no file of
// that name beside the night: the recipe's sound, with samples), and
// nothing else of the handling media.
TEST_F(SurvivalMediaTest, WeaponHandlingStartsItsHandlingMedia) {
  SurvivalNight& night = Started();
  night.waveState = WaveState::Fighting;
  night.enemiesLeft = 0;
  night.enemies.clear();
  Camera camera;
  camera.position = game.player->body.position + glm::vec3(0.0f, 1.6f, 0.0f);
  constexpr std::uint32_t kFire = 0x1, kReload = 0x4;
  const auto tick = [&](std::uint32_t pressed) {
    night.shotTimer = std::max(night.shotTimer - kTick, 0.0f);
    night.pressedMask = pressed;
    night.heldMask = pressed;
    night.TriggerStep(kTick, camera);
    night.pressedMask = 0;
  };
  const auto hold = [&](std::uint8_t slot, std::int32_t clip, std::int32_t reserve, bool chambered) {
    night.weapons[slot] = {true, clip, reserve};
    night.SetWeapon(slot);
    night.swapTimer = night.shotTimer = 0.0f;
    night.chambered = chambered;
    night.pumpPending = false;
  };
  const auto reload = [&] {
    tick(kReload);
    for (int i = 0; i < 2000 && night.reloadTimer > 0.0f; ++i) tick(0);
  };
  struct Case {
    const char* what;
    std::function<void()> act;
    std::vector<std::string> heard;
  };
  const Case cases[] = {
      {"handgun reload from empty", [&] { hold(1, 0, 40, true); reload(); }, {"reload_handgun_empty"}},
      {"handgun reload", [&] { hold(1, 3, 40, true); reload(); }, {"reload_handgun"}},
      {"revolver reload", [&] { hold(3, 1, 40, true); reload(); }, {"reload_revolver"}},
      {"double reload", [&] { hold(5, 0, 40, true); reload(); }, {"reload_double"}},
      {"shotgun shell in, then the pump", [&] { hold(2, 0, 1, false); reload(); }, {"shell_in", "pump"}},
      {"rifle round in, then the lever", [&] { hold(4, 0, 1, false); reload(); }, {"lever_round", "lever"}},
      {"dry fire", [&] { hold(1, 0, 0, true); tick(kFire); }, {"dry_fire"}},
      {"swap", [&] { hold(1, 5, 10, true); night.weapons[2] = {true, 6, 10}; night.SwitchWeapon(2, false); },
       {"swap"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t from = audio.played.size();
    night.handlingSoundsPlayed.clear();
    c.act();
    std::vector<std::string> heard;
    for (std::size_t i = from; i < audio.played.size(); ++i) {
      const MediaAudio::Play& play = audio.played[i];
      for (const auto& [name, media] : night.handlingSounds) {
        if (media != play.media) continue;
        heard.push_back(name);
        EXPECT_FALSE(play.at.has_value()) << name;
        EXPECT_FALSE(Samples(*media).empty()) << name;
      }
    }
    EXPECT_EQ(heard, c.heard);
  }
}

// The trace of the handling sounds lasts one night: a retry starts it empty.
TEST_F(SurvivalMediaTest, TheHandlingSoundsTraceStartsEmptyEachNight) {
  SurvivalNight& night = Started();
  night.PlayHandlingSound("dry_fire");
  night.PlayHandlingSound("pump");
  ASSERT_EQ(night.handlingSoundsPlayed, (std::vector<std::string_view>{"dry_fire", "pump"}));
  night.Retry();
  EXPECT_TRUE(night.handlingSoundsPlayed.empty());
  night.PlayHandlingSound("lever");
  EXPECT_EQ(night.handlingSoundsPlayed, std::vector<std::string_view>{"lever"});
}

// A long night plays thousands of handling sounds (one per shell of every
// shotgun reload): the trace keeps only the last ones, in the order played,
// and every sound is still heard.
TEST_F(SurvivalMediaTest, TheHandlingSoundsTraceKeepsTheLastOnesOfALongNight) {
  SurvivalNight& night = Started();
  constexpr std::array<std::string_view, 3> kNames{"shell_in", "pump", "dry_fire"};
  constexpr std::size_t kPlays = 10000;
  const std::size_t heardBefore = audio.played.size();
  for (std::size_t i = 0; i < kPlays; ++i) night.PlayHandlingSound(kNames[i % kNames.size()]);
  EXPECT_EQ(audio.played.size() - heardBefore, kPlays);
  const std::size_t kept = NightWeaponsState::kHandlingSoundsKept;
  std::vector<std::string_view> want;
  for (std::size_t i = kPlays - kept; i < kPlays; ++i) want.push_back(kNames[i % kNames.size()]);
  EXPECT_EQ(night.handlingSoundsPlayed, want);
  EXPECT_EQ(night.handlingSoundsPlayed.back(), kNames[(kPlays - 1) % kNames.size()]);
}

// What the child of the test below checks, with the log switched on.
bool HandlingSoundsAreLogged() {
  ::setenv("HV_SURVIVAL_SOUND_LOG", "1", 1);
  test::NightStreet street;
  MediaAudio audio;
  street.game.SetAudio(&audio);
  SurvivalNight& night = street.Night();
  street.game.player->Warp({0.0f, 0.0f, 60.0f}, 0.0f);
  night.Start(0, 1, NightStart::FirstWave);
  night.clock = 3.25f;
  std::vector<std::string> lines;
  const std::size_t before = audio.played.size();
  {
    test::LogCapture log;
    for (const char* name : {"reload_handgun_empty", "reload_handgun", "shell_in", "pump", "lever", "lever_round",
                             "reload_revolver", "reload_double", "dry_fire"})
      night.PlayHandlingSound(name);
    night.weapons[2] = {true, 6, 10};
    night.SwitchWeapon(night.weapon == 2 ? 1 : 2, false);
    lines = log.Lines("info");
  }
  const std::vector<std::string> expected = {
      "survival sound: reload_handgun_empty at 3.25 s", "survival sound: reload_handgun at 3.25 s",
      "survival sound: shell_in at 3.25 s",             "survival sound: pump at 3.25 s",
      "survival sound: lever at 3.25 s",                "survival sound: lever_round at 3.25 s",
      "survival sound: reload_revolver at 3.25 s",      "survival sound: reload_double at 3.25 s"};
  const bool ok = lines == expected && audio.played.size() - before == 10;
  street.game.SetAudio(nullptr);
  return ok;
}

// The sound log in a process of its own (the switch is read once): each
// handling sound the log names is logged as it plays, with the night's
// clock; the swap and the dry fire play unlogged.
TEST(SurvivalSoundLog, LogsTheHandlingSoundsAsTheyPlay) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(HandlingSoundsAreLogged() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// A night left running for days keeps its clock's steps: a voice line
// queued then still comes due and plays, and a released pose slot is free
// again after its second.
TEST_F(SurvivalMediaTest, DeadlinesComeDueOnANightLeftRunningForDays) {
  for (const double start : {524288.0, 8388608.0}) {
    SCOPED_TRACE(start);
    SurvivalNight& night = Started();
    night.voices = {{"a", Flat(10, 0.5f)}};
    night.clock = start;
    night.SayVoice("a", 0.3f);
    ASSERT_EQ(night.voiceQueue.size(), 1u);
    for (int i = 0; i < 60; ++i) game.Update(kTick, {});
    EXPECT_NEAR(night.clock - start, 60.0 * kTick, 1e-6);
    EXPECT_TRUE(night.voiceQueue.empty()) << "the line never came due";
    EXPECT_NE(night.radioVoice[0], 0u);

    night.poseSlotUsed.fill(1);
    night.poseSlotUsed[0] = 0;
    night.poseSlotFreeAt[0] = start + 0.5;
    EXPECT_EQ(night.TakePoseSlot(), 0u);
  }
}

TEST_F(SurvivalMediaTest, TheRadioSpeaksItsQueueAndDucksTheOtherSounds) {
  SurvivalNight& night = Started();
  night.voices = {{"a", Flat(10, 0.5f)}, {"b", Flat(10, 0.5f)}, {"c", Flat(10, 0.5f)}};
  night.SayVoice("missing", 0.0f);
  EXPECT_TRUE(night.voiceQueue.empty());
  night.SayVoice("a", 0.3f);
  night.SayVoice("b", 0.3f);
  night.SayVoice("c", 0.3f);
  ASSERT_EQ(night.voiceQueue.size(), 2u);
  EXPECT_EQ(night.voiceQueue[0].name, "b");
  EXPECT_EQ(night.voiceQueue[1].name, "c");
  EXPECT_FLOAT_EQ(night.voiceQueue[0].due, night.clock + 0.3f);

  test::LogCapture log;
  night.clock += 0.3f;
  night.UpdateRadioVoice(kTick);
  EXPECT_EQ(Calls("PostEvent Play_radio_noise_lp"), 1u);
  const PlayingId line = night.radioVoice[0];
  const PlayingId noise = night.radioVoice[1];
  ASSERT_NE(line, 0u);
  ASSERT_NE(noise, 0u);
  EXPECT_EQ(audio.played.back().id, line);
  EXPECT_NEAR(Samples(*audio.played.back().media)[0], 0.8f, 1e-6f);  // linear gain 1.6
  EXPECT_TRUE(log.Contains("survival: the radio says b"));

  // While the line plays the other sounds are 8 dB softer after 0.1 s.
  for (int i = 0; i < 6; ++i) night.UpdateRadioVoice(kTick);
  EXPECT_NEAR(night.soundGain, -8.0f, 1e-4f);
  // The line ends: the next one follows over the same noise.
  audio.stopped.insert(line);
  night.UpdateRadioVoice(kTick);
  EXPECT_EQ(Calls("PostEvent Play_radio_noise_lp"), 1u);
  EXPECT_TRUE(log.Contains("survival: the radio says c"));
  audio.stopped.insert(night.radioVoice[0]);
  // Back at 13 dB a second; the noise stops 0.3 s after the queue ran dry.
  const float start = night.soundGain;
  int ticks = 0;
  while (night.radioVoice[1] != 0 && ticks < 600) {
    night.UpdateRadioVoice(kTick);
    ++ticks;
  }
  EXPECT_NEAR(ticks, 19, 1);  // about 0.3 s
  EXPECT_NEAR(night.soundGain, start + 13.0f * kTick * ticks, 1e-3f);
  EXPECT_EQ(audio.calls.back(), fmt::format("StopPlaying {} 0.40", noise));
}

// ---- tolls

TEST_F(SurvivalMediaTest, MidnightsTwelveTollsRingApartAtOnePointAhead) {
  SurvivalNight& night = Started();
  night.soundSets[32] = MakeSoundSet({Flat(100, 0.1f)}, 8.0f, 1.0f, 1.0f, 0.01f);
  Camera view;
  game.ViewCamera(view, false);
  glm::vec3 ahead = view.Forward();
  ahead.y = 0.0f;
  ahead = glm::normalize(ahead);
  night.ScheduleTolls(12);
  // The view turns; the tolls stay where they were scheduled.
  game.player->Warp({5.0f, 0.0f, 80.0f}, 1.0f);
  audio.played.clear();
  std::vector<int> rungAt;
  for (int tick = 0; tick < 60 * 20; ++tick) {
    const std::size_t before = audio.played.size();
    night.UpdateTolls(kTick);
    ASSERT_LE(audio.played.size(), before + 1);
    if (audio.played.size() > before) rungAt.push_back(tick);
  }
  ASSERT_EQ(rungAt.size(), 12u);
  EXPECT_EQ(rungAt[0], 0);
  for (std::size_t i = 1; i < rungAt.size(); ++i) EXPECT_NEAR(rungAt[i] - rungAt[i - 1], 96, 1) << i;
  for (const MediaAudio::Play& play : audio.played) {
    ASSERT_TRUE(play.at.has_value());
    EXPECT_NEAR(glm::distance(*play.at, view.position + 18.0f * ahead), 0.0f, 0.005f);
  }
}

// A player fallen during midnight's tolls, or a night stopped during them,
// hears none of the rest in the next night.
TEST_F(SurvivalMediaTest, TollsStillDueEndWithTheirNight) {
  struct Case {
    const char* what;
    std::function<void(SurvivalNight&)> next;
  };
  const Case cases[] = {
      {"a retry", [](SurvivalNight& night) { night.Retry(); }},
      {"a stop and a later night",
       [](SurvivalNight& night) {
         night.Stop();
         night.Start(0, 1, NightStart::FirstWave);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SurvivalNight& night = Started();
    night.soundSets[32] = MakeSoundSet({Flat(100, 0.1f)}, 8.0f, 1.0f, 1.0f, 0.01f);
    const auto tolled = [&] { return std::count(night.tickSoundSets.begin(), night.tickSoundSets.end(), 32); };
    night.tickSoundSets.clear();
    night.ScheduleTolls(12);
    night.UpdateTolls(0.1f);
    ASSERT_EQ(tolled(), 1) << "the first stroke";
    c.next(night);
    night.tickSoundSets.clear();
    for (int tick = 0; tick < 60 * 20; ++tick) night.UpdateTolls(kTick);
    EXPECT_EQ(tolled(), 0);
    night.Stop();
  }
}

// ---- gunshots

TEST_F(SurvivalMediaTest, WithoutSoundOrSourcesAShotPlaysItsSetPlainly) {
  SurvivalNight& night = Started();
  night.weapon = 1;
  night.shotSources[1].clear();
  const std::uint32_t shots = ShotsRendered();
  night.PlayShot({0.0f, 1.6f, 60.0f}, {0.0f, 0.0f, 1.0f}, {-1.0f, 0.0f, 0.0f});
  ASSERT_EQ(audio.played.size(), 1u);
  EXPECT_EQ(audio.played[0].media->Wave().channels, 1u);  // the set's own variant
  EXPECT_EQ(ShotsRendered(), shots);
  game.SetAudio(nullptr);
  night.PlayShot({0.0f, 1.6f, 60.0f}, {0.0f, 0.0f, 1.0f}, {-1.0f, 0.0f, 0.0f});
  EXPECT_EQ(ShotsRendered(), shots);
}

TEST_F(SurvivalMediaTest, ShotsRenderThroughTheStreetAndDumpEachAsAWaveFile) {
  SurvivalNight& night = Started();
  night.weapon = 2;
  test::ScratchDir dir;
  night.shotDumpFolder = dir.path().string();
  const std::uint32_t first = ShotsRendered();
  const std::int32_t ids = night.nextId;
  const std::uint32_t rng = night.rngState, wave = night.waveRngState;
  test::LogCapture log;
  for (int i = 0; i < 2; ++i) night.PlayShot({0.0f, 1.6f, 60.0f}, {0.0f, 0.0f, 1.0f}, {-1.0f, 0.0f, 0.0f});
  EXPECT_EQ(ShotsRendered(), first + 2);
  // Sound never moves the night's ids or streams.
  EXPECT_EQ(night.nextId, ids);
  EXPECT_EQ(night.rngState, rng);
  EXPECT_EQ(night.waveRngState, wave);
  EXPECT_EQ(log.LinesStartingWith("survival: shot at (0.0 1.6 60.0): ").size(), 2u);

  ASSERT_EQ(audio.played.size(), 2u);
  for (std::uint32_t k = 0; k < 2; ++k) {
    const auto path = dir.path() / fmt::format("shot_{:03}.wav", first + k);
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    const std::vector<unsigned char> b = test::ReadFileBytes(path);
    ASSERT_GE(b.size(), 44u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(U16(b, 20), 3u);
    EXPECT_EQ(U16(b, 22), 2u);
    EXPECT_EQ(U32(b, 24), 48000u);
    EXPECT_EQ(U32(b, 28), 384000u);
    EXPECT_EQ(U16(b, 32), 8u);
    EXPECT_EQ(U16(b, 34), 32u);
    const std::uint64_t frames = audio.played[k].media->FrameCount();
    ASSERT_GT(frames, 0u);
    EXPECT_EQ(U32(b, 40), frames * 8);
    EXPECT_EQ(U32(b, 4), 36 + frames * 8);
    EXPECT_EQ(b.size(), 44 + frames * 8);
    // The file holds what plays.
    const std::vector<float> played = Samples(*audio.played[k].media);
    ASSERT_EQ(played.size(), frames * 2);
    EXPECT_EQ(std::memcmp(b.data() + 44, played.data(), played.size() * sizeof(float)), 0);
    // An outside reader agrees.
    if (std::filesystem::exists("/usr/bin/soxi")) {
      test::RunOptions options;
      options.workDir = dir.path();
      options.program = "/usr/bin/soxi";
      const test::RunResult info = test::RunProgram({path.string()}, options);
      ASSERT_EQ(info.exitCode, 0) << info.err;
      EXPECT_NE(info.out.find("Channels       : 2"), std::string::npos) << info.out;
      EXPECT_NE(info.out.find("Sample Rate    : 48000"), std::string::npos) << info.out;
      EXPECT_NE(info.out.find("32-bit Floating Point PCM"), std::string::npos) << info.out;
      EXPECT_NE(info.out.find(fmt::format("= {} samples", frames)), std::string::npos) << info.out;
    }
  }

  // A folder that cannot take the file: no file, the count still rises.
  night.shotDumpFolder = (dir.path() / "missing" / "deeper").string();
  night.PlayShot({0.0f, 1.6f, 60.0f}, {0.0f, 0.0f, 1.0f}, {-1.0f, 0.0f, 0.0f});
  EXPECT_EQ(ShotsRendered(), first + 3);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

// A night's waves and rises with and without sound: the same seed gives the
// same enemies, ids and streams.
TEST(SurvivalMediaStreams, SoundLeavesTheNightsWavesAndRisesAlone) {
  struct Outcome {
    std::uint32_t rng = 0, wave = 0;
    std::int32_t nextId = 0, waveNumber = 0;
    std::vector<std::string> enemies;
  };
  const auto run = [](bool withSound) {
    test::NightStreet street;
    MediaAudio audio;
    audio.anyMedia = Flat(480, 0.2f);
    street.game.SetAudio(withSound ? &audio : nullptr);
    street.game.survivalSeed = 7;
    ModelEntry stand;
    SurvivalNight& night = street.Night();
    night.dollModel = night.ghostBody = &stand;
    night.dollPoserReady = true;
    street.game.player->Warp({0.0f, 0.0f, 60.0f}, 0.0f);
    night.Start(0, 1, NightStart::FirstWave);
    const InputState input;
    const Camera camera;
    for (int i = 0; i < 60 * 16; ++i) night.Update(kTick, input, camera);
    Outcome out{night.rngState, night.waveRngState, night.nextId, night.wave, {}};
    for (const SurvivalNight::Enemy& e : night.enemies)
      out.enemies.push_back(fmt::format("{} {} ({:.3f} {:.3f} {:.3f}) {:.2f}", e.id, e.kind, e.position.x,
                                        e.position.y, e.position.z, e.hp));
    street.game.SetAudio(nullptr);
    return std::make_pair(out, audio.played.size());
  };
  const auto [heard, plays] = run(true);
  const auto [silent, none] = run(false);
  ASSERT_GT(plays, 0u);
  EXPECT_EQ(none, 0u);
  ASSERT_GE(heard.waveNumber, 1);
  ASSERT_FALSE(heard.enemies.empty());
  EXPECT_EQ(heard.enemies, silent.enemies);
  EXPECT_EQ(heard.rng, silent.rng);
  EXPECT_EQ(heard.wave, silent.wave);
  EXPECT_EQ(heard.nextId, silent.nextId);
  EXPECT_EQ(heard.waveNumber, silent.waveNumber);
}

TEST(SurvivalObstacleBoxes, ARayEntersTheNearestFaceOfATurnedBox) {
  ObstacleBox box;
  box.centre = {0.0f, 1.0f, 10.0f};
  const float c = std::cos(0.5f), s = std::sin(0.5f);
  box.axes[0] = {c, 0.0f, -s};
  box.axes[2] = {s, 0.0f, c};
  box.half = {2.0f, 1.0f, 1.0f};
  float d = 0.0f;
  glm::vec3 n(0.0f);
  ASSERT_TRUE(RayHitsBox(box, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, 50.0f, d, n));
  // The ray meets the face at -1 along the turned z axis, 1 / cos(0.5) short
  // of the centre.
  EXPECT_NEAR(d, 10.0f - 1.0f / c, 1e-4f);
  EXPECT_NEAR(glm::distance(n, -box.axes[2]), 0.0f, 1e-5f);
  EXPECT_FALSE(RayHitsBox(box, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, 5.0f, d, n));  // beyond the reach
  EXPECT_FALSE(RayHitsBox(box, {0.0f, 3.5f, 0.0f}, {0.0f, 0.0f, 1.0f}, 50.0f, d, n));  // passes above
  EXPECT_FALSE(RayHitsBox(box, {0.0f, 1.0f, 10.0f}, {0.0f, 0.0f, 1.0f}, 50.0f, d, n));  // starts inside
}

}  // namespace
}  // namespace hv::game

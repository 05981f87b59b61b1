// The cutscene player's effect sounds on the real game sound, rendered
// offline on writer-made banks: without an initialised front end they go
// through the game's own post; with one they take the 32 demo effect sound
// objects in turn (registered, placed, given their area's sends, posted),
// follow their effect, and stop by their own rule.
#include "game/sound/demo_effect_sounds.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "audio/banks/sound_package.h"
#include "audio/media/audio_names.h"
#include "display/scoped_env.h"
#include "formats/demo/demo_stream.h"
#include "game/cutscenes/demo_effects.h"
#include "game/cutscenes/demo_player.h"
#include "game/session/game.h"
#include "game/sound/game_sound.h"
#include "support/audio/package_writer.h"
#include "support/audio/test_media.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/game/running_demos.h"
#include "support/vfs/synthetic_game.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

using Bytes = std::vector<std::uint8_t>;
using audio::HashName32;

// Runs cutscene effect sounds through a real Game, DemoPlayer and GameSound on a generated game
// folder, and checks what arrives in the sound system. SetUp builds everything with no audio
// attached; a test that calls Start gets the path with sound objects, one that does not gets the
// plain post. StartEffectSound ties an effect to its sound through soundObject and playingId,
// UpdatePoses moves the object while that tie lasts, and FinishEffectSound clears it. Objects are
// handed out in turn by effectSoundCounter, so the expected ids depend on how many sounds a test
// has started before.
constexpr std::uint32_t kToneMedia = 0x601;

// "Play_hum" and "Stop_hum", each a two-second tone on the master bus.
Bytes EventPackage() {
  const std::uint32_t master = HashName32("Master Audio Bus");
  std::vector<test::audio::PackageFileEntry> entries;
  std::uint32_t n = 0;
  for (const char* name : {"Play_hum", "Stop_hum"}) {
    test::audio::EventBankSpec bank{.bankId = 0x180 + n, .eventId = HashName32(name), .actionId = 0x280 + n,
                                    .soundId = 0x380 + n, .busId = master, .mediaId = kToneMedia,
                                    .withMasterBus = false};
    // Both banks refer to the same media id, but the tone is stored in the first alone, so both
    // have to be loaded for Stop_hum to sound. 96000 frames are two seconds at 48 kHz.
    if (n == 0) bank.media = {{kToneMedia, test::audio::SineWave({.frequency = 440.0, .frames = 96000})}};
    entries.push_back({"bnk", test::audio::WriteEventBank(bank)});
    ++n;
  }
  return test::audio::WritePackage(entries);
}

class DemoEffectSoundsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SDL's dummy driver needs no sound device, and clearing the two variables keeps settings of
    // the calling shell out of the test.
    env.Unset("HV_SOLO_EVENT").Unset("HV_SET_RTPC").Set("SDL_AUDIODRIVER", "dummy");
    test::SyntheticGame content = test::DefaultSyntheticGame();
    // Puts the test's events in place of a resident package's contents. This has to happen before
    // the game is written to disk below.
    for (auto& file : content.archiveFiles)
      if (file.path == audio::ResidentPackages()[1]) file.data = EventPackage();
    std::string error;
    ASSERT_TRUE(test::WriteSyntheticGame(content, dir.path(), &error)) << error;
    ASSERT_TRUE(vfs.MountGame(dir.path()));
    game = std::make_unique<Game>(vfs, nullptr);
    // GameSound is built on the Game and is declared after it, so it is also destroyed first.
    sound = std::make_unique<GameSound>(*game);
    ConnectDemoEffectSounds(*game);
    demos = game->demos.get();
  }
  // The game holds a plain pointer to the sound, which is destroyed before the game; detaching it
  // here keeps the game from reaching a dead object while it shuts down.
  void TearDown() override { game->SetAudio(nullptr); }
  void Start() {
    ASSERT_TRUE(sound->Init(false, "Eng", false));
    game->SetAudio(sound.get());
  }
  void Render(std::uint32_t frames) {
    // Two floats per frame, for interleaved stereo.
    std::vector<float> out(std::size_t{frames} * 2);
    sound->System().RenderOffline(out.data(), frames);
  }
  RunningDemo& Demo() {
    RunningDemo& d = test::AddRunningDemo(*demos, test::StartedDemo("d", 20.0));
    d.stream = std::make_shared<DemoStream>();
    return d;
  }
  static DemoEffect& Effect(RunningDemo& d, const std::string& event, glm::vec3 at) {
    // The returned reference points into the vector, so adding another effect can invalidate it.
    // Tests that keep one across additions reserve the room first.
    DemoEffect& e = d.effects.emplace_back();
    e.demoName = d.name;
    e.soundEvent = event;
    e.position = at;
    e.world = glm::translate(glm::mat4(1.0f), at);
    return e;
  }
  const audio::SoundSystem::GameObjectRecord* Object(std::uint64_t id) {
    return sound->System().FindGameObject(id);
  }

  test::ScopedEnv env;
  test::ScratchDir dir;
  Vfs vfs;
  std::unique_ptr<Game> game;
  std::unique_ptr<GameSound> sound;
  DemoPlayer* demos = nullptr;
};

TEST_F(DemoEffectSoundsTest, WithoutAnInitialisedGameSoundTheGamesPostPlaysItUnfollowed) {
  RunningDemo& d = Demo();
  DemoEffect& e = Effect(d, "Play_hum", glm::vec3(1.0f, 2.0f, 3.0f));
  // The same effect serves both passes, which works because this path stores nothing in it: both
  // ids and the counter stay 0.
  for (const bool audioSet : {false, true}) {
    SCOPED_TRACE(audioSet ? "a front end that is not initialised" : "no audio");
    if (audioSet) game->SetAudio(sound.get());
    test::LogCapture log;
    demos->StartEffectSound(d, e);
    EXPECT_TRUE(log.Contains("sound: Play_hum at (1.00 2.00 3.00)"));
    EXPECT_EQ(e.soundObject, 0u);
    EXPECT_EQ(e.playingId, 0u);
    EXPECT_EQ(demos->effectSoundCounter, 0u);
  }
}

TEST_F(DemoEffectSoundsTest, ASoundTakesTheNextObjectRegisteredPlacedWithItsSendsAndFollowsItsEffect) {
  Start();
  StageSoundArea hall;
  hall.name = "hall";
  // Scaled by 10 about the origin, the shape contains the effect at (1, 2, 3), so the hall's send
  // is expected on its object.
  hall.shapes = {glm::scale(glm::mat4(1.0f), glm::vec3(10.0f))};
  hall.auxSends = {{"Reverb_Hall", 0.7f}};
  sound->Areas().push_back(hall);
  RunningDemo& d = Demo();
  d.effects.reserve(2);  // the references below stay valid
  DemoEffect& e = Effect(d, "Play_hum", glm::vec3(1.0f, 2.0f, 3.0f));
  e.followName = "loc_lamp";
  test::LogCapture log;
  demos->StartEffectSound(d, e);
  EXPECT_EQ(e.soundObject, kDemoEffectSoundObjectBase);
  ASSERT_NE(e.playingId, 0u);
  EXPECT_TRUE(sound->System().IsPlaying(e.playingId));
  EXPECT_TRUE(log.Contains("sound: Play_hum at (1.00 2.00 3.00) following loc_lamp"));
  const auto* object = Object(kDemoEffectSoundObjectBase);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->name, "DemoEffect");
  EXPECT_EQ(object->position, (audio::Vec3{1.0f, 2.0f, 3.0f}));
  EXPECT_EQ(object->front, (audio::Vec3{0.0f, 0.0f, 1.0f}));
  EXPECT_EQ(object->auxSends, (std::vector<std::pair<std::string, float>>{{"Reverb_Hall", 0.7f}}));

  // Each tick the object follows the effect (no locator: the demo's placement).
  e.followName.clear();
  // The effect's world matrix keeps the old place, so the object's new position can only come from
  // this field.
  e.position = glm::vec3(4.0f, 0.0f, 1.0f);
  demos->UpdatePoses(d);
  EXPECT_EQ(Object(kDemoEffectSoundObjectBase)->position, (audio::Vec3{4.0f, 0.0f, 1.0f}));
  EXPECT_EQ(e.soundObject, kDemoEffectSoundObjectBase);

  // An event the banks lack answers 0: no object is kept, the next is used.
  DemoEffect& missing = Effect(d, "Play_missing", glm::vec3(0.0f));
  demos->StartEffectSound(d, missing);
  EXPECT_EQ(missing.playingId, 0u);
  EXPECT_EQ(missing.soundObject, 0u);
  EXPECT_NE(Object(kDemoEffectSoundObjectBase + 1), nullptr);
  // The failed post has used up its turn: the second object was registered and the counter moved
  // on, although the effect holds neither id.
  EXPECT_EQ(demos->effectSoundCounter, 2u);
}

TEST_F(DemoEffectSoundsTest, TheThirtyThirdSoundTakesOverTheFirstObject) {
  Start();
  RunningDemo& d = Demo();
  // Room for all 33 up front, so the effects do not move in memory while they are being added.
  d.effects.reserve(33);
  // The x coordinate numbers the sounds, which later shows whose position the shared object has.
  for (int i = 0; i < 33; ++i) Effect(d, "Play_hum", glm::vec3(static_cast<float>(i), 0.0f, 0.0f));
  for (DemoEffect& e : d.effects) demos->StartEffectSound(d, e);
  // Effects 1 to 31 keep their own objects; the first is left out because it loses its object to
  // the last.
  for (int i = 1; i < 32; ++i)
    EXPECT_EQ(d.effects[static_cast<std::size_t>(i)].soundObject, kDemoEffectSoundObjectBase + static_cast<unsigned>(i));
  EXPECT_EQ(d.effects[32].soundObject, kDemoEffectSoundObjectBase);
  // The earlier owner is cut loose. If it kept the ids, its later updates or its finish would act
  // on the sound that took over.
  EXPECT_EQ(d.effects[0].soundObject, 0u);
  EXPECT_EQ(d.effects[0].playingId, 0u);
  EXPECT_EQ(Object(kDemoEffectSoundObjectBase)->position, (audio::Vec3{32.0f, 0.0f, 0.0f}));
  EXPECT_EQ(Object(kDemoEffectSoundObjectBase + 32), nullptr);
}

TEST_F(DemoEffectSoundsTest, AFinishedSoundStopsByItsOwnRule) {
  Start();
  RunningDemo& d = Demo();
  d.effects.reserve(3);  // the references below stay valid
  DemoEffect& faded = Effect(d, "Play_hum", glm::vec3(1.0f, 0.0f, 0.0f));
  // The three effects cover the three ways to end: a fade, a stop event, and neither, in which
  // case the sound plays out.
  faded.stopWithFade = true;
  faded.stopFadeTime = 0.05f;
  faded.stopFadeCurve = 12;
  DemoEffect& byEvent = Effect(d, "Play_hum", glm::vec3(2.0f, 0.0f, 0.0f));
  byEvent.soundStopEvent = "Stop_hum";
  DemoEffect& left = Effect(d, "Play_hum", glm::vec3(3.0f, 0.0f, 0.0f));
  for (DemoEffect& e : d.effects) demos->StartEffectSound(d, e);
  // Copied now, because finishing sets the ids in the effects to 0 and the sounds are still looked
  // up afterwards.
  const std::uint32_t fadedId = faded.playingId, leftId = left.playingId;
  ASSERT_NE(fadedId, 0u);
  test::LogCapture log;
  for (DemoEffect& e : d.effects) demos->FinishEffectSound(e);
  EXPECT_TRUE(log.Contains("sound: Play_hum stopped over 0.05 s (curve 12) at (1.00 0.00 0.00)"));
  EXPECT_TRUE(log.Contains("sound: Play_hum stopped by Stop_hum at (2.00 0.00 0.00)"));
  EXPECT_TRUE(log.Contains("sound: Play_hum left to finish at (3.00 0.00 0.00)"));
  for (const DemoEffect& e : d.effects) {
    EXPECT_EQ(e.soundObject, 0u);
    EXPECT_EQ(e.playingId, 0u);
    EXPECT_FALSE(e.soundPending);
  }
  // Stop_hum is a tone in this bank and not a stop action, so hearing it play proves that the
  // event was posted.
  EXPECT_TRUE(sound->System().IsEventPlaying("Stop_hum"));
  // At 48 kHz this is four times the 0.05 s fade but a tenth of the two-second tone, so the faded
  // sound must be gone and the one left alone must still be playing.
  Render(9600);  // 0.2 s: past the fade
  EXPECT_FALSE(sound->System().IsPlaying(fadedId));
  EXPECT_TRUE(sound->System().IsPlaying(leftId));
  // A sound without an object only forgets that it was pending.
  DemoEffect pending;
  pending.soundPending = true;
  demos->FinishEffectSound(pending);
  EXPECT_FALSE(pending.soundPending);
}

}  // namespace
}  // namespace hv::game

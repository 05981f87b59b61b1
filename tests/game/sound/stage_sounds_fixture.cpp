/*
 * Builds in memory what a stage sound test runs on: a sound package with a small bank for each
 * event, stage data sets of linked entities, and the game written to a scratch folder and mounted
 * from there. A test describes entities in a StageScene, starts the sound, which mounts the game
 * if that has not been done, and then turns the scene into a stage. Extra effect files have to be
 * listed before the mount, because the folder is written at that point. Event names join the two
 * sides: the banks carry their hashes, while the scenes name the same events as text.
 */
#include "stage_sounds_fixture.h"

#include <algorithm>
#include <cmath>

#include "audio/banks/action_objects.h"
#include "audio/banks/sound_package.h"
#include "audio/banks/structure_objects.h"
#include "audio/media/audio_names.h"
#include "game/stages/stage_content.h"
#include "support/audio/bank_writer.h"
#include "support/audio/hirc_writer.h"
#include "support/audio/package_writer.h"
#include "support/audio/test_media.h"

namespace hv::game::test_support {
namespace {

using audio::HashName32;

constexpr std::uint32_t kToneMedia = 0x601;
constexpr std::uint32_t kBlipMedia = 0x602;
constexpr std::uint32_t kSilenceMedia = 0x603;

// One playable event. Its name is hashed into the event id, and a null volumeParameter leaves the
// sound at a fixed volume.
struct EventSpec {
  const char* name;
  std::uint32_t media;
  const char* volumeParameter = nullptr;  // drives the sound's volume, -40 dB at 0 to 0 dB at 1
};

// The index n of a row gives its ids: bank 0x700 + n, action 0x800 + n, sound 0x900 + n. Rows can
// be reordered, as SoundIdOf looks them up by name, but from 256 rows on the ranges would run into
// each other.
const EventSpec kEvents[] = {
    {"Play_hum", kToneMedia},         {"Play_blip", kBlipMedia},
    {"Play_amb_x", kToneMedia, "amb_volume"}, {"Play_amb_y", kToneMedia, "amb_volume"},
    {"Play_fx_spark", kToneMedia},    {"Stop_fx_spark", kSilenceMedia},
    {"Play_fx_drip", kToneMedia},     {"Play_fx_emit", kBlipMedia},
    {"Play_creak", kToneMedia},       {"Play_probe", kToneMedia, "room_tone"},
    {"Play_wood_step", kToneMedia},   {"Play_tile_step", kSilenceMedia},
};

// Repeats the sound id that EventPackage gives the event: "Play_wood_step" is row 10, so 0x90A. A
// name that is not in the table gives 0.
std::uint32_t SoundIdOf(std::string_view event) {
  for (std::uint32_t n = 0; n < std::size(kEvents); ++n)
    if (event == kEvents[n].name) return 0x900 + n;
  return 0;
}

// Packs the banks in three groups: the waves, one bank per event, and a last bank with the
// footsteps and the dialogue line, which reuse the sounds of the event banks by id.
Bytes EventPackage() {
  const std::uint32_t master = HashName32("Master Audio Bus");
  std::vector<hv::test::audio::PackageFileEntry> entries;
  // The waves sit in a bank of their own, and the events refer to them by media id. That lets
  // several events share one wave.
  entries.push_back({"bnk", hv::test::audio::WriteMediaBank(
                                0x6FF, {{kToneMedia, hv::test::audio::SineWave({.frequency = 440.0, .amplitude = 0.5,
                                                                                .frames = 96000})},
                                        {kBlipMedia, hv::test::audio::SineWave({.frames = 480})},
                                        {kSilenceMedia, hv::test::audio::SineWave({.amplitude = 0.0, .frames = 96000})}})});
  for (std::uint32_t n = 0; n < std::size(kEvents); ++n) {
    const EventSpec& e = kEvents[n];
    hv::test::audio::EventBankSpec bank{.bankId = 0x700 + n, .eventId = HashName32(e.name), .actionId = 0x800 + n,
                                        .soundId = 0x900 + n, .busId = master, .mediaId = e.media,
                                        .withMasterBus = false};
    // The curve runs from -40 dB at 0 to 0 dB at 1, so a value of 0.5 gives -20 dB, a tenth of the
    // amplitude. The ambience tests compute with these figures.
    if (e.volumeParameter != nullptr)
      bank.rtpcs = {{.gameParameterId = HashName32(e.volumeParameter), .parameterId = 0,
                     .points = {{0, -40, 4}, {1, 0, 4}}}};
    entries.push_back({"bnk", hv::test::audio::WriteEventBank(bank)});
  }

  // The footsteps: a switch container on the material group.
  hv::audio::SwitchObject steps;
  steps.type = 6;
  steps.id = 0xA00;
  steps.node.outputBusId = master;
  steps.groupId = kMaterialSwitchGroup;
  // Without a material set, a footstep takes the wood sound and is heard.
  steps.defaultSwitchId = kWoodMaterialSwitch;
  steps.children = {SoundIdOf("Play_wood_step"), SoundIdOf("Play_tile_step")};
  // Each material value selects one child; the second key leads to the silent tile step. A child
  // needs to be in the children list above as well.
  steps.packages = {{kWoodMaterialSwitch, {SoundIdOf("Play_wood_step")}}, {0x9D366849, {SoundIdOf("Play_tile_step")}}};
  std::vector<hv::test::audio::HircEntry> objects = {hv::test::audio::ObjectEntry(steps, false)};
  // Ids of the two play actions, 0xA10 and 0xA11, clear of the container's own 0xA00.
  std::uint32_t action = 0xA10;
  for (const char* name : {"Play_plr_footstep_wk_l", "Play_plr_footstep_wk_r"}) {
    hv::audio::ActionObject play;
    play.type = 3;
    play.id = action;
    play.actionType = 0x0403;
    play.targetId = steps.id;
    hv::audio::EventObject event;
    event.type = 4;
    event.id = HashName32(name);
    // The event refers to the action built just above, so the number may be raised only after both
    // have used it.
    event.actions = {action++};
    objects.push_back(hv::test::audio::ObjectEntry(event, false));
    objects.push_back(hv::test::audio::ObjectEntry(play, false));
  }
  // The gimmick's dialogue line.
  hv::audio::DialogueEventObject talk;
  talk.type = 15;
  talk.id = HashName32("gimmick_talk");
  talk.probability = 100;
  talk.arguments.resize(1);
  hv::audio::DecisionNode root;
  // A tree with a single leaf, so the dialogue event has one possible outcome.
  root.children.push_back({.key = 0, .audioNodeId = SoundIdOf("Play_hum")});
  // The root is copied here, so its child has to be added first.
  talk.tree = root;
  objects.push_back(hv::test::audio::ObjectEntry(talk, false));
  hv::test::audio::BankWriter bank;
  // This bank holds objects and no waves; the sounds it points to live in the event banks.
  bank.Header({.bankId = 0xA0F}).Hirc(objects);
  entries.push_back({"bnk", bank.Bytes()});
  return hv::test::audio::WritePackage(entries);
}

}  // namespace

hv::test::Zelk2Entity& StageScene::Placed(std::string_view cls, std::string_view name, std::array<float, 3> at,
                                          std::array<float, 3> scale, std::array<float, 4> rotation) {
  // Each entity takes a block of 16 addresses: the first one gets 0x100, its transform 0x101, and
  // the next entity starts at 0x110. `last` stays on the entity, so a caller reads it right after
  // the call to link to it.
  last = next;
  next += 0x10;
  // The transform is filled completely before the next AddEntity, since that call ends the life of
  // this reference. Adding it first also leaves the named entity as the last one in the writer,
  // which callers rely on when they use Entities().back().
  hv::test::Zelk2Entity& tr = w.AddEntity("TransformEntity", last + 1);
  tr.staticProperties.push_back(w.Vectors("transform_translation", {{at[0], at[1], at[2], 0}}));
  tr.staticProperties.push_back(w.Vectors("transform_rotation_quat", {rotation}));
  tr.staticProperties.push_back(w.Vectors("transform_scale", {{scale[0], scale[1], scale[2], 0}}));
  hv::test::Zelk2Entity& e = w.AddEntity(cls, last);
  e.staticProperties.push_back(w.Strings("name", {name}));
  e.staticProperties.push_back(w.Refs("transform", {last + 1}));
  return e;
}

// For entities that have no place, such as parameters and groups. Uses the same address steps as
// Placed, so both can be mixed in one scene.
hv::test::Zelk2Entity& StageScene::Plain(std::string_view cls, std::string_view name) {
  last = next;
  next += 0x10;
  hv::test::Zelk2Entity& e = w.AddEntity(cls, last);
  e.staticProperties.push_back(w.Strings("name", {name}));
  return e;
}

std::shared_ptr<zelk2::DataSetFile> StageScene::Load() const {
  auto set = std::make_shared<zelk2::DataSetFile>();
  const Bytes bytes = w.Write().bytes;
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns one.
  EXPECT_TRUE(set->Load("stage.zelk2", bytes));
  return set;
}

// Does not mount or start anything, so that a test can still add effect files or set a variable of
// its own before it calls Start().
void StageSoundTest::SetUp() {
  env.Unset("HV_SOLO_EVENT").Unset("HV_SET_RTPC").Unset("HV_MUTE_EVENT").Set("SDL_AUDIODRIVER", "dummy");
}

void StageSoundTest::Mount() {
  hv::test::SyntheticGame content = hv::test::DefaultSyntheticGame();
  for (auto& file : content.archiveFiles)
    if (file.path == audio::ResidentPackages()[1]) file.data = EventPackage();
  // The folder is written once, below; files added to effectFiles after this call do not reach the
  // game.
  for (auto& [path, bytes] : effectFiles) content.archiveFiles.push_back({path, bytes});
  std::string error;
  ASSERT_TRUE(hv::test::WriteSyntheticGame(content, dir.path(), &error)) << error;
  ASSERT_TRUE(vfs.MountGame(dir.path()));
  game = std::make_unique<Game>(vfs, nullptr);
  sound = std::make_unique<GameSound>(*game);
}

void StageSoundTest::Start() {
  // Skipped when the test has called Mount() itself. A front end that is mounted but not started
  // is a case with its own test.
  if (sound == nullptr) Mount();
  ASSERT_TRUE(sound->Init(false, "Eng", false));
}

Stage& StageSoundTest::AddStage(const std::string& label, std::uint32_t id, const StageScene& scene,
                                const glm::mat4& placement) {
  auto stage = std::make_unique<Stage>();
  stage->id = id;
  stage->name = label;
  stage->label = label;
  stage->placement = placement;
  stage->contents.push_back(BuildStageContent(scene.Load(), label + ".fpk"));
  // Taken before the pointer is moved into the map. The stage itself stays where it is, so the
  // reference holds until the label is replaced: a second stage with the same label would destroy
  // the first.
  Stage& out = *stage;
  game->stages->stages[label] = std::move(stage);
  return out;
}

std::vector<float> StageSoundTest::Render(std::uint32_t frames) {
  // Two interleaved channels, so 512 frames give 1024 samples. The widening to size_t comes before
  // the doubling, which keeps a large frame count from overflowing.
  std::vector<float> out(std::size_t{frames} * 2);
  sound->System().RenderOffline(out.data(), frames);
  return out;
}

// The largest magnitude over both channels, 0 for an empty buffer. Rendering 2400 frames covers 22
// periods of a 440 Hz tone, enough to meet its peak.
float StageSoundTest::Peak(const std::vector<float>& samples) {
  float peak = 0.0f;
  for (float s : samples) peak = std::max(peak, std::abs(s));
  return peak;
}

}  // namespace hv::game::test_support

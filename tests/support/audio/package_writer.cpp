#include "support/audio/package_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "audio/banks/action_objects.h"
#include "audio/banks/hirc_objects.h"
#include "audio/banks/sound_package.h"
#include "audio/banks/structure_objects.h"
#include "audio/media/audio_names.h"
#include "audio/media/level_math.h"
#include "support/audio/bank_writer.h"
#include "support/audio/hirc_writer.h"
#include "support/audio/riff_writer.h"
#include "support/audio/sal3_writer.h"
#include "support/audio/test_media.h"

namespace hv::test::audio {

std::vector<std::uint8_t> WritePackage(const std::vector<PackageFileEntry>& entries) {
  ByteWriter w;
  w.Tag("SBPL");
  w.U8(static_cast<std::uint8_t>(entries.size()));
  const auto header = static_cast<std::uint32_t>(12 * entries.size() + 8);
  w.U16(static_cast<std::uint16_t>(header));
  w.U8(0);
  std::uint32_t offset = header;
  for (const PackageFileEntry& entry : entries) {
    std::uint8_t name[4] = {};
    std::memcpy(name, entry.name.data(), std::min<std::size_t>(4, entry.name.size()));
    w.Bytes(name);
    w.U32(offset);
    w.U32(static_cast<std::uint32_t>(entry.data.size()));
    offset += static_cast<std::uint32_t>(entry.data.size());
  }
  for (const PackageFileEntry& entry : entries) w.Bytes(entry.data);
  return w.bytes;
}

namespace {

// DIDX and DATA of `media`, each image at a 16-byte aligned offset.
void WriteMedia(BankWriter& w, const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>& media) {
  if (media.empty()) return;
  std::vector<MediaIndexEntry> index;
  std::vector<std::uint8_t> data;
  for (const auto& [id, bytes] : media) {
    data.resize((data.size() + 15) / 16 * 16, 0);
    index.push_back({id, static_cast<std::uint32_t>(data.size()), static_cast<std::uint32_t>(bytes.size())});
    data.insert(data.end(), bytes.begin(), bytes.end());
  }
  w.MediaIndex(index).Data(data);
}

}  // namespace

std::vector<std::uint8_t> WriteMediaBank(std::uint32_t bankId,
                                         const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>& media) {
  BankWriter w;
  BankHeader header;
  header.bankId = bankId;
  w.Header(header);
  WriteMedia(w, media);
  return w.Bytes();
}

std::vector<std::uint8_t> WriteEventBank(const EventBankSpec& bank) {
  hv::audio::EventObject event;
  event.type = 4;
  event.id = bank.eventId;
  event.actions = {bank.actionId};
  hv::audio::ActionObject action;
  action.type = 3;
  action.id = bank.actionId;
  action.actionType = bank.actionType;
  const bool plays = (bank.actionType >> 8) == 4;
  if (plays) action.targetId = bank.soundId;
  action.pause = (bank.actionType >> 8) == 2;
  action.resume = (bank.actionType >> 8) == 3;
  if (bank.fadeMs > 0.0f) action.props.push_back({15, bank.fadeMs});
  action.stateGroupId = bank.stateGroupId;
  action.stateId = bank.stateId;
  hv::audio::BusObject bus;
  bus.type = 8;
  bus.id = bank.busId;
  bus.parentBusId = bank.parentBusId;
  hv::audio::SoundObject sound;
  sound.type = 2;
  sound.id = bank.soundId;
  sound.source.pluginId = bank.pluginId;
  sound.source.sourceId = bank.mediaId;
  sound.node.outputBusId = bank.busId;
  if (bank.volumeDb != 0.0f) sound.node.props.push_back({0, bank.volumeDb});
  if (bank.looping) sound.node.props.push_back({7, 0.0f});  // a loop count of 0: without end
  sound.node.rtpcs = bank.rtpcs;
  sound.node.stateGroups = bank.stateGroups;

  BankWriter w;
  BankHeader header;
  header.bankId = bank.bankId;
  w.Header(header);
  WriteMedia(w, bank.media);
  std::vector<HircEntry> objects = {ObjectEntry(event, false), ObjectEntry(action, false)};
  if (bank.withMasterBus) objects.push_back(ObjectEntry(bus, false));
  if (plays) objects.push_back(ObjectEntry(sound, false));
  w.Hirc(objects);
  return w.Bytes();
}

// One sound, a switch container on the floor material group that picks it
// for wood, and the two events that play the container.
std::vector<std::uint8_t> SyntheticFootstepBank() {
  const std::uint32_t master = hv::audio::HashName32("Master Audio Bus");
  constexpr std::uint32_t kSound = 0x5A1E0022;
  constexpr std::uint32_t kSwitch = 0x5A1E0023;
  const std::uint32_t wood = hv::audio::HashName32("wood");
  hv::audio::SoundObject sound;
  sound.type = 2;
  sound.id = kSound;
  sound.source.pluginId = 0x00010001;
  sound.source.sourceId = kFootstepMediaId;
  sound.node.outputBusId = master;
  hv::audio::SwitchObject steps;
  steps.type = 6;
  steps.id = kSwitch;
  steps.node.outputBusId = master;
  steps.groupId = hv::audio::HashName32("material");
  steps.defaultSwitchId = wood;
  steps.children = {kSound};
  steps.packages = {{wood, {kSound}}};
  std::vector<HircEntry> objects = {ObjectEntry(sound, false), ObjectEntry(steps, false)};
  std::uint32_t action = 0x5A1E0024;
  for (const char* name : kFootstepEventNames) {
    hv::audio::ActionObject play;
    play.type = 3;
    play.id = action;
    play.actionType = 0x0403;  // play, on one object
    play.targetId = kSwitch;
    hv::audio::EventObject event;
    event.type = 4;
    event.id = hv::audio::HashName32(name);
    event.actions = {action++};
    objects.push_back(ObjectEntry(event, false));
    objects.push_back(ObjectEntry(play, false));
  }
  BankWriter w;
  BankHeader header;
  header.bankId = hv::audio::HashName32("sfx_footsteps");
  w.Header(header);
  // A soft 50 ms burst: its sound stays near kFootstepHz.
  WriteMedia(w, {{kFootstepMediaId,
                  SineWave({.frequency = kFootstepHz, .amplitude = 0.25, .frames = 2400, .hannWindow = true})}});
  w.Hirc(objects);
  return w.Bytes();
}

std::vector<std::uint8_t> HeartbeatWave() {
  // One beat: the first thump, then the softer second one, each a low sine
  // under a sine-squared swell, and the rest of the cycle silent.
  struct Thump {
    double start, seconds, frequency, amplitude;
  };
  constexpr Thump kThumps[] = {{0.0, 0.11, kHeartbeatHz, 0.5}, {0.3, 0.09, 1.2 * kHeartbeatHz, 0.35}};
  constexpr double kRate = 48000.0;
  std::vector<std::int16_t> samples(static_cast<std::size_t>(kHeartbeatCycleSeconds * kRate), 0);
  for (const Thump& thump : kThumps) {
    const auto first = static_cast<std::size_t>(thump.start * kRate);
    const auto count = static_cast<std::size_t>(thump.seconds * kRate);
    for (std::size_t i = 0; i < count; ++i) {
      const double t = static_cast<double>(i) / kRate;
      const double swell = std::sin(std::numbers::pi * t / thump.seconds);
      const double s = thump.amplitude * swell * swell * std::sin(2.0 * std::numbers::pi * thump.frequency * t);
      samples[first + i] = static_cast<std::int16_t>(std::lround(s * 32767.0));
    }
  }
  hv::test::WaveFormat format;
  format.blockAlign = 2;
  format.bytesPerSecond = 96000;
  return hv::test::WriteRiffWave({hv::test::FmtChunk(format), hv::test::DataChunk(hv::test::Pcm16Bytes(samples))});
}

std::vector<std::uint8_t> SyntheticInitBank(bool limiter) {
  // The engine's master bus is the bus of this name's hash.
  hv::audio::BusObject bus;
  bus.type = 8;
  bus.id = hv::audio::HashName32("Master Audio Bus");
  std::vector<HircEntry> objects;
  if (limiter) {
    // The master bus ends in a peak limiter, as a game's mix does, so that
    // sounds that meet (the survival night's gunshots, each played above
    // full scale) are held under the ceiling rather than clipped at the
    // output. It looks the least ahead it can (one frame), and its output
    // level makes up its resting gain (FastPow10 (0), a little under 1): a
    // sound below the threshold keeps its level.
    hv::audio::FxObject fx;
    fx.type = 18;
    fx.id = kMasterLimiterId;
    fx.pluginId = 0x006E0003;
    const float restingDb = -20.0f * std::log10(hv::audio::FastPow10(0.0f));
    for (const float value : {kMasterLimiterThresholdDb, 100.0f, 0.0f, 0.1f, restingDb}) {
      std::uint8_t word[4];
      std::memcpy(word, &value, 4);
      fx.params.insert(fx.params.end(), word, word + 4);
    }
    bus.fxChain.slots = {{.index = 0, .fxId = fx.id, .shareSet = true, .rendered = false}};
    objects.push_back(ObjectEntry(fx, false));
  }
  objects.push_back(ObjectEntry(bus, false));
  BankWriter init;
  BankHeader header;
  header.bankId = hv::audio::HashName32("Init");
  init.Header(header).Hirc(objects);
  return init.Bytes();
}

std::vector<std::uint8_t> SyntheticNightMediaBank() {
  // Each kind a pitch of its own, its variants a few hertz apart, so that a
  // capture tells one kind from another; 0.15 s under a Hann window.
  std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> media;
  for (const NightMediaKind& kind : kNightMediaKinds) {
    for (std::size_t i = 0; i < kind.ids.size(); ++i) {
      media.emplace_back(kind.ids[i], SineWave({.frequency = kind.frequency + 7.0 * static_cast<double>(i),
                                                .amplitude = kNightMediaAmplitude,
                                                .frames = 7200,
                                                .hannWindow = true}));
    }
  }
  return WriteMediaBank(hv::audio::HashName32("syn_night_media"), media);
}

std::vector<std::pair<std::string, std::vector<std::uint8_t>>> SyntheticSoundFiles() {
  const std::uint32_t master = hv::audio::HashName32("Master Audio Bus");

  EventBankSpec sine;
  sine.bankId = hv::audio::HashName32("sfx_common");
  sine.eventId = hv::audio::HashName32(kSineEventName);
  sine.actionId = 0x5A1E0001;
  sine.soundId = 0x5A1E0002;
  sine.busId = master;
  sine.withMasterBus = false;
  sine.mediaId = kSineMediaId;
  sine.media = {{kSineMediaId, SineWave({.frequency = 440.0, .amplitude = 0.5, .frames = 96000})}};
  const std::vector<std::uint8_t> captions = WriteSal3({{sine.eventId, "LABL", {}, "A steady tone."}});

  // The hallway's ambience: the same sine, looped, from the bank above.
  EventBankSpec hallTone;
  hallTone.bankId = hv::audio::HashName32("amb_hall");
  hallTone.eventId = hv::audio::HashName32(kHallToneEventName);
  hallTone.actionId = 0x5A1E0031;
  hallTone.soundId = 0x5A1E0032;
  hallTone.busId = master;
  hallTone.withMasterBus = false;
  hallTone.looping = true;
  hallTone.mediaId = kSineMediaId;

  // An event of the game's caption table (the phone's ring): a short, quieter
  // sine, so that a run with sound captions on has a caption to show.
  EventBankSpec phone;
  phone.bankId = hv::audio::HashName32("sfx_phone");
  phone.eventId = hv::audio::HashName32(kPhoneEventName);
  phone.actionId = 0x5A1E0011;
  phone.soundId = 0x5A1E0012;
  phone.busId = master;
  phone.withMasterBus = false;
  phone.mediaId = kPhoneMediaId;
  phone.media = {{kPhoneMediaId, SineWave({.frequency = 660.0, .amplitude = 0.3, .frames = 24000})}};

  // The routing event the Game+ intercom lends its synthesised sounds: a
  // tenth of a second of a quiet 880 Hz sine of its own.
  EventBankSpec door;
  door.bankId = hv::audio::HashName32("sfx_door");
  door.eventId = hv::audio::HashName32(kDoorOpenEventName);
  door.actionId = 0x5A1E0041;
  door.soundId = 0x5A1E0042;
  door.busId = master;
  door.withMasterBus = false;
  door.mediaId = kDoorOpenMediaId;
  door.media = {{kDoorOpenMediaId, SineWave({.frequency = 880.0, .amplitude = 0.1, .frames = 4800})}};

  // The phone's voice, as the museum's phone exhibit plays it.
  EventBankSpec phoneVoice;
  phoneVoice.bankId = hv::audio::HashName32("vox_phone");
  phoneVoice.eventId = hv::audio::HashName32(kPhoneVoiceEventName);
  phoneVoice.actionId = 0x5A1E0051;
  phoneVoice.soundId = 0x5A1E0052;
  phoneVoice.busId = master;
  phoneVoice.withMasterBus = false;
  phoneVoice.mediaId = kPhoneVoiceMediaId;
  phoneVoice.media = {{kPhoneVoiceMediaId, SineWave({.frequency = kPhoneVoiceHz, .amplitude = 0.3, .frames = 48000})}};

  // The survival night's heartbeat, a loop of low thumps until stopped.
  EventBankSpec heartbeat;
  heartbeat.bankId = hv::audio::HashName32("sfx_heartbeat");
  heartbeat.eventId = hv::audio::HashName32(kHeartbeatEventName);
  heartbeat.actionId = 0x5A1E0071;
  heartbeat.soundId = 0x5A1E0072;
  heartbeat.busId = master;
  heartbeat.withMasterBus = false;
  heartbeat.looping = true;
  heartbeat.mediaId = kHeartbeatMediaId;
  heartbeat.media = {{kHeartbeatMediaId, HeartbeatWave()}};

  // The events the game posts by name besides the ones above: the sound's
  // hold and release (the option menu, the photo mode, the theater and the
  // date pause all that plays and resume it), the street's state, and a
  // short tone for each of the rest, so that no post finds nothing. The
  // tones keep out of the others' pitches, and the ones that play in the
  // quiet parts of a run (the menus' cursor, the street's rain, which plays
  // again each time it ends, and the light switched on) stay far below the
  // level a run's silence is measured at; the countdown's tick is a short
  // 1760 Hz ping as loud as the night's own.
  std::vector<EventBankSpec> posted;
  const auto add = [&](const char* event, std::uint32_t n, std::uint16_t actionType) -> EventBankSpec& {
    EventBankSpec& e = posted.emplace_back();
    e.bankId = hv::audio::HashName32(std::string("syn_") + event);
    e.eventId = hv::audio::HashName32(event);
    e.actionId = 0x5A1E0100 + 16 * n + 1;
    e.soundId = 0x5A1E0100 + 16 * n + 2;
    e.busId = master;
    e.withMasterBus = false;
    e.actionType = actionType;
    return e;
  };
  // The hold and the release each fade over 0.1 s, as a mix's pause does: a
  // sine cut off or started again mid-cycle would click across the spectrum.
  add(kPauseAllEventName, 0, 0x0204).fadeMs = 100.0f;
  add(kResumeAllEventName, 1, 0x0304).fadeMs = 100.0f;
  EventBankSpec& inGame = add("Set_state_in_game", 2, 0x1204);
  inGame.stateGroupId = hv::audio::HashName32("game_state");
  inGame.stateId = hv::audio::HashName32("in_game");
  struct Tone {
    const char* event;
    std::uint32_t mediaId;
    double frequency, amplitude, seconds;
  };
  constexpr Tone kTones[] = {
      {"Play_sys_cursor_01", 2400, 2400.0, 0.002, 0.05},
      {"Play_sys_change_01", 2600, 2600.0, 0.002, 0.08},
      {"Play_sfx_rainfall_01", 300, 300.0, 0.001, 1.0},
      {"Play_sfx_light_on_01", 2200, 2200.0, 0.002, 0.05},
      {"Play_sfx_digiclock_tick_solo", 1760, 1760.0, 0.3, 0.06},
  };
  std::uint32_t n = 3;
  for (const Tone& tone : kTones) {
    EventBankSpec& e = add(tone.event, n++, 0x0403);
    e.mediaId = tone.mediaId;
    e.media = {{tone.mediaId, SineWave({.frequency = tone.frequency,
                                        .amplitude = tone.amplitude,
                                        .frames = static_cast<std::uint32_t>(tone.seconds * 48000.0),
                                        .hannWindow = true})}};
  }
  std::vector<PackageFileEntry> common = {{"bnk", WriteEventBank(sine)}, {"bnk", WriteEventBank(hallTone)},
                                          {"bnk", WriteEventBank(heartbeat)}};
  for (const EventBankSpec& e : posted) common.push_back({"bnk", WriteEventBank(e)});
  common.push_back({"sab", captions});

  const std::vector<std::string>& packages = hv::audio::ResidentPackages();
  std::vector<PackageFileEntry> last = {{"bnk", WriteEventBank(phone)}, {"bnk", WriteEventBank(door)},
                                        {"bnk", WriteEventBank(phoneVoice)}, {"bnk", SyntheticNightMediaBank()}};
  return {
      {std::string(kInitBankPath), SyntheticInitBank(true)},
      {packages[0], WritePackage({})},
      {packages[1], WritePackage({{"bnk", SyntheticFootstepBank()}})},
      {packages[2], WritePackage(common)},
      {packages[3], WritePackage(last)},
  };
}

}  // namespace hv::test::audio

// Writer of sound packages (".sbp", layout in src/audio/banks/sound_package.h)
// and of small whole banks for them: an event that plays one PCM media on a
// bus, so a loaded set is heard end to end.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "audio/banks/positioning.h"

namespace hv::test::audio {

struct PackageFileEntry {
  std::string name;  // up to 4 characters; NUL padded
  std::vector<std::uint8_t> data;
};

// "SBPL", the count, the header size 12 n + 8, the entry table, then each
// entry's bytes in order.
std::vector<std::uint8_t> WritePackage(const std::vector<PackageFileEntry>& entries);

// One bank: a bus `busId` (the master bus unless it has a parent), event
// `eventId` with a play action on sound `soundId`, which plays media
// `mediaId` of the bank's DATA at `volumeDb` on that bus. Media ids with
// empty bytes are left out of the bank.
struct EventBankSpec {
  std::uint32_t bankId = 1;
  std::uint32_t eventId = 0;
  std::uint32_t actionId = 0;
  std::uint32_t soundId = 0;
  std::uint32_t busId = 0;
  std::uint32_t parentBusId = 0;
  float volumeDb = 0.0f;
  bool looping = false;  // the sound plays its media over and over until stopped
  std::uint32_t mediaId = 0;
  std::uint32_t pluginId = 0x00010001;  // PCM media of the banks; 0x00080001 an external source
  std::vector<hv::audio::RtpcBinding> rtpcs;  // game-parameter bindings of the sound
  std::vector<hv::audio::StateGroupRef> stateGroups;  // state groups of the sound
  // Embedded media: id and image (a RIFF/WAVE image for playable media).
  std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> media;
  bool withMasterBus = true;  // writes the bus object; off for a second bank on the same bus
  // The event's one action: 0x0403 plays the sound; 0x0204 pauses and 0x0304
  // resumes all that plays, and 0x1204 sets state `stateId` of the group
  // `stateGroupId`. Those three act on no sound of their own, so the bank
  // then holds the event, the action and the bus only.
  std::uint16_t actionType = 0x0403;
  float fadeMs = 0.0f;  // the action's fade (a pause's fade out, a resume's fade in)
  std::uint32_t stateGroupId = 0;
  std::uint32_t stateId = 0;
};
std::vector<std::uint8_t> WriteEventBank(const EventBankSpec& bank);

// A bank of media only: DIDX and DATA, nothing in its hierarchy.
std::vector<std::uint8_t> WriteMediaBank(std::uint32_t bankId,
                                         const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>& media);

// Init.bnk (at kInitBankPath): the master bus, with `limiter` its peak
// limiter (threshold kMasterLimiterThresholdDb, ratio 100, one frame of
// look-ahead, so the mix comes out one frame late, release 0.1 s, output
// level making up the limiter's resting gain). The synthetic game's has the
// limiter; a test that reads the engine's output sample by sample may put
// in the one without.
inline constexpr const char* kInitBankPath = "/Assets/qorv/sound/asset/Init.bnk";
inline constexpr std::uint32_t kMasterLimiterId = 0x5A1E0061;
inline constexpr float kMasterLimiterThresholdDb = -1.0f;
std::vector<std::uint8_t> SyntheticInitBank(bool limiter);

// The sound data of the synthetic game: Init.bnk with the master bus and its
// peak limiter, and
// the four resident packages: the second holds the player's footsteps
// below; sfx_common holds a bank whose event kSineEventName plays a 440 Hz
// sine (16-bit PCM, half scale, two seconds) on the master bus, a bank whose
// event kHallToneEventName loops that sine until stopped (the hallway's
// ambience), the heartbeat's bank below and a caption table; the last package holds the phone's events
// below and the night's media bank above. Game path and bytes of each file.
inline constexpr const char* kSineEventName = "play_sine_440";
inline constexpr std::uint32_t kSineMediaId = 440;
inline constexpr const char* kHallToneEventName = "Play_amb_hall_tone";
// The footstep events the player's walk posts, "Play_plr_footstep_wk_l" and
// "Play_plr_footstep_wk_r", play a switch container on the floor material
// group (the id of "material") whose value for wood (the id of "wood": the
// hallway floor's material, and the container's default) is 50 ms of a 1 kHz
// sine at a quarter of full scale under a Hann window.
inline constexpr const char* kFootstepEventNames[2] = {"Play_plr_footstep_wk_l", "Play_plr_footstep_wk_r"};
inline constexpr double kFootstepHz = 1000.0;
inline constexpr std::uint32_t kFootstepMediaId = 1000;
// The bank of those footsteps, with its media.
std::vector<std::uint8_t> SyntheticFootstepBank();
// kPhoneEventName, an event the game captions, plays a 660 Hz sine for half a
// second.
inline constexpr const char* kPhoneEventName = "Play_tel_10_call";
inline constexpr std::uint32_t kPhoneMediaId = 660;
// kDoorOpenEventName, the event whose routing the Game+ intercom's sounds
// take, plays a quiet 880 Hz sine for a tenth of a second when posted itself.
inline constexpr const char* kDoorOpenEventName = "Play_sfx_door_open_01";
inline constexpr std::uint32_t kDoorOpenMediaId = 880;
// kPhoneVoiceEventName, the voice of the museum's phone exhibit, plays a
// 1250 Hz sine (a pitch no other synthetic sound has) at 0.3 for a second.
inline constexpr const char* kPhoneVoiceEventName = "Play_tel_voice_01";
inline constexpr double kPhoneVoiceHz = 1250.0;
inline constexpr std::uint32_t kPhoneVoiceMediaId = 1250;
// kHeartbeatEventName, the survival night's heartbeat, loops a beat of two
// low thumps (kHeartbeatHz, then 1.2 times it 0.3 s later, each a sine
// under a swell of about 0.1 s, at 0.5 and 0.35) every
// kHeartbeatCycleSeconds until stopped.
inline constexpr const char* kHeartbeatEventName = "Play_sfx_heartbeat";
inline constexpr double kHeartbeatHz = 50.0;
inline constexpr double kHeartbeatCycleSeconds = 0.9;
inline constexpr std::uint32_t kHeartbeatMediaId = 50;
// The RIFF/WAVE image of one beat (16-bit PCM, one channel, 48 kHz).
std::vector<std::uint8_t> HeartbeatWave();
// The survival night's media that it takes from the game's banks by id
// (stirs, heavy and giant steps, breath, hits, rises, the ghost, growls and
// phantoms, moans, the lamps' failing and dying, the hum of the lights'
// return, the toll), each kind with its ids and the pitch of its tones.
struct NightMediaKind {
  const char* name;
  double frequency;
  std::span<const std::uint32_t> ids;
};
inline constexpr std::uint32_t kNightStirIds[] = {0x1A5794CE, 0x2E9D0494, 0x145DE8C6, 0x26F89E83,
                                                  0x14C58822, 0x2CA03804, 0x33D24392, 0x27B118A0};
inline constexpr std::uint32_t kNightHeavyStepIds[] = {0x33E97A5E, 0x111F1C66, 0x01314C6C, 0x0A707AF0, 0x20081D32,
                                                       0x0C3FE4EE, 0x35C6E787, 0x2EDAFF95, 0x1BFBF97D, 0x0A6754D1};
inline constexpr std::uint32_t kNightBreathIds[] = {0x010075C2, 0x03E5749F, 0x1989334D, 0x3B53C0D3,
                                                    0x3EDFC0D2, 0x24995FF5, 0x3B1FE72C};
inline constexpr std::uint32_t kNightHitIds[] = {0x17F76EE4, 0x3797B198, 0x25A45D64};
inline constexpr std::uint32_t kNightRiseIds[] = {0x3CC17A47, 0x0929494D, 0x235CB20E, 0x33F374B4};
inline constexpr std::uint32_t kNightNerithIds[] = {0x0595292F, 0x2C95F0BD, 0x3F7E4A96,
                                                    0x045CB0F4, 0x1B087045, 0x31133B68};
inline constexpr std::uint32_t kNightGrowlIds[] = {0x24E41F05, 0x2F05F2CF, 0x2F591856,
                                                   0x3EE7E1DD, 0x0528D352, 0x314A0C0F};
inline constexpr std::uint32_t kNightMoanIds[] = {0x12456A42, 0x35F152E6, 0x348F7F98, 0x322C1E8D, 0x0685EC20};
inline constexpr std::uint32_t kNightLampFailIds[] = {0x09699985};
inline constexpr std::uint32_t kNightLampDieIds[] = {0x0D2F25FE};
inline constexpr std::uint32_t kNightHumIds[] = {0x3F1B0565};
inline constexpr std::uint32_t kNightTollIds[] = {0x36F61B8B, 0x3FA5FFA2, 0x2F424304, 0x04B85E4E, 0x286D8D92};
inline constexpr NightMediaKind kNightMediaKinds[] = {
    {"stirs", 150.0, kNightStirIds},          {"heavy steps", 90.0, kNightHeavyStepIds},
    {"breath", 520.0, kNightBreathIds},       {"hits", 700.0, kNightHitIds},
    {"rises", 240.0, kNightRiseIds},          {"Nerith", 1320.0, kNightNerithIds},
    {"growls", 330.0, kNightGrowlIds},        {"moans", 410.0, kNightMoanIds},
    {"lamp fails", 2900.0, kNightLampFailIds}, {"lamp dies", 3100.0, kNightLampDieIds},
    {"hum", 120.0, kNightHumIds},             {"toll", 600.0, kNightTollIds},
};
// The level of each of those tones (of full scale, before the set's gain).
inline constexpr double kNightMediaAmplitude = 0.05;
// A bank of media only ("syn_night_media", in the last resident package)
// with those tones, 16-bit PCM, 48 kHz, 0.15 s each.
std::vector<std::uint8_t> SyntheticNightMediaBank();

// The events that hold and release all of the game's sound: "Pause_All"
// pauses what plays and "Resume_All" resumes it (each a bank of its own in
// sfx_common's package, beside the street's state "Set_state_in_game" and
// short tones for the menus' "Play_sys_cursor_01" and "Play_sys_change_01",
// the street's rain "Play_sfx_rainfall_01", "Play_sfx_light_on_01" and the
// countdown's tick "Play_sfx_digiclock_tick_solo").
inline constexpr const char* kPauseAllEventName = "Pause_All";
inline constexpr const char* kResumeAllEventName = "Resume_All";
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> SyntheticSoundFiles();

}  // namespace hv::test::audio

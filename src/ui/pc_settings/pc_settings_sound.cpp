// The sound page (13): master volume, speaker layout, playback device and the
// controller speaker in its first section, the microphone, its trigger and
// the microphone test in its second; and the microphone test page (2), which
// shows what the frame loop measures while the test runs and switches
// monitoring.
//
// Device rows show what is connected at the moment of the build, and a
// chosen device is found by its index in a list taken again when the value
// is applied. Nothing here calls SDL audio while the boot-time audio start
// runs.
#include "ui/pc_settings/pc_settings_sound.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "audio/output/device_lists.h"
#include "devices/device_threads.h"
#include "platform/sdl.h"
#include "platform/sdl_devices.h"
#include "settings/settings.h"
#include "text/localize.h"
#include "ui/pc_settings/pc_settings.h"

namespace hv {
namespace {

constexpr std::size_t kShortNameLimit = 24;  // code points shown whole
constexpr std::size_t kShortNameKept = 22;   // code points kept before "..."
constexpr float kSilentDb = -80.0f;

// Every id in SDL's order, named; ids without a name skipped.
std::vector<std::string> NamesOf(const std::vector<sdl::AudioDeviceId>& ids) {
  std::vector<std::string> names;
  for (const sdl::AudioDeviceId id : ids)
    if (std::optional<std::string> name = sdl::GetAudioDeviceName(id); name && !name->empty())
      names.push_back(std::move(*name));
  return names;
}

// "pc_off", "pc_on", "pc_surround_spatial".
int ShownSurround(const Settings::Audio& audio) { return audio.spatial ? 2 : (audio.surround ? 1 : 0); }

// The index of the last name equal to `stored` byte for byte, plus one; 0
// when none is.
std::int32_t ChosenIndex(const std::vector<std::string>& names, const std::string& stored) {
  std::int32_t value = 0;
  for (std::size_t k = 0; k < names.size(); ++k)
    if (names[k] == stored) value = static_cast<std::int32_t>(k) + 1;
  return value;
}

// The two triggers that stand in for the word on a pad of `family`.
std::string_view TriggerText(int family) {
  switch (family) {
    case 1:
    case 4: return "L2 + R2";
    case 3: return "ZL + ZR";
    default: return "LT + RT";
  }
}

}  // namespace

std::string ShortDeviceName(std::string_view name) {
  std::size_t points = 0;
  std::size_t cut = name.size();  // the byte where the 23rd code point starts
  for (std::size_t i = 0; i < name.size(); ++i) {
    if ((static_cast<unsigned char>(name[i]) & 0xC0u) == 0x80u) continue;
    if (points == kShortNameKept) cut = i;
    ++points;
  }
  if (points <= kShortNameLimit) return std::string(name);
  std::string out(name.substr(0, cut));
  out += "...";
  return out;
}

std::vector<std::string> ListPlaybackDevices() {
  if (IsAudioStartRunning() || !sdl::WasInit(sdl::kInitAudio)) return {};
  std::vector<std::string> names;
  for (audio::PlaybackDeviceInfo& device : audio::ListPlaybackDevices()) names.push_back(std::move(device.name));
  return names;
}

std::vector<std::string> ListRecordingDevices() {
  if (IsAudioStartRunning() || !sdl::WasInit(sdl::kInitAudio)) return {};
  return NamesOf(sdl::GetAudioRecordingDevices());
}

std::string MicrophoneLevelText(float levelDb) {
  const double level = std::isfinite(levelDb) ? levelDb : kSilentDb;
  const int bars = static_cast<int>(std::clamp(std::trunc((level + 60.0) / 6.0), 0.0, 10.0));
  return fmt::format("{} {:.0f} dBFS", std::string(static_cast<std::size_t>(bars), '|'), level);
}

// ---------------------------------------------------------------- building

void PcSettings::BuildSoundSection(Page& section) {
  const Settings& settings = app_.AppSettings();
  const Settings::Audio& audio = settings.audio;
  const Settings::Voice& voice = settings.voice;
  std::vector<Item>& rows = section.items;

  rows.push_back(RowItem(*FindRowEntry(22), settings));

  {
    Item row(10, "pc_surround", {"pc_off", "pc_on", "pc_surround_spatial"}, ShownSurround(audio),
             audio.spatial ? "pc_note_surround_spatial" : "pc_note_surround");
    rows.push_back(std::move(row));
  }

  {
    // Nothing asks SDL while the audio start runs: no devices, no default.
    const bool starting = app_.AudioStartRunning();
    const std::vector<std::string> devices = starting ? std::vector<std::string>{} : app_.PlaybackDeviceNames();
    std::string defaultName = starting ? std::string() : app_.DefaultPlaybackDeviceName();
    std::string currentName = app_.CurrentPlaybackDeviceName();
    if (currentName.empty()) currentName = defaultName;
    if (const char* test = std::getenv("HV_TEST_OUTPUT_DEFAULT"); test != nullptr && *test != '\0')
      currentName = defaultName = test;

    std::vector<std::string> choices;
    choices.emplace_back(audio::ControllerEndpointKind(defaultName) != audio::ControllerEndpoint::None
                             ? "pc_system_default_controller"
                             : "pc_system_default");
    for (const std::string& name : devices) choices.push_back(ShortDeviceName(name));
    std::int32_t value = ChosenIndex(devices, audio.output_device);
    const bool missing = !audio.output_device.empty() && value == 0;
    if (missing) {
      choices.push_back(ShortDeviceName(audio.output_device));
      value = static_cast<std::int32_t>(devices.size()) + 1;
    }
    std::string note;
    if (missing) {
      note = PackedMessage("pc_note_output_device_missing", {audio.output_device, currentName});
    } else if (audio::ControllerEndpointKind(currentName) != audio::ControllerEndpoint::None) {
      note = PackedMessage("pc_note_output_device_controller", {currentName});
    } else {
      note = PackedMessage("pc_note_output_device", {defaultName.empty() ? std::string_view("-") : defaultName});
    }
    rows.emplace_back(24, "pc_output_device", std::move(choices), value, std::move(note));
  }

  {
    // The game's sound already on a DualSense: its speaker is not used apart.
    std::string note = "pc_note_controller_speaker";
    if (audio.controller_speaker) {
      const std::string playing = app_.CurrentPlaybackDeviceName();
      if (audio::ControllerEndpointKind(playing) == audio::ControllerEndpoint::DualSense)
        note = PackedMessage("pc_note_output_device_controller", {playing});
    }
    std::vector<std::string> choices;
    OffOnChoices(choices);
    rows.emplace_back(11, "pc_controller_speaker", std::move(choices), audio.controller_speaker ? 1 : 0,
                      std::move(note));
  }

  rows.push_back(RowItem(*FindRowEntry(12), settings));
  rows.push_back(RowItem(*FindRowEntry(23), settings));

  {
    const std::vector<std::string> devices = app_.AudioStartRunning() ? std::vector<std::string>{}
                                                                      : app_.RecordingDeviceNames();
    std::vector<std::string> choices{"pc_system_default"};
    for (const std::string& name : devices) choices.push_back(ShortDeviceName(name));
    Item row(25, "pc_microphone", std::move(choices), ChosenIndex(devices, voice.device), "pc_note_voice");
    row.enabled = voice.microphone_enabled;
    rows.push_back(std::move(row));
  }

  {
    std::string input = voice.key.empty() ? std::string("J") : voice.key;
    if (const int family = pads_.PromptFamily(); family != 0) input = TriggerText(family);
    std::string label(Localize("pc_microphone_trigger_assign", std::clamp(game_.Language(), 0, kLanguageCount - 1)));
    if (const std::size_t at = label.find("{input}"); at != std::string::npos)
      label.replace(at, std::string_view("{input}").size(), input);
    std::vector<std::string> choices;
    OffOnChoices(choices);
    rows.emplace_back(27, std::move(label), std::move(choices), voice.key.empty() ? 0 : 1,
                      "pc_note_microphone_trigger");
  }

  {
    Item row(26, "pc_microphone_test", {"pc_graphics_value"}, 0, "pc_note_microphone_test");
    row.isAction = true;
    row.enabled = voice.microphone_enabled;
    rows.push_back(std::move(row));
  }
}

void PcSettings::BuildMicrophoneTestPage(std::vector<Page>& out) {
  const MicrophoneTest test = app_.MicrophoneTestState();
  Page page;
  page.title = "pc_microphone_test";
  page.items.emplace_back(29, "pc_mic_level", std::vector<std::string>{MicrophoneLevelText(test.levelDb)}, 0,
                          test.message);
  page.items.emplace_back(30, "pc_mic_heard", std::vector<std::string>{test.heard.empty() ? test.status : test.heard},
                          0, test.message);
  std::vector<std::string> choices;
  OffOnChoices(choices);
  page.items.emplace_back(31, "pc_mic_monitor", std::move(choices), test.monitor ? 1 : 0, "pc_mic_monitor_note");
  out.push_back(std::move(page));
}

// ---------------------------------------------------------------- choosing

std::optional<PcSettings::ValueChange> PcSettings::ApplySoundValueRow(std::int32_t rowId, std::int32_t value) {
  Settings& settings = app_.AppSettings();
  Settings::Audio& audio = settings.audio;
  switch (rowId) {
    case 10:
      if (value != ShownSurround(audio)) game_.OpenDialog("pc_restart_needed");
      audio.surround = value > 0;
      audio.spatial = value == 2;
      return ValueChange::Common;
    case 24: {
      const std::vector<std::string> devices =
          app_.AudioStartRunning() ? std::vector<std::string>{} : app_.PlaybackDeviceNames();
      // A value past the list (the appended missing device) keeps the setting.
      if (value == 0) {
        audio.output_device.clear();
      } else if (value >= 1 && value <= static_cast<std::int32_t>(devices.size())) {
        audio.output_device = devices[static_cast<std::size_t>(value - 1)];
      }
      return ValueChange::Common;
    }
    case 11: audio.controller_speaker = value == 1; return ValueChange::Common;
    case 25: {
      const std::vector<std::string> devices =
          app_.AudioStartRunning() ? std::vector<std::string>{} : app_.RecordingDeviceNames();
      settings.voice.device = value >= 1 && value <= static_cast<std::int32_t>(devices.size())
                                  ? devices[static_cast<std::size_t>(value - 1)]
                                  : std::string();
      return ValueChange::Common;
    }
    case 27:
      if (value == 0) {
        settings.voice.key.clear();
      } else if (settings.voice.key.empty()) {
        settings.voice.key = "J";
      }
      return ValueChange::Common;
    case 26:
    case 29:
    case 30: return ValueChange::Early;
    case 31:
      // Lasts only for this test: nothing is saved.
      app_.SetMicrophoneMonitor(value == 1 && settings.voice.microphone_enabled);
      return ValueChange::Early;
    default: return std::nullopt;
  }
}

bool PcSettings::ActivateSoundRow(std::int32_t rowId) {
  if (rowId != 26) return false;
  currentPage = 2;
  app_.StartMicrophoneTest();
  return true;
}

}  // namespace hv

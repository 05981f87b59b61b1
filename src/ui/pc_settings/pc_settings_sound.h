// The sound page's device lists and texts: the playback and recording
// devices as the sound section offers them, a device name shortened for a
// choice, and the microphone test's level text.
//
// Devices are stored by their full name as SDL lists it (empty for the
// system default); only the choice texts are shortened. Main thread only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hv {

// The name whole when it has at most 24 code points, else its first 22 code
// points and "...". Every byte that is not a UTF-8 continuation byte
// (10xxxxxx) starts a code point, so a cut never splits a character.
std::string ShortDeviceName(std::string_view name);

// The names of SDL's playback devices (as the audio output lists them) and of
// its recording devices, in SDL's order, devices without a name skipped;
// empty while the boot-time audio start runs or SDL's audio is not up.
std::vector<std::string> ListPlaybackDevices();
std::vector<std::string> ListRecordingDevices();

// The microphone test's level row: one "|" per 6 dB above -60 dBFS (0 to 10),
// a space and the level without decimals, then " dBFS". A level that is not a
// finite number shows as -80.
std::string MicrophoneLevelText(float levelDb);

}  // namespace hv

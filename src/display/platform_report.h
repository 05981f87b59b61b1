// Log lines for support about the platform under the program: SDL's video
// and audio drivers (built in and in use), the audio devices it sees, and a
// one-line summary of SDL and the display variables for when the video
// subsystem cannot start. Nothing here fails: missing drivers, hints,
// variables, devices or names have placeholder texts ("none", "(unset)", "?").
#pragma once

#include <string>

#include "platform/sdl_devices.h"

namespace hv {

// "video: SDL driver {} (built in: {})". Called once after SDL's video
// subsystem started, in every run except a headless one.
void LogVideoDriver();

// "SDL {}.{}.{}, video drivers built in: {}; SDL_VIDEO_DRIVER hint: {}; ..."
// with the SDL version built against and DISPLAY, WAYLAND_DISPLAY and
// XDG_SESSION_TYPE as assignments. For the error lines when SDL's video
// subsystem cannot start.
std::string PlatformSummary();

// "audio: SDL driver {} (built in: {}), playback devices: {}", and with
// `withRecording` also "audio: recording devices: {}". Any thread.
void LogAudioDevices(bool withRecording);

// "NAME=value", the value "(unset)" when the variable is unset or empty.
std::string EnvAssignment(const char* name);

// The drivers SDL has built in, in SDL's order, joined with ", "; "none"
// when there are none.
std::string VideoDriverList();
std::string AudioDriverList();

// The devices' names joined with "; ", "?" for a device without a name;
// "none" for a null array or a count of 0.
std::string AudioDeviceList(const sdl::AudioDeviceId* ids, int count);

}  // namespace hv

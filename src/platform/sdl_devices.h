// Thin wrappers over SDL2's hints, joysticks, gamepads and audio devices as
// the device start and the platform report use them, shaped like the SDL3
// calls (SDL_GetGamepads, SDL_GetAudioPlaybackDevices, ...), so that a move
// to SDL3 changes only this layer.
//
// Audio device ids: SDL3 names devices by id; SDL2 by an index into the
// playback or the recording list. Ids here behave as SDL3's: a listed device
// keeps its id while it stays listed (see AudioDeviceId).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hv::sdl {

// Whether every subsystem of `flags` (kInitAudio, ...) is up.
bool WasInit(std::uint32_t flags);

// SDL_SetHintWithPriority with override priority: the value holds even
// against the environment.
bool SetHintOverride(const char* name, const char* value);
// The hint read as a switch ("0" and "false" are false); `fallback` when unset.
bool GetHintBoolean(const char* name, bool fallback);

// SDL 2 keeps its hints in a list without a lock: the first call about a
// hint (a value set, a watcher added) adds its entry, and that races with
// every other thread's hint look-up. Adds an entry without a value for every
// hint SDL 2 declares, which changes no answer, so that later calls on any
// thread only find theirs. Called while one thread alone uses SDL.
void AddEveryHintEntry();

// SDL's joystick lock: joystick calls of other threads wait while it is held.
void LockJoysticks();
void UnlockJoysticks();

// Sleeps the calling thread.
void Delay(std::uint32_t milliseconds);

// The number of connected joysticks that SDL knows as gamepads.
int CountGamepads();

// The current audio driver's name; empty when audio is not up.
std::string GetCurrentAudioDriver();
// The audio drivers built into SDL, by index; empty for an index without a name.
int GetNumAudioDrivers();
std::string GetAudioDriver(int index);

// Bit 31: a recording device; bit 30: a device opened by OpenAudioDevice
// (sdl_audio.h); the lower bits: a number given when the device was first
// listed, kept while it stays listed. 0 is no device, as in SDL3.
using AudioDeviceId = std::uint32_t;
inline constexpr AudioDeviceId kRecordingDeviceBit = 0x80000000u;
inline constexpr AudioDeviceId kOpenedDeviceBit = 0x40000000u;
// SDL3's SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK: the system default, followed.
inline constexpr AudioDeviceId kDefaultPlaybackDevice = 0xFFFFFFFFu;

// The devices SDL lists; empty when audio is not up or none exist.
std::vector<AudioDeviceId> GetAudioPlaybackDevices();
std::vector<AudioDeviceId> GetAudioRecordingDevices();
// The device's name; empty when SDL gives none (an unknown id included). An
// opened device gives the name of the device it opened, or of SDL's default.
std::optional<std::string> GetAudioDeviceName(AudioDeviceId id);
// The SDL2 index of a listed device now; -1 when it is no longer listed.
int AudioDeviceIndex(AudioDeviceId id);

}  // namespace hv::sdl

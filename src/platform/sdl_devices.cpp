#include "platform/sdl_devices.h"

#include <SDL.h>

namespace hv::sdl {
namespace {

std::vector<AudioDeviceId> AudioDevices(bool recording) {
  std::vector<AudioDeviceId> out;
  const int count = SDL_GetNumAudioDevices(recording ? 1 : 0);
  for (int i = 0; i < count; ++i) {
    out.push_back((static_cast<AudioDeviceId>(i) + 1u) | (recording ? kRecordingDeviceBit : 0u));
  }
  return out;
}

}  // namespace

bool WasInit(std::uint32_t flags) { return flags != 0 && SDL_WasInit(flags) == flags; }

bool SetHintOverride(const char* name, const char* value) {
  return SDL_SetHintWithPriority(name, value, SDL_HINT_OVERRIDE) == SDL_TRUE;
}

bool GetHintBoolean(const char* name, bool fallback) {
  return SDL_GetHintBoolean(name, fallback ? SDL_TRUE : SDL_FALSE) == SDL_TRUE;
}

void LockJoysticks() { SDL_LockJoysticks(); }
void UnlockJoysticks() { SDL_UnlockJoysticks(); }

void Delay(std::uint32_t milliseconds) { SDL_Delay(milliseconds); }

int CountGamepads() {
  int count = 0;
  SDL_LockJoysticks();
  const int joysticks = SDL_NumJoysticks();
  for (int i = 0; i < joysticks; ++i) {
    if (SDL_IsGameController(i)) ++count;
  }
  SDL_UnlockJoysticks();
  return count;
}

std::string GetCurrentAudioDriver() {
  const char* name = SDL_GetCurrentAudioDriver();
  return name ? std::string(name) : std::string();
}

int GetNumAudioDrivers() { return SDL_GetNumAudioDrivers(); }

std::string GetAudioDriver(int index) {
  const char* name = SDL_GetAudioDriver(index);
  return name ? std::string(name) : std::string();
}

std::vector<AudioDeviceId> GetAudioPlaybackDevices() { return AudioDevices(false); }
std::vector<AudioDeviceId> GetAudioRecordingDevices() { return AudioDevices(true); }

std::optional<std::string> GetAudioDeviceName(AudioDeviceId id) {
  const AudioDeviceId number = id & ~kRecordingDeviceBit;
  if (number == 0) return std::nullopt;
  const int index = static_cast<int>(number - 1u);
  const char* name = SDL_GetAudioDeviceName(index, (id & kRecordingDeviceBit) ? 1 : 0);
  if (name == nullptr || *name == '\0') return std::nullopt;
  return std::string(name);
}

}  // namespace hv::sdl

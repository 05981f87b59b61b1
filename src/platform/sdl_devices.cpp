#include "platform/sdl_devices.h"

#include <SDL.h>

#include <mutex>
#include <utility>

#include "platform/sdl_audio.h"

namespace hv::sdl {
namespace {

// SDL2 lists devices by index. Each listing gives every device an id that it
// keeps while it stays listed: a device is known by its name and its place
// among the devices of that name; the ids of the present listing map back to
// SDL2's indices.
struct DeviceIdTable {
  std::mutex mutex;
  AudioDeviceId next = 1;
  std::vector<std::pair<std::string, AudioDeviceId>> listed[2];  // by index: name and id
};

DeviceIdTable& IdTable() {
  static DeviceIdTable table;
  return table;
}

std::vector<AudioDeviceId> AudioDevices(bool recording) {
  DeviceIdTable& table = IdTable();
  std::lock_guard lock(table.mutex);
  auto& listed = table.listed[recording ? 1 : 0];
  const int count = SDL_GetNumAudioDevices(recording ? 1 : 0);
  std::vector<std::pair<std::string, AudioDeviceId>> now;
  std::vector<bool> taken(listed.size(), false);
  std::vector<AudioDeviceId> out;
  for (int i = 0; i < count; ++i) {
    const char* raw = SDL_GetAudioDeviceName(i, recording ? 1 : 0);
    std::string name = raw ? raw : "";
    AudioDeviceId id = 0;
    for (std::size_t k = 0; k < listed.size(); ++k) {
      if (!taken[k] && listed[k].first == name) {
        taken[k] = true;
        id = listed[k].second;
        break;
      }
    }
    if (id == 0) {
      id = table.next++ & ~(kRecordingDeviceBit | kOpenedDeviceBit);
      if (id == 0) id = table.next++;
    }
    id |= recording ? kRecordingDeviceBit : 0u;
    now.emplace_back(std::move(name), id);
    out.push_back(id);
  }
  listed = std::move(now);
  return out;
}

}  // namespace

int AudioDeviceIndex(AudioDeviceId id) {
  const bool recording = (id & kRecordingDeviceBit) != 0;
  const std::vector<AudioDeviceId> present = AudioDevices(recording);
  for (std::size_t i = 0; i < present.size(); ++i)
    if (present[i] == id) return static_cast<int>(i);
  return -1;
}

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
  if (id == 0 || id == kDefaultPlaybackDevice) return std::nullopt;
  if (id & kOpenedDeviceBit) return OpenedAudioDeviceName(id);
  const int index = AudioDeviceIndex(id);
  if (index < 0) return std::nullopt;
  const char* name = SDL_GetAudioDeviceName(index, (id & kRecordingDeviceBit) ? 1 : 0);
  if (name == nullptr || *name == '\0') return std::nullopt;
  return std::string(name);
}

}  // namespace hv::sdl

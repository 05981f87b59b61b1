// SDL3's audio stream opened on a playback device (SDL_OpenAudioDeviceStream
// without a callback, SDL_PutAudioStreamData, SDL_GetAudioStreamQueued,
// SDL_ClearAudioStream, SDL_ResumeAudioStreamDevice, ...) over SDL2's
// queued audio of an opened device: the program pushes samples and the
// device plays them. SDL2 has no output channel maps.
//
// One thread (the caller's) uses a stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sdl_audio_format.h"

namespace hv::sdl {

class DeviceStream;

// Opens the playback device named `deviceName` paused, taking `format` (32-bit
// float frames). SDL converts to what the device plays; with
// `keepDeviceRate` it keeps the device's own rate instead (then `obtained`
// tells it and the caller must supply that rate). Null on failure (GetError
// says why).
DeviceStream* OpenDeviceStream(const std::string& deviceName, const AudioSpec& format, bool keepDeviceRate);
void DestroyDeviceStream(DeviceStream* stream);
// What the stream takes and what the device plays.
bool GetDeviceStreamFormat(DeviceStream* stream, AudioSpec* input, AudioSpec* device);
// The output channel map; empty without one (always on SDL2).
std::vector<int> GetDeviceStreamOutputChannelMap(DeviceStream* stream);
bool ResumeDeviceStream(DeviceStream* stream);
bool PutDeviceStreamData(DeviceStream* stream, const void* data, int bytes);
// Bytes queued and not yet played.
int GetDeviceStreamQueued(DeviceStream* stream);
bool ClearDeviceStream(DeviceStream* stream);
// The stream's device is still there (not removed).
bool DeviceStreamDevicePresent(DeviceStream* stream);

}  // namespace hv::sdl

/*
 * Plays pushed samples through SDL2's audio queue: OpenDeviceStream opens a device paused and
 * without a callback, PutDeviceStreamData queues bytes, and ResumeDeviceStream starts playback.
 * The record keeps the format the caller must supply beside the one SDL obtained, and the other
 * calls work on the SDL device id it holds.
 */
#include "platform/sdl_device_stream.h"

#include <SDL.h>

namespace hv::sdl {

class DeviceStream {
 public:
  SDL_AudioDeviceID device = 0;
  AudioSpec input;
  AudioSpec output;
};

DeviceStream* OpenDeviceStream(const std::string& deviceName, const AudioSpec& format, bool keepDeviceRate) {
  // The callback stays null, which puts the device in queue mode; with one set, SDL_QueueAudio
  // would fail.
  SDL_AudioSpec want{};
  want.freq = format.freq;
  want.format = AUDIO_F32SYS;
  want.channels = static_cast<Uint8>(format.channels);
  want.samples = 1024;
  SDL_AudioSpec have{};
  // The channel count is never converted: a device that plays another count
  // shows it in the obtained format, and the caller refuses it.
  const int allowed = SDL_AUDIO_ALLOW_CHANNELS_CHANGE | (keepDeviceRate ? SDL_AUDIO_ALLOW_FREQUENCY_CHANGE : 0);
  const SDL_AudioDeviceID device =
      SDL_OpenAudioDevice(deviceName.empty() ? nullptr : deviceName.c_str(), 0, &want, &have, allowed);
  if (device == 0) return nullptr;
  auto* stream = new DeviceStream;
  stream->device = device;
  // With 44100 asked of a 48000 device, keepDeviceRate gives 48000 here; without it SDL converts
  // and both formats say 44100.
  stream->input = {kAudioF32, format.channels, keepDeviceRate ? have.freq : format.freq};
  stream->output = {kAudioF32, have.channels, have.freq};
  return stream;
}

void DestroyDeviceStream(DeviceStream* stream) {
  if (stream == nullptr) return;
  SDL_CloseAudioDevice(stream->device);
  delete stream;
}

bool GetDeviceStreamFormat(DeviceStream* stream, AudioSpec* input, AudioSpec* device) {
  if (stream == nullptr) return false;
  if (input) *input = stream->input;
  if (device) *device = stream->output;
  return true;
}

std::vector<int> GetDeviceStreamOutputChannelMap(DeviceStream*) { return {}; }

bool ResumeDeviceStream(DeviceStream* stream) {
  if (stream == nullptr) return false;
  SDL_PauseAudioDevice(stream->device, 0);
  return true;
}

bool PutDeviceStreamData(DeviceStream* stream, const void* data, int bytes) {
  // The sign is tested before the cast, which would turn -1 into 4294967295 bytes.
  return stream != nullptr && bytes >= 0 && SDL_QueueAudio(stream->device, data, static_cast<Uint32>(bytes)) == 0;
}

int GetDeviceStreamQueued(DeviceStream* stream) {
  return stream == nullptr ? 0 : static_cast<int>(SDL_GetQueuedAudioSize(stream->device));
}

bool ClearDeviceStream(DeviceStream* stream) {
  if (stream == nullptr) return false;
  SDL_ClearQueuedAudio(stream->device);
  return true;
}

bool DeviceStreamDevicePresent(DeviceStream* stream) {
  // SDL2 stops a device that was removed.
  return stream != nullptr && SDL_GetAudioDeviceStatus(stream->device) != SDL_AUDIO_STOPPED;
}

}  // namespace hv::sdl

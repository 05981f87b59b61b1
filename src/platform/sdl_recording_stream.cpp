/*
 * Records sound by letting SDL queue what a capture device delivers until the caller takes it out.
 * A stream is opened paused, so nothing gathers before ResumeRecordingStream; after that the
 * caller polls the available bytes and fetches them. DestroyRecordingStream closes the device and
 * frees the object, after which the pointer must not be used.
 */
#include "platform/sdl_recording_stream.h"

#include <SDL.h>

#include <optional>
#include <string>

namespace hv::sdl {

class RecordingStream {
 public:
  SDL_AudioDeviceID device = 0;
};

RecordingStream* OpenRecordingStream(AudioDeviceId device, int rate) {
  std::optional<std::string> name;
  if (device != kDefaultRecordingDevice) {
    // SDL2 opens devices by name, so the id is looked up first. The default device keeps `name`
    // empty and passes null, SDL's way of asking for the default.
    name = GetAudioDeviceName(device);
    if (!name) {
      SDL_SetError("the recording device is no longer there");
      return nullptr;
    }
  }
  SDL_AudioSpec want{};
  want.freq = rate;
  want.format = AUDIO_S16LSB;
  want.channels = 1;
  want.samples = 1024;
  SDL_AudioSpec have{};
  // Nothing may change: SDL converts from what the device records.
  const SDL_AudioDeviceID opened = SDL_OpenAudioDevice(name ? name->c_str() : nullptr, 1, &want, &have, 0);
  if (opened == 0) return nullptr;
  auto* stream = new RecordingStream;
  stream->device = opened;
  return stream;
}

void DestroyRecordingStream(RecordingStream* stream) {
  if (stream == nullptr) return;
  SDL_CloseAudioDevice(stream->device);
  delete stream;
}

bool ResumeRecordingStream(RecordingStream* stream) {
  if (stream == nullptr) return false;
  SDL_PauseAudioDevice(stream->device, 0);
  return true;
}

int GetRecordingStreamAvailable(RecordingStream* stream) {
  return stream == nullptr ? 0 : static_cast<int>(SDL_GetQueuedAudioSize(stream->device));
}

int GetRecordingStreamData(RecordingStream* stream, void* data, int bytes) {
  if (stream == nullptr || bytes < 0) return -1;
  // Clearing the lowest bit keeps a two-byte sample from being split: a request for 5 bytes takes
  // at most 4.
  const int whole = bytes & ~1;
  return static_cast<int>(SDL_DequeueAudio(stream->device, data, static_cast<Uint32>(whole)));
}

bool RecordingStreamDevicePresent(RecordingStream* stream) {
  // SDL2 stops a device that was removed; its queue stays empty for good.
  return stream != nullptr && SDL_GetAudioDeviceStatus(stream->device) != SDL_AUDIO_STOPPED;
}

}  // namespace hv::sdl

#include "platform/sdl_audio_stream.h"

#include <SDL.h>

namespace hv::sdl {

AudioStream* CreateAudioStream(const AudioSpec& source, const AudioSpec& destination) {
  return SDL_NewAudioStream(source.format, static_cast<Uint8>(source.channels), source.freq, destination.format,
                            static_cast<Uint8>(destination.channels), destination.freq);
}

void DestroyAudioStream(AudioStream* stream) {
  if (stream) SDL_FreeAudioStream(stream);
}

bool PutAudioStreamData(AudioStream* stream, const void* data, int bytes) {
  return stream && SDL_AudioStreamPut(stream, data, bytes) == 0;
}

int GetAudioStreamData(AudioStream* stream, void* out, int bytes) {
  return stream ? SDL_AudioStreamGet(stream, out, bytes) : -1;
}

int GetAudioStreamAvailable(AudioStream* stream) { return stream ? SDL_AudioStreamAvailable(stream) : 0; }

bool ClearAudioStream(AudioStream* stream) {
  if (!stream) return false;
  SDL_AudioStreamClear(stream);
  return true;
}

}  // namespace hv::sdl

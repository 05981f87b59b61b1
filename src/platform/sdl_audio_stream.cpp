#include "platform/sdl_audio_stream.h"

#include <SDL.h>

#include <algorithm>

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

namespace {
// Reads the WAV file of `rw` (closed here); null `rw` is SDL's failure.
bool LoadWavFrom(SDL_RWops* rw, AudioSpec& sound, std::vector<std::uint8_t>& bytes) {
  if (rw == nullptr) return false;
  SDL_AudioSpec loaded{};
  Uint8* data = nullptr;
  Uint32 length = 0;
  if (SDL_LoadWAV_RW(rw, 1, &loaded, &data, &length) == nullptr) return false;
  sound.format = loaded.format;
  sound.channels = loaded.channels;
  sound.freq = loaded.freq;
  bytes.assign(data, data + length);
  SDL_FreeWAV(data);
  return true;
}
}  // namespace

bool LoadWav(const std::string& path, AudioSpec& sound, std::vector<std::uint8_t>& bytes) {
  return LoadWavFrom(SDL_RWFromFile(path.c_str(), "rb"), sound, bytes);
}

bool LoadWavBytes(const std::uint8_t* data, std::size_t size, AudioSpec& sound, std::vector<std::uint8_t>& bytes) {
  if (size > static_cast<std::size_t>(SDL_MAX_SINT32)) {
    SDL_SetError("%zu bytes are more than a WAV file can hold", size);
    return false;
  }
  return LoadWavFrom(SDL_RWFromConstMem(data, static_cast<int>(size)), sound, bytes);
}

bool ConvertAudioSamples(const AudioSpec& source, const std::vector<std::uint8_t>& in, const AudioSpec& destination,
                         std::vector<std::uint8_t>& out) {
  out.clear();
  SDL_AudioCVT cvt;
  const int built = SDL_BuildAudioCVT(&cvt, source.format, static_cast<Uint8>(source.channels), source.freq,
                                      destination.format, static_cast<Uint8>(destination.channels), destination.freq);
  if (built < 0) return false;
  // SDL converts in place in a buffer len_mult times the input.
  const std::uint64_t room = static_cast<std::uint64_t>(in.size()) * static_cast<std::uint64_t>(cvt.len_mult);
  if (in.size() > static_cast<std::size_t>(SDL_MAX_SINT32) || room > static_cast<std::uint64_t>(SDL_MAX_SINT32)) {
    SDL_SetError("%zu bytes of audio are more than one conversion takes", in.size());
    return false;
  }
  std::vector<std::uint8_t> work(static_cast<std::size_t>(std::max<std::uint64_t>(room, 1)));
  std::copy(in.begin(), in.end(), work.begin());
  cvt.buf = work.data();
  cvt.len = static_cast<int>(in.size());
  if (built > 0 && SDL_ConvertAudio(&cvt) != 0) return false;
  const int length = built > 0 ? cvt.len_cvt : cvt.len;
  out.assign(work.begin(), work.begin() + std::max(length, 0));
  return true;
}

}  // namespace hv::sdl

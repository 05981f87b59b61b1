// SDL2's audio conversion streams behind the shape of SDL3's SDL_AudioStream
// calls (SDL_CreateAudioStream, SDL_PutAudioStreamData, ...), so that a move
// to SDL3 changes only this layer. A stream converts format, channel count and
// rate; it needs no audio device and no SDL_Init.
//
// A stream belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct _SDL_AudioStream;

namespace hv::sdl {

using AudioStream = _SDL_AudioStream;

// Sample formats (SDL's values).
inline constexpr std::uint16_t kAudioS16 = 0x8010;  // signed 16-bit, native order
inline constexpr std::uint16_t kAudioF32 = 0x8120;  // 32-bit float, native order

struct AudioSpec {
  std::uint16_t format = kAudioF32;
  int channels = 2;
  int freq = 48000;
};

// SDL_CreateAudioStream; null on failure (GetError says why).
AudioStream* CreateAudioStream(const AudioSpec& source, const AudioSpec& destination);
void DestroyAudioStream(AudioStream* stream);
// SDL_PutAudioStreamData: true when the bytes were taken.
bool PutAudioStreamData(AudioStream* stream, const void* data, int bytes);
// SDL_GetAudioStreamData: the bytes written to `out` (at most `bytes`), -1 on failure.
int GetAudioStreamData(AudioStream* stream, void* out, int bytes);
// SDL_GetAudioStreamAvailable: converted bytes ready to be taken.
int GetAudioStreamAvailable(AudioStream* stream);
// SDL_ClearAudioStream: drops everything queued.
bool ClearAudioStream(AudioStream* stream);


// SDL_LoadWAV: the file's samples as they are stored and their format; false
// with GetError's text when the file cannot be read as a WAV file. Sizes the
// file declares beyond its own bytes are cut to them before SDL reads it (SDL
// would allocate what they claim); such a chunk reads as truncated. Only
// whole sample frames are given back.
bool LoadWav(const std::string& path, AudioSpec& sound, std::vector<std::uint8_t>& bytes);
// The same from a WAV file's bytes in memory.
bool LoadWavBytes(const std::uint8_t* data, std::size_t size, AudioSpec& sound, std::vector<std::uint8_t>& bytes);
// SDL_ConvertAudioSamples: the whole input converted in one piece (SDL2's
// SDL_ConvertAudio; a stream would hold back its resampler's tail), less a
// partial last sample frame; false with GetError's text.
bool ConvertAudioSamples(const AudioSpec& source, const std::vector<std::uint8_t>& in, const AudioSpec& destination,
                         std::vector<std::uint8_t>& out);

}  // namespace hv::sdl

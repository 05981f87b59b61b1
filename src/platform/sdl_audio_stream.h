// SDL2's audio conversion streams behind the shape of SDL3's SDL_AudioStream
// calls (SDL_CreateAudioStream, SDL_PutAudioStreamData, ...), so that a move
// to SDL3 changes only this layer. A converter converts format, channel count
// and rate; it needs no audio device and no SDL_Init. (SDL3 has one stream
// type for this and for playback; here the converter has a name of its own,
// so that it and the playback streams of sdl_audio.h can be used together.)
//
// A stream belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sdl_audio_format.h"

struct _SDL_AudioStream;

namespace hv::sdl {

using AudioConverter = _SDL_AudioStream;

// SDL_CreateAudioStream; null on failure (GetError says why).
AudioConverter* CreateAudioConverter(const AudioSpec& source, const AudioSpec& destination);
void DestroyAudioConverter(AudioConverter* stream);
// SDL_PutAudioStreamData: true when the bytes were taken.
bool PutAudioConverterData(AudioConverter* stream, const void* data, int bytes);
// SDL_GetAudioStreamData: the bytes written to `out` (at most `bytes`), -1 on failure.
int GetAudioConverterData(AudioConverter* stream, void* out, int bytes);
// SDL_GetAudioStreamAvailable: converted bytes ready to be taken.
int GetAudioConverterAvailable(AudioConverter* stream);
// SDL_ClearAudioStream: drops everything queued.
bool ClearAudioConverter(AudioConverter* stream);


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

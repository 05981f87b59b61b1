#include "platform/sdl_audio_stream.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace hv::sdl {

AudioConverter* CreateAudioConverter(const AudioSpec& source, const AudioSpec& destination) {
  return SDL_NewAudioStream(source.format, static_cast<Uint8>(source.channels), source.freq, destination.format,
                            static_cast<Uint8>(destination.channels), destination.freq);
}

void DestroyAudioConverter(AudioConverter* stream) {
  if (stream) SDL_FreeAudioStream(stream);
}

bool PutAudioConverterData(AudioConverter* stream, const void* data, int bytes) {
  return stream && SDL_AudioStreamPut(stream, data, bytes) == 0;
}

int GetAudioConverterData(AudioConverter* stream, void* out, int bytes) {
  return stream ? SDL_AudioStreamGet(stream, out, bytes) : -1;
}

int GetAudioConverterAvailable(AudioConverter* stream) { return stream ? SDL_AudioStreamAvailable(stream) : 0; }

bool ClearAudioConverter(AudioConverter* stream) {
  if (!stream) return false;
  SDL_AudioStreamClear(stream);
  return true;
}

namespace {

std::uint32_t ReadLe32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

void WriteLe32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// SDL allocates a chunk's declared size before it reads the chunk, so a few
// bytes claiming gigabytes would have it ask for them. The RIFF size and the
// size of every chunk that SDL walks to are cut to the bytes that follow them
// in the file (chunks start on even offsets, as SDL walks them); a chunk cut
// short reads as the truncated chunk it is. SDL also reads a file that lacks
// the RIFF header and starts with "WAVE", its chunks right after it.
void FitWavChunkSizes(std::vector<std::uint8_t>& file) {
  const std::size_t size = file.size();
  const auto present = [&](std::size_t from) { return static_cast<std::uint32_t>(size - from); };
  std::size_t first = 0;
  if (size >= 12 && std::memcmp(file.data(), "RIFF", 4) == 0) {
    if (ReadLe32(file, 4) > present(8)) WriteLe32(file, 4, present(8));
    first = 12;
  } else if (size >= 4 && std::memcmp(file.data(), "WAVE", 4) == 0) {
    first = 4;
  } else {
    return;
  }
  for (std::size_t at = first; at + 8 <= size;) {
    const std::uint32_t declared = ReadLe32(file, at + 4);
    if (declared > present(at + 8)) {
      WriteLe32(file, at + 4, present(at + 8));
      return;
    }
    at += 8 + static_cast<std::size_t>(declared) + (declared & 1u);
  }
}

// Bytes of one sample frame (every channel's sample), 0 for no format.
std::size_t FrameBytes(std::uint16_t format, int channels) {
  return static_cast<std::size_t>(SDL_AUDIO_BITSIZE(format) / 8) * static_cast<std::size_t>(std::max(channels, 0));
}

// `size` cut to whole sample frames.
std::size_t WholeFrames(std::size_t size, std::size_t frame) { return frame > 0 ? size - size % frame : size; }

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
  // SDL keeps a partial last frame when the file's block alignment is
  // smaller than a frame; it is no sample.
  bytes.assign(data, data + WholeFrames(length, FrameBytes(sound.format, sound.channels)));
  SDL_FreeWAV(data);
  return true;
}

// Reads a WAV file's own copy of its bytes (at most SDL_MAX_SINT32 of them),
// its sizes fitted to them first.
bool LoadWavFile(std::vector<std::uint8_t>& file, AudioSpec& sound, std::vector<std::uint8_t>& bytes) {
  FitWavChunkSizes(file);
  return LoadWavFrom(SDL_RWFromConstMem(file.data(), static_cast<int>(file.size())), sound, bytes);
}
}  // namespace

bool LoadWav(const std::string& path, AudioSpec& sound, std::vector<std::uint8_t>& bytes) {
  // Read whole, so that the sizes are checked as for a file in memory.
  SDL_RWops* rw = SDL_RWFromFile(path.c_str(), "rb");
  if (rw == nullptr) return false;
  const Sint64 size = SDL_RWsize(rw);
  if (size < 0 || size > SDL_MAX_SINT32) {
    SDL_RWclose(rw);
    if (size >= 0) SDL_SetError("%s is larger than a WAV file can be", path.c_str());
    return false;
  }
  std::vector<std::uint8_t> file(static_cast<std::size_t>(size));
  const std::size_t read = file.empty() ? 0 : SDL_RWread(rw, file.data(), 1, file.size());
  SDL_RWclose(rw);
  if (read != file.size()) {
    SDL_SetError("%s could not be read", path.c_str());
    return false;
  }
  return LoadWavFile(file, sound, bytes);
}

bool LoadWavBytes(const std::uint8_t* data, std::size_t size, AudioSpec& sound, std::vector<std::uint8_t>& bytes) {
  if (size > static_cast<std::size_t>(SDL_MAX_SINT32)) {
    SDL_SetError("%zu bytes are more than a WAV file can hold", size);
    return false;
  }
  std::vector<std::uint8_t> file(data, data + size);
  return LoadWavFile(file, sound, bytes);
}

bool ConvertAudioSamples(const AudioSpec& source, const std::vector<std::uint8_t>& in, const AudioSpec& destination,
                         std::vector<std::uint8_t>& out) {
  out.clear();
  SDL_AudioCVT cvt;
  const int built = SDL_BuildAudioCVT(&cvt, source.format, static_cast<Uint8>(source.channels), source.freq,
                                      destination.format, static_cast<Uint8>(destination.channels), destination.freq);
  if (built < 0) return false;
  // Whole frames only: SDL would convert a partial one into a partial one.
  const std::size_t size = WholeFrames(in.size(), FrameBytes(source.format, source.channels));
  // SDL converts in place in a buffer len_mult times the input.
  const std::uint64_t room = static_cast<std::uint64_t>(size) * static_cast<std::uint64_t>(cvt.len_mult);
  if (size > static_cast<std::size_t>(SDL_MAX_SINT32) || room > static_cast<std::uint64_t>(SDL_MAX_SINT32)) {
    SDL_SetError("%zu bytes of audio are more than one conversion takes", size);
    return false;
  }
  std::vector<std::uint8_t> work(static_cast<std::size_t>(std::max<std::uint64_t>(room, 1)));
  std::copy(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(size), work.begin());
  cvt.buf = work.data();
  cvt.len = static_cast<int>(size);
  if (built > 0 && SDL_ConvertAudio(&cvt) != 0) return false;
  const int length = built > 0 ? cvt.len_cvt : cvt.len;
  out.assign(work.begin(), work.begin() + std::max(length, 0));
  return true;
}

}  // namespace hv::sdl

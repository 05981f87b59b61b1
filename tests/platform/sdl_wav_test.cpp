// WAV files read through SDL: declared chunk sizes are cut to the bytes the
// file holds before SDL sees them, so SDL never allocates what a few bytes
// merely claim.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/sdl_audio_stream.h"
#include "support/common/scratch.h"

namespace hv::sdl {
namespace {

using Bytes = std::vector<std::uint8_t>;

void Put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void PutId(Bytes& b, const char* id) {
  // Byte by byte: GCC 12 reports a false overflow for the four-byte insert.
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(id[i]));
}

// A mono 16-bit PCM file at 16 kHz: its RIFF size, fmt chunk size and data
// chunk size as given (0: the true one), then `samples` bytes of samples.
Bytes Wav(const Bytes& samples, std::uint32_t riffSize = 0, std::uint32_t fmtSize = 0, std::uint32_t dataSize = 0) {
  Bytes b;
  PutId(b, "RIFF");
  Put32(b, riffSize != 0 ? riffSize : static_cast<std::uint32_t>(36 + samples.size()));
  PutId(b, "WAVE");
  PutId(b, "fmt ");
  Put32(b, fmtSize != 0 ? fmtSize : 16);
  Put16(b, 1);  // PCM
  Put16(b, 1);
  Put32(b, 16000);
  Put32(b, 32000);
  Put16(b, 2);
  Put16(b, 16);
  PutId(b, "data");
  Put32(b, dataSize != 0 ? dataSize : static_cast<std::uint32_t>(samples.size()));
  b.insert(b.end(), samples.begin(), samples.end());
  return b;
}

// SDL also reads a file that starts with "WAVE", without the RIFF header.
Bytes WithoutRiffHeader(const Bytes& file) { return Bytes(file.begin() + 8, file.end()); }

// Records the largest block SDL asks for while it is alive.
class LargestSdlAllocation {
 public:
  LargestSdlAllocation() {
    SDL_GetMemoryFunctions(&malloc_, &calloc_, &realloc_, &free_);
    largest_ = 0;
    SDL_SetMemoryFunctions(Malloc, Calloc, Realloc, free_);
  }
  ~LargestSdlAllocation() { SDL_SetMemoryFunctions(malloc_, calloc_, realloc_, free_); }
  std::size_t Largest() const { return largest_; }

 private:
  static void* Malloc(std::size_t n) {
    largest_ = std::max(largest_, n);
    return malloc_(n);
  }
  static void* Calloc(std::size_t count, std::size_t n) {
    largest_ = std::max(largest_, count * n);
    return calloc_(count, n);
  }
  static void* Realloc(void* p, std::size_t n) {
    largest_ = std::max(largest_, n);
    return realloc_(p, n);
  }
  static inline SDL_malloc_func malloc_ = nullptr;
  static inline SDL_calloc_func calloc_ = nullptr;
  static inline SDL_realloc_func realloc_ = nullptr;
  static inline SDL_free_func free_ = nullptr;
  static inline std::size_t largest_ = 0;
};

TEST(SdlWav, AWholeFileReadsItsSamples) {
  const Bytes samples = {1, 2, 3, 4, 5, 6, 7, 8};
  AudioSpec spec;
  Bytes out;
  ASSERT_TRUE(LoadWavBytes(Wav(samples).data(), Wav(samples).size(), spec, out)) << SDL_GetError();
  EXPECT_EQ(spec.format, kAudioS16);
  EXPECT_EQ(spec.channels, 1);
  EXPECT_EQ(spec.freq, 16000);
  EXPECT_EQ(out, samples);
}

TEST(SdlWav, SizesClaimingMoreThanTheFileHoldsAreNeverAllocated) {
  const Bytes samples = {1, 2, 3, 4};
  struct Case {
    const char* what;
    Bytes file;
    bool reads;  // the samples present are read
  };
  const Case cases[] = {
      {"data chunk of 0xB9FFFFFF bytes", Wav(samples, 0, 0, 0xB9FFFFFFu), true},
      {"data chunk of 0xFFFFFFFF bytes", Wav(samples, 0xFFFFFFFFu, 0, 0xFFFFFFFFu), true},
      {"data chunk a little past the end", Wav(samples, 0, 0, 20), true},
      {"RIFF size of 0xFFFFFFF0 bytes", Wav(samples, 0xFFFFFFF0u), true},
      {"fmt chunk of 0xB9FFFFFF bytes", Wav(samples, 0, 0xB9FFFFFFu), false},
      {"no RIFF header, data chunk of 0xFFFFFFFF bytes", WithoutRiffHeader(Wav(samples, 0, 0, 0xFFFFFFFFu)), true},
  };
  for (const Case& c : cases) {
    AudioSpec spec;
    Bytes out;
    bool read = false;
    std::size_t largest = 0;
    {
      const LargestSdlAllocation probe;
      read = LoadWavBytes(c.file.data(), c.file.size(), spec, out);
      largest = probe.Largest();
    }
    EXPECT_LT(largest, std::size_t{1} << 16) << c.what;
    EXPECT_EQ(read, c.reads) << c.what << ": " << SDL_GetError();
    if (c.reads) {
      EXPECT_EQ(out, samples) << c.what;
    }
  }
}

// A block alignment of 1 byte for 16-bit samples: SDL keeps the odd last
// byte, which is no sample; neither the samples nor their conversion carry it.
TEST(SdlWav, APartialLastFrameIsLeftOut) {
  Bytes file = Wav({1, 2, 3, 4, 5});
  file[32] = 1;  // block align
  AudioSpec spec;
  Bytes out;
  ASSERT_TRUE(LoadWavBytes(file.data(), file.size(), spec, out)) << SDL_GetError();
  EXPECT_EQ(out, (Bytes{1, 2, 3, 4}));
  Bytes converted;
  ASSERT_TRUE(ConvertAudioSamples(spec, {1, 2, 3, 4, 5}, {kAudioS16, 1, 16000}, converted)) << SDL_GetError();
  EXPECT_EQ(converted, (Bytes{1, 2, 3, 4}));
  ASSERT_TRUE(ConvertAudioSamples(spec, {1, 2, 3, 4, 5}, {kAudioS16, 2, 16000}, converted)) << SDL_GetError();
  EXPECT_EQ(converted.size(), 8u);
}

TEST(SdlWav, AFileOnDiskIsCheckedAlike) {
  test::ScratchDir dir;
  const Bytes samples = {9, 8, 7, 6};
  const Bytes file = Wav(samples, 0, 0, 0xB9FFFFFFu);
  {
    std::ofstream out(dir / "voice.wav", std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  AudioSpec spec;
  Bytes out;
  const LargestSdlAllocation probe;
  ASSERT_TRUE(LoadWav((dir / "voice.wav").string(), spec, out)) << SDL_GetError();
  EXPECT_LT(probe.Largest(), std::size_t{1} << 16);
  EXPECT_EQ(out, samples);
  EXPECT_FALSE(LoadWav((dir / "absent.wav").string(), spec, out));
}

}  // namespace
}  // namespace hv::sdl

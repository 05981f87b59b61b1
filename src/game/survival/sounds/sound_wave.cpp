#include "game/survival/sounds/sound_wave.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "audio/media/wave_chunks.h"
#include "core/log.h"
#include "formats/pathcode/span_read.h"

namespace hv::game::survival_sounds {
namespace {

// Samples are copied straight from the file's little-endian bytes.
static_assert(std::endian::native == std::endian::little);

constexpr std::uint32_t kFmt = FourCC('f', 'm', 't', ' ');
constexpr std::uint32_t kData = FourCC('d', 'a', 't', 'a');

// value / 32768 of each little-endian 16-bit sample. Eight at a time from a
// local copy, which the compiler turns into vector code.
void ConvertPcm16(const std::uint8_t* src, float* dst, std::size_t count) {
  constexpr float kScale = 1.0f / 32768.0f;
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    std::int16_t v[8];
    std::memcpy(v, src + i * 2, sizeof v);
    for (int k = 0; k < 8; ++k) dst[i + k] = static_cast<float>(v[k]) * kScale;
  }
  for (; i < count; ++i) {
    std::int16_t v;
    std::memcpy(&v, src + i * 2, 2);
    dst[i] = static_cast<float>(v) * kScale;
  }
}

// Each little-endian float sample as it is, but a sample that is not finite
// becomes 0 and one beyond +-kFloatLimit is held there: a NaN from the file
// would make the shot's band energies and the mixed bus NaN, and a huge value
// would overflow them to infinity. Ordinary levels, headroom over 1
// included, are kept exactly.
constexpr float kFloatLimit = 4.0f;

void CopyFloat32(const std::uint8_t* src, float* dst, std::size_t count) {
  std::memcpy(dst, src, count * 4);
  for (std::size_t i = 0; i < count; ++i)
    dst[i] = std::isfinite(dst[i]) ? std::clamp(dst[i], -kFloatLimit, kFloatLimit) : 0.0f;
}

struct Format {
  std::uint16_t tag = 0;
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  std::uint16_t bits = 0;
};

}  // namespace

std::optional<WaveSamples> ReadSoundWave(std::span<const std::uint8_t> bytes, std::string_view name) {
  if (!audio::IsRiffWave(bytes)) {
    LogWarn("survival: sounds/{}.wav is not a WAVE file", name);
    return std::nullopt;
  }

  Format format;
  bool haveData = false;
  std::uint64_t dataOffset = 0;
  std::uint64_t dataLength = 0;
  audio::WaveChunkWalk walk(bytes);
  for (audio::WaveChunk chunk; walk.Next(chunk);) {
    if (chunk.id == kFmt) {
      if (chunk.stated >= 16 && chunk.Whole()) {
        const audio::WaveFormat f = audio::ReadWaveFormat(bytes, chunk);
        format.tag = f.tag;
        format.channels = f.channels;
        format.rate = f.sampleRate;
        format.bits = f.bitsPerSample;
        if (format.tag == 0xFFFE && chunk.stated >= 26) format.tag = f.subFormatTag;
      }
    } else if (chunk.id == kData) {
      haveData = true;
      dataOffset = chunk.body;
      dataLength = chunk.present;
    }
  }

  const bool pcm16 = format.tag == 1 && format.bits == 16;
  const bool float32 = format.tag == 3 && format.bits == 32;
  if (!haveData || !(pcm16 || float32) || format.rate != 48000 || (format.channels != 1 && format.channels != 2)) {
    LogWarn(
        "survival: sounds/{}.wav is format {} {} bit {} Hz {} channels (16 bit or float PCM at 48 kHz, mono or "
        "stereo)",
        name, format.tag, format.bits, format.rate, format.channels);
    return std::nullopt;
  }

  WaveSamples out;
  out.channels = format.channels;
  std::uint64_t count = dataLength / (format.bits / 8u);
  count -= count % format.channels;
  const std::uint8_t* src = bytes.data() + dataOffset;
  out.samples.resize(static_cast<std::size_t>(count));
  if (pcm16) {
    ConvertPcm16(src, out.samples.data(), static_cast<std::size_t>(count));
  } else if (count > 0) {
    CopyFloat32(src, out.samples.data(), static_cast<std::size_t>(count));
  }
  return out;
}

}  // namespace hv::game::survival_sounds

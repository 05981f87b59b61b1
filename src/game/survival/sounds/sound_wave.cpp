#include "game/survival/sounds/sound_wave.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/log.h"

namespace hv::game::survival_sounds {
namespace {

// Samples are copied straight from the file's little-endian bytes.
static_assert(std::endian::native == std::endian::little);

std::uint16_t U16(std::span<const std::uint8_t> b, std::uint64_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t U32(std::span<const std::uint8_t> b, std::uint64_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

bool IdIs(std::span<const std::uint8_t> b, std::uint64_t at, const char* id) {
  return std::memcmp(b.data() + at, id, 4) == 0;
}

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

struct Format {
  std::uint16_t tag = 0;
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  std::uint16_t bits = 0;
};

}  // namespace

std::optional<WaveSamples> ReadSoundWave(std::span<const std::uint8_t> bytes, std::string_view name) {
  const std::uint64_t size = bytes.size();
  if (size < 12 || !IdIs(bytes, 0, "RIFF") || !IdIs(bytes, 8, "WAVE")) {
    LogWarn("survival: sounds/{}.wav is not a WAVE file", name);
    return std::nullopt;
  }

  Format format;
  bool haveData = false;
  std::uint64_t dataOffset = 0;
  std::uint64_t dataLength = 0;
  for (std::uint64_t h = 12; h + 8 <= size;) {
    const std::uint64_t chunkSize = U32(bytes, h + 4);
    const std::uint64_t body = h + 8;
    if (IdIs(bytes, h, "fmt ")) {
      if (chunkSize >= 16 && chunkSize <= size - body) {
        format.tag = U16(bytes, body);
        format.channels = U16(bytes, body + 2);
        format.rate = U32(bytes, body + 4);
        format.bits = U16(bytes, body + 14);
        if (format.tag == 0xFFFE && chunkSize >= 26) format.tag = U16(bytes, body + 24);
      }
    } else if (IdIs(bytes, h, "data")) {
      haveData = true;
      dataOffset = body;
      dataLength = std::min(chunkSize, size - body);
    }
    const std::uint64_t next = body + chunkSize + (chunkSize & 1);
    if (next <= h) break;  // cannot happen with 64-bit offsets; a wrap would walk forever
    h = next;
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
    std::memcpy(out.samples.data(), src, static_cast<std::size_t>(count) * 4);
  }
  return out;
}

}  // namespace hv::game::survival_sounds

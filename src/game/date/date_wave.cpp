#include "game/date/date_wave.h"

#include <algorithm>
#include <cstring>

namespace hv::game {
namespace {

std::uint16_t U16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t U32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

bool Tag(std::span<const std::uint8_t> b, std::size_t at, const char (&tag)[5]) {
  return std::memcmp(b.data() + at, tag, 4) == 0;
}

// Little-endian stores into a buffer sized beforehand.
void Store16(std::uint8_t* at, std::uint32_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}

void Store32(std::uint8_t* at, std::uint32_t v) {
  Store16(at, v & 0xFFFF);
  Store16(at + 2, v >> 16);
}

void StoreTag(std::uint8_t* at, const char (&tag)[5]) { std::memcpy(at, tag, 4); }

}  // namespace

bool ReadWave(std::span<const std::uint8_t> bytes, NerithDatePcm& pcm) {
  pcm = {};
  if (bytes.size() < 20 || !Tag(bytes, 0, "RIFF") || !Tag(bytes, 8, "WAVE")) return false;
  bool haveFormat = false;
  std::size_t at = 12;
  while (bytes.size() - at >= 8) {
    const std::uint32_t declared = U32(bytes, at + 4);
    const std::size_t body = at + 8;
    const std::size_t size = std::min<std::size_t>(declared, bytes.size() - body);
    if (Tag(bytes, at, "fmt ") && size >= 16) {
      const std::uint16_t format = U16(bytes, body);
      const std::uint16_t channels = U16(bytes, body + 2);
      const std::uint16_t bits = U16(bytes, body + 14);
      if ((format != 1 && format != 0xFFFE) || bits != 16 || channels == 0) return false;
      pcm.channels = channels;
      pcm.sampleRate = U32(bytes, body + 4);
      haveFormat = true;
    } else if (Tag(bytes, at, "data") && haveFormat) {
      const std::size_t count = size / 2;
      pcm.samples.resize(count);
      for (std::size_t i = 0; i < count; ++i) pcm.samples[i] = static_cast<std::int16_t>(U16(bytes, body + 2 * i));
      if (count > 0) return true;
    }
    // Past the payload and its pad byte; a size running past the end ends the walk.
    const std::uint64_t next = std::uint64_t{body} + declared + (declared & 1u);
    if (next >= bytes.size()) break;
    at = static_cast<std::size_t>(next);
  }
  return false;
}

std::vector<std::uint8_t> WriteWave(const NerithDatePcm& pcm) {
  std::vector<std::uint8_t> out;
  if (pcm.channels == 0 || pcm.samples.empty()) return out;
  // Sizes are 32-bit fields: a PCM too large for one keeps what fits, whole frames only.
  const std::uint64_t frameBytes = std::uint64_t{pcm.channels} * 2;
  std::uint64_t dataBytes = std::uint64_t{pcm.samples.size()} * 2;
  const std::uint64_t limit = 0xFFFFFFFFull - 36;
  if (dataBytes > limit) dataBytes = limit / frameBytes * frameBytes;
  dataBytes &= ~std::uint64_t{1};
  const auto d = static_cast<std::uint32_t>(dataBytes);
  out.resize(44 + std::size_t{d});
  std::uint8_t* h = out.data();
  StoreTag(h, "RIFF");
  Store32(h + 4, d + 36);
  StoreTag(h + 8, "WAVE");
  StoreTag(h + 12, "fmt ");
  Store32(h + 16, 16);
  Store16(h + 20, 1);
  Store16(h + 22, pcm.channels);
  Store32(h + 24, pcm.sampleRate);
  Store32(h + 28, pcm.sampleRate * pcm.channels * 2);
  Store16(h + 32, pcm.channels * 2);
  Store16(h + 34, 16);
  StoreTag(h + 36, "data");
  Store32(h + 40, d);
  for (std::size_t i = 0; i < d / 2; ++i) Store16(h + 44 + 2 * i, static_cast<std::uint16_t>(pcm.samples[i]));
  return out;
}

}  // namespace hv::game

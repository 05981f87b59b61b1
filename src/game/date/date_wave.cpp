/*
 * Turns a whole WAVE image into PCM samples and back, for 16-bit sound. Reading lets audio's chunk
 * walk find the chunks and takes the first data chunk with samples that follows a usable format.
 * Writing puts a fixed 44-byte header before the samples through the little-endian store helpers.
 * The two functions share no state, and neither keeps a reference to its input.
 */
#include "game/date/date_wave.h"

#include <cstring>

#include "audio/media/wave_chunks.h"
#include "formats/pathcode/span_read.h"

namespace hv::game {
namespace {

constexpr std::uint32_t kFmt = FourCC('f', 'm', 't', ' ');
constexpr std::uint32_t kData = FourCC('d', 'a', 't', 'a');

// Little-endian stores into a buffer sized beforehand.
void Store16(std::uint8_t* at, std::uint32_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}

void Store32(std::uint8_t* at, std::uint32_t v) {
  Store16(at, v & 0xFFFF);
  Store16(at + 2, v >> 16);
}

// The array type takes a four-letter literal with its terminating null; only the four letters are
// stored.
void StoreTag(std::uint8_t* at, const char (&tag)[5]) { std::memcpy(at, tag, 4); }

}  // namespace

bool ReadWave(std::span<const std::uint8_t> bytes, NerithDatePcm& pcm) {
  pcm = {};
  if (bytes.size() < 20 || !audio::IsRiffWave(bytes)) return false;
  bool haveFormat = false;
  audio::WaveChunkWalk walk(bytes);
  for (audio::WaveChunk chunk; walk.Next(chunk);) {
    if (chunk.id == kFmt && chunk.present >= 16) {
      const audio::WaveFormat format = audio::ReadWaveFormat(bytes, chunk);
      if ((format.tag != 1 && format.tag != 0xFFFE) || format.bitsPerSample != 16 || format.channels == 0) {
        return false;
      }
      pcm.channels = format.channels;
      pcm.sampleRate = format.sampleRate;
      haveFormat = true;
    } else if (chunk.id == kData && haveFormat) {
      // Half a sample at the end is dropped: 5 bytes present give 2 samples. A chunk with none
      // lets the walk go on to the next one.
      const std::size_t count = static_cast<std::size_t>(chunk.present / 2);
      const std::uint8_t* at = bytes.data() + chunk.body;
      pcm.samples.resize(count);
      for (std::size_t i = 0; i < count; ++i) pcm.samples[i] = static_cast<std::int16_t>(ReadU16LE(at + 2 * i));
      if (count > 0) return true;
    }
  }
  return false;
}

std::vector<std::uint8_t> WriteWave(const NerithDatePcm& pcm) {
  std::vector<std::uint8_t> out;
  if (pcm.channels == 0 || pcm.samples.empty()) return out;
  // Sizes are 32-bit fields: a PCM too large for one keeps what fits, whole frames only.
  const std::uint64_t frameBytes = std::uint64_t{pcm.channels} * 2;
  std::uint64_t dataBytes = std::uint64_t{pcm.samples.size()} * 2;
  // The RIFF size is the data size plus 36, so the data must leave room for that. In stereo
  // 4294967259 is cut to 4294967256, a multiple of 4.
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

/*
 * Describes the samples in a format record and passes it with their raw bytes to the RIFF writer.
 */
#include "support/audio/float_wav_writer.h"

#include <cstring>

#include "support/audio/riff_writer.h"

namespace hv::test::audio {

std::vector<std::uint8_t> FloatWave(std::span<const float> samples, std::uint16_t channels, std::uint32_t sampleRate) {
  hv::test::WaveFormat format;
  format.codecTag = 3;
  format.channels = channels;
  format.sampleRate = sampleRate;
  format.bitsPerSample = 32;
  // One frame holds a sample per channel: stereo gives 8 bytes, or 384000 bytes per second at
  // 48000 Hz.
  format.blockAlign = static_cast<std::uint16_t>(4 * channels);
  format.bytesPerSecond = sampleRate * format.blockAlign;
  std::vector<std::uint8_t> data(samples.size_bytes());
  // An empty vector or span may give a null pointer, which memcpy must not get.
  if (!data.empty()) std::memcpy(data.data(), samples.data(), data.size());  // little-endian floats
  return hv::test::WriteRiffWave({hv::test::FmtChunk(format), hv::test::DataChunk(std::move(data))});
}

}  // namespace hv::test::audio

/*
 * Builds the ground that the sound tests stand on: a scratch working folder, WAVE images put
 * together from chunks, and a reader that drains a media. A test puts an image under the sound
 * folder by name, loads it and compares what ReadAll returns with Scaled samples. The working
 * folder belongs to the whole process, so SetUp and TearDown must stay paired.
 */
#include "sound_folder.h"

#include <cstring>

namespace hv::game::survival_sounds::testing {

void SoundFolderTest::SetUp() {
  before_ = std::filesystem::current_path();
  std::filesystem::create_directories(Sounds());
  std::filesystem::current_path(dir_.path());
}

// Runs before dir_ is destroyed, so the process has left the scratch folder by then.
void SoundFolderTest::TearDown() { std::filesystem::current_path(before_); }

void SoundFolderTest::Put(const std::string& name, const Bytes& bytes) {
  const std::filesystem::path path = Sounds() / (name + ".wav");
  // A name such as "a/b" needs the folder a first.
  std::filesystem::create_directories(path.parent_path());
  hv::test::WriteFileBytes(path, bytes);
}

hv::test::RiffChunk Fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                        std::size_t bodySize) {
  hv::test::WaveFormat format;
  format.codecTag = tag;
  format.channels = channels;
  format.sampleRate = rate;
  format.bitsPerSample = bits;
  // Bytes of one frame over all channels: 2 channels of 16 bits give 4.
  format.blockAlign = static_cast<std::uint16_t>(channels * bits / 8);
  format.bytesPerSecond = rate * format.blockAlign;
  format.bodySize = bodySize;
  return hv::test::FmtChunk(format);
}

hv::test::RiffChunk Data16(const std::vector<std::int16_t>& samples) {
  return hv::test::DataChunk(hv::test::Pcm16Bytes(samples));
}

hv::test::RiffChunk DataFloat(const std::vector<float>& samples) {
  Bytes body(samples.size() * 4);
  // An empty vector's data() may be null, which memcpy does not allow even for zero bytes.
  if (!samples.empty()) std::memcpy(body.data(), samples.data(), body.size());
  return hv::test::DataChunk(std::move(body));
}

Bytes Wave16(std::uint16_t channels, const std::vector<std::int16_t>& samples) {
  return hv::test::WriteRiffWave({Fmt(1, channels, 48000, 16), Data16(samples)});
}

std::vector<float> Scaled(const std::vector<std::int16_t>& samples) {
  std::vector<float> out;
  for (const std::int16_t s : samples) out.push_back(static_cast<float>(s) / 32768.0f);
  return out;
}

std::vector<float> ReadAll(const hv::audio::Media& media, std::uint32_t chunk) {
  std::vector<float> out;
  auto reader = media.OpenReader();
  if (!reader) return out;
  const std::uint32_t channels = media.Wave().channels;
  std::vector<float> block(static_cast<std::size_t>(chunk) * channels);
  while (const std::uint32_t n = reader->Read(block.data(), chunk)) {
    // Only the n frames delivered are kept; the rest of the block is left from an earlier read.
    out.insert(out.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n * channels));
  }
  return out;
}

}  // namespace hv::game::survival_sounds::testing

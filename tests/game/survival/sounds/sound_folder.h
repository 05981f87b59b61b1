// A scratch working folder with survival/sounds in it, for the tests of the
// sound files, and WAVE images for them from the RIFF writer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/media/media.h"
#include "support/audio/riff_writer.h"
#include "support/common/scratch.h"

namespace hv::game::survival_sounds::testing {

using hv::test::Bytes;

// Changes the working folder to a fresh scratch folder for the test's time.
class SoundFolderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes survival/sounds/<name>.wav (sub-folders made as needed).
  void Put(const std::string& name, const Bytes& bytes);
  std::filesystem::path Sounds() const { return dir_.path() / "survival" / "sounds"; }

 private:
  hv::test::ScratchDir dir_;
  std::filesystem::path before_;
};

// "fmt " of the six common fields (16 bytes unless told otherwise).
hv::test::RiffChunk Fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                        std::size_t bodySize = 16);
// "data" of 16-bit samples, or of floats.
hv::test::RiffChunk Data16(const std::vector<std::int16_t>& samples);
hv::test::RiffChunk DataFloat(const std::vector<float>& samples);
// A WAVE image of 16-bit samples at 48 kHz.
Bytes Wave16(std::uint16_t channels, const std::vector<std::int16_t>& samples);
// value / 32768 of each.
std::vector<float> Scaled(const std::vector<std::int16_t>& samples);

// Every frame of the media through one reader, in reads of `chunk` frames.
std::vector<float> ReadAll(const hv::audio::Media& media, std::uint32_t chunk = 1000);

}  // namespace hv::game::survival_sounds::testing

// Packed-Vorbis fixtures shared by the media tests: sines encoded by
// libvorbisenc, packed with one codebook library of ours, and the
// libvorbisfile decode of their original Ogg files as the reference.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/media/media.h"
#include "support/audio/packed_vorbis_writer.h"

namespace hv::audio::testing {

struct VorbisFixture {
  int channels = 0;
  test::PackedSine sine;
  std::uint64_t frames = 0;      // frames encoded
  std::vector<float> reference;  // ov_read_float over the Ogg file, interleaved
};

// Fixtures of 1, 2 and 6 channels at 48000 Hz (block exponents 8 and 11),
// with onsets that bring short blocks. Built once; installs their codebook
// library on every call, since other tests install libraries of their own.
const VorbisFixture& Fixture(int channels);

// The library the fixtures' setups name.
const std::vector<std::uint8_t>& FixtureLibrary();

// Every frame of an Ogg Vorbis file through libvorbisfile's ov_read_float.
std::vector<float> DecodeWithVorbisfile(const std::vector<std::uint8_t>& ogg, int& channels);

std::shared_ptr<const Media> MakeImageMedia(const std::vector<std::uint8_t>& image, std::string* error);

// Reads `frames` frames (or up to the end) in reads of `chunk` frames.
std::vector<float> ReadFrames(MediaReader& reader, std::uint64_t frames, std::uint32_t chunk, int channels);

}  // namespace hv::audio::testing

// Writes Ogg Vorbis files for the tests, benchmarks and fuzz seeds, encoded
// with libvorbisenc and paged with libogg.
#pragma once

#include <cstdint>
#include <vector>

namespace hv::test {

struct OggSine {
  int channels = 1;
  long sampleRate = 44100;
  std::uint64_t frames = 44100;
  double frequency = 440.0;  // channel c plays frequency x (c + 1)
  double amplitude = 0.5;
  int serial = 1;        // Ogg stream serial number; chained links need distinct ones
  float quality = 0.3f;  // VBR quality, -0.1 to 1
  // When not 0, the sine sounds only in the first half of every period of
  // this many frames: its sudden onsets make the encoder use short blocks.
  std::uint64_t onsetPeriod = 0;
};

// What the encoder made of one sine: the Ogg file and, beside it, the three
// header packets and every audio packet in stream order.
struct VorbisEncoding {
  std::vector<std::uint8_t> ogg;
  std::vector<std::uint8_t> identification;
  std::vector<std::uint8_t> comment;
  std::vector<std::uint8_t> setup;
  std::vector<std::vector<std::uint8_t>> audio;
};

// One whole Ogg Vorbis stream of a sine in every channel. A chained file is
// two such streams one after the other. Throws when libvorbisenc refuses the
// settings.
std::vector<std::uint8_t> EncodeOggSine(const OggSine& sine);
VorbisEncoding EncodeVorbisSine(const OggSine& sine);

}  // namespace hv::test

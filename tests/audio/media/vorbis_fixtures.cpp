/*
 * Encodes a sine for each of 1, 2 and 6 channels, packs them all against one codebook library and
 * decodes each original Ogg stream with libvorbisfile as the reference. The set is built on first
 * use and kept for the whole process. The Ogg bytes reach libvorbisfile from memory through
 * ReadSpan. DecodeWithVorbisfile and ReadFrames both return interleaved floats, so their results
 * can be compared directly.
 */
#include "vorbis_fixtures.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <span>
#include <stdexcept>

#include "audio/media/vorbis_codebooks.h"

namespace hv::audio::testing {

namespace {

struct Set {
  std::map<int, VorbisFixture> fixtures;
  std::vector<std::uint8_t> library;
};

const Set& Fixtures() {
  // A function-local static is initialized once even with concurrent callers; if the build throws,
  // the next call tries again.
  static const Set set = [] {
    Set s;
    test::CodebookLibraryWriter library;
    for (const int channels : {1, 2, 6}) {
      test::OggSine sine;
      sine.channels = channels;
      sine.sampleRate = 48000;
      sine.frames = 48000 + 12345;
      sine.frequency = 330.0;
      sine.onsetPeriod = 9000;
      sine.quality = 0.4f;
      VorbisFixture& f = s.fixtures[channels];
      f.channels = channels;
      f.frames = sine.frames;
      f.sine = test::MakePackedSine(sine, library);
      int decodedChannels = 0;
      f.reference = DecodeWithVorbisfile(f.sine.encoding.ogg, decodedChannels);
      if (decodedChannels != channels) throw std::runtime_error("reference decode has the wrong channel count");
    }
    // Taken after the loop, so it holds the codebooks of every fixture.
    s.library = library.Library();
    return s;
  }();
  return set;
}

// Follows fread: copies whole items only, moves the span past them and returns their number, 0 at
// the end.
std::size_t ReadSpan(void* out, std::size_t size, std::size_t count, void* source) {
  auto* rest = static_cast<std::span<const std::uint8_t>*>(source);
  if (size == 0) return 0;
  const std::size_t n = std::min(count, rest->size() / size);
  if (n != 0) std::memcpy(out, rest->data(), n * size);
  *rest = rest->subspan(n * size);
  return n;
}

}  // namespace

const VorbisFixture& Fixture(int channels) {
  const Set& s = Fixtures();
  InstallCodebookLibrary(s.library);
  // Throws std::out_of_range for a channel count that has no fixture.
  return s.fixtures.at(channels);
}

const std::vector<std::uint8_t>& FixtureLibrary() { return Fixtures().library; }

std::vector<float> DecodeWithVorbisfile(const std::vector<std::uint8_t>& ogg, int& channels) {
  std::span<const std::uint8_t> cursor(ogg);
  OggVorbis_File file;
  // Without a seek callback libvorbisfile treats the source as a plain stream. It keeps the
  // pointer to cursor, which must outlive file.
  if (ov_open_callbacks(&cursor, &file, nullptr, 0, ov_callbacks{ReadSpan, nullptr, nullptr, nullptr}) != 0) {
    throw std::runtime_error("libvorbisfile cannot open the reference file");
  }
  channels = ov_info(&file, -1)->channels;
  std::vector<float> out;
  for (;;) {
    float** pcm = nullptr;
    int link = 0;
    const long n = ov_read_float(&file, &pcm, 4096, &link);
    if (n <= 0) break;
    // libvorbisfile hands out one array per channel; this interleaves them.
    for (long j = 0; j < n; ++j) {
      for (int c = 0; c < channels; ++c) out.push_back(pcm[c][j]);
    }
  }
  ov_clear(&file);
  return out;
}

std::shared_ptr<const Media> MakeImageMedia(const std::vector<std::uint8_t>& image, std::string* error) {
  return MakeMedia(7, std::make_shared<const std::vector<std::uint8_t>>(image), 0, image.size(), error);
}

std::vector<float> ReadFrames(MediaReader& reader, std::uint64_t frames, std::uint32_t chunk, int channels) {
  std::vector<float> out;
  std::vector<float> buffer(static_cast<std::size_t>(chunk) * static_cast<std::size_t>(channels));
  std::uint64_t done = 0;
  while (done < frames) {
    // The last request shrinks to what remains: 1000 frames in chunks of 300 ask for 300 three
    // times, then 100.
    const auto ask = static_cast<std::uint32_t>(std::min<std::uint64_t>(chunk, frames - done));
    const std::uint32_t got = reader.Read(buffer.data(), ask);
    if (got == 0) break;
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got) * channels);
    done += got;
  }
  return out;
}

}  // namespace hv::audio::testing

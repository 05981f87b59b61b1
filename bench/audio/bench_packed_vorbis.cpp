// The banks' packed Vorbis beside libvorbisfile, in one run:
//  - decoding a 60 s stereo sound through the packed-Vorbis reader in reads
//    of 256 frames, against ov_read_float over the encoder's Ogg file of the
//    same sound, also in reads of 256 frames into an interleaved buffer; the
//    reader must stay within 1.1x of the reference (the packet rebuild must
//    cost little) and above 100 in "realtime" (seconds of sound per second);
//  - the set-up of that media (setup rebuild, headers, packet index) against
//    decoding its first second: the set-up must not cost more.
#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/media/media.h"
#include "audio/media/vorbis_codebooks.h"
#include "support/audio/packed_vorbis_writer.h"

namespace {

constexpr std::uint32_t kFrames = 256;
constexpr int kChannels = 2;
// Read 256 frames at a time, these 2,880,000 frames take 11,250 full reads.
constexpr std::uint64_t kSoundFrames = 48000 * 60;

// Both members come from one MakePackedSine call, so the two decoders get the same sound: `sine`
// holds the Ogg bytes for libvorbisfile, `image` the packed bytes in the shared form that
// MakeMedia takes.
struct Fixture {
  hv::test::PackedSine sine;
  std::shared_ptr<const std::vector<std::uint8_t>> image;
};

// Encodes the minute of sound on the first call only. The static lives until the program ends, so
// pointers into it, such as MemoryFile::bytes, stay valid. MakeSoundMedia comes through here too,
// so the codebook library is installed before it makes a media.
const Fixture& Sound() {
  static const Fixture fixture = [] {
    Fixture f;
    hv::test::CodebookLibraryWriter library;
    hv::test::OggSine sine;
    sine.channels = kChannels;
    sine.sampleRate = 48000;
    sine.frames = kSoundFrames;
    sine.onsetPeriod = 24000;
    sine.quality = 0.4f;
    f.sine = hv::test::MakePackedSine(sine, library);
    f.image = std::make_shared<const std::vector<std::uint8_t>>(f.sine.image);
    hv::audio::InstallCodebookLibrary(library.Library());
    return f;
  }();
  return fixture;
}

std::shared_ptr<const hv::audio::Media> MakeSoundMedia() {
  const Fixture& f = Sound();
  return hv::audio::MakeMedia(1, f.image, 0, f.image->size(), nullptr);
}

// kIsRate divides the seconds of sound by the run's time: 10 iterations of 2,880,000 frames are
// 600 s of sound, which decoded in 2 s reads as 300.
void SetRealtime(benchmark::State& state, std::uint64_t framesPerIteration) {
  const double seconds = static_cast<double>(state.iterations()) * static_cast<double>(framesPerIteration) / 48000.0;
  state.counters["realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}

void BM_PackedVorbisDecode60s(benchmark::State& state) {
  const auto media = MakeSoundMedia();
  if (!media || media->FrameCount() != kSoundFrames) {
    state.SkipWithError("media not made");
    return;
  }
  auto reader = media->OpenReader();
  std::vector<float> out(kFrames * kChannels);
  // The reader is opened once and rewound in each iteration, so the time covers the seek and the
  // decode but not the opening.
  for (auto _ : state) {
    if (!reader->Seek(0)) {
      state.SkipWithError("seek refused");
      break;
    }
    std::uint64_t total = 0;
    while (const std::uint32_t n = reader->Read(out.data(), kFrames)) {
      total += n;
      benchmark::DoNotOptimize(out.data());
    }
    // A Read of 0 ends the loop whatever its cause; without this check a decode that stopped early
    // would pass as a fast one.
    if (total != kSoundFrames) {
      state.SkipWithError("short decode");
      break;
    }
  }
  SetRealtime(state, kSoundFrames);
}
BENCHMARK(BM_PackedVorbisDecode60s)->Unit(benchmark::kMillisecond);

// libvorbisfile over the Ogg file in memory, seekable.
struct MemoryFile {
  // Borrowed from the fixture. `at` never passes the end of these bytes, so the subtraction in
  // MemRead cannot wrap.
  const std::vector<std::uint8_t>* bytes = nullptr;
  std::size_t at = 0;
};

// Follows fread: it returns whole items and leaves a partial one unread. With size 1, count 4096
// and 100 bytes left it returns 100, then 0 for the end. Size 0 must return before the division.
std::size_t MemRead(void* out, std::size_t size, std::size_t count, void* source) {
  auto* f = static_cast<MemoryFile*>(source);
  if (size == 0) return 0;
  const std::size_t n = std::min(count, (f->bytes->size() - f->at) / size);
  std::memcpy(out, f->bytes->data() + f->at, n * size);
  f->at += n * size;
  return n;
}

int MemSeek(void* source, ogg_int64_t offset, int whence) {
  auto* f = static_cast<MemoryFile*>(source);
  const auto size = static_cast<ogg_int64_t>(f->bytes->size());
  ogg_int64_t to = whence == SEEK_SET   ? offset
                   : whence == SEEK_CUR ? static_cast<ogg_int64_t>(f->at) + offset
                                        : size + offset;
  // The end itself is a valid position, since libvorbisfile seeks there to learn the file's length
  // from MemTell. A refused seek leaves `at` as it was.
  if (to < 0 || to > size) return -1;
  f->at = static_cast<std::size_t>(to);
  return 0;
}

long MemTell(void* source) { return static_cast<long>(static_cast<MemoryFile*>(source)->at); }

void BM_VorbisfileDecode60s(benchmark::State& state) {
  MemoryFile file{&Sound().sine.encoding.ogg, 0};
  OggVorbis_File vf;
  // The close callback is null because the fixture owns the bytes. `vf` keeps the pointer to
  // `file`, which therefore has to outlive it.
  if (ov_open_callbacks(&file, &vf, nullptr, 0, ov_callbacks{MemRead, MemSeek, nullptr, MemTell}) != 0) {
    state.SkipWithError("libvorbisfile cannot open the file");
    return;
  }
  std::vector<float> out(kFrames * kChannels);
  for (auto _ : state) {
    if (ov_pcm_seek(&vf, 0) != 0) {
      state.SkipWithError("seek refused");
      break;
    }
    std::uint64_t total = 0;
    for (;;) {
      float** pcm = nullptr;
      int link = 0;
      // May return fewer frames than asked, so the count that arrived is what gets added up. `pcm`
      // points into the library's own buffers, one per channel, and is valid only until the next
      // call. 0 is the end and a negative value an error; both leave the loop for the check of the
      // total.
      const long n = ov_read_float(&vf, &pcm, static_cast<int>(kFrames), &link);
      if (n <= 0) break;
      for (int c = 0; c < kChannels; ++c) {
        // Interleaving gives the output the same layout as the reader's: frame 3 of channel 1 goes
        // to out[7].
        for (long j = 0; j < n; ++j) out[static_cast<std::size_t>(j) * kChannels + c] = pcm[c][j];
      }
      benchmark::DoNotOptimize(out.data());
      total += static_cast<std::uint64_t>(n);
    }
    if (total != kSoundFrames) {
      state.SkipWithError("short decode");
      break;
    }
  }
  ov_clear(&vf);
  SetRealtime(state, kSoundFrames);
}
BENCHMARK(BM_VorbisfileDecode60s)->Unit(benchmark::kMillisecond);

void BM_PackedVorbisSetUp(benchmark::State& state) {
  // Builds the fixture before the timing starts; otherwise the first iteration would include the
  // encoding.
  Sound();
  for (auto _ : state) {
    const auto media = MakeSoundMedia();
    if (!media) {
      state.SkipWithError("media not made");
      break;
    }
    benchmark::DoNotOptimize(media.get());
  }
}
BENCHMARK(BM_PackedVorbisSetUp)->Unit(benchmark::kMicrosecond);

void BM_PackedVorbisFirstSecond(benchmark::State& state) {
  const auto media = MakeSoundMedia();
  if (!media) {
    state.SkipWithError("media not made");
    return;
  }
  std::vector<float> out(kFrames * kChannels);
  for (auto _ : state) {
    // Unlike the 60 s run, this opens a new reader each time, so the opening counts as part of the
    // first second.
    auto reader = media->OpenReader();
    std::uint64_t total = 0;
    while (total < 48000) {
      // The cap stops at exactly 48,000 frames: after 187 full reads, 128 frames are left for the
      // last one.
      const std::uint32_t n =
          reader->Read(out.data(), static_cast<std::uint32_t>(std::min<std::uint64_t>(kFrames, 48000 - total)));
      if (n == 0) break;
      total += n;
      benchmark::DoNotOptimize(out.data());
    }
    if (total != 48000) {
      state.SkipWithError("short decode");
      break;
    }
  }
}
BENCHMARK(BM_PackedVorbisFirstSecond)->Unit(benchmark::kMicrosecond);

}  // namespace

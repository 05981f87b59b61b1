// Fuzz target: a packed-Vorbis Media made from the input with a codebook
// library of ours (the one the writer packs its short sines into; the seeds
// are those sines' images), read to the end, then read after seeks chosen
// from the input's own bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/media/media.h"
#include "audio/media/vorbis_codebooks.h"
#include "support/audio/packed_vorbis_writer.h"

// libvorbisenc keeps one residue description of its 5.1 set-up (made once
// at start-up here); not a leak of the code under test.
extern "C" const char* __lsan_default_suppressions() { return "leak:libvorbisenc.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool installed = [] {
    hv::test::CodebookLibraryWriter library;
    hv::test::SmallPackedSines(library);
    hv::audio::InstallCodebookLibrary(library.Library());
    return true;
  }();
  (void)installed;

  auto storage = std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
  auto media = hv::audio::MakeMedia(1, storage, 0, size, nullptr);
  if (!media) return 0;
  auto reader = media->OpenReader();
  if (!reader) return 0;

  const std::uint64_t channels = media->Wave().channels;
  constexpr std::uint32_t kChunk = 300;
  std::vector<float> out(kChunk * channels);
  std::uint64_t total = 0;
  while (std::uint32_t n = reader->Read(out.data(), kChunk)) {
    total += n;
    if (total > media->FrameCount()) __builtin_trap();
  }
  if (reader->Position() != total) __builtin_trap();

  std::uint64_t seed = size;
  for (std::size_t i = 0; i < 6; ++i) {
    seed = seed * 6364136223846793005ull + (i < size ? data[size - 1 - i] : 0) + 1442695040888963407ull;
    const std::uint64_t target = (seed >> 20) % (media->FrameCount() + 80);
    if (!reader->Seek(target)) continue;
    const std::uint64_t at = std::min(target, media->FrameCount());
    if (reader->Position() != at) __builtin_trap();
    const std::uint32_t n = reader->Read(out.data(), static_cast<std::uint32_t>(1 + (seed >> 8) % kChunk));
    if (n > media->FrameCount() - at) __builtin_trap();
  }
  return 0;
}

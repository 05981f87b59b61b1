// Fuzz target: a packed-Vorbis Media made from the input with a codebook
// library of ours (the one the writer packs its short sines into; the seeds
// are those sines' images), read to the end, then read after seeks chosen
// from the input's own bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/media/media.h"
#include "audio/media/vorbis_codebooks.h"
#include "media_reads.h"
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

  hv::fuzz::ReadToEndThenSeek(*media, *reader, data, size, 300, 6);
  return 0;
}

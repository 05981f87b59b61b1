// Fuzz target: a Media made from the input, every frame read through its
// reader, then reads after seeks chosen from the input's own bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/media/media.h"
#include "media_reads.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto storage = std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
  auto media = hv::audio::MakeMedia(1, storage, 0, size, nullptr);
  if (!media) return 0;
  auto reader = media->OpenReader();
  if (!reader) return 0;

  constexpr std::uint32_t kChunk = 97;  // not a multiple of the IMA block
  const std::uint64_t total = hv::fuzz::ReadToEndThenSeek(*media, *reader, data, size, kChunk, 8);
  if (total != media->FrameCount()) __builtin_trap();
  (void)media->DecodeAll();
  return 0;
}

// Fuzz target: a Media made from the input, every frame read through its
// reader, then reads after seeks chosen from the input's own bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/media/media.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto storage = std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
  auto media = hv::audio::MakeMedia(1, storage, 0, size, nullptr);
  if (!media) return 0;
  auto reader = media->OpenReader();
  if (!reader) return 0;

  const std::uint64_t channels = media->Wave().channels;
  constexpr std::uint32_t kChunk = 97;  // not a multiple of the IMA block
  std::vector<float> out(kChunk * channels);
  std::uint64_t total = 0;
  while (std::uint32_t n = reader->Read(out.data(), kChunk)) {
    total += n;
    if (total > media->FrameCount()) __builtin_trap();
  }
  if (total != media->FrameCount() || reader->Position() != total) __builtin_trap();

  // Seeks to positions drawn from the input (past the end included).
  std::uint64_t seed = size;
  for (std::size_t i = 0; i < 8; ++i) {
    seed = seed * 6364136223846793005ull + (i < size ? data[size - 1 - i] : 0) + 1442695040888963407ull;
    const std::uint64_t target = (seed >> 20) % (media->FrameCount() + 80);
    reader->Seek(target);
    const std::uint64_t at = std::min(target, media->FrameCount());
    if (reader->Position() != at) __builtin_trap();
    const std::uint32_t n = reader->Read(out.data(), static_cast<std::uint32_t>(1 + (seed >> 8) % kChunk));
    if (n > media->FrameCount() - at) __builtin_trap();
  }
  (void)media->DecodeAll();
  return 0;
}

// Fuzz target: the RIFF/WAVE chunk walk every WAVE reader shares, then a
// Media made from the input, every frame read through its reader, then reads
// after seeks chosen from the input's own bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "audio/media/media.h"
#include "audio/media/wave_chunks.h"
#include "media_reads.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Every chunk lies inside the input, after the one before, and is cut only
  // when it is the last.
  const std::span<const std::uint8_t> bytes(data, size);
  hv::audio::WaveChunkWalk walk(bytes);
  std::uint64_t end = 12;
  bool cut = false;
  for (hv::audio::WaveChunk chunk; walk.Next(chunk);) {
    if (cut || chunk.body < end + 8 || chunk.body > size || chunk.present > size - chunk.body ||
        chunk.present > chunk.stated)
      __builtin_trap();
    cut = !chunk.Whole();
    end = chunk.body + chunk.present;
    if (chunk.present >= 16) (void)hv::audio::ReadWaveFormat(bytes, chunk);
  }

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

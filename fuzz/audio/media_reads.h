// The read checks the media fuzz targets share: a reader read to the end in
// chunks, then read again after seeks to positions drawn from the input's own
// last bytes (past the end included). Traps when a reader hands out more
// frames than the media holds or stands anywhere but where a seek put it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/media/media.h"

namespace hv::fuzz {

// Returns the frames the first pass read.
inline std::uint64_t ReadToEndThenSeek(const audio::Media& media, audio::MediaReader& reader,
                                       const std::uint8_t* data, std::size_t size, std::uint32_t chunk,
                                       std::size_t seeks) {
  std::vector<float> out(static_cast<std::size_t>(chunk) * media.Wave().channels);
  std::uint64_t total = 0;
  while (std::uint32_t n = reader.Read(out.data(), chunk)) {
    total += n;
    if (total > media.FrameCount()) __builtin_trap();
  }
  if (reader.Position() != total) __builtin_trap();

  std::uint64_t seed = size;
  for (std::size_t i = 0; i < seeks; ++i) {
    seed = seed * 6364136223846793005ull + (i < size ? data[size - 1 - i] : 0) + 1442695040888963407ull;
    const std::uint64_t target = (seed >> 20) % (media.FrameCount() + 80);
    if (!reader.Seek(target)) continue;
    const std::uint64_t at = std::min(target, media.FrameCount());
    if (reader.Position() != at) __builtin_trap();
    const std::uint32_t n = reader.Read(out.data(), static_cast<std::uint32_t>(1 + (seed >> 8) % chunk));
    if (n > media.FrameCount() - at) __builtin_trap();
  }
  return total;
}

}  // namespace hv::fuzz

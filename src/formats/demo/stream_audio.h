// The audio stream inside a cutscene stream file.
//
// The file is a run of chunks: 4-byte tag, u32 size (header included) at +4.
// The first "SND " chunk (at least 32 bytes) holds the start time (f64 at
// +8), the total audio size (u32 at +16) and audio from +32; every later
// "SND " chunk of at least 16 bytes appends its bytes from +16. An "END "
// chunk of at least 16 bytes holds the end time (f64 at +8). A size of 0 ends
// the walk; a size below 8 or a chunk past the end of the file spoils it.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/pathcode/span_read.h"

namespace hv {

struct StreamAudio {
  std::vector<std::uint8_t> audio;
  double startTime = 0.0;
  double endTime = 0.0;
  bool ok = false;
};

// The collected audio, cut to the total size; `ok` when at least one "SND "
// chunk was read and the chunks held the whole total.
StreamAudio ExtractStreamAudio(ByteSpan file);

}  // namespace hv

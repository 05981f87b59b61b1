// Chunked sound stream files: the bytes of one media file cut into chunks.
//
// The file is a run of chunks: 4-byte tag, u32 size (header included) at +4.
// The first "SND " chunk (at least 32 bytes) holds the start value (f64 at
// +8), the total media size (u32 at +16) and media bytes from +32; every
// later "SND " chunk appends its bytes from +16. An "END " chunk holds the
// end value (f64 at +8); a later one replaces it. "SND " and "END " chunks
// under 16 bytes and chunks of other tags are skipped. A size of 0 ends the
// walk; a size below 8 or a chunk past the end of the file spoils it.
// Cutscene streams, the date's scare sound and the museum's streamed tracks
// all come in this form.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/pathcode/span_read.h"

namespace hv::audio {

struct SoundStream {
  std::vector<std::uint8_t> media;
  double startValue = 0.0;
  double endValue = 0.0;
  bool ok = false;
};

// The joined media bytes, cut to the total size; `ok` when a first "SND "
// chunk was read and the chunks held the whole total. On failure the media
// bytes are empty. Reports nothing: callers log their own line.
SoundStream ReadSoundStream(ByteSpan file);

}  // namespace hv::audio

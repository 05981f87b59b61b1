// The date's small RIFF/WAVE reader and writer: 16-bit PCM only, for the
// music of the data pack and for the sounds the game computes at run time
// (hint stings, heartbeat, shutter, the intercom's chimes), which reach the
// game audio as whole WAVE images.
//
// Layout (little-endian):
//    0  "RIFF"
//    4  u32 bytes of the rest of the file (data size + 36 when written; not read)
//    8  "WAVE"
//   12  chunks: 4-byte id, u32 size, payload, one pad byte after an odd size
//       "fmt "  0 u16 format tag (1, or 0xFFFE extensible)  2 u16 channels
//               4 u32 sample rate  8 u32 byte rate  12 u16 block align
//              14 u16 bits per sample (16)
//       "data"  interleaved 16-bit samples
//
// Reading walks the chunks while 8 header bytes remain; a payload whose size
// runs past the end is cut to what is there. A "data" chunk before any
// usable "fmt " chunk is skipped; a "fmt " chunk of 16 bytes or more with
// another format, another sample size or no channels ends the reading with
// false. The extensible format's sub-format is not checked. A "fmt " payload
// shorter than 16 bytes is skipped like any other chunk. The chunk walk and
// the "fmt " fields are audio's (audio/media/wave_chunks.h).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "game/date/nerith_date_pcm.h"

namespace hv::game {

// Reads `bytes` into `pcm` (emptied first). True when a "data" chunk after a
// usable "fmt " chunk gave at least one sample; the samples of the first such
// chunk are kept. On false `pcm` may hold the channels and rate of a "fmt "
// chunk but no samples.
bool ReadWave(std::span<const std::uint8_t> bytes, NerithDatePcm& pcm);

// The 44-byte header and the samples of `pcm` as one WAVE image; empty when
// the PCM has no channels or no samples.
std::vector<std::uint8_t> WriteWave(const NerithDatePcm& pcm);

}  // namespace hv::game

/*
 * Walks the tagged chunks of a cutscene file once and gathers its audio bytes together with the
 * start and end times.
 */
#include "formats/demo/stream_audio.h"

#include <algorithm>

namespace hv {

StreamAudio ExtractStreamAudio(ByteSpan file) {
  StreamAudio result;
  std::uint64_t total = 0;
  bool haveFirst = false;
  std::uint64_t c = 0;
  while (SpanHas(file.size(), c, 8)) {
    const std::uint32_t tag = ReadU32(file, c);
    const std::uint32_t size = ReadU32(file, c + 4);
    if (size == 0) break;
    if (size < 8 || !SpanHas(file.size(), c, size)) {
      // Only the audio is dropped on failure; times already read stay in the result.
      result.audio.clear();
      result.ok = false;
      return result;
    }
    const std::uint8_t* chunk = file.data() + c;
    if (tag == FourCC('S', 'N', 'D', ' ')) {
      if (!haveFirst) {
        // The first sound chunk needs its 32-byte header, so a shorter one fails the read, whereas
        // a later one under 16 bytes is skipped.
        if (size < 32) {
          result.audio.clear();
          return result;
        }
        haveFirst = true;
        result.startTime = ReadF64LE(chunk + 8);
        total = ReadU32LE(chunk + 16);
        // The total is outside data: reserve no more than the file can hold.
        result.audio.reserve(std::min<std::uint64_t>(total, file.size()));
        result.audio.insert(result.audio.end(), chunk + 32, chunk + size);
      } else if (size >= 16) {
        result.audio.insert(result.audio.end(), chunk + 16, chunk + size);
      }
    } else if (tag == FourCC('E', 'N', 'D', ' ') && size >= 16) {
      result.endTime = ReadF64LE(chunk + 8);
    }
    c += size;
  }
  // Bytes beyond the total are cut off; too few clear the audio.
  if (haveFirst && result.audio.size() >= total) {
    result.audio.resize(total);
    result.ok = true;
  } else {
    result.audio.clear();
  }
  return result;
}

}  // namespace hv

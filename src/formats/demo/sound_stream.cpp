/*
 * Walks the tagged chunks of a file once, joins the media bytes of its sound chunks, and succeeds
 * if they reach the total that the first one announced.
 */
#include "formats/demo/sound_stream.h"

#include <algorithm>

namespace hv::audio {

namespace {

// A fresh result also drops the start and end values read before the failure.
SoundStream Failed() { return SoundStream{}; }

}  // namespace

SoundStream ReadSoundStream(ByteSpan file) {
  SoundStream result;
  if (file.size() < 8) return Failed();
  std::uint64_t total = 0;
  bool haveFirst = false;
  std::uint64_t c = 0;
  while (SpanHas(file.size(), c, 8)) {
    const std::uint32_t tag = ReadU32(file, c);
    const std::uint32_t size = ReadU32(file, c + 4);
    if (size == 0) break;
    // A size of at least 8 keeps the walk advancing, and the span test covers the pointer reads
    // below.
    if (size < 8 || !SpanHas(file.size(), c, size)) return Failed();
    const std::uint8_t* chunk = file.data() + c;
    if (size >= 16 && tag == FourCC('S', 'N', 'D', ' ')) {
      if (!haveFirst) {
        if (size < 32) return Failed();
        haveFirst = true;
        result.startValue = ReadF64LE(chunk + 8);
        total = ReadU32LE(chunk + 16);
        // The total is outside data: reserve no more than the file can hold.
        result.media.reserve(std::min<std::uint64_t>(total, file.size()));
        result.media.insert(result.media.end(), chunk + 32, chunk + size);
      } else {
        result.media.insert(result.media.end(), chunk + 16, chunk + size);
      }
    } else if (size >= 16 && tag == FourCC('E', 'N', 'D', ' ')) {
      result.endValue = ReadF64LE(chunk + 8);
    }
    c += size;
  }
  // With a total of 100, 120 joined bytes are cut to 100 and 90 fail.
  if (!haveFirst || result.media.size() < total) return Failed();
  result.media.resize(total);
  result.ok = true;
  return result;
}

}  // namespace hv::audio

#include "vfs/zlib_inflate.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace hv {

Inflater::Inflater() : stream_(new z_stream{}) { ready_ = inflateInit(stream_) == Z_OK; }

Inflater::~Inflater() {
  if (ready_) inflateEnd(stream_);
  delete stream_;
}

bool Inflater::Inflate(std::span<const std::uint8_t> src, std::span<std::uint8_t> dst) {
  if (!ready_ || inflateReset(stream_) != Z_OK) return false;
  constexpr std::size_t kMaxChunk = std::numeric_limits<uInt>::max();
  std::size_t inLeft = src.size();
  std::size_t outLeft = dst.size();
  // zlib refuses null buffer pointers, which empty spans may carry.
  std::uint8_t none = 0;
  stream_->next_in = src.empty() ? &none : const_cast<Bytef*>(src.data());
  stream_->next_out = dst.empty() ? &none : dst.data();
  for (;;) {
    const uInt inChunk = static_cast<uInt>(std::min(inLeft, kMaxChunk));
    const uInt outChunk = static_cast<uInt>(std::min(outLeft, kMaxChunk));
    stream_->avail_in = inChunk;
    stream_->avail_out = outChunk;
    const int rc = inflate(stream_, Z_NO_FLUSH);
    inLeft -= inChunk - stream_->avail_in;
    outLeft -= outChunk - stream_->avail_out;
    if (rc == Z_STREAM_END) return outLeft == 0;
    if (rc == Z_BUF_ERROR && outLeft == 0) {
      // dst is full; the stream must end here to be accepted. One more call
      // with a spare byte tells "ends exactly" from "holds more".
      std::uint8_t spare;
      stream_->next_out = &spare;
      stream_->avail_out = 1;
      stream_->avail_in = static_cast<uInt>(std::min(inLeft, kMaxChunk));
      return inflate(stream_, Z_NO_FLUSH) == Z_STREAM_END && stream_->avail_out == 1;
    }
    if (rc != Z_OK) return false;
    if (stream_->avail_in == 0 && inLeft == 0 && stream_->avail_out != 0) return false;  // ran out of input
  }
}

Inflater& ThreadInflater() {
  thread_local Inflater inflater;
  return inflater;
}

}  // namespace hv

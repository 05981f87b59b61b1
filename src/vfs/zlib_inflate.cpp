#include "vfs/zlib_inflate.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

#include "platform/memory.h"

namespace hv {

namespace {

// zlib counts bytes in uInt; longer buffers are fed in pieces.
constexpr std::uint64_t kMaxChunk = std::numeric_limits<uInt>::max();
// zlib refuses null buffer pointers, which empty spans may carry.
std::uint8_t gNone = 0;

}  // namespace

void ReserveLarge(std::vector<std::uint8_t>& buffer, std::uint64_t size) {
  if (buffer.capacity() >= size) return;
  buffer.reserve(size);
  AdviseLargePages(buffer.data(), buffer.capacity());
}

void GrowInflateOutput(std::vector<std::uint8_t>& out, std::uint64_t needed, std::uint64_t total) {
  if (out.capacity() >= needed) return;
  std::uint64_t room = std::max(total, needed);
  while (room / kInflateGrowth >= needed) room /= kInflateGrowth;
  ReserveLarge(out, room);
}

Inflater::Inflater() : stream_(new z_stream{}) { ready_ = inflateInit(stream_) == Z_OK; }

Inflater::~Inflater() {
  if (ready_) inflateEnd(stream_);
  delete stream_;
}

bool Inflater::Start(std::span<const std::uint8_t> src) {
  if (!ready_ || inflateReset(stream_) != Z_OK) return false;
  in_ = src.empty() ? &gNone : src.data();
  inLeft_ = src.size();
  return true;
}

bool Inflater::Fill(std::uint8_t* dst, std::uint64_t size, std::uint64_t* written, bool* ended) {
  *written = 0;
  *ended = false;
  for (;;) {
    const auto inChunk = static_cast<uInt>(std::min(inLeft_, kMaxChunk));
    const auto outChunk = static_cast<uInt>(std::min(size - *written, kMaxChunk));
    stream_->next_in = const_cast<Bytef*>(in_);
    stream_->avail_in = inChunk;
    stream_->next_out = outChunk == 0 ? &gNone : dst + *written;
    stream_->avail_out = outChunk;
    // Z_FINISH when all the input and output are at hand: a stream that ends
    // in this call then skips zlib's copy of its last 32 KiB into the sliding
    // window. One that does not end goes on as with Z_NO_FLUSH, except that
    // a full output reads Z_BUF_ERROR.
    const bool last = inChunk == inLeft_ && outChunk == size - *written;
    const int rc = inflate(stream_, last ? Z_FINISH : Z_NO_FLUSH);
    const uInt used = inChunk - stream_->avail_in;
    in_ += used;
    inLeft_ -= used;
    *written += outChunk - stream_->avail_out;
    if (rc == Z_STREAM_END) {
      *ended = true;
      return true;
    }
    if (*written == size) return rc == Z_OK || rc == Z_BUF_ERROR;
    // Z_OK made progress; anything else with room left is damage, or input
    // that ran out before the stream ended.
    if (rc != Z_OK) return false;
  }
}

bool Inflater::EndsHere() {
  // One more call with a spare byte tells "ends exactly" from "holds more".
  std::uint8_t spare;
  std::uint64_t written = 0;
  bool ended = false;
  return Fill(&spare, 1, &written, &ended) && ended && written == 0;
}

bool Inflater::Inflate(std::span<const std::uint8_t> src, std::span<std::uint8_t> dst) {
  if (!Start(src)) return false;
  std::uint64_t written = 0;
  bool ended = false;
  if (!Fill(dst.empty() ? &gNone : dst.data(), dst.size(), &written, &ended)) return false;
  if (ended) return written == dst.size();
  return EndsHere();
}

bool Inflater::InflateAppend(std::span<const std::uint8_t> src, std::vector<std::uint8_t>& out, std::uint64_t size,
                             std::uint64_t total) {
  if (!Start(src)) return false;
  std::uint64_t left = size;
  while (left > 0) {
    const std::uint64_t at = out.size();
    GrowInflateOutput(out, at + std::min(left, kInflateStep), total);
    const std::uint64_t step = std::min({left, kInflateStep, out.capacity() - at});
    out.resize(at + step);
    std::uint64_t written = 0;
    bool ended = false;
    const bool ok = Fill(out.data() + at, step, &written, &ended);
    out.resize(at + written);
    left -= written;
    if (!ok) return false;
    if (ended) return left == 0;
  }
  return EndsHere();
}

Inflater& ThreadInflater() {
  thread_local Inflater inflater;
  return inflater;
}

}  // namespace hv

#include "vfs/zlib_inflate.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/memory.h"

namespace hv {

namespace {

// zlib counts bytes in uInt; longer buffers are fed in pieces.
constexpr std::uint64_t kMaxChunk = std::numeric_limits<uInt>::max();
// zlib refuses null buffer pointers, which empty spans may carry.
std::uint8_t gNone = 0;

constexpr std::uint32_t kAdlerBase = 65521;
// Most bytes summed before the sums must be reduced (zlib's NMAX), a multiple
// of 16.
constexpr std::size_t kAdlerRun = 5552;

}  // namespace

std::uint32_t Adler32(std::uint32_t adler, std::span<const std::uint8_t> bytes) {
  std::uint64_t a = adler & 0xFFFF;
  std::uint64_t b = adler >> 16;
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
#if defined(__SSE2__)
  // Per 16 bytes x0..x15 after a running a: b += 16 * a + sum (16 - i) * xi
  // and a += sum xi. The vectors keep, per run, the byte sums (vA), the sums
  // of the byte sums before each 16 bytes (vPrefix) and the weighted sums
  // (vB); none overflows 32 bits within kAdlerRun bytes.
  const __m128i zero = _mm_setzero_si128();
  const __m128i weightsLow = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
  const __m128i weightsHigh = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
  auto total = [](__m128i v) {
    alignas(16) std::uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
    return std::uint64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
  };
  while (left >= 16) {
    const std::size_t chunks = std::min(left, kAdlerRun) / 16;
    __m128i vA = zero;
    __m128i vPrefix = zero;
    __m128i vB = zero;
    for (std::size_t k = 0; k < chunks; ++k, p += 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      vPrefix = _mm_add_epi32(vPrefix, vA);
      vA = _mm_add_epi32(vA, _mm_sad_epu8(x, zero));
      vB = _mm_add_epi32(vB, _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(x, zero), weightsLow),
                                           _mm_madd_epi16(_mm_unpackhi_epi8(x, zero), weightsHigh)));
    }
    b = (b + 16 * (chunks * a + total(vPrefix)) + total(vB)) % kAdlerBase;
    a = (a + total(vA)) % kAdlerBase;
    left -= chunks * 16;
  }
#endif
  while (left > 0) {
    const std::size_t run = std::min(left, kAdlerRun);
    for (std::size_t i = 0; i < run; ++i) {
      a += p[i];
      b += a;
    }
    a %= kAdlerBase;
    b %= kAdlerBase;
    p += run;
    left -= run;
  }
  return static_cast<std::uint32_t>(b << 16 | a);
}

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

Inflater::Inflater() : stream_(new z_stream{}) { ready_ = inflateInit2(stream_, -MAX_WBITS) == Z_OK; }

Inflater::~Inflater() {
  if (ready_) inflateEnd(stream_);
  delete stream_;
}

bool Inflater::Start(std::span<const std::uint8_t> src) {
  // The zlib header: deflate with a window of at most 32 KiB, a valid header
  // check, no preset dictionary.
  if (!ready_ || src.size() < 2) return false;
  const unsigned method = src[0];
  const unsigned flags = src[1];
  if ((method & 0x0F) != Z_DEFLATED || (method >> 4) > 7 || ((method << 8) | flags) % 31 != 0 || (flags & 0x20)) {
    return false;
  }
  if (inflateReset(stream_) != Z_OK) return false;
  in_ = src.data() + 2;
  inLeft_ = src.size() - 2;
  adler_ = 1;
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
    const uInt produced = outChunk - stream_->avail_out;
    adler_ = Adler32(adler_, {dst + *written, produced});
    *written += produced;
    if (rc == Z_STREAM_END) {
      // The deflate data ended; the Adler-32 of the output follows, big-endian.
      if (inLeft_ < 4) return false;
      const std::uint32_t check = std::uint32_t{in_[0]} << 24 | std::uint32_t{in_[1]} << 16 |
                                  std::uint32_t{in_[2]} << 8 | std::uint32_t{in_[3]};
      in_ += 4;
      inLeft_ -= 4;
      if (check != adler_) return false;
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

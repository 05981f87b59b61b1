// Inflating zlib streams for the archive readers. One Inflater keeps its zlib
// state between streams, so a reader that inflates many small blocks pays
// zlib's set-up once.
//
// Sizes in archive tables are claims: a stream that says it holds 1 GiB may
// hold junk after its first bytes. Output buffers therefore grow as inflated
// bytes arrive (GrowInflateOutput), never to the claimed size up front, so a
// read that fails has taken a small multiple of what it really inflated.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

struct z_stream_s;

namespace hv {

// The most bytes one byte of deflate data can expand to (a run-length stream
// of the longest matches gives a little over 1000:1). Used to refuse sizes in
// archive tables that their stored data cannot possibly produce.
inline constexpr std::uint64_t kMaxInflateRatio = 1100;

// How far an output buffer may grow ahead of the bytes already in it.
inline constexpr std::uint64_t kInflateGrowth = 8;
// Bytes inflated per step into a growing buffer: small enough that the buffer
// is zero-filled in cache just before zlib overwrites it.
inline constexpr std::uint64_t kInflateStep = 256 * 1024;

// Makes the capacity of `buffer` at least `size` bytes; a new allocation is
// backed by large pages where the OS allows (AdviseLargePages), which spares
// most of the page faults of a large buffer. Throws std::bad_alloc.
void ReserveLarge(std::vector<std::uint8_t>& buffer, std::uint64_t size);

// Makes the capacity of `out`, a buffer that holds `total` bytes when
// complete, at least `needed` bytes (needed <= total). The capacity steps
// through total / kInflateGrowth^n, so it stays below kInflateGrowth * needed
// and a buffer that reaches `total` bytes has copied only about a seventh of
// them on the way. Uses ReserveLarge. Throws std::bad_alloc.
void GrowInflateOutput(std::vector<std::uint8_t>& out, std::uint64_t needed, std::uint64_t total);

// zlib's adler32 (the check value of a zlib stream), over 16 bytes at a time
// with SSE2 (which every x86-64 CPU has), else byte by byte.
std::uint32_t Adler32(std::uint32_t adler, std::span<const std::uint8_t> bytes);

// Streams are inflated as raw deflate data between the zlib header and the
// Adler-32 trailer, which are checked here: Adler32 is about four times
// faster than zlib's own check, which took a tenth of a large read.
class Inflater {
 public:
  Inflater();
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Inflates the zlib stream in `src` into exactly `dst.size()` bytes. False
  // when the stream is damaged, ends before filling `dst` or holds more.
  bool Inflate(std::span<const std::uint8_t> src, std::span<std::uint8_t> dst);

  // Inflates the zlib stream in `src` and appends exactly `size` bytes to
  // `out`, which holds `total` bytes once complete (see GrowInflateOutput):
  // the buffer grows as the bytes arrive. False, with `out` holding whatever
  // arrived, when the stream is damaged, ends early or holds more. Throws
  // std::bad_alloc.
  bool InflateAppend(std::span<const std::uint8_t> src, std::vector<std::uint8_t>& out, std::uint64_t size,
                     std::uint64_t total);

 private:
  bool Start(std::span<const std::uint8_t> src);
  // Inflates into `size` bytes at `dst` until they are full or the stream
  // ends; `written` and `ended` tell which. False when the stream is damaged
  // or its input runs out first.
  bool Fill(std::uint8_t* dst, std::uint64_t size, std::uint64_t* written, bool* ended);
  // After the output is full: true when the stream ends there.
  bool EndsHere();

  z_stream_s* stream_ = nullptr;
  bool ready_ = false;
  const std::uint8_t* in_ = nullptr;
  std::uint64_t inLeft_ = 0;
  std::uint32_t adler_ = 1;  // of the output so far
};

// One Inflater per thread, for readers that may run on any thread.
Inflater& ThreadInflater();

}  // namespace hv

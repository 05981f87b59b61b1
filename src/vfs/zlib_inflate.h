// Inflating zlib streams into buffers of a known size, for the archive
// readers. One Inflater keeps its zlib state between streams, so a reader that
// inflates many small blocks pays zlib's set-up once.
#pragma once

#include <cstdint>
#include <span>

struct z_stream_s;

namespace hv {

// The most bytes one byte of deflate data can expand to (a run-length stream
// of the longest matches gives a little over 1000:1). Used to refuse sizes in
// archive tables that their stored data cannot possibly produce, before any
// buffer of that size is allocated.
inline constexpr std::uint64_t kMaxInflateRatio = 1100;

class Inflater {
 public:
  Inflater();
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Inflates the zlib stream in `src` into exactly `dst.size()` bytes. False
  // when the stream is damaged, ends before filling `dst` or holds more.
  bool Inflate(std::span<const std::uint8_t> src, std::span<std::uint8_t> dst);

 private:
  z_stream_s* stream_ = nullptr;
  bool ready_ = false;
};

// One Inflater per thread, for readers that may run on any thread.
Inflater& ThreadInflater();

}  // namespace hv

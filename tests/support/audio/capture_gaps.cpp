/*
 * Reads a float WAVE file into memory by walking its chunks, then searches the samples for a quiet
 * stretch. The reader stops at the first data chunk that follows a usable format chunk. The search
 * works on the result and looks at channel 0 alone.
 */
#include "support/audio/capture_gaps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace hv::test::audio {
namespace {

// The caller must make sure that four bytes exist at `at`. The top byte is widened first, since
// shifting 0x80 or more by 24 would not fit a signed int.
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}
std::uint16_t U16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

}  // namespace

std::optional<FloatCapture> ReadFloatCapture(const std::filesystem::path& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = path.string() + " cannot be opened";
    return std::nullopt;
  }
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    if (error) *error = path.string() + " is no RIFF/WAVE file";
    return std::nullopt;
  }
  FloatCapture out;
  bool haveFormat = false;
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::uint64_t size = U32(bytes, at + 4);
    const std::size_t body = at + 8;
    // A chunk that claims more bytes than the file has ends the walk, so the reads below stay in
    // bounds.
    if (body + size > bytes.size()) break;
    if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && size >= 16) {
      if (U16(bytes, body) != 3 || U16(bytes, body + 14) != 32) {
        if (error) *error = path.string() + " holds no 32-bit float samples";
        return std::nullopt;
      }
      out.channels = U16(bytes, body + 2);
      out.sampleRate = U32(bytes, body + 4);
      haveFormat = out.channels > 0;
    } else if (std::memcmp(bytes.data() + at, "data", 4) == 0 && haveFormat) {
      // Only whole samples count; up to three leftover bytes are ignored.
      out.samples.resize(static_cast<std::size_t>(size / 4));
      std::memcpy(out.samples.data(), bytes.data() + body, out.samples.size() * 4);
      return out;
    }
    // Chunks are padded to an even length: a size of 5 moves on by 6.
    at = body + static_cast<std::size_t>(size) + (size & 1);
  }
  if (error) *error = path.string() + " has no format and data chunks";
  return std::nullopt;
}

std::optional<std::uint64_t> FirstQuietWindow(const FloatCapture& capture, std::uint64_t from, std::uint64_t to,
                                              std::uint32_t windowFrames, float floor) {
  const std::uint64_t frames = capture.channels == 0 ? 0 : capture.samples.size() / capture.channels;
  to = std::min(to, frames);
  // At least 1, or a window of 0 or 1 frames would never advance.
  const std::uint64_t stride = std::max<std::uint32_t>(1, windowFrames / 2);
  // The window must fit entirely: 480 frames within [0, 1000) are tried at 0, 240 and 480.
  for (std::uint64_t start = from; start + windowFrames <= to; start += stride) {
    float peak = 0.0f;
    for (std::uint64_t f = start; f < start + windowFrames; ++f)
      peak = std::max(peak, std::abs(capture.samples[f * capture.channels]));
    // A peak equal to the floor is not quiet, so a floor of 0 finds nothing.
    if (peak < floor) return start;
  }
  return std::nullopt;
}

}  // namespace hv::test::audio

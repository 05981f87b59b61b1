// Ogg Vorbis from memory through libvorbisfile (see ogg_decode.h).
#include "audio/media/ogg_decode.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "formats/pathcode/span_read.h"

namespace hv::audio {

namespace {

constexpr std::uint64_t kMaxBytes = (std::uint64_t{1} << 31) - 1;
constexpr std::uint32_t kMaxChannels = 16;
constexpr int kReadBytes = 8192;
// Two bytes per sample, so one read holds 4096 samples: 2048 stereo frames, or 256 frames at 16
// channels.
constexpr std::int64_t kReadSamples = kReadBytes / 2;

// libvorbisfile's read callback over the remaining bytes: whole elements
// only, advancing the span.
std::size_t ReadFromSpan(void* out, std::size_t size, std::size_t count, void* source) {
  auto* rest = static_cast<std::span<const std::uint8_t>*>(source);
  if (size == 0) return 0;
  // Returning 0 once the span is used up is what tells libvorbisfile that the data has ended.
  const std::size_t n = std::min(count, rest->size() / size);
  if (n != 0) std::memcpy(out, rest->data(), n * size);
  *rest = rest->subspan(n * size);
  return n;
}

}  // namespace

bool DecodeOggToPcm16(std::span<const std::uint8_t> bytes, std::vector<std::int16_t>& samples, std::uint32_t& channels,
                      std::uint32_t& sampleRate, float seconds) {
  samples.clear();
  channels = 0;
  sampleRate = 0;
  if (bytes.empty() || bytes.size() > kMaxBytes) return false;

  std::span<const std::uint8_t> cursor = bytes;
  // Without a seek callback libvorbisfile treats the input as a plain stream; without a close
  // callback the bytes stay the caller's.
  const ov_callbacks callbacks{ReadFromSpan, nullptr, nullptr, nullptr};
  OggVorbis_File file;
  // On failure libvorbisfile has already cleared the file.
  if (ov_open_callbacks(&cursor, &file, nullptr, 0, callbacks) != 0) return false;

  const vorbis_info* info = ov_info(&file, -1);
  if (!info || info->channels < 1 || static_cast<std::uint32_t>(info->channels) > kMaxChannels || info->rate <= 0) {
    ov_clear(&file);
    return false;
  }
  // Copied out because `info` belongs to the file and is gone after ov_clear.
  const std::int64_t streamChannels = info->channels;
  const long streamRate = info->rate;

  // Keeps frames x channels within 64 bits even when no duration is given.
  std::int64_t limit = std::numeric_limits<std::int64_t>::max() / streamChannels;
  if (seconds > 0.0f && std::isfinite(seconds)) {
    // Single precision on purpose: 48000 x 0.001 lies just above 48 there
    // and asks for 49 frames.
    const float wanted = std::ceil(static_cast<float>(streamRate) * seconds);
    // Compared before the cast, since converting a float outside the integer's range is undefined.
    if (static_cast<double>(wanted) < static_cast<double>(limit)) {
      limit = std::min(limit, static_cast<std::int64_t>(wanted));
    }
  }

  const std::int64_t framesPerRead = kReadSamples / streamChannels;
  char buffer[kReadBytes];
  std::int64_t decoded = 0;
  while (decoded < limit) {
    // The last request shrinks so that decoding stops exactly at the limit: 5000 stereo frames are
    // asked for as at most 2048, 2048 and 904, though ov_read may return fewer each time.
    const std::int64_t frames = std::min(framesPerRead, limit - decoded);
    int link = 0;
    // Asks for little-endian, 2-byte, signed samples, which the byte-wise read below turns into
    // host order.
    const long got = ov_read(&file, buffer, static_cast<int>(frames * streamChannels * 2), 0, 2, 1, &link);
    // Samples of a second link are dropped: only the first one is decoded.
    if (got <= 0 || link != 0) break;
    const std::size_t count = static_cast<std::size_t>(got) / 2;
    const std::size_t at = samples.size();
    samples.resize(at + count);
    for (std::size_t i = 0; i < count; ++i) {
      samples[at + i] = static_cast<std::int16_t>(ReadU16LE(reinterpret_cast<const std::uint8_t*>(buffer) + 2 * i));
    }
    decoded += static_cast<std::int64_t>(count) / streamChannels;
  }
  ov_clear(&file);

  // Leaves `channels` and `sampleRate` at 0 when nothing was decoded.
  if (samples.empty()) return false;
  channels = static_cast<std::uint32_t>(streamChannels);
  sampleRate = static_cast<std::uint32_t>(streamRate);
  return true;
}

}  // namespace hv::audio

#include "app/loop/audio_capture.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "platform/files.h"

namespace hv {
namespace {

void PutU16(std::uint8_t*& p, std::uint16_t v) {
  *p++ = static_cast<std::uint8_t>(v);
  *p++ = static_cast<std::uint8_t>(v >> 8);
}
void PutU32(std::uint8_t*& p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) *p++ = static_cast<std::uint8_t>(v >> (8 * i));
}
void PutTag(std::uint8_t*& p, const char* tag) {
  std::memcpy(p, tag, 4);
  p += 4;
}

std::uint64_t FrameBytes(int channels) { return static_cast<std::uint64_t>(channels) * sizeof(float); }

// Sample frames of `channels` that fit the data limit.
std::uint64_t FramesWithin(std::uint64_t limitBytes, int channels) { return limitBytes / FrameBytes(channels); }

}  // namespace

int CaptureChannels(const char* value) {
  if (value == nullptr) return 2;
  // atoi's reading without its undefined overflow: strtol saturates, and a
  // saturated value is neither 6 nor 8.
  const long n = std::strtol(value, nullptr, 10);
  return n == 6 || n == 8 ? static_cast<int>(n) : 2;
}

bool WriteCaptureWav(const std::filesystem::path& path, std::span<const float> samples, int channels) {
  const std::string where = PathUtf8(path);
  if (channels <= 0) channels = 2;
  // The data size must fit the header's 32 bits: whole sample frames up to that limit go out.
  const std::uint64_t maxCount = FramesWithin(kWavDataLimitBytes, channels) * static_cast<std::uint64_t>(channels);
  std::uint64_t count = samples.size();
  if (count > maxCount) {
    count = maxCount;
    LogWarn("audio capture: {} holds more sound than a WAV file can; the first {} s are written", where,
            static_cast<double>(count / static_cast<std::uint64_t>(channels)) / static_cast<double>(kCaptureRate));
  }
  const auto dataBytes = static_cast<std::uint32_t>(count * sizeof(float));
  const auto ch = static_cast<std::uint16_t>(channels);

  std::array<std::uint8_t, 44> header{};
  std::uint8_t* p = header.data();
  PutTag(p, "RIFF");
  PutU32(p, dataBytes + 36);
  PutTag(p, "WAVE");
  PutTag(p, "fmt ");
  PutU32(p, 16);
  PutU16(p, 3);  // IEEE float
  PutU16(p, ch);
  PutU32(p, kCaptureRate);
  PutU32(p, static_cast<std::uint32_t>(ch) * kCaptureRate * 4);
  PutU16(p, static_cast<std::uint16_t>(ch * 4));
  PutU16(p, 32);
  PutTag(p, "data");
  PutU32(p, dataBytes);

  // The sound goes to a temporary file beside the target, renamed over it
  // once complete: a write that fails (a full disk) leaves an earlier
  // capture at the target as it was. The durable-write helper wants the
  // whole file in one buffer, which would copy a capture of up to 4 GiB.
  std::filesystem::path temp = path;
  temp += ".tmp";
  std::error_code ignored;
  std::filesystem::remove(temp, ignored);
  std::FILE* file = std::fopen(temp.c_str(), "wb");
  if (file == nullptr) {
    LogWarn("audio capture: cannot open {}: {}; the capture is not written", PathUtf8(temp), std::strerror(errno));
    return false;
  }
  // Samples are written as they lie in memory: little-endian IEEE floats on
  // every platform this program runs on.
  static_assert(sizeof(float) == 4);
  bool ok = std::fwrite(header.data(), 1, header.size(), file) == header.size();
  if (ok && count > 0) ok = std::fwrite(samples.data(), sizeof(float), count, file) == count;
  const int writeError = ok ? 0 : errno;
  const bool closed = std::fclose(file) == 0;
  if (!ok || !closed) {
    LogWarn("audio capture: writing {} failed: {}; the capture is not written", where,
            std::strerror(ok ? errno : writeError));
    std::filesystem::remove(temp, ignored);
    return false;
  }
  std::error_code renamed;
  std::filesystem::rename(temp, path, renamed);
  if (renamed) {
    LogWarn("audio capture: cannot put the capture at {}: {}; the capture is not written", where, renamed.message());
    std::filesystem::remove(temp, ignored);
    return false;
  }
  const double seconds =
      static_cast<double>(count / static_cast<std::uint64_t>(channels)) / static_cast<double>(kCaptureRate);
  LogInfo("audio capture: {} s written to {}", seconds, where);
  return true;
}

AudioCapture::AudioCapture(std::filesystem::path path, std::uint64_t dataLimitBytes)
    : path_(std::move(path)), limitBytes_(std::min(dataLimitBytes, kWavDataLimitBytes)) {}

void AudioCapture::MixBlock(std::uint32_t frames, const Mixer& mix) {
  if (!started_) {
    started_ = true;
    if (capturing()) channels_ = CaptureChannels(std::getenv("HV_CAPTURE_CHANNELS"));
  }
  if (frames == 0) return;
  const auto ch = static_cast<std::uint32_t>(channels_);
  const std::size_t count = static_cast<std::size_t>(frames) * ch;
  if (capturing() && !stopped_) {
    const std::uint64_t held = samples_.size() / ch;
    const std::uint64_t room = FramesWithin(limitBytes_, channels_) - held;
    if (frames <= room) {
      samples_.resize(samples_.size() + count);
      mix(samples_.data() + samples_.size() - count, frames, ch);
      return;
    }
    // The block that passes the limit: its part that fits is kept.
    scratch_.resize(count);
    mix(scratch_.data(), frames, ch);
    samples_.insert(samples_.end(), scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(room * ch));
    stopped_ = true;
    LogWarn("audio capture: {:.1f} s captured, as much as a WAV file holds; the rest of the run is not captured",
            static_cast<double>(samples_.size() / ch) / static_cast<double>(kCaptureRate));
    return;
  }
  scratch_.resize(count);
  mix(scratch_.data(), frames, ch);
}

std::uint32_t AudioCapture::MixFor(double seconds, const Mixer& mix) {
  if (seconds > 0.0) seconds_ += seconds;
  const auto target = static_cast<std::uint64_t>(std::llround(seconds_ * kCaptureRate));
  const std::uint64_t frames = target > framesMixed_ ? target - framesMixed_ : 0;
  framesMixed_ += frames;
  const auto block = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, 0xFFFFFFFFu));
  MixBlock(block, mix);
  return block;
}

bool AudioCapture::Write() const {
  if (!capturing()) return true;
  return WriteCaptureWav(path_, samples_, channels_);
}

}  // namespace hv

// The audio capture of a run started with "--audio-capture <file>": the
// game's mixed sound, rendered block by block in step with the game clock,
// kept in memory and written as one WAV file when the frame loop ends.
//
// The file (all numbers little-endian):
//   "RIFF" u32 (D + 36) "WAVE"
//   "fmt " u32 16, u16 3 (IEEE float), u16 channels, u32 48000,
//          u32 channels x 192000 (bytes a second), u16 channels x 4, u16 32
//   "data" u32 D, then D bytes of interleaved 32-bit float samples
// D and D + 36 must fit 32 bits: the capture stops (with one warning) when
// the next block would pass that limit, which at 8 channels is about 46
// minutes of sound; what was captured until then is written.
//
// Runs without a capture file render the same stereo mix into a scratch
// block and drop it, so that the sound advances as in a capture run.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

namespace hv {

inline constexpr std::uint32_t kCaptureRate = 48000;
// The largest data size whose RIFF size (D + 36) still fits 32 bits.
inline constexpr std::uint64_t kWavDataLimitBytes = 0xFFFFFFFFull - 36;

// The channel count from the value of HV_CAPTURE_CHANNELS (null: unset):
// the number at the start of the value (read like atoi) when it is 6 or 8,
// else 2.
int CaptureChannels(const char* value);

// Writes the WAV file (replacing one that exists) and logs "audio capture:
// {seconds} s written to {path}"; a file that cannot be opened or written is
// a warning instead, and false. The bytes go to `{path}.tmp` first, renamed
// over the file once complete, so a failed write leaves an earlier file
// whole. Sample frames past the data limit are not written (AudioCapture
// never holds any).
bool WriteCaptureWav(const std::filesystem::path& path, std::span<const float> samples, int channels);

class AudioCapture {
 public:
  // Renders `frames` sample frames of `channels` interleaved channels into `out`.
  using Mixer = std::function<void(float* out, std::uint32_t frames, std::uint32_t channels)>;

  // `path` empty: no capture file, the blocks are dropped. `dataLimitBytes`
  // exists for tests; the file format allows no more.
  explicit AudioCapture(std::filesystem::path path, std::uint64_t dataLimitBytes = kWavDataLimitBytes);

  bool capturing() const { return !path_.empty(); }
  // 2 until the first block; then the count of HV_CAPTURE_CHANNELS (read
  // then, once) in a capture run and 2 in any other.
  int channels() const { return channels_; }

  // One block: with a capture file, appended to the buffer after it grew
  // to hold it; at the data limit the part that fits is kept, one warning
  // is logged and later blocks are dropped.
  void MixBlock(std::uint32_t frames, const Mixer& mix);

  // The blocks of the game time that passed since the last call, so that
  // the capture keeps in step with the game clock (48000 frames a second,
  // the fractions carried over); the count of frames rendered.
  std::uint32_t MixFor(double seconds, const Mixer& mix);

  // The file, when a capture path is set (WriteCaptureWav); true without one.
  bool Write() const;

  const std::vector<float>& samples() const { return samples_; }
  bool stopped() const { return stopped_; }

 private:
  std::filesystem::path path_;
  std::uint64_t limitBytes_;
  int channels_ = 2;
  bool started_ = false;
  bool stopped_ = false;
  std::vector<float> samples_;
  std::vector<float> scratch_;
  double seconds_ = 0.0;
  std::uint64_t framesMixed_ = 0;
};

}  // namespace hv

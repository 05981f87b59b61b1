// The bytes of the controller speaker's Bluetooth output reports.
//
// Every Bluetooth output report ends in a checksum: the CRC-32 of IEEE 802.3
// (reflected polynomial 0xEDB88320, initial value all ones, final complement)
// over the seed byte 0xA2 followed by all report bytes but the last four,
// stored little-endian in those four.
//
// DualShock 4 audio report 0x17, 462 bytes:
//     0  0x17            1  0x40            2  0xA0
//     3  u16 LE sequence number of the report's first SBC frame
//     5  0x02 (the target: the pad's speaker)
//     6  four SBC frames of 112 bytes (32 kHz, dual channel, 16 blocks,
//        8 subbands, loudness, bitpool 25: 128 stereo samples, 4 ms each)
//   454  four zero bytes
//   458  checksum
//
// Speaker setup report 0x11, 78 bytes, zero but for:
//     0  0x11            1  0xC4            2  0xA0 on, 0 off
//     3  0x80           24  0x4F (79) on, 0 off
//    74  checksum
//
// Main thread only; each encoder and shaper is its own state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "audio/sbc/sbc_encoder.h"
#include "platform/sdl_audio_stream.h"

namespace hv::game {

// Writes the checksum into the last four bytes of a report of at least 4
// bytes; a shorter report is left alone.
void AppendReportCrc(std::span<std::uint8_t> report);

inline constexpr std::size_t kSpeakerSetupSize = 78;
// The report that switches the controller's speaker on or off.
std::array<std::uint8_t, kSpeakerSetupSize> MakeSpeakerSetupReport(bool on);

inline constexpr std::size_t kSpeakerReportSize = 462;
inline constexpr std::size_t kSpeakerFrameSize = 112;

// The SBC settings of the speaker reports.
SbcFrame SpeakerSbcFrame();

// Turns interleaved stereo float sound at 48 kHz into audio reports 0x17:
// converted to 16-bit stereo at 32 kHz, encoded 128 frames at a time and
// packed four SBC frames to a report.
class SpeakerEncoder {
 public:
  // Receives each finished 462-byte report; false stops the encoding.
  using Sender = std::function<bool(std::span<const std::uint8_t>)>;

  SpeakerEncoder();
  ~SpeakerEncoder();
  SpeakerEncoder(const SpeakerEncoder&) = delete;
  SpeakerEncoder& operator=(const SpeakerEncoder&) = delete;

  // Whether the converter exists (SDL could make it).
  bool IsReady() const { return converter_ != nullptr; }

  // Drops the queued sound, restarts the SBC encoder and empties the report
  // being filled; the sequence number goes on.
  void Reset();

  // Queues the samples and hands every report that becomes full to `sender`.
  // False without work when the encoder is not ready, the sample count is 0
  // or odd, its byte count is 2^31 or more, no sender is given or the
  // converter refuses the samples; false when an SBC frame cannot be encoded
  // or the sender returns false.
  bool EncodeAndSend(std::span<const float> samples, const Sender& sender);

 private:
  sdl::AudioConverter* converter_ = nullptr;
  SbcEncoder sbc_;
  std::array<std::uint8_t, kSpeakerReportSize> report_{};
  int framesInReport_ = 0;
  std::uint16_t sequence_ = 0;
};

// Prepares stereo sound for the pad's small speaker: a high-pass that removes
// what it cannot play, a low-pass that takes the hiss off, and a soft limit
// at +-0.8 so that loud passages do not clip.
class SpeakerShaper {
 public:
  // Filters `frames` interleaved stereo frames from `input` into `output`.
  // False, writing nothing, when either buffer holds fewer samples than that;
  // a sample that is not finite counts as 0.
  bool Process(std::span<const float> input, std::span<float> output, std::size_t frames);

 private:
  struct Channel {
    float previous = 0.0f;
    float highPass = 0.0f;
    float lowPass = 0.0f;
  };
  std::array<Channel, 2> channels_{};
};

}  // namespace hv::game

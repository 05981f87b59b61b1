/*
 * Sound passes through two independent stages here: the shaper filters float samples in place of
 * nothing else, keeping filter state per channel between calls, and the encoder resamples,
 * compresses and packs them into reports. The encoder's converter, SBC state and half-filled
 * report all outlive a call, so callers may pass chunks of any even length. The setup report and
 * the audio reports share one table-driven checksum, which must be written after the other bytes
 * are final.
 */
#include "audio/speaker/speaker_reports.h"

#include <cmath>
#include <cstring>

namespace hv::game {
namespace {

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int b = 0; b < 8; ++b) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[i] = c;
  }
  return t;
}
constexpr auto kCrcTable = MakeCrcTable();

// 128 stereo frames of 16-bit samples: one SBC frame's input.
constexpr int kFrameBytes = 512;

}  // namespace

void AppendReportCrc(std::span<std::uint8_t> report) {
  if (report.size() < 4) return;
  std::uint32_t crc = 0xFFFFFFFFu;
  crc = kCrcTable[(crc ^ 0xA2u) & 0xFF] ^ (crc >> 8);
  // Adding 4 to the index, rather than subtracting it from the size, avoids unsigned wraparound.
  for (std::size_t i = 0; i + 4 < report.size(); ++i) crc = kCrcTable[(crc ^ report[i]) & 0xFF] ^ (crc >> 8);
  crc = ~crc;
  const std::size_t at = report.size() - 4;
  for (int b = 0; b < 4; ++b) report[at + b] = static_cast<std::uint8_t>(crc >> (8 * b));
}

std::array<std::uint8_t, kSpeakerSetupSize> MakeSpeakerSetupReport(bool on) {
  std::array<std::uint8_t, kSpeakerSetupSize> report{};
  report[0] = 0x11;
  report[1] = 0xC4;
  report[2] = on ? 0xA0 : 0x00;
  report[3] = 0x80;
  report[24] = on ? 0x4F : 0x00;
  AppendReportCrc(report);
  return report;
}

bool SpeakerShaper::Process(std::span<const float> input, std::span<float> output, std::size_t frames) {
  if (frames > input.size() / 2 || frames > output.size() / 2) return false;
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t c = 0; c < 2; ++c) {
      Channel& ch = channels_[c];
      const float in = input[2 * f + c];
      // A NaN or infinity let through would stay in the recursive filter state and spoil every
      // later sample.
      const float x = std::isfinite(in) ? in : 0.0f;
      ch.highPass = (ch.highPass + x - ch.previous) * 0.9973889f;
      ch.previous = x;
      ch.lowPass += (ch.highPass - ch.lowPass) * 0.031687938f;
      // For quiet sound the two 0.8 factors cancel, leaving a gain of about 6; a lowPass of 0.1
      // gives tanh(0.75) * 0.8, about 0.51.
      output[2 * f + c] = std::tanh(ch.lowPass * 6.0f / 0.8f) * 0.8f;
    }
  }
  return true;
}

SbcFrame SpeakerSbcFrame() {
  return {.frequency = 1, .mode = kSbcDualChannel, .allocation = 0, .blocks = 16, .subbands = 8, .bitpool = 25};
}

SpeakerEncoder::SpeakerEncoder() {
  converter_ = sdl::CreateAudioConverter({sdl::kAudioF32, 2, 48000}, {sdl::kAudioS16, 2, 32000});
  SbcReset(sbc_);
}

SpeakerEncoder::~SpeakerEncoder() { sdl::DestroyAudioConverter(converter_); }

void SpeakerEncoder::Reset() {
  if (converter_) sdl::ClearAudioConverter(converter_);
  SbcReset(sbc_);
  framesInReport_ = 0;
}

bool SpeakerEncoder::EncodeAndSend(std::span<const float> samples, const Sender& sender) {
  if (!converter_ || samples.empty() || samples.size() % 2 != 0 || !sender) return false;
  if (samples.size() >= (std::size_t{1} << 31) / sizeof(float)) return false;
  if (!sdl::PutAudioConverterData(converter_, samples.data(), static_cast<int>(samples.size() * sizeof(float)))) {
    return false;
  }
  const SbcFrame frame = SpeakerSbcFrame();
  // A remainder under 512 bytes stays in the converter for the next call.
  while (sdl::GetAudioConverterAvailable(converter_) >= kFrameBytes) {
    std::int16_t pcm[kFrameBytes / 2];
    if (sdl::GetAudioConverterData(converter_, pcm, kFrameBytes) != kFrameBytes) return false;
    if (framesInReport_ == 0) {
      report_.fill(0);
      report_[0] = 0x17;
      report_[1] = 0x40;
      report_[2] = 0xA0;
      report_[3] = static_cast<std::uint8_t>(sequence_ & 0xFF);
      report_[4] = static_cast<std::uint8_t>(sequence_ >> 8);
      report_[5] = 0x02;
    }
    // The fourth frame starts at 6 + 3 * 112 = 342 and ends just before byte 454.
    std::uint8_t* slot = report_.data() + 6 + kSpeakerFrameSize * static_cast<std::size_t>(framesInReport_);
    if (SbcEncode(sbc_, pcm, 2, pcm + 1, 2, frame, slot, kSpeakerFrameSize) != 0) return false;
    ++sequence_;
    if (++framesInReport_ == 4) {
      AppendReportCrc(report_);
      // Cleared before sending, so a report the sender refuses is dropped and the next frame
      // starts a new one.
      framesInReport_ = 0;
      if (!sender(report_)) return false;
    }
  }
  return true;
}

}  // namespace hv::game

// libsbc as the independent reference of the SBC encoder's tests and
// benchmark: it decodes our frames (checking each frame's CRC-8) and encodes
// the same sound for comparison. Also the test signals and their measures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "audio/sbc/sbc_encoder.h"

namespace hv::test {

// The sample rate of a frame's frequency index.
int SbcRate(const SbcFrame& frame);

// Interleaved 16-bit PCM: `channels` channels, a sine of `hz[c]` (and a
// second tone of `hz2[c]` when not 0) at `amplitude` per channel.
std::vector<std::int16_t> TonePcm(int rate, int channels, std::size_t frames, const double* hz, const double* hz2,
                                  double amplitude);

// Encodes interleaved PCM (1 or 2 channels as the frame's mode needs) with
// our encoder, whole frames only; empty on an encoder failure.
std::vector<std::uint8_t> EncodeOurs(const SbcFrame& frame, std::span<const std::int16_t> pcm);

// The same with libsbc's encoder at the same settings; empty on failure.
std::vector<std::uint8_t> EncodeLibsbc(const SbcFrame& frame, std::span<const std::int16_t> pcm);

// Decodes consecutive frames with libsbc (sbc_init_msbc for mSBC) into
// interleaved PCM; empty when a frame is refused (bad header or CRC) or does
// not end where the next begins.
std::optional<std::vector<std::int16_t>> DecodeLibsbc(std::span<const std::uint8_t> frames, bool msbc,
                                                      std::size_t frameSize);

// Signal-to-noise ratio in dB of `decoded` against `original` (interleaved,
// `channels` channels), at the delay from 0 to `maxDelay` frames that gives
// the best ratio, skipping `skip` leading frames.
double BestSnrDb(std::span<const std::int16_t> original, std::span<const std::int16_t> decoded, int channels,
                 int maxDelay, std::size_t skip);

// How closely channel `channel` of interleaved PCM follows a sine of `hz` at
// `rate`: the sine of best amplitude and phase (least squares) over the
// frames from `skip` to the end less `skip`, against what is left, in dB.
double SineFitSnrDb(std::span<const std::int16_t> pcm, int channels, int channel, double hz, int rate,
                    std::size_t skip);

}  // namespace hv::test

// The survival sound files' WAVE reader: a whole file's bytes to float
// samples, or a refusal with a warning that names the sound.
//
// Layout (little-endian):
//    0  "RIFF"   4 u32 length (not read)   8 "WAVE"
//   12  chunks: 4-byte id, u32 size, size bytes, one pad byte after an odd size
//       "fmt "  0 u16 format tag   2 u16 channels   4 u32 sample rate
//              14 u16 bits per sample; for tag 0xFFFE (extensible) with a
//              body of 26 bytes or more the u16 at 24 (the start of the
//              sub-format id) stands for the tag
//       "data"  the interleaved samples
// Every chunk is walked to the end of the file and a later "fmt " or "data"
// replaces an earlier one. A "fmt " counts only with 16 bytes or more lying
// wholly inside the file; a "data" whose size runs past the end gives the
// bytes present. Offsets are 64-bit, so a size near 2^32 ends the walk
// instead of wrapping back into the file. The chunk walk and the "fmt "
// fields are audio's (audio/media/wave_chunks.h).
//
// Accepted, exactly: 16-bit PCM (tag 1) or 32-bit float (tag 3), 48000 Hz,
// one or two channels; nothing is converted. 16-bit values become
// value / 32768, floats are copied, except that a float that is not finite
// becomes 0 and one beyond +-4 is held at +-4; the samples of an incomplete
// last frame are dropped. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace hv::game::survival_sounds {

// Interleaved frames of one or two channels at 48000 Hz.
struct WaveSamples {
  std::vector<float> samples;
  std::uint32_t channels = 0;
};

// The samples of a WAVE file's bytes. A refusal logs the warning
// "survival: sounds/<name>.wav is not a WAVE file" or "... is format <tag>
// <bits> bit <rate> Hz <channels> channels (16 bit or float PCM at 48 kHz,
// mono or stereo)" (zeros without a usable "fmt ") and gives no value.
std::optional<WaveSamples> ReadSoundWave(std::span<const std::uint8_t> bytes, std::string_view name);

}  // namespace hv::game::survival_sounds

// Decoding a whole Ogg Vorbis file held in memory into signed 16-bit samples,
// for the music that ships as plain Ogg files rather than as bank media.
//
// The bytes are read once, front to back, through libvorbisfile with a read
// callback only (no seek), so a chained file ends with its first link. Files
// of 1 to 16 channels are decoded; nothing is logged (callers do).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace hv::audio {

// Decodes `bytes` (1 byte to 2^31 - 1 bytes) into `samples`, interleaved in
// the file's channel order. `samples` is emptied and `channels` and
// `sampleRate` set to 0 first; they receive the stream's values only on
// success. A finite `seconds` above 0 stops after ceil(rate x seconds) frames
// (single precision); any other value decodes the whole first link. True
// when at least one sample was decoded; a decode error part-way ends decoding
// and keeps what came before.
bool DecodeOggToPcm16(std::span<const std::uint8_t> bytes, std::vector<std::int16_t>& samples, std::uint32_t& channels,
                      std::uint32_t& sampleRate, float seconds);

}  // namespace hv::audio

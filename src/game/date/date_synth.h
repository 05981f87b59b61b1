// Short sounds the date and its hints compute at run time instead of taking
// them from the sound banks: a clip of the date music's first notes, a
// heartbeat, a sad falling note and a camera shutter. All synthesised sounds
// are mono 48000 Hz, built in a float buffer of fixed length and converted
// to 16 bits at the end; they are deterministic (the shutter's noise has a
// fixed seed). Pure functions; any thread.
#pragma once

#include <cstdint>
#include <span>

#include "game/date/nerith_date_pcm.h"

namespace hv::game {

inline constexpr std::uint32_t kDateSynthRate = 48000;
inline constexpr std::size_t kHeartbeatSamples = 24000;  // 0.5 s
inline constexpr std::size_t kSadNoteSamples = 115200;   // 2.4 s
inline constexpr std::size_t kShutterSamples = 10560;    // 0.22 s

// The first `length` seconds of `pcm` (at most all of it) times `gain`, with
// a 20 ms fade-in and the last `release` seconds falling as (q / r)², q the
// frames left and r the release in frames (at least 1). Empty when the PCM
// has no channels or rate.
NerithDatePcm ClipDateSound(const NerithDatePcm& pcm, float length, float gain, float release);

// Adds a thump at `start` seconds into `buffer` (48000 Hz): a sine with its
// octave whose pitch falls from `from` to `to` Hz, 6 ms attack and
// exponential `decay`, 6 x decay seconds long; cut at the buffer's end.
void AddThump(std::span<float> buffer, float start, float from, float to, float decay, float gain);

// Mono 48000 Hz samples of buffer x gain x 32767, clamped to 16 bits.
NerithDatePcm FloatToPcm16(std::span<const float> buffer, float gain);

NerithDatePcm SynthHeartbeat(float gain);
NerithDatePcm SynthSadNote(float gain);
NerithDatePcm SynthShutter(float gain);

}  // namespace hv::game

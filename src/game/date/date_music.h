// The date music as data: decoding the data pack's music whole into 16-bit
// PCM, the slowed copy, and the loop between two fixed musical points
// (33.553 s to 86.583 s of the unslowed piece, with a 1.5 s crossfade) that
// the music reader plays (nerith_music.h).
//
// Everything here is pure apart from the log lines of DecodeDateMusic; any
// thread may call it.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "game/date/nerith_date_pcm.h"

namespace hv {
class DataPack;
}

namespace hv::game {

// Loop start A, loop end B and crossfade length X, in frames of the PCM.
struct NerithMusicLoop {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t crossfade = 0;
  bool operator==(const NerithMusicLoop&) const = default;
};

// Where the loop sits in the unslowed music, in seconds.
inline constexpr double kDateMusicLoopStart = 33.553;
inline constexpr double kDateMusicLoopEnd = 86.583;
inline constexpr double kDateMusicCrossfade = 1.5;

// A < B, 1 <= X <= A and X <= B - A: the loop can be played at all.
bool IsLoopingMusicLoop(const NerithMusicLoop& loop);
// The same, with B inside a file of `frames` frames.
bool IsUsableMusicLoop(const NerithMusicLoop& loop, std::uint64_t frames);

// Decodes the music `name` of `pack`: the entry name + ".ogg", else name +
// ".wav". With `seconds` above 0 only the first seconds of an Ogg file are
// decoded (ceil(seconds x rate) frames); a WAVE file is always read whole.
// `pcm` is emptied first. Logs one info line on success; an Ogg file that
// does not decode is warned about and the WAVE file tried; false, with
// "nerith date: no {name}.ogg or {name}.wav in the data pack", when neither
// gives sound.
bool DecodeDateMusic(const DataPack& pack, std::string_view name, NerithDatePcm& pcm, float seconds);
// The same of the program's data pack.
bool DecodeDateMusic(std::string_view name, NerithDatePcm& pcm, float seconds);

// `pcm` played at `speed` (0.82 slows and lowers the date's music): floor(n /
// speed) frames, each interpolated linearly between the two input frames
// around i x speed. Empty (no channels, rate or samples) when speed is not
// above 0 or the PCM has no channels.
NerithDatePcm SlowDatePcm(const NerithDatePcm& pcm, double speed);

// The loop of the date music in `pcm`, a copy played at `speed`: the fixed
// musical points at rate / speed frames per second of the unslowed piece,
// each rounded to the nearest frame. (0, 0, 0) when the PCM has no channels
// or rate, speed is not above 0, or the loop does not fit the PCM.
NerithMusicLoop FindDateMusicLoop(const NerithDatePcm& pcm, double speed);

// Frames still to play to the end of a file of `frames` frames, once
// released, from position `position`: 0 at or past the end; while a
// crossfade runs (a looping loop, position before B) it still jumps back to A
// once, giving N + B - P - A; otherwise N - P.
std::uint64_t FramesToMusicEnd(const NerithMusicLoop& loop, std::uint64_t frames, std::uint64_t position,
                               bool inCrossfade);

// The equal-power gains of crossfade frame k of x: (cos θ, sin θ) for
// θ = min((k + 1) / x, 1) π/2; the end of the loop goes out, the frames
// before its start come in.
std::pair<double, double> DateMusicCrossfadeGains(std::uint64_t k, std::uint64_t x);

}  // namespace hv::game

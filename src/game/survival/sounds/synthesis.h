// The survival sounds made in code when no WAVE file stands in for them, and
// the radio's take one cut from three of the game's own recordings.
//
// Every recipe fills a mono float buffer at 48 kHz from a fixed noise seed,
// normalises it with a soft clip onto its level and makes it a media with
// Make (survival_sounds.h), so the same recipe always gives the same samples.
// Time of sample i is t = i / 48000 in single precision; a length of s
// seconds is floor(s x 48000) samples, also in single precision.
//
// Pure functions of their arguments; any thread. They run when the night's
// media are loaded, never while playing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "game/survival/sounds/survival_sounds.h"

namespace hv::game::survival_sounds {

// ---- The kit ----------------------------------------------------------------

// floor(seconds x 48000) zeros.
std::vector<float> Silence(float seconds);

// One draw of the survival noise: state = state x 1664525 + 1013904223
// (mod 2^32), then (state >> 8) x 2^-23 - 1, uniform in [-1, 1).
float NextNoise(std::uint32_t& state);

// The coefficient c = e^(-2 pi fc / 48000) of a one-pole low-pass
// y <- y c + x (1 - c), for the cut-offs the sample-loop recipes use, as they
// hold it; 0 for any other cut-off.
float OnePoleConstant(int cutoffHz);
// Every cut-off that OnePoleConstant knows, in rising order.
std::span<const int> OnePoleCutoffs();

// x clamped to [0, 1], then x x (3 - 2x). Inline: the mixes call it for
// every sample.
inline float SmoothStep(float x) {
  x = std::clamp(x, 0.0f, 1.0f);
  return x * x * (3.0f - 2.0f * x);
}

// A click and a tone from floor(start x 48000): per sample i, while inside
// the buffer and t = i / 48000 <= 0.2 s, one noise draw n and
// buffer += (e^(-t/0.0013) n + e^(-t/decay) 0.55 sin(2 pi frequency t)) x amplitude.
void AddPing(std::vector<float>& buffer, float start, float frequency, float decay, float amplitude,
             std::uint32_t& noise);

// Low-passed noise under a half-sine swell over [start, start + duration),
// cut at the buffer's end; a swell that starts at or beyond the end draws no
// noise at all.
void AddNoiseSwell(std::vector<float>& buffer, float start, float duration, float cutoff, float amplitude,
                   std::uint32_t& noise);

// Soft-clip normalisation in place: every x becomes
// tanh(1.4 x / peak) / tanh(1.4) x level, so the loudest sample lands exactly
// on +-level. An empty or silent range is left as it is.
void Normalize(float* begin, float* end, float level);

// The siren's three echoes, added in place from a copy of the dry signal:
// 0.35, 0.22 and 0.12 times the signal 14880, 35520 and 62399 samples later
// (0.31, 0.74 and 1.3 s truncated in single precision).
void AddSirenEchoes(std::vector<float>& buffer);

// ---- The recipes (mono 48 kHz media) ------------------------------------------

// A gunshot: a falling thump, a filtered burst, a crack, a tail and two
// slap-backs; 6 burstDecay + 4 tailDecay seconds long.
MediaPtr Gunshot(float thumpHz, float thumpDecay, float burstDecay, float burstCutoffHz, float tailDecay, float level,
                 std::uint32_t seed);
MediaPtr Reload(bool empty);
MediaPtr Beep(bool longBeep);
MediaPtr DoubleTap(bool soft);
MediaPtr DryFire();
MediaPtr Pump();
MediaPtr ShellIn();
MediaPtr RevolverReload();
MediaPtr Swap();
MediaPtr Tick();
MediaPtr Thump();
MediaPtr Rattle();
MediaPtr Thud();
MediaPtr Boom();
MediaPtr Knock();
MediaPtr Swish();
MediaPtr Chime();
MediaPtr Whoosh();
MediaPtr TwoKnocks();
MediaPtr Siren();

// ---- The radio's take one ---------------------------------------------------------

// The media decoded, its channels averaged per frame and, at a rate other
// than 0 and 48000, resampled to 48 kHz by linear interpolation (floor(n / d)
// samples, d = rate / 48000). At most ten minutes' worth at any rate; only
// the frames those need are decoded. A generated media decodes to nothing.
std::vector<float> DecodeMono(const hv::audio::Media& media);

// Samples [floor(from x 48000), floor(to x 48000)) of `samples` (both held to
// its size), the first and last min(k / 2, 288) of the k copied faded
// linearly from and to 0.
std::vector<float> Cut(const std::vector<float>& samples, float from, float to);

// `first` lengthened by `second`, the two overlapping (added) over
// min(both sizes, 384) samples.
std::vector<float> Splice(std::vector<float> first, const std::vector<float>& second);

// The largest absolute sample; 0 for an empty range.
float Peak(std::span<const float> samples);

// The two spoken words of the take, 70 ms apart, the second scaled to the
// first's peak: the first from the riddle, the second by `variant` (3 and 2
// from the radio line, from 4.33 s or 4.31 s; any other the riddle's two
// syllables spliced). Expects recordings at least as long as RadioTakeOne
// asks for.
std::vector<float> TakeOneVoice(const std::vector<float>& riddle, const std::vector<float>& line, int variant);

// The radio's broadcast: the two words through a telephone band-pass, a soft
// clip with a wobble, a drop-out and crackle, over the looping noise bed with
// a burst before the voice; normalised to 0.85 and logged. Null when a media
// is null or a recording is too short (riddle 1214400, line 225599, bed 96000
// samples at 48 kHz), without a message.
MediaPtr RadioTakeOne(const MediaPtr& riddle, const MediaPtr& line, const MediaPtr& bed, int variant);

}  // namespace hv::game::survival_sounds

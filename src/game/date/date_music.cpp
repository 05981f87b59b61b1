/*
 * Turns a named entry of the data pack into 16-bit PCM and does the frame arithmetic for looping
 * it. A decoded buffer goes to FindDateMusicLoop either directly or after SlowDatePcm, and the
 * speed given there must be the one the buffer was resampled with. Positions count frames, not
 * single samples, so they hold for any channel count. Nothing is kept between calls.
 */
#include "game/date/date_music.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "audio/media/ogg_decode.h"
#include "core/log.h"
#include "game/date/date_data.h"
#include "game/date/date_wave.h"
#include "vfs/data_pack.h"

namespace hv::game {
namespace {

constexpr std::string_view kSource = "the data pack";

double Seconds(const NerithDatePcm& pcm) {
  return pcm.sampleRate == 0 ? 0.0 : static_cast<double>(PcmFrameCount(pcm)) / pcm.sampleRate;
}

// Clamping comes first because converting an out-of-range double to int16 is undefined; the cast
// then drops the fraction towards zero.
std::int16_t ClampSample(double v) {
  return static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
}

}  // namespace

bool IsLoopingMusicLoop(const NerithMusicLoop& loop) {
  // Testing start < end first keeps the unsigned end - start from wrapping.
  return loop.start < loop.end && loop.crossfade >= 1 && loop.crossfade <= loop.start &&
         loop.crossfade <= loop.end - loop.start;
}

bool IsUsableMusicLoop(const NerithMusicLoop& loop, std::uint64_t frames) {
  return IsLoopingMusicLoop(loop) && loop.end <= frames;
}

bool DecodeDateMusic(const DataPack& pack, std::string_view name, NerithDatePcm& pcm, float seconds) {
  pcm = {};
  const std::string base(name);
  // An empty entry counts as absent, so it reaches the WAVE attempt without the decode warning.
  if (const auto ogg = ReadDataPackFile(pack, base + ".ogg"); ogg && !ogg->empty()) {
    const bool first = seconds > 0.0f;
    if (audio::DecodeOggToPcm16(*ogg, pcm.samples, pcm.channels, pcm.sampleRate, first ? seconds : 0.0f)) {
      if (first) {
        LogInfo("nerith date: music {}.ogg, its first {:.2f} s", name, Seconds(pcm));
      } else {
        LogInfo("nerith date: music {}.ogg, {} Hz, {} channels, {:.1f} s", name, pcm.sampleRate, pcm.channels,
                Seconds(pcm));
      }
      return true;
    }
    // Drops whatever the failed decode left before the WAVE attempt.
    pcm = {};
    LogWarn("nerith date: {}.ogg did not decode", name);
  }
  if (const auto wav = ReadDataPackFile(pack, base + ".wav"); wav && ReadWave(*wav, pcm)) {
    LogInfo("nerith date: music {}.wav, {} Hz, {} channels, {:.1f} s", name, pcm.sampleRate, pcm.channels,
            Seconds(pcm));
    return true;
  }
  pcm = {};
  LogWarn("nerith date: no {}.ogg or {}.wav in {}", name, name, kSource);
  return false;
}

bool DecodeDateMusic(std::string_view name, NerithDatePcm& pcm, float seconds) {
  return DecodeDateMusic(DataPack::Get(), name, pcm, seconds);
}

NerithDatePcm SlowDatePcm(const NerithDatePcm& pcm, double speed) {
  // The negated test also turns away a NaN speed.
  if (!(speed > 0.0) || pcm.channels == 0) return {};
  NerithDatePcm out;
  out.channels = pcm.channels;
  out.sampleRate = pcm.sampleRate;
  const std::uint64_t n = PcmFrameCount(pcm);
  // Keeps channels and rate, and stops n - 1 below from wrapping.
  if (n == 0) return out;
  const auto count = static_cast<std::uint64_t>(std::floor(static_cast<double>(n) / speed));
  const std::size_t c = pcm.channels;
  out.samples.resize(count * c);
  const std::int16_t* s = pcm.samples.data();
  std::int16_t* d = out.samples.data();
  for (std::uint64_t i = 0; i < count; ++i) {
    const double e = static_cast<double>(i) * speed;
    // With n = 1000 and speed 0.82 there are 1219 output frames; the last, i = 1218, reads e =
    // 998.76 and blends 24% of frame 998 with 76% of frame 999. On the last input frame j and k
    // coincide, so that frame is repeated.
    const std::uint64_t j = std::min(static_cast<std::uint64_t>(e), n - 1);
    const std::uint64_t k = std::min(j + 1, n - 1);
    const double f = e - static_cast<double>(j);
    for (std::size_t ch = 0; ch < c; ++ch) {
      d[i * c + ch] = ClampSample(s[k * c + ch] * f + s[j * c + ch] * (1.0 - f));
    }
  }
  return out;
}

NerithMusicLoop FindDateMusicLoop(const NerithDatePcm& pcm, double speed) {
  if (pcm.channels == 0 || pcm.sampleRate == 0 || !(speed > 0.0)) return {};
  // At 44100 Hz and speed 0.82 this is about 53780.5, which puts the start at frame 1804497.
  const double d = pcm.sampleRate / speed;
  const NerithMusicLoop loop{static_cast<std::uint64_t>(std::llround(kDateMusicLoopStart * d)),
                             static_cast<std::uint64_t>(std::llround(kDateMusicLoopEnd * d)),
                             static_cast<std::uint64_t>(std::llround(kDateMusicCrossfade * d))};
  return IsUsableMusicLoop(loop, PcmFrameCount(pcm)) ? loop : NerithMusicLoop{};
}

std::uint64_t FramesToMusicEnd(const NerithMusicLoop& loop, std::uint64_t frames, std::uint64_t position,
                               bool inCrossfade) {
  if (position >= frames) return 0;
  if (IsLoopingMusicLoop(loop) && position < loop.end && inCrossfade)
    return frames + loop.end - position - loop.start;
  return frames - position;
}

std::pair<double, double> DateMusicCrossfadeGains(std::uint64_t k, std::uint64_t x) {
  // Counting from k + 1 makes the last frame, k = x - 1, land on gains of about (0, 1); a zero
  // length counts as a finished fade.
  const double share = x == 0 ? 1.0 : std::min(static_cast<double>(k + 1) / static_cast<double>(x), 1.0);
  const double theta = share * (std::numbers::pi / 2.0);
  return {std::cos(theta), std::sin(theta)};
}

}  // namespace hv::game

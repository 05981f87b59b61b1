#include "game/date/nerith_music.h"

#include <algorithm>
#include <cmath>
#include <utility>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace hv::game {
namespace {

constexpr float kScale = 1.0f / 32768.0f;
// Samples per step of the loops below: a fixed count the compiler turns into
// vector instructions, with a plain tail.
constexpr std::size_t kLanes = 16;

void Convert(const std::int16_t* __restrict from, float* __restrict to, std::size_t count) {
  std::size_t i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    for (std::size_t j = 0; j < kLanes; ++j) to[i + j] = static_cast<float>(from[i + j]) * kScale;
  }
  for (; i < count; ++i) to[i] = static_cast<float>(from[i]) * kScale;
}

// Stereo crossfade of `frames` frames: each sample is outgoing x gOut[frame]
// + incoming x gIn[frame].
void CrossfadeStereo(const std::int16_t* __restrict outgoing, const std::int16_t* __restrict incoming,
                     const float* __restrict gOut, const float* __restrict gIn, float* __restrict to,
                     std::size_t frames) {
  std::size_t i = 0;
#if defined(__SSE2__) || defined(_M_X64)
  // Four frames at a time. The eight samples of each side split into their
  // left and right channels without shuffles (a multiply-add by 1 and 0
  // widens the even samples, a shift the odd ones), each channel takes the
  // four frames' gains as they are, and one interleave puts the frames back
  // together.
  const __m128i even = _mm_set1_epi32(1);
  const auto left = [even](__m128i v) { return _mm_cvtepi32_ps(_mm_madd_epi16(v, even)); };
  const auto right = [](__m128i v) { return _mm_cvtepi32_ps(_mm_srai_epi32(v, 16)); };
  for (; i + 4 <= frames; i += 4) {
    const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(outgoing + 2 * i));
    const __m128i n = _mm_loadu_si128(reinterpret_cast<const __m128i*>(incoming + 2 * i));
    const __m128 go = _mm_loadu_ps(gOut + i);
    const __m128 gi = _mm_loadu_ps(gIn + i);
    const __m128 l = _mm_add_ps(_mm_mul_ps(left(o), go), _mm_mul_ps(left(n), gi));
    const __m128 r = _mm_add_ps(_mm_mul_ps(right(o), go), _mm_mul_ps(right(n), gi));
    _mm_storeu_ps(to + 2 * i, _mm_unpacklo_ps(l, r));
    _mm_storeu_ps(to + 2 * i + 4, _mm_unpackhi_ps(l, r));
  }
#endif
  for (; i < frames; ++i) {
    for (std::size_t c = 0; c < 2; ++c) {
      to[2 * i + c] =
          static_cast<float>(outgoing[2 * i + c]) * gOut[i] + static_cast<float>(incoming[2 * i + c]) * gIn[i];
    }
  }
}

}  // namespace

std::shared_ptr<const std::vector<float>> MakeDateMusicGainTable(std::uint64_t crossfade) {
  auto table = std::make_shared<std::vector<float>>(2 * crossfade);
  float* out = table->data();
  float* in = out + crossfade;
  for (std::uint64_t k = 0; k < crossfade; ++k) {
    const auto [gOut, gIn] = DateMusicCrossfadeGains(k, crossfade);
    out[k] = static_cast<float>(gOut / 32768.0);
    in[k] = static_cast<float>(gIn / 32768.0);
  }
  return table;
}

NerithMusicReader::NerithMusicReader(std::shared_ptr<const NerithDatePcm> pcm, NerithMusicLoop loop,
                                     std::shared_ptr<NerithMusicState> state)
    : NerithMusicReader(std::move(pcm), loop, std::move(state), nullptr) {}

NerithMusicReader::NerithMusicReader(std::shared_ptr<const NerithDatePcm> pcm, NerithMusicLoop loop,
                                     std::shared_ptr<NerithMusicState> state,
                                     std::shared_ptr<const std::vector<float>> gains, std::uint64_t start)
    : pcm_(std::move(pcm)), loop_(loop), state_(std::move(state)), gains_(std::move(gains)) {
  frames_ = pcm_ ? PcmFrameCount(*pcm_) : 0;
  if (!IsUsableMusicLoop(loop_, frames_)) loop_ = {};
  if (!state_) state_ = std::make_shared<NerithMusicState>();
  if (!gains_ || gains_->size() != 2 * loop_.crossfade) gains_ = MakeDateMusicGainTable(loop_.crossfade);
  if (start == 0) return;
  // Part way into the file: the run goes on as it would have there. The
  // fade point is behind, so its check in Read never comes: a released
  // reader past it is in the outro, any other inside the crossfade.
  start_ = std::min(start, frames_);
  position_ = start_;
  const bool looping = IsLoopingMusicLoop(loop_);
  const bool released = state_->released.load(std::memory_order_acquire);
  const bool pastFade = looping && position_ >= loop_.end - loop_.crossfade;
  crossfading_ = pastFade && position_ < loop_.end && !released;
  if (pastFade && released) state_->outro.store(true, std::memory_order_release);
  state_->position.store(position_, std::memory_order_release);
  if (position_ >= frames_) state_->ended.store(true, std::memory_order_release);
}

NerithMusicReader::~NerithMusicReader() = default;

std::uint32_t NerithMusicReader::Read(float* out, std::uint32_t frames) {
  const bool looping = IsLoopingMusicLoop(loop_);
  const std::uint64_t a = loop_.start;
  const std::uint64_t b = loop_.end;
  const std::uint64_t x = loop_.crossfade;
  const std::uint64_t fade = b - x;
  const std::size_t c = pcm_ ? pcm_->channels : 0;
  const std::int16_t* s = pcm_ ? pcm_->samples.data() : nullptr;
  std::uint32_t written = 0;
  // Runs of frames between the points where something happens (F, B, N).
  while (written < frames && position_ < frames_) {
    if (looping && position_ == fade) {
      const bool released = state_->released.load(std::memory_order_acquire);
      crossfading_ = !released;
      if (released) state_->outro.store(true, std::memory_order_release);
    }
    const std::uint64_t room = frames - written;
    float* d = out + std::size_t{written} * c;
    if (crossfading_ && position_ >= fade) {
      const auto run = static_cast<std::uint32_t>(std::min(room, b - position_));
      const float* gOut = gains_->data() + (position_ - fade);
      const float* gIn = gOut + x;
      const std::int16_t* outgoing = s + position_ * c;
      const std::int16_t* incoming = s + (position_ - (b - a)) * c;
      if (c == 2) {
        CrossfadeStereo(outgoing, incoming, gOut, gIn, d, run);
      } else {
        for (std::uint32_t i = 0; i < run; ++i) {
          const float go = gOut[i];
          const float gi = gIn[i];
          for (std::size_t ch = 0; ch < c; ++ch) {
            d[i * c + ch] =
                static_cast<float>(outgoing[i * c + ch]) * go + static_cast<float>(incoming[i * c + ch]) * gi;
          }
        }
      }
      position_ += run;
      delivered_ += run;
      written += run;
      if (position_ == b) {
        position_ = a;
        crossfading_ = false;
        state_->seams.fetch_add(1, std::memory_order_acq_rel);
      }
      continue;
    }
    const std::uint64_t stop = looping && position_ < fade ? fade : frames_;
    const auto run = static_cast<std::uint32_t>(std::min(room, stop - position_));
    const std::int16_t* from = s + position_ * c;
    const std::size_t count = std::size_t{run} * c;
    Convert(from, d, count);
    position_ += run;
    delivered_ += run;
    written += run;
  }
  state_->position.store(position_, std::memory_order_release);
  if (position_ >= frames_) state_->ended.store(true, std::memory_order_release);
  return written;
}

bool NerithMusicReader::Seek(std::uint64_t frame) {
  delivered_ = frame;
  const bool looping = IsLoopingMusicLoop(loop_);
  // A reader that started past B plays on to the end of the file.
  const std::uint64_t target = start_ + frame;
  if (looping && target >= loop_.end && start_ < loop_.end) {
    position_ = loop_.start + (target - loop_.start) % (loop_.end - loop_.start);
  } else {
    position_ = std::min(target, frames_);
  }
  const std::uint64_t fade = loop_.end - loop_.crossfade;
  crossfading_ = looping && position_ >= fade && position_ < loop_.end &&
                 !state_->released.load(std::memory_order_acquire);
  state_->position.store(position_, std::memory_order_release);
  return position_ < frames_;
}

std::shared_ptr<const audio::Media> NerithMusicMedia(std::shared_ptr<const NerithDatePcm> pcm, NerithMusicLoop loop,
                                                     std::shared_ptr<NerithMusicState> state, std::uint64_t start) {
  if (!pcm || pcm->channels == 0 || pcm->sampleRate == 0 || pcm->samples.empty()) return nullptr;
  const std::uint64_t frames = PcmFrameCount(*pcm);
  if (!IsUsableMusicLoop(loop, frames)) loop = {};
  const std::uint64_t length = IsLoopingMusicLoop(loop) ? kEndlessMusicFrames : frames - std::min(start, frames);
  const std::uint32_t channels = pcm->channels;
  const std::uint32_t rate = pcm->sampleRate;
  // The gains are made once here, on the caller's thread, not per opening.
  auto gains = MakeDateMusicGainTable(loop.crossfade);
  return audio::MakeGeneratedMedia(
      channels, rate, length,
      [pcm = std::move(pcm), loop, state = std::move(state), gains = std::move(gains),
       start]() -> std::unique_ptr<audio::MediaReader> {
        return std::make_unique<NerithMusicReader>(pcm, loop, state, gains, start);
      },
      0);
}

}  // namespace hv::game

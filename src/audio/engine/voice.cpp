/*
 * Keeps the clock and play position of one sounding voice and supplies helpers for decoding tone
 * settings, folding channels to stereo and searching a node's parents. SetPlayRegion fixes the
 * region, loop points and loop count, which SeekTo leaves alone and the two length queries read
 * back with the current position. Positions count source frames, while the length queries divide
 * by the playback rate to answer in output frames.
 */
#include "audio/engine/voice.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "audio/banks/channel_mask.h"

namespace hv::audio {
namespace {

constexpr float kHalfPower = 0.70710677f;

template <class T>
T ReadAt(std::span<const std::uint8_t> block, std::size_t at) {
  T value{};
  // Fields sit at unaligned offsets such as 21 and 33, so the bytes are copied rather than read
  // through a cast pointer. A field that runs past the block's end reads as zero.
  if (at + sizeof(T) <= block.size()) std::memcpy(&value, block.data() + at, sizeof(T));
  return value;
}

// A level in decibels as the tone uses it: not finite reads as 0 dB, and at
// most +96 dB, so the gain stays finite (above about +770 dB it would be
// infinite, and a NaN or infinite sample silences every bus it reaches).
float ToneLevelDb(float db) { return std::isfinite(db) ? std::min(db, 96.0f) : 0.0f; }

}  // namespace

float ToneParams::Duration() const {
  return durationMode == 0 ? fixedSeconds : attack + decay + sustain + release;
}

ToneParams ReadToneParams(std::span<const std::uint8_t> block) {
  ToneParams p;
  p.gainDb = ToneLevelDb(ReadAt<float>(block, 0));
  p.startHz = ReadAt<float>(block, 4);
  p.stopHz = ReadAt<float>(block, 8);
  p.randomMin = ReadAt<float>(block, 12);
  p.randomMax = ReadAt<float>(block, 16);
  p.sweep = ReadAt<std::uint8_t>(block, 20) != 0;
  p.sweepKind = ReadAt<std::uint32_t>(block, 21);
  p.waveKind = ReadAt<std::uint32_t>(block, 33);
  p.durationMode = ReadAt<std::uint32_t>(block, 37);
  p.fixedSeconds = ReadAt<float>(block, 41);
  p.attack = ReadAt<float>(block, 45);
  p.decay = ReadAt<float>(block, 49);
  p.sustain = ReadAt<float>(block, 53);
  p.sustainLevel = ToneLevelDb(ReadAt<float>(block, 57));
  p.release = ReadAt<float>(block, 61);
  return p;
}

Voice::Voice() : leftInput(kResamplerInputFrames, 0.0f), rightInput(kResamplerInputFrames, 0.0f) {
  for (Ramp* fade : {&playFade, &stopFade, &pauseFade}) fade->Start(1.0f, 0, 0.0f, 4, false, false);
}

void Voice::MarkEnding(std::uint64_t time) {
  // The first call wins: later ones cannot move the end. An end before the start is raised to the
  // start frame.
  if (ending) return;
  ending = true;
  endFrame = std::max(time, startFrame);
}

void Voice::DelayStart(std::uint64_t frames) {
  startFrame += frames;
  // A play fade that has a length shifts with the start, keeping its offset from the voice's first
  // frame.
  if (playFade.length != 0) playFade.startFrame += frames;
}

void Voice::SetPlayRegion(std::uint64_t start, std::uint64_t end, std::int32_t loops) {
  const std::uint64_t frames = mediaFrames;
  regionStart = std::min(start, frames);
  // An end below the start gives an empty region, and neither bound passes the media's length.
  regionEnd = std::min(std::max(end, regionStart), frames);
  // Counts the passes still to come after the current one: 3 becomes 2, 1 becomes 0, and 0 becomes
  // -1, which means endless. A negative request plays once.
  loopsLeft = loops == 0 ? -1 : (loops > 0 ? loops - 1 : 0);
  mediaLoop = false;
  if (media && loops != 1 && media->Wave().hasLoop) {
    // The wave's loop is cut to the region, so a loop of 200 to 800 in a region of 300 to 700
    // becomes 300 to 700. If nothing is left, mediaLoop stays false.
    loopStart = std::clamp<std::uint64_t>(media->Wave().loopStart, regionStart, regionEnd);
    loopEnd = std::clamp<std::uint64_t>(media->Wave().loopEnd, loopStart, regionEnd);
    mediaLoop = loopEnd > loopStart;
  }
  position = regionStart;
  if (position != 0 && reader) reader->Seek(position);
}

void Voice::SeekTo(std::uint64_t frame, std::uint64_t now) {
  position = frame;
  if (isVirtual) {
    // Virtual time is counted from virtualSince, so it must restart at the moment of the seek.
    virtualSince = now;
    virtualMarkersTo = 0;
  }
  if (reader) reader->Seek(position);
  inputFrames = 1;
  readPosition = 1.0;
  sourceExhausted = false;
}

std::uint64_t Voice::RemainingFrames() const {
  std::uint64_t remaining = 0;
  if (source != SourceKind::Media) {
    remaining = generatorLength > generatorPosition ? generatorLength - generatorPosition : 0;
  } else if (reader) {
    const std::uint64_t end = loopsLeft != 0 && mediaLoop ? loopEnd : regionEnd;
    // A position at or past the end counts as a whole region still to play.
    remaining = end > position ? end - position : regionEnd - regionStart;
  }
  return static_cast<std::uint64_t>(static_cast<double>(remaining) / std::max(0.01, playbackRate));
}

std::uint64_t Voice::VirtualElapsed(std::uint64_t now) const {
  std::uint64_t until = now;
  // While paused, time stops at the end of the pause fade. A voice that turned virtual after that
  // point has zero elapsed time, hence the inner max.
  if (paused) until = std::min(now, std::max(virtualSince, PausedClock()));
  return until > virtualSince ? until - virtualSince : 0;
}

std::uint64_t Voice::PausedClock() const {
  return pauseFade.length == 0 ? pausedAt : pauseFade.startFrame + pauseFade.length;
}

std::uint64_t Voice::FramesToEnd() const {
  // An endless loop (-1) has no end to measure, so it gets the same answer as a last pass (0).
  if (loopsLeft <= 0) return RemainingFrames();
  double frames = 0.0;
  const auto passes = static_cast<double>(loopsLeft);
  if (source != SourceKind::Media) {
    const std::uint64_t rest = generatorLength > generatorPosition ? generatorLength - generatorPosition : 0;
    frames = static_cast<double>(rest) + passes * static_cast<double>(generatorLength);
  } else if (reader) {
    // To the loop's end, the passes left from its start, then on to the
    // region's end after the last pass.
    const std::uint64_t s = mediaLoop ? loopStart : regionStart;
    const std::uint64_t e = mediaLoop ? loopEnd : regionEnd;
    // With region 0 to 1000, loop 200 to 800, position 500 and two passes left, this gives 300 +
    // 1200 + 200 = 1700 frames.
    frames = static_cast<double>(e > position ? e - position : 0) + passes * static_cast<double>(e - s) +
             static_cast<double>(regionEnd - e);
  }
  const double out = frames / std::max(0.01, playbackRate);
  // The bound is tested before the cast, because converting a double too large for the integer
  // type is undefined.
  return out < static_cast<double>(kMaxFrameSpan) ? static_cast<std::uint64_t>(out) : kMaxFrameSpan;
}

void DownmixGains(std::uint32_t count, std::uint32_t mask, std::array<float, 8>& left, std::array<float, 8>& right) {
  left.fill(0.0f);
  right.fill(0.0f);
  if (count == 1) {
    left[0] = right[0] = mask == 8 ? 0.5f : kHalfPower;
    return;
  }
  // A mask whose bit count disagrees with the channel count cannot place the channels, so the
  // default layout for that count replaces it.
  if (static_cast<std::uint32_t>(std::popcount(mask)) != count) mask = ChannelMaskForCount(count);
  const std::uint32_t channels = std::min<std::uint32_t>(count, 8);
  std::uint32_t j = 0;
  // Channels follow the mask's bits from lowest to highest. Mask 0x3F with six channels gives left
  // gains 1, 0, 0.707, 0.5, 0.707, 0. Channels past the eighth get no gain.
  for (std::uint32_t bit = 0; bit < 18 && j < channels; ++bit) {
    const std::uint32_t speaker = 1u << bit;
    if (!(mask & speaker)) continue;
    float l = 0.5f;
    float r = 0.5f;
    switch (speaker) {
      case 0x1:
      case 0x40:
        l = 1.0f, r = 0.0f;
        break;
      case 0x2:
      case 0x80:
        l = 0.0f, r = 1.0f;
        break;
      case 0x4:
        l = r = kHalfPower;
        break;
      case 0x10:
      case 0x200:
        l = kHalfPower, r = 0.0f;
        break;
      case 0x20:
      case 0x400:
        l = 0.0f, r = kHalfPower;
        break;
      default:
        break;  // LFE, back centre and the rest: half to each side
    }
    left[j] = l;
    right[j] = r;
    ++j;
  }
}

// Expects a single speaker bit; a combined mask, or a speaker without a slot such as LFE (8),
// gives -1.
int SpeakerSlot(std::uint32_t speakerBit) {
  switch (speakerBit) {
    case 1:
      return 0;
    case 2:
      return 1;
    case 4:
      return 2;
    case 16:
      return 3;
    case 32:
      return 4;
    case 512:
      return 5;
    case 1024:
      return 6;
    default:
      return -1;
  }
}

bool IsInNodeChain(const NodeInfo* node, std::uint32_t id) {
  // The node itself counts as part of its chain. The limit of 64 nodes ends the walk even if the
  // parent links form a cycle.
  for (int walked = 0; node && walked < 64; ++walked, node = node->parent)
    if (node->id == id) return true;
  return false;
}

}  // namespace hv::audio

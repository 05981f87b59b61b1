/*
 * Passes the stereo signal of chosen events from the render thread to the game thread, one block
 * at a time. BeginBlock freezes the event sets, AddFrame mixes voices into the two sample buffers,
 * and EndBlock pushes them into the ring if AddFrame accepted a frame; PopBlock takes them out on
 * the other side. The calls must keep that order, since AddFrame relies on the frame count,
 * snapshots and cleared buffers that BeginBlock leaves.
 */
#include "audio/engine/controller_capture.h"

#include <algorithm>

namespace hv::audio {

void ControllerCapture::Store(std::array<std::atomic<std::uint32_t>, kEvents>& set,
                              std::span<const std::uint32_t> ids) {
  for (std::size_t k = 0; k < kEvents; ++k) set[k].store(k < ids.size() ? ids[k] : 0, std::memory_order_relaxed);
}

bool ControllerCapture::Contains(const std::array<std::uint32_t, kEvents>& set, std::uint32_t id) {
  return std::find(set.begin(), set.end(), id) != set.end();
}

void ControllerCapture::SetSpeakerEvent(std::uint32_t id) { Store(speakerEvents_, std::span(&id, 1)); }

void ControllerCapture::SetSpeakerEvents(std::span<const std::uint32_t> ids) { Store(speakerEvents_, ids); }

void ControllerCapture::SetHapticEvents(std::span<const std::uint32_t> ids) { Store(hapticEvents_, ids); }

bool ControllerCapture::PopBlock(ControllerPcmBlock& out) {
  const std::uint64_t r = readIndex_.load(std::memory_order_relaxed);
  const std::uint64_t w = writeIndex_.load(std::memory_order_acquire);
  if (r == w) return false;
  out = ring_[r % kRingBlocks];
  readIndex_.store(r + 1, std::memory_order_release);
  return true;
}

void ControllerCapture::BeginBlock(std::uint32_t frames) {
  // An oversized block becomes one of 0 frames: the snapshots stay empty, AddFrame refuses each
  // frame and EndBlock pushes nothing.
  frames_ = frames <= kMaxFrames ? frames : 0;
  hasEvents_ = false;
  // Voices test these plain copies, so a set changed by the game mid-block takes effect at the
  // next block.
  for (std::size_t k = 0; k < kEvents; ++k) {
    speakerSnapshot_[k] = frames_ ? speakerEvents_[k].load(std::memory_order_relaxed) : 0;
    hapticSnapshot_[k] = frames_ ? hapticEvents_[k].load(std::memory_order_relaxed) : 0;
    hasEvents_ = hasEvents_ || speakerSnapshot_[k] != 0 || hapticSnapshot_[k] != 0;
  }
  hasData_ = false;
  if (hasEvents_) {
    std::fill_n(speakerSamples_.begin(), 2 * frames_, 0.0f);
    std::fill_n(hapticSamples_.begin(), 2 * frames_, 0.0f);
  }
}

void ControllerCapture::EndBlock() {
  if (hasData_) PushBlock(speakerSamples_.data(), frames_, hapticSamples_.data());
}

bool ControllerCapture::Captures(std::uint32_t event) const {
  // Empty entries hold 0, so without the first test id 0 would match a set with a free entry.
  return event != 0 && (Contains(speakerSnapshot_, event) || Contains(hapticSnapshot_, event));
}

void ControllerCapture::AddFrame(std::uint32_t event, std::uint32_t frame, float left, float right) {
  if (event == 0 || frame >= frames_) return;
  float factor = 1.0f;
  // The speaker set is tested first, so an event in both sets reaches the haptics at full level. A
  // left sample of 0.5 adds 0.5 there, but 0.175 for a haptic-only event.
  if (Contains(speakerSnapshot_, event)) {
    speakerSamples_[2 * frame] += left;
    speakerSamples_[2 * frame + 1] += right;
  } else if (Contains(hapticSnapshot_, event)) {
    factor = kHapticOnlyLevel;
  } else {
    return;
  }
  hapticSamples_[2 * frame] += left * factor;
  hapticSamples_[2 * frame + 1] += right * factor;
  hasData_ = true;
}

bool ControllerCapture::PushBlock(const float* speaker, std::uint32_t frames, const float* haptics) {
  if (!speaker || frames == 0 || frames > kMaxFrames) return false;
  const std::uint64_t w = writeIndex_.load(std::memory_order_relaxed);
  const std::uint64_t r = readIndex_.load(std::memory_order_acquire);
  // The indices count up without wrapping, so their difference is the number of waiting blocks.
  // With w = 11 and r = 3 all 8 slots are taken, and slot 11 % 8 = 3 still holds the oldest unread
  // block; the new block is dropped.
  if (w - r >= kRingBlocks) {
    overruns_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  ControllerPcmBlock& slot = ring_[w % kRingBlocks];
  slot.frames = frames;
  std::copy_n(speaker, 2 * frames, slot.speaker.begin());
  std::copy_n(haptics ? haptics : speaker, 2 * frames, slot.haptics.begin());
  writeIndex_.store(w + 1, std::memory_order_release);
  return true;
}

}  // namespace hv::audio

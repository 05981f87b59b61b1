// The controller capture: the game names up to sixteen sound events whose
// sounds also play on the controller's speaker (and drive its haptics), and up
// to sixteen whose sounds drive only the haptics. While a block renders, the
// voices of those events add their final stereo signal to two capture
// buffers; a block in which one of them sounded goes to the game thread
// through a ring of eight ControllerPcmBlock records.
//
// Threads: the Set* calls, PopBlock and Overruns on the game thread; the rest
// on the render thread. The ring is single-producer, single-consumer and
// lock-free: the render thread writes only the write index, the game thread
// only the read index; each publishes its index with a release store after
// touching the slot and reads the other's with an acquire load. A slot belongs
// to the game thread between its push and its pop. The event entries are
// atomics; a set written while a block starts can mix old and new entries for
// that one block.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

namespace hv::audio {

// One finished block, copied whole between the engine and the game side.
struct ControllerPcmBlock {
  std::uint32_t frames = 0;  // valid frames, 1 to 256
  // frames x 2 interleaved samples (left, right); the rest is stale.
  std::array<float, 512> speaker{};
  std::array<float, 512> haptics{};
};
static_assert(sizeof(ControllerPcmBlock) == 4100);
static_assert(offsetof(ControllerPcmBlock, speaker) == 4);
static_assert(offsetof(ControllerPcmBlock, haptics) == 2052);

class ControllerCapture {
 public:
  static constexpr std::size_t kEvents = 16;
  static constexpr std::uint32_t kMaxFrames = 256;
  static constexpr std::uint64_t kRingBlocks = 8;
  // The level at which a haptic-only event's sounds reach the haptics.
  static constexpr float kHapticOnlyLevel = 0.35f;

  // Game thread. The speaker events become `id` and fifteen empty entries.
  void SetSpeakerEvent(std::uint32_t id);
  // Entry k = ids[k] for k below the list's size and 16, else 0 (empty).
  void SetSpeakerEvents(std::span<const std::uint32_t> ids);
  void SetHapticEvents(std::span<const std::uint32_t> ids);
  // Takes the oldest finished block; false when none is waiting.
  bool PopBlock(ControllerPcmBlock& out);
  // Blocks dropped because the ring was full.
  std::uint32_t Overruns() const { return overruns_.load(std::memory_order_relaxed); }

  // Render thread. BeginBlock takes the event sets for the block of `frames`
  // frames (nothing is captured in a block longer than 256 frames).
  void BeginBlock(std::uint32_t frames);
  // Hands the block over when a captured voice sounded in it.
  void EndBlock();
  // Whether any event id is in this block's sets.
  bool HasEvents() const { return hasEvents_; }
  // Whether `event` is in this block's speaker or haptic set.
  bool Captures(std::uint32_t event) const;
  // Adds one frame of a voice of `event` at `frame` of the block: to both
  // buffers for a speaker event, to the haptics at 0.35 for a haptic event.
  void AddFrame(std::uint32_t event, std::uint32_t frame, float left, float right);
  // Copies `frames` stereo frames into the next ring slot (the haptics from
  // `speaker` when `haptics` is null). False when refused (no samples, frames
  // not 1 to 256) or the ring is full (counted as an overrun).
  bool PushBlock(const float* speaker, std::uint32_t frames, const float* haptics);

 private:
  static void Store(std::array<std::atomic<std::uint32_t>, kEvents>& set, std::span<const std::uint32_t> ids);
  static bool Contains(const std::array<std::uint32_t, kEvents>& set, std::uint32_t id);

  std::array<std::atomic<std::uint32_t>, kEvents> speakerEvents_{};
  std::array<std::uint32_t, kEvents> speakerSnapshot_{};
  std::array<std::atomic<std::uint32_t>, kEvents> hapticEvents_{};
  std::array<std::uint32_t, kEvents> hapticSnapshot_{};
  std::uint32_t frames_ = 0;
  bool hasData_ = false;
  bool hasEvents_ = false;
  std::array<float, 2 * kMaxFrames> speakerSamples_{};
  std::array<float, 2 * kMaxFrames> hapticSamples_{};
  std::array<ControllerPcmBlock, kRingBlocks> ring_{};
  // On lines of their own: the two threads write them in turn.
  alignas(64) std::atomic<std::uint64_t> writeIndex_{0};
  alignas(64) std::atomic<std::uint64_t> readIndex_{0};
  std::atomic<std::uint32_t> overruns_{0};
};

}  // namespace hv::audio

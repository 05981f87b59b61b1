// The interface of a bus effect and the factory that makes one from an effect
// object of the banks (a share set or a custom effect), which names a plug-in
// by id and carries that plug-in's parameters as a little-endian byte block.
//
// Audio is 32-bit float, one buffer per channel, processed in place at 48000
// frames per second in blocks of at most 256 frames. An effect mixes its own
// dry signal (scaled by its dry level) with its wet signal, so a bus needs no
// separate dry path.
//
// Parameter blocks: a parameter is a 32-bit float or unsigned integer at a
// fixed, possibly unaligned, byte offset, or a single byte. A read whose bytes
// do not all lie inside the block gives 0; a short block is not an error.
//
// Threads: effects have no locks. They are made during the engine's set-up and
// afterwards used only by the audio render thread; each belongs to one bus.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace hv::audio {

struct FxObject;

class Effect {
 public:
  virtual ~Effect() = default;

  // Processes `frames` frames of the two buffers in place.
  virtual void Process(float* left, float* right, std::uint32_t frames) = 0;
  // The same with the eight output channel buffers of a 6- or 8-channel
  // master bus; by default only the two buffers, the eight are left as they are.
  virtual void ProcessMultichannel(float* left, float* right, float* channels[8], std::uint32_t frames) {
    (void)channels;
    Process(left, right, frames);
  }
  // How long, in seconds, the effect can still sound after its input fell
  // silent; fixed at creation.
  virtual float TailSeconds() const = 0;
  // Clears every stored signal (delay lines, filter states, envelopes) and
  // keeps the parameters, so that the next call starts from silence.
  virtual void Reset() = 0;
  // Makes the effect give its wet signal only (used on aux buses).
  virtual void MuteDry() {}
  virtual bool IsRoomVerb() const { return false; }
  virtual bool WantsStereoSend() const { return false; }
  virtual bool IsMatrixReverb() const { return false; }
  // Per-frame detector levels (non-negative, at least one per frame) for the
  // next processing call only; the pointer must stay valid until that call.
  virtual void SetPeakInput(const float* levels) { (void)levels; }

 protected:
  Effect() = default;
  Effect(const Effect&) = default;
  Effect& operator=(const Effect&) = default;
};

// The plug-ins the engine implements itself, by plug-in id.
enum class EffectPlugin : std::uint32_t {
  None = 0,
  PeakLimiter = 0x006E0003,
  MatrixReverb = 0x00730003,
  RoomVerb = 0x00760003,
  StereoDelay = 0x00870003,
};

// The plug-in of an id; None for every id that is not exactly one of the four.
EffectPlugin EffectPluginOf(std::uint32_t pluginId);

// A new effect for the effect object's plug-in, set up once from its
// parameter block; empty for a plug-in the engine does not implement, and
// empty when the effect's buffers cannot be allocated. Nothing is reported.
std::unique_ptr<Effect> CreateEffect(const FxObject& object);

// The effect of a plug-in made from a bare parameter block; the same as
// CreateEffect for an effect object of that plug-in.
std::unique_ptr<Effect> CreateEffect(EffectPlugin plugin, std::span<const std::uint8_t> block);

// Parameter reads from a plug-in's block at a byte offset: 0 unless every byte
// of the value lies inside the block.
float ParamF32(std::span<const std::uint8_t> block, std::size_t offset);
std::uint32_t ParamU32(std::span<const std::uint8_t> block, std::size_t offset);
std::uint8_t ParamU8(std::span<const std::uint8_t> block, std::size_t offset);

// ParamF32 for the effects' set-up: a NaN or infinite value reads as 0, like
// a missing one, so that it never reaches a coefficient.
float ParamFinite(std::span<const std::uint8_t> block, std::size_t offset);

// ParamFinite for a level in dB, at most +144 dB: far above that 10^(dB / 20)
// overflows to infinity, and an infinite gain turns even silence into NaN
// (0 x infinity). Low levels are kept; their gains fall to 0 at worst.
inline constexpr float kMaxLevelDb = 144.0f;
float ParamDb(std::span<const std::uint8_t> block, std::size_t offset);

// Every buffer size comes from a bank parameter: no delay, look-ahead or
// pre-delay time is longer than this, and NaN or negative times count as 0.
inline constexpr float kMaxBufferSeconds = 10.0f;
float LimitBufferSeconds(float seconds);
float LimitBufferMs(float ms);

// The lowest feedback t of a reverb line's one-pole low-pass
// o = (1 - t) g x + t o' for a line of gain g per pass whose high frequencies
// decay 1 / ratio times more slowly than the low ones (a ratio below 1). A
// negative t lifts the high frequencies (gain g (1 - t) / (1 + t) at
// Nyquist); short reverb times can ask for more than 1 there, and the network
// then grows without bound. The limit keeps the Nyquist gain at or below
// g^ratio, with the ratio taken between 0.01 and 1, and t at or above -0.999.
// The usual small values of t never reach it, so it acts on extreme settings
// only.
double LeastLineFeedback(double g, double ratio);

// A delay line of a fixed length with a wrapping index: Step reads the value
// stored one length ago and stores the new one. A line of length 0 (absent)
// gives its input back unchanged.
class DelayLine {
 public:
  DelayLine() = default;
  explicit DelayLine(std::uint32_t length) : buffer_(length, 0.0f) {}
  std::uint32_t Length() const { return static_cast<std::uint32_t>(buffer_.size()); }
  float Step(float in) {
    if (buffer_.empty()) return in;
    const float out = buffer_[index_];
    buffer_[index_] = in;
    if (++index_ == buffer_.size()) index_ = 0;
    return out;
  }
  // The value stored one length ago, without moving.
  float Front() const { return buffer_[index_]; }
  // Stores at the index and moves on.
  void Push(float in) {
    buffer_[index_] = in;
    if (++index_ == buffer_.size()) index_ = 0;
  }
  void Clear() {
    std::fill(buffer_.begin(), buffer_.end(), 0.0f);
    index_ = 0;
  }

 private:
  std::vector<float> buffer_;
  std::uint32_t index_ = 0;
};

}  // namespace hv::audio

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

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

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
// parameter block; empty for a plug-in the engine does not implement. Nothing
// is reported. The four plug-ins are recognised, but none is made yet: each
// gives an empty result until its implementation exists.
std::unique_ptr<Effect> CreateEffect(const FxObject& object);

// Parameter reads from a plug-in's block at a byte offset: 0 unless every byte
// of the value lies inside the block.
float ParamF32(std::span<const std::uint8_t> block, std::size_t offset);
std::uint32_t ParamU32(std::span<const std::uint8_t> block, std::size_t offset);
std::uint8_t ParamU8(std::span<const std::uint8_t> block, std::size_t offset);

}  // namespace hv::audio

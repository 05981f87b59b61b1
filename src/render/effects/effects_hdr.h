// The effects' HDR switch: whether the scene renderer's post chain is HDR,
// handed over by frame rendering every frame and read by the effects pass
// while it records. Process-wide, like the lens-flare switches beside it.
#pragma once

#include <atomic>

namespace hv {

inline std::atomic<bool>& EffectsHdrSwitch() {
  static std::atomic<bool> hdr{false};
  return hdr;
}
inline void SetEffectsHdr(bool hdr) { EffectsHdrSwitch().exchange(hdr); }
inline bool EffectsHdr() { return EffectsHdrSwitch().load(); }

}  // namespace hv

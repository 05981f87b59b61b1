// The five process-wide lens-flare settings: the graphics-settings
// application sets the first four whenever the graphics settings apply, the
// scene renderer sets the unquantised switch every frame, and the lens-flare
// evaluation reads each once per evaluation. Stores are atomic exchanges and
// loads atomic, so the setters may run at any time from any thread; no order
// between the values is relied on.
#pragma once

#include <atomic>
#include <cstdint>

namespace hv::vfx {

struct FlareSettings {
  bool enhanced = false;  // the renderer runs its enhanced look
  std::int32_t style = 0;
  float ghostScale = 0.0f;  // ghosts are drawn only above 0
  float intensity = 1.0f;   // nothing is drawn at 0 or below
  float ghostIntensity = 1.0f;
  bool unquantisedSwitch = false;  // the renderer's HDR post chain

  // Flares are drawn at full precision: with the enhanced look when its
  // style is 1, otherwise when the renderer's switch says so.
  bool Unquantised() const { return enhanced ? style == 1 : unquantisedSwitch; }
};

namespace detail {
inline std::atomic<bool> flareEnhanced{false};
inline std::atomic<std::int32_t> flareStyle{0};
inline std::atomic<float> flareGhostScale{0.0f};
inline std::atomic<float> flareIntensity{1.0f};
inline std::atomic<float> flareGhostIntensity{1.0f};
inline std::atomic<bool> flareUnquantised{false};
}  // namespace detail

inline void SetFlareEnhanced(bool on) { detail::flareEnhanced.exchange(on); }
inline void SetFlareStyle(std::int32_t style) { detail::flareStyle.exchange(style); }
inline void SetFlareGhostScale(float scale) { detail::flareGhostScale.exchange(scale); }
// The intensity first, then the ghosts' intensity.
inline void SetFlareIntensity(float intensity, float ghostIntensity) {
  detail::flareIntensity.exchange(intensity);
  detail::flareGhostIntensity.exchange(ghostIntensity);
}
inline void SetFlareUnquantised(bool on) { detail::flareUnquantised.exchange(on); }

// Each value loaded once.
inline FlareSettings LoadFlareSettings() {
  FlareSettings s;
  s.enhanced = detail::flareEnhanced.load();
  s.style = detail::flareStyle.load();
  s.ghostScale = detail::flareGhostScale.load();
  s.intensity = detail::flareIntensity.load();
  s.ghostIntensity = detail::flareGhostIntensity.load();
  s.unquantisedSwitch = detail::flareUnquantised.load();
  return s;
}

}  // namespace hv::vfx

// The photo panel's settings: what photo mode starts with and what its rows
// hold (lens, roll, speed, depth of field, focus, aperture, exposure, the
// photo-look switches, aspect, grid, resolution, filter, body and
// flashlight). The panel's drawing belongs to the developer UI; this is its
// state, which the frame loop, the lens step and the photo crop read.
//
// Main thread only.
#pragma once

#include <cstdint>

namespace hv {

struct PhotoSettings {
  float focalLength = 35.0f;      // millimetres, one of the standard lengths
  std::int32_t roll = 0;          // whole degrees, -90..90
  std::int32_t speed = 1;         // 0 slow, 1 normal, 2 fast
  std::uint8_t depthOfField = 0;  // 1: on
  std::int32_t focus = 0;         // 0 automatic, 1..14 a fixed distance
  std::int32_t aperture = 0;      // 0 none, 1..8 f/1.4 .. f/16
  std::int32_t exposure = 6;      // half stops; 6 is neutral
  // The photo-look switches.
  std::uint8_t bloom = 0;
  std::uint8_t distortion = 0;
  std::uint8_t filmGrain = 0;
  std::uint8_t grading = 0;
  std::uint8_t vignette = 0;
  std::int32_t aspect = 0;      // 0 the image's own, 1 "2.39:1", 2 "1.85:1", 3 "4:3", 4 "3:2", 5 "1:1"
  std::int32_t grid = 0;        // 0 off, 1..3
  std::int32_t resolution = 0;  // 1: 4K, else native
  std::int32_t filter = 0;
  std::uint8_t bodyShown = 1;
  std::uint8_t flashlight = 1;  // the player's flashlight lights the photo
  bool operator==(const PhotoSettings&) const = default;
};

// The free camera's speed scale of a speed choice: 0.35, 1.0 or 2.5.
float PhotoSpeedScale(std::int32_t speed);

class PhotoPanel {
 public:
  // Photo mode starts with `start`: the focal length snapped to the nearest
  // standard length, the roll clamped to -90..90, every choice clamped to
  // its range. The first call after a reset also makes them the defaults.
  void Begin(const PhotoSettings& start);
  // Back to the defaults of the panel's first Begin.
  void ResetToDefaults() { settings = defaults_; }
  // Forgets the defaults: the next Begin makes new ones.
  void Reset() { hasDefaults_ = false; }

  PhotoSettings settings;
  bool shown = true;  // the panel is drawn (H toggles it)

  const PhotoSettings& defaults() const { return defaults_; }

 private:
  PhotoSettings defaults_;
  bool hasDefaults_ = false;
};

}  // namespace hv

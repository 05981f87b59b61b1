// The photo mode's camera and framing: standard focal lengths, conversions
// between focal length and vertical field of view for a camera frame of a
// given height, aspect-ratio presets, the crop that frames a preset inside the
// rendered image, and the pixel size of a saved photo. Pure functions.
#pragma once

#include <cstdint>

namespace hv {

// Standard focal lengths in millimetres, index 0..11.
inline constexpr float kStandardFocalLengths[12] = {8, 10, 12, 14, 16, 18, 21, 24, 28, 35, 50, 70};

// The focal length of clamp(index, 0, 11).
float StandardFocalLength(std::int32_t index);

// The index of the nearest standard focal length; a tie keeps the shorter
// one, and NaN gives 0.
std::int32_t NearestStandardFocalIndex(float focalLength);

// Vertical field of view in degrees; 0 unless both arguments are above 0.
float FieldOfViewFromFocal(float focalLength, float frameHeight);

// Focal length for a vertical field of view in degrees; 0 unless the angle
// lies strictly between 0 and 180 and the frame height is above 0.
float FocalFromFieldOfView(float fieldOfView, float frameHeight);

// The aspect of preset 1..5 (2.39, 1.85, 4:3, 1.5, 1.0; the index is read as
// 8 bits), the image's own aspect for any other.
float PhotoAspectRatio(std::int32_t preset, float imageAspect);

// A crop in normalised image coordinates, origin at the top left.
struct CropRect {
  float x = 0.0f;
  float y = 0.0f;
  float width = 1.0f;
  float height = 1.0f;
  bool operator==(const CropRect&) const = default;
};

// The largest centred crop of an image of `imageAspect` that has
// `wantedAspect`; the full image unless both are above 0.
CropRect LetterboxRect(float imageAspect, float wantedAspect);

struct PhotoSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhotoSize&) const = default;
};

// The photo's size: the preset's crop of the rendered size, scaled so its
// longer side is 3840 pixels with `fourK`. (0, 0) for an empty size.
PhotoSize PhotoOutputSize(std::uint32_t width, std::uint32_t height, std::int32_t preset, bool fourK);

}  // namespace hv

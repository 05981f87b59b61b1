/*
 * Works out the numbers behind a photo's framing, with no state between calls. The two
 * field-of-view functions are inverses of each other for a given frame height. PhotoOutputSize
 * chains the rest: preset to aspect, aspect to a normalised crop, crop to whole pixels.
 */
#include "app/loop/photo_framing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace hv {

float StandardFocalLength(std::int32_t index) { return kStandardFocalLengths[std::clamp(index, 0, 11)]; }

std::int32_t NearestStandardFocalIndex(float focalLength) {
  std::int32_t best = 0;
  for (std::int32_t i = 1; i < 12; ++i) {
    // The strict comparison keeps the earlier entry on a tie: 11 mm is 1 away from both 10 and 12
    // and stays at index 1.
    if (std::fabs(kStandardFocalLengths[i] - focalLength) < std::fabs(kStandardFocalLengths[best] - focalLength)) {
      best = i;
    }
  }
  return best;
}

float FieldOfViewFromFocal(float focalLength, float frameHeight) {
  // Written as negated comparisons so that NaN fails them too and gives 0.
  if (!(focalLength > 0.0f) || !(frameHeight > 0.0f)) return 0.0f;
  // A 24 mm high frame at 12 mm gives 2 * atan(1), which is 90 degrees.
  return static_cast<float>(2.0 * std::atan(frameHeight / (2.0 * focalLength)) * 180.0 / std::numbers::pi);
}

float FocalFromFieldOfView(float fieldOfView, float frameHeight) {
  if (!(fieldOfView > 0.0f && fieldOfView < 180.0f) || !(frameHeight > 0.0f)) return 0.0f;
  return static_cast<float>((frameHeight * 0.5) / std::tan(fieldOfView * std::numbers::pi / 360.0));
}

float PhotoAspectRatio(std::int32_t preset, float imageAspect) {
  // The cast keeps the low 8 bits, so 257 selects preset 1, while -1 becomes 255 and takes the
  // image's aspect.
  switch (static_cast<std::uint8_t>(preset)) {
    case 1:
      return 2.39f;
    case 2:
      return 1.85f;
    case 3:
      return 4.0f / 3.0f;
    case 4:
      return 1.5f;
    case 5:
      return 1.0f;
    default:
      return imageAspect;
  }
}

CropRect LetterboxRect(float a, float b) {
  if (!(a > 0.0f) || !(b > 0.0f)) return {};
  // An image wider than wanted loses its sides: 16:9 cropped to 4:3 keeps 0.75 of the width and
  // starts at x = 0.125.
  if (a > b) return {(1.0f - b / a) / 2.0f, 0.0f, b / a, 1.0f};
  return {0.0f, (1.0f - a / b) / 2.0f, 1.0f, a / b};
}

PhotoSize PhotoOutputSize(std::uint32_t width, std::uint32_t height, std::int32_t preset, bool fourK) {
  if (width == 0 || height == 0) return {};
  const float a = static_cast<float>(width) / static_cast<float>(height);
  const CropRect crop = LetterboxRect(a, PhotoAspectRatio(preset, a));
  const float cw = static_cast<float>(width) * crop.width;
  const float ch = static_cast<float>(height) * crop.height;
  const float longer = std::max(cw, ch);
  if (!(longer > 0.0f)) return {};
  // 1920x1080 with preset 5 crops to 1080x1080; fourK then scales both sides by 3840 / 1080.
  const float scale = fourK ? 3840.0f / longer : 1.0f;
  return {static_cast<std::uint32_t>(std::lround(cw * scale)), static_cast<std::uint32_t>(std::lround(ch * scale))};
}

}  // namespace hv

/*
 * Measures brightness, flatness and difference on packed RGBA bytes, four per pixel and row after
 * row, leaving alpha out of each measure. Pictures come from raw RGB bytes or a decoded PNG, and
 * both routes fill the same three fields that the measures read.
 */
#include "support/formats/screenshot_picture.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "formats/image/image_decode.h"
#include "support/common/scratch.h"

namespace hv::test {

// Does no bounds check, so x and y must lie inside the picture. With a width of 10, pixel (2, 1)
// starts at byte (1 * 10 + 2) * 4 = 48.
int ScreenshotPicture::Level(int x, int y) const {
  const std::size_t at = (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4;
  return rgba[at] + rgba[at + 1] + rgba[at + 2];
}

double ScreenshotPicture::Mean() const {
  double sum = 0.0;
  for (std::size_t i = 0; i + 4 <= rgba.size(); i += 4) sum += rgba[i] + rgba[i + 1] + rgba[i + 2];
  // Three channels were summed per pixel, so the divisor is pixels times 3, not the byte count.
  return rgba.empty() ? 0.0 : sum / static_cast<double>(rgba.size() / 4 * 3);
}

double ScreenshotPicture::Mean(int x0, int y0, int x1, int y1) const {
  double sum = 0.0;
  int n = 0;
  for (int y = std::max(y0, 0); y < std::min(y1, static_cast<int>(height)); ++y)
    for (int x = std::max(x0, 0); x < std::min(x1, static_cast<int>(width)); ++x, ++n) sum += Level(x, y);
  // Clipping can leave no pixel at all, which gives 0 rather than a division by zero.
  return n != 0 ? sum / n : 0.0;
}

bool ScreenshotPicture::Flat() const {
  // Starts at the second pixel, so a picture of one pixel or none counts as flat.
  for (std::size_t i = 4; i + 4 <= rgba.size(); i += 4)
    if (!std::equal(rgba.begin(), rgba.begin() + 3, rgba.begin() + static_cast<std::ptrdiff_t>(i))) return false;
  return true;
}

double MeanDifference(const ScreenshotPicture& a, const ScreenshotPicture& b) {
  if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size() || a.rgba.empty()) return 255.0;
  double sum = 0.0;
  for (std::size_t i = 0; i < a.rgba.size(); ++i) {
    if (i % 4 != 3) sum += std::abs(int{a.rgba[i]} - int{b.rgba[i]});
  }
  return sum / static_cast<double>(a.rgba.size() / 4 * 3);
}

ScreenshotPicture PictureFromRgb(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgb) {
  ScreenshotPicture picture;
  picture.width = width;
  picture.height = height;
  picture.rgba.reserve(rgb.size() / 3 * 4);
  // An incomplete triple at the end of rgb is dropped.
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
    picture.rgba.insert(picture.rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
  }
  return picture;
}

std::optional<ScreenshotPicture> ReadScreenshot(const std::filesystem::path& path) {
  const std::string png = ReadFileText(path);
  MipLevels levels;
  ScreenshotPicture picture;
  std::string error;
  const EncodedImage image{reinterpret_cast<const std::uint8_t*>(png.data()), png.size()};
  if (png.empty() || !image.Decode(false, kMaxImageDimension, levels, picture.width, picture.height, error))
    return std::nullopt;
  picture.rgba = std::move(levels[0]);
  return picture;
}

}  // namespace hv::test

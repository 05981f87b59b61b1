#pragma once
// A program run's screenshot (PNG) read back as 8-bit RGBA, with the few
// measures the program-run tests take of it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace hv::test {

struct ScreenshotPicture {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;

  // Red + green + blue of a pixel, 0 to 765.
  int Level(int x, int y) const;
  // The mean of the red, green and blue levels over the picture, 0 to 255.
  double Mean() const;
  // The mean level (0 to 765) over [x0, x1) x [y0, y1), clipped to the picture.
  double Mean(int x0, int y0, int x1, int y1) const;
  // Every pixel has the first one's colour.
  bool Flat() const;
};

// The mean absolute difference of two pictures over their red, green and
// blue channels (0 to 255); 255 when their sizes differ or they are empty.
double MeanDifference(const ScreenshotPicture& a, const ScreenshotPicture& b);

// An opaque picture of `width` x `height` pixels from their R, G, B bytes
// (rows top to bottom), as a window read from the X server gives them.
ScreenshotPicture PictureFromRgb(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgb);

// The PNG at `path`; none when it is missing or does not decode.
std::optional<ScreenshotPicture> ReadScreenshot(const std::filesystem::path& path);

}  // namespace hv::test

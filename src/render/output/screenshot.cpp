#include "render/output/screenshot.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <system_error>

#include <glm/gtc/packing.hpp>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace hv {

std::optional<gpu::Rect2D> CropPixels(const glm::vec4& crop, std::uint32_t width, std::uint32_t height) {
  for (int i = 0; i < 4; ++i) {
    if (!std::isfinite(crop[i])) return std::nullopt;
  }
  // Edges in pixels, cut to the image; doubles keep every 32-bit side exact.
  const auto edge = [](double part, std::uint32_t side) {
    return std::clamp(std::round(part * static_cast<double>(side)), 0.0, static_cast<double>(side));
  };
  const double x0 = edge(crop.x, width);
  const double y0 = edge(crop.y, height);
  const double x1 = edge(static_cast<double>(crop.x) + static_cast<double>(crop.z), width);
  const double y1 = edge(static_cast<double>(crop.y) + static_cast<double>(crop.w), height);
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  return gpu::Rect2D{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::uint32_t>(x1 - x0),
                    static_cast<std::uint32_t>(y1 - y0)};
}

std::vector<std::uint8_t> ScreenshotRgb(std::span<const std::uint8_t> pixels, gpu::Format format,
                                        std::uint32_t width, std::uint32_t height, const gpu::Rect2D& rect) {
  std::uint64_t texel = 0;
  if (format == gpu::Format::R8G8B8A8_UNORM) texel = 4;
  if (format == gpu::Format::R16G16B16A16_SFLOAT) texel = 8;
  if (texel == 0 || rect.x < 0 || rect.y < 0 || rect.width == 0 || rect.height == 0) return {};
  const auto x = static_cast<std::uint64_t>(rect.x);
  const auto y = static_cast<std::uint64_t>(rect.y);
  if (x + rect.width > width || y + rect.height > height) return {};
  if (pixels.size() < texel * width * height) return {};
  std::vector<std::uint8_t> out;
  out.reserve(std::uint64_t{rect.width} * rect.height * 3);
  for (std::uint32_t row = 0; row < rect.height; ++row) {
    const std::uint8_t* p = pixels.data() + ((y + row) * width + x) * texel;
    for (std::uint32_t col = 0; col < rect.width; ++col, p += texel) {
      for (int c = 0; c < 3; ++c) {
        if (texel == 4) {
          out.push_back(p[c]);
        } else {
          const auto half = static_cast<std::uint16_t>(p[2 * c] | (p[2 * c + 1] << 8));
          const float v = glm::unpackHalf1x16(half);
          // NaN reads as black.
          const float unit = v > 0.0f ? std::min(v, 1.0f) : 0.0f;
          out.push_back(static_cast<std::uint8_t>(std::lround(unit * 255.0f)));
        }
      }
    }
  }
  return out;
}

std::vector<std::uint8_t> EncodeRgbPng(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgb) {
  if (width == 0 || height == 0 || width > 0x7FFFFFFFu / 3 || height > 0x7FFFFFFFu) return {};
  if (rgb.size() != std::uint64_t{width} * height * 3) return {};
  std::vector<std::uint8_t> png;
  const auto append = [](void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
  };
  if (stbi_write_png_to_func(append, &png, static_cast<int>(width), static_cast<int>(height), 3, rgb.data(),
                             static_cast<int>(width * 3)) == 0) {
    return {};
  }
  return png;
}

bool WritePngFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, std::string& error) {
  std::filesystem::path temporary = path;
  temporary += ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) {
      error = "the file cannot be made";
      return false;
    }
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (out.fail()) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      error = "the file could not be written whole";
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temporary, path, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    error = ec.message();
    return false;
  }
  return true;
}

}  // namespace hv

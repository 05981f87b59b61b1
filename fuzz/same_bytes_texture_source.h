// A texture source for the fuzz targets that answers every path code with
// the same bytes, so one input serves as a texture's main file and as every
// one of its part files.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "formats/texture/ftex.h"

namespace hv::fuzz {

class SameBytesTextureSource final : public TextureSource {
 public:
  explicit SameBytesTextureSource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::optional<std::vector<std::uint8_t>> Read(std::uint64_t) const override { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace hv::fuzz

// The game's texture archive (texture.qar) as the source of textures.
// Header-only: code that uses it links the archive library it already holds
// the archive from.
#pragma once

#include "formats/texture/ftex.h"
#include "vfs/qar_archive.h"

namespace hv {

class QarTextureSource final : public TextureSource {
 public:
  // The archive must outlive this source.
  explicit QarTextureSource(const QarArchive& archive) : archive_(&archive) {}
  // Without an archive (a file system that has none) the source holds no
  // textures: every read answers nothing.
  explicit QarTextureSource(const QarArchive* archive) : archive_(archive) {}
  std::optional<std::vector<std::uint8_t>> Read(std::uint64_t pathCode) const override {
    if (archive_ == nullptr) return std::nullopt;
    return archive_->Read(pathCode);
  }

 private:
  const QarArchive* archive_;
};

}  // namespace hv

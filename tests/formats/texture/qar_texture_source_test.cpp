// Textures read from a real QAR archive image and through the file system's
// override interface.
#include <gtest/gtest.h>

#include "formats/pathcode/path_code.h"
#include "formats/texture/qar_texture_source.h"
#include "support/formats/ftex_writer.h"
#include "support/vfs/archive_writers.h"
#include "support/vfs/fake_overrides.h"
#include "vfs/archive_source.h"

namespace hv {
namespace {

// BC1 packs each 4 by 4 block of pixels into 8 bytes, so the 8 by 8 mip needs four blocks, 32
// bytes, and the 4 by 4 mip needs one block, 8 bytes. The number after each mip is the part that
// holds it: mip 0 goes to part 1, mip 1 to the main file.
TEST(QarTextureSource, LoadsATextureWithPartsFromTheArchive) {
  test::FtexDesc desc;
  desc.format = kFtexBc1;
  desc.width = 8;
  desc.height = 8;
  desc.mipCount = 2;
  desc.flags = kFtexChunked;
  desc.mips = {{std::vector<std::uint8_t>(32, 0x11), 1}, {std::vector<std::uint8_t>(8, 0x22), 0}};
  const test::FtexFiles files = test::WriteFtex(desc);
  test::QarWriter qar;
  qar.Add(PathCode64("/Assets/qorv/tex/wall.ftex"), files.main);
  qar.Add(PathCode64("/Assets/qorv/tex/wall.1.ftexs"), files.parts.at(1));
  std::string error;
  const auto archive = QarArchive::Open(ArchiveSource::FromMemory(qar.Build(), "texture.qar"), &error);
  ASSERT_NE(archive, nullptr) << error;

  const QarTextureSource source(*archive);
  test::FakeOverrides mods;
  FtexTexture t;
  ASSERT_TRUE(LoadFtexTexture(source, &mods, "/Assets/qorv/tex/wall", t));
  EXPECT_EQ(t.mips[0], std::vector<std::uint8_t>(32, 0x11));
  EXPECT_EQ(t.mips[1], std::vector<std::uint8_t>(8, 0x22));
  EXPECT_EQ(mods.Asked(), 1);  // the main file only; its parts come from the archive

  // The archive holds no logo, so these bytes can only have come from the override.
  mods.Set("/Assets/qorv/ui/logo.ftex", files.main);
  EXPECT_EQ(ReadArchiveFile(source, &mods, "/Assets/qorv/ui/logo.ftex"), files.main);
  EXPECT_FALSE(ReadArchiveFile(source, &mods, "/Assets/qorv/ui/none.ftex").has_value());
}

TEST(QarTextureSource, WithoutAnArchiveOnlyTheModsFilesAreRead) {
  // The cast gives the null pointer its type, so the pointer constructor is chosen; the test above
  // passes an archive by reference.
  const QarTextureSource source(static_cast<const QarArchive*>(nullptr));
  EXPECT_FALSE(source.Read(PathCode64("/Assets/qorv/tex/wall.ftex")).has_value());
  test::FakeOverrides mods;
  // Three bytes are no texture: ReadArchiveFile hands back what it finds without decoding it.
  const std::vector<std::uint8_t> bytes = {1, 2, 3};
  mods.Set("/Assets/qorv/ui/logo.ftex", bytes);
  EXPECT_EQ(ReadArchiveFile(source, &mods, "/Assets/qorv/ui/logo.ftex"), bytes);
  EXPECT_FALSE(ReadArchiveFile(source, &mods, "/Assets/qorv/ui/none.ftex").has_value());
}

}  // namespace
}  // namespace hv

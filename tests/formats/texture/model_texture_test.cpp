// A model's material names its textures by path; the texture reader finds
// them in the archive by the path code of their ".ftex" file.
#include <gtest/gtest.h>

#include "formats/model/fmdl.h"
#include "formats/texture/ftex.h"
#include "support/formats/fmdl_writer.h"
#include "support/formats/ftex_writer.h"

namespace hv {
namespace {

TEST(ModelTextures, MaterialPathsLoadTheirTextures) {
  test::FmdlWriter w;
  const std::vector<std::pair<std::string, std::uint16_t>> textures = {
      {"Base_Tex_SRGB", w.AddTexture("body_bsm.tga", "/Assets/qorv/chara/tex/")},
      {"NormalMap_Tex_NRM", w.AddTexture("body_nrm.v2.tga", "/Assets/qorv/chara/tex/")},
  };
  w.AddMaterial("body", 0, textures, {});
  FmdlModel model;
  ASSERT_TRUE(FmdlReader::Read(w.Write().bytes, "/Assets/qorv/chara/body.fmdl", model));
  const FmdlMaterial& mat = model.materials.at(0);
  ASSERT_EQ(mat.baseTexture, "/Assets/qorv/chara/tex/body_bsm");
  ASSERT_EQ(mat.normalTexture, "/Assets/qorv/chara/tex/body_nrm.v2");

  test::FtexDesc desc;
  desc.mips = {{std::vector<std::uint8_t>(64, 7), 0}};
  test::MemoryTextureArchive archive;
  archive.Put("/Assets/qorv/chara/tex/body_bsm.ftex", test::WriteFtex(desc).main);
  archive.Put("/Assets/qorv/chara/tex/body_nrm.ftex", test::WriteFtex(desc).main);
  FtexTexture base, normal;
  EXPECT_TRUE(LoadFtexTexture(archive, nullptr, mat.baseTexture, base));
  // The last dot of the file name was dropped by the model; the texture
  // reader drops everything from the first one.
  EXPECT_TRUE(LoadFtexTexture(archive, nullptr, mat.normalTexture, normal));
  EXPECT_EQ(archive.Reads("/Assets/qorv/chara/tex/body_nrm.ftex"), 1);
}

}  // namespace
}  // namespace hv

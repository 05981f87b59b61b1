// The Museum's previews: the frame's photo from the hallway's puzzle data,
// flattened models, picture sizes from texture headers, fitting and drawing
// a preview into a box. Files come from fake mod overrides of an empty file
// system; draws are read back from the UI draw list.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "formats/model/mesh_data.h"
#include "formats/texture/ftex.h"
#include "formats/texture/qar_texture_source.h"
#include "game/ui/archive_previews.h"
#include "game/ui_assets/ui_assets.h"
#include "game/ui_assets/ui_assets_world.h"
#include "render/textures/texture_manager.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/formats/ftex_writer.h"
#include "support/vfs/archive_writers.h"
#include "support/vfs/fake_overrides.h"
#include "support/vfs/synthetic_frame_photo.h"
#include "support/vfs/synthetic_game.h"
#include "ui/draw/ui_draw_list.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

using Row = PcSettingsSource::Row;

constexpr char kPieceDir[] = "/Assets/qorv/test/frame/";
constexpr char kPieceA[] = "/Assets/qorv/test/frame/frame.fmdl";
constexpr char kPieceB[] = "/Assets/qorv/test/frame/piece1.fmdl";
// Used for the entries that must be left out of the photo, so this model turning up in a log line
// or a mesh would show that the name filter let one through.
constexpr char kPieceC[] = "/Assets/qorv/test/frame/piece3.fmdl";

// Resources over an empty file system, where a test sees just the files it has set itself. Handles
// come from maps, with 0 for an unknown path, and each texture request is recorded in order so
// that tests can also check what was not asked for.
class FakeResources : public PreviewResources {
 public:
  // The test and the file system share one overrides object, so files set after construction are
  // found as well.
  FakeResources() { vfs.SetOverrides(overrides); }
  Vfs* Files() override { return &vfs; }
  std::uint32_t Texture(std::string_view path) override {
    textureAsks.emplace_back(path);
    const auto it = textures.find(std::string(path));
    return it != textures.end() ? it->second : 0;
  }
  std::uint32_t Preview(std::string_view path) override {
    const auto it = previews.find(std::string(path));
    return it != previews.end() ? it->second : 0;
  }
  const ui::BitmapFont* Font(int) override { return nullptr; }
  ui::PromptGlyphSource* Glyphs() override { return nullptr; }
  const PromptFamily* GlyphStyle() override { return nullptr; }

  std::shared_ptr<test::FakeOverrides> overrides = std::make_shared<test::FakeOverrides>();
  Vfs vfs;
  std::map<std::string, std::uint32_t> textures;
  std::map<std::string, std::uint32_t> previews;
  std::vector<std::string> textureAsks;
};

// The part shared by all frame pieces. What follows it decides: 001_0000, 002_0000 and 003_frame
// are pieces, 003_0000 is not.
const std::string kFramePrefix = "hv14_hallway_nazo|qorvsb_labl001_mapc";

// The hallway package: the frame turned a quarter about z and moved, a piece
// beside it, a name that is not a piece, and a file that is no data set.
void AddHallway(FakeResources& r) {
  // Sine and cosine of 45 degrees. The rotation is a quaternion with w last, so {0, 0, s, s} turns
  // by 90 degrees about z and {0, 0, 0, 1} not at all.
  const float s = 0.70710678f;
  const std::vector<test::FramePhotoModel> models = {
      {kFramePrefix + "003_frame", kPieceA, {1, 2, 3, 0}, {0, 0, s, s}},
      {kFramePrefix + "003_0000", kPieceC, {0, 0, 0, 0}, {0, 0, 0, 1}},
      {kFramePrefix + "001_0000", kPieceB, {4, 2, 3, 0}, {0, 0, 0, 1}},
      {"hv14_hallway_nazo|other_mapc001_0000", kPieceC, {0, 0, 0, 0}, {0, 0, 0, 1}},
  };
  test::FpkWriter fpk("fpd");
  // The unreadable file goes in first, to show that it does not keep the real data set after it
  // from being used.
  fpk.Add("/Assets/qorv/level/promotion/hv_2014/hallway/broken.zelk2", test::ToBytes("not a data set"));
  fpk.Add("/Assets/qorv/level/promotion/hv_2014/hallway/hv14_hallway.zelk2", test::FramePhotoDataSet(models));
  r.overrides->Set(std::string(kHallwayPackage), fpk.Build());
  // The numbers are two opposite corners of a quad, followed by its texture without extension: the
  // frame spans (0, 0) to (2, 1) and the piece (-1, 0) to (1, 3). An empty texture leads to image
  // 0.
  r.overrides->Set(kPieceA, test::QuadModel(0, 0, 2, 1, std::string(kPieceDir) + "frame_tex"));
  r.overrides->Set(kPieceB, test::QuadModel(-1, 0, 1, 3, ""));
  r.overrides->Set(kPieceC, test::QuadModel(0, 0, 1, 1, ""));
}

// Counts lines, not occurrences: a line that holds the part twice adds 1.
int Count(const std::vector<std::string>& lines, std::string_view part) {
  int n = 0;
  for (const std::string& l : lines) n += l.find(part) != std::string::npos ? 1 : 0;
  return n;
}

TEST(ArchivePreviews, FramePhotoReadsTheHallwayOnceAndSeesThePiecesInTheFramesCoordinates) {
  FakeResources r;
  AddHallway(r);
  // The model names its texture without an extension and the request adds ".ftex", so the handle
  // has to be registered under the full name.
  r.textures[std::string(kPieceDir) + "frame_tex.ftex"] = 41;
  test::LogCapture log;
  ArchivePreviews previews;
  const ModelPreview& first = previews.Model(r, "complete");
  const ModelPreview& second = previews.Model(r, "complete");
  // The same address means that the second call was answered from the cache, and the read count
  // confirms that the package was opened once.
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(previews.HallwayReads(), 1);
  const std::vector<std::string> lines = log.Texts();
  EXPECT_EQ(Count(lines, "archive: frame piece " + kFramePrefix + "003_frame (" + kPieceA + ")"), 1);
  EXPECT_EQ(Count(lines, "archive: frame piece " + kFramePrefix + "001_0000 (" + kPieceB + ")"), 1);
  // The total over all piece lines rules out the two entries that are not pieces, beyond the two
  // lines checked by name.
  EXPECT_EQ(Count(lines, "archive: frame piece"), 2);
  EXPECT_EQ(Count(lines, "archive: the frame's photo, 2 pieces"), 1);

  ASSERT_EQ(first.meshes.size(), 2u);
  EXPECT_EQ(first.meshes[0].image, 41u);
  EXPECT_EQ(first.meshes[1].image, 0u);
  // The frame is seen in its own coordinates: its quad is unchanged.
  ASSERT_EQ(first.meshes[0].positions.size(), 4u);
  EXPECT_NEAR(first.meshes[0].positions[2].x, 2.0f, 1e-5f);
  EXPECT_NEAR(first.meshes[0].positions[2].y, 1.0f, 1e-5f);
  // The piece at (4, 2, 3) is 3 along world x from the frame at (1, 2, 3);
  // the frame is turned a quarter about z, so in its coordinates world
  // (dx, dy) is (dy, -dx): a piece vertex (vx, vy) lands at (vy, -(vx + 3)).
  const float piece[4][2] = {{-1, 0}, {1, 0}, {1, 3}, {-1, 3}};
  ASSERT_EQ(first.meshes[1].positions.size(), 4u);
  // For example, vertex 0 at (-1, 0) lands at (0, -2) and vertex 2 at (1, 3) lands at (3, -4).
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(first.meshes[1].positions[static_cast<std::size_t>(i)].x, piece[i][1], 1e-5f) << i;
    EXPECT_NEAR(first.meshes[1].positions[static_cast<std::size_t>(i)].y, -(piece[i][0] + 3.0f), 1e-5f) << i;
  }
  ASSERT_EQ(first.meshes[1].indices.size(), 6u);
  // Indices count from 0 within their own mesh and do not run on from the mesh before.
  for (const std::uint32_t i : first.meshes[1].indices) EXPECT_LT(i, 4u);
  // The bounds join both meshes: the frame covers (0, 0) to (2, 1) and the turned piece (0, -4) to
  // (3, -2).
  EXPECT_NEAR(first.boundsMin.x, 0.0f, 1e-5f);
  EXPECT_NEAR(first.boundsMin.y, -4.0f, 1e-5f);
  EXPECT_NEAR(first.boundsMax.x, 3.0f, 1e-5f);
  EXPECT_NEAR(first.boundsMax.y, 1.0f, 1e-5f);
}

// The full prefix has to be present, and text in front of it does no harm, as the last case shows.
// Without the part before the bar a name is refused.
TEST(ArchivePreviews, FramePieceNames) {
  const struct {
    std::string name;
    bool piece;
  } cases[] = {
      {kFramePrefix + "003_frame", true},
      {kFramePrefix + "001_0000", true},
      {kFramePrefix + "002_0000", true},
      {kFramePrefix + "003_0000", false},
      {"qorvsb_labl001_mapc001_0000", false},
      {"x|" + kFramePrefix + "002_0000", true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsFramePiece(c.name), c.piece) << c.name;
}

// "complete" is matched exactly, including case. Any other word is taken as a model path, fails to
// load with one log line and does not touch the hallway package.
TEST(ArchivePreviews, OnlyTheExactWordIsTheFramesPhoto) {
  FakeResources r;
  AddHallway(r);
  test::LogCapture log;
  ArchivePreviews previews;
  for (const std::string name : {"Complete", "completed"}) {
    EXPECT_TRUE(previews.Model(r, name).meshes.empty());
    EXPECT_EQ(Count(log.Texts(), "archive: photo piece " + name + " unreadable"), 1) << name;
  }
  EXPECT_EQ(previews.HallwayReads(), 0);
  // A failed model is not tried again.
  previews.Model(r, "Complete");
  EXPECT_EQ(Count(log.Texts(), "archive: photo piece Complete unreadable"), 1);
}

// A missing package gives an empty preview that has no rectangle and draws nothing. The failure is
// remembered too: after three calls that need the photo, the read count is still 1.
TEST(ArchivePreviews, WithoutTheHallwayPackageTheCardHasNoPicture) {
  FakeResources r;
  ArchivePreviews previews;
  test::LogCapture log;
  EXPECT_TRUE(previews.Model(r, "complete").meshes.empty());
  Row row;
  row.model = "complete";
  glm::vec2 a, b;
  EXPECT_FALSE(previews.PreviewRect(r, row, {0, 0}, {100, 100}, a, b));
  ui::UiDrawList list;
  list.BeginFrame({1280, 720});
  EXPECT_FALSE(previews.DrawPreview(list, r, row, {0, 0}, {100, 100}, 1.0f));
  EXPECT_EQ(list.Commands().size(), 0u);
  EXPECT_EQ(previews.HallwayReads(), 1);
}

// A small model for the flattening tests. Its index list holds one triangle forwards and then
// backwards, so a sub-mesh shows by its order which half it took. Material 0 has no texture and
// material 1 has one, and the single mesh record points at material 1.
FmdlModel ThreeVertexModel() {
  FmdlModel m;
  for (const glm::vec3 p : {glm::vec3(1, 2, 3), glm::vec3(4, 5, 6), glm::vec3(-1, 0, 2)}) {
    Vertex v;
    v.position = p;
    v.uv0 = {p.x / 10.0f, p.y / 10.0f};
    m.vertices.push_back(v);
  }
  m.indices = {0, 1, 2, 2, 1, 0};
  FmdlMaterial material;
  material.baseTexture = "/tex/piece";
  m.materials = {FmdlMaterial{}, material};
  FmdlMeshInfo info;
  info.material = 1;
  m.meshes.push_back(info);
  return m;
}

TEST(FlattenModel, PositionsImageAndIndices) {
  FakeResources r;
  r.textures["/tex/piece.ftex"] = 9;
  FmdlModel m = ThreeVertexModel();
  // The turn is applied before the move: vertex (1, 2, 3) becomes (-2, 1, 3) and then (8, 21, 33),
  // of which the flat mesh keeps (8, 21).
  const glm::mat4 t = glm::translate(glm::mat4(1.0f), glm::vec3(10, 20, 30)) *
                      glm::rotate(glm::mat4(1.0f), glm::radians(90.0f), glm::vec3(0, 0, 1));
  PreviewMesh out;
  ASSERT_TRUE(FlattenLoadedModel(m, "m", t, &r, out));
  EXPECT_EQ(out.image, 9u);
  ASSERT_EQ(out.positions.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const glm::vec4 p = t * glm::vec4(m.vertices[i].position, 1.0f);
    EXPECT_NEAR(out.positions[i].x, p.x, 1e-5f);
    EXPECT_NEAR(out.positions[i].y, p.y, 1e-5f);
    EXPECT_EQ(out.texcoords[i], m.vertices[i].uv0);
  }
  // Without sub-meshes the list stands as it is.
  EXPECT_EQ(out.indices, m.indices);

  // Sub-meshes: base vertex + list[first + i].
  m.submeshes = {SubMesh{3, 3, 0}, SubMesh{0, 3, 7}};
  ASSERT_TRUE(FlattenLoadedModel(m, "m", glm::mat4(1.0f), &r, out));
  EXPECT_EQ(out.indices, (std::vector<std::uint32_t>{2, 1, 0, 7, 8, 9}));

  // No mesh record, or one without a texture path: no image.
  m.meshes[0].material = 0;
  ASSERT_TRUE(FlattenLoadedModel(m, "m", glm::mat4(1.0f), &r, out));
  EXPECT_EQ(out.image, 0u);
  m.meshes.clear();
  ASSERT_TRUE(FlattenLoadedModel(m, "m", glm::mat4(1.0f), &r, out));
  EXPECT_EQ(out.image, 0u);
  // Just the two calls whose mesh record led to a texture path asked for one; the two without an
  // image made no request.
  EXPECT_EQ(r.textureAsks, (std::vector<std::string>{"/tex/piece.ftex", "/tex/piece.ftex"}));
}

TEST(FlattenModel, ASubMeshPastTheIndexListIsLeftOutWithOneWarning) {
  FmdlModel m = ThreeVertexModel();
  // The list has 6 indices. {4, 3} would end at 7, and the sum for 0xFFFFFFFF would wrap round to
  // 2 in 32 bits, so a check in that width would let it pass. {3, 3, 1} ends exactly at 6 and
  // stays, giving 3, 2, 1.
  m.submeshes = {SubMesh{0, 3, 0}, SubMesh{4, 3, 0}, SubMesh{0xFFFFFFFFu, 3, 0}, SubMesh{3, 3, 1}};
  test::LogCapture log;
  PreviewMesh out;
  // No resources are passed although the material names a texture: the geometry is flattened all
  // the same.
  ASSERT_TRUE(FlattenLoadedModel(m, "mods/bad.glb", glm::mat4(1.0f), nullptr, out));
  EXPECT_EQ(out.indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 2, 1}));
  // Two sub-meshes are bad, but the model is reported once.
  EXPECT_EQ(Count(log.Lines("warn"), "archive: model mods/bad.glb has a sub-mesh outside its index list"), 1);
  // A model without any vertices has nothing to show and is refused.
  EXPECT_FALSE(FlattenLoadedModel(FmdlModel{}, "empty", glm::mat4(1.0f), nullptr, out));
}

// A texture header with only its size filled in: width in bytes 10 and 11, height in 12 and 13. A
// shorter buffer has no room for both and stays zero.
std::vector<std::uint8_t> Header(std::size_t size, std::uint16_t w, std::uint16_t h) {
  std::vector<std::uint8_t> b(size, 0);
  if (size >= 14) {
    std::memcpy(&b[10], &w, 2);
    std::memcpy(&b[12], &h, 2);
  }
  return b;
}

// The size comes from the .ftex file, whatever extension the row gives. A file shorter than 14
// bytes, a zero width or height, or no file at all falls back to 16 x 9. The 13-byte case is
// filled with 0xFF so that reading it anyway would give a different size.
TEST(ArchivePreviews, PictureSizeFromTheTextureHeader) {
  const struct {
    const char* path;
    std::vector<std::uint8_t> file;
    glm::vec2 size;
  } cases[] = {
      {"/t/short.tga", std::vector<std::uint8_t>(13, 0xFF), {16, 9}},
      {"/t/wide0.ftex", Header(14, 0, 256), {16, 9}},
      {"/t/high0", Header(20, 512, 0), {16, 9}},
      {"/t/good.tga", Header(14, 512, 256), {512, 256}},
      {"/t/missing", {}, {16, 9}},
  };
  FakeResources r;
  for (const auto& c : cases) {
    // An empty buffer in the table stands for a file that does not exist, so it is not set at all.
    if (!c.file.empty()) r.overrides->Set(StripExtension(c.path) + ".ftex", c.file);
  }
  ArchivePreviews previews;
  for (const auto& c : cases) {
    Row row;
    row.texture = c.path;
    EXPECT_EQ(previews.PictureSize(r, row), c.size) << c.path;
    // The count is taken after the first call and must not move on the second: the size is cached,
    // and so is the fallback for a missing or unusable file.
    const int asked = r.overrides->AskedFor(StripExtension(c.path) + ".ftex");
    EXPECT_EQ(previews.PictureSize(r, row), c.size) << c.path;
    EXPECT_EQ(r.overrides->AskedFor(StripExtension(c.path) + ".ftex"), asked) << c.path;
  }
}

// The same photo read from game archives written to a scratch folder and mounted, instead of from
// overrides.
TEST(ArchivePreviews, TheSyntheticGamesFramePhoto) {
  test::ScratchDir dir;
  std::string error;
  ASSERT_TRUE(test::WriteSyntheticGame(test::DefaultSyntheticGame(), dir.path(), &error)) << error;
  FakeResources r;
  ASSERT_TRUE(r.vfs.MountGame(dir.path()));
  test::LogCapture log;
  ArchivePreviews previews;
  const ModelPreview& photo = previews.Model(r, "complete");
  EXPECT_EQ(Count(log.Texts(), "archive: the frame's photo, 3 pieces"), 1);
  ASSERT_EQ(photo.meshes.size(), 3u);
  // Face on: the frame's 0.7 x 0.5 quad spans the bounds.
  EXPECT_NEAR(photo.boundsMax.x - photo.boundsMin.x, 0.7f, 1e-4f);
  EXPECT_NEAR(photo.boundsMax.y - photo.boundsMin.y, 0.5f, 1e-4f);
}

// Over the program's resources: a model preview keeps the UI assets' index
// of its texture, which still names that texture after the model that loaded
// it first (releasable, its only holder) lets it go and another texture is
// created.
class ArchivePreviewsOnUiAssets : public UiAssetsWorld {};

TEST_F(ArchivePreviewsOnUiAssets, ModelPreviewKeepsItsTextureWhenTheModelThatLoadedItLetsItGo) {
  const std::string stem = std::string(kPieceDir) + "piece_tex";
  test::FtexDesc desc;
  desc.mips.push_back({std::vector<std::uint8_t>(4 * 4 * 4, 9), 0});
  overrides->PutTexture(stem, test::WriteFtex(desc));
  overrides->Put(kPieceA, test::QuadModel(0, 0, 2, 1, stem));
  UiAssets assets;
  assets.Init(&vfs, &textures);
  UiAssetsPreviewResources resources(assets, nullptr);

  // Loaded as a model entry loads its material textures.
  const QarTextureSource source(vfs.TextureArchive());
  std::uint8_t found = 0;
  // The counter is raised just around the load, so this texture can be released while those
  // created later are not affected. AddRef then gives the model entry its one reference.
  ++textures.releasableCreations;
  const std::uint32_t loaded = textures.AddRef(textures.Load(source, stem, found));
  --textures.releasableCreations;
  ASSERT_NE(loaded, 0u);

  ArchivePreviews previews;
  const ModelPreview& preview = previews.Model(resources, kPieceA);
  ASSERT_EQ(preview.meshes.size(), 1u);
  EXPECT_EQ(preview.meshes[0].image, loaded);

  // From here on the preview's hold, taken through the UI assets, is all that keeps the texture.
  // Without it the index would be free for the next texture.
  textures.Release(loaded);  // the model entry goes
  const std::vector<std::uint8_t> rgba(2 * 2 * 4, 7);
  const TextureLevel level{2, 2, rgba.data(), rgba.size()};
  const std::uint32_t other = textures.Create("other", gpu::Format::R8G8B8A8_UNORM, std::span(&level, 1));
  ASSERT_NE(other, 0u);
  // A new texture under another index shows that the old one was not handed out again, and the
  // lookup by name below shows that it still belongs to the same picture.
  EXPECT_NE(other, preview.meshes[0].image);
  EXPECT_EQ(textures.Find(stem), preview.meshes[0].image);
}

}  // namespace
}  // namespace hv::game

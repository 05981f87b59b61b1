/*
 * Builds the picture frame and the two halves of its photo as game content and adds them to a
 * SyntheticGame. AddSyntheticFramePhoto is the entry point: it lists the placed models, has
 * FramePhotoDataSet turn that list into entities for the package, then adds a QuadModel and a
 * PlainTexture for each distinct model path. The parts are tied together only by path strings, so
 * a path in the data set, the archive files and the textures must stay the same in all three
 * places.
 */
#include "support/vfs/synthetic_frame_photo.h"

#include <cstring>
#include <utility>

#include "support/formats/fmdl_writer.h"
#include "support/formats/ftex_writer.h"
#include "support/formats/zelk2_writer.h"
#include "support/vfs/archive_writers.h"

namespace hv::test {

namespace {

// Appends the bytes of value as they lie in memory. The argument's type sets the width: a float
// adds four bytes, a std::uint16_t two.
template <class T>
void Put(std::vector<std::uint8_t>& out, T value) {
  const std::size_t at = out.size();
  out.resize(at + sizeof(T));
  std::memcpy(out.data() + at, &value, sizeof(T));
}

constexpr char kFolder[] = "/Assets/qorv/environ/object/qorvsb/label/qorvsb_labl001/scenes/";
constexpr char kTextures[] = "/Assets/qorv/environ/object/qorvsb/label/qorvsb_labl001/sourceimages/";

// A 2 x 2 texture of one colour (stored blue, green, red, alpha).
std::vector<std::uint8_t> PlainTexture(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  FtexDesc d;
  d.format = 0;
  d.width = 2;
  d.height = 2;
  d.mipCount = 1;
  std::vector<std::uint8_t> texels;
  // Four texels of four bytes each fill the single 2 x 2 mip, 16 bytes in all.
  for (int t = 0; t < 4; ++t) texels.insert(texels.end(), {b, g, r, 255});
  d.mips.push_back({std::move(texels)});
  return WriteFtex(d).main;
}

}  // namespace

std::vector<std::uint8_t> QuadModel(float x0, float y0, float x1, float y1, const std::string& texture) {
  FmdlWriter w;
  const std::uint16_t shader = w.AddShader("test_quad", "default");
  std::vector<std::pair<std::string, std::uint16_t>> slots;
  if (!texture.empty()) {
    // Splits the path after its last slash: "/a/b/mapc001" gives the name "mapc001.tga" and the
    // folder "/a/b/". Without a slash, rfind gives npos, npos + 1 wraps to 0, and the whole string
    // becomes the name with an empty folder.
    const std::size_t slash = texture.rfind('/');
    slots.emplace_back("Base_Tex_SRGB", w.AddTexture(texture.substr(slash + 1) + ".tga", texture.substr(0, slash + 1)));
  }
  w.AddMaterial("quad", shader, slots, {});
  std::vector<std::uint8_t> bytes;
  const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  // Halves, where 0x3C00 is 1.0. They pair with corners by index, and v runs against y: the
  // corners at y0 get v 1 and those at y1 get v 0.
  const std::uint16_t uvs[4][2] = {{0, 0x3C00}, {0x3C00, 0x3C00}, {0x3C00, 0}, {0, 0}};
  for (int c = 0; c < 4; ++c) {
    Put(bytes, corners[c][0]);
    Put(bytes, corners[c][1]);
    Put(bytes, 0.0f);
    Put(bytes, uvs[c][0]);
    Put(bytes, uvs[c][1]);
  }
  const std::vector<std::uint16_t> triangles = {0, 1, 2, 0, 2, 3};
  const std::uint16_t region = w.AddRegion(0, {});
  // Position (float3) and the first texture coordinates (half2).
  const std::vector<FmdlElementDesc> elements = {{0, 1, 0}, {8, 7, 12}};
  const std::uint32_t offset = w.AppendToRegion(region, bytes);
  // The stride of 16 is what the loop writes per vertex: three floats (12 bytes) and two halves (4
  // bytes).
  const FmdlStreamDesc stream{static_cast<std::uint8_t>(region), 16, offset, elements};
  FmdlMeshDesc mesh;
  mesh.streamSet = w.AddStreamSet({&stream, 1});
  mesh.vertexCount = 4;
  mesh.firstIndex = w.AppendIndices(triangles);
  mesh.indexCount = 6;
  w.AddMesh(mesh);
  // The upper corner goes first, so callers have to pass x0 <= x1 and y0 <= y1.
  w.SetBounds({x1, y1, 0}, {x0, y0, 0});
  return w.Write().bytes;
}

std::vector<std::uint8_t> FramePhotoDataSet(const std::vector<FramePhotoModel>& models) {
  Zelk2Writer w;
  std::uint64_t address = 0x1000;
  for (const FramePhotoModel& m : models) {
    // Each model takes two addresses, the entity's own and the next one for its transform: 0x1000
    // and 0x1001 for the first model, 0x1010 and 0x1011 for the second. The "transform" reference
    // below has to repeat the address given here.
    Zelk2Entity& tr = w.AddEntity("TransformEntity", address + 1);
    tr.staticProperties.push_back(w.Vectors("transform_translation", {m.at}));
    tr.staticProperties.push_back(w.Vectors("transform_rotation_quat", {m.rotation}));
    tr.staticProperties.push_back(w.Vectors("transform_scale", {{1, 1, 1, 0}}));
    Zelk2Entity& e = w.AddEntity("StaticModel", address);
    e.staticProperties.push_back(w.Strings("name", {m.name}));
    e.staticProperties.push_back(w.Refs("transform", {address + 1}));
    e.staticProperties.push_back(w.Strings("modelFile", {m.model}, 12));
    address += 0x10;
  }
  return w.Write().bytes;
}

void AddSyntheticFramePhoto(SyntheticGame& game) {
  const std::string prefix = kFramePhotoPrefix;
  const std::string frame = std::string(kFolder) + "qorvsb_labl001_mapc003_frame.fmdl";
  const std::string left = std::string(kFolder) + "qorvsb_labl001_mapc001.fmdl";
  const std::string right = std::string(kFolder) + "qorvsb_labl001_mapc002.fmdl";
  // The frame hangs on a wall, turned a quarter about y, 1.5 m up; the two
  // halves of the photo hang in it side by side.
  const std::array<float, 4> facing{0, 0.70710678f, 0, 0.70710678f};
  const std::vector<FramePhotoModel> models = {
      {prefix + "003_frame", frame, {3, 1.5f, 2, 0}, facing},
      {prefix + "001_0000", left, {3, 1.5f, 2, 0}, facing},
      {prefix + "002_0000", right, {3, 1.5f, 2, 0}, facing},
      {prefix + "003_0000", frame, {0, 0, 0, 0}, {0, 0, 0, 1}},
  };
  SyntheticGame::Package package;
  package.path = kFramePhotoPackage;
  package.files.push_back({"/Assets/qorv/level/promotion/hv_2014/hallway/hv14_hallway.zelk2", FramePhotoDataSet(models)});
  game.packages.push_back(std::move(package));
  // All three hang at the same position and rotation, so the quads' own coordinates set them
  // apart: the halves meet at x 0 and together span 0.6 x 0.4, which leaves 0.05 of the 0.7 x 0.5
  // frame showing on every side.
  game.archiveFiles.push_back({frame, QuadModel(-0.35f, -0.25f, 0.35f, 0.25f, std::string(kTextures) + "mapc003_frame")});
  game.archiveFiles.push_back({left, QuadModel(-0.3f, -0.2f, 0.0f, 0.2f, std::string(kTextures) + "mapc001")});
  game.archiveFiles.push_back({right, QuadModel(0.0f, -0.2f, 0.3f, 0.2f, std::string(kTextures) + "mapc002")});
  game.textures.push_back({std::string(kTextures) + "mapc003_frame.ftex", PlainTexture(90, 60, 30)});
  game.textures.push_back({std::string(kTextures) + "mapc001.ftex", PlainTexture(200, 180, 150)});
  game.textures.push_back({std::string(kTextures) + "mapc002.ftex", PlainTexture(150, 170, 200)});
}

}  // namespace hv::test

// Skins mapped to the game skeleton by name; materials and their generated
// textures, with the one-pixel PNG checked against zlib and stb_image.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fmt/format.h>

#include "formats/image/image_decode.h"
#include "formats/texture/ftex.h"
#include "gltf_test_util.h"
#include "mods/modset/overrides.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"

namespace hv::mods {
namespace {

using test::GltfWriter;
using test::LogCapture;

// The reference model of the skin tests: a chain of three bones, in which each parent comes before
// its child and -1 marks the root. Its five vertices differ in number from the three of
// OneTriangle, so a test can tell whose geometry an import returned.
FmdlModel Character() {
  FmdlModel m;
  m.boneNames = {"Root", "Spine", "Head"};
  m.boneParents = {-1, 0, 1};
  m.bonePositions = {glm::vec3(0), glm::vec3(0, 1, 0), glm::vec3(0, 2, 0)};
  m.boneGroups = {{1, {0, 1, 2}}};
  m.groupNames = {"Body", "Hair"};
  m.groups = {{11, -1}, {22, 0}};
  m.streamPositions = {glm::vec3(1, 2, 3)};
  m.vertices.resize(5);  // not taken over
  return m;
}

// A skinned document whose skin lists nodes named `jointNames` ("" for no name).
GltfWriter Skinned(const std::vector<std::string>& jointNames) {
  // Node 0 carries the mesh and the skin, so joint i is node i + 1. {"a", ""} gives the nodes
  // mesh, {"name":"a"} and {}, with joints [1,2]. Names go into the JSON unescaped and must not
  // hold quotes or backslashes.
  GltfWriter w = OneTriangle();
  std::string nodes = R"([{"mesh":0,"skin":0})";
  std::string joints = "[";
  for (std::size_t i = 0; i < jointNames.size(); ++i) {
    nodes += jointNames[i].empty() ? ",{}" : ",{\"name\":\"" + jointNames[i] + "\"}";
    joints += (i ? "," : "") + std::to_string(i + 1);
  }
  w.members["nodes"] = nodes + "]";
  w.members["skins"] = R"([{"joints":)" + joints + "]}]";
  return w;
}

TEST(GltfSkins, JointsMapToBonesOfTheSameNameExactly) {
  const FmdlModel reference = Character();
  LogCapture log;
  GltfImport import("/Assets/qorv/chara/p01.gltf", &reference, "");
  FmdlModel out;
  std::string error;
  ASSERT_TRUE(import.Read(test::ToGltfBytes(Skinned({"Head", "Root", "Spine"}).GltfWithDataUri()), out, error))
      << error;
  // One map per skin, from joint position to bone index: Head is bone 2, Root 0 and Spine 1. The
  // joints are listed out of bone order so that a map by position would fail.
  EXPECT_EQ(import.JointMaps(), (std::vector<std::vector<std::uint32_t>>{{2, 0, 1}}));
  EXPECT_TRUE(log.Lines("warn").empty());
  // The skeleton, the groups and the stream positions come from the reference, while the geometry
  // comes from the glTF.
  EXPECT_EQ(out.boneNames, reference.boneNames);
  EXPECT_EQ(out.groupNames, reference.groupNames);
  EXPECT_EQ(out.boneParents, reference.boneParents);
  EXPECT_EQ(out.streamPositions, reference.streamPositions);
  EXPECT_EQ(out.groups.size(), 2u);
  EXPECT_EQ(out.vertices.size(), 3u);  // the glTF's own, not the reference's

  GltfImport other("/Assets/qorv/chara/p01.gltf", &reference, "");
  FmdlModel out2;
  ASSERT_TRUE(other.Read(test::ToGltfBytes(Skinned({"head", "Spine"}).GltfWithDataUri()), out2, error));
  // Case matters: "head" does not match "Head" and falls back to the root, bone 0, while "Spine"
  // still finds bone 1.
  EXPECT_EQ(other.JointMaps(), (std::vector<std::vector<std::uint32_t>>{{0, 1}}));
}

TEST(GltfSkins, UnmatchedJointsAreNamedUpToEight) {
  const FmdlModel reference = Character();
  struct Case {
    std::vector<std::string> joints;
    std::string line;
  };
  // Ten misses list eight names and then an ellipsis, while exactly eight need none. In the last
  // case Root and Head match, and the joint without a name is reported by its zero-based position
  // in the skin, 3.
  const std::vector<Case> cases = {
      {{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"},
       "mods: /Assets/qorv/chara/p01.gltf: 10 joint(s) have no bone of that name in the original skeleton (weighted "
       "to its root): a, b, c, d, e, f, g, h, ..."},
      {{"a", "b", "c", "d", "e", "f", "g", "h"},
       "mods: /Assets/qorv/chara/p01.gltf: 8 joint(s) have no bone of that name in the original skeleton (weighted "
       "to its root): a, b, c, d, e, f, g, h"},
      {{"Root", "x", "Head", ""},
       "mods: /Assets/qorv/chara/p01.gltf: 2 joint(s) have no bone of that name in the original skeleton (weighted "
       "to its root): x, joint 3"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    const Imported r = Import(Skinned(c.joints).GltfWithDataUri(), "/Assets/qorv/chara/p01.gltf", &reference);
    EXPECT_TRUE(r.ok) << r.error;
    // Comparing the whole list also checks that there is a single warning per import, not one for
    // each joint.
    EXPECT_EQ(log.Lines("warn"), std::vector<std::string>{c.line});
  }
}

TEST(GltfSkins, SkinnedGltfNeedsACharacterAndAPlainOneStillGetsItsSkeleton) {
  const std::string skinned = Skinned({"Root"}).GltfWithDataUri();
  const FmdlModel boneless;
  // A null reference and a model without bones must be refused alike. The cast is needed because
  // the braced list can only deduce one element type, and a bare nullptr has a type of its own.
  for (const FmdlModel* reference : {static_cast<const FmdlModel*>(nullptr), &boneless}) {
    const Imported r = Import(skinned, "/Assets/qorv/x/m.gltf", reference);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "a skinned glTF replaces a game model that has bones (a character); this path has none");
  }
  const FmdlModel reference = Character();
  const Imported plain = Import(OneTriangle().GltfWithDataUri(), "/Assets/qorv/x/m.gltf", &reference);
  ASSERT_TRUE(plain.ok) << plain.error;
  // The reference skeleton is taken over even when the glTF has no skin. Only the submesh flag
  // tells that its vertices carry no weights.
  EXPECT_EQ(plain.model.boneNames, reference.boneNames);
  EXPECT_EQ(plain.model.submeshes[0].skinned, 0);
  // A skin without joints is no skin to refuse.
  GltfWriter empty = OneTriangle();
  empty.members["skins"] = R"([{"joints":[]}])";
  EXPECT_TRUE(Import(empty.GltfWithDataUri()).ok);
}

// ------------------------------------------------------------ materials

std::vector<std::uint8_t> Registered(const std::string& path) {
  // A path that is not registered gives an empty vector, so callers can compare or decode the
  // result without a check of their own.
  const auto bytes = FindOverride(path);
  return bytes ? *bytes : std::vector<std::uint8_t>{};
}

// Decodes a PNG that must be 1 x 1 and returns the RGBA bytes of its first level. Any failure
// gives four zeros, which no test here expects as a pixel, so a broken or absent image fails the
// comparison instead of reading out of bounds.
std::array<std::uint8_t, 4> Pixel(const std::vector<std::uint8_t>& png) {
  EncodedImage image{png.data(), png.size()};
  MipLevels levels;
  std::uint32_t w = 0, h = 0;
  std::string error;
  if (!image.Decode(false, 64, levels, w, h, error) || w != 1 || h != 1 || levels.empty() || levels[0].size() < 4)
    return {0, 0, 0, 0};
  return {levels[0][0], levels[0][1], levels[0][2], levels[0][3]};
}

TEST(GltfPng, OnePixelPngIsByteExactAndDecodes) {
  const std::vector<std::uint8_t> png = OnePixelPng(255, 0, 0, 255);
  // Written out by hand from the PNG and zlib standards.
  const std::vector<std::uint8_t> want = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A,                                // signature
      0x00, 0x00, 0x00, 0x0D, 'I', 'H', 'D', 'R', 0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0,  // IHDR
      0x1F, 0x15, 0xC4, 0x89,                                                          // its CRC
      0x00, 0x00, 0x00, 0x10, 'I', 'D', 'A', 'T', 0x78, 0x01, 0x01, 0x05, 0x00, 0xFA, 0xFF, 0x00, 0xFF, 0x00,
      0x00, 0xFF, 0x05, 0x00, 0x01, 0xFF,  // stored block, Adler-32 0x050001FF
  };
  // 8 bytes of signature, 25 of IHDR, 28 of IDAT and 12 of IEND make 73. The list above stops
  // after 57, before the CRC of IDAT, which the loop below checks.
  ASSERT_EQ(png.size(), 73u);
  ASSERT_GE(png.size(), want.size());
  EXPECT_EQ(std::vector<std::uint8_t>(png.begin(), png.begin() + static_cast<long>(want.size())), want);
  // Every chunk's CRC is zlib's crc32 of its type and data.
  for (std::size_t at = 8; at < png.size();) {
    // A chunk is a big-endian length, a four-byte type, the data and a CRC. The length counts the
    // data alone.
    const std::uint32_t len = png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
    // The CRC covers type and data but not the length field, hence the start at + 4 and the size
    // len + 4.
    const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, png.data() + at + 4, len + 4));
    const std::size_t c = at + 8 + len;
    EXPECT_EQ(crc, static_cast<std::uint32_t>(png[c] << 24 | png[c + 1] << 16 | png[c + 2] << 8 | png[c + 3]));
    // The steps are 8, 33, 61 and 73. The last equals the size, so the loop ends only if the chunk
    // lengths add up exactly.
    at = c + 4;
  }
  // The uncompressed row is a filter byte of 0 followed by RGBA. Adler-32 starts at 1: the low
  // half is 1 + 255 + 255 = 511 (0x01FF), and the high half sums the running values 1, 256, 256,
  // 256 and 511 to 1280 (0x0500).
  const std::uint8_t row[5] = {0, 255, 0, 0, 255};
  EXPECT_EQ(adler32(1, row, 5), 0x050001FFu);
  // IEND has no data, so its CRC depends on the type alone and these 12 bytes are the same in
  // every PNG.
  EXPECT_EQ(std::vector<std::uint8_t>(png.end() - 12, png.end()),
            (std::vector<std::uint8_t>{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}));
  EXPECT_EQ(Pixel(png), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  // Four different values show up swapped channels, which the red pixel could partly hide, and an
  // alpha of 4 shows up premultiplied colour.
  EXPECT_EQ(Pixel(OnePixelPng(1, 2, 3, 4)), (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
  // Pillow, a decoder of its own, reads the same pixel.
  test::ScratchDir dir;
  test::WriteFileBytes(dir / "p.png", OnePixelPng(255, 0, 0, 255));
  test::RunOptions options{dir.path(), "/usr/bin/python3"};
  // The file path is passed as an argument and not pasted into the script, so it needs no Python
  // quoting.
  const test::RunResult run = test::RunProgram(
      {"-c", "import sys; from PIL import Image; im = Image.open(sys.argv[1]); im.load(); "
             "print(im.mode, im.size, im.getpixel((0, 0)))",
       (dir / "p.png").string()},
      options);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "RGBA (1, 1) (255, 0, 0, 255)\n");
}

TEST(GltfMaterials, DefaultAndPlainMaterialsGetColourTextures) {
  const Imported none = Import(OneTriangle().GltfWithDataUri(), "/Assets/qorv/mat/none.gltf");
  ASSERT_TRUE(none.ok) << none.error;
  // A document without materials still gets one, so that its triangles have something to be drawn
  // with.
  ASSERT_EQ(none.model.materials.size(), 1u);
  const FmdlMaterial& d = none.model.materials[0];
  EXPECT_EQ(d.name, "default");
  EXPECT_EQ(d.shader, "zelk_3ddf_blin");
  EXPECT_EQ(d.shaderVariant, "zelk3DDF_Blin");
  ASSERT_EQ(d.textures.size(), 1u);
  // Texture names carry no extension, while the registered file is the same name plus ".png". The
  // "_gltf_" part is fixed: a .glb model gets it too.
  EXPECT_EQ(d.textures[0], (std::pair<std::string, std::string>{"Base_Tex_SRGB", "/Assets/qorv/mat/none_gltf_colour0_srgb"}));
  // The default material lists its grey texture only among the shader textures and leaves
  // baseTexture empty, unlike the materials read from a document below.
  EXPECT_TRUE(d.baseTexture.empty());
  EXPECT_EQ(Pixel(Registered("/Assets/qorv/mat/none_gltf_colour0_srgb.png")),
            (std::array<std::uint8_t, 4>{231, 231, 231, 255}));  // 0.8 in sRGB

  GltfWriter w = OneTriangle();
  // Materials 0 and 1 have no factor and use glTF's default, white. Material 4 has three numbers
  // instead of four and is treated the same way.
  w.members["materials"] =
      R"([{}, {"name":"second"}, {"pbrMetallicRoughness":{"baseColorFactor":[1,0,0,1]}},
          {"pbrMetallicRoughness":{"baseColorFactor":[0.5,0.5,0.5,0.5]}},
          {"pbrMetallicRoughness":{"baseColorFactor":[0,0,0]}}])";
  const Imported r = Import(w.GltfWithDataUri(), "/Assets/qorv/mat/plain.gltf");
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.model.materials.size(), 5u);
  EXPECT_EQ(r.model.materials[0].name, "material0");
  EXPECT_EQ(r.model.materials[1].name, "second");
  const std::string white = "/Assets/qorv/mat/plain_gltf_colour0_srgb";
  // Equal colours share one texture, and numbers go up only for new ones: white is 0, red 1 and
  // half grey 2, although they come from five materials.
  EXPECT_EQ(r.model.materials[0].baseTexture, white);
  EXPECT_EQ(r.model.materials[1].baseTexture, white);
  EXPECT_EQ(r.model.materials[4].baseTexture, white);  // three numbers: ignored
  EXPECT_EQ(r.model.materials[2].baseTexture, "/Assets/qorv/mat/plain_gltf_colour1_srgb");
  EXPECT_EQ(Pixel(Registered(white + ".png")), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
  EXPECT_EQ(Pixel(Registered("/Assets/qorv/mat/plain_gltf_colour1_srgb.png")),
            (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  // The factor is linear and the texture sRGB, so 0.5 becomes 1.055 * 0.5^(1/2.4) - 0.055 =
  // 0.7354, or 188. Alpha is not encoded: 0.5 * 255 rounds to 128.
  EXPECT_EQ(Pixel(Registered("/Assets/qorv/mat/plain_gltf_colour2_srgb.png")),
            (std::array<std::uint8_t, 4>{188, 188, 188, 128}));
}

TEST(GltfMaterials, TexturesOfAModelWithADotInItsNameAreFoundUnderTheirOwnKeys) {
  GltfWriter w = OneTriangle();
  const std::vector<std::uint8_t> imageBytes = OnePixelPng(0, 0, 255, 255);
  const int view = w.AddView(imageBytes);
  w.members["images"] = R"([{"bufferView":)" + std::to_string(view) + R"(}, {"uri":"n.png"}])";
  // The relative uri "n.png" is looked up in the model's folder, where this override supplies it.
  // It must be registered before the import reads the document.
  RegisterOverride("/Assets/qorv/chara/n.png", OnePixelPng(128, 128, 255, 255));
  w.members["textures"] = R"([{"source":0}, {"source":1}])";
  w.members["materials"] = R"([
      {"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}, "normalTexture":{"index":1}},
      {"pbrMetallicRoughness":{"baseColorFactor":[0,1,0,1]}}])";
  // Imports the same document under the given path and returns the base and normal names that are
  // set, in material order: the image, the normal map and then the green colour texture.
  const auto names = [&](const std::string& modelPath) {
    GltfImport import(modelPath, nullptr, "");
    FmdlModel out;
    std::string error;
    EXPECT_TRUE(import.Read(test::ToGltfBytes(w.GltfWithDataUri()), out, error)) << error;
    EXPECT_EQ(out.materials.size(), 2u);
    std::vector<std::string> textures;
    for (const FmdlMaterial& m : out.materials) {
      for (const std::string* t : {&m.baseTexture, &m.normalTexture}) {
        if (!t->empty()) textures.push_back(*t);
      }
    }
    return textures;
  };
  const std::vector<std::string> dotted = names("/Assets/qorv/chara/p01.v2.gltf");
  ASSERT_EQ(dotted.size(), 3u);  // base, normal, colour
  for (const std::string& t : dotted) {
    // What the renderer asks for: the name cut at the file-name part's first dot.
    const std::string asked = ::hv::StripExtension(t) + ".png";
    // Stripping must change nothing. If the model's dot stayed in the name, "p01.v2_..." would be
    // cut to "p01" and all textures of the model would be asked for under one key.
    EXPECT_EQ(asked, t + ".png");
    EXPECT_FALSE(Registered(asked).empty()) << t;
  }
  // An embedded image is registered byte for byte, without being decoded and written again.
  EXPECT_EQ(Registered(::hv::StripExtension(dotted[0]) + ".png"), imageBytes);
  EXPECT_NE(::hv::StripExtension(dotted[0]), ::hv::StripExtension(dotted[1]));
  EXPECT_TRUE(IsColourTexture(dotted[2])) << dotted[2];

  // A model whose name already holds the escape gets names of its own.
  const std::vector<std::string> escaped = names("/Assets/qorv/chara/p01%2ev2.gltf");
  ASSERT_EQ(escaped.size(), 3u);
  // Replacing only the dot would give both models the same keys, and one would then be drawn with
  // the other's textures.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NE(escaped[i], dotted[i]);
}

TEST(GltfMaterials, ImagesAreRegisteredOnceAndAMissingOneFallsBackToTheColour) {
  GltfWriter w = OneTriangle();
  const std::vector<std::uint8_t> imageBytes = OnePixelPng(0, 0, 255, 255);
  const int view = w.AddView(imageBytes);
  w.members["images"] = R"([{"bufferView":)" + std::to_string(view) + R"(}, {"uri":"missing.png"}, {"uri":"n.png"}])";
  RegisterOverride("/Assets/qorv/chara/n.png", OnePixelPng(128, 128, 255, 255));
  // Texture 1 points to an image that cannot be found, and texture 3 has no source at all. Neither
  // may make the import fail.
  w.members["textures"] = R"([{"source":0}, {"source":1}, {"source":2}, {}])";
  w.members["materials"] = R"([
      {"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}, "normalTexture":{"index":2}, "alphaMode":"MASK"},
      {"pbrMetallicRoughness":{"baseColorTexture":{"index":1},"baseColorFactor":[0,1,0,1]}, "doubleSided":true},
      {"pbrMetallicRoughness":{"baseColorTexture":{"index":1}}, "normalTexture":{"index":1}, "alphaMode":"BLEND"},
      {"pbrMetallicRoughness":{"baseColorTexture":{"index":3}}, "extras":{"hv_specular":0, "hv_material_index":3}}])";
  LogCapture log;
  GltfImport import("/Assets/qorv/chara/p01.gltf", nullptr, "");
  FmdlModel out;
  std::string error;
  ASSERT_TRUE(import.Read(test::ToGltfBytes(w.GltfWithDataUri()), out, error)) << error;
  // Image 1 is used three times but reported twice: the base colour of materials 1 and 2 shares
  // one lookup, and the normal map of material 2 is another. A failed lookup is remembered for
  // each kind of use.
  EXPECT_EQ(log.Lines("warn"),
            (std::vector<std::string>{"mods: /Assets/qorv/chara/p01.gltf: image 1 not found, drawn without it",
                                      "mods: /Assets/qorv/chara/p01.gltf: image 1 not found, drawn without it"}));
  ASSERT_EQ(out.materials.size(), 4u);
  const std::string stem = "/Assets/qorv/chara/p01";
  EXPECT_EQ(out.materials[0].baseTexture, stem + "_gltf_image0_srgb");
  // The suffix tells the use: _srgb for base colour, _nrm for normals and _srm for specular. Image
  // 0 therefore appears under two names, here and in material 3.
  EXPECT_EQ(out.materials[0].normalTexture, stem + "_gltf_image2_nrm");
  EXPECT_EQ(Registered(stem + "_gltf_image0_srgb.png"), imageBytes);
  // The number counts all entries made so far, failed lookups included, and not colours alone.
  EXPECT_EQ(out.materials[1].baseTexture, stem + "_gltf_colour3_srgb");  // after two images and one miss
  EXPECT_EQ(out.materials[1].shaderVariant, "zelk3DDF_Blin_NC");
  EXPECT_EQ(out.materials[2].baseTexture, stem + "_gltf_colour4_srgb");  // white, after four entries
  // A missing normal map leaves the name empty. Only the base colour has a factor to fall back to.
  EXPECT_TRUE(out.materials[2].normalTexture.empty());
  EXPECT_EQ(out.materials[3].specularTexture, stem + "_gltf_image0_srm");
  ASSERT_EQ(out.materials[3].parameters.size(), 1u);
  EXPECT_EQ(out.materials[3].parameters[0].first, "MatParamIndex_0");
  // hv_material_index reaches the shader as a vector parameter, with the index in x and zeros in
  // the rest.
  EXPECT_EQ(out.materials[3].parameters[0].second, glm::vec4(3, 0, 0, 0));
  // One flag per material, in material order. BLEND does not count as a mask, so material 2 stays
  // false.
  EXPECT_EQ(import.AlphaMaskFlags(), (std::vector<bool>{true, false, false, false}));
  EXPECT_EQ(import.DoubleSidedFlags(), (std::vector<bool>{false, true, false, false}));
}

// Two models of one folder whose names differ only in their extension
// (lamp.glb and lamp.gltf) keep their own textures: the first keeps the plain
// names, the second gets names of its own, and each keeps its names when it is
// imported again.
TEST(GltfMaterials, ModelsDifferingOnlyInExtensionKeepTheirOwnTextures) {
  struct Case {
    const char* folder;
    bool image;  // base colour from an image, else from the colour factor
    const char* plainName;
  };
  // Each case has a folder of its own, because names taken by one import stay taken for the later
  // ones. In a shared folder the second case would not start fresh.
  const Case cases[] = {{"/Assets/qorv/twins_colour/", false, "lamp_gltf_colour0_srgb"},
                        {"/Assets/qorv/twins_image/", true, "lamp_gltf_image0_srgb"}};
  const auto document = [](bool image, std::uint8_t r, std::uint8_t b) {
    GltfWriter w = OneTriangle();
    if (image) {
      w.members["images"] = R"([{"bufferView":)" + std::to_string(w.AddView(OnePixelPng(r, 0, b, 255))) + "}]";
      w.members["textures"] = R"([{"source":0}])";
      w.members["materials"] = R"([{"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}])";
    } else {
      // Integer division turns 255 into 1 and 0 into 0, so r and b may only be one of these two.
      // Doubled braces are fmt's way to write a literal one.
      w.members["materials"] = fmt::format(R"([{{"pbrMetallicRoughness":{{"baseColorFactor":[{},0,{},1]}}}}])",
                                           r / 255, b / 255);
    }
    return w.GltfWithDataUri();
  };
  const std::array<std::uint8_t, 4> red{255, 0, 0, 255};
  const std::array<std::uint8_t, 4> blue{0, 0, 255, 255};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string glb = std::string(c.folder) + "lamp.glb";
    const std::string gltf = std::string(c.folder) + "lamp.gltf";
    // The order matters: the .glb is imported first and so takes the plain names, and the .gltf
    // has to find others.
    const Imported first = Import(document(c.image, 255, 0), glb);
    const Imported second = Import(document(c.image, 0, 255), gltf);
    ASSERT_TRUE(first.ok) << first.error;
    ASSERT_TRUE(second.ok) << second.error;
    const std::string redName = first.model.materials[0].baseTexture;
    const std::string blueName = second.model.materials[0].baseTexture;
    EXPECT_EQ(redName, std::string(c.folder) + c.plainName);  // the first model keeps the plain name
    EXPECT_NE(blueName, redName);
    EXPECT_EQ(::hv::StripExtension(blueName), blueName);  // no dot for the renderer to cut at
    // The names made to avoid a clash must still pass IsColourTexture when they hold a plain
    // colour, and must not when they hold an image.
    EXPECT_EQ(IsColourTexture(blueName), !c.image) << blueName;
    EXPECT_EQ(Pixel(Registered(redName + ".png")), red);
    EXPECT_EQ(Pixel(Registered(blueName + ".png")), blue);

    // Imported again, in either order, each keeps its one set of names.
    const Imported secondAgain = Import(document(c.image, 0, 255), gltf);
    const Imported firstAgain = Import(document(c.image, 255, 0), glb);
    ASSERT_TRUE(secondAgain.ok && firstAgain.ok);
    EXPECT_EQ(firstAgain.model.materials[0].baseTexture, redName);
    EXPECT_EQ(secondAgain.model.materials[0].baseTexture, blueName);
    // Equal names are not enough: the pixels show that importing again did not put one model's
    // texture under the other's name.
    EXPECT_EQ(Pixel(Registered(redName + ".png")), red);
    EXPECT_EQ(Pixel(Registered(blueName + ".png")), blue);
  }
}

TEST(GltfMaterials, ExtrasNameTheGamesShaderTexturesAndVectors) {
  GltfWriter w = OneTriangle();
  // Textures may be a path or a directory with a stem. The one with an empty stem and the one
  // given as a number are left out.
  w.members["materials"] = R"([
      {"name":"skin","extras":{"shader":"zelk_skin","technique":"Skin_NC",
        "textures":{"Base_Tex_SRGB":"/Assets/qorv/tex/a.ftex","NormalMap_Tex_NRM":{"directory":"/Assets/qorv/tex/","stem":"n"},
                    "Mask_Tex_LIN":{"stem":""},"SpecularMap_Tex":3},
        "vectors":{"Two":[1,2],"Six":[1,2,3,4,5,6],"None":"x"}},
       "pbrMetallicRoughness":{"baseColorFactor":[1,0,0,1]}},
      {"extras":{"shader":""}}])";
  const Imported r = Import(w.GltfWithDataUri(), "/Assets/qorv/chara/ex.gltf");
  ASSERT_TRUE(r.ok) << r.error;
  const FmdlMaterial& m = r.model.materials[0];
  EXPECT_EQ(m.shader, "zelk_skin");
  EXPECT_EQ(m.shaderVariant, "Skin_NC");
  EXPECT_EQ(m.textures, (std::vector<std::pair<std::string, std::string>>{
                            {"Base_Tex_SRGB", "/Assets/qorv/tex/a"}, {"NormalMap_Tex_NRM", "/Assets/qorv/tex/n"}}));
  // The textures named in extras also fill the base and normal slots, so the red factor of this
  // material makes no colour texture.
  EXPECT_EQ(m.baseTexture, "/Assets/qorv/tex/a");
  EXPECT_EQ(m.normalTexture, "/Assets/qorv/tex/n");
  ASSERT_EQ(m.parameters.size(), 3u);
  // Parameters keep the order of the document: Two, Six, None. Short vectors are filled with
  // zeros, long ones cut after four numbers, and a value that is no array gives all zeros.
  EXPECT_EQ(m.parameters[0].second, glm::vec4(1, 2, 0, 0));
  EXPECT_EQ(m.parameters[1].second, glm::vec4(1, 2, 3, 4));
  EXPECT_EQ(m.parameters[2].second, glm::vec4(0));
  EXPECT_EQ(r.model.materials[1].shader, "zelk_3ddf_blin");  // an empty shader counts as none
}

TEST(GltfMaterials, ColourTexturesAreToldFromImages) {
  // The name must have "_gltf_colour", at least one digit and then "_srgb". Several digits are
  // fine, but a missing number or another suffix is not, and an empty path is simply no colour
  // texture.
  const std::pair<const char*, bool> cases[] = {
      {"/Assets/qorv/mat/plain_gltf_colour0_srgb", true}, {"/Assets/qorv/mat/plain_gltf_colour12_srgb", true},
      {"/Assets/qorv/mat/plain_gltf_image0_srgb", false}, {"/Assets/qorv/mat/plain_gltf_colour_srgb", false},
      {"/Assets/qorv/mat/plain_gltf_colour0_nrm", false}, {"", false}};
  for (const auto& [path, colour] : cases) EXPECT_EQ(IsColourTexture(path), colour) << path;
}

}  // namespace
}  // namespace hv::mods

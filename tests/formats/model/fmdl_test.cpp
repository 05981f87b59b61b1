/*
 * Builds small FMDL files in memory with FmdlWriter, reads them back with FmdlReader::Read and
 * compares the resulting FmdlModel with values worked out by hand. The writer hands out numbers
 * for strings, regions, textures and stream sets, so a part is added before the record that names
 * it, and Write comes last. Tests of damaged files patch or cut the written bytes between Write
 * and Read. A LogCapture has to exist before the Read whose messages it checks. The half-float,
 * element and file-name helpers are tested directly, without a file.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/name_hash.h"
#include "formats/model/fmdl.h"
#include "support/formats/fmdl_writer.h"
#include "support/formats/log_capture.h"

namespace hv {
namespace {

using test::FmdlElementDesc;
using test::FmdlMeshDesc;
using test::FmdlStreamDesc;
using test::FmdlWriter;

// Appends the bytes of `v` as they lie in memory. The width comes from T, so callers spell the
// type out: a bare 0 would be an int and add four bytes where a half needs two.
template <class T>
void Append(std::vector<std::uint8_t>& b, T v) {
  const std::size_t at = b.size();
  b.resize(at + sizeof(T));
  std::memcpy(b.data() + at, &v, sizeof(T));
}

// Reference value of a half by arithmetic, independent of bit tricks.
double HalfValue(std::uint16_t h) {
  const int sign = (h & 0x8000) ? -1 : 1;
  const int e = (h >> 10) & 0x1F;
  const int m = h & 0x3FF;
  // Exponent 0 has no implied leading bit, so the value is m * 2^-24. Otherwise 1024 is added for
  // that bit: 0x3E00 has e = 15 and m = 512, which gives 1536 * 2^-10 = 1.5. Exponent 31 (infinity
  // and NaN) has no case here, so callers must leave it out.
  if (e == 0) return sign * std::ldexp(m, -24);
  return sign * std::ldexp(1024 + m, e - 25);
}

TEST(HalfToFloat, EveryFiniteHalfMatchesItsValue) {
  // The counter is wider than the half it stands for; a 16-bit one would wrap to 0 after 0xFFFF
  // and the loop would never end.
  for (std::uint32_t h = 0; h < 0x10000; ++h) {
    // Infinities and NaN are covered bit by bit in the next test; a NaN would fail ASSERT_EQ even
    // against itself.
    if (((h >> 10) & 0x1F) == 0x1F) continue;
    const float f = HalfToFloat(static_cast<std::uint16_t>(h));
    ASSERT_EQ(static_cast<double>(f), HalfValue(static_cast<std::uint16_t>(h))) << std::hex << h;
    // Zero needs this second check, since -0.0 and 0.0 compare equal.
    ASSERT_EQ(std::signbit(f), (h & 0x8000) != 0) << std::hex << h;
  }
}

TEST(HalfToFloat, SpecialValuesKeepTheirBits) {
  struct Case {
    std::uint16_t half;
    std::uint32_t floatBits;
  };
  // A half's ten mantissa bits move up by 13 places in the float. For 0xFE5A the mantissa 0x25A
  // becomes 0x4B4000, and with the sign and a full exponent that makes 0xFFCB4000.
  const Case cases[] = {
      {0x0000, 0x00000000}, {0x8000, 0x80000000},  // signed zeros
      {0x0001, 0x33800000},                        // smallest subnormal, 2^-24
      {0x03FF, 0x387FC000},                        // largest subnormal
      {0x7C00, 0x7F800000}, {0xFC00, 0xFF800000},  // infinities
      {0x7E00, 0x7FC00000},                        // quiet NaN
      {0x7C01, 0x7F802000}, {0xFE5A, 0xFFCB4000},  // NaN payloads in the top bits
      {0x3C00, 0x3F800000}, {0x7BFF, 0x477FE000},
  };
  for (const Case& c : cases) {
    // Compared as bits, because NaN never equals NaN and the sign of a zero would go unnoticed.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(HalfToFloat(c.half)), c.floatBits) << std::hex << c.half;
  }
}

TEST(FmdlDecodeElement, FormatTable) {
  // The buffer is 24 bytes long: three floats at 0, four halves at 12 and four single bytes at 20.
  // The offsets passed below follow from this, so a value added in front moves them all.
  std::vector<std::uint8_t> b;
  Append<float>(b, 1.5f);
  Append<float>(b, -2.0f);
  Append<float>(b, 3.25f);
  Append<std::uint16_t>(b, 0x3C00);  // 1
  Append<std::uint16_t>(b, 0xC000);  // -2
  Append<std::uint16_t>(b, 0x3800);  // 0.5
  Append<std::uint16_t>(b, 0x0000);
  Append<std::uint32_t>(b, 0xFF80330Au);  // bytes 0A 33 80 FF
  const std::span<const std::uint8_t> s(b);
  // Format 1 stores three floats and fills w with 1, while the two-half format 7 below leaves z
  // and w at 0.
  EXPECT_EQ(FmdlDecodeElement(s, 0, 1), glm::vec4(1.5f, -2.0f, 3.25f, 1.0f));
  EXPECT_EQ(FmdlDecodeElement(s, 12, 6), glm::vec4(1.0f, -2.0f, 0.5f, 0.0f));
  EXPECT_EQ(FmdlDecodeElement(s, 12, 7), glm::vec4(1.0f, -2.0f, 0.0f, 0.0f));
  EXPECT_EQ(FmdlDecodeElement(s, 20, 8), glm::vec4(10 / 255.0f, 51 / 255.0f, 128 / 255.0f, 1.0f));
  EXPECT_EQ(FmdlDecodeElement(s, 20, 9), glm::vec4(10, 51, 128, 255));
  // A format number outside the table gives zeros in all four parts, w included. The plus sign
  // turns the byte into an int so that a failure prints a number and not a character.
  for (std::uint8_t other : {0, 2, 3, 4, 5, 10, 255}) EXPECT_EQ(FmdlDecodeElement(s, 0, other), glm::vec4(0)) << +other;
  // Past the end: the missing bytes read as zero.
  EXPECT_EQ(FmdlDecodeElement(s, 22, 9), glm::vec4(128, 255, 0, 0));
  // Even with every byte missing, format 1 still supplies its w of 1; only the stored parts fall
  // back to zero.
  EXPECT_EQ(FmdlDecodeElement(s, 1000, 1), glm::vec4(0, 0, 0, 1));
}

TEST(DropLastExtension, Cases) {
  // Only the part from the last dot on is dropped, so a name with two extensions keeps the first.
  EXPECT_EQ(DropLastExtension("wall.bmp.tga"), "wall.bmp");
  EXPECT_EQ(DropLastExtension("plain"), "plain");
  EXPECT_EQ(DropLastExtension(".hidden"), "");
  EXPECT_EQ(DropLastExtension(""), "");
}

TEST(FmdlRead, HeaderChecks) {
  test::LogCapture log;
  std::vector<std::uint8_t> bytes(64, 0);
  std::memcpy(bytes.data(), "FMDL", 4);
  FmdlModel model;
  model.name = "before";
  // One byte short of the 64 that a header takes. The signature is intact, so it is the length
  // alone that makes the read fail.
  const std::vector<std::uint8_t> short63(bytes.begin(), bytes.end() - 1);
  EXPECT_FALSE(FmdlReader::Read(short63, "m/short.fmdl", model));
  EXPECT_TRUE(log.Contains("fmdl: m/short.fmdl is not an FMDL file"));
  // A failed read leaves the caller's model as it was.
  EXPECT_EQ(model.name, "before");
  std::vector<std::uint8_t> wrong = bytes;
  wrong[3] = 'X';
  EXPECT_FALSE(FmdlReader::Read(wrong, "m/wrong.fmdl", model));
  EXPECT_TRUE(log.Contains("fmdl: m/wrong.fmdl is not an FMDL file"));

  // A header whose counts are all zero is a valid, empty model. The name passed to Read replaces
  // the one the model held before.
  ASSERT_TRUE(FmdlReader::Read(bytes, "m/empty.fmdl", model));
  EXPECT_EQ(model.name, "m/empty.fmdl");
  EXPECT_TRUE(model.vertices.empty());
  EXPECT_TRUE(model.submeshes.empty());
  EXPECT_TRUE(model.materials.empty());
  EXPECT_TRUE(model.streamPositions.empty());
  EXPECT_EQ(model.boundsMin, glm::vec3(0));
}

TEST(FmdlRead, TrianglesAreRewoundAndTrimmedToWholeOnes) {
  FmdlWriter w;
  const std::array<float, 3> pos[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  // Seven indices make two triangles and one left over. Rewinding swaps the last two corners of
  // each triangle, so 2, 1, 0 becomes 2, 0, 1, and the trailing 1 is dropped.
  const std::uint16_t tris[7] = {0, 1, 2, 2, 1, 0, 1};
  w.AddSimpleMesh(pos, {tris, 3});
  w.AddSimpleMesh(pos, tris);  // 7 indices
  FmdlModel m;
  ASSERT_TRUE(FmdlReader::Read(w.Write().bytes, "t.fmdl", m));
  ASSERT_EQ(m.submeshes.size(), 2u);
  EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{0, 2, 1, 0, 2, 1, 2, 0, 1}));
  EXPECT_EQ(m.submeshes[0].firstIndex, 0u);
  EXPECT_EQ(m.submeshes[0].indexCount, 3u);
  // The second mesh's indices still count from 0 and depend on baseVertex to reach its own
  // vertices: index 1 means vertex 3 + 1 = 4.
  EXPECT_EQ(m.submeshes[1].firstIndex, 3u);
  EXPECT_EQ(m.submeshes[1].indexCount, 6u);
  EXPECT_EQ(m.submeshes[1].baseVertex, 3u);
  // The mesh info keeps the count stored in the file, 7, whereas the submesh holds the 6 that can
  // be drawn.
  EXPECT_EQ(m.meshes[1].indexCount, 7u);
  EXPECT_EQ(m.meshes[1].vertexCount, 3u);
  ASSERT_EQ(m.vertices.size(), 6u);
  EXPECT_EQ(m.vertices[4].position, glm::vec3(1, 0, 0));
  // Region 0 (the vertex bytes) also reads as a point list.
  ASSERT_EQ(m.streamPositions.size(), 6u);
  EXPECT_EQ(m.streamPositions[5], glm::vec3(0, 1, 0));
}

TEST(FmdlRead, SubMeshInitialFlagsAndDefaultVertices) {
  FmdlWriter w;
  FmdlMeshDesc mesh;
  mesh.vertexCount = 2;
  mesh.streamSet = 9;  // no such stream set: vertices stay default
  w.AddMesh(mesh);
  FmdlModel m;
  ASSERT_TRUE(FmdlReader::Read(w.Write().bytes, "d.fmdl", m));
  // A mesh with neither indices nor usable streams still gets its submesh and its announced
  // vertices, so submesh numbers keep matching mesh numbers.
  ASSERT_EQ(m.submeshes.size(), 1u);
  const SubMesh& s = m.submeshes[0];
  EXPECT_EQ(s.pass, 0);
  EXPECT_EQ(s.kind, 0);
  EXPECT_EQ(s.doubleSided, 0);
  EXPECT_EQ(s.castsShadow, 1);
  EXPECT_EQ(s.doubleSidedShadow, 0);
  EXPECT_EQ(s.layer, 0);
  ASSERT_EQ(m.vertices.size(), 2u);
  const Vertex& v = m.vertices[1];
  EXPECT_EQ(v.normal, glm::vec3(0, 1, 0));
  EXPECT_EQ(v.tangent, glm::vec4(1, 0, 0, 1));
  EXPECT_EQ(v.color, glm::vec4(1));
  EXPECT_EQ(v.position, glm::vec3(0));
  EXPECT_EQ(v.uv2, glm::vec2(0));
}

// One skinned mesh: weights as half4 and bone indices as u8 x 4, in a model
// of `boneCount` bones.
struct SkinFixture {
  FmdlModel model;
  SkinFixture(std::vector<std::uint16_t> weightHalves, std::array<std::uint8_t, 4> indices,
              std::vector<std::uint16_t> boneList, std::uint16_t boneCount = 1) {
    FmdlWriter w;
    for (std::uint16_t b = 0; b < boneCount; ++b) {
      // The first bone is the root: 0xFFFF marks a bone without a parent, and all the others hang
      // from bone 0.
      w.AddBone(b == 0 ? "root" : "bone" + std::to_string(b), b == 0 ? 0xFFFF : 0, {0, 0, 0});
    }
    w.AddBoneGroup(3, boneList);
    std::vector<std::uint8_t> vtx;
    for (std::uint16_t h : weightHalves) Append<std::uint16_t>(vtx, h);
    vtx.insert(vtx.end(), indices.begin(), indices.end());
    const std::uint16_t region = w.AddRegion(0, vtx);
    // The stride is 12 bytes: usage 1 (weights) in format 6 takes bytes 0 to 7, and usage 7 (bone
    // indices) in format 9 takes bytes 8 to 11. Exactly four weights must be passed in, or the
    // indices no longer start at byte 8.
    const FmdlStreamDesc stream{static_cast<std::uint8_t>(region), 12, 0, {{1, 6, 0}, {7, 9, 8}}};
    FmdlMeshDesc mesh;
    mesh.boneGroup = 0;
    mesh.streamSet = w.AddStreamSet({&stream, 1});
    mesh.vertexCount = 1;
    w.AddMesh(mesh);
    // EXPECT and not ASSERT, since a fatal assertion returns from its function and GoogleTest does
    // not allow that in a constructor. Tests therefore check what they need of `model` themselves.
    EXPECT_TRUE(FmdlReader::Read(w.Write().bytes, "skin.fmdl", model));
  }
};

TEST(FmdlRead, WeightQuantisation) {
  // 1.0, 0.5, -0.2, 1.7 as halves.
  SkinFixture f({0x3C00, 0x3800, 0xB266, 0x3ECD}, {0, 0, 0, 0}, {1, 2});
  ASSERT_EQ(f.model.vertices.size(), 1u);
  const auto& w = f.model.vertices[0].boneWeights;
  // Weights are limited to 0..1, scaled by 255 and rounded: 0.5 * 255 = 127.5 becomes 128, -0.2
  // becomes 0 and 1.7 becomes 255.
  EXPECT_EQ(w[0], 255);
  EXPECT_EQ(w[1], 128);
  EXPECT_EQ(w[2], 0);
  EXPECT_EQ(w[3], 255);
  // NaN and infinities stay inside the byte.
  SkinFixture g({0x7E00, 0x7C00, 0xFC00, 0x0001}, {0, 0, 0, 0}, {1});
  const auto& v = g.model.vertices[0].boneWeights;
  // NaN counts as no weight, the infinities go to the nearest end of the range, and the smallest
  // subnormal rounds down to 0.
  EXPECT_EQ(v[0], 0);
  EXPECT_EQ(v[1], 255);
  EXPECT_EQ(v[2], 0);
  EXPECT_EQ(v[3], 0);
}

TEST(FmdlRead, BoneIndicesGoThroughTheBoneList) {
  std::vector<std::uint16_t> list(12);
  for (int i = 0; i < 12; ++i) list[i] = static_cast<std::uint16_t>(100 + i);
  list[1] = 300;
  // With 301 bones, entry 300 does name a bone of the model. The 255 expected for it therefore
  // comes from the limit of a byte and not from the check for unknown bones.
  SkinFixture f({0, 0, 0, 0}, {40, 1, 0, 11}, list, /*boneCount=*/301);
  const auto& b = f.model.vertices[0].boneIndices;
  EXPECT_EQ(b[0], 0);    // beyond the list
  EXPECT_EQ(b[1], 255);  // 300 limited
  EXPECT_EQ(b[2], 100);
  EXPECT_EQ(b[3], 111);
  EXPECT_TRUE(f.model.meshes[0].skinned);
  EXPECT_EQ(f.model.meshes[0].boneGroup, 0);
  EXPECT_EQ(f.model.meshes[0].bones, list);
  EXPECT_EQ(f.model.submeshes[0].skinned, 1);
}

// Bone indices stored as halves can hold fractions in (-1, 0), which
// truncate to position 0: a mesh without a bone list must still give bone 0.
TEST(FmdlRead, FractionalBoneIndicesWithAndWithoutABoneList) {
  struct Case {
    const char* what;
    std::vector<std::uint16_t> boneList;
    std::uint16_t boneGroup;
    std::array<std::uint8_t, 4> expected;
  };
  // -0.5, 0.5, 1.5, NaN as halves.
  const std::array<std::uint16_t, 4> indices = {0xB800, 0x3800, 0x3E00, 0x7E00};
  // With the one-entry list {7}, -0.5 and 0.5 both truncate to position 0 and give bone 7. 1.5
  // truncates to position 1, past the list, and gives bone 0. NaN gives bone 0 as well, not the
  // entry at position 0. Group 9 does not exist, so its mesh has no list at all.
  for (const Case& c : {Case{"no such bone group", {7}, 9, {0, 0, 0, 0}},
                        Case{"empty bone group", {}, 0, {0, 0, 0, 0}},
                        Case{"one bone", {7}, 0, {7, 7, 0, 0}}}) {
    FmdlWriter w;
    // Eight bones, so that the list's bone 7 is one of the model's.
    w.AddBone("root", 0xFFFF, {0, 0, 0});
    for (int b = 1; b < 8; ++b) w.AddBone("bone" + std::to_string(b), 0, {0, 0, 0});
    w.AddBoneGroup(3, c.boneList);
    std::vector<std::uint8_t> vtx;
    for (std::uint16_t h : indices) Append<std::uint16_t>(vtx, h);
    const std::uint16_t region = w.AddRegion(0, vtx);
    // The same usage 7 as in SkinFixture, but stored in format 6, four halves, which is what lets
    // an index be negative or fractional.
    const FmdlStreamDesc stream{static_cast<std::uint8_t>(region), 8, 0, {{7, 6, 0}}};
    FmdlMeshDesc mesh;
    mesh.boneGroup = c.boneGroup;
    mesh.streamSet = w.AddStreamSet({&stream, 1});
    mesh.vertexCount = 1;
    w.AddMesh(mesh);
    FmdlModel m;
    ASSERT_TRUE(FmdlReader::Read(w.Write().bytes, "fraction.fmdl", m)) << c.what;
    ASSERT_EQ(m.vertices.size(), 1u) << c.what;
    for (int j = 0; j < 4; ++j) EXPECT_EQ(m.vertices[0].boneIndices[j], c.expected[j]) << c.what << " index " << j;
  }
}

TEST(FmdlRead, ValidBoneGroupWithoutBonesIsNotSkinned) {
  SkinFixture f({0x3C00, 0, 0, 0}, {0, 0, 0, 0}, {5, 6}, /*boneCount=*/0);
  // The file does hold group 0, but a model without bones has nothing for it to refer to, so the
  // mesh is treated as having no group.
  EXPECT_EQ(f.model.meshes[0].boneGroup, -1);
  EXPECT_TRUE(f.model.meshes[0].bones.empty());
  EXPECT_TRUE(f.model.meshes[0].skinned);  // it has weight elements
  // The two flags answer different questions: the mesh info tells whether skin elements are
  // present, the submesh whether there are bones to skin with.
  EXPECT_EQ(f.model.submeshes[0].skinned, 0);
  EXPECT_EQ(f.model.vertices[0].boneIndices[0], 0);
}

// A vertex's bone byte is used as an offset into its draw's skin palette,
// which holds one matrix per bone of the model: a bone-group entry naming no
// bone of the model gives bone 0, as a bad list position does.
TEST(FmdlRead, BoneGroupEntriesPastTheModelsBonesGiveBoneZero) {
  struct Case {
    std::uint16_t entry;
    std::uint8_t expected;
  };
  // Entry 2 is the first past a model of two bones. Entry 300 must give 0 and not 255: it is
  // checked against the bone count first, and limiting it to a byte beforehand would leave an
  // index the model has no bone for.
  for (const Case& c : {Case{7, 0}, Case{300, 0}, Case{2, 0}, Case{1, 1}, Case{0, 0}}) {
    FmdlWriter w;
    w.AddBone("root", 0xFFFF, {0, 0, 0});
    w.AddBone("arm", 0, {0, 1, 0});
    // Position 0 leads to bone 1, so a correct lookup cannot be mistaken for the fallback to bone
    // 0.
    const std::uint16_t list[] = {1, c.entry};
    w.AddBoneGroup(2, list);
    // List positions per vertex; 3 is past the list.
    const std::uint8_t positions[3][4] = {{0, 1, 0, 1}, {1, 1, 1, 1}, {1, 0, 3, 1}};
    std::vector<std::uint8_t> vtx;
    for (const auto& p : positions) vtx.insert(vtx.end(), p, p + 4);
    const std::uint16_t region = w.AddRegion(0, vtx);
    const FmdlStreamDesc stream{static_cast<std::uint8_t>(region), 4, 0, {{7, 9, 0}}};
    FmdlMeshDesc mesh;
    mesh.boneGroup = 0;
    mesh.streamSet = w.AddStreamSet({&stream, 1});
    mesh.vertexCount = 3;
    w.AddMesh(mesh);
    FmdlModel m;
    ASSERT_TRUE(FmdlReader::Read(w.Write().bytes, "bones.fmdl", m)) << "entry " << c.entry;
    ASSERT_EQ(m.boneNames.size(), 2u);
    ASSERT_EQ(m.vertices.size(), 3u);
    for (std::size_t v = 0; v < 3; ++v) {
      for (int j = 0; j < 4; ++j) {
        // Position 0 reads the fixed entry 1, position 1 reads the case's entry, and position 3
        // lies past the two-entry list and falls back to 0.
        const std::uint8_t want = positions[v][j] == 0 ? 1 : positions[v][j] == 1 ? c.expected : 0;
        EXPECT_EQ(int{m.vertices[v].boneIndices[j]}, int{want})
            << "entry " << c.entry << " vertex " << v << " index " << j;
        // This is the rule that matters to drawing: whatever the file says, each index names a
        // bone the model has.
        EXPECT_LT(std::size_t{m.vertices[v].boneIndices[j]}, m.boneNames.size());
      }
    }
    // The mesh's list is kept as stored.
    EXPECT_EQ(m.meshes[0].bones, std::vector<std::uint16_t>(list, list + 2));
    EXPECT_EQ(m.submeshes[0].skinned, 1);
  }
}

TEST(FmdlRead, StreamsShareOneElementCursor) {
  FmdlWriter w;
  std::vector<std::uint8_t> a, b;
  for (int v = 0; v < 2; ++v) {
    Append<float>(a, 1.0f + v);
    Append<float>(a, 2.0f);
    Append<float>(a, 3.0f);
    Append<std::uint16_t>(b, 0x3C00);  // normal (1, 0, 0) as half4
    Append<std::uint16_t>(b, 0);
    Append<std::uint16_t>(b, 0);
    Append<std::uint16_t>(b, 0);
    Append<std::uint16_t>(b, 0x3800);  // uv0 (0.5, -2) as half2
    Append<std::uint16_t>(b, 0xC000);
    b.insert(b.end(), {255, 0, 0, 255});  // colour as unorm
  }
  const std::uint16_t ra = w.AddRegion(0, a);
  const std::uint16_t rb = w.AddRegion(0, b);
  // The first stream has one element and the second has three. The reader has to carry on through
  // the element list from one stream to the next; starting again at the first entry would lose the
  // normal, uv0 and colour stored in `b`.
  const FmdlStreamDesc streams[2] = {
      {static_cast<std::uint8_t>(ra), 12, 0, {{0, 1, 0}}},
      {static_cast<std::uint8_t>(rb), 16, 0, {{2, 6, 0}, {8, 7, 8}, {3, 8, 12}}},
  };
  FmdlMeshDesc mesh;
  mesh.streamSet = w.AddStreamSet(streams);
  mesh.vertexCount = 2;
  w.AddMesh(mesh);
  FmdlModel m;
  ASSERT_TRUE(FmdlReader::Read(w.Write().bytes, "s.fmdl", m));
  ASSERT_EQ(m.vertices.size(), 2u);
  // The second vertex is checked because it is also right only if each stream advances by its own
  // stride, 12 bytes for `a` and 16 for `b`.
  const Vertex& v = m.vertices[1];
  EXPECT_EQ(v.position, glm::vec3(2, 2, 3));
  EXPECT_EQ(v.normal, glm::vec3(1, 0, 0));
  EXPECT_EQ(v.uv0, glm::vec2(0.5f, -2.0f));
  EXPECT_EQ(v.color, glm::vec4(1, 0, 0, 1));
  EXPECT_FALSE(m.meshes[0].skinned);
}

TEST(FmdlRead, StreamRunningPastTheFileReadsZeros) {
  FmdlWriter w;
  std::vector<std::uint8_t> a;
  Append<float>(a, 7.0f);
  Append<float>(a, 8.0f);
  Append<float>(a, 9.0f);
  const std::uint16_t r = w.AddRegion(0, a);
  const FmdlStreamDesc stream{static_cast<std::uint8_t>(r), 12, 0, {{0, 1, 0}}};
  FmdlMeshDesc mesh;
  mesh.streamSet = w.AddStreamSet({&stream, 1});
  // The region holds 12 bytes, enough for vertex 0 alone; vertices 1 and 2 would start at bytes 12
  // and 24.
  mesh.vertexCount = 3;
  w.AddMesh(mesh);
  auto image = w.Write();
  // The region is the last thing before the string bytes; cut the file right
  // after the first vertex so the others lie past its end.
  image.bytes.resize(image.regionsStart + 12);
  FmdlModel m;
  // The strings are cut off too, yet the read succeeds: missing data is replaced, not treated as
  // an error.
  ASSERT_TRUE(FmdlReader::Read(image.bytes, "p.fmdl", m));
  ASSERT_EQ(m.vertices.size(), 3u);
  EXPECT_EQ(m.vertices[0].position, glm::vec3(7, 8, 9));
  EXPECT_EQ(m.vertices[2].position, glm::vec3(0));
}

TEST(FmdlRead, MaterialsShadersTexturesAndParameters) {
  FmdlWriter w;
  const std::uint16_t shader = w.AddShader("fox_3ddf_skin", "variant_b");
  const std::uint16_t t0 = w.AddTexture("wall.bmp.tga", "/tex/");
  const std::uint16_t t1 = w.AddTexture("plain", "/tex/");
  const std::uint16_t t2 = w.AddTexture("n.tga", "/nrm/");
  // Two slots compete for the base texture: the longer name Base_Texture matches as well and wins
  // by coming first, while Base_Te is too short to match. All three stay in the material's texture
  // list.
  const std::vector<std::pair<std::string, std::uint16_t>> textures = {
      {"Base_Texture", t0},  {"Base_Tex", t1},       {"NormalMap_Tex_SRGB", t2},
      {"SpecularMap_Tex", t1}, {"Mask_Tex", t0},     {"Base_Te", t1},
      {"Missing_Tex", 77},
  };
  const std::vector<std::pair<std::string, std::array<float, 4>>> params = {
      {"MatParamA", {1, 2, 3, 4}}, {"MatParamB", {-1, 0.5f, 0, 9}}};
  w.AddMaterial("body", shader, textures, params);
  // Shader 40 does not exist; the material is kept, with an empty shader and variant.
  w.AddMaterial("noshader", 40, {}, {});
  FmdlModel m;
  ASSERT_TRUE(FmdlReader::Read(w.Write().bytes, "mat.fmdl", m));
  ASSERT_EQ(m.materials.size(), 2u);
  const FmdlMaterial& a = m.materials[0];
  EXPECT_EQ(a.name, "body");
  EXPECT_EQ(a.shader, "fox_3ddf_skin");
  EXPECT_EQ(a.shaderVariant, "variant_b");
  // A path is the folder followed by the file name without its last extension.
  EXPECT_EQ(a.baseTexture, "/tex/wall.bmp");
  EXPECT_EQ(a.normalTexture, "/nrm/n");
  EXPECT_EQ(a.specularTexture, "/tex/plain");
  EXPECT_EQ(a.maskTexture, "/tex/wall.bmp");
  ASSERT_EQ(a.textures.size(), 6u);  // the out-of-range texture adds nothing
  EXPECT_EQ(a.textures[1], (std::pair<std::string, std::string>("Base_Tex", "/tex/plain")));
  EXPECT_EQ(a.textures[5].first, "Base_Te");
  ASSERT_EQ(a.parameters.size(), 2u);
  EXPECT_EQ(a.parameters[1].first, "MatParamB");
  EXPECT_EQ(a.parameters[1].second, glm::vec4(-1, 0.5f, 0, 9));
  EXPECT_EQ(m.materials[1].shader, "");
  EXPECT_EQ(m.materials[1].shaderVariant, "");
}

TEST(FmdlRead, BonesGroupsAndAssignments) {
  FmdlWriter w;
  w.AddBone("root", 0xFFFF, {0, 1, 2});
  w.AddBone("spine", 0, {3, 4, 5});
  std::vector<std::uint16_t> many(40);
  for (int i = 0; i < 40; ++i) many[i] = static_cast<std::uint16_t>(i);
  w.AddBoneGroup(9, many, 40);  // only 32 are read
  w.AddMeshGroup("body", 0xFFFF);
  w.AddMeshGroup("head", 0);
  const std::array<float, 3> pos[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const std::uint16_t tri[3] = {0, 1, 2};
  for (int i = 0; i < 4; ++i) w.AddSimpleMesh(pos, tri);
  // The arguments are the group, the number of meshes and the first mesh. Group 1 covers meshes 0
  // to 2, then group 0 takes mesh 1 back, so the order of these two calls decides the result.
  w.AddGroupAssignment(1, 3, 0);
  w.AddGroupAssignment(0, 1, 1);  // a later record overwrites mesh 1
  // The maximum comes first here, then the minimum.
  w.SetBounds({5, 6, 7}, {-1, -2, -3});
  FmdlModel m;
  ASSERT_TRUE(FmdlReader::Read(w.Write().bytes, "b.fmdl", m));
  EXPECT_EQ(m.boneNames, (std::vector<std::string>{"root", "spine"}));
  // A stored parent of 0xFFFF is read as the signed value -1, meaning none.
  EXPECT_EQ(m.boneParents, (std::vector<std::int16_t>{-1, 0}));
  EXPECT_EQ(m.bonePositions[1], glm::vec3(3, 4, 5));
  ASSERT_EQ(m.boneGroups.size(), 1u);
  EXPECT_EQ(m.boneGroups[0].tag, 9);
  EXPECT_EQ(m.boneGroups[0].bones.size(), 32u);
  EXPECT_EQ(m.boneGroups[0].bones[31], 31);
  ASSERT_EQ(m.groups.size(), 2u);
  EXPECT_EQ(m.groupNames, (std::vector<std::string>{"body", "head"}));
  EXPECT_EQ(m.groups[1].nameCode, HashName48("head"));
  EXPECT_EQ(m.groups[0].parent, -1);
  EXPECT_EQ(m.groups[1].parent, 0);
  ASSERT_EQ(m.submeshes.size(), 4u);
  EXPECT_EQ(m.submeshes[0].group, 1);
  EXPECT_EQ(m.submeshes[1].group, 0);
  EXPECT_EQ(m.submeshes[2].group, 1);
  EXPECT_EQ(m.submeshes[3].group, 0);  // beyond the table
  EXPECT_EQ(m.boundsMax, glm::vec3(5, 6, 7));
  EXPECT_EQ(m.boundsMin, glm::vec3(-1, -2, -3));
}

TEST(FmdlRead, RepeatedFeatureTypeUsesTheLaterEntry) {
  FmdlWriter w;
  w.AddMaterial("first", 0, {}, {});
  // A material record is 16 bytes and starts with the number of its name string; the remaining
  // fields can stay zero here.
  std::vector<std::uint8_t> rec(16, 0);
  const std::uint16_t name = w.String("second");
  std::memcpy(rec.data(), &name, 2);
  std::vector<std::uint8_t> two = rec;
  two.insert(two.end(), rec.begin(), rec.end());
  // Feature type 4 is the material table, which AddMaterial has already caused to be written once.
  // The later entry replaces it, giving two materials; adding them up would give three.
  w.AddRawFeature(4, 2, two);
  FmdlModel m;
  ASSERT_TRUE(FmdlReader::Read(w.Write().bytes, "r.fmdl", m));
  ASSERT_EQ(m.materials.size(), 2u);
  EXPECT_EQ(m.materials[0].name, "second");
}

TEST(FmdlRead, IndexCountIsClampedToItsRegion) {
  FmdlWriter w;
  const std::array<float, 3> pos[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const std::uint16_t tris[6] = {0, 1, 2, 0, 2, 1};
  w.AddSimpleMesh(pos, tris);
  auto image = w.Write();
  // Index count 0xFFFFFFFF and a first index far past everything.
  const std::uint64_t mesh = image.featureRecords[3];
  const std::uint32_t huge = 0xFFFFFFFFu;
  std::memcpy(&image.bytes[mesh + 20], &huge, 4);
  FmdlModel m;
  ASSERT_TRUE(FmdlReader::Read(image.bytes, "i.fmdl", m));
  // The submesh gets the six indices that exist, while the mesh info below still reports the
  // stored count.
  EXPECT_EQ(m.submeshes[0].indexCount, 6u);
  EXPECT_EQ(m.meshes[0].indexCount, huge);
  // The huge count from before is still in place, so both fields are now out of range. Nothing is
  // left to read from that start, and the mesh ends up empty without failing the file.
  std::memcpy(&image.bytes[mesh + 16], &huge, 4);
  FmdlModel far;
  ASSERT_TRUE(FmdlReader::Read(image.bytes, "i.fmdl", far));
  EXPECT_EQ(far.submeshes[0].indexCount, 0u);
  EXPECT_TRUE(far.indices.empty());
}

TEST(FmdlRead, VertexTotalsAreCappedByTheFileSize) {
  // Thousands of mesh records, each announcing 65535 vertices, in a file of a
  // few hundred kilobytes: the vertices made stay within what it can hold.
  FmdlWriter w;
  FmdlMeshDesc mesh;
  mesh.vertexCount = 0xFFFF;
  // Taken at their word, these records ask for 4000 * 65535 = 262,140,000 vertices, about 23 GB at
  // 88 bytes each.
  for (int i = 0; i < 4000; ++i) w.AddMesh(mesh);
  const auto image = w.Write();
  test::LogCapture log;
  FmdlModel m;
  ASSERT_TRUE(FmdlReader::Read(image.bytes, "v.fmdl", m));
  EXPECT_EQ(m.submeshes.size(), 4000u);
  // The limit is one vertex for every four bytes of the file, shared by all meshes together.
  EXPECT_LE(m.vertices.size(), image.bytes.size() / 4);
  EXPECT_TRUE(log.Contains("fmdl: v.fmdl mesh 0 trimmed"));
  std::uint64_t sum = 0;
  for (const FmdlMeshInfo& info : m.meshes) sum += info.vertexCount;
  // The mesh infos must report the trimmed counts, or their vertex ranges would not add up to the
  // vertices really made.
  EXPECT_EQ(sum, m.vertices.size());
}

TEST(FmdlRead, GroupAssignmentsPastTheLastMeshAreIgnored) {
  FmdlWriter w;
  const std::array<float, 3> pos[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const std::uint16_t tri[3] = {0, 1, 2};
  w.AddSimpleMesh(pos, tri);
  w.AddSimpleMesh(pos, tri);
  w.AddGroupAssignment(3, 0xFFFF, 0);
  // Mesh 1 plus 65535 is 65536, which does not fit in 16 bits; a range end kept in that width
  // would wrap to 0 and assign nothing. The group numbers are stored as given, although this model
  // has no groups.
  w.AddGroupAssignment(4, 0xFFFF, 1);
  w.AddGroupAssignment(5, 10, 0xFFF0);
  FmdlModel m;
  ASSERT_TRUE(FmdlReader::Read(w.Write().bytes, "g.fmdl", m));
  EXPECT_EQ(m.submeshes[0].group, 3);
  EXPECT_EQ(m.submeshes[1].group, 4);
}

TEST(FmdlRead, ElementWorkIsBoundedByTheFile) {
  // One stream of 255 elements, all reading the same 12 bytes, on meshes of
  // as many vertices as the file allows: far more work than vertex data.
  FmdlWriter w;
  std::vector<std::uint8_t> one(12, 0);
  const std::uint16_t region = w.AddRegion(0, one);
  // A stride of 0 makes every vertex read the same bytes, so 12 bytes of data can stand behind any
  // number of vertices. Limiting the vertices is not enough here: each one costs 255 element
  // reads.
  FmdlStreamDesc stream{static_cast<std::uint8_t>(region), 0, 0, {}};
  stream.elements.assign(255, FmdlElementDesc{0, 1, 0});
  FmdlMeshDesc mesh;
  mesh.streamSet = w.AddStreamSet({&stream, 1});
  mesh.vertexCount = 0xFFFF;
  for (int i = 0; i < 20; ++i) w.AddMesh(mesh);
  test::LogCapture log;
  FmdlModel m;
  ASSERT_TRUE(FmdlReader::Read(w.Write().bytes, "e.fmdl", m));
  EXPECT_TRUE(log.Contains("fmdl: e.fmdl names more vertex elements than it holds; the rest are skipped"));
  // Running out of element work skips decoding but keeps the submeshes.
  EXPECT_EQ(m.submeshes.size(), 20u);
}

TEST(FmdlRead, CountsAndSizesBeyondTheFileAreBounded) {
  FmdlWriter w;
  const std::array<float, 3> pos[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const std::uint16_t tri[3] = {0, 1, 2};
  w.AddSimpleMesh(pos, tri);
  auto image = w.Write();
  // 16M material records, a region 0 of 4 GB, and a feature count of 4G.
  std::vector<std::uint8_t>& b = image.bytes;
  // Entry 14 leads to the region records, where the size of region 0 is the four bytes at offset
  // 4.
  const std::uint64_t regions = image.featureRecords[14];
  const std::uint32_t hugeSize = 0xFFFFFFF0u;
  std::memcpy(&b[regions + 4], &hugeSize, 4);
  FmdlModel m;
  ASSERT_TRUE(FmdlReader::Read(b, "c.fmdl", m));
  // A point takes 12 bytes, so the list can never need more than the file holds.
  EXPECT_LE(m.streamPositions.size() * 12, b.size());
  const std::uint32_t hugeCount = 0xFFFFFFFFu;
  std::memcpy(&b[32], &hugeCount, 4);
  std::memcpy(&b[36], &hugeCount, 4);
  // The oversized region is still there as well; the read has to get through both and still
  // succeed.
  FmdlModel n;
  EXPECT_TRUE(FmdlReader::Read(b, "c.fmdl", n));
}

// String bytes a model holds in its materials' names, slots and paths.
std::uint64_t MaterialStringBytes(const FmdlModel& m) {
  std::uint64_t sum = 0;
  for (const FmdlMaterial& mat : m.materials) {
    sum += mat.name.size() + mat.shader.size() + mat.shaderVariant.size();
    for (const auto& [slot, path] : mat.textures) sum += slot.size() + path.size();
    for (const auto& parameter : mat.parameters) sum += parameter.first.size();
  }
  return sum;
}

// String 0 is 65535 bytes and names texture 0 twice; one material lists
// `listed` textures and parameters (all named by string 0), and four more
// records list 255 of each from ref `first`. Refs past the ref table are
// never read (past it lie the string records, and past the file zeros, which
// name string 0 and texture 0); refs inside it shared by every material copy
// string 0 until the file's string budget is spent.
TEST(FmdlRead, MaterialRefsStayInTheirTableAndStringCopiesAreBounded) {
  struct Case {
    const char* what;
    std::uint8_t listed;
    std::uint16_t first;
    bool spent;
  };
  const Case cases[] = {{"just past the table", 1, 2, false},
                        {"past the file", 1, 0x8000, false},
                        {"shared inside the table", 255, 0, true}};
  const std::string big(65535, 'x');
  for (const Case& c : cases) {
    FmdlWriter w;
    // This has to be the first string added: zero bytes read as a reference name string 0, and the
    // test needs that to be the big one.
    ASSERT_EQ(w.String(big), 0);
    const std::uint16_t name = w.String("m");
    // Name and folder are both the big string, so each copy of the path is 131070 bytes. With the
    // slot name, one texture costs 196605 bytes, and 255 of them cost 50,134,275.
    const std::uint16_t texture = w.AddTexture(big, big);
    const std::vector<std::pair<std::string, std::uint16_t>> textures(c.listed, {big, texture});
    const std::vector<std::pair<std::string, std::array<float, 4>>> params(c.listed, {big, {1, 2, 3, 4}});
    w.AddMaterial("m", 0xFFFF, textures, params);
    // The materials again as raw records: the one above, then four listing
    // 255 textures and parameters from `first`.
    std::vector<std::uint8_t> records;
    // Writes one 16-byte material record: name, two bytes of zero, shader, the texture and
    // parameter counts, the first reference of each kind, and four bytes of zero.
    auto record = [&](std::uint8_t count, std::uint16_t firstTexture, std::uint16_t firstParameter) {
      Append<std::uint16_t>(records, name);
      Append<std::uint16_t>(records, 0);
      Append<std::uint16_t>(records, 0xFFFF);
      records.push_back(count);
      records.push_back(count);
      Append<std::uint16_t>(records, firstTexture);
      Append<std::uint16_t>(records, firstParameter);
      Append<std::uint32_t>(records, 0);
    };
    // Textures take the first `listed` references and parameters the next ones. With one of each
    // the table has two entries, so the first case's `first` of 2 lies just past it; with 255 of
    // each it has 510, so 255 read from 0 stay inside.
    record(c.listed, 0, c.listed);
    for (int i = 0; i < 4; ++i) record(255, c.first, c.first);
    // Written as a second entry of type 4, so these five records replace the material made by
    // AddMaterial, while its references stay in the file.
    w.AddRawFeature(4, 5, records);
    const auto bytes = w.Write().bytes;
    test::LogCapture log;
    FmdlModel m;
    ASSERT_TRUE(FmdlReader::Read(bytes, "s.fmdl", m)) << c.what;
    ASSERT_EQ(m.materials.size(), 5u) << c.what;
    EXPECT_LE(MaterialStringBytes(m), 16 * bytes.size()) << c.what;
    // The message must appear when the budget runs out and must be absent when the references were
    // refused for lying outside the table.
    EXPECT_EQ(log.Contains("fmdl: s.fmdl names more string bytes than it holds"), c.spent) << c.what;
    ASSERT_FALSE(m.materials[0].textures.empty()) << c.what;
    // The first material is read before the budget is spent, so its first texture is whole in all
    // three cases.
    EXPECT_EQ(m.materials[0].textures[0], (std::pair<std::string, std::string>(big, big + big))) << c.what;
    if (!c.spent) {
      ASSERT_EQ(m.materials[0].parameters.size(), 1u) << c.what;
      EXPECT_EQ(m.materials[0].parameters[0].first, big) << c.what;
      for (int i = 1; i < 5; ++i) {
        EXPECT_TRUE(m.materials[i].textures.empty()) << c.what << " " << i;
        EXPECT_TRUE(m.materials[i].parameters.empty()) << c.what << " " << i;
      }
    }
  }
}

TEST(FmdlModelRecord, CopiesAreDeep) {
  FmdlModel a;
  a.name = "m";
  a.materials.push_back({});
  a.materials[0].textures.emplace_back("Base_Tex", "/t/a");
  a.boneGroups.push_back({1, {1, 2, 3}});
  a.groups.push_back({5, -1});
  a.vertices.resize(2);
  FmdlModel b = a;
  // The copy is changed in a string, a nested list and a plain float, one for each kind of storage
  // that could be shared by mistake.
  b.materials[0].textures[0].second = "/t/b";
  b.boneGroups[0].bones.push_back(4);
  b.vertices[0].position.x = 9;
  EXPECT_EQ(a.materials[0].textures[0].second, "/t/a");
  EXPECT_EQ(a.boneGroups[0].bones.size(), 3u);
  EXPECT_EQ(a.vertices[0].position.x, 0);
  // Checked while compiling, so a moved field stops the build. uv2 takes the last 8 bytes, 80 to
  // 87, which leaves no padding at the end.
  static_assert(sizeof(Vertex) == 88);
  static_assert(offsetof(Vertex, boneIndices) == 72);
  static_assert(offsetof(Vertex, uv2) == 80);
}

}  // namespace
}  // namespace hv

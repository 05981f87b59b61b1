/*
 * Checks ReadGeomFile against small binary images built in memory. Most tests describe a tree of
 * nodes, let WriteGeomFile turn it into bytes, sometimes overwrite single link words with Put32,
 * and compare the triangles that Read returns. Two images are laid out by hand, so the byte layout
 * is also pinned without the writer. Damaged links, cycles and cut files are expected to yield
 * fewer triangles or corners at the origin, while the call itself still succeeds as long as the
 * magic is right.
 */
#include "formats/geom/geom_file.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "support/formats/geom_writer.h"

namespace hv {
namespace {

using test::GeomBlockLayout;
using test::GeomFaceSpec;
using test::GeomFileLayout;
using test::GeomNodeSpec;
using test::WriteGeomFile;

// Expects the read to succeed, so tests of a rejected file call ReadGeomFile directly. An empty
// position list is passed as a null pointer with count 0, which is how a test says that no
// external positions are at hand. The count is in vertices, three floats each.
std::vector<GeomTriangle> Read(const std::vector<std::uint8_t>& bytes, const std::vector<float>& positions = {},
                               bool* needs = nullptr) {
  std::vector<GeomTriangle> out;
  EXPECT_TRUE(ReadGeomFile(bytes.data(), bytes.size(), positions.empty() ? nullptr : positions.data(),
                           positions.size() / 3, out, needs));
  return out;
}

// The four vertices are the corners of a unit square in the plane y = 0, in order around it. Faces
// given to this helper therefore use indices 0 to 3, and a fourth index of 2 makes a single
// triangle.
GeomNodeSpec Leaf(std::vector<GeomFaceSpec> faces, std::uint32_t attribute = 0) {
  GeomNodeSpec leaf;
  leaf.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}};
  leaf.faces = std::move(faces);
  leaf.attribute = attribute;
  return leaf;
}

// Copies the value in host byte order, which matches the file on a little-endian machine. There is
// no range check: four bytes must exist at the offset.
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) { std::memcpy(&b[at], &v, 4); }

TEST(GeomFileTest, HeaderOnlyFileIsReadWithoutTriangles) {
  // The first four bytes are the magic 0x0BFE3516 in little-endian order. The second word is the
  // offset of the first record, and zero means there is none, which is still a valid file.
  const std::vector<std::uint8_t> bytes = {0x16, 0x35, 0xFE, 0x0B, 0, 0, 0, 0};
  std::vector<GeomTriangle> out;
  EXPECT_TRUE(ReadGeomFile(bytes.data(), bytes.size(), nullptr, 0, out));
  EXPECT_TRUE(out.empty());
}

TEST(GeomFileTest, WrongMagicAppendsNothing) {
  std::vector<std::uint8_t> bytes = test::WriteGeomLeafFile({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2, 2}});
  bytes[0] ^= 1;
  // Starts with one element so that the size check can tell "left alone" from both "appended" and
  // "cleared".
  std::vector<GeomTriangle> out(1);
  EXPECT_FALSE(ReadGeomFile(bytes.data(), bytes.size(), nullptr, 0, out));
  EXPECT_EQ(out.size(), 1u);
  // Three bytes cannot hold the four-byte magic.
  EXPECT_FALSE(ReadGeomFile(bytes.data(), 3, nullptr, 0, out));
}

// One record, one block, one leaf with one triangle, laid out by hand from the
// file's layout rather than by the writer.
TEST(GeomFileTest, HandBuiltFileGivesItsTriangle) {
  std::vector<std::uint8_t> b(512, 0);
  Put32(b, 0, 0x0BFE3516u);
  Put32(b, 4, 16);          // record at 16
  // Links in the record and block are byte offsets from the start of the structure that holds
  // them: 16 + 48 = 64.
  Put32(b, 16 + 24, 48);    // block at 64
  Put32(b, 64 + 12, 32);    // entry table at 96
  Put32(b, 64 + 16, 32 + 36 + 24);
  Put32(b, 96 + 16, 192 - 96);  // node entry -> node at 192
  b[128] = 1;               // ending entry
  b[128 + 32] = 0;          // no items skipped
  Put32(b, 164, 77);        // material list {77}, closed by the zero id at 176
  // The node word packs the kind in its low bits, the attribute from bit 4 and the face count from
  // bit 24.
  Put32(b, 192, 2u | (0x123u << 4) | (1u << 24));  // leaf, attribute 0x123, one face
  Put32(b, 192 + 16, 0xABCD);                      // flags
  // Links inside a node count units of 16 bytes from the node: 192 + 4 * 16 = 256.
  Put32(b, 192 + 28, 4);                           // vertex block at 256
  // Four vertex indices and an attribute, ten bytes in all, stored from 32 bytes after the node.
  // The fourth index repeats the first, so the face is one triangle.
  std::uint16_t face[5] = {0, 1, 2, 0, 0};         // material index 0
  std::memcpy(&b[224], face, sizeof face);
  // The first vertex is added to the face indices, so 0, 1, 2 pick rows 1, 2, 3 of the table. Row
  // 0 holds nines that would show up in corner a if this base were ignored.
  Put32(b, 256 + 4, 1);     // first vertex 1
  Put32(b, 256 + 16, 32);   // table at 288
  const float verts[4][4] = {{9, 9, 9, 0}, {1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};
  std::memcpy(&b[288], verts, sizeof verts);
  const std::vector<GeomTriangle> out = Read(b);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].a, glm::vec3(1, 2, 3));
  EXPECT_EQ(out[0].b, glm::vec3(4, 5, 6));
  EXPECT_EQ(out[0].c, glm::vec3(7, 8, 9));
  EXPECT_EQ(out[0].flags, 0xABCDu);
  EXPECT_EQ(out[0].material, 77u);
  EXPECT_EQ(out[0].leafAttribute, 0x123u);
  EXPECT_EQ(out[0].block, 0);
}

// A fourth index and the number of triangles a face 0, 1, 2, i3 must give.
struct QuadCase {
  std::uint16_t i3;
  std::size_t triangles;
};
class GeomQuadTest : public ::testing::TestWithParam<QuadCase> {};

TEST_P(GeomQuadTest, FourthIndexAddsASecondTriangleOnlyWhenDistinct) {
  const auto bytes = test::WriteGeomLeafFile({{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}},
                                             {{0, 1, 2, GetParam().i3, 5}});
  const auto out = Read(bytes);
  ASSERT_EQ(out.size(), GetParam().triangles);
  const glm::vec3 corners[4] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}};
  EXPECT_EQ(out[0].c, corners[2]);
  // The second triangle is (0, 2, i3), sharing the diagonal from corner 0 to corner 2, and it
  // carries the same face attribute.
  if (out.size() == 2) {
    EXPECT_EQ(out[1].a, corners[0]);
    EXPECT_EQ(out[1].b, corners[2]);
    EXPECT_EQ(out[1].c, corners[GetParam().i3]);
    EXPECT_EQ(out[1].faceAttribute, 5);
  }
}
// The fourth index is compared with the first and third: 0 and 2 add nothing. Index 1 equals the
// second and still gives a second triangle, (0, 2, 1), which is the first one with its winding
// reversed.
INSTANTIATE_TEST_SUITE_P(Quads, GeomQuadTest,
                         ::testing::Values(QuadCase{3, 2}, QuadCase{0, 1}, QuadCase{2, 1}, QuadCase{1, 2}));

struct MaterialCase {
  const char* name;
  std::uint16_t attribute;
  std::uint32_t material;
};
class GeomMaterialTest : public ::testing::TestWithParam<MaterialCase> {};

TEST_P(GeomMaterialTest, FaceAttributeSelectsFromTheBlockList) {
  GeomFileLayout layout;
  layout.records.push_back(GeomBlockLayout{{Leaf({{0, 1, 2, 2, GetParam().attribute}})}, {11, 22, 33}, 2});
  const auto out = Read(WriteGeomFile(layout).bytes);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].material, GetParam().material) << GetParam().name;
}
// Material 0 stands for no material. It results when bit 0 of the attribute is set, even though
// index 1 would name 22, when the index is 127, and when it lies past the three ids of the list.
INSTANTIATE_TEST_SUITE_P(
    Attributes, GeomMaterialTest,
    ::testing::Values(MaterialCase{"index0", test::GeomMaterialAttribute(0), 11},
                      MaterialCase{"index2", test::GeomMaterialAttribute(2), 33},
                      MaterialCase{"bit0", static_cast<std::uint16_t>(test::GeomMaterialAttribute(1) | 1), 0},
                      MaterialCase{"index127", test::GeomMaterialAttribute(127), 0},
                      MaterialCase{"pastList", test::GeomMaterialAttribute(3), 0}));

TEST(GeomFileTest, OnlyTheFirstTwoRecordsAreReadAsBlocksZeroAndOne) {
  GeomFileLayout layout;
  for (int r = 0; r < 3; ++r) layout.records.push_back(GeomBlockLayout{{Leaf({{0, 1, 2, 2}})}, {}});
  const auto out = Read(WriteGeomFile(layout).bytes);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].block, 0);
  EXPECT_EQ(out[1].block, 1);
}

// The block number is the position of the record, not a count of blocks found, so the triangle of
// the second record reports block 1.
TEST(GeomFileTest, RecordWithoutBlockStillLeadsToTheNext) {
  GeomFileLayout layout;
  GeomBlockLayout empty;
  empty.hasBlock = false;
  layout.records.push_back(empty);
  layout.records.push_back(GeomBlockLayout{{Leaf({{0, 1, 2, 2}})}, {}});
  const auto out = Read(WriteGeomFile(layout).bytes);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].block, 1);
}

TEST(GeomFileTest, OriginVertexIsAddedWhenAsked) {
  GeomNodeSpec leaf = Leaf({{0, 1, 2, 2}});
  leaf.addOrigin = true;
  leaf.origin = {10, 20, 30};
  GeomFileLayout layout;
  layout.records.push_back(GeomBlockLayout{{leaf}, {}});
  const auto out = Read(WriteGeomFile(layout).bytes);
  ASSERT_EQ(out.size(), 1u);
  // Vertex 1 is (1, 0, 0), plus the origin (10, 20, 30).
  EXPECT_EQ(out[0].b, glm::vec3(11, 20, 30));
}

// The leaf has no vertices of its own and takes them from the caller's array. Its first face has
// attribute 1, whose set bit 0 means no material, so whether positions are asked for depends on
// the second face alone. The offset of 12 bytes is one triple of floats.
GeomFileLayout ExternalFile(std::uint16_t attribute, std::vector<std::uint32_t> materials) {
  GeomNodeSpec leaf = Leaf({{0, 1, 2, 2, 1}, {0, 1, 2, 2, attribute}});
  leaf.vertices.clear();
  leaf.external = true;
  leaf.externalByteOffset = 12;  // starts at the second triple
  GeomFileLayout layout;
  layout.records.push_back(GeomBlockLayout{{leaf}, std::move(materials)});
  return layout;
}

TEST(GeomFileTest, ExternalLeafWithoutPositionsAsksForThemOnlyForAMaterial) {
  struct Case {
    std::uint16_t attribute;
    std::vector<std::uint32_t> materials;
    bool needs;
  };
  // Just the first case resolves to a material, id 5. The others fail through index 127, an empty
  // list and a set bit 0.
  const Case cases[] = {{test::GeomMaterialAttribute(0), {5}, true},
                        {test::GeomMaterialAttribute(127), {5}, false},
                        {test::GeomMaterialAttribute(0), {}, false},
                        {1, {5}, false}};
  for (const Case& c : cases) {
    bool needs = false;
    // Missing positions are not an error: the read succeeds, gives no triangles and reports the
    // need through the flag.
    EXPECT_TRUE(Read(WriteGeomFile(ExternalFile(c.attribute, c.materials)).bytes, {}, &needs).empty());
    EXPECT_EQ(needs, c.needs) << c.attribute << " " << c.materials.size();
  }
}

TEST(GeomFileTest, ExternalLeafReadsTheGivenPositions) {
  const std::vector<float> positions = {9, 9, 9, 1, 0, 0, 2, 0, 0, 3, 0, 0};
  bool needs = false;
  const auto bytes = WriteGeomFile(ExternalFile(test::GeomMaterialAttribute(0), {5})).bytes;
  const auto out = Read(bytes, positions, &needs);
  EXPECT_FALSE(needs);
  ASSERT_EQ(out.size(), 2u);
  // With the first triple skipped, index 0 is (1, 0, 0) and index 2 is (3, 0, 0).
  EXPECT_EQ(out[0].a, glm::vec3(1, 0, 0));
  EXPECT_EQ(out[0].c, glm::vec3(3, 0, 0));
  EXPECT_EQ(out[1].material, 5u);
  EXPECT_NE(out[0].leafAttribute & kGeomExternalPositions, 0u);
  // Past the array: the corner lies at the origin.
  const auto shortOut = Read(bytes, {9, 9, 9, 1, 0, 0, 2, 0, 0});
  // Index 2 now means the fourth triple of an array of three. The triangles are kept, so the count
  // does not depend on the array's length.
  ASSERT_EQ(shortOut.size(), 2u);
  EXPECT_EQ(shortOut[0].b, glm::vec3(2, 0, 0));
  EXPECT_EQ(shortOut[0].c, glm::vec3(0, 0, 0));
}

// Wraps one leaf in the given number of inner nodes, from the inside out. The node must be moved
// into its parent before the variable is replaced by that parent.
GeomNodeSpec Nested(int innerLevels) {
  GeomNodeSpec node = Leaf({{0, 1, 2, 2}});
  for (int i = 0; i < innerLevels; ++i) {
    GeomNodeSpec inner;
    inner.inner = true;
    inner.children.push_back(std::move(node));
    node = std::move(inner);
  }
  return node;
}

TEST(GeomFileTest, TreesAreReadToDepthSeven) {
  for (int levels : {7, 8}) {
    GeomFileLayout layout;
    layout.records.push_back(GeomBlockLayout{{Nested(levels)}, {}});
    // With the top-level node at depth 0, seven wrappers put the leaf at depth 7, where it is
    // still read. An eighth drops it without failing the file.
    EXPECT_EQ(Read(WriteGeomFile(layout).bytes).size(), levels == 7 ? 1u : 0u) << levels;
  }
}

TEST(GeomFileTest, ChildChainsAreFollowedButTopLevelSiblingsAreNot) {
  GeomNodeSpec inner;
  inner.inner = true;
  for (int i = 0; i < 3; ++i) inner.children.push_back(Leaf({{0, 1, 2, 2}}));
  GeomFileLayout layout;
  layout.records.push_back(GeomBlockLayout{{inner}, {}});
  auto image = WriteGeomFile(layout);
  EXPECT_EQ(Read(image.bytes).size(), 3u);
  // A sibling on the top-level node is ignored.
  Put32(image.bytes, image.nodeOffsets[0] + 4, static_cast<std::uint32_t>((image.nodeOffsets[2] - image.nodeOffsets[0]) / 16));
  // The patched link leads from the top node to its own second leaf, so following it would read
  // leaves a second time and raise the count above three.
  EXPECT_EQ(Read(image.bytes).size(), 3u);
}

TEST(GeomFileTest, CyclicSiblingChainEnds) {
  GeomNodeSpec inner;
  inner.inner = true;
  for (int i = 0; i < 2; ++i) inner.children.push_back(Leaf({{0, 1, 2, 2}}));
  GeomFileLayout layout;
  layout.records.push_back(GeomBlockLayout{{inner}, {}});
  auto image = WriteGeomFile(layout);
  const std::size_t first = image.nodeOffsets[1], second = image.nodeOffsets[2];
  // Points the second leaf back at the first. The distance is negative and stored in 28 bits, so a
  // step of -4 units becomes 0x0FFFFFFC.
  Put32(image.bytes, second + 4, static_cast<std::uint32_t>(-static_cast<std::int32_t>((second - first) / 16)) & 0x0FFFFFFFu);
  const auto out = Read(image.bytes);
  // The exact count depends on when the walk gives up, so the test asks just that both leaves are
  // read and that the result stays bounded.
  EXPECT_GE(out.size(), 2u);
  EXPECT_LE(out.size(), image.bytes.size());
}

// Two leaves of 255 faces whose sibling links point at each other, under an
// inner node of one record: the chain runs between them until the walk's
// budget ends. With `quads` the faces are stored (as quads) and the file is
// long enough to hold them all; without, the file ends a few faces in.
std::vector<std::uint8_t> LoopedLeaves(bool quads) {
  const std::size_t leafA = 224;
  // In the long file leaf A's faces end at 224 + 32 + 2550 = 2806, and 2816 is the next multiple
  // of 16, as links need. In the short file leaf B starts at 256, exactly where leaf A's faces
  // begin, so the two overlap.
  const std::size_t leafB = quads ? 2816 : 256;
  std::vector<std::uint8_t> b(quads ? leafB + 32 + 2560 : 320, 0);
  Put32(b, 0, 0x0BFE3516u);
  Put32(b, 4, 16);                                  // record at 16
  Put32(b, 16 + 24, 48);                            // block at 64
  Put32(b, 64 + 12, 32);                            // entry table at 96
  Put32(b, 64 + 16, 32 + 36 + 24);
  Put32(b, 96 + 16, 192 - 96);                      // node entry -> inner node at 192
  b[128] = 1;                                       // ending entry
  Put32(b, 192, 4);                                 // inner node
  Put32(b, 192 + 12, (leafA - 192) / 16);           // its child: leaf A
  const std::uint32_t sibling = static_cast<std::uint32_t>((leafB - leafA) / 16);
  Put32(b, leafA, 2u | (255u << 24));
  Put32(b, leafA + 4, sibling);                     // A -> B
  Put32(b, leafB, 2u | (255u << 24));
  Put32(b, leafB + 4, (0u - sibling) & 0x0FFFFFFFu);  // B -> A
  if (quads) {
    for (std::size_t leaf : {leafA, leafB}) {
      for (std::size_t i = 0; i < 255; ++i) {
        const std::uint16_t face[5] = {0, 1, 2, 3, 1};
        std::memcpy(&b[leaf + 32 + 10 * i], face, sizeof face);
      }
    }
  }
  return b;
}

TEST(GeomFileTest, LoopedLeavesGiveTrianglesBoundedByTheFileSize) {
  for (bool quads : {false, true}) {
    const std::vector<std::uint8_t> bytes = LoopedLeaves(quads);
    const auto out = Read(bytes);
    // Each face read is charged against 8 faces per 10 bytes of file; a face
    // gives at most two triangles.
    EXPECT_LE(out.size(), 16 * (bytes.size() / 10 + 1)) << quads;
    // For the long file of 5408 bytes the limit is 16 * 541 = 8656 triangles; the short one of 320
    // bytes allows 528.
    if (quads) {
      // Both leaves are read whole at least once.
      EXPECT_GE(out.size(), 2u * 2 * 255);
    } else {
      EXPECT_GT(out.size(), 0u);
    }
  }
}

// A leaf whose face count runs past the end of the file gives only the faces
// the file holds: in the short file, leaf A alone (its sibling link and leaf B
// cleared) has six whole faces before the end, each one triangle.
TEST(GeomFileTest, FacesPastTheEndGiveNoTriangles) {
  std::vector<std::uint8_t> bytes = LoopedLeaves(false);
  Put32(bytes, 224 + 4, 0);
  // These words are both leaf B's header and the first eight bytes of leaf A's first face. Zeroing
  // them makes that face's fourth index equal its first, so it counts as one triangle like the
  // rest.
  Put32(bytes, 256, 0);
  Put32(bytes, 256 + 4, 0);
  // (320 - 256) / 10 = 6; the four bytes left over are no whole face.
  EXPECT_EQ(Read(bytes).size(), (bytes.size() - 256) / 10);
}

TEST(GeomFileTest, OffsetsBeforeTheFileReadAsNothing) {
  auto image = WriteGeomFile(GeomFileLayout{{GeomBlockLayout{{Leaf({{0, 1, 2, 2}})}, {}}}});
  const std::size_t record = image.recordOffsets[0];
  struct Patch {
    const char* what;
    std::size_t at;
    std::uint32_t value;
    std::size_t triangles;
  };
  const std::size_t node = image.nodeOffsets[0];
  // A bad link costs what lies behind it: without the block or entry table there is nothing to
  // read, while a bad next record leaves the first record's triangle. The vertex link 0x0F000000
  // is negative as a 28-bit number.
  const Patch patches[] = {
      {"block before the file", record + 24, static_cast<std::uint32_t>(-4096), 0},
      {"next record before the file", record + 32, static_cast<std::uint32_t>(-4096), 1},
      {"entry table before the file", record + 48 + 12, static_cast<std::uint32_t>(-100000), 0},
      {"vertex block before the file", node + 28, 0x0F000000u, 1},
  };
  for (const Patch& p : patches) {
    std::vector<std::uint8_t> bytes = image.bytes;
    Put32(bytes, p.at, p.value);
    const auto out = Read(bytes);
    ASSERT_EQ(out.size(), p.triangles) << p.what;
    // Corner b is checked because its stored value is (1, 0, 0); corner a is at the origin in the
    // intact file too.
    if (p.triangles == 1 && p.at == node + 28) {
      EXPECT_EQ(out[0].b, glm::vec3(0, 0, 0)) << p.what;
    }
  }
}

TEST(GeomFileTest, TruncatedFilesNeverReadPastTheEnd) {
  GeomNodeSpec inner;
  inner.inner = true;
  inner.children = {Leaf({{0, 1, 2, 3, 4}}), Leaf({{0, 1, 2, 2, 8}})};
  const auto bytes = WriteGeomFile(GeomFileLayout{{GeomBlockLayout{{inner}, {3, 4, 5}}}}).bytes;
  for (std::size_t size = 0; size <= bytes.size(); ++size) {
    // Each prefix gets its own copy, so the bytes after the cut are not simply the rest of the
    // file. The result is ignored because prefixes shorter than the magic are rejected.
    std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
    std::vector<GeomTriangle> out;
    (void)ReadGeomFile(cut.data(), cut.size(), nullptr, 0, out);
    if (size == bytes.size()) {
      // The quad gives two triangles and the other leaf one.
      EXPECT_EQ(out.size(), 3u);
    }
  }
}

// Bit 27 is the sign and the four bits above it are ignored, so 0xF0000001 reads as 1 and
// 0x08000000 as the lowest value.
TEST(GeomFileTest, SignExtend28) {
  EXPECT_EQ(SignExtend28(0x0FFFFFFFu), -1);
  EXPECT_EQ(SignExtend28(0xF0000001u), 1);
  EXPECT_EQ(SignExtend28(0x08000000u), -0x08000000);
}

}  // namespace
}  // namespace hv

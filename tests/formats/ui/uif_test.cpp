// UI model files: header and table checks (in 64-bit arithmetic), nodes and
// their parents, rotations, meshes with vertex groups, texture slots and
// parameters, text nodes, and extending a loaded model.
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "core/name_hash.h"
#include "formats/ui/uif.h"
#include "support/formats/log_capture.h"
#include "support/ui/patch_bytes.h"
#include "support/ui/ui_writers.h"

namespace hv::ui {
namespace {

using test::ui::UifNodeSpec;
using test::ui::UifContent;
using test::ui::WriteUif;
using test::ui::PatchU32;
using test::ui::PatchU16;

// If a load succeeds against expectation, the function still returns whatever text is in `error`,
// so the caller's comparison fails as well.
std::string LoadError(const std::vector<std::uint8_t>& bytes) {
  UifModel model;
  std::string error;
  EXPECT_FALSE(model.Load(ByteSpan(bytes), &error));
  return error;
}

// Names 0..4: "root", "child", "mesh", "Base_Texture", "UCenter_BaseTex".
UifContent SmallSpec() {
  UifContent fixture;
  fixture.names = {HashName48("root"), HashName48("child"), HashName48("mesh"), HashName48("Base_Texture"),
                HashName48("UCenter_BaseTex")};
  // Both lists are referred to by position elsewhere in the file, so the tests that extend this
  // content append to it and keep the earlier indices.
  fixture.texturePaths = {"/Assets/ui/a.ftex", "/Assets/ui/b.ftex"};
  UifNodeSpec root;
  root.id = 0;
  UifNodeSpec child;
  child.id = 1;
  child.parentId = 0;
  fixture.nodes = {child, root};  // the child comes first
  return fixture;
}

TEST(UifModel, RefusesWhatIsNoModel) {
  const std::vector<std::uint8_t> good = WriteUif(SmallSpec()).bytes;
  // The file is cut to 31 bytes with its magic intact, so the length has to be checked on its own;
  // the empty file below must be refused before any byte is read.
  std::vector<std::uint8_t> shortFile(good.begin(), good.begin() + 31);
  std::vector<std::uint8_t> badMagic = good;
  badMagic[3] = '!';
  for (const auto& bytes : {shortFile, badMagic, std::vector<std::uint8_t>{}}) {
    EXPECT_EQ(LoadError(bytes), "not a UIF file");
  }
}

// Each case moves one table so that a 32-bit sum of its offsets would wrap
// back into the file; the reader must refuse it.
TEST(UifModel, RefusesTablesOutsideTheFileEvenWhenA32BitSumWraps) {
  struct Case {
    const char* what;
    std::uint64_t field;
    std::uint32_t value;
  };
  const std::vector<std::uint8_t> good = WriteUif(SmallSpec()).bytes;
  // The fields are header offsets. In 32 bits, 0xFFFFFFF0 plus 0x20 wraps to 0x10, which looks
  // like a place inside the file; in 64 bits it is 0x100000010 and plainly outside. The last case
  // does not wrap and checks the ordinary bound: 0x10000 lies beyond this small file.
  for (const Case& c : {Case{"name table", 20, 0xFFFFFFF0u}, Case{"data base", 28, 0xFFFFFFF8u},
                        Case{"node table", 16, 0xFFFFFFFCu}, Case{"path table", 24, 0xFFFFFFF8u},
                        Case{"name table past the end", 20, 0x10000u}}) {
    std::vector<std::uint8_t> bytes = good;
    PatchU32(bytes, c.field, c.value);
    EXPECT_EQ(LoadError(bytes), "UIF tables out of range") << c.what;
  }
}

TEST(UifModel, RefusesATexturePathPastTheEndAndKeepsThoseBefore) {
  const test::ui::UifWritten w = WriteUif(SmallSpec());
  std::vector<std::uint8_t> bytes = w.bytes;
  // Path table entries are 8 bytes long, so adding 8 reaches the second one, whose first four
  // bytes are the length.
  PatchU32(bytes, w.pathTable + 8, 0xFFFFFFF0u);  // the second path's maximum length
  UifModel model;
  std::string error;
  EXPECT_FALSE(model.Load(ByteSpan(bytes), &error));
  EXPECT_EQ(error, "UIF texture path out of range");
  // The path read before the bad one stays in the model although Load has failed, so only the
  // return value tells whether the model is complete.
  ASSERT_EQ(model.texturePaths.size(), 1u);
  EXPECT_EQ(model.texturePaths[0], "/Assets/ui/a.ftex");
}

// Path table entries that all name one long run of bytes would copy it once
// each; a few naming it still read.
TEST(UifModel, RefusesTexturePathsCopiedBeyondTheFileSize) {
  const std::string run(32768, 'A');
  // Twenty copies of 32768 bytes make 640 KiB, already many times the file's size, and must still
  // load. 2048 copies would make 64 MiB and are refused, so the limit leaves room for some
  // sharing.
  for (const std::size_t count : {std::size_t{20}, std::size_t{2048}}) {
    UifContent fixture = SmallSpec();
    fixture.texturePaths = {run};
    // Resizing keeps the long run as entry 0 and fills the others with a short path, which keeps
    // the file small before the entries are redirected.
    fixture.texturePaths.resize(count, "x");
    test::ui::UifWritten w = WriteUif(fixture);
    for (std::size_t i = 1; i < count; ++i) {
      // The 8 bytes can be copied unchanged, as an entry does not depend on its own position in
      // the table.
      std::memcpy(w.bytes.data() + w.pathTable + 8 * i, w.bytes.data() + w.pathTable, 8);
    }
    UifModel model;
    std::string error;
    const bool loaded = model.Load(ByteSpan(w.bytes), &error);
    if (count == 20) {
      ASSERT_TRUE(loaded) << error;
      // The last entry was written as "x", so reading the long run here proves that the
      // redirection took effect.
      EXPECT_EQ(model.texturePaths.back(), run);
    } else {
      EXPECT_FALSE(loaded);
      EXPECT_EQ(error, "UIF texture paths too large for the file");
    }
  }
}

TEST(UifModel, NamesANodeWhoseRecordDoesNotFit) {
  UifContent fixture = SmallSpec();
  // The id differs from the node's position, 1, so the message shows that the error names the id.
  fixture.nodes[1].id = 7;
  const test::ui::UifWritten w = WriteUif(fixture);
  std::vector<std::uint8_t> bytes = w.bytes;
  // The second node entry begins 8 bytes into the table, and its record offset sits 4 bytes into
  // the entry.
  PatchU32(bytes, w.nodeTable + 8 + 4, static_cast<std::uint32_t>(bytes.size() - 79));  // 80-byte record, 79 left
  EXPECT_EQ(LoadError(bytes), "UIF node 7 out of range");
}

TEST(UifModel, ReadsNodesAndResolvesParentsInAnyOrder) {
  UifContent fixture = SmallSpec();
  UifNodeSpec orphan;
  orphan.id = 2;
  orphan.parentId = 4;  // names no node
  UifNodeSpec empty;
  empty.id = 3;
  empty.kind = 0;
  empty.parentId = 0;  // kind 0 never gets a parent
  UifNodeSpec beyond;
  beyond.id = 6;  // past H + 1 entries: loaded, not findable
  fixture.nodes.push_back(orphan);
  fixture.nodes.push_back(empty);
  fixture.nodes.push_back(beyond);
  UifModel model;
  std::string error;
  ASSERT_TRUE(model.Load(ByteSpan(WriteUif(fixture).bytes), &error)) << error;

  ASSERT_EQ(model.nodes.size(), 5u);
  // Five names give a lookup table of six entries, for ids 0 to 5. That is why the node with id 6
  // is loaded but cannot be found.
  EXPECT_EQ(model.nodeById.size(), fixture.names.size() + 1);
  EXPECT_EQ(model.names[2], HashName48("mesh"));
  EXPECT_EQ(model.texturePaths, fixture.texturePaths);
  // `parent` is a position in `nodes`, not an id: the child names parent id 0, and the node with
  // that id is at position 1. Parents can therefore only be resolved once all nodes are known.
  EXPECT_EQ(model.nodes[0].parent, 1);  // child -> root, listed after it
  EXPECT_EQ(model.nodes[1].parent, -1);
  EXPECT_EQ(model.nodes[2].parent, -1);
  EXPECT_EQ(model.nodes[3].parent, -1);
  // FindNode and Node both take an id; id 1 is the node listed first, id 0 the one listed second.
  EXPECT_EQ(model.FindNode(1), &model.nodes[0]);
  EXPECT_EQ(model.Node(0), &model.nodes[1]);
  EXPECT_EQ(model.FindNode(6), nullptr);
  EXPECT_EQ(model.NodeIndex(6), -1);
  // An id far past the lookup table gives -1 too, so callers can pass an unchecked id and test the
  // result.
  EXPECT_EQ(model.NodeIndex(100000), -1);
  EXPECT_EQ(model.NodeName(model.nodes[0]), HashName48("child"));
}

TEST(UifModel, ALaterNodeWithTheSameIdWins) {
  UifContent fixture = SmallSpec();
  UifNodeSpec again;
  // Id 1 is already taken by the child; auxValue tells the two nodes apart.
  again.id = 1;
  again.auxValue = 5.0f;
  fixture.nodes.push_back(again);
  UifModel model;
  ASSERT_TRUE(model.Load(ByteSpan(WriteUif(fixture).bytes)));
  ASSERT_NE(model.FindNode(1), nullptr);
  EXPECT_EQ(model.FindNode(1)->auxValue, 5.0f);
}

TEST(UifModel, WithoutNamesOnlyIdZeroIsFound) {
  UifContent fixture;
  UifNodeSpec a, b;
  a.id = 0;
  b.id = 1;
  fixture.nodes = {a, b};
  UifModel model;
  ASSERT_TRUE(model.Load(ByteSpan(WriteUif(fixture).bytes)));
  // With no names the lookup table has a single entry, so id 1 has no place in it although its
  // node is in the file.
  EXPECT_EQ(model.nodeById.size(), 1u);
  EXPECT_NE(model.FindNode(0), nullptr);
  EXPECT_EQ(model.FindNode(1), nullptr);
}

TEST(UifModel, TurnsAnglesIntoQuaternionsAndKeepsStoredQuaternions) {
  UifContent fixture = SmallSpec();
  fixture.nodes[0].angle = 90.0f;
  // Flag 0x100 makes the reader take the stored quaternion; node 0 lacks it and gets its rotation
  // from the angle.
  fixture.nodes[1].flags = 0x100;
  fixture.nodes[1].quaternion = {0.1f, 0.2f, 0.3f, 0.9f};
  fixture.nodes[1].translation = {1, 2, 3, 4};
  fixture.nodes[1].colour = {0.5f, 0.25f, 0.125f, 1.0f};
  fixture.nodes[1].size = {3, 4};
  fixture.nodes[1].scale = {5, 6};
  fixture.nodes[1].flags2 = 0x1234;
  UifModel model;
  ASSERT_TRUE(model.Load(ByteSpan(WriteUif(fixture).bytes)));
  const UifNode& turned = model.nodes[0];
  EXPECT_FLOAT_EQ(turned.rotation.x, 0.0f);
  EXPECT_FLOAT_EQ(turned.rotation.y, 0.0f);
  // The angle is in degrees and turns about z: 90 degrees gives z = sin 45° and w = cos 45°, both
  // about 0.7071. The components are in the order x, y, z, w.
  EXPECT_NEAR(turned.rotation.z, 0.70710678f, 1e-6f);
  EXPECT_NEAR(turned.rotation.w, 0.70710678f, 1e-6f);
  const UifNode& stored = model.nodes[1];
  // The stored quaternion is compared exactly, so the reader must not normalise it: its squared
  // length is 0.01 + 0.04 + 0.09 + 0.81 = 0.95, not 1.
  EXPECT_EQ(stored.rotation, glm::vec4(0.1f, 0.2f, 0.3f, 0.9f));
  EXPECT_EQ(stored.translation, glm::vec4(1, 2, 3, 4));
  EXPECT_EQ(stored.colour, glm::vec4(0.5f, 0.25f, 0.125f, 1.0f));
  EXPECT_EQ(stored.size, glm::vec2(3, 4));
  EXPECT_EQ(stored.scale, glm::vec2(5, 6));
  EXPECT_EQ(stored.flags, 0x100);
  EXPECT_EQ(stored.flags2, 0x1234);
}

// A mesh node with positions, two groups (one with a list through the
// vertex map, one without a list), texture bindings and parameters.
UifContent MeshSpec() {
  UifContent fixture;
  fixture.names = {HashName48("mesh"),         HashName48("Base_Texture"), HashName48("Mask_Texture"),
                HashName48("UCenter_BaseTex"), HashName48("Blend_MaskTex"), HashName48("groupA"),
                HashName48("groupB"),       HashName48("meshAlias"),    HashName48("NotASlot")};
  fixture.texturePaths = {"/t/base.ftex", "/t/mask.ftex"};
  UifNodeSpec mesh;
  mesh.id = 0;
  mesh.kind = 2;
  mesh.positions = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  mesh.uvs = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
  // The map reverses the four vertices, so a group list that skips the map gives visibly different
  // numbers.
  mesh.vertexMap = {3, 2, 1, 0};
  mesh.indices = {0, 1, 2, 0, 2, 3};
  // The first number is the name's index, 5 for groupA and 6 for groupB. The 9 in the first list
  // is deliberately beyond the four vertices, and `true` marks the group that has no list.
  mesh.groups = {{5, 1, false, {0, 9, 2}, {0.5f, 0.25f}}, {6, 1, true, {}, {1, 1}}};
  mesh.meshNameIndex = 7;
  // Each binding pairs a name index with a texture path index. Name 8 exists but is no texture
  // slot, and 200 lies past the nine names; the parameters below have the same two kinds of stray
  // entry in 8 and 300.
  mesh.bindings = {{1, 0}, {2, 1}, {8, 0}, {200, 1}};
  mesh.params = {{3, 0.75f}, {4, 0.5f}, {8, 9.0f}, {300, 9.0f}};
  fixture.nodes = {mesh};
  return fixture;
}

TEST(UifModel, ReadsMeshesWithGroupsSlotsAndParameters) {
  UifModel model;
  std::string error;
  ASSERT_TRUE(model.Load(ByteSpan(WriteUif(MeshSpec()).bytes), &error)) << error;
  const UifNode& mesh = model.nodes[0];
  EXPECT_EQ(mesh.positions, (std::vector<glm::vec2>{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
  EXPECT_EQ(mesh.uvs, (std::vector<glm::vec2>{{0, 1}, {1, 1}, {1, 0}, {0, 0}}));
  EXPECT_EQ(mesh.indices, (std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3}));
  ASSERT_EQ(mesh.vertexGroups.size(), 2u);
  EXPECT_EQ(mesh.vertexGroups[0].name, HashName48("groupA"));
  EXPECT_EQ(mesh.vertexGroups[0].reference, glm::vec2(0.5f, 0.25f));
  // 0 -> map[0] = 3, 9 is past the vertex count, 2 -> map[2] = 1.
  EXPECT_EQ(mesh.vertexGroups[0].vertices, (std::vector<std::uint16_t>{3, 1}));
  EXPECT_TRUE(mesh.vertexGroups[1].vertices.empty());
  EXPECT_EQ(mesh.meshName, HashName48("meshAlias"));
  // Unknown and out-of-range binding names leave their slots alone.
  EXPECT_EQ(mesh.textures, (std::array<std::int32_t, 4>{0, -1, 1, -1}));
  // Parameters that the file does not set keep their defaults, so the expected array starts from
  // those and changes only two entries.
  std::array<float, kUifParamCount> expected = UifMeshParamDefaults();
  expected[0] = 0.75f;   // UCenter_BaseTex
  expected[26] = 0.5f;   // Blend_MaskTex
  EXPECT_EQ(mesh.params, expected);
}

TEST(UifModel, MeshParameterDefaultsAndPlainNodeParameters) {
  const std::array<float, kUifParamCount>& d = UifMeshParamDefaults();
  // Each of the four layers takes six slots, so layer 2 begins at slot 12. UCenter is 0.5, UShift
  // 0 and URepeat 1, and the slot after each has the same default.
  for (int layer = 0; layer < 4; ++layer) {
    EXPECT_EQ(d[layer * 6 + 0], 0.5f);
    EXPECT_EQ(d[layer * 6 + 1], 0.5f);
    EXPECT_EQ(d[layer * 6 + 2], 0.0f);
    EXPECT_EQ(d[layer * 6 + 3], 0.0f);
    EXPECT_EQ(d[layer * 6 + 4], 1.0f);
    EXPECT_EQ(d[layer * 6 + 5], 1.0f);
  }
  // The four blend values follow the layers, from slot 24 on; only that of the base layer starts
  // at 1.
  EXPECT_EQ(d[24], 1.0f);
  EXPECT_EQ(d[25], 0.0f);
  EXPECT_EQ(d[26], 0.0f);
  EXPECT_EQ(d[27], 0.0f);

  UifContent fixture = MeshSpec();
  // Without parameters in the file, the mesh must show the defaults untouched.
  fixture.nodes[0].params.clear();
  UifNodeSpec plain;
  plain.id = 1;
  fixture.nodes.push_back(plain);
  UifModel model;
  ASSERT_TRUE(model.Load(ByteSpan(WriteUif(fixture).bytes)));
  EXPECT_EQ(model.nodes[0].params, d);
  // Only mesh nodes get the defaults; the parameters of a plain node are all zero.
  EXPECT_EQ(model.nodes[1].params, (std::array<float, kUifParamCount>{}));
  EXPECT_EQ(model.nodes[1].textures, (std::array<std::int32_t, 4>{-1, -1, -1, -1}));
}

TEST(UifModel, SkipsVertexGroupsWhoseTablesDoNotFit) {
  const test::ui::UifWritten w = WriteUif(MeshSpec());
  const std::uint64_t record = w.records[0];
  struct Case {
    const char* what;
    std::uint64_t field;
    std::uint32_t value;
  };
  // Both offsets lie in the mesh record. A bad vertex map drops the group without a list as well,
  // so neither group is kept.
  for (const Case& c : {Case{"group table", 112, 0xFFFFFFF0u}, Case{"vertex map", 96, 0xFFFFFFF0u}}) {
    std::vector<std::uint8_t> bytes = w.bytes;
    PatchU32(bytes, record + c.field, c.value);
    UifModel model;
    // Broken group tables cost the node its groups but not its mesh, and Load still succeeds. This
    // differs from the mesh data in the next test, which makes Load fail.
    ASSERT_TRUE(model.Load(ByteSpan(bytes))) << c.what;
    EXPECT_TRUE(model.nodes[0].vertexGroups.empty()) << c.what;
    EXPECT_EQ(model.nodes[0].positions.size(), 4u) << c.what;
  }
}

TEST(UifModel, RefusesMeshDataOutsideTheFile) {
  const test::ui::UifWritten w = WriteUif(MeshSpec());
  const std::uint64_t record = w.records[0];
  for (const std::uint64_t field : {84u, 88u, 100u}) {
    std::vector<std::uint8_t> bytes = w.bytes;
    // Far enough that base + offset wraps a 32-bit sum back into the file.
    PatchU32(bytes, record + field, static_cast<std::uint32_t>(0x100000000ull - w.dataBase));
    EXPECT_EQ(LoadError(bytes), "UIF mesh 0 data out of range") << field;
  }
  std::vector<std::uint8_t> bytes = w.bytes;
  // 65535 triangles need three 16-bit indices each, 393210 bytes, far more than this file holds.
  PatchU16(bytes, record + 82, 0xFFFF);  // triangle count
  EXPECT_EQ(LoadError(bytes), "UIF mesh 0 data out of range");
}

// Many node entries that point at one mesh record would multiply its
// vertices far beyond what the file holds.
TEST(UifModel, RefusesNodesThatShareOneMeshBeyondTheFileSize) {
  UifContent fixture;
  fixture.names = {HashName48("mesh")};
  UifNodeSpec mesh;
  mesh.kind = 2;
  // One copy of the 2000 positions takes 16000 bytes; 3000 nodes sharing it would unpack six
  // million positions, about 48 MB.
  mesh.positions.assign(2000, glm::vec2(1.0f));
  fixture.nodes.assign(3000, UifNodeSpec{});
  fixture.nodes[0] = mesh;
  test::ui::UifWritten w = WriteUif(fixture);
  for (std::size_t i = 1; i < 3000; ++i) {
    // The other nodes were written as plain ones, so their entries need the mesh kind, 2 bytes in,
    // as well as the record offset, 4 bytes in. Without the kind, the shared record would not be
    // read as a mesh.
    PatchU16(w.bytes, w.nodeTable + 8 * i + 2, 2);
    PatchU32(w.bytes, w.nodeTable + 8 * i + 4, static_cast<std::uint32_t>(w.records[0]));
  }
  {
    UifModel once;  // the mesh itself loads
    // The shared file in `w` is already written, so shrinking the content here does not alter it.
    fixture.nodes.resize(1);
    EXPECT_TRUE(once.Load(ByteSpan(WriteUif(fixture).bytes)));
  }
  EXPECT_EQ(LoadError(w.bytes), "UIF mesh 0 data out of range");
}

TEST(UifModel, ReadsTextNodes) {
  UifContent fixture;
  fixture.names = {HashName48("label"), HashName48("style"), HashName48("TEXT_KEY")};
  UifNodeSpec text;
  text.kind = 3;
  text.textBoxFirst = {-1, 2, 0, 0};
  text.textBoxSecond = {3, -4, 0, 1};
  text.textNameIndex = 1;
  text.textKeyIndex = 2;
  UifNodeSpec outOfRange = text;
  outOfRange.id = 1;
  // Index 3 is the first one past the three names. It and the explicit "no index" value both give
  // a name of 0 without failing the load.
  outOfRange.textNameIndex = 3;
  outOfRange.textKeyIndex = test::ui::kNoIndex;
  fixture.nodes = {text, outOfRange};
  UifModel model;
  ASSERT_TRUE(model.Load(ByteSpan(WriteUif(fixture).bytes)));
  EXPECT_EQ(model.nodes[0].textBoxFirst, glm::vec4(-1, 2, 0, 0));
  EXPECT_EQ(model.nodes[0].textBoxSecond, glm::vec4(3, -4, 0, 1));
  EXPECT_EQ(model.nodes[0].textName, HashName48("style"));
  EXPECT_EQ(model.nodes[0].textKey, HashName48("TEXT_KEY"));
  EXPECT_EQ(model.nodes[1].textName, 0u);
  EXPECT_EQ(model.nodes[1].textKey, 0u);
}

TEST(UifModel, LoadReplacesAnEarlierModel) {
  UifModel model;
  ASSERT_TRUE(model.Load(ByteSpan(WriteUif(MeshSpec()).bytes)));
  // The same object is loaded again on purpose. The counts must be those of the second file alone:
  // appended lists would give three nodes and four texture paths.
  ASSERT_TRUE(model.Load(ByteSpan(WriteUif(SmallSpec()).bytes)));
  EXPECT_EQ(model.nodes.size(), 2u);
  EXPECT_EQ(model.names.size(), 5u);
  EXPECT_EQ(model.texturePaths.size(), 2u);
}

TEST(UifModel, AddsNodesAndTexturePaths) {
  UifModel model;
  ASSERT_TRUE(model.Load(ByteSpan(WriteUif(SmallSpec()).bytes)));
  UifNode extra;
  // Unlike the file's parent ids, this is a position in `nodes`, and AddNode keeps it as given.
  extra.parent = 1;
  const std::uint16_t id = model.AddNode(extra, 0xFFFF000000000001ULL);
  // The new id is the number of names before the call, five here. The name is appended at the same
  // time, so the id is also the index of the node's name.
  EXPECT_EQ(id, 5);
  EXPECT_EQ(model.names.back(), 1u);  // masked to 48 bits
  ASSERT_NE(model.FindNode(id), nullptr);
  EXPECT_EQ(model.FindNode(id)->id, id);
  EXPECT_EQ(model.FindNode(id)->parent, 1);
  EXPECT_EQ(model.FindNode(1), &model.nodes[0]);  // earlier ids stay valid

  // A path that is already listed returns its index and adds nothing.
  EXPECT_EQ(model.AddTexturePath("/Assets/ui/b.ftex"), 1u);
  EXPECT_EQ(model.texturePaths.size(), 2u);
  // The whole string is compared, so one extra character makes a new path, appended at index 2.
  EXPECT_EQ(model.AddTexturePath("/Assets/ui/b.ftex2"), 2u);
  EXPECT_EQ(model.texturePaths.size(), 3u);
}

TEST(UifModel, ClonesANodeWholeUnderANewParentAtAnOffset) {
  UifModel model;
  ASSERT_TRUE(model.Load(ByteSpan(WriteUif(MeshSpec()).bytes)));
  model.nodes[0].translation = {3.0f, 4.0f, 0.25f, 1.0f};
  UifNode parent;
  const std::uint16_t parentId = model.AddNode(parent, HashName48("parent"));
  // CloneNode takes ids but stores the parent as a position. The nine names give the added parent
  // id 9, while its position in `nodes` is 1, so mixing the two up would fail the check below.
  const std::uint16_t id = model.CloneNode(0, parentId, {-7.5f, 2.0f}, HashName48("copy"));
  ASSERT_NE(id, 0xFFFF);
  // Both references are taken after the two nodes were added and are not used after the next
  // CloneNode, which adds to the same `nodes`.
  const UifNode& copy = *model.FindNode(id);
  const UifNode& original = model.nodes[0];
  EXPECT_EQ(model.NodeName(copy), HashName48("copy"));
  EXPECT_EQ(copy.parent, model.NodeIndex(parentId));
  EXPECT_EQ(copy.translation, glm::vec4(-7.5f, 2.0f, 0.25f, 1.0f));  // placed at the offset, depth kept
  EXPECT_EQ(copy.positions, original.positions);
  EXPECT_EQ(copy.uvs, original.uvs);
  EXPECT_EQ(copy.indices, original.indices);
  ASSERT_EQ(copy.vertexGroups.size(), original.vertexGroups.size());
  EXPECT_EQ(copy.vertexGroups[0].vertices, original.vertexGroups[0].vertices);
  EXPECT_EQ(copy.textures, original.textures);
  EXPECT_EQ(copy.params, original.params);
  EXPECT_EQ(copy.meshName, original.meshName);

  // An unknown parent makes a root; an unknown template adds nothing.
  const std::uint16_t root = model.CloneNode(0, 4000, {0, 0}, HashName48("orphan"));
  EXPECT_EQ(model.FindNode(root)->parent, -1);
  // The count is taken after the orphan was added, so it covers only the refused clone.
  const std::size_t count = model.nodes.size();
  EXPECT_EQ(model.CloneNode(4000, parentId, {0, 0}, HashName48("none")), 0xFFFF);
  EXPECT_EQ(model.nodes.size(), count);
}

TEST(UifModel, ShowsTheRightHalfOfAnImage) {
  UifModel model;
  ASSERT_TRUE(model.Load(ByteSpan(WriteUif(MeshSpec()).bytes)));
  // The arguments are the node id and a texture path index; slot 0 held path 0 before.
  EXPECT_TRUE(model.ShowRightHalf(0, 1));
  EXPECT_EQ(model.nodes[0].textures[0], 1);
  // The u values now run from 0.5 to 1 and v keeps its full range. This is not the old u squeezed
  // into the right half: the first vertex goes from (0, 1) to (0.5, 0), so the corners are
  // assigned anew.
  EXPECT_EQ(model.nodes[0].uvs, (std::vector<glm::vec2>{{0.5f, 0.0f}, {0.5f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}}));
  EXPECT_FALSE(model.ShowRightHalf(4000, 1));
}

TEST(UifModel, StopsAddingNodesWhenNoIdIsLeft) {
  // The capture has to exist before AddNode runs, or the message would be missed.
  test::LogCapture log;
  UifModel model;
  // Ids come from the number of names, so filling that list uses them up without building any
  // nodes. The next id would be 65536, which does not fit in 16 bits and would wrap to 0.
  model.names.assign(0x10000, 1);
  const std::size_t nodes = model.nodes.size();
  EXPECT_EQ(model.AddNode(UifNode{}, 2), 0xFFFF);
  // Nothing may be appended on failure. A name added without its node would break the match
  // between ids and name indices.
  EXPECT_EQ(model.nodes.size(), nodes);
  EXPECT_EQ(model.names.size(), 0x10000u);
  EXPECT_TRUE(log.Contains("ui: model has no free node id for another node"));
}

TEST(UiNames, AnimationParameterSlotsOfTrackKeys) {
  const struct {
    const char* name;
    int slot;
  } cases[] = {
      {"URepeat_MaskTex", 16}, {"Blend_LayerTex", 25},   {"UCenter_BaseTex", 0},  {"VRepeat_ScreenTex", 23},
      {"Blend_ScreenTex", 27}, {"Blend_BaseTex", 24},    {"UCenter_LayerTex", 6}, {"urepeat_masktex", -1},
      {"URepeat_Masktex", -1}, {"BLEND_LAYERTEX", -1},   {"Base_Texture", -1},    {"URepeat", -1},
  };
  // The slot is layer times 6 plus the place in the layer: URepeat_MaskTex is 2 * 6 + 4 = 16, and
  // blends start at 24, so Blend_LayerTex is 25. Names are hashed with their case, so a single
  // wrong letter finds no slot.
  for (const auto& c : cases) EXPECT_EQ(AnimationParameterSlot(HashName32(c.name)), c.slot) << c.name;
  // Key 0 is no parameter either, so an unset track key cannot write to slot 0 by mistake.
  EXPECT_EQ(AnimationParameterSlot(0), -1);
}

TEST(UiNames, ParameterAndTextureSlots) {
  EXPECT_EQ(UifParamName(0), "UCenter_BaseTex");
  EXPECT_EQ(UifParamName(23), "VRepeat_ScreenTex");
  EXPECT_EQ(UifParamName(25), "Blend_LayerTex");
  // Slot 28 is the first past the end and gives an empty name instead of reading beyond the table.
  EXPECT_EQ(UifParamName(28), "");
  for (int slot = 0; slot < kUifParamCount; ++slot) {
    // Going from slot to name and back must return the same slot under both hashes, 48 bits for
    // models and 32 bits for animation tracks. This also fails if two parameter names ever share a
    // hash.
    EXPECT_EQ(UifParamSlot(HashName48(UifParamName(slot))), slot);
    EXPECT_EQ(AnimationParameterSlot(HashName32(UifParamName(slot))), slot);
  }
  EXPECT_EQ(UifParamSlot(HashName48("ucenter_basetex")), -1);
  EXPECT_EQ(AnimationParameterSlot(HashName32("Base_Texture")), -1);
  EXPECT_EQ(UifTextureSlot(HashName48("Screen_Texture")), 3);
  // The upper 16 bits are ignored, so a 64-bit value with other data there still finds its slot.
  EXPECT_EQ(UifTextureSlot(HashName48("Layer_Texture") | 0xFFFF000000000000ULL), 1);
  // Texture slots and parameters are looked up separately, so a parameter name is no texture slot.
  EXPECT_EQ(UifTextureSlot(HashName48("UCenter_BaseTex")), -1);
}

}  // namespace
}  // namespace hv::ui

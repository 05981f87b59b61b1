/*
 * Feeds hand-built byte images of demo node trees to ReadDemoNodeTree and checks the flat node
 * list that comes back. Most images come from NodeSpec values through NodeTreeBytes; the damaged
 * or looping ones are written byte by byte with ByteWriter, patching header fields that the
 * fixture would fill in itself. The tests cover names, tree links, key layouts, properties and
 * string tables, then the limits that stop a read. Two outcomes are kept apart throughout: some
 * bad data only drops or cuts part of a node, while other data fails the whole read.
 */
#include "formats/demo/node_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/name_hash.h"
#include "support/anim/byte_writer.h"
#include "support/anim/node_tree_writer.h"

namespace {

using hv::test::anim::ByteWriter;
using hv::test::anim::ChannelSpec;
using hv::test::anim::GroupSpec;
using hv::test::anim::NodeSpec;
using hv::test::anim::NodeTreeBytes;
using hv::test::anim::PropertySpec;

// Reads from offset 0 and hands back the nodes even when the read fails, so a caller can check how
// far it got. The result is checked with EXPECT, which does not stop the test, so callers assert
// the size before indexing where it matters.
std::vector<hv::game::DemoNode> Read(const std::vector<std::uint8_t>& bytes, bool expectOk = true) {
  std::vector<hv::game::DemoNode> nodes;
  EXPECT_EQ(hv::ReadDemoNodeTree(bytes, 0, nodes), expectOk);
  return nodes;
}

TEST(NodeTree, SingleNodeTakesItsClassName) {
  const auto nodes = Read(NodeTreeBytes({NodeSpec("CAMERA")}));
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].name, "CAMERA");
  EXPECT_EQ(nodes[0].classCode, hv::HashName32("CAMERA"));
  EXPECT_EQ(nodes[0].depth, 0);
  EXPECT_EQ(nodes[0].parent, -1);
  EXPECT_TRUE(nodes[0].children.empty());
  EXPECT_FALSE(nodes[0].layout.hasLayout);
  EXPECT_EQ(nodes[0].rawDataOffset, 0u);
}

TEST(NodeTree, ClassTableNamesAndUnknownCodes) {
  for (const char* name : {"ROOT", "DEMO", "CAMERA", "MOVE", "CameraParam", "SI Frame", "LOCATOR", "MESH_EVENT",
                           "MOTION", "SKEL", "MODEL", "SKELINFO", "MTPINFO", "MTEV", "SHADER", "MTP", "MTP_LIST",
                           "MTP_PARENT_LIST", "UNIT", "SKL_LIST", "Transform"})
    EXPECT_EQ(hv::DemoNodeClassName(hv::HashName32(name)), name);
  // A code outside the class table gives an empty name, and the node carrying it is still read, as
  // the next lines check.
  EXPECT_EQ(hv::DemoNodeClassName(hv::HashName32("NOT_A_CLASS")), "");

  NodeSpec unknown("NOT_A_CLASS");
  const auto nodes = Read(NodeTreeBytes({unknown}));
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].name, "");
}

TEST(NodeTree, OwnNamesAreCutAt256Characters) {
  NodeSpec a("MOTION");
  // 300 characters are over the limit and lose the last 44. The second node shows that a cut name
  // does not disturb the reading of the next sibling.
  a.name = std::string(300, 'n');
  NodeSpec b("MOTION");
  b.name = "Walk";
  const auto nodes = Read(NodeTreeBytes({a, b}));
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].name, std::string(256, 'n'));
  EXPECT_EQ(nodes[1].name, "Walk");
}

TEST(NodeTree, PreOrderWithParentsChildrenAndDepths) {
  NodeSpec root("ROOT");
  NodeSpec camera("CAMERA");
  camera.children = {NodeSpec("MOVE"), NodeSpec("CameraParam")};
  root.children = {camera, NodeSpec("LOCATOR")};
  // Parents and children are indices into the flat list. CAMERA's whole subtree (1 to 3) comes
  // before its sibling LOCATOR (4), so ROOT's children are 1 and 4, not 1 and 2.
  const auto nodes = Read(NodeTreeBytes({root, NodeSpec("DEMO")}));
  ASSERT_EQ(nodes.size(), 6u);
  const char* names[] = {"ROOT", "CAMERA", "MOVE", "CameraParam", "LOCATOR", "DEMO"};
  const int parents[] = {-1, 0, 1, 1, 0, -1};
  const int depths[] = {0, 1, 2, 2, 1, 0};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(nodes[i].name, names[i]) << i;
    EXPECT_EQ(nodes[i].parent, parents[i]) << i;
    EXPECT_EQ(nodes[i].depth, depths[i]) << i;
  }
  EXPECT_EQ(nodes[0].children, (std::vector<std::uint32_t>{1, 4}));
  EXPECT_EQ(nodes[1].children, (std::vector<std::uint32_t>{2, 3}));
}

// Builds a single line of nodes from the bottom up: each pass wraps the chain so far in a new
// MODEL parent. Chain(3) is MODEL, MODEL, SKEL, three nodes with the leaf at depth 2.
NodeSpec Chain(int levels) {
  NodeSpec leaf("SKEL");
  for (int i = 1; i < levels; ++i) {
    NodeSpec up("MODEL");
    up.children.push_back(std::move(leaf));
    // The push above left leaf moved-from; this assignment gives it a value again before the next
    // pass uses it.
    leaf = std::move(up);
  }
  return leaf;
}

TEST(NodeTree, DepthLimitIsSixtyFour) {
  // 65 levels: depths 0 to 64.
  const auto deep = Read(NodeTreeBytes({Chain(65)}));
  ASSERT_EQ(deep.size(), 65u);
  EXPECT_EQ(deep.back().depth, 64);
  // A 66th level fails the whole read; the nodes read so far stay.
  const auto tooDeep = Read(NodeTreeBytes({Chain(66)}), false);
  EXPECT_EQ(tooDeep.size(), 65u);
}

TEST(NodeTree, HeaderThatDoesNotFitFails) {
  std::vector<std::uint8_t> bytes = NodeTreeBytes({NodeSpec("ROOT")});
  std::vector<hv::game::DemoNode> nodes;
  // A node header takes 48 bytes, so 47 is one too few.
  EXPECT_FALSE(hv::ReadDemoNodeTree(std::span(bytes).first(47), 0, nodes));
  EXPECT_FALSE(hv::ReadDemoNodeTree(bytes, bytes.size() - 8, nodes));
  // Added in 64 bits, this offset plus the 48 header bytes wraps to 37, which a plain end check
  // would accept as inside the file.
  EXPECT_FALSE(hv::ReadDemoNodeTree(bytes, ~std::uint64_t{0} - 10, nodes));  // no wrap-around
}

TEST(NodeTree, KeyLayoutGroupsAndChannels) {
  NodeSpec move("MOVE");
  move.hasLayout = true;
  // The layout header is the group count followed by these words, so layoutWords[0] turns up as
  // header[1] and layoutWords[3] as header[4].
  move.layoutWords[0] = 11;
  move.layoutWords[3] = 44;
  move.groups = {GroupSpec{0xABCD, 3, {ChannelSpec{7, 5, 12, true, std::vector<std::uint8_t>{1, 2}},
                                      ChannelSpec{8, 3, 16, false, std::nullopt}}},
                 GroupSpec{0x1234, 0, {ChannelSpec{9, 15, 32, false, std::vector<std::uint8_t>{3}}}}};
  move.properties = {PropertySpec{2, 0x1111, "speed", 0, 2.5f, std::nullopt}};
  const std::vector<std::uint8_t> bytes = NodeTreeBytes({move});
  const auto nodes = Read(bytes);
  ASSERT_EQ(nodes.size(), 1u);
  const hv::DemoKeyLayout& l = nodes[0].layout;
  ASSERT_TRUE(l.hasLayout);
  EXPECT_EQ(l.header[0], 2u);
  EXPECT_EQ(l.header[1], 11u);
  EXPECT_EQ(l.header[4], 44u);
  ASSERT_EQ(l.groups.size(), 2u);
  EXPECT_EQ(l.groups[0].id, 0xABCDu);
  EXPECT_EQ(l.groups[0].flags, 3);
  ASSERT_EQ(l.groups[0].entries.size(), 2u);
  const hv::DemoLayoutEntry& e0 = l.groups[0].entries[0];
  EXPECT_EQ(e0.slot, 7);
  EXPECT_EQ(e0.keyType, 5);
  EXPECT_EQ(e0.bits, 12);
  EXPECT_TRUE(e0.channelFlag);
  // The offset is signed because -1 stands for a channel without data. It has to be checked before
  // the cast, which would turn -1 into a huge index.
  ASSERT_GE(e0.dataOffset, 0);
  EXPECT_EQ(bytes[static_cast<std::size_t>(e0.dataOffset)], 1);
  EXPECT_EQ(l.groups[0].entries[1].dataOffset, -1);
  EXPECT_EQ(l.groups[1].entries[0].keyType, 15);
  EXPECT_EQ(bytes[static_cast<std::size_t>(l.groups[1].entries[0].dataOffset)], 3);
  // The property list follows the layout, rounded up to 16.
  ASSERT_EQ(nodes[0].properties.size(), 1u);
  EXPECT_EQ(nodes[0].properties[0].name, "speed");
  EXPECT_EQ(nodes[0].properties[0].floatValue, 2.5f);
  EXPECT_EQ(nodes[0].rawDataOffset, 0u);
}

TEST(NodeTree, LayoutCountsOutOfRangeKeepTheRawOffset) {
  // Group counts from 1 to 4095 are accepted. These values lie on both sides of that range, with
  // 4096 the first one too large.
  for (std::uint32_t count : {0u, 4096u, 5000u}) {
    NodeSpec n("UNIT");
    n.layoutCountOnly = count;
    const auto nodes = Read(NodeTreeBytes({n}));
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_FALSE(nodes[0].layout.hasLayout) << count;
    EXPECT_EQ(nodes[0].rawDataOffset, 48u) << count;  // N + data offset
  }
  // A count in range whose offset table runs past the end: raw as well.
  NodeSpec n("UNIT");
  n.layoutCountOnly = 4095;
  const auto nodes = Read(NodeTreeBytes({n}));
  EXPECT_FALSE(nodes[0].layout.hasLayout);
  EXPECT_EQ(nodes[0].rawDataOffset, 48u);
}

TEST(NodeTree, GroupHeaderOutsideTheSpanDropsTheLayout) {
  // One group whose offset points far past the end: no layout, no raw offset.
  ByteWriter w;
  w.Zeros(48);
  w.PatchU32(0, hv::HashName32("UNIT"));
  w.PatchU32(8, 1);
  w.PatchI32(12, 48);
  // The data block at byte 48 starts with five header words, the group count and four zeros, and
  // then holds the table of group offsets, here with one entry.
  w.U32(1);
  w.Zeros(16);
  w.U32(0x100000);
  const auto nodes = Read(w.bytes);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_FALSE(nodes[0].layout.hasLayout);
  EXPECT_TRUE(nodes[0].layout.groups.empty());
  EXPECT_EQ(nodes[0].rawDataOffset, 0u);
}

TEST(NodeTree, LayoutMarkerWithoutDataOffsetIsRaw) {
  ByteWriter w;
  w.Zeros(48);
  w.PatchU32(0, hv::HashName32("MTEV"));
  w.PatchU32(8, 1);
  std::vector<hv::game::DemoNode> nodes;
  ASSERT_TRUE(hv::ReadDemoNodeTree(w.bytes, 0, nodes));
  EXPECT_EQ(nodes[0].rawDataOffset, 0u);  // N + 0 with N = 0
  // With 16 bytes in front of the node, the raw offset becomes 16, so it counts from the start of
  // the file and not from the node. The vector is reused, so the second read must replace the
  // first result for index 0 to show it.
  std::vector<std::uint8_t> shifted(16, 0);
  shifted.insert(shifted.end(), w.bytes.begin(), w.bytes.end());
  ASSERT_TRUE(hv::ReadDemoNodeTree(shifted, 16, nodes));
  EXPECT_EQ(nodes[0].rawDataOffset, 16u);
}

TEST(NodeTree, PropertyKindsAndTheSixtyFourEntryLimit) {
  NodeSpec n("MOTION");
  n.properties.push_back(PropertySpec{1, hv::kDemoTargetNameCode, "targetName", 42, 0.0f, std::string("Nerith")});
  n.properties.push_back(PropertySpec{2, 0x2222, "", 0, -7.25f, std::nullopt});
  // A property of type 9 keeps its entry and name, though no value is checked for it.
  n.properties.push_back(PropertySpec{9, 0x3333, "flagOnly", 0, 0.0f, std::nullopt});
  const auto nodes = Read(NodeTreeBytes({n}));
  ASSERT_EQ(nodes[0].properties.size(), 3u);
  const hv::DemoProperty& p = nodes[0].properties[0];
  EXPECT_EQ(p.type, 1);
  EXPECT_EQ(p.intValue, 42u);
  EXPECT_EQ(p.stringValue, "Nerith");
  EXPECT_EQ(p.name, "targetName");
  EXPECT_EQ(nodes[0].TargetName(), "Nerith");
  EXPECT_EQ(nodes[0].properties[1].floatValue, -7.25f);
  EXPECT_EQ(nodes[0].properties[1].name, "");
  EXPECT_EQ(nodes[0].properties[2].name, "flagOnly");
  // The lookup returns a pointer into the node's own property list, so addresses are compared; a
  // code that is absent gives null.
  EXPECT_EQ(nodes[0].FindProperty(0x2222), &nodes[0].properties[1]);
  EXPECT_EQ(nodes[0].FindProperty(0x9999), nullptr);

  NodeSpec many("MOTION");
  // Entries past the 64th are dropped without failing the read: codes 0 to 63 stay and 64 to 69
  // go.
  for (std::uint32_t i = 0; i < 70; ++i) many.properties.push_back(PropertySpec{2, i, "", 0, float(i), std::nullopt});
  const auto big = Read(NodeTreeBytes({many}));
  ASSERT_EQ(big[0].properties.size(), 64u);
  EXPECT_EQ(big[0].properties[63].code, 63u);
  EXPECT_EQ(Read(NodeTreeBytes({NodeSpec("MOVE")}))[0].TargetName(), "");
}

TEST(NodeTree, StringTablesStopAt4096Entries) {
  NodeSpec list("SKL_LIST");
  list.stringTable.emplace();
  // Every seventh text is empty. The last entry kept, 4095 = 7 * 585, is one of those, so it is
  // checked by its code instead of its text.
  for (std::uint32_t i = 0; i < 5000; ++i) list.stringTable->push_back({i * 3, i % 7 == 0 ? "" : "bone" + std::to_string(i)});
  const auto nodes = Read(NodeTreeBytes({list}));
  ASSERT_EQ(nodes[0].stringTable.size(), 4096u);
  EXPECT_EQ(nodes[0].stringTable[1].code, 3u);
  EXPECT_EQ(nodes[0].stringTable[1].text, "bone1");
  EXPECT_EQ(nodes[0].stringTable[7].text, "");
  EXPECT_EQ(nodes[0].stringTable[4094].text, "bone4094");
  EXPECT_EQ(nodes[0].stringTable[4095].code, 4095u * 3);
}

TEST(NodeTree, SiblingLimit) {
  NodeSpec top("ROOT");
  // 65536 children are the most one list may hold; with the parent that makes 65537 nodes. One
  // more child fails the read.
  top.children.resize(65536, NodeSpec("MODEL"));
  EXPECT_EQ(Read(NodeTreeBytes({top})).size(), 65537u);
  top.children.emplace_back("MODEL");
  Read(NodeTreeBytes({top}), false);
}

TEST(NodeTree, NodeCountLimit) {
  // 100001 nodes read; one more fails.
  NodeSpec a("ROOT"), b("ROOT");
  // 49999 + 50000 children and two roots make 100001. Two roots are needed because one list of
  // that size would hit the sibling limit first.
  a.children.resize(49999, NodeSpec("MODEL"));
  b.children.resize(50000, NodeSpec("MODEL"));
  EXPECT_EQ(Read(NodeTreeBytes({a, b})).size(), 100001u);
  a.children.emplace_back("MODEL");
  EXPECT_EQ(Read(NodeTreeBytes({a, b}), false).size(), 100001u);
}

TEST(NodeTree, SiblingsThatLoopFailInsteadOfSpinning) {
  ByteWriter w;
  w.Zeros(96);
  w.PatchU32(0, hv::HashName32("MOVE"));
  // Sibling links are relative to the node that holds them: +48 leads from the first to the
  // second, and -48 leads back to the first, forever.
  w.PatchI32(32, 48);
  w.PatchU32(48, hv::HashName32("MOVE"));
  w.PatchI32(48 + 32, -48);
  std::vector<hv::game::DemoNode> nodes;
  EXPECT_FALSE(hv::ReadDemoNodeTree(w.bytes, 0, nodes));
  // The sibling limit or, for so small a file, the record budget ends it.
  EXPECT_LE(nodes.size(), 65536u);
}

TEST(NodeTree, SharedStringTablesCannotFloodMemory) {
  // 20000 node headers all pointing at one 4096-entry string table: read one
  // by one they would decode 80 million entries from 1 MB of file.
  ByteWriter w;
  w.U32(4096);
  w.Zeros(8 * 4096);
  w.Align(16);
  const std::size_t first = w.Tell();
  const int count = 20000;
  for (int i = 0; i < count; ++i) {
    const std::size_t n = w.Tell();
    w.Zeros(48);
    w.PatchU32(n, hv::HashName32("SKL_LIST"));
    // The data offset is relative to the node, so minus the node's own position always lands on
    // byte 0, where the shared table begins.
    w.PatchI32(n + 12, -static_cast<std::int32_t>(n));
    w.PatchU32(n + 16, 1);
    // The last node keeps a zero link, which ends the list. 20000 siblings are within both the
    // sibling and the node limits, so those cannot be what stops this read.
    if (i + 1 < count) w.PatchI32(n + 32, 48);
  }
  std::vector<hv::game::DemoNode> nodes;
  EXPECT_FALSE(hv::ReadDemoNodeTree(w.bytes, first, nodes));
  EXPECT_LT(nodes.size(), 1000u);
  EXPECT_GT(nodes.size(), 10u);  // the budget still admits a sane share
}

}  // namespace

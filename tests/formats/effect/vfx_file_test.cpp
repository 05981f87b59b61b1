/*
 * Tests the binary effect reader by writing files with VfxWriter, or byte by byte where they must
 * be broken, and passing them to ReadVfxFile. A file is a 15-byte header, then the nodes with
 * their parameters, then the edges, and no bytes may follow. The failure tests compare the exact
 * error text, which shows how far the read got. The remaining tests cover the typed accessors, the
 * search for a node's input, and ReadSoundEvents, which picks one sound call out of a whole file.
 */
#include "formats/effect/vfx_file.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/name_hash.h"
#include "support/effect/vfx_writer.h"

namespace hv::vfx {
namespace {

using test::PutU16;
using test::PutU32;
using test::PutU64;
using test::PutU8;
using test::VfxWriter;
using Bytes = std::vector<std::uint8_t>;

// Expects the read to fail and returns its message, so callers need to compare just the text.
std::string ReadError(const Bytes& bytes) {
  VfxFile file;
  std::string error;
  EXPECT_FALSE(ReadVfxFile(bytes, file, &error));
  return error;
}

Bytes Header(std::uint16_t nodes, std::uint16_t edges) {
  Bytes b = {'v', 'f', 'x'};
  PutU16(b, 7);
  PutU16(b, nodes);
  PutU16(b, edges);
  // The magic and three 16-bit numbers fill 9 bytes. The remaining 6 are zero, which brings the
  // header to its full 15.
  b.resize(15, 0);
  return b;
}

// One node of `className` whose first `emptyParams` parameters have count 0,
// followed by `tail` and nothing else.
Bytes PartialNode(const char* className, int emptyParams, const Bytes& tail) {
  // A node starts with an 8-byte class code, followed by its parameters in table order, each led
  // by a count byte. A count of 0 has no data after it, so zero bytes step over parameters until
  // the one under test is reached, and `tail` begins with that one's count.
  Bytes b = Header(1, 0);
  PutU64(b, HashName32(className));
  for (int i = 0; i < emptyParams; ++i) PutU8(b, 0);
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

TEST(VfxRead, SmallestReadableFileIsOneParameterlessNode) {
  VfxWriter w;
  w.AddNode("FxFirstLoopOnlyEmitNode");
  w.SetHeaderValue(0xBEEF);
  const Bytes bytes = w.Build();
  // 15 bytes of header plus 8 of class code. The class has no parameters, so not even a count byte
  // follows.
  ASSERT_EQ(bytes.size(), 23u);
  VfxFile file;
  std::string error;
  ASSERT_TRUE(ReadVfxFile(bytes, file, &error)) << error;
  EXPECT_EQ(file.headerValue, 0xBEEF);
  ASSERT_EQ(file.nodes.size(), 1u);
  EXPECT_EQ(file.nodes[0].nodeClass->name, "FxFirstLoopOnlyEmitNode");
  EXPECT_EQ(file.nodes[0].index, 0u);
  EXPECT_TRUE(file.nodes[0].params.empty());
  EXPECT_TRUE(file.edges.empty());
}

TEST(VfxRead, HeaderFailures) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::string error;
  };
  // A bare header is refused even though its magic is right. One byte more passes that check, and
  // the extra byte is then reported as trailing.
  Bytes fifteen = Header(0, 0);
  Bytes sixteenEmpty = Header(0, 0);
  sixteenEmpty.push_back(0);
  Bytes badMagic = Header(1, 0);
  badMagic[2] = 'X';
  // The node is complete, so the wrong third letter is the only reason for the refusal.
  PutU64(badMagic, HashName32("FxFirstLoopOnlyEmitNode"));
  // Three nodes are announced but a single byte follows, so reading stops at the first class code.
  Bytes countBeyondBytes = Header(3, 0);
  countBeyondBytes.push_back(0);
  const Case cases[] = {
      {"empty", {}, "not a vfx file"},
      {"15 bytes with the magic", fifteen, "not a vfx file"},
      {"no nodes, one byte more", sixteenEmpty, "1 trailing bytes"},
      {"bad magic", badMagic, "not a vfx file"},
      {"node count beyond the bytes", countBeyondBytes, "node 0 truncated"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadError(c.bytes), c.error) << c.what;
}

TEST(VfxRead, NodeAndValueTruncation) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::string error;
  };
  Bytes secondNodeCut = Header(2, 0);
  PutU64(secondNodeCut, HashName32("FxFirstLoopOnlyEmitNode"));
  // Half of the second class code: 4 of its 8 bytes.
  PutU32(secondNodeCut, 0x12345678);
  // The first tail byte is the value count and the data after it falls short: 1 of 2 bools, 3 of 4
  // bytes of a number, 12 of 16 bytes of a vector, 7 of 8 bytes of a code. The "string text" case
  // has a length of 2 and both letters, yet it is still too short, so a string takes up more than
  // its length field and text.
  const Case cases[] = {
      {"second node head cut", secondNodeCut, "node 1 truncated"},
      {"count byte missing", PartialNode("FxConstLifeNode", 0, {}), "FxConstLifeNode truncated"},
      {"bool", PartialNode("FxConstScaleVectorNode", 0, {2, 1}), "bool truncated"},
      {"uint", PartialNode("FxConstLifeNode", 0, {1, 0, 0, 0}), "uint truncated"},
      {"float", PartialNode("FxDistanceEmitVectorNode", 0, {1, 0, 0, 0}), "float truncated"},
      {"vector", PartialNode("FxColorVectorNode", 0, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), "vector truncated"},
      {"string length", PartialNode("FxReceiveNumEmitNode", 1, {1, 5}), "string truncated"},
      {"string text", PartialNode("FxReceiveNumEmitNode", 1, {1, 2, 0, 'a', 'b'}), "string truncated"},
      {"code", PartialNode("FxModuleGraph", 5, {1, 1, 2, 3, 4, 5, 6, 7}), "code truncated"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadError(c.bytes), c.error) << c.what;
}

TEST(VfxRead, UnknownClassStopsTheReadWithItsWholeCode) {
  VfxWriter w;
  w.AddNode("FxFirstLoopOnlyEmitNode");
  w.AddRawNode(0x12345678DEADBEEFull);
  w.AddNode("FxInfinityLifeNode");
  // 0x17 is 23, the 15-byte header plus the 8 bytes of node 0, so the offset points at the start
  // of the failing node. Without a known class the size of its parameters is unknown, so the
  // reader cannot skip ahead to the third node.
  EXPECT_EQ(ReadError(w.Build()), "node 1 at 0x17: unknown class 0x12345678deadbeef");
}

TEST(VfxRead, OnlyTheLow32BitsOfTheClassCodeSelectTheClass) {
  VfxWriter w;
  // Puts bits in the upper half only. They must be ignored when the class is looked up, although
  // the error text above prints them.
  w.AddRawNode(0xABCD000000000000ull | HashName32("FxInfinityLifeNode"));
  VfxFile file;
  ASSERT_TRUE(ReadVfxFile(w.Build(), file));
  EXPECT_EQ(file.nodes[0].nodeClass->name, "FxInfinityLifeNode");
}

// With 254 nodes an edge takes 6 bytes, with 255 and more 8 (16-bit indices).
class VfxEdgeSize : public ::testing::TestWithParam<std::pair<int, std::size_t>> {};

TEST_P(VfxEdgeSize, EdgesUseTheWidthOfTheNodeCount) {
  const auto [nodes, edgeSize] = GetParam();
  VfxWriter w;
  for (int i = 0; i < nodes; ++i) w.AddNode("FxFirstLoopOnlyEmitNode");
  const std::uint32_t last = static_cast<std::uint32_t>(nodes - 1);
  // The highest index is used as a source here and as a destination below, so both fields are
  // tested at full width.
  w.Connect(last, 1, 9, {3, 4, 5});
  w.Connect(0, last, 2);
  Bytes bytes = w.Build();
  // An edge is two node indices and four port bytes: 2 + 4 = 6 with one-byte indices, 4 + 4 = 8
  // with two-byte ones. For 254 nodes the file is 15 + 2032 + 12 = 2059 bytes.
  ASSERT_EQ(bytes.size(), 15 + 8u * nodes + 2 * edgeSize);
  VfxFile file;
  std::string error;
  ASSERT_TRUE(ReadVfxFile(bytes, file, &error)) << error;
  ASSERT_EQ(file.edges.size(), 2u);
  EXPECT_EQ(file.edges[0].source, last);
  EXPECT_EQ(file.edges[0].destination, 1);
  // The input port is stored last, after the three extra port bytes, and InputPort() reads it from
  // there.
  EXPECT_EQ(file.edges[0].ports, (std::array<std::uint8_t, 4>{3, 4, 5, 9}));
  EXPECT_EQ(file.edges[1].source, 0);
  EXPECT_EQ(file.edges[1].destination, last);
  EXPECT_EQ(file.edges[1].InputPort(), 2);

  // One missing byte cuts the second edge. The message does not say which edge it was.
  bytes.resize(bytes.size() - 1);
  EXPECT_EQ(ReadError(bytes), "edges truncated");
}

// 254 and 255 sit on either side of the switch. With 300 nodes the last index is 299, which would
// not fit in one byte.
INSTANTIATE_TEST_SUITE_P(Widths, VfxEdgeSize,
                         ::testing::Values(std::pair{254, std::size_t{6}}, std::pair{255, std::size_t{8}},
                                           std::pair{300, std::size_t{8}}));

TEST(VfxRead, EdgeNamingANodePastTheLastIsRejected) {
  for (const bool badSource : {true, false}) {
    VfxWriter w;
    w.AddNode("FxFirstLoopOnlyEmitNode");
    w.AddNode("FxFirstLoopOnlyEmitNode");
    // Index 2 equals the node count, the first value out of range. Source and destination are
    // tried separately, so both checks are needed.
    if (badSource) w.Connect(2, 0, 0);
    else w.Connect(0, 2, 0);
    EXPECT_EQ(ReadError(w.Build()), "edge node index out of range");
  }
}

TEST(VfxRead, TrailingBytesAreCounted) {
  VfxWriter w;
  w.AddNode("FxFirstLoopOnlyEmitNode");
  Bytes bytes = w.Build();
  bytes.insert(bytes.end(), {1, 2, 3});
  EXPECT_EQ(ReadError(bytes), "3 trailing bytes");
}

TEST(VfxRead, ErrorTextIsOptional) {
  VfxFile file;
  // Leaves out the error pointer, so the failure path must cope without a place to write its
  // message.
  EXPECT_FALSE(ReadVfxFile(Bytes{'v', 'f', 'x'}, file));
}

TEST(VfxRead, ValuesOfEveryTypeDecode) {
  VfxWriter w;
  const auto rnd = w.AddNode("FxRandomVectorNode");
  w.Float(rnd, "force", 2.5f)
      .Ints(rnd, "global", {2, 0, 1})
      .Int(rnd, "randomGatherSeedValue", 0xFFFFFFFFu)
      .Vectors(rnd, "randomMax", {{1, 2, 3, 4}, {5, 6, 7, 8}});
  const auto model = w.AddNode("FxModelShapeNode");
  // The high half of the code is nonzero, so a value cut to 32 bits would be noticed.
  w.Int(model, "modelFile", 0x0123456789ABCDEFull).Floats(model, 0x9C167551u, {0.5f, -1.0f});
  const auto recv = w.AddNode("FxReceiveNumEmitNode");
  w.Strings(recv, "receiveName", {"alpha", "", "gamma"});
  const auto graph = w.AddNode("FxModuleGraph");
  w.Int(graph, 0x9BA4FB3Bu, 0xFFFFFFFFFFFFFFFFull);

  VfxFile file;
  std::string error;
  ASSERT_TRUE(ReadVfxFile(w.Build(), file, &error)) << error;
  ASSERT_EQ(file.nodes.size(), 4u);

  const VfxNode& r = file.nodes[rnd];
  // A parameter that was not written is still present, with no values, so a node has as many
  // entries as its class lists.
  ASSERT_EQ(r.params.size(), r.nodeClass->params.size());
  const VfxParam* global = r.FindParam(ParamKey("global"));
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(global->type, ParamType::kBool);
  EXPECT_EQ(global->integers, (std::vector<std::uint64_t>{2, 0, 1}));  // kept as read
  EXPECT_TRUE(global->vectors.empty());
  EXPECT_EQ(r.GetUint("global", 9), 2u);
  // The last argument selects the value within the parameter, so index 2 of {2, 0, 1} is 1.
  EXPECT_EQ(r.GetUint("global", 9, 2), 1u);
  EXPECT_EQ(r.GetUint("randomGatherSeedValue", 0), 0xFFFFFFFFu);
  EXPECT_FLOAT_EQ(r.GetFloat("force", 0.0f), 2.5f);
  // A float read as a vector goes into x and the rest become 0. The 9s of the default are not
  // mixed in.
  EXPECT_EQ(r.GetVector("force", glm::vec4(9.0f)), glm::vec4(2.5f, 0.0f, 0.0f, 0.0f));
  EXPECT_EQ(r.GetVector("randomMax", glm::vec4(0.0f)), glm::vec4(1, 2, 3, 4));
  // From vectors the list takes x alone: 1 from the first and 5 from the second.
  EXPECT_EQ(r.GetFloatList("randomMax"), (std::vector<float>{1.0f, 5.0f}));
  EXPECT_FLOAT_EQ(r.GetFloat("randomMax", 0.0f, 1), 5.0f);

  const VfxNode& m = file.nodes[model];
  EXPECT_EQ(m.GetCode(ParamKey("modelFile")), 0x0123456789ABCDEFull);
  EXPECT_EQ(m.FindParam(ParamKey("modelFile"))->type, ParamType::kFileCode);
  // No parameter of this class has such a key, and a missing parameter gives an empty list.
  EXPECT_EQ(m.GetFloatList(std::string_view("#")), std::vector<float>{});
  EXPECT_FLOAT_EQ(m.GetFloat(0x9C167551u, 0.0f, 1), -1.0f);

  const VfxNode& s = file.nodes[recv];
  EXPECT_EQ(s.GetString("receiveName"), "alpha");
  EXPECT_EQ(s.FindParam(ParamKey("receiveName"))->strings, (std::vector<std::string>{"alpha", "", "gamma"}));

  const VfxNode& g = file.nodes[graph];
  EXPECT_EQ(g.FindParam(0x9BA4FB3Bu)->type, ParamType::kCode);
  EXPECT_EQ(g.GetCode(0x9BA4FB3Bu), 0xFFFFFFFFFFFFFFFFull);
  EXPECT_EQ(g.GetUint(0x9BA4FB3Bu, 0), 0xFFFFFFFFu);  // low 32 bits
}

TEST(VfxRead, AccessorsFallBackToDefaults) {
  VfxWriter w;
  const auto n = w.AddNode("FxIntervalProbabilityEmitNode");
  w.Int(n, "intervalFrame", 7).Float(n, "probability", 12.5f).String(n, "receiveName", "x");
  VfxFile file;
  ASSERT_TRUE(ReadVfxFile(w.Build(), file));
  const VfxNode& node = file.nodes[0];
  const glm::vec4 def(9, 8, 7, 6);
  struct Case {
    const char* what;
    float got;
    float want;
  };
  // The conversions are one-sided: an integer read as a float is converted, 7 to 7.0, but a float
  // read as an integer gives the default. An index past the values, a parameter with count 0 and
  // an unknown key all give the default too.
  const Case cases[] = {
      {"float of a uint", node.GetFloat("intervalFrame", -1.0f), 7.0f},
      {"uint of a float", static_cast<float>(node.GetUint("probability", 33)), 33.0f},
      {"float of a string", node.GetFloat("receiveName", -1.0f), -1.0f},
      {"float past the values", node.GetFloat("probability", -1.0f, 1), -1.0f},
      {"uint past the values", static_cast<float>(node.GetUint("intervalFrame", 44, 1)), 44.0f},
      {"float of a count-0 param", node.GetFloat("fadeOutPosition", -2.0f), -2.0f},
      {"uint of a count-0 param", static_cast<float>(node.GetUint("numMax", 55)), 55.0f},
      {"missing key", node.GetFloat(0x12345u, 3.0f), 3.0f},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  // An integer is not widened to a vector, although GetFloat accepts the same parameter.
  EXPECT_EQ(node.GetVector("intervalFrame", def), def);
  EXPECT_EQ(node.GetVector("fadeOutPosition", def), def);
  EXPECT_EQ(node.GetVector("nothing", def), def);
  EXPECT_EQ(node.GetString("nothing"), "");
  // GetString and GetCode take no default. A wrong type or missing name gives an empty string or
  // 0, which cannot be told apart from such a value in the file.
  EXPECT_EQ(node.GetString("intervalFrame"), "");
  EXPECT_EQ(node.GetCode(ParamKey("probability")), 0u);
  EXPECT_EQ(node.GetCode(ParamKey("receiveName")), 0u);
  EXPECT_TRUE(node.GetFloatList("fadeOutPosition").empty());
  EXPECT_EQ(node.FindParam(0x12345u), nullptr);
}

TEST(VfxRead, FindInputTakesTheFirstMatchingEdge) {
  VfxWriter w;
  for (int i = 0; i < 4; ++i) w.AddNode("FxFirstLoopOnlyEmitNode");
  // Nodes 1 and 3 both feed port 2 of node 0. The edge from node 1 was added first, so it wins,
  // and the order of edges in the file therefore matters.
  w.Connect(1, 0, 2).Connect(2, 0, 0).Connect(3, 0, 2).Connect(3, 1, 0);
  VfxFile file;
  ASSERT_TRUE(ReadVfxFile(w.Build(), file));
  ASSERT_NE(file.FindInput(0, 2), nullptr);
  EXPECT_EQ(file.FindInput(0, 2)->index, 1u);
  EXPECT_EQ(file.FindInput(0, 0)->index, 2u);
  EXPECT_EQ(file.FindInput(1, 0)->index, 3u);
  EXPECT_EQ(file.FindInput(0, 1), nullptr);
  // Node 2 has just an outgoing edge, and searching it for an input must not return that. An index
  // past the nodes and an empty file also give null.
  EXPECT_EQ(file.FindInput(2, 0), nullptr);
  EXPECT_EQ(file.FindInput(99, 0), nullptr);
  EXPECT_EQ(VfxFile{}.FindInput(0, 0), nullptr);
}

TEST(VfxSoundEvents, TakesTheFirstSoundCallWithAnEvent) {
  VfxWriter w;
  w.AddNode("FxModuleGraph");
  const auto first = w.AddNode("FxSoundCallProgramEffectNode");
  // This node has a stop name and a count but an empty event, so the search must go on past it
  // without keeping either value.
  w.String(first, "soundEvent", "").String(first, "soundStop", "Stop_first").Int(first, 0xE3A9CADAu, 9);
  const auto second = w.AddNode("FxSoundCallProgramEffectNode");
  w.String(second, "soundEvent", "Play_rain")
      .Int(second, 0x37CD447Cu, 1)
      .Int(second, 0x6F15D5A0u, 3)
      .Float(second, 0xD2ECAC68u, 0.25f);
  // Comes after the first node with an event, so its name must not replace "Play_rain".
  const auto third = w.AddNode("FxSoundCallProgramEffectNode");
  w.String(third, "soundEvent", "Play_later");

  SoundCall call;
  ASSERT_TRUE(ReadSoundEvents(w.Build(), call));
  EXPECT_EQ(call.soundEvent, "Play_rain");
  EXPECT_EQ(call.soundStop, "");  // overwritten: the second node has none
  EXPECT_TRUE(call.flag1);
  EXPECT_TRUE(call.flag7);
  EXPECT_FLOAT_EQ(call.value, 0.25f);
  EXPECT_EQ(call.count, 4u);  // the default again
}

TEST(VfxSoundEvents, NoEventKeepsTheLastSoundCallSeen) {
  VfxWriter w;
  const auto a = w.AddNode("FxSoundCallProgramEffectNode");
  w.String(a, "soundStop", "Stop_a").Int(a, 0xE3A9CADAu, 2);
  const auto b = w.AddNode("FxSoundCallProgramEffectNode");
  w.String(b, "soundStop", "Stop_b").Int(b, 0xE3A9CADAu, 5);
  SoundCall call;
  // The result is false, yet the output is filled from the last sound node. The return value tells
  // whether there is an event, not whether the struct was changed.
  EXPECT_FALSE(ReadSoundEvents(w.Build(), call));
  EXPECT_EQ(call.soundStop, "Stop_b");
  EXPECT_EQ(call.count, 5u);

  SoundCall untouched;
  untouched.soundEvent = "kept";
  // The bytes cannot be read as an effect file, so no sound node is reached and the caller's
  // struct stays as it was.
  EXPECT_FALSE(ReadSoundEvents(Bytes{'v', 'f', 'x', 0}, untouched));
  EXPECT_EQ(untouched.soundEvent, "kept");
}

}  // namespace
}  // namespace hv::vfx

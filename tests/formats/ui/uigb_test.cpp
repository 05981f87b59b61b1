// UI graph files: header, table and node checks, layout paths, events with
// the play and show actions that link to them, and short nodes.
#include <cstring>

#include <gtest/gtest.h>

#include "core/name_hash.h"
#include "formats/ui/uigb.h"
#include "support/ui/patch_bytes.h"
#include "support/ui/ui_writers.h"

namespace hv::ui {
namespace {

using test::ui::KeyedEvent;
using test::ui::PlayAction;
using test::ui::ShowAction;
using test::ui::StartEvent;
using test::ui::UigbSpec;
using test::ui::WriteUigb;
using test::ui::PatchU32;

// Builds UIGB files in memory with WriteUigb, loads them through UigbGraph::Load and checks the
// resulting graph or the exact error text. GraphSpec supplies a well-formed file, which tests
// damage either by changing the spec before writing or by patching the written bytes at offsets
// from UigbWritten. Links run from an action to event ids, but the loaded graph is read the other
// way round, with actions listed under their events. Damaged header tables, strings or node bounds
// must fail the load, while a bad link table or second name loses only that part.
constexpr std::uint64_t kKeyA = 0x111111111111ULL;
constexpr std::uint64_t kKeyB = 0x222222222222ULL;

// Names: the four classes, then "open" (4), "menu" (5), "extra" (6).
UigbSpec GraphSpec() {
  UigbSpec fixture;
  fixture.names = test::ui::UigbClassNames();
  fixture.names.push_back(HashName48("open"));
  fixture.names.push_back(HashName48("menu"));
  fixture.names.push_back(HashName48("extra"));
  // Three of these six survive as layout paths: the upper-case ending, the bare "uilb" without its
  // dot and the trailing "x" each rule one out, while ".uilb" alone is just long enough.
  fixture.strings = {"/ui/menu.uilb", "/ui/menu.UILB", "uilb", ".uilb", "/ui/other.uilbx", "/ui/hud.uilb"};
  // The play action links to ids 1 and 2, so it must appear under both the start event and the
  // first keyed event; the show action links to id 2 only. Tests address these nodes by position,
  // so reordering them breaks the indices used below.
  fixture.nodes = {StartEvent(1), KeyedEvent(2, kKeyA), PlayAction(10, 4, {1, 2}, 2.0f, true),
                ShowAction(11, 5, 0x333333333333ULL, true, {2}), KeyedEvent(3, kKeyB)};
  fixture.nodes[2].secondName = 6;
  return fixture;
}

// Uses EXPECT rather than ASSERT because a fatal assertion cannot be used in a function that
// returns a value. If a load wrongly succeeds, the failure is recorded here and the caller still
// compares the returned text.
std::string LoadError(const std::vector<std::uint8_t>& bytes) {
  UigbGraph graph;
  std::string error;
  EXPECT_FALSE(graph.Load(ByteSpan(bytes), &error));
  return error;
}

TEST(UigbGraph, ReadsLayoutPathsEventsAndActions) {
  UigbGraph graph;
  std::string error;
  ASSERT_TRUE(graph.Load(ByteSpan(WriteUigb(GraphSpec()).bytes), &error)) << error;
  // Case-sensitive ending, at least five characters.
  EXPECT_EQ(graph.layoutPaths, (std::vector<std::string>{"/ui/menu.uilb", ".uilb", "/ui/hud.uilb"}));

  ASSERT_EQ(graph.startActions.size(), 1u);
  const UigbAction& play = graph.startActions[0];
  EXPECT_EQ(play.kind, kUigbPlay);
  // The action holds the hash found through name index 4, not the index itself.
  EXPECT_EQ(play.animation, HashName48("open"));
  EXPECT_EQ(play.secondName, HashName48("extra"));
  EXPECT_EQ(play.speed, 2.0f);
  EXPECT_TRUE(play.loop);

  ASSERT_EQ(graph.events.size(), 2u);
  EXPECT_EQ(graph.events[0].key, kKeyA);
  ASSERT_EQ(graph.events[0].actions.size(), 2u);  // sources in node order
  EXPECT_EQ(graph.events[0].actions[0].kind, kUigbPlay);
  const UigbAction& show = graph.events[0].actions[1];
  EXPECT_EQ(show.kind, kUigbShow);
  EXPECT_EQ(show.layout, HashName48("menu"));
  EXPECT_EQ(show.target, 0x333333333333ULL);
  EXPECT_TRUE(show.visible);
  // A show action has no speed or loop of its own, so these stay at 1 and false.
  EXPECT_EQ(show.speed, 1.0f);
  EXPECT_FALSE(show.loop);
  EXPECT_EQ(graph.events[1].key, kKeyB);  // kept without actions
  EXPECT_TRUE(graph.events[1].actions.empty());
}

TEST(UigbGraph, RefusesBadHeadersTablesAndNodes) {
  // Stays const so that each case starts from an undamaged copy and fails for its own reason only.
  const test::ui::UigbWritten w = WriteUigb(GraphSpec());
  struct Case {
    const char* what;
    std::uint64_t field;  // a u32 patched; 0 patches nothing
    std::uint32_t value;
    std::size_t keep;  // bytes kept; 0 keeps all and patches the field
    const char* error;
  };
  const std::uint64_t lastNode = w.nodes.back();
  for (const Case& c : {
           // The large offsets sit just below 2^32: 0xFFFFFFF8 + 8 is 0 in 32 bits, so a bounds
           // check done in 32-bit arithmetic would accept them. The expected text also fixes which
           // check must answer.
           Case{"short", 0, 0, 47, "not a UIGB file"},
           Case{"magic", 0, 0x42474956, 0, "not a UIGB file"},
           Case{"name table wraps", 36, 0xFFFFFFF8u, 0, "UIGB tables out of range"},
           Case{"data base wraps", 44, 0xFFFFFFF0u, 0, "UIGB tables out of range"},
           Case{"string table wraps", 40, 0xFFFFFFF8u, 0, "UIGB tables out of range"},
           Case{"string length wraps", 48, 0xFFFFFFF0u, 0, "UIGB string out of range"},
           Case{"first node past the end", 20, 0xFFFFFFFCu, 0, "UIGB node table out of range"},
       }) {
    std::vector<std::uint8_t> bytes = w.bytes;
    // The value of keep alone picks the damage, which is how the magic case can patch offset 0.
    if (c.keep) bytes.resize(c.keep);
    else PatchU32(bytes, c.field, c.value);
    EXPECT_EQ(LoadError(bytes), c.error) << c.what;
  }
  for (const std::uint8_t size : {0, 7}) {
    std::vector<std::uint8_t> bytes = w.bytes;
    // The node's size is the single byte at +4. Seven is one short of the eight bytes a node needs
    // at the least, and zero covers nothing at all.
    bytes[w.nodes[1] + 4] = size;
    // The cast makes a failure print the size as a number, since a std::uint8_t would be streamed
    // as a character.
    EXPECT_EQ(LoadError(bytes), "UIGB node out of range") << int(size);
  }
  // The file cut inside the last node, with empty name and string tables.
  for (const auto& [keep, error] : {std::pair{lastNode + 7, "UIGB node table out of range"},
                                    std::pair{lastNode + 8, "UIGB node out of range"},
                                    std::pair{lastNode + 23, "UIGB node out of range"}}) {
    // With 7 bytes left the node's first eight cannot be read, so the table error is expected.
    // With 8 or 23 the size is readable but reaches past the end, which gives the node error.
    std::vector<std::uint8_t> bytes(w.bytes.begin(), w.bytes.begin() + static_cast<std::ptrdiff_t>(keep));
    // The counts and offsets are cleared because they still describe the longer file; the table
    // check could otherwise refuse the cut file before the nodes are looked at.
    std::memset(bytes.data() + 16, 0, 4);  // name and string counts
    PatchU32(bytes, 36, 0);
    PatchU32(bytes, 40, 0);
    PatchU32(bytes, 44, 0);
    EXPECT_EQ(LoadError(bytes), error) << keep;
  }
}

TEST(UigbGraph, TwelveByteNodesHaveLinksButNoParameterBlock) {
  UigbSpec fixture = GraphSpec();
  fixture.nodes[1].size = 12;  // keyed event: dropped with its actions
  fixture.nodes[3].size = 12;  // show action: still links, but no block
  UigbGraph graph;
  ASSERT_TRUE(graph.Load(ByteSpan(WriteUigb(fixture).bytes)));
  // Links to the dropped event's id 2 find nothing, and that does not fail the load. The play
  // action still reaches the start event through its other link.
  ASSERT_EQ(graph.events.size(), 1u);
  EXPECT_EQ(graph.events[0].key, kKeyB);
  EXPECT_EQ(graph.startActions.size(), 1u);
}

TEST(UigbGraph, LinksReachTheLaterNodeOfARepeatedId) {
  UigbSpec fixture = GraphSpec();
  fixture.nodes.push_back(KeyedEvent(2, 0x444444444444ULL));  // second node with id 2
  UigbGraph graph;
  ASSERT_TRUE(graph.Load(ByteSpan(WriteUigb(fixture).bytes)));
  ASSERT_EQ(graph.events.size(), 3u);
  // Both actions linked to id 2 move to the node added last. The earlier one stays in the list
  // with its own key but no actions, so a repeated id is not an error.
  EXPECT_TRUE(graph.events[0].actions.empty());
  EXPECT_EQ(graph.events[2].key, 0x444444444444ULL);
  EXPECT_EQ(graph.events[2].actions.size(), 2u);
}

TEST(UigbGraph, PlayAndShowActionsWithoutTheirBlocks) {
  UigbSpec fixture;
  fixture.names = test::ui::UigbClassNames();
  fixture.names.push_back(HashName48("anim"));
  auto noReference = PlayAction(10, 4, {1});
  noReference.firstName.reset();  // no play action
  auto shortParams = PlayAction(11, 4, {1}, 3.0f, true);
  // The loop flag lies beyond the first 16 bytes of the block, so it reads as false although the
  // spec asks for true.
  shortParams.paramSize = 16;  // speed from the file, no loop
  auto noParams = PlayAction(12, 4, {1}, 3.0f, true);
  noParams.paramCode.reset();  // speed 1, no loop
  auto outOfRangeName = PlayAction(13, 99, {1});  // name index past the table: no action
  auto showNoLayout = ShowAction(14, std::nullopt, 0x555555555555ULL, false, {1});
  auto showShortBlock = ShowAction(15, 4, 1, true, {1});
  showShortBlock.paramSize = 11;  // no action
  fixture.nodes = {StartEvent(1), noReference, shortParams, noParams, outOfRangeName, showNoLayout, showShortBlock};
  UigbGraph graph;
  ASSERT_TRUE(graph.Load(ByteSpan(WriteUigb(fixture).bytes)));
  // Of the six actions, those with ids 11, 12 and 14 remain, in that order; the checks below index
  // them as 0, 1 and 2.
  ASSERT_EQ(graph.startActions.size(), 3u);
  EXPECT_EQ(graph.startActions[0].speed, 3.0f);
  EXPECT_FALSE(graph.startActions[0].loop);
  EXPECT_EQ(graph.startActions[0].secondName, 0u);
  EXPECT_EQ(graph.startActions[1].speed, 1.0f);
  EXPECT_FALSE(graph.startActions[1].loop);
  EXPECT_EQ(graph.startActions[2].kind, kUigbShow);
  // A show action without a layout reference is kept with layout 0, unlike a play action without
  // its name, because its target and visibility are still known.
  EXPECT_EQ(graph.startActions[2].layout, 0u);
  EXPECT_EQ(graph.startActions[2].target, 0x555555555555ULL);
  EXPECT_FALSE(graph.startActions[2].visible);
}

TEST(UigbGraph, SecondNameMustLieBeforeTheNameTable) {
  const test::ui::UigbWritten w = WriteUigb(GraphSpec());
  std::vector<std::uint8_t> bytes = w.bytes;
  // The play node's reference block: its second-name offset at +4.
  std::uint32_t ref = 0;
  // The block offset is read back from the file because the spec does not give it. It counts from
  // the start of the file, so it can be patched directly.
  std::memcpy(&ref, bytes.data() + w.nodes[2] + 16, 4);
  std::uint32_t nameTable = 0;
  std::memcpy(&nameTable, bytes.data() + 36, 4);
  // One byte is left before the name table, so reading the second name's index there would run
  // into the table. Only that name becomes 0; the action and its animation survive.
  PatchU32(bytes, ref + 4, nameTable - 1);
  UigbGraph graph;
  ASSERT_TRUE(graph.Load(ByteSpan(bytes)));
  EXPECT_EQ(graph.startActions[0].animation, HashName48("open"));
  EXPECT_EQ(graph.startActions[0].secondName, 0u);
}

TEST(UigbGraph, StartEventsCollectInNodeOrderAndFindEventTakesTheFirst) {
  UigbSpec fixture;
  fixture.names = test::ui::UigbClassNames();
  fixture.names.push_back(HashName48("a"));
  fixture.names.push_back(HashName48("b"));
  // The links are crossed on purpose: the play action for "a" comes first but belongs to the
  // second start event. The result must be "b" then "a", following the order of the events rather
  // than of the actions.
  fixture.nodes = {StartEvent(1),        StartEvent(2),        PlayAction(10, 4, {2}), PlayAction(11, 5, {1}),
                KeyedEvent(3, kKeyA), KeyedEvent(4, kKeyA), PlayAction(12, 5, {4})};
  UigbGraph graph;
  ASSERT_TRUE(graph.Load(ByteSpan(WriteUigb(fixture).bytes)));
  ASSERT_EQ(graph.startActions.size(), 2u);
  EXPECT_EQ(graph.startActions[0].animation, HashName48("b"));  // of the first start event
  EXPECT_EQ(graph.startActions[1].animation, HashName48("a"));
  // The top 16 bits are set to show that the lookup compares only the low 48.
  const UigbEvent* found = graph.FindEvent(kKeyA | 0xFFFF000000000000ULL);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found, &graph.events[0]);
  // The action is linked to id 4, the second event with this key. An empty list proves that the
  // lookup neither merges equal keys nor skips an event without actions.
  EXPECT_TRUE(found->actions.empty());
  EXPECT_EQ(graph.FindEvent(kKeyB), nullptr);
}

TEST(UigbGraph, ALinkTableOutsideTheFileIsIgnored) {
  const test::ui::UigbWritten w = WriteUigb(GraphSpec());
  std::vector<std::uint8_t> bytes = w.bytes;
  PatchU32(bytes, w.nodes[2] + 8, 0xFFFFFFF8u);  // the play action's links
  UigbGraph graph;
  ASSERT_TRUE(graph.Load(ByteSpan(bytes)));
  // The play action disappears from both events it was linked to, leaving only the show action
  // under the keyed event.
  EXPECT_TRUE(graph.startActions.empty());
  EXPECT_EQ(graph.events[0].actions.size(), 1u);
}

TEST(UigbGraph, RefusesLinkTablesSharedBeyondTheFileSize) {
  UigbSpec fixture;
  fixture.names = test::ui::UigbClassNames();
  fixture.names.push_back(HashName48("a"));
  // The link count is one byte, so 255 is the most a single node can claim.
  std::vector<std::uint16_t> links(255, 1);
  fixture.nodes.push_back(StartEvent(1));
  for (std::uint16_t i = 0; i < 2000; ++i) {
    auto play = PlayAction(static_cast<std::uint16_t>(100 + i), 4, i == 0 ? links : std::vector<std::uint16_t>{});
    // Twelve bytes are just enough to hold the links, which keeps the file small against the
    // number of links it will claim.
    play.size = 12;
    fixture.nodes.push_back(play);
  }
  test::ui::UigbWritten w = WriteUigb(fixture);
  UigbGraph graph;
  // The file must load before the table is shared, so that the later refusal can only come from
  // the sharing.
  ASSERT_TRUE(graph.Load(ByteSpan(w.bytes)));
  for (std::size_t i = 2; i < w.nodes.size(); ++i) {
    // Copies the count byte at +7 and the four-byte table offset at +8. All 2000 actions then
    // claim the same 255 links, 510,000 in total, from a table of 510 bytes.
    std::memcpy(w.bytes.data() + w.nodes[i] + 7, w.bytes.data() + w.nodes[1] + 7, 5);  // count and table
  }
  EXPECT_EQ(LoadError(w.bytes), "UIGB links too many for the file");
}

// String table entries that all name one long layout path would copy it
// once each; a few naming it still read.
TEST(UigbGraph, RefusesStringsCopiedBeyondTheFileSize) {
  const std::string run = std::string(32768, 'A') + ".uilb";
  for (const std::size_t count : {std::size_t{20}, std::size_t{2048}}) {
    UigbSpec fixture;
    fixture.names = test::ui::UigbClassNames();
    fixture.strings = {run};
    // The short entries only reserve table slots, which the loop below points at the long run.
    fixture.strings.resize(count, "x");
    test::ui::UigbWritten w = WriteUigb(fixture);
    constexpr std::uint64_t kStringTable = 48;
    for (std::size_t i = 1; i < count; ++i) {
      // An entry is 8 bytes, so copying the first one whole makes this entry name the same bytes.
      // The file does not grow.
      std::memcpy(w.bytes.data() + kStringTable + 8 * i, w.bytes.data() + kStringTable, 8);
    }
    UigbGraph graph;
    std::string error;
    const bool loaded = graph.Load(ByteSpan(w.bytes), &error);
    if (count == 20) {
      ASSERT_TRUE(loaded) << error;
      // Twenty copies are 655,460 bytes, far more than the file stores, and still load, so the
      // limit leaves room above the file's size. Repeated paths are all kept. With 2048 entries
      // the copies would reach 67,119,104 bytes.
      EXPECT_EQ(graph.layoutPaths, std::vector<std::string>(count, run));
    } else {
      EXPECT_FALSE(loaded);
      EXPECT_EQ(error, "UIGB strings too large for the file");
    }
  }
}

}  // namespace
}  // namespace hv::ui

// Decision trees built from their flat tables: leaves at the tree depth,
// child runs past the table, 32-bit child indices, and the bounds that keep
// a damaged table from recursing without end or building count^depth nodes.
#include "audio/banks/decision_tree.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/banks/action_objects.h"
#include "block_reading.h"
#include "support/audio/hirc_writer.h"

namespace {

using namespace hv::audio;
using namespace hv::test::audio;

constexpr std::uint32_t Inner(std::uint32_t first, std::uint32_t count) { return first | count << 16; }

DecisionNode Build(const std::vector<DecisionRecord>& table, std::uint32_t depth) {
  std::uint64_t budget = DecisionNodeBudget(table.size());
  return BuildDecisionNode(table, depth, 0, 0, budget);
}

std::string BuildError(const std::vector<DecisionRecord>& table, std::uint32_t depth) {
  try {
    Build(table, depth);
  } catch (const BankError& e) {
    return e.what();
  }
  return {};
}

TEST(DecisionTree, LeavesAtDepthOneInRecordOrder) {
  const DecisionNode root = Build({{7, Inner(1, 2), 1, 2}, {0x51, 100, 3, 4}, {0x52, 200, 5, 6}}, 1);
  EXPECT_EQ(root.key, 7u);
  EXPECT_EQ(root.weight, 1);
  EXPECT_EQ(root.probability, 2);
  EXPECT_EQ(root.audioNodeId, 0u);
  ASSERT_EQ(root.children.size(), 2u);
  EXPECT_EQ(root.children[0].key, 0x51u);
  EXPECT_EQ(root.children[0].audioNodeId, 100u);
  EXPECT_EQ(root.children[1].key, 0x52u);
  EXPECT_EQ(root.children[1].audioNodeId, 200u);
  EXPECT_EQ(root.children[1].weight, 5);
  EXPECT_TRUE(root.children[1].children.empty());
}

TEST(DecisionTree, DepthZeroMakesTheRootALeafWithTheWholeWord) {
  const DecisionNode root = Build({{7, 0xFFFF0001u, 0, 0}}, 0);
  EXPECT_EQ(root.audioNodeId, 0xFFFF0001u);
  EXPECT_TRUE(root.children.empty());
}

TEST(DecisionTree, InnerNodeWithoutChildrenAboveTheLeafLevel) {
  const DecisionNode root = Build({{7, Inner(1, 1), 0, 0}, {8, Inner(9, 0), 0, 0}}, 3);
  ASSERT_EQ(root.children.size(), 1u);
  EXPECT_TRUE(root.children[0].children.empty());
  EXPECT_EQ(root.children[0].audioNodeId, 0u);
}

TEST(DecisionTree, ChildIndicesAreThirtyTwoBitSums) {
  std::vector<DecisionRecord> table(65537);
  table[0] = {0, Inner(0xFFFF, 2), 0, 0};
  table[65535] = {0xA, 1000, 0, 0};
  table[65536] = {0xB, 2000, 0, 0};
  const DecisionNode root = Build(table, 1);
  ASSERT_EQ(root.children.size(), 2u);
  EXPECT_EQ(root.children[0].audioNodeId, 1000u);
  EXPECT_EQ(root.children[1].audioNodeId, 2000u);
}

TEST(DecisionTree, BadTables) {
  struct Case {
    std::string name;
    std::vector<DecisionRecord> table;
    std::uint32_t depth;
  };
  const std::vector<DecisionRecord> five = {
      {0, Inner(5, 1), 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, {4, 0, 0, 0}};
  // Record 0 names itself and record 1 as children, record 1 the same: every
  // level doubles, so depth 64 would mean 2^64 nodes.
  const std::vector<DecisionRecord> doubling = {{0, Inner(0, 2), 0, 0}, {1, Inner(0, 2), 0, 0}};
  const Case cases[] = {
      {"a child run past the table", five, 1},
      {"an empty table", {}, 0},
      {"a depth above 64, even for a root without children", {{0, Inner(0, 0), 0, 0}}, 65},
      {"a depth of 2^32 - 1", {{0, Inner(0, 1), 0, 0}}, 0xFFFFFFFFu},
      {"runs that point back at themselves", doubling, 64},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BuildError(c.table, c.depth), "bad dialogue tree") << c.name;
  }
}

TEST(DecisionTree, ChildBeyondTheDepthIsRefusedAtItsLevel) {
  // Called below the tree's depth the builder refuses at once.
  std::uint64_t budget = 16;
  const std::vector<DecisionRecord> table = {{0, 0, 0, 0}};
  EXPECT_THROW(BuildDecisionNode(table, 1, 0, 2, budget), BankError);
}

TEST(DecisionTree, DeepestAcceptedTreeAndTheNodeBudget) {
  // A chain of 65 records, one per level 0 to 64.
  std::vector<DecisionRecord> chain;
  for (std::uint32_t i = 0; i < 64; ++i) chain.push_back({i, Inner(i + 1, 1), 0, 0});
  chain.push_back({64, 0xAAAA, 0, 0});
  DecisionNode node = Build(chain, 64);
  for (int level = 0; level < 64; ++level) {
    ASSERT_EQ(node.children.size(), 1u) << level;
    DecisionNode child = std::move(node.children[0]);
    node = std::move(child);
  }
  EXPECT_EQ(node.audioNodeId, 0xAAAAu);

  // Shared runs are expanded while they stay within the budget: both inner
  // nodes name the same two leaves, 7 nodes from 5 records.
  const std::vector<DecisionRecord> shared = {
      {0, Inner(1, 2), 0, 0}, {1, Inner(3, 2), 0, 0}, {2, Inner(3, 2), 0, 0}, {3, 30, 0, 0}, {4, 40, 0, 0}};
  std::uint64_t budget = DecisionNodeBudget(shared.size());
  const DecisionNode root = BuildDecisionNode(shared, 2, 0, 0, budget);
  EXPECT_EQ(budget, DecisionNodeBudget(shared.size()) - 7);
  ASSERT_EQ(root.children.size(), 2u);
  ASSERT_EQ(root.children[1].children.size(), 2u);
  EXPECT_EQ(root.children[1].children[1].audioNodeId, 40u);
  budget = 6;  // one node short
  EXPECT_THROW(BuildDecisionNode(shared, 2, 0, 0, budget), BankError);
}

TEST(DecisionTree, DialogueEventWithARunawayTreeFailsItsBank) {
  ByteWriter w;
  std::vector<DialogueArgument> arguments(64);
  WriteDialogueEvent(w, 0, arguments, 0, {{0, Inner(0, 2), 0, 0}, {1, Inner(0, 2), 0, 0}});
  const auto p = ParseObjects({{15, 9, w.bytes}}, false);
  EXPECT_EQ(p->error, "snd: DialogueEvent 9: bad dialogue tree");
}

}  // namespace

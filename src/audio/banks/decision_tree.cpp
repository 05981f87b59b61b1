/*
 * Turns the flat record table into an owned tree by depth-first recursion, with one budget shared
 * by all branches.
 */
#include "audio/banks/decision_tree.h"

#include "audio/banks/bank_cursor.h"

namespace hv::audio {

DecisionNode BuildDecisionNode(std::span<const DecisionRecord> table, std::uint32_t depth, std::uint32_t index,
                               std::uint32_t level, std::uint64_t& budget) {
  if (index >= table.size() || depth < level || depth > kMaxDecisionTreeDepth || budget == 0)
    throw BankError("bad dialogue tree");
  // Spent before the children are built, so a record that lists itself as a child still ends at
  // the leaf level or the budget.
  --budget;
  const DecisionRecord& record = table[index];
  DecisionNode node;
  node.key = record.key;
  node.weight = record.weight;
  node.probability = record.probability;
  if (level == depth) {
    node.audioNodeId = record.word;
    return node;
  }
  // A word of 0x00030005 means three children: records 5, 6 and 7.
  const std::uint32_t first = record.word & 0xFFFF;
  const std::uint32_t count = record.word >> 16;
  // No more children than the budget could still build.
  node.children.reserve(count < budget ? count : budget);
  for (std::uint32_t i = 0; i < count; ++i)
    node.children.push_back(BuildDecisionNode(table, depth, first + i, level + 1, budget));
  return node;
}

}  // namespace hv::audio

// The decision tree of a dialogue event, built from the flat table in which a
// bank stores it.
//
// Table record, 12 bytes little-endian, record 0 the root:
//   u32 key          the argument value that selects the node at its level
//   u32 node word    leaf (level == tree depth): the audio node id to play;
//                    inner node: first child index (low 16 bits) and child
//                    count (high 16 bits); the children are records
//                    first .. first + count - 1 (a 32-bit sum, no 16-bit wrap)
//   u16 weight, u16 probability
//
// Child runs may overlap or point back to earlier records; each reference
// builds its own copy. So that a few damaged records cannot recurse without
// end or build count^depth nodes, the builder refuses a tree depth above
// kMaxDecisionTreeDepth and stops once it has built more nodes than its budget
// (DecisionNodeBudget of the record count: a table whose records are each used
// once stays far inside it). Both, and a child index past the table, fail with
// BankError "bad dialogue tree".
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace hv::audio {

inline constexpr std::uint32_t kMaxDecisionTreeDepth = 64;

struct DecisionRecord {
  std::uint32_t key = 0;
  std::uint32_t word = 0;
  std::uint16_t weight = 0;
  std::uint16_t probability = 0;
};

// A node owns its children; the tree is at most kMaxDecisionTreeDepth + 1
// levels deep, so releasing it recurses no further.
struct DecisionNode {
  std::uint32_t key = 0;
  std::uint16_t weight = 0;
  std::uint16_t probability = 0;
  std::uint32_t audioNodeId = 0;       // leaves only; 0 for inner nodes
  std::vector<DecisionNode> children;  // table order
};

// How many nodes a tree of `records` table records may build.
constexpr std::uint64_t DecisionNodeBudget(std::uint64_t records) { return 16 * records; }

// Builds the node of record `index` at `level` with its subtree, for a tree
// whose leaves lie at level `depth`; each node built takes one from `budget`.
// Throws BankError "bad dialogue tree" for an index past the table, a level
// past the depth, a depth above kMaxDecisionTreeDepth or a spent budget; the
// part already built is released.
DecisionNode BuildDecisionNode(std::span<const DecisionRecord> table, std::uint32_t depth, std::uint32_t index,
                               std::uint32_t level, std::uint64_t& budget);

}  // namespace hv::audio

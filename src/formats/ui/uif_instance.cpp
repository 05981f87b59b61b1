/*
 * Builds two sorted lookup tables over a UifModel, one from name keys to node indices and one from
 * name keys to vertex groups. Build walks the model and collects unsorted key and value arrays,
 * which SortByKey then puts in key order; Nodes and Groups search them through Range. The entries
 * are indices into the model, so Build must run again after its nodes, names or groups change.
 */
#include "formats/ui/uif_instance.h"

#include <algorithm>
#include <numeric>

namespace hv::ui {
namespace {

// Sorts a list of indices, then applies it to both arrays, which must be equally long. Keys {7, 3,
// 7} give the order {1, 0, 2}, so values {a, b, c} become {b, a, c}.
template <class Value>
void SortByKey(std::vector<std::uint32_t>& keys, std::vector<Value>& values) {
  std::vector<std::size_t> order(keys.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<std::uint32_t> sortedKeys(keys.size());
  std::vector<Value> sortedValues(values.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    sortedKeys[i] = keys[order[i]];
    sortedValues[i] = values[order[i]];
  }
  keys = std::move(sortedKeys);
  values = std::move(sortedValues);
}

// Needs sorted keys. An absent key gives an empty span; a span points into `values` and is invalid
// after the next Build.
template <class Value>
std::span<const Value> Range(const std::vector<std::uint32_t>& keys, const std::vector<Value>& values,
                             std::uint32_t key) {
  const auto [lo, hi] = std::equal_range(keys.begin(), keys.end(), key);
  return {values.data() + (lo - keys.begin()), static_cast<std::size_t>(hi - lo)};
}

}  // namespace

void UifKeyIndex::Build(const UifModel& model) {
  nodeKeys_.clear();
  nodes_.clear();
  groupKeys_.clear();
  groups_.clear();
  for (std::size_t i = 0; i < model.nodes.size(); ++i) {
    const UifNode& node = model.nodes[i];
    const auto index = static_cast<std::int32_t>(i);
    if (node.id < model.names.size()) {
      nodeKeys_.push_back(static_cast<std::uint32_t>(model.names[node.id]));
      nodes_.push_back(index);
    }
    // A node whose two names share their low 32 bits is listed twice under that key.
    if (node.meshName != 0) {
      nodeKeys_.push_back(static_cast<std::uint32_t>(node.meshName));
      nodes_.push_back(index);
    }
    for (std::size_t g = 0; g < node.vertexGroups.size(); ++g) {
      groupKeys_.push_back(static_cast<std::uint32_t>(node.vertexGroups[g].name));
      groups_.push_back({index, static_cast<std::uint32_t>(g)});
    }
  }
  SortByKey(nodeKeys_, nodes_);
  SortByKey(groupKeys_, groups_);
}

std::span<const std::int32_t> UifKeyIndex::Nodes(std::uint32_t key) const { return Range(nodeKeys_, nodes_, key); }

std::span<const UifGroupRef> UifKeyIndex::Groups(std::uint32_t key) const { return Range(groupKeys_, groups_, key); }

}  // namespace hv::ui

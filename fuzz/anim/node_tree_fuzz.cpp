// Fuzz target: the binary node tree of cutscene streams and motion files,
// read from the start and from an offset named by the input's first word.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "formats/demo/node_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  std::vector<hv::game::DemoNode> nodes;
  std::size_t sink = 0;
  for (std::uint64_t offset : {std::uint64_t{0}, std::uint64_t{hv::ReadU32(bytes, 0) % (size + 1)}}) {
    hv::ReadDemoNodeTree(bytes, offset, nodes);
    for (const hv::game::DemoNode& n : nodes) {
      sink += n.TargetName().size() + n.children.size() + n.stringTable.size();
      for (const hv::DemoLayoutGroup& g : n.layout.groups) sink += g.entries.size();
      if (n.parent >= 0 && static_cast<std::size_t>(n.parent) >= nodes.size()) __builtin_trap();
    }
  }
  volatile std::size_t keep = sink;
  (void)keep;
  return 0;
}

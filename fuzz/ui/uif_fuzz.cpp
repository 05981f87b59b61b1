// Fuzz target: UI model loading, node lookups, the instance key lookups and
// extending the model.
#include <cstddef>
#include <cstdint>

#include "formats/ui/uif.h"
#include "formats/ui/uif_instance.h"

// Loads a model and follows its ids, parents and keys back into its node list, then adds a node
// and a texture path. The at() calls throw, which ends the run, if an accepted model leads to an
// index outside a list.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hv::ui::UifModel model;
  std::string error;
  if (!model.Load(hv::ByteSpan(data, size), &error)) return 0;
  std::size_t sink = 0;
  for (const hv::ui::UifNode& node : model.nodes) {
    sink += model.FindNode(node.id) != nullptr;
    sink += static_cast<std::size_t>(model.NodeName(node));
    // A negative parent means there is none to follow.
    if (node.parent >= 0) sink += model.nodes.at(static_cast<std::size_t>(node.parent)).kind;
  }
  hv::ui::UifKeyIndex index;
  index.Build(model);
  for (const hv::ui::UifNode& node : model.nodes) {
    for (const std::int32_t n : index.Nodes(static_cast<std::uint32_t>(model.NodeName(node)))) sink += model.nodes.at(n).id;
    for (const hv::ui::UifVertexGroup& group : node.vertexGroups) {
      for (const hv::ui::UifGroupRef& ref : index.Groups(static_cast<std::uint32_t>(group.name))) {
        sink += model.nodes.at(ref.node).vertexGroups.at(ref.group).vertices.size();
      }
    }
  }
  // Adding comes last, since it may move the nodes the loops refer to and the index was built
  // without the new one.
  const std::uint16_t id = model.AddNode(hv::ui::UifNode{}, 0x1234);
  sink += model.FindNode(id) != nullptr;
  sink += model.AddTexturePath("/fuzz.ftex");
  volatile std::size_t keep = sink;
  (void)keep;
  return 0;
}

// The node fields of a UI model that the UI gives a meaning to. The reader
// (formats/ui/uif.h) keeps several of them under the names of their place in
// the record, or stores them uninterpreted; the UI reads them only through
// these accessors, so the mapping lives in one place (docs/formats.md):
//
//   position            translation x, y (model units, relative to the parent)
//   depth               translation z (drawing order, smaller first)
//   alignment flags     flags: bits 4-5 horizontal, bits 7-8 vertical
//   blend mode          flags2 (4: additive)
//   font style code     textName (48-bit code of the style's name)
//   sub-meshes          vertexGroups
//   material images     textures (indices into the model's texture paths)
//   text box corners    textBoxFirst x, y and textBoxSecond x, y
//
// Pure; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>

#include "formats/ui/uif.h"

namespace hv::ui {

inline constexpr std::uint16_t kUifBlendAdditive = 4;

inline glm::vec2 UifNodePosition(const UifNode& node) { return {node.translation.x, node.translation.y}; }
inline float UifNodeDepth(const UifNode& node) { return node.translation.z; }
// The depth as the drawing order sorts it: a NaN depth from a damaged file
// (which would break any ordering) sorts last.
inline float UifNodeDepthKey(const UifNode& node) {
  const float d = UifNodeDepth(node);
  return d != d ? std::numeric_limits<float>::infinity() : d;
}
inline std::uint16_t UifNodeAlignFlags(const UifNode& node) { return node.flags; }
inline std::uint16_t UifNodeBlendMode(const UifNode& node) { return node.flags2; }
inline bool UifNodeAdditive(const UifNode& node) { return UifNodeBlendMode(node) == kUifBlendAdditive; }
inline std::uint64_t UifNodeStyleCode(const UifNode& node) { return node.textName; }
inline const std::vector<UifVertexGroup>& UifNodeSubMeshes(const UifNode& node) { return node.vertexGroups; }
inline const std::array<std::int32_t, kUifTextureSlotCount>& UifNodeImages(const UifNode& node) {
  return node.textures;
}
inline glm::vec2 UifNodeBoxFirst(const UifNode& node) { return {node.textBoxFirst.x, node.textBoxFirst.y}; }
inline glm::vec2 UifNodeBoxSecond(const UifNode& node) { return {node.textBoxSecond.x, node.textBoxSecond.y}; }

// 0 left, 1 centre, 2 right: flag bits 4-5 = 1, 2, 3; with 0 the box
// decides: centred on the origin (|x1 + x0| < 0.0001) centre, starting at it
// (|x0| < 0.0001) left, else right.
int UifNodeHorizontalAlign(const UifNode& node);
// The same from the box alone, whatever the flags say.
int UifBoxHorizontalAlign(const UifNode& node);
// 0 top, 1 middle, 2 bottom: flag bits 7-8 = 1, 2, 3; with 0: middle when
// |-y0 - y1| < 0.0001, top when |y0| < 0.0001, else bottom.
int UifNodeVerticalAlign(const UifNode& node);

// Stable ascending sort of node indices by their nodes' depth (equal depths
// keep their order; a NaN depth sorts last). Indices must lie in the model.
void SortNodesByDepth(std::vector<std::int32_t>& indices, const UifModel& model);
// The same with a scratch buffer the caller keeps, so repeated sorts allocate nothing.
void SortNodesByDepth(std::vector<std::int32_t>& indices, const UifModel& model,
                      std::vector<std::pair<float, std::int32_t>>& scratch);

}  // namespace hv::ui

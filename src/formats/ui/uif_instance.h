// What the UI animation player and the UI graph store need of a UI model
// placed in the UI (the game UI's UIF instance implements it), and the two
// key lookups such an instance builds from its model.
//
// An instance keeps one node state per model node. The parts written here
// are the per-frame overrides of UifNodeOverrides: the instance clears their
// set flags and vertex group targets at the start of each frame, before the
// player applies the frame.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "formats/ui/uif.h"

namespace hv::ui {

struct UifVertexGroupTarget {
  std::uint32_t group = 0;  // index into the node's vertexGroups
  glm::vec2 point{0.0f};
};

struct UifNodeOverrides {
  // High byte non-zero: a visibility override is present, and bit 0 is the
  // visibility; 0: the node follows its model.
  std::uint16_t visibility = 0;
  glm::vec3 translation{0.0f};
  bool translationSet = false;
  glm::vec3 scale{0.0f};
  bool scaleSet = false;
  glm::vec4 colour{0.0f};  // colour factor
  bool colourSet = false;
  std::array<float, kUifParamCount> params{};
  bool paramsSet = false;
  std::vector<UifVertexGroupTarget> vertexGroupTargets;

  // Clears the per-frame set flags and the vertex group targets.
  void ResetFrame() {
    translationSet = scaleSet = colourSet = paramsSet = false;
    vertexGroupTargets.clear();
  }
};

// A vertex group of a model: the node that holds it and its index there.
struct UifGroupRef {
  std::int32_t node = -1;
  std::uint32_t group = 0;
};

class UifInstanceBase {
 public:
  virtual ~UifInstanceBase() = default;

  // The bound model, or null before binding.
  virtual const UifModel* Model() const = 0;
  // Indices of the nodes keyed by `key` (low 32 bits of a node's name code or
  // of its mesh name code), in model order.
  virtual std::span<const std::int32_t> NodesByKey(std::uint32_t key) const = 0;
  // The vertex groups keyed by `key` (low 32 bits of their name code).
  virtual std::span<const UifGroupRef> VertexGroupsByKey(std::uint32_t key) const = 0;
  // The overrides of a node by index, or null outside the node list.
  virtual UifNodeOverrides* Overrides(std::int32_t nodeIndex) = 0;
};

// The two lookups of an instance, built once from a model: nodes under the
// low 32 bits of their name code (and of their mesh name code when it is not
// 0), vertex groups under the low 32 bits of theirs. Both hold several
// entries per key, in model order. Read-only after Build.
class UifKeyIndex {
 public:
  void Build(const UifModel& model);
  std::span<const std::int32_t> Nodes(std::uint32_t key) const;
  std::span<const UifGroupRef> Groups(std::uint32_t key) const;

 private:
  // Sorted by key (stable, so model order holds within a key); the values
  // sit in parallel arrays so that lookups return contiguous spans.
  std::vector<std::uint32_t> nodeKeys_;
  std::vector<std::int32_t> nodes_;
  std::vector<std::uint32_t> groupKeys_;
  std::vector<UifGroupRef> groups_;
};

}  // namespace hv::ui

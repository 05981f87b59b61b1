// The effect definition builder's working state: one object per
// BuildEffectDef call. Private to this library.
//
// Node graphs come from outside files, so every walk is bounded: compiling
// vector, emit and life nodes keeps an in-progress mark per node and a depth
// limit (a node met again while it is being compiled closes a cycle), and the
// upstream list of a shape is capped. The whole effect has a budget too (see
// kMaxEffect*).
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "formats/effect/effect_def.h"

namespace hv::vfx::detail {

// Deepest chain of nodes feeding one another that the builder follows.
inline constexpr int kMaxCompileDepth = 256;
// Deepest level that a shape's upstream walk descends below the shape.
inline constexpr int kMaxUpstreamDepth = 64;
// Most entries of one shape's upstream list (nodes reached along several
// paths are listed once per path). Seed ordinals are spaced 65535 apart per
// shape, so a longer list could not give distinct ordinals anyway.
inline constexpr std::size_t kMaxUpstreamEntries = 65535;
// Budget of the whole effect. The caps above bound one shape, but a shape node
// joined to the module graph by many edges is built once per edge, so a small
// file could ask for millions of emitters and billions of upstream entries.
// A shape is built only while its worst case (kMaxCompileDepth + 1 emitters,
// kMaxUpstreamEntries entries) still fits, so no shape is cut half way. Every
// kept shape has emitters of its own, so this also caps the shapes.
inline constexpr std::size_t kMaxEffectEmitters = 65535;
// 64 shapes with full upstream lists.
inline constexpr std::size_t kMaxEffectUpstreamEntries = std::size_t{64} * kMaxUpstreamEntries;

inline constexpr float kDegToRad = 0.017453292f;

class EffectBuilder {
 public:
  EffectBuilder(const VfxFile& file, EffectDef& def);

  void Build();

  // The node's program index, compiling it (and its inputs first) when it
  // has none yet; -1 when the node closes a cycle or lies too deep.
  std::int32_t CompileVectorNode(const VfxNode& node, int depth = 0);

  // The node on input port `port` of node `node`: the first edge in file
  // order that feeds it. Null when there is none.
  const VfxNode* Input(std::uint32_t node, std::uint8_t port) const;

  void NoteUnsupported(std::string_view className);

  // Every node upstream of `node`, the node first, depth first with the
  // inputs of each node in input-port order (see kMaxUpstream*).
  std::vector<std::uint32_t> CollectUpstream(std::uint32_t node);

  // Upstream entries listed so far by this builder, over all shapes.
  std::size_t UpstreamEntriesListed() const { return upstreamEntries_; }

 private:
  std::int32_t CompileEmitNode(const VfxNode& node, int depth = 0);
  void CompileLifeNode(const VfxNode& node, LifeDef& life, int depth = 0);
  void CollectUpstreamInto(std::uint32_t node, int depth, std::vector<std::uint32_t>& out) const;
  bool ShapeFitsBudget();
  void BuildShape(const VfxNode& node, ShapeKind kind, std::uint32_t shapeCounter);
  void ReadMaterial(const VfxNode& material, ShapeDef& shape);
  void AssignSeedOrdinals(ShapeDef& shape, std::size_t firstEmitter, std::uint32_t base);
  void AddLensFlare(const VfxNode& node);

  const VfxFile& file_;
  EffectDef& def_;
  // (destination << 8 | port) -> source of the first edge in file order.
  std::unordered_map<std::uint32_t, std::uint32_t> firstInput_;
  // Per destination node: its sources, stably sorted by input port.
  std::vector<std::vector<std::uint32_t>> inputsByPort_;
  std::unordered_map<std::uint32_t, std::int32_t> programOf_;  // node index -> program
  std::unordered_set<std::int32_t> seededPrograms_;
  std::vector<std::uint8_t> vectorInProgress_;
  std::vector<std::uint8_t> emitInProgress_;
  std::vector<std::uint8_t> lifeInProgress_;
  glm::vec4 poolVector_{0.0f};  // vector B of the last pool program compiled
  std::size_t upstreamEntries_ = 0;
  bool budgetSpent_ = false;
};

}  // namespace hv::vfx::detail

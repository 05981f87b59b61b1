/*
 * Adds small groups of connected nodes to a caller's VfxWriter and returns node indices, which the
 * later calls take. A graph and an emitter must exist before the shape that joins them.
 */
#include "support/effect/vfx_effects.h"

namespace hv::test {

std::uint32_t AddGraph(VfxWriter& w, std::uint32_t allFrame, std::uint32_t playMode) {
  const auto graph = w.AddNode("FxModuleGraph");
  w.Int(graph, "allFrame", allFrame).Int(graph, "playMode", playMode);
  return graph;
}

std::uint32_t AddInterval(VfxWriter& w, std::uint32_t num, std::uint32_t interval, float probability,
                          std::uint32_t lifeFrame) {
  const auto emit = w.AddNode("FxIntervalProbabilityEmitNode");
  // Equal minimum and maximum fix the number emitted at `num`.
  w.Int(emit, "numMin", num).Int(emit, "numMax", num).Int(emit, "intervalFrame", interval);
  w.Float(emit, "probability", probability).Int(emit, "lifeFrame", lifeFrame);
  return emit;
}

std::uint32_t AddShape(VfxWriter& w, std::string_view shapeClass, std::uint32_t graph, std::uint8_t port,
                       std::uint32_t emit, std::uint32_t lifeFrames) {
  const auto shape = w.AddNode(shapeClass);
  std::uint32_t life;
  // Zero picks the endless life node, which takes no frame count; 60 gives a constant life node
  // with lifeFrame 60.
  if (lifeFrames == 0) {
    life = w.AddNode("FxInfinityLifeNode");
  } else {
    life = w.AddNode("FxConstLifeNode");
    w.Int(life, "lifeFrame", lifeFrames);
  }
  w.Connect(emit, shape, 0).Connect(life, shape, 1).Connect(shape, graph, port);
  return shape;
}

std::uint32_t AddSprite(VfxWriter& w, std::uint32_t graph, std::uint8_t port, std::uint32_t emit,
                        std::uint32_t lifeFrames) {
  return AddShape(w, "FxSpriteShapeNode", graph, port, emit, lifeFrames);
}

std::vector<std::uint8_t> SimpleEffect(std::uint32_t num, std::uint32_t lifeFrames, std::uint32_t allFrame,
                                       std::uint32_t playMode) {
  VfxWriter w;
  const auto graph = AddGraph(w, allFrame, playMode);
  // The emitter is an argument and so is added before the sprite. The nodes are graph 0, emitter
  // 1, sprite 2 and life 3.
  AddSprite(w, graph, 0, AddInterval(w, num), lifeFrames);
  return w.Build();
}

}  // namespace hv::test

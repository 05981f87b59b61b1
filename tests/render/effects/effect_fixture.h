// Effect files for the runtime's tests, written by VfxWriter and served by
// name through a file reader that counts its calls.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "render/effects/effect_runtime.h"
#include "support/effect/vfx_writer.h"

namespace hv::vfx::test {

using hv::test::VfxWriter;

struct FileStore {
  std::map<std::string, std::vector<std::uint8_t>> files;
  std::map<std::string, int> calls;

  EffectRuntime::FileReader Reader() {
    return [this](const std::string& name) -> std::optional<std::vector<unsigned char>> {
      ++calls[name];
      const auto it = files.find(name);
      if (it == files.end()) return std::nullopt;
      return std::vector<unsigned char>(it->second.begin(), it->second.end());
    };
  }
};

// A module graph with its frame count and play mode; returns the graph node.
inline std::uint32_t AddGraph(VfxWriter& w, std::uint32_t allFrame = 600, std::uint32_t playMode = 1) {
  const auto graph = w.AddNode("FxModuleGraph");
  w.Int(graph, "allFrame", allFrame).Int(graph, "playMode", playMode);
  return graph;
}

// A sprite on input port `port` of the graph, fed by `emit` and a constant
// life of `lifeFrames` (0: an endless life); returns the sprite node.
inline std::uint32_t AddSprite(VfxWriter& w, std::uint32_t graph, std::uint8_t port, std::uint32_t emit,
                               std::uint32_t lifeFrames = 60) {
  const auto shape = w.AddNode("FxSpriteShapeNode");
  std::uint32_t life;
  if (lifeFrames == 0) {
    life = w.AddNode("FxInfinityLifeNode");
  } else {
    life = w.AddNode("FxConstLifeNode");
    w.Int(life, "lifeFrame", lifeFrames);
  }
  w.Connect(emit, shape, 0).Connect(life, shape, 1).Connect(shape, graph, port);
  return shape;
}

// An interval-probability entry that emits `num` particles every `interval`
// frames over a window of `lifeFrame` frames.
inline std::uint32_t AddInterval(VfxWriter& w, std::uint32_t num, std::uint32_t interval = 1,
                                 float probability = 100.0f, std::uint32_t lifeFrame = 60000) {
  const auto emit = w.AddNode("FxIntervalProbabilityEmitNode");
  w.Int(emit, "numMin", num).Int(emit, "numMax", num).Int(emit, "intervalFrame", interval);
  w.Float(emit, "probability", probability).Int(emit, "lifeFrame", lifeFrame);
  return emit;
}

// One sprite emitting `num` particles of `lifeFrames` frames each tick it may.
inline std::vector<std::uint8_t> SimpleEffect(std::uint32_t num = 1, std::uint32_t lifeFrames = 60,
                                              std::uint32_t allFrame = 600, std::uint32_t playMode = 1) {
  VfxWriter w;
  const auto graph = AddGraph(w, allFrame, playMode);
  AddSprite(w, graph, 0, AddInterval(w, num), lifeFrames);
  return w.Build();
}

inline EffectView ViewAt(glm::vec3 position, glm::vec3 forward = {0.0f, 0.0f, -1.0f}) {
  EffectView v;
  v.position = position;
  v.forward = forward;
  return v;
}

inline std::uint64_t UserSeed(std::uint32_t seed) { return (std::uint64_t{1} << 32) | seed; }

inline std::size_t Particles(const EffectRuntime& rt, const InstanceKey& key) {
  const EffectInstance* inst = rt.FindInstance(key);
  std::size_t n = 0;
  if (inst) {
    for (const EmitterState& em : inst->emitters) n += em.particles.size();
  }
  return n;
}

}  // namespace hv::vfx::test

// Effect files for the runtime's tests, written by VfxWriter and the graph
// builders beside it, and served by name through a file reader that counts
// its calls.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "render/effects/effect_runtime.h"
#include "support/effect/vfx_effects.h"
#include "support/effect/vfx_writer.h"

namespace hv::vfx::test {

using hv::test::AddGraph;
using hv::test::AddInterval;
using hv::test::AddSprite;
using hv::test::SimpleEffect;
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

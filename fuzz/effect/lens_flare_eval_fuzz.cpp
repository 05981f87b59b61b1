// Fuzz target: a lens-flare file loaded by the effect runtime, its state
// ticked and its shapes evaluated from views on, beside and behind it, in
// both precisions.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "render/effects/effect_runtime.h"
#include "render/effects/lens_flare_eval.h"
#include "render/effects/lens_flare_settings.h"

// The input answers every file the runtime asks for, whatever the name. One state and one render
// list then go through six rounds of settings, update and evaluation.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace hv::vfx;
  const std::vector<unsigned char> file(data, data + size);
  EffectRuntime runtime;
  runtime.fileReader = [&](const std::string&) { return std::optional(file); };
  LensFlareDef ref;
  ref.name = "fuzz";
  ref.offsets = glm::vec4(0.0f, 0.0f, -10.0f, 0.0f);
  // The parity of the input's length picks this value, so no byte of the file is spent on it.
  ref.param32CA14EC = size % 2 == 0 ? 1 : 0;
  EffectInstance instance;
  FlareState state;
  EffectView view;
  view.viewProjection = glm::perspective(1.0f, 1.7777778f, 0.05f, 100.0f);
  RenderList list;
  const auto textures = [](const std::string& name) { return static_cast<std::uint32_t>(name.size()); };
  for (int i = 0; i < 6; ++i) {
    SetFlareEnhanced(i % 2 == 1);
    // Each style 0 to 2 runs with enhanced off, then on: i = 3 gives style 1, enhanced.
    SetFlareStyle(i / 2);
    SetFlareGhostScale(0.75f);
    // x goes from -5 to 5 in steps of 2; only the last round also moves z, to -20.
    view.position = glm::vec3(static_cast<float>(i) * 2.0f - 5.0f, 0.0f, i == 5 ? -20.0f : 0.0f);
    UpdateFlareState(runtime, instance, ref, state, 1.0f / 60.0f, view, i == 0);
    EvaluateLensFlare(runtime, glm::mat4(1.0f), ref, state, view, textures, list);
  }
  volatile std::size_t keep = list.quads.size() + list.groups.size();
  (void)keep;
  return 0;
}

// Implicit-layer manifests on arbitrary text: never crash, and every layer
// that comes out has a name.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/vk/layer_policy.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<hv::vk::ImplicitLayer> layers;
  std::string error;
  const bool ok = hv::vk::ParseLayerManifest(text, "/fuzz.json", layers, &error);
  // Success and an empty list must not go together, nor failure and a filled one: a manifest that
  // parses yields at least one layer, and a refused one adds none.
  if (ok == layers.empty()) std::abort();
  if (!ok && error.empty()) std::abort();
  for (const auto& layer : layers) {
    if (layer.name.empty()) std::abort();
    (void)hv::vk::EvaluateImplicitLayer(layer, [](const char*) -> const char* { return nullptr; });
  }
  (void)hv::vk::PlanImplicitLayerEnvironment(layers, [](const char* name) -> const char* {
    // Only this variable is set, to a list with a blank entry between its commas; a null answer
    // reports the others as unset.
    return std::string_view(name) == "HV_VK_DISABLE_LAYERS" ? "a, ,b" : nullptr;
  });
  return 0;
}

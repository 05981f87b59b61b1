// Runs the implicit-layer policy the way the start-up does and reports.
//   hv_gpu_layer_child apply [VAR...]
//       applies the policy, logs the layers, prints "layers <n>" and each VAR
//       as "VAR=<value>" or "VAR unset"; then changes the environment and
//       applies again, printing "again <n>" (the policy must not run twice).
//   hv_gpu_layer_child instance
//       applies the policy, creates a Vulkan instance, logs the layers while
//       the instance lives (so "loaded" shows what the loader really loaded),
//       and prints "instance ok" or "instance failed".
// Log lines go to the error stream.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <volk.h>

#include "gpu/vk/layer_policy.h"

namespace {

void PrintVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value) {
    std::printf("%s=%s\n", name, value);
  } else {
    std::printf("%s unset\n", name);
  }
}

int Apply(int argc, char** argv) {
  const auto layers = hv::ApplyImplicitLayerPolicy();
  hv::LogImplicitLayers(layers);
  std::printf("layers %zu\n", layers.size());
  for (int i = 2; i < argc; ++i) PrintVariable(argv[i]);
  ::setenv("HV_VK_DISABLE_LAYERS", "late", 1);
  ::unsetenv("HV_ALLOW_RTSS");
  const auto again = hv::vk::ApplyImplicitLayerPolicy();
  std::printf("again %zu\n", again.size());
  return 0;
}

int Instance() {
  const auto layers = hv::ApplyImplicitLayerPolicy();
  if (volkInitialize() != VK_SUCCESS) {
    std::printf("instance failed\n");
    return 1;
  }
  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.apiVersion = VK_API_VERSION_1_3;
  VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  info.pApplicationInfo = &app;
  VkInstance instance = VK_NULL_HANDLE;
  const VkResult result = vkCreateInstance(&info, nullptr, &instance);
  hv::LogImplicitLayers(layers);
  std::printf("instance %s\n", result == VK_SUCCESS ? "ok" : "failed");
  if (result == VK_SUCCESS) {
    volkLoadInstanceOnly(instance);
    vkDestroyInstance(instance, nullptr);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "apply") return Apply(argc, argv);
  if (mode == "instance") return Instance();
  std::fprintf(stderr, "usage: hv_gpu_layer_child apply [VAR...] | instance\n");
  return 2;
}

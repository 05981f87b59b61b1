// The tests' Vulkan driver: lavapipe of a current Mesa, which
// scripts/install-deps.sh --test-driver unpacks into the source tree's
// .deps/mesa-vulkan (it has descriptor indexing and ray tracing, which the
// system's older lavapipe lacks). Every Vulkan test and every program run of
// the tests uses it; the test command also points VK_ICD_FILENAMES at it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace hv::test {

// The ICD file of the tests' driver.
constexpr const char* TestVulkanIcd() { return HV_TEST_VULKAN_ICD; }

// Why the tests' driver cannot be used, or empty when its ICD file is there.
inline std::string TestVulkanIcdMissing() {
  if (std::filesystem::exists(TestVulkanIcd())) return {};
  return std::string("the tests' Vulkan driver is missing (") + TestVulkanIcd() +
         "): run scripts/install-deps.sh --test-driver";
}

// Points the Vulkan loader at the tests' driver, unless VK_ICD_FILENAMES
// names a driver already, and keeps Mesa from writing a shader cache into
// the home folder; for this process and the programs it starts.
inline void UseTestVulkanDriver() {
  if (std::getenv("VK_ICD_FILENAMES") == nullptr) ::setenv("VK_ICD_FILENAMES", TestVulkanIcd(), 1);
  ::unsetenv("VK_DRIVER_FILES");  // the loader prefers it to VK_ICD_FILENAMES
  ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
}

// The switch that tells a Vulkan device to hide descriptor indexing. The
// test command's "no_indexing:" runs set it; the programs a test starts keep
// it when their other HV_ variables are cleared, as it belongs to the run's
// device like VK_ICD_FILENAMES.
inline constexpr char kHideIndexingVariable[] = "HV_VK_NO_DESCRIPTOR_INDEXING";

// Whether this process's Vulkan devices are told to hide descriptor
// indexing (the switch begins with "1"): tests of both paths say which they
// pin.
inline bool DescriptorIndexingHidden() {
  const char* v = std::getenv(kHideIndexingVariable);
  return v != nullptr && v[0] == '1';
}

}  // namespace hv::test

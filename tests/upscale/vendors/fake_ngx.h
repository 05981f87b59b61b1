// An NGX core for tests: a Vulkan entry-point table over one object that
// records every call and parameter value and answers as scripted, and a fault
// guard that reports the scripted exception code instead of running the call.
// Install() makes it the process's table and guard; the destructor removes
// both.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "upscale/vendors/ngx.h"

namespace hv::test {

class FakeNgx {
 public:
  FakeNgx();
  ~FakeNgx();
  FakeNgx(const FakeNgx&) = delete;
  FakeNgx& operator=(const FakeNgx&) = delete;

  void Install();

  // ---- script
  NgxResult initResult = kNgxResultSuccess;
  std::uint32_t fault = 0;  // the guard reports it and skips the call
  NgxResult capabilityResult = kNgxResultSuccess;
  bool capabilityNull = false;
  std::map<std::string, std::uint32_t> answers;  // what getInt and getUnsigned read
  NgxResult createResult = kNgxResultSuccess;
  NgxResult evaluateResult = kNgxResultSuccess;
  NgxResult extensionResult = kNgxResultSuccess;
  bool extensionListNull = false;
  std::vector<std::string> instanceExtensions;
  std::vector<std::string> deviceExtensions;
  NgxResult requirementResult = kNgxResultSuccess;
  NgxFeatureRequirement requirement;

  // ---- record
  // Calls in order: "init", "capability", "create1 <feature>", "create
  // <feature>", "evaluate", "release", "destroy", "shutdown", the
  // extension and requirement queries ("instance extensions <feature>",
  // "device extensions <feature>", "requirements <feature>"), and "wait" when
  // a test's wait-idle seam adds it.
  std::vector<std::string> calls;
  // The last value written under each name (numbers as doubles; pointers as
  // 1 for set, 0 for null).
  std::map<std::string, double> values;
  // At each EvaluateFeature: the image descriptions handed, by name.
  std::map<std::string, NgxVkResource> evaluated;
  std::map<std::string, std::array<float, 16>> matrices;
  // What Init was handed.
  std::string searchPath;     // the first search path, as UTF-8
  std::vector<std::string> searchPaths;  // every search path, in order
  std::uint32_t searchPathCount = 0;
  std::int32_t loggingLevel = -1;
  bool logCallback = false;
  std::string dataPath;
  std::string projectId;
  std::uint32_t sdkVersion = 0;
  VkDevice initDevice = VK_NULL_HANDLE;
  // What the last discovery query was handed.
  NgxDiscoveryInfo discovery;
  std::string discoveryDataPath;

  // Counts calls named `name`.
  int Count(const std::string& name) const;
  // Values set since the last Clear.
  void Clear();

  std::map<std::string, const void*> pointers;  // last pointer per name (valid only during a call)
  std::vector<VkExtensionProperties> list;      // the array handed out

  NgxVulkanApi table;
};

}  // namespace hv::test

// An NGX core for the DirectX 12 tests: a DirectX 12 entry-point table over
// one object that records every call and parameter value and answers as
// scripted, and a fault guard that reports the scripted exception code
// instead of running the call. Install() makes it the process's table and
// guard; the destructor removes both.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "upscale/vendors/ngx.h"

namespace hv::test {

class FakeNgxD3d12 {
 public:
  FakeNgxD3d12();
  ~FakeNgxD3d12();
  FakeNgxD3d12(const FakeNgxD3d12&) = delete;
  FakeNgxD3d12& operator=(const FakeNgxD3d12&) = delete;

  void Install();

  // ---- script
  NgxResult initResult = kNgxResultSuccess;
  std::uint32_t fault = 0;  // the guard reports it and skips the call
  NgxResult capabilityResult = kNgxResultSuccess;
  bool capabilityNull = false;
  std::map<std::string, std::uint32_t> answers;  // what getInt and getUnsigned read
  NgxResult createResult = kNgxResultSuccess;
  NgxResult evaluateResult = kNgxResultSuccess;

  // ---- record
  // Calls in order: "init", "capability", "create <feature>", "evaluate",
  // "release", "destroy", "shutdown".
  std::vector<std::string> calls;
  // The last number written under each name (resources and pointers as 1 for
  // set, 0 for null).
  std::map<std::string, double> values;
  // The last resource written under each name (null included).
  std::map<std::string, ID3D12Resource*> resources;
  // At each EvaluateFeature: the matrices handed.
  std::map<std::string, std::array<float, 16>> matrices;
  // What the calls were handed.
  ID3D12Device* initDevice = nullptr;
  ID3D12Device* shutdownDevice = nullptr;
  ID3D12GraphicsCommandList* createList = nullptr;
  ID3D12GraphicsCommandList* evaluateList = nullptr;
  std::string projectId;
  std::string dataPath;
  std::string engineVersion;
  std::uint32_t sdkVersion = 0;
  std::vector<std::string> searchPaths;

  int Count(const std::string& name) const;

  std::map<std::string, const void*> pointers;  // last pointer per name (valid only during a call)
  NgxD3d12Api table;
};

}  // namespace hv::test

// The one Streamline state of the process, shared by the files of this
// library; nothing outside it includes this header.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "upscale/streamline/runtime_records.h"
#include "upscale/streamline/runtime_seams.h"
#include "upscale/streamline/streamline.h"

namespace hv::streamline::detail {

struct State {
  RuntimeSeams seams;
  bool moduleLoaded = false;  // kept until exit, also after Shutdown
  EntryTable table;
  bool loaded = false;
  bool d3d12 = false;
  std::atomic<bool> verbose{false};
  std::filesystem::path logFolder;
  std::filesystem::path programFolder;
  std::string rayReconstructionStatus{kNotLoadedText};
  std::string frameGenerationStatus{kNotLoadedText};
  bool dlssSupported = false;
  bool rayReconstructionSupported = false;
  bool frameGenerationSupported = false;
  bool needsVsyncOff = false;
  RuntimeFrameToken* token = nullptr;
  bool constantsSet = false;
  std::int64_t frameLimit = -1;  // -1: none applied
  bool d3d12Reflex = false;
  void* d3d12Device = nullptr;
  std::array<std::uint8_t, 8> luid{};
  // DLSS-G multiplier and statistics.
  std::uint32_t runtimeMaximum = 1;
  std::uint32_t requestedMultiplier = 2;
  std::uint64_t samples = 0;
  std::uint64_t framesPresented = 0;
  std::atomic<int> presentErrors{0};
  std::atomic<int> d3d12PresentErrors{0};
  int d3d12TagFailures = 0;
  // Feature functions kept by KeptFeatureFunction until Shutdown.
  struct KeptFunction {
    Feature feature;
    std::string name;
    void* function;
  };
  std::vector<KeptFunction> keptFunctions;
};

State& Get();

// Fetches a feature function: 23 when not loaded, the fetch's result when it
// fails, 31 when it yields nothing; `out` is set only on 0.
template <class Fn>
Result Fetch(Feature feature, const char* name, Fn& out) {
  void* function = nullptr;
  const Result r = GetFeatureFunction(feature, name, &function);
  if (r != kResultOk) return r;
  if (function == nullptr) return kResultFeatureMissing;
  out = reinterpret_cast<Fn>(function);
  return kResultOk;
}

Result SetReflexOptions(std::uint32_t mode, std::uint32_t frameLimitUs);

}  // namespace hv::streamline::detail

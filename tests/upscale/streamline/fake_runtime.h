// A fake Streamline runtime for the wrapper's tests: every export records
// its call and answers a scripted result. One fake at a time (the exports
// are plain functions, as the real ones are).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "upscale/streamline/runtime_records.h"
#include "upscale/streamline/runtime_seams.h"

namespace hv::test {

struct FakeRuntime {
  // What Load sees.
  std::filesystem::path folder = "/opt/hv";
  std::set<std::string> files{"sl.interposer.dll"};  // names in the folder
  bool verifies = true;
  bool loads = true;
  std::set<std::string> missingExports;
  int probes = 0, verifications = 0, moduleLoads = 0, lookups = 0;

  // Scripted answers.
  streamline::Result initResult = 0, shutdownResult = 0, setDeviceResult = 0, upgradeResult = 0;
  std::map<std::uint32_t, streamline::Result> support;  // feature -> answer (0 when absent)
  streamline::Result requirementsResult = 0;
  std::uint32_t requirementsFlags = 0;
  streamline::Result isLoadedResult = 0;
  bool isLoadedAnswer = false;
  streamline::Result setLoadedResult = 0;
  streamline::Result tokenResult = 0;
  bool tokenNull = false;
  streamline::Result constantsResult = 0;
  streamline::Result tagResult = 0;
  streamline::Result fetchResult = 0;
  std::set<std::string> missingFunctions;  // fetched with result 0 but no function
  streamline::Result reflexResult = 0;
  streamline::DlssgStateRecord state;
  streamline::Result stateResult = 0;
  streamline::Result optionsResult = 0;
  // DLSS and ray reconstruction: the fetch's answer by function name (0 when
  // absent), the functions' answers, and which of two function sets the
  // fetch hands out (a second runtime after a new load).
  std::map<std::string, streamline::Result> fetchResults;
  int tableId = 1;
  streamline::Result dlssSetResult = 0, optimalResult = 0, dlssdSetResult = 0, evaluateResult = 0;
  streamline::DlssOptimalSettings optimal;

  // What was asked.
  std::vector<std::string> calls;
  std::uint32_t logLevel = 0;
  std::uint64_t flags = 0, sdkVersion = 0;
  std::vector<std::wstring> pluginPaths;
  std::wstring logsAndData;
  std::vector<std::uint32_t> features;
  std::uint32_t renderApi = 0;
  std::string engineVersion;
  std::vector<std::uint32_t> supportAsked;
  std::vector<streamline::AdapterInfo> adapters;
  std::vector<streamline::ReflexOptions> reflex;
  int sleeps = 0;
  std::vector<std::uint32_t> markers;
  std::vector<streamline::Constants> constants;
  std::vector<std::vector<streamline::ResourceTag>> tags;
  std::vector<std::vector<streamline::Resource>> tagResources;
  std::vector<streamline::DlssgOptions> dlssgOptions;
  std::vector<std::uint32_t> freed;
  std::vector<std::pair<std::uint32_t, bool>> setLoaded;
  void* device = nullptr;
  int stateQueries = 0;
  std::vector<streamline::DlssOptions> dlssOptions;
  std::vector<int> dlssOptionsTables;  // the function set each came through
  std::vector<std::uint32_t> dlssOptionsViewports;
  std::vector<streamline::DlssOptions> optimalAsked;
  std::vector<streamline::DlssdOptions> dlssdOptions;
  std::vector<std::uint32_t> dlssdOptionsViewports;
  struct Evaluation {
    std::uint32_t feature = 0;
    const void* token = nullptr;
    void* commandBuffer = nullptr;
    std::vector<streamline::RecordKind> kinds;  // of every input
    std::uint32_t viewport = 0xFFFFFFFFu;       // the first input's, when a viewport handle
    std::vector<streamline::ResourceTag> tags;
    std::vector<streamline::Resource> resources;
  };
  std::vector<Evaluation> evaluations;

  // The seams over this fake.
  streamline::RuntimeSeams Seams();
  int CallCount(const std::string& name) const;
};

// The one fake the exports answer from; null outside a test.
FakeRuntime*& CurrentFake();

}  // namespace hv::test

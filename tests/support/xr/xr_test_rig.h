// A program folder for VR tests: the OpenXR loader beside the "program"
// (Debian's, one of our own, a library without the loader's entry, or none),
// the tests' runtime named by a runtime manifest in XR_RUNTIME_JSON, and the
// core validation layer on (XR_ENABLE_API_LAYERS) writing to a file of the
// rig's. ProgramFolder() answers the rig's folder while it lives; the
// environment and the program folder are restored when it goes.
//
// The runtime's state is reached through the very file the loader loads, so
// scripting it here scripts what the host talks to. The state is reset when
// the rig is made.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/common/scratch.h"
#include "support/xr/fake_xr_runtime.h"

namespace hv::test::xr {

enum class RigLoader {
  kReal,          // Debian's loader, the tests' runtime through it
  kOwn,           // our own library in the loader's place, the runtime itself
  kWithoutEntry,  // a library that exports no xrGetInstanceProcAddr
  kNone,          // no loader file at all
};

class XrRig {
 public:
  // `runtime`: with the real loader, whether a runtime manifest is named
  // (without one, XR_RUNTIME_JSON names a file that does not exist).
  // `validation`: whether the core validation layer is on (benchmarks turn
  // it off: it would dominate their timings).
  explicit XrRig(RigLoader loader = RigLoader::kReal, bool runtime = true, bool validation = true);
  ~XrRig();
  XrRig(const XrRig&) = delete;
  XrRig& operator=(const XrRig&) = delete;

  // The scripted runtime (the real loader's runtime or our own loader).
  FakeRuntime& runtime() { return *runtime_; }
  const std::filesystem::path& folder() const { return dir_.path(); }
  // The validation layer's output so far, and its lines that report errors.
  std::string ValidationText() const;
  std::vector<std::string> ValidationErrors() const;

  // The environment a program run needs for the same set-up (the manifest,
  // the layer and its file).
  std::map<std::string, std::optional<std::string>> Environment() const;

 private:
  void SetEnv(const char* name, const std::optional<std::string>& value);

  ScratchDir dir_;
  void* library_ = nullptr;  // our runtime or loader, held for its state
  FakeRuntime* runtime_ = nullptr;
  std::map<std::string, std::optional<std::string>> saved_;
  std::map<std::string, std::optional<std::string>> environment_;
};

// Paths of the built runtime files and of Debian's loader.
std::filesystem::path FakeRuntimeLibrary();
std::filesystem::path FakeLoaderLibrary();
std::filesystem::path SystemLoaderLibrary();

// Writes a runtime manifest naming `library`; returns its path.
std::filesystem::path WriteRuntimeManifest(const std::filesystem::path& folder, const std::filesystem::path& library);

}  // namespace hv::test::xr

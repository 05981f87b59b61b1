#include "support/xr/xr_test_rig.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/env.h"
#include "xr/host/xr_host.h"

// Debian's OpenXR loader (1.0.20) keeps about 1.4 KB of every instance it
// made after xrDestroyInstance: blocks allocated inside xrCreateInstance, in
// every program that makes an instance through the real loader, whether the
// instance starts or fails. The loader is stripped, so its frames have no
// names and only its file name tells its blocks apart; the line acts only
// in the programs that link this rig (the VR tests).
extern "C" const char* hv_test_more_leak_suppressions() { return "leak:libopenxr_loader.so\n"; }

namespace hv::test::xr {

std::filesystem::path FakeRuntimeLibrary() { return HV_FAKE_XR_RUNTIME; }
std::filesystem::path FakeLoaderLibrary() { return HV_FAKE_XR_LOADER; }
std::filesystem::path SystemLoaderLibrary() { return HV_SYSTEM_OPENXR_LOADER; }

std::filesystem::path WriteRuntimeManifest(const std::filesystem::path& folder, const std::filesystem::path& library) {
  const std::filesystem::path manifest = folder / "fake_runtime.json";
  WriteFileText(manifest, "{\n  \"file_format_version\": \"1.0.0\",\n  \"runtime\": {\n    \"name\": \"Fake\",\n"
                          "    \"library_path\": \"" +
                              library.string() + "\"\n  }\n}\n");
  return manifest;
}

XrRig::XrRig(RigLoader loader, bool runtime, bool validation) {
  const std::filesystem::path loaderPath = dir_.path() / hv::xr::kLoaderFileName;
  std::filesystem::path stateLibrary;
  switch (loader) {
    case RigLoader::kReal:
      std::filesystem::create_symlink(SystemLoaderLibrary(), loaderPath);
      stateLibrary = FakeRuntimeLibrary();
      break;
    case RigLoader::kOwn:
      std::filesystem::copy_file(FakeLoaderLibrary(), loaderPath);
      stateLibrary = loaderPath;
      break;
    case RigLoader::kWithoutEntry:
      std::filesystem::copy_file(HV_FAKE_RUNTIME_FILE, loaderPath);
      stateLibrary = FakeRuntimeLibrary();
      break;
    case RigLoader::kNone:
      stateLibrary = FakeRuntimeLibrary();
      break;
  }
  library_ = ::dlopen(stateLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(library_, nullptr) << ::dlerror();
  if (library_ != nullptr) {
    const auto get = reinterpret_cast<GetFakeRuntime>(::dlsym(library_, kGetFakeRuntimeSymbol));
    if (get != nullptr) runtime_ = get();
  }
  static FakeRuntime unused;
  if (runtime_ == nullptr) runtime_ = &unused;
  runtime_->Reset();

  const std::filesystem::path manifest = runtime ? WriteRuntimeManifest(dir_.path(), FakeRuntimeLibrary())
                                                 : dir_.path() / "no_runtime.json";
  environment_ = {{"XR_RUNTIME_JSON", manifest.string()}};
  if (validation) {
    environment_["XR_ENABLE_API_LAYERS"] = "XR_APILAYER_LUNARG_core_validation";
    environment_["XR_CORE_VALIDATION_EXPORT_TYPE"] = "text";
    environment_["XR_CORE_VALIDATION_FILE_NAME"] = (dir_.path() / "validation.txt").string();
  } else {
    environment_["XR_ENABLE_API_LAYERS"] = std::nullopt;
  }
  for (const auto& [name, value] : environment_) SetEnv(name.c_str(), value);
  OverrideProgramFolderForTests(dir_.path());
}

XrRig::~XrRig() {
  OverrideProgramFolderForTests({});
  for (const auto& [name, value] : saved_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  // The library stays loaded: the loader may still hold it, and a later
  // rig finds the same state again.
}

void XrRig::SetEnv(const char* name, const std::optional<std::string>& value) {
  if (saved_.count(name) == 0) {
    const char* old = std::getenv(name);
    saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
  }
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

std::string XrRig::ValidationText() const {
  const std::filesystem::path file = dir_.path() / "validation.txt";
  if (!std::filesystem::exists(file)) return {};
  return ReadFileText(file);
}

std::vector<std::string> XrRig::ValidationErrors() const {
  std::vector<std::string> errors;
  for (const std::string& line : SplitLines(ValidationText())) {
    if (line.find("VALID_ERROR") != std::string::npos) errors.push_back(line);
  }
  return errors;
}

std::map<std::string, std::optional<std::string>> XrRig::Environment() const { return environment_; }

}  // namespace hv::test::xr

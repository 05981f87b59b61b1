// Loading a shared module by its full path, for vendor runtimes that lie
// next to the program and carry no signature of their own to check.
//
// Only a full (absolute) path is loaded: a bare or relative name would send
// the system loader through its search path (the library path, the working
// folder), where any file of that name could stand in for the runtime. The
// loaded module's symbols are found with `FindModuleExport`
// (platform/signed_module.h).
#pragma once

#include <filesystem>
#include <string>
#include <utility>

namespace hv {

// An owned module handle: unloaded when the object goes. Move-only.
class LoadedModule {
 public:
  LoadedModule() = default;
  ~LoadedModule();
  LoadedModule(LoadedModule&& other) noexcept;
  LoadedModule& operator=(LoadedModule&& other) noexcept;
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  void* handle() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  // Unloads the module now; an empty object stays empty.
  void Reset();
  // Gives the handle up: the module stays loaded until the process ends.
  void* Release() { return std::exchange(handle_, nullptr); }

 private:
  friend LoadedModule LoadModuleByPath(const std::filesystem::path& path, std::string& reason, int* errorNumber);
  void* handle_ = nullptr;
};

// Loads the module at `path`, which must be absolute. On failure the object
// is empty, `reason` holds one sentence ("{path} is not a full path",
// "{path} cannot be opened (error {n}: {text})", "{path} cannot be loaded:
// {loader's text}") and `errorNumber`, when given, the system error number
// (0 when the system loader refused a file that could be opened).
LoadedModule LoadModuleByPath(const std::filesystem::path& path, std::string& reason, int* errorNumber = nullptr);

// Whether the process has loaded a module whose file name (without its
// folder) is `fileName`, letter case ignored.
bool ProcessHasModule(const char* fileName);

}  // namespace hv

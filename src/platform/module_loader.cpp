/*
 * Loads a shared library by full path into a move-only owner, and looks among the libraries
 * already in the process for a file name. The load starts from an empty object, so each failure
 * returns it empty with `reason` set. Moving nulls the source's handle, so one load is closed at
 * most once.
 */
#include "platform/module_loader.h"

#include <dlfcn.h>
#include <link.h>
#include <strings.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace hv {

LoadedModule::~LoadedModule() { Reset(); }

LoadedModule::LoadedModule(LoadedModule&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

LoadedModule& LoadedModule::operator=(LoadedModule&& other) noexcept {
  // Without this check a self-move would unload the module it is meant to keep.
  if (this != &other) {
    Reset();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

void LoadedModule::Reset() {
  // The member is null before dlclose runs the module's own cleanup code.
  if (handle_ != nullptr) ::dlclose(std::exchange(handle_, nullptr));
}

LoadedModule LoadModuleByPath(const std::filesystem::path& path, std::string& reason, int* errorNumber) {
  LoadedModule module;
  if (errorNumber != nullptr) *errorNumber = 0;
  if (!path.is_absolute()) {
    reason = path.string() + " is not a full path";
    return module;
  }
  // The system loader says why in text only; opening the file first gives
  // the error number for the common failures (missing, unreadable).
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Saved at once, since building the text below may change errno.
    const int error = errno;
    if (errorNumber != nullptr) *errorNumber = error;
    reason = path.string() + " cannot be opened (error " + std::to_string(error) + ": " + std::strerror(error) + ")";
    return module;
  }
  ::close(fd);
  ::dlerror();
  // RTLD_NOW makes an unresolved function fail here, not at its first call.
  module.handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module.handle_ == nullptr) {
    const char* error = ::dlerror();
    reason = path.string() + " cannot be loaded: " + (error != nullptr ? error : "unknown loader error");
  }
  return module;
}

bool ProcessHasModule(const char* fileName) {
  if (fileName == nullptr || *fileName == '\0') return false;
  struct Search {
    const char* name;
    bool found;
  } search{fileName, false};
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) -> int {
        auto* s = static_cast<Search*>(data);
        if (info->dlpi_name == nullptr) return 0;
        const char* slash = std::strrchr(info->dlpi_name, '/');
        // "/usr/lib/libm.so.6" is compared as "libm.so.6".
        const char* base = slash != nullptr ? slash + 1 : info->dlpi_name;
        if (strcasecmp(base, s->name) == 0) s->found = true;
        // A nonzero result ends the walk.
        return s->found ? 1 : 0;
      },
      &search);
  return search.found;
}

}  // namespace hv

/*
 * Loads modules through a descriptor held by a CheckedFile and looks up their exports. CheckedFile
 * is the sole owner of its descriptor: moving hands it over, and destruction closes it.
 * VerifyPublisherSignature always refuses on this system.
 */
#include "platform/signed_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "platform/window_state.h"

namespace hv {

CheckedFile::~CheckedFile() {
  if (fd_ >= 0) ::close(fd_);
}

CheckedFile::CheckedFile(CheckedFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

CheckedFile& CheckedFile::operator=(CheckedFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    path_ = std::move(other.path_);
    // The source is left with -1, otherwise both objects would close the same descriptor.
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

bool VerifyPublisherSignature(const std::filesystem::path&, std::string_view, CheckedFile& out, std::string& reason) {
  // Replaces any record from an earlier call, so a refusal never leaves the caller holding that
  // one.
  out = CheckedFile();
  reason = "Authenticode signatures are " + std::string(kNotAvailableOnThisSystem);
  return false;
}

void* LoadCheckedModule(const CheckedFile& file, std::string& reason) {
  // Through the held descriptor: the file that was checked, whatever its
  // path names by now. A record without one names no checked file.
  if (file.fd() < 0) {
    reason = "no checked file is held open";
    return nullptr;
  }
  const std::string self = "/proc/self/fd/" + std::to_string(file.fd());
  // RTLD_NOW makes an unresolved symbol fail here instead of at a later call; RTLD_LOCAL keeps the
  // module's symbols out of later symbol lookups by other libraries.
  void* module = ::dlopen(self.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* error = ::dlerror();
    reason = error != nullptr ? error : "the module could not be loaded";
  }
  return module;
}

void* FindModuleExport(void* module, const char* name) {
  if (module == nullptr || name == nullptr) return nullptr;
  return ::dlsym(module, name);
}

}  // namespace hv

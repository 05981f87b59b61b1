// Loading a vendor's runtime module only after its publisher signature holds.
//
// The check and the load work on one open file: the checker keeps the file it
// read open in the `CheckedFile`, and the loader maps that very file, so a file
// swapped in after the check is never the one that runs.
//
// Windows' Authenticode signatures do not exist on this system: the checker
// refuses every file ("not available on this system"), and nothing it refuses
// can reach the loader.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace hv {

// A file whose signature was checked, held open until it is loaded or dropped.
// Move-only. A record made by hand (a test's) holds no file: `fd` is -1.
class CheckedFile {
 public:
  CheckedFile() = default;
  explicit CheckedFile(std::filesystem::path path, int fd = -1) : path_(std::move(path)), fd_(fd) {}
  ~CheckedFile();
  CheckedFile(CheckedFile&& other) noexcept;
  CheckedFile& operator=(CheckedFile&& other) noexcept;
  CheckedFile(const CheckedFile&) = delete;
  CheckedFile& operator=(const CheckedFile&) = delete;

  const std::filesystem::path& path() const { return path_; }
  int fd() const { return fd_; }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

// Whether `file` carries a valid embedded signature issued to `publisher`;
// on success `out` holds the checked file open. False with the reason
// otherwise. Here always false: "Authenticode signatures are not available on
// this system".
bool VerifyPublisherSignature(const std::filesystem::path& file, std::string_view publisher, CheckedFile& out,
                              std::string& reason);

// Loads the checked file as a shared module (the open file itself, not its
// path again). Null with the reason on failure. The module stays loaded until
// the process ends.
void* LoadCheckedModule(const CheckedFile& file, std::string& reason);

// An exported symbol of a loaded module; null when the module or the symbol
// is missing.
void* FindModuleExport(void* module, const char* name);

}  // namespace hv

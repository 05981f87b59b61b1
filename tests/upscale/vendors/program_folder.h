// The vendor tests' program folder: one scratch folder, made before the
// first test and kept for the process, that ProgramFolder() answers; tests
// put fake runtimes into it under the runtimes' own names and take them out
// again.
#pragma once

#include <filesystem>
#include <string>

namespace hv::test {

// The scratch program folder.
const std::filesystem::path& FakeProgramFolder();
// Copies the built library `source` into the program folder as `name`.
void PlaceRuntime(const std::string& name, const char* source);
// Removes `name` from the program folder (nothing when it is not there).
void RemoveRuntime(const std::string& name);

// Places `name` for the life of the object.
class ScopedRuntime {
 public:
  ScopedRuntime(std::string name, const char* source);
  ~ScopedRuntime();
  ScopedRuntime(const ScopedRuntime&) = delete;
  ScopedRuntime& operator=(const ScopedRuntime&) = delete;

 private:
  std::string name_;
};

}  // namespace hv::test

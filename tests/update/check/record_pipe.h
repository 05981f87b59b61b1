// The named pipe that the recording program (record_args/) writes its
// working folder and arguments to. Reading it waits for the program, which
// the code under test starts detached, without sleeping.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace hv::update::testing {

class RecordPipe {
 public:
  // Makes the pipe in `folder`.
  explicit RecordPipe(const std::filesystem::path& folder);
  const std::filesystem::path& path() const { return path_; }

  // The lines the program wrote: its working folder, then one line per
  // argument. Empty when no program wrote within 60 s.
  std::optional<std::vector<std::string>> Read() const;

 private:
  std::filesystem::path path_;
};

// Copies the recording program to `to` (executable).
void InstallRecorder(const std::filesystem::path& to);

}  // namespace hv::update::testing

// Helpers of the start-guard tests: the program log captured into a scratch
// file, settings files on scratch folders, and environment variables set for
// one test.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "display/scoped_env.h"
#include "settings/settings.h"
#include "support/common/scratch.h"

namespace hv::test {

// Points the program log at a scratch file while it lives.
class GuardLog {
 public:
  GuardLog();
  ~GuardLog();
  GuardLog(const GuardLog&) = delete;
  GuardLog& operator=(const GuardLog&) = delete;

  // "level text" for each line so far ("warn start: ...").
  std::vector<std::string> Lines() const;
  // The lines whose text begins with `prefix` (the level left out).
  std::vector<std::string> Texts(std::string_view prefix = {}) const;
  // How many lines hold `needle`.
  int Count(std::string_view needle) const;

 private:
  ScratchDir dir_;
};

// The settings a file holds (defaults for what it lacks).
Settings LoadedSettings(const std::filesystem::path& path);

// Sets a file's last-write time relative to another file's.
void SetTimeRelativeTo(const std::filesystem::path& file, const std::filesystem::path& reference,
                       std::chrono::milliseconds offset);

// A program log line as the log writes it.
std::string LogLineText(double seconds, const char* level, std::string_view message);

}  // namespace hv::test

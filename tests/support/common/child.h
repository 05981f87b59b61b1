// The built program as a child process that runs on while a test reads its
// error stream (where the log goes too) line by line: for runs whose window
// the test reads or closes at a moment the log tells.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace hv::test {

class Child {
 public:
  // Starts `exe` with `args` in `workDir`. The environment is the test's
  // without its HV_ variables, with `env` set (a value) or unset (nullopt);
  // standard output goes to /dev/null.
  Child(const std::filesystem::path& exe, const std::vector<std::string>& args, const std::filesystem::path& workDir,
        const std::map<std::string, std::optional<std::string>>& env);
  // A child still running is killed and waited for.
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }

  // Reads until a line after the last one read holds `needle` (true) or the
  // stream ends (false).
  bool ReadUntil(const std::string& needle);
  // Reads until every one of `needles` stands in a line read so far, in any
  // order; false when the stream ends first.
  bool ReadUntilAll(const std::vector<std::string>& needles);
  // Reads the rest and waits for the end; the exit status (128 + the signal
  // number after a signal, -1 when it cannot be waited for). A signal's end
  // is said in text() and on the test's error stream (DescribeProgramEnd).
  int Finish();
  // Everything read so far.
  const std::string& text() const { return buffer_; }

 private:
  int Wait();

  std::filesystem::path exe_;
  pid_t pid_ = -1;
  int signal_ = 0;  // the signal that ended the child, 0 for an exit
  int fd_ = -1;
  std::string buffer_;
  std::size_t scanned_ = 0;
};

// Waits, at most `limitMs` for each, until no process runs `program` any
// more; false when one still runs then. A process that is not this test's
// child (one a child started and left) is watched through a process
// descriptor.
bool WaitUntilNoneRuns(const std::filesystem::path& program, int limitMs);

}  // namespace hv::test

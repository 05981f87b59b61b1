#include "update/journal/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "platform/child_process.h"
#include "platform/files.h"
#include "update/journal/update_paths.h"

namespace hv::update {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFirstLine = "hv-update-journal 1";

// The whole file, or nothing when it cannot be read or holds more than
// kMaxJournalBytes. The size is checked before anything is read; a file that
// grows meanwhile (or reports no size) is refused once the reading passes the
// limit.
std::optional<std::string> ReadAll(const fs::path& file) {
  std::FILE* in = OpenCFile(file, "rb");
  if (in == nullptr) return std::nullopt;
  struct stat info {};
  if (::fstat(::fileno(in), &info) != 0 || info.st_size < 0 ||
      static_cast<std::uint64_t>(info.st_size) > kMaxJournalBytes) {
    std::fclose(in);
    return std::nullopt;
  }
  std::string text;
  text.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[8192];
  bool tooLong = false;
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, in);
    if (text.size() + n > kMaxJournalBytes) {
      tooLong = true;
      break;
    }
    text.append(buffer, n);
    if (n < sizeof buffer) break;
  }
  const bool failed = std::ferror(in) != 0;
  std::fclose(in);
  if (failed || tooLong) return std::nullopt;
  return text;
}

// Hands out the lines of a text without their line feeds; a last line
// without one counts too.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}
  bool Next(std::string_view& line) {
    if (at_ >= text_.size()) return false;
    const std::size_t end = text_.find('\n', at_);
    if (end == std::string_view::npos) {
      line = text_.substr(at_);
      at_ = text_.size();
    } else {
      line = text_.substr(at_, end - at_);
      at_ = end + 1;
    }
    return true;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// The C library's reading of an unsigned decimal number: leading white space
// skipped, digits up to the first other character, 0 without any digit.
std::uint64_t ParsePid(std::string_view value) {
  const std::string text(value);
  return static_cast<std::uint64_t>(std::strtoull(text.c_str(), nullptr, 10));
}

std::optional<JournalState> ParseState(std::string_view value) {
  if (value == "swapping") return JournalState::Swapping;
  if (value == "swapped") return JournalState::Swapped;
  if (value == "started") return JournalState::Started;
  return std::nullopt;
}

const char* StateText(JournalState state) {
  switch (state) {
    case JournalState::Swapping: return "swapping";
    case JournalState::Swapped: return "swapped";
    case JournalState::Started: return "started";
  }
  return "swapping";
}

// The weakly canonical form, or an empty path when it cannot be formed.
fs::path Canonical(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(path, ec);
  return ec ? fs::path() : canonical;
}

// A text that would not come back unchanged from its line: a line feed ends
// the line early, and the reader drops one carriage return at a line's end.
bool BreaksLine(std::string_view text) {
  return text.find('\n') != std::string_view::npos || (!text.empty() && text.back() == '\r');
}

bool Writable(const Journal& journal) {
  for (const fs::path* folder : {&journal.install, &journal.staging, &journal.backup, &journal.download}) {
    if (BreaksLine(GenericUtf8(*folder))) return false;
  }
  if (BreaksLine(journal.old_version) || BreaksLine(journal.new_version)) return false;
  for (const JournalStep& step : journal.steps) {
    if (BreaksLine(step.path)) return false;
  }
  return true;
}

std::string JournalText(const Journal& journal) {
  std::string text;
  text.append(kFirstLine).append("\n");
  text.append("state=").append(StateText(journal.state)).append("\n");
  text.append("install=").append(GenericUtf8(journal.install)).append("\n");
  text.append("staging=").append(GenericUtf8(journal.staging)).append("\n");
  text.append("backup=").append(GenericUtf8(journal.backup)).append("\n");
  text.append("download=").append(GenericUtf8(journal.download)).append("\n");
  text.append("old_version=").append(journal.old_version).append("\n");
  text.append("new_version=").append(journal.new_version).append("\n");
  text.append("pid=").append(std::to_string(journal.pid)).append("\n");
  text.append("pid_start=").append(std::to_string(journal.pid_start)).append("\n");
  for (const JournalStep& step : journal.steps) {
    text.append("step=").append(1, step.kind).append(" ").append(step.path).append("\n");
  }
  return text;
}

// Makes a rename inside `folder` durable. A failure is not reported: the
// rename itself has happened and the journal reads correctly.
void SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::optional<Journal> ReadJournal(const fs::path& file) {
  const std::optional<std::string> text = ReadAll(file);
  if (!text) return std::nullopt;

  Lines lines(*text);
  std::string_view line;
  if (!lines.Next(line) || line != kFirstLine) return std::nullopt;

  Journal journal;
  bool sawState = false;
  while (lines.Next(line)) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, equals);
    const std::string_view value = line.substr(equals + 1);

    if (key == "state") {
      const std::optional<JournalState> state = ParseState(value);
      if (!state) return std::nullopt;
      journal.state = *state;
      sawState = true;
    } else if (key == "install" || key == "staging" || key == "backup" || key == "download") {
      // A NUL would cut the path short at the system call: a different
      // folder from the one the text names.
      if (value.find('\0') != std::string_view::npos) return std::nullopt;
      fs::path& field = key == "install" ? journal.install
                        : key == "staging" ? journal.staging
                        : key == "backup"  ? journal.backup
                                           : journal.download;
      field = PathFromUtf8(value);
    } else if (key == "old_version") {
      journal.old_version = std::string(value);
    } else if (key == "new_version") {
      journal.new_version = std::string(value);
    } else if (key == "pid") {
      journal.pid = ParsePid(value);
    } else if (key == "pid_start") {
      journal.pid_start = ParsePid(value);
    } else if (key == "step") {
      const char kind = value.size() >= 3 ? value[0] : '\0';
      if ((kind != 'a' && kind != 'd' && kind != 'r') || value[1] != ' ' || !IsSafeRelativePath(value.substr(2))) {
        return std::nullopt;
      }
      journal.steps.push_back({kind, std::string(value.substr(2))});
    }
  }
  if (!sawState || journal.install.empty()) return std::nullopt;

  // The installation that holds this file: the parent of its data folder.
  std::error_code ec;
  const fs::path absolute = fs::absolute(file, ec);
  if (ec) return std::nullopt;
  const fs::path location = Canonical(absolute.parent_path().parent_path());
  if (location.empty()) return std::nullopt;
  if (Canonical(journal.install) != location) return std::nullopt;

  journal.install = location;
  for (fs::path* folder : {&journal.staging, &journal.backup, &journal.download}) {
    if (!folder->empty()) *folder = Canonical(*folder);
  }
  if (!IsUpdateTemporary(journal.install, journal.staging, kStagingPrefix) ||
      !IsUpdateTemporary(journal.install, journal.backup, kBackupPrefix) ||
      (!journal.download.empty() && !IsUpdateTemporary(journal.install, journal.download, kDownloadPrefix))) {
    return std::nullopt;
  }
  return journal;
}

bool WriteJournal(const fs::path& file, const Journal& journal) {
  if (!Writable(journal)) return false;
  const fs::path folder = file.parent_path();
  std::error_code ec;
  if (!folder.empty()) fs::create_directories(folder, ec);  // a failure shows at the open

  fs::path temp = file;
  temp += ".new";
  std::FILE* out = OpenCFile(temp, "wb");
  if (out == nullptr) return false;
  const std::string text = JournalText(journal);
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0 &&
                       ::fsync(::fileno(out)) == 0;
  if (std::fclose(out) != 0 || !written) return false;
  if (::rename(temp.c_str(), file.c_str()) != 0) return false;
  SyncFolder(folder);
  return true;
}

bool JournalWriterRunning(const Journal& journal, const std::function<bool(std::uint64_t processId)>& isRunning) {
  if (journal.pid == 0 || !isRunning || !isRunning(journal.pid)) return false;
  if (journal.pid_start == 0 || journal.pid > UINT32_MAX) return true;
  const std::uint64_t started = ProcessStartTime(static_cast<std::uint32_t>(journal.pid));
  return started == 0 || started == journal.pid_start;
}

}  // namespace hv::update

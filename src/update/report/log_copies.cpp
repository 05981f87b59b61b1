#include "update/report/log_copies.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "update/report/report_files.h"

namespace hv {
namespace {

constexpr std::uint64_t kSearchedBytes = 4194304;  // 4 MiB
constexpr std::chrono::seconds kDumpAfterLog{60};

// A log that may name a dump, its text read once and only when needed.
struct LogCandidate {
  std::filesystem::path path;
  std::filesystem::file_time_type written;
  std::optional<std::string> text;
  bool read = false;
};

// Whether a file name is "hv-<digits>.log": the log of a copy of the game
// that ran while another copy held the log's lock.
bool IsOtherCopyLogName(const std::string& name) {
  constexpr std::string_view kPrefix = "hv-";
  constexpr std::string_view kSuffix = ".log";
  if (name.size() <= kPrefix.size() + kSuffix.size()) return false;
  if (name.compare(0, kPrefix.size(), kPrefix) != 0) return false;
  if (name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) return false;
  for (std::size_t i = kPrefix.size(); i < name.size() - kSuffix.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

// The log at `logPath`, then the other copies' logs of its folder by name.
std::vector<LogCandidate> LogCandidates(const std::filesystem::path& logPath) {
  std::vector<LogCandidate> logs;
  std::error_code error;
  const auto add = [&](const std::filesystem::path& path) {
    std::error_code e;
    if (!std::filesystem::is_regular_file(path, e)) return;
    const auto written = std::filesystem::last_write_time(path, e);
    if (e) return;
    logs.push_back({path, written, std::nullopt, false});
  };
  add(logPath);
  const std::filesystem::path folder = logPath.has_parent_path() ? logPath.parent_path() : ".";
  std::vector<std::filesystem::path> others;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::filesystem::path& path = it->path();
    if (path.filename() != logPath.filename() && IsOtherCopyLogName(PathUtf8(path.filename()))) {
      others.push_back(path);
    }
  }
  std::sort(others.begin(), others.end());
  for (const std::filesystem::path& path : others) add(path);
  return logs;
}

// The first of `logs` that the dump belongs to: its last 4 MiB name the dump,
// and the dump was written no later than 60 s after the log.
const LogCandidate* FindLogOfDump(std::vector<LogCandidate>& logs, const std::filesystem::path& dump) {
  std::error_code error;
  const auto dumpWritten = std::filesystem::last_write_time(dump, error);
  if (error) return nullptr;
  const std::string name = PathUtf8(dump.filename());
  for (LogCandidate& log : logs) {
    if (log.written < dumpWritten - kDumpAfterLog) continue;
    if (!log.read) {
      log.text = ReadFileLimited(log.path, kSearchedBytes);
      log.read = true;
    }
    if (log.text && log.text->find(name) != std::string::npos) return &log;
  }
  return nullptr;
}

bool CopyStream(std::FILE* in, std::FILE* out) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in);
    if (n > 0 && std::fwrite(buffer.data(), 1, n, out) != n) return false;
    if (n < buffer.size()) return std::ferror(in) == 0;
  }
}

}  // namespace

bool CopyToNewFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::FILE* in = OpenCFile(from, "rb");
  if (in == nullptr) return false;
  // "x": created exclusively, so a file that appeared since any check stays.
  std::FILE* out = OpenCFile(to, "wbx");
  if (out == nullptr) {
    std::fclose(in);
    return false;
  }
  bool copied = CopyStream(in, out);
  std::fclose(in);
  copied = std::fclose(out) == 0 && copied;
  if (!copied) {
    std::error_code error;
    std::filesystem::remove(to, error);  // ours: it was created above
  }
  return copied;
}

void CopyLogToCrashDumps(const std::filesystem::path& logPath) {
  const std::filesystem::path folder = logPath.has_parent_path() ? logPath.parent_path() : ".";
  const std::vector<std::filesystem::path> dumps = ListCrashDumps(folder);
  if (dumps.empty()) return;  // the usual start: no need to read the logs
  std::vector<LogCandidate> logs = LogCandidates(logPath);
  if (logs.empty()) return;
  std::error_code error;
  for (const std::filesystem::path& dump : dumps) {
    const std::filesystem::path crashLog = CrashLogOf(dump);
    // A failing query counts as no crash log; the exclusive copy still
    // keeps whatever is there.
    if (std::filesystem::exists(crashLog, error)) continue;
    if (const LogCandidate* log = FindLogOfDump(logs, dump)) CopyToNewFile(log->path, crashLog);
  }
}

std::optional<std::filesystem::path> LogOfCrashDump(const std::filesystem::path& logPath,
                                                    const std::filesystem::path& dump) {
  std::vector<LogCandidate> logs = LogCandidates(logPath);
  const LogCandidate* log = FindLogOfDump(logs, dump);
  if (log == nullptr) return std::nullopt;
  return log->path;
}

}  // namespace hv

#include "update/report/log_copies.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "update/report/report_files.h"

namespace hv {
namespace {

constexpr std::uint64_t kSearchedBytes = 4194304;  // 4 MiB
constexpr std::chrono::seconds kDumpAfterLog{60};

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
  std::error_code error;
  if (!std::filesystem::is_regular_file(logPath, error)) return;
  const auto logWritten = std::filesystem::last_write_time(logPath, error);
  if (error) return;
  const std::filesystem::path folder = logPath.has_parent_path() ? logPath.parent_path() : ".";
  const std::vector<std::filesystem::path> dumps = ListCrashDumps(folder);
  if (dumps.empty()) return;  // the usual start: no need to read the log
  const std::optional<std::string> text = ReadFileLimited(logPath, kSearchedBytes);
  if (!text) return;
  for (const std::filesystem::path& dump : dumps) {
    const std::filesystem::path crashLog = CrashLogOf(dump);
    // A failing query counts as no crash log; the exclusive copy still
    // keeps whatever is there.
    if (std::filesystem::exists(crashLog, error)) continue;
    if (text->find(PathUtf8(dump.filename())) == std::string::npos) continue;
    const auto dumpWritten = std::filesystem::last_write_time(dump, error);
    if (error || logWritten < dumpWritten - kDumpAfterLog) continue;
    CopyToNewFile(logPath, crashLog);
  }
}

}  // namespace hv

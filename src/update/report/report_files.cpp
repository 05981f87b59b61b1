/*
 * Finds crash dumps by file name and keeps what was decided about each one as small files in the
 * same folder. A dump's state is not held in memory: its age and the existence of its ".sent" or
 * ".skip" sibling decide whether it is still pending, so the answer survives a restart. Dumps,
 * logs and the consent file are read through one size-limited reader, and failures come back as
 * empty or false results.
 */
#include "update/report/report_files.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <system_error>

#include "core/log.h"
#include "platform/files.h"

namespace hv {
namespace {

// 14 days in the 100-nanosecond units of file times.
constexpr std::int64_t kPendingAgeLimit = 12095999999999;
using FileTicks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Replaces the file's content with `text`; false on any failure.
bool WriteWhole(const std::filesystem::path& path, std::string_view text) {
  std::FILE* file = OpenCFile(path, "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // fclose comes first so that the file is closed even after a short write; it also flushes, so a
  // full disk may show up only here.
  return std::fclose(file) == 0 && written;
}

}  // namespace

bool IsCrashDumpName(std::string_view name) {
  return name.size() > 8 && name.substr(0, 9) == "hv-crash-" && EndsWith(name, ".dmp");
}

// Returns a view into `name`, so the caller's string must outlive it.
// "hv-crash-20240102-030405-77.dmp" loses ".dmp", fails the stamp test, loses "-77" and yields
// "20240102-030405"; a name without a stamp yields an empty view.
std::string_view StampOfDumpName(std::string_view name) {
  constexpr std::string_view kHang = "-hang";
  constexpr std::size_t kStamp = 15;
  const auto endsInStamp = [](std::string_view text) {
    if (text.size() < kStamp) return false;
    const std::string_view stamp = text.substr(text.size() - kStamp);
    for (std::size_t i = 0; i < kStamp; ++i) {
      const bool digit = stamp[i] >= '0' && stamp[i] <= '9';
      if (i == 8 ? stamp[i] != '-' : !digit) return false;
    }
    return true;
  };
  if (name.size() < 4) return {};
  name.remove_suffix(4);  // ".dmp"
  if (name.size() >= kHang.size() && name.substr(name.size() - kHang.size()) == kHang) name.remove_suffix(kHang.size());
  if (!endsInStamp(name)) {
    // A dump of a second copy of the game in the same second: "-<pid>" after the stamp.
    const std::size_t dash = name.find_last_of('-');
    const std::size_t digits = dash == std::string_view::npos ? 0 : name.size() - dash - 1;
    // Without a dash `digits` is 0, which ends the test before `dash + 1` is used.
    if (digits == 0 || digits > 10 || name.find_first_not_of("0123456789", dash + 1) != std::string_view::npos) {
      return {};
    }
    name = name.substr(0, dash);
    if (!endsInStamp(name)) return {};
  }
  return name.substr(name.size() - kStamp);
}

// A missing folder gives an empty list, and an error midway ends the walk with the dumps found so
// far. Directory order is unspecified, hence the sort.
std::vector<std::filesystem::path> ListCrashDumps(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> dumps;
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (IsCrashDumpName(PathUtf8(it->path().filename()))) dumps.push_back(it->path());
  }
  std::sort(dumps.begin(), dumps.end());
  return dumps;
}

std::optional<std::string> ReadFileLimited(const std::filesystem::path& path, std::uint64_t limit) {
  std::FILE* file = OpenCFile(path, "rb");
  if (file == nullptr) return std::nullopt;
  std::optional<std::string> result;
  if (SeekCFile(file, 0, SeekOrigin::End) == 0) {
    const long long end = ftello(file);
    if (end >= 0) {
      const auto size = static_cast<std::uint64_t>(end);
      // A dump is refused whole, since a cut one would be unreadable; other files keep their tail.
      // A 5 MiB log with a 4 MiB limit is read from offset 1048576.
      if (path.extension() == ".dmp" && size > limit) {
        LogWarn("crash report: {} exceeds the upload limit, not truncated", path.filename());
      } else {
        const std::uint64_t n = std::min(size, limit);
        if (SeekCFile(file, static_cast<std::int64_t>(size - n), SeekOrigin::Start) == 0) {
          std::string bytes(static_cast<std::size_t>(n), '\0');
          // An empty file gives an empty string, not nullopt; a file that shrank since it was
          // measured gives nullopt.
          if (std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size()) result = std::move(bytes);
        }
      }
    }
  }
  std::fclose(file);
  return result;
}

// The marker's existence is what counts, not its content. A failed write goes unreported and
// leaves the dump pending.
void WriteReportMarker(const std::filesystem::path& path) { WriteWhole(path, "1"); }

std::filesystem::path SentMarkerOf(const std::filesystem::path& dump) {
  return std::filesystem::path(dump).replace_extension(".sent");
}
std::filesystem::path SkipMarkerOf(const std::filesystem::path& dump) {
  return std::filesystem::path(dump).replace_extension(".skip");
}
std::filesystem::path CrashLogOf(const std::filesystem::path& dump) {
  return std::filesystem::path(dump).replace_extension(".log");
}

bool IsPendingDump(const std::filesystem::path& dump) {
  std::error_code error;
  const auto written = std::filesystem::last_write_time(dump, error);
  if (error) return false;
  const auto age = std::chrono::duration_cast<FileTicks>(std::filesystem::file_time_type::clock::now() - written);
  if (age.count() > kPendingAgeLimit) return false;
  // A query that fails counts as no marker, so the dump stays pending.
  return !std::filesystem::exists(SentMarkerOf(dump), error) && !std::filesystem::exists(SkipMarkerOf(dump), error);
}

std::filesystem::path ConsentFileOf(const std::filesystem::path& folder) { return folder / "crash-reports.txt"; }

bool HasAlwaysSendConsent(const std::filesystem::path& folder) {
  const std::optional<std::string> text = ReadFileLimited(ConsentFileOf(folder), 64);
  return text && IsAlwaysSendConsentText(*text);
}

// A prefix test, so the newline that WriteAlwaysSendConsent adds does no harm; case matters.
bool IsAlwaysSendConsentText(std::string_view text) { return text.starts_with("always"); }

void WriteAlwaysSendConsent(const std::filesystem::path& folder) { WriteWhole(ConsentFileOf(folder), "always\n"); }

}  // namespace hv

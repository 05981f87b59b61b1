// The files of the dump folder (the folder of hv.log) that crash reports
// read and write:
//   hv-crash-<build>-YYYYMMDD-HHMMSS[-<pid>][-hang].dmp   a dump (crash or
//                      hang); -<pid> when another process had the plain name
//   <dump stem>.log    the crashed run's log, copied beside its dump
//   <dump stem>.sent   the service took the dump      (holds "1"; only its
//   <dump stem>.skip   the player declined to send it  existence counts)
//   crash-reports.txt  the player's consent: "always" and a line feed
// A dump is pending while it is younger than 14 days and has no marker.
// Nothing here deletes a file.
//
// Threads: any; the functions keep no state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

// Whether a file name (UTF-8) is a dump's: longer than 8 bytes, beginning
// with "hv-crash-" and ending in ".dmp".
bool IsCrashDumpName(std::string_view name);

// The "YYYYMMDD-HHMMSS" stamp of a dump's file name (UTF-8), a "-<pid>"
// after it skipped; "" when the name has none.
std::string_view StampOfDumpName(std::string_view name);

// The dumps of `folder`, sorted by path; empty when the folder is missing or
// cannot be read.
std::vector<std::filesystem::path> ListCrashDumps(const std::filesystem::path& folder);

// The whole file when it has at most `limit` bytes; of a larger file its last
// `limit` bytes -- except a ".dmp" file, which is never cut: it gives nothing,
// after the warning "crash report: {} exceeds the upload limit, not
// truncated". Nothing when the file cannot be opened, sized or read.
std::optional<std::string> ReadFileLimited(const std::filesystem::path& path, std::uint64_t limit);

// Creates or replaces the file with the content "1"; a failure is not
// reported (the dump stays pending).
void WriteReportMarker(const std::filesystem::path& path);

// The dump's companions: its path with the extension replaced.
std::filesystem::path SentMarkerOf(const std::filesystem::path& dump);
std::filesystem::path SkipMarkerOf(const std::filesystem::path& dump);
std::filesystem::path CrashLogOf(const std::filesystem::path& dump);

// Whether the dump waits for a report: its last write time can be read, it
// is younger than 14 days (a time in the future counts as young) and neither
// marker exists.
bool IsPendingDump(const std::filesystem::path& dump);

// The consent file of a dump folder, and whether it holds "always".
std::filesystem::path ConsentFileOf(const std::filesystem::path& folder);
bool HasAlwaysSendConsent(const std::filesystem::path& folder);
// Whether the consent file's text (as ReadFileLimited gives its 64 bytes)
// holds "always": it begins with those six bytes.
bool IsAlwaysSendConsentText(std::string_view text);
// Writes "always\n" in place of the consent file's content; a failure is not
// reported (the question comes again).
void WriteAlwaysSendConsent(const std::filesystem::path& folder);

}  // namespace hv

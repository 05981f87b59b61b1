#include "update/check/install_files.h"

#include <fstream>
#include <string_view>
#include <system_error>

#include "core/json_reader.h"
#include "core/log.h"
#include "platform/env.h"
#include "platform/files.h"

namespace hv {

namespace fs = std::filesystem;

fs::path UpdaterPath() {
  const fs::path folder = update::InstallFolder();
  return folder.empty() ? fs::path() : folder / update::kUpdaterProgramName;
}

fs::path WorkingDirExePath() {
  const fs::path folder = update::InstallFolder();
  return folder.empty() ? fs::path() : folder / update::kGameProgramName;
}

}  // namespace hv

namespace hv::update {
namespace {

namespace fs = std::filesystem;

// The whole file when it is at most `limit` bytes long and can be read.
std::optional<std::string> ReadSmallFile(const fs::path& path, std::uint64_t limit) {
  std::error_code ec;
  const std::uint64_t size = fs::file_size(path, ec);
  if (ec || size > limit) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text = ReadStream(in);
  if (in.bad() || text.size() > limit) return std::nullopt;
  return text;
}

// Whether `probe` is what a write test of ours leaves when its run ends
// between creating the probe and removing it: a plain folder (no link) that
// is empty or holds only the regular file "write-test" of at most one byte.
bool IsLeftoverProbe(const fs::path& probe) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(probe, ec)) || ec) return false;
  fs::directory_iterator it(probe, ec);
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    if (it->path().filename() != "write-test") return false;
    const fs::file_status own = it->symlink_status(ec);
    if (ec || !fs::is_regular_file(own) || it->file_size(ec) > 1 || ec) return false;
  }
  return !ec;
}

bool IsHexDigest(std::string_view text) {
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace

fs::path InstallFolder() {
  // The program's own folder, where the log, hv.ini and the saves are kept
  // too: whatever folder the game was started from, the update reads and
  // writes the installation it runs from.
  fs::path folder = ProgramFolder();
  // "/games/hv/" and "/games/hv" name the same folder; the second form has
  // the right parent, where the update's temporary folders lie.
  if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
  return folder;
}

bool IsRegularFile(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec || !fs::exists(status)) return false;
  if (fs::is_directory(status)) return false;
  const fs::file_status own = fs::symlink_status(path, ec);
  return !ec && !fs::is_symlink(own);
}

std::vector<FileEntry> ReadFileList(const fs::path& path) {
  std::vector<FileEntry> entries;
  if (!IsRegularFile(path)) return entries;
  const std::optional<std::string> text = ReadSmallFile(path, kFilesListLimit);
  if (!text) return entries;
  JsonNode root;
  if (!JsonReader(*text).ParseDocument(root) || !root.is_object) return entries;
  const JsonNode* files = root.Find("files");
  if (files == nullptr || !files->IsArray()) return entries;
  for (const JsonNode& item : files->items) {
    const JsonNode* itemPath = item.Find("path");
    if (!item.is_object || itemPath == nullptr || !itemPath->is_string) continue;
    FileEntry entry;
    entry.path = itemPath->text;
    if (const JsonNode* size = item.Find("size")) entry.size = JsonToUint64(*size).value_or(0);
    if (const JsonNode* digest = item.Find("sha256"); digest != nullptr && digest->is_string) {
      entry.sha256 = digest->text;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

bool FilesListNamesGame(const fs::path& path) {
  const std::string name = PathUtf8(WorkingDirExePath().filename());
  if (name.empty()) return false;
  for (const FileEntry& entry : ReadFileList(path)) {
    if (entry.path == name) return true;
  }
  return false;
}

WriteProbeResult ProbeFolderWrite(const fs::path& folder, const std::string& probeName) {
  WriteProbeResult result;
  std::error_code ec;
  const fs::file_status status = fs::status(folder, ec);
  if (ec || !fs::is_directory(status) || IsLinkOrJunction(folder)) return result;

  result.probe = folder / (".hv-write-probe-" + probeName);
  const bool created = fs::create_directory(result.probe, ec);
  if (ec) {
    result.outcome = WriteProbeOutcome::CreateFailed;
    result.error = ec;
    return result;
  }
  if (!created) {
    result.outcome = WriteProbeOutcome::ProbeExisted;
    return result;
  }

  bool failed = false;
  {
    std::ofstream out(result.probe / "write-test", std::ios::binary | std::ios::trunc);
    out << 'x';
    out.flush();
    failed = !out;
    out.close();
    failed = failed || out.fail();
  }
  fs::remove_all(result.probe, ec);
  if (failed) {
    result.outcome = WriteProbeOutcome::WriteFailed;
  } else if (ec) {
    result.outcome = WriteProbeOutcome::RemoveFailed;
    result.error = ec;
  } else {
    result.outcome = WriteProbeOutcome::Writable;
  }
  return result;
}

std::string ProbeWritable(const fs::path& folder) {
  const std::string shown = PathUtf8(folder);
  const std::string probeName = std::to_string(CurrentProcessId());
  WriteProbeResult probe = ProbeFolderWrite(folder, probeName);
  // A run with this process id that ended during its write test left its
  // probe behind; ours by its name and content, so it goes and the test runs
  // once more.
  if (probe.outcome == WriteProbeOutcome::ProbeExisted && IsLeftoverProbe(probe.probe)) {
    std::error_code ec;
    fs::remove_all(probe.probe, ec);
    if (!ec) probe = ProbeFolderWrite(folder, probeName);
  }
  switch (probe.outcome) {
    case WriteProbeOutcome::Writable:
    case WriteProbeOutcome::RemoveFailed:
      return {};
    case WriteProbeOutcome::NotAFolder:
      return shown + " is not a folder";
    case WriteProbeOutcome::CreateFailed:
      return shown + " is not writable (" + probe.error.message() + ")";
    case WriteProbeOutcome::ProbeExisted:
    case WriteProbeOutcome::WriteFailed:
      break;
  }
  return shown + " is not writable";
}

InstalledFiles ParseInstallRecord(const std::string& text) {
  constexpr std::string_view kPrefix = "file=";
  constexpr std::size_t kDigestAt = 5;
  constexpr std::size_t kDigestLength = 64;
  constexpr std::size_t kPathAt = 70;
  InstalledFiles files;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + begin, end - begin);
    begin = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() <= kPathAt || line.substr(0, kPrefix.size()) != kPrefix) continue;
    // "file=<64 hex digits> <path>": a line of another shape is no record.
    if (line[kPathAt - 1] != ' ' || !IsHexDigest(line.substr(kDigestAt, kDigestLength))) continue;
    files[std::string(line.substr(kPathAt))] = std::string(line.substr(kDigestAt, kDigestLength));
  }
  return files;
}

InstalledFiles ReadInstalledFiles(const fs::path& installFolder) {
  const fs::path record = installFolder / kInstallRecordName;
  std::error_code ec;
  const fs::file_status status = fs::status(record, ec);
  if (!ec && fs::exists(status)) {
    // Only a regular file is read: a pipe or a device in its place would
    // block the check thread or never end.
    if (!fs::is_regular_file(status)) return {};
    // A record is a few lines per file: one past the files list's limit is
    // no record of ours and is not read into memory.
    const std::optional<std::string> text = ReadSmallFile(record, kFilesListLimit);
    if (!text) {
      LogWarn("update: {} could not be read or is larger than {} bytes; no installed file is known", record,
              kFilesListLimit);
      return {};
    }
    return ParseInstallRecord(*text);
  }

  InstalledFiles files;
  for (FileEntry& entry : ReadFileList(installFolder / kFilesListName)) {
    if (entry.sha256.size() == 64) files[std::move(entry.path)] = std::move(entry.sha256);
  }
  return files;
}

}  // namespace hv::update

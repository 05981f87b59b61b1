/*
 * Finds the console game's files in a dump or an installation, copies them and records where they
 * came from. The searches list real folders and pass over links; TitleFolderRank orders candidates
 * by the id TitleIdPrefix reads from their names, and the archives inside then decide.
 * CopyGameFilesFromFolder runs CopyOneFile for each archive and writes the source record last.
 * Nothing is kept between calls; the copy reaches its surroundings through the status, progress
 * and cancel hooks. A file that fails to copy throws the player's text and logs its path, while a
 * record or notes file that cannot be written is only logged.
 */
#include "updater/setup/game_folder.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "core/log.h"
#include "platform/files.h"
#include "updater/entry/setup_hooks.h"
#include "updater/setup/folder_checks.h"
#include "updater/setup/payload_names.h"
#include "updater/source/release.h"
#include "vfs/game_dir_record.h"
#include "vfs/game_source.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kTitleIdLetters = 4;
constexpr std::size_t kTitleIdDigits = 5;
constexpr std::size_t kTitleIdSize = kTitleIdLetters + kTitleIdDigits;
// Known titles take the ranks 2k and 2k+1 for table index k, so these two values sort behind them
// as long as the table has at most 250 entries (2 * 249 + 1 = 499).
constexpr int kRankOtherTitle = 500;
constexpr int kRankNoTitle = 1000;
constexpr std::size_t kGameDataFolderLevels = 2;
// Counts the subfolders kept, not the directory entries, so plain files do not use it up. With two
// levels a search visits at most 256 + 256 * 256 folders below its start.
constexpr std::size_t kGameDataFolderListLimit = 256;
constexpr std::string_view kWarningPrefix = "warning: ";

// Plain ranges instead of the <cctype> functions: the answer does not depend on the locale, and a
// negative char from a UTF-8 name is simply no letter.
bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The result of fclose is dropped here, which is fine for reading and for error paths; CopyOneFile
// closes a finished target by hand because a late write error can show up only there.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Lower is better. With CUSA58214 at table index 1, the name "CUSA58214" gives 2 and
// "cusa58214-old" gives 3; an id outside the table gives 500 and "backup" gives 1000. The
// comparison uses the upper-case prefix, so a name in other case still finds its title but misses
// the exact rank.
int TitleFolderRank(const std::string& name) {
  const std::string prefix = TitleIdPrefix(name);
  if (prefix.empty()) return kRankNoTitle;
  for (std::size_t k = 0; k < kKnownReleases.size(); ++k) {
    if (prefix != kKnownReleases[k].titleId) continue;
    return static_cast<int>(2 * k) + (name == prefix ? 0 : 1);
  }
  return kRankOtherTitle;
}

// Copies one file of the dump (see CopyGameFilesFromFolder).
void CopyOneFile(const fs::path& source, const fs::path& target, const std::string& name, std::vector<char>& buffer) {
  ReportStatus("Copying " + name + " from your game folder...");
  const std::string cannotCopy = "Could not copy " + name + ".";
  std::error_code ec;
  // Only a regular file (through links) is opened: a pipe or device there
  // would block the copy or never end.
  if (!fs::is_regular_file(source, ec)) {
    LogWarn("setup: {} is no regular file", PathUtf8(source));
    throw std::runtime_error(cannotCopy);
  }
  File in(OpenCFile(source, "rb"));
  if (!in) {
    LogWarn("setup: cannot open {} to copy it", PathUtf8(source));
    throw std::runtime_error(cannotCopy);
  }
  File out(OpenCFile(target, "wb"));
  if (!out) {
    LogWarn("setup: cannot create {}", PathUtf8(target));
    throw std::runtime_error(cannotCopy);
  }
  bool writeFailed = false;
  // An empty source still enters the loop once: end of file is known only after a read, which then
  // returns 0 bytes. Leaving by a throw closes both files through their owners.
  while (!std::feof(in.get()) && !std::ferror(in.get())) {
    if (ShouldCancel()) throw std::runtime_error("Installation cancelled.");
    const std::size_t read = std::fread(buffer.data(), 1, buffer.size(), in.get());
    if (read > 0 && std::fwrite(buffer.data(), 1, read, out.get()) != read) {
      writeFailed = true;
      break;
    }
    // Reached only after the block was written in full, so progress never counts bytes that failed
    // to write.
    AdvanceProgress(read);
  }
  // Bytes may still sit in the stream's buffer; flushing brings a full disk to light here, while
  // the log can still tell a write failure from a read failure.
  if (std::fflush(out.get()) != 0 || std::ferror(out.get())) writeFailed = true;
  if (writeFailed || std::ferror(in.get()) || !std::feof(in.get())) {
    LogWarn("setup: copying {} to {} failed ({})", PathUtf8(source), PathUtf8(target), writeFailed ? "write" : "read");
    throw std::runtime_error("Could not copy " + name + " (check free space).");
  }
  // release() gives up ownership first, so the deleter does not close the file a second time. The
  // sizes below are read after the close, when no data is left in the stream.
  const bool closed = std::fclose(out.release()) == 0;
  in.reset();
  const std::uintmax_t targetSize = fs::file_size(target, ec);
  // Saved now because the next file_size call overwrites ec.
  const bool targetRead = !ec;
  const std::uintmax_t sourceSize = fs::file_size(source, ec);
  if (!closed) {
    LogWarn("setup: closing {} failed", PathUtf8(target));
    throw std::runtime_error("Could not copy " + name + " (check free space).");
  }
  // Comparing with the source's size after the copy also catches a source that grew or shrank
  // meanwhile.
  if (!targetRead || ec || targetSize != sourceSize) {
    LogWarn("setup: copy {} of {} is incomplete", PathUtf8(target), PathUtf8(source));
    throw std::runtime_error("Copy of " + name + " is incomplete.");
  }
}

// Appends the folders below `folder` (at `relative`) that hold the archives,
// depth first in name order, `levels` levels down.
void CollectGameDataFolders(const fs::path& folder, const std::string& relative, std::size_t levels,
                            std::vector<std::string>& found) {
  // Ends the recursion: a start with 2 levels looks at "a/" and "a/b/", and the call for "a/b/"
  // returns here.
  if (levels == 0) return;
  std::vector<std::pair<std::string, fs::path>> children;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end && children.size() < kGameDataFolderListLimit; it.increment(ec)) {
    // A separate error code per entry: one unreadable entry is skipped, while an error in ec would
    // end the whole listing.
    std::error_code statusError;
    const fs::file_status status = it->symlink_status(statusError);
    if (statusError || !fs::is_directory(status) || IsLinkOrJunction(it->path())) continue;
    children.emplace_back(PathUtf8(it->path().filename()), it->path());
  }
  // Listing order is up to the file system; sorting by name makes the result repeatable. It runs
  // after the limit, so the limit itself still follows listing order.
  std::sort(children.begin(), children.end());
  for (const auto& [name, child] : children) {
    const std::string childRelative = relative + name + "/";
    // The folder is added before its own subfolders are searched, so "a/" comes before "a/b/", and
    // "a/b/" before "c/".
    if (IsRealFile(child / "chunk1.psarc") && IsRealFile(child / "texture.qar")) found.push_back(childRelative);
    CollectGameDataFolders(child, childRelative, levels - 1, found);
  }
}

}  // namespace

std::string TitleIdPrefix(std::string_view name) {
  if (name.size() < kTitleIdSize) return {};
  for (std::size_t i = 0; i < kTitleIdSize; ++i) {
    if (i < kTitleIdLetters ? !IsAsciiLetter(name[i]) : !IsAsciiDigit(name[i])) return {};
  }
  // The byte after the id decides: "CUSA58203-old" and "CUSA58203_1" carry the id, "CUSA582031"
  // does not, since its tenth byte is a digit.
  if (name.size() > kTitleIdSize && (IsAsciiLetter(name[kTitleIdSize]) || IsAsciiDigit(name[kTitleIdSize]))) {
    return {};
  }
  std::string prefix(name.substr(0, kTitleIdSize));
  for (char& c : prefix) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return prefix;
}

std::vector<std::string> KnownTitleIds() {
  std::vector<std::string> ids;
  for (const KnownRelease& release : kKnownReleases) ids.emplace_back(release.titleId);
  return ids;
}

void EnsureGameDataFolder(const fs::path& installation, const std::string& probeTag,
                          const std::function<void(const fs::path&)>& onFolder) {
  const fs::path data = installation / "data";
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as present; nothing is created
  // through it, and the folder test below refuses it.
  const fs::file_status status = fs::symlink_status(data, ec);
  if (ec || !fs::exists(status)) {
    fs::create_directory(data, ec);
    if (ec) {
      LogWarn("setup: cannot create the data folder {}: {}", PathUtf8(data), ec.message());
      throw std::runtime_error("Could not create the game's data folder.");
    }
  }
  // Called before the probe, so a hook that throws stops the work before anything is written into
  // the folder.
  if (onFolder) onFolder(data);
  RequireWritableFolder(data, probeTag, "game data folder");
}

bool RecordInstalledGameFolder(const fs::path& dataFolder, const fs::path& gameFolder) {
  // The game passes over a record of a link or of a folder without the
  // archives: kept, it would only hide the installation's own from the game.
  if (const std::optional<fs::path> recorded = ReadGameDirRecord(dataFolder)) {
    if (IsUsableGameFolder(*recorded)) return true;
  }
  std::string error;
  if (WriteGameDirRecord(dataFolder, gameFolder, &error)) return true;
  LogWarn("setup: cannot record the game folder {} in {}: {}", PathUtf8(gameFolder), PathUtf8(dataFolder), error);
  return false;
}

std::vector<fs::path> ListTitleFolders(const fs::path& folder, std::size_t limit) {
  struct Ranked {
    int rank;
    std::string name;
    fs::path path;
  };
  std::vector<Ranked> ranked;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  // The limit counts folders taken, before ranking; files, links and the skipped system folders do
  // not count.
  for (; !ec && it != end && ranked.size() < limit; it.increment(ec)) {
    std::error_code statusError;
    const fs::file_status status = it->symlink_status(statusError);
    if (statusError || !fs::is_directory(status) || IsLinkOrJunction(it->path())) continue;
    std::string name = PathUtf8(it->path().filename());
    if (name == "sce_sys" || name == "sce_module") continue;
    // The rank must be taken before the next line moves the name away.
    const int rank = TitleFolderRank(name);
    ranked.push_back({rank, std::move(name), it->path()});
  }
  // For example CUSA58203 (0), CUSA58203-old (1), CUSA58214 (2), ABCD12345 (500), games (1000).
  std::sort(ranked.begin(), ranked.end(),
            [](const Ranked& a, const Ranked& b) { return a.rank != b.rank ? a.rank < b.rank : a.name < b.name; });
  std::vector<fs::path> paths;
  paths.reserve(ranked.size());
  for (Ranked& entry : ranked) paths.push_back(std::move(entry.path));
  return paths;
}

std::string FindTitleFolder(const fs::path& installation) {
  // Asked for directly, so the tested folder is found even when the listing limit would leave it
  // out.
  if (IsGameFolder(installation / kTestedTitleFolder)) return kTestedTitleFolder;
  for (const fs::path& folder : ListTitleFolders(installation)) {
    const std::string name = PathUtf8(folder.filename());
    if (!TitleIdPrefix(name).empty() && IsGameFolder(folder)) return name;
  }
  return {};
}

std::vector<std::string> FindGameDataFolders(const fs::path& folder) {
  std::vector<std::string> found;
  // emplace_back() adds the empty text that stands for the folder itself.
  if (IsRealFile(folder / "chunk1.psarc") && IsRealFile(folder / "texture.qar")) found.emplace_back();
  CollectGameDataFolders(folder, "", kGameDataFolderLevels, found);
  return found;
}

void CopyGameFilesFromFolder(const GameSourceInfo& source, const fs::path& target) {
  fs::create_directories(target);
  const std::array<std::pair<const char*, const fs::path*>, 3> files = {{
      {"chunk1.psarc", &source.psarcPath},
      {"texture.qar", &source.qarPath},
      {"pathid_list_ps4.bin", &source.pathListPath},
  }};
  // One block buffer serves all files, so its 4 MiB are allocated once per copy.
  std::vector<char> buffer(kCopyBlockSize);
  for (const auto& [name, path] : files) {
    if (path->empty()) continue;
    CopyOneFile(*path, target / name, name, buffer);
  }
  // Written after the copies: when one of them throws, this call leaves no source record behind.
  const fs::path record = target / kSourceRecordName;
  const std::string text = SourceRecordText(source);
  std::ofstream out(record, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  // The stream keeps its failed state, so this one test covers opening, writing and closing.
  if (!out) LogWarn("setup: cannot write {}", PathUtf8(record));
}

std::string SourceRecordText(const GameSourceInfo& source) {
  std::string text = "content_id=" + source.contentId + "\n";
  text += "title_id=" + source.titleId + "\n";
  text += "region=" + RegionName(source.titleId, source.contentId) + "\n";
  text += "source=folder\n";
  for (const std::string& note : source.notes) text += "warning=" + note + "\n";
  return text;
}

std::vector<std::string> ExtractionLogWarnings(std::string_view log) {
  std::vector<std::string> warnings;
  while (!log.empty()) {
    const std::size_t end = log.find('\n');
    // Without a final newline, end is npos and substr takes the rest, so an unfinished last line
    // counts too: "warning: a\r\nok\nwarning: b" gives "a" and "b".
    std::string_view line = log.substr(0, end);
    log = end == std::string_view::npos ? std::string_view() : log.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with(kWarningPrefix)) warnings.emplace_back(line.substr(kWarningPrefix.size()));
  }
  return warnings;
}

std::vector<std::string> CollectInstallNotes(const GameSourceCheck& check, const fs::path& staging) {
  std::vector<std::string> notes = check.info.notes;
  if (check.kind == SourceKind::Package) {
    std::ifstream in(staging / kExtractionLogName, std::ios::binary);
    std::string line;
    // Reading line by line keeps a long log out of memory; when the log is missing the stream has
    // already failed and the loop does not run.
    while (std::getline(in, line)) {
      line.push_back('\n');
      for (std::string& warning : ExtractionLogWarnings(line)) notes.push_back(std::move(warning));
    }
  }
  // With no notes the function leaves before opening the file, so no empty install-notes.txt
  // appears.
  if (notes.empty()) return notes;
  const fs::path file = staging / kInstallNotesName;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  for (const std::string& note : notes) {
    out.write(note.data(), static_cast<std::streamsize>(note.size()));
    out.put('\n');
  }
  out.close();
  if (!out) LogWarn("setup: cannot write {}", PathUtf8(file));
  return notes;
}

// "Data\Maps/A.BIN" becomes "data/maps/a.bin", so spellings that differ only in ASCII case or
// slash direction meet in one key.
std::string NormalizeKey(std::string_view relative) {
  std::string key = ToLowerAscii(relative);
  std::replace(key.begin(), key.end(), '\\', '/');
  return key;
}

std::set<std::string> KeepSetOfOtherTools(const fs::path& installation) {
  (void)installation;
  return {};
}

}  // namespace hv::setup

// hv.ini save: the whole file is composed from the key descriptions (in their
// order, with their comments) and replaces the old file through a flushed
// temporary file, or is written in place when the temporary cannot replace
// it or cannot be made (not when the disk is full: the old file stays then).
// A file marked read-only is neither replaced nor written in place: the save
// fails and hv.ini keeps its bytes.
//
// Another process may write the same file between two saves of this one (a
// second copy of the game started beside it). The save then merges what it
// wrote into the record before composing the text, so neither copy's
// progress is replaced by the other's older record: each save and load
// remembers the record as read or written and the file's stamp, and a stamp
// that has moved by the next save sends the save to read the file again and
// keep every key this process did not change since. Between that look and
// the write, another write may still slip in; two copies saving in the same
// instant is left at that.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/log.h"
#include "settings/ini_writer.h"
#include "settings/settings.h"
#include "settings/settings_keys.h"
#include "settings/settings_merge.h"
#include "platform/durable_write.h"

namespace hv {
namespace {

std::string ErrnoText(int error) { return std::generic_category().message(error); }

// A failure for lack of space: the disk, or the user's quota on it, is full.
bool NoSpace(int error) {
#ifdef EDQUOT
  if (error == EDQUOT) return true;
#endif
  return error == ENOSPC;
}

// Follows a chain of symbolic links to the file it ends at (which need not
// exist yet). Relative targets are taken from the folder of their link.
std::filesystem::path FinalLinkTarget(std::filesystem::path path) {
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) return path;
    const std::filesystem::path target = std::filesystem::read_symlink(path, ec);
    if (ec) return path;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path;
}

// Writes `text` into `path` (created when missing) and flushes it to disk.
// An existing file is overwritten from its start and cut to the new length
// only once every byte is in, so a failure part-way (a full disk, a crash)
// leaves the old bytes past the point reached rather than an empty file.
// `mode` is the permission set of a new file. A file marked read-only is
// not opened (EACCES), whoever runs the program. Returns 0 or the errno value.
int WriteAndSync(const std::filesystem::path& path, std::string_view text, mode_t mode, FileCalls& calls) {
  if (IsReadOnlyFile(path)) return EACCES;
  const int fd = calls.Open(path, O_WRONLY | O_CREAT | O_CLOEXEC, mode);
  if (fd < 0) return errno;
  int error = 0;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = calls.Write(fd, reinterpret_cast<const std::uint8_t*>(text.data()) + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    // Nothing written for a non-empty request would repeat forever.
    if (n == 0) {
      error = EIO;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (error == 0 && calls.Ftruncate(fd, static_cast<off_t>(text.size())) != 0) error = errno;
  if (error == 0 && calls.Fsync(fd) != 0) error = errno;
  if (calls.Close(fd) != 0 && error == 0) error = errno;
  return error;
}

// Writes `text` as hv.ini at `path` (see SaveSettings).
bool WriteSettingsText(const std::filesystem::path& path, const std::string& text, FileCalls& calls) {
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);

  // A link keeps pointing where it points: the file at its end is replaced.
  const std::filesystem::path target = FinalLinkTarget(path);
  std::filesystem::path temp = target;
  temp += ".tmp";

  // The new file keeps the permissions of the one it replaces.
  mode_t mode = 0644;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;

  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  // The new file keeps the old file's permissions exactly, whatever the umask.
  const DurableWriteResult written = WriteFileDurably(target, temp, bytes, {mode, true}, calls);
  if (written.ok) return true;
  // A temporary that failed for lack of space (no room for it, or its write,
  // flush or close ran out) leaves hv.ini as it was: on a full disk the write
  // in place would stop part-way once the file grows and leave the new
  // text's start over the old one's end, a torn hv.ini.
  if (written.step != "rename" && NoSpace(written.error)) {
    LogWarn("settings: cannot write {} ({}); {} is left as it was", temp, ErrnoText(written.error), target);
    return false;
  }
  // A temporary that cannot be made (a read-only folder holding a writable
  // hv.ini) or otherwise written falls back to the write in place, without a
  // warning; the helper has removed it already.
  if (written.step == "rename")
    LogWarn("settings: {} could not replace hv.ini ({}), written in place", temp, ErrnoText(written.error));
  if (WriteAndSync(target, text, mode, calls) == 0) return true;
  LogWarn("settings: cannot write {}", target);
  return false;
}

}  // namespace

std::string ComposeSettingsText(const Settings& s) {
  std::string out;
  out.reserve(16 * 1024);
  ini::AppendLine(out,
                  "; Halvane port settings. The in-game options (brightness, subtitles, camera inversion) live in the "
                  "save data.");
  // The keys in table order; one empty line before every section header.
  std::string_view section;
  for (const SettingKey& key : SettingsKeys()) {
    const void* record = SaveRecord(s, key.field.record);
    if (IsEmptyOpenSection(key, record)) continue;
    if (key.section != section) {
      section = key.section;
      out.push_back('\n');
      ini::AppendSection(out, section);
    }
    WriteSettingKey(out, key, record);
  }
  return out;
}

bool WriteTextFile(const std::filesystem::path& path, const std::string& text) {
  return WriteAndSync(path, text, 0644, SystemFileCalls()) == 0;
}

bool SaveSettings(const std::filesystem::path& path, Settings& settings, FileCalls& calls) {
  Settings merged = settings;
  if (const std::optional<SettingsFileMemory> last = RememberedSettingsFile(path);
      last && StampFile(path) != last->stamp) {
    // Written by someone else since: what they changed is kept where this
    // process changed nothing. A file gone or unreadable has nothing to keep.
    Settings theirs;
    FileStamp read;
    if (ReadSettingsRecord(path, theirs, nullptr, read)) {
      MergeSettings(merged, last->record, theirs);
      LogInfo("settings: {} was written by another process since this one read it; its changes are kept", path);
    }
  }
  if (!WriteSettingsText(path, ComposeSettingsText(merged), calls)) return false;
  RememberSettingsFile(path, merged, StampFile(path));
  settings = std::move(merged);
  return true;
}

}  // namespace hv

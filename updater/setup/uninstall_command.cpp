#include "updater/setup/uninstall_command.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/child_process.h"
#include "platform/files.h"
#include "update/check/install_files.h"
#include "updater/entry/entry.h"
#include "updater/entry/message_box.h"
#include "updater/entry/setup_hooks.h"
#include "updater/setup/desktop_shortcut.h"
#include "updater/setup/install_folder.h"
#include "updater/setup/uninstall.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

// The tries of the copy to delete the installation's updater, which the
// first run holds until it has ended.
constexpr int kUpdaterDeleteTries = 30;

// Box answers of the question.
constexpr int kYes = 6;
constexpr int kNo = 7;

std::mutex seamsMutex;
UninstallSeams& Seams() {
  static UninstallSeams seams;
  return seams;
}

UninstallSeams CurrentSeams() {
  std::lock_guard<std::mutex> lock(seamsMutex);
  return Seams();
}

fs::path OwnProgram(const UninstallSeams& seams) { return seams.ownProgram ? seams.ownProgram() : ExecutablePath(); }

// The folder made absolute, without trailing separators (the root keeps its
// one).
fs::path AbsoluteFolder(const fs::path& folder) {
  std::string text = fs::absolute(folder).native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return fs::path(text);
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool CopyContents(int from, int to) {
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return true;
    if (!WriteAll(to, buffer, static_cast<std::size_t>(got))) return false;
  }
}

// The copy's run: waits for the installation's updater (the first run's
// program) to be deleted. Stops when it is gone or cannot be examined, or
// when it was deleted; otherwise pauses and tries again, and after the last
// try goes on regardless.
void DeleteInstallationUpdater(const fs::path& folder, const UninstallSeams& seams) {
  const fs::path updater = folder / update::kUpdaterProgramName;
  for (int attempt = 0; attempt < kUpdaterDeleteTries; ++attempt) {
    struct stat st {};
    if (::lstat(updater.c_str(), &st) != 0) return;
    if (::unlink(updater.c_str()) == 0) return;
    if (seams.pause) {
      seams.pause();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
}

// The first run's hand-over: true when the copy was made and started.
bool HandOver(const fs::path& program, const fs::path& folder, bool removeData, const UninstallSeams& seams) {
  const fs::path copy = MakePrivateCopy(program, UserTemporaryFolder(), CurrentProcessId());
  if (copy.empty()) {
    ReportStatus("The uninstaller could not make its copy; uninstalling from this process.");
    return false;
  }
  ReportStatus("Uninstalling through " + CopyCommandLine(copy, folder, removeData));
  const std::vector<std::string> arguments = CopyArguments(folder, removeData);
  const bool started = seams.start ? seams.start(copy, arguments) : StartDetachedProcess(copy, arguments, {});
  if (started) return true;
  ReportStatus("The uninstaller could not start its copy; uninstalling from this process.");
  (void)::unlink(copy.c_str());
  (void)::rmdir(copy.parent_path().c_str());
  return false;
}

// The copy's last step: its own file goes, and with it the folder made for
// it when that is empty (only such a folder: a copy started by hand from
// elsewhere leaves its folder alone).
void DeleteOwnCopy(const fs::path& program) {
  (void)::unlink(program.c_str());
  const fs::path folder = program.parent_path();
  if (folder.filename().native().starts_with(kUninstallCopyPrefix)) (void)::rmdir(folder.c_str());
}

}  // namespace

UninstallArguments ParseUninstallArguments(std::span<const std::string> arguments, const fs::path& ownProgram) {
  UninstallArguments parsed;
  bool haveFolder = false;
  for (const std::string& argument : arguments) {
    if (argument == "--silent") {
      parsed.silent = true;
    } else if (argument == "--remove-data") {
      parsed.removeData = true;
    } else if (argument == "--self-delete") {
      parsed.selfDelete = true;
    } else {
      parsed.folder = fs::path(argument);
      haveFolder = true;
    }
  }
  if (!haveFolder) parsed.folder = ownProgram.parent_path();
  return parsed;
}

std::string NoInstallationText(const fs::path& folder) {
  return std::string("No ") + kProductName + " installation was found in:\n" + PathUtf8(folder);
}

std::string UninstallQuestionText(const fs::path& folder, bool removeData) {
  std::string text = std::string("Uninstall ") + kProductName + " from:\n" + PathUtf8(folder);
  if (removeData) {
    text += "\n\nProgram files, desktop shortcut, the game files that setup copied, saves, settings (data/) and mods "
            "will be removed.\nOnly files you added to the folder yourself will be kept. Continue?";
  } else {
    text += "\n\nProgram files and desktop shortcut will be removed.\nYour saves, settings (data/), mods and the game "
            "files that setup copied will be kept. Continue?";
  }
  return text;
}

std::string UninstalledText(std::int32_t removedFiles) {
  return std::string(kProductName) + " has been uninstalled (" + std::to_string(removedFiles) + " files removed).";
}

std::string UninstallLeftFilesText(std::int32_t removedFiles, std::int32_t failedNames) {
  return std::string(kProductName) + " was not completely uninstalled: " + std::to_string(removedFiles) +
         " files removed, " + std::to_string(failedNames) +
         (failedNames == 1 ? " file or folder" : " files or folders") +
         " could not be removed. The entry in the list of installed programs is kept so that the uninstall can be "
         "run again.";
}

std::vector<std::string> CopyArguments(const fs::path& folder, bool removeData) {
  std::vector<std::string> arguments = {kUninstallOption, "--silent", "--self-delete"};
  if (removeData) arguments.emplace_back("--remove-data");
  arguments.push_back(PathUtf8(folder));
  return arguments;
}

std::string CopyCommandLine(const fs::path& copy, const fs::path& folder, bool removeData) {
  std::string line = QuoteArgument(PathUtf8(copy)) + " --uninstall --silent --self-delete";
  if (removeData) line += " --remove-data";
  return line + " " + QuoteArgument(PathUtf8(folder));
}

bool IsInsideFolder(const fs::path& path, const fs::path& folder) {
  std::error_code ec;
  const fs::path resolvedPath = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) return false;
  const fs::path resolvedFolder = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  if (ec) return false;
  const fs::path relative = resolvedPath.lexically_relative(resolvedFolder);
  return !relative.empty() && *relative.begin() != "..";
}

fs::path MakePrivateCopy(const fs::path& program, const fs::path& base, std::uint32_t pid) {
  if (base.empty()) return {};
  std::string pattern = (base / (std::string(kUninstallCopyPrefix) + "XXXXXX")).native();
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  const fs::path folder(pattern);
  const fs::path copy = folder / (std::string(kUninstallCopyPrefix) + std::to_string(pid));

  bool made = false;
  const int from = ::open(program.c_str(), O_RDONLY | O_CLOEXEC);
  if (from >= 0) {
    const int to = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (to >= 0) {
      // The mode is set again: the creation mode passed the umask.
      made = CopyContents(from, to) && ::fchmod(to, 0700) == 0;
      // The copy is started right after: it must be closed, or its start
      // would find the file still open for writing.
      made = ::close(to) == 0 && made;
    }
    ::close(from);
  }
  if (made) return copy;
  (void)::unlink(copy.c_str());
  (void)::rmdir(folder.c_str());
  return {};
}

void SetUninstallSeams(UninstallSeams seams) {
  std::lock_guard<std::mutex> lock(seamsMutex);
  Seams() = std::move(seams);
}

int Uninstall(const fs::path& folderArgument, bool silent, bool removeData, bool selfDelete) {
  const UninstallSeams seams = CurrentSeams();
  // The copy goes however its run ends: it is of no use afterwards.
  struct OwnCopyRemoval {
    fs::path program;
    ~OwnCopyRemoval() {
      if (!program.empty()) DeleteOwnCopy(program);
    }
  } ownCopy;
  if (selfDelete) ownCopy.program = OwnProgram(seams);
  const fs::path folder = AbsoluteFolder(folderArgument);

  if (!InspectInstallFolder(folder).isInstall) {
    if (!silent) ShowBox({kSetupTitle, NoInstallationText(folder), BoxIcon::Error, {}, 0, false});
    return kExitFailure;
  }
  if (!silent) {
    const Box question{kSetupTitle, UninstallQuestionText(folder, removeData), BoxIcon::Question,
                       {{kYes, "Yes"}, {kNo, "No"}}, kYes, false};
    if (ShowBox(question) != kYes) return kExitSuccess;
  }

  const fs::path program = selfDelete ? ownCopy.program : OwnProgram(seams);
  if (selfDelete) {
    DeleteInstallationUpdater(folder, seams);
  } else if (!program.empty() && IsInsideFolder(program, folder)) {
    if (HandOver(program, folder, removeData, seams)) return kExitSuccess;
  }

  RemoveDesktopShortcut(folder);
  const RemovalResult removal = RemoveInstallation(folder, removeData);
  if (removal.failed > 0) {
    // Files remain: the entry stays so the player can run the uninstall
    // again, and the run does not report success.
    ReportStatus(std::to_string(removal.failed) + " names could not be removed from " + PathUtf8(folder));
    if (!silent && !selfDelete) {
      ShowBox({kSetupTitle, UninstallLeftFilesText(removal.removed, removal.failed), BoxIcon::Warning, {}, 0, false});
    }
    return kExitFailure;
  }
  (void)DeleteUninstallEntry();

  if (!silent && !selfDelete) ShowBox({kSetupTitle, UninstalledText(removal.removed), BoxIcon::Information, {}, 0, false});
  return kExitSuccess;
}

}  // namespace hv::setup

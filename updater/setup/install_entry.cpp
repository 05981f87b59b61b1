/*
 * Ties the install transaction to this setup program and to the wizard. StartWizardInstall
 * prepares the view and starts a worker that runs Install and words its outcome with
 * InstallResultMessage. Install checks the path length, fills a request with MakeInstallRequest,
 * adds the test hooks, runs the transaction and only then registers the uninstall entry. The
 * transaction does its outside work through the callbacks in that request, and InstallEnvironment
 * can replace the program path, the transaction and the registration. The result file writer
 * stands apart and reports failure by its return value instead of throwing.
 */
#include "updater/setup/install_entry.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "core/process.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "update/release/download_hosts.h"
#include "updater/setup/desktop_shortcut.h"
#include "updater/setup/folder_checks.h"
#include "updater/setup/install_hooks.h"
#include "updater/setup/package_extractor.h"
#include "updater/setup/payload_names.h"
#include "updater/setup/setup_integrity.h"
#include "updater/setup/setup_package.h"
#include "updater/setup/uninstall.h"
#include "updater/update/file_hash.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

constexpr char kPathTooLong[] =
    "This installation folder's path is too long: the game cannot start when its path has 250 characters or more. "
    "Choose a folder with a shorter path.";
constexpr char kDiffersNote[] =
    " Your copy differs from the tested US release; install-notes.txt in the install folder lists how.";
constexpr char kPictureNote[] =
    " The start picture (sce_sys/pic1.png) is still missing: select your PKG or dump folder above and press Install "
    "again to add it.";

// Reads a test hook's variable; no value when it is not set.
const char* TestVariable(const char* name) { return std::getenv(name); }

}  // namespace

// Walks the text by lead byte: one to three bytes make one unit, four bytes make a surrogate pair
// and so two. A letter "a", a two-byte letter and a four-byte emoji are 7 bytes but 1 + 1 + 2 = 4
// units.
std::size_t Utf16Units(std::string_view utf8) {
  std::size_t units = 0;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    // 0xC0, 0xC1 and 0xF5 upwards begin no valid sequence and, like a lone continuation byte, get
    // length 0.
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                                         : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
    // A sequence cut off by the end of the text is not formed, which also keeps the loop below
    // inside the view. Each of its bytes then counts alone: E2 82 at the end gives 2 units.
    bool formed = length != 0 && i + length <= utf8.size();
    for (std::size_t k = 1; formed && k < length; ++k) {
      formed = (static_cast<unsigned char>(utf8[i + k]) & 0xC0) == 0x80;
    }
    if (!formed) {
      ++units;  // a stray byte stands for one replacement character
      ++i;
      continue;
    }
    units += length == 4 ? 2 : 1;
    i += length;
  }
  return units;
}

// Measures the path of the program "hv" inside the folder, not the folder alone: "/opt/game/"
// becomes "/opt/game/hv", 12 units. The root stays "/" and gives "/hv", without a doubled slash.
std::size_t InstallPathUnits(const fs::path& destination) {
  std::string text = fs::absolute(destination).string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  if (text != "/") text += '/';
  text += "hv";
  return Utf16Units(text);
}

std::string NewInstallToken() {
  unsigned char bytes[16];
  std::size_t got = 0;
  // getrandom may be interrupted by a signal or deliver fewer bytes than asked, so the loop goes
  // on from what it has.
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    got += static_cast<std::size_t>(n);
  }
  // Keeps the low four bits and sets the high ones to 4: 0xF7 becomes 0x47. In byte 8 the top two
  // bits become 10, so 0xFF becomes 0xBF.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // the standard variant
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string token;
  token.reserve(36);
  for (std::size_t i = 0; i < sizeof bytes; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 group the 32 digits as 8-4-4-4-12, 36 characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) token += '-';
    token += kHex[bytes[i] >> 4];
    token += kHex[bytes[i] & 0x0F];
  }
  return token;
}

// Reads blanks, one sign and digits, and ignores what follows: " -12abc" gives -12, and text
// without a number gives 0.
std::int32_t LeadingNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Holding the value at 2147483648 after each digit keeps the 64-bit sum from overflowing
    // however long the text is. Negated, that is exactly INT32_MIN; without a minus it is lowered
    // to INT32_MAX below.
    if (value > static_cast<std::int64_t>(INT32_MAX) + 1) value = static_cast<std::int64_t>(INT32_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  return static_cast<std::int32_t>(value);
}

InstallTestHooks ReadInstallTestHooks() {
  InstallTestHooks hooks;
  // Outside test mode the variables are not looked at and the default hooks are returned.
  if (!update::TestMode()) return hooks;
  if (const char* failAt = TestVariable("HV_UPDATE_TEST_FAIL_AT")) hooks.failAt = LeadingNumber(failAt);
  if (const char* pauseAt = TestVariable("HV_UPDATE_TEST_PAUSE_AT")) hooks.pauseAt = LeadingNumber(pauseAt);
  if (const char* corrupt = TestVariable("HV_UPDATE_TEST_CORRUPT")) hooks.corruptFile = corrupt;
  return hooks;
}

InstallRequest MakeInstallRequest(const fs::path& program) {
  InstallRequest request;
  request.version = std::string(VersionText());
  request.token = NewInstallToken();
  request.checkDestination = RejectLinkedDestination;
  // The callbacks hold their own copy of the path, because the request outlives this function's
  // reference parameter; the inner lambda refers to that copy.
  request.verifySetup = [program] {
    VerifyPayloadIntegrity([&program] { return VerifySetupIntegrity(program); });
  };
  request.payloadBytes = [program] { return EmbeddedPayloadTotal(program); };
  request.extractPayload = [program](const fs::path& staging) { return ExtractEmbeddedPayload(program, staging); };
  request.checkPayloadFiles = [](const std::vector<InstalledFile>& files) {
    CheckRequiredRuntimeFiles(files, RequiredRuntimeFiles());
  };
  request.extractPackage = RunPackageExtractor;
  request.createShortcut = CreateDesktopShortcut;
  // The journal names this process (with its start time), so that the game
  // or a second setup started while this one swaps files leaves it alone.
  request.processId = static_cast<std::uint64_t>(::getpid());
  request.isProcessRunning = [](std::uint64_t processId) {
    // The range test comes before the cast: 4294967297 would otherwise be cut to 1 and ask about a
    // different process.
    return processId <= UINT32_MAX && IsProcessRunning(static_cast<std::uint32_t>(processId));
  };
  request.searchFolders = UserDocumentFolders;
  request.payloadEntries = [program] { return EmbeddedPayloadEntries(program); };
  request.extractEntries = [program](const fs::path& folder, const std::vector<PayloadEntry>& entries) {
    return FetchEmbeddedEntries(program, folder, entries);
  };
  request.fileDigest = [](const fs::path& file) { return HashWholeFile(file); };
  return request;
}

InstallOutcome Install(const fs::path& source, const fs::path& destination, bool wantShortcut, bool registerEntry,
                       const InstallEnvironment& environment) {
  // Checked before the request is built, so a path that is too long fails with nothing touched. A
  // length equal to the limit is refused too; an empty destination skips the test, as it has no
  // path to measure.
  if (!destination.empty() && InstallPathUnits(destination) >= kMaxInstallPathUnits) {
    throw std::runtime_error(kPathTooLong);
  }
  InstallRequest request = MakeInstallRequest(environment.program.empty() ? ExecutablePath() : environment.program);
  InstallTestHooks hooks = ReadInstallTestHooks();
  request.failAt = hooks.failAt;
  request.pauseAt = hooks.pauseAt;
  request.corruptFile = std::move(hooks.corruptFile);

  const fs::path chosen = destination;
  InstallOutcome outcome = environment.transaction
                               ? environment.transaction(source, chosen, wantShortcut, request)
                               : RunInstallTransaction(source, chosen, wantShortcut, request);
  // Reached only when the transaction returned; if it throws, no uninstall entry is made for a
  // failed install.
  if (registerEntry) {
    if (environment.registerEntry) {
      environment.registerEntry(destination);
    } else {
      RegisterUninstallEntry(destination);
    }
  }
  return outcome;
}

// The added sentences begin with a space because they follow either text, and both can appear
// together.
std::string InstallResultMessage(const InstallOutcome& outcome) {
  std::string text;
  if (outcome.updated != 0) {
    text = "Updated to version " + std::string(VersionText()) + ": " + std::to_string(outcome.replaced) +
           " files replaced, " + std::to_string(outcome.added) + " added, " + std::to_string(outcome.removed) +
           " removed" + (outcome.archivesRestored != 0 ? ", game archives restored" : "") +
           ". Your settings and saves are unchanged.";
  } else {
    text = "Installed. Launch hv or the desktop shortcut.";
  }
  if (!outcome.notes.empty()) text += kDiffersNote;
  if (outcome.pictureMissing != 0) text += kPictureNote;
  return text;
}

void StartWizardInstall(SetupStatusView& view, InstallThread& thread, const fs::path& source,
                        const fs::path& destination, bool wantShortcut, const InstallEnvironment& environment) {
  // Done before the worker starts, so this preparation cannot run over anything the worker
  // reports.
  BeginInstallView(view);
  // Everything is captured by value: the worker may still run after the caller's objects are gone.
  // The wizard always asks for the uninstall entry (the fixed true).
  thread.Start([source, destination, wantShortcut, environment] {
    return InstallResultMessage(Install(source, destination, wantShortcut, true, environment));
  });
}

bool MayWriteResult(const fs::path& path) {
  struct stat st{};
  // lstat looks at the entry itself, so a link is no regular file and is refused. When lstat fails
  // the answer is yes, and the open decides.
  if (::lstat(path.c_str(), &st) != 0) return true;
  if (!S_ISREG(st.st_mode)) return false;
  return static_cast<std::uint64_t>(st.st_size) <= kMaxResultFileBytes;
}

bool WriteResultFile(const fs::path& path, std::string_view text) {
  if (!MayWriteResult(path)) return false;
  // O_NONBLOCK: a FIFO put in place after the check must not hang the open.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) return false;
  struct stat st{};
  // The path may have changed since the first check, so the opened file is checked again. It is
  // emptied only after that, which is why the open has no O_TRUNC: a refused file keeps its
  // contents.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            static_cast<std::uint64_t>(st.st_size) <= kMaxResultFileBytes && ::ftruncate(fd, 0) == 0;
  std::size_t written = 0;
  while (ok && written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    // A write may take only part of the text, and the loop continues from there; a return of 0
    // counts as failure, or the loop might never end.
    ok = n > 0;
    if (ok) written += static_cast<std::size_t>(n);
  }
  // close stands first so that it runs even when ok is already false; its own failure makes the
  // result false as well.
  ok = ::close(fd) == 0 && ok;
  return ok;
}

}  // namespace hv::setup

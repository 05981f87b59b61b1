// The install entry: the one way hv-updater installs the port into a
// folder, or updates, repairs or completes the installation there, from the
// payload carried in its own program file. It refuses too long a path,
// fills the InstallRequest with the hooks over the own payload
// (install_hooks.h), reads the test hooks, runs RunInstallTransaction and,
// for the wizard, registers the uninstall entry. Also: the result text the
// wizard shows, and the guard of the scripted modes' result files.
//
// Callers: the wizard's install thread (registerEntry true, the shortcut
// as the player chose) and the scripted install (neither). Every failure
// throws std::runtime_error with the sentence for the player (or what the
// transaction throws), and then no uninstall entry is written.
//
// Test hooks, read only when hv::update::TestMode() (HV_UPDATE_TEST is
// exactly "1" and the process is not elevated):
//   HV_UPDATE_TEST_FAIL_AT   failAt: its leading decimal number (0 for none)
//   HV_UPDATE_TEST_PAUSE_AT  pauseAt: read the same way
//   HV_UPDATE_TEST_CORRUPT   corruptFile: the text unchanged
//
// Threads: the caller's; nothing is kept between calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "updater/entry/setup_status.h"
#include "updater/setup/install_transaction.h"

namespace hv::setup {

// The measure of the path-length rule: UTF-16 units of the absolute
// destination, trailing separators cut, plus "/" and the game program's
// name "hv". The game cannot start from a folder whose measure is 250 or more.
inline constexpr std::size_t kMaxInstallPathUnits = 250;
std::size_t InstallPathUnits(const std::filesystem::path& destination);

// UTF-16 units of UTF-8 text: 2 for a character beyond U+FFFF, 1 for every
// other character and for each byte that is not well-formed UTF-8.
std::size_t Utf16Units(std::string_view utf8);

// A random version-4 GUID as 36 upper-case hex digits and hyphens
// (8-4-4-4-12), no braces. Throws std::system_error when the system has no
// random bytes to give.
std::string NewInstallToken();

// The test settings of a request.
struct InstallTestHooks {
  std::int32_t failAt = -1;
  std::int32_t pauseAt = -1;
  std::string corruptFile;
};
InstallTestHooks ReadInstallTestHooks();

// A number of a test hook: optional blanks, an optional sign, then the
// leading decimal digits, held to the 32-bit range; 0 when there are no
// digits ("3" 3, "12x" 12, "abc" 0).
std::int32_t LeadingNumber(std::string_view text);

// The request for installing the payload of `program` (the running
// program's file in Install): version and a new token, the destination and
// setup checks, the payload hooks, the package extractor, the desktop
// shortcut, the process check, the user's document folders and the file
// digest. The test hooks are not read here.
InstallRequest MakeInstallRequest(const std::filesystem::path& program);

// What Install runs on; the default runs the real ones.
struct InstallEnvironment {
  std::filesystem::path program;  // empty: hv::ExecutablePath()
  std::function<InstallOutcome(const std::filesystem::path& source, const std::filesystem::path& destination,
                               bool wantShortcut, const InstallRequest& request)>
      transaction;                                                      // empty: RunInstallTransaction
  std::function<void(const std::filesystem::path& destination)> registerEntry;  // empty: RegisterUninstallEntry
};

// Throws "This installation folder's path is too long: ..." when the
// measure of a non-empty destination is 250 or more, before anything else
// happens; an empty destination reaches the transaction's own refusal.
InstallOutcome Install(const std::filesystem::path& source, const std::filesystem::path& destination,
                       bool wantShortcut, bool registerEntry, const InstallEnvironment& environment = {});

// The wizard's text for an installation that returned:
//   "Updated to version <v>: <r> files replaced, <a> added, <d> removed[, game
//    archives restored]. Your settings and saves are unchanged."  (an update)
//   "Installed. Launch hv or the desktop shortcut."                 (otherwise)
// followed, each after a blank, by the note on a copy that differs from the
// tested release (when there are notes) and the one on a missing title picture.
std::string InstallResultMessage(const InstallOutcome& outcome);

// The wizard's Install button: the view set for a running install
// (BeginInstallView), then one install thread started with copies of the
// game source, the installation folder and the shortcut choice; it runs
// Install with the uninstall entry registered and posts the result text
// (InstallResultMessage) or the failure's message. Throws the
// std::system_error of a thread that cannot be created.
void StartWizardInstall(SetupStatusView& view, InstallThread& thread, const std::filesystem::path& source,
                        const std::filesystem::path& destination, bool wantShortcut,
                        const InstallEnvironment& environment = {});

// Whether a scripted mode may write its result file at `path`: true when
// the path does not exist or cannot be examined, or is a regular file (no
// link, folder or other kind) of at most 65,536 bytes.
inline constexpr std::uint64_t kMaxResultFileBytes = 65536;
bool MayWriteResult(const std::filesystem::path& path);

// Writes `text` as the whole result file when MayWriteResult allows it, and
// applies the same rule to what it opens (no link followed, a regular file
// of at most 65,536 bytes, checked on the descriptor), so a link put in
// place after the check is not written through. False when nothing was written.
bool WriteResultFile(const std::filesystem::path& path, std::string_view text);

}  // namespace hv::setup

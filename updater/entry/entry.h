// The ground of the updater program's entry: the setup hooks it installs
// before it reads its command line, the notice it shows when started without
// arguments, and its exit codes.
//
// The entry's hooks serve the setup wizard window while it exists: status
// lines and progress are posted to the wizard's queue and the wizard's
// cancel flag answers the cancel hook. While no wizard window exists (every
// scripted mode) status lines are dropped and progress is recorded in
// TheProgressTrace(). The updater window installs hooks of its own instead.
// The wizard publishes its queue in WizardQueue while its window exists and
// clears it only after its install thread has ended, so no hook posts to a
// queue that is gone.
#pragma once

#include <atomic>
#include <cstdint>

#include "updater/entry/window_queue.h"

namespace hv::setup {

// The title of the updater's boxes and of the setup wizard.
inline constexpr char kSetupTitle[] = "Halvane PC Zeda Setup";
inline constexpr char kUpdaterNotice[] =
    "This is the updater of Halvane PC Zeda. The game starts it when you choose Update the game in the PC settings.";

// Exit codes: success (also of every window mode), an exception in a
// scripted mode, a command line that names no mode.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUnrecognised = 2;

// Messages of the wizard's queue: a status line (payload std::string), the
// end of an installation (wParam 1 when it returned, 0 after an error;
// payload std::string, the outcome or error text), and a progress position
// (wParam thousandths 0 to 1000).
inline constexpr std::uint32_t kWizardStatusMessage = kAppMessage + 1;
inline constexpr std::uint32_t kWizardEndedMessage = kAppMessage + 2;
inline constexpr std::uint32_t kWizardProgressMessage = kAppMessage + 3;

extern std::atomic<WindowQueue*> WizardQueue;              // null while no wizard window exists
extern std::atomic<bool> WizardCancel;                     // the user asked to cancel the installation
extern std::atomic<std::int64_t> WizardLastPermille;       // last position posted; -1 before the first

// The progress hook of the entry: with a wizard window, posts the position
// in thousandths when it differs from the last one posted; without, records
// the report in TheProgressTrace().
void WizardProgress(std::uint64_t done, std::uint64_t total);

// Sets LogHook, CancelHook and ProgressHook to the entry's (see above).
void InstallEntryHooks();

// The box that tells a user who started the updater without arguments what
// it is; returns when it was closed.
void ShowUpdaterNotice();

}  // namespace hv::setup

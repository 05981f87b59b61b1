/*
 * Connects the setup code's hooks to the wizard. WizardProgress looks at WizardQueue anew on each
 * report, so hooks installed once follow a wizard window that opens or closes later.
 */
#include "updater/entry/entry.h"

#include <string>

#include "updater/entry/message_box.h"
#include "updater/entry/setup_hooks.h"
#include "updater/entry/setup_status.h"
#include "updater/entry/text.h"

namespace hv::setup {

std::atomic<WindowQueue*> WizardQueue{nullptr};
std::atomic<bool> WizardCancel{false};
std::atomic<std::int64_t> WizardLastPermille{-1};

void WizardProgress(std::uint64_t done, std::uint64_t total) {
  WindowQueue* queue = WizardQueue.load();
  if (queue == nullptr) {
    TheProgressTrace().Record(done, total);
    return;
  }
  const std::uint64_t permille = Permille(done, total);
  const std::int64_t position = permille > 1000 ? 1000 : static_cast<std::int64_t>(permille);
  // The exchange stores the new position and yields the old one in one step. With a total of 2000,
  // done 4 and 5 both give 2, so only the first is posted.
  if (WizardLastPermille.exchange(position) != position) {
    queue->Post(kWizardProgressMessage, static_cast<std::uint64_t>(position));
  }
}

void InstallEntryHooks() {
  LogHook = [](const std::string& line) { PostStatusText(Utf8ToWide(line)); };
  CancelHook = [] { return WizardCancel.load(); };
  ProgressHook = WizardProgress;
}

void ShowUpdaterNotice() { ShowBox({kSetupTitle, kUpdaterNotice, BoxIcon::Information, {}, 0, false}); }

}  // namespace hv::setup

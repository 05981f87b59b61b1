/*
 * Tries the browser and falls back to a notice for the player.
 */
#include "app/loop/support_page.h"

#include "core/log.h"

namespace hv {

std::string_view SupportPageUrl() { return HV_SUPPORT_PAGE_URL; }

void OpenSupportPage(SupportPageHost& host, std::string_view from, const char* testFail) {
  // A test failure skips the whole attempt and a failed OpenUrl falls out of this block, so both
  // reach the notice; a headless run and a success return before it.
  if (testFail == nullptr) {
    const std::string url(SupportPageUrl());
    if (!host.HasWindow()) {
      LogInfo("patreon: {} (headless, not opened; from {})", url, from);
      return;
    }
    // An exclusive fullscreen window would cover the browser.
    if (host.WindowMode() == 2) host.MinimizeWindow();
    std::string error;
    if (host.OpenUrl(url, error)) {
      LogInfo("patreon: opened {} (from {})", url, from);
      return;
    }
    LogWarn("patreon: the browser could not be opened: {}", error);
  }
  host.QueueNotice("pc_notice_patreon_failed");
}

}  // namespace hv

// The support page opener: opens the maker's page on the crowdfunding
// service in the system's web browser when the player asks for it (the PC
// settings' support entry, or a link the game UI leaves during a frame),
// and tells the player with a notice when no browser starts.
//
// Main thread only.
#pragma once

#include <string>
#include <string_view>

namespace hv {

// The page's address, a setting of the build.
std::string_view SupportPageUrl();

// What the opener asks of the program.
class SupportPageHost {
 public:
  virtual ~SupportPageHost() = default;
  virtual bool HasWindow() = 0;  // false in headless runs
  virtual int WindowMode() = 0;  // 0 window, 1 borderless, 2 exclusive fullscreen
  virtual void MinimizeWindow() = 0;
  // True when the browser was started; otherwise `error` says why.
  virtual bool OpenUrl(const std::string& url, std::string& error) = 0;
  virtual void QueueNotice(std::string key) = 0;  // a localised notice for the player
};

// `from` names where the request came from ("pc settings", "museum", ...).
// `testFail` is HV_TEST_OPEN_URL_FAIL (null: unset): when set, no browser
// starts, nothing is logged and the failure notice is queued.
void OpenSupportPage(SupportPageHost& host, std::string_view from, const char* testFail);

}  // namespace hv

// The support page opener over a recording host: a headless run, a browser
// that starts or does not, an exclusive fullscreen window minimised first,
// and the failure test switch.
#include "app/loop/support_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/common/log_capture.h"

namespace hv {
namespace {

// Each table row sets the host's answers, runs OpenSupportPage once and compares the recorded
// calls, log lines and notices with the row. Minimising and opening share one list, so their order
// is checked too. Host and log capture are made anew for each row, so nothing carries over.
struct FakeHost final : SupportPageHost {
  bool window = true;
  int mode = 0;
  bool browserStarts = true;
  std::vector<std::string> calls;
  std::vector<std::string> notices;

  bool HasWindow() override { return window; }
  int WindowMode() override { return mode; }
  void MinimizeWindow() override { calls.push_back("minimize"); }
  bool OpenUrl(const std::string& url, std::string& error) override {
    calls.push_back("open " + url);
    // The text is set only on failure; the "no browser" row expects it at the end of the warning.
    if (!browserStarts) error = "xdg-open failed";
    return browserStarts;
  }
  void QueueNotice(std::string key) override { notices.push_back(std::move(key)); }
};

TEST(SupportPage, EachWayItEnds) {
  const std::string url(SupportPageUrl());
  // The expected texts are built from this same url, so an empty one would match on both sides
  // unnoticed.
  ASSERT_FALSE(url.empty());
  struct Case {
    const char* name;
    bool window;
    // Only 2 expects a minimise before the open; 0 and 1 open directly.
    int mode;
    bool browserStarts;
    // Null leaves the switch off; when set, the notice is the only trace, with or without a
    // window.
    const char* testFail;
    std::vector<std::string> calls;
    std::vector<std::string> lines;  // level and text
    bool notice;
  };
  const Case cases[] = {
      {"headless", false, 0, true, nullptr, {}, {"info patreon: " + url + " (headless, not opened; from museum)"}, false},
      {"opened", true, 0, true, nullptr, {"open " + url}, {"info patreon: opened " + url + " (from museum)"}, false},
      {"exclusive fullscreen", true, 2, true, nullptr, {"minimize", "open " + url},
       {"info patreon: opened " + url + " (from museum)"}, false},
      {"borderless", true, 1, true, nullptr, {"open " + url}, {"info patreon: opened " + url + " (from museum)"}, false},
      {"no browser", true, 0, false, nullptr, {"open " + url},
       {"warn patreon: the browser could not be opened: xdg-open failed"}, true},
      {"test switch", true, 2, true, "1", {}, {}, true},
      {"test switch headless", false, 0, true, "", {}, {}, true},
  };
  for (const Case& c : cases) {
    test::LogCapture log;
    FakeHost host;
    host.window = c.window;
    host.mode = c.mode;
    host.browserStarts = c.browserStarts;
    OpenSupportPage(host, "museum", c.testFail);
    EXPECT_EQ(host.calls, c.calls) << c.name;
    // Whole lists are compared, so an extra line fails as well as a missing one.
    EXPECT_EQ(log.LevelLines(), c.lines) << c.name;
    EXPECT_EQ(host.notices, c.notice ? std::vector<std::string>{"pc_notice_patreon_failed"} : std::vector<std::string>{})
        << c.name;
  }
}

}  // namespace
}  // namespace hv

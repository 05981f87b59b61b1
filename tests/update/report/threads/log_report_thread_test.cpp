// The log report on a thread of its own while the settings page presses
// again; also run under ThreadSanitizer. The test holds the report thread
// until the second press is done, then joins it.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/log.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/net/http_test_server.h"
#include "update/net/test_certificates.h"
#include "update/report/log_report.h"

namespace hv {
namespace {

TEST(LogReportThread, SecondPressWhileSendingStartsNothing) {
  test::ClearProxyEnvironment();
  test::HttpTestServer server;
  ASSERT_TRUE(server.started()) << server.error();
  net::SetTestCertificateAuthority(server.CaFile());
  test::ScratchDir dir;
  test::WriteFileText(dir / "hv.log", "info  the running game\n");
  test::LogCapture log;

  std::promise<void> go;
  std::shared_future<void> released = go.get_future().share();
  std::thread report;
  int started = 0;
  LogReportHooks hooks;
  hooks.service = {server.HttpsUrl("").substr(8), "7", "0123456789abcdef0123456789abcdef"};
  hooks.startReport = [&](std::function<void()> body) {
    ++started;
    report = std::thread([released, body = std::move(body)] {
      released.wait();
      body();
    });
  };
  SendLogReport(dir / "hv.log", dir.path(), "1.1.3", hooks);
  EXPECT_EQ(LogReportStatus(), LogReportState::kSending);
  SendLogReport(dir / "hv.log", dir.path(), "1.1.3", hooks);
  go.set_value();
  for (int i = 0; i < 200; ++i) {
    LogDebug("main thread line {}", i);
    (void)LogReportStatus();  // the settings page reads the state each frame
  }
  ASSERT_TRUE(report.joinable());
  report.join();
  net::SetTestCertificateAuthority({});

  EXPECT_EQ(started, 1);
  EXPECT_EQ(LogReportStatus(), LogReportState::kSent);
  EXPECT_EQ(log.LinesStartingWith("log report: sending").size(), 1u);
  EXPECT_EQ(log.LinesStartingWith("log report: sent (").size(), 1u);
  EXPECT_EQ(server.Requests().size(), 1u);
}

}  // namespace
}  // namespace hv

// The upload on a thread of its own while the main thread logs, as at a real
// start; also run under ThreadSanitizer. The test joins the thread the offer
// started instead of letting it go.
#include <gtest/gtest.h>

#include <thread>

#include "core/log.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/net/http_test_server.h"
#include "update/net/test_certificates.h"
#include "update/report/crash_reports.h"
#include "update/report/report_files.h"

namespace hv {
namespace {

TEST(UploadThread, UploadsBesideTheMainThreadsLogging) {
  test::ClearProxyEnvironment();
  test::HttpTestServer server;
  ASSERT_TRUE(server.started()) << server.error();
  net::SetTestCertificateAuthority(server.CaFile());
  test::ScratchDir dir;
  test::LogCapture log;
  std::vector<std::filesystem::path> dumps;
  for (const char* name : {"hv-crash-dev-20250101-120000.dmp", "hv-crash-dev-20250101-120001.dmp"}) {
    dumps.push_back(dir / name);
    test::WriteFileText(dumps.back(), "MDMP");
  }
  test::WriteFileText(dir / "crash-reports.txt", "always\n");

  CrashReportHooks hooks;
  hooks.service = {server.HttpsUrl("").substr(8), "7", "0123456789abcdef0123456789abcdef"};
  std::thread upload;
  hooks.startUpload = [&upload](std::function<void()> body) { upload = std::thread(std::move(body)); };
  OfferCrashReports(dir.path(), "1.1.3", true, hooks);
  ASSERT_TRUE(upload.joinable());
  for (int i = 0; i < 200; ++i) LogDebug("main thread line {}", i);
  upload.join();
  net::SetTestCertificateAuthority({});

  for (const auto& dump : dumps) EXPECT_TRUE(std::filesystem::exists(SentMarkerOf(dump))) << dump;
  EXPECT_EQ(server.Requests().size(), 2u);
  EXPECT_TRUE(log.Contains("crash report: hv-crash-dev-20250101-120001.dmp sent"));
}

}  // namespace
}  // namespace hv

// Four downloads at once, two over HTTP and two over HTTPS, each on its own
// thread: the client holds no shared state beyond libcurl's one-time set-up.
// Run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/net/http_test_server.h"
#include "update/net/download.h"
#include "update/net/test_certificates.h"

namespace hv::net {
namespace {

TEST(ConcurrentDownload, FourAtOnce) {
  test::ClearProxyEnvironment();
  test::HttpTestServer server;
  ASSERT_TRUE(server.started()) << server.error();
  SetTestCertificateAuthority(server.CaFile());

  constexpr std::uint64_t kSize = 4 * 1048576 + 3;
  const std::string target = "/_/bytes?n=" + std::to_string(kSize);
  const std::vector<std::string> urls = {server.HttpUrl(target), server.HttpsUrl(target), server.HttpUrl(target),
                                         server.HttpsUrl(target)};
  std::vector<DownloadResult> results(urls.size());
  std::vector<int> contentHolds(urls.size(), 0);  // not vector<bool>: one element per thread
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < urls.size(); ++t) {
    threads.emplace_back([&, t] {
      std::string received;
      DownloadRequest r;
      r.url = urls[t];
      r.timeout_ms = 60000;
      r.allow_url = [](const std::string&) { return true; };
      r.on_data = [&received](const char* data, std::uint64_t size) {
        received.append(data, size);
        return true;
      };
      results[t] = Download(r);
      contentHolds[t] = received == test::PatternBytes(0, kSize);
    });
  }
  for (auto& thread : threads) thread.join();
  SetTestCertificateAuthority({});

  for (std::size_t t = 0; t < urls.size(); ++t) {
    SCOPED_TRACE(urls[t]);
    EXPECT_TRUE(results[t].ok) << results[t].error;
    EXPECT_EQ(results[t].bytes_received, kSize);
    EXPECT_TRUE(contentHolds[t]);
  }
  EXPECT_EQ(server.Requests().size(), urls.size());
}

}  // namespace
}  // namespace hv::net

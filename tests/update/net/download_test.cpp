// Download against a real server (support/net/http_test_server.py) on
// 127.0.0.1: one table of server behaviours with the result each gives, then
// the order of the callbacks, the headers sent, and a 64 MiB body in bounded
// chunks and memory. Every request has a time-out, and redirects are bounded
// by the client itself.
#include "update/net/download.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/net/http_test_server.h"
#include "update/net/test_certificates.h"

namespace hv::net {
namespace {

constexpr std::int32_t kTimeoutMs = 20000;
// For the server that stalls: long enough that a busy machine does not stall
// the server's first bytes as well.
constexpr std::int32_t kStallTimeoutMs = 1000;
// For a cancel during a stall: a few seconds, so that a cancel that went
// unheard ends by the time-out soon, and long enough that the cancel, asked
// about once a second, comes first.
constexpr std::int32_t kCancelStallTimeoutMs = 5000;

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ClearProxyEnvironment();
    ASSERT_TRUE(server_.started()) << server_.error();
    SetTestCertificateAuthority(server_.CaFile());
  }
  void TearDown() override { SetTestCertificateAuthority({}); }

  test::HttpTestServer server_;
};

enum class Filter { All, None, Empty, NotMarked };

// When the request's cancel function answers true. It counts questions, never
// time: it is asked about once a second while nothing arrives.
enum class Cancel {
  Never,
  AtOnce,          // already before the first request
  OnceAnswered,    // from the first question after the answer was accepted
  OnceRequested,   // from the third question after the server has the request
  OnceBytesCame,   // from the third question after body bytes were handed over
};

struct Case {
  std::string name;
  std::string url;
  // Request
  Filter filter = Filter::All;
  std::string range;
  std::uint64_t maxBytes = 67108864;
  std::int32_t timeoutMs = kTimeoutMs;
  bool refuseData = false;
  Cancel cancel = Cancel::Never;
  // Expected
  std::string error;  // empty: ok
  std::int32_t status = 0;
  std::uint64_t bytes = 0;
  std::string finalUrl;
  bool rangeIgnored = false;
  bool progress = false;  // whether on_progress was called at all
  std::size_t requests = 1;  // requests the server saw
};

// The filter that refuses addresses whose path begins with "/refused" stands
// for a caller's list of allowed hosts.
DownloadRequest MakeRequest(const Case& c, std::string& received, std::size_t& progressCalls,
                            const test::HttpTestServer& server) {
  DownloadRequest r;
  r.url = c.url;
  r.range = c.range;
  r.max_bytes = c.maxBytes;
  r.timeout_ms = c.timeoutMs;
  switch (c.filter) {
    case Filter::All:
      r.allow_url = [](const std::string&) { return true; };
      break;
    case Filter::None:
      r.allow_url = [](const std::string&) { return false; };
      break;
    case Filter::Empty:
      break;
    case Filter::NotMarked:
      r.allow_url = [](const std::string& url) {
        const std::size_t path = url.find('/', url.find("://") + 3);
        return path == std::string::npos || url.compare(path, 8, "/refused") != 0;
      };
      break;
  }
  const bool refuse = c.refuseData;
  r.on_data = [&received, refuse](const char* data, std::uint64_t size) {
    if (refuse) return false;
    received.append(data, size);
    return true;
  };
  r.on_progress = [&progressCalls](std::uint64_t, std::uint64_t) { ++progressCalls; };
  if (c.cancel != Cancel::Never) {
    const std::size_t servedBefore = server.Requests().size();
    auto asked = std::make_shared<int>(0);  // questions since the moment came
    r.cancelled = [&, servedBefore, asked, when = c.cancel] {
      bool came = true;
      int needed = 1;
      switch (when) {
        case Cancel::Never:
        case Cancel::AtOnce:
          break;
        case Cancel::OnceAnswered:
          came = progressCalls > 0;
          break;
        case Cancel::OnceRequested:
          came = server.Requests().size() > servedBefore;
          needed = 3;
          break;
        case Cancel::OnceBytesCame:
          came = !received.empty();
          needed = 3;
          break;
      }
      if (came) ++*asked;
      return *asked >= needed;
    };
  }
  return r;
}

TEST_F(DownloadTest, ServerBehaviours) {
  auto http = [&](std::string_view target) { return server_.HttpUrl(target); };
  std::ofstream(server_.FilesFolder() / "whole.bin", std::ios::binary) << test::PatternBytes(0, 100);
  const std::string longHost(300, 'a');
  const std::string closed = "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/x";

  std::vector<Case> cases = {
      {.name = "whole body", .url = http("/_/bytes?n=1000"), .status = 200, .bytes = 1000,
       .finalUrl = http("/_/bytes?n=1000"), .progress = true},
      {.name = "https", .url = server_.HttpsUrl("/_/bytes?n=1000"), .status = 200, .bytes = 1000,
       .finalUrl = server_.HttpsUrl("/_/bytes?n=1000"), .progress = true},
      {.name = "scheme in capitals", .url = "HTTP" + http("/_/bytes?n=1&status=404").substr(4),
       .error = "HTTP 404 from 127.0.0.1", .status = 404},
      {.name = "refused first address", .url = http("/_/bytes?n=1"), .filter = Filter::None,
       .error = "refused address http://127.0.0.1", .requests = 0},
      {.name = "empty filter", .url = server_.HttpsUrl("/_/bytes?n=1"), .filter = Filter::Empty,
       .error = "refused address https://127.0.0.1", .requests = 0},
      {.name = "refused address of another scheme", .url = "ftp://127.0.0.1/x", .filter = Filter::None,
       .error = "refused address ://", .requests = 0},
      {.name = "allowed address of another scheme", .url = "ftp://127.0.0.1/x", .error = "invalid address",
       .requests = 0},
      {.name = "host of 300 characters", .url = "http://" + longHost + "/x", .error = "invalid address",
       .requests = 0},
      {.name = "five redirects", .url = http("/_/chain?left=5"), .status = 200, .bytes = 3,
       .finalUrl = http("/_/chain?left=0"), .progress = true, .requests = 6},
      {.name = "a sixth redirect", .url = http("/_/chain?left=6"), .error = "too many redirects", .status = 302,
       .requests = 6},
      {.name = "redirect to a refused address",
       .url = http("/_/redirect?status=307&to=" + http("/refused")), .filter = Filter::NotMarked,
       .error = "refused address http://127.0.0.1", .status = 307},
      {.name = "redirect to a path", .url = http("/_/redirect?status=308&to=/_/bytes?n=2"), .status = 200,
       .bytes = 2, .finalUrl = http("/_/bytes?n=2"), .progress = true, .requests = 2},
      {.name = "redirect keeping the scheme", .url = http("/_/redirect?status=303&to=" + http("/_/bytes?n=2").substr(5)),
       .status = 200, .bytes = 2, .finalUrl = http("/_/bytes?n=2"), .progress = true, .requests = 2},
      {.name = "300", .url = http("/_/redirect?status=300&to=/x"), .error = "HTTP 300 from 127.0.0.1", .status = 300},
      {.name = "304", .url = http("/_/redirect?status=304&to=/x"), .error = "HTTP 304 from 127.0.0.1", .status = 304},
      {.name = "305", .url = http("/_/redirect?status=305&to=/x"), .error = "HTTP 305 from 127.0.0.1", .status = 305},
      {.name = "306", .url = http("/_/redirect?status=306&to=/x"), .error = "HTTP 306 from 127.0.0.1", .status = 306},
      {.name = "404", .url = http("/_/nothing"), .error = "HTTP 404 from 127.0.0.1", .status = 404},
      {.name = "relative location", .url = http("/_/redirect?status=302&to=p"), .error = "invalid redirect",
       .status = 302},
      {.name = "location of another scheme", .url = http("/_/redirect?status=301&to=ftp://127.0.0.1/p"),
       .error = "invalid redirect", .status = 301},
      {.name = "redirect without location", .url = http("/_/redirect?status=302"),
       .error = "redirect without a target", .status = 302},
      {.name = "range answered with the whole file", .url = http("/whole.bin"), .range = "bytes=10-19",
       .error = "127.0.0.1 does not serve parts of a file", .status = 200, .rangeIgnored = true},
      {.name = "range answered with 206", .url = http("/_/bytes?n=10&status=206"), .range = "bytes=10-19",
       .status = 206, .bytes = 10, .finalUrl = http("/_/bytes?n=10&status=206"), .progress = true},
      {.name = "206 without a range", .url = http("/_/bytes?n=10&status=206"), .error = "HTTP 206 from 127.0.0.1",
       .status = 206},
      {.name = "length above the limit", .url = http("/_/bytes?n=100"), .maxBytes = 99,
       .error = "the file is larger than expected", .status = 200, .finalUrl = http("/_/bytes?n=100")},
      {.name = "length of 2^64", .url = http("/_/bytes?n=0&length=18446744073709551616"),
       .error = "the file is larger than expected", .status = 200,
       .finalUrl = http("/_/bytes?n=0&length=18446744073709551616")},
      {.name = "length at the limit", .url = http("/_/bytes?n=100"), .maxBytes = 100, .status = 200, .bytes = 100,
       .finalUrl = http("/_/bytes?n=100"), .progress = true},
      {.name = "no length, body at the limit", .url = http("/_/bytes?n=1000&length=none"), .maxBytes = 1000,
       .status = 200, .bytes = 1000, .finalUrl = http("/_/bytes?n=1000&length=none"), .progress = true},
      {.name = "no length, body one byte above the limit", .url = http("/_/bytes?n=1001&length=none"),
       .maxBytes = 1000, .error = "the file is larger than expected", .status = 200,
       .finalUrl = http("/_/bytes?n=1001&length=none"), .progress = true},
      {.name = "short body", .url = http("/_/bytes?n=50&length=100"), .error = "the download is incomplete",
       .status = 200, .bytes = 50, .finalUrl = http("/_/bytes?n=50&length=100"), .progress = true},
      {.name = "length 0", .url = http("/_/bytes?n=0&length=0"), .status = 200,
       .finalUrl = http("/_/bytes?n=0&length=0"), .progress = true},
      {.name = "storage refuses", .url = http("/_/bytes?n=100"), .refuseData = true,
       .error = "could not store the download", .status = 200, .finalUrl = http("/_/bytes?n=100"), .progress = true},
      {.name = "cancelled before the download", .url = http("/_/bytes?n=100"), .cancel = Cancel::AtOnce,
       .error = "cancelled", .requests = 0},
      {.name = "cancelled", .url = http("/_/bytes?n=100"), .cancel = Cancel::OnceAnswered, .error = "cancelled",
       .status = 200, .finalUrl = http("/_/bytes?n=100"), .progress = true},
      {.name = "cancelled, empty body", .url = http("/_/bytes?n=0"), .cancel = Cancel::OnceAnswered,
       .error = "cancelled", .status = 200, .finalUrl = http("/_/bytes?n=0"), .progress = true},
      {.name = "cancelled while the server is silent", .url = http("/_/stall"), .timeoutMs = kCancelStallTimeoutMs,
       .cancel = Cancel::OnceRequested, .error = "cancelled"},
      {.name = "cancelled while the body stalls", .url = http("/_/bytes?n=100&length=200&stall=1"),
       .timeoutMs = kCancelStallTimeoutMs, .cancel = Cancel::OnceBytesCame, .error = "cancelled", .status = 200,
       .bytes = 100, .finalUrl = http("/_/bytes?n=100&length=200&stall=1"), .progress = true},
      {.name = "server stops sending", .url = http("/_/bytes?n=100&length=200&stall=1"), .timeoutMs = kStallTimeoutMs,
       .error = "the download stopped (error 28)", .status = 200, .bytes = 100,
       .finalUrl = http("/_/bytes?n=100&length=200&stall=1"), .progress = true},
      {.name = "server never answers", .url = http("/_/stall"), .timeoutMs = kStallTimeoutMs,
       .error = "no answer from 127.0.0.1 (error 28)"},
      {.name = "nothing listens", .url = closed, .error = "no answer from 127.0.0.1 (error 7)", .requests = 0},
      {.name = "certificate for another name", .url = server_.WrongNameUrl("/_/bytes?n=1"),
       .error = "no answer from 127.0.0.1 (error 60)", .requests = 0},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = server_.Requests().size();
    std::string received;
    std::size_t progressCalls = 0;
    const DownloadResult r = Download(MakeRequest(c, received, progressCalls, server_));
    EXPECT_EQ(r.ok, c.error.empty());
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.bytes_received, c.bytes);
    EXPECT_EQ(r.final_url, c.finalUrl);
    EXPECT_EQ(r.range_ignored, c.rangeIgnored);
    EXPECT_EQ(progressCalls > 0, c.progress);
    if (!c.refuseData) {
      EXPECT_EQ(received, test::PatternBytes(0, r.bytes_received)) << "the bytes handed over";
    }
    EXPECT_EQ(server_.Requests().size() - before, c.requests);
  }
}

// A cancel check that throws while libcurl runs the transfer ends it, and the
// exception reaches the caller instead of crossing libcurl.
TEST_F(DownloadTest, ACancelCheckThatThrowsInTheTransferReachesTheCaller) {
  DownloadRequest r;
  r.url = server_.HttpUrl("/_/stall");
  r.timeout_ms = kCancelStallTimeoutMs;
  r.allow_url = [](const std::string&) { return true; };
  int asked = 0;
  // The first question comes before the request, outside libcurl.
  r.cancelled = [&asked]() -> bool {
    if (++asked > 1) throw std::runtime_error("the cancel check broke");
    return false;
  };
  EXPECT_THROW(Download(r), std::runtime_error);
  EXPECT_EQ(asked, 2);
}

// The order of the callbacks: (0, total) once before any chunk, then each
// chunk followed by (received so far, total); total is 0 without a length.
TEST_F(DownloadTest, ProgressBeforeTheBodyThenAfterEachChunk) {
  constexpr std::uint64_t kSize = 3 * 1048576 + 17;
  for (const bool announced : {true, false}) {
    SCOPED_TRACE(announced ? "with a length" : "without a length");
    struct Event {
      bool data;
      std::uint64_t a;
      std::uint64_t b;
    };
    std::vector<Event> events;
    DownloadRequest r;
    r.url = server_.HttpUrl("/_/bytes?n=" + std::to_string(kSize) + (announced ? "" : "&length=none"));
    r.timeout_ms = kTimeoutMs;
    r.allow_url = [](const std::string&) { return true; };
    r.on_data = [&](const char*, std::uint64_t size) {
      events.push_back({true, size, 0});
      return true;
    };
    r.on_progress = [&](std::uint64_t received, std::uint64_t total) { events.push_back({false, received, total}); };
    const DownloadResult result = Download(r);
    ASSERT_TRUE(result.ok) << result.error;
    const std::uint64_t total = announced ? kSize : 0;
    ASSERT_GE(events.size(), 3u);
    ASSERT_EQ(events.size() % 2, 1u);
    EXPECT_FALSE(events[0].data);
    EXPECT_EQ(events[0].a, 0u);
    EXPECT_EQ(events[0].b, total);
    std::uint64_t sum = 0;
    for (std::size_t i = 1; i + 1 < events.size(); i += 2) {
      ASSERT_TRUE(events[i].data) << i;
      ASSERT_FALSE(events[i + 1].data) << i;
      sum += events[i].a;
      EXPECT_EQ(events[i + 1].a, sum) << i;
      EXPECT_EQ(events[i + 1].b, total) << i;
    }
    EXPECT_EQ(sum, kSize);
  }
}

// What the server sees: a GET with the user agent, and the Range header only
// when a range is asked.
TEST_F(DownloadTest, RequestHeaders) {
  for (const std::string range : {"bytes=5-9", ""}) {
    DownloadRequest r;
    r.url = server_.HttpUrl("/_/bytes?n=5&status=" + std::string(range.empty() ? "200" : "206"));
    r.timeout_ms = kTimeoutMs;
    r.range = range;
    r.allow_url = [](const std::string&) { return true; };
    const DownloadResult result = Download(r);
    EXPECT_TRUE(result.ok) << result.error;
    const std::vector<test::ServedRequest> seen = server_.Requests();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().method, "GET");
    EXPECT_EQ(seen.back().userAgent, "hv-port");
    EXPECT_EQ(seen.back().range, range);
  }
}

// User information in an address is never sent, and the path goes out with
// what may not stand in a request line percent-encoded.
TEST_F(DownloadTest, AddressPartsThatAreNotSentAsWritten) {
  DownloadRequest r;
  r.url = "http://user:secret@" + server_.HttpUrl("/a b\"c").substr(7) + "#part";
  r.timeout_ms = kTimeoutMs;
  r.allow_url = [](const std::string&) { return true; };
  const DownloadResult result = Download(r);
  EXPECT_EQ(result.error, "HTTP 404 from ");
  const std::vector<test::ServedRequest> seen = server_.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/a%20b%22c");
  EXPECT_EQ(seen[0].authorization, "");
}

std::uint64_t StatusField(const char* name) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(name)) return std::stoull(line.substr(std::string(name).size())) * 1024;
  }
  return 0;
}

// A 64 MiB body goes through in chunks of at most 256 KiB and never lies in
// memory: the process's peak resident size grows by less than 2 MiB.
TEST_F(DownloadTest, LargeBodyInBoundedChunksAndMemory) {
  constexpr std::uint64_t kSize = 64u * 1048576;
  DownloadRequest r;
  r.timeout_ms = kTimeoutMs;
  r.allow_url = [](const std::string&) { return true; };
  // Once before measuring, so that libcurl's one-time set-up is not counted.
  r.url = server_.HttpUrl("/_/bytes?n=1000");
  ASSERT_TRUE(Download(r).ok);

  std::uint64_t largestChunk = 0;
  std::uint64_t offset = 0;
  bool patternHolds = true;
  r.url = server_.HttpUrl("/_/bytes?n=" + std::to_string(kSize));
  r.on_data = [&](const char* data, std::uint64_t size) {
    largestChunk = std::max(largestChunk, size);
    for (std::uint64_t i = 0; i < size; ++i) {
      if (static_cast<unsigned char>(data[i]) != (offset + i) % 251) patternHolds = false;
    }
    offset += size;
    return true;
  };
  {
    // Resets the peak resident size to the current one.
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    ASSERT_TRUE(clear.good());
  }
  const std::uint64_t before = StatusField("VmRSS:");
  const DownloadResult result = Download(r);
  const std::uint64_t peak = StatusField("VmHWM:");
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.bytes_received, kSize);
  EXPECT_EQ(offset, kSize);
  EXPECT_TRUE(patternHolds);
  EXPECT_GT(largestChunk, 0u);
  EXPECT_LE(largestChunk, 262144u);
  ASSERT_GT(before, 0u);
  EXPECT_LT(peak - before, 2u * 1048576) << "peak " << peak << ", before " << before;
}

}  // namespace
}  // namespace hv::net

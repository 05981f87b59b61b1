// Get, Post and PostMultipart over TLS against the test server, whose
// certificate authority is made when it starts. The multipart bodies are
// written out by hand, byte for byte, and compared with what the server
// received.
#include "update/net/get_post.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/net/http_test_server.h"
#include "update/net/test_certificates.h"

namespace hv::net {
namespace {

constexpr std::int32_t kTimeoutMs = 20000;
const std::string kBoundary = "----lz-acaa-oyvpr-2n8x1u6u6m3a";

class GetPostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ClearProxyEnvironment();
    ASSERT_TRUE(server_.started()) << server_.error();
    SetTestCertificateAuthority(server_.CaFile());
  }
  void TearDown() override { SetTestCertificateAuthority({}); }

  Response GetUrl(const std::string& url, bool follow = false, std::uint64_t maxBytes = 262144) {
    GetRequest r;
    r.url = url;
    r.timeout_ms = kTimeoutMs;
    r.follow_redirects = follow;
    r.max_bytes = maxBytes;
    return Get(r);
  }

  test::HttpTestServer server_;
};

TEST_F(GetPostTest, GetTable) {
  const std::string https = server_.HttpsUrl("");
  const std::string http = server_.HttpUrl("");
  struct Case {
    std::string name;
    std::string url;
    bool follow = false;
    std::uint64_t maxBytes = 262144;
    // Expected
    bool ok = true;
    std::int32_t status = 0;
    std::string body;
    std::size_t requests = 1;  // that the server saw
  };
  const Case cases[] = {
      {.name = "body", .url = https + "/_/bytes?n=1000", .status = 200, .body = test::PatternBytes(0, 1000)},
      {.name = "404 is no failure", .url = https + "/_/nothing", .status = 404,
       .body = "", .requests = 1},
      {.name = "plain http", .url = http + "/_/bytes?n=1", .ok = false, .requests = 0},
      {.name = "no address", .url = "https//127.0.0.1/x", .ok = false, .requests = 0},
      {.name = "certificate for another name", .url = server_.WrongNameUrl("/_/bytes?n=1"), .ok = false,
       .requests = 0},
      {.name = "301 not followed", .url = https + "/_/redirect?status=301&body=moved&to=/_/bytes?n=5",
       .status = 301, .body = "moved"},
      {.name = "301 followed", .url = https + "/_/redirect?status=301&body=moved&to=/_/bytes?n=5", .follow = true,
       .status = 200, .body = test::PatternBytes(0, 5), .requests = 2},
      {.name = "from https to http is not followed",
       .url = https + "/_/redirect?status=302&body=moved&to=" + http + "/_/bytes?n=5", .follow = true,
       .status = 302, .body = "moved"},
      {.name = "ten redirects", .url = https + "/_/chain?left=10", .follow = true, .status = 200,
       .body = test::PatternBytes(0, 3), .requests = 11},
      {.name = "eleven redirects", .url = https + "/_/chain?left=11", .follow = true, .ok = false, .requests = 11},
      {.name = "body at the limit", .url = https + "/_/bytes?n=1000", .maxBytes = 1000, .status = 200,
       .body = test::PatternBytes(0, 1000)},
      {.name = "body one byte above the limit", .url = https + "/_/bytes?n=1001", .maxBytes = 1000, .ok = false},
      {.name = "body without length above the limit", .url = https + "/_/bytes?n=1001&length=none",
       .maxBytes = 1000, .ok = false},
      {.name = "body shorter than its length", .url = https + "/_/bytes?n=10&length=20", .ok = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = server_.Requests().size();
    const Response r = GetUrl(c.url, c.follow, c.maxBytes);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.status, c.ok ? c.status : 0);
    if (c.status == 404) {
      EXPECT_FALSE(r.body.empty());  // the server's error page
    } else {
      EXPECT_EQ(r.body, c.ok ? c.body : "");
    }
    EXPECT_EQ(server_.Requests().size() - before, c.requests);
  }
}

TEST_F(GetPostTest, CertificateFromAnotherAuthorityIsRefused) {
  SetTestCertificateAuthority(server_.OtherCaFile());
  const Response r = GetUrl(server_.HttpsUrl("/_/bytes?n=1"));
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(server_.Requests().empty());
  // And without the test authority, the system's authorities do not know it.
  SetTestCertificateAuthority({});
  EXPECT_FALSE(GetUrl(server_.HttpsUrl("/_/bytes?n=1")).ok);
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(GetPostTest, PostSendsTheBodyWithItsContentType) {
  const std::string body = "{\"a\":1}\r\n" + test::PatternBytes(0, 100000);
  const Response r = Post(server_.HttpsUrl("/_/echo?reply=2"), "application/x-test", body, kTimeoutMs);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, test::PatternBytes(0, 2));
  const std::vector<test::ServedRequest> seen = server_.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].contentType, "application/x-test");
  EXPECT_EQ(seen[0].userAgent, "hv-port");
  EXPECT_EQ(server_.Body(seen[0]), body);
}

// A reply of 3 x 65536 bytes is cut after the chunk that took it past 65536
// bytes, and still counts as received.
TEST_F(GetPostTest, PostReplyIsCutPastItsSize) {
  const Response r = Post(server_.HttpsUrl("/_/echo?reply=196608"), "text/plain", "x", kTimeoutMs);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.status, 200);
  EXPECT_GT(r.body.size(), 65536u);
  EXPECT_LT(r.body.size(), 196608u);
  EXPECT_EQ(r.body, test::PatternBytes(0, r.body.size()));
}

TEST_F(GetPostTest, PostRefusesPlainHttp) {
  EXPECT_FALSE(Post(server_.HttpUrl("/_/echo"), "text/plain", "x", kTimeoutMs).ok);
  EXPECT_TRUE(server_.Requests().empty());
}

// 303 goes on as a GET without the body; 307 posts the body again.
TEST_F(GetPostTest, PostFollowsRedirectsAsBrowsersDo) {
  Response r = Post(server_.HttpsUrl("/_/redirect?status=303&to=/_/chain?left=0"), "text/plain", "x", kTimeoutMs);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.status, 200);
  r = Post(server_.HttpsUrl("/_/redirect?status=307&to=/_/echo?reply=2"), "text/plain", "again", kTimeoutMs);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.status, 200);
  const std::vector<test::ServedRequest> seen = server_.Requests();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[1].method + " " + seen[1].target, "GET /_/chain?left=0");
  EXPECT_EQ(seen[3].method + " " + seen[3].target, "POST /_/echo?reply=2");
  EXPECT_EQ(server_.Body(seen[3]), "again");
}

TEST_F(GetPostTest, MultipartBodiesByteForByte) {
  struct Case {
    std::string name;
    std::vector<FormPart> parts;
    std::string expected;
  };
  const Case cases[] = {
      {"one file part",
       {{"upload_file_minidump", "hv-crash.dmp", "application/octet-stream", std::string("MDMP\0\r\n", 7)}},
       "------lz-acaa-oyvpr-2n8x1u6u6m3a\r\n"
       "Content-Disposition: form-data; name=\"upload_file_minidump\"; filename=\"hv-crash.dmp\"\r\n"
       "Content-Type: application/octet-stream\r\n"
       "\r\n" +
           std::string("MDMP\0\r\n", 7) +
           "\r\n"
           "------lz-acaa-oyvpr-2n8x1u6u6m3a--\r\n"},
      {"a field: no content type without a file name",
       {{"release", "", "text/plain", "1.2.3"}, {"empty", "", "", ""}},
       "------lz-acaa-oyvpr-2n8x1u6u6m3a\r\n"
       "Content-Disposition: form-data; name=\"release\"\r\n"
       "\r\n"
       "1.2.3\r\n"
       "------lz-acaa-oyvpr-2n8x1u6u6m3a\r\n"
       "Content-Disposition: form-data; name=\"empty\"\r\n"
       "\r\n"
       "\r\n"
       "------lz-acaa-oyvpr-2n8x1u6u6m3a--\r\n"},
      {"no parts", {}, "------lz-acaa-oyvpr-2n8x1u6u6m3a--\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = server_.Requests().size();
    const Response r = PostMultipart(server_.HttpsUrl("/_/echo"), c.parts, kTimeoutMs);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.status, 200);
    const std::vector<test::ServedRequest> seen = server_.Requests();
    ASSERT_EQ(seen.size(), before + 1);
    EXPECT_EQ(seen.back().contentType, "multipart/form-data; boundary=" + kBoundary);
    EXPECT_EQ(server_.Body(seen.back()), c.expected);
  }
}

// A name, file name or content type that would add lines to the form's
// headers, or end a quoted value early, is refused before anything is sent.
TEST_F(GetPostTest, MultipartRefusesPartsThatChangeTheFormsStructure) {
  const FormPart good{"file", "a.dmp", "application/octet-stream", "data"};
  const std::vector<std::pair<std::string, FormPart>> cases = {
      {"quote in the name", {"a\"; filename=\"x", "", "", "d"}},
      {"CR in the name", {"a\rb", "", "", "d"}},
      {"LF in the name", {"a\nb", "", "", "d"}},
      {"quote in the file name", {"file", "a\".dmp", "application/octet-stream", "d"}},
      {"CR LF in the file name", {"file", "a\r\nX-Injected: 1", "application/octet-stream", "d"}},
      {"LF in the content type", {"file", "a.dmp", "text/plain\nX-Injected: 1", "d"}},
  };
  for (const auto& [name, bad] : cases) {
    SCOPED_TRACE(name);
    const Response r = PostMultipart(server_.HttpsUrl("/_/echo"), {good, bad}, kTimeoutMs);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 0);
  }
  EXPECT_TRUE(server_.Requests().empty());
  // The data itself may hold anything.
  EXPECT_TRUE(PostMultipart(server_.HttpsUrl("/_/echo"), {{"f", "", "", "\"\r\n"}}, kTimeoutMs).ok);
}

}  // namespace
}  // namespace hv::net

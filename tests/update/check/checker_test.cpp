// The update checker with an injected fetch function, and once for real:
// the release answer over HTTPS from the test server on 127.0.0.1 (test
// certificate authority) and the package's signed manifest read from it with
// byte ranges. Loopback package hosts and the test key count only in test
// mode, which needs an unprivileged process.
#include "update/check/checker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/common/scratch.h"
#include "support/common/unprivileged.h"
#include "support/net/http_test_server.h"
#include "support/update/signed_package.h"
#include "update/net/test_certificates.h"
#include "update/release/release.h"

namespace hv::update {
namespace {

namespace fs = std::filesystem;

// What the injected fetch answers, and how often it was called.
std::atomic<int> fetchCalls{0};
// Set before a check is started and left alone while it runs, since the fetch may read it from the
// checker's own thread.
net::Response cannedAnswer;

// Checks the limits on each request as it passes: five seconds, redirects followed, and at most
// 512 * 1024 = 524288 bytes of answer.
net::Response CannedFetch(const net::GetRequest& request) {
  ++fetchCalls;
  EXPECT_EQ(request.timeout_ms, 5000);
  EXPECT_TRUE(request.follow_redirects);
  EXPECT_EQ(request.max_bytes, 524288u);
  return cannedAnswer;
}

net::Response ThrowingFetch(const net::GetRequest&) { throw std::runtime_error("no route to the release host"); }

// The request counts as answered whatever the status is, so a 304 or 404 built here differs from a
// default Response, which stands for no answer.
net::Response Answer(int status, std::string body) {
  net::Response r;
  r.ok = true;
  r.status = status;
  r.body = std::move(body);
  return r;
}

// The tag goes into both the version and the page address. `assets` is pasted in as raw JSON
// between the brackets, so a caller passes complete objects, or nothing for an empty list.
std::string ServiceAnswer(const std::string& tag, const std::string& assets = "") {
  return R"({"tag_name": ")" + tag + R"(", "html_url": "https://example.org/releases/)" + tag +
         R"(", "body": "notes", "assets": [)" + assets + "]}";
}

// Runs the check on the calling thread with a state of its own, so there is nothing to wait for
// and no result carries over between calls. The done flag has to be set even when the answer gives
// no release.
std::optional<Release> CheckOnce(const net::Response& answer, const fs::path& install = {}) {
  cannedAnswer = answer;
  CheckJob job{std::make_shared<Checker::State>(), "https://example.org/releases/latest", install, &CannedFetch};
  RunCheck(job);
  EXPECT_TRUE(job.state->done.load());
  return job.state->release;
}

// There is no time limit here: the tests rely on a check setting its done flag on failure as well
// as on success.
void WaitUntilDone(const Checker& checker) {
  while (!checker.Done()) std::this_thread::yield();
}

class CheckerTest : public testing::Test {
 protected:
  // Clears what the surrounding shell or an earlier test may have set; a leftover address or test
  // switch would change what the checks do.
  void SetUp() override {
    fetchCalls = 0;
    ::unsetenv("HV_UPDATE_MANIFEST_URL");
    ::unsetenv("HV_UPDATE_TEST");
    ::unsetenv("HV_UPDATE_TEST_FAKE_BYTES");
  }
  void TearDown() override { ::unsetenv("HV_UPDATE_MANIFEST_URL"); }
};

TEST_F(CheckerTest, AddressesThatSwitchTheCheckOff) {
  // Reserved "invalid" hosts, empty hosts with and without a port, a scheme other than https, and
  // an address cut short.
  for (const char* url : {"https://updates.invalid/latest", "https://invalid/latest", "https:///latest",
                          "https://:443/latest", "http://example.org/releases/latest", "https:/"}) {
    SCOPED_TRACE(url);
    ::setenv("HV_UPDATE_MANIFEST_URL", url, 1);
    Checker checker;
    EXPECT_FALSE(checker.Done());
    checker.Start({}, &CannedFetch);
    // No waiting here: the address is judged within Start itself, which finishes the check on the
    // spot.
    EXPECT_TRUE(checker.Done());
    EXPECT_FALSE(checker.NewRelease());
  }
  EXPECT_EQ(fetchCalls.load(), 0);
}

// The last label of the host decides, after any port is cut off, and the scheme may be absent. An
// empty host counts as invalid. "xinvalid" is a different label, "invalid.example" ends in another
// one, and the comparison is case-sensitive.
TEST(IsInvalidHost, Hosts) {
  EXPECT_TRUE(IsInvalidHost("https://a.invalid/x"));
  EXPECT_TRUE(IsInvalidHost("https://a.invalid:8443/x"));
  EXPECT_TRUE(IsInvalidHost("invalid"));
  EXPECT_TRUE(IsInvalidHost("https://"));
  EXPECT_FALSE(IsInvalidHost("https://invalid.example/x"));
  EXPECT_FALSE(IsInvalidHost("https://a.INVALID/x"));
  EXPECT_FALSE(IsInvalidHost("https://xinvalid/x"));
  EXPECT_FALSE(IsInvalidHost("https://example.org/releases/latest"));
}

TEST_F(CheckerTest, AnswersThatGiveNoRelease) {
  // The 304 and 404 answers carry a body announcing 9.9, so only their status can turn them down.
  // The version cases are measured against the running 1.1.3, and a leading "v" makes no
  // difference to the comparison.
  const std::vector<std::pair<const char*, net::Response>> cases = {
      {"304", Answer(304, ServiceAnswer("9.9"))},
      {"404", Answer(404, ServiceAnswer("9.9"))},
      {"no answer", net::Response{}},
      {"empty body", Answer(200, "")},
      {"no object", Answer(200, "[1, 2]")},
      {"same version", Answer(200, ServiceAnswer("1.1.3"))},
      {"same version with v", Answer(200, ServiceAnswer("v1.1.3"))},
      {"older version", Answer(200, ServiceAnswer("1.1.2"))},
  };
  for (const auto& [name, answer] : cases) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(CheckOnce(answer));
  }
}

TEST_F(CheckerTest, NewerReleaseWithoutPackageAsset) {
  // 1.2 is newer than 1.1.3 because the second number decides, although the tag has fewer parts.
  // The version is reported as tagged, with its "v".
  const std::optional<Release> release = CheckOnce(Answer(200, ServiceAnswer("v1.2")));
  ASSERT_TRUE(release);
  EXPECT_EQ(release->version, "v1.2");
  EXPECT_EQ(release->url, "https://example.org/releases/v1.2");
  // A release without an asset for this system is still announced; it just has no package and no
  // download size.
  EXPECT_FALSE(release->packaged);
  EXPECT_EQ(release->downloadBytes, 0u);
}

TEST_F(CheckerTest, FetchThatThrowsEndsTheCheck) {
  ::setenv("HV_UPDATE_MANIFEST_URL", "https://example.org/releases/latest", 1);
  // Captured before the start and read only after the check is done, so the message must be
  // written before the done flag is set. An exception that left a thread's function would end the
  // whole process.
  testing::internal::CaptureStderr();
  Checker checker;
  checker.Start({}, &ThrowingFetch);
  WaitUntilDone(checker);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "update: check failed: no route to the release host\n");
  EXPECT_FALSE(checker.NewRelease());
}

TEST_F(CheckerTest, OneCheckPerRun) {
  ::setenv("HV_UPDATE_MANIFEST_URL", "https://example.org/releases/latest", 1);
  cannedAnswer = Answer(200, ServiceAnswer("2.0"));
  Checker checker;
  // The first start wins. The second Start and the fake release are ignored, which shows in the
  // version 2.0 and in the single fetch.
  checker.Start({}, &CannedFetch);
  checker.Start({}, &CannedFetch);
  checker.StartFake("9.9");
  WaitUntilDone(checker);
  ASSERT_TRUE(checker.NewRelease());
  EXPECT_EQ(checker.NewRelease()->version, "2.0");
  EXPECT_EQ(fetchCalls.load(), 1);

  // The same rule the other way round: after a fake start neither a real check nor another fake
  // has an effect, and the fetch count stays at 1. The limit belongs to the object, since this
  // second checker can start at all.
  Checker fake;
  fake.StartFake("9.9");
  fake.Start({}, &CannedFetch);
  fake.StartFake("9.8");
  ASSERT_TRUE(fake.Done());
  EXPECT_EQ(fake.NewRelease()->version, "9.9");
  EXPECT_EQ(fetchCalls.load(), 1);
}

TEST_F(CheckerTest, FakeRelease) {
  Checker checker;
  checker.StartFake("v1.2");
  ASSERT_TRUE(checker.Done());
  const std::optional<Release> release = checker.NewRelease();
  ASSERT_TRUE(release);
  EXPECT_EQ(release->version, "v1.2");
  EXPECT_EQ(release->url, "(fake update, --fake-update)");
  EXPECT_TRUE(release->notes.empty() && release->page.empty() && release->packageUrl.empty());
  EXPECT_EQ(release->packageSize, 0u);
  EXPECT_TRUE(release->packaged);  // this system has a package asset
  EXPECT_EQ(release->downloadBytes, 0u);

  Checker same;
  // A fake version goes through the same comparison as a real one: equal to the running 1.1.3, it
  // finishes without a release.
  same.StartFake("1.1.3");
  EXPECT_TRUE(same.Done());
  EXPECT_FALSE(same.NewRelease());

  // The byte count is taken only in test mode, outside it it is ignored.
  ::setenv("HV_UPDATE_TEST_FAKE_BYTES", "123456", 1);
  Checker outside;
  outside.StartFake("9.9");
  EXPECT_EQ(outside.NewRelease()->downloadBytes, 0u);
  // Test mode counts only in an unprivileged process, so the variable is set and the fake started
  // inside this call.
  test::RunUnprivileged([] {
    ::setenv("HV_UPDATE_TEST", "1", 1);
    Checker inTestMode;
    inTestMode.StartFake("9.9");
    ASSERT_TRUE(inTestMode.NewRelease());
    EXPECT_EQ(inTestMode.NewRelease()->downloadBytes, 123456u);
  });
}

// The check against the test server: the release answer over HTTPS, the
// package with its signed tail over plain HTTP on the loopback host.
class CheckerOverHttp : public CheckerTest {
 protected:
  // The base class clears the environment first. One package is then written, signed and copied to
  // the server's folder, and its manifest lists a single file "hv" that takes 400 packed bytes.
  void SetUp() override {
    CheckerTest::SetUp();
    ASSERT_TRUE(server_.started()) << server_.error();
    // With a proxy configured, requests to the loopback server could be sent there instead.
    test::ClearProxyEnvironment();
    keyHex_ = writer_.PublicKeyHex();
    ASSERT_FALSE(keyHex_.empty());
    const std::string file =
        R"({"path": "hv", "size": 10, "sha256": ")" + std::string(64, 'a') + R"(", "offset": 0, "packed": 400})";
    // Size and digest stay as marks in the text because the package they describe has not been
    // written at this point.
    const std::string manifest = R"({"format": 1, "version": "1.2.0", "packages": {")" + std::string(PlatformName()) +
                                 R"(": {"name": ")" + std::string(PackageAssetName(PlatformName())) +
                                 R"(", "size": @SIZE@, "sha256": "@SHA256@"}}, "files": {")" +
                                 std::string(PlatformName()) + R"(": [)" + file + "]}}";
    ASSERT_TRUE(writer_.WritePackages({{.name = "package.bin", .manifest = manifest}}));
    fs::copy_file(dir_ / "package.bin", server_.FilesFolder() / "package.bin");
    // The unprivileged run is handed `dir_`, so the certificate it loads is placed there.
    fs::copy_file(server_.CaFile(), dir_ / "ca.pem");
    fs::create_directories(dir_ / "install");
  }

  // The release answer naming the package at `packageUrl`, served as
  // /release.json.
  void ServeRelease(const std::string& packageUrl) {
    // The size is taken from the written package, so the announced asset matches the served file.
    const std::string asset = R"({"name": ")" + std::string(PackageAssetName(PlatformName())) +
                              R"(", "browser_download_url": ")" + packageUrl + R"(", "size": )" +
                              std::to_string(fs::file_size(dir_ / "package.bin")) + "}";
    test::WriteFileText(server_.FilesFolder() / "release.json", ServiceAnswer("1.2.0", asset));
  }

  // Runs `check` unprivileged, in test mode with the test key (or `key`)
  // and the test server's certificate authority.
  void InTestMode(const std::function<void()>& check, std::string key = "") {
    // A key passed by the caller replaces the one the package was signed with, which lets a test
    // make the signature fail.
    if (key.empty()) key = keyHex_;
    const std::string url = server_.HttpsUrl("/release.json");
    test::RunUnprivileged(
        [&] {
          ::setenv("HV_UPDATE_TEST", "1", 1);
          ::setenv("HV_UPDATE_TEST_PUBLIC_KEY", key.c_str(), 1);
          ::setenv("HV_UPDATE_MANIFEST_URL", url.c_str(), 1);
          // The key, the address and the certificate authority are all in place before `check`
          // runs, as a checker started inside it depends on them.
          net::SetTestCertificateAuthority(dir_ / "ca.pem");
          check();
        },
        {dir_.path()});
  }

  test::ScratchDir dir_;
  // Built from the path of `dir_`, which must therefore stay declared above it.
  test::SignedPackageWriter writer_{dir_.path()};
  test::HttpTestServer server_;
  std::string keyHex_;
};

TEST_F(CheckerOverHttp, VerifiedPackageWithItsEstimate) {
  ServeRelease(server_.HttpUrl("/_/part/package.bin"));
  // The installed "hv" differs from the release's: its 400 packed bytes count.
  test::WriteFileText(dir_ / "install" / "hv-install-manifest.txt",
                      "hv-port-install 1\nfile=" + std::string(64, 'b') + " hv\n");
  const std::uint64_t packageBytes = fs::file_size(dir_ / "package.bin");
  InTestMode([&] {
    Checker checker;
    // No fetch function is given, so the answer comes over the real network code.
    checker.Start(dir_ / "install");
    WaitUntilDone(checker);
    const std::optional<Release> release = checker.NewRelease();
    ASSERT_TRUE(release);
    EXPECT_EQ(release->version, "1.2.0");
    EXPECT_TRUE(release->packaged);
    EXPECT_EQ(release->packageSize, packageBytes);
    // 400 of a package of 1000 content bytes.
    EXPECT_EQ(release->downloadBytes, 400u);

    Checker withoutFolder;
    // An empty install folder leaves nothing to compare the release with: the package is still
    // verified, but the estimate stays 0. The null fetch selects the real one, and RunCheck works
    // on this thread, so the state can be read right after it.
    CheckJob job{std::make_shared<Checker::State>(), ReleaseQueryUrl(), {}, nullptr};
    RunCheck(job);
    ASSERT_TRUE(job.state->release);
    EXPECT_TRUE(job.state->release->packaged);
    EXPECT_EQ(job.state->release->downloadBytes, 0u);
  });
}

TEST_F(CheckerOverHttp, PackageHostWithoutRanges) {
  // Files outside /_/ are served whole, whatever range is asked for.
  ServeRelease(server_.HttpUrl("/package.bin"));
  const std::uint64_t packageBytes = fs::file_size(dir_ / "package.bin");
  InTestMode([&] {
    Checker checker;
    checker.Start(dir_ / "install");
    WaitUntilDone(checker);
    const std::optional<Release> release = checker.NewRelease();
    ASSERT_TRUE(release);
    EXPECT_TRUE(release->packaged);
    // Without ranges the 400 packed bytes cannot be fetched on their own, so the estimate is the
    // size of the whole package.
    EXPECT_EQ(release->downloadBytes, packageBytes);
  });
}

TEST_F(CheckerOverHttp, ManifestUnderAnotherKeyIsNotAPackage) {
  ServeRelease(server_.HttpUrl("/_/part/package.bin"));
  test::ScratchDir otherDir;
  // Supplies only a second key; the package on the server stays signed with the first one.
  test::SignedPackageWriter other(otherDir.path());
  InTestMode(
      [&] {
        Checker checker;
        checker.Start(dir_ / "install");
        WaitUntilDone(checker);
        const std::optional<Release> release = checker.NewRelease();
        ASSERT_TRUE(release);
        // The release is still announced, since its answer came over HTTPS as usual, but a
        // manifest that fails the key check gives neither a package nor a size.
        EXPECT_FALSE(release->packaged);
        EXPECT_EQ(release->downloadBytes, 0u);
      },
      other.PublicKeyHex());
}

}  // namespace
}  // namespace hv::update

/*
 * Feeds ParseRelease hand-made answers in two forms, a service answer with tag_name and html_url
 * and a plain one with version, and compares the fields that come out. Small helpers paste raw
 * JSON pieces together, so a table row can also carry wrong types or broken text. Whether a
 * package address is accepted depends on HV_UPDATE_TEST, so the tests concerned set or unset it
 * before parsing, and the one that turns it on runs through RunUnprivileged. The last test pins
 * the asset names on which the earlier tables rely.
 */
#include "update/release/release.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/common/unprivileged.h"
#include "update/release/version.h"

namespace hv::update {
namespace {

// Also the fallback: where no setup asset is accepted, the release's url is expected to equal this
// page.
const char* const kPage = "https://example.org/owner/repo/releases/tag/v1.2.0";
// On Linux the setup and the package share this name, so a single asset can fill both url and
// packageUrl.
const char* const kSetup = "HalvanePC.Zeda.Setup-linux";

// Adds the quotes but escapes nothing: the text must already be valid inside a JSON string, and
// "\\n" in a caller reaches the parser as an escape.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// A service answer with tag v1.2.0, the release page and `extra` members
// (each with its leading comma).
std::string Service(const std::string& extra) {
  return "{\"tag_name\": \"v1.2.0\", \"html_url\": " + Quoted(kPage) + extra + "}";
}

// An empty sizeJson leaves the member out altogether. Other text goes in unquoted, so "123" states
// a number, "\"123\"" a string and "{}" an object.
std::string Asset(const std::string& name, const std::string& url, const std::string& sizeJson = "") {
  return "{\"name\": " + Quoted(name) + ", \"browser_download_url\": " + Quoted(url) +
         (sizeJson.empty() ? "" : ", \"size\": " + sizeJson) + "}";
}

// Brings its own leading comma, as Service requires of its extra members.
std::string Assets(const std::string& items) { return ", \"assets\": [" + items + "]"; }

// An https address of exactly `length` bytes.
std::string LongUrl(const std::string& prefix, std::size_t length) {
  return prefix + std::string(length - prefix.size(), 'a');
}

TEST(ParseRelease, WhetherThereIsARelease) {
  struct Case {
    const char* what;
    std::string body;
    bool release;
  };
  const Case cases[] = {
      {"both flags missing", Service(""), true},
      {"both flags false", Service(", \"draft\": false, \"prerelease\": false"), true},
      {"draft true", Service(", \"draft\": true"), false},
      {"prerelease true", Service(", \"prerelease\": true"), false},
      {"prerelease null", Service(", \"prerelease\": null"), false},
      {"draft as the string false", Service(", \"draft\": \"false\""), false},
      {"draft 0", Service(", \"draft\": 0"), false},
      {"white space behind", Service("") + " \n\t", true},
      {"text behind the object", Service("") + " x", false},
      {"a second object behind", Service("") + "{}", false},
      {"not json", "<html>", false},
      {"empty", "", false},
      {"an array", "[" + Service("") + "]", false},
      {"a string", "\"v1.2.0\"", false},
      {"tag not plain", "{\"tag_name\": \"v1.2.0-beta\", \"html_url\": " + Quoted(kPage) + "}", false},
      {"http release page", "{\"tag_name\": \"v1.2.0\", \"html_url\": \"http://example.org/r\"}", false},
      {"release page just the scheme", "{\"tag_name\": \"1.2\", \"html_url\": \"https://\"}", true},
      {"release page shorter than the scheme", "{\"tag_name\": \"1.2\", \"html_url\": \"https:/\"}", false},
      {"release page missing", "{\"tag_name\": \"1.2\"}", false},
      {"release page not a string", "{\"tag_name\": \"1.2\", \"html_url\": 5}", false},
      {"empty tag: plain form without version", "{\"tag_name\": \"\", \"html_url\": \"https://x\"}", false},
      {"plain form", "{\"version\": \"1.3\"}", true},
      {"plain form, empty version", "{\"version\": \"\"}", false},
      {"plain form, version a number", "{\"version\": 1.3}", false},
      {"empty object", "{}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ParseRelease(c.body, "linux").has_value(), c.release) << c.body;
  }
}

// Without assets the page serves as url too, and the package fields keep their empty values.
TEST(ParseRelease, ServiceFormFields) {
  const auto r = ParseRelease(Service(", \"body\": \"Fixes\\nMore\""), "linux");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->version, "v1.2.0");
  EXPECT_EQ(r->url, kPage);
  EXPECT_EQ(r->page, kPage);
  EXPECT_EQ(r->notes, "Fixes");
  EXPECT_EQ(r->packageUrl, "");
  EXPECT_EQ(r->packageSize, 0u);
  EXPECT_FALSE(r->packaged);
  EXPECT_EQ(r->downloadBytes, 0u);
}

TEST(ParseRelease, PreReleaseTagOnlyInPlainForm) {
  // The same version is refused as a service tag in the table above; the plain form does not
  // demand a plain number.
  const auto r = ParseRelease("{\"version\": \"v1.2.0-beta\", \"url\": \"https://example.org/get\"}", "linux");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->version, "v1.2.0-beta");
  // The suffix ranks the version below 1.2.0, so someone who already has 1.2.0 isn't offered an
  // older one.
  EXPECT_EQ(CompareVersions(r->version, "1.2.0"), -1);
  EXPECT_EQ(r->page, "");
  EXPECT_EQ(r->packageUrl, "");
}

TEST(ParseRelease, NotesAreTheFirstLineUpTo200Bytes) {
  struct Case {
    const char* what;
    std::string body;
    std::string notes;
  };
  const std::string x500(500, 'x');
  // Two limits apply, and the shorter result wins: a line feed at 300 leaves 200 bytes, one at 199
  // leaves 199. With the feed at exactly 200 both give the same text. The feed itself is never
  // part of the notes, so one in front gives empty notes.
  const Case cases[] = {
      {"500 bytes, no line feed", x500, std::string(200, 'x')},
      {"line feed at byte 300", std::string(300, 'x') + "\\n" + std::string(199, 'y'), std::string(200, 'x')},
      {"line feed at byte 200", std::string(200, 'x') + "\\nrest", std::string(200, 'x')},
      {"line feed at byte 199", std::string(199, 'x') + "\\nrest", std::string(199, 'x')},
      {"line feed at byte 10, carriage return kept", "Fixes two\\r\\nrest", "Fixes two\r"},
      {"line feed first", "\\nrest", ""},
      {"short", "short", "short"},
  };
  // \r is dropped by the JSON reader's escapes; write it raw to keep it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string body = c.body;
    // Turns each two-character \r into one carriage return byte. The search restarts from the
    // beginning and still ends, because the replacement contains no backslash.
    for (std::size_t at = body.find("\\r"); at != std::string::npos; at = body.find("\\r")) body.replace(at, 2, "\r");
    const auto r = ParseRelease(Service(", \"body\": " + Quoted(body)), "linux");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->notes, c.notes);
  }
}

TEST(ParseRelease, SetupAssetSetsUrl) {
  struct Case {
    const char* what;
    std::string assets;
    std::string system;
    std::string url;
  };
  const std::string setupUrl = "https://downloads.example.net/HalvanePC.Zeda.Setup-linux";
  // The first usable setup asset decides the url, and an asset that is unusable leaves the page in
  // place without failing the release. The limit of 2048 bytes is inclusive; a longer address is
  // dropped whole and not cut. Items of a wrong type are passed over, so a good asset behind them
  // is still found.
  const Case cases[] = {
      {"this system's setup asset", Assets(Asset(kSetup, setupUrl)), "linux", setupUrl},
      {"the first one wins", Assets(Asset(kSetup, setupUrl) + "," + Asset(kSetup, setupUrl + "2")), "linux", setupUrl},
      {"another system's asset", Assets(Asset("HalvanePC.Zeda.Setup.exe", setupUrl)), "linux", kPage},
      {"windows asset on windows", Assets(Asset("HalvanePC.Zeda.Setup.exe", setupUrl)), "windows", setupUrl},
      {"macOS asset", Assets(Asset("HalvanePC.Zeda-macOS-arm64.zip", setupUrl)), "macos-arm64", setupUrl},
      {"unknown system", Assets(Asset(kSetup, setupUrl)), "plan9", kPage},
      {"system names compare exactly", Assets(Asset(kSetup, setupUrl)), "Linux", kPage},
      {"http setup address", Assets(Asset(kSetup, "http://downloads.example.net/x")), "linux", kPage},
      {"address of 2048 bytes", Assets(Asset(kSetup, LongUrl("https://d.example.net/", 2048))), "linux",
       LongUrl("https://d.example.net/", 2048)},
      {"address of 2049 bytes", Assets(Asset(kSetup, LongUrl("https://d.example.net/", 2049))), "linux", kPage},
      {"name missing", Assets("{\"browser_download_url\": " + Quoted(setupUrl) + "}"), "linux", kPage},
      {"address not a string", Assets("{\"name\": " + Quoted(kSetup) + ", \"browser_download_url\": 1}"), "linux",
       kPage},
      {"assets not an array", ", \"assets\": {\"a\": " + Asset(kSetup, setupUrl) + "}", "linux", kPage},
      {"items that are no objects", Assets("1, \"x\", [], " + Asset(kSetup, setupUrl)), "linux", setupUrl},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = ParseRelease(Service(c.assets), c.system);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->url, c.url);
    EXPECT_EQ(r->page, kPage);
  }
}

// Outside test mode the loopback host is no download host; with no hosts
// configured in the test build, no package address is accepted at all.
TEST(ParseRelease, PackageOnUnacceptedHostOnlyServesAsSetup) {
  const std::string url = "http://127.0.0.1:8080/HalvanePC.Zeda.Setup-linux";
  const std::string httpsUrl = "https://127.0.0.1:8080/HalvanePC.Zeda.Setup-linux";
  ::unsetenv("HV_UPDATE_TEST");
  // A setup address needs https but no accepted host, so this asset sets url while its package
  // address is refused.
  const auto r = ParseRelease(Service(Assets(Asset(kSetup, httpsUrl, "123"))), "linux");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->packageUrl, "");
  // The stated 123 bytes are dropped along with the refused address, so no size is left without a
  // package.
  EXPECT_EQ(r->packageSize, 0u);
  EXPECT_EQ(r->url, httpsUrl);
  const auto plain = ParseRelease(Service(Assets(Asset(kSetup, url, "123"))), "linux");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->packageUrl, "");
  // Over http the asset fails as a setup too, which leaves the page.
  EXPECT_EQ(plain->url, kPage);
}

// In test mode the loopback host is accepted for packages (over http too).
TEST(ParseRelease, PackageAsset) {
  test::RunUnprivileged([] {
    ::setenv("HV_UPDATE_TEST", "1", 1);
    // Both addresses are http: accepted for a package on loopback, but not for the setup, which is
    // why most rows expect kPage as url.
    const std::string a = "http://127.0.0.1:8080/a/HalvanePC.Zeda.Setup-linux";
    const std::string b = "http://localhost:8080/b/HalvanePC.Zeda.Setup-linux";
    struct Case {
      const char* what;
      std::string assets;
      std::string packageUrl;
      std::uint64_t packageSize;
      std::string url;
    };
    // For packages the last match wins, unlike the setup, and it replaces the size as well: a
    // second asset without a size gives 0, not the first one's 1. A size is cut to its whole part
    // (12.9 gives 12), and one that is no number, negative or too large becomes 0, meaning
    // unknown, while the address stays. 2^64 - 1 is still kept; 2^64 is not.
    const Case cases[] = {
        {"size stated", Assets(Asset(kSetup, a, "123456789012")), a, 123456789012u, kPage},
        {"size as a string", Assets(Asset(kSetup, a, "\"123\"")), a, 0, kPage},
        {"size missing", Assets(Asset(kSetup, a)), a, 0, kPage},
        {"size not a number", Assets(Asset(kSetup, a, "true")), a, 0, kPage},
        {"size with a fraction", Assets(Asset(kSetup, a, "12.9")), a, 12, kPage},
        {"size an object", Assets(Asset(kSetup, a, "{}")), a, 0, kPage},
        {"size negative", Assets(Asset(kSetup, a, "-5")), a, 0, kPage},
        {"size beyond 64 bits", Assets(Asset(kSetup, a, "18446744073709551616")), a, 0, kPage},
        {"size at 64 bits", Assets(Asset(kSetup, a, "18446744073709551615")), a, 18446744073709551615u, kPage},
        {"a later package replaces an earlier one", Assets(Asset(kSetup, a, "1") + "," + Asset(kSetup, b, "2")), b, 2,
         kPage},
        {"a later package without a size has none", Assets(Asset(kSetup, a, "1") + "," + Asset(kSetup, b)), b, 0,
         kPage},
        {"https loopback serves both", Assets(Asset(kSetup, "https://localhost/p", "7")), "https://localhost/p", 7,
         "https://localhost/p"},
        {"address of 2048 bytes", Assets(Asset(kSetup, LongUrl("http://127.0.0.1/", 2048), "9")),
         LongUrl("http://127.0.0.1/", 2048), 9, kPage},
        {"address of 2049 bytes", Assets(Asset(kSetup, LongUrl("https://127.0.0.1/", 2049), "9")), "", 0, kPage},
        {"another name", Assets(Asset("HalvanePC.Zeda.Setup.exe", a, "9")), "", 0, kPage},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      const auto r = ParseRelease(Service(c.assets), "linux");
      ASSERT_TRUE(r);
      EXPECT_EQ(r->packageUrl, c.packageUrl);
      EXPECT_EQ(r->packageSize, c.packageSize);
      EXPECT_EQ(r->url, c.url);
    }
    // No package asset on macOS, whatever the assets hold.
    const auto mac = ParseRelease(Service(Assets(Asset("HalvanePC.Zeda-macOS-x64.zip", a, "5"))), "macos-x64");
    ASSERT_TRUE(mac);
    EXPECT_EQ(mac->packageUrl, "");
  });
}

TEST(ParseRelease, PlainForm) {
  struct Case {
    const char* what;
    std::string body;
    std::string url;
    std::string notes;
  };
  // An overlong url is cut to 512 bytes here, whereas an overlong asset address is dropped. The
  // url isn't checked for https, as the row with "u" shows. A non-empty url under the system's own
  // name in platforms replaces the general one and is cut in the same way: 513 bytes become 512.
  // Notes are cut to 200 bytes but not at a line feed.
  const Case cases[] = {
      {"url of 600 bytes keeps 512", "{\"version\": \"1.3\", \"url\": " + Quoted(LongUrl("https://e.org/", 600)) + "}",
       LongUrl("https://e.org/", 600).substr(0, 512), ""},
      {"notes of 300 bytes keep 200", "{\"version\": \"1.3\", \"notes\": " + Quoted(std::string(300, 'n')) + "}", "",
       std::string(200, 'n')},
      {"notes keep their line feeds", "{\"version\": \"1.3\", \"notes\": \"a\\nb\"}", "", "a\nb"},
      {"this system's url replaces url",
       "{\"version\": \"1.3\", \"url\": \"https://e.org/all\", \"platforms\": {\"windows\": {\"url\": "
       "\"https://e.org/win\"}, \"linux\": {\"url\": \"https://e.org/linux\"}}}",
       "https://e.org/linux", ""},
      {"an empty platform url does not",
       "{\"version\": \"1.3\", \"url\": \"https://e.org/all\", \"platforms\": {\"linux\": {\"url\": \"\"}}}",
       "https://e.org/all", ""},
      {"another system's url does not",
       "{\"version\": \"1.3\", \"url\": \"https://e.org/all\", \"platforms\": {\"windows\": {\"url\": \"x\"}}}",
       "https://e.org/all", ""},
      {"platforms not an object", "{\"version\": \"1.3\", \"url\": \"u\", \"platforms\": [1]}", "u", ""},
      {"the platform's url is cut too",
       "{\"version\": \"1.3\", \"platforms\": {\"linux\": {\"url\": " + Quoted(LongUrl("https://e.org/", 513)) + "}}}",
       LongUrl("https://e.org/", 513).substr(0, 512), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = ParseRelease(c.body, "linux");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->version, "1.3");
    EXPECT_EQ(r->url, c.url);
    EXPECT_EQ(r->notes, c.notes);
    EXPECT_EQ(r->page, "");
    // The plain form names no package, so such a release can only lead the user to its url.
    EXPECT_EQ(r->packageUrl, "");
    EXPECT_EQ(r->packageSize, 0u);
  }
}

// Windows and Linux use one asset for both purposes, while macOS has a setup asset but no package.
// Names compare exactly, and an unknown system gives an empty name, which callers must treat as no
// asset.
TEST(AssetNames, Table) {
  EXPECT_EQ(SetupAssetName("windows"), "HalvanePC.Zeda.Setup.exe");
  EXPECT_EQ(PackageAssetName("windows"), "HalvanePC.Zeda.Setup.exe");
  EXPECT_EQ(SetupAssetName("linux"), "HalvanePC.Zeda.Setup-linux");
  EXPECT_EQ(PackageAssetName("linux"), "HalvanePC.Zeda.Setup-linux");
  EXPECT_EQ(SetupAssetName("macos-x64"), "HalvanePC.Zeda-macOS-x64.zip");
  EXPECT_EQ(PackageAssetName("macos-x64"), "");
  EXPECT_EQ(SetupAssetName("macos-arm64"), "HalvanePC.Zeda-macOS-arm64.zip");
  EXPECT_EQ(PackageAssetName("macos-arm64"), "");
  EXPECT_EQ(SetupAssetName(""), "");
  EXPECT_EQ(SetupAssetName("LINUX"), "");
  EXPECT_EQ(PackageAssetName("freebsd"), "");
  // This holds for a Linux build of the tests only.
  EXPECT_EQ(PlatformName(), "linux");
}

}  // namespace
}  // namespace hv::update

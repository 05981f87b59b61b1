// VerifyManifest with a test key that python3-cryptography makes at test
// time (support/update/signed_package.py): the signature step, then one
// table of documents for the reading rules, each signed so that it reaches
// them. ReleaseKey's choice between the test switch and the build's key.
#include "update/release/manifest.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "display/scoped_env.h"
#include "support/common/scratch.h"
#include "support/common/unprivileged.h"
#include "support/update/signed_package.h"
#include "update/crypto/hex.h"
#include "update/release/build_settings.h"
#include "update/release/manifest_document.h"

namespace hv::update {
namespace {

const std::string kDigest(64, 'a');
const std::string kOtherDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// A document with the given "packages" and "files" members (omitted when empty).
std::string Document(const std::string& packages, const std::string& files = "",
                     const std::string& head = R"("format": 1, "version": "1.2.0")") {
  // The members are pasted in as raw JSON text, so a caller can pass a wrong type or a broken
  // value. Document("") gives just {"format": 1, "version": "1.2.0"}, a readable object that lists
  // no package.
  std::string text = "{" + head;
  if (!packages.empty()) text += R"(, "packages": )" + packages;
  if (!files.empty()) text += R"(, "files": )" + files;
  return text + "}";
}

// The size goes in without quotes: "1000" becomes a number, "\"1000\"" a JSON string and "-1" a
// negative number. The default of 1000 bytes is the package size that the range cases below are
// measured against.
std::string LinuxPackage(const std::string& size = "1000", const std::string& sha256 = kDigest) {
  return R"({"linux": {"name": "pkg.bin", "size": )" + size + R"(, "sha256": ")" + sha256 + R"("}})";
}

// The entry lands inside the array brackets, so several entries would have to be joined with
// commas by the caller.
std::string LinuxFiles(const std::string& entry) { return R"({"linux": [)" + entry + "]}"; }

// Further members in `rest` follow the digest directly and must bring their leading comma, as in
// `, "offset": 0`. The path is not escaped either, so a JSON escape written in it is resolved by
// the document reader and not here.
std::string File(const std::string& path, const std::string& rest = "") {
  return R"({"path": ")" + path + R"(", "size": 10, "sha256": ")" + kDigest + "\"" + rest + "}";
}

// Gives each test a fresh directory and a signer working in it, along with the matching public key
// as raw bytes. Documents signed by writer_ therefore verify against key_, and a failure in the
// tests comes from what the case changed.
class VerifyManifestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    key_ = writer_.PublicKey();
    // A fatal failure in SetUp keeps the test body from running. Without it, a missing Python
    // module would show up as a row of misleading signature errors.
    ASSERT_EQ(key_.size(), 32u) << "python3-cryptography made no test key";
  }

  // dir_ has to stay in front of writer_: members are initialised in order of declaration, and
  // writer_ takes its path from dir_. Destruction runs the other way, so the directory outlives
  // the writer.
  test::ScratchDir dir_;
  test::SignedPackageWriter writer_{dir_.path()};
  std::string key_;
};

// Pins the order of the checks: the form of the signature text, then the key, then the signature
// over the exact bytes, and last the document itself. Each step has its own error text, so a case
// shows how far the call got.
TEST_F(VerifyManifestTest, SignatureComesFirst) {
  const std::string good = Document(LinuxPackage());
  const std::string garbage = "not a document";
  const std::vector<std::string> signatures = writer_.Sign({good, garbage});
  ASSERT_EQ(signatures.size(), 2u);
  const std::string& signature = signatures[0];
  std::string upper = signature;
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF, and plain char may be signed.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  // Changed after signing and still a valid document.
  std::string changed = good;
  // The new version has the same five characters' length, so nothing but the version differs. The
  // assertion after it proves that the changed text is still readable, which leaves the signature
  // as the reason for its refusal.
  changed.replace(changed.find("1.2.0"), 5, "1.2.1");
  ASSERT_TRUE(ReadManifestDocument(changed));

  struct Case {
    const char* name;
    std::string manifest;
    std::string signature;
    std::string key;
    const char* error;  // null: verifies
  };
  // A signature is 64 bytes, hence 128 digits: 126 and 130 digits are 63 and 65 whole bytes and
  // fail on length alone. Replacing the first digit by "g" keeps the length, so that case fails on
  // the character. Case and surrounding white space are tolerated in the signature, while one
  // added space in the manifest breaks it.
  const Case cases[] = {
      {"as signed", good, signature, key_, nullptr},
      {"upper case, line feed after", good, upper + "\n", key_, nullptr},
      {"spaces around", good, "  " + signature + " \t", key_, nullptr},
      {"one byte changed", changed, signature, key_, "the update manifest's signature is not valid"},
      {"one trailing space added", good + " ", signature, key_, "the update manifest's signature is not valid"},
      {"126 digits", good, signature.substr(0, 126), key_, "the signature file is not a signature"},
      {"130 digits", good, signature + "00", key_, "the signature file is not a signature"},
      {"not hexadecimal", good, "g" + signature.substr(1), key_, "the signature file is not a signature"},
      {"empty signature", good, "", key_, "the signature file is not a signature"},
      {"bad signature before bad key", good, "00", "", "the signature file is not a signature"},
      {"empty key", good, signature, "", "no release key"},
      {"31-byte key", good, signature, key_.substr(1), "no release key"},
      {"another key", good, signature, std::string(31, '\0') + "\x01", "the update manifest's signature is not valid"},
      // A document that cannot be read still fails on its signature first.
      {"garbage, wrong signature", garbage, signature, key_, "the update manifest's signature is not valid"},
      {"garbage, its own signature", garbage, signatures[1], key_, "the update manifest is not valid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The preset text shows that a successful call leaves the caller's error string alone.
    std::string error = "untouched";
    const std::optional<UpdateManifest> manifest = VerifyManifest(c.manifest, c.signature, c.key, &error);
    if (c.error == nullptr) {
      ASSERT_TRUE(manifest) << error;
      EXPECT_EQ(manifest->version, "1.2.0");
      EXPECT_EQ(error, "untouched");
    } else {
      EXPECT_FALSE(manifest);
      EXPECT_EQ(error, c.error);
    }
  }
  // Without an error text.
  EXPECT_FALSE(VerifyManifest(changed, signature, key_));
}

// Reads one document with two packages and three file lists. The unknown member at the top and the
// "extra" one in a package are passed over without an error, so a manifest may carry additional
// members.
TEST_F(VerifyManifestTest, ReadsEveryMember) {
  const std::string text = R"({"format": 1, "version": "v2.10.3", "unknown": [1, {"x": 2}],
    "packages": {
      "windows": {"name": "setup.exe", "size": 5000, "sha256": ")" + kOtherDigest + R"(", "extra": 1},
      "linux": {"name": "pkg.bin", "size": 1000, "sha256": ")" + kDigest + R"("}},
    "files": {
      "linux": [
        {"path": "bin/hv", "size": 12, "sha256": ")" + kDigest + R"(", "offset": 100, "packed": 900},
        {"path": "data/a b.txt", "size": 0, "sha256": ")" + kOtherDigest + R"("}],
      "macos-x64": [],
      "windows": 7}})";
  const std::vector<std::string> signatures = writer_.Sign({text});
  ASSERT_EQ(signatures.size(), 1u);
  std::string error;
  const std::optional<UpdateManifest> m = VerifyManifest(text, signatures[0], key_, &error);
  ASSERT_TRUE(m) << error;
  // The version is kept as written, with its leading "v".
  EXPECT_EQ(m->version, "v2.10.3");
  ASSERT_EQ(m->packages.size(), 2u);
  EXPECT_EQ(m->packages.at("windows").name, "setup.exe");
  EXPECT_EQ(m->packages.at("windows").size, 5000u);
  EXPECT_EQ(m->packages.at("windows").sha256, kOtherDigest);
  EXPECT_EQ(m->packages.at("linux").size, 1000u);
  ASSERT_EQ(m->files.size(), 3u);
  const std::vector<FileEntry>& linux = m->files.at("linux");
  ASSERT_EQ(linux.size(), 2u);
  EXPECT_EQ(linux[0].path, "bin/hv");
  EXPECT_EQ(linux[0].size, 12u);
  EXPECT_EQ(linux[0].offset, 100u);
  EXPECT_EQ(linux[0].packed, 900u);
  EXPECT_EQ(linux[1].path, "data/a b.txt");
  EXPECT_EQ(linux[1].sha256, kOtherDigest);
  // An entry that states neither offset nor packed gets 0 for both. A stated packed size of 0 is
  // refused (see DocumentRules), so in an accepted entry packed == 0 means that no range was
  // given.
  EXPECT_EQ(linux[1].offset, 0u);
  EXPECT_EQ(linux[1].packed, 0u);
  // A member whose value is no array is listed without files.
  EXPECT_TRUE(m->files.at("macos-x64").empty());
  EXPECT_TRUE(m->files.at("windows").empty());
}

// The rules behind the signature, each document signed with the test key.
TEST_F(VerifyManifestTest, DocumentRules) {
  const char* kNotValid = "the update manifest is not valid";
  const char* kFormat = "the update manifest has an unknown format";
  const char* kVersion = "the update manifest has no version";
  const char* kPackage = "the update manifest lists a package without its size or SHA-256";
  const char* kFile = "the update manifest lists a file without its size or SHA-256";
  const char* kOutside = "the update manifest lists a file outside its package";
  const char* kNoPackage = "the update manifest lists no package";
  std::string upper = kDigest;
  // One capital among the 64 digits: the length and the hexadecimal value stay good, so only the
  // lower-case rule can refuse this digest.
  upper[10] = 'A';

  struct Case {
    const char* name;
    std::string manifest;
    const char* error;  // null: accepted
  };
  // Sizes are limited by digit count: 9999999999999999999 has 19 digits and fits in 64 unsigned
  // bits, so a number within the limit can't overflow. A range may end exactly at the package's
  // end: 400 + 600 = 1000 passes, 400 + 601 = 1001 doesn't. Without a package for the system there
  // is nothing to measure against, and large values pass. File entries are judged before the lack
  // of a package is reported, so a faulty file's error wins.
  const std::vector<Case> cases = {
      {"plain", Document(LinuxPackage()), nullptr},
      {"spaces and line feeds after", Document(LinuxPackage()) + " \n\n  \n", nullptr},
      {"second value after", Document(LinuxPackage()) + " {}", kNotValid},
      {"second scalar after", Document(LinuxPackage()) + "\n1", kNotValid},
      {"an array", "[" + Document(LinuxPackage()) + "]", kNotValid},
      {"a string", R"("manifest")", kNotValid},
      {"repeated key", Document(LinuxPackage(), "", R"("format": 1, "version": "1.2.0", "version": "9.0")"),
       kNotValid},
      {"repeated package", Document(R"({"linux": {"name": "a", "size": 1, "sha256": ")" + kDigest +
                                    R"("}, "linux": {"name": "b", "size": 2, "sha256": ")" + kDigest + "\"}}"),
       kNotValid},
      {"format 2", Document(LinuxPackage(), "", R"("format": 2, "version": "1.2.0")"), kFormat},
      {"format as a string", Document(LinuxPackage(), "", R"("format": "1", "version": "1.2.0")"), kFormat},
      {"no format", Document(LinuxPackage(), "", R"("version": "1.2.0")"), kFormat},
      {"format 01", Document(LinuxPackage(), "", R"("format": 01, "version": "1.2.0")"), nullptr},
      {"version with a suffix", Document(LinuxPackage(), "", R"("format": 1, "version": "1.2.0-rc1")"), kVersion},
      {"empty version", Document(LinuxPackage(), "", R"("format": 1, "version": "")"), kVersion},
      {"version as a number", Document(LinuxPackage(), "", R"("format": 1, "version": 1.2)"), kVersion},
      {"no version", Document(LinuxPackage(), "", R"("format": 1)"), kVersion},
      {"package digest in upper case", Document(LinuxPackage("1000", upper)), kPackage},
      {"package digest of 63 digits", Document(LinuxPackage("1000", kDigest.substr(1))), kPackage},
      {"package size as a string", Document(LinuxPackage("\"1000\"")), kPackage},
      {"package size negative", Document(LinuxPackage("-1")), kPackage},
      {"package size of 20 digits", Document(LinuxPackage("10000000000000000000")), kPackage},
      {"package size of 19 digits", Document(LinuxPackage("9999999999999999999")), nullptr},
      {"package size read to its first non-digit", Document(LinuxPackage("1000.5")), nullptr},
      {"package without a name",
       Document(R"({"linux": {"name": "", "size": 1, "sha256": ")" + kDigest + "\"}}"), kPackage},
      {"packages not an object", Document("[]"), kNoPackage},
      {"no packages", Document(""), kNoPackage},
      {"file digest in upper case", Document(LinuxPackage(), LinuxFiles(R"({"path": "a", "size": 1, "sha256": ")" +
                                                                        upper + "\"}")),
       kFile},
      {"file without a size",
       Document(LinuxPackage(), LinuxFiles(R"({"path": "a", "sha256": ")" + kDigest + "\"}")), kFile},
      {"file with an empty path", Document(LinuxPackage(), LinuxFiles(File(""))), kFile},
      {"offset without packed", Document(LinuxPackage(), LinuxFiles(File("a", R"(, "offset": 0)"))), kOutside},
      {"packed without offset", Document(LinuxPackage(), LinuxFiles(File("a", R"(, "packed": 5)"))), kOutside},
      {"packed 0", Document(LinuxPackage(), LinuxFiles(File("a", R"(, "offset": 0, "packed": 0)"))), kOutside},
      {"offset as a string",
       Document(LinuxPackage(), LinuxFiles(File("a", R"(, "offset": "0", "packed": 5)"))), kOutside},
      {"range up to the package's end",
       Document(LinuxPackage(), LinuxFiles(File("a", R"(, "offset": 400, "packed": 600)"))), nullptr},
      {"range one byte past the end",
       Document(LinuxPackage(), LinuxFiles(File("a", R"(, "offset": 400, "packed": 601)"))), kOutside},
      {"offset past the end",
       Document(LinuxPackage(), LinuxFiles(File("a", R"(, "offset": 1001, "packed": 1)"))), kOutside},
      {"range that would wrap",
       Document(LinuxPackage(), LinuxFiles(File("a", R"(, "offset": 1, "packed": 9999999999999999999)"))), kOutside},
      {"system without a package: any range",
       Document(LinuxPackage(),
                R"({"windows": [)" + File("a", R"(, "offset": 9999999999999999999, "packed": 9999999999999999999)") +
                    "]}"),
       nullptr},
      {"no packages and a faulty file", Document("", LinuxFiles(File("a", R"(, "packed": 0)"))), kOutside},
      {"no packages and a file without digest",
       Document("", LinuxFiles(R"({"path": "a", "size": 1})")), kFile},
      {"no packages and good files", Document("", LinuxFiles(File("a"))), kNoPackage},
  };
  std::vector<std::string> texts;
  for (const Case& c : cases) texts.push_back(c.manifest);
  // The whole table is signed in one call, and signatures are matched to cases by index.
  const std::vector<std::string> signatures = writer_.Sign(texts);
  // The loop indexes signatures with the positions of cases, so a short result must end the test
  // here.
  ASSERT_EQ(signatures.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(testing::Message() << c.name << ": " << c.manifest);
    // Starts empty on purpose: in accepted cases the comparison with documentError at the end then
    // also shows that neither call wrote a text.
    std::string error;
    const std::optional<UpdateManifest> manifest = VerifyManifest(c.manifest, signatures[i], key_, &error);
    if (c.error == nullptr) {
      EXPECT_TRUE(manifest) << error;
    } else {
      EXPECT_FALSE(manifest);
      EXPECT_EQ(error, c.error);
    }
    // The reader behind the signature gives the same verdict.
    std::string documentError;
    // Reading without a signature must reach the same result and the same error text, so the
    // signature step adds no reading rules and hides none.
    EXPECT_EQ(ReadManifestDocument(c.manifest, &documentError).has_value(), manifest.has_value());
    EXPECT_EQ(documentError, error);
  }
}

// The updater writes every listed path below the installation folder; a path
// that could leave it fails the entry.
TEST(ManifestDocument, FilePathsStayInsideTheInstallation) {
  const struct {
    std::string path;
    bool accepted;
  } cases[] = {
      {"hv", true},
      {"data/stage/a.bin", true},
      {"..", false},
      {"../hv", false},
      {"data/../../hv", false},
      {"/etc/passwd", false},
      {"./hv", false},
      {"data/", false},
      {"c:hv", false},
      {"data\\u0000.bin", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    const std::optional<UpdateManifest> m =
        ReadManifestDocument(Document(LinuxPackage(), LinuxFiles(File(c.path))), &error);
    EXPECT_EQ(m.has_value(), c.accepted) << error;
    if (!c.accepted) {
      // The path rule has its own message, distinct from the one for an entry without size or
      // digest.
      EXPECT_EQ(error, "the update manifest lists a file with an unsafe path");
    }
  }
}

using test::ScopedEnv;

// A built-in text that does not decode to 32 bytes gives an empty string. The tests then expect an
// empty key from ReleaseKey as well, so they also hold in a build without a key.
std::string BuiltInKey() { return crypto::HexDecode(BuiltInReleaseKeyText(), 32).value_or(std::string()); }

const char kTestKeyHex[] = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";

TEST(ReleaseKey, TestKeyOnlyInTestMode) {
  // The optional is dereferenced unchecked, which relies on the constant being exactly 64
  // hexadecimal digits.
  const std::string testKey = *crypto::HexDecode(kTestKeyHex, 32);
  // If the two keys were equal, the checks below could not tell which one ReleaseKey had chosen.
  ASSERT_NE(testKey, BuiltInKey());
  {
    // The key variable alone has no effect: without the mode switch the built-in key is returned.
    ScopedEnv mode("HV_UPDATE_TEST", nullptr);
    ScopedEnv key("HV_UPDATE_TEST_PUBLIC_KEY", kTestKeyHex);
    EXPECT_EQ(ReleaseKey(), BuiltInKey());
  }
  // Only a run as root can check this half; the block is passed over for other users, and the
  // unprivileged half follows below.
  if (::geteuid() == 0) {
    // The super-user never takes the test switches.
    ScopedEnv mode("HV_UPDATE_TEST", "1");
    ScopedEnv key("HV_UPDATE_TEST_PUBLIC_KEY", kTestKeyHex);
    EXPECT_EQ(ReleaseKey(), BuiltInKey());
  }
  test::RunUnprivileged([&] {
    // The mode stays on for the whole function, while each inner scope sets its own key text and
    // drops it again.
    ScopedEnv mode("HV_UPDATE_TEST", "1");
    {
      ScopedEnv key("HV_UPDATE_TEST_PUBLIC_KEY", kTestKeyHex);
      EXPECT_EQ(ReleaseKey(), testKey);
    }
    {
      // White space around the key and upper-case digits are accepted, as they are for the
      // signature text.
      ScopedEnv key("HV_UPDATE_TEST_PUBLIC_KEY", " D75A980182B10AB7D54BFED3C964073A0EE172F3DAA62325AF021A68F707511A\n");
      EXPECT_EQ(ReleaseKey(), testKey);
    }
    // The three faulty keys have 62, 66 and 64 characters. The last one keeps the right length, so
    // it is refused for its "x" alone.
    const std::string tooShort = std::string(kTestKeyHex).substr(2);
    const std::string tooLong = std::string(kTestKeyHex) + "00";
    const std::string notHex = "x" + std::string(kTestKeyHex).substr(1);
    // The cast gives all elements of the list the type const char*; a bare nullptr would stop the
    // loop's type from being deduced. The strings are named variables so that their c_str()
    // pointers stay valid throughout the loop.
    for (const char* value : {tooShort.c_str(), tooLong.c_str(), notHex.c_str(), "", static_cast<const char*>(nullptr)}) {
      SCOPED_TRACE(value ? value : "(unset)");
      ScopedEnv key("HV_UPDATE_TEST_PUBLIC_KEY", value);
      // A faulty test key falls back to the built-in key and doesn't lead to an empty one.
      EXPECT_EQ(ReleaseKey(), BuiltInKey());
    }
  });
}

}  // namespace
}  // namespace hv::update

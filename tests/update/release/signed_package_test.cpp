// The signed manifest at the end of a release package. The trailer rules on
// trailers built here byte by byte; then whole packages that
// support/update/signed_package.py writes under a test key, read from disk
// and over HTTP with byte ranges from the test server on 127.0.0.1 (in test
// mode, which needs an unprivileged process: loopback over http and the test
// key are accepted only there). The server's log shows every request made.
#include "update/release/signed_package.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "support/common/scratch.h"
#include "support/common/unprivileged.h"
#include "support/net/http_test_server.h"
#include "support/update/signed_package.h"
#include "update/release/release.h"

namespace hv::update {
namespace {

// The top of the 64-bit range. Cases with offsets close to it show how the trailer rules treat
// sums that only just fit and sums that do not.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// The defaults form one valid trailer: a manifest of 300 bytes at 1000 ends at 1300, where the
// 64-byte signature starts. A case changes only what it is about. formatVersion and reserved are
// wider here than the 4 bytes they get in the trailer, so a value above 32 bits would be cut when
// written.
struct TrailerFields {
  std::string magic = "HVSIGND1";
  std::uint64_t formatVersion = 1;
  std::uint64_t reserved = 0;
  std::uint64_t manifestOffset = 1000;
  std::uint64_t manifestLength = 300;
  std::uint64_t signatureOffset = 1300;
  std::uint64_t signatureLength = 64;
};

// Appends the lowest `bytes` bytes of value, lowest first: 300 in 8 bytes becomes 2c 01 and six
// zero bytes. Higher bytes are dropped without notice. bytes must not exceed 8, since a shift by
// 64 or more is undefined for a 64-bit value.
void PutLittleEndian(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// Lays the fields out in the order the reader expects: 8 bytes of magic, two numbers of 4 bytes
// and four of 8, 48 bytes in all. The magic is not padded or cut, so a case must give it exactly 8
// characters or every later field moves.
std::string TrailerBytes(const TrailerFields& f) {
  std::string out = f.magic;
  PutLittleEndian(out, f.formatVersion, 4);
  PutLittleEndian(out, f.reserved, 4);
  PutLittleEndian(out, f.manifestOffset, 8);
  PutLittleEndian(out, f.manifestLength, 8);
  PutLittleEndian(out, f.signatureOffset, 8);
  PutLittleEndian(out, f.signatureLength, 8);
  return out;
}

TEST(ReadManifestTrailer, Rules) {
  // Content, manifest, then 112 bytes for the signature (64) and the trailer (48). The parts must
  // fill the file exactly, which gives 1412 here.
  const std::uint64_t total = 1000 + 300 + 112;
  struct Case {
    const char* name;
    TrailerFields fields;
    std::uint64_t total;
    bool valid;
  };
  // Starts from fresh defaults each time, so a change made for one case never carries over to the
  // next.
  auto with = [](auto change) {
    TrailerFields f;
    change(f);
    return f;
  };
  // The largest manifest length accepted. The two cases around it also move the signature offset
  // and the total along with the length, so that the parts still add up and only the length limit
  // decides: 16777216 passes and 16777217 fails.
  const std::uint64_t mib16 = 16777216;
  const Case cases[] = {
      {"as written", {}, total, true},
      {"magic's last byte", with([](TrailerFields& f) { f.magic = "HVSIGND2"; }), total, false},
      {"magic in lower case", with([](TrailerFields& f) { f.magic = "hvsignd1"; }), total, false},
      {"format version 2", with([](TrailerFields& f) { f.formatVersion = 2; }), total, false},
      {"format version 0", with([](TrailerFields& f) { f.formatVersion = 0; }), total, false},
      {"reserved 1", with([](TrailerFields& f) { f.reserved = 1; }), total, false},
      {"reserved high bit", with([](TrailerFields& f) { f.reserved = 0x80000000u; }), total, false},
      {"signature length 128", with([](TrailerFields& f) { f.signatureLength = 128; }), total, false},
      {"signature length 63", with([](TrailerFields& f) { f.signatureLength = 63; }), total, false},
      {"manifest length 0", with([](TrailerFields& f) { f.manifestLength = 0; f.signatureOffset = 1000; }),
       total - 300, false},
      {"manifest length 16 MiB",
       with([&](TrailerFields& f) { f.manifestLength = mib16; f.signatureOffset = 1000 + mib16; }),
       1000 + mib16 + 112, true},
      {"manifest length 16 MiB + 1",
       with([&](TrailerFields& f) { f.manifestLength = mib16 + 1; f.signatureOffset = 1000 + mib16 + 1; }),
       1000 + mib16 + 113, false},
      {"manifest at the start", with([](TrailerFields& f) { f.manifestOffset = 0; f.signatureOffset = 300; }),
       300 + 112, true},
      {"a byte after the trailer", {}, total + 1, false},
      {"a byte short", {}, total - 1, false},
      {"signature offset one off", with([](TrailerFields& f) { f.signatureOffset = 1301; }), total + 1, false},
      {"manifest offset past the end", with([](TrailerFields& f) { f.manifestOffset = total + 1; }), total, false},
      {"length past the end", with([](TrailerFields& f) { f.manifestLength = 500; }), total, false},
      // Sums that would wrap in 64 bits.
      {"offset near 2^64",
       with([](TrailerFields& f) { f.manifestOffset = kMax - 100; f.signatureOffset = 200 - 101; }), total, false},
      {"everything at the top",
       with([](TrailerFields& f) {
         // A valid trailer at the very top: kMax - 412 plus 300 is kMax - 112, the signature
         // offset, and 64 and 48 more end at kMax, the stated total. No sum wraps, so large
         // offsets alone are no reason to refuse.
         f.manifestOffset = kMax - 412;
         f.signatureOffset = kMax - 112;
       }),
       kMax, true},
      {"size below 48", {}, 47, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the 48 trailer bytes and a stated total go in. No file of that size has to exist, which
    // is what makes totals up to kMax testable.
    const std::optional<ManifestTrailer> t = ReadManifestTrailer(TrailerBytes(c.fields), c.total);
    // A wrong verdict ends the whole test here, so the cases after it are not run. The trace names
    // the case that failed.
    ASSERT_EQ(t.has_value(), c.valid);
    if (t) {
      // Version and signature length are compared with fixed numbers because no other value is
      // accepted. The offsets and the manifest length must come back as the case wrote them.
      EXPECT_EQ(t->formatVersion, 1u);
      EXPECT_EQ(t->manifestOffset, c.fields.manifestOffset);
      EXPECT_EQ(t->manifestLength, c.fields.manifestLength);
      EXPECT_EQ(t->signatureOffset, c.fields.signatureOffset);
      EXPECT_EQ(t->signatureLength, 64u);
    }
  }
  // The trailer text itself must be 48 bytes. Here 47 and 49 bytes are refused although the total
  // is right, so neither a cut start nor an extra end is tolerated.
  EXPECT_FALSE(ReadManifestTrailer(TrailerBytes({}).substr(1), total));
  EXPECT_FALSE(ReadManifestTrailer(TrailerBytes({}) + "x", total));
}

// One package case: the release that points at it and the verdict.
struct Case {
  std::string name;
  std::string file;               // in the writer's folder and served as /_/part/<file>
  std::string version = "1.2.0";  // the release's version
  std::int64_t sizeChange = 0;    // added to the file's size for the release's packageSize
  std::string error;              // empty: the manifest is read
  int requests = 2;               // range reads made over HTTP
};

// Holds a folder with signed packages and a server that offers copies of them. A test writes its
// packages first, then calls the readers inside InTestMode, and at the end compares the server's
// list of requests with the one it expects.
class SignedPackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ClearProxyEnvironment();
    // A fatal failure in SetUp keeps googletest from running the test body, so no test goes on
    // without a server or a key.
    ASSERT_TRUE(server_.started()) << server_.error();
    keyHex_ = writer_.PublicKeyHex();
    // The public key is 32 bytes, hence 64 hex digits. Any other length means that the writer
    // produced no usable key.
    ASSERT_EQ(keyHex_.size(), 64u) << "python3-cryptography made no test key";
  }

  // A manifest for this system's package as the release query names it.
  static std::string Manifest(const std::string& version = "1.2.0", const std::string& size = "@SIZE@",
                              std::string name = "", const std::string& system = std::string(PlatformName()),
                              bool withFile = true) {
    // The package name depends on the platform, so it is looked up here when the caller gives
    // none. A caller passes a name only to get a manifest that does not fit this system.
    if (name.empty()) name = std::string(PackageAssetName(PlatformName()));
    // One file of 10 bytes at offset 0, which lies within the 1000 bytes of content a package has
    // by default. A package without content has no room for it and must be made with withFile
    // false.
    const std::string file = R"({"path": "bin/hv", "size": 10, "sha256": "@SHA256@", "offset": 0, "packed": 10})";
    // The size is put in without quotes since it has to end up as a JSON number. @SIZE@ and
    // @SHA256@ are filled in when the package is written: good.bin reads back with the size 1000.
    // The system is the key in both packages and files, so naming another system leaves this one
    // with neither.
    return R"({"format": 1, "version": ")" + version + R"(", "packages": {")" + system + R"(": {"name": ")" + name +
           R"(", "size": )" + size + R"(, "sha256": "@SHA256@"}}, "files": {")" + system + R"(": [)" +
           (withFile ? file : "") + "]}}";
  }

  // Writes the packages to the writer's folder and to the server's files.
  void WritePackages(const std::vector<test::PackageLayout>& layouts) {
    // Must succeed before the copies are made. The files in dir_ serve the reader from disk and
    // the copies serve the HTTP reader, so both see the same bytes.
    ASSERT_TRUE(writer_.WritePackages(layouts));
    for (const test::PackageLayout& layout : layouts) {
      // copy_file throws when the target exists, so a package name can be used only once in a
      // test.
      std::filesystem::copy_file(dir_ / layout.name, server_.FilesFolder() / layout.name);
    }
  }

  // The size of the whole file with manifest, signature and trailer, which is what a release
  // states as packageSize. The manifest's own package size counts the content only. Throws when
  // the file does not exist.
  std::uint64_t FileSize(const std::string& name) { return std::filesystem::file_size(dir_ / name); }

  // Sets just the address, the size and the version. The size is taken as given, so that a test
  // can state one that does not match the file.
  Release ReleaseFor(const std::string& url, std::uint64_t size, const std::string& version = "1.2.0") {
    Release release;
    release.version = version;
    release.packageUrl = url;
    release.packageSize = size;
    return release;
  }

  // Runs `check` unprivileged, in test mode with the test key.
  void InTestMode(const std::function<void()>& check) {
    const std::string key = keyHex_;
    test::RunUnprivileged(
        [&] {
          ::setenv("HV_UPDATE_TEST", "1", 1);
          ::setenv("HV_UPDATE_TEST_PUBLIC_KEY", key.c_str(), 1);
          // Runs only after both variables are set, because the readers take the test key from the
          // environment and accept it in test mode alone.
          check();
        },
        {dir_.path()});
  }

  // Must stay above writer_, whose initializer already uses the folder's path. Members are built
  // in the order they are declared and destroyed in reverse, so the folder also outlasts the
  // writer.
  test::ScratchDir dir_;
  test::SignedPackageWriter writer_{dir_.path()};
  test::HttpTestServer server_;
  // The writer's public key, filled in by SetUp. The readers need it to accept what writer_
  // signed.
  std::string keyHex_;
};

// Reads each package over HTTP and, where the release states the true size, from disk too, and
// wants the same verdict and the same error text from both. The ranges requested are compared
// afterwards in one list, so the order of the cases is also the order of the expected requests.
TEST_F(SignedPackageTest, PackagesFromDiskAndOverHttp) {
  test::ScratchDir otherKeyDir;
  test::SignedPackageWriter otherKey(otherKeyDir.path());
  // A second writer in a folder of its own has a key of its own. Its package is in order apart
  // from that key, so only the signature check can refuse it.
  ASSERT_TRUE(otherKey.WritePackages({{.name = "other-key.bin", .manifest = Manifest()}}));
  ASSERT_NE(otherKey.PublicKeyHex(), keyHex_);
  // Copied by hand to both places, since WritePackages would sign it with this fixture's key and
  // take away the point of the case.
  std::filesystem::copy_file(otherKeyDir / "other-key.bin", dir_ / "other-key.bin");
  std::filesystem::copy_file(otherKeyDir / "other-key.bin", server_.FilesFolder() / "other-key.bin");

  // The packages with trailerChanges keep a good manifest and alter one trailer field, so the
  // refusal has to come from the trailer. size-off.bin and size-under.bin state 1001 and 999 for
  // the 1000 bytes of content in front of the manifest, so the size has to match exactly in both
  // directions.
  WritePackages({
      {.name = "good.bin", .manifest = Manifest()},
      {.name = "empty-content.bin",
       .manifest = Manifest("1.2.0", "@SIZE@", "", std::string(PlatformName()), false),
       .contentSize = 0},
      {.name = "v-manifest.bin", .manifest = Manifest("V1.2.0")},
      {.name = "magic.bin", .manifest = Manifest(), .trailerChanges = "magic=HVSIGND2"},
      {.name = "format2.bin", .manifest = Manifest(), .trailerChanges = "formatVersion=2"},
      {.name = "reserved.bin", .manifest = Manifest(), .trailerChanges = "reserved=1"},
      {.name = "siglen.bin", .manifest = Manifest(), .trailerChanges = "signatureLength=128"},
      {.name = "len0.bin", .manifest = Manifest(), .trailerChanges = "manifestLength=0"},
      {.name = "len-big.bin", .manifest = Manifest(), .trailerChanges = "manifestLength=16777217"},
      {.name = "appended.bin", .manifest = Manifest(), .append = 1},
      {.name = "wrong-name.bin", .manifest = Manifest("1.2.0", "@SIZE@", "HalvanePC.other")},
      {.name = "other-system.bin", .manifest = Manifest("1.2.0", "@SIZE@", "", "other-system")},
      {.name = "size-off.bin", .manifest = Manifest("1.2.0", "1001")},
      {.name = "size-under.bin", .manifest = Manifest("1.2.0", "999")},
      {.name = "bad-format.bin", .manifest = R"({"format": 2, "version": "1.2.0"})"},
  });

  // The same text covers every trailer fault. It does not tell which rule was broken, so the case
  // name is what leads to the field.
  const char* kNoManifest = "the package carries no signed update manifest";
  // A refused trailer ends the read after one request, while faults in signature, document,
  // version or package need the second one. Versions are compared without a leading v or V, and
  // messages leave it out as well. The rest must match as text: 1.2 is refused for 1.2.0, although
  // CompareVersions treats a missing number as 0.
  const std::vector<Case> cases = {
      {.name = "good", .file = "good.bin"},
      {.name = "no content in front", .file = "empty-content.bin"},
      {.name = "release tagged with v", .file = "good.bin", .version = "v1.2.0"},
      {.name = "manifest with V", .file = "v-manifest.bin"},
      {.name = "release 1.2", .file = "good.bin", .version = "1.2",
       .error = "the update manifest is for version 1.2.0, not 1.2"},
      {.name = "release v1.3.0", .file = "v-manifest.bin", .version = "v1.3.0",
       .error = "the update manifest is for version 1.2.0, not 1.3.0"},
      {.name = "magic", .file = "magic.bin", .error = kNoManifest, .requests = 1},
      {.name = "format version 2", .file = "format2.bin", .error = kNoManifest, .requests = 1},
      {.name = "reserved 1", .file = "reserved.bin", .error = kNoManifest, .requests = 1},
      {.name = "signature length 128", .file = "siglen.bin", .error = kNoManifest, .requests = 1},
      {.name = "manifest length 0", .file = "len0.bin", .error = kNoManifest, .requests = 1},
      {.name = "manifest length 16 MiB + 1", .file = "len-big.bin", .error = kNoManifest, .requests = 1},
      {.name = "a byte after the trailer", .file = "appended.bin", .error = kNoManifest, .requests = 1},
      {.name = "another package name", .file = "wrong-name.bin",
       .error = "the update manifest has no package for this system"},
      {.name = "another system's package", .file = "other-system.bin",
       .error = "the update manifest has no package for this system"},
      {.name = "package size one byte over", .file = "size-off.bin",
       .error = "the update manifest names another package than the one it is in"},
      {.name = "package size one byte under", .file = "size-under.bin",
       .error = "the update manifest names another package than the one it is in"},
      {.name = "signed with another key", .file = "other-key.bin",
       .error = "the update manifest's signature is not valid"},
      {.name = "document fault", .file = "bad-format.bin", .error = "the update manifest has an unknown format"},
      // The release states a wrong size: the bytes read are no trailer.
      {.name = "release size one byte short", .file = "good.bin", .sizeChange = -1, .error = kNoManifest,
       .requests = 1},
      {.name = "release size one byte long", .file = "good.bin", .sizeChange = 1, .error = kNoManifest,
       .requests = 1},
      {.name = "release size far beyond", .file = "good.bin", .sizeChange = 100000,
       .error = "could not read the end of good.bin: HTTP 416 from 127.0.0.1", .requests = 1},
  };

  // One request as the server should have logged it: the path, and the Range header that came with
  // it.
  struct Expected {
    std::string target;
    std::string range;
  };
  std::vector<Expected> expected;
  for (const Case& c : cases) {
    // sizeChange is converted to unsigned for the sum, so -1 works by wrapping around and gives
    // one byte less than the file has.
    const std::uint64_t size = FileSize(c.file) + c.sizeChange;
    // The first read asks for the last 48 bytes. Both ends of an HTTP range are included, so a
    // file of 1412 bytes gives bytes=1364-1411.
    expected.push_back({"/_/part/" + c.file, "bytes=" + std::to_string(size - 48) + "-" + std::to_string(size - 1)});
    if (c.requests == 2) {
      // The second read starts where the content ends and stops just before the trailer. For 1412
      // bytes with 1000 of content that is bytes=1000-1363, which is 300 bytes of manifest and 64
      // of signature in one request.
      const std::uint64_t content = c.file == "empty-content.bin" ? 0 : 1000;
      expected.push_back({"/_/part/" + c.file, "bytes=" + std::to_string(content) + "-" + std::to_string(size - 49)});
    }
  }

  InTestMode([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const Release release =
          ReleaseFor(server_.HttpUrl("/_/part/" + c.file), FileSize(c.file) + c.sizeChange, c.version);
      std::string error;
      // Starts as true so that the check below proves the call itself sets it to false, on
      // failures as well as on success.
      bool rangeIgnored = true;
      const std::optional<UpdateManifest> fetched = FetchSignedManifest(release, &error, &rangeIgnored);
      EXPECT_FALSE(rangeIgnored);
      const bool noContent = c.file == "empty-content.bin";
      if (c.error.empty()) {
        EXPECT_TRUE(fetched) << error;
        if (fetched) {
          // The size in the manifest is that of the content alone, so it is 1000, or 0 for the
          // package without content, however long the manifest behind it is.
          EXPECT_EQ(fetched->packages.at(std::string(PlatformName())).size, noContent ? 0u : 1000u);
          const std::vector<FileEntry>& files = fetched->files.at(std::string(PlatformName()));
          EXPECT_EQ(files.size(), noContent ? 0u : 1u);
          if (!files.empty()) {
            EXPECT_EQ(files[0].path, "bin/hv");
          }
        }
      } else {
        EXPECT_FALSE(fetched);
        EXPECT_EQ(error, c.error);
      }
      // The same package on disk; the release's stated size plays no part there.
      if (c.sizeChange == 0) {
        // Only with the true size can the two readers be compared. The reader from disk would
        // accept good.bin even where the release is one byte off, and the verdicts would differ.
        std::string fileError;
        const std::optional<UpdateManifest> read = ReadSignedManifestFile(release, dir_ / c.file, &fileError);
        // Compared with the HTTP result rather than with the case, which already had to match it
        // above. On success both error texts stay empty, so comparing them holds there too.
        EXPECT_EQ(read.has_value(), fetched.has_value());
        EXPECT_EQ(fileError, error);
        if (read && fetched) {
          EXPECT_EQ(read->version, fetched->version);
          EXPECT_EQ(read->packages.at(std::string(PlatformName())).sha256,
                    fetched->packages.at(std::string(PlatformName())).sha256);
        }
      }
    }
  });

  const std::vector<test::ServedRequest> served = server_.Requests();
  // The lengths must agree before the loop uses one index for both lists. Reads from disk leave no
  // entry, so any surplus here is a request the HTTP reader should not have made.
  ASSERT_EQ(served.size(), expected.size());
  for (std::size_t i = 0; i < served.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(served[i].target, expected[i].target);
    EXPECT_EQ(served[i].range, expected[i].range);
  }
}

// Answers that are valid HTTP but not what was asked for, and releases for which nothing should be
// asked. Each must end with its own error text, and rangeIgnored may be true only for the host
// that sends whole files.
TEST_F(SignedPackageTest, HostsThatMisbehave) {
  WritePackages({{.name = "good.bin", .manifest = Manifest()}});
  const std::uint64_t size = FileSize("good.bin");
  // Every first read in this test asks for this range, whatever address it goes to. A redirect
  // must pass it on unchanged.
  const std::string trailerRange = "bytes=" + std::to_string(size - 48) + "-" + std::to_string(size - 1);
  const std::string blocksRange = "bytes=1000-" + std::to_string(size - 49);
  // Another loopback address with nothing listening on the port. Were the redirect followed, the
  // error would tell of a failed connection; the refusal expected below shows that the address was
  // judged before any connection.
  const std::string outside = "http://127.0.0.2:" + std::to_string(test::ClosedPort()) + "/_/part/good.bin";

  InTestMode([&] {
    std::string error = "untouched";
    bool rangeIgnored = true;
    // No package: no request at all.
    EXPECT_FALSE(FetchSignedManifest(ReleaseFor(server_.HttpUrl("/_/part/good.bin"), 47), &error, &rangeIgnored));
    // A stated size of 47 cannot even hold the trailer, so it is treated like a release without a
    // package.
    EXPECT_EQ(error, "the release has no package for this system");
    EXPECT_FALSE(rangeIgnored);
    error.clear();
    EXPECT_FALSE(FetchSignedManifest(ReleaseFor("", size), &error));
    EXPECT_EQ(error, "the release has no package for this system");

    // The plain file route answers every range with the whole file.
    EXPECT_FALSE(FetchSignedManifest(ReleaseFor(server_.HttpUrl("/good.bin"), size), &error, &rangeIgnored));
    EXPECT_EQ(error, "could not read the end of good.bin: 127.0.0.1 does not serve parts of a file");
    // This flag lets a caller tell a host that cannot serve ranges from a package that is bad. The
    // error text alone would have to be parsed for that.
    EXPECT_TRUE(rangeIgnored);

    // More bytes than the range asked.
    EXPECT_FALSE(
        FetchSignedManifest(ReleaseFor(server_.HttpUrl("/_/part/good.bin?extra=16"), size), &error, &rangeIgnored));
    // The name in the message is what follows the last slash of the address, query included. A
    // host that honours the range but sends too much does not count as one that ignores it.
    EXPECT_EQ(error, "could not read the end of good.bin?extra=16: the file is larger than expected");
    EXPECT_FALSE(rangeIgnored);

    // A redirect to a host that is no package host.
    EXPECT_FALSE(FetchSignedManifest(ReleaseFor(server_.HttpUrl("/_/redirect?status=302&to=" + outside), size),
                                     &error));
    // The message gives only scheme and host of the refused address, without port and path.
    EXPECT_EQ(error, "could not read the end of good.bin: refused address http://127.0.0.2");

    // An accepted redirect: the second read goes to where it led.
    error = "untouched";
    const std::optional<UpdateManifest> redirected = FetchSignedManifest(
        ReleaseFor(server_.HttpUrl("/_/redirect?status=302&to=/_/part/good.bin"), size), &error, &rangeIgnored);
    EXPECT_TRUE(redirected) << error;
    // A successful call leaves the caller's error text alone, so the text must not be used to tell
    // success from failure.
    EXPECT_EQ(error, "untouched");
    EXPECT_FALSE(rangeIgnored);
  });

  const std::vector<test::ServedRequest> served = server_.Requests();
  // The two calls without a package have no entry. The refused redirect has one, at the address
  // that sent it. The accepted one has three: the redirect, its target with the same range, and
  // then the second read, which goes straight to the target and does not ask the redirect again.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"/good.bin", trailerRange},
      {"/_/part/good.bin?extra=16", trailerRange},
      {"/_/redirect?status=302&to=" + outside, trailerRange},
      {"/_/redirect?status=302&to=/_/part/good.bin", trailerRange},
      {"/_/part/good.bin", trailerRange},
      {"/_/part/good.bin", blocksRange},
  };
  ASSERT_EQ(served.size(), expected.size());
  for (std::size_t i = 0; i < served.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(served[i].target, expected[i].first);
    EXPECT_EQ(served[i].range, expected[i].second);
  }
}

// The caller's cancel reaches both reads: one that waits on a host that keeps
// silent ends at once instead of by its time-out, and a cancel before the
// first read leaves both unmade. The cancel counts its questions, never time;
// it is asked about once a second while the host is silent.
TEST_F(SignedPackageTest, ACancelEndsTheReads) {
  WritePackages({{.name = "good.bin", .manifest = Manifest()}});
  // The silent host gets a plausible size too, as a size below 48 would end the call before any
  // request and the cancel would never be asked.
  const std::uint64_t size = FileSize("good.bin");
  struct Case {
    const char* name;
    std::string target;
    // The count goes up before it is compared, so 4 means that the fifth question is the first to
    // get a yes, and 0 means that the very first one does.
    int answersNo;  // questions the cancel answers with no before it says yes
    std::string error;
  };
  const std::vector<Case> cases = {
      {"silent host", "/_/stall", 4, "could not read the end of stall: cancelled"},
      {"before the first read", "/_/part/good.bin", 0, "could not read the end of good.bin: cancelled"},
  };
  InTestMode([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      int asked = 0;
      const auto cancelled = [&] { return ++asked > c.answersNo; };
      std::string error;
      // The flag for ignored ranges is passed as null, which is allowed when the caller has no use
      // for it.
      EXPECT_FALSE(FetchSignedManifest(ReleaseFor(server_.HttpUrl(c.target), size), &error, nullptr, cancelled));
      EXPECT_EQ(error, c.error);
    }
  });
  // Nothing reached the package's own address.
  for (const test::ServedRequest& served : server_.Requests()) EXPECT_NE(served.target, "/_/part/good.bin");
}

// Whatever is wrong with the path, be it a short, empty or missing file or a folder, the reader
// returns nothing with one common message and does not throw.
TEST_F(SignedPackageTest, FilesWithoutAManifest) {
  // One byte less than a trailer, the longest file that cannot hold one.
  test::WriteFileText(dir_ / "short.bin", std::string(47, 'x'));
  test::WriteFileText(dir_ / "empty.bin", "");
  WritePackages({{.name = "good.bin", .manifest = Manifest()}});
  // Only the trailer of a good package, without what it points at.
  const std::string good = test::ReadFileText(dir_ / "good.bin");
  // These 48 bytes are a well-formed trailer, but its offsets describe the full package. In a file
  // of 48 bytes they point past the end, so the sums no longer fit the size.
  test::WriteFileText(dir_ / "trailer-only.bin", good.substr(good.size() - 48));
  std::filesystem::create_directory(dir_ / "folder.bin");

  InTestMode([&] {
    // Address and size are of no use to the reader from disk. The version still counts: it is
    // 1.2.0 by default, as in good.bin, or the last read below would fail.
    const Release release = ReleaseFor("", 0);
    for (const char* name : {"short.bin", "empty.bin", "missing.bin", "trailer-only.bin", "folder.bin"}) {
      SCOPED_TRACE(name);
      std::string error;
      EXPECT_FALSE(ReadSignedManifestFile(release, dir_ / name, &error));
      EXPECT_EQ(error, "the package carries no signed update manifest");
    }
    // The on-disk reader does not care what the release says of its address or size.
    std::string error;
    EXPECT_TRUE(ReadSignedManifestFile(release, dir_ / "good.bin", &error)) << error;
  });
}

// Outside test mode the test key is not taken, so the test package fails on
// the key the build carries (none, or the project's own).
TEST_F(SignedPackageTest, TestKeyIgnoredOutsideTestMode) {
  // This test does not go through InTestMode. It sets the key variable but not the one that turns
  // test mode on, to show that the key alone has no effect.
  WritePackages({{.name = "good.bin", .manifest = Manifest()}});
  ::unsetenv("HV_UPDATE_TEST");
  ::setenv("HV_UPDATE_TEST_PUBLIC_KEY", keyHex_.c_str(), 1);
  std::string error;
  EXPECT_FALSE(ReadSignedManifestFile(ReleaseFor("", 0), dir_ / "good.bin", &error));
  // Which of the two texts appears depends on whether the build carries a release key, so both are
  // accepted.
  EXPECT_TRUE(error == "no release key" || error == "the update manifest's signature is not valid") << error;
  ::unsetenv("HV_UPDATE_TEST_PUBLIC_KEY");
}

}  // namespace
}  // namespace hv::update

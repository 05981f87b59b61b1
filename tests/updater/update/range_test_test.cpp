/*
 * Checks the range test of the updater in two parts: ParseRangeIndex, which turns lines of "offset
 * packed size sha256 path" into entries, and RangeTest, which reads such an index from a file,
 * fetches the entries and returns a one-line report or throws. The fixture builds a package of
 * three adjacent streams, puts it on a local server and writes the matching index, so the expected
 * requests and byte counts are known exactly. The hooks and progress counters are globals, and the
 * fixture clears the cancel and progress hooks around each run.
 */
#include "updater/update/range_test.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/common/scratch.h"
#include "support/net/http_test_server.h"
#include "support/updater/range_package.h"
#include "support/updater/setup_payload.h"
#include "updater/entry/setup_hooks.h"
#include "updater/update/file_hash.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

// As long as a SHA-256 digest in hex. The parser tests only carry it through and compare it with
// no file.
const std::string kDigest(64, 'a');

FileHashFunction Hash() {
  return [](const fs::path& file) { return HashWholeFile(file); };
}

TEST(RangeIndex, LinesBecomeEntries) {
  // The path is the rest of the line after the fourth blank, so it may contain blanks itself, as
  // the second line shows.
  const std::string lf = "4096 100 120 " + kDigest + " shaders/a.spv\n7 2 3 " + kDigest + " docs/read me.txt\n";
  std::string crlf = lf;
  // Inserting the CR moves the LF to at + 1, so the search goes on at at + 2. Starting again at
  // the same place would find the same LF without end.
  for (std::size_t at = 0; (at = crlf.find('\n', at)) != std::string::npos; at += 2) crlf.insert(at, "\r");
  const std::vector<update::FileEntry> a = ParseRangeIndex(lf);
  const std::vector<update::FileEntry> b = ParseRangeIndex(crlf);
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(a[i].path, b[i].path);
    EXPECT_EQ(a[i].offset, b[i].offset);
    EXPECT_EQ(a[i].packed, b[i].packed);
    EXPECT_EQ(a[i].size, b[i].size);
    EXPECT_EQ(a[i].sha256, b[i].sha256);
  }
  EXPECT_EQ(a[0].offset, 4096u);
  EXPECT_EQ(a[0].packed, 100u);
  EXPECT_EQ(a[0].size, 120u);
  EXPECT_EQ(a[0].sha256, kDigest);
  EXPECT_EQ(a[1].path, "docs/read me.txt");

  // Two blanks: an empty field; a number reads up to its first non-digit.
  const std::vector<update::FileEntry> c = ParseRangeIndex("  9 " + kDigest + " x\n12z 5  " + kDigest + " y");
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].path, "y");
  EXPECT_EQ(c[0].offset, 12u);
  EXPECT_EQ(c[0].size, 0u);
  // A number too large for 64 bits stops at the maximum instead of wrapping round. The digest "d"
  // shows that the parser does not check the digest's length.
  EXPECT_EQ(ParseRangeIndex("1 99999999999999999999999 1 d p")[0].packed, UINT64_MAX);

  // packed 0, no path, a tab instead of a blank, blank lines: skipped.
  EXPECT_TRUE(ParseRangeIndex("1 0 3 " + kDigest + " p\n1 2 3 " + kDigest + "\n1 2 3 4\n\n\r\n1\t2 3 4 p").empty());
}

TEST(RangeIndex, AnIndexWithoutFilesFails) {
  test::ScratchDir dir;
  // The lines have a packed size of 0, no text and too few fields, so none of them yields an
  // entry. An index file that does not exist ends in the same error.
  test::WriteFileText(dir / "index.txt", "1 0 3 " + kDigest + " p\n\n5 6\n");
  for (const fs::path& index : {dir / "index.txt", dir / "missing.txt"}) {
    try {
      RangeTest("http://127.0.0.1:9/x", index, dir / "out", Hash());
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "no files in the index");
    }
  }
}

class RangeTestRun : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.started()) << server_.error();
    test::ClearProxyEnvironment();
    CancelHook = nullptr;
    ProgressHook = nullptr;
    // Stored streams of 89, 189 and 289 bytes: 100, 200 and 300 packed.
    std::vector<test::PayloadFile> files;
    for (const std::size_t size : {89, 189, 289}) {
      files.push_back({.name = "f" + std::to_string(size), .data = std::string(size, 'q'), .level = 0});
    }
    fs::create_directories(dir_ / "payload");
    const std::optional<test::WrittenPayload> payload = test::WriteSetupPayload(dir_ / "payload", files);
    ASSERT_TRUE(payload.has_value());
    // Built by hand by cutting each stream out of the written payload. The offset 0 is
    // provisional; LayOut returns entries with their real places.
    test::RangeStreams streams;
    for (std::size_t i = 0; i < 3; ++i) {
      const test::PayloadPlace& place = payload->places[i];
      streams.streams.push_back(payload->bytes.substr(place.data, place.packed));
      streams.entries.push_back({place.name, place.size, place.sha256, 0, place.packed});
      streams.contents[place.name] = files[i].data;
    }
    // The offsets below and the byte counts in the report rest on these lengths: a stored stream
    // is 11 bytes longer than its data, as in 89 + 11 = 100.
    ASSERT_EQ(streams.streams[0].size(), 100u);
    ASSERT_EQ(streams.streams[2].size(), 300u);
    // 1000 + 100 = 1100 and 1100 + 200 = 1300, so the streams touch and form one run that ends
    // before 1600.
    package_ = test::LayOut(streams, {1000, 1100, 1300});
    test::WriteFileText(server_.FilesFolder() / "pkg.bin", package_.bytes);
    std::string index;
    for (const update::FileEntry& e : package_.entries) {
      index += std::to_string(e.offset) + " " + std::to_string(e.packed) + " " + std::to_string(e.size) + " " +
               e.sha256 + " " + e.path + "\r\n";
    }
    test::WriteFileText(dir_ / "index.txt", index);
  }
  void TearDown() override {
    CancelHook = nullptr;
    ProgressHook = nullptr;
  }

  test::ScratchDir dir_;
  test::HttpTestServer server_;
  test::RangePackage package_;
};

TEST_F(RangeTestRun, ReportsRequestsAndBytes) {
  test::InTestMode([&] {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
    ProgressHook = [&](std::uint64_t done, std::uint64_t total) { reports.emplace_back(done, total); };
    // A leftover value from earlier work. The first report must show 0, so RangeTest has to reset
    // the counter before it reports.
    ProgressDone = 7;
    const std::string report = RangeTest(server_.HttpUrl("/_/part/pkg.bin"), dir_ / "index.txt", dir_ / "out", Hash());
    EXPECT_EQ(report, "PASS 3 files checked against their SHA-256; 1 requests, 600 bytes for 600 packed bytes");
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front(), std::make_pair(std::uint64_t{0}, std::uint64_t{1}));
    // The starting report comes once only; a second one would mean that progress was reset twice
    // or reported without having moved.
    EXPECT_EQ(std::count(reports.begin(), reports.end(), reports.front()), 1);
    EXPECT_EQ(ProgressTotal.load(), 1u);
    EXPECT_EQ(test::ReadFileText(dir_ / "out/f189"), std::string(189, 'q'));
  }, {dir_.path()});
  ASSERT_EQ(server_.Requests().size(), 1u);
  // 600 bytes from 1000 on, with an inclusive end: the three streams in one request.
  EXPECT_EQ(server_.Requests()[0].range, "bytes=1000-1599");
}

TEST_F(RangeTestRun, AServerIgnoringRangeFails) {
  server_.SetPartFault(test::PartFault::kIgnoreRange, true);
  test::InTestMode([&] {
    try {
      RangeTest(server_.HttpUrl("/_/part/pkg.bin"), dir_ / "index.txt", dir_ / "out", Hash());
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      // FetchRanges reports this case through its ignoredRange flag; RangeTest makes it an error.
      EXPECT_STREQ(e.what(), "the server ignored Range");
    }
  }, {dir_.path()});
}

TEST_F(RangeTestRun, CancelFromAnotherThread) {
  test::InTestMode([&] {
    std::atomic<bool> cancel{false};
    CancelHook = [&] { return cancel.load(); };
    std::thread canceller([&] { cancel.store(true); });
    try {
      // No failure is recorded after this call, because a run that finishes before the cancel is
      // seen is a valid outcome.
      RangeTest(server_.HttpUrl("/_/part/pkg.bin"), dir_ / "index.txt", dir_ / "out", Hash());
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Installation cancelled.");
    }
    // Joined before cancel goes out of scope, since the thread writes to it.
    canceller.join();
    CancelHook = nullptr;
  }, {dir_.path()});
}

}  // namespace
}  // namespace hv::setup

/*
 * Plans byte ranges for entries of a package, fetches them from a local HTTP server and checks
 * three records against each other: the counters in RangeFetch, the files in the output folder and
 * the Range headers the server logged. PlanRanges turns entries into runs, and a run stands for
 * one request unless a fault forces a repeat. A test writes the package into the server's folder,
 * may set a fault, calls FetchRanges in test mode and then reads the request log. The hooks for
 * cancel, progress and log are globals shared with the updater, so the fixture clears them before
 * and after a test.
 */
#include "updater/update/range_fetch.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/common/peak_memory.h"
#include "support/common/scratch.h"
#include "support/common/unprivileged.h"
#include "support/net/http_test_server.h"
#include "support/updater/range_package.h"
#include "updater/entry/setup_hooks.h"
#include "updater/update/file_hash.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;
using test::PartFault;
using testing::HasSubstr;

// The tests install lambdas that capture their own locals by reference. A hook left set would
// refer to variables that no longer exist when the next test runs.
void ResetSetupHooks() {
  CancelHook = nullptr;
  ProgressHook = nullptr;
  LogHook = nullptr;
  BeginProgress(0);
}

FileHashFunction HashWholeFileFunction() {
  return [](const fs::path& file) { return HashWholeFile(file); };
}

class RangeFetchTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.started()) << server_.error();
    // A proxy named in the environment could take the requests away from the test server, and its
    // log would then miss them.
    test::ClearProxyEnvironment();
    ResetSetupHooks();
  }
  void TearDown() override { ResetSetupHooks(); }

  // The part route serves a file from FilesFolder by name, so this address works only after Serve
  // has written pkg.bin there.
  std::string Url() const { return server_.HttpUrl("/_/part/pkg.bin"); }

  // The package on the server, and its twin when given.
  void Serve(const test::RangePackage& package, const test::RangePackage* twin = nullptr) {
    test::WriteFileText(server_.FilesFolder() / "pkg.bin", package.bytes);
    if (twin != nullptr) test::WriteFileText(server_.FilesFolder() / "pkg.bin.twin", twin->bytes);
  }

  // The Range headers of the requests so far, from `first` on.
  std::vector<std::string> Ranges(std::size_t first = 0) const {
    // The server's log grows for the whole test. A test that loops over cases passes the number of
    // requests seen so far and gets only those of the current case.
    std::vector<std::string> out;
    const std::vector<test::ServedRequest> requests = server_.Requests();
    for (std::size_t i = first; i < requests.size(); ++i) out.push_back(requests[i].range);
    return out;
  }

  test::ScratchDir dir_;
  test::HttpTestServer server_;
};

TEST(RangePlan, JoinsNeighboursWithinTheGapAndSplitsOverlaps) {
  // With g for kRangeJoinGap, a and b cover 1000 to 1015, and c starts g bytes later and ends at
  // 1020 + g. d starts g + 1 bytes after that end, one too many to join. e starts one byte into d,
  // whose 5 bytes are not finished yet, so it overlaps.
  const std::vector<update::FileEntry> e = {
      {"a", 1, "", 1000, 10}, {"b", 1, "", 1010, 5},                     // adjacent
      {"c", 1, "", 1015 + kRangeJoinGap, 5},                             // gap of exactly the limit
      {"d", 1, "", 1020 + 2 * kRangeJoinGap + 1, 5},                     // one byte more: new run
      {"e", 1, "", 1020 + 2 * kRangeJoinGap + 2, 2},                     // inside d: new run
  };
  // Given out of order.
  const std::vector<RangeRun> runs = PlanRanges({&e[4], &e[2], &e[0], &e[3], &e[1]});
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].start, 1000u);
  // The end of a run is exclusive: c starts at 1015 + kRangeJoinGap and has 5 packed bytes.
  EXPECT_EQ(runs[0].end, 1020u + kRangeJoinGap);
  ASSERT_EQ(runs[0].entries.size(), 3u);
  // Runs hold pointers to the caller's entries, not copies, and list them by offset whatever order
  // they came in. The entries must therefore outlive the runs.
  EXPECT_EQ(runs[0].entries[0], &e[0]);
  EXPECT_EQ(runs[0].entries[2], &e[2]);
  EXPECT_EQ(runs[1].entries, (std::vector<const update::FileEntry*>{&e[3]}));
  EXPECT_EQ(runs[2].entries, (std::vector<const update::FileEntry*>{&e[4]}));
  EXPECT_TRUE(PlanRanges({}).empty());
}

// Each layout fetched from the server; its requests' Range headers as the
// server logged them.
TEST_F(RangeFetchTest, RequestsFollowTheLayoutOnTheServer) {
  const test::RangeStreams streams = test::MakeRangeStreams(dir_ / "streams", 4);
  ASSERT_EQ(streams.streams.size(), 4u);
  // The packed lengths of the first two streams. The offsets below are built from them, so a gap
  // is exact to the byte whatever the streams' sizes are.
  const std::uint64_t p0 = streams.streams[0].size(), p1 = streams.streams[1].size();
  struct Case {
    const char* name;
    std::vector<std::uint64_t> offsets;  // of streams 0, 1, ...
    std::vector<std::size_t> order;      // entries handed over in this order
    std::vector<std::string> ranges;
  };
  // Both ends of an HTTP byte range are inclusive: 50 bytes from offset 100 are "bytes=100-149".
  // This is why the ends below carry a -1, unlike the exclusive end of a RangeRun.
  const auto header = [](std::uint64_t a, std::uint64_t b) {
    return "bytes=" + std::to_string(a) + "-" + std::to_string(b);
  };
  // In "gap past the limit" the second stream starts at 100 + p0 + kRangeJoinGap + 1, so its last
  // byte is that plus p1 - 1, which leaves 100 + p0 + kRangeJoinGap + p1. In "out of order" the
  // stream at 40000 is handed over first but lies last, so the single request starts at 100 and
  // ends with stream 0.
  const std::vector<Case> cases = {
      {"adjacent", {100, 100 + p0}, {0, 1}, {header(100, 100 + p0 + p1 - 1)}},
      {"gap at the limit", {100, 100 + p0 + kRangeJoinGap}, {0, 1}, {header(100, 100 + p0 + kRangeJoinGap + p1 - 1)}},
      {"gap past the limit", {100, 100 + p0 + kRangeJoinGap + 1}, {0, 1},
       {header(100, 100 + p0 - 1), header(100 + p0 + kRangeJoinGap + 1, 100 + p0 + kRangeJoinGap + p1)}},
      {"out of order", {40000, 100, 20000}, {0, 1, 2}, {header(100, 40000 + p0 - 1)}},
      {"empty", {}, {}, {}},
  };
  std::size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::RangePackage package = test::LayOut(streams, c.offsets);
    Serve(package);
    std::vector<update::FileEntry> entries;
    for (const std::size_t i : c.order) entries.push_back(package.entries[i]);
    // Each case has an output folder of its own, so a file left by an earlier case cannot pass for
    // one fetched now.
    const fs::path folder = dir_ / (std::string("out-") + c.name);
    test::InTestMode([&] {
      const RangeFetch fetch = FetchRanges(Url(), entries, folder, HashWholeFileFunction());
      EXPECT_FALSE(fetch.ignoredRange);
      EXPECT_EQ(fetch.requests, static_cast<std::int32_t>(c.ranges.size()));
      for (const update::FileEntry& entry : entries) {
        EXPECT_EQ(test::ReadFileText(folder / entry.path), package.contents.at(entry.path)) << entry.path;
      }
    }, {dir_.path()});
    // The counter checked above is the fetch's own claim; the log shows what was really asked for,
    // and in which order.
    EXPECT_EQ(Ranges(seen), c.ranges);
    seen = server_.Requests().size();
  }
}

// Two entries naming the same stream overlap: each is fetched on its own.
TEST_F(RangeFetchTest, OverlappingEntriesGetRequestsOfTheirOwn) {
  const test::RangeStreams streams = test::MakeRangeStreams(dir_ / "streams", 1);
  test::RangePackage package = test::LayOut(streams, {400});
  // The copy keeps offset, packed size and digest and changes only the path, so the same bytes
  // must arrive twice. Its path also needs a subfolder under the output folder.
  update::FileEntry copy = package.entries[0];
  copy.path = "copy/of.bin";
  package.entries.push_back(copy);
  Serve(package);
  const std::string range = "bytes=400-" + std::to_string(400 + copy.packed - 1);
  test::InTestMode([&] {
    const RangeFetch fetch = FetchRanges(Url(), package.entries, dir_ / "out", HashWholeFileFunction());
    EXPECT_EQ(fetch.requests, 2);
    EXPECT_EQ(test::ReadFileText(dir_ / "out/copy/of.bin"), package.contents.begin()->second);
  }, {dir_.path()});
  EXPECT_EQ(Ranges(), (std::vector<std::string>{range, range}));
}

TEST_F(RangeFetchTest, ChangedFilesArriveWholeAndTheCountersMatchTheServer) {
  const test::RangePackage package = test::MakeRangePackage(dir_ / "payload", 200000);
  Serve(package);
  // Every other file changed: the streams between are gaps that join.
  std::vector<update::FileEntry> changed;
  for (std::size_t i = 0; i < package.entries.size(); i += 2) changed.push_back(package.entries[i]);
  // These point into the vector changed, which must not grow from here on, or they would dangle.
  std::vector<const update::FileEntry*> pointers;
  for (const update::FileEntry& e : changed) pointers.push_back(&e);
  // The expected byte count is the sum of the run lengths, so it includes the joined gaps and is
  // larger than the packed sizes alone when there are any.
  std::uint64_t spans = 0;
  for (const RangeRun& run : PlanRanges(pointers)) spans += run.end - run.start;
  const std::int32_t runs = static_cast<std::int32_t>(PlanRanges(pointers).size());

  test::InTestMode([&] {
    const RangeFetch fetch = FetchRanges(Url(), changed, dir_ / "out", HashWholeFileFunction());
    EXPECT_EQ(fetch.requests, runs);
    EXPECT_EQ(fetch.bytes, spans);
    for (const update::FileEntry& entry : changed) {
      EXPECT_EQ(test::ReadFileText(dir_ / "out" / entry.path), package.contents.at(entry.path)) << entry.path;
    }
  }, {dir_.path()});
  // The server sent what the counters say: the changed streams and the
  // gaps joined between them, nothing more.
  const std::vector<std::string> ranges = Ranges();
  EXPECT_EQ(ranges.size(), static_cast<std::size_t>(runs));
  std::uint64_t logged = 0;
  for (const std::string& range : ranges) {
    const std::size_t dash = range.find('-');
    // The first number starts after the 6 characters of "bytes=". For "bytes=100-149" the dash is
    // at 9, so substr(6, 3) gives 100, and 149 + 1 - 100 counts 50 bytes.
    logged += std::stoull(range.substr(dash + 1)) + 1 - std::stoull(range.substr(6, dash - 6));
  }
  EXPECT_EQ(logged, spans);
  // Entry 1 was not asked for. Its bytes may come along inside a joined gap, but no file may be
  // written from them.
  EXPECT_FALSE(fs::exists(dir_ / "out" / package.entries[1].path));
}

TEST_F(RangeFetchTest, AfterARedirectTheNextRangesGoToTheFinalAddress) {
  const test::RangeStreams streams = test::MakeRangeStreams(dir_ / "streams", 3);
  // The streams lie about a million bytes apart, too far to join, so each needs a request of its
  // own.
  const test::RangePackage package = test::LayOut(streams, {0, 1000000, 2000000});
  Serve(package);
  server_.SetPartFault(PartFault::kRedirect, true);
  test::InTestMode([&] {
    const RangeFetch fetch = FetchRanges(Url(), package.entries, dir_ / "out", HashWholeFileFunction());
    // The redirect answer is not counted as a request here, although the server logs it.
    EXPECT_EQ(fetch.requests, 3);
  }, {dir_.path()});
  const std::vector<test::ServedRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 4u);  // the redirect, then the three ranges
  EXPECT_EQ(requests[0].target, "/_/part/pkg.bin");
  // The address reached through the redirect is kept for the later ranges. Going back to the first
  // address for each range would be redirected again and log six requests instead of four.
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(requests[i].target, "/_/moved/pkg.bin");
}

TEST_F(RangeFetchTest, AnIgnoredRangeIsReportedAfterOneRequestWithNothingVerified) {
  const test::RangePackage package = test::MakeRangePackage(dir_ / "payload", 5000);
  Serve(package);
  server_.SetPartFault(PartFault::kIgnoreRange, true);
  test::InTestMode([&] {
    int hashes = 0;
    // The callback only counts its calls. A count of zero shows that the fetch gave up before it
    // handed over a file for checking.
    const RangeFetch fetch = FetchRanges(Url(), package.entries, dir_ / "out", [&](const fs::path&) {
      ++hashes;
      return std::string();
    });
    EXPECT_TRUE(fetch.ignoredRange);
    EXPECT_EQ(fetch.requests, 1);
    EXPECT_EQ(hashes, 0);
  }, {dir_.path()});
  EXPECT_EQ(server_.Requests().size(), 1u);
}

// Faults of the server, once or on every request: what the fetch makes of them.
TEST_F(RangeFetchTest, ServerFaults) {
  const test::RangePackage package = test::MakeRangePackage(dir_ / "payload", 5000);
  const test::RangePackage twin = test::MakeTwin(package, dir_ / "twin", "shaders/a.spv");
  Serve(package, &twin);
  std::vector<const update::FileEntry*> pointers;
  for (const update::FileEntry& e : package.entries) pointers.push_back(&e);
  const std::size_t runs = PlanRanges(pointers).size();
  // With a single run the first request covers all the entries, so any further Range header in the
  // log is a repeat caused by the fault.
  ASSERT_EQ(runs, 1u);
  const update::FileEntry* a = nullptr;
  for (const update::FileEntry& e : package.entries) {
    if (e.path == "shaders/a.spv") a = &e;
  }
  ASSERT_NE(a, nullptr);

  struct Case {
    const char* name;
    PartFault fault;
    bool every;
    std::string error;              // empty: success
    std::vector<std::string> extra;  // Range headers after the first request
  };
  // The range of this one file. A wrong digest is answered by fetching only that file again, not
  // the whole run.
  const std::string aRange = "bytes=" + std::to_string(a->offset) + "-" + std::to_string(a->offset + a->packed - 1);
  // A wrong digest or a cut transfer gets one more try: with the fault set once the second try
  // succeeds, with the fault on every request the fetch throws after it. The cut repeats the full
  // range, the wrong digest just the range of shaders/a.spv. Damaged data gets no second try, and
  // the error names the first entry of the run.
  const std::vector<Case> cases = {
      {"twin once", PartFault::kTwin, false, "", {aRange}},
      {"twin always", PartFault::kTwin, true,
       "The downloaded shaders/a.spv does not match the signed manifest (SHA-256). Nothing was changed.", {aRange}},
      {"cut once", PartFault::kCut, false, "", {"="}},
      {"cut always", PartFault::kCut, true,
       "The download of the changed files failed: the download is incomplete.", {"="}},
      {"flipped byte", PartFault::kFlip, true,
       "The download of the changed files failed: the data of " + PlanRanges(pointers)[0].entries[0]->path +
           " is damaged.",
       {}},
  };
  std::size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.SetPartFault(c.fault, c.every);
    const fs::path out = dir_ / (std::string("out-") + c.name);
    test::InTestMode([&] {
      try {
        FetchRanges(Url(), package.entries, out, HashWholeFileFunction());
        // Reached only if nothing was thrown. A case that expects an error fails here, because its
        // text is not empty.
        EXPECT_EQ(c.error, "");
        for (const update::FileEntry& entry : package.entries) {
          EXPECT_EQ(test::ReadFileText(out / entry.path), package.contents.at(entry.path)) << entry.path;
        }
      } catch (const std::runtime_error& e) {
        // A case that expects success has an empty error text, so an exception fails it here.
        EXPECT_EQ(e.what(), c.error);
      }
    }, {dir_.path()});
    // Cleared so that the fault of this case does not carry over into the next one.
    server_.ClearPartFault();
    const std::vector<std::string> ranges = Ranges(seen);
    seen = server_.Requests().size();
    // An ASSERT, because the loop below indexes ranges by the expected count.
    ASSERT_EQ(ranges.size(), 1 + c.extra.size());
    for (std::size_t i = 0; i < c.extra.size(); ++i) {
      // "=": the same range again.
      EXPECT_EQ(ranges[1 + i], c.extra[i] == "=" ? ranges[0] : c.extra[i]);
    }
  }
}

TEST_F(RangeFetchTest, CancelStopsBeforeTheNextRequest) {
  const test::RangeStreams streams = test::MakeRangeStreams(dir_ / "streams", 2);
  const test::RangePackage package = test::LayOut(streams, {0, 1000000});
  Serve(package);
  test::InTestMode([&] {
    bool cancel = false;
    CancelHook = [&] { return cancel; };
    // The first progress report raises the flag that CancelHook returns, so the cancel falls after
    // the first transfer has begun to report and before the second range is asked for.
    ProgressHook = [&](std::uint64_t, std::uint64_t) { cancel = true; };
    BeginProgress(1ull << 40);
    try {
      FetchRanges(Url(), package.entries, dir_ / "out", HashWholeFileFunction());
      // Without this line a fetch that ignored the cancel and ran to its end would pass.
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Installation cancelled.");
    }
  }, {dir_.path()});
  const std::vector<std::string> ranges = Ranges();
  ASSERT_FALSE(ranges.empty());
  EXPECT_EQ(ranges.front(), "bytes=0-" + std::to_string(package.entries[0].packed - 1));
  EXPECT_EQ(ranges.size(), 1u);
}

// A socket on another loopback address that nobody may contact.
class Listener {
 public:
  Listener() {
    // Non-blocking, so that accept in Contacted returns at once when nobody has connected instead
    // of waiting.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(0x7F000002);  // 127.0.0.2
    socklen_t size = sizeof(address);
    // The address has port 0, which lets the kernel pick a free port; getsockname then reads it
    // back. If any step fails, port_ stays 0, and the test checks for that before it uses the
    // listener.
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::listen(fd_, 4) == 0 && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~Listener() {
    if (fd_ >= 0) ::close(fd_);
  }
  int port() const { return port_; }
  bool Contacted() const {
    // A connection made during the fetch waits in the listen queue, so asking afterwards is early
    // enough. Each call takes one connection off the queue.
    const int client = ::accept(fd_, nullptr, nullptr);
    if (client >= 0) ::close(client);
    return client >= 0;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST_F(RangeFetchTest, ARedirectToAnotherHostIsRefusedUncontacted) {
  const test::RangePackage package = test::MakeRangePackage(dir_ / "payload", 5000);
  Serve(package);
  const Listener other;
  ASSERT_NE(other.port(), 0);
  const std::string url =
      server_.HttpUrl("/_/redirect?status=302&to=http://127.0.0.2:" + std::to_string(other.port()) + "/pkg.bin");
  test::InTestMode([&] {
    try {
      FetchRanges(url, package.entries, dir_ / "out", HashWholeFileFunction());
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      // Only the start of the message is compared, since the port in the address differs from run
      // to run.
      EXPECT_THAT(e.what(), HasSubstr("The download of the changed files failed: refused address http://127.0.0.2"));
    }
  }, {dir_.path()});
  // The error text alone would not show whether the refusal came before or after connecting; the
  // listener does.
  EXPECT_FALSE(other.Contacted());
}

TEST_F(RangeFetchTest, ChangedStreamsAreNotHeldInMemory) {
  // 512 MiB of stored (level 0) streams, written piece by piece.
  const test::RangePackage package =
      test::MakeLargeRangePackage(server_.FilesFolder() / "pkg.bin", 8, 64ull << 20);
  // One stream at offset 0, served under another name so that it does not replace the large
  // package.
  const test::RangePackage small = test::LayOut(test::MakeRangeStreams(dir_ / "streams", 1), {0});
  test::WriteFileText(server_.FilesFolder() / "small.bin", small.bytes);
  test::InTestMode([&] {
    // A small fetch first: what the HTTP client sets up once per process
    // (its TLS library among it) is not the streams' cost.
    FetchRanges(server_.HttpUrl("/_/part/small.bin"), small.entries, dir_ / "small", HashWholeFileFunction());
    // The run is measured in a fresh process of this program: without the
    // address sanitizer's quarantine, which keeps freed blocks resident, the
    // growth is the program's own.
    const char* options = std::getenv("ASAN_OPTIONS");
    // Appended after the options already set, with the colon that separates them, so that those
    // stay in force.
    const std::string asan = std::string(options != nullptr ? options : "") + ":quarantine_size_mb=0";
    ::setenv("ASAN_OPTIONS", asan.c_str(), 1);
    // The limit is 8 MiB against 8 streams of 64 MiB each, so holding even one whole stream would
    // exceed it. The returned value matters too: a fetch that stopped early would use little
    // memory and prove nothing.
    test::ExpectPeakGrowthBelow(8ull << 20, [&] {
      const RangeFetch fetch = FetchRanges(Url(), package.entries, dir_ / "out", HashWholeFileFunction());
      return fetch.requests == 1 && !fetch.ignoredRange;
    });
  }, {dir_.path()});
}

// The fetch while another thread asks to cancel: clean under
// ThreadSanitizer, and either finished or cancelled.
TEST_F(RangeFetchTest, CancelFromAnotherThread) {
  const test::RangeStreams streams = test::MakeRangeStreams(dir_ / "streams", 3);
  const test::RangePackage package = test::LayOut(streams, {0, 1000000, 2000000});
  Serve(package);
  test::InTestMode([&] {
    // Atomic because the canceller thread writes it while the fetch reads it through CancelHook.
    std::atomic<bool> cancel{false};
    CancelHook = [&] { return cancel.load(); };
    std::thread canceller([&] { cancel.store(true); });
    try {
      FetchRanges(Url(), package.entries, dir_ / "out", HashWholeFileFunction());
    } catch (const std::runtime_error& e) {
      // The moment of the cancel is not fixed, so both wordings pass, and so does a fetch that
      // finishes first.
      EXPECT_THAT(e.what(), testing::AnyOf(testing::StrEq("Installation cancelled."),
                                           HasSubstr("The download of the changed files failed: cancelled")));
    }
    canceller.join();
    // The hook refers to the local cancel, so it is cleared before that variable goes out of
    // scope.
    CancelHook = nullptr;
  }, {dir_.path()});
}

}  // namespace
}  // namespace hv::setup

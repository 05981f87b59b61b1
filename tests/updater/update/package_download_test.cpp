#include "updater/update/package_download.h"

#include <signal.h>
#include <sys/resource.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "display/scoped_env.h"
#include "support/common/scratch.h"
#include "support/net/http_test_server.h"
#include "support/updater/range_package.h"
#include "updater/entry/setup_hooks.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

constexpr char kAsset[] = "HalvanePC.Zeda.Setup-linux";

class PackageDownloadTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.started()) << server_.error();
    test::ClearProxyEnvironment();
    CancelHook = nullptr;
    ProgressHook = nullptr;
    fs::create_directories(dir_ / "games/hv");
  }
  void TearDown() override {
    CancelHook = nullptr;
    ProgressHook = nullptr;
  }

  fs::path Folder() const { return dir_ / "games/.hv-update-dl-x"; }

  test::ScratchDir dir_;
  test::HttpTestServer server_;
};

// What one download gave: the message of its exception (empty for none),
// the request's state afterwards and the progress reports.
struct DownloadRun {
  std::string error;
  fs::path result;
  DownloadCounters counters;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
  bool locked = false;  // the download folder's lock was taken for the caller
};

DownloadRun Download(const update::Release& release, const fs::path& folder, DownloadCounters counters = {}) {
  DownloadRun run;
  run.counters = counters;
  std::error_code error;
  FolderLock lock;
  ProgressHook = [&](std::uint64_t done, std::uint64_t total) { run.progress.emplace_back(done, total); };
  try {
    DownloadReleasePackage({run.result, folder, error, release, run.counters, lock});
  } catch (const std::runtime_error& e) {
    run.error = e.what();
  }
  run.locked = lock.Held();
  ProgressHook = nullptr;
  return run;
}

update::Release Release(std::string url, std::uint64_t size) {
  update::Release release;
  release.packageUrl = std::move(url);
  release.packageSize = size;
  return release;
}

void ExpectSoundProgress(const DownloadRun& run, std::uint64_t total) {
  ASSERT_FALSE(run.progress.empty());
  EXPECT_EQ(run.progress.front(), std::make_pair(std::uint64_t{0}, total));
  for (std::size_t i = 1; i < run.progress.size(); ++i) {
    EXPECT_GT(run.progress[i].first, run.progress[i - 1].first);
    EXPECT_LE(run.progress[i].first, total);
    EXPECT_EQ(run.progress[i].second, total);
  }
}

// A TMPDIR that names no folder (a build machine's, say) does not keep the
// test server from starting: its folder goes where the other scratch
// folders go, and it serves from there.
TEST(HttpTestServerFolder, AMissingTmpdirStillStartsTheServer) {
  test::ScratchDir dir;
  const test::ScopedEnv tmpdir("TMPDIR", (dir / "missing").string());
  const test::HttpTestServer server;
  ASSERT_TRUE(server.started()) << server.error();
  EXPECT_EQ(server.FilesFolder().parent_path().parent_path(), test::ScratchParent());
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(PackageDownloadTest, ThePackageLandsInTheDownloadFolderOnce) {
  constexpr std::uint64_t kSize = 3000000;
  test::InTestMode([&] {
    const update::Release release = Release(server_.HttpUrl("/_/bytes?n=3000000"), kSize);
    DownloadRun run = Download(release, Folder(), {2, 10});
    ASSERT_EQ(run.error, "");
    EXPECT_EQ(run.result, Folder() / kAsset);
    EXPECT_EQ(test::ReadFileText(run.result), test::PatternBytes(0, kSize));
    EXPECT_EQ(run.counters.downloads, 3);
    EXPECT_EQ(run.counters.bytes, 10 + kSize);
    ExpectSoundProgress(run, kSize);
    EXPECT_EQ(run.progress.back().first, kSize);
    // Another run's clean-up leaves the folder while the caller holds this.
    EXPECT_TRUE(run.locked);

    // Again with the result set: nothing happens.
    std::error_code error;
    const DownloadCounters before = run.counters;
    FolderLock lock;
    DownloadReleasePackage({run.result, Folder(), error, release, run.counters, lock});
    EXPECT_EQ(run.counters.downloads, before.downloads);
    EXPECT_EQ(run.counters.bytes, before.bytes);
  }, {dir_.path()});
  EXPECT_EQ(server_.Requests().size(), 1u);
}

TEST_F(PackageDownloadTest, OutcomesOfTheRequest) {
  struct Case {
    const char* name;
    std::string target;
    std::uint64_t size;
    std::string error;  // empty: success
    std::uint64_t total;
  };
  const std::vector<Case> cases = {
      {"no size stated", "/_/bytes?n=5000", 0, "", kUnknownPackageLimit},
      {"larger than stated", "/_/bytes?n=5000", 1000, "The download failed: the file is larger than expected.", 1000},
      {"refused redirect", "/_/redirect?status=302&to=http://127.0.0.2:9/pkg", 5000,
       "The download failed: refused address http://127.0.0.2", 5000},
      {"not found", "/_/nothing-here", 5000, "The download failed: HTTP 404 from 127.0.0.1", 5000},
  };
  test::InTestMode([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const DownloadRun run = Download(Release(server_.HttpUrl(c.target), c.size), Folder());
      if (c.error.empty()) {
        EXPECT_EQ(run.error, "");
        EXPECT_EQ(test::ReadFileText(Folder() / kAsset), test::PatternBytes(0, 5000));
      } else {
        EXPECT_THAT(run.error, HasSubstr(c.error));
        EXPECT_TRUE(run.result.empty());
      }
      EXPECT_EQ(run.counters.downloads, 1);
      ExpectSoundProgress(run, c.total);
    }
  }, {dir_.path()});
}

TEST_F(PackageDownloadTest, CancelAndFilesThatCannotBeWritten) {
  const std::string url = server_.HttpUrl("/_/bytes?n=3000000");
  test::InTestMode([&] {
    CancelHook = [] { return true; };
    EXPECT_EQ(Download(Release(url, 3000000), Folder()).error, "The download failed: cancelled.");
    CancelHook = nullptr;

    fs::create_directories(Folder());
    test::WriteFileText(dir_ / "games/file", "x");
    EXPECT_EQ(Download(Release(url, 3000000), dir_ / "games/file/.hv-update-dl-y").error,
              "Could not create the download folder next to the install: Not a directory.");
  }, {dir_.path()});

  // A file size limit of 64 KiB: the writes fail, the signal that would end
  // the process ignored. A body larger than one gathered write fails while
  // it arrives; a short one only at its last write, after the whole body
  // came, or after a body cut short, which is said as the network's fault.
  struct Case {
    const char* name;
    std::string target;
    bool cancel;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"fails while it arrives", "/_/bytes?n=3000000", false, "Could not write the download (is the disk full?)."},
      {"cancelled meanwhile", "/_/bytes?n=3000000", true, "The download failed: cancelled."},
      {"fails at the last write", "/_/bytes?n=100000", false, "Could not write the download (is the disk full?)."},
      {"cut short", "/_/bytes?n=100000&length=200000", false, "The download failed: the download is incomplete."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::InTestMode([&] {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{65536, 65536};
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
      int polls = 0;
      if (c.cancel) CancelHook = [&] { return ++polls > 1; };
      EXPECT_EQ(Download(Release(server_.HttpUrl(c.target), 3000000), Folder()).error, c.error);
    }, {dir_.path()});
  }
}

TEST_F(PackageDownloadTest, ProgressNeverRepeatsNorFalls) {
  BeginProgress(100);
  std::vector<std::uint64_t> reports;
  ProgressHook = [&](std::uint64_t done, std::uint64_t) { reports.push_back(done); };
  for (const std::uint64_t received : {10, 10, 5, 60, 250, 300}) PackageDownloadProgress(received);
  EXPECT_EQ(reports, (std::vector<std::uint64_t>{10, 60, 100}));
}

TEST_F(PackageDownloadTest, OnlyADownloadFolderOfTheInstallationIsRemoved) {
  const fs::path install = dir_ / "games/hv";
  struct Case {
    const char* name;
    fs::path folder;
    bool removed;
  };
  const std::vector<Case> cases = {
      {"prefix alone", dir_ / "games/.hv-update-dl-", false},
      {"another parent", dir_ / "elsewhere/.hv-update-dl-x", false},
      {"a separator in the name", dir_ / "games/.hv-update-dl-a\\b", false},
      {"staging folder", dir_ / "games/.hv-update-x", false},
      {"download folder", dir_ / "games/.hv-update-dl-x", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(c.folder / "sub");
    test::WriteFileText(c.folder / "sub/file", "data");
    RemoveDownloadFolder(install, c.folder);
    EXPECT_EQ(fs::exists(c.folder), !c.removed);
  }
  RemoveDownloadFolder(install, dir_ / "games/.hv-update-dl-missing");  // nothing to remove, no exception
  EXPECT_TRUE(fs::exists(install));
}

TEST_F(PackageDownloadTest, CancelFromAnotherThread) {
  const std::string url = server_.HttpUrl("/_/bytes?n=8000000");
  test::InTestMode([&] {
    std::atomic<bool> cancel{false};
    CancelHook = [&] { return cancel.load(); };
    std::thread canceller([&] { cancel.store(true); });
    const DownloadRun run = Download(Release(url, 8000000), Folder());
    canceller.join();
    CancelHook = nullptr;
    EXPECT_THAT(run.error, testing::AnyOf(testing::StrEq(""), testing::StrEq("The download failed: cancelled.")));
  }, {dir_.path()});
}

}  // namespace
}  // namespace hv::setup

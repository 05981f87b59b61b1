// The in-game update against the loopback server: two signed releases of a
// 300-file setup program, an installation made by the setup and a portable
// copy; the ranged and the whole-package routes, the route's choice, the
// refusals that leave everything as it was, the summary line and the phases.
#include "updater/update/game_update.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/common/scratch.h"
#include "support/common/unprivileged.h"
#include "support/net/http_test_server.h"
#include "support/updater/game_release.h"
#include "support/updater/game_source_files.h"
#include "support/updater/range_package.h"
#include "support/updater/update_scratch.h"
#include "update/journal/journal.h"
#include "update/journal/update_paths.h"
#include "updater/entry/setup_hooks.h"
#include "updater/setup/install_folder.h"
#include "updater/setup/payload.h"
#include "updater/setup/setup_package.h"
#include "updater/update/file_hash.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;
using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

constexpr char kToken[] = "RUN1";
constexpr char kOldVersion[] = "1.0.0";
const std::vector<std::string> kChanged = {"bin/f001.dat", "bin/f002.dat", "bin/f298.dat"};

std::map<std::string, std::string> NewFiles() {
  std::map<std::string, std::string> files = test::ProgramFiles(300, 1);
  const std::map<std::string, std::string> other = test::ProgramFiles(300, 2);
  for (const std::string& path : kChanged) files[path] = other.at(path);
  return files;
}

// The player's own files and the game data, which an update never touches.
const test::FileTree& PlayerFiles() {
  static const test::FileTree files = {
      {"hv.ini", "player settings"},
      {"mods/mine/init.lua", "player mod"},
      {"data/saves/progress.dat", "user save"},
      {"data/hv.ini", "user folder settings"},
  };
  return files;
}

// What one run gave.
struct UpdateRun {
  std::string error;
  GameUpdateResult result;
  std::string page;
  std::vector<int> phases;
};

class GameUpdateTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.started()) << server_.error();
    test::ClearProxyEnvironment();
    CancelHook = nullptr;
    ProgressHook = nullptr;
    fs::create_directories(dir_ / "games");
    fs::create_directories(dir_ / "releases");
    builder_.emplace(dir_ / "releases");
    key_ = builder_->PublicKeyHex();
    ASSERT_EQ(key_.size(), 64u);
  }

  fs::path Install() const { return dir_ / "games/hv"; }
  // Another run's installation and its leftovers gone.
  void ResetGames() const {
    fs::remove_all(dir_ / "games");
    fs::create_directories(dir_ / "games");
  }
  fs::path DownloadFolder() const { return dir_ / "games" / (std::string(update::kDownloadPrefix) + kToken); }

  // Builds the release, serves it and the release answer for `tag`.
  test::GameRelease Serve(const std::string& tag, const std::map<std::string, std::string>& files,
                          const test::ReleaseManifestPlan& plan = {}, bool withPackage = true) {
    std::optional<test::GameRelease> release = builder_->Build(test::kLinuxPackageName, "9.9.9", files, plan);
    if (!release) throw std::runtime_error("the release writers failed");
    fs::copy_file(release->package, server_.FilesFolder() / test::kLinuxPackageName,
                  fs::copy_options::overwrite_existing);
    const std::string url = withPackage ? PackageUrl() : "";
    test::WriteFileText(server_.FilesFolder() / "release.json",
                        test::ReleaseAnswer(tag, url, fs::file_size(release->package)));
    return *release;
  }
  std::string PackageUrl() const { return server_.HttpUrl(std::string("/_/part/") + test::kLinuxPackageName); }

  // The installation of kOldVersion made by the setup, or a portable copy.
  void MakeInstall(bool portable) {
    const std::map<std::string, std::string> files = test::ProgramFiles(300, 1);
    test::WriteTree(Install(), files);
    test::WriteTree(Install(), PlayerFiles());
    test::GameSourceFiles game(Install());
    ASSERT_TRUE(game.Dump("CUSA58203").Write());
    std::vector<std::string> names;
    for (const auto& [path, data] : files) names.push_back(path);
    if (portable) {
      test::WriteFileText(Install() / "hv-files.json", R"({"files": [{"path": "hv", "size": 7, "sha256": "ab"}]})");
    } else {
      test::WriteFileText(Install() / "hv-install-manifest.txt", test::InstallRecordText(kOldVersion, names));
    }
  }

  GameUpdatePlatform Platform(UpdateRun& run) const {
    GameUpdatePlatform platform;
    platform.token = kToken;
    platform.processId = 4242;
    platform.hashFile = [](const fs::path& file) { return HashWholeFile(file); };
    platform.hashDownload = [](const fs::path& file) { return HashFileAtCurrentSize(file); };
    auto view = std::make_shared<win_updater::PackageView>();
    platform.openPackage = [view](const fs::path& file) {
      const PackagePayload payload = OpenSetupPackage(*view, file);
      return std::make_pair(payload.bytes, static_cast<std::size_t>(payload.size));
    };
    platform.closePackage = [view] { win_updater::ClosePackage(*view); };
    platform.checkFileList = [](const std::vector<InstalledFile>&) {};
    platform.isProcessRunning = [](std::uint64_t) { return false; };
    platform.sourceSearchFolders = [] { return std::vector<fs::path>{}; };
    platform.onPhase = [&run](UpdatePhase phase) { run.phases.push_back(static_cast<int>(phase)); };
    return platform;
  }

  // Runs the update in test mode as an unprivileged user; `inside` runs in
  // the same process after the update (its checks are reported as usual).
  void RunUpdate(const std::function<void(const UpdateRun&)>& inside,
                 const std::map<std::string, std::string>& environment = {},
                 const std::function<void(GameUpdatePlatform&)>& adjust = {}) {
    test::InTestMode(
        [&] {
          ::setenv("HV_UPDATE_MANIFEST_URL", server_.HttpUrl("/release.json").c_str(), 1);
          ::setenv("HV_UPDATE_TEST_PUBLIC_KEY", key_.c_str(), 1);
          for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
          UpdateRun run;
          GameUpdatePlatform platform = Platform(run);
          if (adjust) adjust(platform);
          try {
            run.result = ApplyGameUpdate(Install(), platform, run.page);
          } catch (const std::exception& e) {
            run.error = e.what();
          }
          inside(run);
        },
        {dir_.path(), server_.CaFile().parent_path()});
  }

  // The ranged requests of the package after the manifest's two.
  std::vector<test::ServedRequest> PackageRequests() const {
    std::vector<test::ServedRequest> found;
    for (const test::ServedRequest& request : server_.Requests()) {
      if (request.target.find("/_/part/") == 0 || request.target.find("/_/moved/") == 0) found.push_back(request);
    }
    return found;
  }

  test::ScratchDir dir_;
  test::HttpTestServer server_;
  std::optional<test::GameReleaseBuilder> builder_;
  std::string key_;
};

std::string LastLogLine(const fs::path& install) {
  const std::string log = test::ReadFileText(install / "data/hv-update.log");
  const std::size_t end = log.find_last_of('\n');
  const std::size_t start = log.find_last_of('\n', end == 0 ? 0 : end - 1);
  const std::string line = log.substr(start == std::string::npos ? 0 : start + 1, end - (start + 1));
  return line.size() > 20 ? line.substr(20) : line;  // after the time stamp
}

void ExpectProgramFiles(const fs::path& install, const std::map<std::string, std::string>& files) {
  for (const auto& [path, data] : files) EXPECT_EQ(test::ReadFileText(install / path), data) << path;
  for (const auto& [path, data] : PlayerFiles()) EXPECT_EQ(test::ReadFileText(install / path), data) << path;
}

TEST_F(GameUpdateTest, APartialUpdateFetchesTheChangedStreamsOnly) {
  for (const bool portable : {false, true}) {
    SCOPED_TRACE(portable ? "portable copy" : "installation");
    ResetGames();
    MakeInstall(portable);
    const test::GameRelease release = Serve("v9.9.9", NewFiles());
    const std::size_t before = PackageRequests().size();
    RunUpdate([&](const UpdateRun& run) {
      ASSERT_EQ(run.error, "");
      EXPECT_TRUE(run.result.partial);
      EXPECT_EQ(run.result.version, "9.9.9");
      EXPECT_EQ(run.result.changedFiles, 3u);
      // f001 and f002 are adjacent, f298 lies far beyond the joining gap.
      EXPECT_EQ(run.result.requests, 2);
      EXPECT_EQ(run.page, "https://releases.invalid/halvane/v9.9.9");
      EXPECT_EQ(run.phases, (std::vector<int>{1, 2, 4}));
      ExpectProgramFiles(Install(), NewFiles());
      EXPECT_EQ(run.result.outcome.updated, 1);
      const std::string line = LastLogLine(Install());
      EXPECT_EQ(line, std::string("in-game update") + (portable ? " of a portable copy" : "") +
                          " to 9.9.9: 3 of 300 files differed; downloaded " +
                          std::to_string(run.result.bytesDownloaded) +
                          " bytes in 2 requests (parts of the package) of a " + std::to_string(release.contentSize) +
                          " byte package");
      // Left for the start confirmation.
      const std::optional<update::Journal> journal = update::ReadJournal(UpdateJournalPath(Install()));
      ASSERT_TRUE(journal.has_value());
      EXPECT_EQ(journal->state, update::JournalState::Swapped);
      EXPECT_FALSE(fs::exists(DownloadFolder()));
    });
    // Two reads of the manifest, then one request per joined range.
    const std::vector<test::ServedRequest> requests = PackageRequests();
    ASSERT_EQ(requests.size() - before, 4u);
    std::uint64_t ranged = 0;
    for (std::size_t i = before + 2; i < requests.size(); ++i) {
      ASSERT_THAT(requests[i].range, StartsWith("bytes="));
      ++ranged;
    }
    EXPECT_EQ(ranged, 2u);
  }
}

TEST_F(GameUpdateTest, ThePartialRouteStopsAtSevenTenthsOfThePackage) {
  const auto rows = [](std::vector<std::uint64_t> packed) {
    std::vector<update::FileEntry> files;
    for (std::size_t i = 0; i < packed.size(); ++i) files.push_back({"f" + std::to_string(i), 1, "", 10, packed[i]});
    return files;
  };
  const std::vector<PayloadEntry> firstTwo = {{"f0", 1, ""}, {"f1", 1, ""}};
  struct Case {
    const char* name;
    std::vector<std::uint64_t> packed;
    bool downloaded;
    bool forced;
    bool partial;
  };
  const std::vector<Case> cases = {
      {"exactly 0.7", {300, 400, 5000}, false, false, true},
      {"one byte more", {300, 401, 5000}, false, false, false},
      {"a file without a place", {300, 400, 0}, false, false, false},
      {"already downloaded", {1, 1, 1}, true, false, false},
      {"whole package forced", {1, 1, 1}, false, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChoosePartialRoute(rows(c.packed), firstTwo, 1000, c.downloaded, c.forced), c.partial) << c.name;
  }
}

// A host that ignores Range leaves the files the range writer staged; they
// go under the names the writer gave them, so the whole package's
// extraction finds no duplicate.
TEST(RemoveRangeFetchedFiles, RemovesEachFileWhereTheRangeWriterPutIt) {
  test::ScratchDir dir;
  const fs::path staging = dir / "staging";
  test::WriteTree(staging, {{"a/b", "from a range"}, {"Fonts/c.ttf", "from a range"}, {"other", "kept"}});
  RemoveRangeFetchedFiles(staging, {{"a\\b", 1, "", 0, 0}, {"fonts/C.ttf", 1, "", 0, 0}, {"../outside", 1, "", 0, 0},
                                    {"never/written", 1, "", 0, 0}});
  EXPECT_FALSE(fs::exists(staging / "a/b"));
  EXPECT_FALSE(fs::exists(staging / "Fonts/c.ttf"));
  EXPECT_TRUE(fs::exists(staging / "other"));
}

TEST_F(GameUpdateTest, TheWholePackageRoutes) {
  struct Case {
    const char* name;
    test::ReleaseManifestPlan plan;
    std::map<std::string, std::string> environment;
    std::function<void()> fault;
    bool faultFromTheStart;  // else once the route is chosen, for the ranged fetch
    std::int32_t requests;   // expected
  };
  const std::vector<Case> cases = {
      {"the test switch", {}, {{"HV_UPDATE_TEST_FULL", "1"}}, {}, false, 1},
      {"a file without a place", {.unplaced = {"bin/f100.dat"}}, {}, {}, false, 1},
      {"a host that ignores Range", {}, {},
       [this] { server_.SetPartFault(test::PartFault::kIgnoreRange, false); }, false, 2},
      {"a manifest only in the downloaded package", {}, {},
       [this] { server_.SetPartFault(test::PartFault::kIgnoreRange, true); }, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.ClearPartFault();
    ResetGames();
    MakeInstall(false);
    const test::GameRelease release = Serve("9.9.9", NewFiles(), c.plan);
    const std::uint64_t packageBytes = fs::file_size(release.package);
    if (c.fault && c.faultFromTheStart) c.fault();
    RunUpdate(
        [&](const UpdateRun& run) {
          ASSERT_EQ(run.error, "");
          EXPECT_FALSE(run.result.partial);
          EXPECT_EQ(run.result.requests, c.requests);
          EXPECT_GE(run.result.bytesDownloaded, packageBytes);
          EXPECT_EQ(run.phases, (std::vector<int>{1, 2, 4}));
          ExpectProgramFiles(Install(), NewFiles());
          EXPECT_THAT(LastLogLine(Install()),
                      EndsWith(" request" + std::string(c.requests == 1 ? "" : "s") + " (the whole package) of a " +
                               std::to_string(release.contentSize) + " byte package"));
          // The journal names the download folder; its recovery removes it.
          EXPECT_TRUE(fs::exists(DownloadFolder() / test::kLinuxPackageName));
        },
        c.environment,
        [&](GameUpdatePlatform& platform) {
          if (!c.fault || c.faultFromTheStart) return;
          // The fault must meet the ranged fetch, not the manifest's reads.
          platform.onPhase = [&, inner = platform.onPhase](UpdatePhase phase) {
            if (phase == UpdatePhase::Downloading) c.fault();
            inner(phase);
          };
        });
  }
}

TEST_F(GameUpdateTest, TheTestSwitchForTheWholePackageNeedsTheTestMode) {
  ::setenv("HV_UPDATE_TEST_FULL", "1", 1);
  ::setenv("HV_UPDATE_TEST", "2", 1);
  test::RunUnprivileged([] { EXPECT_FALSE(TestForcesWholePackage()); });
  test::InTestMode([] { EXPECT_TRUE(TestForcesWholePackage()); });
  if (::geteuid() == 0) {
    ::setenv("HV_UPDATE_TEST", "1", 1);
    EXPECT_FALSE(TestForcesWholePackage());
  }
  ::unsetenv("HV_UPDATE_TEST");
  ::unsetenv("HV_UPDATE_TEST_FULL");
}

TEST_F(GameUpdateTest, RefusalsLeaveEverythingAsItWas) {
  struct Case {
    const char* name;
    std::function<void()> prepare;  // after the installation and the release are in place
    std::map<std::string, std::string> environment;
    std::string error;  // the whole text, or its start when it ends in "..."
  };
  const auto serveAnswer = [this](const std::string& text) {
    test::WriteFileText(server_.FilesFolder() / "release.json", text);
  };
  const std::vector<Case> cases = {
      {"an unreadable record",
       [this] { test::WriteFileText(Install() / "hv-install-manifest.txt", "not a record\n"); },
       {},
       "This folder is neither a Halvane PC Zeda installed by its setup nor a portable copy; download the new "
       "version from the release page."},
      {"the same version", [&] { serveAnswer(test::ReleaseAnswer("1.0.0", PackageUrl(), 1)); }, {},
       "Version 1.0.0 is already the newest."},
      {"the same version with a v", [&] { serveAnswer(test::ReleaseAnswer("v1.0.0", PackageUrl(), 1)); }, {},
       "Version 1.0.0 is already the newest."},
      {"no package", [&] { serveAnswer(test::ReleaseAnswer("9.9.9", "", 0)); }, {},
       "The release has no package for this system."},
      {"a refused address", {}, {{"HV_UPDATE_MANIFEST_URL", "http://example.com/latest"}},
       "The update address http://example.com/latest is not allowed."},
      {"an unreachable release page", {},
       {{"HV_UPDATE_MANIFEST_URL", "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/latest"}},
       "Could not reach the release page: no answer from 127.0.0.1 (error 7)."},
      {"an unreadable answer", [&] { serveAnswer("no json"); }, {}, "The release information could not be read."},
      {"another signing key", {}, {{"HV_UPDATE_TEST_PUBLIC_KEY", std::string(63, '1') + "2"}},
       "The update could not be verified: the update manifest's signature is not valid."},
      {"no files", [&] { Serve("9.9.9", NewFiles(), {.noFiles = true}); }, {},
       "The signed manifest lists no files for this system."},
      {"a package that is not its manifest",
       [&] { Serve("9.9.9", NewFiles(), {.wrongDigest = {{"bin/f001.dat", std::string(64, 'a')}}}); },
       {{"HV_UPDATE_TEST_FULL", "1"}},
       "The package's files do not match the signed manifest. Nothing was changed."},
      {"a download of another package",
       [&] {
         const std::string package = test::ReadFileText(server_.FilesFolder() / test::kLinuxPackageName);
         std::string twin = package;
         twin[100] = static_cast<char>(twin[100] ^ 0x55);
         test::WriteFileText(server_.FilesFolder() / (std::string(test::kLinuxPackageName) + ".twin"), twin);
         server_.SetPartFault(test::PartFault::kTwin, true);
       },
       {{"HV_UPDATE_TEST_FULL", "1"}},
       "The download does not match the signed manifest (SHA-256). Nothing was changed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.ClearPartFault();
    ResetGames();
    MakeInstall(false);
    Serve("9.9.9", NewFiles());
    if (c.prepare) c.prepare();
    const test::FileTree before = test::ReadTree(Install());
    RunUpdate([&](const UpdateRun& run) { EXPECT_EQ(run.error, c.error); }, c.environment);
    EXPECT_EQ(test::ReadTree(Install()), before);
    EXPECT_FALSE(fs::exists(DownloadFolder()));
  }
}

// The Cancel button pressed while the signed manifest's read waits on a host
// that keeps silent ends the run as every other cancel does, not as a
// package that could not be verified. The cancel turns true once the server
// has taken the read, so it meets the read itself; no clock is involved.
TEST_F(GameUpdateTest, ACancelDuringTheManifestReadIsACancel) {
  MakeInstall(false);
  const test::GameRelease release = Serve("9.9.9", NewFiles());
  test::WriteFileText(server_.FilesFolder() / "release.json",
                      test::ReleaseAnswer("9.9.9", server_.HttpUrl("/_/stall"), fs::file_size(release.package)));
  const auto stalled = [this] {
    for (const test::ServedRequest& request : server_.Requests()) {
      if (request.target == "/_/stall") return true;
    }
    return false;
  };
  int yes = 0;
  CancelHook = [&] {
    if (!stalled()) return false;
    ++yes;
    return true;
  };
  const test::FileTree before = test::ReadTree(Install());
  // The run is in a child process: the hook's count is read there.
  RunUpdate([&yes](const UpdateRun& run) {
    EXPECT_EQ(run.error, "Installation cancelled.");
    EXPECT_THAT(run.error, testing::Not(HasSubstr("could not be verified")));
    EXPECT_GT(yes, 0);
  });
  CancelHook = nullptr;
  EXPECT_EQ(test::ReadTree(Install()), before);
  EXPECT_FALSE(fs::exists(DownloadFolder()));
}

TEST_F(GameUpdateTest, ThePageIsKnownWhenALaterStepFails) {
  MakeInstall(false);
  Serve("9.9.9", NewFiles(), {.noFiles = true});
  RunUpdate([](const UpdateRun& run) {
    EXPECT_EQ(run.error, "The signed manifest lists no files for this system.");
    EXPECT_EQ(run.page, "https://releases.invalid/halvane/9.9.9");
    EXPECT_EQ(run.phases, (std::vector<int>{1}));
  });
}

TEST_F(GameUpdateTest, ADownloadWithAnotherEndHasTheWrongSize) {
  // The package's record covers the bytes before its manifest: a file whose
  // trailer is gone cannot be the package, whatever its hash.
  MakeInstall(false);
  const test::GameRelease release = Serve("9.9.9", NewFiles());
  std::string twin = test::ReadFileText(release.package);
  twin.back() = static_cast<char>(twin.back() ^ 1);
  test::WriteFileText(server_.FilesFolder() / (std::string(test::kLinuxPackageName) + ".twin"), twin);
  const test::FileTree before = test::ReadTree(Install());
  RunUpdate(
      [](const UpdateRun& run) { EXPECT_EQ(run.error, "The download has the wrong size. Nothing was changed."); },
      {{"HV_UPDATE_TEST_FULL", "1"}},
      [this](GameUpdatePlatform& platform) {
        platform.onPhase = [this](UpdatePhase phase) {
          if (phase == UpdatePhase::Downloading) server_.SetPartFault(test::PartFault::kTwin, true);
        };
      });
  EXPECT_EQ(test::ReadTree(Install()), before);
  EXPECT_FALSE(fs::exists(DownloadFolder()));
}

TEST_F(GameUpdateTest, APortableCopyThatCannotBeWrittenIsRefused) {
  MakeInstall(true);
  Serve("9.9.9", NewFiles());
  const test::FileTree before = test::ReadTree(Install());
  RunUpdate(
      [this](const UpdateRun& run) {
        ::chmod(Install().c_str(), 0755);
        EXPECT_THAT(run.error, StartsWith("The game folder "));
        EXPECT_THAT(run.error, EndsWith(" This portable copy cannot update itself there: move its folder to a "
                                        "place you can write to, or download the new version from the release "
                                        "page."));
        EXPECT_TRUE(run.page.empty());
        EXPECT_TRUE(run.phases.empty());
      },
      {},
      // As the folder's owner, without the right to write it.
      [this](GameUpdatePlatform&) { ::chmod(Install().c_str(), 0555); });
  EXPECT_EQ(test::ReadTree(Install()), before);
}

TEST_F(GameUpdateTest, AFailedSwapIsUndoneAndTheDownloadRemoved) {
  MakeInstall(false);
  Serve("9.9.9", NewFiles());
  test::FileTree before = test::ReadTree(Install());
  int closes = 0;
  RunUpdate(
      [&closes](const UpdateRun& run) {
        EXPECT_EQ(run.error, "Test failure during the update.");
        EXPECT_EQ(closes, 1);
      },
      {{"HV_UPDATE_TEST_FULL", "1"}},
      [&closes](GameUpdatePlatform& platform) {
        platform.failAtStep = 3;
        platform.closePackage = [&closes, inner = platform.closePackage] {
          ++closes;
          inner();
        };
      });
  test::FileTree after = test::ReadTree(Install());
  after.erase("data/hv-update.log");  // the transaction's own line about the failure
  EXPECT_EQ(after, before);
  EXPECT_FALSE(fs::exists(UpdateJournalPath(Install())));
  EXPECT_FALSE(fs::exists(DownloadFolder()));
}

TEST_F(GameUpdateTest, AJournalLeftByAFailureKeepsTheDownload) {
  // A journal that outlives the failure belongs to its own recovery, which
  // also removes the download folder it names.
  MakeInstall(false);
  Serve("9.9.9", NewFiles());
  RunUpdate(
      [this](const UpdateRun& run) {
        EXPECT_EQ(run.error, "the new file list is refused");
        EXPECT_TRUE(fs::exists(DownloadFolder() / test::kLinuxPackageName));
      },
      {{"HV_UPDATE_TEST_FULL", "1"}},
      [this](GameUpdatePlatform& platform) {
        platform.checkFileList = [this](const std::vector<InstalledFile>&) {
          test::WriteFileText(UpdateJournalPath(Install()), "hv-update-journal 1\nstate=swapping\n");
          throw std::runtime_error("the new file list is refused");
        };
      });
}

}  // namespace
}  // namespace hv::setup

// The installation transaction: the four kinds of run and their refusals, the
// journal check before anything else, the incremental and the full path, the
// game source the record names, the commit by rename and by the journalled
// swap, the check, second fetch and roll back after an update, the summary
// line, the completion with and without the kept journal, and the clean-up
// that keeps the temporary folders while the journal's undo needs them.
#include "support/common/test_driver.h"
#include "updater/setup/install_transaction.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "support/common/scratch.h"
#include "support/common/unprivileged.h"
#include "support/updater/game_source_files.h"
#include "support/updater/setup_payload.h"
#include "support/updater/update_scratch.h"
#include "support/vfs/synthetic_game.h"
#include "update/journal/journal.h"
#include "updater/entry/setup_hooks.h"
#include "updater/setup/install_folder.h"
#include "updater/setup/update_lock.h"
#include "updater/update/file_hash.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

// The token ends the name of each temporary folder a run makes beside the installation:
// .hv-install-TOKEN1 for a fresh install, .hv-update-TOKEN1 for an update's new files,
// .hv-update-old-TOKEN1 for the files moved out, and .hv-update-fix-TOKEN1 for a second fetch.
constexpr char kToken[] = "TOKEN1";
constexpr char kRecord[] = "hv-install-manifest.txt";
constexpr char kLog[] = "data/hv-update.log";

// The new version 0.2.0: against the scratch installation hv and
// shaders/a.spv change, shaders/b.spv is new and voice/en-us/mdef matches.
const test::FileTree& ReleaseFiles() {
  // The lengths count as well as the texts. "new exe" has 7 bytes and "new a" and "new b" have 5
  // each, which makes the 17 fetched bytes an incremental update reports. Changing a text here
  // changes those expectations.
  static const test::FileTree files = {
      {"hv", "new exe"},
      {"shaders/a.spv", "new a"},
      {"shaders/b.spv", "new b"},
      {"voice/en-us/mdef", "old acoustic model"},
  };
  return files;
}

// The payload as one block of bytes, with the index read from it. The hooks read the block through
// a pointer, so a Payload has to outlive the runs that use it.
struct Payload {
  std::string bytes;
  std::vector<PayloadEntry> entries;
};

Payload MakePayload(const fs::path& folder, const test::FileTree& files) {
  fs::create_directories(folder);
  std::vector<test::PayloadFile> list;
  for (const auto& [name, data] : files) list.push_back({name, data});
  const std::optional<test::WrittenPayload> written = test::WriteSetupPayload(folder, list);
  if (!written) throw std::runtime_error("the payload writer failed");
  Payload payload{written->bytes, {}};
  // The entries come from the same index reader the installer uses, so the names, sizes and
  // digests the hooks hand out agree with the bytes they extract later.
  payload.entries = ReadPayloadIndex(reinterpret_cast<const std::uint8_t*>(payload.bytes.data()), payload.bytes.size());
  return payload;
}

// Counting hooks over one payload, and what they saw.
struct Hooks {
  // Not owned, and it must be set before a run, because both the size and the extraction hooks
  // read through it.
  const Payload* payload = nullptr;
  int destinations = 0;
  int verified = 0;
  int extractedAll = 0;
  int beforeReplace = 0;
  int packages = 0;
  std::vector<std::pair<fs::path, bool>> helpers;  // the helper each extractPackage call was given; was it a file
  std::vector<fs::path> stagings;                 // folders extractPayload and extractEntries wrote to
  std::vector<std::vector<std::string>> fetched;  // names of each extractEntries call
  std::vector<fs::path> shortcuts;
  // Called by extractEntries with its call count from 1 before it writes.
  std::function<void(int call, const fs::path& folder)> onFetch;

  // A null set extracts the whole payload; otherwise only the named files are written. The filter
  // keeps just the pointer, so the set has to live until this call returns, which it does in both
  // callers. The result lists the written files with their digests.
  std::vector<InstalledFile> Extract(const fs::path& folder, const std::set<std::string>* only) {
    PayloadFilter filter;
    if (only != nullptr) filter = [only](const std::string& name) { return only->count(name) != 0; };
    return ExtractPayload(
        reinterpret_cast<const std::uint8_t*>(payload->bytes.data()), payload->bytes.size(), folder,
        [](const fs::path& file) { return HashWholeFile(file); }, filter);
  }
};

// Each hook keeps a reference to the given Hooks, so that object must outlive the request. The
// hooks do real work on real files and count their calls on the side. With incremental false, the
// three hooks for the index, the selected extraction and the digest stay unset, which sends the
// run down the full path.
InstallRequest MakeRequest(Hooks& hooks, bool incremental = true) {
  InstallRequest request;
  request.version = "0.2.0";
  request.token = kToken;
  request.checkDestination = [&hooks](const fs::path&) { ++hooks.destinations; };
  request.verifySetup = [&hooks] { ++hooks.verified; };
  request.payloadBytes = [&hooks] {
    return PayloadTotalSize(reinterpret_cast<const std::uint8_t*>(hooks.payload->bytes.data()),
                            hooks.payload->bytes.size());
  };
  request.extractPayload = [&hooks](const fs::path& staging) {
    ++hooks.extractedAll;
    hooks.stagings.push_back(staging);
    return hooks.Extract(staging, nullptr);
  };
  request.extractPackage = [&hooks](const fs::path& staging, const fs::path&, const fs::path& helper) {
    // As the extraction program leaves a package's game data.
    ++hooks.packages;
    std::error_code ec;
    // Whether the helper is a file is noted now, during the call. A staged helper is gone once the
    // run has cleaned up, so a test could not find out afterwards.
    hooks.helpers.push_back({helper, fs::is_regular_file(helper, ec)});
    test::GameSourceFiles files(staging);
    if (!files.Dump("CUSA58203").Write()) throw std::runtime_error("the game source writer failed");
    // The log has one plain line and one warning. Only the warning is to reach the player as a
    // note, without its "warning: " mark.
    test::WriteFileText(staging / "install-extraction.log", "unpacking\nwarning: a package note\n");
  };
  request.createShortcut = [&hooks](const fs::path& folder) { hooks.shortcuts.push_back(folder); };
  request.beforeReplace = [&hooks] { ++hooks.beforeReplace; };
  if (incremental) {
    request.payloadEntries = [&hooks] { return hooks.payload->entries; };
    request.extractEntries = [&hooks](const fs::path& folder, const std::vector<PayloadEntry>& entries) {
      std::set<std::string> names;
      std::vector<std::string> list;
      for (const PayloadEntry& entry : entries) {
        names.insert(entry.path);
        list.push_back(entry.path);
      }
      hooks.fetched.push_back(list);
      hooks.stagings.push_back(folder);
      // The list was added just before, so its size is the number of this call: 1 for the fetch of
      // the update, 2 for the fetch after the check. An exception thrown here therefore ends the
      // fetch with nothing extracted.
      if (hooks.onFetch) hooks.onFetch(static_cast<int>(hooks.fetched.size()), folder);
      return hooks.Extract(folder, &names);
    };
    request.fileDigest = [](const fs::path& file) { return HashWholeFile(file); };
  }
  return request;
}

// Records every progress report and every status line of a run and clears
// the hooks however the test ends.
struct Reports {
  // The hooks are global and keep this object's address, so only one Reports may be alive at a
  // time and it must not be copied or moved. It has to be made before the run whose lines a test
  // wants to see.
  Reports() {
    ProgressHook = [this](std::uint64_t done, std::uint64_t total) { progress.push_back({done, total}); };
    LogHook = [this](const std::string& line) { status.push_back(line); };
  }
  ~Reports() {
    // Clearing them in the destructor also covers a test that leaves early on a failed assertion;
    // otherwise the next run would call into a dead object.
    ProgressHook = nullptr;
    LogHook = nullptr;
    CancelHook = nullptr;
  }
  // Done never went back within one total, nor past it.
  void ExpectSound() const {
    for (std::size_t i = 0; i < progress.size(); ++i) {
      EXPECT_LE(progress[i].first, progress[i].second) << "report " << i;
      // Reports are compared only while the total stays the same. When a run moves on to work with
      // another total, done may start again from a lower number: 17 of 17 followed by 0 of 40 is
      // sound, but 12 of 17 followed by 9 of 17 is not.
      if (i > 0 && progress[i].second == progress[i - 1].second) {
        EXPECT_GE(progress[i].first, progress[i - 1].first) << "report " << i;
      }
    }
  }
  bool Said(const std::string& line) const { return std::find(status.begin(), status.end(), line) != status.end(); }

  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
  std::vector<std::string> status;
};

// Turns the end of a run into one text, so that a test compares a refusal word for word and a run
// that wrongly succeeds shows up as "passed" in the same comparison.
std::string ResultOf(const std::function<void()>& run) {
  try {
    run();
    return "passed";
  } catch (const std::exception& e) {
    return e.what();
  }
}

bool Exists(const fs::path& path) {
  // The link itself is looked at, not its target, so a link that leads nowhere still counts as a
  // leftover. A path whose state cannot be read counts as absent.
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// The entries of a folder, by name.
std::set<std::string> Listing(const fs::path& folder) {
  // A set, because the order in which a folder lists its entries is not fixed. A folder that
  // cannot be opened gives an empty set instead of an exception.
  std::set<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    names.insert(it->path().filename().string());
  }
  return names;
}

// The update log's lines without their time stamps.
std::vector<std::string> LogLines(const fs::path& installation) {
  std::vector<std::string> lines;
  if (!Exists(installation / kLog)) return lines;
  for (const std::string& line : test::SplitLines(test::ReadFileText(installation / kLog))) {
    // The stamp takes the first 20 characters, so a line of 65 characters leaves 45. A shorter
    // line is kept whole, as substr would throw for a start past its end.
    lines.push_back(line.size() > 20 ? line.substr(20) : line);
  }
  return lines;
}

// The installation without the files a run itself adds to the data folder.
test::FileTree InstalledTree(const fs::path& installation) {
  // The log is dropped because a run that fails its check writes to it as well. With it, an
  // installation that was put back exactly would still differ from the tree read before the run.
  test::FileTree tree = test::ReadTree(installation);
  tree.erase(kLog);
  return tree;
}

// Gives the text after the first "source=", whose 7 characters are cut off, and an empty text when
// the record names no source.
std::string RecordedSourceOf(const fs::path& installation) {
  for (const std::string& line : test::SplitLines(test::ReadFileText(installation / kRecord))) {
    if (line.starts_with("source=")) return line.substr(7);
  }
  return {};
}

// A dump folder the game source inspection accepts.
fs::path WriteDump(const fs::path& root, const std::string& name = "dump") {
  // The title in the dump is the one the tests then expect as the folder name CUSA58203 in the
  // installation.
  test::GameSourceFiles files(root);
  if (!files.Dump(name).TitleInfo(name, "CUSA58203").Write()) throw std::runtime_error("dump writer failed");
  return root / name;
}

// The scratch installation without its game archives.
void BuildInstallWithoutArchives(const fs::path& installation) {
  test::BuildScratchInstall(installation, true);
  // With the archives gone the folder is still an installation, but the run becomes a repair: it
  // needs a game source, and it needs the larger free space.
  fs::remove_all(installation / "CUSA58203");
}

// A portable copy: the program, its file list naming it, and the game data.
void BuildPortableCopy(const fs::path& installation) {
  // The false leaves out the install record, so the file list is what marks this folder as a
  // portable copy. Without such a list naming the game, a portable run is refused.
  test::BuildScratchInstall(installation, false);
  test::WriteFileText(installation / "hv-files.json",
                      R"({"files": [{"path": "hv", "size": 7, "sha256": ")" + std::string(64, '0') + R"("}]})");
}

// Replaces the question to the disk with a fixed answer, so that the limits can be checked to the
// byte and the tests do not depend on the machine. The number is copied into the function, so the
// result stands on its own.
InstallSeams SpaceOf(std::uint64_t bytes) {
  InstallSeams seams;
  seams.freeSpace = [bytes](const fs::path&) { return bytes; };
  return seams;
}

// ---------------------------------------------------------------------------

TEST(InstallTransaction, TheFourKinds) {
  // One starting state and what must follow from it. The staging name tells a fresh install from a
  // change in place, and the space is the exact limit for that kind of run.
  struct Case {
    const char* name;
    std::function<void(const fs::path& root, const fs::path& installation)> prepare;
    bool withSource;
    bool portable;
    std::string staging;
    std::uint64_t space;
    bool archivesRestored;
  };
  const auto none = [](const fs::path&, const fs::path&) {};
  // The repair row is the mixed one. It works in an update folder, as it changes an installation
  // in place, but it asks for the space of a full install because the game data is copied in
  // again. A missing and an empty folder are both fresh installs.
  const std::vector<Case> cases = {
      {"missing folder", none, true, false, ".hv-install-TOKEN1", kInstallFreeSpace, false},
      {"empty folder", [](const fs::path&, const fs::path& i) { fs::create_directories(i); }, true, false,
       ".hv-install-TOKEN1", kInstallFreeSpace, false},
      {"update", [](const fs::path&, const fs::path& i) { test::BuildScratchInstall(i, true); }, false, false,
       ".hv-update-TOKEN1", kUpdateFreeSpace, false},
      {"repair", [](const fs::path&, const fs::path& i) { BuildInstallWithoutArchives(i); }, true, false,
       ".hv-update-TOKEN1", kInstallFreeSpace, true},
      {"portable", [](const fs::path&, const fs::path& i) { BuildPortableCopy(i); }, false, true, ".hv-update-TOKEN1",
       kUpdateFreeSpace, false},
  };
  for (const Case& c : cases) {
    // Each kind runs twice: with exactly the required space, which must be enough, and with one
    // byte less, which must not. This pins the limit as inclusive.
    for (const bool enough : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (enough ? "" : ", one byte short"));
      test::ScratchDir dir;
      const fs::path root = dir / "games";
      const fs::path installation = root / "HV";
      fs::create_directories(root);
      c.prepare(root, installation);
      const fs::path source = c.withSource ? WriteDump(dir.path()) : fs::path();
      // Read after the folder was prepared and before the run, so that the game archives can be
      // compared with what the player had. The dump lies outside this root and is not part of it.
      const test::FileTree before = test::ReadTree(root);
      const Payload payload = MakePayload(dir / "payload", ReleaseFiles());
      Hooks hooks;
      hooks.payload = &payload;
      InstallRequest request = MakeRequest(hooks);
      request.portable = c.portable ? 1 : 0;
      Reports reports;
      const InstallSeams seams = SpaceOf(enough ? c.space : c.space - 1);
      InstallOutcome outcome;
      const std::string result =
          ResultOf([&] { outcome = RunInstallTransaction(source, installation, true, request, seams); });
      // The refusal has to come before the staging folder is created and before anything is
      // extracted, so that a nearly full disk is not filled further.
      if (!enough) {
        EXPECT_EQ(result, c.space == kInstallFreeSpace ? "At least 3 GB free space is required."
                                                       : "At least 1 GB free space is required.");
        EXPECT_FALSE(Exists(root / c.staging));
        EXPECT_TRUE(hooks.stagings.empty());
        continue;
      }
      ASSERT_EQ(result, "passed");
      ASSERT_FALSE(hooks.stagings.empty());
      EXPECT_EQ(hooks.stagings.front(), root / c.staging);
      EXPECT_EQ(hooks.verified, 1);
      EXPECT_EQ(outcome.archivesRestored, c.archivesRestored ? 1 : 0);
      EXPECT_EQ(outcome.updated, c.staging.starts_with(".hv-update-") ? 1 : 0);
      for (const auto& [name, data] : ReleaseFiles()) EXPECT_EQ(test::ReadFileText(installation / name), data) << name;
      // A portable copy stays one: the update must not leave an install record in it.
      EXPECT_EQ(Exists(installation / kRecord), !c.portable);
      EXPECT_FALSE(Exists(installation / "CUSA58203/sce_sys/pic1.png"));
      if (c.withSource) {
        EXPECT_EQ(test::ReadFileText(installation / "CUSA58203/chunk1.psarc"),
                  test::ReadFileText(source / "chunk1.psarc"));
        EXPECT_TRUE(Exists(installation / "CUSA58203/source.txt"));
        EXPECT_TRUE(fs::is_directory(installation / "data"));
      } else {
        // The game data stays exactly as installed.
        for (const char* name : {"CUSA58203/chunk1.psarc", "CUSA58203/texture.qar"}) {
          EXPECT_EQ(test::ReadFileText(installation / name), before.at(std::string("HV/") + name)) << name;
        }
      }
      // Neither the staging folder nor the backup folder may remain beside the installation after
      // a run that succeeded.
      EXPECT_EQ(Listing(root), std::set<std::string>{"HV"});
      EXPECT_EQ(hooks.shortcuts, std::vector<fs::path>{installation});
      reports.ExpectSound();
    }
  }
}

TEST(InstallTransaction, ARepairWithoutAGameSourceEndsBeforeAnyFolderExists) {
  test::ScratchDir dir;
  const fs::path installation = dir / "games" / "HV";
  BuildInstallWithoutArchives(installation);
  const test::FileTree before = test::ReadTree(dir.path());
  const Payload payload = MakePayload(dir / "payload", ReleaseFiles());
  const test::FileTree withPayload = test::ReadTree(dir.path());
  Hooks hooks;
  hooks.payload = &payload;
  const InstallRequest request = MakeRequest(hooks);
  EXPECT_EQ(ResultOf([&] { RunInstallTransaction({}, installation, false, request, SpaceOf(kInstallFreeSpace)); }),
            "The game archives of this install are missing or damaged. Select your Halvane PKG or dumped game "
            "folder to restore them.");
  // The whole scratch folder is compared, not just the installation, so a temporary folder created
  // and left beside it would show up too. The setup check has not run either, as the missing
  // source is found before it.
  EXPECT_EQ(test::ReadTree(dir.path()), withPayload);
  EXPECT_EQ(hooks.verified, 0);
}

TEST(InstallTransaction, APackageIsExtractedWithItsNotes) {
  test::ScratchDir dir;
  const fs::path installation = dir / "HV";
  test::GameSourceFiles files(dir.path());
  const std::string package =
      R"({"op": "pkg", "path": "game.pkg", "content_id": "UP1234-CUSA58203_00-HALVANE000000000", "entries": []})";
  ASSERT_TRUE(files.Job(package).Write());
  const Payload payload = MakePayload(dir / "payload", ReleaseFiles());
  Hooks hooks;
  hooks.payload = &payload;
  const InstallRequest request = MakeRequest(hooks);
  Reports reports;
  const InstallOutcome outcome =
      RunInstallTransaction(dir / "game.pkg", installation, false, request, SpaceOf(kInstallFreeSpace));
  // The source is a file and not a folder, so its game data comes through the extraction hook.
  // That hook has to be called once, and its warning must reach the outcome, the notes file and
  // nowhere else in a different wording.
  EXPECT_EQ(hooks.packages, 1);
  EXPECT_TRUE(reports.Said("Extracting your game package..."));
  EXPECT_EQ(outcome.notes, std::vector<std::string>{"a package note"});
  EXPECT_EQ(test::ReadFileText(installation / "install-notes.txt"), "a package note\n");
  EXPECT_TRUE(Exists(installation / "CUSA58203/chunk1.psarc"));
  EXPECT_EQ(RecordedSourceOf(installation), PathUtf8(dir / "game.pkg"));
  // The package's size joins the total; done reaches it.
  ASSERT_FALSE(reports.progress.empty());
  const std::uint64_t total = reports.progress.back().second;
  EXPECT_EQ(total, PayloadTotalSize(reinterpret_cast<const std::uint8_t*>(payload.bytes.data()), payload.bytes.size()) +
                       fs::file_size(dir / "game.pkg"));
  EXPECT_EQ(reports.progress.back().first, total);
  reports.ExpectSound();
}

// A repair of an installation whose program files all match stages none of
// them; the package is extracted by the installation's own helper.
TEST(InstallTransaction, ARepairThatStagesNoProgramFileUsesTheInstalledHelper) {
  test::ScratchDir dir;
  const fs::path root = dir / "games";
  const fs::path installation = root / "HV";
  test::BuildScratchInstall(installation, true);
  test::FileTree release = ReleaseFiles();
  release["extractor/HV.PkgExtract"] = "the helper";
  const Payload payload = MakePayload(dir / "payload", release);
  Hooks hooks;
  hooks.payload = &payload;
  const InstallRequest request = MakeRequest(hooks);
  // This first run brings the installation to the release, the helper included, so that the next
  // one finds every program file matching.
  RunInstallTransaction({}, installation, false, request, SpaceOf(kUpdateFreeSpace));
  fs::remove_all(installation / "CUSA58203");
  test::GameSourceFiles files(dir.path());
  ASSERT_TRUE(files
                  .Job(R"({"op": "pkg", "path": "game.pkg", "content_id": "UP1234-CUSA58203_00-HALVANE000000000", )"
                       R"("entries": []})")
                  .Write());
  // Forgets the first run's fetch, so that an empty list below speaks of the repair alone.
  hooks.fetched.clear();

  const InstallOutcome outcome =
      RunInstallTransaction(dir / "game.pkg", installation, false, request, SpaceOf(kInstallFreeSpace));
  EXPECT_TRUE(hooks.fetched.empty());
  using Helpers = std::vector<std::pair<fs::path, bool>>;
  // The staging folder holds no helper in this run, since no program file was fetched. Passing its
  // path there anyway would hand over a file that does not exist; the flag recorded during the
  // call shows that it did.
  EXPECT_EQ(hooks.helpers, (Helpers{{installation / "extractor/HV.PkgExtract", true}}));
  EXPECT_EQ(outcome.archivesRestored, 1);
  EXPECT_TRUE(Exists(installation / "CUSA58203/chunk1.psarc"));

  // When the helper changed, the staged new one runs.
  test::WriteFileText(installation / "extractor/HV.PkgExtract", "an older helper");
  // The archives have to go again, or the next run would be a plain update that never touches the
  // package.
  fs::remove_all(installation / "CUSA58203");
  hooks.helpers.clear();
  RunInstallTransaction(dir / "game.pkg", installation, false, request, SpaceOf(kInstallFreeSpace));
  // The helper comes from the staging folder because it now differs from the release. The package
  // is thus unpacked by the helper of the new version, before that helper has replaced the old one
  // in the installation.
  EXPECT_EQ(hooks.helpers, (Helpers{{root / ".hv-update-TOKEN1/extractor/HV.PkgExtract", true}}));
  EXPECT_EQ(test::ReadFileText(installation / "extractor/HV.PkgExtract"), "the helper");
}

// Each refusal starts from a complete installation and must leave the folder around it exactly as
// it was, with no temporary entry of its own.
TEST(InstallTransaction, Refusals) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& root, InstallRequest&)> prepare;
    std::string folder;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"empty folder", [](const fs::path&, InstallRequest&) {}, "", "Choose an installation folder."},
      {"staging of the same token",
       [](const fs::path& root, InstallRequest&) {
         // A folder of the run's own staging name is already there with somebody's file in it. The
         // run may neither use it nor clean it up, although it bears its token.
         test::WriteFileText(root / ".hv-update-TOKEN1" / "mine.txt", "someone's");
       },
       "HV", "Could not create staging directory."},
      {"payload file under data/",
       [](const fs::path&, InstallRequest& request) {
         // Without the index hook the run takes the full path and believes the list this hook
         // returns. The second name is written "Data", so the check has to ignore letter case; an
         // exact comparison with "data/" would let the payload overwrite the player's settings.
         request.payloadEntries = nullptr;
         request.extractPayload = [](const fs::path& staging) {
           test::WriteFileText(staging / "hv", "new exe");
           return std::vector<InstalledFile>{{"hv", ""}, {"Data/hv.ini", ""}};
         };
       },
       "HV", "The installer payload cannot contain files under data/."},
      {"not a portable copy", [](const fs::path&, InstallRequest& request) { request.portable = 1; }, "HV",
       "This folder is not a Halvane PC Zeda portable copy (no hv-files.json naming the game)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScratchDir dir;
    const fs::path root = dir / "games";
    test::BuildScratchInstall(root / "HV", true);
    const Payload payload = MakePayload(dir / "payload", ReleaseFiles());
    Hooks hooks;
    hooks.payload = &payload;
    InstallRequest request = MakeRequest(hooks);
    c.prepare(root, request);
    // Taken after the case was prepared, so that the foreign staging folder is part of what has to
    // survive.
    const test::FileTree before = test::ReadTree(root);
    EXPECT_EQ(ResultOf([&] {
                RunInstallTransaction({}, c.folder.empty() ? fs::path() : root / c.folder, false, request,
                                      SpaceOf(kInstallFreeSpace));
              }),
              c.message);
    EXPECT_EQ(test::ReadTree(root), before);
  }
}

TEST(InstallTransaction, TheJournalOfACutOffUpdateIsUndoneFirst) {
  test::ScratchDir dir;
  const fs::path root = dir / "games";
  const fs::path installation = root / "HV";
  test::BuildScratchInstall(installation, true);
  const test::FileTree before = InstalledTree(installation);
  // An earlier update cut off in the middle of its swap.
  const std::vector<std::string> staged = test::BuildStagedRelease(root / ".hv-update-earlier");
  UpdateJournalOptions journal;
  journal.journal = UpdateJournalPath(installation);
  journal.old_version = "0.0.9";
  journal.new_version = "0.1.0";
  // Ends the swap with an exception after some of its steps, leaving the journal and both
  // temporary folders as a cut-off process would.
  journal.crash_step = 2;
  std::vector<InstalledFile> files;
  for (const std::string& name : staged) files.push_back({name, ""});
  ApplyOutcome cut;
  EXPECT_THROW(
      ApplyStagedFiles(cut, root / ".hv-update-earlier", installation, files, {kRecord},
                       InspectInstallFolder(installation), root / ".hv-update-old-earlier", -1, &journal, {}, {}),
      SimulatedCrash);
  // Proves that the installation really is half changed. If the cut came before the first move,
  // the rest of the test would pass without any undo.
  ASSERT_NE(InstalledTree(installation), before);

  const Payload payload = MakePayload(dir / "payload", ReleaseFiles());
  Hooks hooks;
  hooks.payload = &payload;
  InstallRequest request = MakeRequest(hooks);
  int asked = 0;
  request.isProcessRunning = [&](std::uint64_t) {
    ++asked;
    return true;
  };
  // The journal check comes before the inspection and the update: the
  // update finds the old version's record again.
  const InstallOutcome outcome = RunInstallTransaction({}, installation, false, request, SpaceOf(kUpdateFreeSpace));
  EXPECT_EQ(outcome.rolledBackEarlierUpdate, 1);
  EXPECT_EQ(asked, 0);  // pid 0: no process to ask about
  // The version comes from the record that the undo put back, which shows that the inspection ran
  // after it. The folders of the earlier update are gone as well, as the listing below shows.
  EXPECT_EQ(outcome.oldVersion, "0.0.9");
  EXPECT_EQ(Listing(root), std::set<std::string>{"HV"});
}

// The round with -1 has all three hooks and takes the incremental path. Each other round takes
// away one of them, and two out of three must not be used halfway: the run falls back to
// extracting everything.
TEST(InstallTransaction, TheIncrementalPathNeedsAllThreeHooks) {
  for (int missing = -1; missing < 3; ++missing) {
    SCOPED_TRACE(missing);
    test::ScratchDir dir;
    const fs::path installation = dir / "HV";
    test::BuildScratchInstall(installation, true);
    const Payload payload = MakePayload(dir / "payload", ReleaseFiles());
    Hooks hooks;
    hooks.payload = &payload;
    InstallRequest request = MakeRequest(hooks);
    if (missing == 0) request.payloadEntries = nullptr;
    if (missing == 1) request.extractEntries = nullptr;
    if (missing == 2) request.fileDigest = nullptr;
    Reports reports;
    const InstallOutcome outcome = RunInstallTransaction({}, installation, false, request, SpaceOf(kUpdateFreeSpace));
    if (missing < 0) {
      EXPECT_EQ(hooks.extractedAll, 0);
      ASSERT_EQ(hooks.fetched.size(), 1u);
      // Only the two changed files and the new one are fetched; voice/en-us/mdef matches by digest
      // and is left alone.
      EXPECT_EQ(hooks.fetched[0], (std::vector<std::string>{"hv", "shaders/a.spv", "shaders/b.spv"}));
      EXPECT_EQ(outcome.unchanged, 1u);
      EXPECT_EQ(outcome.checked, 4u);
      EXPECT_EQ(outcome.fetchedBytes, 7u + 5u + 5u);
      EXPECT_TRUE(reports.Said("Comparing the installed files..."));
      EXPECT_TRUE(reports.Said("Checking the installed files..."));
    } else {
      EXPECT_EQ(hooks.extractedAll, 1);
      EXPECT_TRUE(hooks.fetched.empty());
      // The full path neither compares nor checks afterwards, so both counts stay at zero and not
      // at the number of files in the payload.
      EXPECT_EQ(outcome.unchanged, 0u);
      EXPECT_EQ(outcome.checked, 0u);
      EXPECT_FALSE(reports.Said("Checking the installed files..."));
    }
    for (const auto& [name, data] : ReleaseFiles()) EXPECT_EQ(test::ReadFileText(installation / name), data) << name;
    // hv-install-manifest.txt, hv and shaders/a.spv replaced; shaders/b.spv
    // added; the old version's other files moved out.
    EXPECT_EQ(outcome.replaced, missing < 0 ? 3 : 4);  // the full path stages voice/en-us/mdef too
    EXPECT_EQ(outcome.added, 1);
    EXPECT_EQ(outcome.removed, 3);
    EXPECT_TRUE(test::ReadFileText(installation / kRecord).find("version=0.2.0\n") != std::string::npos);
    reports.ExpectSound();
  }
}

// A caller that has already compared the files hands over the result, and the run must not hash
// them all again before the fetch.
TEST(InstallTransaction, KnownChangedReplacesTheComparison) {
  test::ScratchDir dir;
  const fs::path installation = dir / "HV";
  test::BuildScratchInstall(installation, true);
  const Payload payload = MakePayload(dir / "payload", ReleaseFiles());
  Hooks hooks;
  hooks.payload = &payload;
  InstallRequest request = MakeRequest(hooks);
  // The first three entries are named as changed, which leaves one of four as unchanged. The check
  // after the swap does not rely on this list: it still goes over all four files.
  request.knownChanged = std::vector<PayloadEntry>{payload.entries[0], payload.entries[1], payload.entries[2]};
  Reports reports;
  const InstallOutcome outcome = RunInstallTransaction({}, installation, false, request, SpaceOf(kUpdateFreeSpace));
  EXPECT_FALSE(reports.Said("Comparing the installed files..."));
  ASSERT_EQ(hooks.fetched.size(), 1u);
  EXPECT_EQ(hooks.fetched[0].size(), 3u);
  EXPECT_EQ(outcome.unchanged, 1u);
  EXPECT_EQ(outcome.checked, 4u);
}

TEST(InstallTransaction, AnUpdateThatMatchesFetchesNothingAndStillChecks) {
  test::ScratchDir dir;
  const fs::path installation = dir / "HV";
  test::BuildScratchInstall(installation, true);
  const Payload payload = MakePayload(dir / "payload", ReleaseFiles());
  Hooks hooks;
  hooks.payload = &payload;
  InstallRequest request = MakeRequest(hooks);
  RunInstallTransaction({}, installation, false, request, SpaceOf(kUpdateFreeSpace));
  // From here on the lists describe the second run only, which meets an installation already at
  // 0.2.0.
  hooks.fetched.clear();

  Reports reports;
  const InstallOutcome outcome = RunInstallTransaction({}, installation, false, request, SpaceOf(kUpdateFreeSpace));
  EXPECT_TRUE(hooks.fetched.empty());
  EXPECT_EQ(outcome.fetchedBytes, 0u);
  EXPECT_EQ(outcome.unchanged, 4u);
  EXPECT_EQ(outcome.checked, 4u);
  EXPECT_EQ(outcome.replaced, 1);  // the install record, through the apply
  EXPECT_EQ(outcome.added, 0);
  EXPECT_EQ(outcome.removed, 0);
  ASSERT_FALSE(reports.progress.empty());
  // With nothing to fetch the total is 1 and not 0, and done ends at 1, so a progress bar still
  // fills up and no share is computed from a zero total.
  for (const auto& report : reports.progress) EXPECT_EQ(report.second, 1u);
  EXPECT_EQ(reports.progress.back().first, 1u);
  EXPECT_TRUE(reports.Said("Checking the installed files..."));
  // The same version appears on both sides, as the old one is read from the record that the first
  // run wrote. The record counts as the one replaced file although no program file moved.
  EXPECT_EQ(LogLines(installation).back(),
            "update 0.2.0 to 0.2.0: 1 replaced, 0 added, 4 unchanged, 0 removed, all 4 files checked");
}

TEST(InstallTransaction, TheRecordedGameSource) {
  struct Case {
    const char* name;
    bool archives;         // the installation has its game archives (no inspection)
    const char* given;     // relative to the scratch folder; "" for none
    const char* recorded;  // the old record's source, relative; "" for none; "!" for a missing path
    const char* expected;  // relative; "=" for the old record's text
  };
  const std::vector<Case> cases = {
      {"the inspected source", false, "pick/dump/chunk1.psarc", "", "pick/dump"},
      {"the given source", true, "elsewhere", "other", "elsewhere"},
      {"a given source inside the installation", true, "HV/CUSA58203", "other", "other"},
      {"the recorded source", true, "", "other", "other"},
      {"a recorded source that is gone", true, "", "!", "="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScratchDir dir;
    const fs::path installation = dir / "HV";
    if (c.archives) {
      test::BuildScratchInstall(installation, true);
    } else {
      BuildInstallWithoutArchives(installation);
    }
    WriteDump(dir / "pick");
    fs::create_directories(dir / "elsewhere");
    fs::create_directories(dir / "other");
    const std::string oldSource = std::string(c.recorded) == "!" ? PathUtf8(dir / "gone") : PathUtf8(dir / c.recorded);
    // The line is added to the record of the old version, which is where the run looks for an
    // earlier source.
    if (*c.recorded != '\0') {
      std::string record = test::ReadFileText(installation / kRecord);
      record += "source=" + oldSource + "\n";
      test::WriteFileText(installation / kRecord, record);
    }
    const Payload payload = MakePayload(dir / "payload", ReleaseFiles());
    Hooks hooks;
    hooks.payload = &payload;
    const InstallRequest request = MakeRequest(hooks);
    const fs::path given = *c.given != '\0' ? dir / c.given : fs::path();
    RunInstallTransaction(given, installation, false, request, SpaceOf(kInstallFreeSpace));
    // For the path that is gone, the expected text is the old one unchanged: a source that cannot
    // be found now, such as one on a drive that is not connected, is still carried over.
    const std::string expected = std::string(c.expected) == "=" ? oldSource : PathUtf8(dir / c.expected);
    EXPECT_EQ(RecordedSourceOf(installation), expected);
  }
}

TEST(InstallTransaction, AFolderThatAppearsBeforeTheRenameIsNeverOverwritten) {
  test::ScratchDir dir;
  const fs::path installation = dir / "HV";
  fs::create_directories(installation);
  const fs::path source = WriteDump(dir.path());
  const Payload payload = MakePayload(dir / "payload", ReleaseFiles());
  Hooks hooks;
  hooks.payload = &payload;
  const InstallRequest request = MakeRequest(hooks);
  InstallSeams seams = SpaceOf(kInstallFreeSpace);
  bool removed = false;
  seams.beforeCommitRename = [&] {
    // The empty target has to be gone by this point, because the run removes it before its commit.
    // The folder made right after stands for another program taking the name in between.
    removed = !Exists(installation);
    fs::create_directories(installation);  // empty: a plain rename would replace it
  };
  EXPECT_EQ(ResultOf([&] { RunInstallTransaction(source, installation, true, request, seams); }),
            "Choose a new installation folder. Existing folders are never overwritten.");
  EXPECT_TRUE(removed);
  // The new folder is left as it is, and the staging folder is removed, so the refused run leaves
  // nothing of its own.
  EXPECT_TRUE(fs::is_empty(installation));
  EXPECT_FALSE(Exists(dir / ".hv-install-TOKEN1"));
  EXPECT_TRUE(hooks.shortcuts.empty());

  // Without the shortcut asked for, a fresh install calls no shortcut hook.
  fs::remove(installation);
  RunInstallTransaction(source, installation, false, request, SpaceOf(kInstallFreeSpace));
  EXPECT_TRUE(hooks.shortcuts.empty());
  EXPECT_EQ(test::ReadFileText(installation / "hv"), "new exe");
}

// The sources of the old version have an order: the record, then the release table, then the
// caller's label. The first row has a match in the table as well, and the record still wins with
// 0.0.9. When all three give nothing, the version stays empty and the summary speaks of an older
// install.
TEST(InstallTransaction, TheOldVersion) {
  struct Case {
    const char* name;
    bool record;
    bool known;  // the installed hv's digest is in the release table
    const char* label;
    const char* expected;
    const char* summary;
  };
  const std::vector<Case> cases = {
      {"from the record", true, true, "label", "0.0.9", "update 0.0.9 to 0.2.0: "},
      {"from the release table", false, true, "label", "0.0.7", "update 0.0.7 to 0.2.0: "},
      {"the label", false, false, "earlier", "earlier", "update earlier to 0.2.0: "},
      {"unknown", false, false, "", "", "update of an older install to 0.2.0: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScratchDir dir;
    const fs::path installation = dir / "HV";
    test::BuildScratchInstall(installation, c.record);
    // The digest is taken from the installed program before the run replaces it, so the table
    // below knows exactly this file as 0.0.7.
    const std::string installed = HashWholeFile(installation / "hv");
    const std::vector<update::KnownRelease> table = {{installed, "0.0.7"}};
    const Payload payload = MakePayload(dir / "payload", ReleaseFiles());
    Hooks hooks;
    hooks.payload = &payload;
    InstallRequest request = MakeRequest(hooks);
    request.oldVersionLabel = c.label;
    InstallSeams seams = SpaceOf(kUpdateFreeSpace);
    if (c.known) seams.releases = table;
    const InstallOutcome outcome = RunInstallTransaction({}, installation, false, request, seams);
    EXPECT_EQ(outcome.oldVersion, c.expected);
    EXPECT_EQ(outcome.hadRecord, c.record ? 1 : 0);
    EXPECT_EQ(hooks.beforeReplace, 1);
    EXPECT_TRUE(LogLines(installation).back().starts_with(c.summary)) << LogLines(installation).back();
  }
}

// Plays a system that keeps one file locked. The other files may be swapped already when the run
// meets it, so they have to move back before the message may say that nothing was changed.
TEST(InstallTransaction, AFileInUseLeavesTheInstallationAsItWas) {
  test::ScratchDir dir;
  const fs::path root = dir / "games";
  const fs::path installation = root / "HV";
  test::BuildScratchInstall(installation, true);
  const test::FileTree before = InstalledTree(installation);
  const Payload payload = MakePayload(dir / "payload", ReleaseFiles());
  Hooks hooks;
  hooks.payload = &payload;
  const InstallRequest request = MakeRequest(hooks);
  InstallSeams seams = SpaceOf(kUpdateFreeSpace);
  seams.renames.rename = [&](const fs::path& from, const fs::path& to, std::error_code& ec) {
    if (from == installation / "shaders/a.spv") {
      ec = std::make_error_code(std::errc::device_or_resource_busy);
      return;
    }
    fs::rename(from, to, ec);
  };
  // A system that refuses to move a file in use refuses its second name too.
  seams.renames.link = [&](const fs::path& from, const fs::path& to, std::error_code& ec) {
    if (from == installation / "shaders/a.spv") {
      ec = std::make_error_code(std::errc::device_or_resource_busy);
      return;
    }
    fs::create_hard_link(from, to, ec);
  };
  // The waits between the attempts return at once; otherwise the test would sleep through each
  // retry.
  seams.renames.wait = [](std::chrono::milliseconds) {};
  EXPECT_EQ(ResultOf([&] { RunInstallTransaction({}, installation, false, request, seams); }),
            "Could not replace " + PathUtf8(installation / "shaders/a.spv") +
                ": it is in use (is Halvane still running?). Close it and try again. Nothing was changed.");
  EXPECT_EQ(InstalledTree(installation), before);
  EXPECT_EQ(Listing(root), std::set<std::string>{"HV"});
  // An undo that succeeded takes the journal with it. One left behind would make the next start
  // roll back an installation that is already whole.
  EXPECT_FALSE(Exists(UpdateJournalPath(installation)));
}

TEST(InstallTransaction, TheTestFailureStepIsUndoneInPlace) {
  test::ScratchDir dir;
  const fs::path root = dir / "games";
  const fs::path installation = root / "HV";
  test::BuildScratchInstall(installation, true);
  const test::FileTree before = InstalledTree(installation);
  const Payload payload = MakePayload(dir / "payload", ReleaseFiles());
  Hooks hooks;
  hooks.payload = &payload;
  InstallRequest request = MakeRequest(hooks);
  // Makes the swap fail at its third step with an ordinary exception. The run is still alive and
  // undoes its own steps, unlike the simulated crash further down, which leaves that to the
  // journal.
  request.failAt = 3;
  EXPECT_EQ(ResultOf([&] { RunInstallTransaction({}, installation, false, request, SpaceOf(kUpdateFreeSpace)); }),
            "Test failure during the update.");
  EXPECT_EQ(InstalledTree(installation), before);
  EXPECT_EQ(Listing(root), std::set<std::string>{"HV"});
  EXPECT_FALSE(Exists(UpdateJournalPath(installation)));
}

// The check after the swap finds the one file that was damaged on purpose, and a second fetch asks
// for that file alone, into a folder of its own. The count of checked files stays at 4, since a
// repaired file is not counted twice, while the summary line gains "1 fetched again".
TEST(InstallTransaction, ADamagedFileIsFetchedAgain) {
  test::ScratchDir dir;
  const fs::path root = dir / "games";
  const fs::path installation = root / "HV";
  test::BuildScratchInstall(installation, true);
  const Payload payload = MakePayload(dir / "payload", ReleaseFiles());
  Hooks hooks;
  hooks.payload = &payload;
  InstallRequest request = MakeRequest(hooks);
  request.corruptFile = "shaders/a.spv";
  Reports reports;
  const InstallOutcome outcome = RunInstallTransaction({}, installation, false, request, SpaceOf(kUpdateFreeSpace));
  EXPECT_EQ(outcome.refetched, 1u);
  EXPECT_EQ(outcome.checked, 4u);
  ASSERT_EQ(hooks.fetched.size(), 2u);
  EXPECT_EQ(hooks.fetched[1], std::vector<std::string>{"shaders/a.spv"});
  EXPECT_EQ(hooks.stagings[1], root / ".hv-update-fix-TOKEN1");
  EXPECT_EQ(test::ReadFileText(installation / "shaders/a.spv"), "new a");
  const std::vector<std::string> log = LogLines(installation);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "1 files differ after the update (first shaders/a.spv); fetching them again");
  EXPECT_EQ(log[1],
            "update 0.0.9 to 0.2.0: 3 replaced, 1 added, 1 unchanged, 3 removed, all 4 files checked, 1 fetched "
            "again");
  EXPECT_EQ(Listing(root), std::set<std::string>{"HV"});
  reports.ExpectSound();
}

// When the second fetch fails too, the new version cannot be trusted to run, so the whole update
// is taken back and not only the damaged file.
TEST(InstallTransaction, AFailedRepairRollsTheUpdateBack) {
  test::ScratchDir dir;
  const fs::path root = dir / "games";
  const fs::path installation = root / "HV";
  test::BuildScratchInstall(installation, true);
  const test::FileTree before = InstalledTree(installation);
  const Payload payload = MakePayload(dir / "payload", ReleaseFiles());
  Hooks hooks;
  hooks.payload = &payload;
  hooks.onFetch = [](int call, const fs::path&) {
    // The first call has to succeed, as it brings the files of the update; the second is the fetch
    // that should repair the damaged one.
    if (call == 2) throw std::runtime_error("the disk is full");
  };
  InstallRequest request = MakeRequest(hooks);
  request.corruptFile = "shaders/a.spv";
  EXPECT_EQ(ResultOf([&] { RunInstallTransaction({}, installation, false, request, SpaceOf(kUpdateFreeSpace)); }),
            "1 files of the new version did not install correctly (first: shaders/a.spv). The previous version "
            "was restored.");
  const std::vector<std::string> log = LogLines(installation);
  // The first line is the report of the differing file, the second gives the reason the repair
  // failed, and the third tells how the update ended. The player's message leaves out the reason,
  // so the log is where it can be found.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1], "the repair failed: the disk is full");
  EXPECT_EQ(log[2],
            "update to 0.2.0 failed its check: 1 files differ (first shaders/a.spv); the old version was "
            "restored");
  EXPECT_EQ(InstalledTree(installation), before);
  EXPECT_EQ(Listing(root), std::set<std::string>{"HV"});
  EXPECT_FALSE(Exists(UpdateJournalPath(installation)));
}

TEST(InstallTransaction, ARollBackThatFailsKeepsTheJournal) {
  test::ScratchDir dir;
  const fs::path root = dir / "games";
  const fs::path installation = root / "HV";
  test::BuildScratchInstall(installation, true);
  const test::FileTree before = InstalledTree(installation);
  const Payload payload = MakePayload(dir / "payload", ReleaseFiles());
  // Run without privileges because root is not held back by permission bits: the chmod below would
  // have no effect, and the roll back would succeed.
  test::RunUnprivileged(
      [&] {
        Hooks hooks;
        hooks.payload = &payload;
        const fs::path staging = root / ".hv-update-TOKEN1";
        // The repair fails, and the staging folder no longer takes back the
        // new files, so the roll back cannot move them out.
        hooks.onFetch = [&](int call, const fs::path&) {
          // Only the repair is disturbed. Moving a file into a folder needs write permission on
          // that folder, so with mode 0555 the staging folder can still be read but takes nothing
          // back.
          if (call != 2) return;
          ::chmod(staging.c_str(), 0555);
          throw std::runtime_error("the disk is full");
        };
        InstallRequest request = MakeRequest(hooks);
        request.corruptFile = "shaders/a.spv";
        const std::string result =
            ResultOf([&] { RunInstallTransaction({}, installation, false, request, SpaceOf(kUpdateFreeSpace)); });
        EXPECT_EQ(result,
                  "1 files of the new version did not install correctly (first: shaders/a.spv). The next start of "
                  "the game or the setup restores the previous version.");
        const std::vector<std::string> log = LogLines(installation);
        ASSERT_EQ(log.size(), 3u);
        EXPECT_TRUE(log[2].starts_with(
            "update to 0.2.0 failed its check: 1 files differ (first shaders/a.spv); it could not be undone: "))
            << log[2];
        // All three parts must stay together. The journal tells what to undo, the backup folder
        // holds the old files and the staging folder is where the new ones go back to.
        EXPECT_TRUE(Exists(UpdateJournalPath(installation)));
        EXPECT_TRUE(Exists(staging));
        EXPECT_TRUE(Exists(root / ".hv-update-old-TOKEN1"));
        // What the next start does: the journal's undo, once the folder takes
        // files again.
        ::chmod(staging.c_str(), 0755);
        EXPECT_TRUE(CheckUpdateJournal(installation, {}));
        EXPECT_EQ(InstalledTree(installation), before);
      },
      {dir.path()});
}

TEST(InstallTransaction, AnUndoThatCannotMoveAFileBackKeepsTheBackup) {
  test::ScratchDir dir;
  const fs::path root = dir / "games";
  const fs::path installation = root / "HV";
  test::BuildScratchInstall(installation, true);
  const test::FileTree before = InstalledTree(installation);
  const Payload payload = MakePayload(dir / "payload", ReleaseFiles());
  Hooks hooks;
  hooks.payload = &payload;
  // The full path is used here, so all four payload files are staged and there are no checks after
  // the swap; the failure comes from the swap itself.
  const InstallRequest request = MakeRequest(hooks, false);
  const fs::path staging = root / ".hv-update-TOKEN1";
  const fs::path backup = root / ".hv-update-old-TOKEN1";
  InstallSeams seams = SpaceOf(kUpdateFreeSpace);
  // shaders/b.spv cannot be placed, and the old shaders/a.spv, already in the
  // backup's sub-folder, cannot be moved back.
  seams.renames.rename = [&](const fs::path& from, const fs::path& to, std::error_code& ec) {
    // The first refusal stops the swap, and the second strikes while it is being undone. By then
    // the old shaders/a.spv exists only in the backup folder.
    if (from == staging / "shaders/b.spv" || from == backup / "shaders/a.spv") {
      ec = std::make_error_code(std::errc::permission_denied);
      return;
    }
    fs::rename(from, to, ec);
  };
  seams.renames.wait = [](std::chrono::milliseconds) {};
  // The player is told the installation is half swapped, not that nothing changed.
  EXPECT_EQ(ResultOf([&] { RunInstallTransaction({}, installation, false, request, seams); }),
            "Could not replace " + PathUtf8(staging / "shaders/b.spv") +
                ": it is in use (is Halvane still running?). The change could not be fully undone. The next start of "
                "the game or the setup restores the previous version.");
  // Removing the backup as after a clean undo would destroy the last copy of this file.
  EXPECT_EQ(test::ReadFileText(backup / "shaders/a.spv"), "old a");
  EXPECT_TRUE(Exists(staging));
  ASSERT_TRUE(Exists(UpdateJournalPath(installation)));
  // The journal check is not given the failing rename from above, so it moves the files for real
  // and finishes the undo.
  EXPECT_TRUE(CheckUpdateJournal(installation, {}));
  EXPECT_EQ(InstalledTree(installation), before);
}

// A crash gets no clean-up, as a killed process would do none. The exception has to pass through
// the run with the journal and both folders left in place.
TEST(InstallTransaction, ACrashDuringTheSwapLeavesEverythingForTheJournal) {
  test::ScratchDir dir;
  const fs::path root = dir / "games";
  const fs::path installation = root / "HV";
  test::BuildScratchInstall(installation, true);
  const test::FileTree before = InstalledTree(installation);
  const Payload payload = MakePayload(dir / "payload", ReleaseFiles());
  Hooks hooks;
  hooks.payload = &payload;
  const InstallRequest request = MakeRequest(hooks);
  InstallSeams seams = SpaceOf(kUpdateFreeSpace);
  seams.crashAt = 2;
  EXPECT_THROW(RunInstallTransaction({}, installation, false, request, seams), SimulatedCrash);
  EXPECT_EQ(Listing(root), (std::set<std::string>{"HV", ".hv-update-TOKEN1", ".hv-update-old-TOKEN1"}));
  ASSERT_TRUE(Exists(UpdateJournalPath(installation)));
  // The next run undoes it first.
  const InstallOutcome outcome = RunInstallTransaction({}, installation, false, request, SpaceOf(kUpdateFreeSpace));
  // The second run uses the same token as the crashed one, so its folder names would collide
  // unless the undo had cleared them away first. The old version is again 0.0.9, read from the
  // restored record, and the update then goes through.
  EXPECT_EQ(outcome.rolledBackEarlierUpdate, 1);
  EXPECT_EQ(outcome.oldVersion, "0.0.9");
  EXPECT_EQ(InstalledTree(installation).at("hv"), "new exe");
  EXPECT_NE(before.at("hv"), "new exe");
}

TEST(AvailableSpace, TheVolumeOfAFolder) {
  test::ScratchDir dir;
  EXPECT_GT(AvailableSpace(dir.path()), 0u);
  try {
    // The error must reach the caller with the folder's path. Treating it as zero bytes free would
    // give the player a false message about a full disk.
    AvailableSpace(dir / "missing");
    ADD_FAILURE() << "no error";
  } catch (const fs::filesystem_error& e) {
    EXPECT_NE(std::string(e.what()).find("space"), std::string::npos) << e.what();
    EXPECT_EQ(e.path1(), dir / "missing");
  }
}

// The line is put together from independent parts: the old version or a phrase for an unknown one,
// the mark of a portable copy, the counts, then the check and the second fetch if there were any.
// A portable copy without a version gets its own phrase in place of "an older install".
TEST(UpdateSummaryLine, Parts) {
  struct Case {
    std::string oldVersion;
    bool portable;
    bool incremental;
    std::uint64_t refetched;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"0.0.9", false, true, 0,
       "update 0.0.9 to 0.2.0: 2 replaced, 1 added, 3 unchanged, 4 removed, all 6 files checked"},
      {"", false, true, 0,
       "update of an older install to 0.2.0: 2 replaced, 1 added, 3 unchanged, 4 removed, all 6 files checked"},
      {"1.0.2", true, true, 0,
       "update 1.0.2 (a portable copy) to 0.2.0: 2 replaced, 1 added, 3 unchanged, 4 removed, all 6 files checked"},
      {"", true, true, 1,
       "update of a portable copy to 0.2.0: 2 replaced, 1 added, 3 unchanged, 4 removed, all 6 files checked, 1 "
       "fetched again"},
      {"0.0.9", false, false, 0, "update 0.0.9 to 0.2.0: 2 replaced, 1 added, 0 unchanged, 4 removed"},
  };
  for (const Case& c : cases) {
    InstallOutcome outcome;
    outcome.oldVersion = c.oldVersion;
    outcome.replaced = 2;
    outcome.added = 1;
    outcome.removed = 4;
    outcome.unchanged = c.incremental ? 3 : 0;
    // In the incremental rows 2 replaced, 1 added and 3 unchanged files make the 6 checked ones.
    // The full path has no check, so its line must end after the removed files and not claim "all
    // 0 files checked".
    outcome.checked = c.incremental ? 6 : 0;
    outcome.refetched = c.refetched;
    EXPECT_EQ(UpdateSummaryLine(outcome, "0.2.0", c.portable, c.incremental), c.expected);
  }
}

TEST(InstallTransaction, AFullUpdateSummary) {
  test::ScratchDir dir;
  const fs::path installation = dir / "HV";
  test::BuildScratchInstall(installation, true);
  const Payload payload = MakePayload(dir / "payload", ReleaseFiles());
  Hooks hooks;
  hooks.payload = &payload;
  const InstallRequest request = MakeRequest(hooks, false);
  RunInstallTransaction({}, installation, false, request, SpaceOf(kUpdateFreeSpace));
  // The four replaced files are the record, hv, shaders/a.spv and voice/en-us/mdef, which the full
  // path writes although it matches; shaders/b.spv is the added one.
  EXPECT_EQ(LogLines(installation).back(), "update 0.0.9 to 0.2.0: 4 replaced, 1 added, 0 unchanged, 3 removed");
}

// A run may finish the update itself or leave the last word to the new version. With the journal
// kept, the update can still be undone until the game has shown that it starts.
TEST(InstallTransaction, CompletionWithAndWithoutTheKeptJournal) {
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "kept" : "removed");
    test::ScratchDir dir;
    const fs::path root = dir / "games";
    const fs::path installation = root / "HV";
    // Without a shaders/ folder: the game started in the installation
    // below takes its own shaders from its working folder when there is one.
    test::BuildScratchInstall(installation, true);
    fs::remove_all(installation / "shaders");
    const Payload payload = MakePayload(dir / "payload", {{"hv", "new exe"}, {"lib/b.bin", "new b"}});
    Hooks hooks;
    hooks.payload = &payload;
    InstallRequest request = MakeRequest(hooks);
    request.keepJournal = keep;
    // The number goes into the journal, where a later check can ask whether the process that made
    // the update is still running.
    request.processId = 4242;
    const InstallOutcome outcome = RunInstallTransaction({}, installation, true, request, SpaceOf(kUpdateFreeSpace));
    const fs::path journalFile = UpdateJournalPath(installation);
    if (!keep) {
      EXPECT_FALSE(Exists(journalFile));
      EXPECT_EQ(Listing(root), std::set<std::string>{"HV"});
      // The shortcut is asked for in both rounds but made only when the run completes the update.
      // While the journal is kept, the run leaves it out, as the second round shows.
      EXPECT_EQ(hooks.shortcuts, std::vector<fs::path>{installation});
      EXPECT_TRUE(outcome.journalPath.empty());
      continue;
    }
    EXPECT_EQ(outcome.journalPath, journalFile);
    const std::optional<update::Journal> journal = update::ReadJournal(journalFile);
    ASSERT_TRUE(journal.has_value());
    // Swapped means that the files are in place but the new version has not yet proved itself.
    // Both temporary folders stay with it, since an undo needs them.
    EXPECT_EQ(journal->state, update::JournalState::Swapped);
    EXPECT_EQ(journal->pid, 4242u);
    EXPECT_EQ(journal->old_version, "0.0.9");
    EXPECT_EQ(journal->new_version, "0.2.0");
    EXPECT_EQ(Listing(root), (std::set<std::string>{"HV", ".hv-update-TOKEN1", ".hv-update-old-TOKEN1"}));
    EXPECT_TRUE(hooks.shortcuts.empty());

    // The new version's first frame marks the journal. The built program
    // stands in for the new "hv": the game finds the journal of the
    // installation it runs from.
    std::string error;
    ASSERT_TRUE(test::WriteSyntheticGame(test::DefaultSyntheticGame(), dir / "game", &error)) << error;
    const fs::path exe = test::InstallHvCopy(installation);
    // The caller's sanitizer options are kept and the leak setting is added after them, so a run
    // with options of its own does not lose them. When the variable is not set, an empty text
    // takes its place, as a string cannot be made from a null pointer.
    const char* asan = std::getenv("ASAN_OPTIONS");
    test::RunOptions run;
    run.workDir = installation;
    run.program = exe;
    // The dummy drivers let the program run without a screen or a sound device, so that the test
    // does not depend on the desktop it is started from.
    run.env = {{"DISPLAY", std::nullopt},
               {"WAYLAND_DISPLAY", std::nullopt},
               {"SDL_VIDEODRIVER", "dummy"},
               {"SDL_AUDIODRIVER", "dummy"},
               {"XDG_RUNTIME_DIR", test::PrivateRuntimeFolder(dir / "runtime").string()},
               {"VK_ICD_FILENAMES", hv::test::TestVulkanIcd()},
               {"HV_MEMORY_GATE", "0"},
               {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0"}};
    const test::RunResult started = test::RunProgram(
        {"--headless", "--log", PathUtf8(dir / "run.log"), "--game", PathUtf8(dir / "game"), "--frames", "2"}, run);
    EXPECT_EQ(started.exitCode, 0) << started.err;
    const std::optional<update::Journal> marked = update::ReadJournal(journalFile);
    ASSERT_TRUE(marked.has_value());
    // Two frames were drawn, and the state has moved from Swapped to Started. This change is made
    // by the game and not by the transaction.
    EXPECT_EQ(marked->state, update::JournalState::Started);
  }
}

}  // namespace
}  // namespace hv::setup

namespace hv::setup {
namespace {

// What was flushed, in order, by path.
struct FlushRecorder {
  std::vector<fs::path> flushed;
  // The returned calls keep this recorder's address, so it has to stay in place until the run is
  // over.
  FlushCalls Calls() {
    FlushCalls calls;
    calls.sync = [this](int fd) {
      // Linux shows each open descriptor as a link to its file, which turns the bare number into a
      // path. The path is the one at the time of the flush: a file flushed in staging is listed
      // under its staging name, even after a rename. The real flush still follows.
      flushed.push_back(fs::read_symlink("/proc/self/fd/" + std::to_string(fd)));
      return ::fsync(fd);
    };
    return calls;
  }
  // The place of the first flush of `path`; -1 when it was never flushed.
  std::ptrdiff_t Place(const fs::path& path) const {
    // The first flush counts. A folder flushed early and again later keeps its early place, so it
    // does not pass as flushed after its content.
    const auto it = std::find(flushed.begin(), flushed.end(), path);
    return it == flushed.end() ? -1 : it - flushed.begin();
  }
  // Every file and folder below `root`, and `root`, flushed, each folder
  // after everything in it; the first fault found, or "".
  std::string CheckTree(const fs::path& root) const {
    // The tree is read from the disk at the time of the call, so this has to run while the staging
    // folder still exists, which is why the tests call it from inside a hook.
    std::vector<fs::path> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
      if (entry.is_regular_file() || entry.is_directory()) entries.push_back(entry.path());
    }
    entries.push_back(root);
    for (const fs::path& entry : entries) {
      const std::ptrdiff_t place = Place(entry);
      if (place < 0) return "not flushed: " + entry.string();
      // For a file at place 5 its folder must be at 6 or later. A folder's flush saves the names
      // in it, so one made before a file was written need not cover that file's name. The root's
      // own parent is left out, as it lies outside the tree.
      if (entry != root && Place(entry.parent_path()) < place) return "folder flushed before " + entry.string();
    }
    return "";
  }
};

// A power cut after the commit finds every byte and name it committed: a
// fresh install flushes each file and folder of its staging folder before
// the one rename, and the parent folder after it; an update flushes its
// staged files before the first swap and the installation's folders after.
TEST(InstallTransaction, EveryFileAndFolderIsFlushedBeforeTheCommit) {
  test::ScratchDir dir;
  // The recorder sees resolved paths. If the temporary folder were reached through a link, paths
  // built from the unresolved name would never match and each file would seem not flushed.
  const fs::path canonical = fs::canonical(dir.path());
  const fs::path installation = canonical / "HV";
  const fs::path source = WriteDump(canonical);
  const Payload payload = MakePayload(canonical / "payload", ReleaseFiles());
  Hooks hooks;
  hooks.payload = &payload;
  InstallRequest request = MakeRequest(hooks);
  FlushRecorder fresh;
  InstallSeams seams = SpaceOf(kInstallFreeSpace);
  seams.flush = fresh.Calls();
  std::string atCommit = "never committed";
  std::size_t flushesAtCommit = 0;
  // Runs just before the rename, the last moment at which the staging folder can be compared with
  // what was flushed. The texts set beforehand make the test fail if the hook is not called at
  // all.
  seams.beforeCommitRename = [&] {
    atCommit = fresh.CheckTree(canonical / ".hv-install-TOKEN1");
    flushesAtCommit = fresh.flushed.size();
  };
  RunInstallTransaction(source, installation, false, request, seams);
  EXPECT_EQ(atCommit, "");
  // With 12 flushes before the commit their places are 0 to 11, so the parent folder must be at 12
  // or later. As only its first flush counts, it may not have been flushed before the rename
  // either.
  EXPECT_GT(fresh.Place(installation.parent_path()), static_cast<std::ptrdiff_t>(flushesAtCommit) - 1)
      << "the parent folder after the rename";

  FlushRecorder update;
  seams = SpaceOf(kUpdateFreeSpace);
  seams.flush = update.Calls();
  std::string atSwap = "never swapped";
  const fs::path staging = canonical / ".hv-update-TOKEN1";
  // Takes the place of the counting hook. It is called when the new files are staged and none has
  // been swapped yet, which is when they have to be on the disk.
  request.beforeReplace = [&] { atSwap = update.CheckTree(staging); };
  // The installation is already at 0.2.0 after the first run. Changing one file gives the update
  // something to fetch and stage.
  test::WriteFileText(installation / "hv", "an older exe");
  RunInstallTransaction({}, installation, false, request, seams);
  EXPECT_EQ(atSwap, "");
  EXPECT_GE(update.Place(installation), 0) << "the installation's names after the swap";
}

// A file fetched again after the check reaches the disk before its name
// replaces the damaged one, and that name before the run completes.
TEST(InstallTransaction, AFileFetchedAgainIsFlushedBeforeItsRenameAndItsFolderAfter) {
  test::ScratchDir dir;
  const fs::path canonical = fs::canonical(dir.path());
  const fs::path installation = canonical / "HV";
  test::BuildScratchInstall(installation, true);
  const Payload payload = MakePayload(canonical / "payload", ReleaseFiles());
  Hooks hooks;
  hooks.payload = &payload;
  InstallRequest request = MakeRequest(hooks);
  // Damages one installed file, which leads the run into its second fetch.
  request.corruptFile = "shaders/a.spv";
  FlushRecorder flushes;
  InstallSeams seams = SpaceOf(kUpdateFreeSpace);
  seams.flush = flushes.Calls();
  const InstallOutcome outcome = RunInstallTransaction({}, installation, false, request, seams);
  ASSERT_EQ(outcome.refetched, 1u);
  const std::ptrdiff_t file = flushes.Place(canonical / ".hv-update-fix-TOKEN1/shaders/a.spv");
  EXPECT_GE(file, 0);
  // The search starts at the flush of the fetched file, because the same folder was already
  // flushed after the first swap and Place would find that earlier one. The max keeps the start
  // inside the list when the file was not found, as the expectation above does not stop the test.
  const auto folder = std::find(flushes.flushed.begin() + std::max<std::ptrdiff_t>(file, 0), flushes.flushed.end(),
                                installation / "shaders");
  EXPECT_NE(folder, flushes.flushed.end()) << "the installation's folder after the rename";
}

}  // namespace
}  // namespace hv::setup

namespace hv::setup {
namespace {

// Six killed fresh installs left their staging folders, with a copy of the
// game each; the next install beside them removes them, and keeps what a
// live run or a journal still needs.
TEST(InstallTransaction, TheStagingFoldersOfKilledRunsGoWithTheNextInstall) {
  test::ScratchDir dir;
  const fs::path root = dir / "games";
  for (int i = 0; i < 6; ++i) {
    test::WriteFileText(root / (".hv-install-killed" + std::to_string(i)) / "CUSA58203/chunk1.psarc", "a copy");
  }
  // A backup may hold the only copy of a player's old files, so it is not removed by its name
  // alone, unlike the staging folders of fresh installs.
  test::WriteFileText(root / ".hv-update-old-kept/hv", "a backup");
  const fs::path source = WriteDump(dir.path());
  const Payload payload = MakePayload(dir / "payload", ReleaseFiles());
  Hooks hooks;
  hooks.payload = &payload;
  RunInstallTransaction(source, root / "HV", false, MakeRequest(hooks), SpaceOf(kInstallFreeSpace));
  EXPECT_EQ(Listing(root), (std::set<std::string>{"HV", ".hv-update-old-kept"}));
}

// What a run in a forked child says: "passed" or the text it threw. The
// child shares none of this process's lock holds, as a second updater would.
std::string ResultInChild(const std::function<void()>& run) {
  int pipe[2];
  if (::pipe(pipe) != 0) return "no pipe";
  const pid_t child = ::fork();
  // The child does the run, sends its result through the pipe and leaves with _exit, which skips
  // the exit handlers and buffers inherited from the test program; they would otherwise act twice.
  if (child == 0) {
    ::close(pipe[0]);
    const std::string result = ResultOf(run);
    (void)::write(pipe[1], result.data(), result.size());
    ::_exit(0);
  }
  ::close(pipe[1]);
  // The parent has closed its own writing end just above. With that end still open, the read below
  // would never see the end of the data and the test would hang after the child is gone.
  std::string result;
  char buffer[256];
  for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) result.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe[0]);
  // Waiting for the child also removes its entry from the process table. Its exit status is not
  // used, since the text tells how the run ended.
  int status = 0;
  ::waitpid(child, &status, 0);
  return result;
}

TEST(InstallTransaction, ASecondUpdateOfTheInstallStopsWhileTheFirstRuns) {
  test::ScratchDir dir;
  const fs::path root = dir / "games";
  const fs::path installation = root / "HV";
  test::BuildScratchInstall(installation, true);
  const Payload payload = MakePayload(dir / "payload", ReleaseFiles());
  // As the updater's worker holds the lock around its own transaction: the
  // transaction joins that hold instead of refusing itself.
  InstallUpdateLock worker = InstallUpdateLock::Take(installation);
  // The rest means nothing unless the lock is really held here, so the test stops if it was not
  // granted.
  ASSERT_TRUE(worker.Held());

  Hooks hooks;
  hooks.payload = &payload;
  std::string second = "not run";
  // The fetch is a point at which the first run is certainly under way with its files not yet
  // swapped. The second run is started and finished inside it, so the order does not depend on
  // timing.
  hooks.onFetch = [&](int call, const fs::path&) {
    if (call != 1) return;
    second = ResultInChild([&] {
      Hooks other;
      other.payload = &payload;
      InstallRequest request = MakeRequest(other);
      // A token of its own makes each folder the second run might create recognisable in the
      // listing at the end.
      request.token = "TOKEN2";
      RunInstallTransaction({}, installation, false, request, SpaceOf(kUpdateFreeSpace));
    });
  };
  const InstallOutcome outcome =
      RunInstallTransaction({}, installation, false, MakeRequest(hooks), SpaceOf(kUpdateFreeSpace));
  // The refused run must not disturb the first, which goes on to complete its three replacements
  // and one addition.
  EXPECT_EQ(second, "Another update of this install is running.");
  EXPECT_EQ(outcome.replaced + outcome.added, 4u);
  EXPECT_EQ(test::ReadFileText(installation / "hv"), "new exe");
  for (const std::string& name : Listing(root)) EXPECT_EQ(name.find("TOKEN2"), std::string::npos) << name;
}

}  // namespace
}  // namespace hv::setup

// The driver of "--self-test" with its cases and operations behind seams:
// the path containment check, the fake dump and the input checks with their
// words, the cases' order and folders, the scratch folder's life, the
// version order, the build identity, the release parse and the PASS line.
#include "updater/selftest/run_self_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/common/scratch.h"
#include "update/release/version.h"
#include "updater/selftest/test_files.h"
#include "updater/setup/payload_names.h"
#include "updater/source/source_survey.h"
#include "updater/update/file_hash.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

// Drives RunSelfTest with replaced seams, so that one part at a time can be made to fail while the
// others pass. A run goes through the path check, the input checks, the eight cases and the checks
// of version order, build identity and release parsing, and writes its result file only at the
// end. A failure leaves as an exception, which FailureOf turns into text. The tests therefore look
// mostly at two things: the exact message, and whether the result file or the scratch folder
// exists afterwards.
constexpr char kHost[] = "api.releases.example";
constexpr char kQuery[] = "https://api.releases.example/repos/halvane/pc/releases/latest";

// Every case passes without touching the disk; the build identity is a good
// one whatever this build was configured with.
SelfTestSeams PassingSeams(const fs::path& scratch) {
  SelfTestSeams seams;
  seams.scratch = scratch;
  // Two shapes are needed because three of the cases also take a hasher. An empty string means
  // that the case has no failure words.
  const auto plain = [](const fs::path&) { return std::string(); };
  const auto hashed = [](const fs::path&, const TestFileHasher&) { return std::string(); };
  // This list is filled by position, so it must follow the declaration order of the cases:
  // pictures, update, title picture, journal, files, portable, rollback, uninstall. A case added
  // in the middle shifts the rest.
  seams.cases = {plain, plain, hashed, plain, hashed, hashed, plain, plain};
  // These three values together satisfy BuildIdentityHolds, so a run gets past that check unless a
  // test spoils one of them.
  seams.versionText = "1.1.3";
  seams.queryUrl = kQuery;
  seams.releaseHost = kHost;
  return seams;
}

// The message RunSelfTest left with; "" when it returned.
std::string FailureOf(const fs::path& result, const SelfTestSeams& seams) {
  // Only exceptions derived from std::exception are caught; another type would leave the helper
  // and fail the test by itself.
  try {
    RunSelfTest(result, seams);
  } catch (const std::exception& error) {
    return error.what();
  }
  return {};
}

// The regular files below a folder with their bytes, sorted.
std::vector<TextPair> FilesBelow(const fs::path& folder) { return SortedRecords(SnapshotFolder(folder)); }

TEST(CheckPathContainment, TheRealJoinRefusesAndAJoinThatAcceptsFailsTheRun) {
  EXPECT_NO_THROW(CheckPathContainment(SafeJoin));
  test::ScratchDir dir;
  SelfTestSeams seams = PassingSeams(dir / "scratch");
  // A plain path join keeps ".." parts and lets an absolute name replace the base, so it accepts
  // what SafeJoin refuses.
  seams.safeJoin = [](const fs::path& base, const std::string& name) { return base / name; };
  EXPECT_EQ(FailureOf(dir / "result.txt", seams), kTraversalAccepted);
  EXPECT_FALSE(fs::exists(dir / "scratch")) << "the first check fails before any folder is made";
  EXPECT_FALSE(fs::exists(dir / "result.txt"));
}

TEST(SelfTestInputFormats, TheFakeDumpByteForByteAndEveryCheckHolds) {
  test::ScratchDir dir;
  const fs::path root = dir / "root";
  std::vector<std::vector<TextPair>> seen;
  std::vector<fs::path> asked;
  // The snapshot is taken before the real inspection runs, so seen[0] holds the dump as it was
  // first written, ahead of the renaming and the other changes that later checks make.
  const auto inspect = [&](const fs::path& path) {
    seen.push_back(FilesBelow(root));
    asked.push_back(path);
    return InspectGameSource(path);
  };
  int pictureCalls = 0;
  // The picture check is replaced by a counter: this test only needs to know that it is called
  // once, on the icon folder, and its empty answer adds no words.
  const auto pictures = [&](const fs::path& folder) {
    ++pictureCalls;
    EXPECT_EQ(folder, root / "icon");
    return std::string();
  };
  EXPECT_EQ(SelfTestInputFormats(root, inspect, pictures), "");
  EXPECT_EQ(pictureCalls, 1);
  // Must stop the test on failure, because seen[0] below exists only if an inspection took place.
  ASSERT_EQ(asked.size(), 5u);
  // The first four inspections get the root and not the dump itself, so the search has to find the
  // nested folder on its own.
  EXPECT_EQ(asked, (std::vector<fs::path>{root, root, root, root, root / "other-game"}));

  std::string qar(64, '\0');
  qar[50] = 'a';
  qar[51] = 'q';
  const std::vector<TextPair> dump = {
      {"CUSA58203-app/dump/chunk1.psarc", "PSAR" + std::string(60, '\0')},
      {"CUSA58203-app/dump/pathid_list_ps4.bin", "/Assets/qorv/level/hv14_hallway/" + std::string(40, 'x')},
      {"CUSA58203-app/dump/texture.qar", qar},
  };
  EXPECT_EQ(seen[0], dump);
  // The renamed archive, given its head back for the region check.
  EXPECT_EQ(ReadTestFile(root / "CUSA58203-app/dump/data_ps4.psarc"), "PSAR" + std::string(60, '\0'));
  // The folder is still named after CUSA58203 while the title found is CUSA58214, so the id is not
  // taken from the folder's name. This reads the state that the region check left on disk.
  const GameSourceCheck europe = InspectGameSource(root / "CUSA58203-app");
  EXPECT_EQ(europe.path, root / "CUSA58203-app/dump");
  EXPECT_EQ(europe.info.titleId, "CUSA58214");
  EXPECT_EQ(ReadTestFile(root / "other-game/other_list.bin"), "/Assets/other/level/" + std::string(40, 'x'));
  EXPECT_THROW((void)InspectGameSource(root / "other-game"), std::runtime_error);
}

TEST(SelfTestInputFormats, EachCheckAddsItsWordOnFailure) {
  // The inspections in order: the dump, the renamed archive, the encrypted
  // archive, the other region, the other game. A throw is a refusal.
  const GameSourceCheck elsewhere{SourceKind::GameFolder, "/elsewhere", {}};
  struct Case {
    int call;     // the inspection that goes wrong
    bool accept;  // it accepts `elsewhere` (else it refuses)
    const char* words;
  };
  // Calls 3 and 5 appear only with accept set, because a refusal is the right answer there. For
  // calls 1 and 4 accepting a wrong place counts as a failure too: {4, true} lets three real
  // inspections pass, answers the fourth with "/elsewhere" and yields the same word as a refusal.
  const std::vector<Case> cases = {
      {1, false, " folder-not-found"},   {1, true, " folder-not-found"},
      {2, false, " renamed-not-found"},  {3, true, " encrypted-accepted"},
      {4, false, " region-refused"},     {4, true, " region-refused"},
      {5, true, " other-game-accepted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.call << " " << c.accept);
    test::ScratchDir dir;
    int calls = 0;
    const auto inspect = [&](const fs::path& path) {
      // The counter rises on each inspection, so exactly one goes wrong and the rest use the real
      // one. That is why a single word is expected.
      if (++calls != c.call) return InspectGameSource(path);
      if (c.accept) return elsewhere;
      throw std::runtime_error("refused");
    };
    EXPECT_EQ(SelfTestInputFormats(dir / "root", inspect, [](const fs::path&) { return std::string(); }), c.words);
  }
  test::ScratchDir dir;
  // The picture check's words are passed on unchanged, however many there are.
  EXPECT_EQ(SelfTestInputFormats(dir / "root", InspectGameSource,
                                 [](const fs::path&) { return std::string(" folder-icon missing-icon"); }),
            " folder-icon missing-icon");
}

TEST(RunSelfTest, TwoFailedInputChecksFailTheRunWithTheirWords) {
  test::ScratchDir dir;
  SelfTestSeams seams = PassingSeams(dir / "scratch");
  int calls = 0;
  seams.inspectSource = [&calls](const fs::path& path) -> GameSourceCheck {
    // The first two inspections refuse and the rest are real. Both words in one message show that
    // a failed check does not end the input checks.
    if (++calls <= 2) throw std::runtime_error("refused");
    return InspectGameSource(path);
  };
  // Each word brings its own leading space, so the text before them ends at the colon.
  EXPECT_EQ(FailureOf(dir / "result.txt", seams), "Self test failed: folder-not-found renamed-not-found");
  EXPECT_FALSE(fs::exists(dir / "result.txt"));
}

TEST(RunSelfTest, RunsTheCasesInOrderOnTheirFoldersWhileTheScratchFolderExists) {
  test::ScratchDir dir;
  const fs::path scratch = dir / "hv-setup-selftest-x";
  SelfTestSeams seams = PassingSeams(scratch);
  std::vector<std::string> calls;
  // The picture check belongs to the input checks and so runs before the other seven, while the
  // fake dump is still on disk.
  seams.cases.gamePictures = [&](const fs::path& folder) {
    calls.push_back(folder.filename().string());
    EXPECT_TRUE(fs::is_regular_file(scratch / "CUSA58203-app/dump/texture.qar")) << "the dump is there";
    // Leaves a file behind so that the folder's removal, checked at the start of the update case,
    // has something to remove.
    WriteTestFile(folder / "left", "x");
    return std::string();
  };
  const auto record = [&](const fs::path& folder) {
    // The rollback case gets the scratch folder itself, not a folder below it, and is noted under
    // a name of its own since its relative path would just be a dot.
    calls.push_back(folder == scratch ? "<scratch>" : folder.lexically_relative(scratch).string());
    EXPECT_TRUE(fs::is_directory(scratch));
    return std::string();
  };
  seams.cases.update = [&](const fs::path& folder) {
    EXPECT_TRUE(fs::is_empty(scratch)) << "the input checks' folders were removed";
    return record(folder);
  };
  const auto hashed = [&](const fs::path& folder, const TestFileHasher& hash) {
    record(folder);
    WriteTestFile(folder / "probe", "abc");
    // This is the well-known SHA-256 of "abc" in lower-case hex, which shows that the driver hands
    // the cases a working hasher and not an empty one.
    EXPECT_EQ(hash(folder / "probe"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    return std::string();
  };
  seams.cases.titlePicture = hashed;
  seams.cases.journalRecovery = record;
  seams.cases.fileUpdate = hashed;
  seams.cases.portableUpdate = hashed;
  seams.cases.inspectRollback = record;
  seams.cases.uninstall = record;
  // The old content is long on purpose: without truncation its tail would remain behind the new
  // text and the comparison below would fail.
  WriteTestFile(dir / "result.txt", std::string(1000, 'o'));
  EXPECT_EQ(FailureOf(dir / "result.txt", seams), "");
  EXPECT_EQ(calls, (std::vector<std::string>{"icon", "update", "title-picture", "journal", "files", "portable",
                                             "<scratch>", "uninstall"}));
  EXPECT_FALSE(fs::exists(scratch));
  EXPECT_EQ(ReadTestFile(dir / "result.txt"), kSelfTestPassed) << "an existing file is overwritten whole";
}

// Two cases keep their empty answer and leave no gap in the message. A failed case does not stop
// the ones after it, so one run reports everything that went wrong.
TEST(RunSelfTest, TheWordsOfEveryCaseFollowTheFailureTextInOrder) {
  test::ScratchDir dir;
  SelfTestSeams seams = PassingSeams(dir / "scratch");
  seams.cases.gamePictures = [](const fs::path&) { return std::string(" folder-icon"); };
  seams.cases.update = [](const fs::path&) { return std::string(" counts (manifest)"); };
  seams.cases.journalRecovery = [](const fs::path&) { return std::string(" journal-swapped"); };
  seams.cases.fileUpdate = [](const fs::path&, const TestFileHasher&) { return std::string(" files-repair"); };
  seams.cases.inspectRollback = [](const fs::path&) { return std::string(" rollback"); };
  seams.cases.uninstall = [](const fs::path&) { return std::string(" uninstall-full-root"); };
  EXPECT_EQ(FailureOf(dir / "result.txt", seams),
            "Self test failed: folder-icon counts (manifest) journal-swapped files-repair rollback uninstall-full-root");
  EXPECT_FALSE(fs::exists(dir / "scratch")) << "removed after the cases also when they failed";
  EXPECT_FALSE(fs::exists(dir / "result.txt"));
}

// Words and exceptions are different ways to fail: a thrown error reaches the caller with its own
// text, without the "Self test failed:" in front.
TEST(RunSelfTest, ACaseThatThrowsLeavesWithItsOwnError) {
  test::ScratchDir dir;
  SelfTestSeams seams = PassingSeams(dir / "scratch");
  seams.cases.journalRecovery = [](const fs::path&) -> std::string { throw std::runtime_error("disk gone"); };
  EXPECT_EQ(FailureOf(dir / "result.txt", seams), "disk gone");
}

TEST(VersionOrderHolds, TheRealOrderAndEachMisorderedPair) {
  EXPECT_TRUE(VersionOrderHolds(update::CompareVersions));
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"0.10.0", "0.9.2"}, {"v0.2.0", "0.2.0"}, {"0.2.0-rc1", "0.2.0"}, {"0.1", "0.1.0"}};
  // Structured bindings cannot be captured directly by a lambda in C++17, hence the copies made in
  // the capture below.
  for (const auto& [a, b] : pairs) {
    SCOPED_TRACE(a + " " + b);
    // The real order but for this pair, which compares one step off.
    const auto misordered = [a = a, b = b](std::string_view x, std::string_view y) {
      const int real = update::CompareVersions(x, y);
      // An equal result becomes 1 and an unequal one becomes 0, so the answer is wrong whichever
      // way the pair really compares. Only this order of arguments is changed; a check that asked
      // for the pair the other way round would not notice and the test would fail.
      return x == a && y == b ? (real == 0 ? 1 : 0) : real;
    };
    EXPECT_FALSE(VersionOrderHolds(misordered));
    test::ScratchDir dir;
    SelfTestSeams seams = PassingSeams(dir / "scratch");
    seams.compareVersions = misordered;
    EXPECT_EQ(FailureOf(dir / "result.txt", seams), kVersionOrderFailure);
    EXPECT_FALSE(fs::exists(dir / "result.txt"));
  }
}

TEST(BuildIdentityHolds, AVersionAndTheHostFollowedByASlash) {
  struct Case {
    const char* version;
    const char* url;
    const char* host;
    bool holds;
  };
  // The host counts only when a slash follows it directly, so a longer name with the same
  // beginning, a URL that ends at the host and a host that appears in another site's path all
  // fail. The version is compared whole: "0.0.0-dev" fails but "0.0.0-devel" passes.
  const std::vector<Case> cases = {
      {"1.1.3", kQuery, kHost, true},
      {"0.0.0-dev", kQuery, kHost, false},
      {"1.1.3", "https://api.releases.example.evil/repos/x", kHost, false},
      {"1.1.3", "https://api.releases.example", kHost, false},
      {"1.1.3", "https://mirror.example/api.releases.example", kHost, false},
      {"1.1.3", "", kHost, false},
      {"1.1.3", kQuery, "", false},
      {"0.0.0-devel", kQuery, kHost, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " " + c.url + " " + c.host);
    EXPECT_EQ(BuildIdentityHolds(c.version, c.url, c.host), c.holds);
  }
}

TEST(RunSelfTest, APlaceholderBuildFailsAfterEveryCasePassed) {
  // Spoils the version in one round and the query URL in the other, since both must lead to the
  // same message.
  for (const bool devVersion : {true, false}) {
    test::ScratchDir dir;
    SelfTestSeams seams = PassingSeams(dir / "scratch");
    int uninstalls = 0;
    seams.cases.uninstall = [&uninstalls](const fs::path&) {
      ++uninstalls;
      return std::string();
    };
    if (devVersion) {
      seams.versionText = "0.0.0-dev";
    } else {
      seams.queryUrl = "https://updates.example/latest";
    }
    EXPECT_EQ(FailureOf(dir / "result.txt", seams), kBuildIdentityFailure);
    // One call shows that the identity is checked after the cases, so such a build still gets a
    // full run before it is turned down.
    EXPECT_EQ(uninstalls, 1) << "the last case ran first";
    EXPECT_FALSE(fs::exists(dir / "result.txt"));
  }
}

TEST(ManifestParsingHolds, ThisSystemsEntryAndARefusedDocument) {
  EXPECT_TRUE(ManifestParsingHolds(update::ParseRelease));
  EXPECT_FALSE(update::ParseRelease(R"({"notes":1})", update::PlatformName()));
  // Stands between the check and the real parser and turns a refusal into a release, so only the
  // refused document can reveal it.
  const auto acceptsAll = [](std::string_view body, std::string_view system) {
    std::optional<update::Release> release = update::ParseRelease(body, system);
    if (!release) release = update::Release{"0.2.0", "x"};
    return release;
  };
  EXPECT_FALSE(ManifestParsingHolds(acceptsAll));
  // Ignores the system it is asked for and always reads the windows entry. It can be told from the
  // real parser only where the tests run on another system.
  const auto windowsEntry = [](std::string_view body, std::string_view) { return update::ParseRelease(body, "windows"); };
  EXPECT_FALSE(ManifestParsingHolds(windowsEntry));

  test::ScratchDir dir;
  SelfTestSeams seams = PassingSeams(dir / "scratch");
  seams.parseRelease = acceptsAll;
  EXPECT_EQ(FailureOf(dir / "result.txt", seams), kManifestParseFailure);
}

TEST(RunSelfTest, APassThatCannotWriteItsResultIsNoPass) {
  test::ScratchDir dir;
  // The result file's parent folder is not created for it, and a run that cannot report its
  // success ends as a failure even though all checks held.
  EXPECT_EQ(FailureOf(dir / "missing/result.txt", PassingSeams(dir / "scratch")), "cannot write the result file");
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(NewSelfTestFolder, InTheTemporaryFolderWithABracedGuid) {
  const fs::path a = NewSelfTestFolder();
  const std::string name = a.filename().string();
  EXPECT_EQ(a.parent_path(), fs::temp_directory_path());
  // A braced GUID takes 38 characters: 32 hex digits, four hyphens and two braces.
  ASSERT_EQ(name.size(), std::string(kSelfTestFolderPrefix).size() + 38);
  EXPECT_EQ(name.rfind(kSelfTestFolderPrefix, 0), 0u);
  // The prefix is 18 characters long, so the brace comes right after it; this index must change
  // along with the prefix.
  EXPECT_EQ(name[18], '{');
  EXPECT_EQ(name.back(), '}');
  // Two calls give two names, so runs at the same time do not share a folder.
  EXPECT_NE(NewSelfTestFolder(), a);
}

}  // namespace
}  // namespace hv::setup

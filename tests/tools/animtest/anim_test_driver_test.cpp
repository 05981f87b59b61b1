/*
 * Drives the animation check run from its raw arguments to its exit code, on a small game held in
 * memory, and reads the outcome from the captured log. The fixture puts the game's files into
 * overrides behind a Vfs; a test then changes some of them, writes reference files into a scratch
 * folder and calls Run(). The stem of a reference file decides what it is compared with: a motion,
 * a help bone file or a demo stream. The run returns -1 when not asked for, 1 without a reference
 * folder, 2 after a failure and 0 otherwise. The last tests call the two fixed checks directly.
 */
#include "tools/animtest/anim_test_driver.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/name_hash.h"
#include "formats/anim/motion.h"
#include "formats/demo/demo_stream.h"
#include "formats/pathcode/path_code.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/formats/fmdl_writer.h"
#include "support/vfs/fake_overrides.h"
#include "support/vfs/synthetic_anim_test.h"
#include "support/vfs/synthetic_game.h"
#include "support/vfs/synthetic_nerith.h"
#include "support/vfs/synthetic_player.h"
#include "tools/animtest/demo_test_fixture.h"
#include "tools/animtest/motion_test_fixture.h"
#include "tools/animtest/skeleton_checks.h"
#include "vfs/vfs.h"

namespace hv::animtest {
namespace {

using test::RefJson;

// Returns void because ASSERT_NE needs it. A failed open records the failure and leaves this
// helper only; the calling test goes on without the file.
void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// Counts the lines of `lines` that contain `part`.
int Count(const std::vector<std::string>& lines, std::string_view part) {
  int n = 0;
  // The comparison adds 0 or 1, so a line counts once however often it holds the text.
  for (const std::string& l : lines) n += l.find(part) != std::string::npos;
  return n;
}

TEST(AnimTestArguments, OptionsFromTheRawArguments) {
  struct Case {
    std::vector<const char*> args;
    bool on;
    const char* folder;
    const char* filter;
  };
  // The last use of an option wins, even when it has no value: "--anim-test refs --anim-test"
  // falls back to "dump/demo" and does not keep "refs". An argument that starts with "--" is not
  // taken as the folder, but a lone "-" is. The folder and the filter are read even when the run
  // is off.
  const Case cases[] = {
      {{"hv", "--anim-test"}, true, "dump/demo", ""},
      {{"hv", "--anim-test", "--anim-only", "gc_a"}, true, "dump/demo", "gc_a"},
      {{"hv", "--anim-test", "-"}, true, "-", ""},
      {{"hv", "--anim-test", "refs", "--anim-test", "x"}, true, "x", ""},
      {{"hv", "--anim-test", "refs", "--anim-test"}, true, "dump/demo", ""},
      {{"hv", "--anim-only", "gc_a"}, false, "dump/demo", "gc_a"},
      {{"hv", "--anim-only"}, false, "dump/demo", ""},
      {{"hv", "--game", "g", "--anim-test", "r", "--anim-only", "a", "--anim-only", "b"}, true, "r", "b"},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv;
    // The cast gives the char* array that main would pass.
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    const AnimTestArguments a = ReadAnimTestArguments(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(a.on, c.on) << c.args.back();
    EXPECT_EQ(a.folder, c.folder) << c.args.back();
    EXPECT_EQ(a.filter, c.filter) << c.args.back();
  }
}

// The "_Eng" ending is cut off and turned into the "#Eng" folder. It is matched by case, so
// "gc_a_eng" stays a plain name, and a name that is nothing but the ending leaves an empty file
// name.
TEST(DemoStreamPathOf, EnglishStreamsComeFromTheirFolder) {
  EXPECT_EQ(DemoStreamPathOf("gc_a_Eng"), "/Assets/qorv/demo/demo_stream/#Eng/gc_a.fsm");
  EXPECT_EQ(DemoStreamPathOf("gc_a"), "/Assets/qorv/demo/demo_stream/gc_a.fsm");
  EXPECT_EQ(DemoStreamPathOf("_Eng"), "/Assets/qorv/demo/demo_stream/#Eng/.fsm");
  EXPECT_EQ(DemoStreamPathOf("gc_a_eng"), "/Assets/qorv/demo/demo_stream/gc_a_eng.fsm");
}

class AnimTestRun : public ::testing::Test {
 protected:
  // The test keeps its own pointer to the overrides, so it can replace or remove a game file after
  // the Vfs has been given them.
  void SetUp() override {
    overrides_ = std::make_shared<test::FakeOverrides>();
    test::SyntheticGame game;
    test::AddPlayerBody(game);
    test::AddAnimTestData(game);
    for (test::SyntheticGame::File& f : game.archiveFiles) overrides_->Set(f.path, f.data);
    vfs_.SetOverrides(overrides_);
    std::filesystem::create_directories(refs_);
  }

  int Run(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"hv", "--anim-test", refs_.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    // The pointers lead into the strings of args, so args must not change once this loop has run.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    return RunAnimTests(static_cast<int>(argv.size()), argv.data(), vfs_);
  }

  // A gimmick motion archive of motions with these ids (the track fixture).
  void GimmickMotions(const std::vector<std::uint64_t>& ids) {
    // The same specs are written twice: into the game, where the run reads them, and into
    // motions_, from which MotionReference builds the expected values. This has to come before any
    // MotionReference call.
    std::vector<test::anim::MotionSpec> specs;
    for (std::uint64_t id : ids) specs.push_back(test::TrackMotion(id, 8));
    overrides_->Set(std::string(kGimmickMotionArchive), test::anim::WriteMotionArchive(specs));
    std::string error;
    ASSERT_TRUE(motions_.Load(test::anim::WriteMotionArchive(specs), &error)) << error;
  }
  // The id must be one given to GimmickMotions, since the result of Find is dereferenced
  // unchecked.
  std::string MotionReference(std::uint64_t id) const { return test::TrackReference(*motions_.Find(id)).Dump(); }

  // Builds the reference from the very bytes the game will hold, so the comparison passes until a
  // test changes one side.
  std::string StreamReference(const std::vector<std::uint8_t>& bytes) const {
    DemoStream stream;
    EXPECT_TRUE(stream.file.Parse(bytes));
    return test::DemoReference(stream, 30, 30).Dump();
  }

  test::ScratchDir dir_;
  // Must stay below dir_: members are initialised in the order of declaration, and this path is
  // made from dir_.
  std::filesystem::path refs_ = dir_ / "refs";
  std::shared_ptr<test::FakeOverrides> overrides_;
  Vfs vfs_;
  anim::MotionArchive motions_;
};

TEST_F(AnimTestRun, NotAskedReturnsMinusOneAndDoesNothing) {
  test::LogCapture log;
  char hv[] = "hv";
  char only[] = "--anim-only";
  char name[] = "x";
  char* argv[] = {hv, only, name};
  EXPECT_EQ(RunAnimTests(3, argv, vfs_), -1);
  EXPECT_EQ(Count(log.Lines(), "anim test"), 0);
  // Not a single game file may be asked for when the run is off.
  EXPECT_EQ(overrides_->Asked(), 0);
}

TEST_F(AnimTestRun, AMissingFolderEndsWithOneAndRunsNothing) {
  test::LogCapture log;
  // SetUp created the usual folder, so the path is pointed at one that does not exist. The result
  // is 1 and not 2, and the fixed checks are left out as well.
  refs_ = dir_ / "nowhere";
  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(log.Contains(fmt::format("error anim test: no reference folder {} (pass it after --anim-test)", refs_.string())));
  EXPECT_EQ(Count(log.Lines(), "files checked"), 0);
  EXPECT_EQ(Count(log.Lines(), "skeleton"), 0);
}

TEST_F(AnimTestRun, AFolderWithoutReferencesIsDecidedByTheFixedChecks) {
  // None of the three counts as a reference: "readme" has no known beginning, "Motion_" has a
  // capital letter, and ".JSON" is not ".json".
  WriteText(refs_ / "readme.json", "{}");
  WriteText(refs_ / "Motion_x.json", "{}");
  WriteText(refs_ / "gc_a.JSON", "{}");
  {
    test::LogCapture log;
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Count(log.Lines("info"), "anim test: 0 files checked, 0 failed"), 1);
    EXPECT_EQ(Count(log.Lines("info"), "anim test: skeleton "), 8);
    EXPECT_EQ(Count(log.Lines("info"), "player pose frame 64: 0 unresolved bones"), 1);
  }
  // Without this stream the player pose check fails. It adds to the failures but not to the files
  // checked, which gives "0 files checked, 1 failed".
  overrides_->Remove(std::string(test::kPlayerPoseStreamFile));
  test::LogCapture log;
  EXPECT_EQ(Run(), 2);
  EXPECT_EQ(Count(log.Lines("info"), "anim test: 0 files checked, 1 failed"), 1);
}

TEST_F(AnimTestRun, ListingOrderAndAFolderNamedLikeAReference) {
  GimmickMotions({0});
  // A folder whose name ends in ".json" is listed like a file and then fails to read as JSON.
  std::filesystem::create_directories(refs_ / "gc_x.json");
  overrides_->Set("/Assets/qorv/demo/demo_stream/gc_b.fsm", test::DemoFixtureStream());
  WriteText(refs_ / "gc_b.json", StreamReference(test::DemoFixtureStream()));
  WriteText(refs_ / "motion_0.json", MotionReference(0));
  WriteText(refs_ / "helpbones_a.json",
            fmt::format(R"({{"frdv": "{}", "fmdl": "{}", "poses": []}})", test::kPlayerHelpBoneFile, test::kPlayerModelFile));
  test::LogCapture log;
  EXPECT_EQ(Run(), 2);
  const std::vector<std::string> lines = log.Lines();
  // Collects the names in the order the log shows them, which is the order in which the run took
  // the files.
  std::vector<std::string> order;
  for (const std::string& l : lines)
    for (const char* name : {"anim test: gc_b ", "anim test: helpbones_a ", "anim test: motion_0 ", "gc_x.json is not valid JSON"})
      if (l.find(name) != std::string::npos) order.push_back(name);
  const std::vector<std::string> expected = {"anim test: gc_b ", "anim test: helpbones_a ", "anim test: motion_0 ",
                                             "gc_x.json is not valid JSON"};
  // The folder sorts after the stream's file: "gc_b.json" < "gc_x.json" < "helpbones_a.json".
  EXPECT_EQ(order, (std::vector<std::string>{expected[0], expected[3], expected[1], expected[2]}));
  EXPECT_TRUE(log.Contains(fmt::format("error anim test: {} is not valid JSON", (refs_ / "gc_x.json").string())));
  // The folder counts as a failure but not as a checked file: three references were compared, one
  // entry could not be read.
  EXPECT_EQ(Count(lines, "anim test: 3 files checked, 1 failed"), 1) << log.Text();
}

TEST_F(AnimTestRun, MotionIdsFromTheNameOrThePath) {
  const std::uint64_t byPath = PathCode64("/Assets/qorv/motion/x/walk.gani");
  // Neither 0x77 nor 0x99 is among these ids. motion_77 can therefore pass only through its path,
  // and motion_99 has to fail.
  GimmickMotions({0x2f, 0x12, 0, byPath});
  WriteText(refs_ / "motion_2f.json", MotionReference(0x2f));
  // The id is the run of hex digits after "motion_", so "12zz" reads as 0x12 and an empty rest as
  // 0.
  WriteText(refs_ / "motion_12zz.json", MotionReference(0x12));
  WriteText(refs_ / "motion_.json", MotionReference(0));
  RefJson withPath = test::TrackReference(*motions_.Find(byPath));
  // The id in the archive was computed from the path with forward slashes. The backslashes here
  // show that the run converts them before it computes the code.
  withPath["path"] = "\\Assets\\qorv\\motion\\x\\walk.gani";
  WriteText(refs_ / "motion_77.json", withPath.Dump());
  WriteText(refs_ / "motion_99.json", MotionReference(0));
  test::LogCapture log;
  EXPECT_EQ(Run({"--anim-only", "motion_"}), 2);
  const std::vector<std::string> lines = log.Lines();
  // The stem is padded to 28 columns, so the pattern has to be formatted in the same way to match.
  for (const char* stem : {"motion_2f", "motion_12zz", "motion_", "motion_77"})
    EXPECT_EQ(Count(lines, fmt::format("anim test: {:<28} keys ", stem)), 1) << stem << "\n" << log.Text();
  EXPECT_EQ(Count(lines, "FAIL"), 0) << log.Text();
  EXPECT_TRUE(log.Contains("error anim test: motion_99 has no motion 0x99"));
  EXPECT_EQ(Count(lines, "anim test: 5 files checked, 1 failed"), 1) << log.Text();
  EXPECT_EQ(Count(lines, "anim test: skeleton"), 0);  // a filter leaves the fixed checks out
  // Only the files with the filter in their stem are read and counted.
  test::LogCapture second;
  // The filter may match anywhere in the stem, not just at its start; here it finds motion_2f
  // alone.
  EXPECT_EQ(Run({"--anim-only", "2f"}), 0);
  EXPECT_EQ(Count(second.Lines(), "anim test: 1 files checked, 0 failed"), 1) << second.Text();
}

// A filter leaves the fixed checks out, so a filter that lets no reference
// file through checked nothing: that fails. A file it lets through that does
// not load is that file's failure alone.
TEST_F(AnimTestRun, AFilterThatMatchesNoReferenceFails) {
  GimmickMotions({0x2f});
  WriteText(refs_ / "motion_2f.json", MotionReference(0x2f));
  // The comma before the bracket makes this invalid JSON, so the file passes the filter but cannot
  // be loaded.
  WriteText(refs_ / "gc_broken.json", "[1,]");
  struct Case {
    const char* filter;
    const char* summary;
    bool noMatch;
  };
  for (const Case& c : {Case{"walk", "anim test: 0 files checked, 1 failed", true},
                        Case{"broken", "anim test: 0 files checked, 1 failed", false}}) {
    SCOPED_TRACE(c.filter);
    test::LogCapture log;
    EXPECT_EQ(Run({"--anim-only", c.filter}), 2);
    const std::vector<std::string> lines = log.Lines();
    EXPECT_EQ(Count(lines, c.summary), 1) << log.Text();
    // The summary line is the same in both cases, so this message is what tells a filter without a
    // match from a file that does not load.
    EXPECT_EQ(log.Contains(fmt::format("error anim test: no reference file matches --anim-only {}", c.filter)), c.noMatch)
        << log.Text();
    EXPECT_EQ(Count(lines, "anim test: skeleton"), 0);
  }
}

TEST_F(AnimTestRun, StreamsAndTheirFailures) {
  GimmickMotions({1});
  overrides_->Set("/Assets/qorv/demo/demo_stream/#Eng/gc_a.fsm", test::DemoFixtureStream());
  // A chunk of twelve bytes: the tag, then the size as a little-endian 7, which the parser
  // rejects. The log repeats the offset 0x0 and the size 0x7.
  overrides_->Set("/Assets/qorv/demo/demo_stream/gc_bad.fsm", {'D', 'E', 'M', 'O', 7, 0, 0, 0, 0, 0, 0, 0});
  WriteText(refs_ / "gc_a_Eng.json", StreamReference(test::DemoFixtureStream()));
  WriteText(refs_ / "gc_bad.json", "{}");
  // No stream is set for this name, so its reference fails because the game lacks the file.
  WriteText(refs_ / "gc_none.json", "{}");
  test::LogCapture log;
  EXPECT_EQ(Run({"--anim-only", "gc_"}), 2);
  const std::vector<std::string> lines = log.Texts();
  EXPECT_EQ(Count(lines, fmt::format("info  anim test: {:<28} header ", "gc_a_Eng")), 1) << log.Text();
  EXPECT_EQ(Count(lines, "FAIL"), 0) << log.Text();
  EXPECT_TRUE(log.Contains("error anim test: /Assets/qorv/demo/demo_stream/gc_bad.fsm unreadable chunk at 0x0 has bad size 0x7"));
  EXPECT_TRUE(log.Contains("error anim test: /Assets/qorv/demo/demo_stream/gc_none.fsm unreadable "));
  // A reference whose JSON loads counts as checked even when its stream cannot be read: three
  // checked, two of them failed.
  EXPECT_EQ(Count(lines, "anim test: 3 files checked, 2 failed"), 1) << log.Text();
}

TEST_F(AnimTestRun, ReportsAddUpToTheSummaryAndTheExitCode) {
  GimmickMotions({1, 2});
  // Motion 1 fails its track report and its rig report: two failures.
  RefJson both = test::TrackReference(*motions_.Find(1));
  both["frames"] = 99;
  RefJson rig = RefJson::Object();
  // The model path is built from the name, with its first three letters as a folder: "nobody"
  // gives chara/nob/Scenes/nobody.fmdl, which the game does not hold.
  rig["skeleton"] = "nobody";
  both["rig"] = rig;
  WriteText(refs_ / "motion_1.json", both.Dump());
  WriteText(refs_ / "motion_2.json", MotionReference(2));
  WriteText(refs_ / "gc_broken.json", "[1,]");
  WriteText(refs_ / "helpbones_x.json", R"({"frdv": "/none.frdv", "fmdl": "/none.fmdl"})");
  WriteText(refs_ / "helpbones_y.json",
            fmt::format(R"({{"frdv": "{}", "fmdl": "{}", "poses": []}})", test::kPlayerHelpBoneFile, test::kPlayerModelFile));
  test::LogCapture log;
  EXPECT_EQ(Run(), 2);
  const std::vector<std::string> lines = log.Lines();
  EXPECT_EQ(Count(lines, fmt::format("anim test: {:<28} keys ", "motion_1")), 1);
  EXPECT_EQ(Count(lines, fmt::format("anim test: {:<28} pose 0/1 max 0.00e+00 relative 0/0 max 0.00e+00  FAIL", "motion_1 rig")), 1)
      << log.Text();
  EXPECT_TRUE(log.Contains("warn  anim test:   keys first failure: frames"));
  EXPECT_TRUE(log.Contains("warn  anim test:   pose first failure: rig or skeleton "
                           "/Assets/qorv/chara/nob/Scenes/nobody.fmdl unusable "));
  // motion_1 twice, helpbones_x once, the broken file once; motion_2 and helpbones_y pass.
  EXPECT_EQ(Count(lines, "anim test: 4 files checked, 4 failed"), 1) << log.Text();

  // With the three failing references gone, motion_2 and helpbones_y are left, and the same game
  // now gives 0.
  std::filesystem::remove(refs_ / "gc_broken.json");
  std::filesystem::remove(refs_ / "motion_1.json");
  std::filesystem::remove(refs_ / "helpbones_x.json");
  test::LogCapture passing;
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Count(passing.Lines(), "anim test: 2 files checked, 0 failed"), 1) << passing.Text();
}

TEST_F(AnimTestRun, AnUnreadableMotionArchiveIsOneFailureAndTheRunGoesOn) {
  overrides_->Set(std::string(kGimmickMotionArchive), {1, 2, 3, 4});
  WriteText(refs_ / "helpbones_y.json",
            fmt::format(R"({{"frdv": "{}", "fmdl": "{}", "poses": []}})", test::kPlayerHelpBoneFile, test::kPlayerModelFile));
  test::LogCapture log;
  EXPECT_EQ(Run(), 2);
  EXPECT_TRUE(log.Contains(fmt::format("error anim test: {} unreadable not a motion archive", kGimmickMotionArchive)));
  EXPECT_EQ(Count(log.Lines(), "anim test: 1 files checked, 1 failed"), 1) << log.Text();
  // The gimmick archive is still broken here, so the missing player archive is a second failure.
  // The one checked file is helpbones_y, which needs neither archive.
  overrides_->Remove(std::string(kPlayerMotionArchive));
  test::LogCapture missing;
  EXPECT_EQ(Run(), 2);
  EXPECT_TRUE(missing.Contains(fmt::format("error anim test: {} unreadable ", kPlayerMotionArchive)));
  EXPECT_EQ(Count(missing.Lines(), "anim test: 1 files checked, 2 failed"), 1) << missing.Text();
}

// ---------------------------------------------------------------------------
// The fixed checks

TEST_F(AnimTestRun, SkeletonLoadersAgreeOnAllEightModels) {
  test::LogCapture log;
  EXPECT_TRUE(CheckSkeletonLoaders(vfs_));
  const std::vector<std::string> lines = log.Lines("info");
  ASSERT_EQ(lines.size(), 8u) << log.Text();
  EXPECT_TRUE(lines[0].starts_with(fmt::format("anim test: skeleton {} bones 45 matches fmdl loader yes bind error ",
                                               kSkeletonCheckModels[0])))
      << lines[0];
  EXPECT_TRUE(lines[1].starts_with(fmt::format("anim test: skeleton {} bones 12 matches fmdl loader yes bind error ",
                                               kSkeletonCheckModels[1])))
      << lines[1];
  for (const std::string& l : lines) {
    // The bind error is the last field of the line, so the text after the last space is the
    // number.
    const double error = std::stod(l.substr(l.rfind(' ') + 1));
    EXPECT_LT(error, 1e-4) << l;
  }
}

// A game with the base content holds Nerith's rig at och0's path, and the
// check reads her there (not the small skeleton the bare game has).
TEST(SkeletonLoaders, ReadNerithInAGameWithTheBaseContent) {
  test::SyntheticGame game = test::DefaultSyntheticGame();
  test::AddPlayerBody(game);
  test::AddAnimTestData(game);
  auto overrides = std::make_shared<test::FakeOverrides>();
  for (test::SyntheticGame::File& f : game.archiveFiles) overrides->Set(f.path, f.data);
  Vfs vfs;
  vfs.SetOverrides(overrides);
  test::LogCapture log;
  EXPECT_TRUE(CheckSkeletonLoaders(vfs)) << log.Text();
  const std::vector<std::string> lines = log.Lines("info");
  ASSERT_EQ(lines.size(), 8u) << log.Text();
  // The next check means something only if model 1 of the list is the path that holds Nerith's
  // rig.
  EXPECT_EQ(std::string(kSkeletonCheckModels[1]), test::kSyntheticNerithPath);
  EXPECT_TRUE(lines[1].starts_with(fmt::format("anim test: skeleton {} bones {} matches fmdl loader yes bind error ",
                                               kSkeletonCheckModels[1], test::SyntheticNerithRig().bones.size())))
      << lines[1];
}

TEST_F(AnimTestRun, SkeletonLoaderFailures) {
  overrides_->Remove(std::string(kSkeletonCheckModels[2]));
  // A hundred zero bytes are not a model, and the line ends in "NO". The written model without
  // bones below also has 0 bones, but there both loaders agree, so it says "yes".
  overrides_->Set(std::string(kSkeletonCheckModels[3]), std::vector<std::uint8_t>(100, 0));
  test::FmdlWriter empty;
  empty.SetBounds({1, 1, 1}, {0, 0, 0});
  overrides_->Set(std::string(kSkeletonCheckModels[4]), empty.Write().bytes);
  test::LogCapture log;
  EXPECT_FALSE(CheckSkeletonLoaders(vfs_));
  EXPECT_TRUE(log.Contains(fmt::format("warn  anim test: {} not found", kSkeletonCheckModels[2])));
  // The removed model logs a warning in place of its info line, which leaves seven of the eight.
  EXPECT_EQ(log.Lines("info").size(), 7u) << log.Text();
  EXPECT_TRUE(log.Contains(fmt::format("info  anim test: skeleton {} bones 0 matches fmdl loader NO bind error 0.00e+00",
                                       kSkeletonCheckModels[3])));
  EXPECT_TRUE(log.Contains(fmt::format("info  anim test: skeleton {} bones 0 matches fmdl loader yes bind error 0.00e+00",
                                       kSkeletonCheckModels[4])))
      << log.Text();
}

TEST_F(AnimTestRun, PlayerPoseFrame64) {
  {
    test::LogCapture log;
    EXPECT_TRUE(CheckPlayerPoseFrame64(vfs_));
    EXPECT_EQ(log.Lines("info"),
              std::vector<std::string>{"anim test: gc_p00_010 player pose frame 64: 0 unresolved bones, head y 1.650, "
                                       "feet y 0.080 0.080 (model space) ok"});
  }
  {
    // No bone has this name hash, so one bone stays unresolved and the head is logged at 1.600,
    // not at the 1.650 of the good stream.
    overrides_->Set(kPlayerPoseStream, test::PlayerPoseStream(0x12345));
    test::LogCapture log;
    EXPECT_FALSE(CheckPlayerPoseFrame64(vfs_));
    EXPECT_TRUE(log.Contains("player pose frame 64: 1 unresolved bones, head y 1.600, feet y 0.080 0.080 (model space) FAIL"))
        << log.Text();
  }
  {
    overrides_->Set(kPlayerPoseStream, test::PlayerPoseStream(HashName32("SKL_003_NECK")));
    test::FmdlWriter w;  // the player's bones but no head
    const std::uint16_t waist = w.AddBone("SKL_000_WAIST", 0xFFFF, {0, 1, 0});
    const std::uint16_t neck = w.AddBone("SKL_003_NECK", waist, {0, 1.5f, 0});
    // Bone positions are given in model space, not relative to the parent: the waist is at height
    // 1, yet a foot written with 0.08 is logged as 0.080.
    w.AddBone("SKL_032_LFOOT", waist, {0.1f, 0.08f, 0});
    w.AddBone("SKL_042_RFOOT", waist, {-0.1f, 0.08f, 0});
    (void)neck;
    // The pose check takes the player's skeleton from model 0 of the list, so replacing that file
    // is enough. The neck resolves now, but the missing head reads as height 0.000 and fails.
    overrides_->Set(std::string(kSkeletonCheckModels[0]), w.Write().bytes);
    test::LogCapture log;
    EXPECT_FALSE(CheckPlayerPoseFrame64(vfs_));
    EXPECT_TRUE(log.Contains("head y 0.000, feet y 0.080 0.080 (model space) FAIL")) << log.Text();
  }
  {
    overrides_->Set(kPlayerPoseStream, test::DemoFixtureStream());  // no such actor
    test::LogCapture log;
    EXPECT_FALSE(CheckPlayerPoseFrame64(vfs_));
    overrides_->Remove(kPlayerPoseStream);
    EXPECT_FALSE(CheckPlayerPoseFrame64(vfs_));
    // Neither a stream without the actor nor a missing stream logs a line of the check; the false
    // return is the sole sign of the failure.
    EXPECT_EQ(Count(log.Lines(), "anim test"), 0);
  }
}

}  // namespace
}  // namespace hv::animtest

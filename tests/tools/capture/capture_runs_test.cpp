// The capture runs: the capture folder a command-line run prepares, the
// options of each kind, and the child starts of the loop browser's and the
// survival visions' jobs, whose program is a recording stand-in.
#include "tools/capture/capture_runs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "game/extras/archive_keys.h"
#include "platform/files.h"
#include "settings/settings.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "tools/capture/capture_scripts.h"
#include "tools/capture/survival_visions.h"

namespace hv::capture {
namespace {
namespace fs = std::filesystem;

// Checks how a capture is set up and started, by comparing the files, options, environment
// variables, child arguments and log lines it leaves behind. The PrepareCaptureRun tests work
// inside this process, while the job tests start the program named here as a real child. That
// child is steered by files put into the capture folder before the start, such as exit-code.txt,
// and its arguments are read back from arguments.txt once it has ended. The survival job is
// stepped by repeated Update calls, with its attempt count and the captured log showing what each
// call did.
const fs::path kRecordingHv = HV_CAPTURE_RECORDING_HV;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The working folder for one test, given back afterwards.
class WorkingFolder {
 public:
  // The current folder belongs to the whole process, so the old one is saved before the change and
  // restored by the destructor, also when an ASSERT leaves the test early.
  explicit WorkingFolder(const fs::path& folder) : before_(fs::current_path()) { fs::current_path(folder); }
  ~WorkingFolder() { fs::current_path(before_); }

 private:
  fs::path before_;
};

std::string DefaultSettingsText() {
  test::ScratchDir dir;
  Settings defaults;
  EXPECT_TRUE(SaveSettings(dir / "hv.ini", defaults));
  return test::ReadFileText(dir / "hv.ini");
}

TEST(CaptureRun, EachKindWritesItsThreeFilesIntoTheAbsoluteFolder) {
  const std::string settings = DefaultSettingsText();
  struct Case {
    CaptureKind kind;
    const char* version;
  };
  for (const Case& c : {Case{CaptureKind::LoopPreviews, "5\n"}, Case{CaptureKind::MuseumPreviews, "3\n"},
                        Case{CaptureKind::SurvivalVisions, "2\n"}}) {
    SCOPED_TRACE(CaptureOption(c.kind));
    test::ScratchDir work;
    // Declared after work and so destroyed before it: the process has left the folder by the time
    // the scratch folder is given up.
    WorkingFolder inside(work.path());
    std::string error;
    // A relative folder, with a parent that does not exist yet.
    const std::optional<CaptureRunOptions> run = PrepareCaptureRun(c.kind, "shots/run", error);
    ASSERT_TRUE(run.has_value()) << error;
    // Built from current_path() and not work.path(), as the system may report the working folder
    // with symbolic links resolved, and the two spellings would then differ.
    const fs::path folder = fs::current_path() / "shots" / "run";
    EXPECT_EQ(run->folder, folder);
    EXPECT_TRUE(run->folder.is_absolute());
    EXPECT_EQ(test::ReadFileText(folder / "version.txt"), c.version);
    EXPECT_EQ(test::ReadFileText(folder / "preview.ini"), settings);
    std::string script;
    if (c.kind == CaptureKind::LoopPreviews) {
      std::vector<int> all;
      // The folder starts without pictures, so the expected script covers every entry from 0 to
      // kLoopPreviewEntries - 1. The script is built with the absolute folder although the run was
      // given a relative one.
      for (int n = 0; n < kLoopPreviewEntries; ++n) all.push_back(n);
      script = BuildLoopPreviewScript(all, folder);
    } else if (c.kind == CaptureKind::MuseumPreviews) {
      script = BuildMuseumPreviewScript(folder, MuseumPreviewEntries());
    } else {
      script = BuildSurvivalVisionsScript(folder);
    }
    EXPECT_EQ(test::ReadFileText(folder / "capture.txt"), script);
    EXPECT_EQ(run->inputScript, folder / "capture.txt");
    EXPECT_EQ(run->settingsFile, folder / "preview.ini");
    EXPECT_EQ(run->logFile, folder / "capture.log");
    EXPECT_FALSE(fs::exists(folder / "capture.log")) << "the log is the start-up's to open";
  }
}

// The script's reader would end the shot commands at the ';': the run is
// refused before anything is written.
TEST(CaptureRun, AFolderWithASemicolonIsRefused) {
  test::ScratchDir dir;
  // The ';' sits in a parent and not in the last part, so the check has to look at the whole path.
  const fs::path folder = dir / "hv;1" / "shots";
  std::string error;
  EXPECT_FALSE(PrepareCaptureRun(CaptureKind::LoopPreviews, folder, error));
  EXPECT_NE(error.find("';'"), std::string::npos) << error;
  // The parent is tested rather than the capture folder, which shows that not even the first
  // missing directory was made.
  EXPECT_FALSE(fs::exists(dir / "hv;1"));
}

TEST(CaptureRun, TheMuseumScriptShootsOnlyTheMissingThumbnails) {
  test::ScratchDir dir;
  const std::vector<const game::ArchiveEntry*> entries = MuseumPreviewEntries();
  // With three or more entries, leaving out the first still has at least two finished thumbnails
  // to skip.
  ASSERT_GE(entries.size(), 3u);
  for (std::size_t i = 1; i < entries.size(); ++i) {
    test::WriteFileText(dir / (std::string(entries[i]->id) + ".png"), "png");
  }
  std::string error;
  ASSERT_TRUE(PrepareCaptureRun(CaptureKind::MuseumPreviews, dir.path(), error));
  // The braces make a view of one element, the first entry, which is the one without a picture.
  EXPECT_EQ(test::ReadFileText(dir / "capture.txt"), BuildMuseumPreviewScript(dir.path(), {&entries[0], 1}));

  // Every thumbnail there: only the first and last lines, and an earlier
  // script is replaced.
  test::WriteFileText(dir / (std::string(entries[0]->id) + ".png"), "png");
  ASSERT_TRUE(PrepareCaptureRun(CaptureKind::MuseumPreviews, dir.path(), error));
  // The run is still prepared when nothing is missing: the script steps in, waits and quits
  // without a shot, and the call succeeds.
  EXPECT_EQ(test::ReadFileText(dir / "capture.txt"), "20 sstep 15\n20 swait 30\n20 squit\n");
}

TEST(CaptureRun, TheSurvivalVisionsRunSetsItsThreeVariables) {
  // Values inherited from the shell or left by another test would make the null check below fail,
  // so the variables are cleared first.
  for (const EnvironmentValue& variable : kSurvivalVisionsEnvironment) ::unsetenv(variable.name);
  test::ScratchDir dir;
  std::string error;
  // The loop run goes first, because the survival run leaves its variables set in this process and
  // the order could not be told apart afterwards.
  ASSERT_TRUE(PrepareCaptureRun(CaptureKind::LoopPreviews, dir / "loop", error));
  EXPECT_EQ(std::getenv("HV_SURVIVAL_SCRIPT"), nullptr) << "only the survival run sets them";
  ASSERT_TRUE(PrepareCaptureRun(CaptureKind::SurvivalVisions, dir / "visions", error));
  const char* script = std::getenv("HV_SURVIVAL_SCRIPT");
  const char* hud = std::getenv("HV_SURVIVAL_HUD");
  const char* events = std::getenv("HV_SURVIVAL_EVENTS");
  ASSERT_NE(script, nullptr);
  ASSERT_NE(hud, nullptr);
  ASSERT_NE(events, nullptr);
  EXPECT_STREQ(script, "0.1:hold 0.15:unhurt 0.3:weapon=0");
  EXPECT_STREQ(hud, "0");
  EXPECT_STREQ(events, "0");
  // Cleared again so that later tests in this process, and the children they start, do not inherit
  // them.
  for (const EnvironmentValue& variable : kSurvivalVisionsEnvironment) ::unsetenv(variable.name);
}

TEST(CaptureRun, TheOptionsOfEachKind) {
  const CaptureRunOptions loop = CaptureRunOptionsFor(CaptureKind::LoopPreviews, "/c");
  EXPECT_EQ(loop.frames, 120000);
  // Exact comparison of floats is fine here, as 20 and 1 have exact float representations.
  EXPECT_EQ(loop.demoRate, 20.0f);
  EXPECT_EQ(loop.shotWarmup, 30);
  EXPECT_EQ(loop.width, 640);
  EXPECT_EQ(loop.height, 360);
  EXPECT_EQ(loop.f160Light, 1);
  EXPECT_EQ(loop.bugScreen, 1);
  EXPECT_FALSE(loop.releaseLocks.has_value());
  EXPECT_EQ(loop.startFloor, "");
  const CaptureRunOptions museum = CaptureRunOptionsFor(CaptureKind::MuseumPreviews, "/c");
  EXPECT_EQ(museum.frames, 200000);
  EXPECT_EQ(museum.demoRate, 1.0f);
  EXPECT_EQ(museum.shotWarmup, 20);
  EXPECT_EQ(museum.width, 480);
  EXPECT_EQ(museum.height, 270);
  EXPECT_FALSE(museum.f160Light.has_value());
  EXPECT_FALSE(museum.bugScreen.has_value());
  // Comparing the optional with false needs a value that is present and false; an empty one, as
  // the loop previews have, would not be equal.
  EXPECT_EQ(museum.releaseLocks, false);
  const CaptureRunOptions visions = CaptureRunOptionsFor(CaptureKind::SurvivalVisions, "/c");
  EXPECT_EQ(visions.frames, 20000);
  EXPECT_EQ(visions.demoRate, 20.0f);
  EXPECT_EQ(visions.shotWarmup, 30);
  EXPECT_EQ(visions.width, 640);
  EXPECT_EQ(visions.height, 880);
  EXPECT_EQ(visions.releaseLocks, false);
  EXPECT_EQ(visions.startFloor, "f010");
}

// Polls until the child has ended; its exit code.
int WaitForEnd(ChildProcess& child) {
  // Poll returns true while the child runs and hands over the exit code through the pointer when
  // it has ended. The start value of -1 differs from the codes the tests ask for.
  int code = -1;
  while (child.Poll(&code)) std::this_thread::yield();
  return code;
}

TEST(LoopPreviewJob, TheChildGetsTheThirtyArgumentsAndTheFolderItsScript) {
  test::ScratchDir dir;
  const fs::path folder = dir / "data" / "loop-previews-v5";
  fs::create_directories(folder);
  // These two files steer the recording program: the picture it should leave and the exit code it
  // should end with. They must be in place before the start, which is why the folder is created by
  // the test.
  test::WriteFileText(folder / "picture.txt", "loop-0.png");
  test::WriteFileText(folder / "exit-code.txt", "3");
  const std::vector<int> missing = {0, 5, 16};
  ChildProcess child;
  ASSERT_TRUE(StartLoopPreviewJob(kRecordingHv, "/games/one", folder, missing, child));
  // Waiting comes before any file is read, since the child writes arguments.txt and the picture
  // while it runs. The 3 is the number from exit-code.txt, so it also shows that the child's own
  // code comes through.
  EXPECT_EQ(WaitForEnd(child), 3);
  const std::string f = PathUtf8(folder);
  const std::vector<std::string> expected = {
      "--headless",     "--no-save",     "--audio-offline", "--game",          "/games/one",
      "--frames",       "120000",        "--demo-rate",     "20",              "--street-offer",
      "never",          "--seed",        "2014",            "--bug-screen",    "1",
      "--f160-light",   "1",             "--shot-warmup",   "30",              "--shot-settle",
      "--width",        "640",           "--height",        "360",             "--input-script",
      f + "/capture.txt", "--settings",  f + "/preview.ini", "--log",          f + "/capture.log"};
  ASSERT_EQ(expected.size(), 30u);
  EXPECT_EQ(Lines(test::ReadFileText(folder / "arguments.txt")), expected);
  // The same list is asked of the function directly, tying what it builds to what the child
  // actually received.
  EXPECT_EQ(LoopPreviewJobArguments("/games/one", folder), expected);
  EXPECT_TRUE(fs::exists(folder / "loop-0.png"));
  // The script covers entries 0, 5 and 16 alone: the job takes the list from its caller.
  EXPECT_EQ(test::ReadFileText(folder / "capture.txt"), BuildLoopPreviewScript(missing, folder));
  EXPECT_EQ(test::ReadFileText(folder / "preview.ini"), DefaultSettingsText());
  EXPECT_FALSE(fs::exists(folder / "version.txt")) << "the job's folder is versioned by its name";
}

TEST(LoopPreviewJob, AFolderWithASemicolonStartsNothing) {
  test::ScratchDir dir;
  const fs::path folder = dir / "hv;1" / "loop-previews-v5";
  fs::create_directories(folder);
  // With this file the recording program would be ready to run, so the missing arguments.txt below
  // means that it was never started.
  test::WriteFileText(folder / "exit-code.txt", "0");
  test::LogCapture log;
  ChildProcess child;
  const std::vector<int> missing = {0};
  EXPECT_FALSE(StartLoopPreviewJob(kRecordingHv, "/g", folder, missing, child));
  // A refused start must leave the handle empty, or the owner would go on polling a child that
  // does not exist.
  EXPECT_FALSE(child.Holds());
  EXPECT_FALSE(fs::exists(folder / "capture.txt"));
  EXPECT_FALSE(fs::exists(folder / "arguments.txt"));
  EXPECT_EQ(log.Lines("error"),
            std::vector<std::string>{"loop previews: " + PathUtf8(folder) +
                                     " holds a ';' or a line break, which would cut the capture script's shot "
                                     "paths; no capture"});
}

TEST(LoopPreviewJob, AProgramThatCannotStartIsNoStart) {
  test::ScratchDir dir;
  ChildProcess child;
  const std::vector<int> missing = {1};
  // The folder is good and only the program is missing, so this reaches the start itself, unlike
  // the ';' case, which is refused earlier.
  EXPECT_FALSE(StartLoopPreviewJob(dir / "no-such-hv", "/g", dir.path(), missing, child));
  EXPECT_FALSE(child.Holds());
}

// Shared set-up for the survival job: Run describes an ordinary interactive run with the recording
// program, and a test changes single fields of it. The folder is only named here, so a test that
// needs stills or an exit code in it creates it first.
class VisionsJob : public testing::Test {
 protected:
  VisionsJobRun Run() const {
    return {.headless = false, .scripted = false, .gameFolder = "/games/one", .program = kRecordingHv,
            .folder = folder_};
  }
  // Any content will do for these stills, as the tests depend on the files being there and not on
  // a decodable picture.
  void WriteStills(std::initializer_list<const char*> names) {
    for (const char* name : names) test::WriteFileText(folder_ / (std::string(name) + ".png"), "png");
  }
  // Steps the job until it has noticed `ends` ended children.
  void StepUntilEnded(SurvivalVisionsJob& job, const VisionsJobRun& run, std::size_t ends) {
    // The log line is the signal, not ChildRunning: the call that notices one end may start the
    // next child at once, so ChildRunning could stay true throughout. The count covers the whole
    // test, so the second end is awaited with 2, not 1.
    while (log_.LinesStartingWith("survival visions: capture finished").size() < ends) {
      job.Update(run);
      std::this_thread::yield();
    }
  }

  test::LogCapture log_;
  test::ScratchDir dir_;
  // Initialised from dir_, so it has to stay declared after it; members are built in declaration
  // order.
  fs::path folder_ = dir_ / "survival-visions-v2";
};

TEST_F(VisionsJob, NeverInAHeadlessRunOrOneWithAnInputScript) {
  for (const auto& [headless, scripted] : {std::pair{true, false}, std::pair{false, true}, std::pair{true, true}}) {
    SurvivalVisionsJob job;
    VisionsJobRun run = Run();
    run.headless = headless;
    run.scripted = scripted;
    // Several calls, as a job that merely put its start off to a later step would pass with one.
    for (int i = 0; i < 3; ++i) job.Update(run);
    EXPECT_EQ(job.Attempts(), 0);
    EXPECT_FALSE(job.ChildRunning());
  }
  EXPECT_TRUE(log_.Lines().empty());
}

TEST_F(VisionsJob, ACompleteFolderEndsTheJobForTheRun) {
  fs::create_directories(folder_);
  WriteStills({"fuse", "radio", "lantern", "door"});
  SurvivalVisionsJob job;
  job.Update(Run());
  // No child ran, yet the count stands at its limit of two: a complete folder uses up the
  // attempts, which is how the job is closed for the rest of the run.
  EXPECT_EQ(job.Attempts(), 2);
  EXPECT_FALSE(job.ChildRunning());
  EXPECT_TRUE(job.Finished());
  // Taking a still away makes the folder incomplete again, and the next call must not react to
  // that.
  fs::remove(folder_ / "radio.png");
  job.Update(Run());
  EXPECT_FALSE(job.ChildRunning()) << "nothing starts later in the run";
  EXPECT_TRUE(log_.Lines().empty());
}

TEST_F(VisionsJob, AnEndedChildWithStillsMissingGetsTheSecondAndLastStartInTheSameCall) {
  fs::create_directories(folder_);
  // Two of the four stills are there, so the folder is incomplete, and the recording child adds
  // none of the others. Both attempts are therefore used.
  WriteStills({"fuse", "door"});
  test::WriteFileText(folder_ / "exit-code.txt", "3");
  SurvivalVisionsJob job;
  job.Update(Run());
  ASSERT_TRUE(job.ChildRunning());
  EXPECT_EQ(job.Attempts(), 1);
  EXPECT_EQ(log_.Lines("info"), std::vector<std::string>{"survival visions: capture started (" + PathUtf8(folder_) +
                                                         ")"});
  StepUntilEnded(job, Run(), 1);
  // The call that noticed the end started the second child.
  EXPECT_EQ(log_.Lines("info"),
            (std::vector<std::string>{"survival visions: capture started (" + PathUtf8(folder_) + ")",
                                      "survival visions: capture finished (exit 3)",
                                      "survival visions: capture started (" + PathUtf8(folder_) + ")"}));
  EXPECT_EQ(job.Attempts(), 2);
  EXPECT_FALSE(job.Finished()) << "the second child is still watched";
  // Both children must have ended before arguments.txt is read, or the second could still be
  // writing it.
  StepUntilEnded(job, Run(), 2);
  EXPECT_EQ(Lines(test::ReadFileText(folder_ / "arguments.txt")),
            (std::vector<std::string>{"--game", "/games/one", "--make-survival-visions", PathUtf8(folder_), "--log",
                                      PathUtf8(folder_ / "capture.log")}));
  // One more call after the second end, with stills still missing, shows that the limit holds and
  // no third start is logged.
  job.Update(Run());
  EXPECT_FALSE(job.ChildRunning()) << "two attempts a run";
  EXPECT_TRUE(job.Finished());
  EXPECT_EQ(log_.LinesStartingWith("survival visions: capture started").size(), 2u);
}

TEST_F(VisionsJob, AFailedStartCountsAsAnAttempt) {
  VisionsJobRun run = Run();
  run.program = dir_ / "no-such-hv";
  SurvivalVisionsJob job;
  // Four calls against a limit of two: the first two each fail and warn, and the other two must do
  // nothing, so a missing program does not fill the log.
  for (int i = 0; i < 4; ++i) job.Update(run);
  EXPECT_EQ(job.Attempts(), 2);
  EXPECT_EQ(log_.Lines("warn"),
            (std::vector<std::string>(2, "survival visions: capture could not start (" + PathUtf8(run.program) + ")")));
}

}  // namespace
}  // namespace hv::capture

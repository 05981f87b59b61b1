// The setup wizard's record and window procedure without a display: the
// controls' places at scales 1, 1.5 and 2, the status, progress and end
// messages, Close and the close box, the pickers and the existing-
// installation question answered through seams, a picked name that is not
// UTF-8 installed from or into as picked, the install run over a
// scripted transaction (progress, cancel, outcome, a second start), the
// progress hook, the update notice, and the desktop shortcut's installation
// as the first installation folder.
#include "updater/wizard/wizard.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/process.h"
#include "display/scoped_env.h"
#include "support/common/scratch.h"
#include "support/common/unprivileged.h"
#include "updater/entry/message_box.h"
#include "updater/entry/setup_hooks.h"
#include "updater/setup/desktop_shortcut.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

using test::ScopedEnv;

// Builds a message with no payload, for the messages the window procedure reads from the number
// and wParam alone.
WindowMessage Message(std::uint32_t message, std::uint64_t wParam = 0) {
  return WindowMessage{message, wParam, 0, nullptr};
}

// The text travels as a heap payload owned by the message, so the caller's string need not outlive
// the call. wParam stays free for a number, such as the 1 or 0 of the ended message.
WindowMessage TextMessage(std::uint32_t message, std::uint64_t wParam, std::string text) {
  return WindowMessage{message, wParam, 0, std::make_unique<Payload<std::string>>(std::move(text))};
}

// The id fills the low word and leaves the high word, the notification code, at zero.
WindowMessage Command(int id) { return Message(kWizardCommand, static_cast<std::uint64_t>(id)); }

// Fixture that points the home, data and configuration folders into a scratch directory and
// replaces the message box and the folder inspection with members of the test. A test changes
// installs_, throwing_ or answer_, sends messages to WizardWndProc and reads the resulting window
// record.
class Wizard : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.Set("HOME", home_.path().string());
    env_.Set("XDG_DATA_HOME", (home_ / "data").string());
    env_.Set("XDG_CONFIG_HOME", (home_ / "config").string());
    fs::create_directories(home_ / "Desktop");
    InstallEntryHooks();
    // The cancel flag and the last posted thousandth are globals shared by the tests of this
    // process. Without the reset a cancelled run would leak into the next test, and an equal first
    // progress value would not be posted.
    WizardCancel.store(false);
    WizardLastPermille.store(-1);
    // Answers with answer_ as it stands when the question is put, so a test can change the answer
    // between two clicks. Each question's text is kept, which lets a test check both that it was
    // asked and how often.
    SetMessageBoxSeam([this](const sdl::MessageBoxRequest& request) -> std::optional<int> {
      questions_.push_back(request.message);
      return answer_;
    });
  }
  void TearDown() override {
    // The seam captures this, so it has to go before the fixture does. The queue pointer is
    // cleared too, since the window it could belong to was local to the test body.
    SetMessageBoxSeam({});
    WizardQueue.store(nullptr);
  }

  // A wizard at scale 1 whose inspection finds installations in `installs_`.
  void Build(WizardWindow& window) {
    // The lookup runs at the time of the inspection, so an installation added to installs_ after
    // Build is still found. The key must match the folder's string exactly. An empty version
    // stands for an installation without a record: isInstall is true and hasRecord is false.
    window.seams.inspect = [this](const fs::path& folder) {
      // Checked before the lookup, so while throwing_ is set even a folder listed in installs_
      // fails to inspect.
      if (throwing_) throw std::runtime_error("This folder holds something else.");
      InstallFolderInfo info;
      const auto found = installs_.find(folder.string());
      if (found != installs_.end()) {
        info.isInstall = true;
        info.hasRecord = !found->second.empty();
        info.version = found->second;
      }
      return info;
    };
    // Comes after the inspection seam is set, because making the controls already chooses the
    // first installation folder, and a desktop shortcut's target is inspected for that.
    BuildWizardControls(window, 1.0F);
  }

  // The folder is captured by value, so the seam stays valid after the caller's variable is gone.
  // An empty optional plays a browser that was opened and cancelled.
  static void PickFolderGives(WizardWindow& window, std::optional<fs::path> folder) {
    window.seams.pickFolder = [folder](const std::string&) { return sdl::DialogResult{true, folder}; };
  }

  test::ScratchDir home_;
  ScopedEnv env_;
  std::map<std::string, std::string> installs_;  // installation folder -> recorded version
  bool throwing_ = false;
  int answer_ = kWizardYes;
  std::vector<std::string> questions_;
};

// One expected control. The row's place in the table is also the control's index in
// window.controls, so the order of the rows is part of what is checked.
struct ControlRow {
  const char* className;
  const char* text;  // nullptr: not compared
  WizardRect rect;
  int id;
  // Style bits beyond child and visible, which the comparison adds for every row.
  std::uint32_t extra;
};

TEST_F(Wizard, MakesTheFourteenControlsAtTheirPlacesAtScaleOne) {
  WizardWindow window;
  Build(window);
  // Kept in a named string because its row stores only c_str(); a temporary would leave that
  // pointer dangling before the loop reads it.
  const std::string version = "Version " + std::string(VersionText());
  const std::vector<ControlRow> rows = {
      {"STATIC", "Halvane PC Zeda", {24, 20, 560, 35}, 0, 0},
      {"STATIC",
       "Select your Halvane fake PKG or dumped game folder. No game assets are included.",
       {24, 65, 572, 24},
       0,
       0},
      {"STATIC", version.c_str(), {24, 90, 572, 24}, 0, 0},
      {"EDIT", "", {24, 128, 376, 28}, 14, kStyleTabStop | kStyleAutoHScroll},
      {"BUTTON", "PKG...", {410, 128, 90, 28}, 10, kStyleTabStop},
      {"BUTTON", "Folder...", {506, 128, 90, 28}, 17, kStyleTabStop},
      {"EDIT", nullptr, {24, 166, 472, 28}, 15, kStyleTabStop | kStyleAutoHScroll},
      {"BUTTON", "Location...", {506, 166, 90, 28}, 11, kStyleTabStop},
      {"BUTTON",
       "Create desktop shortcut with your game icon",
       {24, 205, 420, 24},
       16,
       kStyleTabStop | kStyleAutoCheckBox},
      {"msctls_progress32", "", {24, 242, 572, 15}, 0, kStyleMarquee},
      {"STATIC", "Select your PKG or dumped game folder, and a new installation folder.", {24, 271, 572, 55}, 0, 0},
      {"STATIC", "", {24, 337, 364, 30}, 0, 0},
      {"BUTTON", "Install", {398, 337, 94, 30}, 12, kStyleTabStop | kStyleDefaultButton},
      {"BUTTON", "Close", {502, 337, 94, 30}, 13, kStyleTabStop},
  };
  // Asserted rather than expected, since the loop indexes both lists with the same i and would run
  // past the shorter one.
  ASSERT_EQ(window.controls.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    const WizardControl& control = window.controls[i];
    EXPECT_EQ(control.className, rows[i].className);
    if (rows[i].text != nullptr) { EXPECT_EQ(control.text, rows[i].text); }
    EXPECT_EQ(control.rect, rows[i].rect);
    EXPECT_EQ(control.id, rows[i].id);
    EXPECT_EQ(control.style, rows[i].extra | kStyleChild | kStyleVisible);
    EXPECT_EQ(control.clientEdge, control.className == "EDIT");
    EXPECT_TRUE(control.enabled);
    EXPECT_EQ(control.font, i == kTitleLine ? WizardFont::Title : WizardFont::Small);
  }
  EXPECT_TRUE(window.Control(kShortcutBox).checked);
  // The row for this field has no text because the folder lies in the scratch directory. With no
  // desktop shortcut present, the default is the product folder under XDG_DATA_HOME.
  EXPECT_EQ(window.Control(kFolderField).text, (home_ / "data" / "Halvane PC Zeda").string());
}

TEST_F(Wizard, ScalesEveryPlaceAndTruncates) {
  // 1.5 and 2.0 are exact in binary floating point, so comparing scale with == below picks the
  // intended branch.
  for (const float scale : {1.5F, 2.0F}) {
    WizardWindow window;
    window.seams.inspect = [](const fs::path&) { return InstallFolderInfo{}; };
    BuildWizardControls(window, scale);
    if (scale == 1.5F) {
      // 398 * 1.5 is 597 and 337 * 1.5 is 505.5, cut to 505. In the status line below, 271 * 1.5 =
      // 406.5 becomes 406 and 55 * 1.5 = 82.5 becomes 82. Each of the four numbers is cut on its
      // own, not derived from a scaled right or bottom edge.
      EXPECT_EQ(window.Control(kInstallButton).rect, (WizardRect{597, 505, 141, 45}));
      EXPECT_EQ(window.Control(kStatusLine).rect, (WizardRect{36, 406, 858, 82}));
    } else {
      WizardWindow one;
      one.seams.inspect = window.seams.inspect;
      BuildWizardControls(one, 1.0F);
      for (std::size_t i = 0; i < kWizardControlCount; ++i) {
        const WizardRect& r = one.controls[i].rect;
        // A whole scale leaves no fraction to cut, so each number must be exactly twice that at
        // scale 1.
        EXPECT_EQ(window.controls[i].rect, (WizardRect{r.x * 2, r.y * 2, r.width * 2, r.height * 2})) << i;
      }
    }
  }
  // A scale of zero or below falls back to 1, so the controls cannot collapse to nothing or land
  // at negative places.
  EXPECT_EQ(WizardScale(0.0), 1.0F);
  EXPECT_EQ(WizardScale(-1.0), 1.0F);
  EXPECT_EQ(WizardScale(1.5), 1.5F);
  EXPECT_EQ(WizardUnits(337, 1.5F), 505);
  // 15 * 1.25 is 18.75; the result 18 tells truncation from rounding, which would give 19.
  EXPECT_EQ(WizardUnits(15, 1.25F), 18);
}

TEST_F(Wizard, StatusProgressAndEndMessagesChangeTheRecord) {
  WizardWindow window;
  Build(window);
  WizardWndProc(window, TextMessage(kWizardStatusMessage, 0, "Copying game files"));
  EXPECT_EQ(window.Control(kStatusLine).text, "Copying game files");

  // Set by hand so that the check further down proves the progress message itself ends the
  // marquee.
  window.status.bar.marquee = true;
  WizardWndProc(window, Message(kWizardProgressMessage, 427));
  const std::vector<std::int64_t>& set = window.status.bar.positionsSet;
  ASSERT_GE(set.size(), 2U);
  // The bar is set to one above the value and then to the value, here 428 and then 427. The range
  // reaches 1001 so that the extra step still fits when the value is 1000.
  EXPECT_EQ(set[set.size() - 2], 428);
  EXPECT_EQ(set.back(), 427);
  EXPECT_FALSE(window.status.bar.marquee);
  EXPECT_EQ(window.status.bar.rangeMax, 1001);
  // wParam counts thousandths: 427 / 10 is cut to 42 and appended to the last status text, which
  // the progress message does not replace.
  EXPECT_EQ(window.Control(kStatusLine).text, "Copying game files 42%");

  // The ended message's wParam tells success (1) from failure (0). Only success leaves Install
  // disabled and renamed, while the other controls come back either way.
  struct EndCase {
    std::uint64_t returned;
    const char* install;
    bool installEnabled;
  };
  for (const EndCase& c : {EndCase{1, "Installed", false}, EndCase{0, "Install", true}}) {
    SCOPED_TRACE(c.returned);
    WizardWindow w;
    Build(w);
    // Everything is put into the state of a running install first, so each control found enabled
    // below was enabled by the ended message.
    for (WizardControl& control : w.controls) control.enabled = false;
    w.Control(kCloseButton).text = "Cancel";
    w.status.installing = true;
    WizardWndProc(w, TextMessage(kWizardEndedMessage, c.returned, "the outcome"));
    EXPECT_EQ(w.Control(kStatusLine).text, "the outcome");
    EXPECT_EQ(w.status.statusPercent, -1);
    EXPECT_FALSE(w.status.installing);
    EXPECT_EQ(w.Control(kInstallButton).text, c.install);
    EXPECT_EQ(w.Control(kInstallButton).enabled, c.installEnabled);
    EXPECT_EQ(w.Control(kCloseButton).text, "Close");
    for (const std::size_t place :
         {kPkgButton, kFolderButton, kLocationButton, kSourceField, kFolderField, kShortcutBox}) {
      EXPECT_TRUE(w.Control(place).enabled) << place;
    }
    if (c.returned == 1) { EXPECT_EQ(w.status.bar.position, 1000); }
  }
}

TEST_F(Wizard, CloseWhileInstallingOnlyAsksToCancel) {
  for (const std::uint32_t way : {kWizardClose, kWizardCommand}) {
    SCOPED_TRACE(way);
    WizardWindow window;
    Build(window);
    // A command's notification code in the high word is not looked at.
    const WindowMessage close = way == kWizardClose ? Message(kWizardClose) : Message(kWizardCommand, (1U << 16) | 13U);
    window.status.installing = true;
    // The first pass leaves the flag set, so without this the second pass would succeed even if
    // its message did nothing.
    WizardCancel.store(false);
    WizardWndProc(window, close);
    EXPECT_TRUE(WizardCancel.load());
    EXPECT_FALSE(window.destroyed);
    EXPECT_FALSE(window.quitPosted);
    // The same message in the same window now destroys it and posts quit, which shows that
    // installing alone decides between the two behaviours.
    window.status.installing = false;
    WizardWndProc(window, close);
    EXPECT_TRUE(window.destroyed);
    EXPECT_TRUE(window.quitPosted);
  }
}

TEST_F(Wizard, PackagePickerFillsTheSourceAndACancelChangesNothing) {
  WizardWindow window;
  Build(window);
  std::vector<sdl::DialogFileFilter> filters;
  window.seams.pickFile = [&filters](const std::string&, const std::vector<sdl::DialogFileFilter>& given) {
    filters = given;
    return sdl::DialogResult{true, fs::path("/games/halvane.pkg")};
  };
  WizardWndProc(window, Command(kPkgButtonId));
  EXPECT_EQ(window.Control(kSourceField).text, "/games/halvane.pkg");
  ASSERT_EQ(filters.size(), 1U);
  EXPECT_EQ(filters[0].name, "PS4 package (*.pkg)");
  // The pattern handed to the picker is the bare extension; only the name shown to the player
  // carries the asterisk and dot.
  EXPECT_EQ(filters[0].pattern, "pkg");

  // The dialog worked but nothing was chosen, so the path picked before must stay in the field.
  window.seams.pickFile = [](const std::string&, const std::vector<sdl::DialogFileFilter>&) {
    return sdl::DialogResult{true, std::nullopt};
  };
  WizardWndProc(window, Command(kPkgButtonId));
  EXPECT_EQ(window.Control(kSourceField).text, "/games/halvane.pkg");
}

TEST_F(Wizard, FolderAndLocationPickersFollowTheInspection) {
  const fs::path withTitle = home_ / "with-title";
  const fs::path withoutTitle = home_ / "without-title";
  const fs::path plain = home_ / "dump";
  // A title folder inside the installation is what lets the folder picker fill both fields from
  // one choice.
  fs::create_directories(withTitle / "CUSA58203");
  fs::create_directories(withoutTitle);
  fs::create_directories(plain);
  installs_[withTitle.string()] = "0.1.0";
  installs_[withoutTitle.string()] = "";
  const std::string before = (home_ / "data" / "Halvane PC Zeda").string();

  struct FolderCase {
    fs::path picked;
    bool throwing;
    std::string source;
    std::string folder;
  };
  // Picking an installation that holds a title folder sets the source to that title folder and the
  // destination to the installation. The one with neither title folder nor record, and the plain
  // dump, become the source as they are and leave the destination alone. A failed inspection
  // counts like a plain folder, even for the first path.
  const std::vector<FolderCase> folderCases = {
      {withTitle, false, (withTitle / "CUSA58203").string(), withTitle.string()},
      {withoutTitle, false, withoutTitle.string(), before},
      {plain, false, plain.string(), before},
      {withTitle, true, withTitle.string(), before},
  };
  for (const FolderCase& c : folderCases) {
    SCOPED_TRACE(c.picked.string() + (c.throwing ? " throwing" : ""));
    WizardWindow window;
    Build(window);
    throwing_ = c.throwing;
    PickFolderGives(window, c.picked);
    WizardWndProc(window, Command(kFolderButtonId));
    EXPECT_EQ(window.Control(kSourceField).text, c.source);
    EXPECT_EQ(window.Control(kFolderField).text, c.folder);
    throwing_ = false;
  }

  struct LocationCase {
    fs::path picked;
    bool throwing;
    std::string folder;
  };
  // An installation is taken as the destination itself, so that it can be updated or repaired. Any
  // other folder, or one whose inspection throws, gets the product folder appended, so the files
  // are not spread directly into the player's choice.
  const std::vector<LocationCase> locationCases = {
      {withTitle, false, withTitle.string()},
      {plain, false, (plain / "Halvane PC Zeda").string()},
      {withTitle, true, (withTitle / "Halvane PC Zeda").string()},
  };
  for (const LocationCase& c : locationCases) {
    SCOPED_TRACE(c.picked.string() + (c.throwing ? " throwing" : ""));
    WizardWindow window;
    Build(window);
    throwing_ = c.throwing;
    PickFolderGives(window, c.picked);
    WizardWndProc(window, Command(kLocationButtonId));
    EXPECT_EQ(window.Control(kFolderField).text, c.folder);
    throwing_ = false;
  }

  // A cancelled browser, or a choice that is no path of the file system.
  for (const std::optional<fs::path>& picked : {std::optional<fs::path>(), std::optional<fs::path>("relative")}) {
    WizardWindow window;
    Build(window);
    PickFolderGives(window, picked);
    // Both buttons share the folder seam, so one pass covers the source and the destination. A
    // relative choice is dropped just like a cancelled one.
    WizardWndProc(window, Command(kFolderButtonId));
    WizardWndProc(window, Command(kLocationButtonId));
    EXPECT_EQ(window.Control(kSourceField).text, "");
    EXPECT_EQ(window.Control(kFolderField).text, before);
  }
}

// A transaction the test steps through: it reports progress, then waits
// until the test lets it go or the player cancels.
struct ScriptedInstall {
  // Guards the fields below, which the install thread writes while the test thread releases or
  // wakes it.
  std::mutex mutex;
  std::condition_variable changed;
  // Good for one run. Set before the run starts, it makes the wait return at once.
  bool release = false;
  int runs = 0;
  fs::path source;
  fs::path destination;
  bool shortcut = false;
  bool registered = false;

  // The closures capture this, so the script has to outlive the run; the tests join the install
  // thread before the script leaves scope.
  InstallEnvironment Environment() {
    InstallEnvironment environment;
    environment.transaction = [this](const fs::path& from, const fs::path& to, bool wantShortcut,
                                     const InstallRequest&) {
      {
        // Held only while the arguments are noted, so the progress calls below run without the
        // lock.
        std::lock_guard<std::mutex> lock(mutex);
        ++runs;
        source = from;
        destination = to;
        shortcut = wantShortcut;
      }
      // With a total of 1000 each unit is one thousandth, so the two steps of 250 report 250 and
      // then 500.
      BeginProgress(1000);
      AdvanceProgress(250);
      AdvanceProgress(250);
      std::unique_lock<std::mutex> lock(mutex);
      // The wait ends through Let or through the cancel flag. The flag is not guarded by this
      // mutex and setting it wakes nobody, which is why a cancelling test also calls Poke.
      changed.wait(lock, [this] { return release || ShouldCancel(); });
      // If both are set, the release wins and the run succeeds.
      if (!release) throw std::runtime_error("Installation cancelled.");
      // Used up here, so that a later run with the same script waits again.
      release = false;
      InstallOutcome outcome;
      return outcome;
    };
    environment.registerEntry = [this](const fs::path&) {
      std::lock_guard<std::mutex> lock(mutex);
      registered = true;
    };
    return environment;
  }
  // Lets one run finish. Changing release under the mutex keeps the wakeup from falling between
  // the waiter's check and its sleep.
  void Let() {
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
    changed.notify_all();
  }
  // Makes the waiter look at the cancel flag again. Call it after the flag is set: taking the
  // mutex ensures that the waiter either has yet to check, and then sees the flag, or is already
  // asleep and gets the notification.
  void Poke() {
    std::lock_guard<std::mutex> lock(mutex);
    changed.notify_all();
  }
};

TEST_F(Wizard, AnInspectionThatThrowsShowsItsMessageAndStartsNothing) {
  WizardWindow window;
  Build(window);
  const WizardScope scope(window);
  ScriptedInstall script;
  window.seams.install = script.Environment();
  throwing_ = true;
  WizardWndProc(window, Command(kInstallButtonId));
  EXPECT_EQ(window.Control(kStatusLine).text, "This folder holds something else.");
  // The error goes to the status line's control only; the remembered status text is still the
  // first one.
  EXPECT_EQ(window.status.statusText, kFirstStatusText);
  EXPECT_FALSE(window.status.installing);
  EXPECT_FALSE(window.installThread.Running());
  // The inspection comes before the question, so its failure ends the attempt before the player is
  // asked anything.
  EXPECT_TRUE(questions_.empty());
  EXPECT_TRUE(window.Control(kInstallButton).enabled);
}

TEST_F(Wizard, TheExistingInstallationQuestionAnsweredNoStartsNothing) {
  WizardWindow window;
  Build(window);
  const WizardScope scope(window);
  ScriptedInstall script;
  window.seams.install = script.Environment();
  const std::string folder = (home_ / "old").string();
  // The recorded version equals the running one, which selects the repair wording rather than the
  // update wording.
  installs_[folder] = std::string(VersionText());
  window.Control(kFolderField).text = folder;
  // A box closed without an answer counts as No.
  for (const int answer : {kWizardNo, kBoxClosed}) {
    answer_ = answer;
    WizardWndProc(window, Command(kInstallButtonId));
    EXPECT_FALSE(window.status.installing);
    EXPECT_FALSE(window.installThread.Running());
  }
  ASSERT_EQ(questions_.size(), 2U);
  EXPECT_NE(questions_[0].find("is already installed here and up to date. Repair it"), std::string::npos);
}

TEST_F(Wizard, InstallRunsWithProgressToItsOutcomeAndStartsAgainAfterACancel) {
  WizardWindow window;
  Build(window);
  const WizardScope scope(window);
  ScriptedInstall script;
  window.seams.install = script.Environment();
  const std::string folder = (home_ / "old").string();
  installs_[folder] = "0.0.1";
  window.Control(kSourceField).text = "/games/dump";
  window.Control(kFolderField).text = folder;
  window.Control(kShortcutBox).checked = false;

  answer_ = kWizardYes;
  WizardWndProc(window, Command(kInstallButtonId));
  ASSERT_EQ(questions_.size(), 1U);
  EXPECT_NE(questions_[0].find("Halvane is already installed here (version 0.0.1). Update it to version "),
            std::string::npos);
  // The install thread may already be posting, but its messages wait in the queue until
  // PumpWizardQueue runs here. These checks therefore see just what the click itself changed,
  // whatever the thread's timing.
  EXPECT_TRUE(window.status.installing);
  EXPECT_TRUE(window.status.bar.marquee);
  EXPECT_EQ(window.status.statusPercent, -1);
  EXPECT_EQ(window.Control(kCloseButton).text, "Cancel");
  // The Close button is missing from this list because it serves as Cancel during the run.
  for (const std::size_t place :
       {kPkgButton, kFolderButton, kLocationButton, kSourceField, kFolderField, kShortcutBox, kInstallButton}) {
    EXPECT_FALSE(window.Control(place).enabled) << place;
  }
  // A second Install while one runs does nothing.
  WizardWndProc(window, Command(kInstallButtonId));
  EXPECT_EQ(questions_.size(), 1U);

  script.Let();
  // Join first, then pump: once the thread has ended all its messages are queued, so one pump
  // shows the final state. It also makes reading the script's fields below possible without its
  // mutex.
  window.installThread.Join();
  PumpWizardQueue(window);
  EXPECT_EQ(script.runs, 1);
  EXPECT_EQ(script.source, fs::path("/games/dump"));
  EXPECT_EQ(script.destination, fs::path(folder));
  EXPECT_FALSE(script.shortcut);
  EXPECT_TRUE(script.registered);
  EXPECT_FALSE(window.status.installing);
  EXPECT_EQ(window.Control(kStatusLine).text, InstallResultMessage(InstallOutcome{}));
  EXPECT_EQ(window.Control(kInstallButton).text, "Installed");
  EXPECT_FALSE(window.Control(kInstallButton).enabled);
  EXPECT_EQ(window.status.bar.position, 1000);
  // Both progress reports were posted.
  const std::vector<std::int64_t>& set = window.status.bar.positionsSet;
  EXPECT_NE(std::find(set.begin(), set.end(), 250), set.end());
  EXPECT_NE(std::find(set.begin(), set.end(), 500), set.end());

  // A fresh window for the cancelled run: Cancel sets the flag, the install
  // throws "Installation cancelled." and Install can start again.
  WizardWindow second;
  Build(second);
  // Opened while the first window's scope is still alive; from here on the posted messages reach
  // the second window's queue.
  const WizardScope secondScope(second);
  second.seams.install = script.Environment();
  second.Control(kSourceField).text = "/games/dump";
  second.Control(kFolderField).text = (home_ / "new").string();
  WizardWndProc(second, Command(kInstallButtonId));
  ASSERT_TRUE(second.status.installing);
  WizardWndProc(second, Command(kCloseButtonId));
  EXPECT_TRUE(WizardCancel.load());
  EXPECT_FALSE(second.destroyed);
  // The click above set the flag without waking the transaction, so without this the Join below
  // could wait forever.
  script.Poke();
  second.installThread.Join();
  PumpWizardQueue(second);
  EXPECT_EQ(second.Control(kStatusLine).text, "Installation cancelled.");
  // Its first report was posted although the earlier run had posted the
  // same thousandths: Install forgets the last one posted.
  const std::vector<std::int64_t>& again = second.status.bar.positionsSet;
  EXPECT_NE(std::find(again.begin(), again.end(), 250), again.end());
  EXPECT_TRUE(second.Control(kInstallButton).enabled);
  EXPECT_EQ(second.Control(kInstallButton).text, "Install");
  EXPECT_EQ(second.Control(kCloseButton).text, "Close");

  // The ended thread is joined before the next one starts.
  WizardWndProc(second, Command(kInstallButtonId));
  EXPECT_TRUE(second.status.installing);
  // Install clears the flag left by the cancelled run; otherwise the new transaction would stop at
  // its first check.
  EXPECT_FALSE(WizardCancel.load());
  script.Let();
  second.installThread.Join();
  PumpWizardQueue(second);
  EXPECT_EQ(second.Control(kInstallButton).text, "Installed");
  // The first run, the cancelled one and the restart. The click made during the first run added
  // none.
  EXPECT_EQ(script.runs, 3);
}

// A file name on Linux is bytes. The field shows a name that is not UTF-8
// with U+FFFD in place of the bad bytes, and Install still uses the folder
// that was picked; once the player edits the field, its text is the path.
TEST_F(Wizard, InstallUsesThePickedPathWhoseNameIsNotUtf8) {
  // A lone byte E9 starts a three-byte sequence in UTF-8, so at the end of a name, or before a
  // dot, it is invalid. Linux still accepts it in a file name.
  const fs::path dump = home_ / "Spiele\xE9";
  const fs::path installed = home_ / "Halvane\xE9";
  const fs::path parent = home_ / "Parent\xE9";
  for (const fs::path& folder : {dump, installed, parent}) fs::create_directories(folder);
  installs_[installed.string()] = "0.0.1";
  const fs::path fallback = home_ / "data" / "Halvane PC Zeda";

  struct PickCase {
    const char* name;
    int button;
    fs::path picked;
    const char* edited;  // nullptr: the field is left as the picker filled it
    fs::path source;
    fs::path destination;
    bool asked;  // the existing-installation question
  };
  // The location rows expect an empty source because nothing fills that field, and the scripted
  // transaction accepts it. Only the destination that is an installation brings up the question.
  // In the edited rows the typed text replaces the picked path altogether.
  const std::vector<PickCase> cases = {
      {"folder", kFolderButtonId, dump, nullptr, dump, fallback, false},
      {"package", kPkgButtonId, dump / "halvane\xE9.pkg", nullptr, dump / "halvane\xE9.pkg", fallback, false},
      {"location of an installation", kLocationButtonId, installed, nullptr, "", installed, true},
      {"location", kLocationButtonId, parent, nullptr, "", parent / "Halvane PC Zeda", false},
      {"folder, edited", kFolderButtonId, dump, "/games/dump", "/games/dump", fallback, false},
      {"location, edited", kLocationButtonId, parent, "/games/new", "", "/games/new", false},
  };
  for (const PickCase& c : cases) {
    SCOPED_TRACE(c.name);
    WizardWindow window;
    Build(window);
    const WizardScope scope(window);
    ScriptedInstall script;
    window.seams.install = script.Environment();
    PickFolderGives(window, c.picked);
    window.seams.pickFile = [&c](const std::string&, const std::vector<sdl::DialogFileFilter>&) {
      return sdl::DialogResult{true, c.picked};
    };
    questions_.clear();
    WizardWndProc(window, Command(c.button));
    const std::size_t field = c.button == kLocationButtonId ? kFolderField : kSourceField;
    // The bytes EF BF BD are U+FFFD in UTF-8. Finding them proves that the field's text differs
    // from the picked path, so the later comparison cannot pass by using the text.
    EXPECT_NE(window.Control(field).text.find("\xEF\xBF\xBD"), std::string::npos);
    if (c.edited != nullptr) window.Control(field).text = c.edited;
    // Released before the start, so the transaction runs through without waiting.
    script.Let();
    WizardWndProc(window, Command(kInstallButtonId));
    ASSERT_TRUE(window.status.installing);
    window.installThread.Join();
    PumpWizardQueue(window);
    // Compares the raw bytes, so a name converted on the way to the transaction would fail here.
    EXPECT_EQ(script.source.native(), c.source.native());
    EXPECT_EQ(script.destination.native(), c.destination.native());
    EXPECT_EQ(questions_.size(), c.asked ? 1U : 0U);
  }
}

TEST_F(Wizard, AnInstallThreadThatCannotStartLeavesTheWizardIdle) {
  // Linux does not apply the process limit to root, so as root the thread would start after all.
  test::RunUnprivileged([this] {
    WizardWindow window;
    Build(window);
    window.Control(kSourceField).text = "/games/dump";
    // No more processes (threads count as such) for this user.
    const rlimit none{0, 0};
    // Both the soft and the hard limit drop to 0, and an unprivileged process cannot raise the
    // hard one again.
    ASSERT_EQ(::setrlimit(RLIMIT_NPROC, &none), 0);
    WizardWndProc(window, Command(kInstallButtonId));
    EXPECT_FALSE(window.status.installing);
    EXPECT_FALSE(window.installThread.Running());
    // The wording of the failure comes from outside the wizard, so the test asks only for some
    // text other than the first status.
    EXPECT_FALSE(window.Control(kStatusLine).text.empty());
    EXPECT_NE(window.Control(kStatusLine).text, kFirstStatusText);
    EXPECT_TRUE(window.Control(kInstallButton).enabled);
    EXPECT_TRUE(window.Control(kSourceField).enabled);
    EXPECT_EQ(window.Control(kCloseButton).text, "Close");
    EXPECT_FALSE(window.status.bar.marquee);
  });
}

TEST_F(Wizard, ProgressPostsEachNewThousandthOnce) {
  WizardWindow window;
  Build(window);
  {
    const WizardScope scope(window);
    WizardLastPermille.store(-1);
    // A total of 0 reports 0 instead of dividing by it. The next call also comes to 0 and is
    // dropped, which leaves 0, 1 and 1000 in the queue.
    WizardProgress(0, 0);     // total 0 -> 0
    WizardProgress(0, 10);    // the same thousandth: nothing
    WizardProgress(1, 1000);  // 1
    WizardProgress(1, 1000);  // again: nothing
    WizardProgress(1000, 1000);
    const std::vector<WindowMessage> posted = window.queue.Take();
    std::vector<std::uint64_t> values;
    for (const WindowMessage& m : posted) values.push_back(m.wParam);
    EXPECT_EQ(values, (std::vector<std::uint64_t>{0, 1, 1000}));
  }
  // Without a window the report goes to the record of windowless runs.
  const std::uint64_t before = TheProgressTrace().events;
  // The scope has ended, so the report is counted in the trace and the window's queue stays empty.
  WizardProgress(5, 10);
  EXPECT_EQ(TheProgressTrace().events, before + 1);
  EXPECT_TRUE(window.queue.Take().empty());
}

TEST_F(Wizard, TheTimerShowsANewerReleaseOnceTheCheckIsDone) {
  WizardWindow window;
  Build(window);
  window.timerRunning = true;
  // A tick before the check has finished must leave the timer running, or the result would never
  // be picked up.
  WizardWndProc(window, Message(kWizardTimer, kUpdateCheckTimerId));  // not started: still running
  EXPECT_TRUE(window.timerRunning);
  EXPECT_EQ(window.Control(kUpdateNotice).text, "");
  window.checker.StartFake("9.9.9");
  // A tick with a different id is ignored even though the result is ready by now.
  WizardWndProc(window, Message(kWizardTimer, 7));  // another timer
  EXPECT_TRUE(window.timerRunning);
  WizardWndProc(window, Message(kWizardTimer, kUpdateCheckTimerId));
  EXPECT_FALSE(window.timerRunning);
  EXPECT_EQ(window.Control(kUpdateNotice).text, "Version 9.9.9 is available: (fake update, --fake-update)");

  WizardWindow none;
  Build(none);
  none.timerRunning = true;
  // The timer stops here as well: a finished check ends the polling whether or not it found a
  // release.
  none.checker.StartFake("0.0.0");  // not newer: the check finds nothing
  WizardWndProc(none, Message(kWizardTimer, kUpdateCheckTimerId));
  EXPECT_FALSE(none.timerRunning);
  EXPECT_EQ(none.Control(kUpdateNotice).text, "");
}

TEST_F(Wizard, TheDesktopShortcutIntoAnInstallationIsTheFirstFolder) {
  const fs::path installed = home_ / "Games" / "Halvane";
  const fs::path other = home_ / "Elsewhere";
  fs::create_directories(installed);
  fs::create_directories(other);
  installs_[installed.string()] = "0.1.0";
  const fs::path entry = home_ / "Desktop" / kShortcutFileName;
  const std::string fallback = (home_ / "data" / "Halvane PC Zeda").string();

  CreateDesktopShortcut(installed);
  ASSERT_TRUE(fs::is_regular_file(entry));
  {
    WizardWindow window;
    Build(window);
    // The shortcut alone leads here, since the field would otherwise show the default under the
    // data folder.
    EXPECT_EQ(window.Control(kFolderField).text, installed.string());
  }
  // Pointing into a folder that is no installation.
  CreateDesktopShortcut(other);
  {
    WizardWindow window;
    Build(window);
    EXPECT_EQ(window.Control(kFolderField).text, fallback);
  }
  // A link in place of the entry, even to an entry into an installation.
  CreateDesktopShortcut(installed);
  // The real entry is moved aside unchanged and linked back, so its content still points into a
  // valid installation. The fallback can then only come from the entry being a link.
  fs::rename(entry, home_ / "real.desktop");
  fs::create_symlink(home_ / "real.desktop", entry);
  {
    WizardWindow window;
    Build(window);
    EXPECT_EQ(window.Control(kFolderField).text, fallback);
  }
  // No data folder at all: an empty field.
  env_.Set("XDG_DATA_HOME", "relative");
  env_.Set("HOME", "");
  EXPECT_EQ(DefaultInstallFolder([](const fs::path&) { return InstallFolderInfo{}; }), fs::path());
}

}  // namespace
}  // namespace hv::setup

// The setup wizard: one window in which the player picks the console game's
// package or dump folder and a new installation folder, chooses the desktop
// shortcut and installs, with the progress, a cancel and the outcome, and a
// notice when a newer port is published.
//
// The window is a record (WizardWindow): its fourteen controls at their
// places of the 620 x 385 layout times the display's scale, the status area
// and the update notice. WizardWndProc changes the record, one message at a
// time, and the drawing (wizard_draw.h) only reads it, so the wizard's
// behaviour runs without a display. Messages and numbers are those of the
// system the wizard was first made for, so that its parts agree on them:
//
//   kWizardStatusMessage    payload the status text
//   kWizardEndedMessage     wParam 1 returned, 0 failed; payload the result text
//   kWizardProgressMessage  wParam thousandths 0..1000
//   kWizardCommand          wParam the id of the control pressed
//   kWizardClose            the close box
//   kWizardDestroy          the window goes (the loop is told to end)
//   kWizardTimer            wParam the timer's id (1: the update check)
//
// Controls, in the order they are made (layout units; id; role):
//    0 STATIC  24, 20,560,35   0  title line, title font
//    1 STATIC  24, 65,572,24   0  subtitle
//    2 STATIC  24, 90,572,24   0  version line
//    3 EDIT    24,128,376,28  14  game source field
//    4 BUTTON 410,128, 90,28  10  "PKG..."
//    5 BUTTON 506,128, 90,28  17  "Folder..."
//    6 EDIT    24,166,472,28  15  installation folder field
//    7 BUTTON 506,166, 90,28  11  "Location..."
//    8 BUTTON  24,205,420,24  16  the shortcut check box, checked at start
//    9 msctls_progress32 24,242,572,15 0  progress bar
//   10 STATIC  24,271,572,55   0  status text
//   11 STATIC  24,337,364,30   0  update notice
//   12 BUTTON 398,337, 94,30  12  "Install"
//   13 BUTTON 502,337, 94,30  13  "Close" ("Cancel" while installing)
//
// Threads: the record and WizardWndProc belong to the window's thread. The
// install thread and the setup hooks reach the window only through its queue
// (published in WizardQueue while the window exists, entry.h) and the
// entry's atomics (WizardCancel, WizardLastPermille).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sdl.h"
#include "update/check/checker.h"
#include "updater/entry/entry.h"
#include "updater/entry/setup_status.h"
#include "updater/entry/window_queue.h"
#include "updater/setup/install_entry.h"
#include "updater/setup/install_folder.h"

namespace hv::setup {

inline constexpr std::uint32_t kWizardDestroy = 0x0002;
inline constexpr std::uint32_t kWizardClose = 0x0010;
inline constexpr std::uint32_t kWizardCommand = 0x0111;
inline constexpr std::uint32_t kWizardTimer = 0x0113;

inline constexpr std::uint64_t kUpdateCheckTimerId = 1;
inline constexpr int kUpdateCheckTimerMs = 500;

// The controls' ids.
inline constexpr int kPkgButtonId = 10;
inline constexpr int kLocationButtonId = 11;
inline constexpr int kInstallButtonId = 12;
inline constexpr int kCloseButtonId = 13;
inline constexpr int kSourceFieldId = 14;
inline constexpr int kFolderFieldId = 15;
inline constexpr int kShortcutBoxId = 16;
inline constexpr int kFolderButtonId = 17;

// The controls' places in the record (their order of creation).
inline constexpr std::size_t kTitleLine = 0;
inline constexpr std::size_t kSubtitleLine = 1;
inline constexpr std::size_t kVersionLine = 2;
inline constexpr std::size_t kSourceField = 3;
inline constexpr std::size_t kPkgButton = 4;
inline constexpr std::size_t kFolderButton = 5;
inline constexpr std::size_t kFolderField = 6;
inline constexpr std::size_t kLocationButton = 7;
inline constexpr std::size_t kShortcutBox = 8;
inline constexpr std::size_t kProgressBar = 9;
inline constexpr std::size_t kStatusLine = 10;
inline constexpr std::size_t kUpdateNotice = 11;
inline constexpr std::size_t kInstallButton = 12;
inline constexpr std::size_t kCloseButton = 13;
inline constexpr std::size_t kWizardControlCount = 14;

// Style bits of the controls, as the drawing reads them.
inline constexpr std::uint32_t kStyleChild = 0x40000000;
inline constexpr std::uint32_t kStyleVisible = 0x10000000;
inline constexpr std::uint32_t kStyleTabStop = 0x00010000;
inline constexpr std::uint32_t kStyleAutoHScroll = 0x0080;    // edit fields
inline constexpr std::uint32_t kStyleDefaultButton = 0x0001;  // push buttons
inline constexpr std::uint32_t kStyleAutoCheckBox = 0x0003;   // buttons
inline constexpr std::uint32_t kStyleMarquee = 0x0008;        // the progress bar

inline constexpr int kWizardClientWidth = 620;
inline constexpr int kWizardClientHeight = 385;
inline constexpr int kSmallFontUnits = 15;
inline constexpr int kTitleFontUnits = 25;

inline constexpr char kWizardTitleText[] = "Halvane PC Zeda";
inline constexpr char kInstallFolderName[] = "Halvane PC Zeda";
inline constexpr char kFirstStatusText[] = "Select your PKG or dumped game folder, and a new installation folder.";
inline constexpr char kPackageFilterName[] = "PS4 package (*.pkg)";
inline constexpr char kPackageFilterPattern[] = "pkg";
inline constexpr char kOpenPackageTitle[] = "Open";
inline constexpr char kDumpFolderTitle[] =
    "Select your Halvane game folder from your console dump (for example CUSA58203; it holds chunk1.psarc).";
inline constexpr char kLocationTitle[] = "Select a parent directory. Setup creates a new Halvane folder inside it.";

// The answers of the existing-installation question's buttons.
inline constexpr int kWizardYes = 6;
inline constexpr int kWizardNo = 7;

struct WizardRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const WizardRect&) const = default;
};

// Layout units times the scale, truncated toward zero (1.5 × 337 is 505).
int WizardUnits(int units, float scale);

// The scale of the wizard's layout: the display's DPI / 96, 1 when it is
// unknown (not positive).
float WizardScale(double displayScale);

enum class WizardFont { Small, Title };

struct WizardControl {
  std::string className;  // "STATIC", "EDIT", "BUTTON" or "msctls_progress32"
  std::string text;       // UTF-8
  // An edit field's path as a picker or the default put it there. `text`
  // shows it as valid UTF-8, which need not spell the path's bytes, so the
  // path is used in place of `text` while `text` is still what was shown.
  std::filesystem::path path;
  std::uint32_t style = 0;
  WizardRect rect;  // pixels (scaled)
  int id = 0;
  bool clientEdge = false;  // a sunken border: the edit fields
  bool enabled = true;
  bool checked = false;  // check boxes
  WizardFont font = WizardFont::Small;
};

// What the wizard asks of the world; every empty member is the real one.
struct WizardSeams {
  // The open-file dialog (sdl::ShowOpenFileDialog).
  std::function<sdl::DialogResult(const std::string& title, const std::vector<sdl::DialogFileFilter>& filters)>
      pickFile;
  // The folder browser (sdl::ShowOpenFolderDialog).
  std::function<sdl::DialogResult(const std::string& title)> pickFolder;
  // The folder inspection (InspectInstallFolder).
  std::function<InstallFolderInfo(const std::filesystem::path& folder)> inspect;
  // What the install thread runs (Install with the uninstall entry).
  InstallEnvironment install;
};

// The window's state record.
struct WizardWindow {
  float scale = 1.0F;
  std::vector<WizardControl> controls;
  SetupStatusView status;     // status text, percent, line and bar
  bool timerRunning = false;  // timer 1 asks the update check
  bool destroyed = false;     // the window is gone
  bool quitPosted = false;    // its loop is told to end
  WindowQueue queue;          // what other threads post to the window
  InstallThread installThread;
  update::Checker checker;  // the background update check
  WizardSeams seams;

  WizardControl& Control(std::size_t place) { return controls.at(place); }
  const WizardControl& Control(std::size_t place) const { return controls.at(place); }
};

// Makes a child control of the window: style | child | visible, a sunken
// border exactly for "EDIT", the given id, place and size times the
// window's scale (truncated), the small font. The new control.
WizardControl& CreateWizardControl(WizardWindow& window, std::string_view className, std::string text,
                                   std::uint32_t style, int x, int y, int width, int height, int id);

// The installation folder the desktop shortcut points into: the folder of
// its program when the desktop entry (desktop_shortcut.h) is a regular file
// (no link) and `inspect` (empty: InspectInstallFolder) reports an
// installation there; else empty. An inspection that throws counts as none.
std::filesystem::path ShortcutInstallation(
    const std::function<InstallFolderInfo(const std::filesystem::path&)>& inspect = {});

// The installation folder field's first text: the shortcut's installation
// when there is one, else the user's data folder (UserDataHome) +
// "Halvane PC Zeda", empty without one.
std::filesystem::path DefaultInstallFolder(
    const std::function<InstallFolderInfo(const std::filesystem::path&)>& inspect = {});

// Makes the fourteen controls at `scale` with their first texts and states
// (the shortcut checked, the status text shown, the folder field filled).
void BuildWizardControls(WizardWindow& window, float scale);

// Acts on one message on the window's thread (see the file comment).
// Returns 0; messages it does not know are ignored.
std::int64_t WizardWndProc(WizardWindow& window, const WindowMessage& message);

// Applies every message waiting in the window's queue; the number applied.
std::size_t PumpWizardQueue(WizardWindow& window);

// Makes the window published: WizardQueue points at its queue while the
// scope lives. On leaving, the install thread is joined first, then the
// queue is withdrawn.
class WizardScope {
 public:
  explicit WizardScope(WizardWindow& window);
  ~WizardScope();
  WizardScope(const WizardScope&) = delete;
  WizardScope& operator=(const WizardScope&) = delete;

 private:
  WizardWindow& window_;
};

}  // namespace hv::setup

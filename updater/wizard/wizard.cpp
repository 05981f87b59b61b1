/*
 * Turns window messages into changes of one WizardWindow record. BuildWizardControls fills the
 * record; WizardWndProc then sends each message to a handler that finds controls by place, so the
 * creation order must match the place constants. Button presses choose paths or start the install,
 * whose progress and end come back through the queue that PumpWizardQueue drains into the same
 * WizardWndProc. The flag status.installing decides whether a press on Install counts and whether
 * closing ends the window or only asks for a cancel. A WizardScope must be alive while an install
 * can run, since it publishes that queue.
 */
#include "updater/wizard/wizard.h"

#include <cmath>
#include <exception>
#include <system_error>
#include <utility>

#include "core/process.h"
#include "platform/user_folders.h"
#include "updater/entry/message_box.h"
#include "updater/entry/text.h"
#include "updater/setup/desktop_shortcut.h"
#include "updater/setup/folder_checks.h"
#include "updater/setup/game_folder.h"
#include "updater/setup/install_question.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

using InspectFunction = std::function<InstallFolderInfo(const fs::path&)>;

// Lets exceptions through: HoldsInstallation turns them into "no installation", while OnInstall
// shows their text.
InstallFolderInfo Inspect(const InspectFunction& inspect, const fs::path& folder) {
  return inspect ? inspect(folder) : InspectInstallFolder(folder);
}

// Whether the folder holds an installation; an inspection that throws finds none.
bool HoldsInstallation(const InspectFunction& inspect, const fs::path& folder) {
  try {
    return Inspect(inspect, folder).isInstall;
  } catch (const std::exception&) {
    return false;
  }
}

// symlink_status does not follow links, so a link to a folder does not count. With the error code,
// a missing or unreadable path gives another type instead of an exception.
bool IsRealFolder(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::directory;
}

std::string PathText(const fs::path& path) { return Utf8ToWide(path.string()); }

// Puts a path in a field: shown as text, kept as it is beside it.
void ShowPath(WizardControl& field, const fs::path& path) {
  field.text = PathText(path);
  field.path = path;
}

// The path a field names: the one put there while the field still shows it,
// else the text the player typed.
fs::path FieldPath(const WizardControl& field) {
  // Compares the text instead of keeping an "edited" flag: one changed character makes the typed
  // text count, and typing the old text back brings the stored path into force again. A field that
  // was never filled gives an empty path either way.
  return field.text == PathText(field.path) ? field.path : fs::path(field.text);
}

std::optional<fs::path> PickFile(const WizardWindow& window) {
  const std::vector<sdl::DialogFileFilter> filters{{kPackageFilterName, kPackageFilterPattern}};
  const sdl::DialogResult result = window.seams.pickFile ? window.seams.pickFile(kOpenPackageTitle, filters)
                                                         : sdl::ShowOpenFileDialog(kOpenPackageTitle, filters);
  // Unlike PickFolder, this lets a relative path through; an unavailable dialog, no choice or an
  // empty path leaves the source field as it was.
  if (!result.available || !result.path || result.path->empty()) return std::nullopt;
  return result.path;
}

std::optional<fs::path> PickFolder(const WizardWindow& window, const char* title) {
  const sdl::DialogResult result =
      window.seams.pickFolder ? window.seams.pickFolder(title) : sdl::ShowOpenFolderDialog(title);
  // A choice that is no path of the file system changes nothing.
  if (!result.available || !result.path || !result.path->is_absolute()) return std::nullopt;
  return result.path;
}

// Install has its own flag because after a successful install the other controls open again while
// it stays off. The Close button is left out on purpose: it must work as Cancel while the rest is
// disabled.
void SetEnabled(WizardWindow& window, bool enabled, bool install) {
  for (const std::size_t place :
       {kPkgButton, kFolderButton, kLocationButton, kSourceField, kFolderField, kShortcutBox}) {
    window.Control(place).enabled = enabled;
  }
  window.Control(kInstallButton).enabled = install;
}

// The control holds a copy of the view's line, so this must follow each HandleSetupMessage. Text
// that OnInstall writes straight into the control lasts only until the next such copy.
void ShowStatusLine(WizardWindow& window) { window.Control(kStatusLine).text = window.status.statusLine; }

void OnFolderPicked(WizardWindow& window) {
  const std::optional<fs::path> picked = PickFolder(window, kDumpFolderTitle);
  if (!picked) return;
  const fs::path& folder = *picked;
  if (HoldsInstallation(window.seams.inspect, folder)) {
    // An installation: its own game copy is the source, and the folder is
    // where it goes again (an update or a repair).
    std::string name = FindTitleFolder(folder);
    if (name.empty()) name = kTestedTitleFolder;
    // Example: for a picked installation /games/port where FindTitleFolder gives CUSA58203, the
    // source becomes /games/port/CUSA58203 and the destination /games/port. If that subfolder is
    // missing or a link, the pick is handled as a plain dump folder below.
    if (IsRealFolder(folder / name)) {
      ShowPath(window.Control(kSourceField), folder / name);
      ShowPath(window.Control(kFolderField), folder);
      return;
    }
  }
  ShowPath(window.Control(kSourceField), folder);
}

void OnLocationPicked(WizardWindow& window) {
  const std::optional<fs::path> picked = PickFolder(window, kLocationTitle);
  if (!picked) return;
  // An installation is taken as it stands, so picking it again does not nest a second folder in
  // it. Any other choice is a parent: /games becomes /games/Halvane PC Zeda.
  const fs::path folder = HoldsInstallation(window.seams.inspect, *picked) ? *picked : *picked / kInstallFolderName;
  ShowPath(window.Control(kFolderField), folder);
}

void OnInstall(WizardWindow& window) {
  if (window.status.installing) return;
  window.installThread.Join();  // the one that ended before
  const fs::path source = FieldPath(window.Control(kSourceField));
  const fs::path destination = FieldPath(window.Control(kFolderField));
  std::string question;
  try {
    // An empty question means there is nothing to ask. If the inspection throws, no control has
    // been disabled yet, so the player can change the folder and press Install again.
    question = ExistingInstallQuestion(Inspect(window.seams.inspect, destination), std::string(VersionText()));
  } catch (const std::exception& e) {
    // Shown in the status line only; the status text stays what it was.
    window.Control(kStatusLine).text = Utf8ToWide(e.what());
    return;
  }
  if (!question.empty()) {
    const Box box{kSetupTitle, question, BoxIcon::Question, {{kWizardYes, "Yes"}, {kWizardNo, "No"}},
                  kWizardYes,  false};
    // Only Yes goes on; No and every other return value leave the wizard as it was.
    if (ShowBox(box) != kWizardYes) return;
  }
  const bool shortcut = window.Control(kShortcutBox).checked;
  SetEnabled(window, false, false);
  window.Control(kCloseButton).text = "Cancel";
  try {
    StartWizardInstall(window.status, window.installThread, source, destination, shortcut, window.seams.install);
  } catch (const std::system_error& e) {
    // No thread for the install: the wizard goes back to idle and says why,
    // instead of staying disabled with an install that never runs.
    window.status.installing = false;
    // Restores by hand what OnInstallEnded would otherwise restore, as a thread that never started
    // posts no ended message.
    SetProgressMarquee(window.status, false);
    SetEnabled(window, true, true);
    window.Control(kCloseButton).text = "Close";
    window.Control(kStatusLine).text = Utf8ToWide(e.what());
  }
}

void OnClose(WizardWindow& window) {
  if (window.status.installing) {
    // The install learns it through the cancel hook; the window stays until
    // the install has ended.
    WizardCancel.store(true);
    return;
  }
  // Makes a second close, for example one still queued behind the first, do nothing.
  if (window.destroyed) return;
  // The destroy message is handled by a direct call and not queued, so quitPosted is already set
  // when this returns.
  window.destroyed = true;
  window.timerRunning = false;
  (void)WizardWndProc(window, WindowMessage{kWizardDestroy, 0, 0, nullptr});
}

void OnTimer(WizardWindow& window, std::uint64_t id) {
  if (id != kUpdateCheckTimerId || !window.checker.Done()) return;
  // Cleared whether or not a newer release was found: the check is done, and further ticks would
  // bring nothing new.
  window.timerRunning = false;
  if (const std::optional<update::Release> release = window.checker.NewRelease()) {
    window.Control(kUpdateNotice).text = Utf8ToWide("Version " + release->version + " is available: " + release->url);
  }
}

void OnInstallEnded(WizardWindow& window, const WindowMessage& message) {
  HandleSetupMessage(window.status, message);
  ShowStatusLine(window);
  // Success leaves Install disabled and relabelled while the fields and pickers open again; after
  // a failure Install is enabled too, for another try.
  const bool returned = message.wParam == 1;
  window.Control(kCloseButton).text = "Close";
  SetEnabled(window, true, !returned);
  if (returned) window.Control(kInstallButton).text = "Installed";
}

}  // namespace

int WizardUnits(int units, float scale) { return static_cast<int>(std::trunc(static_cast<float>(units) * scale)); }

float WizardScale(double displayScale) {
  // NaN fails the comparison and infinity the finiteness test. Either one, multiplied in
  // WizardUnits, would make the cast to int undefined.
  return displayScale > 0.0 && std::isfinite(displayScale) ? static_cast<float>(displayScale) : 1.0F;
}

WizardControl& CreateWizardControl(WizardWindow& window, std::string_view className, std::string text,
                                   std::uint32_t style, int x, int y, int width, int height, int id) {
  WizardControl control;
  control.className = std::string(className);
  control.text = std::move(text);
  control.style = style | kStyleChild | kStyleVisible;
  control.clientEdge = className == "EDIT";
  control.id = id;
  const float s = window.scale;
  // Place and size are truncated separately, so a right edge can fall a pixel short: at scale
  // 1.25, x 410 gives 512 and width 90 gives 112, ending at 624, while 500 units scale to 625.
  control.rect = {WizardUnits(x, s), WizardUnits(y, s), WizardUnits(width, s), WizardUnits(height, s)};
  control.font = WizardFont::Small;
  window.controls.push_back(std::move(control));
  return window.controls.back();
}

fs::path ShortcutInstallation(const InspectFunction& inspect) {
  const fs::path desktop = UserDesktopFolder();
  if (desktop.empty()) return {};
  std::error_code ec;
  // symlink_status reports a link as a link; status would follow it and accept its target as a
  // regular file.
  if (fs::symlink_status(desktop / kShortcutFileName, ec).type() != fs::file_type::regular) return {};
  fs::path folder = FindShortcutInstall();
  if (folder.empty() || !HoldsInstallation(inspect, folder)) return {};
  return folder;
}

fs::path DefaultInstallFolder(const InspectFunction& inspect) {
  if (fs::path shortcut = ShortcutInstallation(inspect); !shortcut.empty()) return shortcut;
  const fs::path data = UserDataHome();
  // Without this case an empty data folder joined with the name would give a relative path, which
  // depends on the current directory.
  return data.empty() ? fs::path() : data / kInstallFolderName;
}

void BuildWizardControls(WizardWindow& window, float scale) {
  window.scale = scale;
  window.controls.clear();
  // CreateWizardControl returns a reference into this vector. Reserving every place first keeps a
  // push_back from moving the controls while such references are in use.
  window.controls.reserve(kWizardControlCount);
  const std::uint32_t tab = kStyleTabStop;
  CreateWizardControl(window, "STATIC", kWizardTitleText, 0, 24, 20, 560, 35, 0).font = WizardFont::Title;
  CreateWizardControl(window, "STATIC",
                      "Select your Halvane fake PKG or dumped game folder. No game assets are included.", 0, 24, 65,
                      572, 24, 0);
  CreateWizardControl(window, "STATIC", Utf8ToWide("Version " + std::string(VersionText())), 0, 24, 90, 572, 24, 0);
  CreateWizardControl(window, "EDIT", "", tab | kStyleAutoHScroll, 24, 128, 376, 28, kSourceFieldId);
  CreateWizardControl(window, "BUTTON", "PKG...", tab, 410, 128, 90, 28, kPkgButtonId);
  CreateWizardControl(window, "BUTTON", "Folder...", tab, 506, 128, 90, 28, kFolderButtonId);
  ShowPath(CreateWizardControl(window, "EDIT", "", tab | kStyleAutoHScroll, 24, 166, 472, 28, kFolderFieldId),
           DefaultInstallFolder(window.seams.inspect));
  CreateWizardControl(window, "BUTTON", "Location...", tab, 506, 166, 90, 28, kLocationButtonId);
  CreateWizardControl(window, "BUTTON", "Create desktop shortcut with your game icon", tab | kStyleAutoCheckBox, 24,
                      205, 420, 24, kShortcutBoxId)
      .checked = true;
  CreateWizardControl(window, "msctls_progress32", "", kStyleMarquee, 24, 242, 572, 15, 0);
  CreateWizardControl(window, "STATIC", kFirstStatusText, 0, 24, 271, 572, 55, 0);
  CreateWizardControl(window, "STATIC", "", 0, 24, 337, 364, 30, 0);
  CreateWizardControl(window, "BUTTON", "Install", tab | kStyleDefaultButton, 398, 337, 94, 30, kInstallButtonId);
  CreateWizardControl(window, "BUTTON", "Close", tab, 502, 337, 94, 30, kCloseButtonId);
  window.status.statusText = kFirstStatusText;
  window.status.statusPercent = -1;
  RefreshStatusLine(window.status);
}

std::int64_t WizardWndProc(WizardWindow& window, const WindowMessage& message) {
  switch (message.message) {
    case kWizardClose:
      OnClose(window);
      break;
    // Sets both flags without asking whether an install runs; that question belongs to OnClose.
    case kWizardDestroy:
      window.destroyed = true;
      window.quitPosted = true;
      break;
    case kWizardCommand:
      // Only the low word, the control's id, is looked at.
      switch (static_cast<int>(message.wParam & 0xFFFF)) {
        // Shares OnClose with the close box, so both cancel during an install and close the window
        // otherwise.
        case kCloseButtonId:
          OnClose(window);
          break;
        case kPkgButtonId:
          if (const std::optional<fs::path> file = PickFile(window)) {
            ShowPath(window.Control(kSourceField), *file);
          }
          break;
        case kFolderButtonId:
          OnFolderPicked(window);
          break;
        case kLocationButtonId:
          OnLocationPicked(window);
          break;
        case kInstallButtonId:
          OnInstall(window);
          break;
        default:
          break;
      }
      break;
    case kWizardTimer:
      OnTimer(window, message.wParam);
      break;
    case kWizardStatusMessage:
    case kWizardProgressMessage:
      HandleSetupMessage(window.status, message);
      ShowStatusLine(window);
      break;
    case kWizardEndedMessage:
      OnInstallEnded(window, message);
      break;
    default:
      break;
  }
  return 0;
}

std::size_t PumpWizardQueue(WizardWindow& window) {
  // The messages sit in a local list, so one posted while a handler runs waits for the next call
  // and is not in the count.
  std::vector<WindowMessage> messages = window.queue.Take();
  for (const WindowMessage& message : messages) (void)WizardWndProc(window, message);
  return messages.size();
}

// Publishes a pointer into the window, which must therefore outlive the scope and stay in place.
// There is one global pointer, so scopes must not overlap: the first to end would withdraw the
// queue for both.
WizardScope::WizardScope(WizardWindow& window) : window_(window) { WizardQueue.store(&window.queue); }

WizardScope::~WizardScope() {
  // The install may still post until its thread ends, so the queue has to stay published until
  // then. Nothing here sets WizardCancel, so an install that was not cancelled earlier is waited
  // for.
  window_.installThread.Join();
  WizardQueue.store(nullptr);
}

}  // namespace hv::setup

/*
 * Implements the two first-run surfaces, one on SDL message boxes, dialogs and a progress window,
 * the other on a single scripted answer. The SDL side creates its window at the first Progress
 * call and drops it in EndProgress, which resets the state for another import. The scripted side
 * remembers only whether it was asked before.
 */
#include "vfs/game_dir/first_run_ui.h"

#include <fmt/format.h>

#include "core/log.h"
#include "platform/sdl.h"

namespace hv {

namespace {

constexpr int kPackageId = 0;
constexpr int kFolderId = 1;
constexpr int kQuitId = 2;

FirstRunUi::Pick FromDialog(const sdl::DialogResult& result) { return {result.available, result.path}; }

// Going through u8string makes the path read the bytes as UTF-8; a plain std::string would be read
// in the platform's narrow encoding, which can differ on Windows.
std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace

// Closes a progress window that is still open, for instance when an exception left the import
// before its EndProgress.
SdlFirstRunUi::~SdlFirstRunUi() { EndProgress(); }

FirstRunUi::Choice SdlFirstRunUi::Ask(const Question& question) {
  const std::vector<sdl::MessageBoxButton> buttons = {
      {sdl::kButtonReturnDefault, kPackageId, question.packageButton},
      {0, kFolderId, question.folderButton},
      {sdl::kButtonEscapeDefault, kQuitId, question.quitButton},
  };
  const auto pressed = sdl::ShowMessageBox(sdl::kMessageBoxInformation | sdl::kMessageBoxButtonsLeftToRight,
                                           question.title, question.text, buttons);
  if (!pressed) {
    LogWarn("first run: no message box: {}", sdl::GetError());
    return Choice::Unavailable;
  }
  if (*pressed == kPackageId) return Choice::Package;
  if (*pressed == kFolderId) return Choice::Folder;
  return Choice::Quit;  // the quit button, or the box closed
}

FirstRunUi::Pick SdlFirstRunUi::PickFolder(const std::string& title) {
  return FromDialog(sdl::ShowOpenFolderDialog(title));
}

FirstRunUi::Pick SdlFirstRunUi::PickPackage(const std::string& title, const std::string& packageFilter,
                                            const std::string& allFilesFilter) {
  return FromDialog(sdl::ShowOpenFileDialog(title, {{packageFilter, "pkg"}, {allFilesFilter, "*"}}));
}

void SdlFirstRunUi::Tell(const std::string& title, const std::string& text, const std::string& button) {
  const std::vector<sdl::MessageBoxButton> buttons = {
      {sdl::kButtonReturnDefault | sdl::kButtonEscapeDefault, 0, button}};
  // A failure is only logged, as Tell returns nothing; the flow goes on to the next question,
  // where Ask can report Unavailable.
  if (!sdl::ShowMessageBox(sdl::kMessageBoxWarning, title, text, buttons)) {
    LogWarn("first run: no message box: {}", sdl::GetError());
  }
}

bool SdlFirstRunUi::Progress(const std::string& title, const std::string& text, std::uint64_t done,
                             std::uint64_t expected) {
  // `windowFailed_` limits this to one attempt per import; otherwise each Progress call would try
  // again and log again.
  if (!window_ && !windowFailed_) {
    videoStarted_ = sdl::Init(sdl::kInitVideo);
    if (videoStarted_) window_ = sdl::CreateWindow(title, 640, 120, 0);
    if (!window_) {
      // Unpacking goes on without a window; it cannot be cancelled then.
      LogWarn("first run: no progress window: {}", sdl::GetError());
      windowFailed_ = true;
    }
  }
  if (!window_) return true;
  // The package's size only estimates the unpacked total, so the result is capped: 3 of 4 bytes
  // gives 75, 5 of 4 gives 125 and shows 99. An expected size of 0 shows 0 and avoids the
  // division.
  const unsigned percent = expected ? static_cast<unsigned>(std::min<std::uint64_t>(done * 100 / expected, 99)) : 0;
  sdl::SetWindowTitle(window_, fmt::format("{} {}% - {}", text, percent, title));
  return !sdl::PumpCloseRequests();
}

void SdlFirstRunUi::EndProgress() {
  sdl::DestroyWindow(window_);
  window_ = nullptr;
  // Only a video start that succeeded here is undone, because SDL counts the starts of a
  // subsystem.
  if (videoStarted_) sdl::QuitSubSystem(sdl::kInitVideo);
  videoStarted_ = false;
  windowFailed_ = false;
}

FirstRunUi::Choice ScriptedFirstRunUi::Ask(const Question&) {
  // The old value is taken before the flag is set, so the first question gets the scripted answer
  // and the second gets Quit.
  const bool again = asked_;
  asked_ = true;
  if (again || answer_ == "quit") return Choice::Quit;
  std::error_code ec;
  // A path that does not exist is no directory, so it is answered as a package and left to the
  // flow's own inspection.
  const bool folder = std::filesystem::is_directory(PathOf(answer_), ec);
  LogInfo("first run: HV_TEST_FIRST_RUN picks the {} {}", folder ? "folder" : "package", answer_);
  return folder ? Choice::Folder : Choice::Package;
}

FirstRunUi::Pick ScriptedFirstRunUi::PickFolder(const std::string&) {
  return {true, PathOf(answer_)};
}

FirstRunUi::Pick ScriptedFirstRunUi::PickPackage(const std::string&, const std::string&, const std::string&) {
  return {true, PathOf(answer_)};
}

void ScriptedFirstRunUi::Tell(const std::string&, const std::string& text, const std::string&) {
  LogInfo("first run: the screen says: {}", text);
}

bool ScriptedFirstRunUi::Progress(const std::string&, const std::string&, std::uint64_t, std::uint64_t) {
  return true;
}

}  // namespace hv

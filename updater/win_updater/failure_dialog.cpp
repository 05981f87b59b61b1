/*
 * Builds the failure dialog as a plain record, turns that record into a message box and, once the
 * user has answered, may open the release page. ShowFailureDialog runs these steps in that order.
 * Two replaceable functions, kept for the life of the process, can stand in for the message box
 * and for the opening of the page.
 */
#include "updater/win_updater/failure_dialog.h"

#include <utility>

#include "platform/sdl.h"
#include "updater/win_updater/updater_text.h"

namespace hv::setup::win_updater {
namespace {

// Returned by reference, so that SetFailureDialogSeams assigns to the same object that
// ShowFailureDialog later tests.
FailureDialogShower& Shower() {
  static FailureDialogShower shower;
  return shower;
}

PageOpener& Opener() {
  static PageOpener opener;
  return opener;
}

}  // namespace

FailureDialog BuildFailureDialog(const State& state, const Outcome& outcome) {
  const int language = state.language;
  FailureDialog dialog;
  dialog.title = LookupUpdaterText(language, UpdaterText::Title);
  // Any code other than 2 and 3 gets the "unchanged" text, so callers must pass failures only.
  dialog.instruction = LookupUpdaterText(language, outcome.code == Outcome::kRolledBack ? UpdaterText::RestoredPrevious
                                                   : outcome.code == Outcome::kBroken   ? UpdaterText::CannotRepair
                                                                                        : UpdaterText::FailedUnchanged);
  dialog.content = LookupUpdaterText(language, UpdaterText::DownloadInstead);
  if (!outcome.page.empty()) dialog.content += "\n" + outcome.page;
  dialog.content += "\n\n" + LookupUpdaterText(language, UpdaterText::Details) + " " + outcome.detail;
  // The default id is chosen together with the buttons, so that it names one that the box really
  // has.
  if (!outcome.page.empty()) {
    dialog.buttons = {{kOpenPageButton, LookupUpdaterText(language, UpdaterText::OpenReleasePage)},
                      {kCloseButton, LookupUpdaterText(language, UpdaterText::Close)}};
    dialog.defaultButton = kOpenPageButton;
  } else {
    dialog.buttons = {{kCloseButton, LookupUpdaterText(language, UpdaterText::Close)}};
    dialog.defaultButton = kCloseButton;
  }
  dialog.rightToLeft = language == kArabicLanguage;
  return dialog;
}

Box FailureDialogBox(const FailureDialog& dialog) {
  Box box;
  box.title = dialog.title;
  box.text = dialog.instruction + "\n\n" + dialog.content;
  box.icon = BoxIcon::Error;
  box.buttons = dialog.buttons;
  box.defaultId = dialog.defaultButton;
  box.rightToLeft = dialog.rightToLeft;
  return box;
}

void ShowFailureDialog(const State& state, const Outcome& outcome) {
  const FailureDialog dialog = BuildFailureDialog(state, outcome);
  const int pressed = Shower() ? Shower()(dialog) : ShowBox(FailureDialogBox(dialog));
  const std::string& page = outcome.page;
  if (pressed != kOpenPageButton || page.size() < 8 || page.compare(0, 8, "https://") != 0) return;
  if (Opener()) {
    Opener()(page);
  } else {
    sdl::OpenURL(page);
  }
}

void SetFailureDialogSeams(FailureDialogShower shower, PageOpener opener) {
  Shower() = std::move(shower);
  Opener() = std::move(opener);
}

}  // namespace hv::setup::win_updater

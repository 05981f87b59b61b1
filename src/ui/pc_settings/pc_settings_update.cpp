// The update offer: row 39 below the tab pages, the update question (page 18,
// rows 40 and 41) that opens by itself at start when a release can be
// installed here, and the line under the pages; and the question texts above
// the street page (9), the update page (18) and the survival promo (24).
//
// The release is a copy taken from the update check at each use, so a page
// built while the check ends sees no release or the whole one.
#include <algorithm>

#include "core/log.h"
#include "core/process.h"
#include "text/localize.h"
#include "ui/pc_settings/pc_settings.h"

namespace hv {
namespace {

constexpr std::string_view kEngineCredit = "Vantry Engine by Tavrel";

}  // namespace

bool PcSettings::UpdateOffered() {
  const std::optional<update::Release> release = app_.NewRelease();
  return release && app_.CanUpdateAutomatically(*release);
}

std::optional<PcSettings::Item> PcSettings::UpdateRow() {
  if (TabCount() == 0) return std::nullopt;
  const std::optional<update::Release> release = app_.NewRelease();
  if (!release) return std::nullopt;
  if (app_.CannotUpdateHere(*release)) {
    // A portable copy that cannot write its folder: said, never pressed.
    Item row(39, "pc_update_now", {release->version}, 0, PackedMessage("pc_note_update_readonly", {release->version}));
    row.confirms = true;
    row.enabled = false;
    return row;
  }
  if (!app_.CanUpdateAutomatically(*release)) return std::nullopt;
  Item row(39, "pc_update_now", {app_.ReleaseLabel(*release)}, 0, PackedMessage("pc_note_update_now", {release->version}));
  row.confirms = true;
  row.confirmText = "pc_dlg_update";
  row.confirmDefaultYes = true;
  row.enabled = !app_.UpdateChosen();
  return row;
}

std::string_view PcSettings::CreditLine() {
  if (currentPage == 8) return kEngineCredit;
  if (TabCount() == 0) return {};
  if (const std::optional<update::Release> release = app_.NewRelease()) {
    if (updateMessage_.empty()) updateMessage_ = app_.AvailableMessage(*release);
    return updateMessage_;
  }
  if (versionLine_.empty()) versionLine_ = PackedMessage("pc_credit_version", {VersionText()});
  return versionLine_;
}

std::string_view PcSettings::StartQuestion() {
  switch (currentPage) {
    case 9:
      // The finished speedrun's results take the question's place.
      if (game_.StreetOfferState() == 1 && game_.SpeedrunRunFinished()) return {};
      return "pc_street_question";
    case 24: return "pc_survival_promo_question";
    case 18:
      if (const std::optional<update::Release> release = app_.NewRelease()) {
        questionText = PackedMessage("pc_update_question", {app_.ReleaseLabel(*release), VersionText()});
      } else {
        questionText = "pc_update_title";
      }
      return questionText;
    default: return {};
  }
}

void PcSettings::BuildUpdatePage(std::vector<Page>& out) {
  const std::optional<update::Release> release = app_.NewRelease();
  Page page;
  page.title = "pc_update_title";
  Item yes(40, "pc_update_yes", {std::string()}, 0,
           release ? PackedMessage("pc_note_update_now", {release->version}) : std::string("pc_note_update_later"));
  yes.isAction = true;
  // Without a release this installation can install there is nothing to
  // update to: the row stays dimmed rather than quitting for nothing.
  yes.enabled = !app_.UpdateChosen() && UpdateOffered();
  page.items.push_back(std::move(yes));
  Item no(41, "pc_update_no", {std::string()}, 0, "pc_note_update_later");
  no.isAction = true;
  page.items.push_back(std::move(no));
  out.push_back(std::move(page));
}

bool PcSettings::ActivateUpdateRow(std::int32_t rowId) {
  switch (rowId) {
    case 39:
    case 40: {
      // Row 39 is pressed only once its question was answered yes.
      if (app_.UpdateChosen() || !UpdateOffered()) return true;
      app_.ChooseUpdate(std::clamp(game_.Language(), 0, kLanguageCount - 1));
      SaveSettingsFile();
      game_.RequestQuit();
      const std::optional<update::Release> release = app_.NewRelease();
      LogInfo("update: the player chose to update to {}", release ? release->version : std::string("?"));
      return true;
    }
    case 41:
      app_.ClearUpdateQuestion();
      currentPage = returnPage;
      game_.RequestMenuClose();
      LogInfo("update: the player chose Not now at the start's question");
      return true;
    case 69: currentPage = 7; return true;
    default: return false;
  }
}

}  // namespace hv

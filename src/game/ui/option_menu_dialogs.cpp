// The option menu's questions: the quit and street confirmations and the
// NG+4 notice run by the dialog cursor, the crosshair row and the Vudodede
// Devev promotion's acceptance and dismissal.
#include "core/log.h"
#include "text/localize.h"
#include "game/session/game.h"
#include "game/ui/option_menu.h"
#include "game/ui/ui_input.h"
#include "ui/pc_settings_source/pc_settings_source.h"

namespace hv::game {

// Opens, steps and describes the modal questions that share one cursor and one timer. OpenConfirm
// raises either the quit or the street flag; UpdateDialog then turns each frame's input into an
// answer, and FillDialogRecord turns the same flags into the record that gets drawn. Choice 0 is
// yes and choice 1 is no, an order both methods rely on. The promotion handlers feed the same path
// through the NG+4 notice flag, which takes precedence over the other two.
void OptionMenu::OpenConfirm(Game& game, bool quit, std::uint32_t heldButtons) {
  quitConfirmOpen = quitConfirmMirror = quit;
  streetConfirmOpen = !quit;
  dialogCursor = ui::MenuCursor(0, heldButtons);
  dialogTimer = 0.0f;
  Post(game, "Play_sys_cursor_01");
  RefreshTexts();
}

void OptionMenu::UpdateDialog(Game& game, const UiInput& input, float dt) {
  // The timer counts sixtieths of a second, so a dt of 0.5 adds 30. It restarts when the cursor
  // moves, which restarts the pulse drawn from it.
  dialogTimer += 60.0f * dt;
  if (ng4NoticeOpen) {
    // The notice has a single choice, so accepting and backing out both just close it.
    if (dialogCursor.Update(input, 1, menuLanguage, true) != ui::MenuCursor::kNone) {
      ng4NoticeOpen = false;
      Post(game, "Play_sys_cursor_01");
    }
    return;
  }
  const std::int32_t result = dialogCursor.Update(input, 2, menuLanguage, true);
  if (dialogCursor.moved) {
    dialogTimer = 0.0f;
    Post(game, "Play_sys_cursor_01");
  }
  if (result == ui::MenuCursor::kNone) return;
  // A result other than kActivated counts as no, the same as activating entry 1; only activating
  // entry 0 gets past here.
  if (result != ui::MenuCursor::kActivated || dialogCursor.activated == 1) {
    streetConfirmOpen = quitConfirmOpen = quitConfirmMirror = false;
    Post(game, "Play_sys_cursor_01");
    RefreshTexts();
    return;
  }
  if (quitConfirmOpen) {
    // The dialog stays open: the game acts on its quit request.
    StoreOptions(game);
    game.SaveOptionsBeforeQuit();
    game.quitRequest = true;
    LogInfo("ui: quit selected from Options");
    return;
  }
  streetConfirmOpen = false;
  streetChosen = true;
  Post(game, "Play_sys_change_01");
  LogInfo("ui: {} selected from Options", dateRunning ? "leave the date" : "return to the house");
  Close();
}

bool OptionMenu::FillDialogRecord(ui::TextChoices& record) const {
  if ((state != 1 && state != 2) || pageTimer >= 0.0f) return false;
  // The PC page's own questions are the PC menu's to fill.
  if (page == 1) return false;
  // The reset clears whatever the caller's record held. It happens before the flags are tested, so
  // a false return further down still leaves the record changed.
  record = ui::TextChoices{};
  record.language = menuLanguage;
  record.dim = 0.75f;
  if (ng4NoticeOpen) {
    record.text = Localize("pc_survival_locked_ng4", menuLanguage);
    record.choices = {std::string(Localize("pc_ok", menuLanguage))};
    record.selected = 0;
  } else if (quitConfirmOpen || streetConfirmOpen) {
    const char* question = quitConfirmOpen ? "pc_quit_confirm"
                           : dateRunning   ? "pc_nerith_date_leave_confirm"
                                           : "pc_street_return_confirm";
    record.text = Localize(question, menuLanguage);
    record.choices = {std::string(Localize("pc_save_move_yes", menuLanguage)),
                      std::string(Localize("pc_save_move_no", menuLanguage))};
    record.selected = dialogCursor.selected;
  } else {
    return false;
  }
  record.pulse = SelectionPulse(dialogTimer);
  record.fade = 1.0f;
  if (state == 1) {
    if (const Animation* setIn = FindAnimation("UI_sys_opt_setin")) {
      // A negative frame leaves the fade at 1, so the dialog is drawn in full when the set-in
      // animation has no current frame.
      const float frame = player.CurrentFrame(setIn->first);
      if (frame >= 0.0f) record.fade = SampleColour("UI_sys_opt_setin", frame).x;
    }
  }
  return true;
}

void OptionMenu::SelectCrosshair(Game& game) {
  if (source == nullptr) return;
  // The page request goes to the source before SwitchPage moves the menu to page 1.
  source->RequestCrosshairPage();
  StoreOptions(game);
  LogInfo("ui: crosshair selected from Options");
  SwitchPage(game, 1);
}

void OptionMenu::SelectPromo(Game& game) {
  if (source == nullptr) return;
  // Dismissal comes first, so the box goes away whether the page opens, the request is refused or
  // the notice appears.
  source->DismissSurvivalPromo();
  promoShown = promoSeenOpen = false;
  // Items 6 and 7 belong to the promotion box, so the hover must not outlive it.
  hoveredItem = 0;
  if (source->SurvivalAvailable()) {
    if (source->RequestSurvivalPage()) {
      StoreOptions(game);
      LogInfo("ui: vudodede devev promo accepted from Options");
      SwitchPage(game, 1);
    }
    return;
  }
  ng4NoticeOpen = true;
  dialogCursor = ui::MenuCursor(0, 0);
  dialogTimer = 0.0f;
  Post(game, "Play_sys_cursor_01");
  LogInfo("ui: vudodede devev promo blocked (NG+4 required)");
}

void OptionMenu::DismissPromo(Game& game) {
  // Without a source the box is still hidden and the sound still plays, whereas SelectPromo does
  // nothing in that case.
  if (source != nullptr) source->DismissSurvivalPromo();
  promoShown = promoSeenOpen = false;
  hoveredItem = 0;
  Post(game, "Play_sys_cursor_01");
}

}  // namespace hv::game

// The PC menu's two dialogs as the option menu draws them: the question list
// (a question of the source answered by the rows of the page) and the yes/no
// confirmation before a confirm item runs.
#include "text/localize.h"
#include "ui/choice/choice_dialog.h"
#include "ui/pc_menu/pc_menu.h"

namespace hv::game {
namespace {

// A key or packed message in `language`, placeholders filled.
std::string LocalizedIn(std::string_view key, int language) {
  if (key.find(kMessageSeparator) != std::string_view::npos) return LocalizeFormatted(key, language);
  return std::string(Localize(key, language));
}

}  // namespace

bool PcMenu::DialogChoices(ui::TextChoices& out, int language) const {
  out = ui::TextChoices{};
  out.language = language;
  out.backText = LocalizedIn("pc_back", language);
  if (HasQuestionList()) {
    out.text = LocalizedIn(source_->StartQuestion(), language);
    for (std::int32_t row = 0; row < RowCount(); ++row) out.choices.push_back(LocalizedIn(RowItem(row)->label, language));
    out.selected = focus_;
    out.backText.clear();
    return true;
  }
  const Item* item = FocusedRow();
  if (confirmOpen_ && item != nullptr && item->confirms) {
    out.text = LocalizedIn(item->confirmText.empty() ? std::string_view("pc_dlg_reset") : item->confirmText, language);
    out.choices = {LocalizedIn("pc_save_move_yes", language), LocalizedIn("pc_save_move_no", language)};
    out.backText.clear();
    out.selected = confirmChoice_;
    return true;
  }
  return false;
}

}  // namespace hv::game

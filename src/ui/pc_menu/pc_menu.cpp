// The PC menu's page model: attaching and reloading the source, the focus
// rules, the tick, the lookups by label key and the dialog state.
#include "ui/pc_menu/pc_menu.h"

#include <algorithm>

#include "text/localize.h"

namespace hv::game {

// Keeps the menu's state consistent with its settings source, with Reload at the centre. Attach,
// page changes, the periodic Tick and ApplyByKey all end in it: it copies the source's pages,
// measures and lays out again, finds the focus by item id and closes dialogs whose item is gone.
// Rows are indices into the copied pages, so a row number or item pointer must not be kept over a
// reload. The confirmation and the list belong to the focused item, so code that moves the focus
// or changes the page has to deal with them too.
void PcMenu::Attach(PcSettingsSource* source) {
  source_ = source;
  if (source_ != nullptr) source_->OnMenuOpened();
  focus_ = 0;
  scroll_ = 0.0f;
  tabScroll_ = 0.0f;
  timeOnPage_ = 0.0f;
  CloseConfirmation();
  listOpen_ = false;
  // A blocked choice stepped onto is shown only while that visit lasts.
  previewItem_ = -1;
  clock_ = 0.0f;
  // The directions held at opening are no presses and do not repeat until
  // released: a walk key still down when the menu opens (the menus read the
  // keyboard's walk keys as directions) changes nothing.
  heldButtons_ = 0;
  seedHeldButtons_ = true;
  lastPointer_ = {-1.0f, -1.0f};
  ForgetDialogPointer();
  Reload(false);
}

void PcMenu::Reload(bool keepFocus) {
  // What the focus was on, to find it again among the new rows.
  std::optional<std::int32_t> focusedId;
  bool onBackRow = false;
  if (keepFocus) {
    if (const Item* item = RowItem(focus_)) focusedId = item->id;
    // The back row's index is the row count, so it moves when rows come or go. With 5 rows it is
    // 5; if the reload gives 7 rows, 5 would be an ordinary row, hence the flag.
    onBackRow = focus_ == RowCount();
  }

  // From here until the new layout, rows_ still holds indices into the old pages, so RowItem must
  // not be called in between.
  pages_.clear();
  if (source_ != nullptr) source_->BuildSettingsUi(pages_);
  update_.reset();
  if (source_ != nullptr) update_ = source_->UpdateRow();

  Measure();
  LayoutTabs();

  bool found = false;
  if (focusedId) {
    for (std::int32_t i = 0; i < RowCount(); ++i) {
      if (RowItem(i)->id == *focusedId) {
        focus_ = i;
        found = true;
        break;
      }
    }
  } else if (onBackRow) {
    focus_ = RowCount();
  }
  // A confirmation from the update button depends on the update item, everything else on the
  // focused row. Without keepFocus nothing is looked for, so a list or a row's confirmation
  // closes.
  const bool stillThere = confirmOpen_ && confirmFromButton_ ? update_.has_value() : found;
  // If the focused item is gone, the old index stays and is only clamped: focus 6 with 4 rows left
  // becomes 4, the back row.
  focus_ = ClampFocus(focus_);

  const Item* focused = stillThere ? FocusedRow() : nullptr;
  if (confirmOpen_ && (focused == nullptr || !focused->confirms || !focused->enabled)) CloseConfirmation();
  if (listOpen_ && (focused == nullptr || !focused->listPicker || !focused->enabled)) listOpen_ = false;
  if (focusedId && !found) previewItem_ = -1;

  KeepFocusVisible();
}

void PcMenu::ReloadAfterPageChange() {
  scroll_ = 0.0f;
  clock_ = 0.0f;
  focus_ = 0;
  firstShown_ = 0;
  CloseConfirmation();
  listOpen_ = false;
  previewItem_ = -1;
  ForgetDialogPointer();
  Reload(false);
  // Asked after the reload because the request is bounded by the new page's row count: request 12
  // on a page of 8 rows gives 8, the back row.
  const std::int32_t request = source_ != nullptr ? source_->TakeFocusRequest() : -1;
  if (request >= 0) {
    focus_ = std::min(request, RowCount());
    KeepFocusVisible();
  }
}

void PcMenu::Tick(bool active) {
  clock_ += 2.0f;
  if (!active) return;
  ++reloadCounter_;
  // An interval of 0 or less counts as 1, a reload on each active tick. Inactive ticks advance the
  // clock but not this counter.
  const std::int32_t interval = source_ != nullptr ? std::max(1, source_->RefreshInterval()) : 15;
  if (reloadCounter_ >= interval) {
    reloadCounter_ = 0;
    Reload(true);
  }
}

void PcMenu::SetTextContext(const ui::UifInstance* instance, int language) {
  if (instance == text_ && language == language_) return;
  // Measurements are keyed by node and text only, so those of another instance or language would
  // be taken for current ones.
  measured_.clear();
  text_ = instance;
  language_ = language;
  Measure();
  LayoutTabs();
  KeepFocusVisible();
}

std::int32_t PcMenu::ClampFocus(std::int32_t focus) const {
  const bool tabs = source_ != nullptr && source_->TabCount() > 0;
  return std::clamp(focus, tabs ? -1 : 0, RowCount());
}

void PcMenu::SetFocus(std::int32_t focus) {
  focus_ = ClampFocus(focus);
  KeepFocusVisible();
}

const PcMenu::Item* PcMenu::RowItem(std::int32_t row) const {
  // The tab strip (-1) and the back row (the row count) give null here, so callers may pass the
  // focus as it is.
  if (row < 0 || row >= RowCount()) return nullptr;
  const VisibleRow& r = rows_[static_cast<std::size_t>(row)];
  return &pages_[static_cast<std::size_t>(r.page)].items[static_cast<std::size_t>(r.item)];
}

const PcMenu::Item* PcMenu::FocusedRow() const {
  if (confirmOpen_ && confirmFromButton_ && update_) return &*update_;
  return RowItem(focus_);
}

std::int32_t PcMenu::ShownChoice(const Item& item) const {
  if (item.choices.empty()) return 0;
  // -1 means no preview, so the sign is tested before the ids are compared.
  const std::int32_t choice = previewItem_ >= 0 && item.id == previewItem_ ? previewChoice_ : item.value;
  return std::clamp(choice, 0, static_cast<std::int32_t>(item.choices.size()) - 1);
}

std::string_view PcMenu::HelpTextKey(const Item& item) const {
  // Not clamped, unlike ShownChoice: an index past the end of a note list, or an empty note, falls
  // through to the next kind of note.
  const std::int32_t choice = previewItem_ >= 0 && item.id == previewItem_ ? previewChoice_ : item.value;
  if (choice >= 0) {
    const auto c = static_cast<std::size_t>(choice);
    if (c < item.blockedNotes.size() && !item.blockedNotes[c].empty()) return item.blockedNotes[c];
    if (c < item.choiceNotes.size() && !item.choiceNotes[c].empty()) return item.choiceNotes[c];
  }
  return item.note;
}

PcSettingsSource::Row PcMenu::RowDetails(std::int32_t row) const {
  const Item* item = RowItem(row);
  if (item == nullptr || source_ == nullptr) return {};
  return source_->RowPreview(item->id);
}

bool PcMenu::IsPicturePage() const { return source_ != nullptr && source_->HasPreviewPanel(); }
bool PcMenu::IsListPage() const { return source_ != nullptr && source_->UsesSmallRows(); }
std::int32_t PcMenu::ListKind() const { return source_ != nullptr ? source_->ArchiveMode() : 0; }

bool PcMenu::HasQuestionList() const {
  return source_ != nullptr && !source_->StartQuestion().empty() && !rows_.empty() && ListKind() == 0;
}

bool PcMenu::SupportEntryShown() const {
  if (source_ == nullptr) return false;
  if (source_->TabCount() > 0) return true;
  return source_->SupportPromptsEnabled() && !source_->IsViewingArchiveEntry() &&
         (source_->IsLoopBrowserPage() || IsPicturePage() || ListKind() != 0);
}

const PcMenu::Item* PcMenu::FindItem(std::string_view key) {
  if (update_ && update_->label == key) return &*update_;
  for (const Page& page : pages_)
    for (const Item& item : page.items)
      if (item.label == key) return &item;
  if (source_ != nullptr && source_->FindRowByLabel(key, scratch_)) return &scratch_;
  return nullptr;
}

bool PcMenu::OpenPageForKey(std::string_view key) {
  if (update_ && update_->label == key) return true;
  for (const Page& page : pages_)
    for (const Item& item : page.items)
      if (item.label == key) return true;
  // Reached only when the key is not on the shown pages, so a key already there keeps the focus
  // and scroll.
  if (source_ != nullptr && source_->OpenPageOfRow(key)) {
    ReloadAfterPageChange();
    return true;
  }
  return false;
}

bool PcMenu::ApplyByKey(std::string_view key, std::int32_t value) {
  // The result is not needed: when no page opens, FindItem can still get the item from the source.
  OpenPageForKey(key);
  const Item* item = FindItem(key);
  if (item == nullptr || source_ == nullptr) return false;
  source_->ApplyChoice(item->id, value);
  // Must come after the last use of item, which may point into the pages rebuilt here.
  Reload(true);
  return true;
}

bool PcMenu::FocusByKey(std::string_view key) {
  OpenPageForKey(key);
  if (update_ && update_->label == key) return true;
  for (std::int32_t i = 0; i < RowCount(); ++i) {
    if (RowItem(i)->label == key) {
      focus_ = i;
      // A row's confirmation acts on whatever row has the focus, so left open it would now ask
      // about this one.
      CloseConfirmation();
      KeepFocusVisible();
      return true;
    }
  }
  return false;
}

void PcMenu::OpenConfirmation(bool fromUpdateButton) {
  // Both flags are set before FocusedRow is called, since it reads them to choose between the
  // update item and the focused row.
  confirmOpen_ = true;
  confirmFromButton_ = fromUpdateButton;
  const Item* item = FocusedRow();
  // 0 is yes, 1 is no; without an item, or unless the item asks for yes, the cursor starts on no.
  confirmChoice_ = item != nullptr && item->confirmDefaultYes ? 0 : 1;
  dialogFirstUpdate_ = true;
}

void PcMenu::ForgetDialogPointer() {
  // A new page's question list starts like a new dialog: the pointer it
  // first sees is where the pointer rests, not a move onto a button.
  dialogPointer_ = {-1.0f, -1.0f};
  dialogFirstUpdate_ = true;
}

void PcMenu::CloseConfirmation() {
  confirmOpen_ = false;
  confirmFromButton_ = false;
}

bool PcMenu::OpenList() {
  const Item* item = RowItem(focus_);
  if (item == nullptr || !item->enabled || !item->listPicker || item->choices.size() < 2) return false;
  listOpen_ = true;
  // The hover on the current choice, shown in the middle of the box where
  // the list is long enough; a short list starts at its top.
  const auto choices = static_cast<std::int32_t>(item->choices.size());
  listHover_ = std::clamp(item->value, 0, choices - 1);
  // With 20 choices and 8 shown, choice 10 starts the box at 6 (10 - 4), while choice 18 would
  // give 14 and is held at 12, so that the last entry ends the box. With 5 choices the upper limit
  // is 0.
  listFirst_ = std::clamp(listHover_ - kDropdownShown / 2, 0, std::max(0, choices - kDropdownShown));
  listClock_ = 0.0f;
  return true;
}

void PcMenu::SetPreview(std::int32_t itemId, std::int32_t choice) {
  previewItem_ = itemId;
  previewChoice_ = choice;
}

std::string_view PcMenu::Localized(std::string_view key, std::string& buffer) const {
  // Only a key with the separator is written to the buffer, and the returned view then lasts no
  // longer than that buffer's content.
  if (key.find(kMessageSeparator) == std::string_view::npos) return Localize(key, language_);
  buffer = LocalizeFormatted(key, language_);
  return buffer;
}

std::string PcMenu::Localized(std::string_view key) const {
  std::string buffer;
  // Copied before returning, as the view may point into the local buffer.
  return std::string(Localized(key, buffer));
}

}  // namespace hv::game

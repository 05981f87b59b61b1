// The PC menu's input side: one frame of the game UI's input record turned
// into focus moves, value steps, activations, dialog answers, drop-down
// choices, tab switches, scrolling, Museum moves and music commands, with the
// two menu sounds. The view and the page model are in ui/pc_menu; this half
// lives in the game layer because it reads the game's input record and posts
// through the game's sound interface.
//
// HandleInput runs its steps in a fixed order; the first one that applies
// ends the frame. Whatever ends the frame, the held directions and the
// pointer position are remembered for the next one, so a press is new only
// once and a still pointer never takes the focus.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "game/audio_interface/game_audio.h"
#include "game/ui/menu_cursor.h"
#include "game/ui/ui_input.h"
#include "ui/pc_menu/pc_menu.h"

namespace hv::game {
namespace {

namespace dir = ui_direction;

// Source music commands.
constexpr std::int32_t kMusicPlayPause = 0, kMusicSeekBy = 1, kMusicSeekTo = 2, kMusicRestart = 3, kMusicLoop = 4;

// Pixel geometry of the exhibit shelf's player and card strip.
constexpr float kCentreX = 640.0f, kCentreY = 360.0f;
// Seven 52-pixel buttons, 68 pixels apart and centred on x = 640. The index of a button is the
// command number HandleShelfClick passes to ShelfCommand, so the order here must match its cases 0
// to 6.
constexpr float kShelfButtonLeft[7] = {410.0f, 478.0f, 546.0f, 614.0f, 682.0f, 750.0f, 818.0f};
constexpr float kShelfButtonWidth = 52.0f;

// Converts canvas units (origin in the centre, y up) to pixels (origin top left, y down) at ten
// pixels per unit: (-10, 5) becomes (540, 310).
glm::vec2 PointerPixel(glm::vec2 p) { return {p.x * 10.0f + kCentreX, kCentreY - p.y * 10.0f}; }

bool Flag(const UiInput& input, int flag) { return input.flags[static_cast<std::size_t>(flag)] != 0; }
bool Cancel(const UiInput& input) { return Flag(input, ui_flag::kClose) || Flag(input, ui_flag::kBack); }
bool Click(const UiInput& input) { return input.clicks[ui_click::kClick] != 0; }
bool SecondaryClick(const UiInput& input) { return input.clicks[2] != 0; }

// A box of canvas units widened by `m`, against a pointer from the canvas
// centre (x moved to the root's frame).
bool InBox(const PcMenu::Box& box, glm::vec2 pointer, float m) {
  const float x = pointer.x + 7.5f;
  return x >= box.left - m && x <= box.right + m && pointer.y >= box.bottom - m && pointer.y <= box.top + m;
}

}  // namespace

// The counter goes up even when there is no audio interface to post to.
void PcMenu::PlayCursorSound(GameAudio* audio) {
  ++cursorSounds_;
  if (audio != nullptr) audio->PostEvent(kCursorSound, nullptr);
}

void PcMenu::PlayChangeSound(GameAudio* audio) {
  if (audio != nullptr) audio->PostEvent(kChangeSound, nullptr);
}

// Returns the directions to act on this frame. A new press or a tap is returned at once and resets
// the timer to kRepeatDelay; after that the held directions are returned each time the timer
// reaches kRepeatInterval, at most once per call. When something is fresh, only the fresh
// directions are returned, not the others still held.
std::uint32_t PcMenu::RepeatedDirections(const UiInput& input, float seconds, std::uint32_t mask) {
  // Directions already down when the menu was seeded neither act nor repeat until they have been
  // released once. Taps are not masked this way.
  const std::uint32_t held = input.directionHold & mask & ~heldAtOpening_;
  const std::uint32_t fresh = ((held & ~heldButtons_) | input.directionTap) & mask;
  if (fresh != 0) {
    repeatTimer_ = kRepeatDelay;
    return fresh;
  }
  if (held == 0) return 0;
  repeatTimer_ += seconds;
  // A small tolerance: frame times summed in float land just short of the
  // interval (0.1 + 0.1 + ...) and would lose a repeat to rounding.
  if (repeatTimer_ >= kRepeatInterval - 1e-5f) {
    // Subtracting the interval instead of clearing the timer carries the overshoot into the next
    // repeat, so the average rate does not depend on the frame time.
    repeatTimer_ -= kRepeatInterval;
    return held;
  }
  return 0;
}

// Returns 1 when the menu is to be left, which comes from GoBackOrLeave, and 0 otherwise.
// heldButtons_ and lastPointer_ must be updated after RunInputSteps, because the steps compare
// this frame against the previous one.
std::int32_t PcMenu::HandleInput(GameAudio* audio, const UiInput& input, float seconds) {
  // On the first frame after seeding is requested, whatever is already held counts as old, so the
  // key that opened the menu is not also taken as a press inside it.
  if (seedHeldButtons_) {
    heldButtons_ = heldAtOpening_ = input.directionHold;
    seedHeldButtons_ = false;
  }
  // A bit can only be cleared here, so one release is enough to make that direction work normally
  // again until the next seeding.
  heldAtOpening_ &= input.directionHold;
  const std::int32_t result = RunInputSteps(audio, input, seconds);
  heldButtons_ = input.directionHold;
  // Without a pointer the last known position stays, so a pointer that comes back at the same
  // place does not count as moved.
  if (input.hasPointer != 0) lastPointer_ = {input.pointerX, input.pointerY};
  return result;
}

// The layers on top of the page come first: HDR overlay, archive viewer, question list,
// confirmation, drop-down. Each takes the whole frame, so nothing below it sees the same click or
// key.
std::int32_t PcMenu::RunInputSteps(GameAudio* audio, const UiInput& input, float seconds) {
  // Presses only, without repeats. The archive viewer uses this, so holding a direction there
  // moves a single entry.
  const std::uint32_t pressed = ((input.directionHold & ~heldButtons_) | input.directionTap) & dir::kAll;
  const glm::vec2 pointer(input.pointerX, input.pointerY);
  const bool hasPointer = input.hasPointer != 0;

  if (source_ != nullptr && source_->HdrOverlayActive()) {
    ForwardPageInput(audio, input, seconds);
    return 0;
  }
  if (source_ != nullptr && source_->IsViewingArchiveEntry()) return HandleViewing(audio, input, pressed);
  if (HasQuestionList()) return HandleQuestionList(audio, input);
  if (confirmOpen_) {
    HandleConfirm(audio, input);
    return 0;
  }
  if (listOpen_) {
    HandleDropdown(audio, input, seconds);
    return 0;
  }

  // Time counts only on frames where no layer is open, so the support shortcut's delay does not
  // run down behind a dialog.
  timeOnPage_ += seconds;
  if (Flag(input, ui_flag::kDonate) && timeOnPage_ > kSupportShortcutDelay && SupportEntryShown()) {
    ActivateSupport(audio);
    return 0;
  }
  const bool tabs = source_ != nullptr && source_->TabCount() > 0;
  if (Flag(input, ui_flag::kUpdate) && tabs && update_) {
    OpenStandaloneConfirm(audio);
    return 0;
  }
  if (tabs && (Flag(input, ui_flag::kTabPrev) || Flag(input, ui_flag::kTabNext))) {
    StepTab(audio, Flag(input, ui_flag::kTabPrev) ? -1 : 1);
    return 0;
  }
  // Must run before the row handling, so that a click on the scroll bar is not also tried against
  // the rows.
  if (HandleScrollBar(audio, input)) return 0;

  hover_.support = hasPointer && HitSupportEntry(pointer);
  if (Click(input) && hasPointer) {
    if (hover_.support) {
      ActivateSupport(audio);
      return 0;
    }
    if (tabs) {
      // Zero or more is a tab to select directly; -2 and -3 step to the previous and the next tab.
      // Other values are a miss and the click goes on to the steps below.
      const std::int32_t tab = HitTabStrip(pointer);
      if (tab >= 0) {
        SelectTab(audio, tab);
        return 0;
      }
      if (tab == -2 || tab == -3) {
        StepTab(audio, tab == -2 ? -1 : 1);
        return 0;
      }
    }
  }
  hover_.updateButton = hasPointer && HitUpdateButton(pointer);
  if (hover_.updateButton && Click(input)) {
    OpenStandaloneConfirm(audio);
    return 0;
  }
  // A click that hits none of the shelf's controls returns false and is then tried against the
  // rows.
  if (ListKind() == 2 && Click(input) && hasPointer && RowCount() > 0 && HandleShelfClick(audio, pointer)) return 0;

  if (hasPointer) {
    const std::int32_t result = HandlePointerOnRows(audio, input);
    // A negative result means the pointer used up nothing, so keys still work on the same frame
    // while the pointer rests on a row.
    if (result >= 0) return result;
  }
  if (Cancel(input)) return GoBackOrLeave(audio, true);
  return HandleKeys(audio, input, seconds);
}

// Left and right browse the entries without leaving the viewer; accept, cancel or either click
// closes it. The caller has already checked that source_ is set.
std::int32_t PcMenu::HandleViewing(GameAudio* audio, const UiInput& input, std::uint32_t pressed) {
  const std::int32_t rows = RowCount();
  if ((pressed & (dir::kLeft | dir::kRight)) != 0) {
    if (rows > 0) {
      const std::int32_t step = (pressed & dir::kLeft) != 0 ? -1 : 1;
      // Wraps at both ends: with 5 rows, right from 4 gives 0, and left from 0 gives -1 % 5 + 5 =
      // 4. The clamp first brings a focus on the back entry (index 5) onto the last row.
      focus_ = ((std::clamp(focus_, 0, rows - 1) + step) % rows + rows) % rows;
      clock_ = 0.0f;
      KeepFocusVisible();
      source_->StopPreviewSound();
    }
    PlayCursorSound(audio);
    return 0;
  }
  if (Cancel(input) || Flag(input, ui_flag::kAccept) || Click(input) || SecondaryClick(input)) {
    // Kept across the reload so that closing the viewer leaves the focus on the entry last viewed.
    const std::int32_t focus = focus_;
    source_->GoBack();
    Reload(true);
    focus_ = std::clamp(focus, 0, RowCount());
    KeepFocusVisible();
    PlayCursorSound(audio);
  }
  return 0;
}

// Returns 0 when the source went back a page and 1 when it could not or there is no source, which
// tells HandleInput's caller to leave. No sound is played here when leaving.
std::int32_t PcMenu::GoBackOrLeave(GameAudio* audio, bool sound) {
  if (source_ == nullptr || !source_->GoBack()) return 1;
  ReloadAfterPageChange();
  if (sound) PlayCursorSound(audio);
  return 0;
}

// Puts the focus on an exact row for the pointer. Unlike MoveFocus it does not wrap, scroll the
// row into view or carry music playback over.
void PcMenu::TakeFocus(GameAudio* audio, std::int32_t row) {
  focus_ = row;
  CloseConfirmation();
  previewItem_ = -1;
  clock_ = 0.0f;
  if (source_ != nullptr) source_->StopPreviewSound();
  PlayCursorSound(audio);
}

// Returns true when the wheel or a click was meant for scrolling, which ends the frame.
bool PcMenu::HandleScrollBar(GameAudio* audio, const UiInput& input) {
  const ScrollBar bar = ScrollBarGeometry();
  if (!bar.shown) {
    hover_.scrollUp = hover_.scrollDown = false;
    return false;
  }
  const glm::vec2 pointer(input.pointerX, input.pointerY);
  const bool present = input.hasPointer != 0;
  // An arrow that cannot scroll further never counts as hovered, so a click on it does not scroll
  // by two rows.
  hover_.scrollUp = present && bar.canScrollUp && InBox(bar.up, pointer, 0.8f);
  hover_.scrollDown = present && bar.canScrollDown && InBox(bar.down, pointer, 0.8f);
  float amount = 0.0f;
  if (input.wheel != 0.0f) {
    // A positive wheel value scrolls towards the start of the list, hence the sign change.
    amount = rowStep_ * -input.wheel;
  } else if (Click(input) && present) {
    if (hover_.scrollUp) {
      amount = -2.0f * rowStep_;
    } else if (hover_.scrollDown) {
      amount = 2.0f * rowStep_;
    } else if (InBox(bar.track, pointer, 0.8f)) {
      // A page is the visible height less one row, so one row stays in view as context, but never
      // less than one row. With a bottom edge at -10 and a row step of 3 it is 23 + 10 - 3 = 30.
      const float page = std::max(23.0f - BottomEdge() - rowStep_, rowStep_);
      const float thumbCentre = (bar.thumb.bottom + bar.thumb.top) * 0.5f;
      // y points up here, so a click above the thumb's centre pages towards the start.
      amount = pointer.y > thumbCentre ? -page : page;
    }
  }
  if (amount == 0.0f) return false;
  // At the end of the list ScrollBy reports no movement: there is no sound, but the input still
  // counts as used.
  if (ScrollBy(amount)) PlayCursorSound(audio);
  return true;
}

// Tests the music player first, for unlocked and locked tracks alike, then the arrows beside the
// card strip. ShelfCommand returns false for a locked or disabled track, which lets the click fall
// through to the rows.
bool PcMenu::HandleShelfClick(GameAudio* audio, glm::vec2 pointer) {
  const glm::vec2 p = PointerPixel(pointer);
  const PcSettingsSource::Row details = RowDetails(focus_);
  if (details.isMusic && p.x >= 300.0f && p.x <= 980.0f && p.y >= 156.0f && p.y <= 436.0f) {
    if (p.y >= 364.0f && p.y <= 404.0f) {
      for (std::int32_t k = 0; k < 7; ++k) {
        const float left = kShelfButtonLeft[k];
        if (p.x >= left && p.x <= left + kShelfButtonWidth) return ShelfCommand(audio, k, 0.0f);
      }
    }
    if (p.x >= 360.0f && p.x <= 920.0f && p.y >= 326.0f && p.y <= 346.0f) {
      // The seek bar runs from x = 360 to 920, so a click at 640 asks for (640 - 360) / 560 = 0.5
      // of the track.
      return ShelfCommand(audio, 7, (p.x - 360.0f) / 560.0f);
    }
  }
  if (p.y >= 503.0f && p.y <= 575.0f) {
    const auto c = static_cast<float>(std::min(CardsPerRow(), RowCount()));
    // The strip is centred, with cards 128 pixels wide and gaps of 12. Five cards take 5 * 128 + 4
    // * 12 = 688 pixels, from 296 to 984, which puts the arrows at 236 to 280 and 1000 to 1044.
    const float l = kCentreX - (c * 128.0f + (c - 1.0f) * 12.0f) * 0.5f;
    const float r = l + c * 128.0f + (c - 1.0f) * 12.0f;
    std::int32_t delta = 0;
    if (p.x >= l - 60.0f && p.x <= l - 16.0f) delta = -1;
    if (p.x >= r + 16.0f && p.x <= r + 60.0f) delta = 1;
    if (delta != 0) {
      // Clamped so the arrows stop at the ends, where MoveFocus on its own would wrap onto the
      // back entry or the tab strip. The caller guarantees at least one row, which keeps the upper
      // bound valid.
      const std::int32_t target = std::clamp(focus_ + delta, 0, RowCount() - 1);
      if (target != focus_) MoveFocus(audio, target - focus_);
      return true;
    }
  }
  return false;
}

// Returns -1 when nothing was clicked, even if hovering has just moved the focus; otherwise
// returns the frame's result.
std::int32_t PcMenu::HandlePointerOnRows(GameAudio* audio, const UiInput& input) {
  const glm::vec2 pointer(input.pointerX, input.pointerY);
  const std::int32_t row = HitRow(pointer);
  // Only a pointer that has moved may take the focus; otherwise one resting on a row would pull it
  // back after every key press.
  if (pointer != lastPointer_ && row >= 0 && row != focus_) {
    TakeFocus(audio, row);
    KeepFocusVisible();
  }
  const bool click = Click(input);
  const bool secondary = SecondaryClick(input);
  if (row < 0) {
    if (click && HitBackIcon(pointer)) return GoBackOrLeave(audio, true);
    return -1;
  }
  if (!click && !secondary) return -1;
  // A still pointer over a row the keys left: the click moves the focus as any
  // focus change does, stopping the old row's preview.
  if (row != focus_) TakeFocus(audio, row);
  const Item* item = RowItem(row);
  const VisibleRow& placed = rows_[static_cast<std::size_t>(row)];
  const float d = wide_ ? 14.0f : 12.0f;
  const float x = pointer.x + 7.5f;
  const bool twoChoices = item->choices.size() >= 2;
  // Action rows have no arrows; a confirm row has them only with two choices.
  const bool onDecrease =
      std::fabs(x - (placed.valueX - d)) <= 2.0f && !item->isAction && (!item->confirms || twoChoices);
  const bool onIncrease = item->confirms && twoChoices && std::fabs(x - (placed.valueX + d)) <= 2.0f;
  // Away from the arrows a primary click steps forward and also activates, while a secondary click
  // steps back without activating. On an action row the secondary click therefore does nothing,
  // since ChangeValue ignores steps there.
  const std::int32_t direction = onDecrease || secondary ? -1 : 1;
  ChangeValue(audio, direction, !onDecrease && !onIncrease && !secondary);
  return 0;
}

// Directions are handled before accept, so when both arrive in one frame accept applies to the
// newly focused entry. The result is nonzero only when accept on the back entry leaves the menu.
std::int32_t PcMenu::HandleKeys(GameAudio* audio, const UiInput& input, float seconds) {
  if (focus_ >= 0 && focus_ < RowCount() && input.music != 0) {
    // The second number is a ShelfCommand command: back and forward are the -10 and +10 seeks.
    // Outside the exhibit shelf ShelfCommand refuses them, so no list check is needed here.
    static constexpr std::pair<std::uint32_t, std::int32_t> kShortcuts[] = {
        {ui_music::kBack, 1}, {ui_music::kForward, 3}, {ui_music::kRestart, 5}, {ui_music::kLoop, 6}};
    for (const auto& [bit, command] : kShortcuts)
      if ((input.music & bit) != 0) ShelfCommand(audio, command, 0.0f);
  }

  const std::uint32_t directions = RepeatedDirections(input, seconds, dir::kAll);
  const bool tabs = source_ != nullptr && source_->TabCount() > 0;
  if (Flag(input, ui_flag::kColumn) && !tabs) SwitchColumn(audio);

  static constexpr std::uint32_t kOrder[] = {dir::kUp, dir::kDown, dir::kLeft, dir::kRight};
  // Several directions can act in one frame, and each starts from the focus the one before it
  // left.
  for (const std::uint32_t bit : kOrder) {
    if ((directions & bit) == 0) continue;
    // False from MoveInGrid means the grid has no use for this direction, and the plain list
    // handling below takes it.
    if (ListKind() != 0 && MoveInGrid(audio, bit)) continue;
    if (bit == dir::kUp || bit == dir::kDown) {
      MoveFocus(audio, bit == dir::kUp ? -1 : 1);
      continue;
    }
    const std::int32_t step = bit == dir::kLeft ? -1 : 1;
    // A negative focus is the tab strip, where left and right change tabs; a focus of RowCount()
    // is the back entry, where they move the focus instead.
    if (focus_ < 0) {
      StepTab(audio, step);
    } else if (focus_ >= RowCount()) {
      MoveFocus(audio, step);
    } else {
      ChangeValue(audio, step, false);
    }
  }

  if (Flag(input, ui_flag::kAccept)) {
    if (focus_ < 0) {
      MoveFocus(audio, 1);
    } else if (focus_ >= RowCount()) {
      return GoBackOrLeave(audio, false);
    } else {
      ChangeValue(audio, 1, true);
    }
  }
  return 0;
}

// The stops form a ring: the tab strip at -1 when there are tabs, the rows from 0, and the back
// entry at RowCount().
void PcMenu::MoveFocus(GameAudio* audio, std::int32_t delta) {
  const std::int32_t t = source_ != nullptr && source_->TabCount() > 0 ? 1 : 0;
  const std::int32_t n = RowCount() + t + 1;
  const std::int32_t before = focus_;
  // Read before the focus moves and StopPreviewSound runs, since it describes the entry being
  // left.
  const bool wasPlaying = ListKind() == 2 && RowDetails(before).playing;
  // The offset t shifts the tab strip to 0 for the modulo. With tabs and 5 rows, n is 7: down from
  // the back entry gives (1 + 1 + 5) % 7 - 1 = -1, the strip, and up from there gives (-1 + 7) % 7
  // - 1 = 5 again.
  focus_ = ((n + (delta + t + focus_) % n) % n) - t;
  CloseConfirmation();
  previewItem_ = -1;
  clock_ = 0.0f;
  KeepFocusVisible();
  if (source_ != nullptr) source_->StopPreviewSound();
  PlayCursorSound(audio);
  // If a track was playing on the shelf, playback follows the focus to the new entry, provided it
  // is an enabled, unlocked track that is not playing already.
  if (wasPlaying && focus_ != before) {
    const Item* item = RowItem(focus_);
    if (item != nullptr && item->enabled) {
      const PcSettingsSource::Row details = RowDetails(focus_);
      if (details.isMusic && !details.locked && !details.playing) {
        source_->ArchiveMusicControl(item->id, kMusicRestart, 0.0f);
      }
    }
  }
}

// Acts on the focused row by its kind: action, confirming, list picker or plain choice. `activate`
// matters only for the first two; `direction` is ignored by actions and by list pickers.
void PcMenu::ChangeValue(GameAudio* audio, std::int32_t direction, bool activate) {
  const Item* item = RowItem(focus_);
  if (item == nullptr || !item->enabled || source_ == nullptr) return;
  // Copied out because the calls below can reload the page; no branch reads `item` after a reload.
  const std::int32_t id = item->id;
  const auto choices = static_cast<std::int32_t>(item->choices.size());

  if (item->isAction) {
    if (!activate) return;
    const std::int32_t focus = focus_;
    source_->ActivateRow(id);
    ReloadAfterPageChange();
    // The page change may place the focus elsewhere, so it is put back only if the source asks for
    // that, clamped because the page may now have fewer rows.
    if (source_->KeepsFocusAfterAction()) {
      focus_ = std::clamp(focus, 0, RowCount());
      KeepFocusVisible();
    }
    PlayChangeSound(audio);
    return;
  }
  if (item->confirms) {
    if (activate) {
      // Activation only opens the question; HandleConfirm calls ActivateRow once it is answered
      // with choice 0. Arrows change the value at once, stopping at the ends.
      OpenConfirmation(false);
      clock_ = 0.0f;
    } else if (choices >= 2) {
      const std::int32_t current = std::clamp(item->value, 0, choices - 1);
      const std::int32_t next = std::clamp(current + direction, 0, choices - 1);
      if (next != current) {
        source_->ApplyChoice(id, next);
        Reload(true);
      }
    }
    PlayCursorSound(audio);
    return;
  }
  if (choices < 2) return;
  if (item->listPicker) {
    OpenList();
    // The direction that opened the list may still be held; restarting the delay keeps it from
    // scrolling the list straight away.
    repeatTimer_ = kRepeatDelay;
    PlayCursorSound(audio);
    return;
  }

  // Steps from the choice on display, which can differ from item->value while a blocked choice is
  // being previewed.
  const std::int32_t shown = ShownChoice(*item);
  std::int32_t next = shown + direction;
  // With 4 choices, a step forward from 3 gives 0 on a wrapping row and stays at 3 otherwise.
  // Staying put returns below without a sound.
  next = item->wraps ? ((next % choices) + choices) % choices : std::clamp(next, 0, choices - 1);
  if (next == shown) return;
  const auto c = static_cast<std::size_t>(next);
  // A choice is blocked when it has a non-empty note; the note list may be shorter than the
  // choices. Blocked choices are previewed but not applied, and stepping back to the current value
  // just ends the preview.
  const bool blocked = c < item->blockedNotes.size() && !item->blockedNotes[c].empty();
  if (blocked && next != item->value) {
    SetPreview(id, next);
  } else {
    previewItem_ = -1;
    if (next != item->value) {
      source_->ApplyChoice(id, next);
      Reload(true);
    }
  }
  PlayCursorSound(audio);
}

// Returns true even when the focus stays put, so that left on the first card of a grid is not
// passed on as a value change. The cards are rows 0 to a - 1; ordinary rows may follow them.
bool PcMenu::MoveInGrid(GameAudio* audio, std::uint32_t buttons) {
  const std::int32_t a = CardCount();
  if (a <= 0) return false;
  const std::int32_t f = focus_;
  const std::int32_t rows = RowCount();
  const bool shelf = ListKind() == 2;
  std::int32_t target = f;
  if (f >= 0 && f < a) {
    // Columns per line. The shelf is one single line, so down from any of its cards goes straight
    // to the entry after the cards.
    const std::int32_t c = shelf ? a : (a <= 8 ? 4 : 5);
    if (buttons == dir::kLeft) {
      target = f > 0 ? f - 1 : (shelf ? a - 1 : f);
    } else if (buttons == dir::kRight) {
      target = f < a - 1 ? f + 1 : (shelf ? 0 : f);
    } else if (buttons == dir::kUp) {
      target = f - c >= 0 ? f - c : f;
    } else if (buttons == dir::kDown) {
      const bool lastCardRow = f / c == (a - 1) / c;
      // With 7 cards in 4 columns, down from card 3 aims at 7 and lands on the last card, 6; down
      // from card 5, already in the last line, goes to index 7, the first entry after the cards.
      target = lastCardRow ? a : std::min(f + c, a - 1);
    } else {
      return false;
    }
  } else if (f >= a) {
    if (buttons == dir::kUp) {
      target = f - 1;
    } else if (buttons == dir::kDown) {
      // Stops at the back entry, index `rows`, instead of wrapping round as MoveFocus would.
      target = std::min(f + 1, rows);
    } else {
      return false;
    }
  } else {
    return false;
  }
  if (target != f) MoveFocus(audio, target - f);
  return true;
}

// Moves to the row nearest in height whose label starts at a different x. On a tie the earlier row
// wins, and with a single column nothing happens.
void PcMenu::SwitchColumn(GameAudio* audio) {
  if (focus_ < 0 || focus_ >= RowCount()) return;
  const VisibleRow& from = rows_[static_cast<std::size_t>(focus_)];
  std::int32_t best = -1;
  float bestDistance = 0.0f;
  for (std::int32_t i = 0; i < RowCount(); ++i) {
    const VisibleRow& row = rows_[static_cast<std::size_t>(i)];
    if (row.labelX == from.labelX) continue;
    const float distance = std::fabs(row.y - from.y);
    if (best < 0 || distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  if (best >= 0) MoveFocus(audio, best - focus_);
}

void PcMenu::StepTab(GameAudio* audio, std::int32_t delta) {
  if (source_ == nullptr || source_->TabCount() < 2 || tabOrder_.empty()) return;
  const auto n = static_cast<std::int32_t>(tabOrder_.size());
  const auto it = std::find(tabOrder_.begin(), tabOrder_.end(), source_->TabIndex());
  const std::int32_t at = it == tabOrder_.end() ? 0 : static_cast<std::int32_t>(it - tabOrder_.begin());
  // Steps through display order, not tab index. With the order {2, 0, 1} and tab 1 current, a step
  // forward gives position (2 + 1) % 3 = 0, which is tab 2. A current tab missing from the order
  // counts as position 0.
  SelectTab(audio, tabOrder_[static_cast<std::size_t>(((at + delta) % n + n) % n)]);
}

void PcMenu::SelectTab(GameAudio* audio, std::int32_t tab) {
  if (source_ == nullptr || tab == source_->TabIndex()) return;
  // Remembered before the page change so that a player stepping through tabs on the strip stays on
  // it.
  const bool onStrip = focus_ < 0;
  source_->SelectTab(tab);
  ReloadAfterPageChange();
  if (onStrip) SetFocus(-1);
  source_->StopPreviewSound();
  PlayCursorSound(audio);
}

void PcMenu::OpenStandaloneConfirm(GameAudio* audio) {
  if (!update_ || !update_->enabled) return;
  OpenConfirmation(true);
  clock_ = 0.0f;
  PlayCursorSound(audio);
}

void PcMenu::ActivateSupport(GameAudio* audio) {
  if (source_ == nullptr) return;
  source_->OpenSupportPage();
  ++supportActivations_;
  clock_ = 0.0f;
  PlayChangeSound(audio);
}

// Runs one player command on the focused track; `fraction` is used only by command 7. True means
// the command was accepted, even when previous or next has no card to move to.
bool PcMenu::ShelfCommand(GameAudio* audio, std::int32_t command, float fraction) {
  if (ListKind() != 2 || source_ == nullptr) return false;
  const Item* item = RowItem(focus_);
  if (item == nullptr || !item->enabled) return false;
  const PcSettingsSource::Row details = RowDetails(focus_);
  if (!details.isMusic || details.locked) return false;
  const std::int32_t id = item->id;
  auto music = [&](std::int32_t what, float value) {
    source_->ArchiveMusicControl(id, what, value);
    PlayCursorSound(audio);
  };
  switch (command) {
    case 0:
      if (focus_ > 0) MoveFocus(audio, -1);
      break;
    case 1: music(kMusicSeekBy, -10.0f); break;
    case 2: music(kMusicPlayPause, 0.0f); break;
    case 3: music(kMusicSeekBy, 10.0f); break;
    case 4:
      if (focus_ + 1 < CardCount()) MoveFocus(audio, 1);
      break;
    case 5: music(kMusicRestart, 0.0f); break;
    case 6: music(kMusicLoop, 0.0f); break;
    case 7: music(kMusicSeekTo, std::clamp(fraction, 0.0f, 1.0f)); break;
    default: return false;
  }
  return true;
}

// Passes input to the HDR overlay as signs and flags. Left and right repeat while held; up and
// down act once per press. When opposite directions meet, left and up win.
void PcMenu::ForwardPageInput(GameAudio* audio, const UiInput& input, float seconds) {
  if (source_ == nullptr) return;
  const std::uint32_t sideways = RepeatedDirections(input, seconds, dir::kLeft | dir::kRight);
  const std::uint32_t pressed = ((input.directionHold & ~heldButtons_) | input.directionTap);
  const std::int32_t horizontal = (sideways & dir::kLeft) != 0 ? -1 : (sideways & dir::kRight) != 0 ? 1 : 0;
  const std::int32_t vertical = (pressed & dir::kUp) != 0 ? -1 : (pressed & dir::kDown) != 0 ? 1 : 0;
  const std::int32_t accept = Click(input) || Flag(input, ui_flag::kAccept) ? 1 : 0;
  const std::int32_t cancel = Cancel(input) || SecondaryClick(input) ? 1 : 0;
  if (horizontal == 0 && vertical == 0 && accept == 0 && cancel == 0) return;
  source_->HdrCalibrationInput(horizontal, vertical, accept, cancel);
  clock_ = 0.0f;
  // This very input may have closed the overlay, and the page is reloaded only in that case.
  if (!source_->HdrOverlayActive()) Reload(true);
  if (horizontal != 0 || accept != 0) {
    PlayChangeSound(audio);
  } else {
    PlayCursorSound(audio);
  }
}

std::int32_t PcMenu::HandleQuestionList(GameAudio* audio, const UiInput& input) {
  const std::int32_t rows = RowCount();
  // A question list has no tab strip or back entry to focus, so the focus is forced onto a row, or
  // to 0 if there are none.
  focus_ = std::clamp(focus_, 0, std::max(0, rows - 1));
  // The cursor lives for one frame only. Its pointer and first-update state are copied in before
  // Update and back out after it, so both copies are needed for it to carry on from frame to
  // frame.
  ui::MenuCursor cursor(focus_, heldButtons_);
  cursor.pointer = dialogPointer_;
  cursor.firstUpdate = dialogFirstUpdate_;
  const std::int32_t answer = cursor.Update(input, rows, language_, true);
  dialogPointer_ = cursor.pointer;
  dialogFirstUpdate_ = cursor.firstUpdate;
  if (cursor.moved) {
    focus_ = cursor.selected;
    clock_ = 0.0f;
    KeepFocusVisible();
    if (source_ != nullptr) source_->StopPreviewSound();
    PlayCursorSound(audio);
  }
  if (answer == ui::MenuCursor::kActivated) {
    focus_ = std::clamp(cursor.activated, 0, std::max(0, rows - 1));
    ChangeValue(audio, 1, true);
  } else if (answer == ui::MenuCursor::kBack) {
    return GoBackOrLeave(audio, true);
  }
  return 0;
}

void PcMenu::HandleConfirm(GameAudio* audio, const UiInput& input) {
  const Item* item = FocusedRow();
  // The row can change while the question is open; if it no longer asks for confirmation or is
  // disabled, the question closes silently and nothing is run.
  if (source_ == nullptr || item == nullptr || !item->confirms || !item->enabled) {
    CloseConfirmation();
    return;
  }
  const std::int32_t id = item->id;
  ui::MenuCursor cursor(confirmChoice_, heldButtons_);
  cursor.pointer = dialogPointer_;
  cursor.firstUpdate = dialogFirstUpdate_;
  const std::int32_t answer = cursor.Update(input, 2, language_, true);
  dialogPointer_ = cursor.pointer;
  dialogFirstUpdate_ = cursor.firstUpdate;
  confirmChoice_ = cursor.selected;
  if (cursor.moved) {
    clock_ = 0.0f;
    PlayCursorSound(audio);
  }
  if (answer == ui::MenuCursor::kActivated) {
    CloseConfirmation();
    // Choice 0 carries out the action; the other choice only closes the question, as going back
    // does.
    if (cursor.activated == 0) {
      source_->ActivateRow(id);
      Reload(true);
      PlayChangeSound(audio);
    } else {
      PlayCursorSound(audio);
    }
  } else if (answer == ui::MenuCursor::kBack) {
    CloseConfirmation();
    PlayCursorSound(audio);
  }
}

void PcMenu::HandleDropdown(GameAudio* audio, const UiInput& input, float seconds) {
  const std::optional<DropdownList> list = DropdownGeometry();
  if (!list) {
    CloseList();
    return;
  }
  // Counts in sixtieths of a second: half a second adds 30.
  listClock_ += 60.0f * seconds;
  if (Cancel(input) || SecondaryClick(input)) {
    CloseList();
    PlayCursorSound(audio);
    return;
  }
  const auto choices = static_cast<std::int32_t>(list->choices.size());
  // The furthest the list can scroll: 12 choices with 8 shown gives 4, and 0 when all of them fit.
  const std::int32_t lastFirst = std::max(0, choices - list->shownCount);
  listFirst_ = std::clamp(listFirst_, 0, lastFirst);
  if (std::fabs(input.wheel) > 0.01f && choices > list->shownCount) {
    // The wheel moves one entry per frame, whatever its size.
    listFirst_ = std::clamp(listFirst_ + (input.wheel > 0.0f ? -1 : 1), 0, lastFirst);
  }

  const glm::vec2 pointer(input.pointerX, input.pointerY);
  if (input.hasPointer != 0) {
    const glm::vec2 p = PointerPixel(pointer);
    const bool inside = p.x >= list->left && p.x <= list->right && p.y >= list->top && p.y <= list->bottom;
    std::int32_t entry = -1;
    if (inside) {
      // Entries start 8 pixels below the box's top. With a top of 100 and entries 30 high, y = 170
      // gives 62 / 30, so the third visible entry. The padding above and below belongs to no
      // entry.
      const float offset = (p.y - list->top - 8.0f) / list->entryHeight;
      if (offset >= 0.0f) {
        const std::int32_t k = static_cast<std::int32_t>(std::floor(offset));
        if (k < list->shownCount) entry = listFirst_ + k;
      }
    }
    // The pointer must have moved, so a resting one does not undo a choice made with the keys.
    if (entry >= 0 && pointer != lastPointer_ && entry != listHover_) {
      listHover_ = entry;
      listClock_ = 0.0f;
      PlayCursorSound(audio);
    }
    // A click on an entry applies it and one outside the box closes the list; one on the padding
    // does nothing. In each case the keys are skipped for this frame.
    if (Click(input)) {
      if (entry >= 0) {
        ApplyDropdownChoice(audio, entry);
      } else if (!inside) {
        CloseList();
        PlayCursorSound(audio);
      }
      return;
    }
  }

  const std::uint32_t directions = RepeatedDirections(input, seconds, dir::kUp | dir::kDown);
  if (directions != 0) {
    const std::int32_t step = (directions & dir::kUp) != 0 ? -1 : 1;
    listHover_ = std::clamp(listHover_ + step, 0, choices - 1);
    if (listHover_ < listFirst_) listFirst_ = listHover_;
    // Scrolls just far enough to show the entry: with 8 shown from 0, moving to entry 8 makes the
    // first one 1.
    if (listHover_ >= listFirst_ + list->shownCount) listFirst_ = listHover_ - list->shownCount + 1;
    listClock_ = 0.0f;
    PlayCursorSound(audio);
  }
  if (Flag(input, ui_flag::kAccept)) ApplyDropdownChoice(audio, listHover_);
}

void PcMenu::ApplyDropdownChoice(GameAudio* audio, std::int32_t choice) {
  CloseList();
  const Item* item = RowItem(focus_);
  if (item == nullptr || source_ == nullptr || item->choices.empty()) return;
  const auto choices = static_cast<std::int32_t>(item->choices.size());
  const std::int32_t c = std::clamp(choice, 0, choices - 1);
  // The current value is clamped as well, so one outside the range compares as its nearest choice.
  // Picking what is already set applies nothing and plays only the cursor sound.
  if (c != std::clamp(item->value, 0, choices - 1)) {
    source_->ApplyChoice(item->id, c);
    Reload(true);
    PlayChangeSound(audio);
  } else {
    PlayCursorSound(audio);
  }
}

}  // namespace hv::game

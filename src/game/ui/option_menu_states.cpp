// The option menu's life: opening, the frame's fixed ticks and page switch,
// the console page's input (subtitle language, camera inversion,
// brightness, the zoom gesture, the added rows, pointer hits and clicks),
// and closing with the options stored in the game.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "core/log.h"
#include "game/session/game.h"
#include "game/ui/option_menu.h"
#include "game/ui/ui_input.h"
#include "ui/pc_settings_source/pc_settings_source.h"

namespace hv::game {

namespace {

using Node = OptionMenu::ConsoleNode;

bool Pressed(const UiInput& input, int flag) { return input.flags[static_cast<std::size_t>(flag)] != 0; }

// The console page's buttons in the input record: the quit and street rows
// have no word of the input script and use its two further button flags.
constexpr int kQuitFlag = ui_flag::kButton15;
constexpr int kStreetFlag = ui_flag::kButton18;

}  // namespace

void OptionMenu::Post(Game& game, std::string_view event) {
  if (GameAudio* audio = game.Audio()) audio->PostEvent(event, 0);
}

// Asked when the menu opens and again on each input pass of the original page, so the street and
// crosshair rows can come and go while the menu stays open. A running date wins over the night: it
// offers the street row and takes the crosshair row away.
void OptionMenu::RefreshOffers(Game& game) {
  dateRunning = game.date != nullptr;
  streetShown = dateRunning || game.streetMode;
  crosshairShown = game.night != nullptr && !dateRunning && game.night->active;
}

void OptionMenu::ReadGame(Game& game) {
  const GameOptions& options = game.options;
  // The selector counts the subtitle rows: language n sits at 5 + n and the off row comes just
  // before language 0. Stored language 3 gives 8, and the clamp keeps an out-of-range value within
  // 5 to 18.
  selector = options.subtitles ? 5 + std::clamp(options.language, 0, 13) : kSelectorOff;
  invertY = options.invertVertical;
  invertX = options.invertHorizontal;
  brightness = std::clamp(options.brightness, 0, 10);
  // The menu keeps the stored language for its own texts even when subtitles are off, so the off
  // row never leaves it without a language.
  menuLanguage = std::clamp(options.language, 0, 13);
  RefreshOffers(game);
}

// Rebuilds the whole menu from the game's options. Without a loaded model it returns before
// touching anything, so the state stays as it was.
void OptionMenu::Open(Game& game, bool firstBootIn, bool startOnPcPage) {
  if (model == nullptr) return;
  ReadGame(game);
  languageChangePending = false;
  if (source != nullptr) source->ResetReturnPage();

  quitConfirmOpen = quitConfirmMirror = false;
  // Needs the dateRunning value that ReadGame has just refreshed. The promotion stays away on a
  // first boot, in an active night and during a date.
  promoShown = !firstBootIn && source != nullptr && source->SurvivalPromoDue() &&
               !(game.night != nullptr && game.night->active) && !dateRunning;
  promoSeenOpen = false;
  ng4NoticeOpen = false;
  promoFade = 0.0f;
  armory->Reset();
  survival->Reset();
  streetConfirmOpen = streetChosen = false;

  // A menu that was left zoomed comes back zoomed. The two frames are read here because
  // player.Clear() below starts the player afresh, and they are put back with Hold once the
  // opening animations have been started; -1 means there is nothing to restore.
  float zoomFrames[2] = {-1.0f, -1.0f};
  const Animation* zoom = FindAnimation("UI_sys_opt_zoom_in");
  if (zoom != nullptr && zoomed) {
    zoomFrames[0] = player.CurrentFrame(zoom->first);
    zoomFrames[1] = player.CurrentFrame(zoom->second);
  }

  // closeSeen lets Close raise closeEvent once per opening, so both are cleared together here.
  closeEvent = closeSeen = false;
  firstBoot = firstBootIn;
  tickAccumulator = 0.0f;
  // A negative timer means that no page switch is running; from 0 upwards it counts the switch in
  // animation frames.
  pageTimer = -1.0f;
  // Both page fields get the same value, so no switch is pending at the start. Without a settings
  // source the request for the PC page falls back to the original page.
  page = targetPage = startOnPcPage && source != nullptr ? 1 : 0;
  if (page == 1) pcMenu.Attach(source);

  player.Clear();
  PrepareNodeStates();
  RefreshTexts();
  PlayAnimation("UI_sys_opt_setin", false);
  PlayAnimation("UI_sys_opt_lp_1", true);
  PlayAnimation("UI_sys_opt_lp_2", true);
  PlaySelectionAnimations();
  ApplyBrightnessScale();
  if (zoom != nullptr) {
    if (zoomFrames[0] >= 0.0f) player.Hold(zoom->first, zoomFrames[0]);
    if (zoomFrames[1] >= 0.0f) player.Hold(zoom->second, zoomFrames[1]);
  }
  if (page == 1) StopZoom();

  state = 1;
  ApplyPageState();
  instance.ResetNodeStates();
  player.Apply(instance);
  ApplyLanguageRows();
  LogInfo("ui: option menu opened ({}{}), selector {}, brightness {}", firstBoot ? "first boot" : "pause",
          page == 1 ? ", PC settings" : "", selector, brightness);
}

// Starts the closing animation and returns 0; a menu that is already closed returns 1 and one that
// is already closing returns 2. The options are not stored here: Update does that when the
// animation has ended and the state goes from 3 to 0.
int OptionMenu::Close() {
  if (state != 1 && state != 2) return state == 0 ? 1 : 2;
  if (page == 1 && source != nullptr) source->OnMenuClosed();
  if (!closeSeen) closeEvent = true;
  closeSeen = true;
  PlayAnimation("UI_sys_opt_setout", false);
  state = 3;
  return 0;
}

// The inverse of ReadGame: selector 8 becomes language 3. With subtitles off the stored language
// is left alone, so it is still there for the menu's texts and for the next opening.
void OptionMenu::StoreOptions(Game& game) {
  GameOptions& options = game.options;
  options.subtitles = selector != kSelectorOff;
  if (options.subtitles) options.language = selector - 5;
  options.invertHorizontal = invertX;
  options.invertVertical = invertY;
  options.brightness = brightness;
}

// Only starts the switch. The page field keeps its old value until the timer in Update reaches the
// swap point, and a request made while a switch runs, for the current page, or for the PC page
// without a source is dropped.
void OptionMenu::SwitchPage(Game& game, int to) {
  LogDebug("ui: options page switch to {}", to == 1 ? "PC" : "original");
  if (pageTimer >= 0.0f || to == page || (to == 1 && source == nullptr)) return;
  targetPage = to;
  // Sampled before StopZoom, so that the zoom-out animation depends on how the page looked when
  // the switch was asked for.
  const bool wasZoomed = zoomed;
  StopZoom();
  if (wasZoomed) PlayAnimation("UI_sys_opt_zoom_out", false);
  if (to == 1) {
    pageTimer = 0.0f;
    pcMenu.Attach(source);
  } else {
    if (source != nullptr) source->OnMenuClosed();
    pageTimer = 0.0f;
  }
  Post(game, to == 1 ? "Play_sys_change_01" : "Play_sys_cursor_01");
  LogInfo("ui: option menu page {}", to == 1 ? "PC settings" : "original");
}

bool OptionMenu::OpenPcPage(Game& game) {
  // The console page takes its input from the first frame of the opening
  // (Update), so a tap there switches as the pad's PC button would.
  if ((state != kOpening && state != kOpen) || pageTimer >= 0.0f || page != 0 || source == nullptr) return false;
  // The confirmations belong to the original page and would otherwise still be open when the
  // player comes back to it.
  quitConfirmOpen = quitConfirmMirror = streetConfirmOpen = false;
  // Stored before the switch, so the game's options already hold this page's values when the PC
  // page attaches to its source.
  StoreOptions(game);
  SwitchPage(game, 1);
  return true;
}

// Moves the animations on and rewrites the node states without reading input, counting ticks or
// changing the menu's state; those steps belong to Update.
void OptionMenu::Advance(float dt) {
  if (state == 0 || model == nullptr) return;
  // Kept within one period of the accent pulse (sin 2.4 t): a time that
  // grew without bound would take steps of the wrong size and then none,
  // and the pulse would freeze in a menu left open for hours.
  constexpr float kAccentPeriod = 2.0f * std::numbers::pi_v<float> / 2.4f;
  accentTime = std::fmod(accentTime + dt, kAccentPeriod);
  player.Advance(dt);
  instance.ResetNodeStates();
  player.Apply(instance);
  ApplyPageState();
  ApplyLanguageRows();
}

// Names the question that waits for an answer and its chosen entry. It reports nothing until the
// opening has finished, nor while the menu closes. The quit and street dialogs share one cursor,
// so the open flag tells whose choice it is.
std::pair<std::string_view, std::int32_t> OptionMenu::PendingQuestion() const {
  if (state != 2) return {"none", 0};
  if (page == 1) {
    // The question list's answer is the focused row; the confirmation's its entry.
    if (pcMenu.HasQuestionList()) return {"question", pcMenu.Focus()};
    if (pcMenu.ConfirmationOpen()) return {"confirm", pcMenu.ConfirmationChoice()};
    return {"none", 0};
  }
  if (quitConfirmOpen) return {"quit", dialogCursor.selected};
  if (streetConfirmOpen) return {"street", dialogCursor.selected};
  return {"none", 0};
}

void OptionMenu::Update(Game& game, const UiInput& inputIn, float dt) {
  const float target = state == 1 || state == 2 ? 1.0f : 0.0f;
  const float step = 4.0f * dt;
  // Moves towards the target without overshooting, at 4 per second, so a full fade takes a quarter
  // of a second. It runs ahead of the early return below because the fade may still have some way
  // to go after the state has reached 0.
  visibility = visibility < target ? std::min(visibility + step, target) : std::max(visibility - step, target);
  if (state == 0 || model == nullptr) return;
  UiInput input = inputIn;  // clicks write into the copy

  tickAccumulator += dt;
  // Runs as many fixed ticks as the frame time covers and carries the rest over. The small
  // tolerance lets a sum that rounding left just short of a tick still count as one.
  while (tickAccumulator + 0.0001f >= kTick) {
    tickAccumulator -= kTick;
    pcMenu.Tick(pageTimer < 0.0f && page == 1);
    // Two animation frames pass per tick: a switch counts 0, 2, 4 and so on, swaps the pages at
    // 10, the first value past 9, and ends at 22 after eleven ticks.
    if (pageTimer >= 0.0f) pageTimer += 2.0f;
  }
  // Must be tested before the reset below. One long frame can carry the timer from 0 past 22, and
  // if it were reset first the swap would be missed and the old page would stay.
  if (pageTimer >= 9.0f && targetPage != page) {
    page = targetPage;
    if (page == 0) PlayAnimation("UI_sys_opt_setin_s", false);
  }
  if (pageTimer >= 22.0f) pageTimer = -1.0f;

  if (state == 1 && (!IsAnimationPlaying("UI_sys_opt_setin") || OpenProgress().x >= 0.999f)) state = 2;

  bool inputRan = false;
  // Input is taken during the opening animation as well, but not while the menu closes or a page
  // switch runs.
  if ((state == 1 || state == 2) && pageTimer < 0.0f) {
    inputRan = true;
    if (page == 1) {
      UpdatePcPage(game, input, dt);
    } else {
      UpdateOriginalPage(game, input, dt);
    }
  }

  // Hovering and row highlights belong to the original page with no dialog over it. The dialog
  // flags are read after the input pass, so a dialog opened in this frame already turns the
  // highlights off.
  const bool interactive = inputRan && page == 0 && !quitConfirmOpen && !streetConfirmOpen && !ng4NoticeOpen;
  if (promoShown && (source == nullptr || !source->SurvivalPromoDue())) promoShown = promoSeenOpen = false;
  if (!interactive) {
    hoveredItem = 0;
  } else if (promoShown) {
    // The promotion fades in over 0.4 seconds, and only counts as seen once the opening has
    // finished.
    promoFade = std::min(promoFade + 2.5f * dt, 1.0f);
    if (state == 2) promoSeenOpen = true;
  }
  ApplyRowHighlights(interactive);

  // The usual end of the menu's life: the options go into the game only when the closing animation
  // is over, and closedThisFrame reports that moment.
  if (state == 3 && !IsAnimationPlaying("UI_sys_opt_setout")) {
    StoreOptions(game);
    state = 0;
    closedThisFrame = true;
    const GameOptions& o = game.options;
    LogInfo("ui: option menu closed: subtitles {} language {} invert x {} y {} brightness {}", o.subtitles,
            o.language, o.invertHorizontal, o.invertVertical, o.brightness);
  }

  ApplyPageState();
  instance.ResetNodeStates();
  player.Apply(instance);
  // The same bit that ends the zoom gesture in UpdateOriginalPage. The textures are set on the
  // model's node and not on its state, so they are chosen again on each update.
  const bool photoDone =
      game.puzzles != nullptr && (game.puzzles->words[Nazo::kPhoto] & (1u << 8)) != 0;
  if (ui::UifNode* panel = ownModel.FindNode(Node::kPanel)) panel->textures = photoDone ? savedColourB : savedColourA;
  ApplyLanguageRows();
}

// Takes both requests on every call. They are read into separate variables because a
// short-circuited test would leave the source's request pending whenever the game's own was set,
// and it would then close the menu at a later moment.
bool OptionMenu::TakeLeaveMenu(Game& game) {
  const bool oneShot = game.closeMenuRequest;
  game.closeMenuRequest = false;
  const bool asked = source != nullptr && source->TakeCloseRequest();
  return oneShot || asked;
}

// The armory and survival pages replace the ordinary rows while they show, so each takes the input
// and returns before PcMenu sees it.
void OptionMenu::UpdatePcPage(Game& game, const UiInput& input, float dt) {
  if (source != nullptr && source->IsArmoryPage()) {
    if (armory->Update(game, source, input, dt) == 1) {
      source->GoBack();
      pcMenu.ReloadAfterPageChange();
      armory->Reset();
    }
    return;
  }
  if (source != nullptr && source->IsSurvivalPage()) {
    const int result = survival->Update(game, source, input, dt);
    // Result 1 steps back one page, and the source then decides between three outcomes: close the
    // whole menu, return to the original page, or stay and reload the rows of the page it went
    // back to.
    if (result == 1) {
      const bool stayed = source->GoBack();
      if (source->TakeCloseRequest()) {
        StoreOptions(game);
        Close();
      } else if (!stayed || source->TakeLeaveRequest()) {
        SwitchPage(game, 0);
      } else {
        pcMenu.ReloadAfterPageChange();
      }
      survival->Reset();
    } else if (result == 2) {
      if (TakeLeaveMenu(game)) {
        StoreOptions(game);
        Close();
      } else {
        pcMenu.ReloadAfterPageChange();
      }
    }
    return;
  }
  const std::int32_t action = pcMenu.HandleInput(game.Audio(), input, dt);
  // Asked after HandleInput, since handling a row can raise the request. Closing wins over
  // whatever action the same input returned.
  if (TakeLeaveMenu(game)) {
    StoreOptions(game);
    Close();
    return;
  }
  if (action == 1) {
    SwitchPage(game, 0);
  } else if (action == 2) {
    StoreOptions(game);
    // Writes what StoreOptions has just put into the game, so the two calls must keep this order.
    game.SaveOptionsBeforeQuit();
    LogInfo("ui: quit selected from PC settings");
    game.quitRequest = true;
  } else if (source != nullptr && source->TakeLeaveRequest()) {
    SwitchPage(game, 0);
  }
}

// Moves the selection by one row and wraps at both ends: up from the off row goes to 18, down from
// 18 goes to off. The new language is not applied yet. Each step restarts the wait in
// UpdateOriginalPage, so running through the list does not switch languages on the way.
void OptionMenu::StepSubtitle(Game& game, bool up) {
  Post(game, "Play_sys_cursor_01");
  if (up) {
    selector = selector <= kSelectorOff ? 18 : selector - 1;
  } else {
    selector = selector >= 18 ? kSelectorOff : selector + 1;
  }
  RefreshTexts();
  // There are eight selection animations for all the rows, so the later languages share the last
  // one: selector 8 plays number 5, while 11 and everything above it play number 8.
  PlayAnimation("UI_sys_opt_subttl_sel_" + std::to_string(std::clamp(selector, 4, 11) - 3), false);
  languageChangePending = true;
  pendingTimer = 0.0f;
}

// Handles one frame in a fixed order: an open dialog takes all input, then come hovering, the
// direct buttons, the click, the PC switch and at last the rows. A click often only sets a flag in
// the input copy, so it has to be handled before the tests that read those flags.
void OptionMenu::UpdateOriginalPage(Game& game, UiInput& input, float dt) {
  RefreshOffers(game);
  if (quitConfirmOpen || streetConfirmOpen || ng4NoticeOpen) {
    UpdateDialog(game, input, dt);
    return;
  }
  const glm::vec2 pointer(input.pointerX, input.pointerY);
  if (input.hasPointer != 0) {
    const int kind = HitTest(pointer);
    if (kind != hoveredItem) {
      hoveredItem = kind;
      hoverTimer = 0.0f;
      if (kind != 0) Post(game, "Play_sys_cursor_01");
    }
  }
  // Counts in sixtieths of a second since the hovered row changed; ApplyRowHighlights derives the
  // fade and the pulse from it.
  hoverTimer += 60.0f * dt;

  if (streetShown && Pressed(input, kStreetFlag)) {
    OpenConfirm(game, false, input.directionHold);
    return;
  }
  if (crosshairShown && Pressed(input, ui_flag::kCrosshair)) {
    SelectCrosshair(game);
    return;
  }
  if (promoShown && Pressed(input, ui_flag::kSurvivalPromo)) {
    SelectPromo(game);
    return;
  }
  if (Pressed(input, kQuitFlag)) {
    OpenConfirm(game, true, input.directionHold);
    return;
  }
  if (input.hasPointer != 0 && input.clicks[ui_click::kClick] != 0) {
    Click(game, pointer, input);
    // A click that opened a dialog or started a page switch ends the frame here, so the rows below
    // don't act on the same input.
    if (quitConfirmOpen || streetConfirmOpen || ng4NoticeOpen || pageTimer >= 0.0f) return;
  }
  if (Pressed(input, ui_flag::kPc) && source != nullptr) {
    StoreOptions(game);
    // Settles a language that is still waiting for its delay. The wait only runs on this page, so
    // it would otherwise stand still until the player returned.
    if (languageChangePending) {
      languageChangePending = false;
      if (selector != kSelectorOff) {
        menuLanguage = selector - 5;
        RefreshTexts();
      }
    }
    SwitchPage(game, 1);
    return;
  }

  const bool up = Pressed(input, ui_flag::kUp);
  const bool down = Pressed(input, ui_flag::kDown);
  if (up || down) {
    StepSubtitle(game, up);
  } else if (languageChangePending) {
    pendingTimer += dt;
    // The language takes effect half a second after the last step. If the off row is chosen,
    // subtitles go off but the menu keeps its present language.
    if (pendingTimer > 0.5f) {
      languageChangePending = false;
      game.options.subtitles = selector != kSelectorOff;
      if (selector != kSelectorOff) {
        menuLanguage = game.options.language = selector - 5;
        RefreshTexts();
      }
    }
  }

  if (Pressed(input, ui_flag::kVertical)) {
    Post(game, "Play_sys_cursor_01");
    invertY = !invertY;
    game.options.invertVertical = invertY;
    PlayAnimation(invertY ? "UI_sys_opt_camera_a_sel_2" : "UI_sys_opt_camera_a_sel_1", false);
  } else if (Pressed(input, ui_flag::kHorizontal)) {
    Post(game, "Play_sys_cursor_01");
    invertX = !invertX;
    game.options.invertHorizontal = invertX;
    PlayAnimation(invertX ? "UI_sys_opt_camera_b_sel_2" : "UI_sys_opt_camera_b_sel_1", false);
  }

  if (!hdrActive) {
    // Left wins when both are held: the right branch asks for left to be up, so at brightness 0
    // holding both changes nothing.
    if (Pressed(input, ui_flag::kLeft) && brightness > 0) {
      Post(game, "Play_sys_cursor_01");
      game.options.brightness = --brightness;
      ApplyBrightnessScale();
    } else if (Pressed(input, ui_flag::kRight) && !Pressed(input, ui_flag::kLeft) && brightness <= 9) {
      Post(game, "Play_sys_cursor_01");
      game.options.brightness = ++brightness;
      ApplyBrightnessScale();
    }
  }

  // The zoom gesture, while the photo riddle waits for its option step.
  Nazo* riddle = game.puzzles.get();
  if (riddle != nullptr && (riddle->activeMask & (1u << 3)) != 0 && (riddle->words[Nazo::kPhoto] & (1u << 8)) == 0 &&
      !IsAnimationPlaying("UI_sys_opt_setin")) {
    const bool zooming = IsAnimationPlaying("UI_sys_opt_zoom_in");
    if (zoomed) zoomTimer += dt;
    if (Pressed(input, ui_flag::kZoom)) {
      zoomed = true;
      zoomTimer = 0.0f;
      PlayAnimation("UI_sys_opt_zoom_in", false);
      LogInfo("ui: option menu zoom pressed, zoom_in {}", zooming ? "restarted" : "started");
    } else if (Pressed(input, ui_flag::kUnzoom)) {
      zoomReleased = true;
      LogInfo("ui: option menu zoom released{}", zooming ? ", PhotoOption waits for the zoom_in" : "");
    }
    // The release is remembered across frames. If the button is let go while the zoom-in still
    // plays, PhotoOption is held back until that animation has ended, and only then does the
    // zoom-out start.
    if (zoomReleased && !IsAnimationPlaying("UI_sys_opt_zoom_in")) {
      PlayAnimation("UI_sys_opt_zoom_out", false);
      riddle->SetCondition("PhotoOption", glm::vec3(0.0f));
      LogInfo("ui: option menu sent PhotoOption, {:.2f} s after the zoom press", zoomTimer);
      zoomReleased = zoomed = false;
    }
  }

  // Comes last, so a change made by the same frame's input is already in place, and so a click on
  // the back row, which only sets kBack, closes the menu in the frame of the click.
  if (Pressed(input, ui_flag::kBack) || Pressed(input, ui_flag::kClose)) Close();
}

// Returns the row under the pointer: 1 PC entry, 2 back, 3 quit, 4 street, 5 crosshair, 6
// promotion, 7 its dismiss corner, 0 nothing. Where areas overlap the earlier test wins, and rows
// that are not offered are not tested. ApplyRowHighlights uses the same numbers.
int OptionMenu::HitTest(glm::vec2 p) const {
  if (model == nullptr) return 0;
  const auto origin = [this](std::int32_t id) -> std::optional<glm::vec2> {
    if (NodeOf(id) == nullptr) return std::nullopt;
    return instance.NodeOrigin(static_cast<std::uint32_t>(id));
  };
  // The reach differs to each side because the texts start near their node and run to the right;
  // the PC entry's text runs left, hence its long left reach.
  const auto inside = [&](std::int32_t id, float leftReach, float rightReach, float half) {
    const std::optional<glm::vec2> n = origin(id);
    return n && p.x >= n->x - leftReach && p.x <= n->x + rightReach && std::fabs(p.y - n->y) <= half;
  };
  if (promoShown && !quitConfirmOpen && !streetConfirmOpen && !ng4NoticeOpen) {
    // Turns the layout's centred, upward coordinates into a 1280 by 720 canvas with y pointing
    // down. The point (30, 28) becomes (940, 80), inside the promotion; (60, 32) becomes (1240,
    // 40), its dismiss corner.
    const float cx = 10.0f * p.x + 640.0f;
    const float cy = 360.0f - 10.0f * p.y;
    if (cx >= 884.0f && cx <= 1246.0f && cy >= 22.0f && cy <= 106.0f) return cx >= 1212.0f && cy <= 54.0f ? 7 : 6;
  }
  if (crosshairShown && inside(crosshairText, 6.0f, 15.0f, 1.2f)) return 5;
  if (streetShown && inside(streetText, 6.0f, 22.0f, 1.2f)) return 4;
  if (inside(quitText, 6.0f, 15.0f, 1.2f)) return 3;
  if (source != nullptr && inside(pcEntryRow, 22.0f, 12.0f, 1.5f)) return 1;
  if (inside(static_cast<std::int32_t>(Node::kBack), 3.0f, 10.0f, 2.0f)) return 2;
  return 0;
}

// The quit, street, crosshair and promotion rows act at once, because UpdateOriginalPage has
// already passed their flag tests. The other rows only set a flag, and the tests that follow
// handle it like a button press.
void OptionMenu::Click(Game& game, glm::vec2 p, UiInput& input) {
  const int kind = HitTest(p);
  if (promoShown && kind == 6) {
    SelectPromo(game);
    return;
  }
  if (promoShown && kind == 7) {
    DismissPromo(game);
    return;
  }
  if (kind == 5) {
    SelectCrosshair(game);
    return;
  }
  if (kind == 4) {
    OpenConfirm(game, false, input.directionHold);
    return;
  }
  if (kind == 3) {
    OpenConfirm(game, true, input.directionHold);
    return;
  }
  if (kind == 1) {
    input.flags[ui_flag::kPc] = 1;
    return;
  }
  if (kind == 2) {
    input.flags[ui_flag::kBack] = 1;
    return;
  }

  // Camera rows: the row itself toggles; the line below picks a side (the
  // right half means "reversed").
  const std::pair<std::uint32_t, int> cameras[] = {{79, ui_flag::kVertical}, {94, ui_flag::kHorizontal}};
  for (const auto& [id, flag] : cameras) {
    if (NodeOf(static_cast<std::int32_t>(id)) == nullptr) continue;
    const glm::vec2 n = instance.NodeOrigin(id);
    if (p.x < n.x - 22.0f || p.x > n.x + 18.0f) continue;
    const bool inverted = flag == ui_flag::kVertical ? invertY : invertX;
    if (std::fabs(p.y - n.y) <= 1.5f) {
      input.flags[static_cast<std::size_t>(flag)] = 1;
      return;
    }
    if (std::fabs(p.y - (n.y - 3.0f)) <= 1.5f) {
      // Toggles only when the chosen side differs from the current one. With the axis already
      // inverted, a click on the right half compares true with true and does nothing.
      if ((p.x > n.x) != inverted) input.flags[static_cast<std::size_t>(flag)] = 1;
      return;
    }
  }

  for (std::size_t i = 0; i < languageRows.size(); ++i) {
    if (NodeOf(languageRows[i]) == nullptr) continue;
    const glm::vec2 n = instance.NodeOrigin(static_cast<std::uint32_t>(languageRows[i]));
    if (std::fabs(p.x - n.x) > 10.5f || std::fabs(p.y - n.y) > 1.2f) continue;
    const int row = static_cast<int>(i);
    if (selector == row + 4) return;
    // One step short of the row: the ordinary step selects it with its sound and delay.
    selector = row == 0 ? 18 : row + 3;
    input.flags[ui_flag::kDown] = 1;
    // Up wins over down in UpdateOriginalPage, so a held up must be cleared. A click on row 4 sets
    // the selector to 7, and the step down then lands on 8, which is row 4.
    input.flags[ui_flag::kUp] = 0;
    return;
  }

  if (NodeOf(static_cast<std::int32_t>(Node::kBrightnessGauge)) != nullptr) {
    const glm::vec2 n = instance.NodeOrigin(Node::kBrightnessGauge);
    if (std::fabs(p.x - (n.x + 5.0f)) <= 20.0f && std::fabs(p.y - (n.y - 14.0f)) <= 1.5f) {
      // The gauge starts 14.2 left of its node and is 38.4 long. A click 5 to the right of the
      // node gives 19.2 / 38.4 * 10 = 5; clicks just past the ends are clamped to 0 or 10.
      const int v = std::clamp(static_cast<int>(std::lround((p.x - (n.x - 14.2f)) / 38.4f * 10.0f)), 0, 10);
      // Must return before brightness is changed: under HDR the step that completes the change is
      // skipped, and the value would stay one off.
      if (hdrActive || v == brightness) return;
      const bool lower = v < brightness;
      // Placed one step beside the goal so the ordinary step finishes it with its sound and scale.
      // A click on 0 sets 1 and steps left to 0; a click on 10 sets 9 and steps right to 10.
      brightness = lower ? v + 1 : v - 1;
      input.flags[lower ? ui_flag::kLeft : ui_flag::kRight] = 1;
    }
  }
}

}  // namespace hv::game

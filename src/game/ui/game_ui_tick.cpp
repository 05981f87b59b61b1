// The game UI's tick: the game's state carried into the UI once per fixed
// tick, the tick's input record, the option menu and the pause it makes, the
// save dialog and icon, and the support button and speedrun feeds.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/log.h"
#include "game/session/game.h"
#include "game/ui/game_ui.h"
#include "game/ui/menu_input.h"
#include "render/output/renderer.h"
#include "text/localize.h"
#include "ui/graphs/ui_graph_store.h"
#include "ui/pc_settings_source/pc_settings_source.h"
#include "vfs/vfs.h"
#include "vfs/zelk_package.h"

namespace hv::game {

namespace {

constexpr std::string_view kOverlayFolder = "/Assets/qorv/effect/vfx_pic/holl";
constexpr int kCreditsStep = 33;

// The pointer of a record in canvas pixels.
glm::vec2 PointerPixels(const UiInput& input) {
  return {input.pointerX * 10.0f + 640.0f, 360.0f - input.pointerY * 10.0f};
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

bool PauseBlocked(const Game& game) {
  const auto it = game.disabledOptions.find("S_DISABLE_GAME_PAUSE");
  return it != game.disabledOptions.end() && !it->second.empty();
}

void GameUi::Update(Game& game, const InputState& input, float dt) {
  if (!ready) return;
  startMessageSeconds = std::max(0.0f, startMessageSeconds - std::min(dt, 0.1f));
  titleTime = std::max(0.0f, titleTime - std::min(dt, 0.1f));
  // The date's own flashes follow the player's reduced flashing: set here
  // for the frame's backdrop, and again before the date draws.
  if (date != nullptr) date->softenedFlashes = reducedFlashing != 0;

  // Subtitles: the clear request, the language, the voices' lines, the
  // lines whose sound stopped and the input script's.
  if (std::exchange(game.speechClearPending, false)) ClearSubtitles();
  language = std::clamp(game.options.language, 0, 13);
  if (language != subtitles.Language()) subtitles.SetLanguage(language);
  // The language's fonts are made in the tick, before the frame records,
  // once per language: a font that fails here is asked for again by the
  // texts that draw with it, as before.
  if (assets != nullptr && (language != fontsPreparedFor || assets != fontsPreparedAssets)) {
    assets->PrepareFonts(language);
    fontsPreparedFor = language;
    fontsPreparedAssets = assets;
  }
  std::vector<PendingSubtitle> speech = std::move(game.speechQueue);
  game.speechQueue.clear();
  for (const PendingSubtitle& line : speech) subtitles.StartByName(line.name, line.start, line.place, line.playingId);
  if (game.Audio() != nullptr) subtitles.EndWithSounds(IsPlayingCallback(game.Audio()));
  for (const ScriptSubtitle& line : scriptSubtitles) subtitles.StartByName(line.name, line.value, SoundPlace{}, 0);
  scriptSubtitles.clear();

  // The caption line: a new id or a timer gone back starts it again; a timer
  // that moved by other than the tick resyncs the line after it advanced.
  const std::uint32_t captionId = game.fade.captionId;
  const float captionTime = game.fade.captionTime;
  bool captionJumped = false;
  if (captionId != 0) {
    if (captionId != lastCaptionId || captionTime < lastCaptionTime) {
      subtitles.Start(captionId, captionTime, SoundPlace{}, 0);
      captionJumped = true;
    } else {
      captionJumped = std::fabs(captionTime - lastCaptionTime - dt) > 0.001f;
    }
  }
  lastCaptionId = captionId;
  lastCaptionTime = captionTime;

  optionMenu.SetHdrActive(renderer != nullptr && renderer->hdrMode == 1);
  promptStyle = input.prompts;
  optionMenu.promptStyle = input.prompts;

  // The tick's input: the device's record, the mouse through the canvas,
  // then whatever came in between ticks.
  UiInput record;
  MakeMenuInput(record, input, previousButtons, previousDirections);
  previousButtons = input.held;
  previousDirections = record.directionHold;
  if (input.pointer_set != 0 && canvasValid && canvas.scale > 0.0f) {
    const glm::vec2 c = (glm::vec2(input.pointer[0], input.pointer[1]) - canvas.offset) / canvas.scale;
    record.hasPointer = 1;
    record.pointerX = (c.x - 640.0f) / 10.0f;
    record.pointerY = (360.0f - c.y) / 10.0f;
  }
  AddInput(record);
  UiInput tick = pendingInput;
  pendingInput = UiInput{};

  // The save dialog takes the whole input while it shows.
  saveDialogText.clear();
  saveDialogFrames += 60.0f * dt;
  if (game.saveDialog) {
    const std::string& key = game.saveDialog->textKey;
    const bool pcKey = key.size() >= 3 && key.starts_with("pc_");
    if (pcKey) {
      saveDialogText = std::string(Localize(key, language));
    } else if (assets != nullptr) {
      if (const LangTable* table = assets->SystemTable(language)) {
        if (const std::string* text = table->Find(key)) saveDialogText = *text;
      }
    }
    if (saveDialogText.empty()) saveDialogText = key;
    if (!saveDialogOpen) {
      saveDialogOpen = true;
      saveDialogCursor = ui::MenuCursor(0, tick.directionHold);
      saveDialogFrames = 0.0f;
    } else {
      UiInput dialogInput = tick;
      if (input.confirm_pressed != 0) dialogInput.flags[ui_flag::kAccept] = 1;
      if (saveDialogCursor.Update(dialogInput, 1, language, pcKey) != ui::MenuCursor::kNone) {
        game.CloseSaveDialog();
        saveDialogText.clear();
      }
    }
    tick = UiInput{};
  } else {
    saveDialogOpen = false;
  }

  // The port's credits page and the ending's skip prompt.
  const int step = game.steps ? game.steps->currentStep : -1;
  creditsTime = step == kCreditsStep && game.zedaCreditsTime >= 0.0f ? game.zedaCreditsTime : -1.0f;
  endingSkipVisibility = game.skipHoldFill;
  endingSkipProgress = std::clamp(game.skipHoldTime / 1.5f, 0.0f, 1.0f);

  UpdateSupportButton(tick);
  UpdateOfferPointer(game, tick);

  // While the credits page shows, the input only skips it (after half a
  // second) and no menu opens.
  bool menuAsked = std::exchange(menuRequest, false);
  if (creditsTime >= 0.0f && optionMenu.state == OptionMenu::kClosed) {
    const bool any = tick.flags[ui_flag::kAccept] != 0 || tick.flags[ui_flag::kBack] != 0 ||
                     tick.flags[ui_flag::kClose] != 0 || tick.clicks[ui_click::kClick] != 0;
    if (creditsTime > 0.5f && any) game.SkipZedaCredits();
    tick = UiInput{};
    menuAsked = false;
  }

  // The option menu and the pause it makes; photo mode leaves it alone.
  if (!photoMode) {
    if (optionMenu.state == OptionMenu::kClosed) {
      const auto pcPageAsked = [&] {
        if (game.pcPageRequest == 1) return true;
        if (std::exchange(pcPageRequest, false)) return true;
        return std::exchange(game.pcSettingsRequest, false) && optionMenu.source != nullptr &&
               optionMenu.source->RequestSurvivalPageFromGame();
      };
      if (game.startOptionOpen && game.menusEnabled) {
        OpenMenu(game, true, false);
      } else if (creditsTime < 0.0f && pcPageAsked()) {
        OpenMenu(game, false, true);
      } else if ((tick.flags[ui_flag::kClose] != 0 || menuAsked) && !PauseBlocked(game)) {
        OpenMenu(game, false, menuAsked);
      }
    } else {
      // The open menu belongs to the game it was opened on, which is not the
      // tick's while an archive theater shows a replay over it: its options,
      // its close request, its pause and its save stay that game's.
      Game& owner = menuGame != nullptr ? *menuGame : game;
      if (menuAsked) tick.flags[ui_flag::kPc] = 1;
      if (std::exchange(owner.closeMenuRequest, false)) optionMenu.Close();
      optionMenu.Update(owner, tick, dt);
      // The close event comes once per opening, when the close begins: the
      // game runs again under the fading menu, and a chosen street is left.
      if (std::exchange(optionMenu.closeEvent, false)) {
        if (optionMenu.firstBoot || owner.startOptionOpen) {
          owner.startOptionOpen = false;
          if (owner.steps) owner.steps->optionDelay = 1.0f / 30.0f;
        }
        if (pausedGame) {
          owner.paused = false;
          pausedGame = false;
        }
        if (std::exchange(optionMenu.streetChosen, false)) {
          if (owner.date) {
            owner.leaveDateRequest = true;
          } else {
            owner.LeaveStreet();
          }
        }
      }
      // Closed this frame: the menu's fade is over and its options stored.
      // A game whose replay still shows keeps its sound held: the theater's
      // end resumes it, as the menu is closed by then.
      if (std::exchange(optionMenu.closedThisFrame, false)) {
        const bool soundHeldByTheater = inTheater && &owner != &game;
        if (owner.Audio() != nullptr && !soundHeldByTheater) owner.Audio()->PostEvent("Resume_All", 0);
        owner.SaveOptions();
        menuGame = nullptr;
      }
    }
  }

  // The save icon shows 0.1 s after the game's save state changed; in photo
  // mode the change is taken without it.
  const std::int32_t saveState = game.saveCount;
  if (photoMode) {
    saveIconState = saveState;
  } else if (saveState != saveIconState) {
    saveIconState = saveState;
    saveIconDelay = 0.1f;
    saveIconArgument = game.justLoaded ? 1 : 0;
  }
  if (saveIconDelay > 0.0f) {
    saveIconDelay -= dt;
    if (saveIconDelay <= 0.0001f) {
      saveIconDelay = 0.0f;
      saveIcon.Show(saveIconArgument != 0);
    }
  }
  saveIcon.Update(dt);

  // Sound captions from the tick's camera.
  const bool paused = game.paused;
  dateHintEdges = game.date ? 0.0f : game.nerithPinkEdge;
  captions.clear();
  Camera camera;
  game.CurrentCamera(camera);
  if (game.soundCaptions.Enabled()) {
    if (!paused) {
      const glm::vec3 forward = glm::normalize(glm::vec3(std::cos(camera.pitch) * -std::sin(camera.yaw),
                                                         std::sin(camera.pitch),
                                                         std::cos(camera.pitch) * -std::cos(camera.yaw)));
      game.soundCaptions.Update(dt, camera.position, forward);
    }
    for (const SoundCaptions::Shown& shown : game.soundCaptions.ShownCaptions()) {
      captions.push_back({shown.caption != nullptr ? std::string(shown.caption->key) : std::string(), shown.direction,
                          SoundCaptions::Opacity(shown)});
    }
  }

  // The lines keep time with their voices: they stand still while the game
  // is paused and while the frame loop holds the game's sound for a date
  // (soundHeld is set with its "Pause_All" and cleared with its
  // "Resume_All", so it says exactly when the voices are paused).
  if (!paused && !game.soundHeld) {
    subtitles.Advance(dt);
    if (captionJumped) subtitles.SetTime(captionId, captionTime);
  }

  const ScreenFade& fade = game.fade;
  UpdateSubliminal({fade.frameOption, fade.frameFlag, fade.frameShort, fade.frameTime}, dt, paused,
                   [&game](std::string_view key) { game.MarkArchiveReached(key); });
  if (demoUi != nullptr && demoGame != nullptr) demoUi->Update(*demoGame, dt, paused);
  UpdateSpeedrunTexts(game);
  UpdateSurvivalFeed(game, dt);

  freeCamera = game.freeCamera;
  hudValues = game.hudValues;

  NoticeGate gate;
  gate.flowStep = step;
  gate.demoPlaying = game.demos && game.demos->AnyPlaying();
  gate.firstBootMenu = optionMenu.firstBoot;
  gate.pcPage = optionMenu.state != OptionMenu::kClosed && optionMenu.page == 1;
  gate.pcSlot18 = gate.pcPage && optionMenu.source != nullptr && optionMenu.source->IsViewingArchiveEntry();
  UpdateNotice(gate, dt);

  // The subtitle area the game's scripts hide.
  subtitlesOn = game.options.subtitles;
  const std::string control = game.fade.subtitleVisible ? std::string() : AsciiLower(game.fade.subtitleName);
  if (control != subtitleAreaControl) {
    if (control.empty()) {
      LogInfo("ui: subtitle area control shows {}", subtitleAreaControl);
    } else {
      LogInfo("ui: subtitle area control hides {}", control);
    }
    subtitleAreaControl = control;
  }

  // The camera, the fade as drawn and the overlay picture.
  cameraPosition = camera.position;
  subtitles.SetListener(camera.position.x, camera.position.y, camera.position.z);
  // The fade as drawn (held for a moment after a fade starts), its alpha
  // the strength, and its layer: under the option menu and the HUDs in
  // play, in the upper layer (above the title picture and the save icon,
  // under the subtitles) in the logo and ending phases. A survival night is
  // play even on the ending's street: its HUD and results draw over its
  // fades (a lethal catch blacks the view out at once under its results).
  fadeColor = glm::vec4(fade.shown[0], fade.shown[1], fade.shown[2], fade.shown[3]);
  const bool nightRunning = game.night != nullptr && game.night->active;
  fadeSort = fade.fadeOverUi && !nightRunning ? kFadeSortOverUi : kFadeSortInPlay;
  subtitlesOnTop = fade.fadeOverUi;
  overlayOn = !fade.overlayTexture.empty();
  if (overlayOn) {
    game.MarkArchiveReached("overlay");
    if (fade.overlayTexture != overlayName) {
      overlayName = fade.overlayTexture;
      overlayImage = OverlayTexture(overlayName);
    }
  } else {
    overlayName.clear();
    overlayImage = 0;
  }
}

void GameUi::OpenMenu(Game& game, bool firstBoot, bool pcPage) {
  if (optionMenu.state != OptionMenu::kClosed) return;
  optionMenu.Open(game, firstBoot, pcPage);
  // A menu that did not open (no model to show) pauses nothing: the game
  // would stand still with no menu to leave, and a first-boot request would
  // post "Pause_All" again every tick.
  if (optionMenu.state == OptionMenu::kClosed) return;
  if (game.Audio() != nullptr) game.Audio()->PostEvent("Pause_All", 0);
  menuGame = &game;
  if (!game.paused) {
    game.paused = true;
    pausedGame = true;
  }
}

void GameUi::ClearSubtitles() {
  subtitles.Clear();
  scriptSubtitles.clear();
  lastCaptionId = 0;
  lastCaptionTime = 0.0f;
}

std::uint32_t GameUi::OverlayTexture(const std::string& name) {
  if (const auto it = textureByName.find(name); it != textureByName.end()) return it->second;
  ++overlayPackageWalks;
  const std::string suffix = "/" + name + ".ftex";
  std::string path;
  if (vfs != nullptr) {
    std::vector<std::shared_ptr<ZelkPackage>> packages;
    vfs->ListPackages(packages);
    for (const auto& package : packages) {
      if (package == nullptr) continue;
      for (const ZelkEntry& entry : package->Entries()) {
        if (entry.name.ends_with(suffix)) {
          path = entry.name;
          break;
        }
      }
      if (!path.empty()) break;
    }
  }
  if (path.empty()) path = std::string(kOverlayFolder) + suffix;
  const std::uint32_t image = assets != nullptr ? static_cast<std::uint32_t>(assets->Texture(path)) : 0u;
  textureByName.emplace(name, image);
  return image;
}

void GameUi::UpdateSupportButton(UiInput& tick) {
  const int menuState = optionMenu.state;
  const bool noticeShows = notices.shown() && notices.current() == kSupportNoticeKey;
  int place = 0;
  if (menuState == OptionMenu::kOpening || menuState == OptionMenu::kOpen) {
    const bool dialogOpen = optionMenu.quitConfirmOpen || optionMenu.streetConfirmOpen || optionMenu.ng4NoticeOpen;
    if (!photoMode && optionMenu.page == 0 && !dialogOpen && supportAllowed) place = 1;
  } else if (menuState == OptionMenu::kClosed && supportAllowed && creditsTime >= 0.0f) {
    place = 3;
  }
  if (place == 0 && noticeShows) place = 2;
  if (place != supportPlace) {
    supportPlace = place;
    LogInfo("support: button {}", SupportPlaceName());
  }

  // The support shortcut of the tick's input is the button's key.
  const bool scriptUse = std::exchange(supportScriptUse, false);
  const bool used = scriptUse || tick.flags[ui_flag::kDonate] != 0;
  supportHover = false;
  if (place == 0) return;  // nothing to use: a use is dropped, not kept

  bool clicked = false;
  if (tick.hasPointer != 0 && supportShownAt == place && supportRect.x < supportRect.z) {
    const glm::vec2 p = PointerPixels(tick);
    constexpr float kGrow = 3.0f;
    if (p.x >= supportRect.x - kGrow && p.x <= supportRect.z + kGrow && p.y >= supportRect.y - kGrow &&
        p.y <= supportRect.w + kGrow) {
      supportHover = true;
      clicked = tick.clicks[ui_click::kClick] != 0;
    }
  }
  if (!used && !clicked) return;
  supportRequest = std::string(SupportPlaceName());
  LogInfo("support: Support on Patreon used ({}, {})", supportRequest, clicked ? "click" : "key");
  // The use is taken here: neither the click nor the key reaches the open
  // menu's pages, whose own support entry would open the page a second time.
  if (clicked) tick.clicks[ui_click::kClick] = 0;
  tick.flags[ui_flag::kDonate] = 0;
}

void GameUi::UpdateOfferPointer(Game& game, UiInput& tick) {
  offerHovered = -1;
  SurvivalNight* night = game.night.get();
  if (night == nullptr || !night->active || night->offerCards <= 0) {
    offerHover = false;
    offerPointer = {-1.0f, -1.0f};
    return;
  }
  offerHover = optionMenu.state == OptionMenu::kClosed;
  if (!offerHover) {
    offerPointer = {-1.0f, -1.0f};
    return;
  }
  const int cards = night->hud.offerShown;
  if (cards <= 0 || night->hud.offerTaken >= 0) return;
  if (tick.hasPointer != 0) offerPointer = PointerPixels(tick);
  // n cards 300 px wide, 26 px apart, centred on the canvas; rows 290..486.
  if (offerPointer.y >= 290.0f && offerPointer.y <= 486.0f) {
    const float left = 640.0f - static_cast<float>(300 * cards + 26 * (cards - 1)) / 2.0f;
    for (int card = 0; card < cards; ++card) {
      const float x = left + 326.0f * static_cast<float>(card);
      if (offerPointer.x >= x && offerPointer.x <= x + 300.0f) offerHovered = card;
    }
  }
  if (offerHovered < 0 || tick.clicks[ui_click::kClick] == 0) return;
  night->TakeCardWithPointer(offerHovered);
  tick.clicks[ui_click::kClick] = 0;
}

void GameUi::UpdateSpeedrunTexts(const Game& game) {
  speedrunShown = false;
  speedrunAlpha = 1.0f;
  speedrunTotal.clear();
  speedrunSegmentName.clear();
  speedrunSegmentTime.clear();
  speedrunComparison.clear();
  speedrunAhead = false;
  const SpeedrunTimer& timer = game.speedrun;
  if (timer.mode == SpeedrunMode::Off) return;
  speedrunShown = true;
  const bool gameClock = timer.GameTimeMeasure();
  if (timer.runState == SpeedrunRunState::Idle) {
    speedrunAlpha = 0.45f;
    speedrunTotal = FormatRunTime(0.0);
    return;
  }
  const double now = gameClock ? timer.gameTime : timer.CurrentRealTime();
  speedrunTotal = FormatRunTime(now);
  bool compare = false;
  if (timer.runState == SpeedrunRunState::Running) {
    const std::string floor = game.floors ? game.floors->CurrentFloorName() : std::string();
    const int pass = game.floors ? game.floors->loop : 0;
    speedrunSegmentName = SpeedrunPlaceLabel(floor, pass, language);
    speedrunSegmentTime = FormatRunTime(gameClock ? timer.gameTime - timer.lastSplitGame : timer.SinceLastSplit());
    // The difference shows for five seconds after each split.
    compare = !timer.splits.empty() && timer.SinceLastSplit() <= 5.0;
  } else {
    if (!timer.splits.empty()) {
      const SpeedrunSplit& last = timer.splits.back();
      speedrunSegmentName = SpeedrunSplitLabel(last, language);
      speedrunSegmentTime = FormatRunTime(gameClock ? last.segmentGame : last.segmentReal);
    }
    compare = true;
  }
  const std::optional<double> difference = compare ? timer.DeltaToBest() : std::nullopt;
  if (difference) {
    speedrunAhead = *difference < 0.0;
    speedrunComparison = (*difference < 0.0 ? "-" : "+") + FormatRunTime(std::fabs(*difference));
  }
}

}  // namespace hv::game

/*
 * Carries out the device commands of an input script and answers what its expectations ask about
 * the game. Pad, key and mouse commands turn into calls on the borrowed virtual pads and gamepad
 * manager, and a tap is pressed at once and queued with the frame of its release. BeginCall lets
 * go of the taps that are due, so a tap ends only if BeginCall keeps being called with a rising
 * frame. The pad bot walks the script's queue instead, gathers one stick and button output per
 * call, and sends its pad just the differences. Expectations read the game through a short-lived
 * view that caches nothing.
 */
#include "game/script_devices/script_devices.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <string_view>

#include "core/log.h"
#include "game/cutscenes/demo_player.h"
#include "game/cutscenes/running_demo.h"
#include "game/session/floor_progress.h"
#include "game/prompt_textures/prompt_textures.h"
#include "game/session/game.h"
#include "game/session/game_steps.h"
#include "game/stages/player_controller.h"
#include "game/stages/stage.h"
#include "game/ui/game_ui.h"
#include "input/bindings/bindings.h"
#include "input/pads/gamepad_manager.h"
#include "input/pads/virtual_pads.h"
#include "render/scene/camera.h"

namespace hv::game {
namespace {

constexpr float kDegrees = 57.29578f;

// Commands may leave out trailing arguments, so a missing number reads as 0 and a missing word as
// empty. Callers that need another default, such as a hold of 2 frames, check the size themselves.
float Number(const std::vector<float>& numbers, std::size_t i) { return i < numbers.size() ? numbers[i] : 0.0f; }
std::string_view Word(const std::vector<std::string>& words, std::size_t i) {
  return i < words.size() ? std::string_view(words[i]) : std::string_view();
}
// A float truncated toward 0 inside int's range; nan gives 0.
int ToInt(float v) {
  // This test has to come first: a nan passes through clamp unchanged, and casting it to int is
  // undefined.
  if (std::isnan(v)) return 0;
  // The clamp is done in double because a float cannot hold 2147483647; it would round up to
  // 2147483648 and overflow the cast. So 3e9 gives 2147483647 and -1.9 gives -1.
  return static_cast<int>(std::clamp(std::trunc(static_cast<double>(v)), -2147483648.0, 2147483647.0));
}
// frame + max(hold, 1) frames, the hold truncated; saturates instead of wrapping.
std::uint64_t ReleaseFrame(std::uint64_t frame, float hold) {
  // At frame 100 a hold of 2.7 releases at 102, and a hold of 0 or nan at 101, so a tap lasts at
  // least until the next frame.
  const double frames = std::isnan(hold) ? 1.0 : std::max(std::trunc(static_cast<double>(hold)), 1.0);
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // Compared before adding, while both sides are still in range; an infinite hold ends here too
  // and never reaches the integer cast.
  if (frames >= static_cast<double>(max - frame)) return max;
  return frame + static_cast<std::uint64_t>(frames);
}

// The PC settings pages as the checks read them: every row the PC menu has
// placed, each by its label key.
PcSettingsView PcViewOf(const PcMenu& menu) {
  PcSettingsView view;
  const PcMenu::Item* focused = menu.FocusedRow();
  for (std::int32_t r = 0; r < menu.RowCount(); ++r) {
    const PcMenu::Item* item = menu.RowItem(r);
    // Rows without an item are left out, so an index into view.rows can be lower than the menu's
    // own row number.
    if (item == nullptr) continue;
    PcRowView row;
    row.key = item->label;
    row.label = item->label;
    row.valueKeys = item->choices;
    row.valueIndex = item->value;
    row.enabled = item->enabled;
    row.note = std::string(menu.HelpTextKey(*item));
    const std::int32_t shown = menu.ShownChoice(*item);
    // The shown choice may be negative or past the list, and then shownText stays empty.
    if (shown >= 0 && static_cast<std::size_t>(shown) < item->choices.size()) {
      row.shownText = item->choices[static_cast<std::size_t>(shown)];
    }
    // blockedNotes may be shorter than choices; a choice without a note, or with an empty one,
    // does not count as greyed.
    row.shownGreyed = shown >= 0 && static_cast<std::size_t>(shown) < item->blockedNotes.size() &&
                      !item->blockedNotes[static_cast<std::size_t>(shown)].empty();
    // Taken before the push, so it is the index this row is about to get. If menu row 0 has no
    // item and row 1 has the focus, cursorRow is 0.
    if (item == focused) view.cursorRow = static_cast<int>(view.rows.size());
    // The second test keeps an item with a negative id from matching a negative preview id.
    if (menu.PreviewItem() == item->id && menu.PreviewItem() >= 0) {
      view.editingKey = item->label;
      view.editingIndex = menu.PreviewChoice();
    }
    view.rows.push_back(std::move(row));
  }
  // The update button beside the tabs, shown while a tab page is up.
  const std::optional<PcMenu::Item>& update = menu.UpdateItem();
  PcSettingsSource* shownSource = menu.Source();
  // This row goes in after the menu's rows, so their indices do not depend on whether the button
  // is there. It needs a source with tabs as well as the item itself.
  if (update && shownSource != nullptr && shownSource->TabCount() > 0) {
    PcRowView row;
    row.key = row.label = update->label;
    row.valueKeys = update->choices;
    row.valueIndex = update->value;
    row.enabled = update->enabled;
    row.note = update->note;
    if (!update->choices.empty()) row.shownText = update->choices.front();
    view.rows.push_back(std::move(row));
  }
  view.donations = menu.SupportActivations();
  view.selectionSounds = menu.CursorSounds();
  const PcMenu::ScrollBar bar = menu.ScrollBarGeometry();
  view.scroll = {bar.shown, bar.canScrollUp, bar.canScrollDown};
  if (PcSettingsSource* source = menu.Source()) {
    view.tabCount = source->TabCount();
    if (view.tabCount > 0) view.tab = std::string(source->TabLabel(source->TabIndex()));
    // The armory test comes first and wins if a source should answer yes to both.
    view.screen = source->IsArmoryPage() ? "armory" : source->IsSurvivalPage() ? "survival" : "rows";
  }
  // This is the menu's own focus number, with the skipped rows still counted, unlike cursorRow.
  view.rowCursor = menu.Focus();
  return view;
}

// The game UI as the checks read it.
UiView ViewOf(const GameUi& ui) {
  UiView view;
  view.speaking = !ui.subtitles.ActiveSubtitles().empty() || !ui.scriptSubtitles.empty();
  view.menuOpen = ui.optionMenu.state != OptionMenu::kClosed;
  const auto [dialog, focus] = ui.optionMenu.PendingQuestion();
  view.dialog = std::string(dialog);
  view.dialogFocus = focus;
  std::string page;
  ui.MenuPageName(page, view.menuPage);
  // demoUi may be null, and the green part then reads as 0.
  view.bugFillGreen = ui.demoUi != nullptr ? ui.demoUi->BugScreenColour().g : 0.0f;
  view.menuLanguage = ui.optionMenu.menuLanguage;
  view.promptFamily = ui.promptStyle.family;
  view.pc = PcViewOf(ui.optionMenu.pcMenu);
  return view;
}

// The game as the expectations read it: what this build of the game has;
// everything else keeps ExpectWorld's answer of a game without that part.
class GameWorld final : public ExpectWorld {
 public:
  // Both are borrowed. The view is built on the stack for a single call and reads the game when
  // asked, so its answers are as fresh as the game's state.
  GameWorld(Game& game, const PromptTextures* prompts) : game_(game), prompts_(prompts) {}
  bool Paused() override { return game_.paused; }
  bool HandyLight() override { return game_.player && game_.player->handyLightEnabled != 0; }
  bool Invert(bool horizontal) override {
    return horizontal ? game_.options.invertHorizontal : game_.options.invertVertical;
  }
  std::uint32_t MirrorBits() override { return game_.mirrorViewportBits; }
  std::string SessionState() override { return game_.SessionStateText(); }
  int Brightness() override { return game_.options.brightness; }
  // With subtitles off the answer is -1, whichever language is chosen.
  int SubtitleLanguage() override { return game_.options.subtitles ? game_.options.language : -1; }
  int GamePlusTier() override { return game_.GamePlusTier(); }
  int IntercomStages() override { return game_.CountActiveIntercoms(); }
  int NerithRushes() override { return game_.nerithRushCount; }
  bool NerithDateRunning() override { return game_.date != nullptr; }
  bool IntercomActive() override { return game_.intercom.phase != 0; }
  int CrosshairShape() override { return game_.crosshairStyle.shape; }
  std::optional<bool> EventAlive(std::uint32_t id) override {
    // No answer without audio, which differs from false: false means the audio was asked and the
    // event is not playing.
    if (game_.Audio() == nullptr) return std::nullopt;
    return game_.Audio()->IsEventIdPlaying(id);
  }
  int ControllerStep() override { return game_.steps ? game_.steps->currentStep : -1; }
  std::optional<std::int32_t> SurvivalCount(std::string_view fact) override {
    return game_.night != nullptr ? game_.night->Count(fact) : std::nullopt;
  }
  std::string FloorName() override { return game_.floors ? game_.floors->CurrentFloorName() : std::string(); }
  std::string DemoState(std::string_view name) override {
    if (!game_.demos) return "missing";
    // A name played again: its newest run tells.
    std::string state = game_.demos->finishedNames.contains(name) ? "finished" : "missing";
    // The walk does not stop at the first match, because a later entry with the same name has to
    // replace the earlier one's state.
    for (const auto& d : game_.demos->demos) {
      if (d->name != name) continue;
      state = d->finished ? "finished" : d->started ? "playing" : "loaded";
    }
    return state;
  }
  SaveView Saves() override {
    SaveView view;
    const SaveStore& store = game_.saveStore;
    view.on = !store.folder.empty();
    view.lastFailed = store.lastError != SaveError::None;
    view.slot = store.currentSlot;
    std::error_code ec;
    // The disk is asked only when a save folder is set. Passing ec makes a failing file system
    // read as "no file" instead of throwing.
    view.slotFile = view.on && std::filesystem::is_regular_file(store.SlotPath(store.currentSlot), ec);
    if (game_.lastSaved) view.floor = game_.lastSaved->floor;
    return view;
  }
  // A negative credits time stands for credits that are not running; 0 already counts as running.
  bool CreditsRunning() override { return game_.zedaCreditsTime >= 0.0f; }
  std::optional<UiView> Ui() override {
    GameUi* ui = GameUi::Active();
    if (ui == nullptr) return std::nullopt;
    return ViewOf(*ui);
  }
  int BodyVisibility(std::string_view name) override {
    // The result is 1 for shown, 0 for hidden and -1 when no stage content holds an entity of that
    // name.
    if (!game_.stages) return -1;
    int shown = -1;
    game_.stages->ForEachStage(
        [&](Stage& stage) {
          // The callback returns nothing and so cannot end the walk; once an answer is found it
          // just does nothing for the remaining stages. The first stage that has the entity
          // decides.
          if (shown >= 0) return;
          for (const std::unique_ptr<StageContent>& content : stage.contents) {
            if (!content || !content->dataSet) continue;
            if (const zelk2::Entity* entity = content->dataSet->FindEntity(name)) {
              const EntitySwitchRecord* record = stage.FindEntitySwitches(entity);
              // An entity without a switch record counts as shown. The lookup uses the Find form,
              // which may give null, so this question does not depend on a record being there.
              shown = record == nullptr || record->visible ? 1 : 0;
              return;
            }
          }
        },
        true);
    return shown;
  }
  std::optional<std::string> LabelPrompt() override {
    if (prompts_ == nullptr) return std::nullopt;
    // The first label that has shown something answers, in the order of labels().
    for (const PromptTextures::Label& label : prompts_->labels()) {
      if (label.hasShown) return label.shown;
    }
    return std::nullopt;
  }

 private:
  Game& game_;
  const PromptTextures* prompts_;
};

}  // namespace

// --- focus ---------------------------------------------------------------------------

void FocusIndex::Rebuild(const InputScript& script) {
  const std::vector<InputScript::Command>& commands = script.Commands();
  focus_.clear();
  for (const InputScript::Command& c : commands) {
    // A "focus" command without a number counts as focus lost, the same as "focus 0".
    if (c.name == "focus") focus_.push_back({c.frame, !c.numbers.empty() && c.numbers[0] != 0.0f});
  }
  // The sort has to be stable: of two commands on the same frame the later one in the script must
  // stay last, since At answers with the last entry it has passed.
  std::stable_sort(focus_.begin(), focus_.end(), [](const Entry& a, const Entry& b) { return a.frame < b.frame; });
  // These two values are what At compares to see that the index is out of date.
  builtFor_ = commands.size();
  builtShifted_ = script.holdReleased;
  // The cursor goes back to the start together with lastFrame_, so the next question walks forward
  // from the first entry.
  passed_ = 0;
  lastFrame_ = 0;
}

// Keeps passed_ as the number of entries at or before the frame, so the entry before it is the one
// in force. With entries at frames 10 and 40, frame 25 gives passed_ 1 and the first entry, frame
// 45 gives 2 and the second, and frame 5 gives 0 and no entry.
std::optional<bool> FocusIndex::At(const InputScript& script, std::uint64_t frame) {
  // Parsing adds commands; the control hold moves stamps once.
  if (builtFor_ != script.Commands().size() || builtShifted_ != script.holdReleased) Rebuild(script);
  // The walk below only goes forward, so an earlier frame needs a search. upper_bound finds the
  // first entry after the frame, and its distance from the start is the count wanted.
  if (frame < lastFrame_) {
    passed_ = static_cast<std::size_t>(
        std::upper_bound(focus_.begin(), focus_.end(), frame, [](std::uint64_t f, const Entry& e) { return f < e.frame; }) -
        focus_.begin());
  } else {
    while (passed_ < focus_.size() && focus_[passed_].frame <= frame) ++passed_;
  }
  lastFrame_ = frame;
  const Entry* last = passed_ == 0 ? nullptr : &focus_[passed_ - 1];
  const InputScript::Focus& o = script.focus;
  // Without the script's own focus request in force, the commands alone decide, and none passed
  // yet means nothing is asked.
  if (!o.on) {
    if (last == nullptr) return std::nullopt;
    return last->focused;
  }
  // A command beats the request only if it is stamped later than the request's start; on the same
  // frame the request wins.
  if (last != nullptr && last->frame > o.start) return last->focused;
  // An end of 0 means the request has no end. With any other end, the focus comes back at that
  // frame itself, not one later.
  if (o.end != 0 && frame >= o.end) return true;
  return o.focused;
}

// --- drivers -------------------------------------------------------------------------

PadScriptDevices::PadScriptDevices(VirtualPads* pads, GamepadManager* manager) : pads_(pads), manager_(manager) {
  // The expectations get the same two borrowed pointers, either of which may be null.
  expectations_.SetDevices(manager, pads);
}

void PadScriptDevices::BeginCall(InputScript&, std::uint64_t frame) {
  // Each call advances the sensors by a fixed sixtieth of a second, whatever time has really
  // passed.
  if (pads_ != nullptr) pads_->SendSensors(1.0f / 60.0f);
  // The release is sent from inside the predicate, so a tap goes up exactly once, as it leaves the
  // list. Comparing with "not after" rather than "equal" also releases taps whose frame was
  // skipped.
  std::erase_if(padTaps_, [&](const PadTap& t) {
    if (t.release > frame) return false;
    if (pads_ != nullptr) pads_->SetButton(t.pad, t.button, false);
    return true;
  });
  std::erase_if(keyTaps_, [&](const KeyTap& t) {
    if (t.release > frame) return false;
    if (manager_ != nullptr) {
      // Keys and mouse buttons share one list; the offset tells them apart and is taken off again
      // here. Mouse button 1 is stored as 0x10001.
      if (t.code >= kMouseCode) {
        manager_->ScriptMouseButton(static_cast<int>(t.code - kMouseCode), false);
      } else {
        manager_->ScriptKey(static_cast<int>(t.code), false);
      }
    }
    return true;
  });
}

void PadScriptDevices::PostSound(const std::vector<std::string>& words, std::uint64_t frame, Game& game) {
  GameAudio* audio = game.Audio();
  if (audio == nullptr) return;
  const std::string_view word = Word(words, 0);
  PlayingId playing = 0;
  // A word such as "#123" is posted by its numeric id, any other word by its event name.
  if (!word.empty() && word[0] == '#') {
    const std::string_view digits = word.substr(1);
    std::uint32_t id = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id, 10);
    // The whole word must be a number: "#12a" stops before the a, "#4294967296" is out of range
    // for 32 bits, and a bare "#" has no digits. Nothing is posted for these.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
      LogWarn("input script frame {}: sound {}: not an event id (decimal, 32 bits)", frame, word);
      return;
    }
    playing = audio->PostEventId(id, nullptr);
  } else {
    playing = audio->PostEvent(word, nullptr);
  }
  LogInfo("input script frame {}: sound {} posted as {}", frame, word, playing);
}

bool PadScriptDevices::Expect(const std::vector<std::string>& words, const std::vector<float>& numbers,
                              std::uint64_t frame, Game& game, const InputState& input) {
  // A world given through SetWorld takes the place of the game; otherwise a view is built for this
  // one call.
  if (world_ != nullptr) return expectations_.Expect(words, numbers, frame, *world_, input);
  GameWorld world(game, promptTextures_);
  return expectations_.Expect(words, numbers, frame, world, input);
}

void PadScriptDevices::RunPadCommand(InputScript&, const std::string& name, const std::vector<std::string>& words,
                                     const std::vector<float>& numbers, std::uint64_t frame, Game& game,
                                     InputState& input) {
  // Sounds and expectations are handled before the check for virtual pads because they do not need
  // any.
  if (name == "sound" || name == "psound") {
    PostSound(words, frame, game);
    return;
  }
  if (name == "expect" || name == "pexpect") {
    Expect(words, numbers, frame, game, input);
    return;
  }
  if (pads_ == nullptr) {
    LogWarn("input script frame {}: {} needs virtual pads (--virtual-pads)", frame, name);
    return;
  }
  // The pad number is the first number for the commands below, and leaving it out means pad 0.
  const int pad = ToInt(Number(numbers, 0));
  const std::string_view word = Word(words, 0);
  if (name == "pattach") {
    pads_->Attach(pad, word);
  } else if (name == "pdetach") {
    pads_->Detach(pad);
  } else if (name == "pbutton") {
    // Without a second number the button is let go, not pressed.
    pads_->SetButton(pad, word, numbers.size() >= 2 && numbers[1] != 0.0f);
  } else if (name == "ptap") {
    // The release is queued only when the pad took the press. With the default hold of 2, a tap at
    // frame 100 goes up in the first BeginCall at frame 102 or later.
    if (pads_->SetButton(pad, word, true)) {
      padTaps_.push_back({ReleaseFrame(frame, numbers.size() >= 2 ? numbers[1] : 2.0f), pad, std::string(word)});
    }
  } else if (name == "paxis") {
    pads_->SetAxis(pad, word, Number(numbers, 1));
  } else if (name == "ptouch") {
    // The script gives pad, x, y and then the down flag, while SetTouch takes the flag before the
    // position. Without the fourth number the finger is lifted.
    pads_->SetTouch(pad, numbers.size() >= 4 && numbers[3] != 0.0f, Number(numbers, 1), Number(numbers, 2));
  } else if (name == "pgyro") {
    pads_->SetGyro(pad, Number(numbers, 1), Number(numbers, 2), Number(numbers, 3));
  } else if (name == "pbot") {
    SwitchPadBot(pad, frame);
  }
}

bool PadScriptDevices::RunKeyMouseCommand(InputScript&, const std::string& name,
                                          const std::vector<std::string>& words, const std::vector<float>& numbers,
                                          std::uint64_t frame) {
  const bool mouse = name == "mtap" || name == "mquick" || name == "mbutton";
  const std::string_view word = Word(words, 0);
  const int code = mouse ? MouseButtonFromName(word) : ScancodeFromScriptName(word);
  // Code 0 stands for a name that neither table knows. False tells the caller that nothing was
  // sent.
  if (manager_ == nullptr || code == 0) {
    LogWarn("input script frame {}: {} '{}': {}", frame, name, word,
            manager_ != nullptr ? "unknown name" : "no input device (--virtual-pads)");
    return false;
  }
  const auto set = [&](bool down) {
    if (mouse) {
      manager_->ScriptMouseButton(code, down);
    } else {
      manager_->ScriptKey(code, down);
    }
  };
  const char* device = mouse ? "mouse button" : "key";
  // Both edges go out within this call and no tap is queued, so BeginCall has nothing left to
  // release.
  if (name == "mquick") {
    set(true);
    set(false);
    LogInfo("input script frame {}: mouse button {} down and up in one frame", frame, word);
    return true;
  }
  const char* what = nullptr;
  if (name == "ktap" || name == "mtap") {
    set(true);
    // These commands have no pad number, so the hold is the first number here and not the second
    // as in ptap.
    keyTaps_.push_back({ReleaseFrame(frame, numbers.empty() ? 2.0f : numbers[0]),
                        static_cast<std::uint32_t>(code) + (mouse ? kMouseCode : 0u)});
    what = "tapped";
  } else {
    // The other names set a lasting state: the key or button stays as it is until another command
    // changes it, and a missing number means up.
    const bool down = !numbers.empty() && numbers[0] != 0.0f;
    set(down);
    what = down ? "down" : "up";
  }
  LogInfo("input script frame {}: {} {} {}", frame, device, word, what);
  return true;
}

void PadScriptDevices::CompareSessionState(InputScript&, Game& game, const std::string& argument,
                                           std::uint64_t frame) {
  if (world_ != nullptr) {
    expectations_.CompareSessionState(*world_, argument, frame);
    return;
  }
  // The same choice of world as in Expect, so both kinds of check read the same state.
  GameWorld world(game, promptTextures_);
  expectations_.CompareSessionState(world, argument, frame);
}

// --- the pad bot ---------------------------------------------------------------------

void PadScriptDevices::SwitchPadBot(int pad, std::uint64_t frame) {
  // This has to go out while botPad_ still names the old pad; once it is -1, SendBotOutput returns
  // without writing.
  if (botPad_ >= 0 && pad < 0) SendBotOutput({});  // sticks centred, cross and R3 up
  botPad_ = pad < 0 ? -1 : pad;
  // The next output is then written in full, since sent_ says nothing about the state of the new
  // pad.
  outputSent_ = false;
  LogInfo("input script frame {}: pad bot {}", frame, pad >= 0 ? fmt::format("drives virtual pad {}", pad) : "off");
}

void PadScriptDevices::SendBotOutput(const InputScript::BotOutput& out) {
  if (botPad_ < 0 || pads_ == nullptr) return;
  const bool all = !outputSent_;
  // Each stick is sent as a pair: a change in leftX alone writes both lx and ly, while an
  // unchanged stick writes nothing.
  if (all || out.leftX != sent_.leftX || out.leftY != sent_.leftY) {
    pads_->SetAxis(botPad_, "lx", out.leftX);
    pads_->SetAxis(botPad_, "ly", -out.leftY);  // the pad's y grows downwards
  }
  if (all || out.rightX != sent_.rightX || out.rightY != sent_.rightY) {
    pads_->SetAxis(botPad_, "rx", out.rightX);
    pads_->SetAxis(botPad_, "ry", out.rightY);
  }
  if (all || out.action != sent_.action) pads_->SetButton(botPad_, "cross", out.action);
  if (all || out.zoom != sent_.zoom) pads_->SetButton(botPad_, "r3", out.zoom);
  sent_ = out;
  outputSent_ = true;
}

// Runs steps from the front of the queue until one has to wait, so several instant steps can
// finish in one frame. The output is sent on every call, even with an empty queue, which is what
// centres the sticks after a step ends.
void PadScriptDevices::RunPadBot(InputScript& script, std::uint64_t frame, Game& game, InputState& input) {
  // The kinds the bot runs just as the script's own runner does (the street
  // walk and its night are choices, as the browser's are, not pad input; a
  // night's acts are the test's own switches, which no pad reaches; a fixed
  // camera only frames the picture and moves no one; the UI's ops are the
  // menus' own taps and the game's options, which move no one either).
  static const char* const kShared[] = {
      "trace", "wait",  "free",  "smenu", "spaused", "sfocus", "stap",     "sbutton",      "saxis",
      "stouch", "sgyro", "sexpect", "ssound", "nerith", "browse_loop", "browse_night", "browsed", "fade",
      "at",    "archive", "archived", "archiveshown", "step", "demo", "dframe", "floor", "nightwait", "quit",
      "shot",  "anchor", "voice", "freeze", "street", "survival", "act", "third", "camera", "ui"};
  // Starts out neutral on each call: a stick stays deflected only while something sets it again
  // every frame.
  InputScript::BotOutput out;
  bool steered = false;
  while (!script.queue.empty()) {
    // A reference into the queue, not to be used after pop_front.
    InputScript::Step& step = script.queue.front();
    script.ResolveStepFrame(game, step);
    std::string kind = step.kind;
    if (kind == "goto_nerith") {
      const std::optional<ScriptGameHooks::Nerith> nerith = script.Hooks().FindNerith();
      if (!nerith) {
        LogWarn("input script: gnerith: Nerith is not there");
        script.queue.pop_front();
        continue;
      }
      // The step is rewritten as a plain goto to where Nerith stands now. Later frames see only
      // that goto, so the bot heads for this spot and does not follow her if she moves.
      step.kind = kind = "goto";
      step.x = nerith->position.x;
      step.y = nerith->position.y;
      step.z = nerith->position.z;
    }
    bool waiting = false;
    bool endsFrame = false;
    if (kind == "goto") {
      // True means the walk is still going on; the step stays at the front and is asked again next
      // frame.
      waiting = steered = script.PadGoto(frame, game, step, out);
    } else if (kind == "face" || kind == "fent" || kind == "fdir" || kind == "face_nerith") {
      waiting = steered = script.PadFace(game, step, out);
    } else if (kind == "stick" || kind == "rstick") {
      // A count of 3 holds the stick for three calls. The fourth call finds the step used up, pops
      // it and goes on to the next step in that same frame.
      if (step.calls < step.count) {
        ++step.calls;
        (kind == "stick" ? out.leftX : out.rightX) = step.extra[0];
        (kind == "stick" ? out.leftY : out.rightY) = step.extra[1];
        waiting = steered = true;
      }
    } else if (kind == "steps") {
      // The first call keeps the footstep total as text in the step itself, so the count survives
      // from frame to frame. Starting at 120 with a count of 4, the step ends once the total is
      // 124.
      if (!step.started) step.text = std::to_string(game.footstepsSounded);
      step.started = true;
      const std::uint64_t start = std::strtoull(step.text.c_str(), nullptr, 10);
      // A negative count is raised to 0 before the cast, which would otherwise turn it into a huge
      // number that is never reached.
      if (game.footstepsSounded - start >= static_cast<std::uint64_t>(std::max(step.count, 0))) {
        LogInfo("input script: pad walked {} footsteps", step.count);
      } else {
        out.leftX = 0.0f;
        out.leftY = 1.0f;
        waiting = steered = true;
      }
    } else if (kind == "action") {
      // The button is held for this call and the next two. The step itself is done at once, but
      // the steps after it wait for the next call.
      actionFrames_ = 3;
      endsFrame = true;
    } else if (kind == "zoom") {
      // The zoom button keeps this state over later steps until another zoom step changes it.
      zoom_ = step.count != 0;
    } else if (kind == "log") {
      const PlayerController* p = game.player.get();
      const glm::vec3 feet = p != nullptr ? p->body.position : glm::vec3(0.0f);
      LogInfo("input script pad frame {}: step {} floor {} loop {} feet ({:.2f} {:.2f} {:.2f}) yaw {:.1f} pitch {:.1f} "
              "footsteps {}",
              frame, game.steps ? game.steps->currentStep : -1,
              game.floors ? game.floors->CurrentFloorName() : std::string(), game.floors ? game.floors->loop : 0,
              feet.x, feet.y, feet.z, p != nullptr ? p->viewYaw * kDegrees : 0.0f,
              p != nullptr ? p->viewPitch * kDegrees : 0.0f, game.footstepsSounded);
      Camera camera;
      game.CurrentCamera(camera);
      const glm::vec3 f = camera.Forward();
      LogInfo("input script camera: pos ({:.4f} {:.4f} {:.4f}) fwd ({:.4f} {:.4f} {:.4f})", camera.position.x,
              camera.position.y, camera.position.z, f.x, f.y, f.z);
    } else if (std::find(std::begin(kShared), std::end(kShared), kind) != std::end(kShared)) {
      bool endsRun = false, removed = false;
      // RunStep returns true when the step is done, so the result is turned round here.
      waiting = !script.RunStep(step, frame, game, input, endsRun, removed);
      // The step has already left the queue, and another pop_front would drop the one after it.
      if (removed) continue;
    } else {
      // An unlisted kind is logged and dropped, so it does not block the steps behind it.
      LogWarn("input script: pad bot skips {}, would bypass the pad", kind);
    }
    if (waiting) break;
    script.queue.pop_front();
    if (endsFrame) break;
  }
  // The script's own movement fills the left stick only when no step has steered in this call.
  if (!steered && (script.scriptMove.x != 0.0f || script.scriptMove.y != 0.0f)) {
    out.leftX = script.scriptMove.x;
    out.leftY = script.scriptMove.y;
  }
  if (actionFrames_ > 0) {
    out.action = true;
    --actionFrames_;
  }
  out.zoom = zoom_;
  SendBotOutput(out);
}

}  // namespace hv::game

/*
 * Turns keyboard, mouse, pad and script input into one InputState per sample. HandleEvent gathers
 * what happens between samples in latches (keys and buttons gone down, mouse travel, wheel), so
 * that a tap shorter than a frame is not lost; Sample joins them with the polled state, works out
 * the new presses against the previous sample and clears the latches at its end. Script devices go
 * through the same HandleEvent. An armed key capture takes key presses away from the game, and the
 * pad used last gets the rumble and is preferred for the gyro.
 */
#include "input/pads/gamepad_manager.h"

#include "input/pads/capture_hot_key.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/log.h"
#include "input/bindings/bindings.h"
#include "input/pads/rumble.h"
#include "platform/sdl_keyboard.h"

namespace hv {
namespace {

constexpr int kScancodeF5 = 62;
constexpr int kScancodeF9 = 66;
constexpr int kScancodeEscape = 41;
constexpr int kScancodeX = 27;
constexpr int kScancodeReturn = 40;
constexpr std::uint16_t kModAlt = 0x0100 | 0x0200;  // either Alt key
// Left Ctrl, Shift, Alt and GUI, then the right ones.
constexpr int kScancodeFirstModifier = 224, kScancodeLastModifier = 231;
// About half of a trigger's 0 to 32767 range; Sample asks it of both triggers at once for
// triggers_pressed.
constexpr int kTriggerBoth = 16384;
// About a third of the range, against a sixth for kTriggerOff. A trigger resting at 8000 therefore
// stays on when it was on and stays off when it was off, instead of flickering around one limit.
constexpr int kTriggerOn = 10922;
constexpr int kTriggerOff = 5461;
// Just over half of an axis's travel, so that a slightly drifting stick does not take the prompts
// from the keyboard.
constexpr int kAxisPrompt = 16385;
// The touchpad's left and right halves, by a finger's x in [0, 1].
constexpr float kTouchSelectBelow = 0.4f;
// A finger from 0.4 to 0.6 lies in neither half, so a press in the middle of the touchpad gives no
// button.
constexpr float kTouchStartAbove = 0.6f;
// Mouse travel in pixels (|x| + |y|) that gives the prompts to the keyboard.
constexpr float kMouseTravelPrompts = 12.0f;

// A trigger's hysteresis: on above kTriggerOn, off again at kTriggerOff or
// below.
bool TriggerOn(bool wasOn, int value) { return wasOn ? value > kTriggerOff : value > kTriggerOn; }

float Length(const std::array<float, 2>& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1]); }

// The SDL button that carries the letter X on this pad: Cross on a
// PlayStation pad (no letters), else the face labelled X, else Square.
int XButtonOf(const PromptFamily& prompts) {
  // The faces of family 1 are all zero, so without this test the search below would find no X and
  // end at Square.
  if (prompts.family == 1) return sdl::kButtonSouth;
  // With the faces B, A, Y, X of family 3 the match is at index 3, the north button; with A, B, X,
  // Y it is at index 2, the west one.
  for (int face = 0; face < 4; ++face) {
    if (prompts.faces[face] == 'X') return face;  // south, east, west, north are SDL's buttons 0..3
  }
  return sdl::kButtonWest;
}

// Translates raw pad bits to survival bits. One raw bit can set several: Left gives kPick1 and
// kSwapBack together, and Right gives kPick3 and kSwap. Sample calls it for the held word and
// again for the buttons with a down event.
std::uint32_t SurvivalOfPad(std::uint32_t raw) {
  using namespace survival_button;
  struct Pair {
    std::uint32_t raw, bits;
  };
  static constexpr Pair kMap[] = {
      {raw_button::kR2, kFire},         {raw_button::kL2, kAim},     {raw_button::kSquare, kReload},
      {raw_button::kL3, kSprint},       {raw_button::kTriangle, kSwap}, {raw_button::kR1, kMelee},
      {raw_button::kL1, kFlare},        {raw_button::kCross, kUse},  {raw_button::kSelect, kInfo},
      {raw_button::kUp, kPick2},        {raw_button::kLeft, kPick1 | kSwapBack},
      {raw_button::kRight, kPick3 | kSwap},
  };
  std::uint32_t bits = 0;
  for (const Pair& p : kMap) {
    if (raw & p.raw) bits |= p.bits;
  }
  return bits;
}

}  // namespace

// Compares the arrow action's first key with each entry of the walk, zoom, act and survival
// actions listed, so second bindings count too. With walk forward on the Up key, for example, the
// answer for kUp is true, and Sample keeps that arrow from also being a direction button.
bool ArrowKeyTaken(std::uint8_t arrowAction) {
  const auto arrow = FindBinding(arrowAction, true);
  if (!arrow) return false;
  for (const std::uint8_t id : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{3}, action::kZoom,
                                action::kAct, std::uint8_t{35}, std::uint8_t{36}, std::uint8_t{37}, std::uint8_t{38},
                                std::uint8_t{39}, std::uint8_t{40}, std::uint8_t{41}, action::kSurvivalInfo}) {
    for (const Binding& b : Bindings()) {
      if (b.action == id && b.scancode == arrow->scancode) return true;
    }
  }
  return false;
}

// Buttons without a bit of their own give 0. The Back button and the touchpad are among them:
// HandleEvent latches Back in backButton_, and TouchpadHalves decides what a touchpad press means.
std::uint32_t PadButtonBit(int button) {
  switch (button) {
    case sdl::kButtonSouth: return raw_button::kCross;
    case sdl::kButtonEast: return raw_button::kCircle;
    case sdl::kButtonWest: return raw_button::kSquare;
    case sdl::kButtonNorth: return raw_button::kTriangle;
    case sdl::kButtonStart: return raw_button::kStart;
    case sdl::kButtonLeftStick: return raw_button::kL3;
    case sdl::kButtonRightStick: return raw_button::kR3;
    case sdl::kButtonLeftShoulder: return raw_button::kL1;
    case sdl::kButtonRightShoulder: return raw_button::kR1;
    case sdl::kButtonDpadUp: return raw_button::kUp;
    case sdl::kButtonDpadDown: return raw_button::kDown;
    case sdl::kButtonDpadLeft: return raw_button::kLeft;
    case sdl::kButtonDpadRight: return raw_button::kRight;
    default: return 0;
  }
}

bool IsSteamFamilyPad(std::uint16_t vendor, std::uint16_t product) {
  if (vendor == 0x28DE) {
    switch (product) {
      case 0x1101: case 0x1102: case 0x1105: case 0x1106: case 0x1142: case 0x11FF:
      case 0x1201: case 0x1202: case 0x1205:
        return true;
      default:
        // Both ends of the range belong to it.
        return product >= 0x1302 && product <= 0x1305;
    }
  }
  return vendor == 0x0F0D && (product == 0x0196 || product == 0x01AB);
}

// The faces are in SDL's button order: south, east, west, north. XButtonOf uses the index as a
// button number, so the order must stay.
PromptFamily PadPromptLabels(sdl::GamepadType type, std::uint16_t vendor, std::uint16_t product) {
  using T = sdl::GamepadType;
  // The ids are asked before SDL's type, so a pad of this family keeps its own prompts whatever
  // type SDL reports for it.
  if (IsSteamFamilyPad(vendor, product)) return {4, {'A', 'B', 'X', 'Y'}};
  switch (type) {
    case T::kPs3: case T::kPs4: case T::kPs5:
      return {1, {}};
    case T::kSwitchPro: case T::kJoyconLeft: case T::kJoyconRight: case T::kJoyconPair:
      return {3, {'B', 'A', 'Y', 'X'}};
    // An unknown type lands here too, so each opened pad has a family other than 0, the value that
    // means keyboard.
    default:
      return {2, {'A', 'B', 'X', 'Y'}};
  }
}

const char* PromptFamilyName(int family) {
  switch (family) {
    case 1: return "PlayStation";
    case 2: return "Xbox";
    case 3: return "Nintendo";
    case 4: return "Steam";
    default: return "keyboard";
  }
}

const char* ConnectionText(sdl::Connection connection) {
  switch (connection) {
    case sdl::Connection::kUnknown: return "connection unknown";
    case sdl::Connection::kWired: return "wired";
    case sdl::Connection::kWireless: return "wireless";
    default: return "connection invalid";
  }
}

// A negative percentage means that none is known and is left out: 80 on battery reads "battery
// 80%", -1 reads "battery".
std::string PowerText(sdl::PowerState state, int percent) {
  const char* text = "unknown";
  switch (state) {
    case sdl::PowerState::kOnBattery: text = "battery"; break;
    case sdl::PowerState::kNoBattery: text = "no battery"; break;
    case sdl::PowerState::kCharging: text = "charging"; break;
    case sdl::PowerState::kCharged: text = "charged"; break;
    default: break;
  }
  return percent >= 0 ? fmt::format("{} {}%", text, percent) : std::string(text);
}

// An empty type text is logged as "unknown", so the line has no gap where the type belongs.
std::string DescribePad(sdl::JoystickId id, const sdl::PadProperties& p) {
  const char* type = sdl::GamepadTypeText(p.type);
  std::string line = fmt::format(
      "{} '{}' type {}, {}, VID {:04X} PID {:04X}, path {}, serial '{}', player {}, rumble {}{}, touchpads {}, power {}{}",
      id, p.name, *type ? type : "unknown", ConnectionText(p.connection), p.vendor, p.product, p.path, p.serial,
      p.playerIndex, p.rumble ? "yes" : "no", p.triggerRumble ? " (trigger motors too)" : "", p.touchpads,
      PowerText(p.power, p.powerPercent), p.isVirtual ? ", virtual" : "");
  if (p.gyro) line += ", gyro";
  return line;
}

// ---------------------------------------------------------------- pads

GamepadManager::Pad* GamepadManager::Find(sdl::JoystickId id) {
  // The pointer returned is good only as long as the pad's entry stays in pads_; RemovePad erases
  // it.
  for (Pad& p : pads_) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

// The pad with the highest use counter. The comparison is strict, so among equal counters the
// earliest entry wins, and the result is null only without pads.
GamepadManager::Pad* GamepadManager::Target() {
  Pad* best = nullptr;
  for (Pad& p : pads_) {
    if (best == nullptr || p.lastUsed > best->lastUsed) best = &p;
  }
  return best;
}

// The same choice as Target, but as a handle that callers can keep by value; 0 when no pad is
// open.
PadHandle GamepadManager::MostRecentPad() const {
  const Pad* best = nullptr;
  for (const Pad& p : pads_) {
    if (best == nullptr || p.lastUsed > best->lastUsed) best = &p;
  }
  return best ? best->handle : 0;
}

void GamepadManager::OpenConnected() {
  for (sdl::JoystickId id : layer_.Gamepads()) OpenPad(id);
  if (pads_.empty()) {
    LogInfo("input: no gamepad connected");
  } else {
    // The first pad that opened gives the prompts before any device has been used.
    SetPromptSource(pads_.front().prompts, pads_.front().id);
  }
}

void GamepadManager::OpenPad(sdl::JoystickId id) {
  // A pad opened at start may be announced again by an added event; a second entry for the same id
  // would be sampled twice.
  if (Find(id) != nullptr) return;
  std::string error;
  const PadHandle handle = layer_.Open(id, error);
  // No entry is made on failure, so Find stays null for this id and its later events are dropped.
  if (handle == 0) {
    LogWarn("input: cannot open gamepad {}: {}", id, error);
    return;
  }
  const sdl::PadProperties props = layer_.Properties(handle);
  Pad pad;
  pad.handle = handle;
  pad.id = id;
  pad.name = props.name;
  pad.prompts = PadPromptLabels(props.type, props.vendor, props.product);
  pad.triggerRumble = props.triggerRumble;
  pad.hasGyro = props.gyro;
  pad.guid = props.guid;
  pads_.push_back(pad);
  LogInfo("input: gamepad opened: {} ({} connected)", DescribePad(id, props), pads_.size());
}

// The order matters: the motors are stopped while the handle is open, the handle is closed while
// the entry still holds it, and the entry is erased before Target looks for a successor, which
// could otherwise be the pad just removed.
void GamepadManager::RemovePad(sdl::JoystickId id) {
  const auto it = std::find_if(pads_.begin(), pads_.end(), [id](const Pad& p) { return p.id == id; });
  if (it == pads_.end()) return;
  LogInfo("input: gamepad {} removed ('{}'), {} left", id, it->name, pads_.size() - 1);
  const bool rumblePad = id == rumblePad_;
  // StopMotors decides by the sent levels, so it has to run before they are set to zero below.
  if (rumblePad) StopMotors(*it);
  layer_.Close(it->handle);
  if (id == gyroPad_) {
    gyroPad_ = 0;
    gyro_.Reset();
  }
  pads_.erase(it);
  if (rumblePad) {
    rumblePad_ = 0;
    sentLow_ = sentHigh_ = 0;
    sentTriggers_ = 0;
    motorSent_ = triggerSent_ = false;
  }
  // Only when this pad gave the prompts. With the keyboard in use promptPad_ is 0 and the prompts
  // stay as they are.
  if (promptPad_ == id) {
    if (Pad* next = Target()) {
      SetPromptSource(next->prompts, next->id);
    } else {
      SetPromptSource(hv::PromptFamily{}, 0);
    }
  }
}

void GamepadManager::Close() {
  // The motors are stopped while the handles are still open.
  if (Pad* pad = Find(rumblePad_)) StopMotors(*pad);
  for (Pad& p : pads_) layer_.Close(p.handle);
  pads_.clear();
  rumblePad_ = 0;
  sentLow_ = sentHigh_ = 0;
  sentTriggers_ = 0;
  motorSent_ = triggerSent_ = false;
}

// ---------------------------------------------------------------- events

void GamepadManager::HandleEvent(const sdl::InputEvent& e) {
  using Kind = sdl::InputEvent::Kind;
  switch (e.kind) {
    case Kind::kKeyDown:
      // An auto-repeat is no new press; KeyHeld covers a key that stays down.
      if (e.repeat) break;
      // Alt+Return is the window's own switch between a window and full
      // screen: no confirm, no act, and no key to bind.
      if (e.scancode == kScancodeReturn) {
        // Set anew by each press of Return, so Return without Alt clears it. While it is set,
        // ActionHeld ignores bindings on Return; Sample clears it at the release.
        altReturnHeld_ = (e.mod & kModAlt) != 0;
        if (altReturnHeld_) {
          // The Alt of this combination may be waiting as a pending modifier; left there, its
          // release would be captured as the new binding.
          pendingModifier_ = 0;
          break;
        }
      }
      // While a capture is armed, key presses end in this branch and never reach keyWentDown_, so
      // the key being bound does not also pause, confirm or go back.
      if (keyCapture.armed != 0) {
        if (keyCapture.captured == 0) {
          // A keyboard sends a modifier's key-down before the key it goes
          // with: it waits for its release (TakePendingModifier).
          if (e.scancode >= kScancodeFirstModifier && e.scancode <= kScancodeLastModifier) {
            pendingModifier_ = e.scancode;
            // ScriptKey sets this bit before it calls HandleEvent, so the bit tells whose release
            // TakePendingModifier has to wait for: the script's or the real keyboard's.
            pendingFromScript_ = scriptKeyWentDown_[static_cast<std::size_t>(e.scancode)];
            break;
          }
          // A second key beats the waiting modifier: Left Ctrl (224) followed by F5 (62) captures
          // 62, while Left Ctrl pressed and released alone captures 224.
          pendingModifier_ = 0;
          keyCapture.captured = 1;
          // Escape cancels the capture and so cannot be captured as a key itself.
          if (e.scancode == kScancodeEscape) {
            keyCapture.cancelled = 1;
          } else {
            keyCapture.scancode = static_cast<std::uint16_t>(e.scancode);
            keyCapture.mouseButton = 0;
          }
        }
        break;
      }
      deviceUsed_ = true;
      lastWasPad_ = false;
      // Remembers the press until the next sample, so that KeyHeld sees a key pressed and released
      // between two samples. The range keeps the index inside the set.
      if (e.scancode > 0 && e.scancode < 512) keyWentDown_.set(static_cast<std::size_t>(e.scancode));
      if (e.scancode == kScancodeF9) f9_ = true;
      if (e.scancode == kScancodeF5) f5_ = true;
      SetPromptSource(hv::PromptFamily{}, 0);
      // Pause, confirm and back are found at the sample, which knows whether
      // the keyboard is the game's (ActionKeyWentDown). The panel toggle is
      // kept here: F10 also closes the settings window, which holds the
      // keyboard.
      for (const Binding& b : Bindings()) {
        // Unbound entries have scancode 0 and must not match an event that carries none.
        if (b.scancode == e.scancode && b.scancode != 0 && b.action == action::kPanel) panelToggle_ = true;
      }
      break;
    case Kind::kMouseButtonDown:
      // A binding can name only buttons 1 to 5. Higher buttons are not captured and go on as
      // ordinary presses.
      if (keyCapture.armed != 0 && e.button >= 1 && e.button <= 5) {
        if (keyCapture.captured == 0) {
          pendingModifier_ = 0;
          keyCapture.captured = 1;
          keyCapture.scancode = 0;
          keyCapture.mouseButton = static_cast<std::uint8_t>(e.button);
        }
        break;
      }
      deviceUsed_ = true;
      lastWasPad_ = false;
      SetPromptSource(hv::PromptFamily{}, 0);
      // Button n is bit n - 1, so button 3 is 0x4, the same layout as the polled mouse word that
      // Sample joins with it.
      if (e.button >= 1 && e.button <= 32) mouseWentDown_ |= 1u << (e.button - 1);
      if (e.button == 1) leftClick_ = true;
      if (e.button == 3) rightClick_ = true;
      break;
    case Kind::kMouseMotion:
      motion_[0] += e.x;
      motion_[1] += e.y;
      // Adds up absolute movement, unlike motion_: 8 pixels right and 8 back leave a motion of 0
      // but a travel of 16, enough for the prompts to change.
      travel_ += std::fabs(e.x) + std::fabs(e.y);
      break;
    case Kind::kMouseWheel:
      wheel_ += e.flipped ? -e.y : e.y;
      break;
    case Kind::kPadAxis:
      if (Pad* pad = Find(e.pad)) {
        if (e.value >= kAxisPrompt || e.value <= -kAxisPrompt) SetPromptSource(pad->prompts, pad->id);
        if (e.axis == sdl::kAxisLeftTrigger || e.axis == sdl::kAxisRightTrigger) {
          const bool left = e.axis == sdl::kAxisLeftTrigger;
          // The events keep a hysteresis state apart from the polled l2 and r2. A pull and release
          // between two samples is never seen by polling but is recorded here.
          bool& on = left ? pad->l2Event : pad->r2Event;
          const bool was = on;
          on = TriggerOn(on, e.value);
          if (on && !was) pad->recorded |= left ? raw_button::kL2 : raw_button::kR2;
        }
      }
      break;
    case Kind::kPadButtonDown:
      if (Pad* pad = Find(e.pad)) {
        deviceUsed_ = true;
        lastWasPad_ = true;
        // The counter grows with each use, so the highest value marks the latest pad without any
        // clock.
        pad->lastUsed = ++useCounter_;
        SetPromptSource(pad->prompts, pad->id);
        pad->recorded |= PadButtonBit(e.button);
        // Back has no raw bit; Sample reads backButton_ and reports it where it reports Select.
        if (e.button == sdl::kButtonBack) panelToggle_ = backButton_ = true;
        // The halves are read now, while the finger is still on the pad; by the next sample it may
        // have been lifted.
        if (e.button == sdl::kButtonTouchpad) pad->recorded |= TouchpadHalves(*pad);
      }
      break;
    case Kind::kPadAdded:
      OpenPad(e.pad);
      // Looked up again because OpenPad may have failed; the prompts then stay with the device
      // they had.
      if (Pad* pad = Find(e.pad)) SetPromptSource(pad->prompts, pad->id);
      break;
    case Kind::kPadRemoved:
      RemovePad(e.pad);
      break;
    case Kind::kPadGyro:
      HandleGyro(e);
      break;
    case Kind::kFocusLost:
      // Alt+Tab away: the keyboard's reset at the focus loss is no release.
      pendingModifier_ = 0;
      break;
    case Kind::kNone:
      break;
  }
}

// Ends the wait of a modifier pressed during a capture: once it is up again with no other key
// pressed, it becomes the captured key. Sample calls this before it reads any binding.
void GamepadManager::TakePendingModifier(bool keyboard) {
  if (pendingModifier_ == 0) return;
  if (keyCapture.armed == 0 || keyCapture.captured != 0) {
    pendingModifier_ = 0;
    return;
  }
  const auto k = static_cast<std::size_t>(pendingModifier_);
  if (pendingFromScript_) {
    // The went-down bit lasts until the end of the sample, so a script key pressed and released
    // before one sample is captured at the next.
    if (scriptKeys_[k] || scriptKeyWentDown_[k]) return;
  } else if (!keyboard) {
    // The keyboard is not the game's (an idle frame, a developer window):
    // its release cannot be told from a lost key.
    pendingModifier_ = 0;
    return;
  } else if (sdl::KeyDown(pendingModifier_)) {
    return;
  }
  keyCapture.captured = 1;
  keyCapture.scancode = static_cast<std::uint16_t>(pendingModifier_);
  keyCapture.mouseButton = 0;
  pendingModifier_ = 0;
}

// Closes a finished capture. The captured key or button is kept as lastKey or lastMouseButton,
// which Sample and ActionHeld ignore until it is released; otherwise the key just bound would
// trigger its new action at once. After a cancel the same holds for Escape, so it does not also
// act through a binding that reads it as held.
void GamepadManager::TakeKeyCapture() {
  if (keyCapture.captured == 0) return;
  if (keyCapture.cancelled != 0) {
    keyCapture.lastKey = kScancodeEscape;
    keyCapture.lastMouseButton = 0;
  } else {
    keyCapture.lastKey = keyCapture.scancode;
    keyCapture.lastMouseButton = keyCapture.mouseButton;
  }
  keyCapture.armed = 0;
  keyCapture.captured = 0;
}

// ---------------------------------------------------------------- prompts

void GamepadManager::SetPromptSource(const hv::PromptFamily& record, sdl::JoystickId pad) {
  if (record.family != 0) travel_ = 0.0f;  // the mouse travel counts from the pad's last use
  if (record == prompts_) {
    promptPad_ = pad;  // only the pad differs (or nothing): no line
    return;
  }
  prompts_ = record;
  promptPad_ = pad;
  const Pad* open = pad != 0 ? Find(pad) : nullptr;
  LogInfo("input: button prompts follow {}{}", PromptFamilyName(record.family),
          open != nullptr && !open->name.empty() ? fmt::format(" ('{}')", open->name) : std::string());
}

hv::PromptFamily GamepadManager::PromptFamily() const {
  // A chosen style replaces only a pad's prompts. With the keyboard in use the family stays 0,
  // whatever the style.
  if (promptStyle == 0 || prompts_.family == 0) return prompts_;
  switch (promptStyle) {
    case 1: return {1, {}};
    case 3: return {3, {'B', 'A', 'Y', 'X'}};
    case 4: return {4, {'A', 'B', 'X', 'Y'}};
    default: return {2, {'A', 'B', 'X', 'Y'}};
  }
}

// ---------------------------------------------------------------- rumble

void GamepadManager::SetRumble(std::uint8_t low, std::uint8_t high) {
  wantLow_ = vibration ? low : 0;
  wantHigh_ = vibration ? high : 0;
  // Drops the trigger levels of an earlier call as well, so that they do not come back by
  // themselves when the settings are switched on again.
  if (!(vibration && extendedRumble)) wantLeft_ = wantRight_ = 0;
  ApplyRumble();
}

void GamepadManager::SetTriggerRumble(std::uint8_t left, std::uint8_t right) {
  const bool on = vibration && extendedRumble;
  wantLeft_ = on ? left : 0;
  wantRight_ = on ? right : 0;
  ApplyRumble();
}

// The sent levels describe rumblePad_, so only that pad may be passed. They are not cleared here;
// that is left to the callers.
void GamepadManager::StopMotors(Pad& pad) {
  if (sentLow_ != 0 || sentHigh_ != 0) layer_.Rumble(pad.handle, 0, 0, 0);
  if (sentTriggers_ != 0) layer_.RumbleTriggers(pad.handle, 0, 0, 0);
}

void GamepadManager::ApplyRumble() {
  Pad* target = Target();
  const sdl::JoystickId targetId = target ? target->id : 0;
  // The pad in use has changed: the old one is silenced if it is still open, and the sent state is
  // cleared so that the new pad gets the wanted levels at once.
  if (targetId != rumblePad_) {
    if (Pad* previous = Find(rumblePad_)) StopMotors(*previous);
    sentLow_ = sentHigh_ = 0;
    sentTriggers_ = 0;
    motorSent_ = triggerSent_ = false;
    rumblePad_ = targetId;
  }
  if (target == nullptr) return;
  const std::uint64_t now = layer_.NowMs();

  if (wantLow_ != 0 || wantHigh_ != 0) {
    if (loggedPad_ != target->id) {
      LogInfo("input: vibration on gamepad {} ('{}')", target->id, target->name);
      loggedPad_ = target->id;
    }
    // An order lasts 1000 ms, so unchanged levels are sent again after 400 ms, well before the
    // motors run out. If the calls stop coming, the motors fall silent without a stop order.
    if (!motorSent_ || wantLow_ != sentLow_ || wantHigh_ != sentHigh_ || now - motorSentMs_ >= 400) {
      // The factor 257 spreads 0..255 over the full 16 bits: 255 becomes 65535 and 128 becomes
      // 32896.
      layer_.Rumble(target->handle, static_cast<std::uint16_t>(wantLow_ * 257), static_cast<std::uint16_t>(wantHigh_ * 257),
                    1000);
      sentLow_ = wantLow_;
      sentHigh_ = wantHigh_;
      motorSentMs_ = now;
      motorSent_ = true;
    }
  } else if (sentLow_ != 0 || sentHigh_ != 0) {
    // The stop is sent once; with the sent levels at 0, later samples at rest send nothing.
    layer_.Rumble(target->handle, 0, 0, 0);
    sentLow_ = sentHigh_ = 0;
    motorSentMs_ = now;
  }

  const std::uint32_t value =
      TriggerRumbleValue(wantLeft_, wantRight_, vibration, extendedRumble, target->triggerRumble);
  // The same 400 ms refresh as for the main motors, but only while a level is set; a change to 0
  // is sent once with duration 0.
  if (value != sentTriggers_ || (value != 0 && now - triggerSentMs_ > 399)) {
    // The low half is the left trigger and the high half the right: 0x80804040 gives 0x4040 left
    // and 0x8080 right.
    layer_.RumbleTriggers(target->handle, static_cast<std::uint16_t>(value & 0xFFFF),
                          static_cast<std::uint16_t>(value >> 16), value != 0 ? 1000 : 0);
    sentTriggers_ = value;
    triggerSentMs_ = now;
    triggerSent_ = true;
  }
}

// ---------------------------------------------------------------- gyro

bool GamepadManager::AnyPadHasGyro() const {
  return std::any_of(pads_.begin(), pads_.end(), [](const Pad& p) { return p.gyroSensing; });
}

// Hands out each calibration result once. On false the caller's two values are left untouched.
bool GamepadManager::TakeGyroCalibration(std::string& guid, std::array<float, 3>& offset) {
  if (!calibrationNew_) return false;
  calibrationNew_ = false;
  guid = calibrationGuid_;
  offset = calibration_;
  return true;
}

void GamepadManager::UpdateGyroSensors() {
  for (Pad& pad : pads_) {
    const bool want = gyroMode != 0 && pad.hasGyro;
    // gyroOn holds the last state asked for and gyroSensing whether the sensor really runs, so
    // after a failure this test holds back another try until the wish changes.
    if (pad.gyroOn == want) continue;
    std::string error;
    if (layer_.SetGyro(pad.handle, want, error)) {
      // Forgets the last sensor time, so the first reading after the switch does not count the
      // pause as an interval.
      pad.lastGyroNs = 0;
      pad.gyroSensing = want;
      LogInfo("input: gyro {} on gamepad {}", want ? "enabled" : "disabled", pad.id);
    } else {
      LogWarn("input: gyro of gamepad {} could not be switched {}: {}", pad.id, want ? "on" : "off", error);
      pad.gyroSensing = false;
    }
    pad.gyroOn = want;  // a failed switch is not retried
  }
  if (gyroMode != 0) {
    const bool anySensor = std::any_of(pads_.begin(), pads_.end(), [](const Pad& p) { return p.hasGyro; });
    // Logged once for each time the gyro is switched on, not at every sample; switching it off
    // arms the message again.
    if (!pads_.empty() && !anySensor && !noGyroLogged_) {
      LogInfo("input: gyro is on but no connected gamepad has a motion sensor");
      noGyroLogged_ = true;
    }
    return;
  }
  noGyroLogged_ = false;
  // A calibration left running (its pad sent nothing) ends with the gyro.
  if (gyroPad_ != 0 || gyroFed_ || gyro_.state() == GyroCalibrator::kCalibrating) {
    gyro_.Clear(GyroCalibrator::kDefaultTightening);
    gyroPad_ = 0;
    gyroFed_ = false;
  }
}

void GamepadManager::HandleGyro(const sdl::InputEvent& e) {
  if (gyroMode == 0) return;
  Pad* pad = Find(e.pad);
  if (pad == nullptr) return;
  // One pad feeds the calibrator: the pad in use (the one rumble and prompts
  // follow) when it has a sensor, else the first that reported. There is a
  // pad in use: `pad` is one of the pads.
  const Pad* target = Target();
  // A pad other than the one in use is heard only when the pad in use has no running sensor and no
  // other pad feeds already. Pads are thus not mixed: with a sensorless pad in use, the first of
  // two others to report keeps the role.
  if (target != pad && (target->gyroSensing || (gyroPad_ != 0 && gyroPad_ != pad->id))) return;
  if (gyroPad_ != pad->id) {
    // A pad of its own: what the calibrator learned of the other one's drift
    // and motion does not carry over.
    if (gyroPad_ != 0) {
      gyro_.Reset();
      // This pad may have reported long ago, before the other one took over; its old time must not
      // form an interval.
      pad->lastGyroNs = 0;
    }
    gyroPad_ = pad->id;
    const auto bias = gyroBias.find(pad->guid);
    // A stored bias belongs to a GUID, so a pad calibrated earlier starts with its offset and an
    // unknown one starts without any.
    if (bias != gyroBias.end()) {
      gyro_.SetBias(bias->second);
    } else {
      gyro_.ClearBias();
    }
  }
  // Degrees to radians: 3 becomes about 0.052. A negative or non-finite setting counts as 0.
  const float threshold = gyroTightening * 3.14159265f / 180.0f;
  gyro_.SetTighteningThreshold(std::isfinite(threshold) && threshold > 0.0f ? threshold : 0.0f);
  // A driver that gives no sensor time: the event's arrival on this clock.
  const std::uint64_t ns = e.sensorTimeNs != 0 ? e.sensorTimeNs : layer_.NowMs() * 1'000'000;
  double dt = 0.0;
  // Equal or backward times leave dt at 0, which also keeps the unsigned subtraction from
  // wrapping.
  if (pad->lastGyroNs != 0 && ns > pad->lastGyroNs) {
    dt = static_cast<double>(ns - pad->lastGyroNs) / 1e9;
  }
  pad->lastGyroNs = ns;
  // Readings 4 ms apart are fed; a gap of 200 ms is dropped, since one rate held over so long
  // would turn the view by a jump. The time was already stored above, so the next reading
  // continues normally.
  if (dt > 0.0 && dt <= 0.05) {
    gyro_.Feed(e.gyro, static_cast<float>(dt), std::clamp(gyroSensitivity, 0.25f, 4.0f));
    gyroFed_ = true;
  }
  std::array<float, 3> result{};
  if (gyro_.TakeResult(result)) {
    // Kept with the GUID until TakeGyroCalibration fetches it; a newer result replaces one not yet
    // fetched.
    calibrationNew_ = true;
    calibrationGuid_ = pad->guid;
    calibration_ = result;
    LogInfo("input: gyro of gamepad {} calibrated, offset {:.4f} {:.4f} {:.4f} rad/s", pad->id, result[0], result[1],
            result[2]);
  }
}

// ---------------------------------------------------------------- script devices

void GamepadManager::ScriptKey(int scancode, bool down) {
  // The key sets hold 512 entries, and 0 means no key.
  if (scancode < 1 || scancode > 511) return;
  const bool wasHeld = scriptKeys_[static_cast<std::size_t>(scancode)];
  scriptKeys_[static_cast<std::size_t>(scancode)] = down;
  if (!down) return;
  // Must come before HandleEvent, which reads this bit to tell a script's modifier from a real
  // one.
  scriptKeyWentDown_.set(static_cast<std::size_t>(scancode));
  sdl::InputEvent e;
  e.kind = sdl::InputEvent::Kind::kKeyDown;
  e.scancode = scancode;
  // A second down without an up between them counts as auto-repeat, just as from a keyboard.
  e.repeat = wasHeld;
  HandleEvent(e);
}

void GamepadManager::ScriptMouseButton(int button, bool down) {
  if (button < 1 || button > 5) return;
  const std::uint32_t bit = 1u << (button - 1);
  // The held state changes on press and release, but only a press becomes an event; Sample finds
  // the release by the missing bit.
  scriptMouse_ = down ? scriptMouse_ | bit : scriptMouse_ & ~bit;
  if (!down) return;
  sdl::InputEvent e;
  e.kind = sdl::InputEvent::Kind::kMouseButtonDown;
  e.button = button;
  HandleEvent(e);
}

void GamepadManager::ScriptMouseMotion(float dx, float dy, int samples) {
  scriptMotion_ = {dx, dy};
  // The same movement is added in each of the next `samples` samples; a new call replaces what is
  // left, and a negative count stops it.
  scriptMotionSamples_ = std::max(samples, 0);
}

// ---------------------------------------------------------------- sampling

bool GamepadManager::KeyHeld(int scancode, bool keyboard) const {
  if (scancode <= 0) return false;
  if (scancode < 512) {
    const auto k = static_cast<std::size_t>(scancode);
    // Script keys count even when the keyboard is not the game's. A bit that only says the key
    // went down counts as held for one sample, which makes a short tap visible.
    if (scriptKeys_[k] || scriptKeyWentDown_[k] || (keyboard && keyWentDown_[k])) return true;
  }
  return keyboard && sdl::KeyDown(scancode);
}

bool GamepadManager::ActionKeyWentDown(std::uint8_t id, bool keyboard) const {
  for (const Binding& b : Bindings()) {
    if (b.action != id || b.scancode <= 0 || b.scancode >= 512) continue;
    const auto k = static_cast<std::size_t>(b.scancode);
    // keyWentDown_ is needed for script keys too: a press taken by a capture or by Alt+Return sets
    // only the script bit and must not pause or confirm.
    if (keyWentDown_[k] && (keyboard || scriptKeyWentDown_[k])) return true;
  }
  return false;
}

// Tells whether a binding of the action is down, by key or by mouse. An armed capture holds
// nothing, and the key kept from the last capture is skipped until its release.
bool GamepadManager::ActionHeld(std::uint8_t id, bool keyboard, int mode, std::uint32_t mouseSet) const {
  if (keyCapture.armed != 0) return false;
  for (const Binding& b : Bindings()) {
    if (b.action != id) continue;
    if (b.scancode != 0 && b.scancode != keyCapture.lastKey && !(altReturnHeld_ && b.scancode == kScancodeReturn) &&
        KeyHeld(b.scancode, keyboard))
      return true;
    // The mouse acts through all bindings in gameplay (mode 1), only as zoom in cursor mode (mode
    // 2) and not at all in mode 0, so that a click on a menu does not fire or act.
    const bool mouseAllowed = mode == 1 || (mode == 2 && id == action::kZoom);
    if (b.mouse != 0 && mouseAllowed && (mouseSet & (1u << (b.mouse - 1)))) return true;
  }
  return false;
}

std::array<float, 2> GamepadManager::ReadStick(PadHandle pad, int axisX, int axisY) const {
  std::array<float, 2> v{};
  const int axes[2] = {axisX, axisY};
  for (int i = 0; i < 2; ++i) {
    // The lowest axis value, -32768, would come out just below -1 and is clamped.
    const float a = std::clamp(static_cast<float>(layer_.Axis(pad, axes[i])) / 32767.0f, -1.0f, 1.0f);
    // The dead zone works on each axis alone and does not rescale: with 0.2, a value of 0.25 stays
    // 0.25 and 0.15 becomes 0.
    v[i] = std::fabs(a) <= deadZone ? 0.0f : a;
  }
  return v;
}

std::uint32_t GamepadManager::TouchpadHalves(const Pad& pad) const {
  std::uint32_t word = 0;
  for (const sdl::TouchFinger& f : layer_.TouchFingers(pad.handle)) {
    if (!f.down) continue;
    if (f.x < kTouchSelectBelow) word |= raw_button::kSelect;
    if (f.x > kTouchStartAbove) word |= raw_button::kStart;
  }
  return word;
}

// Reads the pad's present state as raw bits. It also moves the trigger hysteresis on, so Sample
// calls it for each pad even when pads are not wanted.
std::uint32_t GamepadManager::PadButtons(Pad& pad) {
  std::uint32_t word = 0;
  for (int b = 0; b <= sdl::kButtonDpadRight; ++b) {
    if (layer_.Button(pad.handle, b)) word |= PadButtonBit(b);
  }
  // The touchpad pressed: select on its left half, start on its right.
  if (layer_.Button(pad.handle, sdl::kButtonTouchpad)) word |= TouchpadHalves(pad);
  // Triggers with hysteresis.
  const int left = layer_.Axis(pad.handle, sdl::kAxisLeftTrigger);
  const int right = layer_.Axis(pad.handle, sdl::kAxisRightTrigger);
  pad.l2 = TriggerOn(pad.l2, left);
  pad.r2 = TriggerOn(pad.r2, right);
  if (pad.l2) word |= raw_button::kL2;
  if (pad.r2) word |= raw_button::kR2;
  return word;
}

void GamepadManager::Sample(InputState& state, bool keyboard, int mode, bool pads) {
  state = InputState{};
  state.gamepad_sensitivity = gamepadSensitivity;
  // The key and mouse button of the last capture stay away from the
  // bindings until released; a running capture holds no binding at all.
  TakePendingModifier(keyboard);
  const bool capturing = keyCapture.armed != 0;
  // KeyHeld also covers presses since the last sample, so a capture key released and pressed again
  // in between stays ignored for one more sample.
  if (keyCapture.lastKey != 0 && (capturing || !KeyHeld(keyCapture.lastKey, keyboard))) keyCapture.lastKey = 0;
  if (altReturnHeld_ && !KeyHeld(kScancodeReturn, keyboard)) altReturnHeld_ = false;
  const std::uint32_t mouseDown = sdl::MouseButtons() | scriptMouse_;
  if (keyCapture.lastMouseButton != 0 &&
      (capturing || keyCapture.lastMouseButton > 32 || !(mouseDown & (1u << (keyCapture.lastMouseButton - 1)))))
    keyCapture.lastMouseButton = 0;

  // Keys and mouse buttons through the bindings.
  std::uint32_t mouseSet = mode != 0 && !capturing ? (mouseDown | mouseWentDown_) : 0u;
  if (keyCapture.lastMouseButton != 0) mouseSet &= ~(1u << (keyCapture.lastMouseButton - 1));
  // Mouse buttons down (or pressed since the last sample) when gameplay
  // comes back from the free cursor or a date stay away from the bindings
  // until released: the click that brings the window back, or the one that
  // ended a date, is no act, fire or zoom. A new press after the release
  // between two samples acts again.
  if (mode == 1) {
    if (lastMode_ == 0 || lastMode_ == 2) {
      mouseMask_ = mouseDown | mouseWentDown_;
    } else {
      // A button stays masked only while it is down without a new press. With the left button held
      // on return the mask is 1 and stays 1; at the release it becomes 0, and the next press
      // passes.
      mouseMask_ &= mouseDown & ~mouseWentDown_;
    }
    mouseSet &= ~mouseMask_;
  } else {
    mouseMask_ = 0;
  }
  const auto held = [&](std::uint8_t id) { return ActionHeld(id, keyboard, mode, mouseSet); };
  // Opposite keys held together cancel out to 0.
  std::array<float, 2> keys = {static_cast<float>(held(action::kWalkRight)) - static_cast<float>(held(action::kWalkLeft)),
                               static_cast<float>(held(action::kWalkForward)) - static_cast<float>(held(action::kWalkBack))};
  const float keyLength = Length(keys);
  // Forward and right give (1, 1), which becomes about (0.71, 0.71), so walking diagonally is no
  // faster.
  if (keyLength > 1.0f) keys = {keys[0] / keyLength, keys[1] / keyLength};
  state.move = keys;
  state.fast_walk = held(action::kFastWalk) ? 1 : 0;
  std::uint32_t keyRaw = 0;
  // Arrows; in gameplay (no menu open) an arrow whose key walks, zooms,
  // acts or runs a survival action is that action's only. One held from
  // gameplay into a menu, sampled in gameplay mode (over a theater) or in
  // cursor mode, stays that action's until released: the arrow the player
  // walked with is no press in the menu that opens over the walk.
  const std::pair<std::uint8_t, std::uint32_t> arrows[] = {{action::kUp, raw_button::kUp},
                                                           {action::kDown, raw_button::kDown},
                                                           {action::kLeft, raw_button::kLeft},
                                                           {action::kRight, raw_button::kRight}};
  for (const auto& [id, bit] : arrows) {
    if (!held(id)) {
      arrowsTaken_ &= ~bit;
      continue;
    }
    if (mode == 1 && !menuOpen && ArrowKeyTaken(id)) arrowsTaken_ |= bit;
    // The mark alone does not hide the arrow: in cursor mode without an open menu, and in mode 0,
    // it still counts.
    if ((arrowsTaken_ & bit) != 0 && (mode == 1 || (mode == 2 && menuOpen))) continue;
    keyRaw |= bit;
  }
  if (mode == 2 && (held(14) || held(15))) keyRaw |= raw_button::kR1;
  // Zoom, latched by each press with the zoom toggle in gameplay.
  const bool zoomKey = held(action::kZoom);
  if (mode == 1 && zoomToggle) {
    if (zoomKey && !zoomKeyLast_) zoomLatch_ = !zoomLatch_;
  } else {
    zoomLatch_ = false;
  }
  // Updated in all modes, so a zoom key already held when gameplay begins does not flip the latch.
  zoomKeyLast_ = zoomKey;
  const bool zoom = mode == 1 && zoomToggle ? zoomLatch_ : zoomKey;
  if (zoom) keyRaw |= raw_button::kR3;
  if (held(action::kAct)) keyRaw |= raw_button::kCross;

  // Cursor mode keys: edges of the menu-like screens' actions.
  if (mode == 2) {
    std::uint32_t cursorHeld = 0;
    const std::uint8_t cursorActions[] = {16, 18, 19, 25, 26, 27, 28};
    for (int i = 0; i < 7; ++i) {
      if (held(cursorActions[i])) cursorHeld |= 1u << i;
    }
    // Only bits that were off in the last sample: held 0x5 after 0x4 gives 0x1.
    const std::uint32_t cursorNew = cursorHeld & ~cursorLast_;
    cursorLast_ = cursorHeld;
    state.h_pressed = (cursorNew & 0x1) ? 1 : 0;
    state.auto_pressed = (cursorNew & 0x2) ? 1 : 0;
    state.skip_pressed = (cursorNew & 0x4) ? 1 : 0;
    // Bits 3 to 6, actions 25 to 28, move down to bits 0 to 3.
    state.extra_pressed = (cursorNew >> 3) & 0xF;
    const bool shift = KeyHeld(225, keyboard) || KeyHeld(229, keyboard);
    const bool tab = KeyHeld(43, keyboard);
    std::uint32_t extra2 = 0;
    // Shift decides which of the two bits Tab gives, so Shift+Tab never counts as plain Tab as
    // well.
    if (held(29) || (shift && tab)) extra2 |= 0x1;
    if (held(30) || (tab && !shift)) extra2 |= 0x2;
    if (held(31)) extra2 |= 0x4;
    if (KeyHeld(8, keyboard)) extra2 |= 0x8;
    if (held(32)) extra2 |= 0x10;
    if (held(33)) extra2 |= 0x20;
    if (held(34)) extra2 |= 0x40;
    if (tab) extra2 |= 0x80;
    if (held(36)) extra2 |= 0x100;
    if (held(39)) extra2 |= 0x200;
    std::uint32_t extra2New = extra2 & ~extra2Last_;
    // Bit 0x8 is reported only in a sample in which 0x2 is new too; pressed on its own it is
    // cleared here.
    if (!(extra2New & 0x2)) extra2New &= ~0xAu;
    state.extra2_pressed = extra2New;
    extra2Last_ = extra2;
  } else {
    // Forgetting the held keys means that one still held on the return to cursor mode counts as a
    // new press there.
    cursorLast_ = 0;
    extra2Last_ = 0;
  }
  const bool xKey = !capturing && keyCapture.lastKey != kScancodeX && KeyHeld(kScancodeX, keyboard);
  if (xKey && !xKey_) state.x_pressed = 1;
  xKey_ = xKey;

  // F9 in the game window, or the system-wide hot key from any window.
  const bool hotKey = ProcessCaptureHotKey().TakePressed();
  // The hot key's flag was taken before this test. Inside the expression, a set f9_ would skip the
  // call and leave the flag for the next sample, and one press would give two poses.
  state.capture_pose = f9_ || hotKey ? 1 : 0;
  state.marker_pressed = f5_ ? 1 : 0;
  if (scriptMotionSamples_ > 0) {
    motion_[0] += scriptMotion_[0];
    motion_[1] += scriptMotion_[1];
    --scriptMotionSamples_;
  }
  // Outside gameplay the motion is dropped, not kept: it is cleared below in all modes, so the
  // view does not jump when gameplay returns.
  if (mode == 1) state.mouse = {motion_[0] * mouseFactor, motion_[1] * mouseFactor};
  // In cursor mode the mouse moved with no key pressed since the last
  // sample: the prompts follow the keyboard. The sample right after a mode
  // change does not count.
  if (mode == 2 && lastMode_ == 2 && travel_ >= kMouseTravelPrompts && keyWentDown_.none()) {
    SetPromptSource(hv::PromptFamily{}, 0);
  }
  motion_ = {};
  travel_ = 0.0f;

  std::uint32_t padWord = 0;
  // Buttons with a down event since the last sample: each is a new press,
  // even when the last sample saw the button down (released and pressed
  // again between two samples, as on a slow frame).
  std::uint32_t padWentDown = 0;
  std::array<float, 2> moveCandidate{}, lookCandidate{};
  float moveLength = 0.0f, lookLength = 0.0f;
  for (Pad& pad : pads_) {
    const std::uint32_t wentDown = pad.recorded;
    const std::uint32_t word = PadButtons(pad) | wentDown;
    // Cleared before the test for `pads`, so presses made while pads are ignored do not turn up
    // later.
    pad.recorded = 0;
    if (!pads) continue;
    padWentDown |= wentDown;
    const bool both = layer_.Axis(pad.handle, sdl::kAxisLeftTrigger) >= kTriggerBoth &&
                      layer_.Axis(pad.handle, sdl::kAxisRightTrigger) >= kTriggerBoth;
    if (both && !pad.bothTriggers) state.triggers_pressed = 1;
    pad.bothTriggers = both;
    const bool x = layer_.Button(pad.handle, XButtonOf(pad.prompts));
    // The down event catches a button released and pressed again between two samples, where
    // polling sees no change.
    if ((x && !pad.xHeld) || (wentDown & PadButtonBit(XButtonOf(pad.prompts)))) state.x_pressed = 1;
    pad.xHeld = x;
    const auto left = ReadStick(pad.handle, sdl::kAxisLeftX, sdl::kAxisLeftY);
    const auto right = ReadStick(pad.handle, sdl::kAxisRightX, sdl::kAxisRightY);
    const bool off = Length(left) > 0.0f || Length(right) > 0.0f;
    // A held button or a stick outside the dead zone renews the use at each sample, so rumble and
    // gyro follow the pad in the player's hands.
    if (word != 0 || off) pad.lastUsed = ++useCounter_;
    padWord |= word;
    // The stick pushed furthest wins; sticks of several pads are not added up.
    if (Length(left) > moveLength) {
      moveLength = Length(left);
      moveCandidate = left;
    }
    if (Length(right) > lookLength) {
      lookLength = Length(right);
      lookCandidate = right;
    }
  }

  // The stick has to beat the keys, which win a tie. Its y is turned round because SDL counts down
  // as positive, while forward is +1 here.
  if (moveLength > Length(state.move)) {
    state.move = {moveCandidate[0], -moveCandidate[1]};
    state.pad_active = state.stick_move = 1;
  }
  if (lookLength > 0.0f) {
    state.look = lookCandidate;
    state.pad_active = 1;
  }
  if (padWord != 0) state.pad_active = 1;
  // Only the pad's Cross: the act key also sets kCross, but in keyRaw, and must not speed up the
  // walk.
  if (padWord & raw_button::kCross) state.fast_walk = 1;

  const std::uint32_t raw = padWord | keyRaw;
  // lastRaw_ holds the keys' bits as well, so a pad button whose bit a key already held is new
  // only through its down event.
  const std::uint32_t padNew = (padWord & ~lastRaw_) | padWentDown;
  state.raw = raw;
  state.raw_pressed = (raw & ~lastRaw_) | padWentDown;
  state.held = RawToGameButtons(raw);
  // The down events are translated on their own because a button pressed again between samples is
  // already in lastHeld_ and would be lost in the difference.
  state.pressed = (state.held & ~lastHeld_) | RawToGameButtons(padWentDown) |
                  (state.x_pressed ? game_button::kXPressed : 0u);
  lastRaw_ = raw;
  lastHeld_ = state.held;

  // From here the pad's new presses join the bits that cursor mode set from the keys; these lines
  // apply in all modes.
  if (padNew & raw_button::kL1) state.extra_pressed |= 0x1, state.extra2_pressed |= 0x1;
  if (padNew & raw_button::kR1) state.extra_pressed |= 0x2, state.extra2_pressed |= 0x2;
  if (padNew & raw_button::kSquare) state.extra_pressed |= 0x4;
  if (padNew & raw_button::kTriangle) state.extra_pressed |= 0x8, state.extra2_pressed |= 0x10;
  if ((padNew & raw_button::kSelect) || backButton_) state.extra2_pressed |= 0x4;

  // Survival keys. Fire and aim held when gameplay began stay masked until
  // released.
  using namespace survival_button;
  std::uint32_t keySurvival = 0;
  if (mode == 1) {
    if (held(action::kSurvivalFire)) keySurvival |= kFire;
    if (zoom) keySurvival |= kAim;
    if (lastMode_ != 1) fireMask_ = keySurvival;
    // A masked bit leaves the mask at its first sample without the key and cannot return until
    // gameplay begins again, so the next press fires.
    fireMask_ &= keySurvival;
    keySurvival &= ~fireMask_;
  }
  if (mode != 0) {
    const std::pair<std::uint8_t, std::uint32_t> survivalActions[] = {
        {36, kReload}, {37, kSprint}, {38, kSwap},  {39, kMelee}, {40, kFlare},
        {41, kUse},    {45, kInfo},   {42, kKey1 | kPick1}, {43, kKey2 | kPick2}, {44, kKey3 | kPick3}};
    for (const auto& [id, bits] : survivalActions) {
      if (held(id)) keySurvival |= bits;
    }
    // These keys are not in the binding table, so they repeat the capture tests that ActionHeld
    // makes for bound ones.
    const auto fixedKey = [&](int scancode) {
      return !capturing && scancode != keyCapture.lastKey && KeyHeld(scancode, keyboard);
    };
    if (fixedKey(33)) keySurvival |= kKey4;
    if (fixedKey(34)) keySurvival |= kKey5;
    if (fixedKey(35) || fixedKey(53)) keySurvival |= kKey6;
  }
  std::uint32_t survival = SurvivalOfPad(padWord) | keySurvival;
  std::uint32_t padPressed = SurvivalOfPad(padWentDown);
  // Sprint toggle in gameplay: each press of sprint (its keys or the pad's
  // L3) latches sprint until the walk stops or fire, aim or reload is held;
  // the latch stands for the held sprint of keys and pads alike.
  if (mode == 1 && sprintToggle) {
    const bool sprintHeld = (survival & kSprint) != 0;
    // Either sign of a press flips the latch once, since they are joined by an or; a quick second
    // press shows only in padPressed.
    if ((sprintHeld && !sprintKeyLast_) || (padPressed & kSprint) != 0) sprintLatch_ = !sprintLatch_;
    sprintKeyLast_ = sprintHeld;
    // Checked after the flip, so pressing sprint while standing still does not leave it latched
    // for the next walk.
    if (Length(state.move) < 0.15f || (survival & (kFire | kAim | kReload))) sprintLatch_ = false;
    survival = sprintLatch_ ? survival | kSprint : survival & ~kSprint;
    padPressed &= ~kSprint;  // a press of sprint is the latch's edge
  } else {
    sprintLatch_ = false;
    sprintKeyLast_ = false;
  }
  // Set only now, because the mouse mask, the prompt switch and the fire mask above compare with
  // the mode of the previous sample.
  lastMode_ = mode;
  state.survival = survival;
  state.survival_pressed = (survival & ~lastSurvival_) | padPressed;
  // A wheel turn has no held state, so it goes only into the pressed bits: one swap per sample,
  // however far it turned.
  if (mode == 1 && wheel_ > 0.0f) state.survival_pressed |= survival_button::kSwapBack;
  if (mode == 1 && wheel_ < 0.0f) state.survival_pressed |= survival_button::kSwap;
  lastSurvival_ = survival;

  // The gyro: sensors switched, the look delta taken every sample.
  UpdateGyroSensors();
  const std::array<float, 2> gyroLook = gyro_.TakeLookDelta();
  if (pads && gyroMode == 1) {
    const float k = std::clamp(gyroSensitivity, 0.25f, 4.0f);
    state.gyro_look = {gyroLook[0] * k, gyroLook[1] * k};
  } else if (pads && gyroMode == 2) {
    if (padNew & raw_button::kL3) gyro_.CenterLight();
    state.flashlight_aim = gyro_.FlashlightAim();
  }

  if (padNew & raw_button::kL3) state.p_pressed = 1;
  const bool selectNew = (padNew & raw_button::kSelect) != 0;
  const bool pauseKey = ActionKeyWentDown(action::kPause, keyboard);
  // A touchpad press with a finger on each half gives Start and Select together; it counts as
  // Select and does not pause.
  state.pause_pressed = (((padNew & raw_button::kStart) && !selectNew) || pauseKey) ? 1 : 0;
  keyboardPause_ = pauseKey;
  state.pause_held = (padWord & raw_button::kStart) || held(action::kPause) ? 1 : 0;
  state.confirm_pressed = ActionKeyWentDown(action::kConfirm, keyboard) ? 1 : 0;
  state.back_pressed = ActionKeyWentDown(action::kBack, keyboard) ? 1 : 0;
  state.left_click = leftClick_;
  state.right_click = rightClick_;
  state.panel_toggle = panelToggle_;
  state.device_used = deviceUsed_;
  state.wheel = wheel_;
  // With no pad input in this sample, the device of the last press decides, so letting go of the
  // sticks does not switch to the keyboard.
  if (!state.pad_active) state.pad_active = lastWasPad_ ? 1 : 0;
  state.prompts = PromptFamily();

  // The plain state of the left button, without the mode, capture and mask rules that apply to
  // bindings.
  state.left_button = (sdl::MouseButtons() | scriptMouse_) & 1u ? 1 : 0;
  // The latches are cleared last, because KeyHeld and ActionKeyWentDown read them up to this
  // point; cleared earlier, short taps would be lost.
  wheel_ = 0.0f;
  mouseWentDown_ = 0;
  keyWentDown_.reset();
  scriptKeyWentDown_.reset();
  leftClick_ = rightClick_ = panelToggle_ = deviceUsed_ = false;
  f9_ = f5_ = backButton_ = false;
}

}  // namespace hv

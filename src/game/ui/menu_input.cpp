#include "game/ui/menu_input.h"

namespace hv::game {
namespace {

// Bits of extra2_pressed, the menu shortcuts of the sampler (keys Q, E, P, E,
// U, C, N, Tab, R, V in cursor mode; a pad's l1, r1, select and triangle).
namespace shortcut {
inline constexpr std::uint32_t kTabPrev = 0x1, kTabNext = 0x2, kDonate = 0x4, kButton15 = 0x8;
inline constexpr std::uint32_t kUpdate = 0x10, kCrosshair = 0x20, kSurvivalPromo = 0x40;
inline constexpr std::uint32_t kArmoryTab = 0x80, kArmoryReplay = 0x100, kArmoryAll = 0x200;
}  // namespace shortcut

// How a flag that is not simply "any of these bits" is worked out.
enum class Rule : std::uint8_t {
  kBits,      // any of `pressed` in raw_pressed or `actions` in extra2_pressed, else `fallback`
  kZoomDown,  // the zoom game bit held now and not in the previous tick
  kZoomUp,    // held in the previous tick and not now
  kPcAccept,  // any of `pressed`, and only when `fallback` (the confirm key) is clear
};

struct FlagSource {
  Rule rule;
  std::uint32_t pressed;                // raw_pressed bits
  std::uint32_t actions;                // extra2_pressed bits
  std::uint8_t InputState::*fallback;  // null: none
};

using namespace raw_button;

// The one map from the input state to the record's flags, by flag index.
constexpr FlagSource kFlags[ui_flag::kCount] = {
    /* 0 up          */ {Rule::kBits, kUp, 0, nullptr},
    /* 1 down        */ {Rule::kBits, kDown, 0, nullptr},
    /* 2 left        */ {Rule::kBits, kLeft, 0, nullptr},
    /* 3 right       */ {Rule::kBits, kRight, 0, nullptr},
    /* 4 vertical    */ {Rule::kBits, kTriangle, 0, &InputState::confirm_pressed},
    /* 5 horizontal  */ {Rule::kBits, kSquare, 0, &InputState::back_pressed},
    /* 6 zoom        */ {Rule::kZoomDown, 0, 0, nullptr},
    /* 7 unzoom      */ {Rule::kZoomUp, 0, 0, nullptr},
    /* 8 close       */ {Rule::kBits, 0, 0, &InputState::pause_pressed},
    /* 9 accept      */ {Rule::kBits, kCross, 0, nullptr},
    /* 10 back       */ {Rule::kBits, kCircle, 0, &InputState::back_pressed},
    /* 11 pc         */ {Rule::kPcAccept, kCross, 0, &InputState::confirm_pressed},
    /* 12 column     */ {Rule::kBits, kL1 | kR1, 0, nullptr},
    /* 13 tabprev    */ {Rule::kBits, 0, shortcut::kTabPrev, nullptr},
    /* 14 tabnext    */ {Rule::kBits, 0, shortcut::kTabNext, nullptr},
    /* 15            */ {Rule::kBits, 0, shortcut::kButton15, nullptr},
    /* 16 donate     */ {Rule::kBits, 0, shortcut::kDonate, nullptr},
    /* 17 update     */ {Rule::kBits, 0, shortcut::kUpdate, nullptr},
    /* 18            */ {Rule::kBits, kL1, 0, &InputState::h_pressed},
    /* 19 crosshair  */ {Rule::kBits, kL3, shortcut::kCrosshair, nullptr},
    /* 20 promo      */ {Rule::kBits, kR2, shortcut::kSurvivalPromo, nullptr},
};

// The armory shortcuts, by ui_armory index.
constexpr FlagSource kArmory[3] = {
    {Rule::kBits, kL2 | kR2, shortcut::kArmoryTab, nullptr},
    {Rule::kBits, kSquare, shortcut::kArmoryReplay, nullptr},
    {Rule::kBits, kTriangle, shortcut::kArmoryAll, nullptr},
};

// The click bytes, by ui_click index.
constexpr std::uint8_t InputState::*kClicks[3] = {&InputState::left_click, &InputState::left_button,
                                                  &InputState::right_click};

// Flag bytes are 0 or 1 whatever a byte of the input holds, so that
// "1 - confirm" cannot wrap.
std::uint8_t Bit(bool on) { return on ? 1 : 0; }

std::uint8_t Evaluate(const FlagSource& s, const InputState& in, std::uint32_t previousGameButtons) {
  const bool bits = (in.raw_pressed & s.pressed) != 0 || (in.extra2_pressed & s.actions) != 0;
  const bool fallback = s.fallback != nullptr && in.*s.fallback != 0;
  const bool zoomNow = (in.held & game_button::kZoom) != 0;
  const bool zoomBefore = (previousGameButtons & game_button::kZoom) != 0;
  switch (s.rule) {
    case Rule::kBits: return Bit(bits || fallback);
    case Rule::kZoomDown: return Bit(zoomNow && !zoomBefore);
    case Rule::kZoomUp: return Bit(!zoomNow && zoomBefore);
    case Rule::kPcAccept: return Bit(bits && !fallback);
  }
  return 0;
}

// One axis of the stick with hysteresis: `positive` beyond 0.5, or beyond
// 0.35 while it was on; otherwise `negative` likewise.
std::uint32_t StickDirection(float v, std::uint32_t previous, std::uint32_t positive, std::uint32_t negative) {
  if (v > 0.5f || ((previous & positive) != 0 && v > 0.35f)) return positive;
  if (v < -0.5f || ((previous & negative) != 0 && v < -0.35f)) return negative;
  return 0;
}

}  // namespace

void MakeMenuInput(UiInput& out, const InputState& input, std::uint32_t previousGameButtons,
                   std::uint32_t previousDirections) {
  out = UiInput{};
  for (int i = 0; i < ui_flag::kCount; ++i) out.flags[i] = Evaluate(kFlags[i], input, previousGameButtons);
  for (int i = 0; i < 3; ++i) {
    out.armory[i] = Evaluate(kArmory[i], input, previousGameButtons);
    out.clicks[i] = input.*kClicks[i];
  }
  out.directionHold = (input.raw & ui_direction::kAll) |
                      StickDirection(input.move[1], previousDirections, ui_direction::kUp, ui_direction::kDown) |
                      StickDirection(input.move[0], previousDirections, ui_direction::kRight, ui_direction::kLeft);
  out.music = input.extra_pressed;
  out.wheel = input.wheel;
  out.axisX = input.look[0];
  out.axisY = -input.look[1];
}

}  // namespace hv::game

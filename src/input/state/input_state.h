// The per-sample input record: what the game, the game UI, the survival mode
// and the input script see of the player's devices. The gamepad manager fills
// one per frame; the frame loop accumulates the frame's samples into the
// record its ticks consume and clears the one-shot presses after each tick.
//
// Button words speak the console pad's language: `raw` and `raw_pressed`
// carry the console pad's bits, `held` and `pressed` the game's own layout
// derived from them (RawToGameButtons), so game logic never asks which
// device was used. Plain data; no threads.
#pragma once

#include <array>
#include <cstdint>

namespace hv {

// Console pad bits of `raw` and `raw_pressed`.
namespace raw_button {
inline constexpr std::uint32_t kSquare = 0x1, kCross = 0x2, kCircle = 0x4, kTriangle = 0x8;
inline constexpr std::uint32_t kL2 = 0x10, kR2 = 0x20, kL1 = 0x40, kR1 = 0x80;
inline constexpr std::uint32_t kStart = 0x100, kSelect = 0x200, kL3 = 0x400, kR3 = 0x800;
inline constexpr std::uint32_t kUp = 0x1000, kDown = 0x2000, kLeft = 0x4000, kRight = 0x8000;
}  // namespace raw_button

// Game bits of `held` and `pressed`.
namespace game_button {
inline constexpr std::uint32_t kZoom = 0x1, kL1 = 0x2, kR1 = 0x4, kTriangle = 0x8, kL3 = 0x10, kAction = 0x20;
inline constexpr std::uint32_t kSelect = 0x40, kLookUp = 0x80, kLookDown = 0x100, kLookLeft = 0x200;
inline constexpr std::uint32_t kLookRight = 0x400;
inline constexpr std::uint32_t kXPressed = 0x800;  // in `pressed` only, with `x_pressed`
}  // namespace game_button

// Survival bits of `survival` and `survival_pressed`.
namespace survival_button {
inline constexpr std::uint32_t kFire = 0x1, kAim = 0x2, kReload = 0x4, kSprint = 0x8, kSwap = 0x10;
inline constexpr std::uint32_t kMelee = 0x20, kFlare = 0x40, kUse = 0x80, kPick1 = 0x100, kPick2 = 0x200;
inline constexpr std::uint32_t kPick3 = 0x400, kInfo = 0x800, kKey1 = 0x1000, kKey2 = 0x2000, kKey3 = 0x4000;
inline constexpr std::uint32_t kKey4 = 0x8000, kKey5 = 0x10000, kKey6 = 0x20000, kSwapBack = 0x40000;
}  // namespace survival_button

// Which button prompts to draw: the family (one of the constants below) and
// the letters of the south, east, west and north face buttons (0 where a
// face has no letter).
struct PromptFamily {
  // Xbox also stands for every pad that is none of the others.
  static constexpr std::uint8_t kKeyboardMouse = 0, kPlayStation = 1, kXbox = 2, kNintendo = 3, kSteam = 4;
  std::uint8_t family = 0;
  std::array<char, 4> faces{};
  bool operator==(const PromptFamily&) const = default;
};

struct InputState {
  std::array<float, 2> move{};   // walk: x right, y forward, each in [-1, 1]
  std::array<float, 2> look{};   // right stick after the dead zone; y positive is stick down
  std::array<float, 2> mouse{};  // motion since the last sample times the mouse factor (gameplay only)
  std::uint32_t held = 0;        // game bits
  std::uint32_t pressed = 0;
  std::uint32_t raw = 0;  // console pad bits, keys and pads together
  std::uint32_t raw_pressed = 0;
  std::uint8_t pause_pressed = 0;
  std::uint8_t pause_held = 0;
  std::uint8_t confirm_pressed = 0;
  std::uint8_t back_pressed = 0;
  std::uint8_t panel_toggle = 0;
  std::uint8_t device_used = 0;
  std::uint8_t pad_active = 0;
  std::uint8_t stick_move = 0;
  std::uint8_t fast_walk = 0;
  std::uint8_t left_click = 0;
  std::uint8_t left_button = 0;
  std::uint8_t right_click = 0;
  float wheel = 0.0f;
  std::uint8_t x_pressed = 0;
  std::uint8_t triggers_pressed = 0;
  std::uint8_t h_pressed = 0;
  std::uint8_t auto_pressed = 0;
  std::uint8_t skip_pressed = 0;
  std::uint32_t extra_pressed = 0;
  std::uint32_t extra2_pressed = 0;
  std::uint8_t p_pressed = 0;
  std::uint8_t capture_pose = 0;
  std::uint8_t marker_pressed = 0;  // F5: a marker in the diagnostics' event log
  std::uint32_t survival = 0;
  std::uint32_t survival_pressed = 0;
  std::uint8_t pointer_set = 0;
  std::array<float, 2> pointer{};  // render pixels
  PromptFamily prompts;
  std::uint64_t reserved = 0;  // cleared by every sample; nothing fills it
  float gamepad_sensitivity = 1.0f;
  std::array<float, 2> gyro_look{};       // yaw, pitch in radians since the last sample
  std::array<float, 2> flashlight_aim{};  // [-1, 1]
  // Read by the player's walk and look; filled by a head-set, and cleared
  // like everything else by each sample.
  std::uint8_t headset_pose = 0;
  float head_yaw = 0.0f;    // radians
  float head_pitch = 0.0f;  // radians
  std::array<float, 2> extra_look{};  // added to the exported look

  // Carries the presses of `from` into this record, which a later tick reads:
  // the press words are ORed in, and a button that went down and up again in
  // between still reads as held (survival fire, game and raw bits).
  void Accumulate(const InputState& from);
  // Drops the one-shot fields after a tick consumed them, so each press is
  // seen by one tick only.
  void ClearPresses();
};

// The game word of a console pad word: r3 zoom, l1, r1, triangle, l3, cross
// action, select, and the pad's arrows to the four look bits. Square,
// circle, l2, r2 and start have no game bit.
std::uint32_t RawToGameButtons(std::uint32_t raw);

}  // namespace hv

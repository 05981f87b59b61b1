// The UI input record of one tick: what the game UI's menus, dialogs and
// screens read of the player's input. The device input reaches it through
// MakeMenuInput (menu_input.h); the input script's menu words write the same
// fields by name. A record is plain data: all zero means no input.
#pragma once

#include <array>
#include <cstdint>

namespace hv::game {

// Indices of UiInput::flags, one byte each (0 or 1). The names are the input
// script's words for them; 15 and 18 are further button flags without a word.
namespace ui_flag {
inline constexpr int kUp = 0, kDown = 1, kLeft = 2, kRight = 3;  // d-pad pressed this tick
inline constexpr int kVertical = 4, kHorizontal = 5;             // the two menu-axis buttons
inline constexpr int kZoom = 6, kUnzoom = 7;                     // zoom went down, went up
inline constexpr int kClose = 8;                                 // pause or options
inline constexpr int kAccept = 9, kBack = 10;
inline constexpr int kPc = 11;      // the PC-page button
inline constexpr int kColumn = 12;  // switch column
inline constexpr int kTabPrev = 13, kTabNext = 14;
inline constexpr int kButton15 = 15;
inline constexpr int kDonate = 16, kUpdate = 17;  // shortcuts of the PC page
inline constexpr int kButton18 = 18;
inline constexpr int kCrosshair = 19, kSurvivalPromo = 20;
inline constexpr int kCount = 21;
}  // namespace ui_flag

// Direction bits of directionHold and directionTap (the pad's d-pad bits).
namespace ui_direction {
inline constexpr std::uint32_t kUp = 0x1000, kDown = 0x2000, kLeft = 0x4000, kRight = 0x8000;
inline constexpr std::uint32_t kAll = kUp | kDown | kLeft | kRight;
}  // namespace ui_direction

// Bits of UiInput::music: the music player's buttons.
namespace ui_music {
inline constexpr std::uint32_t kBack = 0x1, kForward = 0x2, kRestart = 0x4, kLoop = 0x8;
}  // namespace ui_music

// Indices of UiInput::clicks and UiInput::armory.
namespace ui_click {
inline constexpr int kClick = 0;  // the pointer click; 1 and 2 are further button bytes of the input
}
namespace ui_armory {
inline constexpr int kTab = 0, kReplay = 1, kAll = 2;
}

struct UiInput {
  std::array<std::uint8_t, ui_flag::kCount> flags{};
  std::uint32_t directionHold = 0;  // directions held (ui_direction bits)
  std::uint32_t directionTap = 0;   // directions tapped once (same bits)
  std::uint32_t music = 0;          // ui_music bits
  std::uint8_t hasPointer = 0;
  // Pointer position in units of 10 canvas pixels from the canvas centre, y up:
  // ((canvas x - 640) / 10, (360 - canvas y) / 10).
  float pointerX = 0.0f, pointerY = 0.0f;
  std::array<std::uint8_t, 3> clicks{};  // ui_click
  float wheel = 0.0f;
  std::array<std::uint8_t, 3> armory{};  // ui_armory: the armory shortcuts
  float axisX = 0.0f, axisY = 0.0f;      // a second stick, y up

  bool operator==(const UiInput&) const = default;
};

}  // namespace hv::game

// The session's screen fade record: the colour the whole screen fades to and
// back, a picture frame shown over the screen for a moment, the time of the
// sound caption on screen, and the screen switches the scripts set beside the
// fade. Also the fixed table of the port's credits pages and their timing.
//
// Colours are RGBA floats in 0..1; alpha is the darkness.
// Threads: main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace hv::game {

struct ScreenFade {
  using Colour = std::array<float, 4>;

  // The game's start record: black and faded out (mode 3).
  static ScreenFade FadedOutBlack();

  // The colour becomes the four values / 255 (not clamped) unless `ignore` is set.
  void SetColor(int r, int g, int b, int a);
  // The common start of every fade: `shown` keeps the present colour for 1/30 s.
  void BeginFade();
  // A fade to `colour` over the seconds clamped to 0.01..10; 0 or less fades at
  // once; NaN takes `defaultTime`.
  void FadeOut(float seconds);
  // `FadeOut`, marked strong.
  void StrongFadeOut(float seconds);
  // A fade to transparent; never at once: the seconds are clamped to 0.01..10;
  // NaN takes `defaultTime`.
  void FadeIn(float seconds);
  // Stores the custom limits that keep 10 < low < high <= 254: the low
  // first (against the present high), then the high (against the new low).
  void SetCustomRange(int low, int high);
  // Shows picture frame `index` (restarting one already shown).
  void SetFrameOption(int index, bool flag, bool shortShow);
  // Once per game tick, also while the game is paused.
  void Update(float seconds);

  Colour colour{0.0f, 0.0f, 0.0f, 0.0f};
  Colour current{0.0f, 0.0f, 0.0f, 0.0f};
  Colour shown{0.0f, 0.0f, 0.0f, 0.0f};  // what is drawn: `current` after the start hold
  float holdTime = 0.0f;
  bool holdFresh = false;
  std::int32_t mode = 0;  // 0 idle, 1 fading in, 2 fading out, 3 faded out and held
  float remaining = 0.0f;
  float defaultTime = 1.0f;
  std::int32_t customLow = 192;
  std::int32_t customHigh = 250;
  bool strong = false;
  bool ignore = false;  // "FadeIgnore": the colour cannot be set and counts as (0, 0, 0, 0)
  bool colorCorrectionControl = false;
  std::string colorCorrectionTable;
  bool fullScreenBlur = false;
  bool mirror = false;      // the floor shows the mirror
  bool fadeOverUi = false;  // the game UI draws the fade in its upper layer
  std::string overlayTexture;     // a texture drawn over the screen (the peephole's hole); empty: none
  std::uint8_t overlayHold = 1;   // 1 holds the overlay back
  std::int32_t frameOption = -1;
  bool frameFlag = false;
  bool frameShort = false;  // 0.061 s instead of 3.06 s
  float frameTime = 0.0f;
  std::uint32_t captionId = 0;
  float captionTime = 0.0f;
  float blurAmount = 0.0f;
  float noise[2] = {0.0f, 0.0f};
};

// The session's screen look: the fade and the look of the current floor that
// the scene builder reads.
struct ScreenLook : ScreenFade {
  using Rgb = std::array<float, 3>;

  // The game's start record: the fade black and faded out, the colour
  // correction "common_saturation".
  static ScreenLook Boot();

  bool blurOn = false;
  // The full-screen blur's two values, which demo functors may change.
  std::array<float, 2> blurValues{0.85f, 2.5f};
  float grainAmount = 1.0f;
  bool bandingOn = false;
  bool distortionOn = true;
  std::array<float, 2> endingLook{2.0f, 0.0f};  // (3.0, 0.05) on the floor "ending"
  std::array<bool, 2> endingSwitches{false, false};
  Rgb handyColour{1.0f, 1.0f, 1.0f};
  bool handyColourSet = false;
  // The handy light's switch and lumen as demo functors last left them.
  bool demoHandyLightOn = false;
  float demoHandyLumen = 1.0f;
  bool mazeOn = false;  // the red maze look of f110
  bool subtitleVisible = false;
  std::string subtitleName;
};

// One page of the port's credits. A line that starts with "pc_" (3 characters
// or more) is a text key shown in the player's language; any other is shown as written.
struct ZedaCreditsPage {
  std::vector<std::string> lines;
  bool title = false;
  float scale = 1.0f;
};

struct ZedaCreditsFrame {
  int page = -1;  // -1: none (between pages and after the last)
  float alpha = 0.0f;
  float scale = 1.0f;
};

// The pages in order; built on first use, never changed.
std::span<const ZedaCreditsPage> ZedaCreditsPages();
// How long the pages run: each page's length plus a 0.5 s gap.
float ZedaCreditsSeconds();
// The page shown `seconds` after the credits began.
ZedaCreditsFrame ZedaCreditsPageAt(float seconds);

}  // namespace hv::game

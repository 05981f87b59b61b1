#include "game/session/screen_fade.h"

#include <algorithm>
#include <cmath>

#include "core/log.h"

namespace hv::game {

namespace {

constexpr float kHoldSeconds = 0.033333335f;  // 1/30 s as a float
constexpr float kFrameSeconds = 3.06f;
constexpr float kShortFrameSeconds = 0.061f;

// A NaN length would never count down to 0 and leave the fade running for
// good: it takes the fade's default time (itself 1 s when that is NaN).
float FadeSeconds(float seconds, float fallback) {
  if (std::isnan(seconds)) seconds = std::isnan(fallback) ? 1.0f : fallback;
  return std::clamp(seconds, 0.01f, 10.0f);
}

// Frame schedule of a page at 60 frames per second.
struct PageFrames {
  float fadeInEnd, holdEnd, end;
};

PageFrames FramesOf(const ZedaCreditsPage& page) {
  return page.title ? PageFrames{29.0f, 149.0f, 239.0f} : PageFrames{59.0f, 209.0f, 329.0f};
}

std::vector<ZedaCreditsPage> BuildPages() {
  std::vector<ZedaCreditsPage> pages;
  pages.push_back({{"Halvane PC Zeda", "pc_credits_by", "", "Built on Vantry Engine by Tavrel",
                    "https://halvane-pc.org"},
                   true,
                   1.4f});
  pages.push_back({{"NVIDIA RTX", "pc_credits_dlss", "NVIDIA Streamline, NVIDIA DLSS Frame Generation and NVIDIA Reflex",
                    "", "NVIDIA, NVIDIA RTX, GeForce RTX, DLSS and Reflex are trademarks",
                    "and/or registered trademarks of NVIDIA Corporation."},
                   false,
                   1.0f});
  pages.push_back({{"AMD FidelityFX Super Resolution 3 (FidelityFX SDK 1.1.4)",
                    "Copyright (c) Advanced Micro Devices, Inc. - MIT License", "",
                    "Intel(R) Xe Super Sampling (XeSS) SDK 3.0.2",
                    "Copyright (c) Intel Corporation - Intel Simplified Software License", "",
                    "AMD and FidelityFX are trademarks of Advanced Micro Devices, Inc.",
                    "Intel and XeSS are trademarks of Intel Corporation."},
                   false,
                   1.0f});
  pages.push_back({{"whisper.cpp and ggml - Copyright (c) The ggml authors - MIT License",
                    "Whisper model - Copyright (c) OpenAI - MIT License",
                    "Silero VAD - Copyright (c) Silero Team - MIT License",
                    "Noto Sans, Noto Sans SC, Noto Kufi Arabic, Noto Naskh Arabic - SIL Open Font License 1.1",
                    "LibOrbisPkg - GNU Lesser General Public License", "", "pc_credits_licenses"},
                   false,
                   1.0f});
  pages.push_back({{"pc_credits_marrowick", "", "pc_credits_fan"}, false, 1.0f});
  return pages;
}

}  // namespace

ScreenFade ScreenFade::FadedOutBlack() {
  ScreenFade fade;
  fade.colour = fade.current = fade.shown = {0.0f, 0.0f, 0.0f, 1.0f};
  fade.mode = 3;
  return fade;
}

ScreenLook ScreenLook::Boot() {
  ScreenLook look;
  static_cast<ScreenFade&>(look) = ScreenFade::FadedOutBlack();
  look.colorCorrectionTable = "common_saturation";
  return look;
}

void ScreenFade::SetColor(int r, int g, int b, int a) {
  if (ignore) return;
  colour = {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}

void ScreenFade::BeginFade() {
  if (holdTime <= 0.0f) shown = current;
  holdTime = kHoldSeconds;
  holdFresh = true;
}

void ScreenFade::FadeOut(float seconds) {
  BeginFade();
  strong = false;
  mode = 2;
  remaining = FadeSeconds(seconds, defaultTime);
  const Colour target = ignore ? Colour{0.0f, 0.0f, 0.0f, 0.0f} : colour;
  // From no fade, the fade grows in the colour's own hue: no flash of the old one.
  if (current[3] <= 0.0f) {
    for (int i = 0; i < 3; ++i) current[i] = target[i];
  }
  if (seconds <= 0.0f) {
    current = shown = target;
    holdTime = 0.0f;
    holdFresh = false;
    mode = 3;
    remaining = 0.0f;
  }
  LogDebug("fade: out {:.2f} s", remaining);
}

void ScreenFade::StrongFadeOut(float seconds) {
  FadeOut(seconds);
  strong = true;
}

void ScreenFade::FadeIn(float seconds) {
  BeginFade();
  mode = 1;
  remaining = FadeSeconds(seconds, defaultTime);
  strong = false;
  LogDebug("fade: in {:.2f} s", remaining);
}

void ScreenFade::SetCustomRange(int low, int high) {
  if (low > 10 && low <= 254 && low < customHigh) customLow = low;
  if (high > 10 && high <= 254 && high > customLow) customHigh = high;
}

void ScreenFade::SetFrameOption(int index, bool flag, bool shortShow) {
  frameOption = index;
  frameFlag = flag;
  frameShort = shortShow;
  frameTime = 0.0f;
}

void ScreenFade::Update(float seconds) {
  if (mode == 1 || mode == 2) {
    Colour target = current;
    if (mode == 2) {
      target = ignore ? Colour{0.0f, 0.0f, 0.0f, 0.0f} : colour;
    } else {
      target[3] = 0.0f;
    }
    const float f = remaining <= 0.0f ? 1.0f : std::min(1.0f, seconds / remaining);
    for (int i = 0; i < 4; ++i) current[i] += f * (target[i] - current[i]);
    remaining -= seconds;
    if (remaining <= 0.0f) {
      current = target;
      mode = mode == 2 ? 3 : 0;
    }
  }

  if (holdTime <= 0.0f) {
    shown = current;
  } else {
    if (holdFresh) {
      holdFresh = false;
    } else {
      holdTime -= seconds;
    }
    if (holdTime <= 0.0001f) {
      holdTime = 0.0f;
      shown = current;
    }
  }

  if (frameOption >= 0) {
    frameTime += seconds;
    if (frameTime > (frameShort ? kShortFrameSeconds : kFrameSeconds)) frameOption = -1;
  }
  if (captionId != 0) captionTime += seconds;
}

std::span<const ZedaCreditsPage> ZedaCreditsPages() {
  static const std::vector<ZedaCreditsPage> pages = BuildPages();
  return pages;
}

float ZedaCreditsSeconds() {
  float total = 0.0f;
  for (const ZedaCreditsPage& page : ZedaCreditsPages()) total += FramesOf(page).end / 60.0f + 0.5f;
  return total;
}

ZedaCreditsFrame ZedaCreditsPageAt(float seconds) {
  const auto pages = ZedaCreditsPages();
  float start = 0.0f;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const PageFrames f = FramesOf(pages[i]);
    const float n = (seconds - start) * 60.0f;
    if (n >= 0.0f && n < f.end) {
      float alpha = 1.0f;
      if (n < f.fadeInEnd) {
        alpha = n / f.fadeInEnd;
      } else if (n >= f.holdEnd) {
        alpha = 1.0f - (n - f.holdEnd) / (f.end - f.holdEnd);
      }
      return {static_cast<int>(i), std::clamp(alpha, 0.0f, 1.0f), 1.0f + 0.20000005f * n / f.end};
    }
    start += f.end / 60.0f + 0.5f;
  }
  return {};
}

}  // namespace hv::game

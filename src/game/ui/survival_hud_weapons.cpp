// The running survival HUD's weapons at the bottom right: the held weapon's
// name, the strip of owned weapons' silhouettes with their slot keys and the
// swap prompts, the ammunition (clip and reserve with cartridge marks, clip
// pips, the reload bar and hint) or the flashlight's burst charge, and the
// row of road flares with the iron pipe and its wear.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "game/ui/game_ui.h"
#include "game/ui/survival_hud_draw.h"
#include "ui/prompt_text/prompt_text.h"
#include "ui/text/text_layout.h"

namespace hv::game {

namespace {

using Quad = std::array<glm::vec2, 4>;

// Table units to canvas units. The tallest silhouettes reach 20 in the table, so 23 on the canvas,
// which is why the held weapon's underline can sit 26 below the strip's top.
constexpr float kSilhouetteScale = 1.15f;
// Already in canvas units, so it isn't multiplied by kSilhouetteScale.
constexpr float kStripGap = 16.0f;
constexpr float kRight = 1240.0f;

// Entries are indexed by the same number as hud.weapon and hud.owned, so their order must not
// change on its own. The slot key is separate from the index: entry 0 answers to "6", entries 1 to
// 5 to "1" to "5". Each entry holds name key, slot key, width and quads, with x running right and
// y down from the silhouette's top left. Width has to cover the quads, since the strip is spaced
// by it.
const std::array<WeaponSilhouette, 6>& Silhouettes() {
  static const std::array<WeaponSilhouette, 6> table = {{
      {"pc_survival_flashlight", "6", 30.0f,
       {Quad{{{0, 3.5f}, {9, 6}, {9, 13}, {0, 15.5f}}}, Quad{{{9, 6}, {27, 6}, {27, 13}, {9, 13}}},
        Quad{{{27, 7.5f}, {30, 7.5f}, {30, 11.5f}, {27, 11.5f}}}}},
      {"pc_survival_handgun", "1", 34.0f,
       {Quad{{{0, 4}, {30, 4}, {30, 9}, {0, 9}}}, Quad{{{8, 9}, {24, 9}, {24, 11}, {8, 11}}},
        Quad{{{21, 9}, {30, 9}, {33, 20}, {25, 20}}}, Quad{{{13, 11}, {14, 11}, {14, 14.5f}, {13, 14.5f}}},
        Quad{{{13, 14}, {21, 14}, {21, 15}, {13, 15}}}}},
      {"pc_survival_shotgun", "2", 64.0f,
       {Quad{{{0, 5}, {42, 5}, {42, 7.5f}, {0, 7.5f}}}, Quad{{{4, 8.5f}, {34, 8.5f}, {34, 10.5f}, {4, 10.5f}}},
        Quad{{{16, 7.5f}, {29, 7.5f}, {29, 12.5f}, {16, 12.5f}}}, Quad{{{38, 4}, {50, 4}, {50, 11.5f}, {38, 11.5f}}},
        Quad{{{50, 5}, {64, 8}, {64, 16}, {50, 11.5f}}}, Quad{{{41, 11.5f}, {47, 11.5f}, {47, 13.5f}, {41, 13.5f}}}}},
      {"pc_survival_magnum", "3", 42.0f,
       {Quad{{{0, 5}, {22, 5}, {22, 8}, {0, 8}}}, Quad{{{7, 8}, {22, 8}, {22, 10}, {7, 10}}},
        Quad{{{22, 3.5f}, {31, 3.5f}, {31, 12}, {22, 12}}}, Quad{{{31, 5}, {36, 5}, {36, 9.5f}, {31, 9.5f}}},
        Quad{{{34, 5}, {35, 1.5f}, {38, 2.5f}, {36.5f, 5}}}, Quad{{{30, 10}, {37, 9.5f}, {42, 20}, {35, 20}}},
        Quad{{{24, 12}, {25, 12}, {25, 15}, {24, 15}}}, Quad{{{24, 14.5f}, {31, 14.5f}, {31, 15.5f}, {24, 15.5f}}}}},
      {"pc_survival_lever", "4", 66.0f,
       {Quad{{{0, 5}, {40, 5}, {40, 7}, {0, 7}}}, Quad{{{6, 8}, {36, 8}, {36, 9.5f}, {6, 9.5f}}},
        Quad{{{27, 7}, {40, 7}, {40, 11}, {27, 11}}}, Quad{{{40, 4}, {50, 4}, {50, 11.5f}, {40, 11.5f}}},
        Quad{{{42, 11.5f}, {43, 11.5f}, {43, 15.5f}, {42, 15.5f}}},
        Quad{{{42, 14.5f}, {50, 14.5f}, {50, 15.5f}, {42, 15.5f}}},
        Quad{{{49, 11.5f}, {50, 11.5f}, {50, 15.5f}, {49, 15.5f}}},
        Quad{{{50, 5}, {66, 8.5f}, {66, 16}, {50, 11.5f}}}}},
      {"pc_survival_double", "5", 64.0f,
       {Quad{{{0, 4}, {40, 4}, {40, 6.3f}, {0, 6.3f}}}, Quad{{{0, 7.2f}, {40, 7.2f}, {40, 9.5f}, {0, 9.5f}}},
        Quad{{{26, 9.5f}, {40, 9.5f}, {40, 12}, {26, 12}}}, Quad{{{40, 4}, {48, 4}, {48, 11.5f}, {40, 11.5f}}},
        Quad{{{48, 5}, {64, 8}, {64, 16}, {48, 11.5f}}}, Quad{{{41, 11.5f}, {46, 11.5f}, {46, 13.5f}, {41, 13.5f}}}}},
  }};
  return table;
}

// The ammunition of a gun.
void DrawAmmunition(const SurvivalHudFrame& frame) {
  const SurvivalHud& hud = *frame.hud;
  const HudDraw& draw = frame.draw;
  const float bottom = frame.bottomLine;
  const float v = bottom - 50.0f;
  const float alpha = hud.ammoOpacity;
  const std::string reserve = fmt::format("{}", hud.reserve);
  // Scaled by the same 0.52 that draws the reserve below, so the measured width matches the drawn
  // one. Change both together.
  ui::TextStyle reserveStyle = draw.style;
  reserveStyle.sizeX *= 0.52f;
  reserveStyle.sizeY *= 0.52f;
  reserveStyle.letterSpacing *= 0.52f;
  // Left edge of the reserve number. The clip number and the cartridges are placed from here, so
  // they shift left as the reserve gains digits.
  const float u = kRight - ui::LayoutText(reserve, reserveStyle, 0.0f).width;
  // At zero the number turns red with a fixed alpha, so it stays visible even when ammoOpacity has
  // faded the rest. The reserve's colour works the same way.
  const glm::vec4 clipColour =
      hud.clip == 0 ? glm::vec4(0.95f, 0.22f, 0.16f, 0.95f) : glm::vec4(1.0f, 1.0f, 1.0f, 0.92f * alpha);
  const glm::vec4 reserveColour =
      hud.reserve == 0 ? glm::vec4(0.95f, 0.3f, 0.24f, 0.8f) : glm::vec4(1.0f, 1.0f, 1.0f, 0.6f * alpha);
  const float hc = draw.DrawHudText(fmt::format("{}", hud.clip), {u - 32.0f, v}, 0.95f, clipColour, 2);
  // Three cartridges between the numbers.
  const float yb = v + 0.9f * hc;
  // Tinted from the reserve's colour, so the cartridges turn red and fade along with that number.
  const glm::vec4 body(reserveColour.r, reserveColour.g * 0.92f, reserveColour.b * 0.75f, reserveColour.a);
  for (int j = 0; j < 3; ++j) {
    const float x = u - 18.0f + 5.0f * static_cast<float>(j);
    draw.DrawFill({x, yb - 9.0f}, {x + 3.0f, yb}, body);
    draw.DrawFill({x + 0.5f, yb - 12.0f}, {x + 2.5f, yb - 9.0f}, reserveColour);
  }
  draw.DrawHudText(reserve, {kRight, v + 0.42f * hc}, 0.52f, reserveColour, 2);

  // The clip's pips, right to left, under the rule.
  const bool handgun = hud.weapon == 1;
  const float pitch = handgun ? 4.0f : 7.0f;
  const float pipHeight = handgun ? 7.0f : 9.0f;
  // An empty clip keeps its dim pips at full strength while the other marks follow ammoOpacity.
  const float m = hud.clip == 0 ? std::max(1.0f, alpha) : alpha;
  const std::int32_t pips = std::max(hud.magazine, 0);
  for (std::int32_t k = 0; k < pips; ++k) {
    // Pip 0 ends flush with kRight and later ones go left, so the leftmost lit pip goes dark first
    // as the clip empties. With a pitch of 7, a magazine of 5 and a clip of 3, the pips at 1239,
    // 1232 and 1225 are lit and those at 1218 and 1211 are dim.
    const float x = 1239.0f - pitch * static_cast<float>(k);
    draw.DrawFill({x, bottom - 11.0f - pipHeight}, {x + 1.0f, bottom - 11.0f},
                  {1.0f, 1.0f, 1.0f, m * (k < hud.clip ? 0.85f : 0.15f)});
  }
  // From one unit left of the last pip to kRight: 5 pips at pitch 7 give 7 * 4 + 2 = 30, so the
  // rule starts at 1210.
  const float rule = pitch * static_cast<float>(pips - 1) + 2.0f;
  draw.DrawFill({kRight - rule, bottom - 9.0f}, {kRight, bottom - 8.0f}, {1.0f, 1.0f, 1.0f, 0.2f * alpha});
  // Fills over the rule from its left end. The progress isn't clamped here, so it has to arrive
  // within 0 to 1.
  if (hud.reloading) {
    draw.DrawFill({kRight - rule, bottom - 9.0f}, {kRight - rule + rule * hud.reloadProgress, bottom - 8.0f},
                  {1.0f, 1.0f, 1.0f, 0.85f});
  }
  if (hud.clip == 0 && hud.reserve >= 1 && !hud.reloading) {
    // Swings between 0 and 1, one full blink for about every 25 counts of frame.frame.
    const float blink = 0.5f + 0.5f * std::sin(0.25f * static_cast<float>(frame.frame));
    draw.DrawHudText(LocalizeCount(frame.language, "pc_survival_reload_hint", 0), {kRight, bottom - 92.0f}, 0.45f,
                     {0.95f, 0.4f, 0.32f, blink}, 2);
  }
}

}  // namespace

// An index past the table gets the last entry rather than reading out of bounds.
const WeaponSilhouette& WeaponSilhouetteOf(std::uint8_t weapon) {
  return Silhouettes()[std::min<std::size_t>(weapon, 5)];
}

// Scaled widths plus a gap between neighbours, none after the last. Owning entries 0 and 1 gives
// 1.15 * (30 + 34) + 16 = 89.6; owning nothing gives 0. The drawing loop in DrawSurvivalWeapons
// must advance by the same amounts, or the strip no longer ends at kRight.
float WeaponStripWidth(const std::array<bool, 6>& owned) {
  float width = 0.0f;
  int n = 0;
  for (std::size_t i = 0; i < owned.size(); ++i) {
    if (!owned[i]) continue;
    width += kSilhouetteScale * Silhouettes()[i].width;
    ++n;
  }
  return n > 1 ? width + kStripGap * static_cast<float>(n - 1) : width;
}

void DrawSurvivalWeapons(const SurvivalHudFrame& frame) {
  const SurvivalHud& hud = *frame.hud;
  const HudDraw& draw = frame.draw;
  const float bottom = frame.bottomLine;
  const float focus = hud.labelOpacity;

  // 1. The held weapon's name.
  draw.DrawHudText(LocalizeCount(frame.language, WeaponSilhouetteOf(hud.weapon).nameKey, 0),
                   {kRight, bottom - 74.0f}, 0.48f, {1.0f, 1.0f, 1.0f, 0.45f + 0.4f * focus}, 2);

  // 2. The strip, 20 units higher when the carried items' row shows.
  const bool carried = hud.flares >= 1 || hud.pipeLeft >= 0.0f;
  const float o = 0.6f + 0.4f * focus;
  // Without the extra 20 units the slot keys would start at bottom - 105 and run into the flares,
  // whose tips reach bottom - 110.
  const float y = bottom - (carried ? 154.0f : 134.0f);
  // Kept apart from the moving x because the button prompts are placed from the strip's left edge
  // after the loop.
  const float x0 = kRight - WeaponStripWidth(hud.owned);
  const int owned = static_cast<int>(std::count(hud.owned.begin(), hud.owned.end(), true));
  float x = x0;
  for (std::size_t i = 0; i < hud.owned.size(); ++i) {
    if (!hud.owned[i]) continue;
    const WeaponSilhouette& s = Silhouettes()[i];
    const bool held = i == hud.weapon;
    const glm::vec4 colour(1.0f, 1.0f, 1.0f, o * (held ? 0.95f : 0.38f));
    for (const Quad& q : s.quads) {
      const auto at = [&](int c) { return glm::vec2(x, y) + kSilhouetteScale * q[static_cast<std::size_t>(c)]; };
      draw.DrawFillQuad(at(0), at(1), at(2), at(3), colour);
    }
    const float width = kSilhouetteScale * s.width;
    if (held) draw.DrawFill({x, y + 26.0f}, {x + width, y + 27.0f}, {1.0f, 1.0f, 1.0f, 0.8f * o});
    // The keys share the row at y + 29 with the pad's {leftright} prompt, so only one of the two
    // is drawn.
    if (!frame.pad && owned >= 2) {
      draw.DrawHudText(s.slotKey, {x + 0.5f * width, y + 29.0f}, 0.4f, {1.0f, 1.0f, 1.0f, o * (held ? 0.85f : 0.4f)},
                       1);
    }
    x += width + kStripGap;
  }
  if (owned >= 2 && frame.promptFont != nullptr) {
    // A copy, so the prompt font doesn't carry over to the text drawn with draw.
    HudDraw prompts = draw;
    prompts.style.font = frame.promptFont;
    // Measured with the same text and size as the draw below, so that the box ends 14 units left
    // of the strip.
    const float w = PromptWidth(frame, "{swap}", 17.0f);
    prompts.DrawIconText("{swap}", 17.0f, {x0 - 14.0f - w, y}, {x0 - 14.0f, y + 23.0f}, 0.8f * o);
    if (frame.pad) prompts.DrawIconText("{leftright}", 16.0f, {x0, y + 29.0f}, {kRight, y + 47.0f}, 0.72f * o);
  }

  // 3. The ammunition, or the flashlight's burst charge.
  if (hud.weapon != 0) {
    DrawAmmunition(frame);
  } else {
    draw.DrawFill({1120.0f, bottom - 10.0f}, {kRight, bottom - 9.0f}, {1.0f, 1.0f, 1.0f, 0.2f});
    // Grows with burstReady, at 0.5 reaching 1180, but brightens only once the charge is full.
    draw.DrawFill({1120.0f, bottom - 10.0f}, {1120.0f + 120.0f * hud.burstReady, bottom - 9.0f},
                  {0.85f, 0.92f, 1.0f, hud.burstReady >= 1.0f ? 0.9f : 0.5f});
  }

  // 4. The flares and the iron pipe with its wear.
  if (!carried) return;
  const float e = bottom - 96.0f;
  // The right edge of the next item, moving left as the row fills. Two flares take 1237 to 1240
  // and 1230 to 1233 and leave f at 1226; the further 8 units then put the pipe at 1178 to 1218.
  float f = kRight;
  const std::int32_t flares = std::max(hud.flares, 0);
  for (std::int32_t i = 0; i < flares; ++i) {
    draw.DrawFill({f - 3.0f, e - 12.0f}, {f, e}, {0.75f, 0.12f, 0.1f, 0.85f});
    draw.DrawFill({f - 3.0f, e - 14.0f}, {f, e - 12.0f}, {1.0f, 0.6f, 0.45f, 0.9f});
    f -= 7.0f;
  }
  // A negative value means no pipe. Zero still draws it, with an empty wear bar.
  if (hud.pipeLeft >= 0.0f) {
    if (flares > 0) f -= 8.0f;
    const glm::vec4 iron(0.55f, 0.36f, 0.26f, 0.85f);
    draw.DrawFill({f - 40.0f, e - 7.0f}, {f, e - 4.0f}, iron);
    draw.DrawFill({f - 4.0f, e - 11.0f}, {f - 1.0f, e - 4.0f}, iron);
    draw.DrawFill({f - 40.0f, e}, {f, e + 1.0f}, {1.0f, 1.0f, 1.0f, 0.2f});
    // At 0.2 left, 8 of the 40 units are filled, in red because that is under a quarter.
    draw.DrawFill({f - 40.0f, e}, {f - 40.0f + 40.0f * hud.pipeLeft, e + 1.0f},
                  hud.pipeLeft < 0.25f ? glm::vec4(0.95f, 0.35f, 0.26f, 0.9f) : glm::vec4(0.9f, 0.9f, 0.86f, 0.75f));
  }
}

}  // namespace hv::game

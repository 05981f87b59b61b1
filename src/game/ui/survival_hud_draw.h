// The survival HUD's drawing as its files share it: the working values of one
// GameUi::DrawSurvivalHud call, the seeded values of the survival flashes,
// the full-screen vignettes, the results screen of a fallen night and the
// pieces of the running HUD. Every piece draws from the UI's copy of the
// night's snapshot and the values handed to it, and keeps nothing between
// frames. Geometry is in canvas units through HudDraw unless a piece says it
// draws in pixels; texts go through HudDraw::DrawHudText. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "game/survival/survival_hud.h"
#include "game/ui/hud_draw.h"
#include "ui/canvas/ui_canvas.h"
#include "ui/crosshair/crosshair.h"
#include "ui/draw/ui_draw_list.h"

namespace hv::ui {
class BitmapFont;
class PromptGlyphSource;
}  // namespace hv::ui

namespace hv::game {

// ---- seeded values of the flashes ----

// r(x) = ((h & 0xFFFFFF) ^ (h >> 12)) / 2^24 with h = (x ^ (x >> 15)) x
// 0x2C1B3C6D (32-bit), a value in [0, 1). The same seed gives the same value
// in every frame, so a flash looks alike each frame it is drawn.
float SeedRandom(std::uint32_t x);
// r of a base seed plus the salt of one use; the salts are spread over the
// 32 bits because h mixes neighbouring seeds poorly.
inline float SeedRandom(std::uint32_t base, std::uint32_t use) { return SeedRandom(base + use * 0x9E3779B9u); }
// The seed of one picture frame of a flash whose base seed is `base`.
inline std::uint32_t FrameSeed(std::uint32_t base, std::int32_t frame) {
  return base ^ ((static_cast<std::uint32_t>(frame) + 1u) * 0x27D4EB2Fu);
}

// The static texture: 256 x 128 RGBA8 of opaque grey noise, each texel's
// grey the top byte of x <- 1664525 x + 1013904223 started from 22343 and
// stepped once before each texel in row order.
inline constexpr std::uint32_t kStaticWidth = 256, kStaticHeight = 128;
std::vector<std::uint8_t> StaticTexels();
// The vision's ring: 256 x 256 RGBA8, black, its alpha 255 x
// smoothstep((d - 0.35) / 0.75) truncated, d the texel centre's distance
// from the middle with the edges' midpoints at 1: clear in the middle,
// opaque in the corners.
inline constexpr std::uint32_t kRingSize = 256;
std::vector<std::uint8_t> VisionRingTexels();

// The words' width estimate of a handwriting texture in units of its glyph
// size: 1.0 for each UTF-8 lead byte of 0xE3 or above (the wide scripts),
// 0.55 for every other lead or single byte; continuation bytes count nothing.
float HandTextWidthUnits(std::string_view text);

// ---- the frame ----

// The working values of one survival HUD frame.
struct SurvivalHudFrame {
  const SurvivalHud* hud = nullptr;
  HudDraw draw;  // the HUD's text context and fills
  ui::UiDrawList* list = nullptr;
  const ui::UiCanvas* canvas = nullptr;
  glm::vec2 window{0.0f};
  glm::vec2 screenMin{0.0f}, screenMax{0.0f};  // the screen rectangle in canvas units
  float bar = 0.0f;                            // the letterbox bar in pixels
  int language = 0;
  bool pad = false;  // gamepad prompts (the prompt family is not keyboard and mouse)
  std::uint32_t frame = 0;                  // hudFrame of this frame
  ui::PromptGlyphSource* glyphs = nullptr;  // the prompts' glyphs; none draws texts without icons
  const ui::BitmapFont* font = nullptr;     // font 1
  const ui::BitmapFont* promptFont = nullptr;  // font 2, of the swap prompts; none leaves them out
  // A vertex buffer the pieces may gather a draw in (emptied by each user),
  // kept by the UI so that a frame allocates none.
  std::vector<ui::UiVertex>* scratch = nullptr;
  // The running HUD's lines of canvas y: 12 below a letterbox bar (at least
  // 22) and 12 above the lower one (at most 698).
  float topLine = 22.0f;
  float bottomLine = 698.0f;
};

// The part of the canvas that covers a window: -offset / scale to (window -
// offset) / scale. Beyond the canvas on a window wider or taller than 16:9.
void ScreenRect(const ui::UiCanvas& canvas, glm::vec2 window, glm::vec2& min, glm::vec2& max);

// A text with prompt placeholders drawn with ui::DrawText in the frame's
// font 1 at `size`, centred in the canvas box, with the glyphs of the
// player's device; recorded in the frame's text records at the box's
// centre with `size` as its scale.
void DrawSurvivalPromptText(const SurvivalHudFrame& frame, std::string_view text, float size, glm::vec2 boxMin,
                            glm::vec2 boxMax, glm::vec4 colour);

// The width of a prompt line (placeholders as the player's device shows
// them) in the frame's font 2 at `size`, wrapped at 120: how far a prompt
// drawn with HudDraw::DrawIconText reaches, so it can end at a given x.
float PromptWidth(const SurvivalHudFrame& frame, std::string_view text, float size);

// A line from a to b drawn as a band `halfWidth` to each side, as one
// quadrilateral (HudDraw::DrawFillQuad). Nothing for a line shorter than
// 0.001.
void DrawHudLine(const HudDraw& draw, glm::vec2 a, glm::vec2 b, float halfWidth, glm::vec4 colour);

// ---- vignettes ----

// Three elliptic rings of 48 segments around the window's centre between
// the radius factors (times 1.4143 the half window), inner vertices at
// `level` x opacity[i] in `inner`, outer ones at `level` x opacity[i + 1] in
// `outer`: one draw of 864 vertices.
struct VignetteRings {
  std::array<float, 4> factors{};
  std::array<float, 4> opacities{};
  glm::vec3 inner{0.0f};
  glm::vec3 outer{0.0f};
};
void DrawVignette(ui::UiDrawList& list, glm::vec2 window, const VignetteRings& rings, float level);

// The heart's pulse: exp(-6 x max(0, alive time - last beat)) while the heart
// beats, else 0.
float HeartPulse(const SurvivalHud& hud);

// The danger vignette (the heart, fear and hits; at least 0.6 after a fall),
// then while the player stands the heal and the dark vignettes.
void DrawSurvivalVignettes(const SurvivalHudFrame& frame);

// ---- texts ----

// The difficulty's text key (0 easy .. 4 insanity; other values clamped).
std::string_view DifficultyKey(std::int32_t difficulty);
// The fall's cause text key (0 walker .. 6 the dark); empty outside 0..6.
std::string_view CauseKey(std::int32_t cause);
// The text of "pc_survival_time" with its first "{}" replaced by the whole
// seconds as minutes and two-digit seconds ("2:05"); unchanged without "{}".
std::string StreetTimeText(int language, float seconds);

// ---- the results of a fallen night ----

// The background over the window, then, once the panel fades in, the shade,
// the title, the fall and its cause, the six statistics between two rules,
// the best wave or night, a new best, the credits and, once the night allows
// a retry, the prompts.
void DrawSurvivalResults(const SurvivalHudFrame& frame);

// ---- the running HUD ----

// The world markers (and the target) projected from the player's camera:
// two diamonds and the distance, nothing within a metre; off screen and
// behind the camera on the edge box.
void DrawSurvivalMarkers(const SurvivalHudFrame& frame);
// The wave header (the countdown before a wave, the wave and the enemies
// left while it is fought), then the notice line under it. The header
// moves the notice line down.
void DrawSurvivalWaveAndNotice(const SurvivalHudFrame& frame);
// The hold-to-use prompt: the pad's button or the key cap (the E cap while
// survival_use is on E, else the bound key's prompt ending where the cap
// does), the text and the progress of the hold.
void DrawSurvivalUsePrompt(const SurvivalHudFrame& frame);
// The heart monitor's trace at the bottom left and the stamina bar under it.
void DrawSurvivalVitals(const SurvivalHudFrame& frame);
// The weapon's name, the strip of owned weapons with their keys and the swap
// prompts, the ammunition (or the flashlight's burst charge), the flares and
// the iron pipe, at the bottom right.
void DrawSurvivalWeapons(const SurvivalHudFrame& frame);

// A weapon's silhouette in strip units (y down) and its table row.
struct WeaponSilhouette {
  std::string_view nameKey;
  std::string_view slotKey;
  float width = 0.0f;
  std::vector<std::array<glm::vec2, 4>> quads;
};
const WeaponSilhouette& WeaponSilhouetteOf(std::uint8_t weapon);
// The strip's width: 1.15 x the silhouettes' widths of the owned weapons
// and 16 between neighbours.
float WeaponStripWidth(const std::array<bool, 6>& owned);

// The world point's place on the canvas as the markers put it: in the view,
// on the edge box at 92 % x 88 % of the window when off screen, on its left
// or right edge a little below the middle when behind the camera.
glm::vec2 MarkerCanvasPoint(const SurvivalHud& hud, const ui::UiCanvas& canvas, glm::vec2 window, glm::vec3 point);

// The aim marks and the message lines around the offer cards.
struct SurvivalAimSettings {
  const ui::CrosshairStyle* crosshair = nullptr;
  bool hitMarkers = true;
  bool whileAiming = false;  // the crosshair stays while aiming down the sights
  bool hidden = false;       // the aim aids are hidden
  bool handwritingReady = false;  // the omen word shows as its flash instead of a line
};
// The crosshair's gap in canvas units: tan(spread) / tan(max(fov, 0.2) / 2) x
// halfHeight, clamped to 0..60. halfHeight is half the window's height in
// canvas units: 360 (the default) on 16:9 and wider, more on narrower
// windows.
float CrosshairGap(float spread, float fov, float halfHeight = 360.0f);
// The crosshair, the hit mark, the hit's arc, the banner and the omen line.
void DrawSurvivalAimAndBanners(const SurvivalHudFrame& frame, const SurvivalAimSettings& settings);
// The night-kept line and the hint line, last of all.
void DrawSurvivalKeptAndHint(const SurvivalHudFrame& frame);

// The width of an offer card's handwritten name quad: its estimate (40 x
// HandTextWidthUnits) put 276 units wide, at most 560.
float OfferNameQuadWidth(std::string_view name);

}  // namespace hv::game

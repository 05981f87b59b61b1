// The survival crosshair (seven shapes, seven colours, an optional outline)
// and the hit marker, drawn as untextured triangles (effect 4) into the UI
// draw list on the 1280 x 720 canvas. Canvas y grows downwards.
//
// The crosshair is two draws at most: every outline triangle first, then
// every stroke, so that no outline covers a stroke. The hit marker is one
// draw: its shadow bars under its coloured bars.
//
// Threads: the thread that records the UI.
#pragma once

#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "ui/canvas/ui_canvas.h"
#include "ui/draw/ui_draw_list.h"

namespace hv::ui {

// The crosshair's drawing style (made from the hv.ini crosshair keys by the
// settings: numbers already clamped and converted to canvas units).
struct CrosshairStyle {
  std::int32_t shape = 0;   // 0 ticks, 1 cross, 2 tee, 3 circle, 4 circle with dot, 5 dot, 6 none
  std::int32_t colour = 0;  // CrosshairColour index
  float length = 0.0f;      // canvas units before the size factor; at least 0.5 counts
  float thickness = 0.0f;   // at least 0.5 counts
  float gap = 0.0f;
  std::uint8_t dynamic = 0;  // the caller's spread opens the gap
  std::uint8_t dot = 0;      // a centre dot for shapes 0 to 3
  std::uint8_t outline = 0;  // a dark outline under every stroke and dot
  float opacity = 1.0f;
  std::uint8_t hitMarker = 0;     // read by the callers: the hit marker is shown
  std::uint8_t behindSights = 0;  // read by the callers: shown while aiming down the sights
};

enum CrosshairShape : std::int32_t {
  kCrosshairTicks = 0,
  kCrosshairCross = 1,
  kCrosshairTee = 2,
  kCrosshairCircle = 3,
  kCrosshairCircleDot = 4,
  kCrosshairDot = 5,
  kCrosshairNone = 6,
};

// White, green, yellow, cyan, magenta, red, orange; the index clamped to 0..6.
glm::vec3 CrosshairColour(std::int32_t index);

// Triangles collected for one frame's crosshair or marker, in target pixels.
struct CrosshairBatch {
  UiCanvas canvas;
  float sizeFactor = 1.0f;
  bool outline = false;
  glm::vec4 colour{1.0f};
  glm::vec4 outlineColour{0.0f};
  std::vector<UiVertex> strokes;
  std::vector<UiVertex> outlines;
};

// Appends the triangles p0 p1 p2 and p0 p2 p3 (canvas points) to `out`.
void PushQuad(std::vector<UiVertex>& out, const UiCanvas& canvas, glm::vec2 p0, glm::vec2 p1, glm::vec2 p2,
              glm::vec2 p3, glm::vec4 colour);
// The quad of the segment a-b of `thickness` in the batch's colour; with its
// outline, the segment grown by the size factor at both ends and sides in the
// outline colour. Nothing for a segment shorter than 0.001.
void PushStroke(CrosshairBatch& batch, glm::vec2 a, glm::vec2 b, float thickness);
// The quad of the segment a-b of `thickness` in `colour`, no outline.
void PushBar(std::vector<UiVertex>& out, const UiCanvas& canvas, glm::vec2 a, glm::vec2 b, float thickness,
             glm::vec4 colour);

// The crosshair at canvas point `centre`: `spread` (canvas units before the
// size factor) opens a dynamic crosshair, `alpha` multiplies the opacity,
// `sizeFactor` every length. Nothing at zero opacity or for shape 6.
void DrawCrosshair(UiDrawList& list, const UiCanvas& canvas, glm::vec2 centre, const CrosshairStyle& style,
                   float spread, float alpha, float sizeFactor);

// The hit marker: four diagonal bars around `centre` fading with `strength`
// (nothing at 0 or less); `large` sets them further out, `kill` makes them
// longer and red.
void DrawHitMarker(UiDrawList& list, const UiCanvas& canvas, glm::vec2 centre, float strength, bool large, bool kill,
                   float sizeFactor);

}  // namespace hv::ui

// Text emission: a laid-out text becomes one draw of glyph quads.
#include <algorithm>
#include <cmath>

#include "formats/text/ffnt.h"
#include "ui/canvas/ui_canvas.h"
#include "ui/draw/ui_draw_list.h"
#include "ui/text/text_layout.h"

namespace hv::ui {
namespace {

// The room effect 5 leaves around a glyph on one axis, in pixels: 3.5 atlas
// texels at the quad's scale, at most `limit`. `p0`..`p1` are the quad's
// pixels, `t0`..`t1` its texture coordinates, grown in place.
void GrowForSurround(float& p0, float& p1, float& t0, float& t1, float atlasSide, float limit) {
  if (!(p1 - p0 > 0.0f)) return;
  const float rate = (t1 - t0) / (p1 - p0);
  const float texelsPerPixel = rate * atlasSide;
  const float m = std::min(texelsPerPixel > 0.0f ? 3.5f / texelsPerPixel : 0.0f, limit);
  p0 -= m;
  p1 += m;
  t0 -= m * rate;
  t1 += m * rate;
}

// A pixel-exact glyph thinner than a pixel on one axis covers the whole
// pixel at its centre, its texture coordinates extended at the same rate.
void CoverOnePixel(float& p0, float& p1, float& t0, float& t1) {
  if (!(p1 - p0 < 1.0f)) return;
  const float c = std::floor((p0 + p1) / 2.0f);
  const float rate = p1 - p0 > 0.0f ? (t1 - t0) / (p1 - p0) : 0.0f;
  const float n0 = std::min(c, p0);
  const float n1 = std::max(c + 1.0f, p1);
  t0 += (n0 - p0) * rate;
  t1 += (n1 - p1) * rate;
  p0 = n0;
  p1 = n1;
}

}  // namespace

void UiDrawList::AddText(const UiCanvas& canvas, const BitmapFont& font, const TextLayout& layout, glm::vec4 colour,
                         std::uint8_t additive, std::uint32_t effect) {
  // Without an atlas size there are no texture coordinates to give.
  if (font.atlasWidth == 0 || font.atlasHeight == 0) return;
  std::size_t glyphCount = 0;
  for (const TextLine& line : layout.lines) {
    for (const PlacedGlyph& g : line.glyphs) glyphCount += g.glyph ? 1 : 0;
  }
  const float atlasW = static_cast<float>(font.atlasWidth);
  const float atlasH = static_cast<float>(font.atlasHeight);
  const bool surround = effect == kUiEffectSurroundText;
  UiDrawState state(font.atlasTexture);
  const float targetHeight = static_cast<float>(extent_.height);
  if (surround) {
    state.effectParameters[0] = 4.0f / atlasW;
    state.effectParameters[1] = 4.0f / atlasH;
    state.effectParameters[2] = targetHeight / 1080.0f;
    state.effectParameters[3] = 0.0f;
    // The vertices carry the glyphs' atlas rectangles, so the text's colour
    // rides in the draw's state (one colour per text).
    for (int i = 0; i < 4; ++i) state.effectParameters[4 + i] = colour[i];
  }
  UiVertex* v = BeginDraw(glyphCount * 6, state, effect, additive);
  if (v == nullptr) return;

  const float limit = std::ceil(1.2f * targetHeight / 1080.0f) + 1.0f;
  const float inset = font.pixelExact ? 0.0f : 0.5f;
  for (const TextLine& line : layout.lines) {
    if (line.glyphs.empty()) continue;
    glm::vec2 snap(0.0f);
    if (font.pixelExact) {
      const glm::vec2 start = canvas.offset + canvas.scale * glm::vec2(line.glyphs.front().x, line.glyphs.front().y);
      // std::round takes halves away from zero.
      snap = glm::vec2(std::round(start.x), std::round(start.y)) - start;
    }
    for (const PlacedGlyph& placed : line.glyphs) {
      if (!placed.glyph) continue;
      const BitmapGlyph& g = *placed.glyph;
      float x0 = canvas.offset.x + canvas.scale * placed.x + snap.x;
      float y0 = canvas.offset.y + canvas.scale * placed.y + snap.y;
      float x1 = canvas.offset.x + canvas.scale * (placed.x + placed.w) + snap.x;
      float y1 = canvas.offset.y + canvas.scale * (placed.y + placed.h) + snap.y;
      float u0 = (static_cast<float>(g.atlasX) - inset) / atlasW;
      float v0 = (static_cast<float>(g.atlasY) - inset) / atlasH;
      float u1 = (static_cast<float>(g.atlasX) + static_cast<float>(g.width) + inset) / atlasW;
      float v1 = (static_cast<float>(g.atlasY) + static_cast<float>(g.height) + inset) / atlasH;
      if (font.pixelExact) {
        CoverOnePixel(x0, x1, u0, u1);
        CoverOnePixel(y0, y1, v0, v1);
      }
      glm::vec4 vertexColour = colour;
      if (surround) {
        vertexColour = glm::vec4(u0, v0, u1, v1);
        GrowForSurround(x0, x1, u0, u1, atlasW, limit);
        GrowForSurround(y0, y1, v0, v1, atlasH, limit);
      }
      // The order of AddQuad.
      v[0] = {{x0, y0}, {u0, v0}, vertexColour};
      v[1] = {{x1, y0}, {u1, v0}, vertexColour};
      v[2] = {{x1, y1}, {u1, v1}, vertexColour};
      v[3] = {{x0, y0}, {u0, v0}, vertexColour};
      v[4] = {{x1, y1}, {u1, v1}, vertexColour};
      v[5] = {{x0, y1}, {u0, v1}, vertexColour};
      v += 6;
    }
  }
}

}  // namespace hv::ui

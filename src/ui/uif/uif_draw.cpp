// Drawing of a placed UI model: mesh nodes as textured triangles, text nodes
// wrapped, shrunk or fitted with their inline icons, and the PC-description
// audit of fitted boxes.
#include <algorithm>
#include <array>
#include <cmath>

#include "core/log.h"
#include "formats/text/utf8_text.h"
#include "platform/env.h"
#include "text/localize.h"
#include "ui/uif/uif_instance.h"
#include "ui/uif/uif_node_fields.h"

namespace hv::ui {
namespace {

// The upper two bits of an image word hold texture flags, and Image() combines them with the
// texture number.
constexpr std::uint32_t kFlagBits = 0xC0000000u;
constexpr int kAuditLanguages = 14;
constexpr int kAuditFont = 2;
constexpr const char* kAuditVariable = "HV_AUDIT_PC_DESCRIPTIONS";
// Texts of the kind the PC pages' descriptions hold at their longest.
constexpr std::array<std::string_view, 2> kAuditSamples = {
    "FSR: amd_fidelityfx_vk.dll is missing next to hv.exe. DLSS: nvngx_dlss.dll is missing next to hv.exe. XeSS: "
    "libxess.dll is missing next to hv.exe.",
    "DLSS. Render resolution: 1706 x 960. Output resolution: 2560 x 1440.",
};

// Model space to canvas units.
glm::vec2 ToCanvas(glm::vec2 p) { return {640.0f + 10.0f * p.x, 360.0f - 10.0f * p.y}; }
glm::vec2 ToPixels(const UiCanvas& canvas, glm::vec2 c) { return canvas.offset + canvas.scale * c; }

// The square root of the determinant's size is the mean scale of both axes: scales of 2 and 8 give
// 4. Rotation does not change it, and a mirrored transform still gives a positive text size.
float WorldScale(const Transform2D& m) { return std::sqrt(std::fabs(m.m00 * m.m11 - m.m01 * m.m10)); }

// Multiplies every size of the style by k (the shrink of a right limit or a
// maximum width).
void ScaleStyle(TextStyle& style, float k) {
  style.sizeX *= k;
  style.sizeY *= k;
  style.letterSpacing *= k;
  style.lineSpacing *= k;
  style.iconWidth *= k;
  for (float& w : style.iconWidths) w *= k;
}

// Whether the font has a glyph for every character of the text the layout
// draws (spaces, the ideographic space and inline icons need none).
bool Holds(const BitmapFont& font, std::string_view text) {
  // FindGlyph, unlike the lookup with a fallback that LayoutText uses, reports a missing
  // character, which is what the choice of a covering font depends on.
  for (const std::uint32_t code : DecodeUtf8(text)) {
    if (code <= 0x20 || code == 0x3000 || code == kInlineIcon) continue;
    if (font.FindGlyph(code) == nullptr) return false;
  }
  return true;
}

}  // namespace

// Resolves a texture path of the model once and keeps the answer, flags included. An index outside
// the path list gives 0. The separate known mark lets an answer of 0 be kept as well, so that path
// is not asked for again on every draw.
std::uint32_t UifInstance::Image(std::int32_t pathIndex) {
  const std::size_t count = model_->texturePaths.size();
  if (pathIndex < 0 || static_cast<std::size_t>(pathIndex) >= count) return 0;
  // A changed number of paths, as after the model was extended, discards all kept answers; they
  // are looked up again as they are needed.
  if (images_.size() != count) {
    images_.assign(count, 0);
    imageKnown_.assign(count, 0);
  }
  const auto i = static_cast<std::size_t>(pathIndex);
  if (imageKnown_[i] == 0) {
    const auto texture = static_cast<std::uint32_t>(resources_->Texture(model_->texturePaths[i]));
    images_[i] = texture | (resources_->TextureFlags(texture) & kFlagBits);
    imageKnown_[i] = 1;
  }
  return images_[i];
}

// Lets Draw skip the sort while no depth has changed its order. A depth that is NaN fails the
// comparison with its neighbour, so the order is then built anew.
bool UifInstance::OrderStillHolds() const {
  // The last draw's order is the drawing order again when it holds as many
  // indices as there are mesh and text nodes now, each of such a node, in
  // ascending (depth, index): then it holds each of them once, in the order
  // the sort would give.
  std::size_t drawn = 0;
  for (const UifNode& node : model_->nodes) drawn += node.kind == kUifKindMesh || node.kind == kUifKindText ? 1 : 0;
  if (drawn != order_.size()) return false;
  const auto key = [&](std::int32_t i) { return UifNodeDepthKey(model_->nodes[static_cast<std::size_t>(i)]); };
  for (std::size_t k = 0; k < order_.size(); ++k) {
    const std::int32_t i = order_[k];
    if (i < 0 || static_cast<std::size_t>(i) >= model_->nodes.size()) return false;
    const std::uint16_t kind = model_->nodes[static_cast<std::size_t>(i)].kind;
    if (kind != kUifKindMesh && kind != kUifKindText) return false;
    if (k > 0) {
      const std::int32_t prev = order_[k - 1];
      const float a = key(prev), b = key(i);
      // Strictly ascending pairs rule out duplicates. Equal depths are ordered by node index, so
      // overlapping nodes of the same depth do not swap between draws.
      if (!(a < b || (a == b && prev < i))) return false;
    }
  }
  return true;
}

// Brings the per-node arrays to the model's size, renews the drawing order if needed, then emits
// the nodes in that order, so later ones land on top. The root alpha and translation reach the
// nodes through NodeWorld. DrawMesh and DrawText index states_, extents_ and bounds_ without
// checks and rely on the sizing done here.
void UifInstance::Draw(UiDrawList& list, const UiCanvas& canvas, int language, float rootAlpha,
                       glm::vec2 rootTranslation) {
  if (model_ == nullptr || resources_ == nullptr) return;
  const std::size_t count = model_->nodes.size();
  if (states_.size() != count) states_.resize(count);  // a model extended after Init
  // Resizing keeps the old extents, so a node that is skipped this time still has the one from its
  // last drawn text. The bounds are invalidated below and hold for this draw only.
  extents_.resize(count);
  bounds_.resize(count);
  for (BoundsEntry& b : bounds_) b.valid = false;
  // Every entry is reset, so no transform, colour or visibility of the previous draw is carried
  // over.
  worlds_.assign(count, UifNodeWorld{});

  if (!OrderStillHolds()) {
    order_.clear();
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint16_t kind = model_->nodes[i].kind;
      if (kind == kUifKindMesh || kind == kUifKindText) order_.push_back(static_cast<std::int32_t>(i));
    }
    SortNodesByDepth(order_, *model_, sortScratch_);
  }

  for (const std::int32_t index : order_) {
    const UifNodeWorld& world = NodeWorld(index, worlds_, rootAlpha, rootTranslation);
    // Written as a negated comparison so that a NaN alpha is skipped too.
    if (!world.visible || !(world.colour.w > 0.001f)) continue;
    if (model_->nodes[static_cast<std::size_t>(index)].kind == kUifKindMesh) {
      DrawMesh(list, canvas, index, world);
    } else {
      DrawText(list, canvas, index, world, language);
    }
  }
}

// Each part of the node, from base image and parameters to positions and texture coordinates, is
// taken from the instance's state where that sets it and from the model otherwise. The model
// itself is only read, so its nodes keep their original shape.
void UifInstance::DrawMesh(UiDrawList& list, const UiCanvas& canvas, std::int32_t index, const UifNodeWorld& world) {
  const UifNode& node = model_->nodes[static_cast<std::size_t>(index)];
  const UifNodeState& state = states_[static_cast<std::size_t>(index)];

  UiDrawState& drawState = meshState_;  // a member: rewritten whole below
  const auto& images = UifNodeImages(node);
  for (int j = 0; j < kUifTextureSlotCount; ++j) {
    // Only slot 0 can be replaced by the state; the other slots keep the node's images.
    const std::int32_t name = j == 0 && state.baseImageSet ? state.baseImage : images[static_cast<std::size_t>(j)];
    drawState.images[j] = Image(name);
  }
  const auto& params = state.paramsSet ? state.params : node.params;
  // The parameter array is split: the first 24 values are the parameters and the rest are the
  // blends.
  std::copy(params.begin(), params.begin() + 24, drawState.parameters);
  std::copy(params.begin() + 24, params.end(), drawState.blends);

  const std::vector<glm::vec2>* positions = state.positionsSet ? &state.positions : &node.positions;
  if (!state.vertexGroupTargets.empty()) {
    // The moves go into a copy, while the loop below reads the unmoved positions. A vertex listed
    // in two groups therefore ends up with the last target's move, not the sum of both.
    points_.assign(positions->begin(), positions->end());
    const auto& subMeshes = UifNodeSubMeshes(node);
    for (const UifVertexGroupTarget& target : state.vertexGroupTargets) {
      if (target.group >= subMeshes.size()) continue;  // not a sub-mesh of this node
      const UifVertexGroup& group = subMeshes[target.group];
      // The group moves as a rigid piece: a reference of (2, 3) and a target of (5, 3) shift each
      // of its vertices by (3, 0).
      const glm::vec2 move = target.point - group.reference;
      for (const std::uint16_t n : group.vertices) {
        if (n < points_.size()) points_[n] = (*positions)[n] + move;
      }
    }
    positions = &points_;
  }
  // A replaced list counts only if it has as many entries as the node's own; otherwise the node's
  // coordinates are used.
  const std::vector<glm::vec2>& uvs =
      state.uvsSet && state.uvs.size() == node.uvs.size() ? state.uvs : node.uvs;

  // Whole triangles only: a triangle with a corner outside either list is
  // left out, so the triangles after it keep their corners.
  const std::size_t limit = std::min(positions->size(), uvs.size());
  const std::vector<std::uint16_t>& indices = node.indices;
  // Model point to pixel in one affine map: the world transform, then model
  // units to canvas units (x 10, y down from 360), then the canvas.
  const Transform2D& m = world.transform;
  // At a canvas scale of 1.5 one model unit is 15 pixels. The second row is negated because model
  // y points up and pixel y down.
  const float k = 10.0f * canvas.scale;
  Transform2D toPixels;
  toPixels.m00 = k * m.m00;
  toPixels.m01 = k * m.m01;
  toPixels.m10 = -k * m.m10;
  toPixels.m11 = -k * m.m11;
  // Only the translation takes the canvas offset and the 640, 360 centre; the matrix entries above
  // carry scale and direction alone.
  toPixels.t = ToPixels(canvas, ToCanvas(m.t));

  // The buffer only grows and is reused by later meshes, so entries past the written count are
  // stale and must stay out of the span handed to the list.
  if (vertices_.size() < indices.size()) vertices_.resize(indices.size());
  std::size_t written = 0;
  // One or two indices left over at the end form no triangle and are ignored.
  for (std::size_t t = 0; t + 3 <= indices.size(); t += 3) {
    if (indices[t] >= limit || indices[t + 1] >= limit || indices[t + 2] >= limit) continue;
    for (std::size_t k = 0; k < 3; ++k) {
      const std::uint16_t n = indices[t + k];
      // The node's size applies in model space before the transform, as it does for the corners of
      // a text box.
      const glm::vec2 p = (*positions)[n] * node.size;
      UiVertex& v = vertices_[written++];
      v.position = TransformPoint2D(toPixels, p);
      v.texcoord = uvs[n];
      v.colour = world.colour;
    }
  }
  list.AddTriangles(std::span<const UiVertex>(vertices_.data(), written), drawState, kUiEffectImage,
                    UifNodeAdditive(node) ? 1 : 0);
}

// Finds the font DrawText would use, with the same language choice. The index is checked against
// both lists because states_ catches up with an extended model only in Draw.
const BitmapFont* UifInstance::TextFont(std::int32_t index, int language) {
  if (model_ == nullptr || resources_ == nullptr || index < 0 || static_cast<std::size_t>(index) >= states_.size() ||
      static_cast<std::size_t>(index) >= model_->nodes.size()) {
    return nullptr;
  }
  const UifNode& node = model_->nodes[static_cast<std::size_t>(index)];
  const UifNodeState& state = states_[static_cast<std::size_t>(index)];
  const int lang = state.languageSet ? state.language : language;
  return TextFont(state, resources_->FindFontStyleByHash(UifNodeStyleCode(node), lang), lang);
}

// A font set in the state wins; otherwise a style whose font name begins with "sbt" selects font
// 1, and all else font 0. DrawText and the overload by index share this choice, so a caller that
// measures with the returned font matches what is drawn.
const BitmapFont* UifInstance::TextFont(const UifNodeState& state, const UiFontStyle* record, int lang) {
  int fontId = 0;
  if (state.fontSet) {
    fontId = state.font;
  } else if (record != nullptr && record->fontName.size() >= 3 && record->fontName.starts_with("sbt")) {
    fontId = 1;
  }
  const BitmapFont* font = resources_->Font(fontId, lang);
  // The text is searched for missing characters only if a covering language is set. If no covering
  // font is found either, the first font stays, even though it lacks some characters.
  if (!state.coveringLanguageSet || (font != nullptr && Holds(*font, state.text))) return font;
  const BitmapFont* covering = resources_->CoveringFont(fontId, state.coveringLanguage, state.text);
  return covering != nullptr ? covering : font;
}

// The style is built in canvas units, and the text is laid out and shrunk for the right limit and
// then the maximum width. After that it is either fitted into the fit box or aligned in the node's
// box. Each shrink needs a new layout, since line breaks may change with the size.
void UifInstance::DrawText(UiDrawList& list, const UiCanvas& canvas, std::int32_t index, const UifNodeWorld& world,
                           int language) {
  const UifNode& node = model_->nodes[static_cast<std::size_t>(index)];
  const UifNodeState& state = states_[static_cast<std::size_t>(index)];
  if (!state.textSet || state.text.empty()) return;

  const int lang = state.languageSet ? state.language : language;
  const UiFontStyle* record = resources_->FindFontStyleByHash(UifNodeStyleCode(node), lang);
  const BitmapFont* font = TextFont(state, record, lang);
  if (font == nullptr) return;

  const Transform2D& m = world.transform;
  const float s = WorldScale(m);
  TextStyle style;
  style.font = font;
  // The record's sizes are scaled by the node's world scale; without a record the text is 20 units
  // high and wide, with no extra spacing.
  style.sizeX = (record != nullptr ? record->fontWidth : 20.0f) * s;
  style.sizeY = (record != nullptr ? record->fontHeight : 20.0f) * s;
  style.letterSpacing = (record != nullptr ? record->textSpace : 0.0f) * s;
  style.lineSpacing = (record != nullptr ? record->lineSpace : 0.0f) * s;
  // The pitch is already in canvas units and is not multiplied by s. Taking off the line height
  // makes height plus spacing equal it: for a pitch of 30 and a line height of 24 the spacing is
  // 6.
  if (state.linePitchSet) style.lineSpacing = state.linePitch - style.sizeY * font->LineScale();
  for (const UifInlineIcon& icon : state.inlineIcons) {
    // The place is the icon's advance at the text size plus half an em of room: size 20, reference
    // height 0.8 and advance 1 give 25 + 10 = 35. The lower limit of 0.05 prevents a division by
    // zero.
    style.iconWidths.push_back(style.sizeY / std::max(icon.referenceHeight, 0.05f) * icon.advance + style.sizeY * 0.5f);
  }
  // Without icons the width is 0, so LayoutText treats U+E000 as an ordinary character.
  style.iconWidth = style.iconWidths.empty() ? 0.0f : style.iconWidths.front();

  const glm::vec2 c0 = ToCanvas(TransformPoint2D(m, UifNodeBoxFirst(node) * node.size));
  const glm::vec2 c1 = ToCanvas(TransformPoint2D(m, UifNodeBoxSecond(node) * node.size));
  // The corners may come in either order, and a mirrored transform swaps them, so the edges are
  // sorted here.
  float left = std::min(c0.x, c1.x);
  float right = std::max(c0.x, c1.x);
  float wrap = right - left;
  if (state.boxWidthSet) {
    const float width = std::max(state.boxWidth, 0.0f);
    // The edge the text is aligned to stays where it is. A box from 100 to 300 with a new width of
    // 100 becomes 100 to 200, 150 to 250 or 200 to 300 for left, centre and right.
    switch (UifTextHorizontalAlign(node, state)) {
      case 0: right = left + width; break;
      case 1: {
        const float centre = (left + right) * 0.5f;
        left = centre - width * 0.5f;
        right = centre + width * 0.5f;
        break;
      }
      default: left = right - width; break;
    }
    // A width of 0 turns wrapping off, while the box still serves the alignment.
    wrap = state.wrap ? width : 0.0f;
  }
  TextLayout layout = LayoutText(state.text, style, wrap);

  if (state.rightLimitSet) {
    const float p = ToCanvas(TransformPoint2D(m, glm::vec2(state.rightLimit, 0.0f))).x;
    if (p - left > 0.0f && p - left < layout.width) {
      // With the left edge at 100, the limit at 300 and a layout 250 wide, everything shrinks to
      // 0.8. The wrap width stays as it was, so the smaller text may break into fewer lines.
      ScaleStyle(style, (p - left) / layout.width);
      layout = LayoutText(state.text, style, wrap);
    }
    // A mirrored right-to-left text is swapped to the right side by Align, so the box has to end
    // at the limit.
    if (layout.rightToLeft && state.mirror) right = p;
  }
  if (state.maximumWidthSet && state.maximumWidth > 0.0f && state.maximumWidth < layout.width) {
    // This works on the style as the right limit left it, so the two shrinks multiply.
    ScaleStyle(style, state.maximumWidth / layout.width);
    layout = LayoutText(state.text, style, wrap);
  }

  if (state.fitBoxSet) {
    // A fitted text has no extent of its own; the entry of an earlier, unfitted
    // text goes too, so TextExtent never gives another text's edges.
    extents_[static_cast<std::size_t>(index)] = ExtentEntry{};
    // The fit starts from the style as shrunk above, but wraps and places by the fit box alone;
    // the node's own box plays no part. Its style parameter is a copy, so the steps it takes do
    // not show in this one.
    layout = LayoutTextToFit(state.text, style, state.fitBoxMin, state.fitBoxMax, state.mirror);
    // RunAudit sets audited_, so later draws skip it. The variable is asked for last, only for a
    // node that has audit keys.
    if (!audited_ && !state.auditKeys.empty() && EnvIsSet(kAuditVariable)) RunAudit(node, state, style, s);
  } else {
    const float top = std::min(c0.y, c1.y);
    const float bottom = std::max(c0.y, c1.y);
    const int h = UifTextHorizontalAlign(node, state);
    // The same horizontal value aligns the block in the box and each line in the block.
    layout.Align({left, top}, {right, bottom}, h, h, UifTextVerticalAlign(node, state), state.mirror);

    // The edges are those of the placed glyphs and icons, not of the line widths, so trailing
    // spaces and letter spacing do not widen the extent.
    float a = 0.0f, b = 0.0f;
    bool any = false;
    for (const TextLine& line : layout.lines) {
      for (const PlacedGlyph& g : line.glyphs) {
        a = any ? std::min(a, g.x) : g.x;
        b = any ? std::max(b, g.x + g.w) : g.x + g.w;
        any = true;
      }
    }
    ExtentEntry& extent = extents_[static_cast<std::size_t>(index)];
    extent = ExtentEntry{};
    if (any) {
      const float o = ToCanvas(m.t).x;
      // Turns canvas positions back into model units from the node's origin. With a horizontal
      // scale of 2 one unit is 20 canvas units, so an edge at 740 with the origin at 640 gives 5.
      // The lower limit avoids dividing by zero for a collapsed node.
      const float d = std::max(std::sqrt(m.m00 * m.m00 + m.m01 * m.m01), 0.0001f) * 10.0f;
      extent = {(a - o) / d, (b - o) / d, true};
    }
  }

  glm::vec4 rect(0.0f);
  bool any = false;
  for (const TextLine& line : layout.lines) {
    for (const PlacedGlyph& g : line.glyphs) {
      const glm::vec4 r(g.x, g.y, g.x + g.w, g.y + g.h);
      rect = any ? glm::vec4(std::min(rect.x, r.x), std::min(rect.y, r.y), std::max(rect.z, r.z),
                             std::max(rect.w, r.w))
                 : r;
      any = true;
    }
  }
  // The bounds stay in canvas units and are kept for fitted texts too. A text that placed nothing,
  // such as one of spaces alone, leaves the entry invalid.
  if (any && rect.z >= rect.x) bounds_[static_cast<std::size_t>(index)] = {rect, true};

  const std::uint8_t additive = UifNodeAdditive(node) ? 1 : 0;
  list.AddText(canvas, *font, layout, world.colour, additive, kUiEffectText);

  if (!state.inlineIcons.empty()) {
    // Line height divided by the font's line scale gives back the size the layout really used.
    // After a fit that is smaller than style.sizeY, for instance 18.05 after two steps from 20,
    // and the icons must shrink with the text.
    float iconScale = layout.lineHeight / std::max(font->LineScale(), 0.01f);
    if (!(iconScale > 0.0f)) iconScale = style.sizeY;
    DrawTextIcons(list, canvas, *font, layout, state.inlineIcons, iconScale, world.colour);
  }
}

// Draws the icons in the places LayoutText left open, matching them by their index in the text.
// They are centred in that place, so the extra half em in its width shows as equal room on both
// sides.
void UifInstance::DrawTextIcons(UiDrawList& list, const UiCanvas& canvas, const BitmapFont& font,
                                const TextLayout& layout, std::span<const UifInlineIcon> icons, float iconScale,
                                glm::vec4 colour) {
  if (model_ == nullptr || resources_ == nullptr) return;
  // The icons sit on the middle of a capital letter.
  float centre = font.LineScale() * 0.5f;
  // The middle of the H is measured in ems from the line's top, with the padding added as AddLine
  // does. Bearing 8, padding 2, height 30 and em 50 give 0.5. A font without an H uses half the
  // line height.
  if (const BitmapGlyph* h = font.FindGlyph('H')) {
    centre = (static_cast<float>(h->bearingY) + static_cast<float>(font.padding) + static_cast<float>(h->height) * 0.5f) /
             static_cast<float>(std::max(font.em, 1));
  }
  centre *= iconScale;

  for (const TextLine& line : layout.lines) {
    for (const PlacedGlyph& g : line.glyphs) {
      // Ordinary glyphs are passed over, and so is a place whose index has no icon in the list.
      if (g.glyph != nullptr || g.icon < 0 || static_cast<std::size_t>(g.icon) >= icons.size()) continue;
      const UifInlineIcon& icon = icons[static_cast<std::size_t>(g.icon)];
      if (icon.image < 0) continue;
      // The quad's height comes from the text size and the icon's reference height; the placed h
      // is the line height and is not used here.
      const float h = iconScale / std::max(icon.referenceHeight, 0.05f);
      const float halfWidth = h * icon.width * 0.5f;
      const glm::vec2 mid(g.x + g.w * 0.5f, g.y + centre);
      const glm::vec2 p0 = ToPixels(canvas, mid - glm::vec2(halfWidth, h * 0.5f));
      const glm::vec2 p1 = ToPixels(canvas, mid + glm::vec2(halfWidth, h * 0.5f));
      // The glow is added first so that it lies beneath the icon, at 40 % of the text's alpha.
      // Both quads are white: icons fade with the text but do not take on its colour.
      if (icon.glow >= 0) {
        list.AddQuad(p0, p1, icon.uv0, icon.uv1, glm::vec4(1.0f, 1.0f, 1.0f, 0.4f * colour.w),
                     UiDrawState(Image(icon.glow)), kUiEffectImage, 1);
      }
      list.AddQuad(p0, p1, icon.uv0, icon.uv1, glm::vec4(1.0f, 1.0f, 1.0f, colour.w), UiDrawState(Image(icon.image)),
                   kUiEffectImage, 0);
    }
  }
}

// Lays out every audit key and sample in each language, once plainly and once fitted, and logs
// whether the fitted glyphs stay inside the box. It draws nothing; the node's box and style serve
// as the test case.
void UifInstance::RunAudit(const UifNode& node, const UifNodeState& state, const TextStyle& nodeStyle,
                           float worldScale) {
  audited_ = true;
  int cases = 0, overflows = 0, failures = 0;
  const glm::vec2 boxMin = state.fitBoxMin;
  const glm::vec2 boxMax = state.fitBoxMax;
  const glm::vec2 box = boxMax - boxMin;

  std::vector<std::string_view> texts(state.auditKeys.begin(), state.auditKeys.end());
  texts.insert(texts.end(), kAuditSamples.begin(), kAuditSamples.end());

  for (int language = 0; language < kAuditLanguages; ++language) {
    const BitmapFont* font = resources_->Font(kAuditFont, language);
    if (font == nullptr) {
      // A language without the font counts as one failure but adds no cases, so the failures in
      // the summary may outnumber the cases.
      ++failures;
      continue;
    }
    // Each language starts again from the node's style, so the sizes of the language before do not
    // leak in when no record is found.
    TextStyle style = nodeStyle;
    style.font = font;
    if (const UiFontStyle* record = resources_->FindFontStyleByHash(UifNodeStyleCode(node), language)) {
      style.sizeX = record->fontWidth * worldScale;
      style.sizeY = record->fontHeight * worldScale;
      style.letterSpacing = record->textSpace * worldScale;
      style.lineSpacing = record->lineSpace * worldScale;
    }
    for (const std::string_view key : texts) {
      const std::string text = LocalizeFormatted(key, language);
      const TextLayout raw = LayoutText(text, style, box.x);
      // The plain layout is wrapped to the box width, so it overflows by height, or by a width
      // that wrapping could not reduce.
      const bool rawOverflow = raw.width > box.x || raw.height > box.y;
      overflows += rawOverflow ? 1 : 0;
      const TextLayout fitted = LayoutTextToFit(text, style, boxMin, boxMax, false);
      // A text that came back empty counts as a failure, since it would otherwise pass with
      // nothing to check.
      bool fits = !fitted.lines.empty() && !text.empty();
      for (const TextLine& line : fitted.lines) {
        for (const PlacedGlyph& g : line.glyphs) {
          // The margin of 0.01 units absorbs rounding from moving the glyphs to the box's corner.
          if (g.x < boxMin.x - 0.01f || g.y < boxMin.y - 0.01f || g.x + g.w > boxMax.x + 0.01f ||
              g.y + g.h > boxMax.y + 0.01f) {
            fits = false;
          }
        }
      }
      failures += fits ? 0 : 1;
      ++cases;
      LogInfo("pc-description-audit: lang {} key {} raw-overflow {} fits {} lines {} height {}", language, key,
              rawOverflow, fits, fitted.lines.size(), fitted.height);
    }
  }
  LogInfo("pc-description-audit: {} cases, {} original overflows, {} failures", cases, overflows, failures);
}

}  // namespace hv::ui

// The photo mode's screen in place of the game UI's layer: black masks
// outside the kept frame, the composition grid, and the options panel at
// the left edge drawn with text styles, colours and meshes borrowed from
// nodes of the option menu's model (positions in its model units: x right,
// y up, (0, 0) at the canvas centre, 10 canvas units each).
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <glm/common.hpp>

#include "game/ui/game_ui.h"
#include "game/ui_assets/ui_assets.h"
#include "text/localize.h"
#include "ui/prompt_text/prompt_text.h"
#include "ui/text/text_layout.h"
#include "ui/uif/uif_node_fields.h"

namespace hv::ui {

// Builds one frame of the photo screen straight into the shared draw list and records it.
// RecordPhotoMode starts the frame and fits the canvas, then adds masks, grid and, when visible,
// the panel, so later pieces cover earlier ones. DrawPhotoPanel walks the rows from top to bottom
// with a running y and hands each piece to PanelContext, which looks up a menu node for its look
// while the caller supplies the place. Layout stays in model units until ModelToCanvas, and canvas
// offset and scale then give window pixels. A missing node drops its piece or falls back to a
// default.
glm::vec2 NodeScale(const UifNode& node) {
  if (node.kind == 0) return {1.0f, 1.0f};
  return glm::abs(node.scale);
}

// The two scale axes are folded into their geometric mean, so an uneven scale resizes glyphs
// without stretching them: (4, 1) gives 2. The product must not be negative, which NodeScale
// ensures by returning absolute values. Without a record the size is 20 by 20 times the factor and
// the spacings keep their defaults.
TextStyle NodeTextStyle(const BitmapFont* font, const UiFontStyle* record, glm::vec2 scale) {
  TextStyle style;
  style.font = font;
  const float f = std::sqrt(scale.x * scale.y);
  if (record != nullptr) {
    style.sizeX = record->fontWidth * f;
    style.sizeY = record->fontHeight * f;
    style.letterSpacing = record->textSpace * f;
    style.lineSpacing = record->lineSpace * f;
  } else {
    style.sizeX = style.sizeY = 20.0f * f;
  }
  return style;
}

}  // namespace hv::ui

namespace hv::game {

namespace {

// Only these two top bits of a texture's flags are merged into its image slot; the lower bits
// there carry the texture number and must not be disturbed.
constexpr std::uint32_t kFlagBits = 0xC0000000u;
constexpr glm::vec2 kNoUv{0.0f};

void Fill(ui::UiDrawList& list, glm::vec2 p0, glm::vec2 p1, glm::vec4 colour) {
  list.AddQuad(p0, p1, kNoUv, kNoUv, colour, ui::UiDrawState(0), ui::kUiEffectFill, 0);
}

// The y axis flips here, so the larger model y becomes the smaller canvas y. The title's corner
// (-58, 32) lands at (60, 40).
glm::vec2 ModelToCanvas(glm::vec2 p) { return {640.0f + 10.0f * p.x, 360.0f - 10.0f * p.y}; }

// What every node routine of the panel draws with.
struct PanelContext {
  // The context borrows everything by reference or pointer, so it must not outlive the
  // DrawPhotoPanel call that makes it. That call fills the fields by position: reordering them
  // means reordering its initialiser too.
  const ui::UifModel& model;
  UiAssets& assets;
  // May be null; the text routines then draw nothing, while meshes still appear.
  const ui::BitmapFont* font;
  glm::vec2 panelScale;
  int language;
  ui::UiDrawList& list;
  const ui::UiCanvas& canvas;
  const PromptFamily& promptStyle;

  const ui::UifNode* Find(std::uint32_t id) const {
    const std::int32_t i = model.NodeIndex(id);
    return i < 0 ? nullptr : &model.nodes[static_cast<std::size_t>(i)];
  }
  glm::vec4 Colour(std::uint32_t id, glm::vec4 otherwise) const {
    const ui::UifNode* node = Find(id);
    return node != nullptr ? node->colour : otherwise;
  }

  // The node supplies style, vertical extent, vertical alignment and blending, but its own
  // position is not used: x0, x1 and y place the text in model units.
  void DrawNodeText(std::uint32_t id, glm::vec2 scale, std::string_view text, float x0, float x1, float y, int align,
                    glm::vec4 colour, bool mirror) const {
    const ui::UifNode* node = Find(id);
    if (node == nullptr || font == nullptr || text.empty()) return;
    const glm::vec2 s = scale * panelScale * ui::NodeScale(*node) * 0.8f;
    ui::TextStyle style =
        ui::NodeTextStyle(font, assets.FindFontStyleByHash(ui::UifNodeStyleCode(*node), language), s);
    // The node's two box corners may come in either order, so the larger y is picked as the top
    // and the smaller as the bottom.
    const float a = ui::UifNodeBoxFirst(*node).y * node->size.y * s.y;
    const float b = ui::UifNodeBoxSecond(*node).y * node->size.y * s.y;
    const glm::vec2 boxMin = ModelToCanvas({x0, std::max(a, b) + y});
    const glm::vec2 boxMax = ModelToCanvas({x1, std::min(a, b) + y});
    ui::TextLayout layout = ui::LayoutText(text, style, 0.0f);
    const float room = boxMax.x - boxMin.x;
    // Text too wide for its box is shrunk in both directions and laid out again. A row label has
    // 15 model units, or 150 canvas units, so a 200 wide label gets a factor of 0.75.
    if (layout.width > room && layout.width > 0.0f) {
      const float f = room / layout.width;
      style.sizeX *= f;
      style.sizeY *= f;
      layout = ui::LayoutText(text, style, 0.0f);
    }
    layout.Align(boxMin, boxMax, align, align, ui::UifNodeVerticalAlign(*node), mirror);
    list.AddText(canvas, *font, layout, colour, ui::UifNodeAdditive(*node) ? 1 : 0, ui::kUiEffectText);
  }

  // Draws the node's mesh around the given position instead of the node's own. The colour argument
  // multiplies the node's colour, so white leaves it unchanged.
  void DrawNodeMesh(std::uint32_t id, glm::vec2 scale, glm::vec2 position, glm::vec4 colour) const {
    const ui::UifNode* node = Find(id);
    if (node == nullptr || node->kind != ui::kUifKindMesh) return;
    ui::UiDrawState state(0);
    const auto& images = ui::UifNodeImages(*node);
    for (int j = 0; j < ui::kUifTextureSlotCount; ++j) {
      const std::int32_t path = images[static_cast<std::size_t>(j)];
      // A negative or out-of-range path leaves the slot as the fresh draw state set it.
      if (path < 0 || static_cast<std::size_t>(path) >= model.texturePaths.size()) continue;
      const auto texture = static_cast<std::uint32_t>(assets.Texture(model.texturePaths[static_cast<std::size_t>(path)]));
      state.images[j] = texture | (assets.TextureFlags(texture) & kFlagBits);
    }
    // The node keeps both sets in one array: the first 24 values are the parameters and the rest
    // are the blends.
    std::copy(node->params.begin(), node->params.begin() + 24, state.parameters);
    std::copy(node->params.begin() + 24, node->params.end(), state.blends);
    const glm::vec2 s = scale * panelScale * ui::NodeScale(*node) * 0.8f;
    const glm::vec4 tint = node->colour * colour;
    std::vector<ui::UiVertex> vertices;
    vertices.reserve(node->indices.size());
    for (const std::uint16_t n : node->indices) {
      if (n >= node->positions.size() || n >= node->uvs.size()) continue;
      const glm::vec2 p = node->positions[n] * node->size * s + position;
      vertices.push_back({canvas.offset + canvas.scale * ModelToCanvas(p), node->uvs[n], tint});
    }
    // Skipped indices can leave an incomplete triangle at the end; the integer division cuts it
    // off, so 8 vertices become 6.
    vertices.resize(vertices.size() / 3 * 3);
    if (!vertices.empty()) {
      list.AddTriangles(vertices, state, ui::kUiEffectImage, ui::UifNodeAdditive(*node) ? 1 : 0);
    }
  }

  // Corner a is the lower left and b the upper right in model units; their y values are swapped
  // below because canvas y runs downwards.
  void DrawNodeHint(std::string_view text, glm::vec2 a, glm::vec2 b, glm::vec4 colour) const {
    const ui::UifNode* node = Find(OptionMenu::ConsoleNode::kBrightnessTip);
    if (node == nullptr || font == nullptr || text.empty()) return;
    ui::TextStyle style = ui::NodeTextStyle(font, assets.FindFontStyleByHash(ui::UifNodeStyleCode(*node), language),
                                            panelScale * ui::NodeScale(*node) * 0.8f);
    // Tokens are expanded before the layout so that the icon widths can be reserved in the line;
    // the icons are drawn afterwards into the gaps of that same layout.
    const ui::PromptText expanded = ui::ExpandPromptTokens(text, promptStyle.family == 0);
    if (expanded.text.empty()) return;
    style.iconWidths = ui::PromptIconWidths(assets, expanded, promptStyle, style.sizeY);
    if (!style.iconWidths.empty()) style.iconWidth = style.iconWidths.front();
    const ui::TextLayout layout =
        ui::LayoutTextToFit(expanded.text, style, ModelToCanvas({a.x, b.y}), ModelToCanvas({b.x, a.y}), true);
    list.AddText(canvas, *font, layout, colour, 0, ui::kUiEffectText);
    ui::DrawPromptIcons(list, canvas, assets, *font, layout, expanded, promptStyle, colour.a);
  }
};

}  // namespace

// Rows stand 2.4 units apart until the list gets too long, then close up. Each heading after the
// first costs 0.4, the extra gap DrawPhotoPanel adds. With 25 rows and 4 headings the step is
// (50.9 - 1.2) / 25 = 1.988. Starting at 27.5, the list then ends at -23.4, which leaves room for
// both hint boxes above -35.
float PhotoPanelRowStep(int headings, int rows) {
  if (rows <= 0) return 2.4f;
  return std::min((static_cast<float>(std::max(headings, 1) - 1) * -0.4f + 50.9f) / static_cast<float>(rows), 2.4f);
}

void GameUi::RecordPhotoMode(gpu::CommandList& commands, gpu::Extent2D extent, const PhotoPanelView& view) {
  ++photoScreens;
  if (!ready || drawList == nullptr) return;
  ui::UiDrawList& list = *drawList;
  upperPending = false;  // the screen is drawn whole: no layer waits above the grain
  list.BeginFrame(extent);
  list.layerMode = 0;
  canvas = FitUiCanvas(extent.width, extent.height);
  canvasValid = true;
  list.canvasOffset = canvas.offset;
  // The floor of 1 keeps a window of no height from dividing by zero.
  list.inverseCanvasHeight = 1.0f / std::max(1.0f, canvas.scale * ui::kUiCanvasHeight);

  const float w = static_cast<float>(extent.width), h = static_cast<float>(extent.height);
  // The crop is x, y, width and height as fractions of the window. At 1920 by 1080, (0.125, 0,
  // 0.75, 1) keeps x 240 to 1680, so only the two side masks are drawn.
  const float left = view.crop[0] * w, top = view.crop[1] * h;
  const float right = (view.crop[0] + view.crop[2]) * w, bottom = (view.crop[1] + view.crop[3]) * h;
  const glm::vec4 black(0.0f, 0.0f, 0.0f, 1.0f);
  if (w > 0.0f && top > 0.0f) Fill(list, {0.0f, 0.0f}, {w, top}, black);
  if (w > 0.0f && h > bottom) Fill(list, {0.0f, bottom}, {w, h}, black);
  if (left > 0.0f && bottom > top) Fill(list, {0.0f, top}, {left, bottom}, black);
  if (w > right && bottom > top) Fill(list, {right, top}, {w, bottom}, black);

  const std::span<const float> lines = PhotoGridLines(view.grid);
  if (!lines.empty() && left < right && top < bottom) {
    // Whole-pixel thickness that grows with the window: 1 at 720 lines, 2 at 1080 and 3 at 2160.
    const float t = std::max(1.0f, std::round(h / 720.0f));
    const glm::vec4 shadow(0.0f, 0.0f, 0.0f, 0.35f), line(1.0f, 1.0f, 1.0f, 0.55f);
    for (const float k : lines) {
      // The line is centred on its fraction and snapped to whole pixels. Between 240 and 1680 with
      // k of one third and t of 2, x is 719: the line covers 719 to 721 and its shadow 721 to 723.
      const float x = std::round((right - left) * k + left - t / 2.0f);
      const float y = std::round((bottom - top) * k + top - t / 2.0f);
      Fill(list, {x + t, top}, {x + 2.0f * t, bottom}, shadow);
      Fill(list, {left, y + t}, {right, y + 2.0f * t}, shadow);
      Fill(list, {x, top}, {x + t, bottom}, line);
      Fill(list, {left, y}, {right, y + t}, line);
    }
  }

  if (view.visible) DrawPhotoPanel(list, canvas, view);
  list.RecordAll(commands, extent);
}

void GameUi::DrawPhotoPanel(ui::UiDrawList& list, const ui::UiCanvas& c, const PhotoPanelView& view) {
  const ui::UifModel* model = optionMenu.Model();
  if (model == nullptr || assets == nullptr) return;
  const std::int32_t panelIndex = model->NodeIndex(OptionMenu::ConsoleNode::kPage);
  if (panelIndex < 0) return;
  const ui::UifNode& panel = model->nodes[static_cast<std::size_t>(panelIndex)];
  const int lang = std::clamp(view.language, 0, 13);
  const glm::vec4 tint = panel.colour;

  // The backdrop: black to 420 canvas units, fading out by 500.
  const float x1 = c.offset.x + 420.0f * c.scale, x2 = c.offset.x + 500.0f * c.scale, height = c.size.y;
  // The far edge is black with zero alpha, so only the opacity changes across the fade.
  const glm::vec4 dark(0.0f, 0.0f, 0.0f, 0.72f), clear(0.0f, 0.0f, 0.0f, 0.0f);
  // These vertices are window pixels and start at x 0, not at the canvas offset, so a margin left
  // of the canvas is darkened too.
  const ui::UiVertex backdrop[12] = {
      {{0.0f, 0.0f}, kNoUv, dark},  {{x1, 0.0f}, kNoUv, dark},    {{x1, height}, kNoUv, dark},
      {{0.0f, 0.0f}, kNoUv, dark},  {{x1, height}, kNoUv, dark},  {{0.0f, height}, kNoUv, dark},
      {{x1, 0.0f}, kNoUv, dark},    {{x2, 0.0f}, kNoUv, clear},   {{x2, height}, kNoUv, clear},
      {{x1, 0.0f}, kNoUv, dark},    {{x2, height}, kNoUv, clear}, {{x1, height}, kNoUv, dark},
  };
  list.AddTriangles(backdrop, ui::UiDrawState(0), ui::kUiEffectFill, 0);

  const PanelContext p{*model, *assets, assets->Font(2, lang), ui::NodeScale(panel), lang, list, c, promptStyle};
  using Node = OptionMenu::ConsoleNode;
  const ui::UifNode* valueNode = p.Find(Node::kLanguageRow);
  const glm::vec2 valueScale = valueNode != nullptr ? ui::NodeScale(*valueNode) : glm::vec2(1.0f);
  const ui::UifNode* highlight = p.Find(Node::kBar);
  const glm::vec2 highlightScale = highlight != nullptr ? ui::NodeScale(*highlight) : glm::vec2(1.0f);

  p.DrawNodeText(Node::kOptionsTitle, glm::vec2(1.0f), Localize("pc_photo_title", lang), -58.0f, -22.0f, 32.0f, 0,
                 p.Colour(Node::kOptionsTitle, glm::vec4(1.0f)) * tint, false);

  const auto headings = static_cast<int>(
      std::count_if(view.rows.begin(), view.rows.end(), [](const PhotoPanelRow& r) { return r.heading; }));
  const float step = PhotoPanelRowStep(headings, static_cast<int>(view.rows.size()));
  float y = view.rows.empty() ? 26.9f : 27.5f;
  const float pulse = optionMenu.SelectionPulse(view.highlightClock);
  for (std::size_t i = 0; i < view.rows.size(); ++i) {
    const PhotoPanelRow& row = view.rows[i];
    if (row.heading) {
      // This gap must match the 0.4 per heading in PhotoPanelRowStep, or a long list would no
      // longer end where the hints expect it.
      if (i != 0) y -= 0.4f;
      p.DrawNodeText(Node::kBrightnessTitle, glm::vec2(1.0f), row.label, -58.0f, -20.8f, y, 0,
                     p.Colour(Node::kBrightnessTitle, glm::vec4(1.0f)) * tint, false);
      p.DrawNodeMesh(Node::kPromoLine, glm::vec2(1.0f), {-45.2f, y - 0.8f}, tint);
    } else {
      p.DrawNodeText(Node::kBrightnessTitle, glm::vec2(1.0f), row.label, -58.0f, -43.0f, y, 0, tint, true);
      if (row.selected) {
        // The bar goes in before the value and arrows so that they stay on top. Its x of -32.4 is
        // the middle of the value box, -40.5 to -24.3. The pulse changes only its alpha.
        p.DrawNodeMesh(Node::kBarImage, highlightScale, {-32.4f, y}, glm::vec4(glm::vec3(tint), pulse * tint.a));
      }
      const float strength = row.selected ? 1.0f : 0.65f;
      p.DrawNodeText(Node::kLanguageText, valueScale, row.value, -40.5f, -24.3f, y, 1,
                     p.Colour(Node::kLanguageText, glm::vec4(1.0f)) * glm::vec4(glm::vec3(tint), strength * tint.a),
                     false);
      if (row.adjustable) {
        // An arrow that cannot be used stays visible at 0.25, whether or not its row is selected.
        const auto arrow = [&](bool possible) {
          return glm::vec4(glm::vec3(tint), (possible ? strength : 0.25f) * tint.a);
        };
        p.DrawNodeText(Node::kLanguageText, glm::vec2(1.0f), "<", -43.5f, -40.5f, y, 1, arrow(row.canDecrease),
                       false);
        p.DrawNodeText(Node::kLanguageText, glm::vec2(1.0f), ">", -24.3f, -21.3f, y, 1, arrow(row.canIncrease),
                       false);
      }
    }
    y -= step;
  }
  y -= 0.6f;

  const glm::vec4 hintColour = p.Colour(Node::kBrightnessTip, glm::vec4(1.0f)) * tint;
  // The message box keeps its place even when the message is empty, so the hint below does not
  // jump when one appears.
  p.DrawNodeHint(view.message, {-58.0f, y - 5.4f}, {-22.0f, y}, hintColour);
  // The bottom stops at -35, which is canvas y 710, just inside the 720 high canvas.
  p.DrawNodeHint(view.hint, {-58.0f, std::max(-35.0f, y - 11.0f)}, {-22.0f, y - 6.2f},
                 glm::vec4(glm::vec3(hintColour), hintColour.a * 0.6f));
}

}  // namespace hv::game

// A console UI model placed in the UI: the model (borrowed), the UI
// resources it draws with (borrowed) and one mutable node state per model
// node. Screens write a node's visibility, colour, position, text or
// pictures into its state; the UI animation player writes the animated
// values of the current frame into the per-frame part of the same states
// (UifNodeOverrides); Draw turns model plus states into draws of the UI draw
// list: one draw of textured triangles per visible mesh node, one text draw
// per visible text node plus its inline icons.
//
// Model space: x to the right, y up, origin at the canvas centre; a model
// point (x, y) is the canvas point (640 + 10 x, 360 - 10 y).
//
// A node's world (transform, colour, visibility) is evaluated at most once
// per draw or query through a cache, without recursion: a parent chain is
// walked upwards first and evaluated downwards. A parent index outside the
// node list, or the node itself, makes the node a root; so does a parent
// met again on the node's own chain (a loop in a damaged file), so every
// model draws in time and memory linear in its nodes.
//
// The PC-description audit (HV_AUDIT_PC_DESCRIPTIONS set) runs inside Draw
// on the first fitted text box whose state names audit keys, once per
// instance: it lays those texts out in the 14 languages with font 2 and logs
// whether they fit the box.
//
// Threads: one thread uses an instance; the resources are only asked from it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "formats/text/ffnt.h"
#include "formats/ui/uif.h"
#include "formats/ui/uif_instance.h"
#include "ui/canvas/ui_canvas.h"
#include "ui/draw/ui_draw_list.h"
#include "ui/graphs/ui_graph_services.h"
#include "ui/text/text_layout.h"

namespace hv::ui {

// One font style of the console game's palettes (font name, language code
// or empty for all, size, letter and line spacing, edge colour).
struct UiFontStyle {
  std::string fontName;
  std::string language;
  float fontWidth = 20.0f;
  float fontHeight = 20.0f;
  float textSpace = 0.0f;
  float lineSpace = 0.0f;
  glm::vec4 fontEdge{0.0f};
};

// What an instance draws with: the game UI's assets implement it.
class UifResources {
 public:
  virtual ~UifResources() = default;
  // The font of an id (0..2) and a language (0..13), null when there is none.
  virtual const BitmapFont* Font(int id, int language) = 0;
  // A font of the id and language holding every character of the UTF-8
  // text, else Font of them: for the nodes that name a covering language.
  virtual const BitmapFont* CoveringFont(int id, int language, std::string_view) { return Font(id, language); }
  // The style whose name's 48-bit code is `code`, for the language; null when none.
  virtual const UiFontStyle* FindFontStyleByHash(std::uint64_t code, int language) const = 0;
  // The texture index of a UI texture path, 0 when it is missing.
  virtual int Texture(std::string_view path) = 0;
  // The flag word of a texture index (bits 30 and 31), 0 when it has none.
  virtual std::uint32_t TextureFlags(std::uint32_t index) const = 0;
};

// A picture in place of the text's U+E000 characters, in order.
struct UifInlineIcon {
  std::int32_t image = -1;  // index into the model's texture paths; negative: none
  std::int32_t glow = -1;   // the same for the glow drawn under it
  glm::vec2 uv0{0.0f};      // texture coordinates of the top-left corner
  glm::vec2 uv1{1.0f};      // and of the bottom-right one
  float width = 0.0f;       // icon units
  float advance = 0.0f;     // icon units
  float referenceHeight = 1.0f;
};

// The state of one node. The per-frame part (UifNodeOverrides, cleared by
// ResetNodeStates) holds the animated position (`translation`), scale
// (`scale`), colour (`colour`: multiplies red, green and blue, replaces
// alpha), material parameters and sub-mesh offsets (`vertexGroupTargets`:
// a moved vertex is drawn at its position + target - the sub-mesh's
// reference), and the visibility word (high byte set: visible = bit 0;
// 0: the node follows its parent), which is kept between frames. Everything
// else persists until changed.
struct UifNodeState : UifNodeOverrides {
  glm::vec4 colourReplacement{0.0f};  // replaces the model colour when set
  bool colourReplacementSet = false;
  glm::vec4 colourMultiplier{1.0f};
  glm::vec2 positionOffset{0.0f};  // model units, added to the position
  glm::vec2 scaleMultiplier{1.0f};
  std::string text;  // UTF-8; drawn only when set and not empty
  bool textSet = false;
  glm::vec2 fitBoxMin{0.0f};  // canvas units
  glm::vec2 fitBoxMax{0.0f};
  bool fitBoxSet = false;
  float linePitch = 0.0f;
  bool linePitchSet = false;
  bool mirror = false;       // right-to-left texts aligned mirrored
  float rightLimit = 0.0f;   // model-space x of the node the text must not pass
  bool rightLimitSet = false;
  float maximumWidth = 0.0f;  // canvas units
  bool maximumWidthSet = false;
  std::vector<std::string> auditKeys;
  std::vector<glm::vec2> positions;  // replace the mesh positions when set
  bool positionsSet = false;
  std::int32_t baseImage = 0;  // texture path index for image slot 0 when set
  bool baseImageSet = false;
  std::vector<glm::vec2> uvs;  // replace the texture coordinates when set and as many
  bool uvsSet = false;
  std::vector<UifInlineIcon> inlineIcons;
  std::int32_t font = 0;
  bool fontSet = false;
  std::int32_t language = 0;
  bool languageSet = false;
  // When set, a text whose font lacks one of its characters is drawn with
  // the covering font of this language (the text's own language, whose
  // fonts hold it) in the same font id; the style keeps the node's language.
  std::int32_t coveringLanguage = 0;
  bool coveringLanguageSet = false;
  // The text box's width in canvas units when set, in place of the model's
  // box (its anchor kept: a left-aligned box keeps its left edge, a centred
  // one its centre, a right-aligned one its right edge); the text wraps at
  // that width when `wrap` is set and runs on unwrapped otherwise.
  float boxWidth = 0.0f;
  bool boxWidthSet = false;
  bool wrap = false;
  // The alignment pair (horizontal, vertical) a screen asks for; when set,
  // the drawing aligns the text (and anchors a box width) by it in place of
  // the node's flags. Horizontal: 1 left, 2 as the node's box lies about its
  // origin (centred on it: centre; starting at it: left; else right), 3
  // right. Vertical: 1 middle, 2 top, 3 bottom. 0 (or another value) on an
  // axis keeps the node's own alignment there. So a screen that places texts
  // by their origins keeps each template's anchor (a value template centred
  // on its column, a label template starting at its x) whatever alignment
  // bits the template carries, with every line centred on its row.
  std::int32_t alignX = 0;
  std::int32_t alignY = 0;
  bool alignmentSet = false;

  // The visibility override: shown or hidden whatever the model says.
  void SetVisible(bool visible) { visibility = static_cast<std::uint16_t>(0x100u | (visible ? 1u : 0u)); }
  // Back to following the parent.
  void ClearVisibility() { visibility = 0; }
  bool VisibilitySet() const { return (visibility & 0xFF00u) != 0; }
};

// The alignment a text node is drawn with (0 left / top, 1 centre / middle,
// 2 right / bottom): the state's alignment pair where set, else the node's.
int UifTextHorizontalAlign(const UifNode& node, const UifNodeState& state);
int UifTextVerticalAlign(const UifNode& node, const UifNodeState& state);

// A 2D affine transform: x' = m00 x + m01 y + t.x, y' = m10 x + m11 y + t.y.
struct Transform2D {
  float m00 = 1.0f, m01 = 0.0f, m10 = 0.0f, m11 = 1.0f;
  glm::vec2 t{0.0f};
};

// Rotation by `angle` (radians, counter-clockwise) of the axes scaled by
// `scale`, then the translation: columns (cos a sx, sin a sx) and
// (-sin a sy, cos a sy).
Transform2D MakeTransform2D(glm::vec2 translation, float angle, glm::vec2 scale);
inline glm::vec2 TransformPoint2D(const Transform2D& t, glm::vec2 p) {
  return {t.m00 * p.x + t.m01 * p.y + t.t.x, t.m10 * p.x + t.m11 * p.y + t.t.y};
}
// a after b: b applied first.
inline Transform2D Compose2D(const Transform2D& a, const Transform2D& b) {
  Transform2D r;
  r.m00 = a.m00 * b.m00 + a.m01 * b.m10;
  r.m01 = a.m00 * b.m01 + a.m01 * b.m11;
  r.m10 = a.m10 * b.m00 + a.m11 * b.m10;
  r.m11 = a.m10 * b.m01 + a.m11 * b.m11;
  r.t = TransformPoint2D(a, b.t);
  return r;
}

// A node evaluated: its transform into the instance's model space, its
// colour and visibility.
struct UifNodeWorld {
  Transform2D transform;
  glm::vec4 colour{1.0f};
  bool visible = true;
  bool computed = false;
  bool inProgress = false;  // on the chain being evaluated
};

// MeasureNodeText's answer, in canvas units.
struct UifTextMetrics {
  float width = 0.0f;
  float lineHeight = 0.0f;
  float top = 1e9f;  // of the glyphs; 1e9 and -1e9 without glyphs
  float bottom = -1e9f;
};

class UifInstance : public UiGraphInstance {
 public:
  UifInstance() = default;
  UifInstance(const UifModel& model, UifResources* resources) { Init(&model, resources); }
  UifInstance(const UifInstance&) = delete;
  UifInstance& operator=(const UifInstance&) = delete;

  // Binds both (borrowed; they must outlive the instance), rebuilds the key
  // lookups and resets every node state. Either may be null: nothing then draws.
  void Init(const UifModel* model, UifResources* resources);
  // One fresh state per model node.
  void InitNodeStates();
  // Clears the per-frame part of every state; once per frame before the
  // animation player applies the frame.
  void ResetNodeStates() override;

  // The state of the node with this id; for an unknown id (or without a
  // model) a scratch state, fresh at every such call, that belongs to no node.
  UifNodeState& NodeState(std::uint32_t id);
  // Makes a mesh node a quad of its own over `box` (left, bottom, right,
  // top, in the node's model units): its four corners, in the order of a
  // unit quad (left bottom, left top, right top, right bottom), form a
  // triangle pointing up (apex at the top centre) with `up`, one pointing
  // down (apex at the bottom centre) with `down`, else the rectangle. Sets
  // the node's visibility and its opacity (red, green and blue kept).
  void SetNodeQuad(std::uint32_t id, bool visible, glm::vec4 box, bool up, bool down, float opacity);
  // The state of a node by index, null outside the node list.
  UifNodeState* StateAt(std::int32_t index);
  const std::vector<UifNodeState>& NodeStates() const { return states_; }

  // Evaluates node `index` into `cache` (one entry per node, filled as
  // needed) and returns its entry. `index` must lie in the node list.
  UifNodeWorld& NodeWorld(std::int32_t index, std::vector<UifNodeWorld>& cache, float rootAlpha,
                          glm::vec2 rootTranslation) const;
  // The node's origin in model space (root at 0, alpha 1); (0, 0) for an
  // unknown id.
  glm::vec2 NodeOrigin(std::uint32_t id) const;
  // The last Draw's horizontal extent of the node's text relative to its
  // origin, in the node's model units; empty when unknown and for a text
  // drawn into a fit box. A node that drew nothing (faded, hidden, no text)
  // keeps the extent of the frame it last drew its text in.
  std::optional<glm::vec2> TextExtent(std::uint32_t id) const;
  // The last Draw's bounds of the node's text (min x, min y, max x, max y),
  // canvas units; empty when unknown. Virtual, as MeasureNodeText: layouts
  // built on both are checked against fixed metrics by their tests.
  virtual std::optional<glm::vec4> NodeBounds(std::uint32_t id) const;
  // Lays the text out in the node's style (unwrapped) without drawing;
  // empty without a model, resources, such a node or the font.
  virtual std::optional<UifTextMetrics> MeasureNodeText(std::uint32_t id, std::string_view text, int language,
                                                        int fontId, float scale) const;
  // The font Draw lays the text of node `index` out with when given
  // `language` (the node's own language wins when set); null without one,
  // outside the node list and without a model or resources. It may build
  // the font, as drawing would.
  const BitmapFont* TextFont(std::int32_t index, int language);

  // Appends the visible mesh and text nodes in depth order. `rootAlpha`
  // multiplies every alpha; `rootTranslation` (model units) moves the whole model.
  void Draw(UiDrawList& list, const UiCanvas& canvas, int language, float rootAlpha,
            glm::vec2 rootTranslation) override;
  // The icon quads of one node's laid-out text: for each icon place whose
  // icon has a picture, its glow (additive) first when it has one, then
  // the picture.
  void DrawTextIcons(UiDrawList& list, const UiCanvas& canvas, const BitmapFont& font, const TextLayout& layout,
                     std::span<const UifInlineIcon> icons, float iconScale, glm::vec4 colour);

  bool Audited() const { return audited_; }

  // UifInstanceBase.
  const UifModel* Model() const override { return model_; }
  std::span<const std::int32_t> NodesByKey(std::uint32_t key) const override { return keys_.Nodes(key); }
  std::span<const UifGroupRef> VertexGroupsByKey(std::uint32_t key) const override { return keys_.Groups(key); }
  UifNodeOverrides* Overrides(std::int32_t nodeIndex) override { return StateAt(nodeIndex); }

 private:
  struct ExtentEntry {
    float left = 0.0f;
    float right = 0.0f;
    bool valid = false;
  };
  struct BoundsEntry {
    glm::vec4 rect{0.0f};
    bool valid = false;
  };

  // The texture index (with its flag bits) of a texture path index; 0
  // outside the model's paths. Each path is asked of the resources once per
  // instance: they keep a texture (or its absence) for their whole life.
  std::uint32_t Image(std::int32_t pathIndex);
  // Whether order_ (the last draw's) is still the depth order of the model's
  // mesh and text nodes.
  bool OrderStillHolds() const;
  // Evaluates node i under `parent` into cache[i].
  void EvaluateNode(std::size_t i, const UifNodeWorld& parent, UifNodeWorld& out) const;
  void DrawMesh(UiDrawList& list, const UiCanvas& canvas, std::int32_t index, const UifNodeWorld& world);
  void DrawText(UiDrawList& list, const UiCanvas& canvas, std::int32_t index, const UifNodeWorld& world,
                int language);
  // The font of a node's text with its style record (null: none) in `lang`.
  const BitmapFont* TextFont(const UifNodeState& state, const UiFontStyle* record, int lang);
  // The audit of one fitted box with the node's drawing style.
  void RunAudit(const UifNode& node, const UifNodeState& state, const TextStyle& style, float worldScale);

  const UifModel* model_ = nullptr;
  UifResources* resources_ = nullptr;
  bool audited_ = false;
  std::vector<UifNodeState> states_;
  std::vector<ExtentEntry> extents_;
  std::vector<BoundsEntry> bounds_;
  UifKeyIndex keys_;
  UifNodeState scratch_;
  // Reused between draws and queries.
  std::vector<UifNodeWorld> worlds_;
  mutable std::vector<UifNodeWorld> queryWorlds_;
  mutable std::vector<std::int32_t> chain_;
  std::vector<std::int32_t> order_;
  std::vector<std::pair<float, std::int32_t>> sortScratch_;
  std::vector<glm::vec2> points_;
  std::vector<UiVertex> vertices_;
  UiDrawState meshState_{0};  // images, parameters and blends set per mesh; the rest stays zero
  std::vector<std::uint32_t> images_;  // by texture path index
  std::vector<std::uint8_t> imageKnown_;
};

}  // namespace hv::ui

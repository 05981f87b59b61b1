// The instance's states, node worlds and queries; drawing is uif_draw.cpp.
#include "ui/uif/uif_instance.h"

#include <algorithm>
#include <cmath>

#include "ui/uif/uif_node_fields.h"

namespace hv::ui {

// ---- node fields -----------------------------------------------------------

int UifNodeHorizontalAlign(const UifNode& node) {
  // The two bits hold the alignment plus one, so that 0 can mean "not stated" and fall through to
  // the box: flags 0x20 give bits 2 and the result 1 (centre).
  const int bits = (UifNodeAlignFlags(node) >> 4) & 3;
  if (bits != 0) return bits - 1;
  return UifBoxHorizontalAlign(node);
}

int UifBoxHorizontalAlign(const UifNode& node) {
  const float x0 = UifNodeBoxFirst(node).x;
  const float x1 = UifNodeBoxSecond(node).x;
  // The centred test comes first, so a box of no width at the origin counts as centred. A box from
  // -50 to 50 sums to 0 and gives 1, one from 0 to 100 gives 0, and one from -100 to 0 gives 2.
  if (std::fabs(x1 + x0) < 0.0001f) return 1;
  if (std::fabs(x0) < 0.0001f) return 0;
  return 2;
}

int UifNodeVerticalAlign(const UifNode& node) {
  const int bits = (UifNodeAlignFlags(node) >> 7) & 3;
  if (bits != 0) return bits - 1;
  const float y0 = UifNodeBoxFirst(node).y;
  const float y1 = UifNodeBoxSecond(node).y;
  if (std::fabs(-y0 - y1) < 0.0001f) return 1;
  if (std::fabs(y0) < 0.0001f) return 0;
  return 2;
}

int UifTextHorizontalAlign(const UifNode& node, const UifNodeState& state) {
  if (!state.alignmentSet) return UifNodeHorizontalAlign(node);
  // The horizontal and vertical codes are numbered differently (1 is left here but middle in the
  // vertical switch), so the two tables can't be shared. Code 2 goes straight to the box and skips
  // the node's own flag bits.
  switch (state.alignX) {
    case 1: return 0;
    case 2: return UifBoxHorizontalAlign(node);
    case 3: return 2;
    default: return UifNodeHorizontalAlign(node);
  }
}

int UifTextVerticalAlign(const UifNode& node, const UifNodeState& state) {
  if (!state.alignmentSet) return UifNodeVerticalAlign(node);
  switch (state.alignY) {
    case 1: return 1;
    case 2: return 0;
    case 3: return 2;
    default: return UifNodeVerticalAlign(node);
  }
}

void SortNodesByDepth(std::vector<std::int32_t>& indices, const UifModel& model) {
  // Allocates on every call; a caller that sorts repeatedly passes its own buffer to the other
  // overload and keeps its capacity.
  std::vector<std::pair<float, std::int32_t>> scratch;
  SortNodesByDepth(indices, model, scratch);
}

void SortNodesByDepth(std::vector<std::int32_t>& indices, const UifModel& model,
                      std::vector<std::pair<float, std::int32_t>>& scratch) {
  // Sorted by (depth, position in the list): the order of a stable sort,
  // without the buffer std::stable_sort allocates.
  scratch.resize(indices.size());
  for (std::size_t k = 0; k < indices.size(); ++k) {
    // Every index must lie in the node list, as none is checked here. The second half is the
    // position and not the node index, so ties keep their list order: nodes {7, 3} at equal depth
    // stay 7, 3.
    scratch[k] = {UifNodeDepthKey(model.nodes[static_cast<std::size_t>(indices[k])]), static_cast<std::int32_t>(k)};
  }
  std::sort(scratch.begin(), scratch.end());
  // The positions become the indices they stand for, through a copy kept in
  // the pairs' second halves.
  for (auto& entry : scratch) entry.second = indices[static_cast<std::size_t>(entry.second)];
  for (std::size_t k = 0; k < indices.size(); ++k) indices[k] = scratch[k].second;
}

// ---- transforms ------------------------------------------------------------

Transform2D MakeTransform2D(glm::vec2 translation, float angle, glm::vec2 scale) {
  const float c = angle == 0.0f ? 1.0f : std::cos(angle);
  const float s = angle == 0.0f ? 0.0f : std::sin(angle);
  Transform2D t;
  // A quarter turn with scale (2, 3) gives the columns (0, 2) and (-3, 0), so the point (1, 0)
  // lands on (0, 2) before the translation.
  t.m00 = c * scale.x;
  t.m10 = s * scale.x;
  t.m01 = -s * scale.y;
  t.m11 = c * scale.y;
  t.t = translation;
  return t;
}

// ---- states ----------------------------------------------------------------

void UifInstance::Init(const UifModel* model, UifResources* resources) {
  model_ = model;
  resources_ = resources;
  // Everything below is indexed by the previous model's nodes or texture paths, so it must go when
  // the model changes. Until extents and bounds are filled again, their queries answer empty.
  audited_ = false;
  order_.clear();
  extents_.clear();
  bounds_.clear();
  images_.clear();
  imageKnown_.clear();
  if (model_ != nullptr) {
    keys_.Build(*model_);
  } else {
    keys_ = UifKeyIndex();
  }
  InitNodeStates();
}

void UifInstance::InitNodeStates() {
  // Replaces the whole list, so references and pointers from NodeState or StateAt must not be kept
  // across this call.
  states_.assign(model_ != nullptr ? model_->nodes.size() : 0, UifNodeState{});
}

void UifInstance::ResetNodeStates() {
  for (UifNodeState& state : states_) state.ResetFrame();
}

UifNodeState& UifInstance::NodeState(std::uint32_t id) {
  const std::int32_t index = model_ != nullptr ? model_->NodeIndex(id) : -1;
  if (UifNodeState* state = StateAt(index)) return *state;
  // Wiped at each miss, so writes meant for one unknown id never show up under the next. Two
  // unknown ids share this one object: the second call clears what was written through the first.
  scratch_ = UifNodeState{};
  return scratch_;
}

UifNodeState* UifInstance::StateAt(std::int32_t index) {
  // The sign is tested before the cast, since -1 would turn into a huge index.
  return index >= 0 && static_cast<std::size_t>(index) < states_.size() ? &states_[static_cast<std::size_t>(index)]
                                                                          : nullptr;
}

// ---- worlds ----------------------------------------------------------------

void UifInstance::EvaluateNode(std::size_t i, const UifNodeWorld& parent, UifNodeWorld& w) const {
  // `parent` must already be evaluated. The turn is rebuilt from the rotation's z and w, the sine
  // and cosine of half the angle: z = w = 0.7071 gives twice 45 degrees, a quarter turn.
  const UifNode& n = model_->nodes[i];
  const UifNodeState* state = i < states_.size() ? &states_[i] : nullptr;

  // Most nodes are not turned: atan2(0, w > 0) is 0, so the trigonometry
  // is skipped for them.
  const float angle =
      n.rotation.z == 0.0f && n.rotation.w > 0.0f ? 0.0f : 2.0f * std::atan2(n.rotation.z, n.rotation.w);
  glm::vec2 translation(0.0f);
  glm::vec2 scale(1.0f);
  // An empty node ignores position and scale, from the model and the state alike, but still turns
  // its children. For other nodes a set value replaces the model's, then the offset and multiplier
  // apply on top: model x 10, set x 30, offset 5 give 35.
  if (n.kind != kUifKindEmpty) {
    translation = state != nullptr && state->translationSet ? glm::vec2(state->translation) : UifNodePosition(n);
    scale = state != nullptr && state->scaleSet ? glm::vec2(state->scale) : n.scale;
    if (state != nullptr) {
      translation += state->positionOffset;
      scale *= state->scaleMultiplier;
    }
  }
  // The parent stands on the left so that the node's own transform applies first: a child at x =
  // 10 under a parent scaled by 2 ends up at 20.
  w.transform = Compose2D(parent.transform, MakeTransform2D(translation, angle, scale));

  if (n.kind == kUifKindEmpty) {
    w.colour = parent.colour;
  } else {
    // The order matters: the replacement picks the base, the state's colour then multiplies red,
    // green and blue but overwrites alpha, and the multiplier and parent scale the result. Model
    // alpha 0.5 with state alpha 0.8 starts from 0.8, not 0.4.
    glm::vec4 colour = state != nullptr && state->colourReplacementSet ? state->colourReplacement : n.colour;
    if (state != nullptr && state->colourSet) {
      colour = glm::vec4(glm::vec3(colour) * glm::vec3(state->colour), state->colour.w);
    }
    if (state != nullptr) colour *= state->colourMultiplier;
    w.colour = colour * parent.colour;
  }

  // A hidden parent wins over the node's own override, so hiding one node hides its whole subtree.
  // Under a visible parent, 0x100 hides, 0x101 shows and 0 follows the parent.
  if (!parent.visible) {
    w.visible = false;
  } else if (state != nullptr && state->VisibilitySet()) {
    w.visible = (state->visibility & 1u) != 0;
  } else {
    w.visible = true;
  }
  w.inProgress = false;
  w.computed = true;
}

UifNodeWorld& UifInstance::NodeWorld(std::int32_t index, std::vector<UifNodeWorld>& cache, float rootAlpha,
                                     glm::vec2 rootTranslation) const {
  const std::size_t count = model_->nodes.size();
  // Growing happens before any reference into the cache is taken, and nothing resizes it
  // afterwards, so `target` and the parent pointers below stay valid.
  if (cache.size() < count) cache.resize(count);
  const auto i = static_cast<std::size_t>(index);
  UifNodeWorld& target = cache[i];
  // A computed entry is returned whatever root alpha, translation or node states now apply, so the
  // caller must pass a cleared cache whenever one of these has changed.
  if (target.computed) return target;

  // The common case: a node whose parent is known.
  const std::int32_t parent = model_->nodes[i].parent;
  const bool isRoot = parent < 0 || parent == index || static_cast<std::size_t>(parent) >= count;
  if (!isRoot && cache[static_cast<std::size_t>(parent)].computed) {
    EvaluateNode(i, cache[static_cast<std::size_t>(parent)], target);
    return target;
  }

  UifNodeWorld root;
  root.transform.t = rootTranslation;
  root.colour = glm::vec4(1.0f, 1.0f, 1.0f, rootAlpha);
  root.visible = true;
  if (isRoot) {
    EvaluateNode(i, root, target);
    return target;
  }

  // Up the chain to the first node whose world is known or that has no
  // usable parent; every node on the way is marked in progress, so a loop
  // ends where it meets the chain again.
  chain_.clear();
  std::int32_t node = index;
  const UifNodeWorld* base = nullptr;  // the parent world of the chain's top; null: the root's
  for (;;) {
    chain_.push_back(node);
    cache[static_cast<std::size_t>(node)].inProgress = true;
    const std::int32_t up = model_->nodes[static_cast<std::size_t>(node)].parent;
    if (up < 0 || up == node || static_cast<std::size_t>(up) >= count) break;
    const UifNodeWorld& p = cache[static_cast<std::size_t>(up)];
    if (p.computed) {
      base = &p;
      break;
    }
    // With parents 1 to 2, 2 to 3 and 3 to 1, a start at 1 stops at 3: node 3 is evaluated under
    // the root, then 2 under 3 and 1 under 2. Which node becomes the root thus depends on where
    // the walk began.
    if (p.inProgress) break;  // a loop: this node counts as a root
    node = up;
  }
  // From the top down, because each node needs its parent's finished world; EvaluateNode also
  // takes the in-progress mark off again.
  for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) {
    UifNodeWorld& w = cache[static_cast<std::size_t>(*it)];
    EvaluateNode(static_cast<std::size_t>(*it), base != nullptr ? *base : root, w);
    base = &w;
  }
  return target;
}

glm::vec2 UifInstance::NodeOrigin(std::uint32_t id) const {
  const std::int32_t index = model_ != nullptr ? model_->NodeIndex(id) : -1;
  if (index < 0) return glm::vec2(0.0f);
  // Cleared for each query, since states may have changed since the last one; a query therefore
  // costs time linear in the node count.
  queryWorlds_.assign(model_->nodes.size(), UifNodeWorld{});
  return NodeWorld(index, queryWorlds_, 1.0f, glm::vec2(0.0f)).transform.t;
}

std::optional<glm::vec2> UifInstance::TextExtent(std::uint32_t id) const {
  const std::int32_t index = model_ != nullptr ? model_->NodeIndex(id) : -1;
  if (index < 0 || static_cast<std::size_t>(index) >= extents_.size()) return std::nullopt;
  const ExtentEntry& e = extents_[static_cast<std::size_t>(index)];
  if (!e.valid) return std::nullopt;
  return glm::vec2(e.left, e.right);
}

std::optional<glm::vec4> UifInstance::NodeBounds(std::uint32_t id) const {
  const std::int32_t index = model_ != nullptr ? model_->NodeIndex(id) : -1;
  if (index < 0 || static_cast<std::size_t>(index) >= bounds_.size()) return std::nullopt;
  const BoundsEntry& e = bounds_[static_cast<std::size_t>(index)];
  if (!e.valid) return std::nullopt;
  return e.rect;
}

std::optional<UifTextMetrics> UifInstance::MeasureNodeText(std::uint32_t id, std::string_view text, int language,
                                                           int fontId, float scale) const {
  if (model_ == nullptr || resources_ == nullptr) return std::nullopt;
  const std::int32_t index = model_->NodeIndex(id);
  if (index < 0) return std::nullopt;
  const BitmapFont* font = resources_->Font(fontId, language);
  if (font == nullptr) return std::nullopt;

  queryWorlds_.assign(model_->nodes.size(), UifNodeWorld{});
  // `m` refers into queryWorlds_, which NodeOrigin and this method refill, so neither may be
  // called again before its last use.
  const Transform2D& m = NodeWorld(index, queryWorlds_, 1.0f, glm::vec2(0.0f)).transform;
  const UifNode& node = model_->nodes[static_cast<std::size_t>(index)];
  const UifNodeState& state = states_[static_cast<std::size_t>(index)];
  // The world scale without the state's own multiplier, times the caller's.
  const float multiplier = std::sqrt(std::fabs(state.scaleMultiplier.x * state.scaleMultiplier.y));
  // The root of the determinant is the mean scale of both axes: 2 by 8 counts as 4. A node of
  // scale 3 with its own multiplier 2 has world scale 6, and the division brings back 3. The lower
  // bound keeps a zero multiplier from dividing by zero.
  const float v = std::sqrt(std::fabs(m.m00 * m.m11 - m.m01 * m.m10)) / std::max(multiplier, 0.0001f) * scale;

  TextStyle style;
  style.font = font;
  const UiFontStyle* record = resources_->FindFontStyleByHash(UifNodeStyleCode(node), language);
  style.sizeX = (record != nullptr ? record->fontWidth : 20.0f) * v;
  style.sizeY = (record != nullptr ? record->fontHeight : 20.0f) * v;
  style.letterSpacing = (record != nullptr ? record->textSpace : 0.0f) * v;
  style.lineSpacing = record != nullptr ? record->lineSpace : 0.0f;
  const TextLayout layout = LayoutText(text, style, 0.0f);

  UifTextMetrics metrics;
  metrics.width = layout.width;
  metrics.lineHeight = layout.lineHeight;
  for (const TextLine& line : layout.lines) {
    for (const PlacedGlyph& g : line.glyphs) {
      // Entries without a glyph don't stretch the bounds. If no entry has one, top stays above
      // bottom, which is how a caller can tell.
      if (g.glyph == nullptr) continue;
      metrics.top = std::min(metrics.top, g.y);
      metrics.bottom = std::max(metrics.bottom, g.y + g.h);
    }
  }
  return metrics;
}

void UifInstance::SetNodeQuad(std::uint32_t id, bool visible, glm::vec4 box, bool up, bool down, float opacity) {
  UifNodeState& state = NodeState(id);
  state.SetVisible(visible);
  // White leaves the model's red, green and blue as they are, while the alpha replaces the
  // model's. This colour belongs to the per-frame part, so ResetNodeStates clears it, whereas the
  // positions persist.
  state.colour = {1.0f, 1.0f, 1.0f, opacity};
  state.colourSet = true;
  const float l = box.x, b = box.y, r = box.z, t = box.w;
  const float c = (l + r) * 0.5f;
  if (up) {
    // The triangles keep four points by using the apex twice, so the mesh's corner count and order
    // still fit. If both flags are set, `up` wins.
    state.positions = {{l, b}, {c, t}, {c, t}, {r, b}};
  } else if (down) {
    state.positions = {{c, b}, {l, t}, {r, t}, {c, b}};
  } else {
    state.positions = {{l, b}, {l, t}, {r, t}, {r, b}};
  }
  state.positionsSet = true;
}

}  // namespace hv::ui

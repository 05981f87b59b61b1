// The option menu's model: the copy with the PC rows added, the layout's
// animations and the helpers that play and sample them.
#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "core/log.h"
#include "core/name_hash.h"
#include "formats/ui/uilb.h"
#include "game/ui/option_menu.h"
#include "game/ui_assets/ui_assets.h"
#include "ui/uif/uif_node_fields.h"
#include "vfs/vfs.h"

namespace hv::game {

namespace {

using Node = OptionMenu::ConsoleNode;

// Animation groups are keyed by 32 bits while model names carry longer codes, so a name is cut
// down to this before it is compared with a group key.
constexpr std::uint32_t Low32(std::uint64_t code) { return static_cast<std::uint32_t>(code & 0xFFFFFFFFu); }

}  // namespace

// The table is built on the first call and then shared. An std::array accepts fewer entries than
// its size and leaves the rest empty, so a larger kLanguageRows needs its new entries here too.
const std::array<OptionMenu::LanguageName, OptionMenu::kLanguageRows>& OptionMenu::LanguageNames() {
  static const std::array<LanguageName, kLanguageRows> names = {{
      {"op_sub_none", ""},
      {"op_sub_english", "English"},
      {"op_sub_french", "Français"},
      {"op_sub_german", "Deutsch"},
      {"op_sub_spanish", "Español"},
      {"op_sub_japanese", "日本語"},
      {"op_sub_itlian", "Italiano"},
      {"op_sub_portuguese", "Português"},
      {"op_sub_turkish", "Türkçe"},
      {"op_sub_chinese", "Chinese (Simplified)"},
      {"op_sub_arabic", "Arabic"},
      {"op_sub_russian", "Russian"},
      {"op_sub_ukrainian", "Ukrainian"},
      {"op_sub_czech", "Czech"},
      {"op_sub_polish", "Polish"},
  }};
  return names;
}

// Goes through `model`, which stays null until Build has added the console page's rows. Code that
// runs earlier in Build therefore searches ownModel directly.
const ui::UifNode* OptionMenu::NodeOf(std::int32_t id) const {
  if (id < 0 || model == nullptr) return nullptr;
  return model->FindNode(static_cast<std::uint32_t>(id));
}

// Works on ownModel, so it can run before `model` is set. Only x, y and the parent change; size,
// mesh, textures and the rest stay as in the template. Adding a node may move the list, so a node
// pointer taken before a call must not be used after it.
std::int32_t OptionMenu::Clone(std::int32_t templateId, std::int32_t parent, glm::vec2 position,
                               std::string_view name) {
  if (templateId < 0) return -1;
  const ui::UifNode* original = ownModel.FindNode(static_cast<std::uint32_t>(templateId));
  if (original == nullptr) return -1;
  ui::UifNode copy = *original;  // copied before AddNode may move the node list
  // Callers give the parent as an id, but a node stores its parent as an index into the list, with
  // -1 for the root.
  copy.parent = parent >= 0 ? ownModel.NodeIndex(static_cast<std::uint32_t>(parent)) : -1;
  copy.translation.x = position.x;
  copy.translation.y = position.y;
  const std::uint16_t id = ownModel.AddNode(std::move(copy), HashName48(name));
  return id == 0xFFFF ? -1 : id;
}

// A plain sum of positions, without any scale or rotation of the parents. When `stop` is not among
// the ancestors the walk runs up to the root and the sum covers the whole chain.
glm::vec2 OptionMenu::PositionUpTo(std::uint32_t id, std::uint32_t stop) const {
  glm::vec2 sum(0.0f);
  std::int32_t index = ownModel.NodeIndex(id);
  // A damaged file may chain its parents in a loop: at most one step a node.
  for (std::size_t steps = 0; index >= 0 && static_cast<std::size_t>(index) < ownModel.nodes.size() &&
                              steps < ownModel.nodes.size();
       ++steps) {
    const ui::UifNode& node = ownModel.nodes[static_cast<std::size_t>(index)];
    if (node.id == stop) break;
    sum += ui::UifNodePosition(node);
    index = node.parent;
  }
  return sum;
}

std::int32_t OptionMenu::AddBar(std::int32_t parent, glm::vec2 position, std::string_view name) {
  // The image is cloned only under an existing bar: with a parent of -1, Clone would put it at the
  // root.
  const std::int32_t bar = Clone(Node::kBar, parent, position, fmt::format("option_{}_bar", name));
  if (bar >= 0) Clone(Node::kBarImage, bar, {0.0f, 0.0f}, fmt::format("option_{}_bar_image", name));
  return bar;
}

std::int32_t OptionMenu::AddPcEntryNode(std::int32_t templateId, std::int32_t parent, std::string_view name) {
  const ui::UifNode* original = templateId >= 0 ? ownModel.FindNode(static_cast<std::uint32_t>(templateId)) : nullptr;
  if (original == nullptr) return -1;
  // The position is computed before Clone runs, so `original` is no longer needed once the node
  // list may move. The same holds in AddIcon.
  return Clone(templateId, parent, ui::UifNodePosition(*original), fmt::format("pc_settings_entry_{}", name));
}

std::int32_t OptionMenu::AddIcon(std::int32_t templateId, glm::vec2 position, std::string_view name) {
  const ui::UifNode* original = templateId >= 0 ? ownModel.FindNode(static_cast<std::uint32_t>(templateId)) : nullptr;
  if (original == nullptr) return -1;
  const ui::UifNode* reference = ownModel.FindNode(Node::kBack);
  // With the template at (-24, 3) and node 115 at (-22, 3) the offset is (-2, 0), and a text at
  // (-22, -27) gets its icon at (-24, -27). Without node 115 the template's whole position counts
  // as the offset.
  const glm::vec2 offset =
      ui::UifNodePosition(*original) - (reference != nullptr ? ui::UifNodePosition(*reference) : glm::vec2(0.0f));
  return Clone(templateId, Node::kPage, position + offset, name);
}

void OptionMenu::AddPcEntry(std::int32_t iconSlot, std::int32_t glowSlot) {
  pcEntryRow = AddPcEntryNode(Node::kCameraRowB, Node::kPage, "row");
  // The clone starts at its template's position; the entry row then gets its own place on the
  // page. The node is looked up by id after the clone, when the list has settled.
  if (ui::UifNode* row = pcEntryRow >= 0 ? ownModel.FindNode(static_cast<std::uint32_t>(pcEntryRow)) : nullptr) {
    row->translation.x = 32.0f;
    row->translation.y = -26.0f;
  }
  // Without the row the entry's parts would float at the root: none is made.
  if (pcEntryRow < 0) return;
  pcEntryIcon = AddPcEntryNode(Node::kEntryIcon, pcEntryRow, "icon");
  pcEntryGlow = AddPcEntryNode(Node::kEntryGlow, pcEntryRow, "glow");
  pcEntryLabel = AddPcEntryNode(Node::kCameraXLabel, pcEntryRow, "label");
  // With only one of the two textures, icon and glow would no longer match, so both keep the art
  // of their templates.
  if (iconSlot < 0 || glowSlot < 0) return;
  const std::vector<glm::vec2> halfArt = {{0.0f, 0.0f}, {0.0f, 1.0f}, {0.5f, 1.0f}, {0.5f, 0.0f}};
  const std::pair<std::int32_t, std::int32_t> parts[] = {{pcEntryIcon, iconSlot}, {pcEntryGlow, glowSlot}};
  for (const auto& [id, slot] : parts) {
    ui::UifNode* node = id >= 0 ? ownModel.FindNode(static_cast<std::uint32_t>(id)) : nullptr;
    if (node == nullptr) continue;
    node->textures[0] = slot;
    node->uvs = halfArt;
  }
}

// The order matters: the model is copied, then the nodes are added, then the prompt table collects
// their ids, and the instance is bound once the additions are done. Everything cleared at the top
// lets a second Build start anew.
bool OptionMenu::Build(UiAssets& assets, const Vfs* vfs) {
  resources = &assets;
  vfs_ = vfs;
  model = nullptr;
  // The map and the player refer to animations that loadedAnimations owns, so both are emptied
  // before their owner is.
  animations.clear();
  player.Clear();
  loadedAnimations.clear();
  languageRows.clear();
  languageTexts.clear();
  promptIcons.clear();
  const ui::UifModel* loaded = assets.Model(kModelPath);
  if (loaded == nullptr) {
    // An instance from an earlier Build would still point into the old model, so it is unbound
    // before the failure is returned.
    instance.Init(nullptr, nullptr);
    return false;
  }
  // The rows go into this copy and the loaded model stays as it was, so building again does not
  // add them twice.
  ownModel = *loaded;

  // Both slots stay -1 when the button art cannot be loaded, and AddPcEntry then leaves the
  // template art in place.
  std::int32_t iconSlot = -1;
  std::int32_t glowSlot = -1;
  if (assets.LoadPcButtonIcons()) {
    iconSlot = static_cast<std::int32_t>(ownModel.AddTexturePath(UiAssets::kButtonIconsTexture));
    glowSlot = static_cast<std::int32_t>(ownModel.AddTexturePath(UiAssets::kButtonGlowTexture));
  }

  barHalfWidth = 0.5f;
  if (const ui::UifNode* image = ownModel.FindNode(Node::kBarImage); image != nullptr && !image->positions.empty()) {
    const auto [low, high] = std::minmax_element(image->positions.begin(), image->positions.end(),
                                                 [](glm::vec2 a, glm::vec2 b) { return a.x < b.x; });
    // Half the mesh's width in model units, at least 0.5: x from -0.5 to 0.5 with a size of 30
    // gives 15. std::max returns its first argument when that is NaN, so a NaN gets through here;
    // the negated test that follows catches it, since each comparison with NaN is false.
    barHalfWidth = std::max((high->x - low->x) * image->size.x * 0.5f, 0.5f);
  }
  // A NaN from a damaged file would poison every bar's scale.
  if (!(barHalfWidth >= 0.5f)) barHalfWidth = 0.5f;

  // The rows lie 3 units apart, and each bar sits 3 units to the right of its text at x -22. The y
  // values return in the texts, icons and glows below, so a row is moved by changing all of them
  // together.
  quitBar = AddBar(Node::kPage, {-19.0f, -27.0f}, "quit");
  streetBar = AddBar(Node::kPage, {-19.0f, -24.0f}, "street");
  crosshairBar = AddBar(Node::kPage, {-19.0f, -21.0f}, "crosshair");

  // Both sums stop at node 39 because the promotion's nodes become its children and need positions
  // relative to it. The column comes from node 119 and the height from node 150: at a height of 15
  // the title lies at 18.2, its line at 17.2 and the action at 15.5.
  const float promoX = PositionUpTo(Node::kSubtitlesTitle, Node::kPage).x;
  const float promoY = PositionUpTo(Node::kOptionsTitle, Node::kPage).y;
  const float titleY = promoY + 3.2f;
  const float actionY = titleY - 2.7f;
  promoBar = AddBar(Node::kPage, {promoX + 3.0f, actionY}, "promo");

  AddPcEntry(iconSlot, glowSlot);

  quitText = Clone(Node::kBack, Node::kPage, {-22.0f, -27.0f}, "option_quit");
  streetText = Clone(Node::kBack, Node::kPage, {-22.0f, -24.0f}, "option_street_return");
  crosshairText = Clone(Node::kBack, Node::kPage, {-22.0f, -21.0f}, "option_crosshair");

  // Only ever widens: with a least width of 420, a node of 300 becomes 420 and one of 500 stays as
  // it is.
  const auto widen = [this](std::int32_t id, float least) {
    if (ui::UifNode* node = id >= 0 ? ownModel.FindNode(static_cast<std::uint32_t>(id)) : nullptr) {
      node->size.x = std::max(node->size.x, least);
    }
  };
  promoTitle = Clone(Node::kBrightnessTitle, Node::kPage, {promoX, titleY}, "option_promo_title");
  widen(promoTitle, 420.0f);
  promoLine = Clone(Node::kPromoLine, Node::kPage, {promoX + 16.0f, titleY - 1.0f}, "option_promo_line");
  promoAction = Clone(Node::kBack, Node::kPage, {promoX, actionY}, "option_promo_action");
  widen(promoAction, 360.0f);

  // These are the positions of the texts, not of the icons; AddIcon adds the offset that puts each
  // icon beside its text.
  quitIcon = AddIcon(Node::kRowIcon, {-22.0f, -27.0f}, "option_quit_icon");
  quitGlow = AddIcon(Node::kRowGlow, {-22.0f, -27.0f}, "option_quit_glow");
  streetIcon = AddIcon(Node::kRowIcon, {-22.0f, -24.0f}, "option_street_icon");
  streetGlow = AddIcon(Node::kRowGlow, {-22.0f, -24.0f}, "option_street_glow");
  crosshairIcon = AddIcon(Node::kRowIcon, {-22.0f, -21.0f}, "option_crosshair_icon");
  crosshairGlow = AddIcon(Node::kRowGlow, {-22.0f, -21.0f}, "option_crosshair_glow");
  promoIcon = AddIcon(Node::kRowIcon, {promoX, actionY}, "option_promo_icon");
  promoGlow = AddIcon(Node::kRowGlow, {promoX, actionY}, "option_promo_glow");

  // Two columns: rows 0-6 on the left, 7-14 on the right, top to bottom.
  languageBar = languageBarImage = -1;
  if (const ui::UifNode* rowTemplate = ownModel.FindNode(Node::kLanguageRow)) {
    // Origin and parent are taken out by value because the clones below may move the node list and
    // leave rowTemplate dangling. The parent index is turned back into an id, which is what Clone
    // expects.
    const glm::vec2 origin = ui::UifNodePosition(*rowTemplate);
    const std::int32_t parentIndex = rowTemplate->parent;
    const std::int32_t parentId =
        parentIndex >= 0 && static_cast<std::size_t>(parentIndex) < ownModel.nodes.size()
            ? ownModel.nodes[static_cast<std::size_t>(parentIndex)].id
            : -1;
    for (int i = 0; i < kLanguageRows; ++i) {
      // Row 3 lands at (-11, -7.5) from the origin, row 7 starts the right column at (11, 0) and
      // row 14 ends it at (11, -17.5).
      const glm::vec2 offset = i < 7 ? glm::vec2(-11.0f, -2.5f * static_cast<float>(i))
                                     : glm::vec2(11.0f, -2.5f * static_cast<float>(i - 7));
      const std::int32_t row = Clone(Node::kLanguageRow, parentId, origin + offset, fmt::format("option_language_row_{}", i));
      std::int32_t text = -1;
      if (row >= 0) {
        // Looked up again in each pass, since the row just cloned may have moved the list.
        const ui::UifNode* textTemplate = ownModel.FindNode(Node::kLanguageText);
        const glm::vec2 at = textTemplate != nullptr ? ui::UifNodePosition(*textTemplate) : glm::vec2(0.0f);
        text = Clone(Node::kLanguageText, row, at, fmt::format("option_language_text_{}", i));
        if (ui::UifNode* node = text >= 0 ? ownModel.FindNode(static_cast<std::uint32_t>(text)) : nullptr) {
          node->size.x = 210.0f;
        }
      }
      // A failed clone is stored as -1 instead of being left out, so entry i of both lists belongs
      // to row i.
      languageRows.push_back(row);
      languageTexts.push_back(text);
    }
    languageBar = Clone(Node::kBar, parentId, origin, "option_language_bar");
    if (languageBar >= 0) languageBarImage = Clone(Node::kBarImage, languageBar, {0.0f, 0.0f}, "option_language_bar_image");
  } else {
    // Both lists keep their full length without the template, so indexing them by row stays within
    // bounds.
    languageRows.assign(kLanguageRows, -1);
    languageTexts.assign(kLanguageRows, -1);
  }

  entryBar = -1;
  if (pcEntryRow >= 0) {
    const ui::UifNode* label = pcEntryLabel >= 0 ? ownModel.FindNode(static_cast<std::uint32_t>(pcEntryLabel)) : nullptr;
    const glm::vec2 at = label != nullptr ? ui::UifNodePosition(*label) : glm::vec2(0.0f);
    // The bar is a child of the entry row, as the label is, so the label's position can be used as
    // it stands.
    entryBar = AddBar(pcEntryRow, at + glm::vec2(-15.5f, 0.0f), "entry");
  }
  const ui::UifNode* back = ownModel.FindNode(Node::kBack);
  // The same 3 units between text and bar as in the added rows.
  backBar = back != nullptr ? AddBar(Node::kPage, ui::UifNodePosition(*back) + glm::vec2(3.0f, 0.0f), "back") : -1;

  // Has to come before the prompt table, which reads the ids of the PC menu's back icon and glow.
  pcMenu.BuildElements(ownModel, iconSlot, glowSlot);

  // Pairs an icon and its glow with the prompt they show. The first five entries name nodes of the
  // console model by id; the others are nodes added above or by the PC menu, and their ids are -1
  // where a clone failed.
  promptIcons = {
      {44, 46, {6, 6, 7}},
      {141, 144, {5, 4, 5}},
      {89, 91, {3, 11, 11}},
      {104, 106, {2, 12, 12}},
      {113, 116, {4, 10, 10}},
      {pcEntryIcon, pcEntryGlow, {0, 13, 13}},
      {PcNode(pcMenu.Nodes().backIcon), PcNode(pcMenu.Nodes().backGlow), {1, 10, 10}},
      {quitIcon, quitGlow, {8, 15, 15}},
      {streetIcon, streetGlow, {7, 16, 16}},
      {crosshairIcon, crosshairGlow, {10, 33, 33}},
      {promoIcon, promoGlow, {13, 34, 34}},
  };

  // The animation group that SampleColour looks for is the one keyed by the model's second name.
  // With fewer than two names the key is 0.
  animationTargetKey = ownModel.names.size() >= 2 ? Low32(ownModel.names[1]) : 0;
  model = &ownModel;
  if (const ui::UifNode* panel = ownModel.FindNode(Node::kPanel)) savedColourA = panel->textures;
  if (const ui::UifNode* alternative = ownModel.FindNode(Node::kPanelAlternative)) savedColourB = alternative->textures;

  // Fills the animation map, so it has to run before the pulse is looked up in it.
  ReadLayout(vfs);
  if (const Animation* pulse = FindAnimation("UI_sys_opt_subttl_sel_1")) pcMenu.SetPulseAnimation(pulse->first);

  // Bound only now, when the nodes and textures have all been added to ownModel; PrepareNodeStates
  // then sets up the states for the complete list.
  instance.Init(&ownModel, &assets);
  for (const std::string& path : ownModel.texturePaths) (void)assets.Texture(path);
  PrepareNodeStates();
  return true;
}

// Each failure logs a warning and leaves the map empty. Build goes on all the same, and the
// lookups by name then find nothing.
void OptionMenu::ReadLayout(const Vfs* vfs) {
  const std::optional<std::vector<std::uint8_t>> bytes = vfs != nullptr ? vfs->Read(kLayoutPath) : std::nullopt;
  if (!bytes) {
    LogWarn("ui: option layout {}: {}", kLayoutPath, "not found");
    return;
  }
  ui::UilbLayout layout;
  std::string error;
  if (!layout.Load(ByteSpan(*bytes), &error)) {
    LogWarn("ui: option layout {}: {}", kLayoutPath, error);
    return;
  }
  for (const ui::UilbAnimation& entry : layout.animations) {
    // An entry is stored even when one or both of its files failed to load, so a found Animation
    // may still hold null pointers. The name is masked to the 48 bits that FindAnimation hashes
    // to.
    Animation animation;
    animation.first = LoadAnimation(entry.firstPath);
    animation.second = LoadAnimation(entry.secondPath);
    animation.speed = entry.speed;
    // A key that repeats: the later entry wins.
    animations[entry.name & ui::kNameCodeMask] = animation;
  }
}

// Nothing is shared by path: loading the same file for two entries makes two separate animations,
// and each plays on its own.
const ui::UiaAnimation* OptionMenu::LoadAnimation(std::string_view path) {
  if (path.empty()) return nullptr;
  const std::optional<std::vector<std::uint8_t>> bytes = vfs_ != nullptr ? vfs_->Read(path) : std::nullopt;
  if (!bytes) {
    LogWarn("ui: option animation {}: {}", path, "not found");
    return nullptr;
  }
  auto animation = std::make_unique<ui::UiaAnimation>();
  std::string error;
  if (!animation->Load(ByteSpan(*bytes), &error)) {
    LogWarn("ui: option animation {}: {}", path, error);
    return nullptr;
  }
  // The vector holds owning pointers, so its growth moves those and not the animations; the raw
  // pointers handed out stay valid until the next Build clears the list.
  loadedAnimations.push_back(std::move(animation));
  return loadedAnimations.back().get();
}

const OptionMenu::Animation* OptionMenu::FindAnimation(std::string_view name) const {
  const auto it = animations.find(HashName48(name));
  return it == animations.end() ? nullptr : &it->second;
}

void OptionMenu::PlayAnimation(std::string_view name, bool loop) {
  const Animation* animation = FindAnimation(name);
  if (animation == nullptr) {
    LogWarn("ui: option animation {} missing", name);
    return;
  }
  player.Play(animation->first, animation->speed, loop);
  player.Play(animation->second, animation->speed, loop);
}

bool OptionMenu::IsAnimationPlaying(std::string_view name) const {
  const Animation* animation = FindAnimation(name);
  // Either half is enough, so an entry counts as playing until the longer of its two animations
  // has ended.
  return animation != nullptr && (player.IsPlaying(animation->first) || player.IsPlaying(animation->second));
}

glm::vec4 OptionMenu::SampleColour(std::string_view name, float frame) const {
  const glm::vec4 fallback(1.0f, 0.0f, 0.0f, 0.0f);
  const Animation* animation = FindAnimation(name);
  if (animation == nullptr || animation->first == nullptr) return fallback;
  // The first group with the target key decides: if it has no colour track the fallback is
  // returned, without a look at later groups.
  for (const ui::UiaGroup& group : animation->first->groups) {
    if (group.key != animationTargetKey) continue;
    for (const ui::UiaTrack& track : group.tracks) {
      if (track.key == kColourTrack) return track.Sample(frame);
    }
    return fallback;
  }
  return fallback;
}

// Unlike SampleColour this aims at the model's name 136, hence the test for at least 137 names,
// and returns only the alpha of the sampled colour.
float OptionMenu::SelectionPulse(float frame) const {
  const Animation* animation = FindAnimation("UI_sys_opt_subttl_sel_1");
  if (animation == nullptr || animation->first == nullptr || model == nullptr || model->names.size() < 137) {
    return 1.0f;
  }
  const std::uint32_t target = Low32(model->names[136]);
  const ui::UiaTrack* found = nullptr;
  // Runs through all groups without stopping, so a later match replaces an earlier one across
  // groups as well as within one.
  for (const ui::UiaGroup& group : animation->first->groups) {
    if (group.key != target) continue;
    for (const ui::UiaTrack& track : group.tracks) {
      if (track.key == kColourTrack) found = &track;  // the last one wins
    }
  }
  return found != nullptr ? found->Sample(frame).w : 1.0f;
}

void OptionMenu::StopZoom() {
  if (const Animation* zoom = FindAnimation("UI_sys_opt_zoom_in")) {
    player.Stop(zoom->first);
    player.Stop(zoom->second);
  }
  // The flags are reset even when the layout has no zoom animation, so the menu cannot stay marked
  // as zoomed.
  zoomReleased = false;
  zoomed = false;
}

// InitNodeStates resets the states, so the fixed font, the shades and the HDR dimming have to be
// applied again after it. Without a model there are no nodes to set.
void OptionMenu::PrepareNodeStates() {
  instance.InitNodeStates();
  if (model == nullptr) return;
  if (ui::UifNodeState* back = StateOf(Node::kBack)) {
    back->font = 0;
    back->fontSet = true;
  }
  // The multipliers darken the panel to 9 percent and the shade to 1 percent of their colour, with
  // alpha unchanged: a channel of 0.5 becomes 0.045 on the panel.
  if (ui::UifNodeState* panel = StateOf(Node::kPanel)) panel->colourMultiplier = {0.09f, 0.09f, 0.09f, 1.0f};
  if (ui::UifNodeState* shade = StateOf(Node::kShade)) shade->colourMultiplier = {0.01f, 0.01f, 0.01f, 1.0f};
  // Fresh states must not lose the disabled gauge: SetHdrActive acts only
  // on a change, and an opening made while HDR stays on changes nothing.
  if (hdrActive) SetAlpha(Node::kBrightnessGauge, 0.45f);
}

glm::vec4 OptionMenu::OpenProgress() const {
  // While opening, the colour follows the set-in animation at its current frame. A negative frame
  // means that it is not playing, and the value is then the same (1, 0, 0, 0) as for an open menu.
  if (state == 1) {
    const Animation* setIn = FindAnimation("UI_sys_opt_setin");
    const float frame = setIn != nullptr ? player.CurrentFrame(setIn->first) : -1.0f;
    if (frame >= 0.0f) return SampleColour("UI_sys_opt_setin", frame);
    return {1.0f, 0.0f, 0.0f, 0.0f};
  }
  if (state == 2) return {1.0f, 0.0f, 0.0f, 0.0f};
  return glm::vec4(0.0f);
}

}  // namespace hv::game

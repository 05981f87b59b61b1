// The PC menu's element tree: copies of template nodes of the option menu's
// UI model, added to that model under "pc_settings_{element}".
#include <algorithm>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "core/name_hash.h"
#include "formats/ui/uif.h"
#include "ui/pc_menu/pc_menu.h"

namespace hv::game {
namespace {

// Template nodes of the option menu's model.
constexpr std::uint32_t kParentOfRoot = 1;
constexpr std::uint32_t kRootTemplate = 39;
constexpr std::uint32_t kTitleTemplate = 150;
constexpr std::uint32_t kLabelTemplate = 41;
constexpr std::uint32_t kRuleTemplate = 74;
constexpr std::uint32_t kGroupTemplate = 120;
constexpr std::uint32_t kValueTemplate = 121;
constexpr std::uint32_t kBarGroupTemplate = 80;
constexpr std::uint32_t kBarTemplate = 81;
constexpr std::uint32_t kHelpTemplate = 48;
constexpr std::uint32_t kBackIconTemplate = 113;
constexpr std::uint32_t kBackTextTemplate = 115;
constexpr std::uint32_t kBackGlowTemplate = 116;

// Text box sizes in canvas pixels.
constexpr float kArrowBoxWidth = 35.0f;
constexpr float kHelpBoxWidth = 1100.0f;
constexpr float kHelpBoxHeight = 60.0f;

// Adds copies of template nodes to one model. It keeps only a reference, so it must not outlive
// that model.
class Builder {
 public:
  explicit Builder(ui::UifModel& model) : model_(model) {}

  // Returns the id CloneNode gives the copy. The name is hashed together with its prefix, so two
  // clones given the same name would carry the same code; numbered slots therefore put their index
  // in the name.
  std::uint16_t Clone(std::uint32_t templateId, std::uint16_t parent, std::string_view name,
                      glm::vec2 offset = {0.0f, 0.0f}) {
    const std::uint64_t code = HashName48(fmt::format("pc_settings_{}", name));
    return model_.CloneNode(templateId, parent, offset, code);
  }

 private:
  ui::UifModel& model_;
};

// Sets one side of a text box (in canvas pixels, at the node's own size)
// and keeps the box's anchor: a box centred on the origin stays centred, one
// that starts at the origin keeps starting there, one that ends there keeps
// ending there.
void SetBoxSide(float& first, float& second, float pixels, float size) {
  // Ten canvas pixels make one unit, and the node's size is divided out: 35 pixels at size 1 are
  // 3.5 units, at size 2 they are 1.75. A size near zero counts as 1 to avoid dividing by it.
  const float units = pixels / 10.0f / (std::fabs(size) > 1e-6f ? size : 1.0f);
  // Tested first, so a box with both sides at zero is treated as centred. The order of the sides
  // is kept: 3.5 units give -1.75 and 1.75, or the reverse if first was the larger.
  if (std::fabs(first + second) < 0.0001f) {
    first = (first <= second ? -units : units) * 0.5f;
    second = -first;
  } else if (std::fabs(first) < 0.0001f) {
    second = second < 0.0f ? -units : units;
  } else if (std::fabs(second) < 0.0001f) {
    first = first < 0.0f ? -units : units;
  } else if (first <= second) {
    // A box anchored nowhere near the origin keeps its smaller side and moves the larger: 2 to 5
    // with 3.5 units becomes 2 to 5.5.
    second = first + units;
  } else {
    first = second + units;
  }
}

// A null node is skipped, so callers can pass the result of a lookup straight in.
void SetBoxWidth(ui::UifNode* node, float pixels) {
  if (node != nullptr) SetBoxSide(node->textBoxFirst.x, node->textBoxSecond.x, pixels, node->size.x);
}

void SetBoxHeight(ui::UifNode* node, float pixels) {
  if (node != nullptr) SetBoxSide(node->textBoxFirst.y, node->textBoxSecond.y, pixels, node->size.y);
}

// A unit quad of the node's own, without the template's sub-meshes.
void MakeUnitQuad(ui::UifNode* node) {
  if (node == nullptr) return;
  // Two triangles share the diagonal from corner 0 to corner 2. The texture coordinates equal the
  // corners, so the quad spans the texture range from 0 to 1 once.
  node->positions = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}};
  node->uvs = node->positions;
  node->indices = {0, 1, 2, 0, 2, 3};
  node->vertexGroups.clear();
  // Their corners are written in the root's units every frame.
  node->size = {1.0f, 1.0f};
  node->scale = {1.0f, 1.0f};
  node->rotation = {0.0f, 0.0f, 0.0f, 1.0f};
}

// Half the horizontal extent of a template's vertices times its scale, at
// least 0.5; and the centre of that extent.
std::pair<float, float> HalfWidthAndCentre(const ui::UifNode* node) {
  // Without vertices the result is the minimum half width, centred on zero, so callers need no
  // check of their own.
  if (node == nullptr || node->positions.empty()) return {0.5f, 0.0f};
  float lo = node->positions.front().x;
  float hi = lo;
  for (const glm::vec2& p : node->positions) {
    lo = std::min(lo, p.x);
    hi = std::max(hi, p.x);
  }
  // Vertices from 0 to 10 at scale 2 give a half width of 10 and a centre of 10. The absolute
  // value keeps the half width positive for a mirrored template.
  const float scale = std::fabs(node->scale.x);
  return {std::max(0.5f, (hi - lo) * 0.5f * scale), (lo + hi) * 0.5f * scale};
}

}  // namespace

// The position in the array tells the caller which node it is, so the order must stay. kNoNode
// becomes -1, which no unsigned 16-bit id can equal.
std::array<std::int32_t, 6> PcMenu::PromptTextNodes() const {
  const Elements& e = nodes_;
  std::array<std::int32_t, 6> ids{};
  const std::uint16_t nodes[6] = {e.tabPrev, e.tabNext, e.support, e.updateButton, e.navigationText, e.help};
  for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = nodes[i] == kNoNode ? -1 : nodes[i];
  return ids;
}

// Parents are cloned before their children, because each clone needs its parent's id. Boxes, quads
// and icons are adjusted only after the last clone, through fresh lookups by id.
void PcMenu::BuildElements(ui::UifModel& model, std::int32_t backIcon, std::int32_t backGlow) {
  Builder b(model);
  Elements& n = nodes_;
  // Forgets the ids of an earlier build. The tab slots are then marked kNoNode explicitly.
  n = Elements{};
  n.tabs.fill(kNoNode);

  const ui::UifNode* titleTemplate = model.Node(kTitleTemplate);
  // Copied out before the first clone, so the template pointer is not needed once nodes are being
  // added to the model.
  const glm::vec2 titlePosition =
      titleTemplate != nullptr ? glm::vec2(titleTemplate->translation.x, titleTemplate->translation.y) : glm::vec2(0);
  titleX_ = titlePosition.x;
  titleY_ = titlePosition.y;
  // Taken from the untouched templates. The minimum of 0.5 in the helper keeps these widths above
  // zero even if a template is absent.
  std::tie(tabBarHalfWidth_, std::ignore) = HalfWidthAndCentre(model.Node(kBarTemplate));
  std::tie(tabRuleHalfWidth_, tabRuleCentre_) = HalfWidthAndCentre(model.Node(kRuleTemplate));

  // The root is shifted left by 7.5 units. Hit tests in the layout add 7.5 to the pointer's x to
  // get into the root's space, so the two must change together.
  n.root = b.Clone(kRootTemplate, kParentOfRoot, "root", {-7.5f, 0.0f});
  n.title = b.Clone(kTitleTemplate, n.root, "title", titlePosition);
  for (int i = 0; i < kSectionSlots; ++i) n.sections[i].header = b.Clone(kLabelTemplate, n.root, fmt::format("section_{}", i));
  for (int i = 0; i < kSectionSlots; ++i) n.sections[i].rule = b.Clone(kRuleTemplate, n.root, fmt::format("line_{}", i));
  for (int i = 0; i < kRowSlots; ++i) n.rows[i].label = b.Clone(kLabelTemplate, n.root, fmt::format("label_{}", i));
  for (int i = 0; i < kRowSlots; ++i) n.rows[i].group = b.Clone(kGroupTemplate, n.root, fmt::format("group_{}", i));
  // Each value hangs under its row's group, so this loop has to follow the one that creates the
  // groups.
  for (int i = 0; i < kRowSlots; ++i) {
    n.rows[i].value = b.Clone(kValueTemplate, n.rows[i].group, fmt::format("value_{}", i));
  }
  // The two arrows beside a value use the value's template but hang under the root, not under the
  // group. Their text boxes are narrowed further down.
  for (int i = 0; i < kRowSlots; ++i) {
    n.rows[i].decrease = b.Clone(kValueTemplate, n.root, fmt::format("decrease_{}", i));
  }
  for (int i = 0; i < kRowSlots; ++i) {
    n.rows[i].increase = b.Clone(kValueTemplate, n.root, fmt::format("increase_{}", i));
  }
  n.barGroup = b.Clone(kBarGroupTemplate, n.root, "bar_group");
  n.bar = b.Clone(kBarTemplate, n.barGroup, "bar");
  // The scroll bar's four parts start as copies of the bar and get plain quads in place of its
  // shape below.
  n.arrowUp = b.Clone(kBarTemplate, n.root, "arrow_up");
  n.arrowDown = b.Clone(kBarTemplate, n.root, "arrow_down");
  n.track = b.Clone(kBarTemplate, n.root, "bar_track");
  n.thumb = b.Clone(kBarTemplate, n.root, "bar_thumb");
  n.help = b.Clone(kHelpTemplate, n.root, "help", {5.0f, -21.5f});
  n.backIcon = b.Clone(kBackIconTemplate, n.root, "back_icon", {-52.0f, -31.0f});
  n.backGlow = b.Clone(kBackGlowTemplate, n.root, "back_glow", {-52.0f, -31.0f});
  n.backText = b.Clone(kBackTextTemplate, n.root, "back_text", {-50.0f, -31.0f});
  n.quitText = b.Clone(kBackTextTemplate, n.root, "quit_text", {-25.0f, -31.0f});
  n.navigationText = b.Clone(kBackTextTemplate, n.root, "navigation_text", {2.0f, -31.0f});
  // All tabs share one template, which lets LayoutTabs measure every label with the first tab's
  // node.
  for (int i = 0; i < kTabSlots; ++i) n.tabs[i] = b.Clone(kLabelTemplate, n.root, fmt::format("tab_{}", i));
  n.tabRule = b.Clone(kRuleTemplate, n.root, "tab_rule");
  n.tabBarGroup = b.Clone(kBarGroupTemplate, n.root, "tab_bar_group");
  n.tabBar = b.Clone(kBarTemplate, n.tabBarGroup, "tab_bar");
  n.tabPrev = b.Clone(kBackTextTemplate, n.root, "tab_prev");
  n.tabNext = b.Clone(kBackTextTemplate, n.root, "tab_next");
  n.support = b.Clone(kBackTextTemplate, n.root, "donate");
  n.updateButton = b.Clone(kBackTextTemplate, n.root, "update_button");

  for (const RowSlot& slot : n.rows) {
    SetBoxWidth(model.Node(slot.decrease), kArrowBoxWidth);
    SetBoxWidth(model.Node(slot.increase), kArrowBoxWidth);
  }
  for (std::uint16_t id : {n.arrowUp, n.arrowDown, n.track, n.thumb}) MakeUnitQuad(model.Node(id));
  // Only the upper arrow's colour is set here; the other three quads leave this function with the
  // colour they were cloned with.
  if (ui::UifNode* up = model.Node(n.arrowUp)) up->colour = {1.0f, 1.0f, 1.0f, 1.0f};
  SetBoxWidth(model.Node(n.help), kHelpBoxWidth);
  SetBoxHeight(model.Node(n.help), kHelpBoxHeight);

  // Both icons are needed. If either index is negative, neither clone is touched and both keep the
  // template's image.
  if (backIcon >= 0 && backGlow >= 0) {
    model.ShowRightHalf(n.backIcon, backIcon);
    model.ShowRightHalf(n.backGlow, backGlow);
  }
}

}  // namespace hv::game

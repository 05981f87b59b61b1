#include "support/ui/option_menu_files.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/name_hash.h"
#include "support/ui/ui_writers.h"

namespace hv::test::ui {
namespace {

constexpr int kNamedIds = 159;
constexpr std::uint16_t kPanelPath = 0;
constexpr std::uint16_t kButtonPath = 1;
constexpr std::uint16_t kWhitePath = 0;  // the panel's picture is white: bars and gauge share it

std::vector<glm::vec2> Quad(glm::vec2 low, glm::vec2 high) {
  return {{low.x, high.y}, {high.x, high.y}, {high.x, low.y}, {low.x, low.y}};
}

UifNodeSpec Plain(int id, int parent, glm::vec2 at) {
  UifNodeSpec n;
  n.id = static_cast<std::uint16_t>(id);
  n.kind = 1;
  n.parentId = parent < 0 ? 0xFFFF : static_cast<std::uint16_t>(parent);
  n.translation = glm::vec4(at, 0.0f, 0.0f);
  return n;
}

UifNodeSpec Mesh(int id, int parent, glm::vec2 at, glm::vec2 low, glm::vec2 high, std::uint16_t path,
                 float depth = 0.0f) {
  UifNodeSpec n = Plain(id, parent, at);
  n.kind = 2;
  n.translation.z = depth;
  n.positions = Quad(low, high);
  n.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  n.indices = {0, 1, 2, 0, 2, 3};
  // Base_Texture binds the path (its name code sits after the node names).
  n.bindings = {{static_cast<std::uint16_t>(kNamedIds), path}};
  return n;
}

// Where a text node's box lies about its origin; the box alone decides the
// alignment (the nodes carry no alignment bits).
enum class Box { kRight, kLeft, kCentred };

// A text node: its box from the origin to the right (kLeft: to the left;
// kCentred: centred on it), 0.1 unit per unit of `width`, 2.4 units high.
UifNodeSpec Text(int id, int parent, glm::vec2 at, float width, Box box = Box::kRight) {
  UifNodeSpec n = Plain(id, parent, at);
  n.kind = 3;
  n.size = {width, 24.0f};
  n.translation.z = 5.0f;
  const float x0 = box == Box::kRight ? 0.0f : box == Box::kLeft ? -0.1f : -0.05f;
  n.textBoxFirst = glm::vec4(x0, 0.05f, 0, 0);
  n.textBoxSecond = glm::vec4(x0 + 0.1f, -0.05f, 0, 0);
  return n;
}

std::vector<UifNodeSpec> Nodes() {
  std::vector<UifNodeSpec> n;
  n.push_back(Plain(1, -1, {0, 0}));  // the fades' target group
  n.push_back(Plain(39, -1, {0, 0}));
  for (int id : {2, 37, 155, 158}) n.push_back(Plain(id, -1, {0, 0}));
  n.push_back(Mesh(61, 39, {0, 0}, {-64, -36}, {64, 36}, kPanelPath, -10.0f));
  n.push_back(Mesh(69, 39, {0, 0}, {-1, -1}, {1, 1}, kPanelPath, -10.0f));
  n.back().colour = glm::vec4(1.0f, 1.0f, 1.0f, 0.0f);  // the alternative textures only
  n.push_back(Mesh(72, 39, {0, 33}, {-60, -1}, {60, 1}, kWhitePath, -5.0f));
  n.push_back(Mesh(40, 39, {5, 26}, {-19.2f, -0.5f}, {19.2f, 0.5f}, kWhitePath));
  n.push_back(Text(41, 39, {-40, 24}, 300));
  n.push_back(Text(48, 39, {-40, 17}, 400));
  n.push_back(Text(74, 39, {-40, -2}, 300));
  n.push_back(Text(78, 39, {-40, -12}, 200));
  n.push_back(Plain(79, 39, {-30, -15}));
  n.push_back(Text(93, 39, {-40, -15}, 200));
  n.push_back(Text(88, 39, {-20, -15}, 100));
  n.push_back(Text(86, 39, {-10, -15}, 100));
  n.push_back(Plain(80, 39, {40, 30}));
  n.back().colour = glm::vec4(1.0f, 1.0f, 1.0f, 0.0f);  // the template itself stays unseen
  // The cursor bar: a dim blue under the row's white text, which stays
  // readable on it at any pulse.
  n.push_back(Mesh(81, 80, {0, 0}, {-4, -1}, {4, 1}, kWhitePath, 1.0f));
  n.back().colour = kOptionBarColour;
  n.push_back(Plain(94, 39, {10, -10}));
  n.push_back(Mesh(104, 94, {-2, 0}, {-1, -1}, {1, 1}, kButtonPath, 3.0f));
  n.push_back(Mesh(106, 94, {-2, 0}, {-1.5f, -1.5f}, {1.5f, 1.5f}, kButtonPath, 2.0f));
  n.back().flags2 = 4;  // the glow adds
  n.push_back(Text(108, 94, {-4, 0}, 200, Box::kLeft));
  n.push_back(Text(103, 94, {5, 0}, 100));
  n.push_back(Text(101, 94, {12, 0}, 100));
  n.push_back(Mesh(113, 39, {-24, -30}, {-1, -1}, {1, 1}, kButtonPath, 3.0f));
  n.push_back(Mesh(116, 39, {-24, -30}, {-1.5f, -1.5f}, {1.5f, 1.5f}, kButtonPath, 2.0f));
  n.back().flags2 = 4;
  // The bottom line's texts: room for the longest hint from its x to the
  // right edge of the page, so none of them wraps.
  n.push_back(Text(115, 39, {-22, -30}, 600));
  n.push_back(Text(119, 39, {24, 14}, 200));
  n.push_back(Plain(120, 39, {-10, 10}));
  // The row's value, centred on its column.
  n.push_back(Text(121, 120, {0, 0}, 100, Box::kCentred));
  for (int id = 122; id <= 136; id += 2) n.push_back(Plain(id, 39, {-30, 10.0f - static_cast<float>(id - 120)}));
  n.push_back(Text(150, 39, {-40, 30}, 300));
  // The layout's own prompt pairs.
  const int pairs[3][2] = {{44, 46}, {89, 91}, {141, 144}};
  for (int i = 0; i < 3; ++i) {
    const glm::vec2 at(40.0f + 6.0f * static_cast<float>(i), -33.0f);
    n.push_back(Mesh(pairs[i][0], 39, at, {-1, -1}, {1, 1}, kButtonPath, 3.0f));
    n.push_back(Mesh(pairs[i][1], 39, at, {-1.5f, -1.5f}, {1.5f, 1.5f}, kButtonPath, 2.0f));
    n.back().flags2 = 4;
  }
  return n;
}

UiaNodeSpec ColourGroup(std::uint32_t key, int frames, glm::vec4 from, glm::vec4 to) {
  UiaTrackSpec track;
  track.keys = {{0, from}, {static_cast<std::uint8_t>(frames), to}};
  UiaNodeSpec node;
  node.key = key;
  node.block = UiaBlockSpec{static_cast<std::uint32_t>(frames), {{0x6318d107u, 0, {track}}}, std::nullopt};
  return node;
}

std::uint32_t Low32(std::uint64_t code) { return static_cast<std::uint32_t>(code); }

}  // namespace

std::uint64_t OptionNodeCode(int id) { return HashName48(fmt::format("opt_node_{}", id)); }

std::vector<std::uint8_t> OptionMenuModel(const OptionModelOptions& options) {
  UifContent file;
  const int named = std::min(options.nameCount, kNamedIds);
  for (int id = 0; id < named; ++id) file.names.push_back(OptionNodeCode(id));
  const auto baseName = static_cast<std::uint16_t>(file.names.size());
  file.names.push_back(HashName48("Base_Texture"));
  if (options.pictures) {
    file.texturePaths = {std::string(kOptionPanelTexture) + ".ftex", std::string(kOptionButtonTexture) + ".ftex"};
  }
  for (UifNodeSpec& node : Nodes()) {
    if (options.without.contains(node.id) || node.id >= named) continue;
    for (auto& binding : node.bindings) binding[0] = baseName;
    if (!options.pictures) node.bindings.clear();
    if (const auto it = options.positions.find(node.id); it != options.positions.end()) {
      node.translation.x = it->second.x;
      node.translation.y = it->second.y;
    }
    // A parent left out: the node hangs at the root.
    if (node.parentId != 0xFFFF && (options.without.contains(node.parentId) || node.parentId >= named)) {
      node.parentId = 0xFFFF;
    }
    file.nodes.push_back(node);
  }
  return WriteUif(file).bytes;
}

std::vector<OptionLayoutEntry> OptionLayoutEntries() {
  const std::string folder = "/Assets/qorv/ui/LayoutAsset/sys_option/";
  return {{"UI_sys_opt_setin", folder + "UI_sys_opt_setin.uia"},
          {"UI_sys_opt_setout", folder + "UI_sys_opt_setout.uia"},
          {"UI_sys_opt_subttl_sel_1", folder + "UI_sys_opt_subttl_sel_1.uia"},
          {"UI_sys_option_bgrh_scle", folder + "UI_sys_option_bgrh_scle.uia"}};
}

std::vector<std::uint8_t> OptionMenuLayout(const std::vector<OptionLayoutEntry>& entries) {
  UilbSpec file;
  file.strings.push_back(kOptionModelPath);
  UilbElementSpec element;
  element.modelPathIndex = 0;
  file.elements = {element};
  for (const OptionLayoutEntry& entry : entries) {
    file.names.push_back(HashName48(entry.name));
    file.strings.push_back(entry.path);
    UilbAnimationSpec animation;
    animation.nameIndex = static_cast<std::uint16_t>(file.names.size() - 1);
    animation.firstPathIndex = static_cast<std::uint16_t>(file.strings.size() - 1);
    file.animations.push_back(animation);
  }
  return WriteUilb(file).bytes;
}

std::vector<std::pair<std::string, std::vector<std::uint8_t>>> OptionMenuFiles(const OptionModelOptions& model) {
  const std::vector<OptionLayoutEntry> entries = OptionLayoutEntries();
  const std::uint32_t target = Low32(OptionNodeCode(1));
  const std::uint32_t pulse = Low32(OptionNodeCode(136));
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
  files.emplace_back(kOptionModelPath, OptionMenuModel(model));
  files.emplace_back(kOptionLayoutPath, OptionMenuLayout(entries));
  files.emplace_back(entries[0].path, WriteUia({ColourGroup(target, kOptionSetInFrames, {0, 1, 1, 1}, {1, 1, 1, 1})}).bytes);
  files.emplace_back(entries[1].path, WriteUia({ColourGroup(target, kOptionSetOutFrames, {1, 1, 1, 1}, {0, 1, 1, 1})}).bytes);
  files.emplace_back(entries[2].path,
                     WriteUia({ColourGroup(pulse, kOptionPulseFrames, {1, 1, 1, 0.2f}, {1, 1, 1, 0.8f})}).bytes);
  // The gauge: its scale over a hundred frames on node 40.
  UiaTrackSpec track;
  track.keys = {{0, {0, 1, 1, 0}}, {100, {1, 1, 1, 0}}};
  UiaNodeSpec gauge;
  gauge.key = Low32(OptionNodeCode(40));
  gauge.block = UiaBlockSpec{kOptionGaugeFrames, {{0x8550FCEEu, 0, {track}}}, std::nullopt};
  files.emplace_back(entries[3].path, WriteUia({gauge}).bytes);
  return files;
}

}  // namespace hv::test::ui

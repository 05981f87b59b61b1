// A synthetic option menu of our own in the layout of the console game's:
// "UI_sys_option.uif" with every node the menu relies on (node id n is named
// "opt_node_{n}"; ids 0 to 158 are named, the others are gaps), a
// "UI_sys_option.uilb" whose animation entries name colour-track UIAs for
// the set-in, the set-out and the first subtitle pose, and a gauge UIA for
// the brightness scale.
//
// The drawing (model units, y up; canvas = (640 + 10 x, 360 - 10 y)):
//   node 39 at the origin holds the page; node 61 a panel over the whole
//   canvas; node 120 (the language row template) at (-10, 10) with its text
//   node 121; node 115 (back) at (-22, -30); node 94 (the template of the PC
//   entry row) at (10, -10) with its icon 104, glow 106 and label 108; node
//   80 a bar with its image 81 eight units wide (kOptionBarColour); node 119
//   at (24, 14) and node 150 at (-40, 30) anchor the promotion.
// Node 121's text box is centred on its origin (a value centred on its
// column), node 108's ends at its origin, every other one starts at its
// origin; none carries alignment bits, so the boxes decide.
// Text boxes are 0.1 unit per unit of the node's horizontal size wide, so a
// size of 210 makes a text box 210 canvas units wide.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

namespace hv::test::ui {

inline constexpr const char* kOptionModelPath = "/Assets/qorv/ui/ModelAsset/sys_option/Scenes/UI_sys_option.uif";
inline constexpr const char* kOptionLayoutPath = "/Assets/qorv/ui/LayoutAsset/sys_option/UI_sys_option.uilb";
inline constexpr const char* kOptionPanelTexture = "/Assets/qorv/ui/ModelAsset/sys_option/Pictures/opt_panel";
// The stems of the model's two pictures (the model names them with
// ".ftex"): the panel's, which the bars and the gauge share (white in the
// synthetic game), and the layout's own button art.
inline constexpr const char* kOptionButtonTexture = "/Assets/qorv/ui/ModelAsset/sys_option/Pictures/opt_button";

// The cursor bar's colour (node 81): not white, so that the white text of a
// row stays readable on it.
inline constexpr glm::vec4 kOptionBarColour{0.3f, 0.4f, 0.55f, 1.0f};

// Frames of the fixture's animations.
inline constexpr int kOptionSetInFrames = 10;   // colour x 0 -> 1
inline constexpr int kOptionSetOutFrames = 8;   // colour x 1 -> 0
inline constexpr int kOptionPulseFrames = 12;   // colour w 0.2 -> 0.8
inline constexpr int kOptionGaugeFrames = 100;

struct OptionModelOptions {
  std::set<int> without;                 // node ids left out
  std::map<int, glm::vec2> positions;    // node ids placed elsewhere
  int nameCount = 159;                   // fewer: the nodes of ids past the names are left out
  bool pictures = true;                  // false: no texture paths, the meshes bind none
};

// The 48-bit code of node id n's name.
std::uint64_t OptionNodeCode(int id);

std::vector<std::uint8_t> OptionMenuModel(const OptionModelOptions& options = {});

// A layout entry: its name and the game path of its first UIA (the second
// is never set).
struct OptionLayoutEntry {
  std::string name;
  std::string path;
};
// The fixture's entries: set-in, set-out, the first subtitle pose and the
// brightness gauge.
std::vector<OptionLayoutEntry> OptionLayoutEntries();
std::vector<std::uint8_t> OptionMenuLayout(const std::vector<OptionLayoutEntry>& entries = OptionLayoutEntries());

// Model, layout and the UIAs of the fixture's entries, by game path.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> OptionMenuFiles(const OptionModelOptions& model = {});

}  // namespace hv::test::ui

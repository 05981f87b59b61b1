// Fuzz target: a UI model drawn through a UIF instance with every state a
// screen or the animation player may set (texts with icons, fit boxes, right
// limits and maximum widths, sub-mesh offsets in and out of range, state
// positions and texture coordinates of other lengths), twice, and measured.
// Damaged hierarchies (loops, parents outside the list) must draw in bounded
// time and memory.
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/ui/uif.h"
#include "ui/draw/ui_draw_list.h"
#include "ui/uif/uif_instance.h"

namespace {

// Loads a model, sets node states by index, draws, resets the states and draws again with other
// arguments, then queries each node's text and bounds. FuzzResources answers the instance's
// lookups from a fixed font and style, with some lookups giving null. Results are only summed, so
// nothing here judges them.
hv::ui::BitmapFont MakeFont() {
  hv::ui::BitmapFont font;
  font.em = 10;
  font.padding = 1;
  for (std::uint32_t code = 0x20; code < 0x80; ++code) {
    hv::ui::BitmapGlyph g;
    g.code = code;
    g.width = static_cast<std::uint16_t>(code % 9);
    g.height = 8;
    g.advance = static_cast<std::uint16_t>(code % 13);
    g.bearingY = static_cast<std::int16_t>(static_cast<int>(code % 5) - 2);
    font.glyphs.push_back(g);
  }
  font.atlasWidth = 1024;
  font.atlasHeight = 64;
  font.atlasTexture = 3;
  font.ready = true;
  return font;
}

class FuzzResources : public hv::ui::UifResources {
 public:
  const hv::ui::BitmapFont* Font(int id, int) override { return id == 2 ? nullptr : &font_; }
  const hv::ui::UiFontStyle* FindFontStyleByHash(std::uint64_t code, int) const override {
    // Only odd hashes find the style, so both outcomes of the lookup occur.
    return (code & 1) != 0 ? &style_ : nullptr;
  }
  // The number is 0 to 6 by path length; a 10-byte path gives 3, the same number as the font's
  // atlas.
  int Texture(std::string_view path) override { return static_cast<int>(path.size() % 7); }
  // Only the low three bits of the index survive, as the top three flag bits: 5 gives 0xA0000000,
  // 8 gives 0.
  std::uint32_t TextureFlags(std::uint32_t index) const override { return index << 29; }

 private:
  hv::ui::BitmapFont font_ = MakeFont();
  hv::ui::UiFontStyle style_{"sbt_fuzz", "", 18.0f, 22.0f, 1.0f, 2.0f, {}};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hv::ui::UifModel model;
  if (!model.Load(hv::ByteSpan(data, size), nullptr)) return 0;
  // Static, so the font is built once and outlives each instance that points to it.
  static FuzzResources resources;
  hv::ui::UifInstance instance(model, &resources);
  // The remainders mix the states: node 3 gets the short text, a fit box, replaced positions and
  // base image 1, but no right limit or maximum width.
  for (std::size_t i = 0; i < model.nodes.size(); ++i) {
    hv::ui::UifNodeState& s = *instance.StateAt(static_cast<std::int32_t>(i));
    const hv::ui::UifNode& node = model.nodes[i];
    s.text = i % 2 == 0 ? "AB \xEE\x80\x80 cd\nef gh" : "\xEE\x80\x80";
    s.textSet = true;
    s.inlineIcons = {{static_cast<std::int32_t>(i % 3) - 1, 0, {0, 0}, {1, 1}, 2.0f, 2.0f, 0.0f}};
    if (i % 3 == 0) {
      s.fitBoxMin = {10.0f, 10.0f};
      s.fitBoxMax = {60.0f, 30.0f};
      s.fitBoxSet = true;
    }
    s.rightLimitSet = i % 4 == 1;
    s.rightLimit = 0.5f;
    s.maximumWidthSet = i % 5 == 2;
    s.maximumWidth = 15.0f;
    // The <= adds one target past the last group: with two groups the indexes are 0, 1 and 2, and
    // a node without groups still gets index 0.
    for (std::uint32_t g = 0; g <= node.vertexGroups.size(); ++g) s.vertexGroupTargets.push_back({g, {1.0f, -1.0f}});
    if (i % 6 == 3) {
      // Half as many positions as the node has, but one texture coordinate more, so neither list
      // can be assumed to match the node's.
      s.positions.assign(node.positions.size() / 2, glm::vec2(1.0f));
      s.positionsSet = true;
      s.uvs.assign(node.uvs.size() + 1, glm::vec2(0.5f));
      s.uvsSet = true;
    }
    // Set for odd nodes only, so the values in force are -1, 1, 3 and so on.
    s.baseImage = static_cast<std::int32_t>(i) - 2;
    s.baseImageSet = i % 2 == 1;
    if (i % 7 == 5) s.SetVisible(false);
  }
  hv::ui::UiDrawList list;
  list.BeginFrame({1280, 720});
  const hv::ui::UiCanvas canvas = hv::game::FitUiCanvas(1280, 720);
  instance.Draw(list, canvas, 0, 1.0f, {0.0f, 0.0f});
  instance.ResetNodeStates();
  instance.Draw(list, canvas, 9, 0.5f, {1.0f, 2.0f});
  std::size_t sink = list.Vertices().size();
  for (const hv::ui::UifNode& node : model.nodes) {
    sink += instance.MeasureNodeText(node.id, "Ab \xEE\x80\x80", 0, 1, 1.5f).has_value();
    sink += instance.TextExtent(node.id).has_value() + instance.NodeBounds(node.id).has_value();
    sink += static_cast<std::size_t>(instance.NodeOrigin(node.id).x != 0.0f);
  }
  volatile std::size_t keep = sink;
  (void)keep;
  return 0;
}

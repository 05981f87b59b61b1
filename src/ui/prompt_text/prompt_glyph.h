// A button prompt as the UI draws it: the binding (a console pad button and
// the action or two actions it stands for on keyboard and mouse), the glyph
// chosen for the player's device family, and the interface through which the
// game UI's assets hand glyphs and their textures to the text drawing.
//
// Plain data and an interface; main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <glm/vec4.hpp>

#include "input/state/input_state.h"

namespace hv {

// A console pad button and the actions whose keys it shows on keyboard and
// mouse. Buttons: 0 south, 1 east, 2 west, 3 north face, 4 start, 5 up/down
// pair, 6 left/right pair, 7 left and 8 right bumper, 9 view or touch pad,
// 10 left and 11 right stick press, 12 left and 13 right trigger. `action2`
// is the second key of the pairs 5 and 6, else equal to `action`.
struct PromptBinding {
  std::uint8_t button = 0;
  std::uint8_t action = 0;
  std::uint8_t action2 = 0;
  bool operator==(const PromptBinding&) const = default;
};
static_assert(sizeof(PromptBinding) == 3, "a prompt binding is three bytes");

}  // namespace hv

namespace hv::game {

// The drawable form of one button prompt: drawn as a cell `aspect` x 1,
// scaled so that `height` of it is the text height.
struct PromptGlyph {
  std::string texture;       // face texture name (UI texture or asset path); empty = nothing to draw
  std::string glowTexture;   // empty = no glow
  glm::vec4 uv{0.0f, 0.0f, 1.0f, 1.0f};  // left u, top v, right u, bottom v of the drawn cell
  float aspect = 1.0f;       // cell width / cell height
  float width = 0.4f;        // visible button width, fraction of the cell height
  float height = 0.4f;       // visible button height, fraction of the cell height
  bool consoleArt = false;   // taken from the console-art table
};

}  // namespace hv::game

namespace hv::ui {

// What the text drawing asks of the game UI's assets.
class PromptGlyphSource {
 public:
  virtual ~PromptGlyphSource() = default;
  // The glyph of the binding for the prompt style (a copy).
  virtual game::PromptGlyph PromptGlyphFor(PromptBinding binding, const PromptFamily& style) = 0;
  // The image word the draw list takes for a texture name: its texture
  // index ORed with its flag word; 0 when the texture is missing.
  virtual std::uint32_t PromptImage(std::string_view texture) = 0;
};

}  // namespace hv::ui

// Prompt glyph lookup: which glyph a prompt binding shows on the player's
// device family.
#include <array>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "game/ui_assets/prompt_art.h"
#include "input/bindings/bindings.h"

namespace hv::game {
namespace {

// Both public glyph functions below return the empty glyph for ids above this bound, before
// anything is indexed or loaded.
constexpr std::uint8_t kLastButton = 13;

// The default letters of the south, east, west and north faces.
constexpr std::string_view kFaceLetters = "ABXY";

// `button` must be 0 to 3, since it indexes both letter tables unchecked. A zero entry in the
// style selects the default, so button 2 with faces[2] == 0 gives 'X'.
char FaceLetter(std::uint8_t button, const PromptFamily& style) {
  const char letter = style.faces[button];
  return letter != 0 ? letter : kFaceLetters[button];
}

// Arrow key scancodes 79..82 (right, left, down, up) to their bit of the
// "arrows:" mask (up 1, down 2, left 4, right 8); 0 for other keys.
int ArrowBit(std::uint16_t scancode) {
  switch (scancode) {
    case 79: return 8;
    case 80: return 4;
    case 81: return 2;
    case 82: return 1;
    default: return 0;
  }
}

// The token of the keys or mouse button bound to the binding's action(s) on
// keyboard and mouse; empty when the console art shows it.
std::string KeyboardToken(PromptBinding binding) {
  // These two ids stand for a pair of actions, so both must be bound. With one unbound the token
  // is empty and PromptGlyphFor falls back to the console art.
  if (binding.button == 5 || binding.button == 6) {
    const std::optional<Binding> k1 = FindBinding(binding.action, true);
    const std::optional<Binding> k2 = FindBinding(binding.action2, true);
    if (!k1 || !k2) return {};
    const int b1 = ArrowBit(k1->scancode);
    const int b2 = ArrowBit(k2->scancode);
    // Scancodes 80 and 79 give 4 | 8, so "arrows:12". One arrow paired with another key fails this
    // test and is written as two key names.
    if (b1 != 0 && b2 != 0) return fmt::format("arrows:{}", b1 | b2);
    return "key:" + KeyDisplayName(*k1) + " " + KeyDisplayName(*k2);
  }
  const std::optional<Binding> k = FindBinding(binding.action, false);
  if (!k) return {};
  // A mouse button wins over a scancode when the binding holds both.
  if (k->mouse != 0) return fmt::format("mouse:{}", k->mouse);
  if (k->scancode != 0) return "key:" + KeyDisplayName(*k);
  return {};
}

// The shoulder labels of buttons 7, 8, 12 and 13 per family.
std::string_view ShoulderLabel(std::uint8_t family, std::uint8_t button) {
  // Any id other than 7, 8 and 12 lands in the last column, so the caller must pass only the four
  // shoulder ids.
  const int column = button == 7 ? 0 : button == 8 ? 1 : button == 12 ? 2 : 3;
  static constexpr std::array<std::string_view, 4> kPlayStation = {"L1", "R1", "L2", "R2"};
  static constexpr std::array<std::string_view, 4> kNintendo = {"L", "R", "ZL", "ZR"};
  static constexpr std::array<std::string_view, 4> kOthers = {"LB", "RB", "LT", "RT"};
  const auto& labels = family == PromptFamily::kPlayStation ? kPlayStation
                       : family == PromptFamily::kNintendo  ? kNintendo
                                                            : kOthers;
  return labels[static_cast<std::size_t>(column)];
}

// Two parts in one string, allocated once (not at all for a token that fits
// the small-string buffer, as the pad tokens do).
std::string Join(std::string_view a, std::string_view b) {
  std::string out;
  out.reserve(a.size() + b.size());
  out.append(a);
  out.append(b);
  return out;
}

}  // namespace

PromptGlyph ConsoleArtGlyph(std::uint8_t button, float faceSize) {
  if (button > kLastButton) return {};
  PromptGlyph glyph;
  glyph.aspect = 1.0f;
  glyph.consoleArt = true;
  if (button <= 1) {
    glyph.texture = UiAssets::kButtonIconsTexture;
    glyph.glowTexture = UiAssets::kButtonGlowTexture;
    // The picture holds two 128-pixel cells side by side, so each icon takes one half of u and the
    // whole of v.
    glyph.uv = button == 0 ? glm::vec4(0.0f, 0.0f, 0.5f, 1.0f) : glm::vec4(0.5f, 0.0f, 1.0f, 1.0f);
    glyph.width = glyph.height = faceSize;
    return glyph;
  }
  glyph.texture = Join(UiAssets::kButtonIconSheet, ".ftex");
  glyph.glowTexture = Join(UiAssets::kButtonGlowSheet, ".ftex");
  switch (button) {
    case 2:
      // A sheet cell is 1/8 wide and 1/4 high. This one is column 0, row 1.
      glyph.uv = {0.0f, 0.25f, 0.125f, 0.5f};
      glyph.width = glyph.height = faceSize;
      break;
    case 3:
      glyph.uv = {0.0f, 0.0f, 0.125f, 0.25f};
      glyph.width = glyph.height = faceSize;
      break;
    case 5:
      glyph.uv = {0.5f, 0.5f, 0.625f, 0.75f};
      // The pair icons keep a fixed size and ignore `faceSize`, which applies to the round faces
      // only.
      glyph.width = glyph.height = 0.45f;
      break;
    case 6:
      glyph.uv = {0.5f, 0.25f, 0.625f, 0.5f};
      glyph.width = glyph.height = 0.45f;
      break;
    default:  // start, and the shoulders, sticks and view where nothing replaces them
      glyph.uv = {0.625f, 0.5f, 0.75f, 0.75f};
      glyph.width = 0.72f;
      glyph.height = 0.5f;
      break;
  }
  return glyph;
}

std::string SteamPromptToken(PromptBinding binding, const PromptFamily& style) {
  if (style.family != PromptFamily::kSteam) return {};
  switch (binding.button) {
    case 0: case 1: case 2: case 3: {
      std::string token = "steam:face:";
      token.push_back(FaceLetter(binding.button, style));
      return token;
    }
    case 4: return "steam:menu";
    case 7: return "steam:bumper:L1";
    case 8: return "steam:bumper:R1";
    // This token has no "steam:" prefix: it is the same one PromptGlyphFor uses for button 9 on
    // other pads.
    case 9: return "view";
    case 10: return "steam:bumper:L3";
    case 11: return "steam:bumper:R3";
    case 12: return "steam:bumper:L2";
    case 13: return "steam:bumper:R2";
    default: return {};
  }
}

PromptGlyph UiAssets::PromptGlyphFor(PromptBinding binding, const PromptFamily& style) {
  const std::uint8_t button = binding.button;
  if (button > kLastButton) return {};
  // GeneratedGlyph may only be called once the art exists, so this return must precede every use
  // of it. The 0.4 replaces the measured face size.
  if (!LoadPcButtonIcons()) return ConsoleArtGlyph(button, 0.4f);
  // The measured radius is in units of a 128-unit canvas, so this is the diameter as a share of
  // the cell: a radius of 25.5 gives 51 / 128, about 0.398.
  const float faceSize = 2.0f * promptArt_->edgeDisc / 128.0f;
  const std::uint8_t family = style.family;
  const bool keyboard = family == PromptFamily::kKeyboardMouse;
  const bool playStation = family == PromptFamily::kPlayStation;

  if (!keyboard && family != PromptFamily::kSteam) {
    if (button == 9) {
      return GeneratedGlyph(playStation                           ? "bumper:TOUCHPAD"
                            : family == PromptFamily::kNintendo ? "minus"
                                                                : "view");
    }
    if (button == 10) return GeneratedGlyph(playStation ? "bumper:L3" : "bumper:LS");
    if (button == 11) return GeneratedGlyph(playStation ? "bumper:R3" : "bumper:RS");
  }
  if (family == PromptFamily::kSteam) {
    const std::string token = SteamPromptToken(binding, style);
    // Only the pairs 5 and 6 have no Steam token. They match no later branch and end at the
    // console art.
    if (!token.empty()) return GeneratedGlyph(token);
  }
  if (!keyboard && (button == 7 || button == 8 || button == 12 || button == 13)) {
    // The joined string is a temporary that lives until the returned glyph has been copied, so the
    // view passed on stays valid.
    return GeneratedGlyph(Join("bumper:", ShoulderLabel(family, button)));
  }
  // PlayStation skips this block, so its faces, start and pairs keep the console's own icons.
  if (!playStation) {
    if (keyboard) {
      const std::string token = KeyboardToken(binding);
      // An unbound action gives an empty token and drops through to the console art.
      if (!token.empty()) return GeneratedGlyph(token);
    } else if (button == 4) {
      return GeneratedGlyph(family == PromptFamily::kNintendo ? "plus" : "menu");
    } else if (button <= 3) {
      // The terminator is needed because the array becomes a string_view by its length up to the
      // zero.
      const char letter[2] = {FaceLetter(button, style), '\0'};
      return GeneratedGlyph(Join("letter:", letter));
    }
  }
  return ConsoleArtGlyph(button, faceSize);
}

std::uint32_t UiAssets::PromptImage(std::string_view texture) {
  // Texture must run before TextureFlags, because loading is what records the flag word.
  const int index = Texture(texture);
  if (index <= 0) return 0;
  const std::uint32_t image = static_cast<std::uint32_t>(index);
  // The flags use bits 30 and 31, so the index must stay below 2^30 for the two to be separable.
  // Index 5 with both flags gives 0xC0000005.
  return image | TextureFlags(image);
}

}  // namespace hv::game

// The UI part of the synthetic game folder: the four UI packages with both
// font palettes, the subtitle generator's file, English and French OPTIONS
// and SYSTEM text tables and a UIF model, the option menu with its loops and
// selector poses, the save icon's model, layout and animations, and UI
// textures in texture.qar (among them the game UI's ten subliminal text
// pictures and its noise, and the button icon and glow sheets the PC page's
// prompts are made from).
// Our own test content in the layout of the console game's UI files.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/vfs/synthetic_game.h"

namespace hv::test {

inline constexpr std::string_view kSyntheticUiModelPath = "/Assets/qorv/ui/synthetic/synthetic_panel.uif";
// A 2 x 2 texture, texels red, green, blue, white (RGBA), header byte 18 = 0.
inline constexpr std::string_view kSyntheticUiTexturePath = "/Assets/qorv/ui/synthetic/synthetic_quad.ftex";
// The same texture under paths whose header byte 18 is the given value.
struct SyntheticUiFlagTexture {
  std::string_view path;
  std::uint8_t byte18 = 0;
};
inline constexpr SyntheticUiFlagTexture kSyntheticUiFlagTextures[] = {
    {"/Assets/qorv/ui/synthetic/flag_00.ftex", 0x00},
    {"/Assets/qorv/ui/synthetic/flag_10.ftex", 0x10},
    {"/Assets/qorv/ui/synthetic/flag_05.ftex", 0x05},
    {"/Assets/qorv/ui/synthetic/flag_15.ftex", 0x15},
};
// The save icon's square: its centre in UI units (the screen is 128 x 72
// of them about its middle, y up) and half its side.
inline constexpr float kSyntheticSaveIconAt[2] = {58.0f, -30.0f};
inline constexpr float kSyntheticSaveIconHalfSize = 2.0f;
// The font style that exists for French and for every language.
inline constexpr std::string_view kSyntheticUiFontName = "synthetic_body";

// Adds the UI content to `game` (the packages it already has gain files).
void AddSyntheticUi(SyntheticGame& game);

}  // namespace hv::test

// The console's button icon and glow sheets as ftex files, drawn by us: in
// the 128-pixel cell at columns 0-127, rows 128-255, a white disc whose face
// falls to one half at radius 25.5 (linearly from 25 to 26) inside a dark
// rim (opaque black to radius 30, fading out by 34), a dark ring of alpha
// 226 around radius 8 (the symbol), and a grey glow (128 to radius 36,
// fading out by 44). Pixels outside the cell are clear.
#pragma once

#include <cstdint>
#include <vector>

#include "support/formats/ftex_writer.h"

namespace hv::test::ui {

struct ButtonSheetOptions {
  int width = 128;
  int height = 256;
  bool srgb = true;
  bool symbol = true;        // false: no dark pixels near the centre
  bool faceFalls = true;     // false: the white face reaches past radius 48
};

// RGBA pixels of the icon sheet and of the glow sheet.
std::vector<std::uint8_t> ButtonIconPixels(const ButtonSheetOptions& options);
std::vector<std::uint8_t> ButtonGlowPixels(const ButtonSheetOptions& options);

// The sheets as uncompressed (BGRA8, format 0) ftex files.
FtexFiles ButtonIconSheet(const ButtonSheetOptions& options = {});
FtexFiles ButtonGlowSheet(const ButtonSheetOptions& options = {});

}  // namespace hv::test::ui

// Repaints the R3 drawing in the alpha of the console game's label texture
// for the player's device: a chalk mouse with the bound button filled
// ("mouse{n}"), or the console drawing's left part with a chalk stick
// ("stick") or a chalk S (anything else) on its right. Only the changed
// blocks of the texture's BC1 or BC3 levels are re-encoded; for BC3 only
// their alpha halves.
//
// The region is fixed for this label: level-0 texels (51, 256) to (553, 597),
// exclusive ends, split at column 340. A texture whose level 0 does not hold
// the region is left unpainted.
//
// Pure apart from the optional PNG dump (HV_PROMPT_TEXTURE_DUMP): safe on any
// thread as long as the input texture is not changed meanwhile.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/texture/ftex.h"

namespace hv::game {

struct PromptRegion {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // level-0 texels, exclusive ends
};

inline constexpr PromptRegion kPromptLabelRegion = {51, 256, 553, 597};
inline constexpr int kPromptLabelSplitColumn = 340;  // last column kept by the pad prompts

// The result of one paint.
struct PaintedPrompt {
  std::string prompt;
  // One per texture of the label; entry 0 is the painted copy of the first,
  // the others stay default.
  std::vector<FtexTexture> textures;
  // True only for entry 0, and only when painting and re-encoding succeeded.
  std::vector<bool> painted;
  double milliseconds = 0;  // the whole call, steady clock
};

// Paints `prompt` into a copy of the label's first texture. `textureCount` is
// the label's number of textures (at least 1).
PaintedPrompt PaintPrompt(const FtexTexture& first, std::string_view texturePath, std::size_t textureCount,
                          std::string_view prompt);

// The painted level-0 pixels: a copy of `unpainted` whose alpha inside the
// region holds the prompt's painting, composited as described above. False,
// with `painted` unchanged, when the pixels (width x height RGBA) do not hold
// the region.
bool CompositePrompt(std::string_view prompt, std::span<const std::uint8_t> unpainted,
                     std::vector<std::uint8_t>& painted, std::uint32_t width, std::uint32_t height);

// With HV_PROMPT_TEXTURE_DUMP naming a folder: "{base}_level0.png" of the
// unpainted level 0 (only when the file is not there yet) and
// "{base}_{prompt}_{k}.png" of each painted region k. Files that cannot be
// written are skipped silently; the folder is not created.
void DumpPainted(std::string_view texturePath, std::string_view prompt, const FtexTexture& texture,
                 std::span<const std::uint8_t> unpainted, std::span<const std::uint8_t> painted,
                 std::span<const PromptRegion> regions);

// Writes the change from `unpainted` to `painted` (level-0 RGBA pixels) into
// the texture's BC1 or BC3 levels around the regions: level 0 gets the
// painted texels, each lower level its own texels plus the change box-
// filtered down to it. Blocks whose texels change by less than 0.5 keep their
// bytes. False for other formats, pixel arrays of the wrong size, or a level
// that cannot be decoded (checked before that level is written); true for a
// texture without mips.
bool ReencodeRegions(FtexTexture& texture, std::span<const std::uint8_t> unpainted,
                     std::span<const std::uint8_t> painted, std::span<const PromptRegion> regions);

}  // namespace hv::game

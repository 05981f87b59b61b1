// Fuzz target: FFNT font loading, glyph lookup and pixels, the synthesised
// letters and the glyph atlas.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/text/ffnt.h"

// Reads a font from the input and stops early if it is refused. Each loaded glyph must be found
// again by its own code. Synthesis waits until the loop over the glyphs is done, and the atlas is
// built from the list it leaves.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hv::ui::BitmapFont font;
  std::string error;
  if (!font.Load(hv::ByteSpan(data, size), &error)) return 0;
  std::size_t sink = 0;
  for (const hv::ui::BitmapGlyph& glyph : font.glyphs) {
    if (font.FindGlyph(glyph.code) == nullptr) __builtin_trap();
    sink += font.FindGlyphOrFallback(glyph.code + 1) != nullptr;
    // Starts at -1 and includes height and width, to ask for pixels just outside each edge; the
    // cap of 64 bounds the work per glyph.
    for (int y = -1; y <= glyph.height && y < 64; ++y) {
      for (int x = -1; x <= glyph.width && x < 64; ++x) sink += font.Coverage(glyph, x, y);
    }
    sink += static_cast<std::size_t>(font.Advance(glyph));
  }
  sink += static_cast<std::size_t>(font.LineScale());
  font.SynthesizeGlyphs();
  if (font.glyphs.size() <= 256) {
    std::vector<hv::ui::AtlasImage> levels;
    if (font.BuildAtlas(levels, 1 + static_cast<int>(size % 4), (size & 1) != 0)) sink += levels.size();
  }
  volatile std::size_t keep = sink;
  (void)keep;
  return 0;
}

/*
 * Writes a mods folder holding one mod: a manifest, a replacement swatch texture and a one-line
 * script.
 */
#include "support/vfs/synthetic_mod.h"

#include <fmt/format.h>

#include <string_view>

#include "support/vfs/synthetic_files.h"
#include "support/vfs/synthetic_stages.h"

namespace hv::test {
namespace {

bool WriteText(const std::filesystem::path& path, std::string_view text, std::string* error) {
  return WriteSyntheticFile(path, text.data(), text.size(), error);
}

}  // namespace

bool WriteSyntheticModsFolder(const std::filesystem::path& modsFolder, std::string* error) {
  const std::filesystem::path mod = modsFolder / kSyntheticModFolder;
  // Doubled braces are fmt's escape for literal ones. The name and version go in unescaped, so
  // they must hold no quotes or backslashes.
  const std::string manifest = fmt::format(
      "{{\n  \"name\": \"{}\",\n  \"version\": \"{}\",\n  \"author\": \"make_synthetic_game\",\n"
      "  \"description\": \"The first tile of the swatch wall in blue\"\n}}\n",
      kSyntheticModName, kSyntheticModVersion);
  // A file under assets/ takes the place of the game file at the same path
  // below /Assets/.
  const std::string texture = SwatchTexturePath(kSyntheticModSwatch).substr(std::string_view("/Assets/").size());
  const Bytes tile = SwatchTexture(kSyntheticModSwatchColour);
  // The texture path has lost its leading slash along with "/Assets/"; an absolute path would
  // replace the mod folder when joined. The first failed write stops the rest, and files already
  // written stay.
  return WriteText(mod / "mod.json", manifest, error) &&
         WriteSyntheticFile(mod / "assets" / texture, tile.data(), tile.size(), error) &&
         WriteText(mod / "init.lua", fmt::format("Mod.Log(\"{}\")\n", kSyntheticModLogLine), error);
}

}  // namespace hv::test

#include "support/vfs/synthetic_mod.h"

#include <fmt/format.h>

#include <fstream>
#include <string_view>
#include <system_error>

#include "support/vfs/synthetic_stages.h"

namespace hv::test {
namespace {

bool WriteBytes(const std::filesystem::path& path, const void* data, std::size_t size, std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) {
    if (error != nullptr) *error = "cannot create " + path.parent_path().string() + ": " + ec.message();
    return false;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  if (!out) {
    if (error != nullptr) *error = "cannot write " + path.string();
    return false;
  }
  return true;
}

bool WriteText(const std::filesystem::path& path, std::string_view text, std::string* error) {
  return WriteBytes(path, text.data(), text.size(), error);
}

}  // namespace

bool WriteSyntheticModsFolder(const std::filesystem::path& modsFolder, std::string* error) {
  const std::filesystem::path mod = modsFolder / kSyntheticModFolder;
  const std::string manifest = fmt::format(
      "{{\n  \"name\": \"{}\",\n  \"version\": \"{}\",\n  \"author\": \"make_synthetic_game\",\n"
      "  \"description\": \"The first tile of the swatch wall in blue\"\n}}\n",
      kSyntheticModName, kSyntheticModVersion);
  // A file under assets/ takes the place of the game file at the same path
  // below /Assets/.
  const std::string texture = SwatchTexturePath(kSyntheticModSwatch).substr(std::string_view("/Assets/").size());
  const Bytes tile = SwatchTexture(kSyntheticModSwatchColour);
  return WriteText(mod / "mod.json", manifest, error) &&
         WriteBytes(mod / "assets" / texture, tile.data(), tile.size(), error) &&
         WriteText(mod / "init.lua", fmt::format("Mod.Log(\"{}\")\n", kSyntheticModLogLine), error);
}

}  // namespace hv::test

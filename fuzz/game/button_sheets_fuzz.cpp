// Fuzz target: the console's button icon and glow sheets as the UI reads
// them (a u32 length, the icon sheet's ftex file of that length, the glow
// sheet's ftex file from the rest), then the PC page icons, the measured
// prompt art and a few glyphs painted through it.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "game/ui_assets/prompt_art.h"
#include "vfs/vfs.h"

namespace {

class SheetOverrides final : public hv::AssetOverrides {
 public:
  SheetOverrides(std::vector<std::uint8_t> icons, std::vector<std::uint8_t> glow)
      : icons_(std::move(icons)), glow_(std::move(glow)) {}
  std::optional<std::vector<std::uint8_t>> FindOverride(std::string_view path) const override {
    if (path.starts_with(hv::game::UiAssets::kButtonIconSheet) && path.ends_with(".ftex")) return icons_;
    if (path.starts_with(hv::game::UiAssets::kButtonGlowSheet) && path.ends_with(".ftex")) return glow_;
    return std::nullopt;
  }

 private:
  std::vector<std::uint8_t> icons_;
  std::vector<std::uint8_t> glow_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::uint32_t split = 0;
  std::memcpy(&split, data, 4);
  data += 4;
  size -= 4;
  split = static_cast<std::uint32_t>(std::min<std::size_t>(split, size));
  hv::Vfs vfs;
  vfs.SetOverrides(std::make_shared<SheetOverrides>(std::vector<std::uint8_t>(data, data + split),
                                                    std::vector<std::uint8_t>(data + split, data + size)));
  hv::game::UiAssets assets;
  assets.Init(&vfs, nullptr);
  if (!assets.LoadPcButtonIcons()) return 0;
  // Without a texture manager nothing is uploaded; the painting still runs.
  for (std::string_view token : {"arrows:5", "mouse:2", "menu", "steam:menu"}) (void)assets.GeneratedGlyph(token);
  return 0;
}

// Fuzzes the hv.ini load. Besides not crashing, the text a loaded record is
// saved as must keep its structure when read again: the same full keys, and
// after one more load and save exactly the same text (values that the reader
// trims settle after one round).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.h"

namespace {

// Presets that every record matches or none does, decided by the input, so
// that the upgrade paths of older [graphics] sections run too.
class FuzzPresets final : public hv::GraphicsPresets {
 public:
  void Apply(hv::Settings& s, int preset, bool rayTracing) const override {
    s.graphics = hv::GraphicsOptions();
    s.graphics.anisotropy = preset * 4;
    s.raytracing = hv::Settings::RayTracing();
    s.raytracing.shadows = rayTracing && preset == 3 ? 2 : 0;
  }
  bool ApplyOlder(hv::Settings& s, int preset) const override {
    s.graphics.lens_ghosts = false;
    return preset >= 2;
  }
};

std::vector<std::string> KeysOf(const std::string& text) {
  hv::IniValues values;
  hv::ReadIniText(values, text);
  std::vector<std::string> keys;
  for (const auto& [k, v] : values) keys.push_back(k);
  return keys;
}

std::string Resave(const std::string& text, const hv::GraphicsPresets* presets) {
  hv::IniValues values;
  hv::ReadIniText(values, text);
  hv::Settings s;
  hv::ApplyIniValues(values, s, presets);
  return hv::ComposeSettingsText(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  static const FuzzPresets presets;
  const hv::GraphicsPresets* use = (size > 0 && data[0] & 1) ? &presets : nullptr;
  const std::string saved = Resave(text, use);
  const std::string again = Resave(saved, nullptr);
  if (KeysOf(saved) != KeysOf(again)) {
    std::fprintf(stderr, "a saved file changed its keys when read again\n");
    std::abort();
  }
  if (Resave(again, nullptr) != again) {
    std::fprintf(stderr, "a saved file does not settle after one more load and save\n");
    std::abort();
  }
  return 0;
}

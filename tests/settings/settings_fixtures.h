// Fixtures of the settings tests: the graphics quality presets as the PC
// settings pages define them (low, original, high and ultra, with ultra's
// ray-traced variant, the enhanced pipeline's variants and the older high and
// ultra), and a readable form of a settings record for failure messages.
#pragma once

#include <ostream>

#include "settings/settings.h"

namespace hv::test {

class QualityPresets final : public GraphicsPresets {
 public:
  void Apply(Settings& settings, int preset, bool rayTracing) const override;
  bool ApplyOlder(Settings& settings, int preset) const override;
};

}  // namespace hv::test

namespace hv {
// GoogleTest prints a record that differs as its hv.ini text.
void PrintTo(const Settings& settings, std::ostream* os);
}  // namespace hv

#include "tools/capture/survival_visions.h"

#include <fmt/format.h>

#include "tools/capture/capture_scripts.h"

namespace hv::capture {

std::string BuildSurvivalVisionsScript(const std::filesystem::path& folder) {
  // The title's menus, the hallway's first loop, the street, then survival
  // mode with the flashlight off so each studio light alone shapes its thing.
  std::string script =
      "20 sstep 15\n20 swait 30\n20 sloop 17\n20 sstep 31\n20 swait 400\n20 ssurvival\n20 swait 90\n"
      "20 shandylight 0\n20 swait 10\n";
  for (std::size_t slot = 0; slot < kSurvivalVisionNames.size(); ++slot) {
    const std::string_view name = kSurvivalVisionNames[slot];
    if (name.empty()) continue;
    const std::string shot = ScriptPath(folder / fmt::format("{}-shot.png", name));
    script += fmt::format("20 sact studio={}\n20 swait 45\n20 sshot {}\n20 swait 2\n", slot, shot);
  }
  script += "20 squit\n";
  return script;
}

}  // namespace hv::capture

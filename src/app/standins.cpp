#include "app/standins.h"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "app/app.h"
#include "core/log.h"
#include "core/process.h"
#include "settings/settings.h"

namespace hv {


// ---------------------------------------------------------------- tools and frame loop

namespace {
int NotAvailable(const char* what) {
  LogError("{}: not available in this build yet", what);
  return 1;
}
}  // namespace

int VoiceTest(const std::filesystem::path&) { return NotAvailable("voice test"); }
int VoiceListen(float, const std::string&) { return NotAvailable("voice listen"); }

int ScriptTest(Vfs&) { return NotAvailable("script test"); }
int Zelk2Test(Vfs&, const std::string&) { return NotAvailable("zelk2 test"); }

std::string CapturePreparationUnavailable(std::string_view option) {
  return fmt::format("Halvane: {} is not available in this build yet (the capture tools are not built)\n", option);
}

int RunViewer(App&, Vfs&) { return NotAvailable("viewer"); }

}  // namespace hv

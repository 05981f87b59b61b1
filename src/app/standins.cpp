#include "app/standins.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "app/app.h"
#include "core/log.h"
#include "core/process.h"
#include "settings/settings.h"

namespace hv {

LiveSplitClient::~LiveSplitClient() {
  if (socket >= 0) ::close(socket);
}

void StopRichPresence() {}
bool RichPresenceRunning() { return false; }
void SetRichPresence(const std::string&, const std::string&, std::int64_t) {}

// ---------------------------------------------------------------- tools and frame loop

namespace {
int NotAvailable(const char* what) {
  LogError("{}: not available in this build yet", what);
  return 1;
}
}  // namespace

int VoiceTest(const std::filesystem::path&) { return NotAvailable("voice test"); }
int VoiceListen(float, const std::string&) { return NotAvailable("voice listen"); }

int AnimSelfTest(int argc, char** argv, Vfs&) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--anim-test") == 0) return NotAvailable("anim test");
  }
  return -1;
}

int ScriptTest(Vfs&) { return NotAvailable("script test"); }
int Zelk2Test(Vfs&, const std::string&) { return NotAvailable("zelk2 test"); }

std::string CapturePreparationUnavailable(std::string_view option) {
  return fmt::format("Halvane: {} is not available in this build yet (the capture tools are not built)\n", option);
}

int RunViewer(App&, Vfs&) { return NotAvailable("viewer"); }

}  // namespace hv

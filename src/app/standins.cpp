#include "app/standins.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "app/app.h"
#include "core/log.h"
#include "core/process.h"
#include "settings/settings.h"
#include "tools/animtest/help_bone_test.h"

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

// The animation self-test as far as it is built: the help-bone pose test
// over the "helpbones_*.json" files of the reference folder. The motion and
// cutscene comparisons are not built yet; their files count as failures.
int AnimSelfTest(int argc, char** argv, Vfs& vfs) {
  bool on = false;
  std::filesystem::path folder = "dump/demo";
  std::string filter;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--anim-test") {
      on = true;
      folder = "dump/demo";
      if (i + 1 < argc && (std::strlen(argv[i + 1]) < 2 || std::strncmp(argv[i + 1], "--", 2) != 0)) folder = argv[++i];
    } else if (arg == "--anim-only" && i + 1 < argc) {
      filter = argv[++i];
    }
  }
  if (!on) return -1;
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    LogError("anim test: no reference folder {} (pass it after --anim-test)", folder.string());
    return 1;
  }
  std::vector<std::filesystem::path> files;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (it->path().extension() == ".json" &&
        (name.starts_with("gc_") || name.starts_with("helpbones_") || name.starts_with("motion_"))) {
      files.push_back(it->path());
    }
  }
  std::sort(files.begin(), files.end());
  int checked = 0;
  int failures = 0;
  for (const auto& path : files) {
    const std::string stem = path.stem().string();
    if (!filter.empty() && stem.find(filter) == std::string::npos) continue;
    animtest::RefDocument document;
    if (!document.Load(path)) {
      LogError("anim test: {} is not valid JSON", path.string());
      ++failures;
      continue;
    }
    ++checked;
    if (!stem.starts_with("helpbones_")) {
      LogWarn("anim test: {} needs a comparison not in this build yet", stem);
      ++failures;
      continue;
    }
    const animtest::HelpBoneReport report = CompareHelpBonePoses(animtest::RefView::Root(document), vfs);
    const animtest::NamedMetric metrics[] = {{"rotation", &report.rotation}, {"position", &report.position}};
    if (!animtest::ReportTest(stem, metrics)) ++failures;
  }
  LogInfo("anim test: {} files checked, {} failed", checked, failures);
  return failures == 0 ? 0 : 2;
}

int ScriptTest(Vfs&) { return NotAvailable("script test"); }
int Zelk2Test(Vfs&, const std::string&) { return NotAvailable("zelk2 test"); }

std::string CapturePreparationUnavailable(std::string_view option) {
  return fmt::format("Halvane: {} is not available in this build yet (the capture tools are not built)\n", option);
}

int RunViewer(App&, Vfs&) { return NotAvailable("viewer"); }

}  // namespace hv

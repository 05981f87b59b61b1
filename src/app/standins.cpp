#include "app/standins.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <fstream>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "app/app.h"
#include "app/core/log.h"
#include "app/core/process.h"
#include "app/settings/settings.h"
#include "app/devices/device_threads.h"
#include "app/jobs/pipeline_warmup.h"
#include "gpu/vk/pipeline_log.h"
#include "platform/sdl.h"
#include "platform/sdl_devices.h"

namespace hv {

LiveSplitClient::~LiveSplitClient() {
  if (socket >= 0) ::close(socket);
}

void StopRichPresence() {}

// ---------------------------------------------------------------- upscaling

namespace streamline {
bool Load(const std::filesystem::path&, std::string& reason, bool) {
  reason = "NVIDIA Streamline exists only on Windows";
  return false;
}
bool Loaded() { return false; }
InstanceProcGetter GetInstanceProcAddr() { return nullptr; }
}  // namespace streamline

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

// The frame loop's stand-in until the game session and its loop exist: a
// headless run has nothing to run and ends; a windowed run presents cleared
// frames until the player closes the window or the process is asked to quit.
int RunGame(App& app, Vfs&) {
  if (app.options.headless || app.window == nullptr) {
    LogInfo("frame loop: the game session is not built yet; the headless run ends after the start-up");
    return 0;
  }
  LogInfo("frame loop: the game session is not built yet; showing an empty window until it is closed");
  // Pipelines are built ahead of need on the warm-up threads while the first
  // frames run; the loop reports them once every job is done.
  vk::PipelineWarmup warmup;
  app.renderer.AddPipelineWarmup(warmup);
  warmup.Start(vk::PipelineWarmupThreads(std::thread::hardware_concurrency()));
  bool warmupReported = false;
  for (;;) {
    if (sdl::PumpCloseRequests()) {
      LogInfo("frame loop: the window was closed");
      return 0;
    }
    FinishControllerStart();
    if (!warmupReported && warmup.done.load() == warmup.jobs.size()) {
      warmup.Join();
      LogInfo("pipelines: {} made ahead in {:.2f} s{}", warmup.made.load(), warmup.ElapsedSeconds(), "");
      vk::SetPlaying(true);
      warmupReported = true;
    }
    if (!app.renderer.PresentClearedFrame()) {
      LogError("frame loop: the frame could not be presented; the run ends");
      return 1;
    }
    // A frame that was skipped (a minimised window) waits a little instead
    // of spinning; a presented one is paced by the swapchain.
    if (app.renderer.resizePending()) sdl::Delay(16);
  }
}

}  // namespace hv

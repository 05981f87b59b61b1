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
#include "app/core/log.h"
#include "app/core/process.h"
#include "app/settings/settings.h"
#include "platform/sdl.h"

namespace hv {

namespace update {
bool FinishInterruptedUpdate(const Options&) { return false; }
}  // namespace update

namespace crash {
namespace {
std::filesystem::path& DumpFolder() {
  static auto* folder = new std::filesystem::path;
  return *folder;
}

// One line per thread of this process: id, name and scheduler state.
std::string ThreadList() {
  std::string text;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string tid = it->path().filename().string();
    std::string name;
    std::ifstream(it->path() / "comm") >> name;
    std::string stat;
    std::getline(std::ifstream(it->path() / "stat"), stat);
    // The state letter follows the name's closing parenthesis.
    const std::size_t close = stat.rfind(')');
    const char state = close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
    text += fmt::format("thread {} {} state {}\n", tid, name, state);
  }
  return text;
}
}  // namespace

void InstallHandler(const std::filesystem::path& dumpFolder, const std::string&) {
  DumpFolder() = dumpFolder;
  InstallExitLineHook();
}

void SendPendingReports(const std::filesystem::path&, std::string_view, bool) {}

std::filesystem::path WriteHangDump(const std::string& what) {
  std::filesystem::path path;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::filesystem::path folder = DumpFolder().empty() ? std::filesystem::path(".") : DumpFolder();
  const std::filesystem::path candidate =
      folder / fmt::format("hv-crash-{}-{}-hang.dmp", stamp, static_cast<long>(::getpid()));
  {
    std::ofstream out(candidate, std::ios::binary | std::ios::trunc);
    out << "hang: " << what << "\n" << ThreadList();
    if (out.flush()) path = candidate;
  }
  if (path.empty()) {
    LogWarn("hang: {}, dump {}", what, "not written");
  } else {
    LogWarn("hang: {}, dump {}", what, path);
  }
  return path;
}

void RestoreFilter(std::string_view) {}

std::string DetectThirdPartyModules() { return {}; }

void SetThirdParty(const std::string&) {}
}  // namespace crash

// ---------------------------------------------------------------- DirectX 12

namespace gpu::d3d12 {
std::unique_ptr<D3D12Device> CreateD3D12Device(const DeviceOptions&, std::string& error) {
  error = "DirectX 12 exists only on Windows";
  return nullptr;
}
}  // namespace gpu::d3d12

// ---------------------------------------------------------------- renderer side

bool Renderer::Create(SDL_Window* window, const RendererConfig& config) {
  if (config.d3d12) {
    std::string error;
    d3d12Device_ = config.deviceFactory ? config.deviceFactory(error) : nullptr;
    if (!d3d12Device_) {
      LogError("d3d12: device not created: {}", error.empty() ? std::string("no device factory") : error);
      return false;
    }
    return true;
  }
  if (window == nullptr && config.headless) {
    LogInfo("renderer: no Vulkan device in this build yet; the headless run goes on without one");
    return true;
  }
  LogError("renderer: the Vulkan renderer is not available in this build yet");
  return false;
}

void Renderer::Release() { d3d12Device_.reset(); }

bool TextureManager::Init(Renderer&) { return true; }

bool InitSceneRenderer(SceneRenderer&, Renderer&, TextureManager&) { return true; }
void ReleaseSceneRenderer(SceneRenderer&) {}

LiveSplitClient::~LiveSplitClient() {
  if (socket >= 0) ::close(socket);
}

void StopRichPresence() {}

// ---------------------------------------------------------------- upscaling

UpscaleHost& UpscaleHost::Instance() {
  static auto* host = new UpscaleHost;
  return *host;
}

void UpscaleHost::ProbeDlssFrameGeneration() {}
void UpscaleHost::ProbeDlssFrameGenerationD3d12(std::uint32_t, std::uint32_t, const std::string&) {}

namespace streamline {
bool Load(const std::filesystem::path&, std::string& reason, bool) {
  reason = "NVIDIA Streamline exists only on Windows";
  return false;
}
bool Loaded() { return false; }
InstanceProcGetter GetInstanceProcAddr() { return nullptr; }
}  // namespace streamline

// ---------------------------------------------------------------- tools and frame loop

void UseVirtualPadsOnly() {
  for (const char* hint : {"SDL_JOYSTICK_HIDAPI", "SDL_JOYSTICK_RAWINPUT", "SDL_JOYSTICK_DIRECTINPUT",
                           "SDL_XINPUT_ENABLED", "SDL_JOYSTICK_WGI", "SDL_JOYSTICK_GAMEINPUT"}) {
    sdl::SetHint(hint, "0");
  }
  sdl::SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
}

namespace {
int NotAvailable(const char* what) {
  LogError("{}: not available in this build yet", what);
  return 1;
}
}  // namespace

int VoiceTest(const std::filesystem::path&) { return NotAvailable("voice test"); }
int VoiceListen(float, const std::string&) { return NotAvailable("voice listen"); }
int ListGamepadsMode() { return NotAvailable("pads"); }

int AnimSelfTest(int argc, char** argv, Vfs&) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--anim-test") == 0) return NotAvailable("anim test");
  }
  return -1;
}

int ScriptTest(Vfs&) { return NotAvailable("script test"); }
int Zelk2Test(Vfs&, const std::string&) { return NotAvailable("zelk2 test"); }

int RunGame(App& app, Vfs&) {
  if (app.options.headless) {
    LogInfo("frame loop: not available in this build yet; the headless run ends after the start-up");
    return 0;
  }
  LogError("startup failed: the game window and renderer are not available in this build yet");
  return 1;
}

}  // namespace hv


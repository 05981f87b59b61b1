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

void vk::Context::ReportDeviceLost(int, std::string_view place) { LogWarn("vulkan: device lost at {}", place); }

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

bool SceneRenderer::Init(Renderer&, TextureManager&) { return true; }

LiveSplitClient::~LiveSplitClient() {
  if (socket >= 0) ::close(socket);
}

void StopRichPresence() {}

// ---------------------------------------------------------------- upscaling

namespace {
template <std::size_t N>
const char* NameAt(const char* const (&names)[N], unsigned index, const char* fallback) {
  return index < N ? names[index] : fallback;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

int FrameGenerationIndex(std::string_view name) {
  const std::string n = Lower(name);
  if (n == "1" || n == "on" || n == "yes" || n == "true" || n == "fsr" || n == "fsr3") return 1;
  if (n == "dlss" || n == "dlssg" || n == "dlss_g") return 2;
  if (n == "metalfx") return 3;
  if (n == "xess") return 4;
  return 0;
}
}  // namespace

const char* UpscalerSettingName(unsigned index) {
  static const char* const kNames[] = {"off", "fsr3", "dlss", "xess", "spatial", "fsr4", "metalfx"};
  return NameAt(kNames, index, "off");
}
const char* UpscaleQualitySettingName(unsigned index) {
  static const char* const kNames[] = {"native", "quality", "balanced", "performance", "ultra_performance", "custom"};
  return NameAt(kNames, index, "quality");
}
const char* DlssModelSettingName(unsigned index) {
  static const char* const kNames[] = {"auto", "k", "l", "m"};
  return NameAt(kNames, index, "auto");
}
const char* FrameGenerationSettingName(unsigned index) {
  static const char* const kNames[] = {"off", "fsr3", "dlss", "metalfx", "xess"};
  return NameAt(kNames, index, "off");
}

void UpscaleSelection::SaveTo(Settings& settings) const {
  settings.upscaling.frame_generation = FrameGenerationSettingName(static_cast<unsigned>(frameGeneration));
}

UpscaleSelection UpscaleSelectionFromSettings(const Settings& settings) {
  UpscaleSelection s;
  s.frameGeneration = FrameGenerationIndex(settings.upscaling.frame_generation);
  s.frameMultiplier = settings.upscaling.dlssg_multiplier;
  s.rayReconstruction = settings.upscaling.ray_reconstruction;
  return s;
}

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

// ---------------------------------------------------------------- display

void LogGraphicsAdapters() {}
bool HasNvidiaAdapter() { return false; }

// ---------------------------------------------------------------- tools and frame loop

void UseVirtualPadsOnly() {
  for (const char* hint : {"SDL_JOYSTICK_HIDAPI", "SDL_JOYSTICK_RAWINPUT", "SDL_JOYSTICK_DIRECTINPUT",
                           "SDL_XINPUT_ENABLED", "SDL_JOYSTICK_WGI", "SDL_JOYSTICK_GAMEINPUT"}) {
    sdl::SetHint(hint, "0");
  }
  sdl::SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
}

void FindGameDir(std::filesystem::path& folder, const Options& options, std::string& howFound, bool& playerQuit) {
  folder = options.gameDir;
  howFound = options.gameDirGiven ? "--game" : "the default folder";
  playerQuit = false;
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

// ---------------------------------------------------------------- localised texts

namespace hv::text_standin {
namespace {

struct TextRecord {
  std::string_view key;
  std::string_view english;
};

constexpr TextRecord kTexts[] = {
    {"pc_save_move_title", "Halvane saves"},
    {"pc_save_move_prompt",
     "You have the old save file structure. Your save files are at:\n{1}\n\nDo you want to move your save files to "
     "the new version?\nThey will be moved to:\n{2}\n\nIf you choose No, you will not be asked again."},
    {"pc_save_move_newer",
     "An earlier version copied your saves to:\n{2}\n\nbut the old folder has newer saves or settings:\n{1}\n\nDo "
     "you want to use the newer files from the old folder? The files they replace are kept with a .bak ending.\n\n"
     "If you choose No, the old folder stays where it is and you will not be asked again."},
    {"pc_save_move_yes", "Yes"},
    {"pc_save_move_no", "No"},
    {"pc_save_move_failed",
     "Your saves are safe and were left where they are:\n{1}\n\nThey could not be moved this time. The game uses "
     "this folder:\n{2}\n\nIt tries again at the next start. Details are in hv.log."},
    {"pc_start_died_title", "Halvane could not start"},
    {"pc_start_hang",
     "Halvane has been waiting {1} seconds for the graphics driver (step: {2}).\n\nThe log is\n{3}\nA crash dump "
     "was saved next to it. Please attach both when you report this.\n\nOK keeps waiting. Cancel closes Halvane."},
    {"pc_start_died",
     "The last start of Halvane ended without an error message while the graphics driver was starting (step: "
     "{1}).\n\nInstall the latest graphics driver from NVIDIA, AMD or Intel. On a laptop with two GPUs, choose the "
     "high-performance GPU for Halvane in the display settings.\n\nThe log of that start is\n{2}\nPlease attach it "
     "when you report this."},
    {"pc_start_retry_layers",
     "This start leaves out the Vulkan layers of other programs (overlays and recorders). If the game starts this "
     "way, they stay out."},
    {"pc_start_no_api",
     "The graphics could not start: Vulkan could not set up the graphics device, and DirectX 12 stays off because "
     "it stopped an earlier start.\n\nInstall the latest graphics driver from NVIDIA, AMD or Intel (a clean "
     "reinstall fixed this for other players).\n\nDetails are in {1}; please attach that file when you report "
     "this."},
    {"pc_rendering_api", "Rendering API"},
    {"pc_rendering_api_prompt", "Which graphics API should the game use? You can change it later in the settings."},
};

int LanguageOfTag(std::string_view tag) {
  std::string t(tag);
  for (char& c : t) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '_') c = '-';
  }
  const std::string primary = t.substr(0, t.find('-'));
  static const std::pair<std::string_view, int> kPrimary[] = {
      {"en", 0}, {"fr", 1}, {"de", 2}, {"es", 3}, {"ja", 4},  {"it", 5},  {"pt", 6},
      {"tr", 7}, {"ar", 9}, {"ru", 10}, {"uk", 11}, {"cs", 12}, {"pl", 13}};
  if (primary == "zh") {
    for (const char* traditional : {"hant", "-tw", "-hk", "-mo"}) {
      if (t.find(traditional) != std::string::npos) return 0;
    }
    return 8;
  }
  for (const auto& [name, index] : kPrimary) {
    if (primary == name) return index;
  }
  return 0;
}

}  // namespace

std::string SystemLanguageTag() {
  if (const char* v = std::getenv("HV_SYSTEM_LANGUAGE"); v != nullptr && v[0] != '\0') return v;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (v == nullptr || v[0] == '\0' || std::strcmp(v, "C") == 0 || std::strcmp(v, "POSIX") == 0) continue;
    std::string tag(v);
    tag = tag.substr(0, tag.find_first_of(".@"));
    return tag;
  }
  return "en-US";
}

GameOptions DefaultOptionsForLanguage(std::string_view tag) {
  GameOptions o;
  o.language = LanguageOfTag(tag);
  std::string lowered(tag.substr(0, 2));
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  o.subtitles = !(lowered == "en" && (tag.size() == 2 || tag[2] == '-' || tag[2] == '_'));
  return o;
}

std::string_view Localize(std::string_view key, int) {
  for (const TextRecord& r : kTexts) {
    if (r.key == key) return r.english;
  }
  return key;
}

void LocalizeWithArgs(std::string& out, std::string_view key, int language, const std::vector<std::string>& args,
                      bool) {
  out = std::string(Localize(key, std::clamp(language, 0, 13)));
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string placeholder = "{" + std::to_string(i + 1) + "}";
    for (std::size_t at = out.find(placeholder); at != std::string::npos;
         at = out.find(placeholder, at + args[i].size())) {
      out.replace(at, placeholder.size(), args[i]);
    }
  }
}

int PlayerLanguageOfFolder(const std::filesystem::path&) {
  return std::clamp(DefaultOptionsForLanguage(SystemLanguageTag()).language, 0, 13);
}

}  // namespace hv::text_standin

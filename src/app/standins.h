// Least forms of services that belong to subsystems not built yet. Each has
// the interface its callers expect and does the least honest thing: report
// "not available" where a failure path exists. Each is replaced, not wrapped,
// when its subsystem lands.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/options.h"
#include "gpu/vulkan/context.h"
#include "render/scene/scene_renderer.h"
#include "upscale/selection/upscale_selection.h"

struct SDL_Window;

namespace hv {

class Vfs;
struct Settings;

namespace update {
// Rolls back an interrupted self-update; true when the restored version was
// started and this process must end. No updater exists yet: always false.
bool FinishInterruptedUpdate(const Options& options);

// The handle of the background update check. It shares the check's state
// with the check's thread; empty until a check is started. No checker exists
// yet, so it stays empty.
class Checker {
 public:
  bool Started() const { return state_ != nullptr; }

 private:
  std::shared_ptr<void> state_;
};
}  // namespace update

namespace crash {
// Installs the process-exit hook that writes the exit line when no other did,
// and remembers the folder that dumps go to.
void InstallHandler(const std::filesystem::path& dumpFolder, const std::string& revision);
// Sends crash reports not sent yet. No reporter exists yet: nothing to send.
void SendPendingReports(const std::filesystem::path& folder, std::string_view version, bool ask);
// Writes a hang dump: a file "hv-crash-<time>-<pid>-hang.dmp" in the dump
// folder holding `what` and the process's threads, and logs "hang: {}, dump
// {}" (the path, or "not written"). Returns the path, empty when none.
std::filesystem::path WriteHangDump(const std::string& what);
// Puts the crash handler back if a library replaced it during a start step.
// Signal handlers are not replaced behind the handler's back here: nothing to do.
void RestoreFilter(std::string_view step);
// Foreign modules and tools in the process as one text; empty for none.
std::string DetectThirdPartyModules();
// The foreign-module text for the next crash report.
void SetThirdParty(const std::string& text);
}  // namespace crash

// ---------------------------------------------------------------- DirectX 12

namespace gpu::d3d12 {

struct DeviceOptions {
  bool gpuValidation = false;
  bool debugLayer = false;
  std::uint32_t viewDescriptors = 262144;  // shader-visible view descriptor capacity
  std::uint32_t samplers = 2048;           // shader-visible sampler capacity
  std::uint32_t frameCount = 2;
  bool hasAdapter = false;
  std::array<std::uint8_t, 8> adapterLuid{};
  std::array<std::uint8_t, 3> reserved{};
};

class D3D12Device {
 public:
  virtual ~D3D12Device() = default;
};

// DirectX 12 exists only on Windows: every creation fails with that reason.
std::unique_ptr<D3D12Device> CreateD3D12Device(const DeviceOptions& options, std::string& error);

}  // namespace gpu::d3d12

using D3D12DeviceFactory = std::function<std::unique_ptr<gpu::d3d12::D3D12Device>(std::string& error)>;

// ---------------------------------------------------------------- renderer side

struct RendererConfig {
  bool d3d12 = false;
  D3D12DeviceFactory deviceFactory;  // empty for Vulkan
  bool validation = false;
  bool vsync = true;
  bool headless = false;
  std::filesystem::path pipelineCachePath;  // empty: no pipeline cache file
  int width = 1600;
  int height = 900;
};

// The renderer. Until the frame output lands it creates no Vulkan device: a
// headless run (which draws nothing before the frame loop exists) gets an
// empty renderer, a windowed run cannot be served. DirectX 12 goes through
// the configuration's device factory. It embeds the Vulkan context, as the
// real one does.
class Renderer {
 public:
  bool Create(SDL_Window* window, const RendererConfig& config);
  void Release();
  bool IsD3d12() const { return d3d12Device_ != nullptr; }
  vk::Context& VulkanContext() { return context_; }

 private:
  std::unique_ptr<gpu::d3d12::D3D12Device> d3d12Device_;
  vk::Context context_;
};

class TextureManager {
 public:
  bool Init(Renderer& renderer);
  void SetAnisotropy(int level) { anisotropy_ = level; }
  void Release() {}

 private:
  int anisotropy_ = 0;
};

// The scene renderer's set-up and release (its passes are not built yet).
bool InitSceneRenderer(SceneRenderer& scene, Renderer& renderer, TextureManager& textures);
void ReleaseSceneRenderer(SceneRenderer& scene);

class ModelCache {
 public:
  ModelCache(Vfs& vfs, SceneRenderer& scene, TextureManager& textures) : vfs_(vfs), scene_(scene), textures_(textures) {}
  void ReleaseGpu() {}

 private:
  [[maybe_unused]] Vfs& vfs_;
  [[maybe_unused]] SceneRenderer& scene_;
  [[maybe_unused]] TextureManager& textures_;
};

namespace mods {
class ModSet {};
}  // namespace mods

namespace xr {
class Host {
 public:
  void End() {}
};
}  // namespace xr

// The LiveSplit connection: disabled, no socket until the speedrun timer uses it.
class LiveSplitClient {
 public:
  LiveSplitClient() = default;
  ~LiveSplitClient();
  LiveSplitClient(const LiveSplitClient&) = delete;
  LiveSplitClient& operator=(const LiveSplitClient&) = delete;

  bool enabled = false;
  std::string host = "127.0.0.1";
  int port = 16834;
  int socket = -1;
  std::deque<std::string> queue;
};

// Stops the rich-presence thread when it runs; none runs yet.
void StopRichPresence();

// ---------------------------------------------------------------- upscaling

class UpscaleHost {
 public:
  static UpscaleHost& Instance();
  bool dlssgFailedAtStart = false;
  bool d3d12 = false;  // set up for DirectX 12
  void ProbeDlssFrameGeneration();
  void ProbeDlssFrameGenerationD3d12(std::uint32_t vendorId, std::uint32_t deviceId, const std::string& description);
};

namespace streamline {
// NVIDIA Streamline exists only on Windows: loading fails with that reason.
bool Load(const std::filesystem::path& logFolder, std::string& reason, bool d3d12);
bool Loaded();
using InstanceProcGetter = void (*(*)(struct VkInstance_T*, const char*))();
InstanceProcGetter GetInstanceProcAddr();
}  // namespace streamline

// ---------------------------------------------------------------- tools and frame loop

// Sets SDL up so that only scripted input's virtual gamepads exist.
void UseVirtualPadsOnly();

// Tool modes whose subsystems are not built yet: each logs that it is not
// available and returns 1.
int VoiceTest(const std::filesystem::path& file);
int VoiceListen(float seconds, const std::string& device);
int ListGamepadsMode();
int AnimSelfTest(int argc, char** argv, Vfs& vfs);  // -1 when --anim-test is not given
int ScriptTest(Vfs& vfs);
int Zelk2Test(Vfs& vfs, const std::string& package);

}  // namespace hv


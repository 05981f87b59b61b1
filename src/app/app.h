// The application record: the running game program's long-lived state, built
// first by the start-up, filled by its phases, handed to the frame loop, and
// destroyed when the start-up function returns.
//
// Teardown order is part of the contract: members are destroyed in reverse
// declaration order, so the LiveSplit connection goes first, then the VR
// host, the mod set, the model cache, the scene renderer, the texture manager
// and the renderer, then the plain values, the update check's handle, and the
// settings and options last. The shutdown releases the window and the GPU
// objects before that; the destructor only frees what is left, and it is
// safe on a record that a failed start filled only in part.
//
// The record is a template over the types of its subsystem members so that a
// test can put recording fakes in their places and watch the order; the
// program uses `App`, the record over the real types.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/options.h"
#include "app/settings_file.h"
#include "settings/settings.h"
#include "app/start_parts.h"
#include "game/extras/livesplit_client.h"
#include "tools/capture/capture_runs.h"
#include "update/check/checker.h"
#include "upscale/streamline/streamline.h"

struct SDL_Window;

namespace hv {

class Vfs;
class LampDiagnostics;
class TextureSource;

template <class Parts>
struct BasicApp {
  Options options;
  Settings settings;
  typename Parts::UpdateCheck updateCheck;
  bool updateResultTaken = false;  // the frame loop took the check's result
  bool updateAtExit = false;       // start the updater at exit
  int updaterLanguage = 0;         // language index when the update was chosen
  std::string updateNotice;        // packed update notice kept for the game UI; empty: none
  bool updateQuestionPending = false;  // the start-up asks in the PC pages whether to update
  int d3d12CrashCount = 0;         // d3d12_crashed when this start turned DirectX 12 off
  std::vector<std::string> startNotices;  // text keys of notices for the frame loop to show
  int renderingApi = 0;                   // 0 Vulkan, 1 DirectX 12
  std::filesystem::path settingsPath;     // empty: this run reads and writes no hv.ini
  // hv.ini's own display values where the command line replaced them for
  // this run; every write of hv.ini (SaveAppSettings) puts them back.
  RunOnlyDisplay runOnlyDisplay;
  bool settingsUnwritableNoticed = false;  // a failed write of hv.ini was told this run (SaveRunSettings)
  std::filesystem::path streamlineMarker;  // streamline-starting.txt while it exists
  bool d3d12MarkerPending = false;         // d3d12-starting.txt (stage 2 or 3) exists
  SDL_Window* window = nullptr;            // destroyed by the shutdown, not here
  int windowsHdrState = -1;                // -1 unknown, 0 off, 1 on
  bool windowsHdrPossible = false;         // Windows HDR can be turned on for the game's display
  bool windowsHdrHeld = false;
  bool gamescope = false;
  std::string gamescopeEvidence;
  bool windowModeChosen = false;
  // The microphone test of the PC pages: the test runs, the microphone is heard.
  bool micTestActive = false;
  bool micMonitor = false;
  float micLevelDb = -80.0f;
  std::string micStatusText;
  std::string micStatusKey = "pc_mic_waiting";
  std::string micStateKey = "pc_mic_st_loading";
  // The playback device the game's sound plays on, kept by the frame loop;
  // empty until a device is open.
  std::string playbackDeviceName;
  // Values of the graphics-start guard.
  typename Parts::UpscaleSelection upscaleSelection{};
  bool dlssgStoppedAtStart = false;  // the Streamline guard stopped DLSS Frame Generation
  streamline::InstanceProcGetter streamlineGetInstanceProcAddr = nullptr;
  bool retryWithoutLayers = false;  // this start retries without the implicit Vulkan layers
  // Values the frame loop reads.
  bool settingsLoaded = false;  // hv.ini existed and was read
  // The archive play request of the museum page: the id of the entry the
  // frame loop hands to the archive theater (or the date) at its next frame.
  std::string archivePlayRequest;
  // The extras page's request, taken and cleared by the frame loop's extras:
  // 0 none, 1 toggle the free camera, 2 toggle the photo mode, 3 leave the
  // street; and the two modes as the extras last left them.
  int extrasRequest = 0;
  bool freeCameraOn = false;
  bool photoModeOn = false;
  // The survival visions capture job of this run (UpdateVisionsCapture); a
  // child still running at exit keeps running.
  capture::SurvivalVisionsJob visionsCapture;
  // The lamp and frame diagnostics (HV_LAMP_DIAGNOSTICS, HV_FRAME_DIAGNOSTICS);
  // the renderer holds the same recorder. Null while none records.
  std::shared_ptr<LampDiagnostics> lampDiagnostics;
  // The game's texture archive as the scene renderer reads its resources,
  // colour tables and reflection cube maps (set by the frame loop; null
  // before). Declared before the renderers: the scene renderer holds on to it
  // for as long as it lives.
  std::shared_ptr<const TextureSource> sceneTextureSource;
  typename Parts::Renderer renderer;
  typename Parts::TextureManager textures;
  typename Parts::SceneRenderer scene;
  std::unique_ptr<typename Parts::ModelCache> modelCache;
  Vfs* vfs = nullptr;  // owned by the start-up; set once the scene renderer is ready
  std::unique_ptr<typename Parts::ModSet> mods;
  std::unique_ptr<typename Parts::VrHost> vr;
  typename Parts::LiveSplit liveSplit;

  // Opens the maker's support page in the system's web browser; when no
  // browser starts, queues the "pc_notice_patreon_failed" notice.
  // `from` names the page or place that asked ("pc settings", "museum", ...).
  void OpenSupportPage(std::string_view from);
};

// The types of the program's record.
struct AppParts {
  using UpdateCheck = update::Checker;
  using UpscaleSelection = hv::UpscaleSelection;
  using Renderer = hv::Renderer;
  using TextureManager = hv::TextureManager;
  using SceneRenderer = hv::SceneRenderer;
  using ModelCache = hv::ModelCache;
  using ModSet = mods::ModSet;
  using VrHost = xr::Host;
  using LiveSplit = LiveSplitClient;
};

using App = BasicApp<AppParts>;
template <>
void BasicApp<AppParts>::OpenSupportPage(std::string_view from);

// A new model cache over the program's file system, scene renderer and
// texture manager (references, never ownership), with no entries.
std::unique_ptr<ModelCache> MakeModelCache(Vfs& vfs, SceneRenderer& scene, TextureManager& textures);

// A new VR host, not started.
std::unique_ptr<xr::Host> MakeVrHost();

// Makes a DirectX 12 device from its start record; an error text when it
// cannot. The program makes the system's device (gpu::d3d12::CreateDevice);
// the start-up's tests hand a device of their own.
using D3d12DeviceCreator =
    std::function<std::unique_ptr<gpu::d3d12::D3D12Device>(const gpu::d3d12::DeviceDesc& desc, std::string& error)>;

// Sets the renderer options' DirectX 12 device maker, replacing the one held
// before: the default device options, or the given ones (the VR runtime's
// adapter), made by `create` (empty: the system's device).
void UseD3D12DeviceFactory(RendererOptions& options, D3d12DeviceCreator create = {});
void UseVrD3D12DeviceFactory(RendererOptions& options, const gpu::d3d12::DeviceDesc& deviceOptions,
                             D3d12DeviceCreator create = {});
// The DirectX 12 start record of a VR start: the default one on the adapter
// whose LUID the started host's runtime requires. The runtime's minimum
// feature level is not used: the device always asks 12_0.
gpu::d3d12::DeviceDesc VrD3D12DeviceDesc(const xr::Host& host);

// One step of the survival visions job: starts the capture child (the
// running program, with the game folder of this run) while the data folder's
// "survival-visions-v2" lacks a still, at most twice a run; never in a
// headless run or one with an input script. The frame loop calls it while a
// survival night runs, the PC pages when the loop browser offers survival.
void UpdateVisionsCapture(App& app);

// The frame loop: builds the game session, runs its frames until the window
// is closed, a headless run reached --frames or the game asks to stop, and
// tears the session down. 0 after a normal end; 1 when the game cannot be
// set up (nothing else is built) or a frame could not be presented; 3 when
// an input-script expectation failed.
int RunGame(App& app, Vfs& vfs);

}  // namespace hv

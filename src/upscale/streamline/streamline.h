// The process-wide wrapper of the Streamline runtime: DLSS super resolution
// and ray reconstruction, DLSS Frame Generation, Reflex and the latency
// markers all go through these operations; nothing else calls the runtime.
//
// Load finds "sl.interposer.dll" in the program's own folder, checks its
// publisher signature, loads that checked file, resolves the exports and
// initialises the runtime. Every failure is a reason text; the program then
// runs without Streamline. Where the runtime does not exist (this system has
// no Authenticode check, so nothing passes), Load answers false with
// "sl.interposer.dll is missing next to hv" ("hv.exe" on Windows) or the
// signature reason, and
// every later operation answers "not loaded".
//
// Threads: everything runs on the render thread without a lock, except
// OnLog, which the runtime may call from its own threads; it only formats a
// line for the log writer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "upscale/streamline/runtime_records.h"

namespace hv::streamline {

inline constexpr std::string_view kNotLoadedText = "Streamline is not loaded";

// The camera of the frame, filled by the scene renderer. Matrices are 4x4
// column-major.
struct FrameConstants {
  float viewToClip[16];           // jittered as rendered
  float worldToClip[16];          // this frame
  float previousWorldToClip[16];  // the previous frame
  float jitter[2];
  float motionVectorScale[2];
  float position[3];
  float up[3];
  float right[3];
  float forward[3];
  float nearPlane;
  float verticalFieldOfView;
  float aspectRatio;
  std::uint8_t reset;  // 1 on a camera cut
};

// ------------------------------------------------------------ queries

bool Loaded();
bool LoadedForD3d12();
// The interposer's vkGetInstanceProcAddr when loaded for Vulkan, else null.
InstanceProcGetter InstanceProcAddr();
bool DlssSupported();
// Loaded and supported; else false with `reason` (when given) set to the
// status text. `reason` is emptied when supported.
bool RayReconstructionSupported(std::string* reason = nullptr);
bool FrameGenerationSupported(std::string* reason = nullptr);
bool FrameGenerationNeedsVsyncOff();
// Whether the DLSS-G loaded question could be asked; then `loaded` tells
// whether its hooks are attached. False with `loaded` untouched when not loaded.
bool FrameGenerationLoaded(bool& loaded);
const RuntimeFrameToken* FrameToken();
bool ConstantsSet();
// The text of a result code: "ok", "no plugins", ... and "error" for codes
// without a text.
std::string_view ResultName(Result code);

// ------------------------------------------------------------ life cycle

// Loads and initialises the runtime (once; a second call answers true at
// once). False with the reason otherwise.
bool Load(const std::filesystem::path& logFolder, std::string& reason, bool d3d12);
// The Vulkan device exists: asks what the GPU supports and turns Reflex on.
void ReportDeviceSupport(VkInstance_T* instance, VkPhysicalDevice_T* physicalDevice, VkDevice_T* device);
// The DirectX 12 device exists (always remembered): hands it to the runtime
// and asks what the adapter supports.
void SetD3d12Device(void* device, const void* adapterLuid);
// Shuts the runtime down; the module stays in memory and Load may run again.
void Shutdown();
// The runtime's log callback: "streamline: {}" without trailing line breaks.
void OnLog(std::uint32_t type, const char* text);

// ------------------------------------------------------------ per frame

// A new frame token with the Reflex sleep and the simulation-start marker.
void BeginFrame();
// A latency marker for the current token; nothing without one.
void SetMarker(std::uint32_t marker);
void SetConstants(const FrameConstants& constants);
// The Reflex frame limit (0 none); applied only when it changes.
void SetFrameLimit(std::uint32_t microseconds);
void SetD3d12Reflex(bool on);

// ------------------------------------------------------------ thin calls (23 when not loaded)

Result Evaluate(Feature feature, const RuntimeFrameToken* token, const RecordHeader** inputs, std::uint32_t count,
                void* commandBuffer);
// Tags for the current token and viewport 0; 23 without a token.
Result TagForFrame(const ResourceTag* tags, std::uint32_t count, void* commandBuffer);
Result SetFeatureLoaded(Feature feature, bool on);
void FreeResources(Feature feature);
Result GetFeatureFunction(Feature feature, const char* name, void** function);
// The same, fetched once and kept until Shutdown, after which the plug-ins
// the kept functions point into may be gone. A failed fetch is not kept.
Result KeptFeatureFunction(Feature feature, const char* name, void** function);

// Turns DLSS-G off after a refused swapchain; false when not loaded or not
// supported, else whether the runtime agreed.
bool UnloadFrameGeneration();
// Lets the runtime replace a DXGI interface by its proxy (DirectX 12 only).
bool UpgradeInterface(void** baseInterface);

// ------------------------------------------------------------ DLSS-G multiplier and statistics

void RequestDlssgMultiplier(std::uint32_t multiplier);
// The largest multiplier the menu offers: 2 at a runtime maximum of 0 or 1,
// maximum + 1 at 2, 4 at 3 or more.
std::uint32_t DlssgMultiplier();
// The multiplier in use: the request held to the menu maximum (2 below 2).
std::uint32_t EffectiveDlssgMultiplier();
void SetDlssgRuntimeMaximum(std::uint32_t generatedFrames);
void ReportDlssgCapability();
Result GetDlssgState(const ViewportHandle& viewport, DlssgStateRecord& state);
Result SetDlssgOptions(const ViewportHandle& viewport, const DlssgOptions& options);
void AddDlssgPresented(std::uint32_t framesPresented);
struct PresentedTotals {
  std::uint64_t samples = 0;
  std::uint64_t framesPresented = 0;
};
PresentedTotals DlssgPresentedTotals();
// The present-error callbacks handed to DLSS-G (Vulkan, DirectX 12): a
// warning for each of the first five calls, then nothing.
void OnPresentError(const std::int32_t* code);
void OnD3d12PresentError(const std::int32_t* code);

// ------------------------------------------------------------ DirectX 12 frame generation

struct D3d12FrameGenerationInputs {
  void* depth = nullptr;
  void* motionVectors = nullptr;
  void* hudlessColour = nullptr;
  void* uiColourAndAlpha = nullptr;  // null when the UI is not tagged
  std::uint32_t inputWidth = 0;
  std::uint32_t inputHeight = 0;
  std::uint32_t outputWidth = 0;
  std::uint32_t outputHeight = 0;
  std::uint32_t resourceState = 0;  // applied to all four
  void* commandList = nullptr;
};

struct D3d12FrameGenerationOptions {
  std::uint8_t mode = 0;              // 1 on, 0 off
  std::uint32_t generatedFrames = 0;  // multiplier - 1
  std::uint32_t backBufferCount = 0;
  std::uint32_t outputWidth = 0;
  std::uint32_t outputHeight = 0;
  std::uint32_t colourFormat = 0;
  std::uint32_t hudlessFormat = 0;
  std::uint32_t uiFormat = 0;
  std::uint32_t inputWidth = 0;
  std::uint32_t inputHeight = 0;
  std::uint32_t motionFormat = 0;
  std::uint32_t depthFormat = 0;
  std::uint8_t uiRecomposition = 0;
};

struct DlssgState {
  bool statusOk = true;
  std::uint32_t status = 0;
  std::uint32_t framesPresented = 0;
  std::uint32_t runtimeMaximum = 0;
};

bool TagD3d12FrameGenerationInputs(const D3d12FrameGenerationInputs& inputs);
bool SetD3d12FrameGenerationOptions(const D3d12FrameGenerationOptions& options, std::string* reason = nullptr);
bool QueryD3d12FrameGenerationState(DlssgState& state);
void FreeD3d12FrameGeneration();
// Ends the presenter's frame: clears the token and the constants flag.
bool EndD3d12Frame();

}  // namespace hv::streamline

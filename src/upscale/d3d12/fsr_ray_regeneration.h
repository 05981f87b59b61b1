// AMD's FSR Ray Regeneration on the DirectX 12 device: the denoiser that
// turns the frame's four noisy ray-traced radiance signals into clean ones,
// reached through amd_fidelityfx_loader_dx12.dll with
// amd_fidelityfx_denoiser_dx12.dll beside it in the program's folder.
//
// Owned by the DirectX 12 FSR backend, which probes it for FSR 4, makes a
// context at each configuration that asks for one, dispatches it with the
// scene renderer's ray-regeneration inputs and abandons it on request. When
// it answers false the pass leaves the renderer's own ("port") denoiser's
// light in place.
//
// Life: the first probe (direct, or through a context creation) loads the
// loader and settles availability once; the module stays until the object
// goes. A failed creation, a failed dispatch or `Abandon` sets `failed`,
// which ends all use for the object's life. Each context creation drops the
// history's continuity: its first dispatch resets and logs its inputs.
//
// Threads: every operation runs on the thread that records the frame; only
// the message sink is called from AMD's threads (one process-wide mutex).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "upscale/backend/upscale_backend.h"
#include "upscale/vendors/ffx_api.h"

namespace hv::gpu {
class Device;
}

namespace hv::gpu::d3d12 {

inline constexpr const char* kFfxLoaderD3d12 = "amd_fidelityfx_loader_dx12.dll";
inline constexpr const char* kFfxDenoiserD3d12 = "amd_fidelityfx_denoiser_dx12.dll";

// The distinct texts AMD's library sent, at most `kLimit`: each new one is
// logged once as "fsr rr: AMD: {}" (error for type 0, warn otherwise);
// repeats and texts past the limit are dropped. Thread-safe.
class AmdMessageSink {
 public:
  static constexpr std::size_t kLimit = 64;
  // True when the text was logged.
  bool Take(std::uint32_t type, const wchar_t* text);
  std::size_t Size() const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string> seen_;
};

// The library's message callback: the process-wide sink.
void OnAmdMessage(std::uint32_t type, const wchar_t* text);

// "fsr rr: {} version {} at {}" of the file `dll` in the program's folder,
// or with `loaded` of the module of that name already in the process
// ("fsr rr: {} not loaded" when there is none: this system never finds one).
void LogModuleVersion(const char* dll, bool loaded);

class FsrRayRegeneration {
 public:
  // Nothing is loaded. `device` is not owned and outlives the object.
  explicit FsrRayRegeneration(gpu::Device& device);
  ~FsrRayRegeneration();
  FsrRayRegeneration(const FsrRayRegeneration&) = delete;
  FsrRayRegeneration& operator=(const FsrRayRegeneration&) = delete;

  // Usable: a provider was found and nothing failed; `reason` gets the
  // status text. Only the first call loads and asks AMD.
  bool Probe(std::string& reason);
  // Replaces the context by one for this maximum render size; false when
  // the probe answers false or the creation failed (then failed for good).
  bool CreateContext(std::uint32_t width, std::uint32_t height);
  // Waits for the GPU and destroys the context, when there is one.
  void DestroyContext();
  // Records the denoiser into the inputs' command list; false when nothing
  // was recorded (no context, no list, failed, or AMD refused).
  bool Dispatch(const RayRegenerationInputs& inputs);
  // Hands denoising back to the port denoiser for the object's life.
  void Abandon(const std::string& reason);

  // For tests and the backend's texts.
  bool HasContext() const { return context_ != nullptr; }
  bool Failed() const { return failed_; }
  const std::string& Status() const { return status_; }

 private:
  void RunProbe();

  gpu::Device& device_;
  std::string status_;
  bool probed_ = false;
  bool available_ = false;
  bool failed_ = false;
  bool firstDispatchDone_ = false;
  FfxLibrary library_;
  FfxContext context_ = nullptr;
  std::uint64_t providerId_ = 0;
  std::string providerName_;
  std::array<float, 3> previousCamera_{};
  std::uint32_t previousFrame_ = 0;
};

}  // namespace hv::gpu::d3d12

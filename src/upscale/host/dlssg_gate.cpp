// The DLSS Frame Generation gate of the upscale host: whether it can be
// offered and, when not, why (a reason for the log and a note key for the
// settings pages). Every probe rebuilds the status from scratch and writes
// one log line; nothing here fails loudly: an NGX query that cannot answer
// falls back to the PCI device id, a scheduling query that cannot tell
// counts as on, missing runtime files read "not in this build".
#include <fmt/format.h>

#include "core/log.h"
#include "platform/env.h"
#include "upscale/host/upscale_host.h"

namespace hv {
namespace {

constexpr std::uint32_t kNgxDriverUnsupported = 2;
constexpr std::uint32_t kNgxAdapterUnsupported = 4;

constexpr const char* kGpuReason = "needs an NVIDIA GeForce RTX 40 series or newer GPU";
constexpr const char* kNoteGpu = "pc_note_dlssg_gpu";
constexpr const char* kNoteDriver = "pc_note_dlssg_driver";
constexpr const char* kNoteHags = "pc_note_dlssg_hags";
constexpr const char* kNoteFailed = "pc_note_dlssg_failed";
constexpr const char* kNoteMissing = "pc_note_dlssg_missing";

const char* BeforeOrFrom(std::uint32_t deviceId) { return deviceId < kFirstAdaDeviceId ? "before" : "from"; }

// Writes only the two texts. The flags stay as they are, so a refusal for missing files keeps
// `supported` true, while earlier refusals leave what Reset put there.
void Refuse(DlssFrameGenerationStatus& status, std::string reason, const char* note) {
  status.reason = std::move(reason);
  status.noteKey = note;
}

// Has to run before a probe writes anything, because it also clears the reason and note of the
// previous probe.
void Reset(DlssFrameGenerationStatus& status) {
  status = DlssFrameGenerationStatus{};
  status.probed = true;
}

}  // namespace

// Returns true only after it has written a refusal, which ends the caller's chain of checks. When
// Streamline is not loaded it returns false, so the probe goes on to the runtime files. A missing
// maker while Streamline is loaded counts as unsupported, with an empty text and the GPU note.
bool UpscaleHost::StreamlineRefuses(bool loaded) {
  if (!loaded) return false;
  std::string text;
  const bool supported = makers.frameGenerationSupported ? makers.frameGenerationSupported(&text) : false;
  if (supported) return false;
  // The words in Streamline's text pick the note, and "scheduling" is looked for first: a text
  // with both words gets the scheduling note, one with neither gets the GPU note.
  const char* note = text.find("scheduling") != std::string::npos ? kNoteHags
                     : text.find("driver") != std::string::npos   ? kNoteDriver
                                                                  : kNoteGpu;
  Refuse(dlssgStatus, fmt::format("Streamline: {}", text), note);
  return true;
}

// The last check of both probes. It sets both flags first and takes `filesPresent` back at the
// first missing file, so `supported` alone does not mean available. A missing query counts as a
// missing file.
void UpscaleHost::CheckRuntimeFiles(std::initializer_list<const char*> files) {
  dlssgStatus.supported = true;
  dlssgStatus.filesPresent = true;
  for (const char* file : files) {
    if (!makers.runtimeFileExists || !makers.runtimeFileExists(file)) {
      dlssgStatus.filesPresent = false;
      Refuse(dlssgStatus, "not in this build", kNoteMissing);
      return;
    }
  }
}

void UpscaleHost::ProbeDlssFrameGeneration() {
  if (context_ == nullptr) return;
  Reset(dlssgStatus);
  const std::uint32_t vendor = context_->properties.vendorID;
  const std::uint32_t device = context_->properties.deviceID;
  const bool nvidia = vendor == kPciVendorNvidia;

  std::uint32_t flags = 0;
  std::string detail;
  if (nvidia) {
    const bool answered = makers.ngxFrameGenerationSupport &&
                          makers.ngxFrameGenerationSupport(context_->instance, context_->physicalDevice, flags, detail);
    // `flags` is assigned afresh below, so whatever a failed query left in it has no effect.
    if (!answered) {
      // Without NGX the program tells the GPU class by its device id.
      flags = device < kFirstAdaDeviceId ? kNgxAdapterUnsupported : 0;
      // With 0x2504, for example, the flag is 4 and the text after the NGX detail reads "PCI
      // device 0x2504, before Ada (0x2600)".
      detail = fmt::format("{}; PCI device {:#06x}, {} Ada (0x2600)", detail, device, BeforeOrFrom(device));
    }
  }
  if (nvidia && (flags & (kNgxAdapterUnsupported | kNgxDriverUnsupported)) != 0 &&
      EnvIsSet("HV_DLSSG_ALLOW_UNSUPPORTED")) {
    LogWarn("frame generation: HV_DLSSG_ALLOW_UNSUPPORTED set, skipping DLSS-G GPU and driver checks");
    // Other bits survive the override: flags of 6 become 0 and the probe goes on, while 5 becomes
    // 1 and still ends in the general refusal below.
    flags &= ~(kNgxAdapterUnsupported | kNgxDriverUnsupported);
  }

  std::uint64_t luid = 0;
  // The first matching branch gives the single reason reported, so a GPU that cannot do it is
  // named before a driver, a Windows setting or an earlier failed start.
  if (!nvidia) {
    Refuse(dlssgStatus, kGpuReason, kNoteGpu);
  } else if ((flags & kNgxAdapterUnsupported) != 0) {
    Refuse(dlssgStatus, fmt::format("{} ({})", kGpuReason, detail), kNoteGpu);
  } else if ((flags & kNgxDriverUnsupported) != 0) {
    Refuse(dlssgStatus, fmt::format("needs a newer NVIDIA driver ({})", detail), kNoteDriver);
  } else if (flags != 0) {
    Refuse(dlssgStatus, fmt::format("not supported on this system ({})", detail), kNoteDriver);
  } else if (makers.deviceLuid && makers.deviceLuid(context_->physicalDevice, luid) && makers.hardwareScheduling &&
             makers.hardwareScheduling(luid) == 0) {
    Refuse(dlssgStatus, "needs hardware-accelerated GPU scheduling (Windows graphics settings)", kNoteHags);
  } else if (dlssgFailedAtStart) {
    Refuse(dlssgStatus, "could not start and was turned off", kNoteFailed);
  } else if (!StreamlineRefuses(StreamlineLoaded())) {
    CheckRuntimeFiles({"sl.interposer.dll", "sl.dlss_g.dll", "nvngx_dlssg.dll"});
  }

  if (dlssgStatus.Available()) {
    LogInfo("frame generation: NVIDIA DLSS Frame Generation available");
  } else {
    LogInfo("frame generation: NVIDIA DLSS Frame Generation unavailable: {}", dlssgStatus.reason);
  }
}

void UpscaleHost::ProbeDlssFrameGenerationD3d12(std::uint32_t vendorId, std::uint32_t deviceId,
                                                std::uint64_t adapterLuid) {
  Reset(dlssgStatus);
  // Kept so that SetDlssFrameGenerationFailed can repeat this probe without the caller passing the
  // adapter again.
  d3d12Adapter = D3d12AdapterIdentity{true, vendorId, deviceId, adapterLuid};

  // There is no NGX query on this path. The vendor and device id alone decide, and a driver reason
  // can come only from Streamline's own text.
  bool gpuPasses = vendorId == kPciVendorNvidia && deviceId >= kFirstAdaDeviceId;
  if (!gpuPasses && vendorId == kPciVendorNvidia && EnvIsSet("HV_DLSSG_ALLOW_UNSUPPORTED")) {
    LogWarn("frame generation: HV_DLSSG_ALLOW_UNSUPPORTED set, skipping the DLSS-G GPU check (DirectX 12)");
    gpuPasses = true;
  }
  // Not being loaded is no refusal here; it only adds the hint about the next start to the log
  // line below.
  const bool streamlineD3d12 = makers.streamlineLoadedForD3d12 && makers.streamlineLoadedForD3d12();

  if (!gpuPasses) {
    Refuse(dlssgStatus,
           fmt::format("{} (PCI device {:#06x}, {} Ada (0x2600))", kGpuReason, deviceId, BeforeOrFrom(deviceId)),
           kNoteGpu);
  } else if (makers.hardwareScheduling && makers.hardwareScheduling(adapterLuid) == 0) {
    Refuse(dlssgStatus, "needs hardware-accelerated GPU scheduling (Windows graphics settings)", kNoteHags);
  } else if (dlssgFailedAtStart) {
    Refuse(dlssgStatus, "could not start and was turned off", kNoteFailed);
  } else if (!StreamlineRefuses(streamlineD3d12)) {
    CheckRuntimeFiles({"sl.interposer.dll", "sl.dlss_g.dll", "sl.reflex.dll", "sl.pcl.dll", "nvngx_dlssg.dll"});
  }

  if (dlssgStatus.Available()) {
    LogInfo("frame generation: NVIDIA DLSS Frame Generation on DirectX 12 available{}",
            streamlineD3d12 ? "" : " (Streamline loads at the next start with it selected)");
  } else {
    LogInfo("frame generation: NVIDIA DLSS Frame Generation on DirectX 12 unavailable: {}", dlssgStatus.reason);
  }
}

// Probes again at once so that the status follows the flag. A Vulkan context takes precedence over
// a remembered DirectX 12 adapter; with neither, the flag waits for the next probe.
void UpscaleHost::SetDlssFrameGenerationFailed(bool failed) {
  dlssgFailedAtStart = failed;
  if (context_ != nullptr) {
    ProbeDlssFrameGeneration();
  } else if (d3d12Adapter.known) {
    ProbeDlssFrameGenerationD3d12(d3d12Adapter.vendorId, d3d12Adapter.deviceId, d3d12Adapter.luid);
  }
}

}  // namespace hv

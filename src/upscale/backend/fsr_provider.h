// Which of the upscaler providers AMD's FidelityFX runtime offers the FSR
// backends use, and whether FSR 4 can run on this GPU, driver and rendering
// API. The runtime's offer decides: no driver version is compared. When FSR 4
// cannot run, the answer carries one of three fixed reasons, which the
// settings pages turn back into their localised notes with `FsrNoteKey`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

struct FsrProvider {
  std::uint64_t id = 0;
  std::string versionName;  // "4.0.2"
};

// What the FSR backend learnt from its provider query.
struct FsrProviderQuery {
  std::int32_t wantedMajor = 4;  // 4 for the FSR 4 backend, 3 for FSR 3
  std::int32_t vulkan = 1;       // 1 rendering with Vulkan, 0 with DirectX 12
  std::uint32_t vendor = 0;      // PCI vendor id of the GPU
  bool querySucceeded = false;
  // The Vulkan backend loaded "amd_fidelityfx_loader_vk.dll" rather than
  // "amd_fidelityfx_vk.dll"; always false on DirectX 12.
  bool loaderLibrary = false;
  std::vector<FsrProvider> providers;  // in the runtime's order
};

struct FsrProviderChoice {
  bool available = false;
  std::uint64_t provider = 0;  // 0: none chosen
  std::string providerName;    // empty: none chosen
  // Every version name joined by ", "; "none" for an empty offer, "query
  // failed" when the query did not answer.
  std::string offered;
  std::string reason;  // why FSR 4 cannot run; empty otherwise
};

// The reasons FSR 4 cannot run.
inline constexpr std::string_view kFsr4NeedsAmd = "FSR 4 needs an AMD Radeon GPU";
inline constexpr std::string_view kFsr4NoDriverOffer =
    "AMD's driver offers no FSR 4 for this GPU (on a Radeon RX 6000 or newer, update AMD Software: Adrenalin "
    "Edition to 26.10.1 or newer)";
inline constexpr std::string_view kFsr4NotOnVulkan =
    "AMD has announced FSR 4 for Vulkan in an upcoming FSR SDK, which is not released yet, and this game renders "
    "with Vulkan";

// The newest provider of the wanted major version, and for FSR 4 whether it
// can run with the reason when not. An unavailable answer names no provider.
FsrProviderChoice ChooseFsrProvider(const FsrProviderQuery& query);

// Whether a version name's first number equals `major`; false for a name
// that does not start with a digit.
bool FsrVersionMajorIs(std::string_view versionName, std::int32_t major);

// The settings pages' note key of a reason ("pc_note_fsr4_amd", ..._driver,
// ..._vulkan); none unless the text is one of the reasons exactly.
std::optional<std::string_view> FsrNoteKey(std::string_view reason);

}  // namespace hv

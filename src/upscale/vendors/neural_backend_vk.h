// DLSS 5 neural rendering on Vulkan through NGX feature 18, whose runtime is
// nvngx_dlssnr.dll. The backend reaches NGX only through the installed table
// (upscale/vendors/ngx.h); this build installs none, so on an NVIDIA GPU with
// the runtime found the start ends with "NGX did not initialise with this
// runtime". A GPU of another vendor is refused before any file or NGX call.
//
// NGX starts at the first Init that finds a runtime and is tried again by
// later ones while it is not up; once up it stays up for the object's life,
// with the search paths of its start.
//
// All of it runs on the thread that records rendering.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gpu/vulkan/context.h"
#include "upscale/backend/upscale_backend.h"
#include "upscale/vendors/vendor_backends.h"

namespace hv {

inline constexpr const char* kNeuralRuntimeFile = "nvngx_dlssnr.dll";

// Looks up the runtime: the request first (a path to the file, or to a folder
// holding it; empty asks nothing), then the program's folder. The found file
// carries its size, the SHA-256 of its bytes ("unread" when they cannot be
// read) and where it was found ("upscaling.neural_runtime" or "the program's
// folder"). Nothing when neither place holds a regular file.
std::optional<FoundFile> FindNeuralRuntime(std::string_view request, const std::filesystem::path& programFolder);

// The SHA-256 of a file's bytes as 64 lower-case hexadecimal digits; empty
// when the file cannot be read.
std::string FileSha256Hex(const std::filesystem::path& file);

// The backend with a wait seam: `waitIdle` runs where the backend waits for
// the GPU (before a feature or NGX goes); empty: vkDeviceWaitIdle on the
// context's device when it has one.
std::unique_ptr<NeuralBackend> CreateNeuralBackendVk(vk::Context& context, std::function<void()> waitIdle);

}  // namespace hv

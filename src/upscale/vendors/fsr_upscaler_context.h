// The FSR upscaler context as both FSR backends (Vulkan and DirectX 12)
// create it: ffxCreateContext over the create descriptor, the backend's own
// descriptor and the chosen provider's version override, then the created
// context's provider name. FSR 4 is proven here: a context whose provider
// reports another major is destroyed at once and FSR 4 withdrawn, as after a
// failed creation of FSR 4. The caller keeps its own state; the helper only
// logs under the caller's prefix and reports through `withdrawFsr4`.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "upscale/backend/upscale_backend.h"
#include "upscale/vendors/ffx_api.h"
#include "upscale/vendors/ffx_upscale.h"

namespace hv {

// What the backends' creations differ in.
struct FsrUpscalerRequest {
  std::string_view logPrefix;            // log lines begin "<prefix>: "
  FfxMessageCallback message = nullptr;  // the library's messages
  FfxDescHeader* backend = nullptr;      // the DirectX 12 or Vulkan backend descriptor
  // DirectX 12 chains the upscale API version between the create and the
  // backend descriptor; Vulkan does not.
  bool chainApiVersion = false;
  std::uint64_t providerId = 0;  // 0: no provider was chosen, nothing is created
  std::string_view providerName;
  bool fsr4 = false;                  // FSR 4 was asked for
  std::function<void()> withdrawFsr4;  // called when an FSR 4 context cannot stand; required with fsr4
};

// Creates `upscaler` through `library` for `config`'s render and output
// sizes (high dynamic range, inverted infinite depth; debug checking while
// HV_UPSCALE_CHECK is set). False, `upscaler` null, when there is no provider
// or no ffxCreateContext, when the creation failed ("ffxCreateContext
// failed" logged; FSR 4 withdrawn) or when an FSR 4 context runs another
// major (destroyed without a GPU wait, since nothing was recorded with it;
// FSR 4 withdrawn). A context whose provider gives no name is kept, without
// the "created" line.
bool CreateFsrUpscaler(const FfxLibrary& library, const FsrUpscalerRequest& request, const UpscaleConfig& config,
                       FfxContext& upscaler);

}  // namespace hv

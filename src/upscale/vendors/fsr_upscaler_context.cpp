/*
 * Makes one FSR upscaler context and then asks it which provider it really runs on. The
 * descriptors are locals linked into one chain for the create call, and the provider name read
 * back decides whether an FSR 4 request stands. Each failure after the create call leaves the
 * handle null and, for FSR 4, calls the caller's withdrawal.
 */
#include "upscale/vendors/fsr_upscaler_context.h"

#include <cstdlib>
#include <string>

#include "core/log.h"
#include "upscale/backend/fsr_provider.h"

namespace hv {

bool CreateFsrUpscaler(const FfxLibrary& library, const FsrUpscalerRequest& request, const UpscaleConfig& config,
                       FfxContext& upscaler) {
  if (request.providerId == 0 || library.createContext == nullptr) return false;
  FfxCreateUpscaleDesc create;
  create.flags = kFfxUpscaleHighDynamicRange | kFfxUpscaleDepthInverted | kFfxUpscaleDepthInfinite;
  if (std::getenv("HV_UPSCALE_CHECK") != nullptr) create.flags |= kFfxUpscaleDebugChecking;
  create.maxRenderSize = {config.renderWidth, config.renderHeight};
  create.maxUpscaleSize = {config.outputWidth, config.outputHeight};
  create.message = request.message;
  FfxUpscaleVersionDesc apiVersion;
  FfxDescOverrideVersion version;
  version.id = request.providerId;
  // The chain links locals with the caller's backend descriptor, so that descriptor must stay
  // alive until createContext returns.
  FfxDescHeader* chain = request.chainApiVersion
                             ? FfxChain({&create.header, &apiVersion.header, request.backend, &version.header})
                             : FfxChain({&create.header, request.backend, &version.header});
  const FfxReturnCode code = library.createContext(&upscaler, chain, nullptr);
  if (code != kFfxOk) {
    LogError("{}: ffxCreateContext failed ({}) for FSR {}", request.logPrefix, code, request.providerName);
    upscaler = nullptr;
    if (request.fsr4) request.withdrawFsr4();
    return false;
  }

  FfxDescProvider provider;
  std::string running;
  bool named = false;
  // A failed query or a null name leaves `named` false, which skips the FSR 4 check because there
  // is nothing to compare.
  if (library.query(&upscaler, FfxChain({&provider.header})) == kFfxOk && provider.name != nullptr) {
    running = provider.name;
    named = true;
  }
  // With fsr4 set, a reported 3.1.4 is turned down here while a 4.x name passes; without fsr4 the
  // name is only logged.
  if (request.fsr4 && named && !FsrVersionMajorIs(running, 4)) {
    LogWarn("{}: the FSR {} context runs upscaler {}, not FSR 4", request.logPrefix, request.providerName, running);
    // Nothing was recorded with it yet: no wait for the GPU.
    library.destroyContext(&upscaler, nullptr);
    upscaler = nullptr;
    request.withdrawFsr4();
    return false;
  }
  if (named) {
    LogInfo("{}: upscaler {} created for {}x{} -> {}x{}", request.logPrefix, running, config.renderWidth,
            config.renderHeight, config.outputWidth, config.outputHeight);
  }
  return true;
}

}  // namespace hv

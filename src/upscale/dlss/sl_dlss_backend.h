// DLSS super resolution and DLSS Ray Reconstruction through NVIDIA
// Streamline on the Vulkan renderer: the upscale host makes this backend for
// DLSS whenever Streamline is loaded (else the NGX backend). Every call goes
// through the Streamline wrapper; the frame token and the camera constants
// of the frame must have been set there before Evaluate.
//
// Set-up failures are logged with Streamline's result code and leave the
// backend unconfigured. Evaluation errors are logged once for the life of
// the backend: after the first line, later ones of any kind stay silent.
// Render thread only.
#pragma once

#include <functional>
#include <memory>

#include "gpu/vulkan/context.h"
#include "upscale/backend/upscale_backend.h"

namespace hv {

// The backend over `context`, which must outlive it (its device is waited
// for before a feature is freed).
std::unique_ptr<UpscaleBackend> SlDlssBackend(vk::Context& context);
// The same with the device wait given (tests count it; empty: the
// context's device).
std::unique_ptr<UpscaleBackend> SlDlssBackendWithWait(vk::Context& context, std::function<void()> waitIdle);

}  // namespace hv

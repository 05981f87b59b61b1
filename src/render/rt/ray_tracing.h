// The ray tracer's process-wide factory: the start-up installs the one of
// the graphics API in use before the renderer makes its ray tracer.
//
// Ray tracing is not built yet: no factory is installed on this system (the
// DirectX 12 one exists only on Windows), and a device gets no ray tracer.
#pragma once

#include <memory>

namespace hv {

namespace gpu {
class Device;
}

class RayTracing {
 public:
  // Makes the ray tracer for a device, or leaves `out` empty when the device
  // cannot trace rays.
  using Factory = void (*)(std::unique_ptr<RayTracing>& out, gpu::Device& device);

  virtual ~RayTracing() = default;

  // Stores the factory for the process (null: none).
  static void SetFactory(Factory factory);
  static Factory GetFactory();
};

}  // namespace hv

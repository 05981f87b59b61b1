// The scene renderer as the start-up configures it: its options block (a
// copy of the settings' graphics block, the ray-tracing features and the
// feature flags) and its upscaling configuration. The graphics-settings
// application writes these before the renderer is created and again after
// each graphics change; the passes read them.
//
// Mesh uploads: UploadMesh copies a MeshData into device-local vertex and
// index buffers through staging buffers (one submission each, waited for), so
// the data is on the GPU when the call returns; ReleaseMesh frees them again.
// Main thread only, never while a frame's command list is being recorded.
#pragma once

#include <memory>

#include "app/settings/graphics_options.h"
#include "formats/model/mesh_data.h"
#include "render/scene/gpu_mesh.h"
#include "render/scene/rt_features.h"
#include "upscale/selection/upscale_selection.h"

namespace hv {

namespace gpu {
class Device;
}

class SceneRenderer {
 public:
  struct Options {
    GraphicsOptions graphics;  // the settings' graphics block, field for field
    RtFeatures rtFeatures;
    // Feature flags: on until the settings are applied.
    bool shadowsNeeded = true;
    bool bloom = true;
    bool depthOfField = true;
    bool filmGrain = true;
    bool lensDistortion = true;
    bool ambientOcclusion = true;
    bool reflections = true;
    bool motionBlur = true;
    bool originalPreset = false;  // the values equal the original graphics preset
  };

  Options options;
  UpscaleConfig upscaleConfig;

  // The rendering device the uploads go to; null until the start-up sets it
  // (uploads then fail).
  void SetDevice(gpu::Device* device) { device_ = device; }
  gpu::Device* Device() const { return device_; }

  // Uploads the mesh's vertices and indices into new buffers and copies its
  // name, ranges, groups and bounds. Empty when the mesh has no vertices or
  // no indices, or a buffer cannot be made (the device logs why); nothing is
  // left behind then.
  std::unique_ptr<GpuMesh> UploadMesh(const MeshData& mesh);
  // Waits for the GPU to be idle and frees the mesh's buffers; the caller
  // deletes the record afterwards.
  void ReleaseMesh(GpuMesh& mesh);
  // ReleaseMesh for callers that have waited for the GPU to be idle already
  // (releasing many meshes after one wait).
  void ReleaseMeshAfterIdle(GpuMesh& mesh);

 private:
  gpu::Device* device_ = nullptr;
};

}  // namespace hv

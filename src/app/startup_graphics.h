// The start-up's graphics start: the display and the first start's hv.ini,
// the window under the start guard, the mods folder, the renderer on the
// chosen graphics API (with VR when asked) and the objects that need its
// device: the texture manager, the scene renderer and the model cache.
#pragma once

#include "app/app.h"

namespace hv {

class StartFailureReporter;
class Vfs;
struct LastStartDecision;

// How the graphics start ended.
struct GraphicsStart {
  bool windowFailed = false;     // ends without the graphics shutdown
  bool rendererCreated = false;  // the rendering device exists
  bool sceneUp = false;          // the texture manager and the scene renderer came up
};

// The graphics start over the application record, after the preparation
// that comes before the device start threads (`layers` is what the report on
// the last start decided). On DirectX 12 the renderer's device is made by
// `createD3d12Device` from its start record (the default one, or the VR
// runtime's adapter); empty makes the system's device.
GraphicsStart StartGraphics(App& app, Vfs& vfs, const LastStartDecision& layers, const StartFailureReporter& reporter,
                            const D3d12DeviceCreator& createD3d12Device = {});

}  // namespace hv

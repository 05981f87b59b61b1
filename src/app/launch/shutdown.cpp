#include "app/launch/shutdown.h"

namespace hv {

void RunGraphicsShutdown(ShutdownSteps& steps, const GraphicsEnd& end) {
  if (end.sceneUp) {
    steps.WaitDeviceIdle();
    if (steps.HasVr()) steps.EndVr();
    steps.ReleaseModelCache();
  }
  // Also when the scene never came up: the scene renderer may have made its
  // samplers, sets and built-in images before its start failed, and the
  // texture manager may have started (and hold the device) before it. Both
  // go before the device; a renderer or a manager that never started
  // releases nothing.
  steps.ReleaseSceneRenderer();
  steps.ReleaseTextureManager();
  steps.ReleaseRenderer();
  if (steps.D3d12MarkerPending()) steps.RemoveD3d12Marker();
  if (steps.HasStreamlineMarker()) steps.RemoveStreamlineMarker();
  steps.StopRichPresence();
  if (steps.HasWindow()) steps.DestroyWindow();
  // A start thread that hangs keeps SDL alive: it is left to the process end.
  if (steps.JoinDeviceThreads()) steps.QuitSdl();
  if (steps.UpdateAtExit()) steps.StartUpdater();
  steps.LogExit(end.exitCode, end.reason);
}

}  // namespace hv

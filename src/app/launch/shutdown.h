// The graphics shutdown at the end of the start-up function: the order in
// which the objects that need the device, the renderer, the start markers,
// the window, SDL and the device start threads go, then the updater and the
// process's one exit line.
//
// The steps are a small interface so the order can be checked with a
// recording fake; the program implements it over the application record.
#pragma once

#include <string_view>

namespace hv {

class ShutdownSteps {
 public:
  virtual ~ShutdownSteps() = default;

  virtual void WaitDeviceIdle() = 0;
  virtual bool HasVr() const = 0;
  virtual void EndVr() = 0;
  // Releases the cached models' GPU meshes, then destroys the cache.
  virtual void ReleaseModelCache() = 0;
  virtual void ReleaseSceneRenderer() = 0;
  virtual void ReleaseTextureManager() = 0;
  virtual void ReleaseRenderer() = 0;
  virtual bool D3d12MarkerPending() const = 0;
  virtual void RemoveD3d12Marker() = 0;
  virtual bool HasStreamlineMarker() const = 0;
  // Removes the file; an error (a file already gone) is ignored.
  virtual void RemoveStreamlineMarker() = 0;
  virtual void StopRichPresence() = 0;
  virtual bool HasWindow() const = 0;
  virtual void DestroyWindow() = 0;
  // Ends the device start threads within their limit; false when one still runs.
  virtual bool JoinDeviceThreads() = 0;
  virtual void QuitSdl() = 0;
  virtual bool UpdateAtExit() const = 0;
  // Starts the updater, which waits for this process to end.
  virtual void StartUpdater() = 0;
  virtual void LogExit(int code, std::string_view reason) = 0;
};

// How the start ended, as far as the graphics shutdown cares.
struct GraphicsEnd {
  // The texture manager and the scene renderer came up (the game or the
  // viewer ran); only then are the device waited for, VR ended and the
  // model cache released.
  bool sceneUp = false;
  int exitCode = 0;
  // The exit line's reason: "normal end" after the game or the viewer, the
  // failure otherwise.
  std::string_view reason = "normal end";
};

// Runs when the start reached the creation of the renderer, whether that
// succeeded or not:
//   1. with the scene up: wait for the device, end VR, release the model
//      cache; in every run the scene renderer and the texture manager (a
//      start that failed part way leaves objects in both);
//   2. release the renderer; 3. remove a pending DirectX 12 start marker;
//   4. remove the Streamline start marker; 5. stop rich presence;
//   6. destroy the window; 7. end the device start threads and shut SDL down
//      only when they ended; 8. start the updater when the player chose to
//      update; 9. write the exit line.
void RunGraphicsShutdown(ShutdownSteps& steps, const GraphicsEnd& end);

}  // namespace hv

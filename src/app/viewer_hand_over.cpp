/*
 * Copies the viewer's options from the command line and runs the viewer with a callback that pumps
 * window events and returns the right-button drag summed from them.
 */
#include "app/viewer_hand_over.h"

#include <SDL.h>

#include <cstdint>

#include "app/events/event_pump.h"

namespace hv {

void ViewerDrag::Take(const SDL_Event& e) {
  if (e.type != SDL_MOUSEMOTION || (e.motion.state & SDL_BUTTON_RMASK) == 0) return;
  x += static_cast<float>(e.motion.xrel);
  y += static_cast<float>(e.motion.yrel);
  held = true;
}

ViewerOptions ViewerOptionsOf(const Options& options) {
  ViewerOptions viewer;
  viewer.stage = options.stage;
  viewer.textureTest = options.textureTest;
  viewer.cameraGiven = options.cameraGiven;
  viewer.camera = options.camera;
  viewer.top = options.topView;
  viewer.frames = options.frames;
  viewer.screenshot = options.screenshot;
  return viewer;
}

int RunViewerOf(App& app, Vfs& vfs) {
  WindowTrace trace;
  std::uint8_t running = 1;
  ViewerDrag drag;
  PumpTargets targets;
  targets.window = app.window;
  targets.running = &running;
  targets.eachEvent = [&](const SDL_Event& e) {
    (void)app.renderer.ImGuiProcessEvent(e);
    drag.Take(e);
  };
  // The model cache is dereferenced here, so it must exist before this call.
  ViewerParts parts{app.renderer, app.textures, app.scene, *app.modelCache, vfs, app.window, {}};
  parts.handleEvents = [&] {
    // Cleared before the pump, whose eachEvent adds to it: motions of 3 and 4 give x = 7, which
    // the next call would otherwise count again.
    drag = ViewerDrag{};
    ViewerEvents events;
    events.draw = PumpEvents(trace, targets);
    events.quit = running == 0;
    events.mouseX = drag.x;
    events.mouseY = drag.y;
    events.turning = drag.held;
    return events;
  };
  // The callbacks refer to this function's locals, so they must not be kept past this call.
  return RunViewer(ViewerOptionsOf(app.options), parts);
}

}  // namespace hv

#include "app/viewer_hand_over.h"

#include <SDL.h>

#include <cstdint>

#include "app/events/event_pump.h"

namespace hv {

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
  float mouseX = 0.0f;
  float mouseY = 0.0f;
  PumpTargets targets;
  targets.window = app.window;
  targets.running = &running;
  targets.eachEvent = [&](const SDL_Event& e) {
    (void)app.renderer.ImGuiProcessEvent(e);
    if (e.type == SDL_MOUSEMOTION) {
      mouseX += static_cast<float>(e.motion.xrel);
      mouseY += static_cast<float>(e.motion.yrel);
    }
  };
  ViewerParts parts{app.renderer, app.textures, app.scene, *app.modelCache, vfs, app.window, {}};
  parts.handleEvents = [&] {
    mouseX = mouseY = 0.0f;
    ViewerEvents events;
    events.draw = PumpEvents(trace, targets);
    events.quit = running == 0;
    events.mouseX = mouseX;
    events.mouseY = mouseY;
    return events;
  };
  return RunViewer(ViewerOptionsOf(app.options), parts);
}

}  // namespace hv

// The start-up's hand-over to the model and stage viewer
// (tools/modes/viewer.h): its options from the command line, the program's
// renderer, textures, scene renderer and model cache, and the window's
// events through the frame loop's pump. Main thread only.
#pragma once

#include "app/app.h"
#include "tools/modes/viewer.h"

union SDL_Event;

namespace hv {

// One pass's turn of the viewer's right-button drag: the motion made while
// the right button was down, as each motion event's own button state says.
// The button's state after the pass would be wrong for a pass that holds a
// press after a move (the move would turn the camera) or a release after a
// drag (the drag would be lost).
struct ViewerDrag {
  float x = 0.0f, y = 0.0f;
  bool held = false;  // some motion of the pass was made with the button down
  void Take(const SDL_Event& event);
};

// The viewer's share of the command line.
ViewerOptions ViewerOptionsOf(const Options& options);

// Runs the viewer over the application record; its exit code (0).
int RunViewerOf(App& app, Vfs& vfs);

}  // namespace hv

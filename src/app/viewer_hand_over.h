// The start-up's hand-over to the model and stage viewer
// (tools/modes/viewer.h): its options from the command line, the program's
// renderer, textures, scene renderer and model cache, and the window's
// events through the frame loop's pump. Main thread only.
#pragma once

#include "app/app.h"
#include "tools/modes/viewer.h"

namespace hv {

// The viewer's share of the command line.
ViewerOptions ViewerOptionsOf(const Options& options);

// Runs the viewer over the application record; its exit code (0).
int RunViewerOf(App& app, Vfs& vfs);

}  // namespace hv

// The virtual X display and the one start of SDL's video that every window
// test of this program shares. SDL's video start opens a D-Bus connection
// for the input method whose read buffer is never freed, and its X
// libraries stay loaded only while the video runs, so the video is started
// once, outside the leak check, and kept; the display lives as long, until
// the process ends (a display ended earlier would leave the kept video
// talking to a server that is gone).
#pragma once

#include <string>

namespace hv::setup::win_updater {

struct WindowDisplay {
  bool up = false;   // the display runs and SDL's video is started on it
  std::string why;   // why not
  std::string name;  // ":<n>"
};

// Started on the first call.
const WindowDisplay& SharedWindowDisplay();

}  // namespace hv::setup::win_updater

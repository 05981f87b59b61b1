// A virtual X display for window tests: starts Xvfb on a display number it
// picks itself, waits until the server accepts clients (Xvfb writes the
// number to a pipe then, so no polling is needed), and points DISPLAY at it.
#pragma once

#include <sys/types.h>

#include <string>

namespace hv::test {

class XvfbDisplay {
 public:
  XvfbDisplay() = default;
  // Stops the server it started.
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  // Starts the server with one screen of `screen` ("<width>x<height>x<depth>")
  // and sets DISPLAY for this process; false with the reason when Xvfb
  // cannot be started.
  bool Start(std::string* why, const std::string& screen = "640x480x24");
  // ":<n>", empty before Start succeeded.
  const std::string& Name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

}  // namespace hv::test

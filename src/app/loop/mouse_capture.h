// The gameplay mouse capture of a windowed run: relative mouse mode, else the
// cursor confined with a mouse grab, else no capture; each outcome logged.
// A failed capture counts as captured until the mouse was released once, so
// it is not retried every frame. Main thread only.
#pragma once

#include <string>

namespace hv {

class MouseCaptureSystem {
 public:
  virtual ~MouseCaptureSystem() = default;
  // False with SDL's reason in `error`.
  virtual bool SetRelativeMode(bool on, std::string& error) = 0;
  virtual bool SetGrab(bool on, std::string& error) = 0;
  virtual std::string VideoDriver() = 0;  // "none" without video
  // A note for the window-input log ("gameplay mouse captured", ...).
  virtual void Note(const std::string& text) = 0;
};

class MouseCapture {
 public:
  explicit MouseCapture(MouseCaptureSystem& system) : system_(system) {}

  // Once per frame: `allowed` when nothing asks for a free cursor, `focused`
  // whether the window has the focus.
  void Update(bool allowed, bool focused);
  void Release();

  bool captured() const { return captured_; }
  // The capture took (relative mode or grab).
  bool succeeded() const { return succeeded_; }

 private:
  void Capture();

  MouseCaptureSystem& system_;
  bool captured_ = false;
  bool succeeded_ = false;
};

}  // namespace hv

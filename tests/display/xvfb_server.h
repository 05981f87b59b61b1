// A private X server (Xvfb) for tests that open windows: started on first
// use with a display number of its own choosing (-displayfd), so tests in
// parallel never collide, and stopped when the test program ends.
#pragma once

#include <string>

namespace hv::test {

class XvfbServer {
 public:
  // The process's server, started on the first call.
  static XvfbServer& Shared();

  bool Running() const { return pid_ > 0 && !display_.empty(); }
  // ":N" once running.
  const std::string& Display() const { return display_; }
  // Why it is not running.
  const std::string& Error() const { return error_; }

  ~XvfbServer();

 private:
  XvfbServer();
  int pid_ = -1;
  std::string display_;
  std::string error_;
};

}  // namespace hv::test

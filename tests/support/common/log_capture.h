// Captures the program log of a test: while the object lives, log lines also
// go to a scratch file, which the accessors read back in the shape a test
// wants to compare. Only one capture may be active at a time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/common/scratch.h"

namespace hv::test {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Everything written since the capture began, as one text.
  std::string Text() const;
  // Whether a written line contains `part`.
  bool Contains(std::string_view part) const;
  // Every line written since the capture began, as written.
  std::vector<std::string> RawLines() const;
  // The lines without their "[seconds] " prefix: "info  io: ...".
  std::vector<std::string> Texts() const;
  // The texts of the lines (after "[   time] level "), optionally only those
  // of one level ("info", "warn", "error", "debug").
  std::vector<std::string> Lines(const std::string& level = "") const;
  // The texts that begin with `prefix`.
  std::vector<std::string> LinesStartingWith(const std::string& prefix) const;
  // Each line as its level and text with one space between: "warn settings: ...".
  std::vector<std::string> LevelLines() const;

 private:
  ScratchDir dir_;
};

}  // namespace hv::test

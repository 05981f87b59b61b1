// A stand-in of LiveSplit's TCP server: the script livesplit_test_server.py
// beside this file (its comment lists the reports and commands), run by
// /usr/bin/python3 as a child process on a port of 127.0.0.1 that the system
// chooses. It accepts, reads CR LF lines and never writes; on command it
// closes the connection, starts listening late or stops reading. Its reports
// come back on a pipe and are kept in order. The server ends when the object
// goes.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace hv::test {

class LiveSplitTestServer {
 public:
  // `late`: the port is bound but not listened on until Command("listen").
  explicit LiveSplitTestServer(bool late = false);
  ~LiveSplitTestServer();
  LiveSplitTestServer(const LiveSplitTestServer&) = delete;
  LiveSplitTestServer& operator=(const LiveSplitTestServer&) = delete;

  bool started() const { return started_; }
  const std::string& error() const { return error_; }
  int port() const { return port_; }

  // "listen", "close", "stop" or "read"; the report that answers it comes
  // back like any other.
  void Command(std::string_view command);

  // Calls `each` (the client's pump, say) and takes the reports that have
  // come in, until a report equal to `wanted` arrives after the last one
  // waited for, or `boundMs` passes: false then. Each turn waits at most a
  // few milliseconds on the pipe, so `each` runs often.
  bool WaitFor(std::string_view wanted, const std::function<void()>& each, int boundMs = 20000);
  // Takes the reports that have come in without waiting.
  void Drain();

  // Every report so far, and the texts of the "line" reports.
  const std::vector<std::string>& Reports() const { return reports_; }
  std::vector<std::string> Lines() const;
  // Reports other than "line", "accepted", "eof" and the answers to
  // commands: "partial" and "bad" ones, which a correct client never causes.
  std::vector<std::string> Faults() const;

 private:
  bool TakeReports(int waitMs);

  pid_t pid_ = -1;
  int toServer_ = -1;
  int fromServer_ = -1;
  int port_ = 0;
  bool started_ = false;
  std::string error_;
  std::string buffer_;
  std::vector<std::string> reports_;
  std::size_t waited_ = 0;  // reports before this index were already waited past
};

}  // namespace hv::test

// The program's one LiveSplit connection as the speedrun timer sees it: text
// commands go out through Send, and Pump gives the connection its share of
// each frame. This form opens no connection: every line is dropped, and
// Pump has nothing to do. A line sent while LiveSplit is off or unreachable is the
// client's to drop or queue; the timer never learns of it.
//
// The two calls are virtual so that tests can record what the timer sends.
// Main thread only.
#pragma once

#include <deque>
#include <string>
#include <string_view>

namespace hv {

class LiveSplitClient {
 public:
  LiveSplitClient() = default;
  virtual ~LiveSplitClient();
  LiveSplitClient(const LiveSplitClient&) = delete;
  LiveSplitClient& operator=(const LiveSplitClient&) = delete;

  // One command line without its line end ("split", "setgametime 0:01:35.120").
  virtual void Send(std::string_view line);
  // Once per frame, in every run state.
  virtual void Pump();

  bool enabled = false;
  std::string host = "127.0.0.1";
  int port = 16834;
  int socket = -1;
  std::deque<std::string> queue;
};

}  // namespace hv

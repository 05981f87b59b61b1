// The program's one connection to LiveSplit's TCP server (in LiveSplit:
// Control > Start TCP Server), which follows the speedrun timer's run.
//
// The wire: one command per line, plain ASCII ended by CR LF, from the
// client to the server only. The client reads only to find the server's end
// of the stream: before each frame's sending, without waiting, any bytes
// thrown away (at most 4 KiB a frame, so a server that keeps writing cannot
// hold the frame), so that a server that closed while nothing was queued
// costs no line. Commands queue in every connection state (at most kMaxPending
// lines, the newest kept) and go out in order once connected; a lost
// connection keeps its unsent lines for the next one. A game time
// ("setgametime ...") queued right behind another unsent one takes its
// place, so a run that waits long for a server keeps its opening commands
// rather than a pile of stale times. Only Configure with a change empties
// the queue.
//
// The connection is made and re-made in the background of the frame loop:
// Pump starts a non-blocking connect at most every 3 s, checks a pending one
// with a zero-time-out poll, and sends what the socket takes without waiting.
// No call here ever waits on the network. A front line that went out only in
// part is finished before any later line and is never dropped, so the server
// only ever sees whole commands.
//
// Only dotted IPv4 addresses are used ("localhost" and an empty host mean
// 127.0.0.1); no name is resolved. The "no server" and "not an IPv4 address"
// lines are logged once until the next success or change.
//
// Send and Pump are virtual so that tests can record what the timer sends.
// The clock and the send call are replaceable so that tests can skip the 3 s
// waits and force partial sends. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "platform/tcp_socket.h"

namespace hv {

enum class LiveSplitConnState : std::int32_t { Off = 0, Waiting = 1, Connecting = 2, Connected = 3 };

class LiveSplitClient {
 public:
  using Clock = std::function<std::uint64_t()>;
  using SendCall = std::function<SocketSendResult(int socket, const char* data, std::size_t size)>;

  static constexpr std::size_t kMaxPending = 256;
  static constexpr std::uint64_t kRetryMs = 3000;
  static constexpr std::uint32_t kDefaultPort = 16834;

  LiveSplitClient();
  virtual ~LiveSplitClient();
  LiveSplitClient(const LiveSplitClient&) = delete;
  LiveSplitClient& operator=(const LiveSplitClient&) = delete;

  // The settings in force: an empty host or "localhost" is 127.0.0.1, a port
  // outside 1 to 65535 is 16834. A change closes the connection, empties the
  // queue and, when enabled, tries to connect at the next Pump; the same
  // values again change nothing.
  void Configure(bool enable, std::string_view hostText, std::uint32_t portNumber);
  // One command line without its line end ("split", "setgametime 0:01:35.120");
  // dropped while disabled. A game time replaces an unsent game time at the
  // back of the queue.
  virtual void Send(std::string_view line);
  // Once per frame: advances the connection and sends what is queued.
  virtual void Pump();
  // Closes the socket; the client then waits for its next try.
  void Close();

  // Test seams: the monotonic clock in milliseconds, and the send call.
  void SetClock(Clock clock);
  void SetSendCall(SendCall call);

  bool enabled = false;
  std::string host = "127.0.0.1";
  std::uint32_t port = kDefaultPort;
  LiveSplitConnState state = LiveSplitConnState::Off;
  int socket = kInvalidSocket;
  std::uint64_t nextTry = 0;       // ms: when Waiting may try to connect again
  std::uint64_t connectStart = 0;  // ms: when the pending connect began
  std::deque<std::string> pending;  // whole commands with their CR LF
  std::size_t frontSent = 0;        // bytes of the front line already sent
  bool warned = false;              // "no server" or "not an IPv4 address" logged

 private:
  void TryConnect(std::uint64_t now);
  void MarkConnected();
  void WarnNoServer();
  void SendQueued(std::uint64_t now);
  void LostConnection(std::uint64_t now);

  Clock clock_;
  SendCall send_;
};

}  // namespace hv

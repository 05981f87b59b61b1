#include "game/extras/livesplit_client.h"

#include <utility>

#include "core/log.h"

namespace hv {

LiveSplitClient::LiveSplitClient() : clock_(&SteadyMilliseconds), send_(&SendNoSignal) {}

LiveSplitClient::~LiveSplitClient() { CloseSocket(socket); }

void LiveSplitClient::SetClock(Clock clock) { clock_ = clock ? std::move(clock) : Clock(&SteadyMilliseconds); }

void LiveSplitClient::SetSendCall(SendCall call) { send_ = call ? std::move(call) : SendCall(&SendNoSignal); }

void LiveSplitClient::Configure(bool enable, std::string_view hostText, std::uint32_t portNumber) {
  std::string nextHost = hostText.empty() || hostText == "localhost" ? std::string("127.0.0.1") : std::string(hostText);
  const std::uint32_t nextPort = portNumber < 1 || portNumber > 65535 ? kDefaultPort : portNumber;
  const bool changed = enable != enabled || nextHost != host || nextPort != port;
  enabled = enable;
  host = std::move(nextHost);
  port = nextPort;
  if (!changed) return;
  Close();
  pending.clear();
  frontSent = 0;
  state = enabled ? LiveSplitConnState::Waiting : LiveSplitConnState::Off;
  nextTry = 0;
  warned = false;
  if (enabled) LogInfo("livesplit: server client on, {}:{}", host, port);
}

void LiveSplitClient::Send(std::string_view line) {
  if (!enabled) return;
  // The timer sends its game time every half second whether or not a server
  // listens; only the latest one means anything. A front line that went out
  // in part stays as it is.
  constexpr std::string_view kGameTime = "setgametime ";
  if (line.starts_with(kGameTime) && !pending.empty() && pending.back().starts_with(kGameTime) &&
      !(pending.size() == 1 && frontSent > 0)) {
    std::string& back = pending.back();
    back.assign(line);
    back += "\r\n";
    return;
  }
  if (pending.size() >= kMaxPending) {
    // A front line that went out in part must be finished, or the server
    // would see half a command glued to the next one: the oldest line
    // behind it goes instead.
    if (frontSent > 0) {
      pending.erase(pending.begin() + 1);
    } else {
      pending.pop_front();
    }
  }
  std::string& queued = pending.emplace_back(line);
  queued += "\r\n";
}

void LiveSplitClient::Close() {
  CloseSocket(socket);
  socket = kInvalidSocket;
  // The next connection starts a fresh stream: a line cut short on this one
  // goes out whole there.
  frontSent = 0;
  if (state != LiveSplitConnState::Off) state = LiveSplitConnState::Waiting;
}

void LiveSplitClient::MarkConnected() {
  state = LiveSplitConnState::Connected;
  warned = false;
  LogInfo("livesplit: connected to {}:{}", host, port);
}

void LiveSplitClient::WarnNoServer() {
  if (!warned) LogInfo("livesplit: no server at {}:{} (Control > Start TCP Server in LiveSplit), retrying", host, port);
  warned = true;
}

void LiveSplitClient::TryConnect(std::uint64_t now) {
  nextTry = now + kRetryMs;
  if (!WinsockStarted()) return;
  const std::optional<std::uint32_t> address = ParseIpv4(host);
  if (!address) {
    if (!warned) LogWarn("livesplit: '{}' is not an IPv4 address", host);
    warned = true;
    return;
  }
  const int s = OpenTcpSocket(nullptr);
  if (s == kInvalidSocket) return;
  socket = s;
  switch (StartConnect(socket, *address, static_cast<std::uint16_t>(port), nullptr)) {
    case ConnectStart::Connected:
      MarkConnected();
      break;
    case ConnectStart::Pending:
      state = LiveSplitConnState::Connecting;
      connectStart = now;
      break;
    case ConnectStart::Failed:
      // A refusal on this machine's own addresses comes back at once rather
      // than through the readiness poll; it is the same missing server.
      WarnNoServer();
      Close();
      break;
  }
}

void LiveSplitClient::Pump() {
  if (!enabled) return;
  const std::uint64_t now = clock_();
  if (state == LiveSplitConnState::Waiting && now >= nextTry) TryConnect(now);
  if (state == LiveSplitConnState::Connecting) {
    bool exception = false;
    switch (PollWritable(socket, &exception)) {
      case SocketReadiness::Failed:
        Close();
        break;
      case SocketReadiness::NotReady:
        if (now - connectStart > kRetryMs) Close();
        break;
      case SocketReadiness::Ready:
        if (const int error = SocketPendingError(socket); exception || error != 0) {
          WarnNoServer();
          Close();
        } else {
          MarkConnected();
        }
        break;
    }
  }
  if (state != LiveSplitConnState::Connected) return;
  // The server never writes, so a read only finds its end of the stream. A
  // send into a connection the server has closed is often taken all the
  // same and its line silently lost; looking first keeps the line queued
  // for the next connection.
  if (SocketPeerClosed(socket, nullptr)) {
    LostConnection(now);
    return;
  }
  SendQueued(now);
}

void LiveSplitClient::LostConnection(std::uint64_t now) {
  LogInfo("livesplit: connection lost; reconnecting");
  Close();
  nextTry = now + kRetryMs;
}

void LiveSplitClient::SendQueued(std::uint64_t now) {
  while (!pending.empty()) {
    const std::string& line = pending.front();
    const SocketSendResult r = send_(socket, line.data() + frontSent, line.size() - frontSent);
    if (r.sent < 0) {
      if (SocketWouldBlock(r.error)) return;
      LostConnection(now);
      return;
    }
    frontSent += static_cast<std::size_t>(r.sent);
    if (frontSent < line.size()) return;
    pending.pop_front();
    frontSent = 0;
  }
}

}  // namespace hv

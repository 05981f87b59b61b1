/*
 * Moves a TCP connection forward through short calls that do not wait. A socket from OpenTcpSocket
 * goes to StartConnect; after Pending, PollWritable is asked until it gives Ready, and
 * SocketPendingError then tells whether the connect succeeded. The connect, poll, send and receive
 * calls are repeated when a signal interrupts them, so EINTR is not passed on as their error. The
 * descriptor is the only state carried between calls.
 */
#include "platform/tcp_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace hv {

bool WinsockStarted() { return true; }

std::uint64_t SteadyMilliseconds() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

std::optional<std::uint32_t> ParseIpv4(const std::string& text) {
  in_addr address{};
  if (::inet_pton(AF_INET, text.c_str(), &address) != 1) return std::nullopt;
  return address.s_addr;
}

int OpenTcpSocket(int* error) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s < 0 && error != nullptr) *error = errno;
  return s < 0 ? kInvalidSocket : s;
}

ConnectStart StartConnect(int socket, std::uint32_t address, std::uint16_t port, int* error) {
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  // The address is already in network byte order, as ParseIpv4 returns it; only the port still
  // needs converting.
  peer.sin_addr.s_addr = address;
  peer.sin_port = htons(port);
  int r = 0;
  do {
    r = ::connect(socket, reinterpret_cast<const sockaddr*>(&peer), sizeof(peer));
  } while (r != 0 && errno == EINTR);
  if (r == 0) return ConnectStart::Connected;
  const int reason = errno;
  if (SocketWouldBlock(reason)) return ConnectStart::Pending;
  if (error != nullptr) *error = reason;
  return ConnectStart::Failed;
}

SocketReadiness PollWritable(int socket, bool* exception) {
  pollfd p{socket, POLLOUT, 0};
  int r = 0;
  do {
    r = ::poll(&p, 1, 0);
  } while (r < 0 && errno == EINTR);
  // For a descriptor that is not open, poll succeeds and reports POLLNVAL, so the return value
  // alone would not show the failure.
  if (r < 0 || (p.revents & POLLNVAL) != 0) return SocketReadiness::Failed;
  if (r == 0) return SocketReadiness::NotReady;
  // A refused connect also ends up here, so Ready with `exception` set means ended, not connected.
  if (exception != nullptr) *exception = (p.revents & (POLLERR | POLLHUP)) != 0;
  return SocketReadiness::Ready;
}

int SocketPendingError(int socket) {
  int value = 0;
  socklen_t size = sizeof(value);
  if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &value, &size) != 0) return errno;
  return value;
}

SocketSendResult SendNoSignal(int socket, const void* data, std::size_t size) {
  SocketSendResult result;
  ssize_t n = 0;
  do {
    n = ::send(socket, data, size, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    result.error = errno;
    return result;
  }
  // This can be less than `size`: if 300 of 1000 bytes are taken, the caller still has 700 to
  // send.
  result.sent = n;
  return result;
}

bool SocketPeerClosed(int socket, int* error) {
  // A peer that keeps writing must not hold the caller: past this many bytes
  // the connection counts as live and the next call reads on.
  constexpr std::size_t kDiscardedPerCall = 4096;
  char discard[1024];
  std::size_t discarded = 0;
  for (;;) {
    const ssize_t n = ::recv(socket, discard, sizeof(discard), MSG_DONTWAIT);
    if (n > 0) {
      discarded += static_cast<std::size_t>(n);
      // With full reads of 1024 bytes, the fourth reaches 4096 and ends the call.
      if (discarded >= kDiscardedPerCall) return false;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    // Zero bytes is the peer's orderly end; recv sets no errno then, so 0 is reported.
    if (error != nullptr) *error = n == 0 ? 0 : errno;
    return true;
  }
}

bool SocketWouldBlock(int error) {
  return error == EWOULDBLOCK || error == EAGAIN || error == EINPROGRESS || error == EALREADY;
}

void CloseSocket(int socket) {
  if (socket != kInvalidSocket) ::close(socket);
}

}  // namespace hv

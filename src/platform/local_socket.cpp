/*
 * Wraps Unix-domain stream descriptors, one LocalSocket owning each, and turns the results of the
 * system calls into a few plain outcomes. Connect and Pair make the descriptors; the free
 * functions borrow one through Handle() and never close it. They test IsOpen() first, so a
 * default-made, moved-from or closed socket yields a failure instead of a system call on -1. In
 * the transfers a signal repeats the call, and EAGAIN means no progress rather than an error.
 */
#include "platform/local_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "platform/env.h"

namespace hv {

LocalSocket::~LocalSocket() { Close(); }

// The source is left at -1, so its destructor closes nothing and the descriptor keeps a single
// owner.
LocalSocket::LocalSocket(LocalSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

LocalSocket& LocalSocket::operator=(LocalSocket&& other) noexcept {
  // Without this test a self-move would close the descriptor and keep -1.
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void LocalSocket::Close() {
  // The field becomes -1 before the close, so a second Close does nothing; a number closed twice
  // could by then belong to another open file.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

std::optional<LocalSocket> LocalSocket::Connect(const std::filesystem::path& path) {
  const std::string& name = path.native();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The name and its terminator must fit the address.
  if (name.empty() || name.size() >= sizeof(address.sun_path)) return std::nullopt;
  // The address was zeroed above, which supplies the terminator: with Linux's 108-byte sun_path,
  // names of up to 107 bytes pass.
  std::memcpy(address.sun_path, name.data(), name.size());
  // The object owns the descriptor from here on, so every later failure return closes it.
  LocalSocket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket.IsOpen()) return std::nullopt;
  int result;
  do {
    result = ::connect(socket.fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  } while (result != 0 && errno == EINTR);
  // A Unix-domain connect does not go on in the background: EAGAIN means
  // the listener's queue is full, which is as good as no listener.
  if (result != 0) return std::nullopt;
  return socket;
}

std::optional<std::pair<LocalSocket, LocalSocket>> LocalSocket::Pair() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) return std::nullopt;
  return std::pair<LocalSocket, LocalSocket>(LocalSocket(fds[0]), LocalSocket(fds[1]));
}

LocalSocketStep SendSome(const LocalSocket& socket, const void* data, std::size_t size) {
  if (!socket.IsOpen()) return {0, true};
  for (;;) {
    const ssize_t sent = ::send(socket.Handle(), data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    // A short count is normal: of 1000 bytes the socket may take 300, and the caller sends the
    // other 700 in a later step.
    if (sent >= 0) return {static_cast<std::size_t>(sent), false};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {0, false};
    return {0, true};
  }
}

LocalSocketStep ReceiveSome(const LocalSocket& socket, void* data, std::size_t size) {
  if (!socket.IsOpen()) return {0, true};
  for (;;) {
    const ssize_t got = ::recv(socket.Handle(), data, size, MSG_DONTWAIT);
    if (got > 0) return {static_cast<std::size_t>(got), false};
    // Ask for at least one byte: with a `size` of 0, recv can return 0 as well, which reads as a
    // close here.
    if (got == 0) return {0, true};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {0, false};
    return {0, true};
  }
}

bool PeerClosed(const LocalSocket& socket) {
  if (!socket.IsOpen()) return true;
  for (;;) {
    char byte = 0;
    const ssize_t got = ::recv(socket.Handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    // Unread bytes hide a close: the answer stays false until they have been received.
    if (got > 0) return false;
    if (got == 0) return true;
    if (errno == EINTR) continue;
    return errno != EAGAIN && errno != EWOULDBLOCK;
  }
}

SocketReady WaitLocalSocket(const LocalSocket& socket, bool write, int milliseconds) {
  if (!socket.IsOpen()) return SocketReady::kFailed;
  pollfd entry{socket.Handle(), static_cast<short>(write ? POLLOUT : POLLIN), 0};
  int result;
  do {
    result = ::poll(&entry, 1, milliseconds);
  } while (result < 0 && errno == EINTR);
  if (result < 0) return SocketReady::kFailed;
  if (result == 0) return SocketReady::kTimedOut;
  // poll sets these bits without being asked, and they can come together with POLLOUT, so a write
  // tests them before it counts as ready.
  if (write && (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return SocketReady::kFailed;
  return SocketReady::kReady;
}

std::filesystem::path RuntimeSocketFolder() {
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"}) {
    std::string value = GetEnv(name);
    if (!value.empty()) return std::filesystem::path(std::move(value));
  }
  std::error_code error;
  // This overload reports a missing or unusable folder through `error` instead of throwing.
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  return error ? std::filesystem::path("/tmp") : folder;
}

}  // namespace hv

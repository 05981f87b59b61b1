// The client end of a local stream socket (a Unix-domain socket named by a
// path), for talking to another program on the same machine. The socket is
// non-blocking from the start: a connect either succeeds at once or fails
// (a listener with a full queue counts as absent), and transfers move what
// the socket takes or holds now, the caller waiting with WaitLocalSocket in
// steps of its own choosing. Writes never raise SIGPIPE.
//
// One thread at a time per socket.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <utility>

namespace hv {

class LocalSocket {
 public:
  LocalSocket() = default;
  ~LocalSocket();
  LocalSocket(LocalSocket&& other) noexcept;
  LocalSocket& operator=(LocalSocket&& other) noexcept;
  LocalSocket(const LocalSocket&) = delete;
  LocalSocket& operator=(const LocalSocket&) = delete;

  // Connects to the listening socket at `path`; nullopt when nothing listens
  // there, the path is too long for a socket address, or the system refuses.
  static std::optional<LocalSocket> Connect(const std::filesystem::path& path);
  // Two sockets connected to each other (for a peer inside the process,
  // such as a test's or a fuzz target's); nullopt when the system refuses.
  static std::optional<std::pair<LocalSocket, LocalSocket>> Pair();

  bool IsOpen() const { return fd_ >= 0; }
  int Handle() const { return fd_; }
  void Close();

 private:
  explicit LocalSocket(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// What one transfer step did: `bytes` moved (0 when the socket would block),
// or `failed` (the peer closed, or an error).
struct LocalSocketStep {
  std::size_t bytes = 0;
  bool failed = false;
};
// Sends what the socket takes now of `size` bytes.
LocalSocketStep SendSome(const LocalSocket& socket, const void* data, std::size_t size);
// Receives what the socket holds now, up to `size` bytes; an orderly close
// by the peer is a failure (no more bytes will come).
LocalSocketStep ReceiveSome(const LocalSocket& socket, void* data, std::size_t size);

// Whether the peer has closed the connection (or it failed), found without
// waiting and without taking a byte: bytes waiting to be read, or none yet,
// mean it is still there.
bool PeerClosed(const LocalSocket& socket);

enum class SocketReady { kReady, kTimedOut, kFailed };
// Waits at most `milliseconds` until the socket can be written (`write`) or
// read. A peer's close or an error also ends the wait as kReady for a read
// (the next receive reports it) and as kFailed for a write.
SocketReady WaitLocalSocket(const LocalSocket& socket, bool write, int milliseconds);

// The folder where programs of this user session put their local sockets:
// $XDG_RUNTIME_DIR, else $TMPDIR, TMP or TEMP, else the system's temporary
// folder (the first one set and not empty).
std::filesystem::path RuntimeSocketFolder();

}  // namespace hv

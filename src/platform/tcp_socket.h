// Non-blocking IPv4 TCP client sockets for peers that must never hold up the
// frame loop (the LiveSplit server). Every call returns at once: a connect
// that cannot finish at once is left pending and checked later with a
// zero-time-out readiness poll; a send takes what the socket's buffer takes.
// Sends never raise SIGPIPE on a connection the peer has closed.
//
// Only dotted IPv4 addresses are accepted; no name is ever resolved. A socket
// is a plain descriptor, kInvalidSocket when there is none. Errors are the
// system's errno values. No call here logs. Any thread; one socket is used by
// one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace hv {

inline constexpr int kInvalidSocket = -1;

// Whether the socket layer can be used. This system needs nothing started:
// always true.
bool WinsockStarted();

// The monotonic clock in whole milliseconds.
std::uint64_t SteadyMilliseconds();

// The address of a dotted IPv4 text ("127.0.0.1"), in network byte order;
// nothing for anything else (names, IPv6, trailing text).
std::optional<std::uint32_t> ParseIpv4(const std::string& text);

// A new non-blocking, close-on-exec TCP socket over IPv4; kInvalidSocket
// (with the reason in `error` when given) when none can be made.
int OpenTcpSocket(int* error);

enum class ConnectStart { Connected, Pending, Failed };
// Starts the connect of `socket` to address:port (address in network byte
// order). Pending when it goes on in the background; Failed with the reason
// in `error` (may be null).
ConnectStart StartConnect(int socket, std::uint32_t address, std::uint16_t port, int* error);

enum class SocketReadiness { Failed, NotReady, Ready };
// Whether a pending connect has ended, without waiting: Ready once the
// socket is writable or has an error or hang-up, which set `exception`.
// Failed when the poll itself fails.
SocketReadiness PollWritable(int socket, bool* exception);

// The socket's pending error (SO_ERROR), cleared by reading; the poll's own
// error when it cannot be read.
int SocketPendingError(int socket);

// One send of up to `size` bytes without SIGPIPE. `sent` is the bytes taken
// (0 or more) or -1 with the reason in `error`.
struct SocketSendResult {
  std::int64_t sent = -1;
  int error = 0;
};
SocketSendResult SendNoSignal(int socket, const void* data, std::size_t size);

// Whether the peer has ended the connection, found without waiting: bytes
// the socket holds are read and thrown away (the peers here never send
// anything the client needs), at most 4 KiB per call, "nothing now" or bytes
// left over after that are a live connection, and the end of the stream or
// any other error is a closed one, with the error (0 for an orderly end) in
// `error` when given.
bool SocketPeerClosed(int socket, int* error);

// Whether `error` means "not now, try again": EWOULDBLOCK, EAGAIN,
// EINPROGRESS and EALREADY.
bool SocketWouldBlock(int error);

// Closes the socket; nothing for kInvalidSocket.
void CloseSocket(int socket);

}  // namespace hv

// The TCP client socket's peer check against a loopback peer: what it reads
// of a peer that writes, and the closes it must notice.
#include "platform/tcp_socket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace hv {
namespace {

// A client socket of ours connected to the accepted end of a loopback
// listener (both non-blocking).
class LoopbackPair : public ::testing::Test {
 protected:
  void SetUp() override {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener_, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener_, 1), 0);
    socklen_t size = sizeof(address);
    ASSERT_EQ(::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size), 0);

    client_ = OpenTcpSocket(nullptr);
    ASSERT_NE(client_, kInvalidSocket);
    ASSERT_NE(StartConnect(client_, htonl(INADDR_LOOPBACK), ntohs(address.sin_port), nullptr), ConnectStart::Failed);
    peer_ = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    ASSERT_GE(peer_, 0);
  }
  void TearDown() override {
    CloseSocket(client_);
    ClosePeer();
    if (listener_ >= 0) ::close(listener_);
  }
  void ClosePeer() {
    if (peer_ >= 0) ::close(peer_);
    peer_ = -1;
  }
  // Writes until the peer's socket takes no more; the bytes written.
  std::size_t FloodFromPeer() {
    const std::string block(65536, 'x');
    std::size_t total = 0;
    for (;;) {
      const ssize_t n = ::send(peer_, block.data(), block.size(), MSG_NOSIGNAL);
      if (n > 0) {
        total += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      EXPECT_TRUE(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) << "the flood ended with errno " << errno;
      return total;
    }
  }
  // Bytes the client can still read, without taking them.
  ssize_t Readable() {
    char byte = 0;
    return ::recv(client_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  }

  int listener_ = -1;
  int client_ = kInvalidSocket;
  int peer_ = -1;
};

TEST_F(LoopbackPair, AQuietPeerIsOpen) {
  int error = -1;
  EXPECT_FALSE(SocketPeerClosed(client_, &error));
  EXPECT_EQ(error, -1) << "no error for a live connection";
}

// A peer that keeps the socket full must not hold the caller: one call reads
// a bounded amount, calls it open and leaves the rest for the next call.
TEST_F(LoopbackPair, APeerThatKeepsWritingIsReadOnlyInPart) {
  const std::size_t flooded = FloodFromPeer();
  ASSERT_GT(flooded, std::size_t{65536}) << "too little queued to tell a bounded read from a full drain";
  EXPECT_FALSE(SocketPeerClosed(client_, nullptr));
  EXPECT_GT(Readable(), 0) << "the call read everything the peer had sent";
}

// A few bytes followed by the end of the stream: the bytes are thrown away
// and the close is seen in the same call.
TEST_F(LoopbackPair, AClosedPeerIsSeenBehindAFewBytes) {
  ASSERT_EQ(::send(peer_, "hello\r\n", 7, MSG_NOSIGNAL), 7);
  ClosePeer();
  // The end of the stream has reached the client (a bounded wait, no sleep).
  pollfd hangUp{client_, POLLRDHUP, 0};
  ASSERT_EQ(::poll(&hangUp, 1, 20000), 1);
  int error = -1;
  EXPECT_TRUE(SocketPeerClosed(client_, &error));
  EXPECT_EQ(error, 0) << "an orderly end";
}

}  // namespace
}  // namespace hv

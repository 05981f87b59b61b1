/*
 * One thread polls a stop pipe, the listening socket and the open connections, and does all the
 * socket reading and writing. Bytes gather per connection until whole frames, an 8-byte header of
 * opcode and length plus the payload, can be cut off, recorded and answered by the script or from
 * the queued answers. The records and the queued answers are shared with the test's threads under
 * one mutex, and a condition variable wakes the waiters after a change. The bytes for raw mode are
 * copied when a connection is accepted, so they have to be set before the client connects.
 */
#include "support/net/chat_ipc_test_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "platform/threads.h"

namespace hv::test {
namespace {

constexpr const char* kReadyAnswer =
    R"({"cmd":"DISPATCH","data":{"v":1,"config":{"cdn_host":"cdn.example"}},"evt":"READY","nonce":null})";
constexpr const char* kRefusal = R"({"code":4000,"message":"Invalid Client ID"})";

// Goes from the highest byte down, so the byte at `at` ends up lowest: 2C 01 00 00 gives 300. The
// cast keeps bytes from 0x80 up from being sign-extended into the upper bits. The caller makes
// sure that four bytes are there.
std::uint32_t Le32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

// One send may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a vanished peer an
// error return; without it SIGPIPE would by default end the whole test process.
void SendAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (sent <= 0) return;  // the client went; its side of the test says so
    done += static_cast<std::size_t>(sent);
  }
}

// Used by the server's thread alone, so it needs no lock. `buffer` holds what has arrived but does
// not yet make up a whole frame.
struct Connection {
  int fd = -1;
  int number = 0;
  std::string buffer;
  bool handshaken = false;
};

}  // namespace

// Both header fields are written lowest byte first, the counterpart of Le32: opcode 1 with a
// payload of 300 bytes starts 01 00 00 00 2C 01 00 00.
std::string ChatFrame(std::uint32_t opcode, const std::string& payload) {
  std::string out(8, '\0');
  const auto length = static_cast<std::uint32_t>(payload.size());
  for (int i = 0; i < 4; ++i) {
    out[static_cast<std::size_t>(i)] = static_cast<char>(opcode >> (8 * i) & 0xffu);
    out[static_cast<std::size_t>(4 + i)] = static_cast<char>(length >> (8 * i) & 0xffu);
  }
  return out + payload;
}

// Each early return leaves listenFd_ at -1 and starts no thread, which is how Listening() reports
// the failure.
ChatIpcTestServer::ChatIpcTestServer(const std::filesystem::path& path, HandshakeScript script,
                                     std::function<std::int64_t()> stamp)
    : script_(script), stamp_(std::move(stamp)), path_(path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& name = path.native();
  // A name that fills sun_path completely is refused too, so that a zero byte of the cleared
  // address still ends it.
  if (name.size() >= sizeof(address.sun_path)) return;
  std::memcpy(address.sun_path, name.data(), name.size());
  listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return;
  if (::bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listenFd_, 16) != 0 || ::pipe2(stopPipe_, O_CLOEXEC) != 0) {
    ::close(listenFd_);
    listenFd_ = -1;
    return;
  }
  // Started last, because Serve uses the listening socket and the stop pipe from its first round
  // on.
  thread_ = StartThread([this] { Serve(); });
}

// The byte in the stop pipe wakes the endless poll. The join comes before the closes, so the
// thread cannot poll a descriptor that is already closed or reused. Closing a Unix socket leaves
// its file behind, so the path is removed as well.
ChatIpcTestServer::~ChatIpcTestServer() {
  if (thread_.joinable()) {
    const char byte = 1;
    (void)!::write(stopPipe_[1], &byte, 1);
    thread_.join();
  }
  for (int& fd : stopPipe_) {
    if (fd >= 0) ::close(fd);
  }
  if (listenFd_ >= 0) ::close(listenFd_);
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

void ChatIpcTestServer::SendRawOnConnect(std::string bytes) {
  const std::lock_guard<std::mutex> guard(mutex_);
  raw_ = std::move(bytes);
  rawMode_ = true;
}

void ChatIpcTestServer::AnswerNextCommands(std::vector<std::string> frames) {
  const std::lock_guard<std::mutex> guard(mutex_);
  // Stored in reverse, so that pop_back hands out the first frame first. Answers left from an
  // earlier call are replaced.
  answers_.assign(frames.rbegin(), frames.rend());
}

// `done` runs with the mutex held, so it must not call Frames(), Connections() or Closed(), which
// would lock it again. It is tested before the first sleep, so what happened before the call
// counts too.
bool ChatIpcTestServer::WaitFor(const std::function<bool(const std::vector<ReceivedFrame>&, int)>& done) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return done(frames_, connections_); });
}

bool ChatIpcTestServer::WaitForClosed(int n) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return closed_ >= n; });
}

std::vector<ReceivedFrame> ChatIpcTestServer::Frames() {
  const std::lock_guard<std::mutex> guard(mutex_);
  return frames_;
}

int ChatIpcTestServer::Connections() {
  const std::lock_guard<std::mutex> guard(mutex_);
  return connections_;
}

int ChatIpcTestServer::Closed() {
  const std::lock_guard<std::mutex> guard(mutex_);
  return closed_;
}

void ChatIpcTestServer::Serve() {
  std::vector<Connection> connections;
  for (;;) {
    // Rebuilt each round: slot 0 is the stop pipe, slot 1 the listener, and connection i has slot
    // i + 2.
    std::vector<pollfd> fds = {{stopPipe_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}};
    for (const Connection& c : connections) fds.push_back({c.fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents != 0) break;
    // The connections polled this round, then the new one.
    for (std::size_t i = 0, k = 2; i < connections.size(); ++k) {
      Connection& c = connections[i];
      // k moves on every turn, but i stays put after an erase. When the first of two connections
      // closes, i is 0 again and k is 3, still the slot polled for the second.
      const short events = fds[k].revents;
      bool close = false;
      if (events != 0) {
        char chunk[4096];
        const ssize_t got = ::recv(c.fd, chunk, sizeof(chunk), 0);
        if (got <= 0) {
          close = true;
          {
            const std::lock_guard<std::mutex> guard(mutex_);
            // Counts ends seen from the peer's side; connections that the script closes itself do
            // not pass here.
            ++closed_;
          }
          changed_.notify_all();
        } else {
          c.buffer.append(chunk, static_cast<std::size_t>(got));
        }
      }
      bool rawMode;
      {
        const std::lock_guard<std::mutex> guard(mutex_);
        rawMode = rawMode_;
      }
      if (rawMode && !c.buffer.empty()) {
        {
          const std::lock_guard<std::mutex> guard(mutex_);
          // The exchange empties the buffer, so the same bytes are not recorded twice. The stamp
          // function runs under the mutex here and so must not call back into this object.
          frames_.push_back({c.number, 0, std::exchange(c.buffer, {}), stamp_ ? stamp_() : 0});
        }
        changed_.notify_all();
      }
      // One recv can bring several frames or a part of one. The first size test guards the reading
      // of the length field; an incomplete frame stays in the buffer for a later round. After a
      // scripted close, further buffered frames are dropped.
      while (!rawMode && !close && c.buffer.size() >= 8 && c.buffer.size() >= 8 + std::size_t{Le32(c.buffer, 4)}) {
        const std::uint32_t length = Le32(c.buffer, 4);
        ReceivedFrame frame{c.number, Le32(c.buffer, 0), c.buffer.substr(8, length), stamp_ ? stamp_() : 0};
        c.buffer.erase(0, 8 + std::size_t{length});
        // The first frame of a connection counts as its handshake, whatever its opcode.
        const bool handshake = !c.handshaken;
        c.handshaken = true;
        std::string nonce;
        // A plain text search, not JSON parsing: the 9 skipped characters are the key, the colon
        // and the opening quote, so "nonce":"42" gives 42. A null nonce or a space after the colon
        // leaves it empty.
        if (const std::size_t at = frame.payload.find("\"nonce\":\""); at != std::string::npos) {
          nonce = frame.payload.substr(at + 9, frame.payload.find('"', at + 9) - (at + 9));
        }
        std::string answer;
        {
          const std::lock_guard<std::mutex> guard(mutex_);
          frames_.push_back(std::move(frame));
          if (!handshake && script_ == HandshakeScript::kReady && !answers_.empty()) {
            // Taken under the lock but sent after it is released, so a slow send does not hold up
            // the test's threads. A handshake uses up no queued answer.
            answer = std::move(answers_.back());
            answers_.pop_back();
          }
        }
        if (handshake) {
          switch (script_) {
            case HandshakeScript::kReady: SendAll(c.fd, ChatFrame(1, kReadyAnswer)); break;
            case HandshakeScript::kRefuse:
              SendAll(c.fd, ChatFrame(2, kRefusal));
              close = true;
              break;
            case HandshakeScript::kSilent: break;
            case HandshakeScript::kReadyThenClose:
              SendAll(c.fd, ChatFrame(1, kReadyAnswer));
              close = true;
              break;
          }
        } else if (!answer.empty()) {
          SendAll(c.fd, answer);
        } else if (script_ == HandshakeScript::kReady) {
          SendAll(c.fd, ChatFrame(1, R"({"cmd":"SET_ACTIVITY","data":null,"evt":null,"nonce":")" + nonce + "\"}"));
        }
        changed_.notify_all();
      }
      if (close) {
        ::close(c.fd);
        connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(i));
        changed_.notify_all();
      } else {
        ++i;
      }
    }
    // Accepted after the loop above, since a connection added earlier would have no slot in this
    // round's fds.
    if ((fds[1].revents & POLLIN) != 0) {
      const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        std::string raw;
        bool rawMode;
        int number;
        {
          const std::lock_guard<std::mutex> guard(mutex_);
          number = ++connections_;
          raw = raw_;
          rawMode = rawMode_;
        }
        changed_.notify_all();
        if (rawMode) {
          for (const char byte : raw) SendAll(fd, std::string(1, byte));
        }
        connections.push_back({fd, number, {}, false});
      }
    }
  }
  for (const Connection& c : connections) ::close(c.fd);
}

}  // namespace hv::test

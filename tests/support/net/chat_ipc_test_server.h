// A stand-in for the Discord desktop client's local IPC endpoint, for the
// rich-presence tests: a Unix-domain stream socket listening at a path of the
// test's choosing (a scratch runtime folder's "discord-ipc-N"), served by a
// thread of its own with a per-test script, recording every frame it gets.
// Tests wait on its records with a bound (WaitFor), never with sleeps.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hv::test {

// How the server answers a connection's handshake.
enum class HandshakeScript {
  kReady,         // a READY dispatch, then an answer to every command
  kRefuse,        // an error frame without READY, then close
  kSilent,        // no answer at all; the connection stays open
  kReadyThenClose // the READY dispatch, then close
};

struct ReceivedFrame {
  int connection = 0;  // 1 for the first connection accepted
  std::uint32_t opcode = 0;
  std::string payload;
  std::int64_t stamp = 0;  // the stamp function's value when the frame was complete
};

class ChatIpcTestServer {
 public:
  // Listens at `path` (which must not exist). `stamp` gives ReceivedFrame's
  // stamp (0 when empty); it is called on the server's thread.
  ChatIpcTestServer(const std::filesystem::path& path, HandshakeScript script,
                    std::function<std::int64_t()> stamp = {});
  ~ChatIpcTestServer();
  ChatIpcTestServer(const ChatIpcTestServer&) = delete;
  ChatIpcTestServer& operator=(const ChatIpcTestServer&) = delete;

  bool Listening() const { return listenFd_ >= 0; }
  // Instead of the script: on each connection these bytes are sent one
  // write per byte, and whatever comes is recorded as raw bytes (opcode 0).
  void SendRawOnConnect(std::string bytes);
  // With kReady: the next commands, one each, are answered with these whole
  // frames (header and payload) in turn, and then as usual again.
  void AnswerNextCommands(std::vector<std::string> frames);

  // Waits at most 20 s until `done(frames, connections)` is true; false when
  // it never was.
  bool WaitFor(const std::function<bool(const std::vector<ReceivedFrame>&, int)>& done);
  // Waits at most 20 s until the peer has closed `n` connections.
  bool WaitForClosed(int n);
  std::vector<ReceivedFrame> Frames();
  int Connections();
  // Connections the peer has closed (end of stream seen).
  int Closed();

 private:
  void Serve();

  HandshakeScript script_;
  std::function<std::int64_t()> stamp_;
  std::filesystem::path path_;
  int listenFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ReceivedFrame> frames_;
  int connections_ = 0;
  int closed_ = 0;
  std::string raw_;
  std::vector<std::string> answers_;  // the next commands' answers, first at the back
  bool rawMode_ = false;
  std::thread thread_;
};

// The 8-byte header and the payload of one frame.
std::string ChatFrame(std::uint32_t opcode, const std::string& payload);

}  // namespace hv::test

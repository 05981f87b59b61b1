// Rich presence: what the player's Discord profile shows while the game runs
// (the loop they are in, photo mode or the New Game+ tier, the time the game
// started), told to the Discord desktop client on this PC through its local
// IPC endpoint by a background thread of our own. Nothing here touches the
// network; with no client running the thread waits quietly and looks again.
//
// Wire format: every message either way is one frame
//
//   offset 0  uint32 LE  opcode: 0 handshake, 1 command or answer, 2 close
//   offset 4  uint32 LE  payload length in bytes (at most 1 MiB is accepted)
//   offset 8  length     payload: UTF-8 JSON, no terminator
//
// The endpoint is the local socket "discord-ipc-0" to "discord-ipc-9" in the
// runtime socket folder (platform/local_socket.h). After the handshake with
// the application id the client must answer with a text holding "READY";
// every SET_ACTIVITY is answered, and counts as shown only when the answer
// is a frame of opcode 1 that is no error event ("evt":"ERROR"). A close or
// an error is logged (the first of a row), the connection closed, and the
// activity sent again after the usual reconnect and send spacing. An idle
// connection is looked at each time the thread wakes: whole frames the
// client sent unasked are read and dropped (a frame begun is read to its
// end), then a client that quit is logged as gone and its successor gets the
// activity the same way.
//
// Threads: the game's main thread calls Start, SetActivity and Stop; the
// presence thread shares with it only the pending activity (under a mutex),
// a condition variable and the running flag. The game side never waits on
// the endpoint: SetActivity compares and copies under the mutex, and Stop
// waits only until the thread has seen the flag (a pending transfer gives up
// within 50 ms) and written the clear message (at most 0.2 s).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/local_socket.h"

namespace hv::discord {

// What the profile shows.
struct Activity {
  std::string details;     // first line; always sent
  std::string state;       // second line; left out when empty
  std::int64_t start = 0;  // Unix seconds the elapsed time counts from; left out when 0 or less
  bool operator==(const Activity&) const = default;
};

inline constexpr std::uint32_t kOpHandshake = 0;
inline constexpr std::uint32_t kOpFrame = 1;
inline constexpr std::uint32_t kOpClose = 2;
// The longest payload a received frame may carry.
inline constexpr std::uint32_t kMaxPayload = 1048576;

// `text` as a JSON string: quotes around it, a backslash before each
// backslash and double quote, each byte below 0x20 as one space, every other
// byte (UTF-8 included) as it is.
std::string JsonString(std::string_view text);
// The activity object of a SET_ACTIVITY command.
std::string ActivityJson(const Activity& activity);
// The payloads the program sends.
std::string HandshakePayload(std::string_view clientId);
std::string SetActivityPayload(std::uint64_t pid, const Activity& activity, std::uint64_t nonce);
std::string ClearActivityPayload(std::uint64_t pid, std::uint64_t nonce);
// The whole frame: header and payload.
std::string FrameBytes(std::uint32_t opcode, std::string_view payload);
// Whether a handshake's answer accepts the id: at least 7 bytes holding the
// word READY between double quotes.
bool IsReadyAnswer(std::string_view answer);
// Whether a command's answer is an error event: the member "evt" with the
// string "ERROR", white space allowed around the colon.
bool IsErrorAnswer(std::string_view answer);

// What the presence thread asks of the system, replaceable so that tests run
// the 2 s wait, the 15 s send spacing and the 20 s and 24 h retry times on a
// clock of their own. The calls come from the presence thread only.
class PresenceHost {
 public:
  virtual ~PresenceHost() = default;
  // Steady-clock nanoseconds.
  virtual std::int64_t SteadyNanoseconds();
  // Waits on `wake` (whose mutex `lock` holds) until `woken()` is true or
  // `timeoutNs` have passed; `woken` is evaluated under the lock.
  virtual void WaitForWake(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                           std::int64_t timeoutNs, const std::function<bool()>& woken);
  // The folder that holds the client's endpoints.
  virtual std::filesystem::path EndpointFolder();
  // One step of waiting for an unfinished transfer (WaitLocalSocket).
  virtual SocketReady WaitSocket(const LocalSocket& socket, bool write, int milliseconds);
  // The process id sent with SET_ACTIVITY.
  virtual std::uint64_t ProcessId();
  // Starts the presence thread running `run` into `thread`
  // (hv::StartThread); throws std::system_error when it cannot. Called on
  // the caller of Start.
  virtual void Launch(std::thread& thread, std::function<void()> run);
};
// The real clock, condition-variable wait, runtime folder and process id.
PresenceHost& SystemPresenceHost();

// What a transfer on the endpoint needs: the socket, the host and the flag
// that tells a non-final transfer to give up.
struct PresenceLink {
  LocalSocket& socket;
  PresenceHost& host;
  const std::atomic<bool>& running;
};

struct IoResult {
  bool ok = false;
  std::size_t bytes = 0;
};
// One transfer of up to `size` bytes. A write is ok when every byte went; a
// read is ok when at least one byte came. A transfer that cannot finish at
// once is waited on in steps of 50 ms until 2.0 s have passed (0.2 s when
// `final`), or, unless `final`, until running is clear; `bytes` counts what
// moved in either case.
IoResult PipeIo(const PresenceLink& link, void* buffer, std::size_t size, bool write, bool final);
// The header and payload in one write; true when every byte was written.
bool WriteFrame(const PresenceLink& link, std::uint32_t opcode, std::string_view payload, bool final);
struct Frame {
  std::uint32_t opcode = 0;
  std::string payload;
  bool operator==(const Frame&) const = default;
};
// One whole frame, any opcode; nullopt after a failed read, when running is
// clear before a read, or for a length above kMaxPayload. A length of 0
// gives the empty text.
std::optional<Frame> ReadFrame(const PresenceLink& link);

// The presence thread and what it shares with the game. The destructor stops
// and joins a running thread, so no exit path leaves it joinable.
class PresenceClient {
 public:
  // `host` outlives the client; the system's when null.
  explicit PresenceClient(PresenceHost* host = nullptr);
  ~PresenceClient();
  PresenceClient(const PresenceClient&) = delete;
  PresenceClient& operator=(const PresenceClient&) = delete;

  // Starts the thread with a copy of `clientId`; nothing when the id is
  // empty or the thread runs already. A thread that cannot be created is
  // logged and leaves the client stopped.
  void Start(std::string_view clientId);
  // Hands over the newest activity; ignored unless running. An activity
  // equal to the pending one changes nothing and wakes nobody.
  void SetActivity(const Activity& activity);
  // Clears running, wakes the thread and joins it (the thread clears the
  // activity on the client first when it is connected). Nothing unless
  // running; refused (logged) on the presence thread itself.
  void Stop();
  bool Running() const { return running_.load(); }

 private:
  void Run(std::string clientId);

  PresenceHost& host_;
  std::atomic<bool> running_{false};
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::optional<Activity> pending_;  // guarded by lock_; kept, not consumed, by the thread
  std::uint64_t changes_ = 0;        // guarded by lock_; counts changes of pending_
};

// The program's one client, created on first use and stopped at the latest
// when the process's statics are destroyed.
void Start(std::string_view clientId);
void SetActivity(const Activity& activity);
void Stop();
bool Running();

}  // namespace hv::discord

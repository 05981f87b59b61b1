#include "game/extras/rich_presence.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <utility>

#include <fmt/format.h>

#include "core/log.h"
#include "platform/threads.h"

namespace hv::discord {
namespace {

constexpr std::int64_t kSecond = 1'000'000'000;
// How long the thread waits for news before it looks again on its own.
constexpr std::int64_t kLookEvery = 2 * kSecond;
// Connection attempts at most this often while an activity is pending.
constexpr std::int64_t kRetryAfter = 20 * kSecond;
// After a client refused the application id.
constexpr std::int64_t kRefusedRetryAfter = 86400 * kSecond;
// At most one SET_ACTIVITY this often.
constexpr std::int64_t kSendSpacing = 15 * kSecond;
constexpr std::int64_t kTransferLimit = 2 * kSecond;
constexpr std::int64_t kFinalTransferLimit = kSecond / 5;
constexpr int kTransferStepMs = 50;
constexpr std::size_t kAnswerShown = 200;
// Frames the client sent unasked that one look at an idle link reads and
// drops; a client that keeps sending has the rest read at the next look.
constexpr int kDroppedPerLook = 16;

void PutLe32(char* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xffu);
}

std::uint32_t GetLe32(const unsigned char* in) {
  return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
         static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

// Reads exactly `size` bytes, repeating partial reads; each read first
// checks running.
bool ReadExactly(const PresenceLink& link, unsigned char* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    if (!link.running.load()) return false;
    const IoResult step = PipeIo(link, out + done, size - done, false, false);
    if (!step.ok) return false;
    done += step.bytes;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- messages

std::string JsonString(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

std::string ActivityJson(const Activity& activity) {
  std::string out = "{\"details\":" + JsonString(activity.details);
  if (!activity.state.empty()) out += ",\"state\":" + JsonString(activity.state);
  if (activity.start >= 1) out += fmt::format(",\"timestamps\":{{\"start\":{}}}", activity.start);
  out += ",\"assets\":{\"large_image\":\"hv\",\"large_text\":\"Halvane PC Zeda\"}}";
  return out;
}

std::string HandshakePayload(std::string_view clientId) {
  return fmt::format("{{\"v\":1,\"client_id\":{}}}", JsonString(clientId));
}

std::string SetActivityPayload(std::uint64_t pid, const Activity& activity, std::uint64_t nonce) {
  return fmt::format("{{\"cmd\":\"SET_ACTIVITY\",\"args\":{{\"pid\":{},\"activity\":{}}},\"nonce\":\"{}\"}}", pid,
                     ActivityJson(activity), nonce);
}

std::string ClearActivityPayload(std::uint64_t pid, std::uint64_t nonce) {
  return fmt::format("{{\"cmd\":\"SET_ACTIVITY\",\"args\":{{\"pid\":{}}},\"nonce\":\"{}\"}}", pid, nonce);
}

std::string FrameBytes(std::uint32_t opcode, std::string_view payload) {
  std::string out(8, '\0');
  PutLe32(out.data(), opcode);
  PutLe32(out.data() + 4, static_cast<std::uint32_t>(payload.size()));
  out.append(payload);
  return out;
}

bool IsReadyAnswer(std::string_view answer) {
  return answer.size() >= 7 && answer.find("\"READY\"") != std::string_view::npos;
}

bool IsErrorAnswer(std::string_view answer) {
  constexpr std::string_view kKey = "\"evt\"";
  constexpr std::string_view kError = "\"ERROR\"";
  const auto skipSpace = [&](std::size_t at) {
    while (at < answer.size() && std::string_view(" \t\n\r").find(answer[at]) != std::string_view::npos) ++at;
    return at;
  };
  for (std::size_t key = answer.find(kKey); key != std::string_view::npos; key = answer.find(kKey, key + 1)) {
    std::size_t at = skipSpace(key + kKey.size());
    if (at >= answer.size() || answer[at] != ':') continue;
    at = skipSpace(at + 1);
    if (answer.substr(at, kError.size()) == kError) return true;
  }
  return false;
}

// ---------------------------------------------------------------- host

std::int64_t PresenceHost::SteadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void PresenceHost::WaitForWake(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                               std::int64_t timeoutNs, const std::function<bool()>& woken) {
  wake.wait_for(lock, std::chrono::nanoseconds(timeoutNs), woken);
}

std::filesystem::path PresenceHost::EndpointFolder() { return RuntimeSocketFolder(); }

SocketReady PresenceHost::WaitSocket(const LocalSocket& socket, bool write, int milliseconds) {
  return WaitLocalSocket(socket, write, milliseconds);
}

std::uint64_t PresenceHost::ProcessId() { return static_cast<std::uint64_t>(::getpid()); }

void PresenceHost::Launch(std::thread& thread, std::function<void()> run) { thread = StartThread(std::move(run)); }

PresenceHost& SystemPresenceHost() {
  static PresenceHost host;
  return host;
}

// ---------------------------------------------------------------- transfers

IoResult PipeIo(const PresenceLink& link, void* buffer, std::size_t size, bool write, bool final) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  std::int64_t deadline = 0;
  for (;;) {
    const LocalSocketStep step = write ? SendSome(link.socket, bytes + done, size - done)
                                       : ReceiveSome(link.socket, bytes + done, size - done);
    if (step.failed) return {false, done};
    done += step.bytes;
    if (write ? done == size : done > 0) return {true, done};
    // Nothing more moves now: wait for the socket under the deadline.
    if (deadline == 0) {
      deadline = link.host.SteadyNanoseconds() + (final ? kFinalTransferLimit : kTransferLimit);
    }
    const SocketReady ready = link.host.WaitSocket(link.socket, write, kTransferStepMs);
    if (ready == SocketReady::kFailed) return {false, done};
    if (ready == SocketReady::kTimedOut &&
        ((!final && !link.running.load()) || link.host.SteadyNanoseconds() >= deadline)) {
      return {false, done};
    }
  }
}

bool WriteFrame(const PresenceLink& link, std::uint32_t opcode, std::string_view payload, bool final) {
  std::string frame = FrameBytes(opcode, payload);
  return PipeIo(link, frame.data(), frame.size(), true, final).ok;
}

std::optional<Frame> ReadFrame(const PresenceLink& link) {
  std::array<unsigned char, 8> header{};
  if (!ReadExactly(link, header.data(), header.size())) return std::nullopt;
  const std::uint32_t length = GetLe32(header.data() + 4);
  if (length > kMaxPayload) return std::nullopt;
  Frame frame{GetLe32(header.data()), std::string(length, '\0')};
  if (length > 0 && !ReadExactly(link, reinterpret_cast<unsigned char*>(frame.payload.data()), length)) {
    return std::nullopt;
  }
  return frame;
}

// ---------------------------------------------------------------- the client

namespace {

// Reads and drops the whole frames waiting on an idle link (a dispatch, or a
// close as the client quits), so that the end of the stream behind them is
// seen and the next answer read is the next command's. False when a read
// failed: the client went, or the link lost its framing.
bool DropUnaskedFrames(const PresenceLink& link) {
  for (int i = 0; i < kDroppedPerLook && WaitLocalSocket(link.socket, false, 0) == SocketReady::kReady; ++i) {
    if (!ReadFrame(link)) return false;
  }
  return true;
}

}  // namespace

PresenceClient::PresenceClient(PresenceHost* host) : host_(host != nullptr ? *host : SystemPresenceHost()) {}

PresenceClient::~PresenceClient() { Stop(); }

void PresenceClient::Start(std::string_view clientId) {
  if (clientId.empty() || running_.exchange(true)) return;
  try {
    host_.Launch(thread_, [this, id = std::string(clientId)]() mutable { Run(std::move(id)); });
  } catch (const std::exception& e) {
    // Stopped again, so that a later Start may try once more.
    LogError("discord: the presence thread cannot start ({})", e.what());
    running_.store(false);
  }
}

void PresenceClient::SetActivity(const Activity& activity) {
  if (!running_.load()) return;
  {
    const std::lock_guard<std::mutex> guard(lock_);
    if (pending_ && *pending_ == activity) return;
    pending_ = activity;
    ++changes_;
  }
  wake_.notify_one();
}

void PresenceClient::Stop() {
  if (!running_.exchange(false)) return;
  {
    // Under the lock, so a thread between its check and its wait still
    // sees the flag.
    const std::lock_guard<std::mutex> guard(lock_);
  }
  wake_.notify_all();
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    LogError("discord: Stop on the presence thread itself is refused");
    return;
  }
  thread_.join();  // leaves the record empty
}

// The thread's own state lives in this function; see the header for the
// order of things. `seen` is the count of changes the thread has looked at.
void PresenceClient::Run(std::string clientId) {
  LocalSocket socket;
  const PresenceLink link{socket, host_, running_};
  std::optional<Activity> sent;
  std::int64_t retryAt = 0;
  std::int64_t lastSentAt = 0;
  std::uint64_t nonce = 0;
  bool quiet = false;
  bool refusalShown = false;  // a refused activity was logged since the last one taken
  std::uint64_t seen = 0;
  const std::uint64_t pid = host_.ProcessId();

  while (running_.load()) {
    std::optional<Activity> activity;
    {
      std::unique_lock<std::mutex> lock(lock_);
      host_.WaitForWake(lock, wake_, kLookEvery, [&] { return !running_.load() || changes_ != seen; });
      seen = changes_;
      activity = pending_;
    }
    if (!running_.load()) break;
    // An idle connection is looked at here: a client that quit is noticed
    // now rather than at the next change, and the reconnect below shows the
    // activity on its successor. Frames it sent unasked are dropped first.
    if (socket.IsOpen() && (!DropUnaskedFrames(link) || PeerClosed(socket))) {
      // A read cut short by Stop: the link is kept for the clear message.
      if (!running_.load()) break;
      LogInfo("discord: the client went away");
      socket.Close();
    }
    if (!activity) continue;

    if (!socket.IsOpen()) {
      const std::int64_t now = host_.SteadyNanoseconds();
      if (now < retryAt) continue;
      retryAt = now + kRetryAfter;
      const std::filesystem::path folder = host_.EndpointFolder();
      for (int i = 0; i < 10 && running_.load(); ++i) {
        if (std::optional<LocalSocket> opened = LocalSocket::Connect(folder / fmt::format("discord-ipc-{}", i))) {
          socket = std::move(*opened);
          break;
        }
      }
      if (!socket.IsOpen()) {
        if (!quiet) {
          LogInfo("discord: no Discord client running, rich presence waits for one");
          quiet = true;
        }
        continue;
      }
      std::optional<Frame> answer;
      if (WriteFrame(link, kOpHandshake, HandshakePayload(clientId), false)) answer = ReadFrame(link);
      if (answer && IsReadyAnswer(answer->payload)) {
        LogInfo("discord: rich presence connected");
        sent.reset();
        quiet = false;
      } else {
        if (answer) {
          LogWarn("discord: the handshake failed: {}", std::string_view(answer->payload).substr(0, kAnswerShown));
          // The client refused the id: asking again soon would be refused too.
          retryAt = host_.SteadyNanoseconds() + kRefusedRetryAfter;
        } else {
          LogWarn("discord: the handshake failed");
        }
        socket.Close();
        continue;
      }
    }

    if (sent == activity) continue;
    if (lastSentAt != 0 && host_.SteadyNanoseconds() - lastSentAt < kSendSpacing) continue;
    ++nonce;
    std::optional<Frame> answer;
    if (WriteFrame(link, kOpFrame, SetActivityPayload(pid, *activity, nonce), false)) answer = ReadFrame(link);
    if (!answer) {
      LogInfo("discord: the client went away");
      socket.Close();
      continue;
    }
    lastSentAt = host_.SteadyNanoseconds();
    if (answer->opcode == kOpFrame && !IsErrorAnswer(answer->payload)) {
      sent = std::move(activity);
      refusalShown = false;
      continue;
    }
    // A close or an error: the profile does not show the activity. It goes
    // out again on a new connection; a client that keeps refusing is logged
    // once.
    if (!refusalShown) {
      LogWarn("discord: the activity was refused (opcode {}): {}", answer->opcode,
              std::string_view(answer->payload).substr(0, kAnswerShown));
      refusalShown = true;
    }
    socket.Close();
  }

  if (socket.IsOpen()) {
    ++nonce;
    WriteFrame(link, kOpFrame, ClearActivityPayload(pid, nonce), true);
    socket.Close();
  }
}

// ---------------------------------------------------------------- the program's client

namespace {
PresenceClient& ProgramClient() {
  static PresenceClient client;
  return client;
}
}  // namespace

void Start(std::string_view clientId) { ProgramClient().Start(clientId); }
void SetActivity(const Activity& activity) { ProgramClient().SetActivity(activity); }
void Stop() { ProgramClient().Stop(); }
bool Running() { return ProgramClient().Running(); }

}  // namespace hv::discord

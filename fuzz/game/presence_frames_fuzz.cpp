// What the chat client's IPC endpoint sends back to rich presence: the input
// is written into one end of a local socket pair whose end is then closed,
// and frames are read from the other end until a read fails; each payload
// goes through the handshake's READY test and the answers' error test.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "game/extras/rich_presence.h"
#include "platform/local_socket.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The socket buffer must take the whole input at once: no waits.
  if (size > 65536) return 0;
  std::optional<std::pair<hv::LocalSocket, hv::LocalSocket>> pair = hv::LocalSocket::Pair();
  if (!pair) return 0;
  auto& [peer, ours] = *pair;
  std::size_t sent = 0;
  while (sent < size) {
    const hv::LocalSocketStep step = hv::SendSome(peer, data + sent, size - sent);
    if (step.failed || step.bytes == 0) return 0;
    sent += step.bytes;
  }
  peer.Close();
  const std::atomic<bool> running{true};
  const hv::discord::PresenceLink link{ours, hv::discord::SystemPresenceHost(), running};
  std::size_t total = 0;
  while (std::optional<hv::discord::Frame> frame = hv::discord::ReadFrame(link)) {
    total += 8 + frame->payload.size();
    if (total > size) __builtin_trap();  // more read than was sent
    if (frame->payload.size() > hv::discord::kMaxPayload) __builtin_trap();
    (void)hv::discord::IsReadyAnswer(frame->payload);
    (void)hv::discord::IsErrorAnswer(frame->payload);
  }
  return 0;
}
